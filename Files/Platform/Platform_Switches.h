// The runner's process-wide switches: set from the command line (and some
// from "options.ini") by the runner, read by every layer.
#pragma once

// Switches set by ParseCommandLine (and some by "options.ini").
struct RunnerSwitches
{
    // Reset at the start of every parse.
    bool debugMode = false;
    bool noExternalCalls = false; // -ext
    bool recording = false;       // -record
    bool playback = false;        // -playback
    bool useBytecode = true;      // cleared by -oldexec
    bool noAudio = false;
    bool inAWindow = false;
    // Kept across parses.
    bool trace = false;
    bool noErrors = false;
    bool steam = false;
    bool software = false;
    bool intelWorkaround1 = false;
    bool intelWorkaround2 = false;
    bool networkDebug = false;
    bool vanillaGFX = false;
    char* recordFile = nullptr;
    char* exitFile = nullptr;
    char* dirArgument = nullptr;
    char* profileFile = nullptr;
    int profileInterval = 0;
};
extern RunnerSwitches g_Switches;
