#include "app/desktop_integration.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "app/packaged_files.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "test_util.h"

namespace lodexa {
namespace {

// Every path below root with its kind, mode and (for files) bytes: two equal maps mean two equal trees.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  // Paths are relative to root and start with a slash; the empty string stands for root itself.
  // Root is thus never a key, and an empty or missing root gives an empty map.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    DIR* dir = opendir((root + rel).c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = rel + "/" + name;
      struct stat st;
      // lstat describes a link itself and not its target, so a link to a folder is not entered and
      // the walk cannot run in a circle.
      if (lstat((root + path).c_str(), &st) != 0) continue;
      // The mask drops the file type and keeps the permission, set-id and sticky bits. The number
      // is written in decimal: mode 0755 appears as 493.
      std::string mode = std::to_string(st.st_mode & 07777);
      if (S_ISDIR(st.st_mode)) {
        tree[path] = "dir " + mode;
        pending.push_back(path);
      } else {
        tree[path] = "file " + mode + " " + test::ReadFile(root + path);
      }
    }
    closedir(dir);
  }
  return tree;
}

// Differences of two trees, one line each, for failure messages.
std::string TreeDifferences(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  // The first pass finds paths that are gone or changed, the second those that are new. Equal
  // trees give an empty string.
  std::string out;
  for (const auto& [path, what] : before) {
    auto it = after.find(path);
    if (it == after.end())
      out += "gone: " + path + "\n";
    else if (it->second != what)
      out += "changed: " + path + "\n";
  }
  for (const auto& [path, what] : after)
    if (!before.count(path)) out += "added: " + path + "\n";
  return out;
}

// Runs a program with its standard output captured; the environment is this process's plus `env`.
std::string OutputOf(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  // env reads leading NAME=value words as variables and takes the first other word as the program,
  // so the variables must come before the arguments.
  std::vector<std::string> all = env;
  all.insert(all.end(), args.begin(), args.end());
  test::TProcessResult r = test::RunProgram("/usr/bin/env", all);
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a failure the caller still gets whatever was printed.
  EXPECT_EQ(r.Status, 0) << CommandLineText(all) << "\n" << r.Err;
  return Trim(r.Out);
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

class DesktopIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    test::MakeDirs(home_);
    places_.DataHome = home_ + "/.local/share";
    places_.ConfigHome = home_ + "/.config";
    places_.ProgramPath = MakeProgram("bin/lodexa");
    // A fatal failure in SetUp makes gtest skip the test body, so a missing tool is reported by
    // name and not as a puzzling mismatch later.
    for (const char* tool :
         {"xdg-mime", "update-mime-database", "update-desktop-database", "desktop-file-validate"})
      ASSERT_FALSE(FindProgram(tool).empty()) << tool << " is not installed (scripts/setup.sh)";
  }

  // A stand-in for the window program: records its arguments, one per line, in a file beside it.
  std::string MakeProgram(const std::string& rel) {
    // The script derives the record's name from $0, the path it was started by: bin/lodexa writes
    // bin/lodexa.args. printf repeats its format for each argument, so an argument with blanks
    // stays on one line.
    const std::string path = dir_ / rel;
    test::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // The user's environment; GIO's own cache goes elsewhere, so that the home holds only what
  // registration wrote.
  std::vector<std::string> Environment() const {
    // These must name the same folders as places_. The registration functions are given places_,
    // but xdg-mime and the lodexa command line program learn the folders only from here.
    return {"HOME=" + home_, "XDG_DATA_HOME=" + places_.DataHome, "XDG_CONFIG_HOME=" + places_.ConfigHome,
            "XDG_CACHE_HOME=" + dir_ / "cache"};
  }

  std::string QueryDefault(const std::string& mime) {
    std::vector<std::string> env = Environment();
    // Overrides the value inherited from the session that runs the tests, so that the answer does
    // not follow that session's desktop.
    env.push_back("XDG_CURRENT_DESKTOP=");
    return OutputOf({"xdg-mime", "query", "default", mime}, env);
  }
  std::string QueryFileType(const std::string& file) {
    std::vector<std::string> env = Environment();
    env.push_back("XDG_CURRENT_DESKTOP=GNOME");  // the type as GIO's file managers see it
    return OutputOf({"xdg-mime", "query", "filetype", file}, env);
  }

  // Folds group, text and flag into one string, so that a single comparison covers all three and
  // the order of the lines. Group "Dolphin" with text "Status: registered" and a true flag becomes
  // "Dolphin: Status: registered (blue)".
  std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    for (const TShellStatusLine& line : ShellIntegrationStatus(places_))
      texts.push_back(line.Group + ": " + line.Text + (line.Registered ? " (blue)" : " (green)"));
    return texts;
  }

  test::TempDir dir_;
  std::string home_;
  // Tests change ProgramPath here, or in a copy, to play a program at another path.
  TDesktopPlaces places_;
};

