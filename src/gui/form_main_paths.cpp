// Volumes and snapshots in the window, and the criteria and path editors.
#include "form_main.h"

namespace lodexa {

void TFormMain::SetupPathFeatures() {}

}  // namespace lodexa
