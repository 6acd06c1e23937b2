// The services functions for virtual keys, URLs, cloud saves, device, OS,
// display and GUI queries, push notifications and store-app stubs; and the
// order and argument counts the services start-up registers them with.
#include "Function_Fixture.h"
#include "Graphics/Graphics_Services.h"
#include "Render/Render_API.h"
#include "IO/IO_Input.h"
#include "Networking/Net_Services.h"
#include "support/Support_Console.h"

#include <cstdlib>
#include <vector>

namespace
{
class DeviceServices : public FunctionTest
{
  protected:
    // Each group is looked up by one of its names and registered only if that is missing, since
    // registering again adds further entries to the function table instead of replacing the old
    // ones.
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("virtual_key_add", &id)) InitServicesFunctions();
        if (!Function_Find("push_local_notification", &id)) InitPushFunctions();
        if (!Function_Find("win8_share_url", &id)) InitWin8Functions();
    }
    // The console text must match in full, while the error needs only to contain the given part.
    struct Case
    {
        const char* source; // a call
        const char* result; // string() of its value
        const char* console;
        const char* error; // part of the reported error, "" for none
    };
    // Runs the call once and checks its value, console output and error together. The capture is
    // set up first so that it catches what the call prints.
    void Check(const Case& c)
    {
        ScopedDebugCapture capture;
        EXPECT_EQ(m_world.RunText(std::string("return string(") + c.source + ");"), c.result) << c.source;
        EXPECT_EQ(capture.console.text, c.console) << c.source;
        std::string error = Reported();
        // An empty expectation needs its own branch: searching for "" succeeds in any text, so an
        // unexpected error would pass unnoticed.
        if (c.error[0] == 0)
            EXPECT_EQ(error, "") << c.source;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
    }
};

// Calls a built-in function's handler with real arguments, past the
// compiler's argument-count check (some names are registered with two
// counts, or read more arguments than their registered count).
double Call(const char* name, std::vector<double> args)
{
    int id;
    // -12345 stands for a name that was not found and -23456, below, for a result that is not a
    // real, so either shows up as a failed comparison.
    if (!Function_Find(name, &id)) return -12345;
    const char* found;
    TRoutine routine;
    int count;
    // The registered count is fetched along with the handler but not compared with the number of
    // arguments; the handler sees the size of args as it is.
    Function_GetInfo(id, &found, &routine, &count);
    std::vector<SValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        Value_SetReal(&values[i], args[i]);
    SValue result;
    // Starts the result as 0, so a handler that returns without writing one yields 0.
    Value_SetReal(&result, 0.0);
    routine(&result, nullptr, nullptr, static_cast<int>(args.size()), values.data());
    // The number is copied out before the value is freed.
    double d = Value_Kind(&result) == VALUE_REAL ? result.val : -23456;
    Value_Free(&result);
    return d;
}

// Sets an environment variable for the life of the object and then puts the old state back. m_had
// tells a variable that was empty from one that did not exist.
struct Env
{
    Env(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        // Copied, because the pointer from getenv may no longer be valid after the setenv below.
        if (m_had) m_old = old;
        setenv(name, value, 1);
    }
    ~Env()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};
} // namespace

