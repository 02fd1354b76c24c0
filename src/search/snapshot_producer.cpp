/*
 * Builds a snapshot while the tree is still being walked. TakeSnapshot runs the disk walk on a
 * second thread, which appends to the run's AllEntries, while the calling thread reads that store
 * by index and feeds TBlockBuilder, which turns the entries into depth-first calls on the writer.
 * The builder relies on a folder's own entries arriving before its subfolders' trees. A failure on
 * either side requests a cancel, and the file is saved only after the join and the checks for
 * errors and cancel.
 */
#include "search/snapshot_producer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "catalog/snapshot_writer.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "search/disk_query.h"
#include "search/thread_search.h"

namespace lodexa {

namespace {

// The defaults stand for a folder whose times are unknown: the root when statx fails, or a folder
// with no entry in its parent's listing.
struct TFolderStamp {
  TDateTime Created = 0, Modified = 0;
  uint32_t Attributes = kAttrDirectory;
};

TFolderStamp StampOfRoot(const std::string& root) {
  TFolderStamp st;
  struct statx sx;
  if (statx(AT_FDCWD, root.c_str(), AT_NO_AUTOMOUNT, STATX_MODE | STATX_MTIME | STATX_BTIME, &sx) != 0)
    return st;
  st.Modified = UnixToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Not every file system records a birth time; the returned mask tells whether the field was
  // filled.
  st.Created =
      (sx.stx_mask & STATX_BTIME) ? UnixToLocalDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : 0;
  if (!(sx.stx_mode & S_IWUSR)) st.Attributes |= kAttrReadOnly;
  size_t slash = root.rfind('/');
  if (slash != std::string::npos && slash + 1 < root.size() && root[slash + 1] == '.')
    st.Attributes |= kAttrHidden;
  return st;
}

std::string Child(const std::string& folder, std::string_view name) {
  std::string p = folder;
  // Keeps the root "/" from giving "//etc".
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

// Turns the walk's entries (each folder's own entries, then its subfolders' trees) into the
// snapshot's depth-first blocks. A folder's line needs its own times, which come from its entry in
// the parent's listing; a folder without entries of its own never starts a group of entries, so
// its line is written when its parent is closed.
class TBlockBuilder {
 public:
  TBlockBuilder(TSnapshotWriter& writer, const std::string& root, const TFolderStamp& rootStamp)
      : w_(writer) {
    w_.AddFolder(root, rootStamp.Created, rootStamp.Modified, rootStamp.Attributes);
    open_.push_back(TOpen{root, root == "/" ? root : root + "/", {}, {}});
  }

  void Take(const TFileEntryX& e) {
    // Entries of one folder share a path pointer, so comparing pointers is enough to notice a new
    // group, and Enter runs once per group rather than once per entry.
    if (e.PathPtr != group_) {
      group_ = e.PathPtr;
      groupOk_ = Enter(*e.PathPtr);
    }
    if (!groupOk_) return;
    if (e.IsDirectory()) {
      TOpen& top = open_.back();
      // The index is the size before the push below, which is the position the entry is about to
      // take.
      top.PendingIndex.emplace(e.Filename(), top.Pending.size());
      top.Pending.push_back(TPending{e.Filename(), TFolderStamp{e.Created, e.Modified, e.Attributes}, false});
    } else {
      w_.AddFile(e.Filename(), e.Size, e.Created, e.Modified, e.Attributes);
    }
  }

  void Finish() {
    while (!open_.empty()) Close();
  }

 private:
  struct TPending {
    std::string_view Name;  // in the entry store, which outlives this builder
    TFolderStamp Stamp;
    // Set when Enter has written the folder's line, so that Close does not write it again.
    bool Taken;
  };
  struct TOpen {
    std::string Path;
    std::string Prefix;  // Path with a trailing "/"
    std::vector<TPending> Pending;
    std::unordered_map<std::string_view, size_t> PendingIndex;
  };

  // Makes `folder` the open folder; false when it lies outside the root.
  bool Enter(const std::string& folder) {
    while (!open_.empty() && folder != open_.back().Path && !StartsWith(folder, open_.back().Prefix)) Close();
    if (open_.empty()) return false;
    // Opens one level per pass: from "/r" to "/r/a/b" it writes and opens "/r/a", then "/r/a/b". A
    // folder's line thus comes before its contents.
    while (folder != open_.back().Path) {
      TOpen& top = open_.back();
      std::string_view rest = std::string_view(folder).substr(top.Prefix.size());
      std::string_view name = rest.substr(0, rest.find('/'));
      TFolderStamp stamp;
      auto it = top.PendingIndex.find(name);
      if (it != top.PendingIndex.end()) {
        top.Pending[it->second].Taken = true;
        stamp = top.Pending[it->second].Stamp;
      }
      std::string path = Child(top.Path, name);
      w_.AddFolder(path, stamp.Created, stamp.Modified, stamp.Attributes);
      // This may move the elements of open_, so `top` is not used after it and is taken anew on
      // the next pass.
      open_.push_back(TOpen{path, path + "/", {}, {}});
    }
    return true;
  }

  // Subfolders that never had entries of their own are empty (or could not be read): their lines
  // come last in their parent's block.
  void Close() {
    TOpen& top = open_.back();
    for (const TPending& p : top.Pending)
      if (!p.Taken)
        w_.AddFolder(Child(top.Path, p.Name), p.Stamp.Created, p.Stamp.Modified, p.Stamp.Attributes);
    open_.pop_back();
  }

  TSnapshotWriter& w_;
  std::vector<TOpen> open_;
  const std::string* group_ = nullptr;
  bool groupOk_ = false;
};

std::string UniquePart() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  uint32_t v = rd();
  std::string s;
  // Takes the low 16 bits, lowest digit first: 0x1a2b gives "b2a1".
  for (int i = 0; i < 4; ++i) s.push_back(kHex[(v >> (4 * i)) & 0xF]);
  return s;
}

}  // namespace

std::string NormaliseSnapshotRoot(const std::string& root) {
  if (root.empty()) return "";
  std::string path = root;
  if (path[0] != '/') {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "";
    path = std::string(buf) + "/" + path;
  }
  std::string out;
  bool dotDot = false;
  size_t start = 0;
  // The bound includes the size: after a trailing "/" the last part is empty and the break ends
  // the loop.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") dotDot = true;
    if (!part.empty() && part != ".") {
      out.push_back('/');
      out.append(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (dotDot) {
    // Taking ".." back as text would go wrong behind a symbolic link, so the disk decides and
    // replaces `out`. This fails for a path that does not exist. Without "..", links stay as
    // given.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    out = resolved;
    std::free(resolved);
  }
  return out.empty() ? "/" : out;
}

TSnapshotResult TakeSnapshot(const TSnapshotRequest& request, TRunState& state,
                             const std::function<void()>& tick) {
  TSnapshotResult result;
  std::string root = NormaliseSnapshotRoot(request.Root);
  result.RootPath = root;
  if (root.empty() || !DirectoryExists(root)) {
    result.Error = "Not a folder: " + request.Root;
    return result;
  }
  if (!DirectoryExists(request.SnapshotsDirectory)) {
    result.Error = "The snapshots directory does not exist: " + request.SnapshotsDirectory;
    return result;
  }
  const TDateTime taken = NowLocal();
  const TFolderStamp rootStamp = StampOfRoot(root);

  state.ClearLists(false);
  state.FilterOnly = true;
  state.FolderCount = 0;
  state.SearchTotalBytes = 0;
  TThreadSearch worker(state, nullptr);  // never started: it carries the walk's (empty) criteria
  worker.Threads = request.Threads;
  worker.Recurse = true;
  TFFQuery disk;
  disk.SetUp(worker);

  std::atomic<bool> walkDone{false};
  std::string walkError;
  std::thread walker([&] {
    // An exception leaving the thread function would end the process, so it is kept as text for
    // the calling thread.
    try {
      disk.Search(root, nullptr);
    } catch (const std::exception& e) {
      walkError = e.what();
      state.RequestCancel();
    }
    walkDone.store(true, std::memory_order_release);
  });

  std::string error;
  // Declared outside the try because Save needs it after the join; the builder ends with the
  // block.
  std::unique_ptr<TSnapshotWriter> writer;
  try {
    writer = std::make_unique<TSnapshotWriter>();
    TBlockBuilder blocks(*writer, root, rootStamp);
    TEntryStore& all = state.AllEntries;
    size_t next = 0;
    auto lastTick = std::chrono::steady_clock::now();
    for (;;) {
      // The flag must be read before the count. Once it is seen set, the walk has appended its
      // last entry and the count is final; in the other order, entries added between the two reads
      // could be missed.
      const bool done = walkDone.load(std::memory_order_acquire);
      const size_t count = all.Count();
      for (; next < count; ++next) blocks.Take(all[next]);
      if (done && next == all.Count()) break;
      auto now = std::chrono::steady_clock::now();
      if (tick && now - lastTick >= std::chrono::milliseconds(100)) {
        lastTick = now;
        tick();
      }
      if (next == all.Count()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    blocks.Finish();
  } catch (const std::exception& e) {
    error = e.what();
    state.RequestCancel();
  }
  walker.join();
  // The walker writes this text without a lock, so it is read only after the join. It takes
  // precedence over an error of the builder.
  if (!walkError.empty()) error = walkError;
  // Tested before the cancel flag, because both handlers above request a cancel and a failure
  // would otherwise be reported as a cancelled run.
  if (!error.empty()) {
    result.Error = "The snapshot of " + root + " could not be made: " + error;
    return result;
  }
  if (state.Cancelled()) {
    result.Cancelled = true;
    return result;
  }

  TSnapshotHeader header;
  header.Created = taken;
  header.RootPath = root;
  header.Description = request.Description;
  std::string folder = request.SnapshotsDirectory;
  std::string target;
  for (int attempt = 0; attempt < 64; ++attempt) {
    target = Child(folder, SnapshotFileName(root, taken, UniquePart()));
    struct stat st;
    // lstat also sees a dangling link, so a name held by one counts as taken and another random
    // part is tried.
    if (lstat(target.c_str(), &st) != 0) break;
  }
  if (!writer->Save(target, header, error)) {
    result.Error = error;
    return result;
  }
  result.Ok = true;
  result.Path = target;
  result.Files = writer->FilesCount();
  result.Folders = writer->FoldersCount();
  result.Size = writer->TotalSize();
  return result;
}

}  // namespace lodexa
