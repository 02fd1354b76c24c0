/*
 * Settles the colours in layers: the mark gives the base pair, then the row's state may replace
 * it, selection being tested before focus.
 */
#include "results/row_colors.h"

namespace lodexa {

namespace {
constexpr uint32_t kPalette[8] = {0xF4FDBB, 0xBDFBED, 0xBBEDF4, 0xEDDDFB,
                                  0xFDDBF4, 0xFBEDBD, 0xFDF4DB, 0xFBDDED};
}

TRowColors RowColors(int32_t mark, bool selected, bool listFocused, bool focusedRow) {
  TRowColors c;
  bool gone = mark == -1 || mark == -2;
  if (mark != 0 && !gone) {
    int32_t m = mark % 8;
    // In C++ the remainder takes the sign of the dividend: mark -3 gives -3, then index 5; mark 9
    // gives 1.
    if (m < 0) m += 8;
    c.Background = kPalette[m];
  }
  c.Text = gone ? 0xFF0000 : 0x000000;
  if (selected && listFocused) {
    c.Background = 0x000080;
    c.Text = gone ? 0xFFAAAA : 0xFFFFFF;
  } else if (selected) {
    c.Background = 0xCCCCCC;
    c.Text = 0x000000;
  } else if (focusedRow) {
    c.Background = 0xEEEEFF;
    c.Text = 0x000000;
  }
  return c;
}

}  // namespace lodexa
