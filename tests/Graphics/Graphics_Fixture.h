// A device layer on the recording backend, made fresh for each test.
#pragma once
#include "Graphics/Graphics_RenderState.h"
#include "Render/Render_API.h"
#include "Platform/Platform_Memory.h"
#include "Host/Device/RecordingDevice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class RecordedDevice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetDeviceLayer();
        host::Device_SetBackend(host::DeviceBackend::Recording);
        host::Recording_Log().Clear();
    }
    void TearDown() override
    {
        Graphics::FreeBatchBuffers();
        while (g_TextureList)
            Graphics::FreeTexture(g_TextureList);
        Graphics::ShutdownDeviceLayer();
        ResetDeviceLayer();
        host::Device_SetBackend(host::DeviceBackend::Auto);
        host::Recording_Log().Clear();
    }
    // Opens the device and forgets the calls made so far.
    void Open(uint32_t info = 0)
    {
        ASSERT_TRUE(Graphics_CreateDevice(nullptr, 640, 480, info));
        Graphics::StartDeviceLayer();
        host::Recording_Log().calls.clear();
    }
    static void ResetDeviceLayer()
    {
        DeviceState = DeviceStateRecord{};
        g_Batch = BatchState{};
        g_RenderStateManager = CRenderStateManager();
        g_GraphicsHooks = GraphicsHooks{};
        g_TextureSwaps = 0;
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (auto& m : g_DeviceStates.matrices)
            std::copy(kIdentity, kIdentity + 16, m);
        g_DeviceStates.halfPixel = true;
        g_DeviceStates.viewportWidth = 640;
        g_DeviceStates.viewportHeight = 480;
        std::fill(std::begin(g_DeviceStates.cache), std::end(g_DeviceStates.cache), 0xFFFFFFFFu);
        std::fill(&g_DeviceStates.samplers[0][0], &g_DeviceStates.samplers[0][0] + 128, 0xFFFFFFFFu);
    }
    static std::vector<std::string>& Calls() { return host::Recording_Log().calls; }
    static int Count(const std::string& name) { return host::Recording_Log().Count(name); }
    // The recorded lines that begin with the name.
    static std::vector<std::string> Lines(const std::string& name)
    {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.compare(0, name.size(), name) == 0) out.push_back(c);
        return out;
    }
};

// The whole graphics start-up (GR_D3D_Init) on the GL backend, headless on the
// offscreen video driver, over a small window; skipped where that driver is
// missing. Frame() reads the back buffer (blue, green, red, alpha; rows top first).
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"
#include "Host/Window/Window.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

class GLFrame : public RecordedDevice
{
  protected:
    static constexpr int kW = 96, kH = 64;
    void SetUp() override
    {
        RecordedDevice::SetUp();
        if (!SDL_WasInit(SDL_INIT_VIDEO)) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* driver = host::Video_Init() ? SDL_GetCurrentVideoDriver() : nullptr;
        if (driver == nullptr || std::strcmp(driver, "offscreen") != 0)
            GTEST_SKIP() << "no offscreen video driver";
        host::Device_SetBackend(host::DeviceBackend::GL);
        ASSERT_TRUE(host::GameWindow_Create(0, 0, kW, kH, host::kWindowFramed));
        g_Graphics = GraphicsGlobals{};
        g_GraphicsSettings = GraphicsSettings{};
        ASSERT_TRUE(GR_D3D_Init(host::GameWindow_Handle(), kW, kH, 0));
        ASSERT_NE(DeviceState.device, nullptr);
        Graphics::BeginFrame();
    }
    void TearDown() override
    {
        GR_Texture_FreeAll();
        if (DeviceState.device) GR_D3D_Shutdown();
        RecordedDevice::TearDown();
        host::GameWindow_Destroy();
    }
    std::vector<uint8_t> Frame()
    {
        Graphics::EndFrame();
        int w = kW, h = kH;
        uint8_t* p = Graphics::ReadScreenPixels(kW, kH, 0, 0, &w, &h);
        std::vector<uint8_t> out;
        if (p && w == kW && h == kH) out.assign(p, p + (size_t)kW * kH * 4);
        MemoryManager::Free(p);
        return out;
    }
};

