// Whole-game start-up: the real runner on written game files.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Builds the smallest game these tests run to its end: a header, one object and one room whose
// creation code calls game_end. Tests pass a changed header to switch the debugger on, or damage
// the returned bytes.
std::vector<uint8_t> MinimalGame(GameHeaderInfo h = {})
{
    GameFileWriter w;
    w.AddOneRoomHeader(h);
    // One object and one room; the room's creation code ends the game at the
    // end of the first frame.
    ObjectInfo player;
    player.name = "obj_player";
    AddObjects(w, {player}, h.version);
    EnsureRunnerNames();
    GameCodeCompiler cc(w);
    EXPECT_EQ(cc.Compile("ztl_Room_room0_Create", "lives = 3; game_end();"), 0) << cc.Error();
    RoomInfo room;
    room.name = "room0";
    // The room refers to its creation code by index, and the code compiled just above is the first
    // entry.
    room.code = 0;
    AddRooms(w, {room});
    w.AddCodeChunks();
    w.StringIndex("Hello");
    return w.Build();
}

// Checks that the lines appear in this order in the text.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    // The search position only moves forward, and other text may stand between the expected lines.
    size_t at = 0;
    for (const std::string& l : lines)
    {
        size_t p = text.find(l, at);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // check.
        ASSERT_NE(p, std::string::npos) << "missing or out of order: [" << l << "]\n--- console:\n" << text;
        // Moving past the whole match makes a repeated entry need its own occurrence. "game.win\n"
        // is listed twice in the start-up test and so must be printed twice.
        at = p + l.size();
    }
}

// Looks for the name AddressSanitizer prints in its reports and for the "runtime error" wording of
// the undefined behaviour sanitizer. A run that had to be stopped for taking too long fails here
// as well.
void ExpectNoSanitizerReport(const RunResult& r)
{
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
    EXPECT_FALSE(r.timedOut);
}
} // namespace

TEST(Startup, MinimalGameWalksEveryPhase)
{
    RunResult r = RunGame(MinimalGame());
    ExpectNoSanitizerReport(r);
    // The room's creation code ends the game, so a clean exit also shows that this code ran.
    EXPECT_EQ(r.exitCode, 0) << r.console;
    ExpectInOrder(r.console, {
                                 "RunnerLoadGame: ",
                                 "game.win\n",
                                 "####!!!!$$$$$$ pwd - ",
                                 "RunnerLoadGame() - ",
                                 "game.win\n",
                                 "Checking if INIFile ",
                                 "/options.ini Exists\n",
                                 "!!!!No INI File ",
                                 "Reading File ",
                                 "Loaded File ",
                                 "IFF wad found\n",
                                 "Get Resolution\n",
                                 "Get Header Information\n",
                                 "InitZTLFunctions\n",
                                 "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D.."
                                 "Particle..Misc..DS..Sound.."
                                 "Physics..Gamepad..",
                                 "GAMEPAD: 4 axis values (last) at 0x",
                                 "Buffers..Networking..Shaders..InitPushFunctions...Vuzo..Fini\n",
                                 "Code_Load()\n",
                                 "VARI_Load()\n",
                                 "ID_STRG\n",
                                 "Create Window\n",
                                 "Init Graphics\n",
                                 "GR_D3D_Init()\n",
                                 "Background_InitTextures()\n",
                                 "Sprite_InitTextures()\n",
                                 "Font_InitTextures()\n",
                                 "IO Init\n",
                                 "Process Messages\n",
                                 "Start Frame\n",
                                 "Part Create Textures\n",
                                 "Debug Init Remote Interface\n",
                                 "VM Init\n",
                                 "Create Score Form\n",
                                 "Create Load Form\n",
                                 "Create Error Form\n",
                                 "Do The Work\n",
                                 "LoadGameData()\n",
                                 "initialise everything!\n",
                                 "Process Chunk: GEN8   132\n",
                                 "Process Chunk: OPTN   ",
                                 "Process Chunk: OBJT   ",
                                 "Process Chunk: ROOM   ",
                                 "Process Chunk: CODE   ",
                                 "Process Chunk: VARI   12\n",
                                 "Process Chunk: FUNC   12\n",
                                 "Process Chunk: STRG   ",
                                 "PrepareGame()\n",
                                 "Extension_Prepare() \n",
                                 "Code_Constant_Prepare() \n",
                                 "Script_Prepare() \n",
                                 "TimeLine_Prepare() \n",
                                 "Object_Prepare() \n",
                                 "Room_Prepare() \n",
                                 "Sound_Prepare() \n",
                                 "InitGraphics() \n",
                                 "Finished PrepareGame() \n",
                                 "Run_Start\n",
                             });
    // The default header leaves the debugger disabled, so the server must not be mentioned at all.
    EXPECT_EQ(r.console.find("Start debug server"), std::string::npos);
}

