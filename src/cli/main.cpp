// lodexa-cli: the disk search without a window.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog_cli.h"
#include "app/command_line.h"
#include "app/disk_search.h"
#include "app/results_output.h"
#include "app/search_params.h"
#include "contents/thread_search_contents.h"
#include "base/line_file.h"
#include "base/text.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "search/catalog_query.h"

using namespace lodexa;

namespace {

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

const char* const kValueSwitches[] = {
    "filename", "file", "fn", "filename_regex", "path", "file_contents", "contents", "file_contents_regex",
    "contents_regex", "min_size", "max_size", "date_type", "dt", "date_after", "da", "date_before", "db",
    "scan_subdirectories", "outputfile", "output", "o", "threads", "snapshots_dir",
    "save_catalog", "append_catalog", "catalog_info"};
const char* const kFlagSwitches[] = {"ns", "qa", "exit", "do_not_terminate", "search", "catalog_plain",
                                     "case_sensitive", "whole_words", "binary"};

const char kUsage[] =
    "Usage: lodexa-cli [switches] [FOLDER]\n"
    "Finds files and folders by name, size and date. Switches are name=value (or name:value,\n"
    "optionally with a leading '/'); names are case-sensitive.\n"
    "\n"
    "Criteria:\n"
    "  fn=PATTERNS, file=, filename=   filename patterns: '*' and '?' wildcards, a plain word matches\n"
    "                                  anywhere in the name; several separated by ';' (or '|');\n"
    "                                  a leading '-' excludes: fn='*.txt;-draft'\n"
    "  filename_regex=EXPR             the filename as a regular expression (case-insensitive)\n"
    "  path=FOLDERS                    folders to search, separated by ';' (or '|'); '-FOLDER'\n"
    "                                  excludes every folder whose path contains it; FOLDER/$ picks\n"
    "                                  the newest snapshot of that volume. Default: the local drives.\n"
    "                                  A FILE.lodexa_catalog is searched record by record, whatever\n"
    "                                  folders it lists (a bare name is taken from the snapshots\n"
    "                                  directory).\n"
    "                                  A folder or catalog given as a plain argument is taken as path=.\n"
    "  min_size=SIZE, max_size=SIZE    size bounds (inclusive), e.g. 500k, 10mb, 2g, 4096\n"
    "  date_type=m|c, dt=              the dates below apply to the modified (m) or created (c) time\n"
    "  date_after=DATE, da=            on or after DATE (yyyy-mm-dd or 'yyyy-mm-dd hh:nn:ss')\n"
    "  date_before=DATE, db=           on or before DATE (the whole day counts)\n"
    "  ns                              do not search subfolders\n"
    "\n"
    "Contents:\n"
    "  contents=TEXT, file_contents=   keep only files that contain TEXT (any letter case unless\n"
    "                                  case_sensitive; a match never spans two lines)\n"
    "  contents_regex=EXPR,            keep only files with a line matching EXPR\n"
    "    file_contents_regex=\n"
    "  case_sensitive                  letters must match in case (plain text: only A-Z fold)\n"
    "  whole_words                     TEXT must stand between non-word characters (not 0-9 A-Z a-z _)\n"
    "  binary                          also search files judged binary (by default they are skipped\n"
    "                                  with a message)\n"
    "  Text files may be Windows-1252, UTF-8 with a byte-order mark, or UTF-16LE with its mark.\n"
    "\n"
    "Output:\n"
    "  o=FILE, output=, outputfile=    write the results file (UTF-8, a header, one TAB-separated line\n"
    "                                  per entry, the entry count); '[build]' in FILE becomes the build\n"
    "  qa                              results go to FILE with '_results' before its extension, the\n"
    "                                  command line to FILE with '_qa_params.txt'\n"
    "  Without o=, one line per entry goes to standard output:\n"
    "    full path TAB size TAB created TAB modified TAB attributes TAB\n"
    "  TAB, CR and LF inside names are written as U+F009, U+F00D, U+F00A.\n"
    "\n"
    "Other:\n"
    "  threads=N                       folders read in parallel (default: one per core; the results\n"
    "                                  are the same for any N)\n"
    "  snapshots_dir=DIR               where snapshots are looked up\n"
    "  --help, --version\n"
    "\n"
    "Catalogs:\n"
    "  save_catalog=FILE               save the entries found as a new catalog database\n"
    "                                  (FILE.lodexa_catalog, compressed; replaced when it exists)\n"
    "  append_catalog=FILE             add the entries found as a new catalog to that database\n"
    "  catalog_plain                   write the database as plain text instead of compressed\n"
    "  catalog_info=FILE               print a database's header, its catalogs and their counts\n"
    "\n"
    "Exit status: 0 entries found, 1 none found, 2 usage error or invalid criteria, 130 interrupted.\n"
    "Problems met during the search (unreadable folders, ...) are printed on standard error.\n"
    "\n"
    "Examples:\n"
    "  lodexa-cli fn='*.txt' path=/usr/share/doc\n"
    "  lodexa-cli fn='*.jpg;*.png;-thumb' path='/home/me/Pictures;-/home/me/Pictures/old' min_size=1mb\n"
    "  lodexa-cli filename_regex='^report-[0-9]+\\.pdf$' path=/srv da=2024-01-01 o=found.txt\n"
    "  lodexa-cli path=/var/log ns\n";

bool IsKnownSwitch(const std::string& arg) {
  std::string a = arg;
  if (!a.empty() && a[0] == '/') a.erase(0, 1);
  size_t eq = a.find('='), colon = a.find(':');
  size_t sep = (colon != std::string::npos && (eq == std::string::npos || colon < eq)) ? colon : eq;
  std::string name = sep == std::string::npos ? a : a.substr(0, sep);
  if (sep != std::string::npos) {
    for (const char* s : kValueSwitches)
      if (name == s) return true;
    return false;
  }
  for (const char* s : kFlagSwitches)
    if (name == s) return true;
  return false;
}

std::string CurrentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string QuoteArg(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"'") == std::string::npos) return a;
  return "\"" + ReplaceAll(a, "\"", "\\\"") + "\"";
}

