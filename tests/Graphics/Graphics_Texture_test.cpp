// Device textures, render targets and the target stack, on the recording backend.
#include "Graphics_Fixture.h"

#include <algorithm>
#include <cstring>

namespace
{
std::vector<uint8_t> RawImage(uint32_t w, uint32_t h, uint32_t kind, size_t pixelBytes)
{
    std::vector<uint8_t> b(16 + pixelBytes);
    std::memcpy(b.data(), "RAW ", 4);
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    std::memcpy(b.data() + 12, &kind, 4);
    return b;
}

int ListLength()
{
    int n = 0;
    for (PlatformTexture* t = g_TextureList; t; t = t->next)
        ++n;
    return n;
}
} // namespace

TEST_F(RecordedDevice, OrdinaryTexturesRoundToPowersOfTwoAndTargetsKeepTheirSize)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(300, 5000, 1, 0, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 512);
    EXPECT_EQ(t->Height(), 4096);
    EXPECT_EQ(t->flags, (uint32_t)kTextureManagedPool);
    EXPECT_EQ((uintptr_t)t->pixels % 16, 0u);
    PlatformTexture* rt = Graphics::CreateTexture(300, 5000, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->Width(), 300);
    EXPECT_EQ(rt->Height(), 5000);
    EXPECT_NE(rt->depth, nullptr);
    EXPECT_EQ(Graphics::CreateTexture(9000, 16, 1, 1, 6), nullptr); // no record can describe it
    EXPECT_EQ(Graphics::NextPowerOfTwo(1), 1);
    EXPECT_EQ(Graphics::NextPowerOfTwo(4097), 4096);
}

// Each of the three objects of a render target is checked, and a failed
// creation leaves nothing linked behind.
TEST_F(RecordedDevice, AnyFailingRenderTargetCallFailsTheCreationWithoutALeak)
{
    Open();
    for (const char* call : {"CreateTexture", "CreateRenderTarget", "CreateDepthStencilSurface"})
    {
        host::Recording_Log().FailCall(call);
        EXPECT_EQ(Graphics::CreateTexture(64, 64, 1, 1, 6), nullptr) << call;
        EXPECT_EQ(g_TextureList, nullptr) << call;
    }
    EXPECT_EQ(Count("CreateDepthStencilSurface"), 1); // reached only when the first two worked
}

TEST_F(RecordedDevice, RawImagesKeepTheirRowsAndConvertTheirPixels)
{
    Open();
    std::vector<uint8_t> raw = RawImage(3, 3, 0, 36);
    for (int i = 0; i < 9; ++i)
    {
        uint8_t px[4] = {(uint8_t)(10 + i), 0x22, (uint8_t)(200 + i), 0xFF}; // R, G, B, A
        std::memcpy(raw.data() + 16 + i * 4, px, 4);
    }
    TextureImageInfo info{};
    PlatformTexture* t = Graphics::CreateTextureFromMemory(raw.data(), (int)raw.size(), &info, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.depth, 32);
    EXPECT_EQ(info.format, 6);
    EXPECT_EQ(info.resourceType, -1);
    EXPECT_EQ(t->Width(), 4);
    for (int row = 0; row < 3; ++row)
    {
        const uint8_t* p = t->pixels + row * 16; // rows of the texture's width
        EXPECT_EQ(p[0], 200 + row * 3);          // blue first now
        EXPECT_EQ(p[2], 10 + row * 3);
    }

    std::vector<uint8_t> raw16 = RawImage(1, 1, 1, 2);
    raw16[16] = 0x34;
    raw16[17] = 0x12;
    ASSERT_NE(Graphics::CreateTextureFromMemory(raw16.data(), (int)raw16.size(), &info, 0), nullptr);
    EXPECT_EQ(raw16[16] | raw16[17] << 8, 0x4321);
    EXPECT_EQ(info.format, 11);
    EXPECT_EQ(info.depth, 16);
}

