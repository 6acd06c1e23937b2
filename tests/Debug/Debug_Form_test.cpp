// The debug window's model: value texts, watches and their evaluation, the
// settings file, the locals windows, messages and closing; and debug mode
// through the options file of a real run, with "Debug.ini" written by hand.
#include "Code/Code_Error.h"
#include "Debug/Debug_Form.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Services.h"
#include "Render/Render_API.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Room/Room_Table.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Compile.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

using namespace zktest;

namespace
{
class DebugFormTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_flags = DebugOverlayFlags;
        m_running = g_Running;
        m_paused = g_Paused;
        Open();
    }
    void TearDown() override
    {
        CDebugForm::Close();
        DebugOverlayFlags = m_flags;
        g_Running = m_running;
        g_Paused = m_paused;
    }
    static std::string Text(IniFile& ini)
    {
        char* text = ini.GetText();
        std::string s = text != nullptr ? text : "";
        ZK_FREE(text);
        return s;
    }
    // The tests give the form its settings themselves; nothing is written.
    static void Open()
    {
        CDebugForm::Create();
        delete g_DebugForm.settings;
        g_DebugForm.settings = nullptr;
    }
    // Closes the form and opens a fresh one that applies the text.
    static void Reopen(const std::string& text)
    {
        CDebugForm::Close();
        Open();
        IniFile ini;
        ini.LoadFromString(text.c_str());
        CDebugForm::ApplySettings(ini);
    }
    int m_flags = 0;
    bool m_running = false, m_paused = false;
};

std::vector<std::string> Expressions()
{
    std::vector<std::string> out;
    for (const DebugWatch& w : g_DebugForm.watches)
        out.push_back(w.expression);
    return out;
}
} // namespace

