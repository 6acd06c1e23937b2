// Recording the input of every step to a file and playing it back
// (-record and -playback).
#include "IO/IO_Input.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Host/OS/OS.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
FILE* g_file = nullptr;
bool g_recording = false;
bool g_playback = false;

// A recording that cannot be written is said once; the game plays on without it.
void RecordingFailed(int error)
{
    Run_ReportUnwritable("-record", g_Switches.recordFile, std::strerror(error != 0 ? error : EIO));
    std::fclose(g_file);
    g_file = nullptr;
}

// Why the file open at fd is no recording the runner can play (empty when it
// is one): a recording is one whole frame or more, each frame's flags 0 or 1.
// Every frame is read once here, and the file is left at its start.
std::string RecordingProblem(int fd)
{
    // As many whole frames as fit in a megabyte, read at once.
    std::vector<uint8_t> block(1048576 / IO_RECORD_FRAME_SIZE * IO_RECORD_FRAME_SIZE);
    uint64_t frames = 0;
    size_t held = 0;
    for (;;)
    {
        const ssize_t n = read(fd, block.data() + held, block.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        held += static_cast<size_t>(n);
        const size_t whole = held / IO_RECORD_FRAME_SIZE * IO_RECORD_FRAME_SIZE;
        for (size_t at = 0; at < whole; at += IO_RECORD_FRAME_SIZE, ++frames)
            if (!IO_Detail::FrameFlagsValid(block.data() + at))
                return "it is no input recording (its frame " + std::to_string(frames + 1) +
                       " holds no input state)";
        std::memmove(block.data(), block.data() + whole, held - whole);
        held -= whole;
        if (n == 0) break;
    }
    const std::string frame = std::to_string(IO_RECORD_FRAME_SIZE) + " bytes";
    if (held != 0 && frames == 0) return "it is no input recording (shorter than a frame of " + frame + ")";
    if (held != 0) return "it ends inside a frame (a recording is whole frames of " + frame + ")";
    if (frames == 0) return "it is empty";
    if (lseek(fd, 0, SEEK_SET) != 0) return std::strerror(errno);
    return "";
}

// The recording's file, made anew. A named pipe is written only while a
// reader has it open: without one it is refused at once, never waited on.
FILE* CreateRecording(const char* name)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = nullptr;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) f = fdopen(fd, "wb");
    if (f == nullptr)
    {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}
} // namespace

bool IO_OpenRecordFile()
{
    g_recording = g_Switches.recording;
    g_playback = g_Switches.playback;
    if (!(g_recording || g_playback) || g_Switches.recordFile == nullptr) return true;
    if (g_playback) g_recording = false;
    IO_CloseRecordFile();
    const char* name = g_Switches.recordFile;
    // A switch without its FILE was said when the command line was read.
    const bool named = name[0] != 0;
    // The player asked for this replay: one that cannot be read ends the run.
    if (g_playback)
    {
        std::string problem;
        const int fd = named ? host::OpenRegularFile(name, UINT64_MAX, &problem) : -1;
        if (fd >= 0 && !(problem = RecordingProblem(fd)).empty())
            close(fd);
        else if (fd >= 0 && (g_file = fdopen(fd, "rb")) == nullptr)
        {
            problem = std::strerror(errno);
            close(fd);
        }
        if (g_file == nullptr)
        {
            if (named) Run_ReportFailure("cannot play back the -playback file %s: %s", name, problem.c_str());
            return false;
        }
    }
    else if (named && (g_file = CreateRecording(name)) == nullptr)
        Run_ReportUnwritable("-record", name, std::strerror(errno));
    if (g_file) std::setvbuf(g_file, nullptr, _IONBF, 0);
    return true;
}

void IO_CloseRecordFile()
{
    if (g_file == nullptr) return;
    const bool failed = std::fclose(g_file) != 0;
    g_file = nullptr;
    if (failed && g_recording) Run_ReportUnwritable("-record", g_Switches.recordFile, std::strerror(errno));
}

bool IO_IsRecording()
{
    return g_recording;
}
bool IO_IsPlayingBack()
{
    return g_playback;
}

void IO_RecordFrame()
{
    if (g_file == nullptr) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    IO_Detail::VisitFrame(true, frame);
    errno = 0;
    if (std::fwrite(frame, 1, sizeof frame, g_file) != sizeof frame || std::fflush(g_file) != 0)
        RecordingFailed(errno);
}

void IO_PlaybackFrame()
{
    if (g_file == nullptr || std::feof(g_file)) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    // Only whole frames are played; a cut-off last frame counts as the end.
    if (std::fread(frame, 1, sizeof frame, g_file) != sizeof frame) return;
    IO_Detail::VisitFrame(false, frame);
}
