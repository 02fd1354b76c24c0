// Mounted file systems standing in for drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lodexa {

enum class TDriveKind { Unknown, Fixed, Removable, Remote, CdRom, RamDisk, Pseudo };

struct TMountInfo {
  std::string MountPoint;  // unescaped (mountinfo's \040 etc. decoded)
  std::string FsType;
  std::string Source;
  uint32_t DevMajor = 0, DevMinor = 0;
  TDriveKind Kind = TDriveKind::Unknown;
};

// Parses mountinfo text (the format of /proc/self/mountinfo).
std::vector<TMountInfo> ParseMountInfo(std::string_view text);
// Reads /proc/self/mountinfo and marks removable devices (MarkRemovable); empty on failure.
std::vector<TMountInfo> ReadMounts();
// proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, securityfs, debugfs, tracefs, configfs, fusectl,
// mqueue, hugetlbfs, bpf, pstore, binfmt_misc, autofs, efivarfs, selinuxfs, rpc_pipefs, nsfs, ...
bool IsPseudoFsType(std::string_view fsType);

// The kind a mount gets from its file-system type, source and mount point alone; a block device
// is Fixed here, telling removable ones apart needs sysfs (MarkRemovable).
TDriveKind ClassifyMount(std::string_view fsType, std::string_view source, std::string_view mountPoint);
// True when sysfs reports the block device (or, for a partition, its disk) as removable.
// sysRoot is "/sys" outside tests.
bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, const std::string& sysRoot);
// Turns Fixed mounts whose device is removable into Removable. Devices are taken from a /dev source
// when it is a block device (btrfs and others report an anonymous major:minor), else from the mount.
void MarkRemovable(std::vector<TMountInfo>& mounts, const std::string& sysRoot);
// Mount points of the given kinds, in order, empty ones and duplicates left out, joined by "; ".
std::string JoinMountPoints(const std::vector<TMountInfo>& mounts, const std::vector<TDriveKind>& kinds);

// Mount points of the given kinds, in mountinfo order, without duplicates, joined by "; ".
// Local = block-device file systems (Fixed). All = Unknown, Removable, Fixed, Remote, CdRom, RamDisk.
std::string GetLocalDrives();
std::string GetAllDrives();

// What a disk walk does with a mount it meets below its search root. Enter: local file systems
// (Fixed: on a block device, overlay, ZFS; RamDisk: tmpfs, ramfs). LeaveOut: network, FUSE,
// removable, optical and unknown ones, which can be slow or hang; the walk says so in its messages.
// Skip: pseudo file systems, left out without a word.
enum class TMountAction { Enter, LeaveOut, Skip };
TMountAction MountActionBelowRoot(const TMountInfo& mount);

// The mount table looked up by mount point, so that a walk knows a mount before it touches it.
class TMountTable {
 public:
  TMountTable() = default;
  explicit TMountTable(std::vector<TMountInfo> mounts);
  // This system's table (ReadMounts); empty when /proc/self/mountinfo cannot be read.
  static TMountTable FromSystem();

  bool Empty() const { return mounts_.empty(); }
  // The mount visible at exactly `path` (of several at one place the last listed), or null.
  const TMountInfo* At(std::string_view path) const;
  // True when some mount point lies directly inside `folder` (its parent folder is `folder`).
  bool HasMountsIn(std::string_view folder) const;
  // What a walk does with the folder `path`: a search root is always entered; below a root a
  // mount point gets MountActionBelowRoot, any other folder is entered.
  TMountAction ActionFor(std::string_view path, bool isRoot) const;

 private:
  std::vector<TMountInfo> mounts_;
  std::unordered_map<std::string, size_t> at_;
  std::unordered_set<std::string> parents_;
};

}  // namespace lodexa