TEST_F(RecordedDevice, RawImagesThatDoNotFitTheirBytesAreRefused)
{
    Open();
    struct Case
    {
        uint32_t w, h, kind;
        size_t bytes;
    } cases[] = {
        {3, 3, 0, 35},             // one byte short
        {0x10000, 0x10000, 0, 64}, // w x h x 4 overflows 32 bits
        {2, 2, 2, 16},             // unknown kind
        {0, 4, 0, 16},             // empty
        {9000, 1, 0, 9000 * 4},    // wider than a record
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> raw = RawImage(c.w, c.h, c.kind, c.bytes);
        TextureImageInfo info{};
        EXPECT_EQ(Graphics::CreateTextureFromMemory(raw.data(), (int)raw.size(), &info, 0), nullptr) << c.w;
    }
    uint8_t shortHeader[8] = {'R', 'A', 'W', ' ', 1, 0, 0, 0};
    EXPECT_EQ(Graphics::CreateTextureFromMemory(shortHeader, 8, nullptr, 0), nullptr);
    EXPECT_EQ(g_TextureList, nullptr);
}

// An image wider than the largest texture gives its top-left part; nothing is
// written past the texture's pixel copy (the sanitizer watches).
TEST_F(RecordedDevice, AnImageLargerThanTheTextureIsCutToIt)
{
    Open();
    std::vector<uint32_t> pixels((size_t)5000 * 2, 0xFF00FF00u);
    pixels[4095] = 0xFF0000FFu;
    TextureImageInfo info{};
    PlatformTexture* t = Graphics::CreateTextureFromPixels(pixels.data(), 5000, 2, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 4096);
    uint32_t last;
    std::memcpy(&last, t->pixels + 4095 * 4, 4);
    EXPECT_EQ(last, 0xFF0000FFu);
}

TEST_F(RecordedDevice, BindingCountsSwapsOfDistinctTextures)
{
    Open();
    PlatformTexture* a = Graphics::CreateTexture(4, 4, 1, 0, 6);
    PlatformTexture* b = Graphics::CreateTexture(4, 4, 1, 0, 6);
    g_TextureSwaps = 0;
    Graphics::SetTexture(0, a);
    Graphics::SetTexture(0, a);
    EXPECT_EQ(g_TextureSwaps, 1);
    Graphics::SetTexture(0, nullptr);
    EXPECT_EQ(g_TextureSwaps, 1);
    Graphics::SetTexture(0, b);
    Graphics::SetTexture(1, a);
    EXPECT_EQ(g_TextureSwaps, 3);
    Graphics::SetTexture(9, b);
    EXPECT_EQ(g_TextureSwaps, 3);
}

TEST_F(RecordedDevice, ARenderTargetIsResolvedBeforeItIsSampled)
{
    Open();
    PlatformTexture* rt = Graphics::CreateTexture(32, 16, 1, 1, 6);
    ASSERT_TRUE(Surface_PushTarget());
    ASSERT_TRUE(Graphics::SetRenderTargetTexture(0, rt));
    EXPECT_TRUE(rt->flags & kTextureResolvePending);
    EXPECT_FALSE(Graphics::SetRenderTargetTexture(4, rt));
    ASSERT_TRUE(Surface_PopTarget());
    Calls().clear();
    Graphics::SetTexture(0, rt);
    EXPECT_FALSE(rt->flags & kTextureResolvePending);
    ASSERT_EQ(Lines("StretchRect").size(), 1u);
    EXPECT_EQ(Lines("StretchRect")[0], "StretchRect (0,0,32,16) (0,0,32,16) 2");
}

TEST_F(RecordedDevice, TheTargetStackHoldsEightLevels)
{
    Open();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Surface_PushTarget());
    EXPECT_FALSE(Surface_PushTarget());
    EXPECT_EQ(Surface_TargetDepth(), 8);
    Surface_PopAllTargets();
    EXPECT_EQ(Surface_TargetDepth(), 0);
    EXPECT_FALSE(Surface_PopTarget());
}

