// IFileOps with GIO. Paths are handed to GIO as the bytes they are (g_file_new_for_path), so names
// that are not valid UTF-8 work. A target is never replaced: the final step of every rename, move
// and copy is renameat2(RENAME_NOREPLACE), which fails atomically when the target exists; on file
// systems without that flag GIO's move without overwrite (a check, then rename) stands in.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_ops.h"

namespace lodexa {

namespace {

struct TObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using TRef = std::unique_ptr<T, TObjectUnref>;

// A GError slot that frees what it holds.
class TError {
 public:
  TError() = default;
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;
  ~TError() { Clear(); }
  GError** Out() {
    Clear();
    return &e_;
  }
  const GError* Get() const { return e_; }
  bool Is(GIOErrorEnum code) const { return e_ && g_error_matches(e_, G_IO_ERROR, code); }

 private:
  void Clear() {
    if (e_) g_error_free(e_);
    e_ = nullptr;
  }
  GError* e_ = nullptr;
};

struct TOutcome {
  TFileOpStatus Status = TFileOpStatus::Done;
  std::string Message;
  bool Ok() const { return Status == TFileOpStatus::Done; }
};

TFileOpStatus StatusOf(GIOErrorEnum code) {
  switch (code) {
    case G_IO_ERROR_EXISTS:
      return TFileOpStatus::Exists;
    case G_IO_ERROR_NOT_FOUND:
      return TFileOpStatus::Missing;
    case G_IO_ERROR_PERMISSION_DENIED:
      return TFileOpStatus::Denied;
    case G_IO_ERROR_NO_SPACE:
      return TFileOpStatus::NoSpace;
    case G_IO_ERROR_CANCELLED:
      return TFileOpStatus::Cancelled;
    default:
      return TFileOpStatus::Failed;
  }
}

TOutcome FromGError(const GError* e) {
  if (!e) return {TFileOpStatus::Failed, "Unknown error"};
  TOutcome o{TFileOpStatus::Failed, e->message ? e->message : ""};
  if (e->domain == G_IO_ERROR) o.Status = StatusOf(GIOErrorEnum(e->code));
  return o;
}

TOutcome FromErrno(int err) { return {StatusOf(g_io_error_from_errno(err)), g_strerror(err)}; }

TOutcome Cancelled() { return {TFileOpStatus::Cancelled, "Operation was cancelled"}; }

TRef<GFile> FileFor(const std::string& path) { return TRef<GFile>(g_file_new_for_path(path.c_str())); }

// A path GIO and the C library can take: not empty, no NUL byte inside.
bool UsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

std::string FolderOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t k = path.rfind('/', end - 1);
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return path.substr(0, k);
}

std::string Join(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string RealPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return "";
  std::string out(r);
  ::free(r);
  return out;
}

// True when `inner` is `outer` or lies below it (both already resolved).
bool IsSameOrBelow(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

// Renames without ever replacing `to`. Sets crossDevice (and returns a failure) when the two
// paths are on different file systems.
TOutcome RenameNoReplace(const std::string& from, const std::string& to, bool* crossDevice = nullptr) {
  if (crossDevice) *crossDevice = false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err == EXDEV) {
    if (crossDevice) *crossDevice = true;
    return FromErrno(err);
  }
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return FromErrno(err);
  // The file system does not know RENAME_NOREPLACE (or the move is impossible, which GIO reports
  // again): GIO's native move refuses an existing target.
  TError e;
  if (g_file_move(FileFor(from).get(), FileFor(to).get(),
                  GFileCopyFlags(G_FILE_COPY_NO_FALLBACK_FOR_MOVE | G_FILE_COPY_NOFOLLOW_SYMLINKS), nullptr,
                  nullptr, nullptr, e.Out()))
    return {};
  if (e.Is(G_IO_ERROR_NOT_SUPPORTED) && crossDevice) *crossDevice = true;
  return FromGError(e.Get());
}

// Removes a tree this object made itself (a temporary copy): write access is given back to
// folders first so that a copied read-only folder goes too. Errors are ignored.
void RemoveOwnTree(const std::string& path) {
  struct stat st;
  if (!Lstat(path, st)) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  if (DIR* d = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) RemoveOwnTree(Join(path, n.c_str()));
  }
  ::rmdir(path.c_str());
}

