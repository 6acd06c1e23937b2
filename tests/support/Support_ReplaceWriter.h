// A process of its own writing a whole file through TReplaceFile, held in the
// middle of the write, for tests of what other runs see of it and leave of it.
#pragma once
#include <string>

namespace zktest
{

// Forks a process that opens a replacement of the path (unnamed: the route
// of file systems that make files without names, else the named one), writes
// the bytes and waits, its record of passing names kept below stateHome.
// Finish has it commit (true when the commit succeeded); Kill ends it where it
// is (the destructor too).
class ReplaceWriter
{
  public:
    ReplaceWriter(const std::string& path, const std::string& bytes, bool unnamed,
                  const std::string& stateHome);
    ~ReplaceWriter();
    ReplaceWriter(const ReplaceWriter&) = delete;
    ReplaceWriter& operator=(const ReplaceWriter&) = delete;
    bool Ready() const { return m_ready; } // the bytes are written, not committed
    int Pid() const { return m_pid; }
    bool Finish();
    void Kill();

  private:
    int m_pid = -1, m_go[2] = {-1, -1};
    bool m_ready = false;
};

} // namespace zktest
