// Virtual keys: the options-file section, hit tests against touch points, saving.
#include "Code/Code_Constant.h"
#include "Graphics/Graphics_Services.h"
#include "Render/Render_API.h"
#include "Host/Device/RecordingDevice.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_IniFile.h"
#include "Run/Run_CommandLine.h"
#include "support/Support_Buffer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
class VirtualKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (Constant_Find("vk_left") == nullptr) Constant_RegisterBuiltins();
        g_Switches.recording = g_Switches.playback = false;
        g_DisplayState = DisplayState{};
        g_DisplayState.clientWidth = g_DisplayState.backBufferWidth = 640;
        g_DisplayState.clientHeight = g_DisplayState.backBufferHeight = 480;
        IO_Finish();
        IniFile ini;
        ini.LoadFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\nTEXTURE=pad.png\n"
                           "[IO_BUTTON_0]\nX=0\nY=0\nW=100\nH=100\nKEY=VK_LEFT\n"
                           "[IO_BUTTON_1]\nX=100\nY=0\nW=100\nH=100\nBUTTON=MB_RIGHT\n"
                           "[IO_BUTTON_2]\nX=200\nY=0\nW=50\nH=50\nKEY=zap\nU=3\nV=4\n"
                           "[IO_BUTTON_3]\nX=0\nY=200\nW=10\nH=10\nKEY=VK_NOSUCHKEY\nBUTTON=left\n");
        IO_VirtualKeys_LoadIni(ini); // before "IO Init", as when the game loads
        IO_Init();
        IO_Update();
    }
    void TearDown() override { IO_Finish(); }

    // A touch (the left mouse button) held at x, y through one step.
    void TouchStep(int x, int y)
    {
        IO_OnMouseMove(x, y);
        IO_OnMouseDown(1, x, y);
        IO_CopyPendingTouchPoints();
        IO_Update();
    }
    void ReleaseStep()
    {
        IO_OnMouseUp(1, 0, 0);
        IO_CopyPendingTouchPoints();
        IO_Update();
    }
};
} // namespace

TEST_F(VirtualKeys, OptionsSectionMakesKeysThatInitKeeps)
{
    ASSERT_TRUE(IO_VirtualKeys_Allocated());
    const VirtualKey& k0 = g_VirtualKeys[0];
    EXPECT_EQ(k0.flags, 1);
    EXPECT_EQ(k0.key, 37);
    EXPECT_EQ(k0.right, 100);
    EXPECT_EQ(g_VirtualKeys[1].key, 0);
    EXPECT_EQ(g_VirtualKeys[1].button, 2);
    EXPECT_EQ(g_VirtualKeys[2].key, 'z');
    EXPECT_EQ(g_VirtualKeys[2].u, 3);
    EXPECT_EQ(g_VirtualKeys[3].key, 0);
    EXPECT_EQ(g_VirtualKeys[3].button, 0);
    EXPECT_EQ(g_VirtualKeys[4].flags, 0);
    EXPECT_EQ(g_VirtualKeys[127].index, 127);
}

TEST_F(VirtualKeys, TouchPressesThenHoldsThenReleases)
{
    TouchStep(50, 50);
    EXPECT_TRUE(IO_Key_Pressed(37));
    EXPECT_FALSE(IO_Key_Down(37));
    TouchStep(50, 50);
    EXPECT_FALSE(IO_Key_Pressed(37));
    EXPECT_TRUE(IO_Key_Down(37));
    ReleaseStep();
    EXPECT_TRUE(IO_Key_Released(37));
    EXPECT_FALSE(IO_Key_Down(37));

    // A key driving a mouse button; the touch itself is the left button.
    TouchStep(150, 10);
    EXPECT_TRUE(IO_Button_Pressed(2, 0));
    EXPECT_TRUE(IO_Button_Pressed(1, 0));
    ReleaseStep();
    EXPECT_TRUE(IO_Button_Released(2, 0));
}

TEST_F(VirtualKeys, GuiScalingAndTheThirtyTwoKeyLimit)
{
    // A GUI half the back buffer's size doubles every rectangle.
    g_DisplayState.guiWidth = 320;
    g_DisplayState.guiHeight = 240;
    TouchStep(150, 150);
    EXPECT_TRUE(IO_Key_Pressed(37));
    ReleaseStep();
    g_DisplayState.guiWidth = g_DisplayState.guiHeight = -1;

    // Slot 32 is stored but never hit.
    VirtualKey& far = g_VirtualKeys[32];
    far = VirtualKey{1, 32, 400, 400, 500, 500, 100, 100, 0, 0, 'P', 0};
    TouchStep(450, 450);
    EXPECT_FALSE(IO_Key_Pressed('P'));
    ReleaseStep();
    IO_VirtualKey_Delete(0);
    TouchStep(50, 50);
    EXPECT_FALSE(IO_Key_Pressed(37));
}

