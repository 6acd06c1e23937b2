// Text drawing on the recording backend: one 40-character line laid out and
// written into the batch, with a font on a glyph sheet (the built-in font,
// drawn as a game font is) and with a font from a font file (DejaVu Sans,
// found by its family name, glyphs from the cache). Reports lines per
// millisecond.
#include "Font/Font_Table.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Draw.h"
#include "Render/Render_API.h"
#include "Host/Device/Device.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kLines = 1000;
constexpr const char* kLine = "The quick brown fox jumps over a lazy do";

bool Setup()
{
    static int s_ready = -1;
    if (s_ready >= 0) return s_ready == 1;
    host::Device_SetBackend(host::DeviceBackend::Recording);
    s_ready = Graphics_CreateDevice(nullptr, 640, 480, 0) ? 1 : 0;
    if (s_ready == 1)
    {
        Graphics::StartDeviceLayer();
        GR_Draw_Init();
        Font_Init();
    }
    return s_ready == 1;
}

void DrawLines(benchmark::State& state, bool fromFile)
{
    if (!Setup())
    {
        state.SkipWithError("no device");
        return;
    }
    static int s_file = -1;
    if (fromFile && s_file < 0) s_file = Font_Add("DejaVu Sans", 14, false, false, 32, 127);
    GR_Text_SetFont(fromFile ? s_file : -1);
    if (fromFile && GR_Text_Width(kLine, -1, -1) == 0)
    {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kLines; ++i)
            GR_Text_Draw((float)(i % 7), (float)(i % 400), kLine, -1, -1);
        GraphicsFlush();
        Graphics::EndBatchFrame();
    }
    state.counters["lines_per_ms"] =
        benchmark::Counter((double)state.iterations() * kLines / 1000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE(DrawLines, sheet_font, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawLines, font_file, true)->Unit(benchmark::kMillisecond);
