// The vertex batcher on the GL backend (headless on the offscreen video
// driver): 10,000 blended 32x32 textured quads a frame, written in place.
// Reports milliseconds per frame and draw calls per frame; the recording
// backend's run beside it shows what the batcher itself costs.
#include "Graphics/Graphics_D3D.h"
#include "Render/Render_API.h"
#include "Host/Device/Device.h"
#include "Host/Window/Window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace
{
// Times the writing and drawing of many small textured quads that share one texture. DrawQuads
// opens the device through OpenDevice, makes the texture, then fills vertex memory handed out by
// AllocVerts between BeginFrame and EndFrame. The two benchmark functions run it with different
// backends, and each completed run frees its texture before shutting the device down.
constexpr int kQuads = 10000;

bool OpenDevice(host::DeviceBackend backend)
{
    // Outlives the device: each run initialises the device again but finds the window already
    // there.
    static bool s_window = false;
    if (!s_window)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!host::Video_Init() || !host::GameWindow_Create(0, 0, 640, 480, host::kWindowFramed))
            return false;
        s_window = true;
    }
    // The backend is chosen before GR_D3D_Init, which sets up the device for this run.
    host::Device_SetBackend(backend);
    return GR_D3D_Init(host::GameWindow_Handle(), 640, 480, 0) && DeviceState.device != nullptr;
}

void DrawQuads(benchmark::State& state, host::DeviceBackend backend)
{
    if (!OpenDevice(backend))
    {
        state.SkipWithError("no device");
        return;
    }
    std::vector<uint32_t> texels(32 * 32, 0x80FFFFFFu);
    PlatformTexture* t = Graphics::CreateTexture(32, 32, 1, 0, 6);
    Graphics::UploadTexture(t, 0, 32, 32, texels.data());
    int64_t draws = 0, frames = 0;
    for (auto _ : state)
    {
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        for (int i = 0; i < kQuads; ++i)
        {
            // Scatters the quads without a random generator, so every frame is the same. 608 and
            // 448 are 640 and 480 less the quad size, which keeps each quad inside the target: i =
            // 17 gives x = 21, y = 5.
            float x = (float)(i * 37 % 608), y = (float)(i * 53 % 448);
            // The shift clears the top byte of the product, so the OR leaves it at exactly 0x80
            // and only the lower 24 bits vary from quad to quad.
            uint32_t c = 0x80000000u | (uint32_t)(i * 2654435761u >> 8);
            // 24 is the size in bytes of one vertex (six 4-byte fields) and 6 the number of
            // vertices, two triangles. It must follow BatchVertex if that layout changes.
            BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, t, 24, 6));
            v[0] = {x, y, 0.5f, c, 0, 0};
            v[1] = {x + 32, y, 0.5f, c, 1, 0};
            v[2] = {x, y + 32, 0.5f, c, 0, 1};
            // The second triangle reuses the two corners on the shared diagonal.
            v[3] = v[1];
            v[4] = {x + 32, y + 32, 0.5f, c, 1, 1};
            v[5] = v[2];
        }
        Graphics::EndFrame();
        draws += g_Batch.drawCalls;
        Graphics::Present();
        ++frames;
    }
    state.counters["ms_per_frame"] = benchmark::Counter(
        (double)frames * 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["draw_calls_per_frame"] = frames ? (double)draws / (double)frames : 0.0;
    Graphics::FreeTexture(t);
    GR_D3D_Shutdown();
}

void BM_QuadsGL(benchmark::State& state)
{
    DrawQuads(state, host::DeviceBackend::GL);
}
void BM_QuadsRecording(benchmark::State& state)
{
    DrawQuads(state, host::DeviceBackend::Recording);
}
} // namespace

BENCHMARK(BM_QuadsGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadsRecording)->Unit(benchmark::kMillisecond);
