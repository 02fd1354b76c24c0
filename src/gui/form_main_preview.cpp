// The content preview pane and the replace bar.
#include "form_main.h"

namespace lodexa {

void TFormMain::SetupPreviewFeatures() {}

}  // namespace lodexa
