#include "search/disk_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "base/case_fold.h"
#include "base/text.h"
#include "platform/collation.h"
#include "platform/drives.h"
#include "platform/local_time.h"
#include "search/search_roots.h"
#include "search/thread_search.h"

namespace lodexa {

namespace {

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// One accepted entry of a folder, waiting to be appended in walk order.
struct Candidate {
  uint32_t NameOffset;
  uint32_t NameLength;
  uint32_t Attributes;
  int64_t Size;
  TDateTime Modified;
  TDateTime Created;
};

enum class ReadResult : uint8_t { Ok, Excluded, NotADirectory, CannotOpen, Skipped, Cancelled };

enum : int { kPending = 0, kReading = 1, kDone = 2 };

struct DirNode {
  std::string Path;  // as walked: no trailing "/" except the root
  // Position in walk order: the child numbers from the root, four bytes each, big-endian, so that
  // comparing keys as bytes compares walk order.
  std::string Key;
  bool Root = false;
  std::atomic<int> State{kPending};
  bool ReadByHelper = false;
  std::atomic<bool> Waited{false};  // the walk sleeps on State: the reader must wake it
  ReadResult Result = ReadResult::Ok;
  bool EmptyName = false;
  // Entries listed but not examined (the folder can be read but not entered, or its listing
  // failed part way), with the first error.
  int Unexamined = 0;
  int UnexaminedError = 0;
  // Mount points inside the folder that the walk leaves out: walk path and file-system type.
  std::vector<std::pair<std::string, std::string>> LeftOut;
  std::string Names;
  std::vector<Candidate> Accepted;
  std::vector<DirNode*> Children;  // sorted; each holds its walk reference until the walk takes it
  // Two owners: the task queue (until a helper has popped it) and the walk (until it has been
  // accepted or the walk gives up). Whoever lets go last frees it.
  std::atomic<int> Refs{2};
};

void Release(DirNode* n) {
  if (n->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
}

// Lets go of the walk's reference to a folder that will not be visited, and of its children's.
void ReleaseUnvisited(DirNode* n) {
  for (DirNode* c : n->Children) ReleaseUnvisited(c);
  n->Children.clear();
  Release(n);
}

constexpr size_t kMaxReadAhead = 512;  // folders read by helpers but not yet accepted

uint32_t AttributesFor(std::string_view name, uint32_t mode) {
  uint32_t a = 0;
  if (S_ISDIR(mode)) a |= kAttrDirectory;
  if (S_ISREG(mode)) a |= kAttrArchive;
  if (!(mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

std::string ChildPath(const std::string& parent, std::string_view name) {
  std::string p;
  p.reserve(parent.size() + 1 + name.size());
  p = parent;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

}  // namespace

TStatFields StatFields(std::string_view name, const struct statx& sx) {
  TStatFields f;
  const bool isDir = S_ISDIR(sx.stx_mode);
  f.Attributes = AttributesFor(name, sx.stx_mode);
  f.Size = isDir ? 0 : int64_t(sx.stx_size);
  f.Modified = UnixToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Some file systems report a birth time of zero instead of none: both read as unknown.
  const bool haveBirth =
      (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
  f.Created = haveBirth ? UnixToLocalDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : 0;
  return f;
}

bool FillPendingStat(TFileEntryX& e, int fd, int dirFd, const char* name) {
  struct statx sx;
  int r = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatMask, &sx)
                  : statx(dirFd >= 0 ? dirFd : AT_FDCWD, name,
                          AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, kStatMask, &sx);
  const uint32_t keep = e.Attributes & ~(kAttrStatPending | kAttrReadOnly);
  if (r != 0) {
    e.Attributes = keep;
    return false;
  }
  const TStatFields f = StatFields(e.Filename(), sx);
  // Only the read-only flag depends on the mode; the rest was known from the listing.
  e.Attributes = keep | (f.Attributes & kAttrReadOnly);
  e.Size = f.Size;
  e.Modified = f.Modified;
  e.Created = f.Created;
  return S_ISREG(sx.stx_mode);
}

struct TFFQuery::Impl {
  TThreadSearch& W;
  TRunState& S;
  const TFullSearchMask& Mask;
  const std::set<std::pair<uint32_t, uint32_t>>& Pseudo;
  // Mount points are recognised by their place in the mount table, before anything touches them:
  // the table's paths are real paths, so the walk's paths are mapped from RootPath to RealRoot.
  const TMountTable& Mounts;
  std::string RootPath, RealRoot;
  const bool Recurse;
  const bool DateActive;
  // Regular files are accepted on their listing alone; the contents run stats them.
  const bool StatLater;

  std::mutex Mu;
  std::condition_variable Cv;
  // Folders waiting to be read, the earliest in walk order first: helpers read just ahead of the
  // walk instead of somewhere far in its future.
  struct LaterInWalk {
    bool operator()(const DirNode* a, const DirNode* b) const { return a->Key > b->Key; }
  };
  std::priority_queue<DirNode*, std::vector<DirNode*>, LaterInWalk> Tasks;
  size_t Ahead = 0;
  size_t HelperCount = 0;
  bool Stop = false;

  Impl(TThreadSearch& w, const std::set<std::pair<uint32_t, uint32_t>>& pseudo, const TMountTable& mounts,
       bool statLater)
      : W(w),
        S(w.State()),
        Mask(w.Criteria),
        Pseudo(pseudo),
        Mounts(mounts),
        Recurse(w.Recurse),
        DateActive(DateTestActive(w.Criteria)),
        StatLater(statLater) {}

  bool IsPseudo(uint32_t major, uint32_t minor) const {
    return !Pseudo.empty() && Pseudo.count({major, minor}) != 0;
  }
  // The real path of a folder of this walk (below the root nothing is entered through a link).
  std::string RealPathOf(const std::string& walkPath) const {
    std::string_view rest = std::string_view(walkPath).substr(std::min(walkPath.size(), RootPath.size()));
    if (RootPath == "/") rest = walkPath;
    if (rest.empty()) return RealRoot;
    return (RealRoot == "/" ? std::string() : RealRoot) + std::string(rest);
  }
  bool IsRunRoot(const std::string& path) const {
    return std::find(W.Criteria.IncludePaths.begin(), W.Criteria.IncludePaths.end(), path) !=
           W.Criteria.IncludePaths.end();
  }

  void ReadDir(DirNode& n);
  void Publish(DirNode& n, bool byHelper);
  bool Claim(DirNode& n) {
    int expected = kPending;
    return n.State.compare_exchange_strong(expected, kReading, std::memory_order_acq_rel);
  }
  void HelperLoop();
  void Walk(const std::string& root, IVolumeRecorder* volume, int helpers);
};

void TFFQuery::Impl::ReadDir(DirNode& n) {
  if (S.Cancelled()) {
    n.Result = ReadResult::Cancelled;
    return;
  }
  if (DirectoryExcluded(Mask, n.Path)) {
    n.Result = ReadResult::Excluded;
    return;
  }
  // Below the search root a folder is never entered through a link, even one that replaced the
  // folder after its parent was listed.
  int fd = open(n.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (n.Root ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    n.Result = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? ReadResult::NotADirectory
                                                                       : ReadResult::CannotOpen;
    return;
  }
  struct stat dst;
  if (fstat(fd, &dst) == 0 && IsPseudo(major(dst.st_dev), minor(dst.st_dev))) {
    close(fd);
    n.Result = ReadResult::Skipped;
    return;
  }

  thread_local std::unique_ptr<char[]> buffer(new char[1 << 16]);
  thread_local std::string lower;
  std::vector<std::string> subdirs;
  std::string realDir;
  if (!Mounts.Empty()) realDir = RealPathOf(n.Path);
  const bool mountsHere = !realDir.empty() && Mounts.HasMountsIn(realDir);

  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer.get(), 1 << 16);
    if (got < 0 && n.Unexamined++ == 0) n.UnexaminedError = errno;
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      auto* d = reinterpret_cast<LinuxDirent64*>(buffer.get() + off);
      off += d->d_reclen;
      if (S.Cancelled()) {
        close(fd);
        n.Result = ReadResult::Cancelled;
        return;
      }
      S.WaitWhilePaused();
      std::string_view name(d->d_name, strnlen(d->d_name, d->d_reclen));
      if (name.empty()) {
        n.EmptyName = true;
        close(fd);
        return;
      }
      unsigned char type = d->d_type;
      if (mountsHere && (type == DT_DIR || type == DT_UNKNOWN) && name != "." && name != "..") {
        // Looked up before the first system call on it: a dead network share is never touched.
        const TMountInfo* mount = Mounts.At(ChildPath(realDir, name));
        const TMountAction action = mount ? MountActionBelowRoot(*mount) : TMountAction::Enter;
        if (action == TMountAction::LeaveOut) n.LeftOut.emplace_back(ChildPath(n.Path, name), mount->FsType);
        if (action != TMountAction::Enter) continue;
      }
      struct statx sx;
      bool haveStat = false;
      auto doStat = [&]() {
        haveStat = statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                         kStatMask, &sx) == 0;
        return haveStat;
      };
      auto unexamined = [&] {
        if (errno == ENOENT) return;  // gone since the listing
        if (n.Unexamined++ == 0) n.UnexaminedError = errno;
      };
      if (type == DT_UNKNOWN) {
        if (!doStat()) {
          unexamined();
          continue;
        }
        type = IFTODT(sx.stx_mode);
      }
      if (type == DT_LNK) continue;
      bool isDot = name == "." || name == "..";
      bool isDir = type == DT_DIR;
      bool remembered = false;
      if (isDir && !isDot && Recurse) {
        subdirs.emplace_back(name);
        remembered = true;
      }
      if (isDot) continue;

      if (isDir && !SizeTest(Mask, 0)) continue;
      lower.assign(name);
      FoldCaseInPlace(lower);
      if (!NameTest(Mask, W.IncludePatterns, W.ExcludePatterns, W.Expression.get(), lower)) continue;
      auto accept = [&](uint32_t attributes, int64_t size, TDateTime modified, TDateTime created) {
        n.Accepted.push_back(
            {uint32_t(n.Names.size()), uint32_t(name.size()), attributes, size, modified, created});
        n.Names.append(name);
      };
      if (StatLater && type == DT_REG) {
        accept(kAttrArchive | kAttrStatPending | (name[0] == '.' ? kAttrHidden : 0), 0, 0, 0);
        continue;
      }
      if (!haveStat && !doStat()) {
        unexamined();
        continue;
      }
      if (S_ISLNK(sx.stx_mode)) {
        if (remembered) subdirs.pop_back();
        continue;
      }
      if (IsPseudo(sx.stx_dev_major, sx.stx_dev_minor)) {  // a pseudo file system mounted here
        if (remembered) subdirs.pop_back();
        continue;
      }
      const TStatFields f = StatFields(name, sx);
      if (!SizeTest(Mask, f.Size)) continue;
      if (DateActive && !DateTest(Mask, f.Modified, f.Created)) continue;
      accept(f.Attributes, f.Size, f.Modified, f.Created);
    }
  }
  close(fd);

  std::sort(subdirs.begin(), subdirs.end(), [](const std::string& a, const std::string& b) {
    int c = CompareStringCI_101(a, b);
    return c != 0 ? c < 0 : a < b;  // names equal but for case: byte order keeps the walk stable
  });
  n.Children.reserve(subdirs.size());
  for (uint32_t i = 0; i < subdirs.size(); ++i) {
    auto* child = new DirNode;
    if (HelperCount == 0) child->Refs = 1;  // never queued: only the walk holds it
    child->Path = ChildPath(n.Path, subdirs[i]);
    child->Key.reserve(n.Key.size() + 4);
    child->Key = n.Key;
    for (int shift = 24; shift >= 0; shift -= 8) child->Key.push_back(char((i >> shift) & 0xFF));
    n.Children.push_back(child);
  }
}

void TFFQuery::Impl::Publish(DirNode& n, bool byHelper) {
  size_t pushed = HelperCount ? n.Children.size() : 0;
  if (pushed || byHelper) {
    std::lock_guard<std::mutex> g(Mu);
    if (pushed)
      for (DirNode* child : n.Children) Tasks.push(child);
    if (byHelper) {
      n.ReadByHelper = true;
      ++Ahead;
    }
  }
  // Wake one idle helper per new folder, not all of them for every folder.
  for (size_t i = 0; i < pushed && i < HelperCount; ++i) Cv.notify_one();
  // Both sides use sequentially consistent order: either the walk sees kDone, or this sees Waited.
  n.State.store(kDone, std::memory_order_seq_cst);
  if (n.Waited.load(std::memory_order_seq_cst)) n.State.notify_all();
}

void TFFQuery::Impl::HelperLoop() {
  for (;;) {
    DirNode* n = nullptr;
    {
      std::unique_lock<std::mutex> l(Mu);
      Cv.wait(l, [&] { return Stop || (!Tasks.empty() && Ahead < kMaxReadAhead); });
      if (Stop) return;
      n = Tasks.top();
      Tasks.pop();
    }
    S.WaitWhilePaused();
    if (Claim(*n)) {
      ReadDir(*n);
      Publish(*n, true);
    }
    Release(n);  // the queue's reference; nothing here touches the node after this
  }
}

void TFFQuery::Impl::Walk(const std::string& rootPath, IVolumeRecorder* volume, int helpers) {
  // Helpers start with the first folder that has subfolders: a run over thousands of roots
  // without any does not start and stop threads for each of them.
  std::vector<std::thread> pool;
  HelperCount = 0;

  auto* root = new DirNode;
  root->Path = rootPath;
  root->Root = true;
  root->Refs = 1;  // never queued: the walk reads it itself
  std::vector<DirNode*> stack{root};

  TEntryStore& all = S.AllEntries;
  std::vector<TFileEntryX*> queued;  // contents candidates of the folder being accepted
  bool stopWalk = false;
  DirNode* node = nullptr;
  while (!stack.empty() && !stopWalk) {
    if (node) ReleaseUnvisited(node);  // the previous folder is done with (its children moved on)
    node = stack.back();
    stack.pop_back();
    if (S.Cancelled()) break;
    S.WaitWhilePaused();
    S.SetCurrentSearchDirectory(node->Path);
    if (DirectoryExcluded(Mask, node->Path)) continue;  // nothing of it, not even a message

    if (Claim(*node)) {
      ReadDir(*node);
      if (pool.empty() && helpers > 0 && !node->Children.empty()) {
        // Nobody else has seen these children yet: they become queued ones.
        HelperCount = size_t(helpers);
        for (DirNode* child : node->Children) child->Refs = 2;
        for (int i = 0; i < helpers; ++i) pool.emplace_back([this] { HelperLoop(); });
      }
      Publish(*node, false);
    } else if (node->State.load(std::memory_order_acquire) != kDone) {
      node->Waited.store(true, std::memory_order_seq_cst);
      while (node->State.load(std::memory_order_seq_cst) != kDone) node->State.wait(kReading);
    }
    if (node->ReadByHelper) {
      bool wasFull;
      {
        std::lock_guard<std::mutex> g(Mu);
        wasFull = Ahead-- >= kMaxReadAhead;
      }
      if (wasFull) Cv.notify_one();
    }

    switch (node->Result) {
      case ReadResult::NotADirectory:
        S.AddError("Cannot switch to directory: " + node->Path);
        continue;
      case ReadResult::CannotOpen:
        S.AddError("Invalid handle for filter: " + ChildPath(node->Path, "*.*"));
        continue;
      case ReadResult::Excluded:
      case ReadResult::Skipped:
        continue;
      case ReadResult::Cancelled:
        stopWalk = true;
        continue;
      case ReadResult::Ok:
        break;
    }
    for (const auto& [path, fsType] : node->LeftOut)
      if (!IsRunRoot(path)) S.MessageList.Add("Mount point left out (" + fsType + "): " + path);
    if (node->Unexamined > 0)
      S.AddError("Cannot examine " + std::to_string(node->Unexamined) + " entries of folder " + node->Path + ": " +
                 std::strerror(node->UnexaminedError));

    const std::string* pathRef = nullptr;
    queued.clear();
    for (const Candidate& c : node->Accepted) {
      S.WaitWhilePaused();
      if (!pathRef) {
        if (volume) volume->AddDirectory(node->Path);
        pathRef = all.InternPath(node->Path);
      }
      std::string_view name(node->Names.data() + c.NameOffset, c.NameLength);
      TFileEntryX& e = all.Append(name, pathRef, c.Size, c.Modified, c.Created, c.Attributes);
      W.CandidateBytes.store(W.CandidateBytes.load(std::memory_order_relaxed) + c.Size,
                             std::memory_order_relaxed);
      bool isDir = (c.Attributes & kAttrDirectory) != 0;
      if (isDir) S.FolderCount.fetch_add(1, std::memory_order_relaxed);
      if (S.FilterOnly.load(std::memory_order_relaxed)) {
        S.ViewEntries.Append(&e);
        S.SearchTotalBytes.fetch_add(c.Size, std::memory_order_relaxed);
      } else if (c.Attributes & kAttrArchive) {
        queued.push_back(&e);  // a regular file: FIFOs, sockets and devices are never read
      }
      if (S.Cancelled()) {
        stopWalk = true;
        break;
      }
    }
    // The folder's candidates go to the contents run together: one lock instead of one per file.
    S.ContentsQueue.AppendLocked(queued);
    if (stopWalk) break;
    if (node->EmptyName) {
      S.MessageList.Add("General error. Empty filename. Exiting");
      continue;
    }
    stack.insert(stack.end(), node->Children.rbegin(), node->Children.rend());
    node->Children.clear();
    node->Names = std::string();
    node->Accepted = std::vector<Candidate>();
  }

  {
    std::lock_guard<std::mutex> g(Mu);
    Stop = true;
  }
  Cv.notify_all();
  for (std::thread& t : pool) t.join();
  // Folders the walk did not reach (a cancel) and folders still queued.
  if (node) ReleaseUnvisited(node);
  for (DirNode* n : stack) ReleaseUnvisited(n);
  while (!Tasks.empty()) {
    Release(Tasks.top());
    Tasks.pop();
  }
}

void TFFQuery::SetUp(TThreadSearch& worker) {
  worker_ = &worker;
  worker.CandidateBytes = 0;
  pseudoDevices_.clear();
  std::vector<TMountInfo> system = ReadMounts();
  for (const TMountInfo& m : system)
    if (m.Kind == TDriveKind::Pseudo) pseudoDevices_.insert({m.DevMajor, m.DevMinor});
  mounts_ = worker.MountTable ? worker.MountTable : std::make_shared<const TMountTable>(std::move(system));
}

void TFFQuery::Search(const std::string& path, IVolumeRecorder* volume) {
  if (!worker_ || worker_->State().Cancelled()) return;
  TThreadSearch& w = *worker_;
  int threads = w.Threads > 0 ? w.Threads : int(std::max(1u, std::thread::hardware_concurrency()));
  // Nothing but the contents run looks at a regular file's size and times when no size or date
  // test needs them and no catalog records the run: the contents run reads them from the file
  // it opens, one system call instead of two.
  const bool statLater = w.StatInContentsRun && w.ContentsActive && volume == nullptr &&
                         w.Criteria.MinSize == -1 && w.Criteria.MaxSize == -1 && !DateTestActive(w.Criteria);
  // Listing alone is cheap: two readers keep ahead of the walk and leave the cores to the
  // contents run.
  if (statLater) threads = std::min(threads, 2);
  static const TMountTable kNoMounts;
  Impl impl(w, pseudoDevices_, mounts_ ? *mounts_ : kNoMounts, statLater);
  // The full paths of the results are absolute whatever form the root was given in.
  impl.RootPath = LexicallyNormalPath(path, CurrentWorkingDirectory());
  impl.RealRoot = impl.RootPath;
  if (!impl.Mounts.Empty()) {
    if (char* real = realpath(impl.RootPath.c_str(), nullptr)) {
      impl.RealRoot = real;
      free(real);
    }
  }
  impl.Walk(impl.RootPath, volume, threads > 1 ? threads : 0);
}

}  // namespace lodexa
