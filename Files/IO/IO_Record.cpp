// Recording the input of every step to a file and playing it back
// (-record and -playback).
#include "IO/IO_Input.h"
#include "Run/Run_CommandLine.h"

#include <cstdio>

namespace
{
FILE* g_file = nullptr;
bool g_recording = false;
bool g_playback = false;
} // namespace

void IO_OpenRecordFile()
{
    g_recording = g_Switches.recording;
    g_playback = g_Switches.playback;
    if (!(g_recording || g_playback) || g_Switches.recordFile == nullptr) return;
    if (g_playback) g_recording = false;
    IO_CloseRecordFile();
    // A file that does not open is silent: nothing is recorded or played.
    g_file = std::fopen(g_Switches.recordFile, g_playback ? "rb" : "w+b");
    if (g_file) std::setvbuf(g_file, nullptr, _IONBF, 0);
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
