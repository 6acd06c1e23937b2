// An exFAT file system in an image file, mounted through FUSE on a loop
// device: one without links, without files that have no names, whose inode
// numbers are made anew at each mount, and which refuses names that are not
// UTF-8, for tests of files written there.
#pragma once
#include <string>

namespace zktest
{

class ExfatMount
{
  public:
    // Makes the image beside the folder and mounts it there; Made is false
    // where that cannot be done (not root, no loop devices or FUSE, the tools
    // missing).
    explicit ExfatMount(const std::string& folder);
    ~ExfatMount();
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;
    bool Made() const { return m_made; }
    bool Mount();
    void Unmount();

  private:
    std::string m_folder, m_image, m_device;
    bool m_made = false, m_mounted = false;
};

} // namespace zktest