// Bytes of the regular files of a tree (links not followed).
int64_t TreeBytes(const std::string& path) {
  struct stat st;
  if (!Lstat(path, st)) return 0;
  if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;
  int64_t total = 0;
  if (DIR* d = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) total += TreeBytes(Join(path, n.c_str()));
  }
  return total;
}

// Deletes a tree for good, links not followed. A folder of another file system inside the tree
// (a mount point) is not entered: the item fails and that folder stays.
TOutcome DeleteTree(const std::string& path, bool isRoot, guint32 rootDevice) {
  TRef<GFile> file = FileFor(path);
  TError e;
  TRef<GFileInfo> info(g_file_query_info(file.get(),
                                         G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_UNIX_DEVICE,
                                         G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, e.Out()));
  if (!info) return FromGError(e.Get());
  if (g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY) {
    const guint32 device = g_file_info_get_attribute_uint32(info.get(), G_FILE_ATTRIBUTE_UNIX_DEVICE);
    if (!isRoot && device != rootDevice)
      return {TFileOpStatus::Failed, "Not deleted: another file system is mounted at " + path};
    TRef<GFileEnumerator> children(g_file_enumerate_children(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, e.Out()));
    if (!children) return FromGError(e.Get());
    std::vector<std::string> names;
    for (;;) {
      GFileInfo* child = nullptr;
      if (!g_file_enumerator_iterate(children.get(), &child, nullptr, nullptr, e.Out()))
        return FromGError(e.Get());
      if (!child) break;
      names.emplace_back(g_file_info_get_name(child));
    }
    children.reset();
    for (const std::string& n : names) {
      TOutcome o = DeleteTree(Join(path, n.c_str()), false, device);
      if (!o.Ok()) return o;
    }
  }
  if (!g_file_delete(file.get(), nullptr, e.Out())) return FromGError(e.Get());
  return {};
}

// A name for a temporary copy in `folder` that nothing uses yet.
std::string FreeTempName(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".lodexa-%08x%08x.part", g_random_int(), g_random_int());
    std::string candidate = Join(folder, name);
    struct stat st;
    if (!Lstat(candidate, st) && errno == ENOENT) return candidate;
  }
  return "";
}

// Copies trees under temporary names; one object serves all items of one Copy or Move call so
// that progress counts across them and a cancel stops the rest.
class TCopier {
 public:
  explicit TCopier(const TFileOpProgress& progress)
      : progress_(progress), cancellable_(g_cancellable_new()) {}

  int64_t Total = 0;

  // True when the user asked to cancel (the cancellable is cancelled then too).
  bool CancelRequested() {
    if (progress_.Cancel && progress_.Cancel->load()) g_cancellable_cancel(cancellable_.get());
    return g_cancellable_is_cancelled(cancellable_.get());
  }

  void Report(const std::string& current) {
    if (progress_.Report) progress_.Report(done_, Total, current);
  }
  void AddDone(int64_t bytes) { done_ += bytes; }

