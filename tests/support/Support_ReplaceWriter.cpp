/*
 * Holds a forked child between writing a replacement file and committing it. Two pipes keep parent
 * and child in step: the child sends a byte on one when its data is flushed, then blocks on the
 * other until Finish sends a byte or Kill ends it.
 */
#include "support/Support_ReplaceWriter.h"
#include "Platform/Platform_Replace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace zktest
{

ReplaceWriter::ReplaceWriter(const std::string& path, const std::string& bytes, bool unnamed,
                             const std::string& stateHome)
{
    int ready[2];
    if (pipe(ready) != 0) return;
    if (pipe(m_go) != 0)
    {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    m_pid = fork();
    if (m_pid == 0)
    {
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        File_UseUnnamedReplacements(unnamed);
        TReplaceFile file;
        if (!file.Open(path.c_str(), "w")) _exit(2);
        std::fputs(bytes.c_str(), file.Stream());
        std::fflush(file.Stream());
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(m_go[0], &c, 1) != 1) _exit(3);
        // _exit skips the exit handlers and stdio buffers inherited from the test program.
        _exit(file.Commit() ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    char c;
    m_ready = m_pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
}

ReplaceWriter::~ReplaceWriter()
{
    Kill();
    close(m_go[0]);
    close(m_go[1]);
}

bool ReplaceWriter::Finish()
{
    if (m_pid <= 0) return false;
    char c = 'g';
    int status = -1;
    const bool ok = write(m_go[1], &c, 1) == 1 && waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    m_pid = -1;
    return ok;
}

void ReplaceWriter::Kill()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace zktest
