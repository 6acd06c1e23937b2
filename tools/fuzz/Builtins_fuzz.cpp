// libFuzzer target: every registered built-in function, called from a game
// file with argument counts and kinds chosen by the input (reals, 64-bit and
// 32-bit integers, texts, arrays, undefined, pointers, results of earlier
// calls), so that the handlers run under the sanitizers. The input spells
// calls (Fuzz_Builtins.h); each is assembled into the create, step or draw
// event of an object and an instance of its own, in a room with a sprite, a
// background, a sound, a path and a time line, written as a game file (and
// its debug information) with the test-support writer, code entries named as
// the game compiler names them, and played by the runner in this process, from its
// start-up to its shutdown, for a few frames. The game plays in a folder of
// its own, which is also its home, save area, temporary and working
// directory; the working directory is the fuzzer's own again once it ends.
//
// Run-time errors end only the event that raised them (as while the debugger
// evaluates an expression), so the other calls still run after a refused one.
#include "Fuzz_Builtins.h"
#include "Fuzz_Support.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Priority.h"
#include "DS/DS_Stack.h"
#include "DS/DS_Table.h"
#include "Animation/Animation_Skeleton.h"
#include "Debug/Debug_Services.h"
#include "Debug/Debug_Profiler.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Window/Window.h"
#include "IO/IO_Input.h"
#include "Physics/Physics_Services.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Time.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Game.h"
#include "Run/Run_Main.h"
#include "Run/Run_Mainloop.h"
#include "Run/Run_State.h"
#include "Run/Run_Startup.h"
#include "Sound/Sound_Hardware.h"
#include "Zentravik.h"
#include "support/GameFileObjects.h"
#include "support/GameFileSprites.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Path.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Sound.h"
#include "support/Test_Assembler.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zktest;