class TProgress {
 public:
  explicit TProgress(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {}
  void Show(size_t entries, const std::string& dir) {
    if (!on_) return;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char head[96];
    std::snprintf(head, sizeof head, "%zu found  %.1fs  ", entries, secs);
    std::string line = head;
    std::string d;
    AppendOneLineText(d, dir);
    size_t room = 76 > line.size() ? 76 - line.size() : 0;
    if (d.size() > room) {
      size_t keep = room > 3 ? room - 3 : 0;
      d.erase(0, d.size() - keep);
      d.insert(0, "...");
    }
    line += d;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (on_ && shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  // From the first moment: an interrupt ends the run cleanly and still writes what was found.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::string startFolder = CurrentFolder();
  TCommandLine cmd(argc, argv);
  for (const std::string& a : cmd.Args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("lodexa-cli %s (build %s)\n", LODEXA_VERSION, LODEXA_BUILD_NUMBER);
      return 0;
    }
  }
  // A plain argument that names a folder is the folder to search; anything else unknown is a mistake.
  bool pathGiven = !cmd.GetParam("path").empty();
  std::vector<std::string> switches;
  for (const std::string& a : cmd.Args) {
    if (IsKnownSwitch(a)) {
      switches.push_back(a);
    } else if (!pathGiven && (IsExistingDirectory(a) || IsCatalogFileArgument(a))) {
      switches.push_back("path=" + (IsExistingDirectory(a) ? a : CatalogArgumentPath(a, startFolder)));
      pathGiven = true;
    } else {
      std::fprintf(stderr, "lodexa-cli: unknown argument: %s\n(lodexa-cli --help lists the switches)\n",
                   a.c_str());
      return 2;
    }
  }
  TCommandLine sw(switches);
  if (sw.HasValueParam("catalog_info")) return RunCatalogInfo(sw.GetParam("catalog_info"), stdout, stderr);
  for (const char* d : {"date_after", "da", "date_before", "db"}) {
    std::string v = sw.GetParam(d);
    TDateTime t;
    if (!v.empty() && !StrToDateTimeX(v, t)) {
      std::fprintf(stderr, "lodexa-cli: not a date: %s (use yyyy-mm-dd or 'yyyy-mm-dd hh:nn:ss')\n", v.c_str());
      return 2;
    }
  }
  std::string text = GenerateStringFromCommandLineParameters(sw, GetLocalDrives, pathGiven);
  if (text.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  TSearchFormState form;
  try {
    ApplySearchParameters(form, text, TodayLocal());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodexa-cli: %s\n", e.what());
    return 2;
  }
  form.ContentsCaseSensitive = sw.IsParam("case_sensitive");
  form.ContentsWholeWords = sw.IsParam("whole_words");

  std::string snapshotsDir = sw.GetParam("snapshots_dir");
  if (snapshotsDir.empty()) snapshotsDir = AppSettingsPath();
  TDiskSearchRequest request;
  std::string error;
  std::vector<std::string> notices;
  if (!PrepareDiskSearch(form, 0, snapshotsDir, request, error, notices)) {
    std::fprintf(stderr, "lodexa-cli: %s\n", ReplaceAll(error, "\r\n", "\n").c_str());
    return 2;
  }
  for (const std::string& n : notices) std::fprintf(stderr, "lodexa-cli: %s\n", n.c_str());

  std::string output = sw.GetParam("outputfile");
  if (output.empty()) output = sw.GetParam("output");
  if (output.empty()) output = sw.GetParam("o");
  bool qa = sw.IsParam("qa");
  TAutomationPaths paths;
  if (!output.empty()) paths = AutomationOutputPaths(output, qa, startFolder, LODEXA_BUILD_NUMBER);

  int threads = 0;
  std::string threadsText = sw.GetParam("threads");
  if (!threadsText.empty()) {
    int64_t t = 0;
    if (!TryParseInt64(threadsText, t) || t < 1 || t > 256) {
      std::fprintf(stderr, "lodexa-cli: threads must be a number from 1 to 256\n");
      return 2;
    }
    threads = int(t);
  }

  TRunState state;
  state.SnapshotsDirectory = snapshotsDir;
  TCliCatalogOutput catalogOutput(state);
  if (!catalogOutput.Prepare(sw.GetParam("save_catalog"), sw.GetParam("append_catalog"), !sw.IsParam("catalog_plain"),
                             GetFormSearchParametersText(form), request.PathsText, error)) {
    std::fprintf(stderr, "lodexa-cli: %s\n", error.c_str());
    return 2;
  }
  TThreadSearch worker(state, catalogOutput.Dispatcher());
  TThreadSearchContents contents(state);
  bool contentsActive = request.ContentsActive;
  ConfigureContentsWorker(request, contents);
  contents.SearchBinary = sw.IsParam("binary");
  contents.Threads = threads;
  ConfigureWorker(std::move(request), worker);
  TCCQuery catalogQuery;
  worker.CatalogQuery = &catalogQuery;
  worker.Threads = threads;


  TProgress progress(isatty(STDERR_FILENO) != 0);
  size_t messagesShown = 0;
  auto flushMessages = [&] {
    for (const std::string& m : state.MessageList.From(messagesShown)) {
      progress.Clear();
      std::fprintf(stderr, "%s\n", m.c_str());
      ++messagesShown;
    }
  };
  if (gInterrupted) state.RequestCancel();
  worker.Start();
  if (contentsActive) contents.Start();
  auto lastShow = std::chrono::steady_clock::now();
  while (!worker.Finished() || contents.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (gInterrupted && !state.Cancelled()) state.RequestCancel();
    auto now = std::chrono::steady_clock::now();
    if (now - lastShow >= std::chrono::milliseconds(100)) {
      lastShow = now;
      flushMessages();
      progress.Show(state.ViewEntries.Count(), contentsActive && !contents.CurrentFile().empty()
                                                   ? contents.CurrentFile()
                                                   : state.CurrentSearchDirectory());
    }
  }
  worker.Join();
  contents.Join();
  progress.Clear();
  flushMessages();

  bool cancelled = state.Cancelled();
  size_t found = state.ViewEntries.Count();
  if (catalogOutput.Active()) {
    std::string message;
    const bool saved = catalogOutput.Finish(cancelled, message);
    std::fprintf(stderr, "lodexa-cli: %s\n", message.c_str());
    if (!saved && !cancelled && found > 0) return 2;
  }
  if (!output.empty()) {
    if (qa) {
      std::string line;
      line = QuoteArg(argc > 0 ? argv[0] : "lodexa-cli");
      for (const std::string& a : cmd.Args) line += " " + QuoteArg(a);
      std::string err;
      if (!SaveLinesToFile({line}, paths.Params, &err)) {
        std::fprintf(stderr, "lodexa-cli: %s\n", err.c_str());
        return 2;
      }
    }
    std::string err;
    if (!QA_SaveResults(state.ViewEntries, paths.Results, err)) {
      std::fprintf(stderr, "lodexa-cli: %s\n", err.c_str());
      return 2;
    }
  } else {
    std::string buf;
    buf.reserve(1 << 16);
    for (size_t i = 0; i < found; ++i) {
      const TFileEntryX* e = state.ViewEntries[i];
      if (e->GetAux() == kAuxRemoved) continue;
      AppendResultLine(buf, *e);
      buf.push_back('\n');
      if (buf.size() >= (1 << 16)) {
        if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 2;
        buf.clear();
      }
    }
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 2;
    if (std::fflush(stdout) != 0) return 2;
  }
  if (cancelled) {
    std::fprintf(stderr, "lodexa-cli: interrupted; %zu entries found before the stop were written\n", found);
    return 130;
  }
  return found > 0 ? 0 : 1;
}
