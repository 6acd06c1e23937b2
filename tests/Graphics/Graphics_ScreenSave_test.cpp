// Saving the screen from script functions on the GL backend: the PNG is
// opaque whatever alpha the frame holds, parts are clipped to the window, and
// the window caption reaches the SDL window.
#include "Graphics_Fixture.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Draw.h"
#include "Platform/Platform_File.h"
#include "Run/Run_Window.h"
#include "support/RunnerProcess.h"
#include "support/Support_QuietErrors.h"

#include <png.h>

namespace
{
// File_SaveRoot takes a plain function, which cannot capture the fixture, so the path lives here.
// SaveRoot returns a pointer into this string, so the string must not change while that pointer is
// in use.
std::string g_saveRoot;
const char* SaveRoot()
{
    return g_saveRoot.c_str();
}

// Calls a registered function's handler with the given arguments.
void Call(const char* name, std::vector<SValue> args)
{
    int id;
    // Registers the graphics functions when the name is still unknown, so later calls in the same
    // process skip it. The lookup is then repeated to fill id.
    if (!Function_Find(name, &id)) InitGraphicsFunctions();
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    const char* found;
    TRoutine routine;
    int count;
    Function_GetInfo(id, &found, &routine, &count);
    SValue result;
    Value_SetReal(&result, 0.0);
    routine(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The result and the arguments are freed here, so tests pass freshly made values and leave the
    // freeing to Call.
    Value_Free(&result);
    for (SValue& v : args)
        Value_Free(&v);
}
SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}
SValue Text(const std::string& s)
{
    SValue v;
    Value_SetString(&v, s.c_str());
    return v;
}

struct Png
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
bool ReadPng(const std::string& path, Png* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set before PNG_IMAGE_SIZE, which depends on it. libpng converts to 8-bit
    // RGBA, and a file without alpha reads back as 255.
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

class ScreenSave : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here.
        if (IsSkipped()) return;
        g_saveRoot = m_dir.Path();
        File_SaveRoot = SaveRoot;
        DeviceState.clientWidth = kW;
        DeviceState.clientHeight = kH;
    }
    void TearDown() override
    {
        // Cleared before m_dir is destroyed, so no callback is left naming a removed directory.
        File_SaveRoot = nullptr;
        GLFrame::TearDown();
    }
    std::string Path(const char* name) const { return m_dir.Path() + "/" + name; }

    zktest::TempDir m_dir;
    zktest::QuietErrors m_quiet;
};
} // namespace

TEST_F(ScreenSave, SavedScreenIsOpaqueAndPartsAreClippedToTheWindow)
{
    GR_Draw_ClearAlpha(0x0000FF, 0.25); // red, mostly transparent
    Graphics::EndFrame();
    Call("screen_save", {Text(Path("whole.png"))});
    Png png;
    ASSERT_TRUE(ReadPng(Path("whole.png"), &png));
    ASSERT_EQ(png.width, kW);
    ASSERT_EQ(png.height, kH);
    for (size_t i = 0; i < png.rgba.size(); i += 4)
    {
        ASSERT_EQ(png.rgba[i], 255) << i;
        ASSERT_EQ(png.rgba[i + 2], 0) << i;
        ASSERT_EQ(png.rgba[i + 3], 255) << i;
    }

    // Columns -10 to 40 lose the ten left of the window, leaving 40. Rows start at 5 and stop at
    // the window's bottom, leaving kH - 5.
    Call("screen_save_part", {Text(Path("part.png")), Real(-10), Real(5), Real(50), Real(1000)});
    ASSERT_TRUE(ReadPng(Path("part.png"), &png));
    EXPECT_EQ(png.width, 40);
    EXPECT_EQ(png.height, kH - 5);

    // Starting at x = kW, the first column past the window, leaves nothing to save: no file
    // appears, and no error is raised either.
    Call("screen_save_part", {Text(Path("outside.png")), Real(kW), Real(0), Real(10), Real(10)});
    EXPECT_FALSE(ReadPng(Path("outside.png"), &png));
    EXPECT_EQ(Error_Last, nullptr);

    // A real in place of the file name is reported as an error, with the text for an empty name.
    Call("screen_save", {Real(3)});
    ASSERT_NE(Error_Last, nullptr);
    EXPECT_NE(std::string(Error_Last).find("Trying to save screen to empty image file name."),
              std::string::npos);
}

TEST_F(ScreenSave, CaptionReachesTheWindowAndARealGivesTheEmptyTitle)
{
    SDL_Window* window = static_cast<SDL_Window*>(host::GameWindow_Handle());
    Call("window_set_caption", {Text("Zk caption")});
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Zk caption");
    EXPECT_STREQ(Window_GetCaption(), "Zk caption");
    // A real is not turned into text: the title becomes empty, not "12".
    Call("window_set_caption", {Real(12)});
    EXPECT_STREQ(SDL_GetWindowTitle(window), "");
}
