// Lodexa's application icon for the window and its dialogs: the PNG sizes drawn for the desktop's
// icon theme (packaging/icons), compiled into the program.
#pragma once

#include <QIcon>

namespace lodexa {

QIcon LodexaAppIcon();

}  // namespace lodexa
