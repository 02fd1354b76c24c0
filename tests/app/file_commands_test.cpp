/*
 * Runs the file commands (rename, copy, move, delete, open, edit, compare) against real files in a
 * temporary folder. A typical test makes files and the catalog entries for them, scripts the
 * prompter's answers, runs a command and then compares the questions and messages, the disk, the
 * entries and the recorded calls with what it expects. File operations pass through a wrapper that
 * refuses chosen paths and hands the rest to the real implementation, while opening programs is
 * checked through a list of recorded calls. Answers have to be in place before the command runs,
 * because the command asks during the call.
 */
#include "app/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/datetime.h"
#include "base/text.h"
#include "platform/scratch_trash.h"
#include "test_util.h"

namespace lodexa {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempDir;
using test::WriteFile;

// The real operations, except that items of the paths in Refuse fail as a permission refusal
// would; records which paths each call was given.
class TRefusingOps : public IFileOps {
 public:
  // Keeps a reference and takes no ownership, so the wrapped operations must outlive this object.
  explicit TRefusingOps(IFileOps& real) : real_(real) {}
  // Matched by exact string against the path handed in, so refusing a folder does not refuse the
  // files inside it. Copy and Move look up the source here, not the target.
  std::set<std::string> Refuse;
  // Holds one line per call, such as "trash /d /dd.txt". The line is written before Refuse is
  // consulted, so a refused path shows up here as well.
  Lines Calls;

  std::vector<TFileOpResult> Trash(const Lines& paths) override {
    // The real operation gets one path at a time, which lets a refused item fail while its
    // neighbours still run. Taking at(0) relies on one result coming back for one path, and throws
    // if there is none.
    Record("trash", paths);
    return Each(paths, [&](const std::string& p) { return real_.Trash({p}).at(0); });
  }
  std::vector<TFileOpResult> Delete(const Lines& paths) override {
    Record("delete", paths);
    return Each(paths, [&](const std::string& p) { return real_.Delete({p}).at(0); });
  }
  std::vector<TFileOpResult> Copy(const Lines& sources, const Lines& targets,
                                  const TFileOpProgress& progress) override {
    // Sources alone are recorded; a test that cares about targets looks at the disk instead. Since
    // items go through singly, progress is handed to a separate one-item call for each of them.
    Record("copy", sources);
    return Pairs(sources, targets,
                 [&](size_t i) { return real_.Copy({sources[i]}, {targets[i]}, progress).at(0); });
  }
  std::vector<TFileOpResult> Move(const Lines& sources, const Lines& targets,
                                  const TFileOpProgress& progress) override {
    Record("move", sources);
    return Pairs(sources, targets,
                 [&](size_t i) { return real_.Move({sources[i]}, {targets[i]}, progress).at(0); });
  }
  TFileOpResult Rename(const std::string& path, const std::string& newPath) override {
    // Rename and MakeFolders go straight to the real operations, so Refuse has no effect on them.
    Record("rename", {path});
    return real_.Rename(path, newPath);
  }
  std::vector<TFileOpResult> MakeFolders(const Lines& folders) override {
    Record("mkdir", folders);
    return real_.MakeFolders(folders);
  }

 private:
  void Record(const std::string& op, const Lines& paths) {
    std::string line = op;
    for (const std::string& p : paths) line += " " + p;
    Calls.push_back(line);
  }
  // Gives one result per path in the order of the paths, calling `real` just for those not
  // refused. That order lets the caller match results to its own list by index.
  template <typename F>
  std::vector<TFileOpResult> Each(const Lines& paths, F real) {
    std::vector<TFileOpResult> out;
    for (const std::string& p : paths)
      out.push_back(Refuse.count(p) ? TFileOpResult{p, "", TFileOpStatus::Denied, "Permission denied"}
                                    : real(p));
    return out;
  }
  // Works by index rather than by path because each source needs its own target. Targets must be
  // at least as long as sources, since targets[i] is read without a bounds check.
  template <typename F>
  std::vector<TFileOpResult> Pairs(const Lines& sources, const Lines& targets, F real) {
    std::vector<TFileOpResult> out;
    for (size_t i = 0; i < sources.size(); ++i)
      out.push_back(Refuse.count(sources[i])
                        ? TFileOpResult{sources[i], targets[i], TFileOpStatus::Denied, "Permission denied"}
                        : real(i));
    return out;
  }
  IFileOps& real_;
};

// GoogleTest builds a fresh fixture for each test, so nothing carries over between tests, but the
// cases looped over inside one test share it. Members are constructed in declaration order and
// that order matters: the scratch trash comes before the file operations, and whatever `commands`
// refers to is declared before it.
class FileCommandsTest : public ::testing::Test {
 protected:
  test::TScratchTrash trash;
  TempDir dir;
  TRunState state;
  TCatalogDatabase db{state.AllEntries};
  TScriptedPrompter prompter;
  TRecordingDesktopServices desktop;
  // Must stay above `ops`, whose initializer dereferences it.
  std::unique_ptr<IFileOps> real = MakeDesktopFileOps();
  TRefusingOps ops{*real};
  TFileCommands commands{state, db, prompter, desktop, ops};

  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to delete
  // files while the scratch trash is inactive.
  void SetUp() override { ASSERT_TRUE(trash.Active()) << "GLib read HOME before the scratch trash was set"; }

