// The texture-page quad drawers on the recording backend: what writing one
// quad into the batch costs for plain, scaled and rotated page draws.
// Reports quads per millisecond.
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Host/Device/Device.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
// Times page drawing calls in three variants. Setup creates the device and one 64 x 64 white
// texture on first use and returns the texture's id, which PageDraws puts into a page entry. Each
// iteration then draws a full set of quads of one Kind and closes the batch.
constexpr int kQuads = 10000;

int Setup()
{
    static int s_id = -1;
    // Only a valid id is remembered; after a failure s_id is still negative and the next run tries
    // again.
    if (s_id >= 0) return s_id;
    host::Device_SetBackend(host::DeviceBackend::Recording);
    if (!Graphics_CreateDevice(nullptr, 640, 480, 0)) return -1;
    Graphics::StartDeviceLayer();
    GR_Draw_Init();
    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    s_id = GR_Texture_CreateFromImage(64, 64, pixels.data(), 64 * 64 * 4);
    return s_id;
}

enum Kind
{
    kPlain,
    kScaled,
    kRotated
};

// The kind is tested per quad in all three variants, so that small cost is common to them.
void PageDraws(benchmark::State& state, Kind kind)
{
    const int id = Setup();
    if (id < 0)
    {
        state.SkipWithError("no device");
        return;
    }
    TexturePageEntry page{8, 8, 32, 32, 2, 2, 28, 28, 32, 32, (int16_t)id};
    for (auto _ : state)
    {
        for (int i = 0; i < kQuads; ++i)
        {
            const float x = (float)(i * 37 % 608), y = (float)(i * 53 % 448);
            if (kind == kPlain)
                GR_TexturePage_Draw(&page, x, y);
            else if (kind == kScaled)
                GR_TexturePage_DrawExt(&page, 16, 16, x, y, 1.5f, 0.75f, 0.0f, 0xFFFFFF, 1.0f);
            else
                GR_TexturePage_DrawExt(&page, 16, 16, x, y, 1.0f, 1.0f, 0.3f + i * 1e-4f, 0x80FF80, 0.5f);
        }
        // The batch is flushed and its frame ended in every iteration, inside the measured time.
        GraphicsFlush();
        Graphics::EndBatchFrame();
    }
    state.counters["quads_per_ms"] =
        benchmark::Counter((double)state.iterations() * kQuads / 1000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE(PageDraws, plain, kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageDraws, scaled, kScaled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageDraws, rotated, kRotated)->Unit(benchmark::kMillisecond);
