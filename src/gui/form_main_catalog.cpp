// Catalog databases in the window: database mode, the catalog dialogs and menus.
#include "form_main.h"

namespace lodexa {

void TFormMain::SetupCatalogFeatures() {}

}  // namespace lodexa