// The open batch is drawn with its texture bound before the texture goes;
// a texture that only a batch closed at the frame's end named is freed
// without a draw, and neither leaves its key behind.
TEST_F(RecordedDevice, FreeingTheOpenBatchTextureDrawsTheBatchFirst)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(4, 4, 1, 0, 6);
    Graphics::AllocVerts(4, t, 24, 3);
    EXPECT_EQ(g_Batch.texture, t);
    Calls().clear();
    Graphics::FreeTexture(t);
    EXPECT_NE(g_Batch.texture, t);
    const std::vector<std::string>& calls = Calls();
    const auto bound = std::find(calls.begin(), calls.end(), "SetTexture 0 texture");
    EXPECT_LT(bound, std::find(calls.begin(), calls.end(), "DrawPrimitive 4 0 1"));
    EXPECT_EQ(Lines("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 1"});
    GraphicsFlush(); // nothing left to draw
    EXPECT_EQ(Count("DrawPrimitive"), 1);
    EXPECT_EQ(ListLength(), 0);

    PlatformTexture* u = Graphics::CreateTexture(4, 4, 1, 0, 6);
    Graphics::AllocVerts(4, u, 24, 3);
    Graphics::EndBatchFrame();
    Graphics::FreeTexture(u);
    EXPECT_NE(g_Batch.texture, u);
    EXPECT_EQ(Count("DrawPrimitive"), 1);
    EXPECT_EQ(ListLength(), 0);
}

TEST_F(RecordedDevice, TexturesMadeWithTheirImageHoldItWhereverItIsRead)
{
    Open();
    EXPECT_EQ(ImageTextureFaults(DeviceState.device), std::vector<std::string>{});
}

// A managed texture's memory copy of level 0 is the level the device keeps:
// an upload reaches the device, and the record holds no block of its own.
TEST_F(RecordedDevice, AManagedTextureKeepsItsPixelsOnce)
{
    Open();
    const std::vector<uint32_t> image(6 * 3, 0xFF336699u);
    PlatformTexture* t = Graphics::CreateTextureFromPixels(image.data(), 6, 3, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelBlock, nullptr);
    host::LockedRect l{};
    ASSERT_EQ(t->texture->LockRect(0, &l, nullptr, host::LOCK_READONLY), host::D3D_OK);
    EXPECT_EQ(l.pBits, t->pixels);
    uint32_t corner, beyond;
    std::memcpy(&corner, t->pixels + (2 * 8 + 5) * 4, 4);
    std::memcpy(&beyond, t->pixels + (3 * 8) * 4, 4);
    EXPECT_EQ(corner, 0xFF336699u);
    EXPECT_EQ(beyond, 0u);
    const std::vector<uint32_t> next(8 * 4, 0xFF00FF00u);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, 8, 4, next.data()));
    std::memcpy(&corner, static_cast<uint8_t*>(l.pBits) + (2 * 8 + 5) * 4, 4);
    EXPECT_EQ(corner, 0xFF00FF00u);
    // A render target keeps its own copy.
    PlatformTexture* rt = Graphics::CreateTexture(8, 8, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    EXPECT_NE(rt->pixelBlock, nullptr);
}

TEST_F(RecordedDevice, RegionUploadsClipToTheTexture)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(8, 8, 1, 0, 6);
    Calls().clear();
    EXPECT_TRUE(Graphics::UploadTextureRegion(t, 6, -2, 10, 4));
    EXPECT_EQ(Lines("Texture::LockRect"), std::vector<std::string>{"Texture::LockRect 0 (6,0,8,2) 0x0"});
    EXPECT_TRUE(Graphics::UploadTextureRegion(t, 8, 0, 4, 4)); // nothing left
    EXPECT_TRUE(Graphics::UploadTextureRegion(t, -5, 0, 4, 4));
    EXPECT_EQ(Count("Texture::LockRect"), 1);
    EXPECT_FALSE(Graphics::UploadTextureRegion(nullptr, 0, 0, 1, 1));
}
