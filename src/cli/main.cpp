// lodexa-cli: the disk search without a window.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog_cli.h"
#include "app/command_line.h"
#include "app/desktop_integration.h"
#include "app/disk_search.h"
#include "app/results_output.h"
#include "app/prompter.h"
#include "app/search_params.h"
#include "search/criteria.h"
#include "contents/replace.h"
#include "contents/extract_text.h"
#include "contents/thread_search_contents.h"
#include "base/line_file.h"
#include "base/text.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "search/snapshot_producer.h"
#include "search/catalog_query.h"
#include "search/snapshot_query.h"
#include "search/thread_search.h"

using namespace lodexa;

namespace {

// Set by the signal handler and polled by the main loop and the callbacks, which do the actual
// stopping. A handler may do very little, so it sets this flag alone; the type is one the language
// allows it to write. Nothing resets it.
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Names that count only with "=" or ":" after them. A value switch missing here is refused as an
// unknown argument before its value is looked at, so a new one has to be added here, and to
// kAliases when it has a second name.
const char* const kValueSwitches[] = {
    "filename", "file", "fn", "filename_regex", "path", "file_contents", "contents", "file_contents_regex",
    "contents_regex", "min_size", "max_size", "date_type", "dt", "date_after", "da", "date_before", "db",
    "scan_subdirectories", "outputfile", "output", "o", "threads", "snapshots_dir", "snapshot",
    "snapshot_description",
    "save_catalog", "append_catalog", "catalog_info", "replace_with"};
// Names that count only when they stand alone: "ns" is known, "ns=1" is not. register_extensions
// and its relatives are not listed because main acts on them before it sorts the arguments.
const char* const kFlagSwitches[] = {"ns", "qa", "exit", "do_not_terminate", "search", "catalog_plain",
                                     "case_sensitive", "whole_words", "binary", "yes", "pdf", "office",
                                     "noinstall"};

// Goes to standard output with status 0 for --help, and to standard error with status 2 when the
// switches give nothing to search for. Its exit status section describes the return values of
// main, so the two have to change together.
const char kUsage[] =
    "Usage: lodexa-cli [switches] [FOLDER]\n"
    "Finds files and folders by name, size and date. Switches are name=value (or name:value,\n"
    "optionally with a leading '/'); names are case-sensitive.\n"
    "\n"
    "Criteria:\n"
    "  fn=PATTERNS, file=, filename=   filename patterns. A pattern with '*' matches the whole name:\n"
    "                                  '*' any run of characters, '?' any one character. A word\n"
    "                                  without '*' matches anywhere in the name, and a '?' in it is\n"
    "                                  a plain character (fn='a?c' finds 'xa?c', not 'abc').\n"
    "                                  Several separated by ';' (or '|'); a leading '-' excludes:\n"
    "                                  fn='*.txt;-draft'\n"
    "  filename_regex=EXPR             the filename as a regular expression (case-insensitive)\n"
    "  path=FOLDERS                    folders to search, separated by ';' (or '|'). Each is made\n"
    "                                  absolute (from the current folder) and tidied ('//', '/./',\n"
    "                                  '/../', a trailing '/'); a folder inside another one given\n"
    "                                  (letter case counts) is searched once, with that one.\n"
    "                                  '-TEXT' skips the contents of every folder whose path\n"
    "                                  contains TEXT (any letter case); the skipped folder itself is\n"
    "                                  still listed. FOLDER/$ picks the newest snapshot of that\n"
    "                                  volume. Default: the local drives.\n"
    "                                  Below a folder, local disks mounted there are searched;\n"
    "                                  network (NFS, SMB, sshfs, ...), other FUSE, removable and\n"
    "                                  optical mounts are not (each is named on standard error),\n"
    "                                  unless given in path= themselves.\n"
    "                                  A FILE.snapshot is searched like the folder it lists (a name\n"
    "                                  without '/' is taken from the snapshots directory).\n"
    "                                  A FILE.lodexa_catalog is searched record by record, whatever\n"
    "                                  folders it lists (a bare name is taken from the snapshots\n"
    "                                  directory).\n"
    "                                  A folder or catalog given as a plain argument is taken as path=.\n"
    "  min_size=SIZE, max_size=SIZE    size bounds (inclusive), e.g. 500k, 10mb, 2g, 4096\n"
    "  date_type=m|c, dt=              the dates below apply to the modified (m) or created (c) time\n"
    "  date_after=DATE, da=            on or after DATE: yyyy-mm-dd (from midnight) or\n"
    "                                  'yyyy-mm-dd hh:nn[:ss]' (from that time of day)\n"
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
    "                                  with a message). Judged on the first 1,000 bytes: binary when\n"
    "                                  they start with 'MZ' or FE FF, or hold 4 control bytes (below\n"
    "                                  32; NUL, TAB, LF and CR never count), or when control bytes and\n"
    "                                  bytes above 240 make more than 40 % of them. FF FE is text.\n"
    "  pdf                             also search the text of PDF files (through pdftotext)\n"
    "  office                          also search the text of Word and Excel files (.doc, .docx,\n"
    "                                  .xls, .xlsx); the tags of MP3 and WMA files are always searched\n"
    "  Text files may be Windows-1252, UTF-8 with a byte-order mark, or UTF-16LE with its mark.\n"
    "  replace_with=TEXT               then replace the contents text by TEXT (taken literally; may\n"
    "                                  be empty) in every file found, in the same way of matching.\n"
    "                                  Each changed file is first copied to FILE_yyyymmdd_hhnnss_zzz.bak\n"
    "                                  beside it, then rewritten whole in its own encoding with CR LF\n"
    "                                  line ends; .bak files and binary files are left alone. Asks\n"
    "                                  for confirmation on a terminal; without one it needs:\n"
    "  yes                             replace without asking\n"
    "\n"
    "Output:\n"
    "  o=FILE, output=, outputfile=    write the results file (UTF-8, a header, one TAB-separated line\n"
    "                                  per entry, the entry count); '[build]' in FILE becomes the build;\n"
    "                                  FILE's folder must exist and be writable (checked first)\n"
    "  qa                              results go to FILE with '_results' before its extension, the\n"
    "                                  command line to FILE with '_qa_params.txt'\n"
    "  With contents text, o=FILE also writes FILE with '_contents.html' in place of its extension:\n"
    "  the matching lines of every file found, occurrences highlighted (HTML, UTF-8).\n"
    "  Without o=, one line per entry goes to standard output:\n"
    "    full path TAB size TAB created TAB modified TAB attributes TAB\n"
    "  A control byte b inside a name (TAB, CR, LF, ESC, DEL, ...; also the C1 controls U+0080 to\n"
    "  U+009F) is written as the character U+F000+b, byte by byte (TAB as U+F009, ESC as U+F01B),\n"
    "  and so is every byte of a character U+F000 to U+F0FF that the name holds itself: each U+F0xx\n"
    "  in the output stands for one byte xx of the name, and nothing reaches the terminal as a\n"
    "  control.\n"
    "\n"
    "Other:\n"
    "  threads=N                       folders read in parallel (default: one per core; the results\n"
    "                                  are the same for any N)\n"
    "  snapshots_dir=DIR               where snapshots are looked up and written (default: the\n"
    "                                  settings folder, ~/.config/lodexa)\n"
    "  noinstall                       keep the settings (and snapshots) beside the program\n"
    "  register_extensions             register the file types, the menu entry, the icons and the\n"
    "                                  file-manager actions \"Search here with Lodexa\" of the window\n"
    "                                  program lodexa for this user, print their status and end\n"
    "  unregister_extensions, uninstall  take that registration away again and end\n"
    "  --help, --version\n"
    "\n"
    "Snapshots:\n"
    "  snapshot=ROOT                   list every folder and file below ROOT (no symbolic links, no\n"
    "                                  pseudo file systems, mounts as for path=) into a new snapshot\n"
    "                                  file in the snapshots directory, named after ROOT\n"
    "                                  (/media/disk1 gives _media_disk1_DATE_TIME_ID.snapshot);\n"
    "                                  prints its path.\n"
    "                                  Takes only snapshots_dir=, threads= and:\n"
    "  snapshot_description=TEXT       one line kept in the snapshot's header\n"
    "\n"
    "Catalogs:\n"
    "  save_catalog=FILE               save the entries found as a new catalog database\n"
    "                                  (FILE.lodexa_catalog, compressed; replaced when it exists)\n"
    "  append_catalog=FILE             add the entries found as a new catalog to that database\n"
    "  catalog_plain                   write the database as plain text instead of compressed\n"
    "  catalog_info=FILE               print a database's header, its catalogs and their counts\n"
    "\n"
    "Exit status: 0 entries found, 1 none found, 2 error: a usage error, invalid criteria, a search\n"
    "folder, catalog or snapshot that does not exist, an output file that cannot be written, or\n"
    "nothing found while some of what was to be searched could not be (see below); 130 interrupted;\n"
    "3 replace_with= could not change some files (they are left as they were).\n"
    "Problems met during the search (folders that cannot be read or entered, unreadable files,\n"
    "damaged catalogs, an expression that hit its match limit, a converter stopped at its time\n"
    "limit) are printed on standard error, each naming its path.\n"
    "\n"
    "Examples:\n"
    "  lodexa-cli fn='*.txt' path=/usr/share/doc\n"
    "  lodexa-cli fn='*.jpg;*.png;-thumb' path='/home/me/Pictures;-/home/me/Pictures/old' min_size=1mb\n"
    "  lodexa-cli filename_regex='^report-[0-9]+\\.pdf$' path=/srv da=2024-01-01 o=found.txt\n"
    "  lodexa-cli path=/var/log ns\n"
    "  lodexa-cli snapshot=/media/disk1 && lodexa-cli fn='*.mp3' path=/media/disk1/$\n";

// Decides by the name alone; the value is not examined. Switches are tested before folders, so an
// existing folder called "binary" in the current folder, or "/binary", is read as the flag and
// must be given as path=. "/usr/share" loses its slash, matches no name and is left for the folder
// test.
bool IsKnownSwitch(const std::string& arg) {
  std::string a = arg;
  if (!a.empty() && a[0] == '/') a.erase(0, 1);
  size_t eq = a.find('='), colon = a.find(':');
  // The earlier of the two signs ends the name, since the value may hold the other: "fn=a:b" is
  // fn, "path:/x=y" is path.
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

// The same switch twice (or under two of its names) is a mistake: which one counts is not obvious.
bool CheckRepeatedSwitches(const std::vector<std::string>& switches) {
  // The first name of a group stands for all of it, so fn=a and file=b both get the key "filename"
  // and collide. A name in no group is its own key.
  static const std::vector<std::vector<std::string>> kAliases = {
      {"filename", "file", "fn"}, {"file_contents", "contents"}, {"file_contents_regex", "contents_regex"},
      {"date_type", "dt"},        {"date_after", "da"},          {"date_before", "db"},
      {"outputfile", "output", "o"}};
  // Holds pairs in one flat list, the key at even places and the argument as typed after it; the
  // search steps by two and the message can quote both spellings.
  std::vector<std::string> seen;
  for (const std::string& arg : switches) {
    std::string a = arg[0] == '/' ? arg.substr(1) : arg;
    size_t eq = a.find('='), colon = a.find(':');
    size_t sep = (colon != std::string::npos && (eq == std::string::npos || colon < eq)) ? colon : eq;
    std::string name = sep == std::string::npos ? a : a.substr(0, sep);
    std::string key = name;
    for (const auto& group : kAliases)
      for (const std::string& alias : group)
        if (alias == name) key = group.front();
    for (size_t i = 0; i < seen.size(); i += 2) {
      if (seen[i] == key) {
        std::fprintf(stderr, "lodexa-cli: the switch %s is given twice (%s and %s); give it once\n", key.c_str(),
                     seen[i + 1].c_str(), arg.c_str());
        return false;
      }
    }
    seen.push_back(key);
    seen.push_back(arg);
  }
  return true;
}

// An output file can be written when its folder exists and takes new files (the file is written
// to a temporary name there and renamed), and an existing file of that name is a regular file.
bool CheckOutputFile(const std::string& path, bool checkOldFile, std::string& error) {
  size_t slash = path.rfind('/');
  // "found.txt" gives ".", "/found.txt" gives "/", "out/found.txt" gives "out". Cutting at a slash
  // in first place would leave an empty folder name.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!IsExistingDirectory(folder)) {
    error = "the folder of the output file does not exist: " + folder;
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write the output file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // lstat looks at the link itself, so a symbolic link is refused: a rename over it would replace
  // the link, not the file it points to. A path that does not exist yet passes.
  if (checkOldFile && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write the output file " + path + ": it exists and is not a regular file";
    return false;
  }
  return true;
}

// Every folder, catalog and snapshot to search must be there: one that is not would otherwise
// look like a place where nothing matches.
bool CheckSearchRoots(const std::string& pathsText, const std::string& snapshotsDir) {
  TFullSearchMask mask;
  ParsePaths_IncludeExclude(pathsText, mask);
  // Kept as a flag so that all missing places are named in one run instead of just the first.
  // Excluded paths are not checked.
  bool ok = true;
  for (const std::string& raw : mask.IncludePaths) {
    std::string path = Trim(raw);
    if (path.empty()) continue;
    switch (ClassifySearchPath(path)) {
      case TSearchPathKind::Directory:
        break;
      case TSearchPathKind::Catalog:
      case TSearchPathKind::Snapshot: {
        std::string file = ResolveListPath(path, snapshotsDir);
        struct stat st;
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          std::fprintf(stderr, "lodexa-cli: %s not found: %s\n",
                       ClassifySearchPath(path) == TSearchPathKind::Catalog ? "catalog database" : "snapshot",
                       file.c_str());
          ok = false;
        }
        break;
      }
      case TSearchPathKind::None:
        std::fprintf(stderr, "lodexa-cli: folder not found: %s\n", path.c_str());
        ok = false;
        break;
    }
  }
  return ok;
}

std::string CurrentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string QuoteArg(const std::string& a) {
  // An empty argument is quoted as well, or it would vanish from the recorded command line. A
  // quote inside is given a backslash: say "b" becomes "say \"b\"".
  if (!a.empty() && a.find_first_of(" \t\"'") == std::string::npos) return a;
  return "\"" + ReplaceAll(a, "\"", "\\\"") + "\"";
}

// Keeps one status line on standard error, redrawn in place. When `on` is false, as when standard
// error is not a terminal, neither method writes, so a log holds no control sequences. Clear has
// to come before other text is written there, or that text would follow the status on the same
// line.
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
    // Keeps the line within 76 bytes by dropping the front of the path. With a 16-byte head,
    // `room` is 60: a 100-byte path keeps its last 57 bytes after "...". The zero cases keep the
    // unsigned subtractions from wrapping when the head is long.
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

// Questions of replace_with=: asked on the terminal unless "yes" answered them in advance.
class TCliPrompter : public IPrompter {
 public:
  explicit TCliPrompter(bool yes) : yes_(yes) {}
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "%s\n", ReplaceAll(text, "\r\n", "\n").c_str());
  }
  // Turns whatever buttons the caller asks for into yes or no. Consent is "y" or "yes", trimmed
  // and in any letter case; an empty line, the end of input or a read broken off by a signal is
  // No.
  TPromptAnswer Ask(const std::string& text, TPromptButtons, TPromptIcon) override {
    if (yes_) return TPromptAnswer::Yes;
    std::fprintf(stderr, "%s [y/N] ", text.c_str());
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return TPromptAnswer::No;
    std::string answer = LowerAscii(Trim(line));
    return answer == "y" || answer == "yes" ? TPromptAnswer::Yes : TPromptAnswer::No;
  }
  bool InputBox(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  bool yes_;
};