  // Copies `source` to `target` (checked: not there yet). The copy is made under a temporary name
  // beside the target and renamed into place when complete; with `verify` the copy's types and
  // sizes are compared with the source's first. Anything else leaves no trace of the copy.
  // `copiedSources` receives the source paths that were copied, folders before their contents.
  TOutcome CopyItem(const std::string& source, const std::string& target, bool verify,
                    std::vector<std::string>* copiedSources) {
    struct stat st;
    if (!Lstat(source, st)) return FromErrno(errno);
    const std::string folder = FolderOf(target);
    struct stat fst;
    if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode))
      return {TFileOpStatus::Failed, "The target folder does not exist: " + folder};
    if (S_ISDIR(st.st_mode)) {
      const std::string from = RealPath(source), into = RealPath(folder);
      if (!from.empty() && !into.empty() && IsSameOrBelow(into, from))
        return {TFileOpStatus::Failed, "A folder cannot be copied into itself"};
    }
    const std::string temp = FreeTempName(folder);
    if (temp.empty()) return {TFileOpStatus::Failed, "No free temporary name in " + folder};
    root_ = source;
    rootDevice_ = st.st_dev;
    stayOnDevice_ = verify;
    tempRoot_ = temp;
    copied_.clear();
    folders_.clear();
    TOutcome o = CopyTree(source, temp);
    // Everything below the temporary name is new, so "exists" can only mean that something else
    // took that name since it was chosen: not ours to remove.
    if (o.Status == TFileOpStatus::Exists)
      return {TFileOpStatus::Failed, "The temporary name " + temp + " was taken meanwhile"};
    if (o.Ok() && verify) o = Verify();
    if (o.Ok()) {
      // Folder times and modes last: writing the contents would change the times, and a
      // read-only mode would refuse the contents.
      for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        TError ignored;
        g_file_copy_attributes(FileFor(it->first).get(), FileFor(it->second).get(),
                               G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, ignored.Out());
      }
      if (CancelRequested()) o = Cancelled();
    }
    if (o.Ok()) o = RenameNoReplace(temp, target);
    if (!o.Ok()) {
      RemoveOwnTree(temp);
      return o;
    }
    if (copiedSources) *copiedSources = copied_;
    return {};
  }

 private:
  static void OnProgress(goffset current, goffset total, gpointer self) {
    auto* c = static_cast<TCopier*>(self);
    c->done_ = c->fileBase_ + current;
    c->Report(c->current_);
    c->CancelRequested();
  }

  TOutcome CopyTree(const std::string& source, const std::string& target) {
    if (CancelRequested()) return Cancelled();
    struct stat st;
    if (!Lstat(source, st)) return FromErrno(errno);
    // A move takes only what belongs to the source's file system: it deletes what it copied.
    if (stayOnDevice_ && st.st_dev != rootDevice_)
      return {TFileOpStatus::Failed, "Not moved: another file system is mounted at " + source};
    TError e;
    if (S_ISDIR(st.st_mode)) {
      TRef<GFile> src = FileFor(source);
      if (!g_file_make_directory(FileFor(target).get(), cancellable_.get(), e.Out()))
        return FromGError(e.Get());
      copied_.push_back(source);
      folders_.emplace_back(source, target);
      TRef<GFileEnumerator> children(g_file_enumerate_children(src.get(), G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                               G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                                               cancellable_.get(), e.Out()));
      if (!children) return FromGError(e.Get());
      for (;;) {
        GFileInfo* child = nullptr;
        if (!g_file_enumerator_iterate(children.get(), &child, nullptr, cancellable_.get(), e.Out()))
          return FromGError(e.Get());
        if (!child) break;
        const char* name = g_file_info_get_name(child);
        TOutcome o = CopyTree(Join(source, name), Join(target, name));
        if (!o.Ok()) return o;
      }
      return {};
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return {TFileOpStatus::Failed, "Not a regular file, folder or link: " + source};
    current_ = source;
    fileBase_ = done_;
    Report(current_);
    if (S_ISREG(st.st_mode)) {
      TOutcome o = CopyRegularFile(source, target, st);
      if (!o.Ok()) return o;
    } else if (!g_file_copy(FileFor(source).get(), FileFor(target).get(), G_FILE_COPY_NOFOLLOW_SYMLINKS,
                            cancellable_.get(), &TCopier::OnProgress, this, e.Out())) {
      return FromGError(e.Get());
    }
    copied_.push_back(source);
    done_ = fileBase_ + (S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0);
    Report(current_);
    return {};
  }

  // A regular file the way the desktop's copy makes it (contents, permission bits, access and
  // modification times), in the kernel where it can (copy_file_range), with the cancel checked
  // and progress reported between blocks. `target` is new (O_EXCL): it lies below the temporary
  // name that the whole item is copied to.
  TOutcome CopyRegularFile(const std::string& source, const std::string& target, const struct stat& st) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return FromErrno(errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      const int err = errno;
      ::close(in);
      return FromErrno(err);
    }
    TOutcome o;
    const int64_t size = int64_t(st.st_size);
    int64_t copied = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    constexpr size_t kBlock = size_t(1) << 20;
    for (;;) {
      if (CancelRequested()) {
        o = Cancelled();
        break;
      }
      ssize_t n = -1;
      if (kernelCopy) {
        n = ::copy_file_range(in, nullptr, out, nullptr, kBlock, 0);
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
          kernelCopy = false;
          continue;
        }
      } else {
        if (buffer.empty()) buffer.resize(kBlock);
        n = ::read(in, buffer.data(), buffer.size());
        for (ssize_t written = 0; n > 0 && written < n;) {
          const ssize_t w = ::write(out, buffer.data() + written, size_t(n - written));
          if (w < 0) {
            n = -1;
            break;
          }
          written += w;
        }
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        o = FromErrno(errno);
        break;
      }
      if (n == 0) break;
      copied += n;
      done_ = fileBase_ + std::min(copied, size);
      if (size > int64_t(kBlock)) Report(current_);
    }
    if (o.Ok() && ::fchmod(out, st.st_mode & 07777) != 0) o = FromErrno(errno);
    if (o.Ok()) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::futimens(out, times);  // times are kept where the file system takes them
    }
    if (::close(out) != 0 && o.Ok()) o = FromErrno(errno);
    ::close(in);
    return o;
  }

  // Every copied path has its counterpart of the same type and (files and links) size.
  TOutcome Verify() const {
    for (const std::string& s : copied_) {
      const std::string t = tempRoot_ + s.substr(root_.size());
      struct stat a, b;
      if (!Lstat(s, a) || !Lstat(t, b) || (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT) ||
          (!S_ISDIR(a.st_mode) && a.st_size != b.st_size))
        return {TFileOpStatus::Failed, "The copy does not match its source: " + s};
    }
    return {};
  }

  const TFileOpProgress& progress_;
  TRef<GCancellable> cancellable_;
  int64_t done_ = 0;
  int64_t fileBase_ = 0;
  std::string current_;
  std::string root_, tempRoot_;
  dev_t rootDevice_ = 0;
  bool stayOnDevice_ = false;
  std::vector<std::string> copied_;
  std::vector<std::pair<std::string, std::string>> folders_;  // source, copy
};

