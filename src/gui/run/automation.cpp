/*
 * Turns the start-up arguments into output paths and later writes the files once. FromCommandLine
 * sets Active only when the folders exist, and WriteOutput does nothing without it.
 */
#include "gui/run/automation.h"

#include "app/command_line.h"
#include "base/line_file.h"
#include "platform/folders.h"

namespace lodexa {

namespace {

// "out.txt" gives ".", "/out.txt" gives "/" and "/a/out.txt" gives "/a".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TAutomation TAutomation::FromCommandLine(const TCommandLine& cmd, const std::vector<std::string>& args,
                                         const std::string& startFolder, std::string& error) {
  TAutomation a;
  std::string given;
  // The first of these names with a value wins.
  for (const char* key : {"outputfile", "output", "o"}) {
    given = cmd.GetParam(key);
    if (!given.empty()) break;
  }
  a.Qa = cmd.IsParam("qa");
  a.Exit = cmd.IsParam("exit");
  a.DoNotTerminate = cmd.IsParam("do_not_terminate");
  for (size_t i = 0; i < args.size(); ++i) a.CommandLine += (i ? " " : "") + args[i];
  if (given.empty()) return a;
  a.Paths = AutomationOutputPaths(given, a.Qa, startFolder, LODEXA_BUILD_NUMBER);
  // Found out before the search, not after it: a missing folder is not made silently.
  for (const std::string* p : {&a.Paths.Results, &a.Paths.Params, &a.Paths.Contents}) {
    // Returning here leaves Active false, so a later WriteOutput writes nothing and reports
    // success.
    if (!DirectoryExists(FolderOf(*p))) {
      error = "the folder of the output file does not exist: " + FolderOf(*p);
      return a;
    }
  }
  a.Active = true;
  return a;
}

bool TAutomation::WriteOutput(const TEntryRefList& view, const TPreviewSettings& contents, const TPreviewHost& host,
                              std::string& error) {
  if (!Active) return true;
  // Cleared before the first write, so the files of a later run never replace these, and a failed
  // write is not tried again.
  Active = false;
  if (Qa && !WriteFileAtomic(Paths.Params, CommandLine + "\r\n", &error)) return false;
  if (!QA_SaveResults(view, Paths.Results, error)) return false;
  if (!contents.Text.empty() && !SaveContentsPreview(view, contents, host, Paths.Contents, error)) return false;
  return true;
}

}  // namespace lodexa
