// The process's main file: the process entry (main), the restart loop around
// one run of a game, the initialisation that does not depend on the game, and
// the shutdown sequence.
#include "Animation/Animation_Skeleton.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Constant.h"
#include "Object/Object_Class.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Load.h"
#include "Room/Room_Table.h"
#include "Timeline/Timeline_Class.h"
#include "Zentravik.h"
#include "Host/OS/ProcessDump.h"
#include <strings.h>
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Vertex.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Game.h"
#include "Run/Run_Main.h"
#include "Run/Run_Dialog.h"
#include "Run/Run_Error.h"
#include "Run/Run_Window.h"
#include "Run/Run_Save.h"
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_File.h"
#include "Run/Run_Score.h"
#include "Run/Run_Startup.h"
#include "Platform/Platform_File.h"
#include "Run/Run_GameFile.h"
#include "Font/Font_Text.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_StopWatch.h"
#include "Platform/Platform_Time.h"
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_String.h"
#include "Graphics/Graphics_Services.h"
#include "Sprite/Sprite_Services.h"
#include "DS/DS_Services.h"
#include "Sound/Sound_Services.h"
#include "Physics/Physics_Services.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Http.h"
#include "Debug/Debug_Services.h"
#include "Debug/Debug_Remote.h"
#include "Function/Function_Services.h"
#include "Function/Function_File.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Script/Script_Main.h"
#include "Extension/Extension_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Run/Run_Variables.h"
#include "Variable/Variable_List.h"
#include "Host/OS/OS.h"
#include "Host/Window/Window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

bool PreInitRunner()
{
    BuiltinImage_UseCompiledOnDemand();
    Time_Init();
    IO_ClearPendingTouchPoints();
    InitCRCTable();
    Code_InitCompiler();
    Constant_RegisterBuiltins();
    InitOSConstants();
    Constant_SetResourceLookup(CONSTANT_RES_SPRITE, Sprite_Find);
    Constant_SetResourceLookup(CONSTANT_RES_SOUND, Sound_Find);
    Constant_SetResourceLookup(CONSTANT_RES_AUDIO, Audio_FindByName);
    Constant_SetResourceLookup(CONSTANT_RES_BACKGROUND, Background_Find);
    Constant_SetResourceLookup(CONSTANT_RES_FONT, Font_Find);
    Constant_SetResourceLookup(CONSTANT_RES_OBJECT, Object_FindByName);
    Constant_SetResourceLookup(CONSTANT_RES_PATH, Path_FindByName);
    Constant_SetResourceLookup(CONSTANT_RES_TIMELINE, TimeLine_FindByName);
    Constant_SetResourceLookup(CONSTANT_RES_ROOM, Room_FindByName);
    File_InitTempDirectory();
    GR_Draw_Init();
    View_ResetPorts();
    Particle_InitDefaults();
    Run_InitGlobals();
    File_GameRoot = GetGameDirectory;
    File_SaveRoot = GetSaveDirectory;
    File_WorkingRoot = BuiltinVar_WorkingDirectory;
    Sound_PreInit();
    BuiltinVar_RegisterAll();
    Path_PreInit();
    HighScore_Init();
    ProcessMessages();
    return true;
}

void ShutdownRunner()
{
    Constant_FreeAll();
    // A game file refused at start-up leaves nothing in a save area.
    if (Run_GameStarted()) Achievement_SaveCache();
    Debug_ShutdownServer();
    Net_DestroyAll();
    Http_Shutdown();
    Steam_Shutdown();
    // The saves the game asked for are made (not after an error that halted
    // it); then what it still had queued (dialogs, buffer saves and loads)
    // ends with it, undelivered.
    if (!Run_GameHalted()) Buffer_WriteQueuedSaves();
    AsyncRequest_RemoveAll();
    DialogQueue_Reset();
    Buffer_ClearAsyncPending();
    HighScore_SaveIfChanged();
    Function_FreeAll();
    Run_FreeCarryList();
    Run_ClearQueuedLoad();
    Buffer_FreeAll();
    Instance_DeleteAll();
    Object_FreeEventLists();
    Object_FreeAll();
    MPGrid_FreeAll();
    Particle_Shutdown();
    Physics_Shutdown();
    Sprite_Shutdown();
    File_DeleteTempDirectory();
    Shader_FreeAll();
    Graphics_PrintFrameStats();
    Background_Shutdown();
    GR_Texture_Shutdown();
    Script_Shutdown();
    Extension_Shutdown();
    Code_FreeRoomTable();
    Code_FreeTables();
    ArgumentSlots_Free();
    VM_FreeStacks();
    Variable_Shutdown();
    Font_Shutdown();
    GR_Text_FreeDefaultFont();
    Library_FreeInitCode();
    File_CloseAll();
    TimeLine_Shutdown();
    GameFile_Free();
    Runner_FreeStartup();
    Sound_FreeAll();
    VCL_Shutdown();
    CProfiler::Shutdown();
    Model_FreeAll();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    GR_D3D_Shutdown();
    Window_Destroy();
    host::GameWindow_FreeRetired();
    // The quit message posted for the game window goes with the window.
    while (host::Events_Poll() != host::EventKind::None)
    {
    }
}