TEST(Startup, GameBuiltForTheDebuggerStartsTheServerAndWaits)
{
    GameHeaderInfo h;
    h.debugDisabled = 0;
    RunOptions o;
    // Port 0 lets the system choose a free port, so test runs side by side do not compete for one.
    o.environment["ZK_DEBUG_PORT"] = "0";
    // It waits for a debugger that never comes. Once it says so it is watched
    // a little longer, in which it must not go on (the game would end in its
    // first frame), and then ended; however slowly the line comes, the run
    // waits for it.
    std::chrono::steady_clock::time_point said{};
    // The callback is called repeatedly with the console text so far: true keeps the run going,
    // false ends the watch.
    o.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("...Waiting for debugger to connect...\n") == std::string::npos) return true;
        const auto now = std::chrono::steady_clock::now();
        // A default time point stands for "not seen yet". The first call that finds the line
        // stores the time, and later calls measure from it.
        if (said == std::chrono::steady_clock::time_point{}) said = now;
        // The 500 milliseconds count from the moment the line was seen, not from the start of the
        // process, so a slow start does not shorten the watch.
        if (now - said < std::chrono::milliseconds(500)) return true;
        // SIGKILL cannot be caught, so the process has no chance to exit with a code of its own.
        kill(pid, SIGKILL);
        return false;
    };
    RunResult r = RunGame(MinimalGame(h), o);
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_FALSE(r.timedOut) << r.console;
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137. A
    // game that had gone on would have exited with 0 before the kill.
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.console; // still waiting when it was ended
    ExpectInOrder(r.console, {"VM Init\n", "Start debug server\n", "Debug server port ", "Do The Work\n",
                              "...Waiting for debugger to connect...\n"});
    EXPECT_EQ(r.console.find("Failed to create debug server"), std::string::npos) << r.console;
    EXPECT_NE(r.output.find("Start debug server\n"), std::string::npos); // the release console
}

TEST(Startup, DebugServerThatCannotListenLetsTheGameRun)
{
    // The port is taken: the game runs without the debugger.
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port is left at zero, so bind takes any free one; getsockname below then tells which
    // port it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The socket really listens and stays open until the run is over, so the runner finds the port
    // in use for the whole of its start-up.
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
    GameHeaderInfo h;
    h.debugDisabled = 0;
    RunOptions o;
    // The port in the address is in network byte order and has to be converted before it is
    // written as text.
    o.environment["ZK_DEBUG_PORT"] = std::to_string(ntohs(a.sin_port));
    RunResult r = RunGame(MinimalGame(h), o);
    close(taken);
    ExpectNoSanitizerReport(r);
    ExpectInOrder(r.console,
                  {"VM Init\n", "Start debug server\n", "Failed to create debug server\n", "Do The Work\n"});
    // With no server there is nothing to wait for, so the game must reach its end without printing
    // the waiting line.
    EXPECT_EQ(r.console.find("Waiting for debugger"), std::string::npos);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Startup, UnknownChunkFailsTheLoad)
{
    GameFileWriter w;
    w.AddHeader();
    // The number in the expected message is the chunk name read as a 32-bit integer: four times
    // 0x58, the letter X, is 0x58585858, or 1482184792.
    w.AddRawChunk("XXXX", {0, 0, 0, 0});
    // A known chunk after the unknown one shows that the loader goes on through the file and
    // reports the failure at the end.
    w.AddOptions();
    RunResult r = RunGame(w.Build());
    ExpectNoSanitizerReport(r);
    ExpectInOrder(r.console, {"Process Chunk: XXXX   4\n", "unknown Chunk XXXX:1482184792\n",
                              "Process Chunk: OPTN", "Failed to load the game\n"});
    // The failed load must stop before any of the game is prepared.
    EXPECT_EQ(r.console.find("PrepareGame()"), std::string::npos);
    EXPECT_NE(r.exitCode, 0);
}

