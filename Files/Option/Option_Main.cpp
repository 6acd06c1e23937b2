/*
 * Reads the OPTN chunk of the game file into g_GameOptions and keeps the user constants stored
 * with it. Options_LoadChunk checks the sizes and the text offsets first and writes afterwards, so
 * a refused chunk leaves the previous options and constants as they were. Two record layouts are
 * understood, and both end in the same fields. A few settings are then copied out to the error
 * reporter, the variable lists and the window. Code_Constant_Prepare hands the stored names and
 * values on for definition, so it has to run after the load.
 */
#include "Option/Option_Main.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Variable/Variable_List.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_GameFile.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdlib>
#include <cstring>

GameOptions g_GameOptions;

namespace
{
// The texts go before the arrays that hold their pointers. Afterwards the count is 0 and both
// arrays are null, which the next load takes as having no old slots.
void FreeConstants()
{
    GameOptions& o = g_GameOptions;
    for (int32_t i = 0; i < o.constantCount; ++i)
    {
        if (o.constantNames) ZK_FREE(o.constantNames[i]);
        if (o.constantValues) ZK_FREE(o.constantValues[i]);
    }
    ZK_FREE(o.constantNames);
    ZK_FREE(o.constantValues);
    o.constantNames = o.constantValues = nullptr;
    o.constantCount = 0;
}

// Copies text into slot, reusing the slot's block when it is large enough.
void AssignText(char*& slot, const char* text)
{
    // A missing text leaves a null slot, which stays distinct from an empty text, a block holding
    // just the terminator.
    if (text == nullptr)
    {
        ZK_FREE(slot);
        slot = nullptr;
        return;
    }
    size_t n = std::strlen(text) + 1;
    // n includes the terminating zero. A block of 8 bytes given "abc" needs 4 and is kept; a null
    // or smaller slot is reallocated, and the new address must go back into slot.
    if (slot == nullptr || MemoryManager::GetSize(slot) < n) slot = static_cast<char*>(ZK_REALLOC(slot, n));
    std::memcpy(slot, text, n);
}

// A string offset field: 0 is no text; anything else must be a whole text.
bool ReadText(const GameFileView& f, uint32_t at, const char** out)
{
    uint32_t off = f.U32At(at);
    *out = nullptr;
    // True with a null *out means there is no text, while false means a bad offset; callers have
    // to tell the two apart.
    if (off == 0) return true;
    *out = f.String(off);
    if (*out == nullptr)
    {
        DebugConsole->Output("OPTN: string offset %u is outside the file\n", off);
        return false;
    }
    return true;
}
} // namespace

void Options_Reset()
{
    GameOptions& o = g_GameOptions;
    o.fullscreen = false;
    o.option2 = false;
    o.option4 = false;
    o.showCursor = true;
    o.scale = 100;
    o.option7 = o.option8 = false;
    o.windowColour = 0xFFFFFF;
    o.switchDisplayMode = false;
    o.colourDepthCode = o.resolutionCode = o.refreshCode = 0;
    o.option13 = false;
    o.value14 = 0;
    o.altEnterFullscreen = true;
    for (bool& b : o.options16to20)
        b = true;
    o.value21 = 0;
    o.freezeWhenInactive = false;
    o.option25 = true;
    // This points into the game file's own data, so it is dropped and not freed.
    o.text26 = nullptr;
    o.option27 = false;
    o.value28 = 255;
    o.option29 = true;
    o.option30 = false;
    o.allErrorsFatal = false;
    o.unsetVariablesAreErrors = false;
    o.versionMajor = o.versionMinor = 0;
    FreeConstants();
    // The error reporter and the variable lists read their own copies, so clearing the fields of
    // g_GameOptions alone would leave the old behaviour on.
    Error_AllFatal = false;
    g_UnsetVariablesAreErrors = false;
    // Undoes -noerrors: the switch only covers the phases before the chunks are read.
    g_Switches.noErrors = false;
    Error_DisplayEnabled = true;
}

