/*
 * Times nested code regions and turns them into per-frame call statistics. Start resets the shared
 * state in g_prof and picks a mode, BeginFrame decides whether the frame is recorded, Begin and
 * End move through a call tree held in one vector, and EndFrame adds up the frame. Results leave
 * as a text report through Profiler_Dump or as a binary block through WriteDebugBlock, which then
 * clears the totals. Time spent inside Begin is collected as overhead and subtracted from later
 * clock readings, so scopes must be paired and lie between BeginFrame and EndFrame.
 */
#include "Debug/Debug_Profiler.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_StopWatch.h"
#include "Platform/Platform_Time.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

int64_t Profiler_LastFrameOverhead = 0;
ProfilerHooks g_ProfilerHooks;

namespace
{
// A node key holds the kind in its top four bits and the id in the low 28, so kind 6 with id 21 is
// 0x60000015.
constexpr int kKindShift = 28;
constexpr uint32_t kIdMask = 0x0FFFFFFF;
constexpr int kSampleStart = 32768;

// The position in this table is the id of a kind 6 scope, so entries must not be reordered;
// kStepScope, 21, has to stay on "DoAStep".
const char* const kScopeNames[] = {"HandleCollision",
                                   "Collision_Instance",
                                   "Compute_BoundingBox",
                                   "PreciseCollision",
                                   "HandleStep",
                                   "HandleInstanceMovement",
                                   "PhysicsWorldUpdate",
                                   "UpdateActiveLists",
                                   "HandleAlarm",
                                   "HandleMouse",
                                   "HandleOther",
                                   "ParticleSystem_UpdateAll",
                                   "DrawRoom",
                                   "DrawTheRoom",
                                   "GraphicsFlush",
                                   "SpriteDraw",
                                   "SpriteDrawSimple",
                                   "SoundTick",
                                   "ProcessMessages",
                                   "Mainloop_Process",
                                   "RoomSpeedSync",
                                   "DoAStep",
                                   "RoundTrip",
                                   "ProfileCode",
                                   "TickDebugger",
                                   "Start_Frame",
                                   "End_Frame"};
constexpr int kScopeNameCount = sizeof(kScopeNames) / sizeof(kScopeNames[0]);
constexpr int kStepScope = 21;

const char* const kPlatformNames[16] = {
    "Win32", "MacOSX",         "PSP",  "iOS", "Android", "Symbian", "Linux", "WindowsPhone",
    "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita",  "BB10",    "PS4",   "XboxOne"};
// The platform the report names (the platform type that os_type gives).
constexpr int kPlatformType = 0;

struct StackEntry
{
    int32_t kind;
    int32_t id;
    // An index into nodes, not a pointer, because the vector can move when a new scope is added.
    int64_t node;
    // Clock time with the overhead so far already taken off, so it compares only with readings
    // corrected the same way.
    int64_t start;
};

// Start and Shutdown replace this object whole, so a new field is reset by its default initializer
// alone.
struct Profiler
{
    int64_t overhead = 0;
    std::vector<StackEntry> stack;
    std::vector<CProfiler::Node> nodes;
    bool started = false;
    bool recording = false;
    bool paused = false;
    bool inFrame = false;
    bool sampleMode = false;
    bool toFile = false;
    bool inSaveArea = false; // a bare name, placed in the save area
    std::string fileName;
    // Zero means no interval has begun yet; see EndFrame.
    int64_t lastDump = 0;
    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;
    int32_t interval = 0;
    int32_t frameCount = 0;
    // Zero when the previous frame was not recorded, which keeps the gap out of periodTotal.
    int64_t frameStart = 0;
    int64_t frameTotal = 0;
    // Sum of start-to-start times, so unlike frameTotal it includes waiting and the profiler's own
    // cost.
    int64_t periodTotal = 0;
    int64_t stepStart = 0;
    int64_t stepTotal = 0;
    int32_t stepTime = 0;
    int32_t current = 0;
    // Three words for each frame (frame time, step time, node count), then three for each node
    // when there is more than the root.
    std::vector<uint32_t> samples;
};
Profiler g_prof;
int64_t (*g_now)() = Time_NowMicros;

void ResetTree()
{
    g_prof.stack.clear();
    g_prof.nodes.clear();
    // The root must be node 0: an empty stack maps to index 0, and -1 is what marks a missing
    // child or sibling.
    g_prof.nodes.push_back(CProfiler::Node{0, 0, 0, -1, -1, 0});
    g_prof.current = 0;
}

// Looks only among the children of the current node and appends a new one after the last sibling.
// A region reached by two call paths therefore has two nodes, and a recursive call gets a node
// below its own.
int FindChild(int kind, int id)
{
    uint32_t key = static_cast<uint32_t>(kind) << kKindShift | (static_cast<uint32_t>(id) & kIdMask);
    auto& nodes = g_prof.nodes;
    int last = -1;
    for (int c = nodes[g_prof.current].firstChild; c >= 0; c = nodes[c].nextSibling)
    {
        if (nodes[c].key == key) return c;
        last = c;
    }
    int index = static_cast<int>(nodes.size());
    nodes.push_back(CProfiler::Node{key, 0, 0, -1, -1, 0});
    if (last < 0)
        nodes[g_prof.current].firstChild = index;
    else
        nodes[last].nextSibling = index;
    return index;
}

// The decimal form the debugger block uses: kind 6 with id 21 becomes 600021. Kinds stay apart as
// long as ids are below 100000.
uint32_t SampleKey(uint32_t key)
{
    return (key >> kKindShift) * 100000u + (key & kIdMask);
}

void Print(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(FILE* f, const char* format, ...)
{
    // Text beyond 1022 characters is cut, but the newline is written separately and so still ends
    // the line.
    char line[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fputs(line, f);
    std::fputc('\n', f);
}

// Walks the code list once and keeps the result until Start or Shutdown replaces the state.
// Entries with no name or an index out of range stay empty and show as "<?>".
void BuildCodeNames()
{
    if (g_prof.codeNamesBuilt) return;
    g_prof.codeNamesBuilt = true;
    uint32_t count = g_GameCode.codeCount;
    g_prof.codeNames.assign(count, std::string());
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->next)
        if (c->index >= 0 && static_cast<uint32_t>(c->index) < count && c->name != nullptr)
            g_prof.codeNames[static_cast<size_t>(c->index)] = c->name;
}

// Kind 1 names come from codeNames, so BuildCodeNames has to run first.
std::string NodeName(uint32_t key)
{
    int kind = static_cast<int>(key >> kKindShift);
    int id = static_cast<int>(key & kIdMask);
    switch (kind)
    {
        case 0:
            if (id < g_FunctionCount && g_Functions != nullptr) return g_Functions[id].name;
            return "<?>";
        case 1:
            if (static_cast<size_t>(id) < g_prof.codeNames.size() && !g_prof.codeNames[id].empty())
                return g_prof.codeNames[id];
            return "<?>";
        case 6:
            if (id < kScopeNameCount) return std::string("[") + kScopeNames[id] + "]";
            return "<?>";
        default:
            return "<?>";
    }
}

// Passes the number through a double, which holds each 32-bit integer exactly; type decides how it
// is stored.
void WriteInt(IBuffer* b, int type, double value)
{
    SValue v{};
    Value_SetReal(&v, value);
    b->Write(type, &v);
}
} // namespace

const char* Profiler_ScopeName(int id)
{
    return id >= 0 && id < kScopeNameCount ? kScopeNames[id] : nullptr;
}

namespace CProfiler
{
void SetClock(int64_t (*now)())
{
    g_now = now != nullptr ? now : Time_NowMicros;
}

void Start(const char* file, int intervalSeconds)
{
    Profiler& p = g_prof;
    p = Profiler{};
    p.started = true;
    p.toFile = file != nullptr;
    p.sampleMode = !p.toFile;
    p.interval = intervalSeconds;
    // Scopes stay ignored until the next BeginFrame, even in report mode, where recording is
    // switched on just below.
    Profiler_Recording = false;
    Profiler_LastFrameOverhead = 0;
    ResetTree();
    if (p.sampleMode) p.samples.reserve(kSampleStart);
    if (p.toFile)
    {
        p.recording = true;
        // The player's name is the system's path: only '/' names a folder.
        if (std::strchr(file, '/') != nullptr)
            p.fileName = file;
        else
        {
            char mapped[kMappedPathSize];
            File_SavePath(mapped, sizeof(mapped), file);
            p.fileName = mapped;
            p.inSaveArea = true;
        }
    }
}

void SetRecording(bool on)
{
    g_prof.recording = on;
    // Switching off acts at once, in the middle of a frame too, while switching on waits for
    // BeginFrame.
    if (!on) Profiler_Recording = false;
}

void SetPaused(bool paused)
{
    g_prof.paused = paused;
    if (paused) Profiler_Recording = false;
}

void BeginFrame()
{
    Profiler& p = g_prof;
    if (!p.started || !p.recording || p.paused)
    {
        Profiler_Recording = false;
        // Without this, the first frame after a pause would add the whole pause to periodTotal.
        p.frameStart = 0;
        return;
    }
    Profiler_Recording = true;
    p.inFrame = true;
    // Published before the reset, so the value read during this frame is the cost of the previous
    // recorded one.
    Profiler_LastFrameOverhead = p.overhead;
    p.overhead = 0;
    p.stack.clear();
    p.current = 0;
    int64_t t = g_now();
    // Frame starts at 1000 and 17000 add 16000 microseconds.
    if (p.frameStart != 0) p.periodTotal += t - p.frameStart;
    p.frameStart = t;
}

// Reads the clock before and after its own bookkeeping and books the difference as overhead. With
// t0 = 1000, t1 = 1003 and no earlier overhead, start becomes 1000; an End at 1050 then gives 1050
// - 3 - 1000 = 47. Nested Begin calls raise overhead further, which takes their cost out of the
// enclosing scopes as well.
void Begin(int kind, int id)
{
    if (!Profiler_Recording) return;
    Profiler& p = g_prof;
    int64_t t0 = g_now();
    int node = FindChild(kind, id);
    p.current = node;
    // Pushed before the second reading so that the push counts as overhead; start is filled in
    // afterwards.
    p.stack.push_back(StackEntry{kind, id, node, 0});
    int64_t t1 = g_now();
    p.overhead += t1 - t0;
    p.stack.back().start = t1 - p.overhead;
}

void End()
{
    if (!Profiler_Recording) return;
    Profiler& p = g_prof;
    int64_t t = g_now();
    // Nothing is open when the matching Begin ran before this frame was recorded.
    if (p.stack.empty()) return;
    StackEntry e = p.stack.back();
    p.stack.pop_back();
    int64_t elapsed = t - p.overhead - e.start;
    Node& n = p.nodes[static_cast<size_t>(e.node)];
    n.calls += 1;
    // Inclusive time: what child scopes took is counted here as well as in their own nodes.
    n.total += static_cast<uint64_t>(elapsed);
    n.frameTime += static_cast<uint32_t>(elapsed);
    p.current = p.stack.empty() ? 0 : static_cast<int32_t>(p.stack.back().node);
}

void BeginStep()
{
    if (!Profiler_Recording) return;
    Profiler& p = g_prof;
    // Taken before Begin; the cost of Begin goes into overhead and so drops out again in EndStep.
    p.stepStart = g_now() - p.overhead;
    p.stepTime = 0;
    Begin(6, kStepScope);
}

void EndStep()
{
    if (!Profiler_Recording) return;
    Profiler& p = g_prof;
    End();
    p.stepTime = static_cast<int32_t>(g_now() - p.overhead - p.stepStart);
    p.stepTotal += p.stepTime;
}

void EndFrame()
{
    Profiler& p = g_prof;
    // Cleared even when recording was switched off during the frame, since WriteDebugBlock sends
    // nothing while it is set.
    p.inFrame = false;
    if (!Profiler_Recording) return;
    p.frameCount += 1;
    int64_t frameTime = g_now() - p.overhead - p.frameStart;
    p.frameTotal += frameTime;
    if (p.sampleMode)
    {
        uint32_t n = static_cast<uint32_t>(p.nodes.size());
        p.samples.push_back(static_cast<uint32_t>(frameTime));
        p.samples.push_back(static_cast<uint32_t>(p.stepTime));
        p.samples.push_back(n);
        if (n > 1)
            for (Node& node : p.nodes)
            {
                p.samples.push_back(SampleKey(node.key));
                p.samples.push_back(node.frameTime);
                // Sibling in the high half, first child in the low half, and -1 becomes 0xFFFF:
                // sibling 5 without a child gives 0x0005FFFF.
                p.samples.push_back((static_cast<uint32_t>(node.nextSibling) & 0xFFFF) << 16 |
                                    (static_cast<uint32_t>(node.firstChild) & 0xFFFF));
                node.frameTime = 0;
            }
    }
    if (p.toFile && p.interval > 0)
    {
        int64_t now = g_now();
        // The first recorded frame only starts the interval, so the first report comes a full
        // interval later.
        if (p.lastDump == 0)
            p.lastDump = now;
        else if (now - p.lastDump > static_cast<int64_t>(p.interval) * 1000000)
        {
            Profiler_Dump();
            p.lastDump = now;
        }
    }
}

// Has to run before Shutdown, which clears the mode and file name tested here.
void Finish()
{
    if (g_prof.started && g_prof.toFile && !g_prof.fileName.empty()) Profiler_Dump();
}

void Shutdown()
{
    if (!g_prof.started) return;
    g_prof = Profiler{};
    Profiler_Recording = false;
}

// Also empties the scope stack, so an End still to come is ignored. Samples are left alone.
void Reset()
{
    Profiler& p = g_prof;
    p.frameCount = 0;
    p.frameTotal = 0;
    p.stepTotal = 0;
    p.periodTotal = 0;
    ResetTree();
}

void WriteDebugBlock(IBuffer* b)
{
    Profiler& p = g_prof;
    // A frame count of 0 stands alone and tells the reader that no totals follow.
    if (p.inFrame || p.frameCount == 0)
    {
        WriteInt(b, eBuffer_S32, 0);
        return;
    }
    WriteInt(b, eBuffer_S32, p.frameCount);
    WriteInt(b, eBuffer_F32, static_cast<double>(p.frameTotal) / 1000.0);
    WriteInt(b, eBuffer_F32, static_cast<double>(p.stepTotal) / 1000.0);
    WriteInt(b, eBuffer_F32, static_cast<double>(p.periodTotal) / 1000.0);
    int n = static_cast<int>(p.nodes.size());
    WriteInt(b, eBuffer_S32, n);
    if (n > 1)
        for (const Node& node : p.nodes)
        {
            WriteInt(b, eBuffer_U32, SampleKey(node.key));
            WriteInt(b, eBuffer_U32, static_cast<uint32_t>(node.calls));
            WriteInt(b, eBuffer_U32, static_cast<uint32_t>(node.total));
            WriteInt(b, eBuffer_S32, node.firstChild);
            WriteInt(b, eBuffer_S32, node.nextSibling);
        }
    if (p.sampleMode)
    {
        WriteInt(b, eBuffer_U32, 1);
        if (!p.samples.empty()) b->WriteBytes(p.samples.data(), 4, static_cast<int>(p.samples.size()));
        // Cleared here because Reset does not touch the samples.
        p.samples.clear();
    }
    else
        WriteInt(b, eBuffer_U32, 0);
    Reset();
}

int NodeCount()
{
    return static_cast<int>(g_prof.nodes.size());
}

// The pointer lasts only until the tree grows or is reset.
const Node* GetNode(int index)
{
    if (index < 0 || index >= NodeCount()) return nullptr;
    return &g_prof.nodes[static_cast<size_t>(index)];
}

int FrameCount()
{
    return g_prof.frameCount;
}
} // namespace CProfiler

void Profiler_Dump()
{
    Profiler& p = g_prof;
    DebugConsole->Output("Dumping profile data to %s\n", p.fileName.c_str());
    TDiskWork disk;
    // The save area may not exist yet: the first dump can come before any save.
    if (p.inSaveArea && !p.fileName.empty()) File_CreateParentDirectories(p.fileName.c_str());
    TReplaceFile file;
    FILE* f = file.Open(p.fileName.c_str(), "w") ? file.Stream() : nullptr;
    if (f == nullptr)
    {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    BuildCodeNames();

    struct Row
    {
        uint32_t key;
        uint64_t calls;
        uint64_t total;
    };
    std::vector<Row> rows;
    std::unordered_map<uint32_t, size_t> byKey;
    // Starts at 1 to skip the root. Nodes with the same key are merged, so 100 microseconds under
    // one parent and 40 under another print as one row of 140.
    for (size_t i = 1; i < p.nodes.size(); ++i)
    {
        const CProfiler::Node& n = p.nodes[i];
        auto found = byKey.find(n.key);
        if (found == byKey.end())
        {
            byKey.emplace(n.key, rows.size());
            rows.push_back(Row{n.key, n.calls, n.total});
        }
        else
        {
            rows[found->second].calls += n.calls;
            rows[found->second].total += n.total;
        }
    }
    // Stable, so rows with equal totals keep the order in which their scopes first appeared.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total; });

    const char* game = g_ProfilerHooks.gameFile != nullptr ? g_ProfilerHooks.gameFile() : nullptr;
    const char* platform = kPlatformType < 16 ? kPlatformNames[kPlatformType] : "?";
    double frames = p.frameCount;
    double frameMs = static_cast<double>(p.frameTotal) / 1000.0;
    double stepMs = static_cast<double>(p.stepTotal) / 1000.0;
    Print(f, "%s (%s)\n", game != nullptr ? game : "", platform);
    Print(f, "%-30s %d", "Frame Count:", p.frameCount);
    Print(f, "%-30s %d", "Frame total ms:", static_cast<int>(frameMs));
    Print(f, "%-30s %.2f", "Average frame time(ms):", frameMs / frames);
    Print(f, "%-30s %.2f", "Average step time(ms):", stepMs / frames);
    Print(f, "%s", "");
    Print(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Row& r : rows)
    {
        // Example: 32000 microseconds in 8 calls over 2 frames print as 16.000 per frame, 4.000
        // per call and 4.000 calls per frame.
        double ms = static_cast<double>(r.total) / 1000.0;
        Print(f, "%-50s %-12.3f %-12.3f %.3f", NodeName(r.key).c_str(), ms / frames,
              ms / static_cast<double>(r.calls), static_cast<double>(r.calls) / frames);
    }
    file.Commit();
}
