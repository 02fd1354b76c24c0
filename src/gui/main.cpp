// lodexa: the desktop window.
#include <QApplication>
#include <QIcon>

#include "form_main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("lodexa");
  QApplication::setApplicationVersion(LODEXA_VERSION);
  // Bare window managers and virtual displays name no icon theme: rows and trees still get icons.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  lodexa::TFormMain window;
  window.show();
  return app.exec();
}
