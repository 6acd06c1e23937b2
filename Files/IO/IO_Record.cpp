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
#include <string>

namespace
{
FILE* g_file = nullptr;
bool g_recording = false;
bool g_playback = false;
} // namespace

bool IO_OpenRecordFile()
{
    g_recording = g_Switches.recording;
    g_playback = g_Switches.playback;
    if (!(g_recording || g_playback) || g_Switches.recordFile == nullptr) return true;
    if (g_playback) g_recording = false;
    IO_CloseRecordFile();
    const char* name = g_Switches.recordFile;
    // The player asked for this replay: one that cannot be read ends the run.
    if (g_playback)
    {
        const std::string problem = host::ReadProblem(name, UINT64_MAX);
        if (problem.empty()) g_file = std::fopen(name, "rb");
        if (g_file == nullptr)
        {
            Run_ReportFailure("cannot play back the -playback file %s: %s", name,
                              problem.empty() ? std::strerror(errno) : problem.c_str());
            return false;
        }
    }
    else if ((g_file = std::fopen(name, "w+b")) == nullptr)
        // A recording that cannot be made is said; the game is played without it.
        Run_ReportFailure("cannot write the -record file %s: %s", name, std::strerror(errno));
    if (g_file) std::setvbuf(g_file, nullptr, _IONBF, 0);
    return true;
}

void IO_CloseRecordFile()
{
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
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
    std::fwrite(frame, 1, sizeof frame, g_file);
    std::fflush(g_file);
}

void IO_PlaybackFrame()
{
    if (g_file == nullptr || std::feof(g_file)) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    // Only whole frames are played; a cut-off last frame counts as the end.
    if (std::fread(frame, 1, sizeof frame, g_file) != sizeof frame) return;
    IO_Detail::VisitFrame(false, frame);
}
