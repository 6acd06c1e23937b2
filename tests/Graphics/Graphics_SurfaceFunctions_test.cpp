// The surface script functions on the GL backend: sizes they refuse, pixels
// read back, and saved PNGs that keep the surface's own alpha.
#include "Graphics_Fixture.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/Platform_File.h"
#include "support/RunnerProcess.h"
#include "support/Support_QuietErrors.h"

#include <png.h>

namespace
{
// Calls the surface script functions by name through the function table and checks the returned
// number, the reported error text and the PNG written to disk. Call owns the argument values built
// by Real and Text and frees them once the handler returns. The fixture points File_SaveRoot at a
// temporary directory for the length of one test. That hook is a plain function without a context
// argument, so the path lives in this variable.
std::string g_saveRoot;
const char* SaveRoot()
{
    return g_saveRoot.c_str();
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
// Calls a registered function's handler; its real result (NaN for another kind).
double Call(const char* name, std::vector<SValue> args)
{
    int id;
    // The functions are registered on first need. A name still unknown after that gives -12345,
    // which none of the checks expects.
    if (!Function_Find(name, &id)) InitGraphicsFunctions();
    if (!Function_Find(name, &id)) return -12345;
    const char* found;
    TRoutine routine;
    int count;
    Function_GetInfo(id, &found, &routine, &count);
    SValue result;
    // Starts as real 0, so a handler that leaves the result alone reads as 0.
    Value_SetReal(&result, 0.0);
    routine(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The number is taken out before the value is freed. NaN equals nothing, so a result of
    // another kind fails an equality check.
    const double d = Value_Kind(&result) == VALUE_REAL ? result.val : std::nan("");
    Value_Free(&result);
    for (SValue& v : args)
        Value_Free(&v);
    return d;
}

class SurfaceFunctions : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        // A skip in the base SetUp does not return from this one, so it is tested here before the
        // save root is set.
        if (IsSkipped()) return;
        g_saveRoot = m_dir.Path();
        File_SaveRoot = SaveRoot;
    }
    void TearDown() override
    {
        // Surfaces are released while the base fixture's device still exists, so this comes before
        // GLFrame::TearDown.
        GR_Surface_FreeAll();
        File_SaveRoot = nullptr;
        GLFrame::TearDown();
    }
    // Taking the text also empties it, so a check sees just what was reported since the last call.
    static std::string Reported() { return zktest::TakeReported(); }
    std::string Path(const char* name) const { return m_dir.Path() + "/" + name; }

    zktest::TempDir m_dir;
    zktest::QuietErrors m_quiet;
};
} // namespace

TEST_F(SurfaceFunctions, SizesOutOfRangeAreRefused)
{
    // A zero or negative side is a script error: it is reported and gives 0.
    for (std::pair<double, double> size : {std::pair{0.0, 8.0}, {8.0, -1.0}})
    {
        EXPECT_EQ(Call("surface_create", {Real(size.first), Real(size.second)}), 0.0);
        EXPECT_NE(Reported().find("Invalid surface dimensions"), std::string::npos) << size.first;
    }
    // Beyond what the device can make there is no surface: -1 (0 would be a
    // valid id).
    for (std::pair<double, double> size : {std::pair{100000.0, 8.0}, {8.0, 8193.0}, {100000.0, 100000.0}})
    {
        EXPECT_EQ(Call("surface_create", {Real(size.first), Real(size.second)}), -1.0) << size.first;
        EXPECT_EQ(Reported().find("Invalid surface dimensions"), std::string::npos) << size.first;
    }
    const double id = Call("surface_create", {Real(8), Real(8)});
    ASSERT_GE(id, 0.0);
    EXPECT_EQ(Reported(), "");
    // Resizing treats the same excess as an error. Here 0 means failure and 1 success, unlike
    // surface_create, where 0 can be an id.
    EXPECT_EQ(Call("surface_resize", {Real(id), Real(8193), Real(8)}), 0.0);
    EXPECT_NE(Reported().find("Invalid surface dimensions"), std::string::npos);
    // A string is refused even when it spells a number; it is not converted to 16.
    EXPECT_EQ(Call("surface_resize", {Real(id), Text("16"), Real(8)}), 0.0);
    EXPECT_NE(Reported().find("Invalid arguments"), std::string::npos);
    // The refused attempts must leave the surface usable, so a valid resize still works on it.
    EXPECT_EQ(Call("surface_resize", {Real(id), Real(16), Real(12)}), 1.0);
    EXPECT_EQ(Call("surface_get_width", {Real(id)}), 16.0);
    EXPECT_EQ(Call("surface_resize", {Real(id + 100), Real(16), Real(12)}), 0.0);
    EXPECT_NE(Reported().find("Surface does not exist"), std::string::npos);
    Call("draw_surface", {Real(id + 100), Real(0), Real(0)});
    EXPECT_NE(Reported().find("Trying to use non-existing surface."), std::string::npos);
}

TEST_F(SurfaceFunctions, PixelsAndSavedAlpha)
{
    const double id = Call("surface_create", {Real(8), Real(4)});
    ASSERT_GE(id, 0.0);
    ASSERT_EQ(Call("surface_set_target", {Real(id)}), 1.0);
    GR_Draw_ClearAlpha(0x0000FF, 1.0); // opaque red
    ASSERT_EQ(Call("surface_reset_target", {}), 1.0);
    // 4278190335 is 0xFF0000FF: alpha 255 on top and red in the low byte. The plain variant drops
    // the alpha and leaves 255.
    EXPECT_EQ(Call("surface_getpixel_ext", {Real(id), Real(1), Real(1)}), 4278190335.0);
    EXPECT_EQ(Call("surface_getpixel", {Real(id), Real(1), Real(1)}), 255.0);

    ASSERT_EQ(Call("surface_set_target", {Real(id)}), 1.0);
    GR_Draw_ClearAlpha(0x000000, 0.0); // transparent black
    ASSERT_EQ(Call("surface_reset_target", {}), 1.0);
    Call("surface_save", {Real(id), Text(Path("clear.png"))});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("clear.png").c_str()));
    // The format must be set between the two read calls and before PNG_IMAGE_SIZE, which depends
    // on it: 8 x 4 pixels of 4 bytes make 128.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    // Alpha is the fourth byte of a pixel, hence the start at 3 and the step of 4.
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i], 0) << i;

    Call("surface_save", {Real(id), Text("")});
    EXPECT_NE(Reported().find("Trying to save surface to empty image file name."), std::string::npos);
}
