// Mounted file systems standing in for drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

}  // namespace lodexa