// Textures made with their image on device d, each kind once: an image that
// covers the level, a smaller one (the rest must be zero), a larger one (cut)
// and rows with padding, in the managed and the default pool, made by the
// device's own path and (managed) by the plain one through a lock. Each level
// 0 is copied to a lockable render target and read there, and a managed
// texture's kept memory is read too. Gives one line for each wrong case.
inline std::vector<std::string> ImageTextureFaults(host::Device* d)
{
    struct Case
    {
        uint32_t imageWidth, imageHeight, pitchPixels;
    } cases[] = {{8, 8, 8}, {5, 3, 5}, {12, 10, 12}, {6, 7, 9}};
    constexpr uint32_t kSide = 8;
    std::vector<std::string> faults;
    for (const Case& c : cases)
        for (uint32_t pool : {host::POOL_MANAGED, host::POOL_DEFAULT})
            for (bool plain : {false, true})
            {
                if (plain && pool == host::POOL_DEFAULT) continue; // no lock of a default-pool texture
                std::vector<uint32_t> image((size_t)c.pitchPixels * c.imageHeight);
                for (size_t i = 0; i < image.size(); ++i)
                    image[i] = 0x01000000u * (uint32_t)(i % 251 + 1) + (uint32_t)i * 0x010203u;
                auto expected = [&](uint32_t x, uint32_t y)
                { return x < c.imageWidth && y < c.imageHeight ? image[(size_t)y * c.pitchPixels + x] : 0u; };
                const std::string name = std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight) +
                                         " pitch " + std::to_string(c.pitchPixels) + " pool " +
                                         std::to_string(pool) + (plain ? " plain" : "");
                host::Texture* t = nullptr;
                const host::HRESULT hr =
                    plain ? d->host::Device::CreateTextureWithImage(kSide, kSide, 1, 0, host::FMT_A8R8G8B8,
                                                                    pool, image.data(), c.imageWidth,
                                                                    c.imageHeight, c.pitchPixels * 4, &t)
                          : d->CreateTextureWithImage(kSide, kSide, 1, 0, host::FMT_A8R8G8B8, pool,
                                                      image.data(), c.imageWidth, c.imageHeight,
                                                      c.pitchPixels * 4, &t);
                if (host::Failed(hr) || t == nullptr)
                {
                    faults.push_back(name + ": not made");
                    continue;
                }
                auto check = [&](const char* where, const host::LockedRect& l)
                {
                    int wrong = 0;
                    for (uint32_t y = 0; y < kSide; ++y)
                        for (uint32_t x = 0; x < kSide; ++x)
                        {
                            uint32_t v;
                            std::memcpy(&v, static_cast<const uint8_t*>(l.pBits) + y * l.Pitch + x * 4, 4);
                            wrong += v != expected(x, y);
                        }
                    if (wrong) faults.push_back(name + ": " + std::to_string(wrong) + " wrong in " + where);
                };
                host::LockedRect l{};
                if (pool == host::POOL_MANAGED)
                {
                    if (host::Failed(t->LockRect(0, &l, nullptr, host::LOCK_READONLY)))
                        faults.push_back(name + ": no lock");
                    else
                    {
                        check("the kept memory", l);
                        t->UnlockRect(0);
                    }
                }
                host::Surface *level = nullptr, *target = nullptr;
                if (host::Failed(t->GetSurfaceLevel(0, &level)) ||
                    host::Failed(
                        d->CreateRenderTarget(kSide, kSide, host::FMT_A8R8G8B8, 0, 0, 1, &target, nullptr)) ||
                    host::Failed(d->StretchRect(level, nullptr, target, nullptr, 0)) ||
                    host::Failed(target->LockRect(&l, nullptr, host::LOCK_READONLY)))
                    faults.push_back(name + ": no read-back");
                else
                {
                    check("the texture", l);
                    target->UnlockRect();
                }
                if (target) target->Release();
                if (level) level->Release();
                t->Release();
            }
    return faults;
}
