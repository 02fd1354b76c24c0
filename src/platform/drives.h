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
// Reads /proc/self/mountinfo; empty on failure.
std::vector<TMountInfo> ReadMounts();
// proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, securityfs, debugfs, tracefs, configfs, fusectl,
// mqueue, hugetlbfs, bpf, pstore, binfmt_misc, autofs, efivarfs, selinuxfs, rpc_pipefs, nsfs, ...
bool IsPseudoFsType(std::string_view fsType);

// Mount points of the given kinds, in mountinfo order, without duplicates, joined by "; ".
// Local = block-device file systems (Fixed). All = Unknown, Removable, Fixed, Remote, CdRom, RamDisk.
std::string GetLocalDrives();
std::string GetAllDrives();

}  // namespace lodexa