TEST(Startup, UnknownFunctionEndsTheProcess)
{
    GameFileWriter w;
    w.AddHeader();
    uint32_t code = w.AddCode("c", {0x44000000u | 0x00020000u, 0, 0});
    // The reference ties a name that no function has to the code entry just added, so the load
    // fails while it resolves function names.
    w.FunctionRef("no_such_function", code, 0);
    RunResult r = RunGame(w.Build());
    ExpectNoSanitizerReport(r);
    EXPECT_NE(r.console.find("Error on load\nUnable to find function no_such_function\n"), std::string::npos)
        << r.console;
    // The message has to reach the process output as well as the console.
    EXPECT_NE(r.output.find("Unable to find function no_such_function"), std::string::npos);
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Startup, MissingGameFileExitsOne)
{
    // The directory is made here because its path is needed both for the argument and for the
    // expected message.
    TempDir dir;
    // Run a file name that is not there: write the game under another name.
    RunResult r = RunGameIn(
        dir, {}, RunOptions{.extraArgs = {"-game", dir.Path() + "/absent.win"}, .gameName = "present.win"});
    ExpectNoSanitizerReport(r);
    // The game was written as present.win, so the run can only fail this way if the -game argument
    // decides which file is opened.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.console.find("FAILED to load File "), std::string::npos) << r.console;
    // Headless the failure line alone says it (the box is for a display).
    EXPECT_NE(r.console.find("zentravik: unable to read the game file " + dir.Path() +
                             "/absent.win: No such file or directory\n"),
              std::string::npos)
        << r.console;
}

TEST(Startup, MalformedFilesExitNonZeroWithoutSanitizerReports)
{
    std::vector<uint8_t> good = MinimalGame();
    // Each pair gives where a chunk's data starts in the good file and how long it is. The edits
    // below count their offsets from that start, and the positions hold for the copies because
    // every copy begins as the same bytes.
    uint32_t codeAt, codeSize, variAt, variSize, strgAt, strgSize, optnAt, optnSize;
    ASSERT_TRUE(FindChunk(good, "CODE", &codeAt, &codeSize));
    ASSERT_TRUE(FindChunk(good, "VARI", &variAt, &variSize));
    ASSERT_TRUE(FindChunk(good, "STRG", &strgAt, &strgSize));
    ASSERT_TRUE(FindChunk(good, "OPTN", &optnAt, &optnSize));
    struct Case
    {
        const char* what;
        // Part of the message the console must show, so that a case passes only when the file is
        // refused for the intended reason.
        const char* message;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto edit = [&](const char* what, const char* message, auto change)
    {
        // Every case starts again from the good file, so it carries its own damage and nothing
        // from the case before.
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, message, b});
    };
    // The word at offset 4 holds the container's size; adding 4 makes it claim more bytes than the
    // file has.
    edit("FORM size word", "does not match the file length",
         [](auto& b) { WriteU32(b, 4, ReadU32(b, 4) + 4); });
    // Six bytes are cut from the end and the container size is corrected to match. The size check
    // then passes, and the fault has to be found in the last chunk, which now runs past the end.
    edit("truncated chunk", "past the end of the file",
         [](auto& b)
         {
             b.resize(b.size() - 6);
             WriteU32(b, 4, (uint32_t)b.size() - 8);
         });
    // The word after the count is the offset of string 0, and it now points far beyond the file.
    edit("string offset outside", "STRG: string 0", [&](auto& b) { WriteU32(b, strgAt + 4, 0x7FFFFFF0); });
    // The count is chosen to catch careless arithmetic: 0x40000000 times 4 is 2 to the 32nd, which
    // is 0 in 32 bits and would pass a simple size comparison.
    edit("code count", "CODE: table", [&](auto& b) { WriteU32(b, codeAt, 0x40000000); });
    edit("variable reference", "outside the code", [&](auto& b) { WriteU32(b, variAt + 8, 12); });
    // A count just below 2 to the 32nd, for which a 32-bit size calculation would wrap round to a
    // small number.
    edit("variable count", "VARI", [&](auto& b) { WriteU32(b, variAt + 4, 0xFFFFFFF0u); });
    edit("option constants", "OPTN", [&](auto& b) { WriteU32(b, optnAt + 60, 0x10000000); });
    edit("not a game file", "not a FORM container", [](auto& b) { b.assign(100, 'x'); });
    // A file of no bytes has to be refused with the same message as foreign data, without reading
    // a header that is not there.
    edit("empty file", "not a FORM container", [](auto& b) { b.clear(); });
    for (const Case& c : cases)
    {
        RunResult r = RunGame(c.bytes);
        ExpectNoSanitizerReport(r);
        EXPECT_NE(r.exitCode, 0) << c.what << "\n" << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << c.what << "\n" << r.console;
        // Whatever the damage, the load must be refused before the game starts to run.
        EXPECT_EQ(r.console.find("Run_Start"), std::string::npos) << c.what;
    }
}

