// Splitting and number parsing of snapshot body lines, shared by the snapshot query and the name
// index builder so that both read a line the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace lodexa {

// The fields of one line, split at every "|" and trimmed, as views into the line. Only the first
// kMaxFields are kept; Count tells how many there were.
struct TSnapshotFields {
  static constexpr size_t kMaxFields = 6;
  std::string_view Items[kMaxFields];
  size_t Count = 0;

  void Split(std::string_view s) {
    Count = 0;
    if (s.empty()) return;  // an empty text has no fields
    size_t start = 0;
    for (;;) {
      size_t bar = s.find('|', start);
      std::string_view item =
          s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
      if (Count < kMaxFields) Items[Count] = TrimView(item);
      ++Count;
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  }
  std::string_view operator[](size_t i) const {
    return i < Count && i < kMaxFields ? Items[i] : std::string_view();
  }

  static std::string_view TrimView(std::string_view v) {
    size_t a = 0, b = v.size();
    while (a < b && static_cast<unsigned char>(v[a]) <= 32) ++a;
    while (b > a && static_cast<unsigned char>(v[b - 1]) <= 32) --b;
    return v.substr(a, b - a);
  }
};

// An attributes field: a 32-bit number, negative values taken as their two's complement.
inline bool ParseSnapshotAttributes(std::string_view text, uint32_t& out) {
  int64_t v = 0;
  if (!TryParseInt64(text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
  out = uint32_t(v);
  return true;
}

}  // namespace lodexa