namespace
{
std::vector<fuzz::Builtin> g_Table;
std::string g_Folder;
// The folder the fuzzer started in: each game goes back to it when it ends.
std::filesystem::path g_StartFolder;
// The command line with every path made absolute (see AbsolutePaths).
std::vector<std::string> g_Arguments;
std::vector<char*> g_ArgumentPointers;

constexpr int kMaxCalls = 48;
constexpr int kFrames = 4;

const double kReals[] = {0,
                         1,
                         -1,
                         2,
                         3,
                         4,
                         7,
                         10,
                         16,
                         32,
                         64,
                         100,
                         255,
                         256,
                         0.5,
                         -0.5,
                         0.25,
                         1.5,
                         3.14159,
                         1e-9,
                         1000,
                         65535,
                         65536,
                         100000,
                         100001,
                         100002,
                         200000,
                         200001,
                         500000,
                         1e6,
                         1e9,
                         -1e9,
                         2147483647.0,
                         2147483648.0,
                         -2147483648.0,
                         -2147483649.0,
                         4294967295.0,
                         4294967296.0,
                         9007199254740993.0,
                         1e18,
                         -1e18,
                         1e300,
                         -1e300,
                         5e-324,
                         -0.0,
                         -2,
                         -3,
                         -4,
                         -5,
                         -6,
                         -100,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(),
                         0.1,
                         45,
                         90,
                         180,
                         360,
                         720,
                         16777215,
                         8,
                         5};
const int64_t kInt64s[] = {0,
                           1,
                           -1,
                           2,
                           100001,
                           4294967295,
                           4294967296,
                           -4294967296,
                           2147483647,
                           2147483648,
                           -2147483648LL - 1,
                           9007199254740993LL,
                           INT64_MAX,
                           INT64_MIN,
                           INT64_MAX - 1,
                           1000};
const char* const kTexts[] = {
    "",
    "a",
    "abc",
    "0",
    "1",
    "12.5",
    "-3",
    "1e400",
    "nan",
    "x y",
    "a.txt",
    "sub\\b.ini",
    "save.dat",
    "#",
    "a#b",
    "\\#",
    "{\"a\":1}",
    "[1,2]",
    "{}",
    "spr0",
    "bg0",
    "snd0",
    "path0",
    "timeline0",
    "obj0",
    "obj1",
    "room0",
    "room1",
    "fz_none",
    "Section",
    "key",
    "\xc3\xa9\xe2\x82\xac",
    "%s%d%n",
    "\n",
    "\t",
    "0x10",
    "true",
    "undefined",
    "*.txt",
    "*",
    "Arial",
    "image.png",
    "sound.wav",
    "music.ogg",
    "text.json",
    "ffffffff",
    "Script.fz_none",
    ("a long text that runs on well past the lengths that small fixed buffers hold and keeps going for "
     "a while longer still, with words, blanks and a # or two # to be sure it is long enough")};
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 _#";

// The input, read front to back; past its end every byte is 0.
struct Reader
{
    const uint8_t* p;
    size_t left;
    uint8_t Byte()
    {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint64_t Bytes(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(Byte()) << (8 * i);
        return v;
    }
};

std::string Quoted(const std::string& text)
{
    std::string q = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            q += '\\', q += c;
        else if (c == '\n')
            q += "\\n";
        else if (c == '\t')
            q += "\\t";
        else
            q += c;
    }
    return q + "\"";
}

std::string RealText(double d)
{
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%a", d);
    return text;
}

// The listing that pushes one argument (a value on the stack).
std::string PushArgument(Reader& in)
{
    const int kind = in.Byte() % fuzz::ARG_KINDS;
    switch (kind)
    {
        case fuzz::ARG_REAL:
            return "push.d " + RealText(kReals[in.Byte() % std::size(kReals)]) + "\nconv.d.v\n";
        case fuzz::ARG_REAL_BITS:
        {
            const uint64_t bits = in.Bytes(8);
            double d;
            std::memcpy(&d, &bits, 8);
            return "push.d " + RealText(d) + "\nconv.d.v\n";
        }
        case fuzz::ARG_INT64:
            return "push.l " + std::to_string(kInt64s[in.Byte() % std::size(kInt64s)]) + "\nconv.l.v\n";
        case fuzz::ARG_INT64_BITS:
            return "push.l " + std::to_string(static_cast<int64_t>(in.Bytes(8))) + "\nconv.l.v\n";
        case fuzz::ARG_INT32:
            return "push.i " + std::to_string(static_cast<int32_t>(in.Bytes(4))) + "\nconv.i.v\n";
        case fuzz::ARG_TEXT:
            return "push.s " + Quoted(kTexts[in.Byte() % std::size(kTexts)]) + "\nconv.s.v\n";
        case fuzz::ARG_TEXT_BYTES:
        {
            std::string text;
            for (int n = in.Byte() % 33; n > 0; --n)
                text += kAlphabet[in.Byte() % (sizeof kAlphabet - 1)];
            return "push.s " + Quoted(text) + "\nconv.s.v\n";
        }
        case fuzz::ARG_ARRAY:
            return "push.v global.fz_a" + std::to_string(in.Byte() % 3) + "\n";
        case fuzz::ARG_UNDEFINED:
            // A script that returns nothing gives undefined through script_execute.
            return "push.e 0\nconv.i.v\ncall.i script_execute 1\n";
        case fuzz::ARG_RESULT:
            return "push.v global.fz_r" + std::to_string(in.Byte() % 8) + "\n";
        default:
        {
            // Pointers come from the functions that give them: the window's
            // handle, a texture's and a missing buffer's address (null).
            static const char* const kPointers[] = {
                "call.i window_handle 0\n",
                "push.e 0\nconv.i.v\npush.e 0\nconv.i.v\ncall.i sprite_get_texture 2\n",
                "push.e -1\nconv.i.v\ncall.i buffer_get_address 1\n",
            };
            return kPointers[in.Byte() % std::size(kPointers)];
        }
    }
}

// A call: the event it runs in (0 create, 1 step, 2 draw), its listing and
// the source line that stands for it in the debug information.
struct Call
{
    int event;
    std::string listing;
    std::string line;
};

// A program: the settings, the globals' set-up, and each call. Each call has
// an object and an instance of its own, so a call that ends its event with an
// error leaves the others to run.
struct Program
{
    bool audioEngine = false;
    bool physicsRoom = false;
    std::string setup;
    std::vector<Call> calls;
};

Program ReadProgram(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    Program p;
    const uint8_t settings = in.Byte();
    p.audioEngine = (settings & 1) != 0;
    p.physicsRoom = (settings & 2) != 0;
    // Every result slot starts at 0; three arrays: reals, a two-dimensional
    // mix of kinds, one text.
    for (int i = 0; i < 8; ++i)
        p.setup += "push.e 0\npop.v.i global.fz_r" + std::to_string(i) + "\n";
    p.setup +=
        "push.d 1.5\npush.e 0\npop.v.d global.fz_a0[]\npush.e 7\npush.e 1\npop.v.i global.fz_a0[]\n"
        "push.d -2\npush.e 2\npop.v.d global.fz_a0[]\n"
        "push.e 3\npush.e 0\npop.v.i global.fz_a1[]\npush.s \"cell\"\npush.i 32001\npop.v.s global.fz_a1[]\n"
        "push.l 4294967296\npush.i 64002\npop.v.l global.fz_a1[]\n"
        "push.s \"only\"\npush.e 0\npop.v.s global.fz_a2[]\n";
    for (int n = 0; n < kMaxCalls && in.left > 0; ++n)
    {
        const int index = static_cast<int>(in.Bytes(2) % g_Table.size());
        const fuzz::Builtin& f = g_Table[static_cast<size_t>(index)];
        const uint8_t where = in.Byte();
        const uint8_t countByte = in.Byte();
        int count = f.argumentCount;
        if (count < 0)
            count = countByte % 17;
        else if ((countByte & 7) == 3)
            count += 1 + (countByte >> 3) % 3;
        else if ((countByte & 7) == 7)
            count = (countByte >> 3) % (count + 1);
        std::string call;
        for (int a = 0; a < count; ++a)
            call += PushArgument(in);
        call += "call.i " + f.name + " " + std::to_string(count) + "\n";
        const int slot = (where >> 2) & 7;
        call += slot == 0 ? "popz.v\n" : "pop.v.v global.fz_r" + std::to_string(slot) + "\n";
        p.calls.push_back(
            {(where & 3) == 3 ? 0 : where & 3, call, f.name + "(" + std::to_string(count) + " arguments);"});
    }
    return p;
}

// The debug information of the game being written, by code index: each
// code's source names it in a "#line" directive, so an error report finds
// the code's name (and an object code's action number) there.
std::vector<CodeDebugInfo> g_Debug;

// Assembles a listing into a new code entry with its references and its
// debug information (the source line is what the report quotes).
int AddCode(GameFileWriter& w, AsmContext& ctx, const std::string& name, const std::string& listing,
            const std::string& line)
{
    AsmResult a = Assemble(listing, ctx);
    if (!a.ok)
    {
        std::fprintf(stderr, "builtins fuzz: the listing of %s does not assemble: %s\n%s", name.c_str(),
                     a.error.c_str(), listing.c_str());
        std::abort();
    }
    const uint32_t index = w.AddCode(name, a.words());
    for (const AsmReference& r : a.variables)
        w.VariableRef(r.name, index, r.offset);
    for (const AsmReference& r : a.functions)
        w.FunctionRef(r.name, index, r.offset);
    if (g_Debug.size() <= index) g_Debug.resize(index + 1);
    const std::string head = "// " + name + "\n#line " + name + " 1\n";
    g_Debug[index] = CodeDebugInfo{head + line + "\n", {{0, static_cast<int32_t>(head.size())}}};
    return static_cast<int>(index);
}

std::vector<uint8_t> WriteGame(const Program& p)
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.gameName = "FuzzGame";
    h.width = 320;
    h.height = 240;
    h.lastInstanceId = 100002 + static_cast<int32_t>(p.calls.size());
    h.roomOrder = {0, 1};
    w.AddHeader(h);
    GameOptionsInfo o;
    if (p.audioEngine) o.flags |= 0x4;
    w.AddOptions(o);
    AddSoundChunks(w, {{"snd0", 0, 1.0f, ".wav", ToneWav(0.02)}});
    w.AddTexturePages({0});
    std::vector<uint32_t> pixels(16, 0xFF20A040u);
    w.AddTextures({{0, PngFromPixels(4, 4, pixels)}});
    SpriteInfo sprite = SpriteFromRows("spr0", {"##..", "####", ".##.", "..##"});
    sprite.pages = {0};
    AddSprites(w, {sprite});
    AddBackgrounds(w, {BackgroundInfo{"bg0", 0, 0, 1, 0}});
    AddPaths(w, {PathInfo{true, "path0", 0, 0, 4, {{0, 0, 100}, {40, 10, 50}, {10, 30, 100}}}});

