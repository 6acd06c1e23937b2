#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Run/Run_Startup.h"
#include "Run/Run_Error.h"
#include "Run/Run_Graphics.h"
#include "Object/Object_Class.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Game.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Main.h"
#include "Run/Run_Window.h"
#include "Run/Run_Score.h"
#include "Option/Option_Main.h"
#include "Variable/Variable_List.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Replace.h"
#include "Graphics/Graphics_Services.h"
#include "Sprite/Sprite_Services.h"
#include "DS/DS_Services.h"
#include "Sound/Sound_Services.h"
#include "Physics/Physics_Services.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Functions.h"
#include "Debug/Debug_Remote.h"
#include "Room/Room_Table.h"
#include "Timeline/Timeline_Class.h"
#include "Host/OS/OS.h"
#include "Host/Window/Dialog.h"
#include "Host/Window/Window.h"
#include "Code/Code_Code.h"
#include "Code/VM_Exec.h"
#include "Script/Script_Main.h"
#include "Extension/Extension_Main.h"
#include "Variable/Variable_List.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

IniFile* g_OptionsIni = nullptr;
bool g_AllowedOrientations[4] = {true, true, true, true};
DebuggerSettings g_DebuggerSettings;

// ---------------------------------------------------------------------------
// The steps of start-up that belong to no phase of their own: preparing the
// sounds, the working directory, stopping a failed start and unresolved names.
namespace
{
bool Sound_Prepare()
{
    Sound_CreateHardware(); // its result is not used
    if (!Sound_PrepareAll()) return false;
    Audio_PrepareAll();
    return true;
}

char* g_workingDirectory = nullptr;
bool g_workingDirectoryKnown = false;

// A word the shell reads back as it is: quoted unless it holds only
// characters that need no quoting.
std::string ShellWord(const std::string& word)
{
    bool plain = !word.empty();
    for (unsigned char c : word)
        if (!std::isalnum(c) && std::strchr("%+,-./:=@_", c) == nullptr) plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Stop()
{
    g_Running = false;
    if (g_ExitCode == 0) g_ExitCode = 1;
}

// A variable or function name of the code that the runner cannot resolve is a
// fatal error that ends the process at once.
void EndOnUnresolvedName()
{
    const char* text = GameFile_UnresolvedText();
    if (text == nullptr) return;
    Error_Show(text, true);
    Run_ExitProcess(1);
}
} // namespace

// ---------------------------------------------------------------------------

void BuiltinVar_InitWorkingDirectory(const char* gameFile)
{
    if (g_workingDirectoryKnown || gameFile == nullptr) return;
    g_workingDirectoryKnown = true;
    std::string full = host::AbsolutePath(gameFile);
    size_t cut = full.find_last_of('/');
    if (cut == std::string::npos) cut = full.find_last_of('\\');
    if (cut == std::string::npos || cut == 0) return;
    g_workingDirectory = ZK_STRDUP(full.substr(0, cut + 1).c_str());
    DebugConsole->Output("%s\n", std::string(73, '#').c_str());
    DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory);
    DebugConsole->Output("%s\n", std::string(73, '#').c_str());
}

const char* BuiltinVar_WorkingDirectory()
{
    return g_workingDirectory ? g_workingDirectory : "";
}

