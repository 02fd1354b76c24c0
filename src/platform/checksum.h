// SHA-256 digests of bytes and files, as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace lodexa {

std::string Sha256Hex(std::string_view bytes);
// The digest of the file's bytes, read in blocks; false (and `error` set) when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, std::string* error = nullptr);

}  // namespace lodexa