OptionsResult Options_LoadChunk(const GameFileView& f, const GameFileChunk& chunk)
{
    GameOptions& o = g_GameOptions;
    const uint32_t d = chunk.offset;
    auto bad = [&](const char* what)
    {
        DebugConsole->Output("OPTN: %s (chunk size %u)\n", what, chunk.size);
        return OptionsResult::BadData;
    };
    // Eight bytes cover the first two words, which are read before the layout is known.
    if (chunk.size < 8) return bad("chunk too short");
    int32_t first = (int32_t)f.U32At(d);
    // A first word with its top bit set selects the new layout, whose version word follows at
    // offset 4. Otherwise the same word is the old layout's fullscreen flag.
    const bool newLayout = first < 0;
    if (newLayout && (int32_t)f.U32At(d + 4) != 2) return OptionsResult::Rejected;
    // The constant count follows the fixed fields, so this offset is also their length. The size
    // check below therefore covers the fixed fields as well as the count.
    const uint32_t constantsAt = newLayout ? 60 : 140;
    if (chunk.size < constantsAt + 4) return bad("chunk too short");
    uint32_t n = f.U32At(d + constantsAt);
    // Dividing the room left avoids the overflow that n * 8 could have with a huge count. A
    // new-layout chunk of 84 bytes leaves 20 after the count, so at most 2 pairs of offsets are
    // accepted.
    if (n > (chunk.size - constantsAt - 4) / 8) return bad("constant count does not fit the chunk");
    const char* text26;
    if (!ReadText(f, d + (newLayout ? 52 : 104), &text26)) return OptionsResult::BadData;
    // Every constant text is checked before anything changes.
    for (uint32_t i = 0; i < n; ++i)
    {
        const char* t;
        if (!ReadText(f, d + constantsAt + 4 + 8 * i, &t) || !ReadText(f, d + constantsAt + 8 + 8 * i, &t))
            return OptionsResult::BadData;
    }
    const bool version5 = g_GameFile.formatVersion >= 5;
    if (newLayout)
    {
        uint32_t flags = f.U32At(d + 8); // only the low half of the 64-bit word is tested
        o.fullscreen = flags & 0x1;
        o.option2 = flags & 0x2;
        o.newAudioEngine = flags & 0x4;
        o.option4 = flags & 0x8;
        o.showCursor = flags & 0x10;
        o.option7 = flags & 0x20;
        o.option8 = flags & 0x40;
        o.switchDisplayMode = flags & 0x80;
        o.option13 = flags & 0x100;
        o.altEnterFullscreen = flags & 0x200;
        // The five options take the bits 0x400 to 0x4000 in order.
        for (int i = 0; i < 5; ++i)
            o.options16to20[i] = flags & (0x400u << i);
        o.freezeWhenInactive = flags & 0x8000;
        o.option25 = flags & 0x10000;
        o.option27 = flags & 0x20000;
        o.option29 = flags & 0x40000;
        o.option30 = flags & 0x100000;
        o.allErrorsFatal = flags & 0x200000;
        o.unsetVariablesAreErrors = flags & 0x400000;
        // Below format version 5 the field keeps the value it had.
        if (version5) o.option33 = flags & 0x800000;
        o.option23 = flags & 0x1000000;
        o.option24 = flags & 0x2000000;
        o.scale = (int32_t)f.U32At(d + 16);
        o.windowColour = (int32_t)f.U32At(d + 20);
        o.colourDepthCode = (int32_t)f.U32At(d + 24);
        o.resolutionCode = (int32_t)f.U32At(d + 28);
        o.refreshCode = (int32_t)f.U32At(d + 32);
        o.value14 = (int32_t)f.U32At(d + 36);
        o.value21 = (int32_t)f.U32At(d + 40);
        o.value28 = f.U32At(d + 56) != 0 ? 1 : 0;
    }
    else
    {
        // The old layout spends a whole 32-bit word on a flag, and any nonzero value counts as
        // set.
        auto flag = [&](uint32_t at) { return f.U32At(d + at) != 0; };
        o.fullscreen = flag(0);
        o.option2 = flag(4);
        o.newAudioEngine = flag(8);
        o.option4 = flag(12);
        o.showCursor = flag(16);
        o.scale = (int32_t)f.U32At(d + 20);
        o.option7 = flag(24);
        o.option8 = flag(28);
        o.windowColour = (int32_t)f.U32At(d + 32);
        o.switchDisplayMode = flag(36);
        o.colourDepthCode = (int32_t)f.U32At(d + 40);
        o.resolutionCode = (int32_t)f.U32At(d + 44);
        o.refreshCode = (int32_t)f.U32At(d + 48);
        o.option13 = flag(52);
        o.value14 = (int32_t)f.U32At(d + 56);
        o.altEnterFullscreen = flag(60);
        for (int i = 0; i < 5; ++i)
            o.options16to20[i] = flag(64 + 4 * i);
        o.value21 = (int32_t)f.U32At(d + 84);
        o.freezeWhenInactive = flag(88);
        o.option25 = flag(92);
        o.option27 = flag(108);
        o.value28 = (int32_t)f.U32At(d + 112);
        o.option29 = flag(116);
        o.option30 = flag(124);
        o.allErrorsFatal = flag(128);
        o.unsetVariablesAreErrors = flag(132);
        if (version5) o.option33 = flag(136);
        // The old layout has no place for these two, so values from an earlier new-layout chunk
        // are cleared.
        o.option23 = o.option24 = false;
    }
    o.text26 = text26;
    // The error reporter and the variable lists read these two as their own flags.
    Error_AllFatal = o.allErrorsFatal;
    g_UnsetVariablesAreErrors = o.unsetVariablesAreErrors;
    // The command-line switch overrides the file, so this has to come after the flags are read.
    if (g_Switches.inAWindow) o.fullscreen = false;
    Window_SetColour((uint32_t)o.windowColour);

    // Constants: the arrays follow the count; slots keep their blocks where they can.
    int32_t old = o.constantCount;
    // Texts past the new count are freed before the arrays shrink and their pointers are lost.
    // Going from 5 constants to 3 frees slots 3 and 4.
    for (int32_t i = (int32_t)n; i < old; ++i)
    {
        ZK_FREE(o.constantNames[i]);
        ZK_FREE(o.constantValues[i]);
    }
    o.constantCount = (int32_t)n;
    MemoryManager::SetLengthT(o.constantNames, n * sizeof(char*), __FILE__, __LINE__);
    MemoryManager::SetLengthT(o.constantValues, n * sizeof(char*), __FILE__, __LINE__);
    for (uint32_t i = 0; i < n; ++i)
    {
        // AssignText looks at the old slot to decide on reuse, so a newly added slot must be null
        // first.
        if ((int32_t)i >= old) o.constantNames[i] = o.constantValues[i] = nullptr;
        const char *name, *value;
        // The results can be ignored here because the same offsets passed the check loop above.
        ReadText(f, d + constantsAt + 4 + 8 * i, &name);
        ReadText(f, d + constantsAt + 8 + 8 * i, &value);
        AssignText(o.constantNames[i], name);
        AssignText(o.constantValues[i], value);
        if (name != nullptr && value != nullptr)
        {
            // If a name occurs twice the later value wins, and a value that does not start with a
            // number gives 0.
            if (std::strcmp(name, "VersionMajor") == 0) o.versionMajor = std::atoi(value);
            if (std::strcmp(name, "VersionMinor") == 0) o.versionMinor = std::atoi(value);
        }
    }
    return OptionsResult::Read;
}

bool Code_Constant_Prepare()
{
    const GameOptions& options = g_GameOptions;
    for (int32_t i = 0; i < options.constantCount; ++i)
        if (!Constant_DefineUser(options.constantNames[i],
                                 options.constantValues ? options.constantValues[i] : nullptr))
            return false;
    return true;
}
