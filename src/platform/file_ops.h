// File-system changes the user asks for (trash, delete, copy, move, rename, make folders), behind
// one interface so that commands and tests do not depend on how they are carried out. The desktop
// implementation (MakeDesktopFileOps) uses GIO, the library the desktop's own file manager uses:
// trashed files land in the right per-volume trash with their .trashinfo and can be restored from
// any file manager; a move across file systems is a verified copy followed by a delete.
//
// No operation loses a file: a target that exists is never replaced (the item fails with
// kExists), a copy is written under a temporary name beside its target and renamed into place
// only when complete, and a cancelled or failed copy leaves no partial target behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lodexa {

enum class TFileOpStatus {
  Done,
  Exists,     // the target exists (nothing was changed for this item)
  Missing,    // the source does not exist
  Denied,     // permission refused
  NoSpace,    // the disk is full
  Cancelled,  // cancelled before or while this item was done
  Failed,     // any other error (Message says which)
};

// The outcome of one item (a source, or a folder to create).
struct TFileOpResult {
  std::string Source;
  std::string Target;  // empty for trash and delete
  TFileOpStatus Status = TFileOpStatus::Done;
  std::string Message;  // the system's text for anything but Done
  bool Ok() const { return Status == TFileOpStatus::Done; }
};

// Progress of a long operation: bytes done of the total (0 when unknown) and the file at work.
// Report is called on the thread that runs the operation.
struct TFileOpProgress {
  std::function<void(int64_t done, int64_t total, const std::string& current)> Report;
  // Checked between items and between blocks of a copy.
  const std::atomic<bool>* Cancel = nullptr;
};

class IFileOps {
 public:
  virtual ~IFileOps() = default;
  // Each path to the desktop's trash (restorable).
  virtual std::vector<TFileOpResult> Trash(const std::vector<std::string>& paths) = 0;
  // Each path removed for good (folders with their contents).
  virtual std::vector<TFileOpResult> Delete(const std::vector<std::string>& paths) = 0;
  // Each sources[i] copied (folders with their contents) or moved to targets[i], a full target path
  // whose folder exists.
  virtual std::vector<TFileOpResult> Copy(const std::vector<std::string>& sources,
                                          const std::vector<std::string>& targets,
                                          const TFileOpProgress& progress) = 0;
  virtual std::vector<TFileOpResult> Move(const std::vector<std::string>& sources,
                                          const std::vector<std::string>& targets,
                                          const TFileOpProgress& progress) = 0;
  // One path to a new full path in the same folder.
  virtual TFileOpResult Rename(const std::string& path, const std::string& newPath) = 0;
  // Each folder and its missing parents; stops at the first that cannot be made.
  virtual std::vector<TFileOpResult> MakeFolders(const std::vector<std::string>& folders) = 0;
};

// The GIO implementation.
std::unique_ptr<IFileOps> MakeDesktopFileOps();

}  // namespace lodexa
