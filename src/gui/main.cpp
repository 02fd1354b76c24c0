// lodexa: the desktop window.
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "byte_text.h"
#include "form_main.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("lodexa");
  QApplication::setApplicationVersion(LODEXA_VERSION);
  // Bare window managers and virtual displays name no icon theme: rows and trees still get icons.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  lodexa::TFormMain window;
  // The criteria, the window's place and its panels as they were when it last closed.
  window.OpenSession(lodexa::InSettings("lodexa.Session.ini"));
  window.show();
  // A catalog database named first opens a moment after the window is up.
  const QStringList args = QApplication::arguments();
  if (args.size() > 1)
    window.OpenDatabaseArgument(lodexa::QStringToBytes(args[1]), lodexa::QStringToBytes(QDir::currentPath()));
  return app.exec();
}
