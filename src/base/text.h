// Small text helpers shared by every module. Byte strings throughout: a file name on Linux is
// bytes and need not be valid UTF-8, so nothing here decodes unless it says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// Removes every byte whose code is at most 32 from both ends.
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);

// Maps only the ASCII letters A-Z to a-z; every other byte stays.
std::string LowerAscii(std::string_view s);
void LowerAsciiInPlace(std::string& s);
std::string UpperAscii(std::string_view s);
inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// An empty needle is never found.
bool Contains(std::string_view s, std::string_view sub);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

// Splits on every occurrence of sep; each item trimmed; empty items kept; an empty text gives no
// items; a text without separator gives one item.
std::vector<std::string> SplitX(std::string_view s, std::string_view sep);

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// Parses a whole decimal number (optional leading '-', surrounding blanks allowed); false when the
// text is not exactly one number or it does not fit.
bool TryParseInt64(std::string_view s, int64_t& out);

}  // namespace lodexa
