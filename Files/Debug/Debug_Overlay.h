// The frame-timing bars, the frame-rate line, the hidden banner and the
// debug font they are drawn with. Timing records are opened and closed by
// the step and the renderer each frame; DebugOverlay_EndFrame (called by the
// renderer's frame end) turns them into frame-rate statistics and draws what
// DebugOverlayFlags asks for.
#pragma once
#include <cstdint>

inline constexpr int kTimingMaxRecords = 1024;

struct TimingRecord
{
    int64_t start;
    int64_t end;
    uint32_t colour; // engine colour: red in the low byte
    const char* name;
};

struct TimingState
{
    TimingRecord records[kTimingMaxRecords];
    TimingRecord* open[kTimingMaxRecords];
    int depth = 0;
    int count = 0;
    bool started = false;
    int64_t frameStart = 0;
};
extern TimingState g_Timing;

struct FpsStats
{
    int minimum = 2147483647;
    int maximum = -2147483647 - 1;
    int average = 30;
    int frames = 0;
};
extern FpsStats g_FpsStats;

// What the overlay reads of the runner (filled at start-up; until then no
// clicks are seen and the mouse is at 0, 0).
struct DebugOverlayHooks
{
    bool (*leftReleased)() = nullptr;           // device 0's left button went up this step
    void (*mouse)(int* x, int* y) = nullptr;    // device 0's mouse in window pixels
    bool (*remoteDebugging)() = nullptr;        // the game was started under the remote debugger
    void (*gameVersion)(int* major, int* minor) = nullptr;
};
extern DebugOverlayHooks g_DebugOverlayHooks;

// The clock timing records read (microseconds); tests may replace it.
extern int64_t (*DebugOverlay_Clock)();

void DebugOverlay_Init();
void Timing_StartFrame();
void DebugOverlay_PrintFpsStats();
// The click sequence steps: byte 0 column, byte 1 row, byte 2 tolerance.
bool DebugOverlay_MatchClick(int* counter, const uint32_t* table, int steps, float mx, float my);
void DebugOverlay_HandleClicks();
void DebugOverlay_DrawBars();
void DebugOverlay_DrawBanner();
// The line height of the debug font (the '@' glyph's height + 2).
int DebugFont_LineHeight();
int DebugFont_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int maxChars);
int DebugFont_TextWidth(const char* text);
int DebugFont_Print(float x, float y, uint32_t colour, const char* format, ...);
int DebugFont_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...);
void DebugFont_PrintCentred(float y, float width, uint32_t colour, const char* format, ...);
