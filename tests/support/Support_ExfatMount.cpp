#include "support/Support_ExfatMount.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zktest
{

namespace
{
bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}
} // namespace

FileSystemMount::FileSystemMount(Kind kind, const std::string& folder, const std::string& options)
    : m_kind(kind), m_folder(folder), m_image(folder + ".img"), m_options(options)
{
    const char* tools = kind == Kind::Exfat  ? "mount.exfat-fuse mkfs.exfat losetup"
                        : kind == Kind::Ntfs ? "ntfs-3g mkntfs"
                                             : "mount";
    if (geteuid() != 0 || !Run(std::string("command -v ") + tools + " >/dev/null 2>&1")) return;
    std::filesystem::create_directories(folder);
    if (kind == Kind::Tmpfs)
    {
        m_made = Mount();
        return;
    }
    const std::string make =
        kind == Kind::Exfat ? "mkfs.exfat '" + m_image + "'" : "mkntfs -F -Q '" + m_image + "'";
    if (!Run("truncate -s 32M '" + m_image + "' && " + make + " >/dev/null 2>&1")) return;
    if (kind == Kind::Ntfs)
    {
        m_made = Mount();
        return;
    }
    FILE* p = popen(("losetup -f --show '" + m_image + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, p) != nullptr) m_device = line;
    pclose(p);
    while (!m_device.empty() && (m_device.back() == '\n' || m_device.back() == ' '))
        m_device.pop_back();
    m_made = !m_device.empty() && Mount();
}

FileSystemMount::~FileSystemMount()
{
    Unmount();
    if (!m_device.empty()) Run("losetup -d '" + m_device + "' >/dev/null 2>&1");
    std::remove(m_image.c_str());
}

bool FileSystemMount::Mount()
{
    const std::string options = m_options.empty() ? std::string() : "-o '" + m_options + "' ";
    const std::string command =
        m_kind == Kind::Exfat ? "mount.exfat-fuse " + options + "'" + m_device + "' '" + m_folder + "'"
        : m_kind == Kind::Ntfs
            ? "ntfs-3g " + options + "'" + m_image + "' '" + m_folder + "'"
            : "mount -t tmpfs -o '" + (m_options.empty() ? std::string("size=32m") : m_options) +
                  "' tmpfs '" + m_folder + "'";
    if (!Run(command + " >/dev/null 2>&1")) return false;
    // Mounted once the folder is on a device of its own (waited for generously).
    struct stat here, above;
    for (int i = 0; i < 6000; ++i)
    {
        if (stat(m_folder.c_str(), &here) == 0 && stat((m_folder + "/..").c_str(), &above) == 0 &&
            here.st_dev != above.st_dev)
            return m_mounted = true;
        usleep(5000);
    }
    return false;
}

bool FileSystemMount::KillServer()
{
    if (!m_mounted || m_kind == Kind::Tmpfs) return false;
    // The process that Mount started (it serves from the background): the one
    // whose command line names this folder.
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string program = m_kind == Kind::Exfat ? "mount.exfat-fuse" : "ntfs-3g";
        if (arguments.compare(0, program.size(), program) != 0 ||
            arguments.find(std::string(1, '\0') + m_folder + std::string(1, '\0')) == std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (kill(pid, SIGKILL) != 0) return false;
        // Gone once the mount no longer answers (waited for generously).
        struct stat st;
        for (int i = 0; i < 2000; ++i)
        {
            if (stat(m_folder.c_str(), &st) != 0 && errno == ENOTCONN) return true;
            usleep(5000);
        }
        return false;
    }
    return false;
}

void FileSystemMount::Unmount()
{
    if (m_mounted && Run("umount '" + m_folder + "'")) m_mounted = false;
}

} // namespace zktest
