// 3D drawing on the GL backend (headless on the offscreen video driver): a
// 10,000-triangle model and 1,000 shapes (blocks, cylinders, walls) a frame,
// lit, in perspective. Reports milliseconds and draw calls per frame; the
// recording backend's run beside it shows what the engine side costs.
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Primitive3D.h"
#include "Graphics/Graphics_Settings.h"
#include "Render/Render_API.h"
#include "Host/Device/Device.h"
#include "Host/Window/Window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

namespace
{
// Times one lit scene on two backends and counts its draw calls. OpenDevice brings up the window
// and device, MakeModel builds the model, and Draw3D runs the frame loop; the two benchmark
// functions differ only in the backend they pass. The window is kept between runs, while the
// device and the model are set up and released within each completed run.
constexpr int kTriangles = 10000;
constexpr int kShapes = 1000;

bool OpenDevice(host::DeviceBackend backend)
{
    // The library may call a benchmark function several times, so the window is made once and
    // reused. The flag is set only after both calls succeed, so a failed try is repeated on the
    // next call.
    static bool s_window = false;
    if (!s_window)
    {
        // The final 0 keeps a driver already set in the environment. This has to come before
        // Video_Init for SDL to pick it up.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!host::Video_Init() || !host::GameWindow_Create(0, 0, 640, 480, host::kWindowFramed))
            return false;
        s_window = true;
    }
    host::Device_SetBackend(backend);
    return GR_D3D_Init(host::GameWindow_Handle(), 640, 480, 0) && DeviceState.device != nullptr;
}

// A grid of small triangles over a wavy surface.
int MakeModel()
{
    int m = Model_Create();
    Model_PrimitiveBegin(m, 4);
    const int side = 71; // 70 x 70 cells x 2 = 9,800, plus a strip to reach 10,000
    for (int i = 0; i < kTriangles; ++i)
    {
        // Two triangles share a cell and cells fill row by row: triangle 142 is cell 71, so cx =
        // 0, cy = 1 and y = -136.
        int cell = i / 2, cx = cell % side, cy = cell / side;
        float x = (float)cx * 4 - 140, y = (float)cy * 4 - 140;
        // The height depends on x alone, and z1 equals the z0 of the next cell to the right, so
        // neighbouring cells meet without gaps.
        float z0 = std::sin(x * 0.05f) * 10, z1 = std::sin((x + 4) * 0.05f) * 10;
        if (i % 2 == 0)
        {
            Model_VertexNormal(m, x, y, z0, 0, 0, -1);
            Model_VertexNormal(m, x + 4, y, z1, 0, 0, -1);
            Model_VertexNormal(m, x, y + 4, z0, 0, 0, -1);
        }
        else
        {
            // Shares the diagonal from (x + 4, y) to (x, y + 4) with the even triangle and keeps
            // the same winding.
            Model_VertexNormal(m, x + 4, y, z1, 0, 0, -1);
            Model_VertexNormal(m, x + 4, y + 4, z1, 0, 0, -1);
            Model_VertexNormal(m, x, y + 4, z0, 0, 0, -1);
        }
    }
    Model_PrimitiveEnd(m);
    return m;
}

void Draw3D(benchmark::State& state, host::DeviceBackend backend)
{
    if (!OpenDevice(backend))
    {
        state.SkipWithError("no device");
        return;
    }
    int model = MakeModel();
    GR_3D_SetMode(true);
    GR_3D_SetLighting(true);
    Graphics::SetAmbientLight(0x404040);
    Graphics::SetDirectionalLight(0, 0.3f, 0.5f, 0.8f, 0xFFFFFF);
    Graphics::EnableLight(0, true);
    int64_t draws = 0, frames = 0;
    for (auto _ : state)
    {
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        GR_3D_SetProjectionExt(0, -200, -300, 0, 0, 0, 0, 1, 0, 60, 640.0f / 480.0f, 1, 2000);
        GR_3D_TransformSetRotationZ((float)(frames % 360));
        Model_Draw(model, 0, 0, 0, -1);
        // Drops the model's rotation; otherwise the shapes below would turn with it.
        GR_3D_TransformSetIdentity();
        for (int i = 0; i < kShapes; ++i)
        {
            // 40 columns by 25 rows, 8 units apart: shape 41 lands at x = -152, y = -92.
            float x = (float)(i % 40) * 8 - 160, y = (float)(i / 40) * 8 - 100;
            switch (i % 3)
            {
                case 0:
                    GR_3D_DrawBlock(x, y, 0, x + 5, y + 5, 5, -1, 1, 1);
                    break;
                case 1:
                    GR_3D_DrawCylinder(x, y, 0, x + 5, y + 5, 8, -1, 1, 1, true, 12);
                    break;
                default:
                    GR_3D_DrawWall(x, y, 0, x + 6, y, 6, -1, 1, 1);
                    break;
            }
        }
        Graphics::EndFrame();
        draws += g_Batch.drawCalls;
        Graphics::Present();
        ++frames;
    }
    state.counters["ms_per_frame"] = benchmark::Counter(
        (double)frames * 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["draw_calls_per_frame"] = frames ? (double)draws / (double)frames : 0.0;
    // Undoes the state set before the loop, so the next run starts from the same point.
    GR_3D_SetLighting(false);
    GR_3D_SetMode(false);
    Model_FreeAll();
    GR_D3D_Shutdown();
}

void BM_Scene3DGL(benchmark::State& state)
{
    Draw3D(state, host::DeviceBackend::GL);
}
void BM_Scene3DRecording(benchmark::State& state)
{
    Draw3D(state, host::DeviceBackend::Recording);
}
} // namespace

BENCHMARK(BM_Scene3DGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene3DRecording)->Unit(benchmark::kMillisecond);