TEST(DebugFormValue, TextOfEachKindAndPrecision)
{
    struct Case
    {
        double x;
        const char* text;
    } cases[] = {
        {0.5, "0.50"},
        {1.0 / 3.0, "0.3333333333"},
        {2.0, "2"},
        {-7.0, "-7"},
        {0.0, "0"},
        {2.25, "2.25"},
        {-0.1, "-0.10"},
        {0.125, "0.1250"},
        {0.000125, "0.000125"},
        {0.00000125, "0.00000125"},
        {1.0 / 7.0, "0.1428571429"},
        {3e9, "3000000000"}, // whole, beyond the int range
        {-5e12, "-5000000000000"},
    };
    for (const Case& c : cases)
    {
        SValue v{};
        Value_SetReal(&v, c.x);
        EXPECT_EQ(DebugForm_FormatValue(&v), c.text) << c.x;
    }
    SValue v{};
    Value_SetReal(&v, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(DebugForm_FormatValue(&v).find("nan"), std::string::npos);
    Value_SetReal(&v, std::numeric_limits<double>::infinity());
    EXPECT_NE(DebugForm_FormatValue(&v).find("inf"), std::string::npos);
    Value_SetString(&v, "text 1.5");
    EXPECT_EQ(DebugForm_FormatValue(&v), "text 1.5");
    Value_Free(&v);
    Value_SetUndefined(&v);
    EXPECT_EQ(DebugForm_FormatValue(&v), "undefined");
}

TEST_F(DebugFormTest, WatchesEvaluateOnTheScratchInstanceOrSayTheyCannot)
{
    EnsureRunnerNames();
    EnsureCompiler();
    // A built-in's fatal error and an argument of the wrong type end only the
    // watch: the game goes on (no quit is asked for).
    for (const char* e : {"1/3", "1 + 1", "\"a\" + \"b\"", "1 +", "0.5 * 3", "angle_difference()",
                          "string_format(1, \"a\", 0)"})
        CDebugForm::AddWatch(e);
    g_RunState.requestCode = REQUEST_NONE;
    CDebugForm::EvaluateWatches();
    std::vector<std::string> values;
    for (const DebugWatch& w : g_DebugForm.watches)
        values.push_back(w.value);
    EXPECT_EQ(values, (std::vector<std::string>{"0.3333333333", "2", "ab", "Unable to evaluate", "1.50",
                                                "Unable to evaluate", "Unable to evaluate"}));
    EXPECT_EQ(g_RunState.requestCode, REQUEST_NONE);
    EXPECT_FALSE(Error_FatalShown);
}

TEST_F(DebugFormTest, WatchCommandsTakeTheDialogDefaultHeadless)
{
    // No display: the input dialog answers OK with its default text.
    CDebugForm::Command(DEBUG_CMD_ADD_WATCH);
    ASSERT_EQ(Expressions(), (std::vector<std::string>{""}));
    CDebugForm::AddWatch("score");
    CDebugForm::AddWatch("lives");
    CDebugForm::SelectWatch(1);
    CDebugForm::Command(DEBUG_CMD_CHANGE_WATCH); // the current text is the default
    EXPECT_EQ(Expressions(), (std::vector<std::string>{"", "score", "lives"}));
    CDebugForm::Command(DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(Expressions(), (std::vector<std::string>{"", "lives"}));
    CDebugForm::SelectWatch(99); // limited to the list
    EXPECT_EQ(g_DebugForm.watchSelected, 1);
    CDebugForm::Command(DEBUG_CMD_CLEAR_WATCHES);
    EXPECT_TRUE(g_DebugForm.watches.empty());
    CDebugForm::Command(DEBUG_CMD_DELETE_WATCH); // nothing left to delete
    // The locals question's default is empty: it names no instance.
    CDebugForm::Command(DEBUG_CMD_SHOW_LOCALS);
    for (int i = kDebugLocalsFirst; i <= kDebugLocalsLast; ++i)
        EXPECT_FALSE(g_DebugForm.windows[i].visible);
    DebugOverlayFlags = 2;
    CDebugForm::Command(DEBUG_CTL_DISPLAY_FPS);
    EXPECT_EQ(DebugOverlayFlags & 2, 0);
}

TEST_F(DebugFormTest, SettingsWrittenReadBackTheSame)
{
    CDebugForm::AddWatch("score * 2");
    CDebugForm::AddWatch("");
    CDebugForm::AddWatch("string(lives)");
    CDebugForm::ShowWindow(kDebugGlobalsWindow);
    g_DebugForm.windows[kDebugGlobalsWindow].placement = {10, 20, 330, 420};
    g_DebugForm.windows[4].instanceId = 100007;
    CDebugForm::ShowWindow(4);
    DebugOverlayFlags = 0;
    IniFile ini;
    CDebugForm::WriteSettings(ini);
    const std::string text = Text(ini);
    // The empty watch is not kept.
    EXPECT_EQ(ini.ReadInt("DebugForm", "NumWatches", -1), 2);
    EXPECT_STREQ(ini.ReadString("DebugForm", "FPSVisible", ""), "false");
    EXPECT_STREQ(ini.ReadString("MessagesWindow", "Visible", ""), "false");
    EXPECT_EQ(ini.FindKey("MessagesWindow", "left"), nullptr);

    DebugOverlayFlags = 2;
    Reopen(text);
    EXPECT_EQ(Expressions(), (std::vector<std::string>{"score * 2", "string(lives)"}));
    EXPECT_EQ(DebugOverlayFlags & 2, 0);
    const CDebugInfoWindow& g = g_DebugForm.windows[kDebugGlobalsWindow];
    EXPECT_TRUE(g.visible);
    EXPECT_EQ((std::vector<int>{g.placement.left, g.placement.top, g.placement.right, g.placement.bottom}),
              (std::vector<int>{10, 20, 330, 420}));
    EXPECT_TRUE(g_DebugForm.windows[4].visible);
    EXPECT_EQ(g_DebugForm.windows[4].instanceId, 100007);
    EXPECT_FALSE(g_DebugForm.windows[kDebugMessagesWindow].visible);

    // Written again with fewer watches, no old watch key outlives the list.
    CDebugForm::ClearWatches();
    CDebugForm::AddWatch("x");
    IniFile again;
    again.LoadFromString(text.c_str());
    CDebugForm::WriteSettings(again);
    EXPECT_EQ(again.FindKey("DebugForm", "Watch1"), nullptr);
    EXPECT_STREQ(again.ReadString("DebugForm", "Watch0", ""), "x");
}

TEST_F(DebugFormTest, DamagedSettingsLoseNothingThatIsThere)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> watches;
    } cases[] = {
        {"[DebugForm]\nNumWatches=99999999999\nWatch0=a\nWatch1=b\n", {"a", "b"}},
        {"[DebugForm]\nNumWatches=1000000\nWatch0=a\nWatch2=c\n", {"a", "c"}},
        {"[DebugForm]\nNumWatches=-4\nWatch0=a\n", {}},
        {"[DebugForm]\nNumWatches=2x\nWatch0=a\n", {"a"}},
        {"[DebugForm]\nWatch1=b\nWatch0=a\n", {"a", "b"}},
        {"[DebugForm]\nNumWatches=3\nWatch0=a\nWatch1=b\nWatch2=c\n"
         "[LocalsWindow3]\nVisible=true\nleft=abc\nInstanceID=\n[GlobalsWindow]\nVisible=true\nleft=5\n",
         {"a", "b", "c"}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        Reopen(c.text);
        EXPECT_EQ(Expressions(), c.watches) << c.text;
        // A window without a whole placement gets one where it is shown.
        EXPECT_FALSE(g_DebugForm.windows[kDebugLocalsFirst].visible) << c.text;
    }
    // The last case with a window: the globals window is shown at a made-up place.
    Reopen(cases[5].text);
    const DebugPlacement& p = g_DebugForm.windows[kDebugGlobalsWindow].placement;
    EXPECT_TRUE(g_DebugForm.windows[kDebugGlobalsWindow].visible);
    EXPECT_GT(p.right, p.left);
}

TEST_F(DebugFormTest, LocalsWindowsAreReusedWhenAllAreInUse)
{
    auto& w = g_DebugForm.windows;
    for (int i = kDebugLocalsFirst; i <= kDebugLocalsLast; ++i)
    {
        w[i].visible = true;
        w[i].instanceId = 100000 + i;
    }
    EXPECT_EQ(CDebugForm::LocalsWindowFor(100005), 5); // already shown
    EXPECT_EQ(CDebugForm::LocalsWindowFor(1), kDebugLocalsLast);
    CDebugForm::HideWindow(4);
    EXPECT_EQ(CDebugForm::LocalsWindowFor(1), 4);
    // A locals window of an instance that is gone shows nothing.
    CDebugForm::ShowLocalsOf(424242);
    EXPECT_TRUE(w[4].visible);
    EXPECT_EQ(w[4].caption, "Instance Var: Unknown (424242)");
    EXPECT_TRUE(w[4].rows[0].empty());
}

TEST_F(DebugFormTest, MessagesNewestFirstAndCopiedWithLineFeeds)
{
    DebugConsole->Output("first\nsecond\r\n");
    DebugForm_AddMessage((std::string(5000, 'x') + "\n").c_str());
    const auto& rows = g_DebugForm.windows[kDebugMessagesWindow].rows[0];
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), kDebugMessageChars);
    EXPECT_EQ(rows[1], "second");
    EXPECT_EQ(rows[2], "first");
    g_DebugForm.windows[kDebugMessagesWindow].chosen = {false, true, true};
    EXPECT_EQ(CDebugForm::MessagesText(), "second\nfirst\n");
    g_DebugForm.windows[kDebugMessagesWindow].chosen.clear();
    EXPECT_EQ(CDebugForm::MessagesText().substr(kDebugMessageChars), "\nsecond\nfirst\n");
}