void Runner_ReadOptionsIni(const IniFile& ini)
{
    static const char* kOrient[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                     "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        g_AllowedOrientations[i] = ini.ReadInt("DEFAULT", kOrient[i], 1) != 0;
    Platform_LockOrientation(g_AllowedOrientations[0], g_AllowedOrientations[1], g_AllowedOrientations[2],
                             g_AllowedOrientations[3]);
    if (ini.FindKey("DEFAULT", "Debug"))
    {
        g_Switches.debugMode = ini.ReadInt("DEFAULT", "Debug", 0) != 0;
        if (g_Switches.debugMode)
        {
            DebugOverlayFlags = 2;
            Physics_InitAssertHandler();
        }
    }
    if (ini.FindKey("DEFAULT", "Trace"))
        g_Switches.trace = VM_TraceCalls = ini.ReadInt("DEFAULT", "Trace", 0) != 0;
    if (ini.FindKey("DEFAULT", "NewDebugger"))
        g_DebuggerSettings.newDebugger = ini.ReadInt("DEFAULT", "NewDebugger", 0) != 0;
    if (const char* ip = ini.ReadString("DEFAULT", "debugIP", nullptr))
    {
        std::string text = ip;
        size_t colon = text.find_last_of(':');
        if (colon != std::string::npos)
        {
            g_DebuggerSettings.port = std::atoi(text.c_str() + colon + 1);
            text.resize(colon);
            g_DebuggerSettings.newDebugger = true;
        }
        ZK_FREE(g_DebuggerSettings.address);
        g_DebuggerSettings.address = ZK_STRDUP(text.c_str());
        DebugConsole->Output("debugIP=%s Port=%d\n", g_DebuggerSettings.address, g_DebuggerSettings.port);
    }
}

namespace
{
// False when the file opens and its first bytes and length show that it
// cannot be a game file (the reason kept for the failure line). One that
// does not open, or is too large to read, is left to the load, which says why.
bool GameHeadFits(const char* path)
{
    FILE* f = File_OpenRead(path);
    if (f == nullptr) return true;
    uint8_t head[8];
    const size_t got = std::fread(head, 1, sizeof head, f);
    const off_t length = std::fseek(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
    std::fclose(f);
    if (length < 0 || static_cast<uint64_t>(length) > MemoryManager::kMaxBlock - 16) return true;
    return GameFile_HeadFits(head, got, static_cast<uint64_t>(length));
}
} // namespace

bool RunnerLoadGame()
{
    DebugConsole->Output("RunnerLoadGame: %s\n", g_GameFileName ? g_GameFileName : "(null)");
    // Without a game file the player picks one on the desktop (headless there
    // is no one to ask). The name is kept as the chooser gives it (UTF-8),
    // never narrowed character by character, and is the player's path, as
    // one given with -game is: read where it is, whatever the folder.
    if (g_GameFileName == nullptr || g_GameFileName[0] == 0)
    {
        std::string name;
        const bool noChooser = host::HasDisplay() && !host::FileChooserFound();
        if (!host::HasDisplay() || noChooser ||
            !host::FileDialog(false, "All Files (*.*)|*.*", nullptr, nullptr, nullptr, &name) || name.empty())
        {
            if (noChooser)
                Run_ReportFailure(
                    "no game to play: there is no data.win beside the runner, no -game FILE was "
                    "given and no file chooser was found to choose one (install zenity, or give "
                    "the game with -game FILE)");
            else
                Run_ReportFailure(
                    "no game to play: there is no data.win beside the runner, no -game FILE was "
                    "given and no game file was chosen");
            // A file named without its switch is likely the game meant.
            for (const std::string& other : CommandLine_OtherArguments())
                if (host::FileExists(other.c_str()))
                {
                    Run_ReportFailure("did you mean -game %s?", ShellWord(other).c_str());
                    break;
                }
            Run_ExitProcess(1);
        }
        CommandLine_SetGameFile(name.c_str());
    }
    BuiltinVar_InitWorkingDirectory(g_GameFileName);
    const std::string given = g_GameFileName;
    // The game's own folder holds the file unless it lives in the save area.
    char mapped[kMappedPathSize];
    bool fromSave = !File_ExistsBundle(g_GameFileName);
    if (fromSave)
        File_SavePath(mapped, sizeof mapped, g_GameFileName);
    else
        File_BundlePath(mapped, sizeof mapped, g_GameFileName);
    std::string path = mapped;
    DebugConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    ZK_FREE(g_GameFileName);
    g_GameFileName = ZK_STRDUP(path.c_str());
    auto loadWhole = [fromSave](const char* name, size_t* size)
    { return fromSave ? File_LoadFromSave(name, size) : File_LoadFromBundle(name, size); };

    // Options beside the game file.
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    if (cut != std::string::npos)
    {
        std::string ini = path.substr(0, cut) + "/options.ini";
        DebugConsole->Output("Checking if INIFile %s Exists\n", ini.c_str());
        if (File_Exists(ini.c_str()))
        {
            delete g_OptionsIni;
            g_OptionsIni = new IniFile(ini.c_str(), false);
            IO_VirtualKeys_LoadIni(*g_OptionsIni);
            // The save-area and sound-system readers of the ini file have nothing to read.
            Runner_ReadOptionsIni(*g_OptionsIni);
        }
        else
            DebugConsole->Output("!!!!No INI File %s\n", ini.c_str());
    }

    // Debug information beside the game file.
    {
        size_t dot = path.find_last_of('.');
        size_t sep = path.find_last_of("/\\");
        std::string debugPath = (dot == std::string::npos || (sep != std::string::npos && dot < sep))
                                    ? path + ".zkdebug"
                                    : path.substr(0, dot) + ".zkdebug";
        size_t debugLength;
        if (unsigned char* debugBlock = loadWhole(debugPath.c_str(), &debugLength))
        {
            if (!DebugFile_Load(debugBlock, (uint32_t)debugLength))
                DebugConsole->Output("The debug information file %s is damaged and is not used\n",
                                     debugPath.c_str());
        }
    }

    DebugConsole->Output("Reading File %s\n", path.c_str());
    // A big file picked by mistake (a video) is refused before it is read whole.
    if (!GameHeadFits(path.c_str())) return false;
    size_t length;
    unsigned char* block = loadWhole(path.c_str(), &length);
    if (block == nullptr)
        DebugConsole->Output("FAILED to load File %s\n", path.c_str());
    else
        DebugConsole->Output("Loaded File %s(%d)\n", path.c_str(), (int)length);
    if (block != nullptr && length >= 4 &&
        (std::memcmp(block, "FORM", 4) == 0 || std::memcmp(block, "MROF", 4) == 0))
        DebugConsole->Output("IFF wad found\n");
    if (block == nullptr)
    {
        // The reason is the system's, for the file as it was named.
        std::string reason = host::ReadProblem(given.c_str(), MemoryManager::kMaxBlock - 16);
        if (!reason.empty()) reason.insert(0, ": ");
        // Headless the box would only print the line below a second time.
        if (host::HasDisplay())
        {
            const std::string text = "Unable to find game!!\n" + given + reason;
            // No window names the game yet: the box is the runner's.
            const char* caption =
                g_MessageBoxHooks.windowCaption ? g_MessageBoxHooks.windowCaption() : nullptr;
            ShowMessageBoxCaption(text.c_str(), caption != nullptr && *caption ? caption : "Zentravik");
        }
        Run_ReportFailure("unable to read the game file %s%s", given.c_str(), reason.c_str());
        Run_ExitProcess(1);
    }
    GameFile_SetBlock(block, (uint32_t)length);
    return true;
}

FunctionLibraryHooks g_FunctionLibrary;

namespace
{
void RegisterGroup(void (*group)())
{
    if (group != nullptr) group();
}
} // namespace

void InitZTLFunctions()
{
    DebugConsole->Output("HighScore..");
    HighScore_LoadFile();
    DebugConsole->Output("Game..");
    RegisterGroup(g_FunctionLibrary.motion);
    DebugConsole->Output("Math..");
    RegisterGroup(g_FunctionLibrary.math);
    DebugConsole->Output("Graphic..");
    RegisterGroup(g_FunctionLibrary.graphics);
    DebugConsole->Output("Action..");
    RegisterGroup(g_FunctionLibrary.action);
    DebugConsole->Output("File..");
    RegisterGroup(g_FunctionLibrary.file);
    DebugConsole->Output("Resource..");
    RegisterGroup(g_FunctionLibrary.resource);
    DebugConsole->Output("Interaction..");
    RegisterGroup(g_FunctionLibrary.interaction);
    DebugConsole->Output("3D..");
    RegisterGroup(g_FunctionLibrary.d3d);
    DebugConsole->Output("Particle..");
    InitParticleFunctions();
    DebugConsole->Output("Misc..");
    RegisterGroup(g_FunctionLibrary.misc);
    DebugConsole->Output("DS..");
    InitDataStructureFunctions();
    DebugConsole->Output("Sound..");
    InitSoundFunctions();
    DebugConsole->Output("Physics..");
    InitPhysicsFunctions();
    DebugConsole->Output("Gamepad..");
    RegisterGroup(g_FunctionLibrary.gamepad);
    DebugConsole->Output("Buffers..");
    RegisterGroup(g_FunctionLibrary.buffer);
    InitVertexBufferFunctions();
    DebugConsole->Output("Networking..");
    InitNetworkingFunctions();
    DebugConsole->Output("Shaders..");
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitSteamFunctions();
    InitPushFunctions();
    DebugConsole->Output("Vuzo..");
    InitVuzoFunctions();
    InitWin8Functions();
    DebugConsole->Output("Fini\n");
}

bool Runner_InitGraphics()
{
    const GameOptions& o = g_GameOptions;
    if (o.switchDisplayMode)
    {
        static const int kWidth[7] = {-1, 320, 640, 800, 1024, 1280, 1600};
        static const int kHeight[7] = {-1, 240, 480, 600, 768, 1024, 1200};
        static const int kRefresh[6] = {-1, 60, 70, 85, 100, 120};
        int depth = o.colourDepthCode == 1 ? 16 : o.colourDepthCode == 2 ? 32 : -1;
        int r = (o.resolutionCode >= 1 && o.resolutionCode <= 6) ? o.resolutionCode : 0;
        int hz = (o.refreshCode >= 1 && o.refreshCode <= 5) ? kRefresh[o.refreshCode] : -1;
        Graphics::ChangeDisplayMode(kWidth[r], kHeight[r], hz, depth);
    }
    DebugConsole->Output("GR_D3D_Init()\n");
    Run_InstallGraphicsHooks();
    if (!GR_D3D_Init(Window_GetHandle(), g_GameFile.defaultWidth, g_GameFile.defaultHeight,
                     Window_StartInfoFlags()))
        return false;
    DeviceState.windowedWidth = g_DisplayState.clientWidth;
    DeviceState.windowedHeight = g_DisplayState.clientHeight;
    Run_SyncDisplayState();
    DebugConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    DebugConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    DebugConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    return true;
}

bool LoadGameData()
{
    DebugConsole->Output("LoadGameData()\n");
    if (!GameFile_LoadChunks(g_GameFile.file.base, g_GameFile.file.length)) return false;
    // Every code entry is checked once, now that functions and scripts are known.
    GameFile_PublishCodeTables();
    if (!Code_PrepareTables()) return false;
    Code_BindListedCodes();
    return true;
}

bool PrepareGame()
{
    struct Step
    {
        const char* log;
        bool (*run)();
        const char* failure;
    };
    static const Step kSteps[] = {
        {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n", Room_Prepare, "Failed to compile the actions in the objects."},
        {"Sound_Prepare() \n", Sound_Prepare, "Failed to prepare the sounds."},
    };
    for (const Step& s : kSteps)
    {
        DebugConsole->Output("%s", s.log);
        if (!s.run())
        {
            ShowMessageBox(s.failure);
            return false;
        }
    }
    DebugConsole->Output("InitGraphics() \n");
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

bool Run_LoadAndStartGame()
{
    std::srand(2101988);
    if (!LoadGameData())
    {
        EndOnUnresolvedName();
        DebugConsole->Output("Failed to load the game\n");
        Run_ReportFailure("unable to load the game file %s: %s", g_GameFileName, GameFile_LastError());
        return false;
    }
    // A fatal error reported while the chunks were read (a fragment program
    // that does not compile) ends the run before the game starts.
    if (Error_FatalShown) return false;
    // The game file has loaded: its flattened files are moved before any of
    // its code runs.
    UnflattenAtFilesOnceLoaded();
    Variable_Global_Init();
    DebugConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    // A game is played from the first room of its order; a file without one
    // (an empty order, or a header of a version whose order lies elsewhere)
    // holds no game to play.
    if (Room_First() < 0 || !Room_Exists(Room_First()))
    {
        ReleaseConsole->Output("Unable to load the game file %s: it has no room to start\n", g_GameFileName);
        Run_ReportFailure("unable to load the game file %s: it has no room to start", g_GameFileName);
        return false;
    }
    DebugConsole->Output("Run_Start\n");
    Run_Start();
    return true;
}

bool Runner_ShowVideo()
{
    return true;
}
bool Runner_ShowImage()
{
    return true;
}
bool Runner_ShowText()
{
    return true;
}

void Script_SetReleaseMode(bool testing)
{
    DsGrid_SetReleaseMode(testing);
    Vertex_SetReleaseMode(testing);
}

void Runner_FreeStartup()
{
    delete g_OptionsIni;
    g_OptionsIni = nullptr;
    ZK_FREE(g_DebuggerSettings.address);
    g_DebuggerSettings.address = nullptr;
}

namespace
{
bool g_gameStarted = false;
}

bool Run_GameStarted()
{
    return g_gameStarted;
}

void StartUpRunner()
{
    g_gameStarted = false;
    const bool read = RunnerLoadGame();

    DebugConsole->Output("Get Resolution\n");
    // Every game has a header; a container without one holds no game.
    if (!read || !GameFile_PrePass(g_GameFile.file.base, g_GameFile.file.length) || g_GameFile.header == 0)
    {
        EndOnUnresolvedName();
        ReleaseConsole->Output("Unable to load the game file %s\n", g_GameFileName);
        Run_ReportFailure("unable to load the game file %s: %s", g_GameFileName, GameFile_LastError());
        Stop();
        return;
    }

    // Saves a killed earlier run was writing beside their files are of no use.
    File_RemoveLeftReplacements();

    DebugConsole->Output("Create Window\n");
    Window_Create(g_GameFile.defaultWidth, g_GameFile.defaultHeight);

    DebugConsole->Output("Init Graphics\n");
    if (!Runner_InitGraphics())
    {
        Stop();
        return;
    }
    // Until here a display that went away ended the process; from here on it
    // ends the game, with its end events.
    host::GameWindow_CatchDisplayLoss();
    DebugConsole->Output("IO Init\n");
    if (!IO_Init())
    {
        Stop();
        return;
    }
    DebugConsole->Output("Process Messages\n");
    ProcessMessages();
    DebugConsole->Output("Start Frame\n");
    GR_D3D_Start_Frame();
    DebugConsole->Output("Part Create Textures\n");
    Particle_CreateShapeTextures();
    DebugConsole->Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    DebugConsole->Output("VM Init\n");
    VM_Init();
    Run_ErrorSinkVMStarted();

    if (g_GameFile.debugDisabled == 0)
    {
        bool startServer = true;
        if (!g_Switches.debugMode)
            g_DebuggerSettings.newDebugger = true;
        else if (!g_DebuggerSettings.newDebugger)
            startServer = false;
        if (startServer && Debug_ServerInstance == nullptr)
        {
            // ZK_DEBUG_PORT moves the server off its fixed port (0: any free
            // one), so that tests on one machine do not meet; the port taken
            // is then printed.
            const char* portText = std::getenv("ZK_DEBUG_PORT");
            const int port = portText != nullptr ? std::atoi(portText) : kDebugServerPort;
            const char* announce = g_DebuggerSettings.address;
            if (Debug_StartServer(announce, g_DebuggerSettings.port, port))
            {
                g_DebuggerSettings.active = true;
                g_DebuggerSettings.waitForDebugger = true;
                Platform_PowerSaveEnable(false);
                if (portText != nullptr)
                    DebugConsole->Output("Debug server port %d\n", Debug_ServerInstance->Port());
            }
        }
    }

    // The score and error forms have no contents; the load form is nothing.
    DebugConsole->Output("Create Score Form\n");
    DebugConsole->Output("Create Load Form\n");
    DebugConsole->Output("Create Error Form\n");

    DebugConsole->Output("Do The Work\n");
    if (Run_LoadAndStartGame())
        g_gameStarted = true;
    else
        Stop();
}
