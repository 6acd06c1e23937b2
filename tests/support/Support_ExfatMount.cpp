#include "support/Support_ExfatMount.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zktest
{

ExfatMount::ExfatMount(const std::string& folder) : m_folder(folder), m_image(folder + ".img")
{
    if (geteuid() != 0 || std::system("command -v mount.exfat-fuse mkfs.exfat losetup >/dev/null 2>&1") != 0)
        return;
    std::filesystem::create_directories(folder);
    if (std::system(
            ("truncate -s 32M '" + m_image + "' && mkfs.exfat '" + m_image + "' >/dev/null 2>&1").c_str()) !=
        0)
        return;
    FILE* p = popen(("losetup -f --show '" + m_image + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, p) != nullptr) m_device = line;
    pclose(p);
    while (!m_device.empty() && (m_device.back() == '\n' || m_device.back() == ' '))
        m_device.pop_back();
    m_made = !m_device.empty() && Mount();
}

ExfatMount::~ExfatMount()
{
    Unmount();
    if (!m_device.empty()) std::system(("losetup -d '" + m_device + "' >/dev/null 2>&1").c_str());
    std::remove(m_image.c_str());
}

bool ExfatMount::Mount()
{
    if (std::system(("mount.exfat-fuse '" + m_device + "' '" + m_folder + "' >/dev/null 2>&1").c_str()) != 0)
        return false;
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

void ExfatMount::Unmount()
{
    if (m_mounted && std::system(("umount '" + m_folder + "'").c_str()) == 0) m_mounted = false;
}

} // namespace zktest