TFileOpResult Result(const std::string& source, const std::string& target, TOutcome o) {
  return {source, target, o.Status, std::move(o.Message)};
}

// The checks every copy and move item starts with; Done when the item may go ahead.
TOutcome CheckTransferItem(const std::string& source, const std::string& target) {
  if (!UsablePath(source) || !UsablePath(target)) return {TFileOpStatus::Failed, "Invalid path"};
  struct stat st;
  if (!Lstat(source, st)) return FromErrno(errno);
  if (Lstat(target, st)) return FromErrno(EEXIST);
  return {};
}

class TGioFileOps : public IFileOps {
 public:
  std::vector<TFileOpResult> Trash(const std::vector<std::string>& paths) override {
    std::vector<TFileOpResult> out;
    for (const std::string& p : paths) {
      TOutcome o;
      if (!UsablePath(p)) {
        o = {TFileOpStatus::Failed, "Invalid path"};
      } else {
        TError e;
        if (!g_file_trash(FileFor(p).get(), nullptr, e.Out())) o = FromGError(e.Get());
      }
      out.push_back(Result(p, "", std::move(o)));
    }
    return out;
  }

  std::vector<TFileOpResult> Delete(const std::vector<std::string>& paths) override {
    std::vector<TFileOpResult> out;
    for (const std::string& p : paths)
      out.push_back(Result(
          p, "", UsablePath(p) ? DeleteTree(p, true, 0) : TOutcome{TFileOpStatus::Failed, "Invalid path"}));
    return out;
  }

