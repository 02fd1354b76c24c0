// Names and paths are bytes; the window shows them as QString. Valid UTF-8 reads as its
// characters; every byte of an invalid sequence reads as the lone surrogate U+DC00 + byte, and
// goes back to that byte, so a path shown in a field or a tree node comes back unchanged.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lodexa {

QString BytesToQString(std::string_view bytes);
std::string QStringToBytes(const QString& text);

}  // namespace lodexa
