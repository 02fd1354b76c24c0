// Lodexa on the Linux desktop, for the current user: the two file types (a shared-mime-info
// package, the desktop entry that opens them, their icons, the user's default for them) and the
// file-manager actions "Search here with Lodexa" for GNOME Files, Dolphin, Thunar and Nemo.
// Registering writes below $XDG_DATA_HOME and $XDG_CONFIG_HOME only; unregistering takes away what
// registering added and leaves every other file as it was (the folders it had to create go too).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lodexa {

// Where registration writes and which program the entries start. Tests point them at a scratch HOME.
struct TDesktopPlaces {
  std::string DataHome;     // $XDG_DATA_HOME, default ~/.local/share
  std::string ConfigHome;   // $XDG_CONFIG_HOME, default ~/.config
  std::string ProgramPath;  // the window program (lodexa), an absolute path
};

// The places of this process: the XDG folders from the environment and the window program beside
// the running executable (in a build tree: src/gui/lodexa), else the one found on PATH.
TDesktopPlaces DefaultDesktopPlaces();
// The window program for an executable folder: "lodexa" in it, else in its src/gui, else on PATH.
std::string WindowProgramFor(const std::string& exeFolder);

struct TLodexaFileType {
  const char* Extension;    // ".lodexa"
  const char* TypeKey;      // "lodexa"
  const char* Description;  // "Lodexa Search Parameters"
  const char* MimeType;     // "application/x-lodexa"
};
extern const TLodexaFileType kLodexaFileTypes[2];

// The desktop entry's file name, as the desktop's default-application lists name it.
extern const char kDesktopEntryId[];
// The caption of the file-manager actions.
extern const char kSearchHereCaption[];

enum class TFileManager { GnomeFiles, Dolphin, Thunar, Nemo };
extern const TFileManager kFileManagers[4];
const char* FileManagerName(TFileManager manager);  // "GNOME Files", "Dolphin", "Thunar", "Nemo"

struct TIntegrationResult {
  bool Ok = true;
  std::vector<std::string> Problems;  // one line per step that failed
};

// Registers (true) or unregisters (false) the file types, the desktop entry, the icons and the
// file-manager actions; then refreshes the MIME and desktop databases (update-mime-database,
// update-desktop-database) when those programs are present.
TIntegrationResult RegisterExtensions(bool registering, const TDesktopPlaces& places);

// True when the desktop's default application for the extension's type (xdg-mime query default)
// is Lodexa's entry and that entry starts places.ProgramPath.
bool FileTypeIsRegistered(const std::string& extension, const std::string& typeKey,
                          const TDesktopPlaces& places);
// True when the manager's "Search here with Lodexa" action is in place and starts places.ProgramPath.
bool FileManagerActionIsRegistered(TFileManager manager, const TDesktopPlaces& places);

// The questions of the "Shell Options" page's "Register" and "Unregister" buttons (OK/Cancel).
extern const char kRegisterExtensionsQuestion[];
extern const char kUnregisterExtensionsQuestion[];

// One line of the "Shell Options" page: a registered status is drawn blue (00 00 FF), an
// unregistered one green (00 80 00).
struct TShellStatusLine {
  std::string Group;  // "Shell extensions" or the file manager's name
  std::string Text;   // ".lodexa is registered", "Status: unregistered", ...
  bool Registered = false;
};
// The two file-type lines, then one line per file manager.
std::vector<TShellStatusLine> ShellIntegrationStatus(const TDesktopPlaces& places);

// The switches "register_extensions" (registering true), "unregister_extensions" and "uninstall":
// registers or unregisters, writes each problem to err and the status lines to out ("GROUP: TEXT");
// returns the exit status (0 done, 1 a step failed). With "uninstall" (uninstalling true) also says
// how the program itself is removed.
int RunRegistrationCommand(bool registering, bool uninstalling, const TDesktopPlaces& places, std::FILE* out,
                           std::FILE* err);

// The Exec value of a desktop entry that starts program with one argument (field code, e.g. "%f"):
// the program quoted and escaped where the desktop-entry rules need it.
std::string DesktopExecValue(const std::string& program, const std::string& fieldCode);
// The program an Exec value starts (its first argument, unquoted and unescaped); empty if none.
std::string DesktopExecProgram(const std::string& execValue);

}  // namespace lodexa
