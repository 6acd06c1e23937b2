// Loading a large PNG as a sprite and as a background, each beside libpng
// decoding the same data alone, in the same run. The image is 4096 x 4096
// (a smooth picture with some noise, so it compresses as art does). Reports
// the times in milliseconds and the ratio of each load to the plain decode;
// the load should stay within 1.5 times the decode.
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Draw.h"
#include "Render/Render_API.h"
#include "Host/Device/Device.h"
#include "Host/Device/DeviceImage.h"
#include "Object/Object_Sprite.h"
#include "Sprite/Sprite_Main.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csetjmp>
#include <png.h>
#include <vector>

namespace
{
// Measures what the engine adds on top of PNG decoding. Picture builds one PNG in memory and keeps
// it for later runs; Compare then times DecodeAloneMs and an engine load on those same bytes in
// each iteration, adding the two times up separately. The sprite and background benchmarks differ
// only in the load function they hand to Compare, and Setup prepares the recording device both
// need.
constexpr int kSide = 4096;

bool Setup()
{
    // -1 means not tried yet, 0 failed, 1 ready. A failure is remembered too, so later runs are
    // skipped without another try.
    static int s_ready = -1;
    if (s_ready >= 0) return s_ready == 1;
    host::Device_SetBackend(host::DeviceBackend::Recording);
    s_ready = Graphics_CreateDevice(nullptr, 640, 480, 0) ? 1 : 0;
    if (s_ready == 1)
    {
        Graphics::StartDeviceLayer();
        GR_Draw_Init();
    }
    return s_ready == 1;
}

// libpng's write callback: the io pointer is the vector given to png_set_write_fn, and each piece
// of output is added at its end.
void Append(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Memory output has nothing to flush. An empty function is passed because libpng may use its own
// stdio flush when given none.
void NoFlush(png_structp) {}

// An RGBA picture: gradients with a little noise, written at libpng's default level.
const std::vector<uint8_t>& Picture()
{
    static std::vector<uint8_t> file;
    // A finished file is not empty, so its contents show whether the picture has been built.
    if (!file.empty()) return file;
    std::vector<uint8_t> row((size_t)kSide * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, Append, NoFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The fixed seed gives the same picture, and so the same file, in every process.
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = row.data() + (size_t)x * 4;
            // The top three bits of the seed add 0 to 7 of noise. The cast wraps at the right
            // edge: x = 4095 gives 255, and noise of 7 makes 262, stored as 6.
            p[0] = (uint8_t)(x / 16 + (seed >> 29));
            p[1] = (uint8_t)(y / 16);
            p[2] = (uint8_t)((x + y) / 32);
            // Fully transparent 64-pixel tiles in diagonal bands, one tile in five along a row;
            // the rest is opaque.
            p[3] = (x / 64 + y / 64) % 5 == 0 ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// libpng alone: the same data into 32-bit pixels of the same byte order.
double DecodeAloneMs(const std::vector<uint8_t>& file)
{
    const auto start = std::chrono::steady_clock::now();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    host::PngMemory source{file.data(), file.size(), 0};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back here with a nonzero value, which skips the decode and
    // goes on to the cleanup.
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        host::ReadPngFrom(png, &source);
        png_read_info(png, info);
        png_set_bgr(png);
        // Must follow png_set_bgr, so that the info describes the rows as they will be after the
        // transform.
        png_read_update_info(png, info);
        const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        pixels.resize(w * h * 4);
        rows.resize(h);
        // png_read_image wants one pointer per row; all of them point into a single block, w * 4
        // bytes apart.
        for (size_t y = 0; y < h; ++y)
            rows[y] = pixels.data() + y * w * 4;
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The load must return false on failure and free whatever it made, since it is called once per
// iteration. Its creation and release work falls inside the measured time.
template <typename Load> void Compare(benchmark::State& state, Load load)
{
    if (!Setup())
    {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<uint8_t>& file = Picture();
    double decode = 0, loaded = 0;
    for (auto _ : state)
    {
        decode += DecodeAloneMs(file);
        const auto start = std::chrono::steady_clock::now();
        if (!load(file))
        {
            state.SkipWithError("the image did not load");
            return;
        }
        loaded += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = (double)state.iterations();
    state.counters["libpng_ms"] = decode / n;
    state.counters["load_ms"] = loaded / n;
    // A ratio of the two sums, so slow iterations weigh more than they would in a mean of ratios.
    state.counters["ratio"] = loaded / decode;
}

void SpriteFromPng(benchmark::State& state)
{
    Compare(state,
            [](const std::vector<uint8_t>& file)
            {
                CSprite* s = Sprite_NewRecord();
                const bool ok =
                    s->LoadPNG(file.data(), (int)file.size(), 1, true, true, false, 0, 0, false, "bench.png");
                delete s;
                return ok;
            });
}

void BackgroundFromPng(benchmark::State& state)
{
    Compare(state,
            [](const std::vector<uint8_t>& file)
            {
                CBackground b;
                const bool ok =
                    b.LoadFromMemory("bench.png", file.data(), (int)file.size(), false, false, true, true);
                b.Clear();
                return ok;
            });
}
} // namespace

// The time the library prints covers the plain decode and the load together; the counters separate
// them.
BENCHMARK(SpriteFromPng)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BackgroundFromPng)->Unit(benchmark::kMillisecond)->Iterations(5);