TEST_F(DeviceServices, AnswersConsoleLinesAndErrors)
{
    // The rows run in order and share state. The first key gets handle 1, deleting it frees that
    // handle for the next add, and the one after gets 2. Handles 0 and 129 are both refused. The
    // application surface is switched off by one row and on again by the next; the sums show that
    // the enabling call itself returns 0.
    const Case cases[] = {
        {"virtual_key_add(10, 20, 30, 40, 65)", "1", "", ""},
        {"virtual_key_show(1)", "0", "", ""},
        {"virtual_key_delete(1)", "0", "", ""},
        {"Vuzo_AddVirtualKey(0, 0, 8, 8, 66)", "1", "", ""}, // the freed record again
        {"virtual_key_add(0, 0, 8, 8, 67)", "2", "", ""},
        {"virtual_key_show(0)", "0", "", "Illegal virtual key handle"},
        {"virtual_key_hide(129)", "0", "", "Illegal virtual key handle"},
        {"virtual_key_delete('a')", "0", "", "Illegal argument"},
        {"url_open('FILE:/etc/passwd')", "0", "", ""},
        {"url_open(3)", "0", "", "Illegal argument type"},
        {"cloud_synchronise() == cloud_string_save('text', 'desc')", "1", "", ""},
        {"cloud_string_save(1, 2)", "0", "", "Illegal argument type"},
        {"cloud_file_save('missing.sav', 'd')", "0", "ERROR!!! :: Failed to open file: missing.sav\n", ""},
        {"get_timer() > 0", "1", "", ""},
        {"device_get_tilt_z()", "0", "", ""},
        {"os_get_info()", "-1", "", ""},
        {"Vuzo_GetDevice()", "-1", "", ""},
        {"Vuzo_GetPictureSprite()", "-1", "", ""},
        {"device_is_keypad_open()", "0", "", ""},
        {"display_get_dpi_y()", "96", "", ""},
        {"window_has_focus()", "1", "", ""},
        {"device_mouse_raw_x(11)", "0", "", ""},
        {"ztl_release_mode('a')", "0", "", "Too few arguments to ztl_release_mode()"},
        {"application_surface_enable(0) + application_surface_is_enabled()", "0", "", ""},
        {"application_surface_enable(1) + application_surface_is_enabled()", "1", "", ""},
        {"push_local_notification(1, 2, 3, 4)", "0",
         "Push notification functionality not supported on this platform\n", ""},
        {"push_get_first_local_notification(0)", "-1", "", ""},
        {"win8_share_url(1, 2, 3)", "0", "Windows8 functionality not supported\n", ""},
    };
    for (const Case& c : cases)
        Check(c);
    // Rows above leave keys 1 and 2 in place; removing them lets handles start from 1 again.
    IO_VirtualKey_DeleteAll();
}