// snapshot=ROOT: lists ROOT and writes a snapshot of it into the snapshots directory.
// The threads= switch: 0 when absent (one per core); false with the message printed when it is not
// a number from 1 to 256.
bool ParseThreads(const TCommandLine& sw, int& threads) {
  // An empty threads= counts as absent and leaves 0. The range is tested while the number is still
  // 64 bits wide, so a huge value is refused instead of being cut to a small int: 4294967297 would
  // become 1.
  threads = 0;
  std::string text = sw.GetParam("threads");
  if (text.empty()) return true;
  int64_t t = 0;
  if (!TryParseInt64(text, t) || t < 1 || t > 256) {
    std::fprintf(stderr, "lodexa-cli: threads must be a number from 1 to 256\n");
    return false;
  }
  threads = int(t);
  return true;
}

// The run's messages that came since the last look (`shown` of them were written before), in one
// write: a run can note tens of thousands of skipped files, and standard error is not buffered.
// The lines are gathered into one reused buffer, 64 KiB at a time: copying them all out first cost
// more than the run's end itself.
void FlushMessages(const TRunState& state, size_t& shown, TProgress& progress) {
  constexpr size_t kChunk = 1 << 16;
  // Static so that its capacity outlives the call; two threads must therefore not be in here at
  // once.
  static std::string text;
  bool cleared = false;
  for (;;) {
    text.clear();
    text.reserve(kChunk + 4096);
    // `shown` moves on by the number of lines appended, so the next round and the next call start
    // where this one ended. An empty buffer means that nothing is left, and is the way out of the
    // loop.
    shown += state.MessageList.AppendLinesFrom(shown, text, kChunk);
    if (text.empty()) return;
    if (!cleared) {
      progress.Clear();
      cleared = true;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

// Takes snapshot= from its switches to the exit status: checks, the listing with progress, then
// the report. Standard output gets nothing but the path of the new file, so a script can capture
// it; counts and errors go to standard error. Returns 0, 2 for an error or 130 for an interrupt.
int RunSnapshot(const TCommandLine& sw) {
  for (const std::string& arg : sw.Args) {
    std::string a = arg[0] == '/' ? arg.substr(1) : arg;
    // min works when one sign is missing because npos is the largest value; with neither, the
    // whole argument is the name.
    std::string name = a.substr(0, std::min(a.find('='), a.find(':')));
    if (name != "snapshot" && name != "snapshots_dir" && name != "snapshot_description" &&
        name != "threads") {
      std::fprintf(stderr,
                   "lodexa-cli: snapshot= takes only snapshots_dir=, snapshot_description= and threads=, "
                   "not: %s\n",
                   arg.c_str());
      return 2;
    }
  }
  TSnapshotRequest request;
  request.Root = sw.GetParam("snapshot");
  request.SnapshotsDirectory = sw.GetParam("snapshots_dir");
  if (request.SnapshotsDirectory.empty()) request.SnapshotsDirectory = AppSettingsPath();
  request.Description = sw.GetParam("snapshot_description");
  if (request.Root.empty()) {
    std::fprintf(stderr, "lodexa-cli: snapshot= needs the folder to list\n");
    return 2;
  }
  int threads = 0;
  if (!ParseThreads(sw, threads)) return 2;
  if (threads > 0) request.Threads = threads;
  TRunState state;
  TProgress progress(isatty(STDERR_FILENO) != 0);
  size_t messagesShown = 0;
  auto flushMessages = [&] { FlushMessages(state, messagesShown, progress); };
  if (gInterrupted) return 130;
  // The callback is where this function reacts during the listing: it passes an interrupt on to
  // the run state unless a cancel is already in force, writes new messages, and then redraws the
  // status below them.
  TSnapshotResult r = TakeSnapshot(request, state, [&] {
    if (gInterrupted && !state.Cancelled()) state.RequestCancel();
    flushMessages();
    progress.Show(state.AllEntries.Count(), state.CurrentSearchDirectory());
  });
  progress.Clear();
  flushMessages();
  // Tested before Ok, so that an interrupt gives 130 and is not reported as an error.
  if (r.Cancelled) {
    std::fprintf(stderr, "lodexa-cli: interrupted; no snapshot was written\n");
    return 130;
  }
  if (!r.Ok) {
    std::fprintf(stderr, "lodexa-cli: %s\n", r.Error.c_str());
    return 2;
  }
  std::fprintf(stderr, "lodexa-cli: snapshot of %s: %lld files, %lld folders, %lld bytes\n",
               r.RootPath.c_str(), static_cast<long long>(r.Files), static_cast<long long>(r.Folders),
               static_cast<long long>(r.Size));
  std::printf("%s\n", r.Path.c_str());
  // Output may sit in stdio's buffer until here, so a full disk can show up as late as this flush;
  // a path that did not get out counts as a failure.
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

// Goes from arguments to exit status in stages: early switches, sorting and checking the
// arguments, preparing the request and the outputs, the search on worker threads, then the outputs
// and, last, replacing. Switch values and output places are checked before the workers start, so
// that a long search is not lost to a mistyped value. `cmd` holds the arguments as typed, `sw` the
// accepted ones with a plain folder rewritten as path=.
int main(int argc, char** argv) {
  // From the first moment: an interrupt ends the run cleanly and still writes what was found.
  struct sigaction sa {};
  // The flags stay 0, so a blocking read is not restarted after the signal: a wait for an answer
  // at the replace question ends instead of going on, and the prompter takes that as No.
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
  // Comes before the settings folder is first asked for, because AppSettingsPath supplies the
  // default snapshots directory further down.
  if (cmd.IsParam("noinstall")) UsePortableSettings(true);
  // The desktop registration of the window program for this user; nothing else runs with it.
  if (cmd.IsParam("register_extensions") || cmd.IsParam("unregister_extensions") || cmd.IsParam("uninstall"))
    return RunRegistrationCommand(cmd.IsParam("register_extensions"), cmd.IsParam("uninstall"),
                                  DefaultDesktopPlaces(), stdout, stderr);
  // A plain argument that names a folder is the folder to search; anything else unknown is a mistake.
  bool pathGiven = !cmd.GetParam("path").empty();
  std::vector<std::string> switches;
  // The first plain folder or catalog becomes path=, unless path= was given with a value. After
  // that a further one is an unknown argument: "/srv /home" fails at "/home".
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
  if (!CheckRepeatedSwitches(switches)) return 2;
  TCommandLine sw(switches);
  if (sw.HasValueParam("snapshot")) return RunSnapshot(sw);
  if (sw.HasValueParam("catalog_info")) return RunCatalogInfo(sw.GetParam("catalog_info"), stdout, stderr);
  for (const char* d : {"date_after", "da", "date_before", "db"}) {
    std::string v = sw.GetParam(d);
    TDateTime t;
    // An empty date, as in da=, is let through as if it had not been given; the date type below is
    // tested by HasValueParam, so an empty one is refused.
    if (!v.empty() && !StrToDateTimeX(v, t)) {
      std::fprintf(stderr, "lodexa-cli: not a date: %s (use yyyy-mm-dd or 'yyyy-mm-dd hh:nn:ss')\n", v.c_str());
      return 2;
    }
  }
  for (const char* name : {"date_type", "dt"}) {
    std::string v = sw.GetParam(name);
    if (sw.HasValueParam(name) && v != "m" && v != "c" && v != "0" && v != "1" && v != "2") {
      std::fprintf(stderr, "lodexa-cli: not a date type: %s=%s (use m for the modified or c for the created time)\n",
                   name, v.c_str());
      return 2;
    }
  }
  for (const char* name : {"min_size", "max_size"}) {
    std::string v = sw.GetParam(name);
    int64_t bytes = 0;
    if (sw.HasValueParam(name) && !ParseSizeValue(v, bytes)) {
      std::fprintf(stderr, "lodexa-cli: not a size: %s=%s (use bytes, or k, m, g: 4096, 500k, 1.5m, 2g)\n", name,
                   v.c_str());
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
  // These two are set from the switches after the text has been applied, so they overwrite
  // whatever it set.
  form.ContentsCaseSensitive = sw.IsParam("case_sensitive");
  form.ContentsWholeWords = sw.IsParam("whole_words");
  const bool replacing = sw.HasValueParam("replace_with");
  if (replacing && form.Contents.empty()) {
    std::fprintf(stderr, "lodexa-cli: replace_with= needs the text to replace (contents= or contents_regex=)\n");
    return 2;
  }
  // Without a terminal the question could not be put to anyone. Refusing here shows the mistake
  // before the search instead of after it.
  if (replacing && !sw.IsParam("yes") && !isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "lodexa-cli: replace_with= changes files and asks first, but there is no terminal to ask on; "
                 "add the switch yes to replace without asking\n");
    return 2;
  }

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

  // At most one of the three names is present, as CheckRepeatedSwitches refuses two, so the order
  // of the lookups decides nothing.
  std::string output = sw.GetParam("outputfile");
  if (output.empty()) output = sw.GetParam("output");
  if (output.empty()) output = sw.GetParam("o");
  bool qa = sw.IsParam("qa");
  TAutomationPaths paths;
  if (!output.empty()) {
    // The names are fixed before the search so that they can be tested. A null pointer in the loop
    // stands for a file that this run will not write: the command line without qa, the contents
    // page without contents text.
    paths = AutomationOutputPaths(output, qa, startFolder, LODEXA_BUILD_NUMBER);
    // Found out now, not after the whole search: the output files must be writable.
    for (const std::string* p : {&paths.Results, qa ? &paths.Params : nullptr,
                                 form.Contents.empty() ? nullptr : &paths.Contents}) {
      // An old contents file that cannot be replaced is told as such when the page is written.
      if (p && !CheckOutputFile(*p, p != &paths.Contents, error)) {
        std::fprintf(stderr, "lodexa-cli: %s\n", error.c_str());
        return 2;
      }
    }
  }
  if (!CheckSearchRoots(request.PathsText, snapshotsDir)) return 2;

  int threads = 0;
  if (!ParseThreads(sw, threads)) return 2;

  // Declared before the objects that refer to it, so it is destroyed after them. Entries,
  // messages, errors and the cancel request of both workers meet here, and the main thread reads
  // them from here.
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
  // Copied, and the contents worker set up, before the request is moved into the other worker
  // further down; after that move its fields can no longer be relied on.
  bool contentsActive = request.ContentsActive;
  ConfigureContentsWorker(request, contents);
  contents.SearchBinary = sw.IsParam("binary");
  contents.Threads = threads;
  // Documents and tags become text files in the text cache; the cache is trimmed when the run ends.
  TExtractOptions extract;
  extract.PdfText = sw.IsParam("pdf");
  extract.OfficeText = sw.IsParam("office");
  extract.Cancelled = [&state] { return state.Cancelled(); };
  extract.Problem = [&state](const std::string& m) { state.AddError(m); };
  // The caches are looked after at the end only when a document or a tag was turned into text.
  auto extracted = std::make_shared<std::atomic<bool>>(false);
  // Wraps the extractor to note whether it was of use: the same path coming back means that
  // nothing was converted, anything else sets the flag. Relaxed order is enough because the flag
  // guards no other data and is read after the workers are joined. It is held by a shared pointer
  // because this function is copied into the preview later.
  contents.ExtractText = [extractor = MakeTextExtractor(extract), extracted](const std::string& path) {
    std::string text = extractor(path);
    if (text != path) extracted->store(true, std::memory_order_relaxed);
    return text;
  };
  if (contentsActive)
    for (const std::string& missing : MissingConverters(extract))
      std::fprintf(stderr, "lodexa-cli: %s is not installed: the documents it converts yield no text\n",
                   missing.c_str());
  // Does its work in the destructor, so it runs on each of the returns below. It is declared after
  // `extract` and `extracted`, which it refers to, and so ends before them.
  struct TCacheUpkeep {
    const TExtractOptions& Options;
    const std::atomic<bool>& Used;
    ~TCacheUpkeep() {
      if (Used.load() || Options.ClearCacheOnExit) CacheMaintenanceOnExit(Options);
    }
  } cacheUpkeep{extract, *extracted};
  ConfigureWorker(std::move(request), worker);
  TSSQuery snapshotQuery;
  worker.SnapshotQuery = &snapshotQuery;
  TCCQuery catalogQuery;
  worker.CatalogQuery = &catalogQuery;
  worker.Threads = threads;
  // Only the matching files are written out, and the contents run has read each of them: the
  // walk need not stat the others. A catalog keeps every file found, so it still does then.
  worker.StatInContentsRun = !catalogOutput.Active();


  TProgress progress(isatty(STDERR_FILENO) != 0);
  size_t messagesShown = 0;
  auto flushMessages = [&] { FlushMessages(state, messagesShown, progress); };
  // An interrupt during preparation becomes a cancel before the start; the run still goes through
  // its stages, so the outputs are written as after a later interrupt.
  if (gInterrupted) state.RequestCancel();
  worker.Start();
  if (contentsActive) contents.Start();
  auto lastShow = std::chrono::steady_clock::now();
  for (;;) {
    // The threads wake this one when they end; the timeout keeps the progress line and Ctrl+C
    // seen to.
    const uint64_t round = state.WatchRound();
    // `round` was read before this test and is handed to the wait, so an end that falls between
    // the two shows as a changed round instead of being slept through. Both workers must be done,
    // as the contents run can outlast the walk.
    if (worker.Finished() && !contents.Running()) break;
    state.WaitForWatchRound(round, std::chrono::milliseconds(20));
    if (gInterrupted && !state.Cancelled()) state.RequestCancel();
    auto now = std::chrono::steady_clock::now();
    // The loop can turn over every 20 ms or sooner, but messages and status are written at most
    // ten times a second.
    if (now - lastShow >= std::chrono::milliseconds(100)) {
      lastShow = now;
      flushMessages();
      progress.Show(state.ViewEntries.Count(), contentsActive && !contents.CurrentFile().empty()
                                                   ? contents.CurrentFile()
                                                   : state.CurrentSearchDirectory());
    }
  }
  // The entries are counted and read from here on, which needs both workers to have ended. The
  // flush after the joins catches messages that came since the loop last wrote them.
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
    // A failed save ends the run as an error when there were entries to save. After an interrupt,
    // or with nothing found, the flow goes on to the statuses for those cases.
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
    if (!form.Contents.empty() && !cancelled) {
      TPreviewSettings preview;
      preview.Text = form.Contents;
      preview.RegularExpression = form.ContentsRegex;
      preview.CaseSensitive = form.ContentsCaseSensitive;
      preview.WholeWords = form.ContentsWholeWords;
      preview.SearchBinary = sw.IsParam("binary");
      preview.SearchPdf = sw.IsParam("pdf");
      TPreviewHost host;
      // The search's own extractor, so a document found by its converted text is shown by that
      // text too; its use here still sets the upkeep flag.
      host.ExtractText = contents.ExtractText;
      // The flag is read directly: the loop that passed it on to the run state has ended, so an
      // interrupt from now on would not show there.
      host.Cancelled = [] { return gInterrupted != 0; };
      host.Message = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
      if (!SaveContentsPreview(state.ViewEntries, preview, host, paths.Contents, err)) {
        std::fprintf(stderr, "lodexa-cli: %s\n", err.c_str());
        return 2;
      }
      // A test of its own, because `cancelled` was taken before the page was made and does not
      // know of an interrupt during it.
      if (gInterrupted) {
        std::fprintf(stderr, "lodexa-cli: interrupted; the contents file holds what was prepared before the stop\n");
        return 130;
      }
    }
  } else {
    std::string buf;
    buf.reserve(1 << 16);
    for (size_t i = 0; i < found; ++i) {
      const TFileEntryX* e = state.ViewEntries[i];
      if (e->GetAux() == kAuxRemoved) continue;
      AppendResultLine(buf, *e);
      buf.push_back('\n');
      // The buffer goes out whenever it reaches 64 KiB, so a long list does not pile up in memory.
      // A short write, as on a full disk, ends the run with 2 at once.
      if (buf.size() >= (1 << 16)) {
        if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 2;
        buf.clear();
      }
    }
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 2;
    if (std::fflush(stdout) != 0) return 2;
  }
  // Comes after the outputs, so what was found is kept, and before the replacing, so an
  // interrupted search changes no files.
  if (cancelled) {
    std::fprintf(stderr, "lodexa-cli: interrupted; %zu entries found before the stop were written\n", found);
    return 130;
  }
  if (replacing && found > 0) {
    std::vector<std::string> files;
    for (size_t i = 0; i < found; ++i) {
      const TFileEntryX* e = state.ViewEntries[i];
      if (e->GetAux() != kAuxRemoved && !e->IsDirectory()) files.push_back(FullPath(*e));
    }
    TReplaceRequest replaceRequest;
    replaceRequest.Text = form.Contents;
    // May be empty, which deletes the matched text; that the switch was given at all is known from
    // HasValueParam.
    replaceRequest.Replacement = sw.GetParam("replace_with");
    replaceRequest.RegularExpression = form.ContentsRegex;
    replaceRequest.CaseSensitive = form.ContentsCaseSensitive;
    replaceRequest.WholeWords = form.ContentsWholeWords;
    TCliPrompter prompter(sw.IsParam("yes"));
    TReplaceHooks hooks;
    hooks.Note = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    hooks.Stop = [] { return gInterrupted != 0; };  // between files: none is left half-done
    hooks.Cancel = [] { return gInterrupted != 0; };  // inside a file: its new text is dropped
    TReplaceOutcome replaced = ReplaceInFiles(files, replaceRequest, prompter, hooks);
    if (!replaced.Started && !replaced.Aborted) std::fprintf(stderr, "lodexa-cli: no file was changed\n");
    // A stop wins over failures: 130 is returned even when some files had failed before it.
    if (replaced.Stopped) return 130;
    if (replaced.Failed > 0 || replaced.Aborted) return 3;
  }
  // Problems alone do not change the status: with entries found the run still ends with 0, the
  // messages being on standard error.
  if (found == 0 && state.ErrorCount.load() > 0) {
    // Nothing found, but not everything could be searched: that is not "nothing there".
    std::fprintf(stderr, "lodexa-cli: nothing found, but %lld problem(s) above kept parts from being searched\n",
                 static_cast<long long>(state.ErrorCount.load()));
    return 2;
  }
  return found > 0 ? 0 : 1;
}