void BuildRestartCommandLine()
{
    g_ExitGameGiven = false;
    if (g_PendingGameName == nullptr) return;
    // Each name is one token, whatever characters it holds.
    std::vector<std::string> line = {"-game", g_PendingGameName};
    if (g_PendingExitGameName != nullptr)
    {
        line.insert(line.end(), {"-exit", g_PendingExitGameName});
        std::printf("-game %s -exit %s", g_PendingGameName, g_PendingExitGameName);
        g_ExitGameGiven = true;
    }
    CommandLine_Set(std::move(line));
    g_RestartRequested = true;
    ZK_FREE(g_PendingGameName);
    g_PendingGameName = nullptr;
    ZK_FREE(g_PendingExitGameName);
    g_PendingExitGameName = nullptr;
}

void WriteMiniDump(const void* context)
{
    std::printf("Writing dump file MidiDump.dmp\n");
    std::string exe = GetExecutablePath();
    std::string own = exe.substr(exe.find_last_of('/') == std::string::npos ? 0 : exe.find_last_of('/') + 1);
    // Only the runner's own data are kept: the other modules' data are large
    // and say nothing about the game.
    auto keep = [&own](const std::string& base) {
        std::string stem = base.substr(0, base.find('.'));
        if (strcasecmp(stem.c_str(), "Runner") == 0 || strcasecmp(stem.c_str(), "ntdll") == 0 || base == own)
            return true;
        std::printf("Excluding module data sections: %s \n", base.c_str());
        return false;
    };
    std::string error;
    if (!host::ProcessDump_Write("MidiDump.dmp", context, keep, &error))
    {
        std::printf("Failed to write dump file MidiDump.dmp: %s\n", error.c_str());
        return;
    }
    std::printf("Dump file MidiDump.dmp written\n");
}

void InstallLayerHooks()
{
    Runner_InstallHooks();
    Graphics_InstallHooks();
    Skeleton_InstallHooks();
    Debug_InstallHooks();
    Function_InstallHooks();
    Physics_InstallHooks();
    Time_MessagePump = &ProcessMessages;
    OS_MessagePump = &ProcessMessages;
}

void EndRun()
{
    IO_Finish();
    SoundHardware::Quit();
    CProfiler::Finish();
    host::Events_PostQuit();
    ShutdownRunner();
    BuildRestartCommandLine();
    Run_FreeGlobals();
}

