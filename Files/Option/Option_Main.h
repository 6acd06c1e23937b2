// The game's settings from the OPTN chunk, kept process-wide. Options that
// nothing in the runner acts on are still read and kept.
#pragma once
#include <cstdint>

struct GameFileView;
struct GameFileChunk;

struct GameOptions
{
    bool fullscreen = false;
    bool option2 = false;
    bool newAudioEngine = false; // not touched by the reset
    bool option4 = false;
    bool showCursor = true;
    int32_t scale = 100;
    bool option7 = false;
    bool option8 = false;
    int32_t windowColour = 0xFFFFFF;
    bool switchDisplayMode = false;
    int32_t colourDepthCode = 0;
    int32_t resolutionCode = 0;
    int32_t refreshCode = 0;
    bool option13 = false;
    int32_t value14 = 0;
    bool altEnterFullscreen = true;
    bool options16to20[5] = {true, true, true, true, true};
    int32_t value21 = 0;
    bool freezeWhenInactive = false;
    bool option23 = false; // new layout only; not touched by the reset
    bool option24 = false;
    bool option25 = true;
    const char* text26 = nullptr; // into the game file
    bool option27 = false;
    int32_t value28 = 255;
    bool option29 = true;
    bool option30 = false;
    bool allErrorsFatal = false;
    bool unsetVariablesAreErrors = false;
    bool option33 = false; // format version 5 or more; not touched by the reset
    // Game constants (memory-manager arrays of memory-manager texts).
    int32_t constantCount = 0;
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
};
extern GameOptions g_GameOptions;

// Every option back to its default; the constants dropped; the run-time error
// display switched on again.
void Options_Reset();

enum class OptionsResult
{
    Read,     // the chunk was read
    Rejected, // a new-layout chunk whose version word is not 2: nothing read
    BadData,  // the chunk is too short or a text offset is bad (reported)
};
OptionsResult Options_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);

// Defines every constant of the game's options, in order; false at the first
// invalid name.
bool Code_Constant_Prepare();