  std::vector<TFileOpResult> Copy(const std::vector<std::string>& sources,
                                  const std::vector<std::string>& targets,
                                  const TFileOpProgress& progress) override {
    std::vector<TFileOpResult> out;
    TCopier copier(progress);
    for (const std::string& s : sources) copier.Total += TreeBytes(s);
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string target = i < targets.size() ? targets[i] : "";
      TOutcome o = copier.CancelRequested() ? Cancelled() : CheckTransferItem(sources[i], target);
      if (o.Ok()) o = copier.CopyItem(sources[i], target, false, nullptr);
      out.push_back(Result(sources[i], target, std::move(o)));
    }
    return out;
  }

  std::vector<TFileOpResult> Move(const std::vector<std::string>& sources,
                                  const std::vector<std::string>& targets,
                                  const TFileOpProgress& progress) override {
    std::vector<TFileOpResult> out;
    TCopier copier(progress);
    // The bytes that will be copied: items whose source is on another device than the target's
    // folder (a rename costs nothing).
    std::vector<int64_t> counted(sources.size(), -1);
    for (size_t i = 0; i < sources.size() && i < targets.size(); ++i) {
      struct stat s, t;
      if (Lstat(sources[i], s) && ::stat(FolderOf(targets[i]).c_str(), &t) == 0 && s.st_dev != t.st_dev) {
        counted[i] = TreeBytes(sources[i]);
        copier.Total += counted[i];
      }
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string& source = sources[i];
      const std::string target = i < targets.size() ? targets[i] : "";
      TOutcome o = copier.CancelRequested() ? Cancelled() : CheckTransferItem(source, target);
      if (o.Ok()) {
        copier.Report(source);
        bool crossDevice = false;
        o = RenameNoReplace(source, target, &crossDevice);
        if (crossDevice) {
          if (counted[i] < 0) copier.Total += TreeBytes(source);
          o = MoveAcross(copier, source, target);
        }
      }
      out.push_back(Result(source, target, std::move(o)));
    }
    return out;
  }

  TFileOpResult Rename(const std::string& path, const std::string& newPath) override {
    TOutcome o = CheckTransferItem(path, newPath);
    if (o.Ok()) o = RenameNoReplace(path, newPath);
    return Result(path, newPath, std::move(o));
  }

  std::vector<TFileOpResult> MakeFolders(const std::vector<std::string>& folders) override {
    std::vector<TFileOpResult> out;
    bool stopped = false;
    for (const std::string& f : folders) {
      TOutcome o;
      if (stopped) {
        o = {TFileOpStatus::Cancelled, "Not attempted after an earlier failure"};
      } else if (!UsablePath(f)) {
        o = {TFileOpStatus::Failed, "Invalid path"};
      } else {
        TError e;
        if (!g_file_make_directory_with_parents(FileFor(f).get(), nullptr, e.Out())) {
          struct stat st;
          if (!(e.Is(G_IO_ERROR_EXISTS) && ::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            o = FromGError(e.Get());
        }
      }
      if (!o.Ok()) stopped = true;
      out.push_back(Result(f, "", std::move(o)));
    }
    return out;
  }

 private:
  // A move between file systems: a verified copy, then the source removed, only the parts that
  // were copied (anything that appeared in a source folder meanwhile stays, with its folder).
  static TOutcome MoveAcross(TCopier& copier, const std::string& source, const std::string& target) {
    std::vector<std::string> copied;
    TOutcome o = copier.CopyItem(source, target, true, &copied);
    if (!o.Ok()) return o;
    for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
      TError e;
      if (!g_file_delete(FileFor(*it).get(), nullptr, e.Out())) {
        TOutcome failed = FromGError(e.Get());
        return {failed.Status == TFileOpStatus::Denied ? TFileOpStatus::Denied : TFileOpStatus::Failed,
                "Copied to " + target + ", but the source could not be removed: " + failed.Message};
      }
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<IFileOps> MakeDesktopFileOps() { return std::make_unique<TGioFileOps>(); }

}  // namespace lodexa