TEST_F(DebugFormTest, ClosingWhilePausedLetsTheGameRunOn)
{
    g_Running = false;
    g_Paused = true;
    CDebugForm::Close();
    EXPECT_TRUE(g_Running);
    EXPECT_FALSE(g_Paused);
    EXPECT_FALSE(CDebugForm::IsOpen());
    // Closed, it hears no more console lines and its commands do nothing.
    DebugConsole->Output("after\n");
    CDebugForm::Command(DEBUG_CMD_ADD_WATCH);
    EXPECT_TRUE(g_DebugForm.watches.empty());
    Open();
}

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// Debug mode from the options file: the form reads the hand-written
// "Debug.ini" beside the game and writes it back into the save area when
// the game ends, its two watches in order, other sections kept.
TEST(DebugFormGame, DebugIniWrittenByHandReadsBackTheSame)
{
    const std::string handWritten = "[DebugForm]\r\n"
                                    "FPSVisible=true\r\n"
                                    "NumWatches=2\r\n"
                                    "Watch0=score + 1\r\n"
                                    "Watch1=global.name\r\n"
                                    "[GlobalsWindow]\r\n"
                                    "Visible=true\r\n"
                                    "left=12\r\ntop=34\r\nright=300\r\nbottom=400\r\n"
                                    "InstanceID=-1\r\n"
                                    "[Editor]\r\n"
                                    "Theme=dark\r\n";
    struct Case
    {
        const char* name;
        bool endAtCreate; // the step returns before the form's first refresh
    } cases[] = {{"after three steps", false}, {"ended in the create event", true}};
    for (const Case& c : cases)
    {
        ObjectSource o;
        o.name = "obj";
        o.events = {{0, 0, c.endAtCreate ? "game_end();" : "n = 0; global.name = \"x\";"},
                    {3, 0, "n += 1; if (n >= 3) game_end();"}};
        const GameSource game = OneRoomGame({o});
        TempDir dir;
        RunOptions options;
        options.extraFiles = {{"options.ini", "[DEFAULT]\r\nDebug=1\r\n"}, {"Debug.ini", handWritten}};
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        ExpectCleanExit(r);
        const std::string written = ReadFile(dir.Path() + "/home/data/TestGame/Debug.ini");
        IniFile ini;
        ini.LoadFromString(written.c_str());
        EXPECT_EQ(ini.ReadInt("DebugForm", "NumWatches", -1), 2) << c.name << "\n" << written;
        EXPECT_STREQ(ini.ReadString("DebugForm", "Watch0", ""), "score + 1") << c.name;
        EXPECT_STREQ(ini.ReadString("DebugForm", "Watch1", ""), "global.name") << c.name;
        EXPECT_STREQ(ini.ReadString("DebugForm", "FPSVisible", ""), "true") << c.name;
        EXPECT_STREQ(ini.ReadString("GlobalsWindow", "Visible", ""), "true") << c.name;
        EXPECT_EQ(ini.ReadInt("GlobalsWindow", "left", 0), 12) << c.name;
        EXPECT_EQ(ini.ReadInt("GlobalsWindow", "bottom", 0), 400) << c.name;
        EXPECT_STREQ(ini.ReadString("InstancesWindow", "Visible", ""), "false") << c.name;
        EXPECT_STREQ(ini.ReadString("Editor", "Theme", ""), "dark") << c.name;
    }
}

