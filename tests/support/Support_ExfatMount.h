// Small file systems of other kinds than the test's disk, mounted on a folder
// for tests of files written there:
// - exFAT in an image file, through FUSE on a loop device: no links, no files
//   without names, inode numbers made anew at each mount, names counted in
//   UTF-16 units (255) and refused when they are not UTF-8;
// - NTFS in an image file, through FUSE: links, but no files without names,
//   and names counted in UTF-16 units (255);
// - FAT in an image file, through FUSE (fusefat): no links, and no rename
//   that refuses to replace;
// - tmpfs: names counted in bytes (255), like the test's disk;
// - ext4, xfs and btrfs in image files on loop devices (32 MB, 300 MB and
//   128 MB, the least each is made in; ext4 keeps no blocks for the
//   superuser): disks that allocate ahead, btrfs copying every block it
//   writes anew (and, like xfs, sharing blocks between files);
// - an overlay of folders (lowerdir=, upperdir=, workdir= in the options) on
//   other mounts.
#pragma once
#include <string>
#include <sys/types.h>

namespace zktest
{

class FileSystemMount
{
  public:
    enum class Kind
    {
        Exfat,
        Fat,
        Ntfs,
        Tmpfs,
        Ext4,
        Xfs,
        Btrfs,
        Overlay
    };
    // Makes the file system (an image beside the folder, for the kinds that
    // need one) and mounts it there, with the mount options given (tmpfs:
    // 32 MB unless they say otherwise; exFAT and NTFS: their cluster size in
    // bytes as "cluster=N" among them; the kinds made in an image: what
    // "make=ARGUMENTS" among them adds to the command that makes it); Made is false where that cannot be
    // done (not root, no loop devices, FUSE or kernel support, the tools
    // missing).
    FileSystemMount(Kind kind, const std::string& folder, const std::string& options = std::string());
    ~FileSystemMount();
    FileSystemMount(const FileSystemMount&) = delete;
    FileSystemMount& operator=(const FileSystemMount&) = delete;
    bool Made() const { return m_made; }
    // Mounts the disk again; with anotherDevice set (the kinds made in an
    // image), on another device number than its last mount's, as a disk a
    // start finds after a restart may be: false where it cannot be.
    bool Mount(bool anotherDevice = false);
    void Unmount();
    // Cuts the disk's power where it stands: what the file system has handed
    // to the disk stays, and nothing else. xfs and ext4 are shut down without
    // writing their logs; with copy set, or on btrfs (which cannot be shut
    // down), a copy of the image is taken as it is now, sharing its blocks
    // (the image must lie on a disk that shares blocks between files), and
    // the next Mount mounts that copy in its place. The disk is then to be
    // unmounted (once nothing holds it open) and mounted again, as a start
    // after the cut finds it. False where the cut cannot be made.
    bool CutPower(bool copy = false);
    // Kills the process serving the mount (the FUSE kinds), which stays in
    // place with every look-up below it failing (ENOTCONN); false where no
    // such process is found.
    bool KillServer();
    // Stops the process serving the mount (the FUSE kinds), so that every
    // call below it that its kernel side cannot answer waits, or lets it go
    // on again: false where no such process is found.
    bool PauseServer(bool paused);
    // The bytes the disk has free, once what was written is on it.
    unsigned long long Free() const;
    // Leaves the disk exactly bytes free (a multiple of its block), filling it
    // with a file of the name below the folder: false where it cannot.
    bool FillTo(unsigned long long bytes, const std::string& name = "fill") const;
    // btrfs: limits what the disk's files may take (its top quota group) to
    // what they take now and bytes more: false where it cannot.
    bool LimitTo(unsigned long long bytes) const;

  private:
    bool MountOnce();
    // The process serving the mount (the FUSE kinds), -1 where none is found.
    pid_t ServerPid() const;

    Kind m_kind;
    std::string m_folder, m_image, m_device, m_options;
    bool m_made = false, m_mounted = false, m_cut = false;
    unsigned long long m_lastDevice = 0; // the folder's device at the last mount
};

class ExfatMount : public FileSystemMount
{
  public:
    explicit ExfatMount(const std::string& folder, const std::string& options = std::string())
        : FileSystemMount(Kind::Exfat, folder, options)
    {
    }
};

} // namespace zktest
