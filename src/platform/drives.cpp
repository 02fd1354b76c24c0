/*
 * Turns the kernel's mount list into typed mounts, then answers which of them count as drives and
 * whether a disk walk may enter one. ReadMounts passes the text through ParseMountInfo, where
 * ClassifyMount gives each line a kind from its strings alone; MarkRemovable must come after,
 * since it looks only at Fixed mounts and asks sysfs about them. JoinMountPoints filters the list
 * by kind into one text, while TMountTable indexes it by path and maps kinds to walk actions. A
 * table is a snapshot: mounts made later show up only in a newly built one.
 */
#include "platform/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <unordered_set>

#include "base/text.h"

namespace lodexa {

namespace {

// clang-format off
constexpr std::string_view kPseudoTypes[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
    "configfs", "fusectl", "mqueue", "hugetlbfs", "bpf", "pstore", "binfmt_misc", "autofs", "efivarfs",
    "selinuxfs", "smackfs", "rpc_pipefs", "nsfs", "nfsd", "cpuset", "sockfs", "pipefs", "anon_inodefs",
    "usbfs", "fuse.portal", "fuse.gvfsd-fuse", "fuse.gvfs-fuse-daemon",
};
// clang-format on

// Network and host-shared file systems.
constexpr std::string_view kRemoteTypes[] = {
    "nfs", "nfs4",   "cifs", "smb3",   "smbfs", "ncpfs",    "9p",     "ceph", "glusterfs",
    "afs", "lustre", "gpfs", "beegfs", "davfs", "virtiofs", "vboxsf", "coda",
};

// FUSE subtypes (the part after "fuse.") that reach over the network.
constexpr std::string_view kRemoteFuseSubtypes[] = {
    "sshfs",   "rclone", "s3fs",   "glusterfs", "ceph-fuse",   "curlftpfs",
    "gcsfuse", "goofys", "davfs2", "smbnetfs",  "vmhgfs-fuse",
};

// File systems that live on a block device.
constexpr std::string_view kBlockTypes[] = {
    "ext2",  "ext3",    "ext4", "xfs",      "btrfs", "f2fs",    "vfat",   "msdos",    "exfat", "ntfs",
    "ntfs3", "fuseblk", "jfs",  "reiserfs", "hfs",   "hfsplus", "nilfs2", "bcachefs", "ufs",   "minix",
};

template <size_t N>
bool OneOf(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes space, tab, newline and backslash as \ooo; other backslashes stay as they are.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // All three digits must be present. "\040" gives 0*64 + 4*8 + 0 = 32, a space. The output is
    // not scanned again, so "\134040" becomes the plain text "\040".
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      const int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      // Three octal digits reach 511, more than a byte holds; "\400" (256) is therefore kept as
      // written.
      if (v <= 0xFF) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ParseUint32(std::string_view s, uint32_t& out) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so one range check
  // after the loop suffices.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The fields are views into `line` and live no longer than its text. A run of spaces counts as one
// separator, so no field is empty.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Parses one line; false when it does not have the mountinfo shape.
bool ParseLine(std::string_view line, TMountInfo& m) {
  const std::vector<std::string_view> f = SplitFields(line);
  // id, parent, major:minor, root, mount point, options, [optional fields...], "-", type, source
  if (f.size() < 8) return false;
  // The number of optional fields varies and may be zero, so type and source are found from the
  // "-". With one such field at index 6, the "-" is at 7 and the type at 8.
  size_t sep = 6;
  while (sep < f.size() && f[sep] != "-") ++sep;
  if (sep + 1 >= f.size()) return false;  // no separator, or no type after it

  const std::string_view dev = f[2];
  const size_t colon = dev.find(':');
  if (colon == std::string_view::npos || !ParseUint32(dev.substr(0, colon), m.DevMajor) ||
      !ParseUint32(dev.substr(colon + 1), m.DevMinor)) {
    return false;
  }
  // Unescaping has to wait until the line is split: "/mnt/my\040disk" decoded earlier would fall
  // apart into two fields and shift the rest.
  m.MountPoint = Unescape(f[4]);
  m.FsType = Unescape(f[sep + 1]);
  m.Source = sep + 2 < f.size() ? Unescape(f[sep + 2]) : std::string();
  m.Kind = ClassifyMount(m.FsType, m.Source, m.MountPoint);
  return true;
}

// Reads until the end is reported instead of asking for the size first, because files under /proc
// give their size as 0. After a failed read `out` may hold part of the text.
bool ReadWholeFile(const char* path, std::string& out) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[16384];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// "1", perhaps followed by a newline.
bool FileSaysOne(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path.c_str(), text)) return false;
  return Trim(text) == "1";
}

}  // namespace

