// A device layer on the recording backend, made fresh for each test.
#pragma once
#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/Graphics_API.h"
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
