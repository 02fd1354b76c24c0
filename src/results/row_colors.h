// The colours of one results row, from the entry's mark and the row's state. Colours are 0xRRGGBB.
#pragma once

#include <cstdint>

namespace lodexa {

struct TRowColors {
  uint32_t Background = 0xFFFFFF;
  uint32_t Text = 0x000000;
};

// Plain rows: white for marks 0, -1 and -2, else the group palette by mark modulo 8; red text for
// -1 and -2. A selected row in the focused list: navy with white text (FF AA AA for -1/-2); a
// selected row in an unfocused list: CC CC CC, black; the focused, unselected row: EE EE FF, black.
TRowColors RowColors(int32_t mark, bool selected, bool listFocused, bool focusedRow);

}  // namespace lodexa
