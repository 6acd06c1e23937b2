/*
 * Makes small file systems and mounts them on a folder by running shell commands, then lets a test
 * fill, limit, cut or stall them. The constructor makes the image where the kind needs one and
 * calls Mount, which leaves each attempt to MountOnce. m_mounted is set there once the folder
 * shows a device of its own, and Unmount, CutPower and ServerPid depend on it. m_lastDevice and
 * m_cut carry over between mounts: the first lets Mount seek a different device number, the second
 * makes it take the copy made at the cut.
 */
#include "support/Support_ExfatMount.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace zktest
{

namespace
{
bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Takes "KEY=N" out of the comma-separated options: N, or empty.
std::string Take(const std::string& key, std::string* options)
{
    // From "cluster=4096,ro" the key "cluster=" gives "4096" and leaves "ro". If the key comes
    // twice, the last one counts; without it the options stay as they are.
    std::string cluster, kept, option;
    std::istringstream in(*options);
    while (std::getline(in, option, ','))
        if (option.rfind(key, 0) == 0)
            cluster = option.substr(key.size());
        else
            kept += (kept.empty() ? "" : ",") + option;
    *options = kept;
    return cluster;
}
} // namespace

FileSystemMount::FileSystemMount(Kind kind, const std::string& folder, const std::string& options)
    : m_kind(kind), m_folder(folder), m_image(folder + ".img"), m_options(options)
{
    struct Tools
    {
        const char *needs, *size, *make;
    };
    // Tmpfs and Overlay leave size and make empty, because the constructor returns before it would
    // make an image for them.
    const Tools tools = kind == Kind::Exfat
                            ? Tools{"mount.exfat-fuse mkfs.exfat losetup", "32M", "mkfs.exfat"}
                        : kind == Kind::Fat   ? Tools{"fusefat mkfs.vfat", "32M", "mkfs.vfat"}
                        : kind == Kind::Ntfs  ? Tools{"ntfs-3g mkntfs", "32M", "mkntfs -F -Q"}
                        : kind == Kind::Ext4  ? Tools{"mkfs.ext4", "32M", "mkfs.ext4 -q -F -m 0 -b 4096"}
                        : kind == Kind::Xfs   ? Tools{"mkfs.xfs", "300M", "mkfs.xfs -q -f"}
                        : kind == Kind::Btrfs ? Tools{"mkfs.btrfs", "128M", "mkfs.btrfs -q -f"}
                                              : Tools{"mount", "", ""};
    // Returning early leaves m_made false, which is how a test learns that the file system is not
    // there.
    if (geteuid() != 0 || !Run(std::string("command -v ") + tools.needs + " >/dev/null 2>&1")) return;
    std::filesystem::create_directories(folder);
    if (kind == Kind::Tmpfs || kind == Kind::Overlay)
    {
        m_made = Mount();
        return;
    }
    // Both are taken out before Mount, which passes what is left of m_options to the mount
    // command. As options are split at commas, the make= arguments cannot contain one.
    const std::string cluster = Take("cluster=", &m_options), make = Take("make=", &m_options);
    const std::string clusterOption = (cluster.empty() ? std::string() : " -c " + cluster) + " " + make;
    if (!Run(std::string("truncate -s ") + tools.size + " '" + m_image + "' && " + tools.make +
             clusterOption + " '" + m_image + "' >/dev/null 2>&1"))
        return;
    if (kind != Kind::Exfat)
    {
        m_made = Mount();
        return;
    }
    // Only exFAT gets its loop device here. It stays attached until the destructor, so later
    // mounts use the same m_device again.
    FILE* p = popen(("losetup -f --show '" + m_image + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, p) != nullptr) m_device = line;
    pclose(p);
    // losetup ends the name with a newline, which would otherwise become part of the quoted device
    // path in later commands.
    while (!m_device.empty() && (m_device.back() == '\n' || m_device.back() == ' '))
        m_device.pop_back();
    m_made = !m_device.empty() && Mount();
}

FileSystemMount::~FileSystemMount()
{
    // The layers come off from the top: a mounted disk holds its loop device, and the loop device
    // holds the image. The .cut copy is still there only if no Mount took it after the cut.
    Unmount();
    std::remove((m_image + ".cut").c_str());
    if (!m_device.empty()) Run("losetup -d '" + m_device + "' >/dev/null 2>&1");
    std::remove(m_image.c_str());
}

bool FileSystemMount::Mount(bool anotherDevice)
{
    const bool image = m_kind == Kind::Ext4 || m_kind == Kind::Xfs || m_kind == Kind::Btrfs;
    if (anotherDevice && !image) return false;
    // A cut disk comes back as the copy taken at the cut.
    if (m_cut && std::rename((m_image + ".cut").c_str(), m_image.c_str()) != 0) return false;
    m_cut = false;
    // Another device number: the numbers the last mount may take again (a
    // loop device's, or the one the kernel gives a disk without a device of
    // its own, as btrfs's) are held by stand-ins while the disk is mounted,
    // more of them while it comes back on the same one.
    std::vector<std::string> loops, mounts;
    // Read before the loop, because MountOnce overwrites m_lastDevice each time it succeeds.
    const unsigned long long before = m_lastDevice;
    bool done = false;
    for (int tries = 0; tries < (anotherDevice ? 4 : 1) && !done; ++tries)
    {
        if (anotherDevice)
        {
            const std::string stand = m_image + ".stand" + std::to_string(tries);
            FILE* p = Run("truncate -s 1M '" + stand + "'")
                          ? popen(("losetup -f --show '" + stand + "' 2>/dev/null").c_str(), "r")
                          : nullptr;
            char line[256] = {};
            if (p != nullptr && std::fgets(line, sizeof line, p) != nullptr)
                loops.push_back(std::string(line, std::strcspn(line, "\n")));
            if (p != nullptr) pclose(p);
            std::filesystem::create_directories(stand + ".d");
            // The tmpfs takes a number from the kernel's pool for disks without a device of their
            // own, which btrfs draws on too; the loop device above holds none of those.
            if (Run("mount -t tmpfs -o size=1m tmpfs '" + stand + ".d'")) mounts.push_back(stand + ".d");
        }
        done = MountOnce();
        struct stat here;
        if (done && anotherDevice && stat(m_folder.c_str(), &here) == 0 &&
            static_cast<unsigned long long>(here.st_dev) == before)
        {
            Unmount();
            done = false;
        }
    }
    for (const std::string& m : mounts)
        Run("umount '" + m + "'");
    for (const std::string& d : loops)
        Run("losetup -d '" + d + "' >/dev/null 2>&1");
    for (int tries = 0; tries < 4; ++tries)
    {
        const std::string stand = m_image + ".stand" + std::to_string(tries);
        // All four names are tried however far the loop got; remove just returns false for one
        // that does not exist.
        std::filesystem::remove(stand);
        std::filesystem::remove(stand + ".d");
    }
    return done;
}

bool FileSystemMount::MountOnce()
{
    const std::string options = m_options.empty() ? std::string() : "-o '" + m_options + "' ";
    // The last branch serves Ext4, Xfs and Btrfs, where mount sets up the loop device itself.
    // m_device stays empty for them, so the destructor detaches nothing.
    const std::string command =
        m_kind == Kind::Exfat     ? "mount.exfat-fuse " + options + "'" + m_device + "' '" + m_folder + "'"
        : m_kind == Kind::Ntfs    ? "ntfs-3g " + options + "'" + m_image + "' '" + m_folder + "'"
        : m_kind == Kind::Fat     ? "fusefat -o 'rw+" + (m_options.empty() ? std::string() : "," + m_options) +
                                    "' '" + m_image + "' '" + m_folder + "'"
        : m_kind == Kind::Overlay ? "mount -t overlay -o '" + m_options + "' overlay '" + m_folder + "'"
        : m_kind == Kind::Tmpfs
            ? "mount -t tmpfs -o '" + (m_options.empty() ? std::string("size=32m") : m_options) +
                  "' tmpfs '" + m_folder + "'"
            : "mount -o 'loop" + (m_options.empty() ? std::string() : "," + m_options) + "' '" + m_image +
                  "' '" + m_folder + "'";
    if (!Run(command + " >/dev/null 2>&1")) return false;
    // Mounted once the folder is on a device of its own (waited for generously).
    struct stat here, above;
    // A folder with nothing mounted on it shares its parent's device number, so a difference
    // proves the mount is there. 6000 waits of 5 ms allow at least 30 seconds.
    for (int i = 0; i < 6000; ++i)
    {
        if (stat(m_folder.c_str(), &here) == 0 && stat((m_folder + "/..").c_str(), &above) == 0 &&
            here.st_dev != above.st_dev)
        {
            m_lastDevice = static_cast<unsigned long long>(here.st_dev);
            return m_mounted = true;
        }
        usleep(5000);
    }
    return false;
}

bool FileSystemMount::KillServer()
{
    const pid_t pid = ServerPid();
    // The test for a positive pid has to come first: kill with -1 would signal every process the
    // caller is allowed to reach. m_mounted stays true afterwards, since the dead mount must still
    // be taken off by Unmount.
    if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
    // Gone once the mount no longer answers (waited for generously).
    struct stat st;
    for (int i = 0; i < 2000; ++i)
    {
        if (stat(m_folder.c_str(), &st) != 0 && errno == ENOTCONN) return true;
        usleep(5000);
    }
    return false;
}

bool FileSystemMount::PauseServer(bool paused)
{
    const pid_t pid = ServerPid();
    return pid > 0 && kill(pid, paused ? SIGSTOP : SIGCONT) == 0;
}

pid_t FileSystemMount::ServerPid() const
{
    if (!m_mounted || m_kind == Kind::Tmpfs) return -1;
    // The process that Mount started (it serves from the background): the one
    // whose command line names this folder.
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        // Only the folders in /proc named by a number alone are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string program = m_kind == Kind::Exfat ? "mount.exfat-fuse"
                                    : m_kind == Kind::Fat ? "fusefat"
                                                          : "ntfs-3g";
        // Arguments in cmdline are separated by null bytes, so searching with one on each side
        // matches the folder as a whole argument: /tmp/a does not match a server for /tmp/ab.
        // Kinds without a server match nothing and end at -1.
        if (arguments.compare(0, program.size(), program) != 0 ||
            arguments.find(std::string(1, '\0') + m_folder + std::string(1, '\0')) == std::string::npos)
            continue;
        return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

unsigned long long FileSystemMount::Free() const
{
    const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    // File systems that allocate late count the blocks of written data only once it is flushed;
    // without this FillTo would work from an outdated figure.
    syncfs(dir);
    struct statvfs disk;
    const bool ok = fstatvfs(dir, &disk) == 0;
    close(dir);
    // f_bavail counts blocks of f_frsize bytes: 100 blocks of 4096 make 409600. A failure also
    // gives 0, so it looks the same as a full disk.
    return ok ? static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize : 0;
}

bool FileSystemMount::FillTo(unsigned long long bytes, const std::string& name) const
{
    const std::string path = m_folder + "/" + name;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Grown or cut by what the free space differs until it is right (the
    // file system's own records of the file take some too).
    bool done = false;
    // To leave 1048576 bytes with 3145728 free, the file grows by 2097152. If the file system's
    // records took 4096 more, the next round finds 1044480 free and cuts the file by 4096. A
    // target that is never met exactly ends in false after 16 rounds, with the file left in place.
    for (int tries = 0; tries < 16 && !done; ++tries)
    {
        const unsigned long long free = Free();
        struct stat st;
        if (fstat(fd, &st) != 0) break;
        const off_t size = st.st_size;
        if (free == bytes)
            done = true;
        else if (free > bytes)
        {
            const off_t more = static_cast<off_t>(free - bytes);
            if (fallocate(fd, 0, size, more) != 0)
            {
                // Nothing allocated ahead: written.
                std::vector<char> zeros(1 << 20);
                for (off_t at = size; at < size + more;)
                {
                    const ssize_t n =
                        pwrite(fd, zeros.data(),
                               static_cast<size_t>(std::min<off_t>(size + more - at, 1 << 20)), at);
                    // A full disk ends the writing early; the next round measures again and
                    // corrects the size.
                    if (n <= 0) break;
                    at += n;
                }
            }
        }
        else if (ftruncate(fd, size > static_cast<off_t>(bytes - free)
                                   ? size - static_cast<off_t>(bytes - free)
                                   : 0) != 0)
            break;
        fsync(fd);
    }
    close(fd);
    return done;
}

bool FileSystemMount::LimitTo(unsigned long long bytes) const
{
    if (m_kind != Kind::Btrfs || !Run("btrfs quota enable '" + m_folder + "' >/dev/null 2>&1")) return false;
    const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Flushed first, so that the usage read below includes what was just written.
    syncfs(dir);
    close(dir);
    FILE* p = popen(("btrfs qgroup show --raw '" + m_folder + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return false;
    unsigned long long taken = 0;
    bool found = false;
    char line[512];
    // 0/5 is the quota group of the top subvolume, and the number after it is what it refers to
    // now. The limit is a total, so with 16384 taken and 1000000 asked for it is set to 1016384.
    while (std::fgets(line, sizeof line, p) != nullptr)
        found = found || std::sscanf(line, "0/5 %llu", &taken) == 1;
    pclose(p);
    return found && Run("btrfs qgroup limit " + std::to_string(taken + bytes) + " '" + m_folder + "'");
}

bool FileSystemMount::CutPower(bool copy)
{
    if (!m_mounted || (m_kind != Kind::Ext4 && m_kind != Kind::Xfs && m_kind != Kind::Btrfs)) return false;
    // A shutdown works on the image in place, so m_cut stays false and the next Mount takes the
    // same image. The copy below fails where blocks cannot be shared, instead of falling back to
    // copying all the data.
    if (!copy && m_kind != Kind::Btrfs)
        return Run("xfs_io -x -c shutdown '" + m_folder + "' >/dev/null 2>&1");
    // (what the disk was handed is in the image: the loop device writes there)
    m_cut = Run("cp --reflink=always '" + m_image + "' '" + m_image + ".cut' >/dev/null 2>&1");
    return m_cut;
}

void FileSystemMount::Unmount()
{
    // m_mounted is cleared only when umount succeeds, so a disk that was busy is tried again by
    // the next call or by the destructor.
    if (m_mounted && Run("umount '" + m_folder + "'")) m_mounted = false;
}

} // namespace zktest