bool IsPseudoFsType(std::string_view fsType) { return OneOf(kPseudoTypes, fsType); }

TDriveKind ClassifyMount(std::string_view fsType, std::string_view source, std::string_view mountPoint) {
  if (IsPseudoFsType(fsType)) return TDriveKind::Pseudo;
  if (fsType == "squashfs") {
    // Snap packages: one read-only image per package and revision, not a place to look for files.
    return StartsWith(mountPoint, "/snap/") ? TDriveKind::Pseudo : TDriveKind::Unknown;
  }
  if (fsType == "tmpfs" || fsType == "ramfs") return TDriveKind::RamDisk;
  if (OneOf(kRemoteTypes, fsType)) return TDriveKind::Remote;
  // "fuse.sshfs" is looked up as "sshfs". A subtype that is not listed ends as Unknown; "fuseblk"
  // has no dot and is left to the block-device test below.
  if (StartsWith(fsType, "fuse.") && OneOf(kRemoteFuseSubtypes, fsType.substr(5))) return TDriveKind::Remote;
  if (fsType == "iso9660" || fsType == "udf") return TDriveKind::CdRom;
  // A container's root and ZFS datasets name no device, yet sit on local disks.
  if (fsType == "overlay" || fsType == "zfs") return TDriveKind::Fixed;
  // Both conditions count: "ext4" from "/dev/sda1" is Fixed, but the same type with a source
  // outside /dev/ stays Unknown.
  if (OneOf(kBlockTypes, fsType) && StartsWith(source, "/dev/")) return TDriveKind::Fixed;
  return TDriveKind::Unknown;
}

std::vector<TMountInfo> ParseMountInfo(std::string_view text) {
  std::vector<TMountInfo> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a newline is still parsed; `pos` then moves past the end and stops the
    // loop.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    TMountInfo m;
    if (ParseLine(text.substr(pos, end - pos), m)) mounts.push_back(std::move(m));
    pos = end + 1;
  }
  return mounts;
}

bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, const std::string& sysRoot) {
  if (major == 0) return false;  // anonymous devices (tmpfs, btrfs subvolumes, ...) have no sysfs entry
  const std::string dir = sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // A partition has no "removable" of its own; its disk is the parent folder of the link's target.
  struct stat st;
  if (stat((dir + "/removable").c_str(), &st) == 0) return FileSaysOne(dir + "/removable");
  // The system follows the link before it applies "..": if 8:1 links to a folder ending in
  // sda/sda1, this reads sda/removable. Shortening the path as text would lose that.
  return FileSaysOne(dir + "/../removable");
}