    AsmContext ctx;
    ctx.scripts = {"fz_none"};
    ctx.resolveVariable = [](const std::string&) { return 100000; }; // given by the loader's patching
    ctx.resolveFunction = [](const std::string& name)
    {
        for (size_t i = 0; i < g_Table.size(); ++i)
            if (g_Table[i].name == name) return static_cast<int>(i);
        std::fprintf(stderr, "builtins fuzz: %s is not a callable function\n", name.c_str());
        std::abort();
        return -1;
    };
    ctx.resolveString = [&w](const std::string& text) { return static_cast<int>(w.StringIndex(text)); };
    g_Debug.clear();
    const int none = AddCode(w, ctx, "Script.fz_none", "exit.i\n", "exit;");
    const int moment =
        AddCode(w, ctx, "Timeline.timeline0.0", "push.e 1\npop.v.i self.fz_moment\n", "fz_moment = 1;");
    AddTimeLines(w, {TimeLineInfo{true, "timeline0", {{0, moment}}}});
    ChunkBuilder& scripts = w.AddChunk("SCPT");
    scripts.U32(1);
    scripts.LocalRef(8);
    scripts.StringRef("fz_none");
    scripts.U32(static_cast<uint32_t>(none));

    // Object 0 sets the globals up (its instance is created first), object 1
    // is a solid one with the sprite, then an object for each call.
    std::vector<std::optional<ObjectInfo>> objects(2);
    objects[0] = ObjectInfo{};
    objects[0]->name = "fz_setup";
    objects[0]->events = {{0, 0, AddCode(w, ctx, "ztl_Object_fz_setup_Create_0", p.setup, "setup();")}};
    objects[1] = ObjectInfo{};
    objects[1]->name = "fz_solid";
    objects[1]->spriteField = 0;
    objects[1]->solid = 1;
    RoomInfo first;
    first.name = "room0";
    first.width = 320;
    first.height = 240;
    first.speed = 60;
    first.physics = p.physicsRoom;
    first.instances = {RoomInstanceInfo{10, 10, 0, 100001}, RoomInstanceInfo{40, 30, 1, 100002}};
    static const int kEventTypes[] = {0, 3, 8}; // create, step, draw
    for (size_t i = 0; i < p.calls.size(); ++i)
    {
        const std::string name = "fz_call" + std::to_string(i);
        const Call& c = p.calls[i];
        const int type = kEventTypes[c.event];
        static const char* const kEventNames[] = {"Create", "Step", "Draw"};
        ObjectInfo o;
        o.name = name;
        o.events = {
            {type, 0,
             AddCode(w, ctx, "ztl_Object_" + name + "_" + kEventNames[c.event] + "_0", c.listing, c.line)}};
        objects.push_back(o);
        const int k = static_cast<int>(i);
        first.instances.push_back(RoomInstanceInfo{(k * 37) % 300, (k * 23) % 220,
                                                   static_cast<int32_t>(objects.size() - 1), 100003 + k});
    }
    AddObjects(w, objects);
    RoomInfo second;
    second.name = "room1";
    second.width = 200;
    second.height = 100;
    AddRooms(w, {first, second});
    w.AddCodeChunks();
    return w.Build();
}