int WinMain()
{
    InstallLayerHooks();
    // Caught before the event system starts, which then leaves them to us.
    OS_CatchStopSignals();
    // A display lost before the game can stop on it ends the process at once.
    host::Display_SetEndHandler(
        []
        {
            std::fflush(nullptr);
            _exit(g_ExitCode);
        });
    host::Events_Init();
    bool stopped = false, firstTurn = true;
    do
    {
        g_RestartRequested = false;
        std::string exe = GetExecutablePath();
        size_t cut = exe.find_last_of('/');
        std::string beside = (cut == std::string::npos ? std::string() : exe.substr(0, cut + 1)) + "data.win";
        // The folders the runner works in are the system's paths.
        host::KeepSystemPath(host::CurrentDirectory().c_str());
        host::KeepSystemPath(beside.c_str());
        // Whatever opens there is the game (a named pipe too, never waited on):
        // one that cannot be played is then refused with its reason.
        if (host::OpensForReading(beside.c_str()))
        {
            ZK_FREE(g_GameFileName);
            g_GameFileName = ZK_STRDUP(beside.c_str());
        }
        ParseCommandLine(g_CommandLine);
        if (g_GameFileName != nullptr) CommandLine_SetGameFile(g_GameFileName);
        // The '@' files are moved once, and only those of the game's own folder,
        // once its game file has loaded: a file that is no game moves nothing.
        CommandLine_AskToUnflatten(firstTurn && CommandLine_InGameFolder());
        firstTurn = false;
        if (!PreInitRunner()) break;
        StartUpRunner();
        while (g_Running)
        {
            IO_CopyPendingTouchPoints();
            Mainloop_Process();
            ProcessMessages();
        }
        // A stop request has ended the frame loop: a termination signal or a
        // lost display (no one at the screen), or a quit or window close seen
        // inside a frame. The end events then run whole, whatever requests
        // come meanwhile (EndGame holds them). After an error that ended the
        // game nothing more of it runs (EndGame runs no event then). Either
        // way there is no next game.
        const bool signalled = __atomic_exchange_n(&OS_StopRequested, 0, __ATOMIC_SEQ_CST) != 0;
        stopped = signalled || VM_StopTaken() || Run_GameHalted();
        // A dialog of the end events does not wait for a player who is not
        // at the screen; after a window close it waits as in any frame (a
        // signal that comes meanwhile answers it).
        if (signalled) OS_StopEnding = 1;
        // What a window close left queued is no new request: its quit
        // messages go, and a close a dialog put back behind one (the window
        // goes now, posting one more) is handled as in any frame.
        do
            host::Events_DropQuits();
        while (OS_StopRequested == 0 && ProcessMessages() != 0);
        OS_RunEndEvents(EndGame);
        // A request during the end events (kept while they ran) ends the run too.
        stopped = stopped || VM_StopTaken();
        EndRun();
    } while (g_RestartRequested && !stopped);
    host::Events_Shutdown();
    OS_EndStopWatch();
    return g_ExitCode;
}

// Process entry: keeps the command line in the command-line area and runs the
// restart loop. Programs that build this file around their own entry (the
// builtins fuzz target) define ZK_NO_PROCESS_ENTRY.
#ifndef ZK_NO_PROCESS_ENTRY
namespace
{
const char kUsage[] =
    "Usage: zentravik [switches]\n"
    "Plays a compiled game file: \"data.win\" beside the executable, or the file named with -game.\n"
    "\n"
    "  -game FILE                    play FILE instead of \"data.win\" beside the executable\n"
    "  -debug                        debug mode (only when no game file is known yet)\n"
    "  -trace                        print every script and function call\n"
    "  -ext                          switch off calls into external libraries (each returns 0)\n"
    "  -noerrors                     do not show run-time errors during start-up\n"
    "  -oldexec                      run code compiled at run time through the tree interpreter\n"
    "  -noaudio                      no sound\n"
    "  -inawindow                    start in a window where the game file asks for full screen\n"
    "  -exit FILE, -dir DIR          accepted; the argument is kept and not used\n"
    "  -record FILE, -playback FILE  record input to FILE, or play it back\n"
    "  -steam                        Steam support on\n"
    "  -software, -intel, -vanillaGFX\n"
    "                                graphics-driver workarounds\n"
    "  -audiodebug, -networkdebug    audio debug display; log network packets\n"
    "  -output FILE                  append the release console's text to FILE\n"
    "  -debugoutput FILE             append the debug console's text to FILE\n"
    "  -profiledump FILE N           write a profile to FILE every N seconds (0: at the end);\n"
    "                                a bare name goes to the game's save area\n"
    "  -h, --help                    print this text and exit\n"
    "  --version                     print the runner's name and version and exit\n"
    "\n"
    "Every argument, these switches too, is passed to the game (parameter_count, parameter_string).\n";

// "--help", "-h" and "--version" are answered only as the first argument, so
// that a game keeps every other argument as its own parameter. Returns the
// exit code when the process has nothing more to do (1 when the answer could
// not be written), else -1.
int AnswerInformationSwitch(int argc, char** argv)
{
    if (argc < 2) return -1;
    const std::string first = argv[1];
    if (first == "--help" || first == "-h")
        std::fputs(kUsage, stdout);
    else if (first == "--version")
        std::printf("Zentravik runner %s\n", ZK_VERSION);
    else
        return -1;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "zentravik: write error: %s\n", std::strerror(errno));
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Started without standard streams, the first files opened would take
    // their numbers and the console's lines would go into them.
    host::OpenMissingStandardStreams();
    host::MessageBox_ServeHelperProcess(argc, argv);
    if (int code = AnswerInformationSwitch(argc, argv); code >= 0) return code;
    CommandLine_SetFromArgs(argc, argv);
    return WinMain();
}
#endif