TEST(Startup, OptionsIniAndDebugFileBesideTheGame)
{
    GameFileWriter d;
    ChunkBuilder& dbgi = d.AddChunk("DBGI");
    dbgi.U32(1);
    // Reserves a word for an offset, which the next line fills with the position of the data that
    // follows. The chunk is then four words long, the 16 bytes that the console line below
    // reports.
    uint32_t slot = dbgi.LocalRefSlot();
    dbgi.SetLocalRef(slot, dbgi.Pos());
    dbgi.U32(1).U32(3);
    std::vector<uint8_t> debug = d.Build();

    RunOptions o;
    // The debugger address is given as one value and split at the colon, so address and port
    // appear separately in the console line.
    o.extraFiles["options.ini"] = "[DEFAULT]\nOrientPortrait=0\ndebugIP=192.168.1.20:6510\n";
    // Building the string from a range keeps the zero bytes, at which a C string would end.
    o.extraFiles["game.zkdebug"] = std::string(debug.begin(), debug.end());
    RunResult r = RunGame(MinimalGame(), o);
    ExpectNoSanitizerReport(r);
    EXPECT_EQ(r.exitCode, 0);
    ExpectInOrder(r.console, {"Checking if INIFile ", "debugIP=192.168.1.20 Port=6510\n",
                              "Process Chunk: DBGI   16\n", "Reading File "});
    EXPECT_EQ(r.console.find("!!!!No INI File"), std::string::npos);

    // The debug file is optional: a damaged, foreign or empty one is read as absent.
    std::vector<uint8_t> damaged = debug;
    // The chunk's four words end the file, so the offset word takes up the twelfth to the ninth
    // byte from the end. Changing its first and last bytes makes it point far outside the file.
    damaged[damaged.size() - 12] = 0xFF;
    damaged[damaged.size() - 9] = 0x7F;
    for (const std::string& bytes :
         {std::string(damaged.begin(), damaged.end()), std::string("not a FORM file"), std::string()})
    {
        o.extraFiles["game.zkdebug"] = bytes;
        RunResult bad = RunGame(MinimalGame(), o);
        ExpectNoSanitizerReport(bad);
        EXPECT_EQ(bad.exitCode, 0) << bad.console;
        // The game still runs to its normal end; the damaged debug file is only noted on the
        // console.
        EXPECT_NE(bad.console.find("game.zkdebug is damaged and is not used\n"), std::string::npos)
            << bad.console;
        // The note about the debug file must stay out of the process output.
        EXPECT_EQ(bad.output.find("zkdebug"), std::string::npos) << bad.output;
    }
}

TEST(Startup, GameFileNamedInAnotherCaseIsFoundInTheGameFolder)
{
    RunOptions o;
    o.extraArgs = {"-game", "GAME.WIN"}; // the file is game.win; the later switch wins
    RunResult r = RunGame(MinimalGame(), o);
    ExpectNoSanitizerReport(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The first line shows the name as it was asked for, the second the file that was found. On a
    // case-sensitive file system, opening GAME.WIN as given would fail.
    ExpectInOrder(r.console, {"RunnerLoadGame: ", "GAME.WIN\n", "RunnerLoadGame() - ", "/game.win\n",
                              "Loaded File ", "Run_Start\n"});
}