void MarkRemovable(std::vector<TMountInfo>& mounts, const std::string& sysRoot) {
  for (TMountInfo& m : mounts) {
    if (m.Kind != TDriveKind::Fixed) continue;
    uint32_t major = m.DevMajor, minor = m.DevMinor;
    struct stat st;
    if (StartsWith(m.Source, "/dev/") && stat(m.Source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      // st_rdev is the device the node stands for; st_dev would be the file system the node itself
      // lies on.
      major = ::major(st.st_rdev);
      minor = ::minor(st.st_rdev);
    }
    if (IsRemovableBlockDevice(major, minor, sysRoot)) m.Kind = TDriveKind::Removable;
  }
}

std::vector<TMountInfo> ReadMounts() {
  std::string text;
  // "self" gives the mounts of this process's own namespace, so inside a container the list is the
  // container's.
  if (!ReadWholeFile("/proc/self/mountinfo", text)) return {};
  std::vector<TMountInfo> mounts = ParseMountInfo(text);
  MarkRemovable(mounts, "/sys");
  return mounts;
}

std::string JoinMountPoints(const std::vector<TMountInfo>& mounts, const std::vector<TDriveKind>& kinds) {
  std::string out;
  std::unordered_set<std::string> seen;
  for (const TMountInfo& m : mounts) {
    if (m.MountPoint.empty() || std::find(kinds.begin(), kinds.end(), m.Kind) == kinds.end()) continue;
    // Duplicates are checked after the kind, so an unwanted mount does not block a wanted one at
    // the same place. With a Remote and then a Fixed mount at "/mnt", asking for Fixed still lists
    // "/mnt".
    if (!seen.insert(m.MountPoint).second) continue;
    if (!out.empty()) out += "; ";
    out += m.MountPoint;
  }
  return out;
}

TMountAction MountActionBelowRoot(const TMountInfo& mount) {
  switch (mount.Kind) {
    case TDriveKind::Fixed:
    case TDriveKind::RamDisk:
      return TMountAction::Enter;
    case TDriveKind::Pseudo:
      return TMountAction::Skip;
    case TDriveKind::Unknown:
    case TDriveKind::Removable:
    case TDriveKind::Remote:
    case TDriveKind::CdRom:
      break;
  }
  // The cautious answer is also the fallback: a kind added to the enum without a case here would
  // be left out of walks.
  return TMountAction::LeaveOut;
}

// The parameter is moved from, so the loop must read `mounts_`. The map stores indexes instead of
// pointers, which keeps them right when the table is copied.
TMountTable::TMountTable(std::vector<TMountInfo> mounts) : mounts_(std::move(mounts)) {
  for (size_t i = 0; i < mounts_.size(); ++i) {
    const std::string& point = mounts_[i].MountPoint;
    // Such an entry stays in `mounts_` but cannot be looked up, so a table may be non-empty while
    // At finds nothing.
    if (point.empty() || point[0] != '/') continue;
    at_[point] = i;  // a later mount at the same place hides the earlier one
    if (point.size() > 1) {
      const size_t slash = point.rfind('/');
      // "/mnt/usb" records "/mnt". For "/home" the slash is at 0 and the cut would give an empty
      // string, hence the explicit "/". The root itself has no parent to record.
      parents_.insert(slash == 0 ? std::string("/") : point.substr(0, slash));
    }
  }
}

TMountTable TMountTable::FromSystem() { return TMountTable(ReadMounts()); }

const TMountInfo* TMountTable::At(std::string_view path) const {
  if (at_.empty()) return nullptr;
  // The path is compared as text: "/mnt/" does not find a mount at "/mnt".
  auto it = at_.find(std::string(path));
  // The pointer leads into `mounts_` and is valid only while this table lives.
  return it == at_.end() ? nullptr : &mounts_[it->second];
}

bool TMountTable::HasMountsIn(std::string_view folder) const {
  // Only direct parents are stored: a mount at "/mnt/a/b" makes this true for "/mnt/a", not for
  // "/mnt".
  return !parents_.empty() && parents_.count(std::string(folder)) != 0;
}

TMountAction TMountTable::ActionFor(std::string_view path, bool isRoot) const {
  if (isRoot) return TMountAction::Enter;
  const TMountInfo* m = At(path);
  return m ? MountActionBelowRoot(*m) : TMountAction::Enter;
}

std::string GetLocalDrives() { return JoinMountPoints(ReadMounts(), {TDriveKind::Fixed}); }

std::string GetAllDrives() {
  // Pseudo is the one kind left out; a new kind has to be added here to be listed.
  return JoinMountPoints(ReadMounts(), {TDriveKind::Unknown, TDriveKind::Removable, TDriveKind::Fixed,
                                        TDriveKind::Remote, TDriveKind::CdRom, TDriveKind::RamDisk});
}

}  // namespace lodexa