TEST_F(DeviceServices, LanguageAndRegionOfTheUserLocale)
{
    // LC_ALL and LC_MESSAGES take precedence over LANG, and an empty value counts as unset, so
    // LANG alone decides below.
    Env all("LC_ALL", "");
    Env messages("LC_MESSAGES", "");
    // Language and region are judged separately: xx is not a known language and gives "--", yet
    // its region YY is still returned. "C" has no region part, so that is empty.
    struct
    {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {{"de_DE.UTF-8", "de", "DE"}, {"da_DK", "da", "DK"},
                 {"xx_YY.UTF-8", "--", "YY"}, {"C", "--", ""},
                 {"km_KH.UTF-8", "km", "KH"}, {"dsb_DE", "dsb", "DE"}};
    for (const auto& c : cases)
    {
        Env lang("LANG", c.locale);
        EXPECT_EQ(Text("return os_get_language();"), c.language) << c.locale;
        EXPECT_EQ(Text("return os_get_region();"), c.region) << c.locale;
    }
}

// The part of the window that shows the application surface, letterboxed or not.
TEST_F(DeviceServices, ApplicationPositionIsTheDisplayedPartOfTheWindow)
{
    // The test writes to globals that other tests share, so whole copies are taken here and put
    // back at the end.
    const DisplayState savedDisplay = g_DisplayState;
    const AppSurfaceState savedSurface = g_AppSurface;
    const bool savedKeep = DeviceState.keepAspect;
    g_DisplayState.clientWidth = 800;
    g_DisplayState.clientHeight = 400;
    g_AppSurface.inUse = true;
    g_AppSurface.portWidth = 400;
    g_AppSurface.portHeight = 300;
    for (bool keep : {false, true})
    {
        DeviceState.keepAspect = keep;
        // With the aspect kept, the scale is the smaller of 800 / 400 and 400 / 300, that is
        // 1.333. The width becomes 533 and the left bar (800 - 533) / 2 = 133. The third number is
        // therefore a width, not the right edge at 666. The 4 before the colon is the array's
        // length.
        EXPECT_EQ(Text("p = application_get_position(); return string(array_length_1d(p)) + ':' + string(p[0]) + ','"
                       " + string(p[1]) + ',' + string(p[2]) + ',' + string(p[3]);"),
                  keep ? "4:133,0,533,400" : "4:0,0,800,400");
    }
    g_DisplayState = savedDisplay;
    g_AppSurface = savedSurface;
    DeviceState.keepAspect = savedKeep;
}

// Beside keep-aspect bars the GUI layer is drawn from the display
// rectangle's corner and scaled to it (one unit a pixel without a GUI size):
// the mouse maps the same way, into negative or too large positions over a
// bar. An axis without bars keeps the back-buffer rule; maximise mode is
// drawn from the window's corner.
TEST_F(DeviceServices, GuiMouseFollowsTheGuiLayerBesideBars)
{
    const DisplayState savedDisplay = g_DisplayState;
    const AppSurfaceState savedSurface = g_AppSurface;
    const bool savedKeep = DeviceState.keepAspect;
    g_AppSurface.inUse = true;
    g_AppSurface.portWidth = 800;
    g_AppSurface.portHeight = 600;
    // A 1000x600 window shows the 800x600 surface at scale 1 with bars of 100 at each side, so x
    // 130 maps to 30, and to 30 * 400 / 800 = 15 with a GUI width of 400. In the bar, x 50 gives
    // -50 or -25. In the 800x800 window the bars are above and below: y 150 gives (150 - 100) *
    // 300 / 600 = 25. Without bars the full width counts: 130 * 400 / 1000 = 52.
    const struct
    {
        const char* name;
        bool keepAspect;
        int windowW, windowH;
        int guiW, guiH; // -1: none set
        bool maximise;
        int mouseX, mouseY;
        int guiX, guiY;
    } cases[] = {
        {"bars left and right", true, 1000, 600, -1, -1, false, 130, 300, 30, 300},
        {"bars left and right, in a bar", true, 1000, 600, -1, -1, false, 50, 10, -50, 10},
        {"bars left and right, past the right bar", true, 1000, 600, -1, -1, false, 950, 599, 850, 599},
        {"bars left and right, GUI size", true, 1000, 600, 400, 300, false, 130, 300, 15, 150},
        {"bars left and right, GUI size, in a bar", true, 1000, 600, 400, 300, false, 50, 10, -25, 5},
        {"bars above and below, GUI size", true, 800, 800, 400, 300, false, 130, 150, 65, 25},
        {"bars above and below, in a bar", true, 800, 800, -1, -1, false, 130, 50, 130, -50},
        {"no bars, GUI size", false, 1000, 600, 400, 300, false, 130, 300, 52, 150},
        {"no bars", false, 1000, 600, -1, -1, false, 130, 300, 130, 300},
        {"bars, maximise mode", true, 1000, 600, -1, -1, true, 130, 300, 130, 300},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeviceState.keepAspect = c.keepAspect;
        // Window and back buffer get the same size, so a position without bars or GUI size comes
        // through unchanged.
        g_DisplayState.clientWidth = g_DisplayState.backBufferWidth = c.windowW;
        g_DisplayState.clientHeight = g_DisplayState.backBufferHeight = c.windowH;
        g_DisplayState.guiWidth = c.guiW;
        g_DisplayState.guiHeight = c.guiH;
        g_DisplayState.guiMaximise = c.maximise;
        // As display_set_gui_maximise() leaves them: no offsets given.
        g_DisplayState.guiOffsetX = g_DisplayState.guiOffsetY = c.maximise ? 2147483648.0f : -1.0f;
        // The first merge takes in whatever was still pending, the second the move made here,
        // before the script functions read it.
        IO_MergePending();
        IO_OnMouseMove(c.mouseX, c.mouseY);
        IO_MergePending();
        EXPECT_EQ(Call("device_mouse_x_to_gui", {0}), c.guiX);
        EXPECT_EQ(Call("device_mouse_y_to_gui", {0}), c.guiY);
        // The raw position stays in window pixels, whatever the bars and GUI size.
        EXPECT_EQ(Call("device_mouse_raw_x", {0}), c.mouseX);
    }
    g_DisplayState = savedDisplay;
    g_AppSurface = savedSurface;
    DeviceState.keepAspect = savedKeep;
}

TEST_F(DeviceServices, GuiSizeScalesMousePositions)
{
    DisplayState saved = g_DisplayState;
    g_DisplayState.backBufferWidth = 1280;
    g_DisplayState.backBufferHeight = 720;
    IO_MergePending();
    IO_OnMouseMove(101, 300);
    IO_MergePending();
    // Without a GUI size the back buffer's width is reported.
    EXPECT_EQ(Number("return display_get_gui_width();"), 1280);
    Number("display_set_gui_size(640, 360); return 0;");
    // 101 * 640 / 1280 is 50.5 and the fraction is dropped; the odd position is what makes this
    // visible.
    EXPECT_EQ(Call("device_mouse_x_to_gui", {0}), 50);
    EXPECT_EQ(Call("device_mouse_y_to_gui", {0}), 150);
    // Device 10 gives 0. So does a call without arguments, but that one also reports an error.
    EXPECT_EQ(Call("device_mouse_x_to_gui", {10}), 0);
    EXPECT_EQ(Call("device_mouse_x_to_gui", {}), 0);
    EXPECT_NE(Reported().find("Too few arguments to device_mouse_x_to_gui()"), std::string::npos);
    EXPECT_EQ(Number("return display_get_gui_height();"), 360);
    EXPECT_EQ(Number("return device_mouse_raw_x(0);"), 101);
    // Maximising drops the GUI size set above, back to -1. With no arguments the scale is 1 and
    // the offsets hold 2147483648, the mark for "not given", which a float stores exactly.
    Call("display_set_gui_maximise", {});
    EXPECT_TRUE(g_DisplayState.guiMaximise);
    EXPECT_EQ(g_DisplayState.guiWidth, -1);
    EXPECT_EQ(g_DisplayState.guiScaleX, 1.0f);
    EXPECT_EQ(g_DisplayState.guiOffsetX, 2147483648.0f);
    // Three arguments, one more than the registered count: two scales, then the x offset. The y
    // offset keeps its "not given" mark.
    Call("display_set_gui_maximise", {2, 3, 4});
    EXPECT_EQ(g_DisplayState.guiScaleY, 3.0f);
    EXPECT_EQ(g_DisplayState.guiOffsetX, 4.0f);
    EXPECT_EQ(g_DisplayState.guiOffsetY, 2147483648.0f);
    g_DisplayState = saved;
}

TEST_F(DeviceServices, RegisteredInOrderWithTheirArgumentCounts)
{
    // A fresh registration of the groups the start-up makes, from here on.
    const int start = g_FunctionCount;
    // These calls append to the table even though SetUp has made sure the names exist. Their order
    // must match the order of the landmarks below.
    InitPushFunctions();
    InitServicesFunctions();
    InitWin8Functions();
    std::vector<std::pair<std::string, int>> registered;
    for (int i = start; i < g_FunctionCount; ++i)
        registered.emplace_back(g_Functions[i].name, g_Functions[i].argumentCount);
    // Landmarks of each group in the order they must come, with their counts.
    const std::vector<std::pair<std::string, int>> expected = {
        {"push_local_notification", 4},
        {"push_cancel_local_notification", 1},
        {"virtual_key_add", 5},
        {"Vuzo_AddVirtualKey", 5},
        {"url_open_full", 3},
        {"url_get_domain", 1},
        {"cloud_file_save", 2},
        {"os_get_config", 0},
        {"device_is_keypad_open", 0},
        {"achievement_show_achievements", 0},
        {"os_is_paused", 0},
        {"Vuzo_OSPauseEvent", 0},
        {"Vuzo_MouseCheckButton", 2},
        {"device_mouse_y", 1},
        {"os_get_language", 0},
        {"display_set_gui_maximise", 2},
        {"device_mouse_x_to_gui", 0},
        {"device_mouse_x_to_gui", 1},
        {"application_get_position", 0},
        {"player_run", 2},
        {"base64_encode", 1},
        {"sha1_file", 1},
        {"facebook_init", 0},
        {"extension_stubfunc_string", 0},
        {"win8_livetile_tile_notification", 4},
        {"win8_livetile_notification_end", 0},
    };
    // Moves forward only, so the landmarks must appear in this order, with any number of other
    // functions between them. device_mouse_x_to_gui has to be found twice, first with count 0 and
    // then with 1.
    size_t at = 0;
    for (const auto& e : expected)
    {
        // A landmark that is not found runs the position to the end, so all later ones fail as
        // well; the first failure is the one to look at.
        while (at < registered.size() && registered[at] != e)
            ++at;
        EXPECT_LT(at, registered.size()) << e.first << " (" << e.second << ") missing or out of order";
        if (at < registered.size()) ++at;
    }
    int win8 = 0;
    for (const auto& r : registered)
        if (r.first.rfind("win8_", 0) == 0) ++win8;
    EXPECT_EQ(win8, 33);
}
