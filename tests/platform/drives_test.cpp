/*
 * Checks how mounted file systems are read from mountinfo text, sorted into kinds and turned into
 * a decision for a folder walk. ParseMountInfo gives each well-formed line a kind, MarkRemovable
 * may then turn Fixed into Removable by looking up the device number in sysfs, and TMountTable
 * answers for folder paths from the result. The tests use fixed text and a sysfs look-alike in a
 * temporary folder, so their answers don't depend on the machine; only the last one reads the real
 * mounts.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

using K = TDriveKind;

// One line of every kind, optional fields present and absent, escaped names, a repeated mount point
// and two lines that are not mountinfo at all.
constexpr const char* kMountInfo =
    "21 27 0:20 / /proc rw,relatime shared:12 - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"
    "40 27 0:40 / /tmp rw,nosuid - tmpfs tmpfs rw,size=100k\n"
    "41 27 8:17 / /media/usb\\040stick rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw,fmask=0022\n"
    "42 27 0:41 / /mnt/tab\\011and\\012newline\\134back rw - btrfs /dev/sda2 rw\n"
    "43 27 0:42 / /net/share rw - nfs4 server:/export rw\n"
    "44 27 0:43 / /home/me/remote rw - fuse.sshfs me@host:/ rw\n"
    "45 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "46 27 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
    "47 27 7:4 / /opt/image ro - squashfs /dev/loop4 ro\n"
    "48 27 0:44 / /mnt/odd rw - weirdfs something rw\n"
    "49 27 0:45 /sub /data rw - zfs tank/data rw\n"
    "50 27 8:2 / /data rw - ext4 /dev/sda3 rw\n"
    "51 27 0:46 / /mnt/plain rw - ext4 none rw\n"
    "not a mount line\n"
    "52 27 8:3 / /no/separator rw ext4 /dev/sda4 rw\n"
    "53 1 0:47 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w";  // no final newline

TEST(DriveTest, ParsesEveryFieldOfEveryWellFormedLine) {
  struct Want {
    const char* MountPoint;
    const char* FsType;
    const char* Source;
    uint32_t Major, Minor;
    TDriveKind Kind;
  };
  // 17 of the 19 lines survive; the two without the " - " separator are dropped without ending the
  // parse. Octal escapes are decoded, so \040 becomes a blank and \134 a backslash. The btrfs line
  // is Fixed although its major number is 0, so that number alone doesn't make a mount Pseudo.
  const Want want[] = {
      {"/proc", "proc", "proc", 0, 20, K::Pseudo},
      {"/sys", "sysfs", "sysfs", 0, 21, K::Pseudo},
      {"/", "ext4", "/dev/vda", 254, 0, K::Fixed},
      {"/sys/fs/cgroup", "cgroup2", "cgroup2", 0, 28, K::Pseudo},
      {"/tmp", "tmpfs", "tmpfs", 0, 40, K::RamDisk},
      {"/media/usb stick", "vfat", "/dev/sdb1", 8, 17, K::Fixed},
      {"/mnt/tab\tand\nnewline\\back", "btrfs", "/dev/sda2", 0, 41, K::Fixed},
      {"/net/share", "nfs4", "server:/export", 0, 42, K::Remote},
      {"/home/me/remote", "fuse.sshfs", "me@host:/", 0, 43, K::Remote},
      {"/media/cdrom", "iso9660", "/dev/sr0", 11, 0, K::CdRom},
      {"/snap/core/123", "squashfs", "/dev/loop3", 7, 3, K::Pseudo},
      {"/opt/image", "squashfs", "/dev/loop4", 7, 4, K::Unknown},
      {"/mnt/odd", "weirdfs", "something", 0, 44, K::Unknown},
      {"/data", "zfs", "tank/data", 0, 45, K::Fixed},
      {"/data", "ext4", "/dev/sda3", 8, 2, K::Fixed},
      {"/mnt/plain", "ext4", "none", 0, 46, K::Unknown},
      {"/", "overlay", "overlay", 0, 47, K::Fixed},
  };
  const std::vector<TMountInfo> got = ParseMountInfo(kMountInfo);
  // Asserted because the loop indexes both lists by the same i.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i) + ": " + want[i].MountPoint);
    EXPECT_EQ(got[i].MountPoint, want[i].MountPoint);
    EXPECT_EQ(got[i].FsType, want[i].FsType);
    EXPECT_EQ(got[i].Source, want[i].Source);
    EXPECT_EQ(got[i].DevMajor, want[i].Major);
    EXPECT_EQ(got[i].DevMinor, want[i].Minor);
    EXPECT_EQ(got[i].Kind, want[i].Kind);
  }
}

TEST(DriveTest, JoinsChosenKindsInOrderWithoutDuplicates) {
  const std::vector<TMountInfo> mounts = ParseMountInfo(kMountInfo);
  EXPECT_EQ(JoinMountPoints(mounts, {K::Fixed}), "/; /media/usb stick; /mnt/tab\tand\nnewline\\back; /data");
  // The order of the kinds asked for has no effect: names come out in table order. "/" and "/data"
  // are each mounted twice but listed once, at their first place, so "/" leads although the
  // overlay line comes last.
  EXPECT_EQ(JoinMountPoints(mounts, {K::Unknown, K::Removable, K::Fixed, K::Remote, K::CdRom, K::RamDisk}),
            "/; /tmp; /media/usb stick; /mnt/tab\tand\nnewline\\back; /net/share; /home/me/remote; "
            "/media/cdrom; /opt/image; /mnt/odd; /data; /mnt/plain");
  EXPECT_EQ(JoinMountPoints(mounts, {K::Removable}), "");
  EXPECT_EQ(JoinMountPoints({}, {K::Fixed}), "");
}

TEST(DriveTest, ClassifiesByTypeSourceAndPlace) {
  struct Case {
    const char* FsType;
    const char* Source;
    const char* MountPoint;
    TDriveKind Want;
  };
  // The type alone is not enough for some entries. exfat with a source outside /dev is Unknown,
  // while ntfs3 on a /dev node is Fixed. squashfs under /snap/ is Pseudo in the table above, but
  // /snapshots/x is not, so the folder name must match whole.
  const Case cases[] = {
      {"devtmpfs", "udev", "/dev", K::Pseudo},
      {"binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc", K::Pseudo},
      {"fuse.portal", "portal", "/run/user/1000/doc", K::Pseudo},
      {"ramfs", "ramfs", "/mnt/ram", K::RamDisk},
      {"cifs", "//srv/share", "/mnt/share", K::Remote},
      {"9p", "drvfs", "/mnt/c", K::Remote},
      {"fuse.rclone", "remote:", "/mnt/cloud", K::Remote},
      {"fuse.someother", "x", "/mnt/x", K::Unknown},
      {"udf", "/dev/sr1", "/media/dvd", K::CdRom},
      {"xfs", "/dev/mapper/vg-root", "/", K::Fixed},
      {"fuseblk", "/dev/sdc1", "/media/win", K::Fixed},
      {"ntfs3", "/dev/nvme0n1p3", "/mnt/win", K::Fixed},
      {"exfat", "UUID=1234", "/mnt/card", K::Unknown},
      {"squashfs", "/dev/loop9", "/snapshots/x", K::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyMount(c.FsType, c.Source, c.MountPoint), c.Want) << c.FsType << " on " << c.MountPoint;
  }
  EXPECT_TRUE(IsPseudoFsType("nsfs"));
  // tmpfs must stay out of the pseudo types: it is a RamDisk, which the walk enters, while Pseudo
  // mounts are skipped.
  EXPECT_FALSE(IsPseudoFsType("tmpfs"));
  EXPECT_FALSE(IsPseudoFsType(""));
}

// A sysfs look-alike: dev/block/MAJ:MIN links into devices/, where a disk has "removable" and its
// partitions are subfolders without one.
class DriveRemovableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(sys_ / "devices/sda/removable", "0\n");
    test::MakeDirs(sys_ / "devices/sda/sda1");
    test::WriteFile(sys_ / "devices/sdb/removable", "1\n");
    test::MakeDirs(sys_ / "devices/sdb/sdb1");
    test::WriteFile(sys_ / "devices/sr0/removable", "1\n");
    // The folder must exist before Link puts symlinks into it.
    test::MakeDirs(sys_ / "dev/block");
    Link("../../devices/sda", "8:0");
    Link("../../devices/sda/sda1", "8:1");
    Link("../../devices/sdb", "8:16");
    Link("../../devices/sdb/sdb1", "8:17");
  }
  // The target is resolved from dev/block, where the link lies, so "../../" leads back to the top
  // of the look-alike.
  void Link(const char* target, const char* name) {
    ASSERT_EQ(symlink(target, (sys_ / (std::string("dev/block/") + name)).c_str()), 0);
  }
  test::TempDir sys_;
};

TEST_F(DriveRemovableTest, ReadsTheDeviceOrItsDisk) {
  struct Case {
    uint32_t Major, Minor;
    bool Want;
  };
  // 8:17 leads to sdb1, which has no "removable" file, so its answer comes from the parent sdb,
  // which says 1; 8:1 gets 0 from sda in the same way. 8:99 and 0:17 have no link at all and count
  // as not removable.
  const Case cases[] = {{8, 0, false}, {8, 1, false},  {8, 16, true},
                        {8, 17, true}, {8, 99, false}, {0, 17, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsRemovableBlockDevice(c.Major, c.Minor, sys_.Path()), c.Want) << c.Major << ":" << c.Minor;
  }
}

TEST_F(DriveRemovableTest, MarksOnlyFixedMountsOnRemovableDevices) {
  std::vector<TMountInfo> mounts = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/lodexa-absent-1 rw\n"
      "2 1 8:17 / /media/stick rw - vfat /dev/lodexa-absent-2 rw\n"
      "3 1 8:16 / /media/disk rw - exfat /dev/lodexa-absent-3 rw\n"
      "4 1 8:17 / /media/odd rw - weirdfs /dev/lodexa-absent-4 rw\n");
  // The stick (8:17) and the whole disk (8:16) change from Fixed to Removable. The weirdfs mount
  // has the same device number as the stick but stays Unknown, because only Fixed mounts are
  // changed.
  MarkRemovable(mounts, sys_.Path());
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].Kind, K::Fixed);
  EXPECT_EQ(mounts[1].Kind, K::Removable);
  EXPECT_EQ(mounts[2].Kind, K::Removable);
  EXPECT_EQ(mounts[3].Kind, K::Unknown);
  EXPECT_EQ(JoinMountPoints(mounts, {K::Removable}), "/media/stick; /media/disk");
}

// Only Fixed and RamDisk mounts are entered below a search root. Unknown is left out like the
// remote and removable kinds, so a file system type that isn't recognised is not walked by
// default.
TEST(MountPolicyTest, EachKindHasOneAction) {
  const std::pair<TDriveKind, TMountAction> cases[] = {
      {K::Fixed, TMountAction::Enter},        {K::RamDisk, TMountAction::Enter},
      {K::Pseudo, TMountAction::Skip},        {K::Remote, TMountAction::LeaveOut},
      {K::Removable, TMountAction::LeaveOut}, {K::CdRom, TMountAction::LeaveOut},
      {K::Unknown, TMountAction::LeaveOut},
  };
  for (const auto& [kind, action] : cases) {
    TMountInfo m;
    m.Kind = kind;
    EXPECT_EQ(MountActionBelowRoot(m), action) << int(kind);
  }
}

// The walk's decision for a folder, from mountinfo text alone (and sysfs for the removable stick).
TEST_F(DriveRemovableTest, WalkDecidesMountsFromTheTableText) {
  std::vector<TMountInfo> mounts = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:1 /home /home rw - ext4 /dev/sda1 rw\n"
      "3 1 0:40 / /net/nfs rw - nfs 10.0.0.1:/export rw\n"
      "4 1 0:41 / /mnt/smb rw - cifs //srv/share rw\n"
      "5 2 0:42 / /home/me/ssh rw - fuse.sshfs me@host:/ rw\n"
      "6 1 0:43 / /mnt/fuse rw - fuse.other x rw\n"
      "7 1 8:17 / /media/stick rw - vfat /dev/lodexa-absent-1 rw\n"
      "8 1 0:44 / /tmp rw - tmpfs tmpfs rw\n"
      "9 1 0:20 / /proc rw - proc proc rw\n"
      "10 1 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "11 1 0:45 / /data rw - nfs4 srv:/data rw\n"
      "12 1 8:0 / /data rw - ext4 /dev/lodexa-absent-2 rw\n"  // mounted over the share
      "13 1 0:46 / /mnt/with\\040blank rw - nfs4 srv:/b rw\n");
  // Must come before the decisions are asked for: the vfat stick is parsed as Fixed, which would
  // be entered, and only becomes LeaveOut once it is marked Removable.
  MarkRemovable(mounts, sys_.Path());
  const TMountTable table(mounts);
  using A = TMountAction;
  struct Case {
    const char* Path;
    bool IsRoot;
    TMountAction Want;
  };
  // Only the exact, case-sensitive mount point counts. /net/nfs/sub gives Enter although it lies
  // on a share, so it is the refusal at /net/nfs that keeps a walk from reaching it. /data is
  // entered because the later ext4 line covers the nfs4 one.
  const Case cases[] = {
      {"/home", false, A::Enter},         {"/net/nfs", false, A::LeaveOut},   {"/mnt/smb", false, A::LeaveOut},
      {"/home/me/ssh", false, A::LeaveOut}, {"/mnt/fuse", false, A::LeaveOut}, {"/media/stick", false, A::LeaveOut},
      {"/tmp", false, A::Enter},          {"/proc", false, A::Skip},          {"/media/cd", false, A::LeaveOut},
      {"/data", false, A::Enter},         {"/mnt/with blank", false, A::LeaveOut},
      {"/home/me", false, A::Enter},      {"/net", false, A::Enter},          {"/net/nfs/sub", false, A::Enter},
      {"/NET/NFS", false, A::Enter},      // another folder on a case-sensitive system
      // A search root is entered whatever is mounted there.
      {"/net/nfs", true, A::Enter},       {"/home/me/ssh", true, A::Enter},   {"/media/stick", true, A::Enter},
  };
  for (const Case& c : cases) EXPECT_EQ(table.ActionFor(c.Path, c.IsRoot), c.Want) << c.Path << " root " << c.IsRoot;

  // A folder counts when a mount lies below it; being a mount point itself is not enough, so
  // /home/me/ssh and /net/nfs give false while their parents give true.
  const std::pair<const char*, bool> parents[] = {{"/", true},      {"/net", true},  {"/home/me", true},
                                                  {"/media", true}, {"/mnt", true},  {"/home/me/ssh", false},
                                                  {"/usr", false},  {"/net/nfs", false}};
  for (const auto& [folder, want] : parents) EXPECT_EQ(table.HasMountsIn(folder), want) << folder;
  // Asserted because the next line dereferences the result.
  ASSERT_NE(table.At("/data"), nullptr);
  EXPECT_EQ(table.At("/data")->FsType, "ext4");
  // Paths are looked up as written, so a caller must pass them without a trailing slash.
  EXPECT_EQ(table.At("/data/"), nullptr);
  EXPECT_TRUE(TMountTable().Empty());
  // With no table every folder is entered, even one the full table above leaves out.
  EXPECT_EQ(TMountTable().ActionFor("/net/nfs", false), A::Enter);
}

// The mounts of the machine running the test are not known beforehand, so only two general facts
// are checked: the root is listed, and each local drive is also among all drives.
TEST(DriveTest, ThisSystemListsItsRoot) {
  const std::vector<std::string> all = SplitX(GetAllDrives(), ";");
  EXPECT_NE(std::find(all.begin(), all.end(), "/"), all.end()) << GetAllDrives();
  for (const std::string& local : SplitX(GetLocalDrives(), ";")) {
    EXPECT_NE(std::find(all.begin(), all.end(), local), all.end()) << local;
  }
}

}  // namespace
}  // namespace lodexa
