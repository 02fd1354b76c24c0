// The ANSI code page: Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace lodexa {

// Each byte to its UTF-8 form (the five undefined bytes 0x81 0x8D 0x8F 0x90 0x9D map to U+0081...).
std::string Cp1252ToUtf8(std::string_view bytes);
// The character one byte stands for.
char32_t Cp1252CodePoint(unsigned char byte);
// UTF-8 to Windows-1252; characters that have no byte become '?'. False when something was replaced.
bool Utf8ToCp1252(std::string_view utf8, std::string& out);

}  // namespace lodexa
