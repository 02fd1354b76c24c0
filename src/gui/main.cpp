// lodexa: the desktop window.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>
#include <QMessageBox>

#include "byte_text.h"
#include "form_main.h"
#include "app/update_check.h"
#include "gui/help/help_menu.h"
#include "app/command_line.h"
#include "app/app_settings.h"
#include "app/desktop_integration.h"
#include "app_icon.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  const lodexa::TCommandLine command(argc, argv);
  if (command.IsParam("noinstall")) lodexa::UsePortableSettings(true);
  // The file types, the menu entry and the file-manager actions for this user; no window.
  if (command.IsParam("register_extensions") || command.IsParam("unregister_extensions") ||
      command.IsParam("uninstall"))
    return lodexa::RunRegistrationCommand(command.IsParam("register_extensions"), command.IsParam("uninstall"),
                                          lodexa::DefaultDesktopPlaces(), stdout, stderr);
  QApplication app(argc, argv);
  QApplication::setApplicationName("lodexa");
  QApplication::setApplicationVersion(LODEXA_VERSION);
  // The desktop entry names the window's icon on Wayland; every window and dialog shows the icon.
  QGuiApplication::setDesktopFileName("lodexa");
  QApplication::setWindowIcon(lodexa::LodexaAppIcon());
  // Bare window managers and virtual displays name no icon theme: rows and trees still get icons.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  // A package downloaded by the update check is removed at the next start.
  for (const std::string& message : lodexa::CleanUpUpdateDownloadAtStart())
    QMessageBox::warning(nullptr, "Lodexa", lodexa::BytesToQString(message));
  lodexa::TFormMain window;
  // The options first (defaults for what cannot be read), then the criteria, the window's place
  // and its panels as they were when it last closed.
  window.OpenSettings(lodexa::InSettings(std::string(lodexa::kAppSettingsFileName)));
  window.OpenSession(lodexa::InSettings("lodexa.Session.ini"));
  window.show();
  // A quiet update check 5 s after start; it contacts nothing while no feed is configured.
  if (auto* help = window.findChild<lodexa::THelpMenu*>("HelpMenu")) help->StartBackgroundCheck();
  // A catalog database, a search-parameters file or a folder named first; criteria switches.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  window.ApplyStartArguments(args, lodexa::QStringToBytes(QDir::currentPath()));
  return app.exec();
}