// Destroys every data structure the game left: they outlive a game in the
// runner, and each input starts with none.
template <typename T> void FreeTable(DsTable<T>& t)
{
    for (int32_t i = 0; i < t.count; ++i)
    {
        delete t.slots[i];
        t.slots[i] = nullptr;
    }
    t.count = 0;
    t.filledBelow = 0;
}

void FreeDataStructures()
{
    for (int32_t i = 0; i < g_DsMaps.count; ++i)
        DsMap_DestroyIndex(i);
    for (int32_t i = 0; i < g_DsLists.count; ++i)
        DsList_DestroyIndex(i);
    FreeTable(g_DsMaps);
    FreeTable(g_DsLists);
    FreeTable(g_DsStacks);
    FreeTable(g_DsQueues);
    FreeTable(g_DsGrids);
    FreeTable(g_DsPriorities);
}

// One run of the game file, as the process entry runs one: start-up, a few
// frames, the end of the game and the shutdown.
void Play(const std::string& gameFile)
{
    CommandLine_Set({"-game", gameFile});
    g_RestartRequested = false;
    ParseCommandLine(g_CommandLine);
    if (!PreInitRunner()) return;
    {
        fuzz::UntrustedRun untrusted;
        StartUpRunner();
        for (int frame = 0; g_Running && frame < kFrames; ++frame)
        {
            g_FrameClock.frameSync = false;
            IO_CopyPendingTouchPoints();
            Mainloop_Process();
            ProcessMessages();
        }
        OS_StopRequested = 0;
        EndGame();
    }
    EndRun();
    g_Running = false;
}

