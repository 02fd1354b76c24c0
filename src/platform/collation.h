// Locale-aware, case-insensitive comparison (ICU root collation, secondary strength: case
// ignored, accents count). Text that is not valid UTF-8 compares by plain byte order.
#pragma once

#include <string_view>

namespace lodexa {

// -1, 0 or 1. Thread-safe (one collator per thread).
int CompareStringCI_101(std::string_view a, std::string_view b);

}  // namespace lodexa
