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
  // A catalog database, a search-parameters file or a folder named first; criteria switches.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  window.ApplyStartArguments(args, lodexa::QStringToBytes(QDir::currentPath()));
  return app.exec();
}