// A game plays in its own folder, and a sanitizer report ends the process
// there: the fuzzer then writes the failing input by its artifact prefix, so a
// relative prefix (or none) would put it in the game's folder, which is
// removed. The corpus folders and the artifact paths become absolute before
// the fuzzer reads its flags, and a missing prefix becomes the start folder.
void AbsolutePaths(int* argc, char*** argv)
{
    const std::string here = g_StartFolder.string() + "/";
    auto absolute = [&](const std::string& path)
    { return !path.empty() && path[0] == '/' ? path : here + path; };
    bool prefixGiven = false;
    g_Arguments.assign(*argv, *argv + *argc);
    for (size_t i = 1; i < g_Arguments.size(); ++i)
    {
        std::string& a = g_Arguments[i];
        if (a.empty()) continue;
        if (a[0] != '-')
            a = absolute(a);
        else
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="})
                if (a.rfind(flag, 0) == 0)
                {
                    const size_t n = std::strlen(flag);
                    a = flag + absolute(a.substr(n));
                    prefixGiven = prefixGiven || flag[1] == 'a';
                }
    }
    if (!prefixGiven) g_Arguments.push_back("-artifact_prefix=" + here);
    for (std::string& a : g_Arguments)
        g_ArgumentPointers.push_back(a.data());
    g_ArgumentPointers.push_back(nullptr);
    *argc = static_cast<int>(g_Arguments.size());
    *argv = g_ArgumentPointers.data();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::Quiet();
    g_StartFolder = std::filesystem::current_path();
    AbsolutePaths(argc, argv);
    char folder[] = "/tmp/zk_builtins_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_Folder = folder;
    std::atexit(
        []
        {
            std::error_code ec;
            std::filesystem::remove_all(g_Folder, ec);
        });
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TEMP"})
        setenv(name, (g_Folder + "/game").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // What the process entry sets up once.
    InstallLayerHooks();
    host::Events_Init();
    g_Table = fuzz::CallableBuiltins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    const std::vector<uint8_t> file = WriteGame(ReadProgram(data, size));
    // A fresh folder for each game: what the last one wrote is gone.
    const std::string home = g_Folder + "/game";
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::filesystem::create_directories(home, ec);
    if (chdir(home.c_str()) != 0) return 0;
    const std::string path = home + "/game.win";
    auto save = [](const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    save(path, file);
    save(home + "/game.zkdebug", DebugInfoFile(g_Debug));
    Play(path);
    FreeDataStructures();
    std::filesystem::current_path(g_StartFolder, ec);
    return 0;
}