// Debug mode opens its own windows beside the game's; every way into it, on a
// real X display and headless, plays to the end and exits cleanly (the game's
// textures and surfaces are freed after those windows have gone).
TEST(DebugFormGame, DebugModeGamesEndCleanlyOnEveryDisplay)
{
    ObjectSource o;
    o.name = "obj";
    o.events = {
        {0, 0, "n = 0; s = surface_create(64, 32);"},
        {3, 0, "n += 1; if (n >= 4) { show_debug_message(\"ending\"); game_end(); }"},
        {8, 0, "surface_set_target(s); draw_clear(c_red); surface_reset_target(); draw_surface(s, 0, 0);"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    struct Case
    {
        const char* name;
        bool realDisplay;
        bool fromOptionsFile; // else the -debug switch
    } cases[] = {
        {"x11, -debug", true, false}, {"x11, options.ini", true, true}, {"headless, -debug", false, false}};
    for (const Case& c : cases)
    {
        RunOptions options;
        if (c.fromOptionsFile)
            options.extraFiles = {{"options.ini", "[DEFAULT]\r\nDebug=1\r\n"}};
        else
            options.leadingArgs = {"-debug"};
        if (c.realDisplay)
        {
            options = OnVirtualDisplay(options);
            // On X the game draws through the GL driver, whose threads the
            // leak checker's own pass at exit sometimes crashes on ("Tracer
            // caught signal 11") when the machine is busy; leaks are checked
            // headless, as for the other GL runs.
            options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        }
        const RunResult r = RunGame(game, options);
        SCOPED_TRACE(c.name);
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find("ending\n"), std::string::npos) << r.output;
    }
}

namespace
{
// A room with instances of one object for the child windows' rows.
class DebugFormWorld : public DebugFormTest
{
  protected:
    void SetUp() override
    {
        EnsureRunnerNames();
        Object_Init();
        Room_SetLastInstanceId(100000);
        m_room = new CRoom();
        Run_Room = m_room;
        m_object = Object_Add();
        Object_BuildEventLists();
        DebugFormTest::SetUp();
    }
    void TearDown() override
    {
        DebugFormTest::TearDown();
        Run_Room = nullptr;
        m_room->FreeActiveInstances();
        delete m_room;
        Instance_DeleteAll();
        Object_FreeEventLists();
        Object_FreeAll();
    }
    CInstance* Make(double x, double y)
    {
        CInstance* i = Command_CreateInstance(m_object, x, y);
        EXPECT_NE(i, nullptr);
        return i;
    }
    static std::vector<std::string> Column(int window, int column)
    {
        const auto& rows = g_DebugForm.windows[window].rows[column];
        return std::vector<std::string>(rows.begin(), rows.end());
    }
    CRoom* m_room = nullptr;
    int m_object = 0;
};
} // namespace

TEST_F(DebugFormWorld, InstancesLocalsAndDoubleClicksFollowTheRoom)
{
    CInstance* a = Make(5, 6);
    CInstance* gone = Make(0, 0);
    CInstance* b = Make(7.5, 0);
    gone->i_marked = true;
    SValue v{};
    Value_SetReal(&v, 0.25);
    b->i_variables->SetValue(Variable_FindOrAdd("hp"), ARRAY_INDEX_NONE, &v);
    const std::string name = Object_GetName(m_object);
    const std::string ida = std::to_string(a->i_id), idb = std::to_string(b->i_id);

    CDebugForm::Command(DEBUG_CMD_SHOW_INSTANCES);
    EXPECT_EQ(Column(kDebugInstancesWindow, 0), (std::vector<std::string>{ida, idb}));
    EXPECT_EQ(Column(kDebugInstancesWindow, 1), (std::vector<std::string>{name, name}));

    // By id, by object name (its first live instance), and by double-click.
    CDebugForm::ShowLocals(idb.c_str());
    CDebugForm::ShowLocals(name.c_str());
    CDebugForm::ShowLocals("no such object");
    CDebugForm::ActivateRow(kDebugInstancesWindow, 1); // b again: its window is reused
    const CDebugInfoWindow& wb = g_DebugForm.windows[kDebugLocalsFirst];
    const CDebugInfoWindow& wa = g_DebugForm.windows[kDebugLocalsFirst + 1];
    EXPECT_EQ(wb.instanceId, b->i_id);
    EXPECT_EQ(wa.instanceId, a->i_id);
    EXPECT_FALSE(g_DebugForm.windows[kDebugLocalsFirst + 2].visible);
    EXPECT_EQ(wb.caption, "Instance Var: " + name + " (" + idb + ")");
    const std::vector<std::string> names = Column(kDebugLocalsFirst, 0), values = Column(kDebugLocalsFirst, 1);
    ASSERT_EQ(names.size(), 50u); // 49 built-in, then its own
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(values[0], "7.50");
    EXPECT_EQ(names[48], "phy_col_normal_y");
    EXPECT_EQ(names[49], "hp");
    EXPECT_EQ(values[49], "0.25");

    // Double-clicking a local or a global adds it as a watch.
    CDebugForm::ActivateRow(kDebugLocalsFirst, 0);
    CDebugForm::Command(DEBUG_CMD_SHOW_GLOBALS);
    const std::vector<std::string> globals = Column(kDebugGlobalsWindow, 0);
    ASSERT_GE(globals.size(), 24u);
    EXPECT_EQ(globals[9], "score");
    CDebugForm::ActivateRow(kDebugGlobalsWindow, 9);
    EXPECT_EQ(Expressions(), (std::vector<std::string>{"(" + idb + ").x", "score"}));

    // The refresh follows the room: an instance that went leaves its rows.
    b->i_marked = true;
    const bool running = g_Running;
    g_Running = true;
    CDebugForm::Update();
    g_Running = running;
    EXPECT_EQ(Column(kDebugInstancesWindow, 0), (std::vector<std::string>{ida}));
    EXPECT_TRUE(Column(kDebugLocalsFirst, 0).empty());
    EXPECT_EQ(wb.caption, "Instance Var: Unknown (" + idb + ")");
    EXPECT_EQ(g_DebugForm.watches[1].value, std::to_string(g_RunState.score)); // evaluated by the refresh
    EXPECT_EQ(g_DebugForm.status[DEBUG_STATUS_MOUSE_ID].rfind("mouse id: ", 0), 0u);
}

TEST_F(DebugFormWorld, AWatchWhoseFunctionReportsAnErrorDoesNotRefreshItself)
{
    // The error report refreshes an open form; the refresh running the same
    // watch again must not start over.
    const DebugHooks savedHooks = g_DebugHooks;
    const GraphicsHooks savedGraphics = g_GraphicsHooks;
    Debug_InstallHooks();
    CDebugForm::AddWatch("ds_list_find_value(999, 0)");
    CDebugForm::AddWatch("2");
    const bool running = g_Running;
    g_Running = true;
    testing::internal::CaptureStderr();
    CDebugForm::Update();
    const std::string said = testing::internal::GetCapturedStderr();
    g_Running = running;
    g_DebugHooks = savedHooks;
    g_GraphicsHooks = savedGraphics;
    EXPECT_EQ(g_DebugForm.watches[1].value, "2");
    EXPECT_EQ(said.find("Stack overflow"), std::string::npos) << said;
}