const std::vector<std::string> kAllUnregistered = {
    "Shell extensions: .lodexa is unregistered (green)",
    "Shell extensions: .lodexa_catalog is unregistered (green)",
    "GNOME Files: Status: unregistered (green)",
    "Dolphin: Status: unregistered (green)",
    "Thunar: Status: unregistered (green)",
    "Nemo: Status: unregistered (green)"};
const std::vector<std::string> kAllRegistered = {"Shell extensions: .lodexa is registered (blue)",
                                                 "Shell extensions: .lodexa_catalog is registered (blue)",
                                                 "GNOME Files: Status: registered (blue)",
                                                 "Dolphin: Status: registered (blue)",
                                                 "Thunar: Status: registered (blue)",
                                                 "Nemo: Status: registered (blue)"};

// Two actions of the user's own. The second name holds an &amp; entity, which must come through a
// rewrite of the file as it is, neither decoded nor escaped twice.
const char kUserThunarActions[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1700000000000001-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
    "\t<patterns>*</patterns>\n\t<startup-notify/>\n\t<directories/>\n</action>\n"
    "<action>\n\t<icon>gimp</icon>\n\t<name>Edit &amp; crop</name>\n"
    "\t<unique-id>1700000000000002-2</unique-id>\n\t<command>gimp %F</command>\n"
    "\t<patterns>*.png;*.jpg</patterns>\n\t<image-files/>\n</action>\n"
    "</actions>\n";

// What a user's folders hold before Lodexa is registered.
struct THomeFixture {
  // Becomes part of the gtest test name, so it may hold only letters, digits and underscores.
  const char* Name;
  // When false the home starts empty, so every folder that registering creates has to disappear
  // again.
  bool WithUserFiles;
};
// Without this gtest would show the parameter as raw bytes.
void PrintTo(const THomeFixture& f, std::ostream* os) { *os << f.Name; }

class RegisterUnregisterTest : public DesktopIntegrationTest,
                               public ::testing::WithParamInterface<THomeFixture> {
 protected:
  // Puts the user's files into the very folders and lists that registration writes to.
  // Unregistering then has to take out its own parts and cannot simply delete a whole file or
  // folder.
  void FillHome() {
    const std::string data = places_.DataHome, config = places_.ConfigHome;
    test::WriteFile(config + "/mimeapps.list",
                    "[Added Associations]\ntext/plain=other.desktop;\n\n[Default Applications]\n"
                    "text/plain=other.desktop\nimage/png=viewer.desktop\n");
    test::WriteFile(config + "/Thunar/uca.xml", kUserThunarActions);
    test::WriteFile(data + "/applications/other.desktop",
                    "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=text/plain;\n");
    test::WriteFile(data + "/mime/packages/other.xml",
                    "<?xml version=\"1.0\"?>\n<mime-info "
                    "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "<mime-type type=\"application/x-other\"><comment>Other</comment>"
                    "<glob pattern=\"*.other\"/></mime-type>\n</mime-info>\n");
    test::WriteFile(data + "/icons/hicolor/48x48/apps/other.png", "not really a png");
    test::WriteFile(data + "/nemo/actions/other.nemo_action", "[Nemo Action]\nName=Other\nExec=other %F\n");
    test::MakeDirs(data + "/nautilus/scripts");  // an empty folder of the user's stays
    // The caches are built before the snapshot is taken. Otherwise the ones rebuilt during
    // registration would count as added files in the final comparison.
    ASSERT_EQ(RunProcess({"update-desktop-database", "-q", data + "/applications"}).End, TProcessEnd::Exited);
    ASSERT_TRUE(RunProcess({"update-mime-database", data + "/mime"}).Succeeded());
  }
};

TEST_P(RegisterUnregisterTest, RegisteringOpensTheTypesInLodexaAndUnregisteringRestoresTheFolders) {
  if (GetParam().WithUserFiles) FillHome();
  // The two sample files lie outside home_, so they do not enter the snapshot.
  test::WriteFile(dir_ / "work/found.lodexa_catalog",
                  std::string("x\x9c\x01\x02\x03\x04", 6) + "catalog bytes");
  test::WriteFile(dir_ / "work/criteria.lodexa", "\xEF\xBB\xBF[filename]\r\n*.txt\r\n");
  // Taken before the first status query, so anything a query writes into the home shows up as a
  // difference too.
  const auto before = TreeOf(home_);
  EXPECT_EQ(StatusTexts(), kAllUnregistered);

  TIntegrationResult r = RegisterExtensions(true, places_);
  ASSERT_TRUE(r.Ok) << Join(r.Problems, "\n");
  EXPECT_EQ(StatusTexts(), kAllRegistered);
  // Opening a file takes two steps, from the file to its type and from the type to the default
  // application. The four queries check both steps for both types.
  EXPECT_EQ(QueryFileType(dir_ / "work/found.lodexa_catalog"), "application/x-lodexa-catalog");
  EXPECT_EQ(QueryFileType(dir_ / "work/criteria.lodexa"), "application/x-lodexa");
  EXPECT_EQ(QueryDefault("application/x-lodexa-catalog"), "lodexa.desktop");
  EXPECT_EQ(QueryDefault("application/x-lodexa"), "lodexa.desktop");
  // The MIME database describes the types with their names and icons.
  const std::string catalogType = test::ReadFile(places_.DataHome + "/mime/application/x-lodexa-catalog.xml");
  EXPECT_NE(catalogType.find("<comment>Lodexa Catalog</comment>"), std::string::npos) << catalogType;
  // Each line of this file is a type, a colon and an icon name. The closing line break in the
  // searched text keeps a longer icon name from matching.
  EXPECT_NE(
      test::ReadFile(places_.DataHome + "/mime/icons").find("application/x-lodexa:application-x-lodexa\n"),
      std::string::npos);
  for (const char* icon :
       {"scalable/apps/lodexa.svg", "48x48/apps/lodexa.png",
        "scalable/mimetypes/application-x-lodexa-catalog.svg", "32x32/mimetypes/application-x-lodexa.png"})
    EXPECT_EQ(test::ReadFile(places_.DataHome + "/icons/hicolor/" + icon),
              std::string(PackagedFile(std::string("icons/hicolor/") + icon)))
        << icon;
  // The MIME database is generated from all packages together, so a rebuild that missed the user's
  // package would lose its type. A globs2 line begins with a weight, which the searched text
  // leaves out.
  if (GetParam().WithUserFiles) {
    // The user's own type and defaults are still there.
    EXPECT_NE(test::ReadFile(places_.DataHome + "/mime/globs2").find("application/x-other:*.other"),
              std::string::npos);
    EXPECT_EQ(QueryDefault("text/plain"), "other.desktop");
  }

  r = RegisterExtensions(false, places_);
  ASSERT_TRUE(r.Ok) << Join(r.Problems, "\n");
  EXPECT_EQ(StatusTexts(), kAllUnregistered);
  const auto after = TreeOf(home_);
  // Compared inside EXPECT_TRUE so that a failure lists only the differing paths; EXPECT_EQ would
  // print both maps with the bytes of the files.
  EXPECT_TRUE(before == after) << TreeDifferences(before, after);
}

INSTANTIATE_TEST_SUITE_P(Homes, RegisterUnregisterTest,
                         ::testing::Values(THomeFixture{"EmptyHome", false}, THomeFixture{"UsedHome", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DesktopIntegrationTest, RegisteringTwiceKeepsOneOfEachAndUnregisteringStillRestores) {
  // Only a Thunar file is prepared. The defaults list therefore comes from registration alone and
  // can be compared as a whole below.
  test::WriteFile(places_.ConfigHome + "/Thunar/uca.xml", kUserThunarActions);
  const auto before = TreeOf(home_);
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  // The second call meets the entries of the first and has to replace them, not add another set.
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  const std::string thunar = test::ReadFile(places_.ConfigHome + "/Thunar/uca.xml");
  size_t ours = 0;
  // Each search starts one character after the last match began, so the same match is not counted
  // again.
  for (size_t at = thunar.find("<unique-id>lodexa-search-here</unique-id>"); at != std::string::npos;
       at = thunar.find("<unique-id>lodexa-search-here</unique-id>", at + 1))
    ++ours;
  EXPECT_EQ(ours, 1u) << thunar;
  EXPECT_NE(thunar.find("<name>Open Terminal Here</name>"), std::string::npos);
  EXPECT_NE(thunar.find("<name>Edit &amp; crop</name>"), std::string::npos);
  // The path stands in single quotes for the shell, and each quote is written as &apos; because
  // the command is XML text.
  EXPECT_NE(thunar.find("<command>&apos;" + places_.ProgramPath + "&apos; %f</command>"), std::string::npos)
      << thunar;
  const std::string defaults = test::ReadFile(places_.ConfigHome + "/mimeapps.list");
  EXPECT_EQ(defaults,
            "[Default Applications]\napplication/x-lodexa=lodexa.desktop\n"
            "application/x-lodexa-catalog=lodexa.desktop\n");
  ASSERT_TRUE(RegisterExtensions(false, places_).Ok);
  // The second registration must not have taken the first one's output for the user's own state,
  // or that output would remain here.
  const auto after = TreeOf(home_);
  EXPECT_TRUE(before == after) << TreeDifferences(before, after);
}

TEST_F(DesktopIntegrationTest, TheEntryMustStartThisProgram) {
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  EXPECT_TRUE(FileTypeIsRegistered(".lodexa_catalog", "lodexa_catalog", places_));
  EXPECT_TRUE(FileTypeIsRegistered(".LODEXA", "Lodexa", places_));  // letter case does not matter
  // Both the extension and the type are registered, but not with each other.
  EXPECT_FALSE(FileTypeIsRegistered(".lodexa", "lodexa_catalog", places_));
  EXPECT_FALSE(FileTypeIsRegistered(".txt", "txt", places_));
  // The same registration seen by a copy of the program elsewhere: not registered for it.
  TDesktopPlaces moved = places_;
  // The copy exists and is executable, so only its different path can make the answers below
  // false.
  moved.ProgramPath = MakeProgram("elsewhere/lodexa");
  EXPECT_FALSE(FileTypeIsRegistered(".lodexa", "lodexa", moved));
  for (TFileManager m : kFileManagers)
    EXPECT_FALSE(FileManagerActionIsRegistered(m, moved)) << FileManagerName(m);
  // A link to the program is the program.
  TDesktopPlaces linked = places_;
  linked.ProgramPath = dir_ / "link-to-lodexa";
  // The two paths differ as text, so the check must follow the link to see that they name the same
  // file.
  ASSERT_EQ(symlink(places_.ProgramPath.c_str(), linked.ProgramPath.c_str()), 0);
  EXPECT_TRUE(FileTypeIsRegistered(".lodexa", "lodexa", linked));
}

TEST_F(DesktopIntegrationTest, AnotherDefaultApplicationTakesTheTypeAwayAndKeepsItAfterUnregistering) {
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  // The rival entry names a program that really exists, so it is a usable application and not a
  // dangling entry.
  test::WriteFile(places_.DataHome + "/applications/other.desktop",
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=" + MakeProgram("bin/other") +
                      " %f\nMimeType=application/x-lodexa-catalog;\n");
  const std::string list = places_.ConfigHome + "/mimeapps.list";
  std::string text = test::ReadFile(list);
  // Only the catalog line matches: the line for application/x-lodexa has "=" where the searched
  // text goes on with "-catalog".
  text = ReplaceAll(text, "application/x-lodexa-catalog=lodexa.desktop",
                    "application/x-lodexa-catalog=other.desktop");
  test::WriteFile(list, text);
  EXPECT_TRUE(FileTypeIsRegistered(".lodexa", "lodexa", places_));
  EXPECT_FALSE(FileTypeIsRegistered(".lodexa_catalog", "lodexa_catalog", places_));
  ASSERT_TRUE(RegisterExtensions(false, places_).Ok);
  // Lodexa's remaining line is removed, while the line now pointing to the other application
  // stays, and with it the group heading.
  EXPECT_EQ(test::ReadFile(list), "[Default Applications]\napplication/x-lodexa-catalog=other.desktop\n");
  EXPECT_FALSE(FileExists(places_.DataHome + "/applications/lodexa.desktop"));
  EXPECT_FALSE(FileExists(places_.DataHome + "/mime/packages/lodexa.xml"));
}

TEST_F(DesktopIntegrationTest, TheRegisteredFilesAreValidAndRunTheProgram) {
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  const std::string entry = places_.DataHome + "/applications/lodexa.desktop";
  test::TProcessResult v = test::RunProgram(FindProgram("desktop-file-validate"), {entry});
  EXPECT_EQ(v.Status, 0) << v.Out << v.Err;
  // The line break in front ties the match to the start of a line, so a key such as TryExec cannot
  // satisfy it. The one at the end rules out further text after the value.
  EXPECT_NE(test::ReadFile(entry).find("\nExec=" + places_.ProgramPath + " %f\n"), std::string::npos);
  EXPECT_NE(test::ReadFile(entry).find("\nMimeType=application/x-lodexa;application/x-lodexa-catalog;\n"),
            std::string::npos);
  const std::string service = places_.DataHome + "/kio/servicemenus/lodexa-search-here.desktop";
  EXPECT_TRUE(IsExecutable(service));  // Dolphin runs only executable service menus of a user
  EXPECT_NE(test::ReadFile(service).find("\nExec=" + places_.ProgramPath + " %f\n"), std::string::npos);
  EXPECT_NE(test::ReadFile(service).find("\nName=Search here with Lodexa\n"), std::string::npos);
  const std::string nemo = places_.DataHome + "/nemo/actions/lodexa-search-here.nemo_action";
  // Nemo's action uses %F, the list of selected paths, where the two desktop files above use %f, a
  // single path.
  EXPECT_NE(test::ReadFile(nemo).find("\nExec=" + places_.ProgramPath + " %F\n"), std::string::npos);
  EXPECT_NE(test::ReadFile(nemo).find("\nName=Search here with Lodexa\n"), std::string::npos);
}

// The GNOME Files script starts the program on the selected folder, else on the folder shown.
struct TScriptCase {
  const char* Name;
  const char* Selected;  // NAUTILUS_SCRIPT_SELECTED_FILE_PATHS, folders relative to the scratch folder
  const char* Expected;  // the folder the program gets, relative to the scratch folder
};
void PrintTo(const TScriptCase& c, std::ostream* os) { *os << c.Name; }

class NautilusScriptTest : public DesktopIntegrationTest,
                           public ::testing::WithParamInterface<TScriptCase> {};

TEST_P(NautilusScriptTest, StartsTheWindowOnTheFolder) {
  // The blank in "picked one" matters: a script that split the path at blanks would hand over only
  // its first part.
  for (const char* f : {"shown", "shown/picked one", "shown/other"}) test::MakeDirs(dir_ / f);
  test::WriteFile(dir_ / "shown/file.txt", "x");
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  const std::string script = places_.DataHome + "/nautilus/scripts/Search here with Lodexa";
  ASSERT_TRUE(IsExecutable(script));
  std::string selected;
  // The table separates paths with semicolons, while the variable holds one path per line.
  // "shown/picked one;shown/other" becomes two full paths, each ended by a line break; an empty
  // entry leaves the variable set but empty.
  for (const std::string& s : SplitX(GetParam().Selected, ";"))
    if (!s.empty()) selected += dir_ / s + "\n";
  // When nothing is selected, the script has only the folder passed last here to go by.
  test::TProcessResult r = test::RunProgram(
      "/usr/bin/env", {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + selected, script}, dir_ / "shown");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The whole record is compared, so the program must have received exactly one argument, even
  // when two folders were selected.
  EXPECT_EQ(test::ReadFile(places_.ProgramPath + ".args"), dir_ / GetParam().Expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Selections, NautilusScriptTest,
    ::testing::Values(TScriptCase{"NothingSelected", "", "shown"},
                      TScriptCase{"AFolderSelected", "shown/picked one", "shown/picked one"},
                      TScriptCase{"TwoFoldersSelected", "shown/picked one;shown/other", "shown/picked one"},
                      TScriptCase{"AFileSelected", "shown/file.txt", "shown"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Program paths that need the desktop entry's quoting and escapes.
struct TExecCase {
  const char* Program;
  const char* Exec;  // the Exec value as written in the file
};
void PrintTo(const TExecCase& c, std::ostream* os) { *os << c.Program; }

// The cases get no name function, because paths hold characters that gtest test names may not
// contain; gtest numbers them instead.
class DesktopExecTest : public DesktopIntegrationTest, public ::testing::WithParamInterface<TExecCase> {};

TEST_P(DesktopExecTest, TheExecValueNamesTheProgramAndValidates) {
  const std::string program = GetParam().Program;
  // Checks the written form and then the way back: DesktopExecProgram has to recover the plain
  // path, on which recognising a registration by its Exec line depends.
  EXPECT_EQ(DesktopExecValue(program, "%f"), GetParam().Exec);
  EXPECT_EQ(DesktopExecProgram(DesktopExecValue(program, "%f")), program);
  const std::string entry = dir_ / "check.desktop";
  test::WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Lodexa\nExec=" +
                             DesktopExecValue(program, "%f") + "\nMimeType=application/x-lodexa;\n");
  test::TProcessResult v = test::RunProgram(FindProgram("desktop-file-validate"), {entry});
  EXPECT_EQ(v.Status, 0) << v.Out << v.Err;
  // The validator can print warnings and still exit with 0, so its output must be empty as well.
  EXPECT_EQ(v.Out, "");
}

// Two layers of escaping meet here. Inside the quotes a double quote, dollar sign or backslash
// gets a backslash, and then the file format doubles every backslash. So $ is written as two
// backslashes and $, and one backslash in the path becomes four, which is eight in the C++
// literal. A percent sign is doubled but needs no quotes; an apostrophe needs the quotes but no
// backslash.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExecTest,
    ::testing::Values(TExecCase{"/usr/bin/lodexa", "/usr/bin/lodexa %f"},
                      TExecCase{"/opt/My Apps/lodexa", "\"/opt/My Apps/lodexa\" %f"},
                      TExecCase{"/opt/say \"hi\"/lodexa", "\"/opt/say \\\\\"hi\\\\\"/lodexa\" %f"},
                      TExecCase{"/opt/$HOME/lodexa", "\"/opt/\\\\$HOME/lodexa\" %f"},
                      TExecCase{"/opt/100%/lodexa", "/opt/100%%/lodexa %f"},
                      TExecCase{"/opt/back\\slash/lodexa", "\"/opt/back\\\\\\\\slash/lodexa\" %f"},
                      TExecCase{"/opt/it's/lodexa", "\"/opt/it's/lodexa\" %f"}));

TEST_F(DesktopIntegrationTest, AProgramInAFolderWithBlanksIsRegisteredToo) {
  // Set before registering, so that the blank and the apostrophe pass through the quoting of every
  // registered file. The status check then has to read the same path back out of each.
  places_.ProgramPath = MakeProgram("My Apps/it's here/lodexa");
  ASSERT_TRUE(RegisterExtensions(true, places_).Ok);
  EXPECT_EQ(StatusTexts(), kAllRegistered);
  ASSERT_TRUE(RegisterExtensions(false, places_).Ok);
  EXPECT_EQ(StatusTexts(), kAllUnregistered);
}

TEST_F(DesktopIntegrationTest, AThunarFileThatIsNotOneIsLeftAlone) {
  const std::string uca = places_.ConfigHome + "/Thunar/uca.xml";
  test::WriteFile(uca, "garbage\n");
  // One failing part must not stop the others: the result is not Ok and names a single problem,
  // yet Nemo's action is registered below.
  TIntegrationResult r = RegisterExtensions(true, places_);
  EXPECT_FALSE(r.Ok);
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_EQ(r.Problems[0], "Not a Thunar actions file: " + uca);
  EXPECT_EQ(test::ReadFile(uca), "garbage\n");
  EXPECT_FALSE(FileManagerActionIsRegistered(TFileManager::Thunar, places_));
  EXPECT_TRUE(FileManagerActionIsRegistered(TFileManager::Nemo, places_));
}

TEST_F(DesktopIntegrationTest, WithoutTheProgramNothingIsWritten) {
  places_.ProgramPath.clear();
  TIntegrationResult r = RegisterExtensions(true, places_);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(Join(r.Problems, "\n"), "The program lodexa was not found");
  // The missing program has to be noticed before the first write, since even an empty folder left
  // in the home would show up here.
  EXPECT_TRUE(TreeOf(home_).empty());
}

TEST_F(DesktopIntegrationTest, TheCommandLineSwitchesRegisterAndUnregister) {
  const std::string cli = LODEXA_CLI_PATH;
  // Uses the library's own lookup, starting from the folder of the command line program, to learn
  // which window program to expect. It can be empty, which the branch below handles.
  const std::string window = WindowProgramFor(cli.substr(0, cli.rfind('/')));
  std::vector<std::string> args = Environment();
  args.push_back(cli);
  // The switch goes last, so that it can be exchanged through args.back() for the second run.
  args.push_back("register_extensions");
  test::TProcessResult r = test::RunProgram("/usr/bin/env", args);
  if (window.empty()) {  // a build without the window: nothing to register
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("lodexa: The program lodexa was not found"), std::string::npos) << r.Err;
    return;
  }
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Trim removes the final line break, which would otherwise add an empty element to the split
  // list.
  EXPECT_EQ(SplitX(Trim(r.Out), "\n"),
            std::vector<std::string>({"Shell extensions: .lodexa is registered",
                                      "Shell extensions: .lodexa_catalog is registered",
                                      "GNOME Files: Status: registered", "Dolphin: Status: registered",
                                      "Thunar: Status: registered", "Nemo: Status: registered"}));
  EXPECT_NE(
      test::ReadFile(places_.DataHome + "/applications/lodexa.desktop").find("\nExec=" + window + " %f\n"),
      std::string::npos);
  args.back() = "uninstall";
  r = test::RunProgram("/usr/bin/env", args);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(
      r.Out.find("Shell extensions: .lodexa_catalog is unregistered\nGNOME Files: Status: unregistered\n"),
      std::string::npos)
      << r.Out;
  // The home was empty at the start, so anything left is a leftover of uninstalling. Compared with
  // an empty tree, each such path is listed as added.
  EXPECT_TRUE(TreeOf(home_).empty()) << TreeDifferences({}, TreeOf(home_));
}

TEST(WindowProgramTest, FoundBesideTheExecutableOrInTheBuildTree) {
  test::TempDir dir;
  // Each folder holds just one of the two layouts, so each lookup below can succeed only by its
  // own rule.
  for (const char* rel : {"installed/lodexa", "build/src/gui/lodexa"}) {
    test::WriteFile(dir / rel, "#!/bin/sh\n");
    chmod((dir / rel).c_str(), 0755);
  }
  EXPECT_EQ(WindowProgramFor(dir / "installed"), dir / "installed/lodexa");
  EXPECT_EQ(WindowProgramFor(dir / "build"), dir / "build/src/gui/lodexa");
  // This folder does not exist, so the search by name is the last resort. Comparing with
  // FindProgram itself keeps the test valid whether or not the machine has a lodexa installed.
  EXPECT_EQ(WindowProgramFor(dir / "nowhere"), FindProgram("lodexa"));
}

}  // namespace
}  // namespace lodexa