TEST_F(VirtualKeys, AllocTakesFreeSlotsUntilFull)
{
    int made = 0;
    while (VirtualKey* k = IO_VirtualKey_Alloc())
    {
        k->flags = 1;
        ++made;
    }
    EXPECT_EQ(made, IO_VIRTUAL_KEY_COUNT - 4);
    IO_VirtualKey_DeleteAll();
    EXPECT_EQ(IO_VirtualKey_Alloc(), &g_VirtualKeys[0]);
}

TEST_F(VirtualKeys, SaveLoadRoundTripAndRefusals)
{
    TestBuffer buffer;
    IO_VirtualKeys_Save(&buffer);
    EXPECT_EQ(buffer.Bytes().size(), 8u + 128u * 44u);
    IO_VirtualKey_DeleteAll();
    buffer.Rewind();
    ASSERT_TRUE(IO_VirtualKeys_Load(&buffer));
    EXPECT_EQ(g_VirtualKeys[0].key, 37);
    EXPECT_EQ(g_VirtualKeys[1].button, 2);
    EXPECT_EQ(g_VirtualKeys[0].flags, 1);

    // Another version, or a block cut short, changes nothing.
    std::vector<unsigned char> bytes = buffer.Bytes();
    std::vector<unsigned char> wrong = bytes;
    wrong[0] = 0x54; // 852
    TestBuffer other;
    other.SetBytes(wrong);
    IO_VirtualKey_DeleteAll();
    EXPECT_FALSE(IO_VirtualKeys_Load(&other));
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 100);
    other.SetBytes(cut);
    EXPECT_FALSE(IO_VirtualKeys_Load(&other));
    EXPECT_EQ(g_VirtualKeys[0].flags, 0);

    // A loaded key code outside 0..255 drives nothing.
    bytes[8 + 37] = 0x10; // key = 0x1000 + 37
    other.SetBytes(bytes);
    ASSERT_TRUE(IO_VirtualKeys_Load(&other));
    TouchStep(50, 50);
    EXPECT_FALSE(IO_Key_Pressed(37));
}

TEST_F(VirtualKeys, DrawingWritesSixWhiteVerticesPerVisibleKey)
{
    host::Device_SetBackend(host::DeviceBackend::Recording);
    ASSERT_TRUE(Graphics_CreateDevice(nullptr, 640, 480, 0));
    Graphics::StartDeviceLayer();
    host::Recording_Log().calls.clear();

    IO_DrawVirtualKeys(); // none visible: nothing drawn
    GraphicsFlush();
    EXPECT_EQ(host::Recording_Log().Count("DrawPrimitive"), 0);

    // Key 0 covers (0,0)-(100,100); key 40 (never hit, still drawn) covers (0,0)-(10,10).
    // The GUI is the back buffer's size with no offset, so the corners map 1:1.
    g_VirtualKeys[0].flags = 3;
    g_VirtualKeys[40].flags = 2;
    g_VirtualKeys[40].right = 10;
    g_VirtualKeys[40].bottom = 10;
    IO_DrawVirtualKeys();
    GraphicsFlush();
    ASSERT_EQ(host::Recording_Log().Count("DrawPrimitive"), 1);
    struct V
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    const std::vector<uint8_t>& bytes = host::Recording_LastDrawBytes();
    ASSERT_GE(bytes.size(), 12 * sizeof(V)); // the stream's bytes from the draw's first vertex on
    std::vector<V> got(12);
    std::memcpy(got.data(), bytes.data(), 12 * sizeof(V));
    const float corners[2][6][2] = {
        {{0, 0}, {100, 0}, {100, 100}, {100, 100}, {0, 100}, {0, 0}},
        {{0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}},
    };
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].x, corners[i / 6][i % 6][0]);
        EXPECT_EQ(got[i].y, corners[i / 6][i % 6][1]);
        EXPECT_EQ(got[i].z, 0.5f);
        EXPECT_EQ(got[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(got[i].u, 0.0f);
        EXPECT_EQ(got[i].v, 0.0f);
    }
    // The overlay's 2D set-up is put back after the draw, so the draw is not the last call.
    bool triangleList = false;
    for (const std::string& c : host::Recording_Log().calls)
        triangleList = triangleList || c.find("DrawPrimitive 4") != std::string::npos;
    EXPECT_TRUE(triangleList);

    IO_Finish();
    host::Recording_Log().calls.clear();
    IO_DrawVirtualKeys(); // no table: nothing
    GraphicsFlush();
    EXPECT_EQ(host::Recording_Log().Count("DrawPrimitive"), 0);
    IO_ProcessVirtualKeys();
    EXPECT_FALSE(IO_VirtualKeys_Allocated());

    Graphics::FreeBatchBuffers();
    Graphics::ShutdownDeviceLayer();
    DeviceState = DeviceStateRecord{};
    g_Batch = BatchState{};
    host::Device_SetBackend(host::DeviceBackend::Auto);
    host::Recording_Log().Clear();
}