  // An entry for an existing path (a folder entry when it is a folder), in the view and, with
  // `select`, in the selection.
  TFileEntryX& Entry(const std::string& path, bool select = true) {
    const fs::path p(path);
    // The path is split into a name and an interned folder: "/t/a/old.txt" gives "old.txt" and
    // "/t/a". The attribute comes from the disk, so the item has to exist by now; a missing folder
    // would be entered as a plain file.
    TFileEntryX& e =
        state.AllEntries.Append(p.filename().string(), state.AllEntries.InternPath(p.parent_path().string()),
                                0, 0, 0, fs::is_directory(p) ? kAttrDirectory : kAttrArchive);
    state.ViewEntries.Append(&e);
    if (select) state.SelectedEntries.Append(&e);
    // Tests hold several of these references while appending more entries, so they depend on the
    // store not moving entries it already has.
    return e;
  }
  // Returns the full path, ready to be passed to a command. Callers name subfolders they never
  // made, so they rely on WriteFile creating the parents.
  std::string File(const std::string& rel, const std::string& text = "data") {
    WriteFile(dir / rel, text);
    return dir / rel;
  }
  // Keeps the list's order, so comparing the result checks the order of the entries as well as
  // which ones are there.
  static Lines FullPaths(const TEntryRefList& list) {
    Lines out;
    for (size_t i = 0; i < list.Count(); ++i) out.push_back(FullPath(*list[i]));
    return out;
  }
};

// ---- Paths -------------------------------------------------------------------------------------

TEST(FileCommandPathsTest, FindCommonPath) {
  // The last part of each path is dropped and the leading folders they share are kept, with a
  // closing "/". From "/a/x/f1" and "/a/y/f2" the folders are "/a/x/" and "/a/y/", which share
  // "/a/". Bare names such as "x" have no folder part, so the result is empty, as it is for an
  // empty list.
  struct Case {
    Lines Paths;
    std::string Common;
  };
  const Case cases[] = {
      {{"/a/x/f1", "/a/y/f2", "/a/y/z/f3"}, "/a/"},
      {{"/a/b/f", "/a/b/g"}, "/a/b/"},
      {{"/a/B/f", "/a/b/g"}, "/a/"},   // names differ in case: different folders
      {{"/a/bc/f", "/a/b/g"}, "/a/"},  // whole parts, not leading bytes
      {{"/a/b", "/a/b/c"}, "/a/"},     // a folder and a file inside it: the folder's folder
      {{"/a/d/", "/a/e/"}, "/a/"},     // folders given with their trailing "/"
      {{"/a/f.txt"}, "/a/"},
      {{"/f", "/g"}, "/"},
      {{"rel/x", "rel/y"}, "rel/"},
      {{"x", "y"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFileCommands::FindCommonPath(c.Paths), c.Common) << Join(c.Paths, " ");
}

TEST(FileCommandPathsTest, FilesAreInSameFolder) {
  // Parents are compared, with case counting. "/a/d/" is the folder d inside /a, so it matches
  // "/a/f"; its trailing slash does not make it its own parent. Lists of one path or none count as
  // the same folder.
  struct Case {
    Lines Paths;
    bool Same;
  };
  const Case cases[] = {
      {{"/a/f", "/a/g", "/a/h"}, true},
      {{"/a/f", "/A/g"}, false},
      {{"/a/f", "/a/b/g"}, false},
      {{"/a/d/", "/a/f"}, true},
      {{"/a/f", "/a/g", "/b/h"}, false},
      {{"/a/f"}, true},
      {{}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFileCommands::FilesAreInSameFolder(c.Paths), c.Same) << Join(c.Paths, " ");
}

// ---- Rename ------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, RenameAsksRenamesAndUpdatesTheEntry) {
  const std::string old = File("a/old.txt");
  TFileEntryX& e = Entry(old);
  // Set before the command because the test ends by expecting the rename in DatabaseChanges.
  db.DatabaseOpen = true;
  prompter.Answers = {TPromptAnswer::Ok};
  EXPECT_TRUE(commands.Rename(e, "new.txt"));
  EXPECT_EQ(prompter.Questions, Lines{"Are you sure you want to rename file\r\nold.txt\r\nto\r\nnew.txt?"});
  EXPECT_TRUE(prompter.Messages.empty());
  // The entry is changed in place: the reference taken before the rename now yields the new path.
  EXPECT_EQ(FullPath(e), dir / "a/new.txt");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(test::ReadFile(dir / "a/new.txt"), "data");
  // In C++ "/" binds tighter than "+", so dir / "a/new.txt" is built first and then appended to
  // the text. The expected strings further down rely on the same rule.
  EXPECT_EQ(db.DatabaseChanges, Lines{"Renamed file " + old + " to " + dir / "a/new.txt"});
}

// The command is given the folder's entry alone, yet entries below it have to follow:
// "a/d/sub/y.txt" becomes "a/e/sub/y.txt". Otherwise they would point at paths that no longer
// exist. The last check confirms that a rewritten path really is on disk.
TEST_F(FileCommandsTest, RenameOfAFolderMovesTheEntriesInside) {
  File("a/d/x.txt");
  File("a/d/sub/y.txt");
  TFileEntryX& folder = Entry(dir / "a/d");
  TFileEntryX& x = Entry(dir / "a/d/x.txt", false);
  TFileEntryX& y = Entry(dir / "a/d/sub/y.txt", false);
  TFileEntryX& other = Entry(File("a/dd/z.txt"), false);  // a longer name, not inside
  prompter.Answers = {TPromptAnswer::Ok};
  EXPECT_TRUE(commands.Rename(folder, "e"));
  EXPECT_EQ(prompter.Questions, Lines{"Are you sure you want to rename directory\r\nd\r\nto\r\ne?"});
  EXPECT_EQ(FullPath(folder), dir / "a/e");
  EXPECT_EQ(FullPath(x), dir / "a/e/x.txt");
  EXPECT_EQ(FullPath(y), dir / "a/e/sub/y.txt");
  EXPECT_EQ(FullPath(other), dir / "a/dd/z.txt");
  EXPECT_TRUE(fs::exists(FullPath(y)));
}

TEST_F(FileCommandsTest, RenameThatDoesNotHappen) {
  enum class Prep { None, TargetExists, SourceGone, EntryOfAnotherFile };
  struct Case {
    const char* Name;
    std::string NewName;
    Prep Prepare;
    TPromptAnswer Answer;
    // Shows at which stage the rename stops. An unchanged or invalid name ends it before anything
    // is asked (0), while an existing target or a vanished source comes to light after the user
    // has agreed (1).
    size_t Questions;
    std::string Message;  // "{old}" and "{new}" stand for the full paths
  };
  const Case cases[] = {
      {"same name", "old.txt", Prep::None, TPromptAnswer::Ok, 0, ""},
      {"refused", "new.txt", Prep::None, TPromptAnswer::Cancel, 1, ""},
      {"invalid name", "x/y", Prep::None, TPromptAnswer::Ok, 0, "Invalid file name: x/y"},
      {"target exists", "new.txt", Prep::TargetExists, TPromptAnswer::Ok, 1,
       "This file could not be renamed:\r\n{old}: the target exists: {new}"},
      {"source gone", "new.txt", Prep::SourceGone, TPromptAnswer::Ok, 1,
       "File or directory does not exist: {old}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder per case keeps the files of one case from turning into an existing target for the
    // next.
    const std::string folder = "case" + std::to_string(n++);
    const std::string old = File(folder + "/old.txt", "old");
    const std::string target = dir / (folder + "/" + c.NewName);
    TFileEntryX& e = Entry(old);
    if (c.Prepare == Prep::TargetExists) File(folder + "/new.txt", "other");
    // Removed after the entry was made, which leaves the catalog listing a file the disk no longer
    // has.
    if (c.Prepare == Prep::SourceGone) fs::remove(old);
    // Assigning over the object clears old answers, questions and messages while keeping its
    // address, which `commands` was given at construction.
    prompter = TScriptedPrompter();
    prompter.Answers = {c.Answer};
    EXPECT_FALSE(commands.Rename(e, c.NewName));
    EXPECT_EQ(prompter.Questions.size(), c.Questions);
    const Lines messages =
        c.Message.empty() ? Lines{} : Lines{ReplaceAll(ReplaceAll(c.Message, "{old}", old), "{new}", target)};
    EXPECT_EQ(prompter.Messages, messages);
    // However the rename fails, the entry must keep its old path, even when the file behind it is
    // gone.
    EXPECT_EQ(FullPath(e), old);
    if (c.Prepare != Prep::SourceGone) {
      EXPECT_EQ(test::ReadFile(old), "old");
    }
    if (c.Prepare == Prep::TargetExists) {
      EXPECT_EQ(test::ReadFile(target), "other");
    }
  }
}

TEST_F(FileCommandsTest, RenameOfAPathTheEntryNoLongerHasLeavesTheEntry) {
  TFileEntryX& e = Entry(File("a/listed.txt"));
  const std::string shown = File("a/shown.txt");
  prompter.Answers = {TPromptAnswer::Ok};
  // The third argument is the path that gets renamed, and here it differs from the path of the
  // entry passed along.
  EXPECT_FALSE(commands.Rename(e, "renamed.txt", shown));
  EXPECT_EQ(prompter.Messages, Lines{"Cannot update catalog. Catalog file not matching selected file."});
  // The disk rename did take place although Rename returned false. In this case false means the
  // catalog could not follow, not that nothing changed.
  EXPECT_TRUE(fs::exists(dir / "a/renamed.txt"));
  EXPECT_EQ(FullPath(e), dir / "a/listed.txt");
}

// ---- Copy and move -----------------------------------------------------------------------------

TEST_F(FileCommandsTest, CopyAsksCopiesFlatAndPutsTheDestinationFirstInTheHistory) {
  // The sources come from two folders and both land directly in t, because the last argument of
  // Transfer, which retains the structure, is false.
  const Lines sources = {File("a/x/1.txt", "one"), File("a/y/2.txt", "two")};
  test::MakeDirs(dir / "t");
  // The destination already sits in the middle of the history. It has to move to the front without
  // being listed twice, and the others keep their order.
  commands.Options.DestinationHistory = {"/h1", dir / "t", "/h2"};
  prompter.Answers = {TPromptAnswer::Ok};
  const TTransferReport r = commands.Transfer(TTransferAction::Copy, sources, {}, dir / "t", false);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.Failed(), 0u);
  EXPECT_EQ(prompter.Questions,
            Lines{"Are you sure you want to copy the selected files to \r\n\r\n" + dir / "t/" + " ?"});
  EXPECT_EQ(test::ReadFile(dir / "t/1.txt"), "one");
  EXPECT_EQ(test::ReadFile(dir / "t/2.txt"), "two");
  EXPECT_TRUE(fs::exists(sources[0]));
  EXPECT_EQ(commands.Options.DestinationHistory, (Lines{dir / "t", "/h1", "/h2"}));

  // The history keeps its newest kMaxDestinationHistory folders.
  commands.Options.DestinationHistory.clear();
  // Fills the history to its limit, so the next destination must push one out.
  for (size_t i = 0; i < kMaxDestinationHistory; ++i)
    commands.Options.DestinationHistory.push_back("/old" + std::to_string(i));
  test::MakeDirs(dir / "u");
  prompter.Answers = {TPromptAnswer::Ok};
  commands.Transfer(TTransferAction::Copy, sources, {}, dir / "u", false);
  ASSERT_EQ(commands.Options.DestinationHistory.size(), kMaxDestinationHistory);
  EXPECT_EQ(commands.Options.DestinationHistory.front(), dir / "u");
  // The new folder goes in front and the last one drops off. With a limit of 3, old0, old1, old2
  // would become u, old0, old1, so the last number is the limit minus 2.
  EXPECT_EQ(commands.Options.DestinationHistory.back(), "/old" + std::to_string(kMaxDestinationHistory - 2));
}

TEST_F(FileCommandsTest, CopyRetainingTheStructureBelowTheCommonPath) {
  const Lines sources = {File("a/x/1.txt", "1"), File("a/x/2.txt", "2"), File("a/y/z/3.txt", "3"),
                         dir / "a/y/missing.txt"};
  test::MakeDirs(dir / "t");
  prompter.Answers = {TPromptAnswer::Ok};
  // Each source goes below t by what remains after the common path: "a/y/z/3.txt" without "a/"
  // becomes "t/y/z/3.txt". Just t exists beforehand, so the folders in between have to be made
  // during the copy.
  const TTransferReport r = commands.Transfer(TTransferAction::Copy, sources, {}, dir / "t", true);
  EXPECT_EQ(prompter.Questions, Lines{"Are you sure you want to copy the selected files to \r\n\r\n" +
                                      dir / "t/" + " ?\r\n\r\nCommon path: " + dir / "a/"});
  EXPECT_EQ(r.Results.size(), 3u);  // the missing source is left out
  EXPECT_EQ(r.Failed(), 0u);
  EXPECT_EQ(test::ReadFile(dir / "t/x/1.txt"), "1");
  EXPECT_EQ(test::ReadFile(dir / "t/x/2.txt"), "2");
  EXPECT_EQ(test::ReadFile(dir / "t/y/z/3.txt"), "3");
}

TEST_F(FileCommandsTest, MissingDestinationFolder) {
  struct Case {
    const char* Name;
    std::string Destination;  // below dir
    TPromptAnswer Answer;
    Lines Messages;  // "{dest}" stands for the destination with its trailing "/"
    bool Copied;
  };
  // A regular file cannot contain a folder, so creating "blocker/sub" fails for any user, root
  // included, without touching permissions.
  File("blocker", "a file where a folder would have to be");
  const Case cases[] = {
      {"created", "new/deeper", TPromptAnswer::Ok, {}, true},
      {"refused", "refused", TPromptAnswer::Cancel, {}, false},
      {"cannot be created",
       "blocker/sub",
       TPromptAnswer::Ok,
       {"error creating folders", "Directory {dest} not found"},
       false},
  };
  const std::string source = File("src/f.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dest = dir / c.Destination;
    prompter = TScriptedPrompter();
    // The first answer is for creating the folder, the second for the copy itself. When the folder
    // is refused or cannot be made, the command stops before the second question and that answer
    // stays unused.
    prompter.Answers = {c.Answer, TPromptAnswer::Ok};
    commands.Transfer(TTransferAction::Copy, {source}, {}, dest, false);
    ASSERT_FALSE(prompter.Questions.empty());
    EXPECT_EQ(prompter.Questions[0], "Directory " + dest + "/ does not exist. Create?");
    EXPECT_EQ(prompter.Questions.size(), c.Copied ? 2u : 1u);
    Lines messages;
    // Compares just the first line of each message, leaving out any detail after it. Without a
    // line break, find returns npos and substr keeps the whole text.
    for (const std::string& m : prompter.Messages) messages.push_back(m.substr(0, m.find("\r\n")));
    Lines expected;
    for (const std::string& m : c.Messages) expected.push_back(ReplaceAll(m, "{dest}", dest + "/"));
    EXPECT_EQ(messages, expected);
    // Below the blocking file the lookup fails with "not a directory", which std::filesystem
    // reports as not existing rather than as an exception.
    EXPECT_EQ(fs::exists(dest + "/f.txt"), c.Copied);
  }
}

TEST_F(FileCommandsTest, OneFileWithoutDestinationIsDuplicatedUnderAFreeName) {
  const std::string source = File("a/report.pdf", "pdf");
  // A fixed clock makes the generated name predictable: 2013-05-14 10:11:12.123 becomes
  // "_20130514_101112_123" between the stem and the extension.
  commands.Clock = [] { return EncodeDateTime({2013, 5, 14, 10, 11, 12, 123}); };
  File("a/report_20130514_101112_123.pdf", "taken");  // the first free name is taken: one ms later
  prompter.Answers = {TPromptAnswer::Ok};
  const TTransferReport r = commands.Transfer(TTransferAction::Copy, {source}, {}, "", false);
  const std::string copy = dir / "a/report_20130514_101112_124.pdf";
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(prompter.Questions,
            Lines{"Are you sure you want to copy :\r\n" + source + "\r\nto\r\n" + copy + "?"});
  EXPECT_EQ(test::ReadFile(copy), "pdf");
  EXPECT_EQ(test::ReadFile(dir / "a/report_20130514_101112_123.pdf"), "taken");
  // No destination was given, so there is nothing to remember in the history.
  EXPECT_TRUE(commands.Options.DestinationHistory.empty());
}

TEST_F(FileCommandsTest, OneFileToAFileName) {
  const std::string source = File("a/f.txt", "f");
  // One answer creates folder b, the other confirms the copy. Here "b/g.txt" is read as a new file
  // name, whereas "new/deeper" in MissingDestinationFolder, also with a single source, is read as
  // a folder.
  prompter.Answers = {TPromptAnswer::Ok, TPromptAnswer::Ok};
  commands.Transfer(TTransferAction::Copy, {source}, {}, dir / "b/g.txt", false);
  EXPECT_EQ(prompter.Questions,
            (Lines{"Directory " + dir / "b/" + " does not exist. Create?",
                   "Are you sure you want to copy :\r\n" + source + "\r\nto\r\n" + dir / "b/g.txt?"}));
  EXPECT_EQ(test::ReadFile(dir / "b/g.txt"), "f");
}

TEST_F(FileCommandsTest, FailedItemsAreListedWithTheirReason) {
  const std::string a = File("a/1.txt"), b = File("a/2.txt"), c = File("a/3.txt", "new");
  File("t/3.txt", "old");
  // Gives the batch three outcomes: the first file is copied, the second is refused and the third
  // meets an existing target. A failure must not stop the items after it or undo those before it.
  ops.Refuse = {b};
  prompter.Answers = {TPromptAnswer::Ok};
  const TTransferReport r = commands.Transfer(TTransferAction::Copy, {a, b, c}, {}, dir / "t", false);
  EXPECT_EQ(r.Failed(), 2u);
  // Failures appear in source order, each with its own reason. The refusal reads in lower case
  // here, unlike the text TRefusingOps supplies.
  EXPECT_EQ(prompter.Messages, Lines{"These files could not be copied:\r\n" + b + ": permission denied\r\n" +
                                     c + ": the target exists: " + dir / "t/3.txt"});
  EXPECT_TRUE(fs::exists(dir / "t/1.txt"));
  EXPECT_EQ(test::ReadFile(dir / "t/3.txt"), "old");
}

TEST_F(FileCommandsTest, MoveUpdatesTheEntriesOfMovedFilesOnly) {
  const std::string a = File("a/1.txt"), b = File("b/2.txt", "mine");
  File("t/2.txt", "theirs");
  TFileEntryX& ea = Entry(a);
  TFileEntryX& eb = Entry(b);
  db.DatabaseOpen = true;
  prompter.Answers = {TPromptAnswer::Ok};
  // The entries run parallel to the sources, so a result can be applied to the entry at the same
  // index. The move of b fails on the existing target, and eb must then keep both its path and its
  // plain mark.
  const TTransferReport r = commands.Transfer(TTransferAction::Move, {a, b}, {&ea, &eb}, dir / "t", false);
  EXPECT_EQ(prompter.Questions,
            Lines{"Are you sure you want to move the selected files to \r\n\r\n" + dir / "t/" + " ?"});
  EXPECT_EQ(r.Failed(), 1u);
  EXPECT_EQ(ea.Path(), dir / "t");
  EXPECT_EQ(ea.GetAux(), kAuxMoved);
  EXPECT_EQ(FullPath(eb), b);
  EXPECT_EQ(eb.GetAux(), kAuxPlain);
  EXPECT_EQ(test::ReadFile(b), "mine");
  EXPECT_EQ(test::ReadFile(dir / "t/2.txt"), "theirs");
  EXPECT_EQ(prompter.Messages,
            Lines{"These files could not be moved:\r\n" + b + ": the target exists: " + dir / "t/2.txt"});
  // Counts the files that moved, one, not the two that were asked for.
  EXPECT_EQ(db.DatabaseChanges, Lines{"Moved 1 files to " + dir / "t"});
}

TEST_F(FileCommandsTest, MoveRetainingTheStructureAndAFolderWithItsEntries) {
  File("a/x/d/in.txt");
  const std::string file = File("a/y/f.txt");
  TFileEntryX& folder = Entry(dir / "a/x/d");
  TFileEntryX& inside = Entry(dir / "a/x/d/in.txt", false);
  TFileEntryX& ef = Entry(file);
  test::MakeDirs(dir / "t");
  prompter.Answers = {TPromptAnswer::Ok};
  // The common path of "a/x/d" and "a/y/f.txt" is "a/", so the folder goes to "t/x/d" and the file
  // to "t/y/f.txt". The entry `inside` is not passed, yet it has to follow its folder and be
  // marked as moved.
  commands.Transfer(TTransferAction::Move, {dir / "a/x/d", file}, {&folder, &ef}, dir / "t", true);
  EXPECT_EQ(FullPath(folder), dir / "t/x/d");
  EXPECT_EQ(FullPath(ef), dir / "t/y/f.txt");
  EXPECT_EQ(FullPath(inside), dir / "t/x/d/in.txt");
  EXPECT_EQ(inside.GetAux(), kAuxMoved);
  EXPECT_TRUE(fs::exists(FullPath(inside)));
  EXPECT_FALSE(fs::exists(dir / "a/x/d"));
}

TEST_F(FileCommandsTest, MoveWithoutDestinationOrAnswerDoesNothing) {
  const std::string a = File("a/1.txt");
  TFileEntryX& e = Entry(a);
  // A destination of blanks counts as none. A copy would then make a duplicate beside the source,
  // but a move has nothing to do and ends without asking.
  EXPECT_FALSE(commands.Transfer(TTransferAction::Move, {a}, {&e}, "  ", false).Started);
  EXPECT_TRUE(prompter.Questions.empty());
  test::MakeDirs(dir / "t");
  prompter.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(commands.Transfer(TTransferAction::Move, {a}, {&e}, dir / "t", false).Started);
  EXPECT_TRUE(fs::exists(a));
  // Neither attempt reached the file operations, so nothing was changed ahead of the answer.
  EXPECT_TRUE(ops.Calls.empty());
  EXPECT_TRUE(commands.Options.DestinationHistory.empty());
}

TEST_F(FileCommandsTest, SendToCopiesWithoutAQuestion) {
  const std::string a = File("a/1.txt", "1");
  test::MakeDirs(dir / "usb");
  const TTransferReport r = commands.SendTo({a}, dir / "usb");
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(prompter.Questions.empty());
  EXPECT_EQ(test::ReadFile(dir / "usb/1.txt"), "1");
  // Unlike Transfer, SendTo does not offer to create a missing folder; it reports it and does not
  // start.
  EXPECT_FALSE(commands.SendTo({a}, dir / "unplugged").Started);
  EXPECT_EQ(prompter.Messages, Lines{"Directory " + dir / "unplugged/" + " not found"});
}

// ---- Delete ------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, DeleteTrashesAndKeepsTheSelectionOfWhatRemains) {
  // In the view but not selected, to show that deletion leaves other entries alone.
  TFileEntryX& shown = Entry(File("a/shown.txt"), false);
  TFileEntryX& e1 = Entry(File("a/1.txt"));
  TFileEntryX& e2 = Entry(File("a/2.txt"));
  TFileEntryX& e3 = Entry(File("a/3.txt"));
  TFileEntryX& e4 = Entry(File("a/4.txt"));
  fs::remove(FullPath(e4));  // gone already: it leaves the list without a complaint
  ops.Refuse = {FullPath(e2)};
  db.DatabaseOpen = true;
  prompter.Answers = {TPromptAnswer::Yes};
  const TTransferReport r = commands.DeleteFiles({&e1, &e2, &e3, &e4}, false);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(prompter.Questions, Lines{"Are you sure you want to delete the selected files?"});
  EXPECT_EQ(prompter.Messages,
            Lines{"Some files could not be deleted. Their selections were retained\r\n\r\n" + FullPath(e2) +
                  ": permission denied"});
  // Deleted entries are marked rather than destroyed: e1 can still be read here after it has left
  // the view and the selection.
  EXPECT_EQ(e1.GetAux(), kAuxRemoved);
  EXPECT_EQ(e2.GetAux(), kAuxPlain);
  EXPECT_EQ(e3.GetAux(), kAuxRemoved);
  EXPECT_EQ(e4.GetAux(), kAuxRemoved);
  EXPECT_EQ(FullPaths(state.ViewEntries), (Lines{dir / "a/shown.txt", dir / "a/2.txt"}));
  EXPECT_EQ(FullPaths(state.SelectedEntries), Lines{dir / "a/2.txt"});
  EXPECT_EQ(test::ReadFile(trash.TrashFolder() + "/files/1.txt"), "data");
  EXPECT_TRUE(fs::exists(FullPath(e2)));
  EXPECT_EQ(shown.GetAux(), kAuxPlain);
  // The three are e1, e3 and e4; the file that had already vanished counts as deleted, the refused
  // e2 does not.
  EXPECT_EQ(db.DatabaseChanges, Lines{"Deleted 3 files"});
}

TEST_F(FileCommandsTest, DeleteOfAFolderTakesWhatIsInsideAlong) {
  File("d/inner.txt");
  File("d/sub/x.txt");
  TFileEntryX& folder = Entry(dir / "d");
  TFileEntryX& inner = Entry(dir / "d/inner.txt");
  TFileEntryX& x = Entry(dir / "d/sub/x.txt", false);
  TFileEntryX& near = Entry(File("dd.txt"));
  prompter.Answers = {TPromptAnswer::Yes};
  // The inner file comes before its folder on purpose. Whatever the order, it has to be dropped
  // from the batch, since the folder takes it along and a separate request would concern the same
  // file twice.
  commands.DeleteFiles({&inner, &folder, &near}, false);
  // One call with two paths: the folder, and "dd.txt", which merely starts with the same letter
  // and is not inside it.
  EXPECT_EQ(ops.Calls, Lines{"trash " + dir / "d" + " " + dir / "dd.txt"});
  EXPECT_TRUE(prompter.Messages.empty());
  for (const TFileEntryX* e : {&folder, &inner, &x, &near})
    EXPECT_EQ(e->GetAux(), kAuxRemoved) << FullPath(*e);
  EXPECT_EQ(state.ViewEntries.Count(), 0u);
  EXPECT_EQ(state.SelectedEntries.Count(), 0u);
  EXPECT_TRUE(fs::exists(trash.TrashFolder() + "/files/d/sub/x.txt"));
}

TEST_F(FileCommandsTest, DeleteAnswers) {
  struct Case {
    bool Permanently;
    TPromptAnswer Answer;
    bool Deleted;
  };
  const Case cases[] = {{false, TPromptAnswer::No, false},
                        {false, TPromptAnswer::Cancel, false},
                        {true, TPromptAnswer::Cancel, false},
                        {true, TPromptAnswer::Yes, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = File("case" + std::to_string(n++) + ".txt");
    TFileEntryX& e = Entry(path);
    prompter = TScriptedPrompter();
    // The spare answer means that an unexpected second question would be answered and then show up
    // in Questions, which must hold exactly one.
    prompter.Answers = {c.Answer, TPromptAnswer::Yes};
    // The recorded calls pile up over the loop, so they are cleared to compare this case alone.
    ops.Calls.clear();
    commands.DeleteFiles({&e}, c.Permanently);
    EXPECT_EQ(prompter.Questions,
              Lines{c.Permanently
                        ? "Are you sure you want to permanently delete the selected files? They cannot be "
                          "restored."
                        : "Are you sure you want to delete the selected files?"});
    EXPECT_EQ(fs::exists(path), !c.Deleted);
    EXPECT_EQ(e.GetAux(), c.Deleted ? kAuxRemoved : kAuxPlain);
    EXPECT_EQ(ops.Calls, c.Deleted ? Lines{"delete " + path} : Lines{});
    // For good means not in the trash either.
    EXPECT_FALSE(fs::exists(trash.TrashFolder() + "/files/" + fs::path(path).filename().string()));
  }
}

TEST_F(FileCommandsTest, DeleteInAReadOnlyFolderKeepsTheSelection) {
  File("probe/x");
  ::chmod((dir / "probe").c_str(), 0555);
  // Root may write in spite of the permission bits, so a read-only probe folder shows whether the
  // refusal this test needs can happen at all.
  const bool enforced = ::access((dir / "probe").c_str(), W_OK) != 0;
  ::chmod((dir / "probe").c_str(), 0755);
  if (!enforced) GTEST_SKIP() << "permissions are not enforced for this user (root)";
  // Deleting a file needs write permission on its folder, not on the file. Making "ro" read-only
  // therefore protects locked.txt, and it has to wait until the file has been written.
  TFileEntryX& locked = Entry(File("ro/locked.txt"));
  TFileEntryX& free = Entry(File("rw/free.txt"));
  ::chmod((dir / "ro").c_str(), 0555);
  prompter.Answers = {TPromptAnswer::Yes};
  commands.DeleteFiles({&locked, &free}, true);
  ::chmod((dir / "ro").c_str(), 0755);
  // The folder was made writable again before this point, because a failed ASSERT leaves the test
  // at once and the temporary folder could then not be emptied.
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_EQ(prompter.Messages[0].substr(0, prompter.Messages[0].find("\r\n")),
            "Some files could not be deleted. Their selections were retained");
  EXPECT_EQ(FullPaths(state.SelectedEntries), Lines{FullPath(locked)});
  EXPECT_TRUE(fs::exists(FullPath(locked)));
  EXPECT_FALSE(fs::exists(FullPath(free)));
}

// ---- Open, editor, compare ---------------------------------------------------------------------

TEST_F(FileCommandsTest, OpenQuestions) {
  struct Case {
    const char* Name;
    Lines Files;  // names made in a fresh folder; a trailing "*" makes the file executable, "/" a folder
    std::vector<TPromptAnswer> Answers;
    Lines Questions;
    size_t Opened;
  };
  const std::string more = "Are you sure you want to open the selected files?";
  const std::string many = "Too many files.";
  const std::string one =
      "Are you sure you want to open the selected file using its associated program?\r\n"
      "Extensions (not in safe list): ";
  const std::string several =
      "Are you sure you want to open the selected files using their associated program?\r\n"
      "Extensions (not in safe list): ";
  // Replaces "#" by a running number: names("#.zip", 3) gives 0.zip, 1.zip and 2.zip.
  auto names = [](const std::string& pattern, int count) {
    Lines out;
    for (int i = 0; i < count; ++i) out.push_back(ReplaceAll(pattern, "#", std::to_string(i)));
    return out;
  };
  // Up to five files open without the count question, six bring it up, and fifty-one put "Too many
  // files." before it. The extension question comes last and names each extension once in lower
  // case: a.txt, b.TXT, c.pdf and d.jpg give ".txt, .pdf". The safe .jpg is left out of the text,
  // yet all four files open. An executable is named by its file name when its extension is safe or
  // absent.
  const Case cases[] = {
      {"one safe file", {"a.jpg"}, {}, {}, 1},
      {"safe regardless of case", {"A.JPG"}, {}, {}, 1},
      {"five safe files", names("#.zip", 5), {}, {}, 5},
      {"six safe files", names("#.zip", 6), {TPromptAnswer::Yes}, {more}, 6},
      {"six refused", names("#.zip", 6), {TPromptAnswer::No}, {more}, 0},
      {"six programs",
       names("#.exe", 6),
       {TPromptAnswer::Yes, TPromptAnswer::Ok},
       {more, several + ".exe"},
       6},
      {"fifty-one", names("#.jpg", 51), {TPromptAnswer::Yes, TPromptAnswer::Yes}, {many, more}, 51},
      {"fifty-one refused", names("#.jpg", 51), {TPromptAnswer::No}, {many}, 0},
      {"one unsafe", {"notes.txt"}, {TPromptAnswer::Ok}, {one + ".txt"}, 1},
      {"unsafe refused", {"notes.txt"}, {TPromptAnswer::Cancel}, {one + ".txt"}, 0},
      {"each extension once",
       {"a.txt", "b.TXT", "c.pdf", "d.jpg"},
       {TPromptAnswer::Ok},
       {several + ".txt, .pdf"},
       4},
      {"executable with a safe extension", {"photo.jpg*"}, {TPromptAnswer::Cancel}, {one + "photo.jpg"}, 0},
      {"executable without extension", {"run*"}, {TPromptAnswer::Ok}, {one + "run"}, 1},
      {"scripts are never safe", {"go.sh"}, {TPromptAnswer::Cancel}, {one + ".sh"}, 0},
      {"launchers are never safe", {"app.desktop"}, {TPromptAnswer::Cancel}, {one + ".desktop"}, 0},
      {"plain file without extension", {"README"}, {}, {}, 1},
      {"folders are opened without question", {"photos.d/", "x.jpg"}, {}, {}, 2},
      {"missing files are skipped", {"-gone.exe", "x.jpg"}, {}, {}, 1},
  };
  // "zip" stands without a dot and still covers 0.zip, so the dot is optional. ".sh" and
  // ".desktop" are listed to show that the setting cannot exempt them from the question.
  commands.Options.SafeExtensions = {".mpg", ".jpg", "zip", ".sh", ".desktop"};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir / ("open" + std::to_string(n++));
    Lines paths;
    for (std::string name : c.Files) {
      // A leading "-" marks a file whose path is passed to the command but which is never made.
      const bool exec = name.back() == '*', isFolder = name.back() == '/', gone = name[0] == '-';
      if (exec || isFolder) name.pop_back();
      if (gone) name.erase(0, 1);
      const std::string path = folder + "/" + name;
      if (isFolder)
        test::MakeDirs(path);
      else if (!gone)
        WriteFile(path, "x");
      ::chmod(path.c_str(), exec ? 0755 : 0644);
      paths.push_back(path);
    }
    prompter = TScriptedPrompter();
    prompter.Answers.assign(c.Answers.begin(), c.Answers.end());
    desktop.Calls.clear();
    commands.OpenFiles(paths);
    EXPECT_EQ(prompter.Questions, c.Questions);
    EXPECT_EQ(desktop.Calls.size(), c.Opened);
    // rfind with position 0 can match at the start alone, so this tests that the call begins with
    // the folder of this case.
    for (const std::string& call : desktop.Calls)
      EXPECT_EQ(call.rfind("open " + folder + "/", 0), 0u) << call;
  }
}

TEST_F(FileCommandsTest, EditorOpensFilesInOrderUpToTheFirstFolderOrMissingFile) {
  // The folder in third place ends the run, so c.txt is never opened even though it exists.
  // OpenFiles differs: it opens folders and skips missing files.
  const Lines paths = {File("e/a.txt"), File("e/b.txt"), dir / "e", File("e/c.txt")};
  commands.Options.TextEditor = "/usr/bin/my editor";
  commands.OpenInEditor(paths);
  EXPECT_TRUE(prompter.Questions.empty());
  EXPECT_EQ(desktop.Calls,
            (Lines{"run /usr/bin/my editor " + paths[0], "run /usr/bin/my editor " + paths[1]}));

  // Six files ask first; without an editor the desktop's handler opens them after the extension check.
  Lines six;
  for (int i = 0; i < 6; ++i) six.push_back(File("six/" + std::to_string(i) + ".exe"));
  commands.Options.TextEditor.clear();
  desktop.Calls.clear();
  // The first answer is for the number of files, the second for the extension.
  prompter.Answers = {TPromptAnswer::Yes, TPromptAnswer::Ok};
  commands.OpenInEditor(six);
  EXPECT_EQ(prompter.Questions,
            (Lines{"Are you sure you want to open the selected files?",
                   "Are you sure you want to open the selected files using their associated program?\r\n"
                   "Extensions (not in safe list): .exe"}));
  EXPECT_EQ(desktop.Calls.size(), 6u);
  EXPECT_EQ(desktop.Calls.front(), "open " + six.front());
}

TEST_F(FileCommandsTest, Compare) {
  struct Case {
    const char* Name;
    size_t Count;
    std::string DiffTool;
    std::vector<std::pair<std::string, std::string>> Installed;
    std::string Message;
    std::string Run;  // "{a}" and "{b}" stand for the two paths
  };
  const Case cases[] = {
      {"one file", 1, "", {}, "You must have 2 files selected", ""},
      {"three files", 3, "", {}, "You must have only 2 files selected", ""},
      {"configured tool", 2, "mydiff", {{"meld", "/usr/bin/meld"}}, "", "run mydiff {a} {b}"},
      {"first found",
       2,
       "",
       {{"kompare", "/usr/bin/kompare"}, {"meld", "/opt/meld"}},
       "",
       "run /opt/meld {a} {b}"},
      {"second found", 2, "", {{"kompare", "/usr/bin/kompare"}}, "", "run /usr/bin/kompare {a} {b}"},
      {"cmp in a terminal",
       2,
       "",
       {},
       "",
       "run x-terminal-emulator -e sh -c cmp -- \"$1\" \"$2\"; read x cmp {a} {b}"},
  };
  // Quotes, a semicolon and "$(x)" would break or run as code if the names were pasted into a
  // shell command. The terminal case passes them as arguments instead: the word cmp after the
  // script becomes $0, and the files become "$1" and "$2". The files are never created, since the
  // command line alone is checked.
  const Lines files = {dir / "one \"quoted\".txt", dir / "two;$(x).txt", dir / "three.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    prompter = TScriptedPrompter();
    desktop.Calls.clear();
    // Stands for the programs found on the system. The "first found" case lists kompare ahead of
    // meld and still expects meld, so the preference is the command's own and not the order given
    // here. A configured tool wins over both.
    desktop.Programs = c.Installed;
    commands.Options.DiffTool = c.DiffTool;
    // Passes the first Count files, so the same list serves the cases with one, two and three.
    commands.Compare(Lines(files.begin(), files.begin() + std::ptrdiff_t(c.Count)));
    EXPECT_EQ(prompter.Messages, c.Message.empty() ? Lines{} : Lines{c.Message});
    EXPECT_EQ(desktop.Calls, c.Run.empty()
                                 ? Lines{}
                                 : Lines{ReplaceAll(ReplaceAll(c.Run, "{a}", files[0]), "{b}", files[1])});
  }
}

}  // namespace
}  // namespace lodexa
