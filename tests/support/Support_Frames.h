// Every frame the runner presents, as the window got it: the runner is
// started with a small library preloaded that reads the window's framebuffer
// back just before each buffer swap (tests/fixtures/framegrab) and appends it
// to a file.
#pragma once
#include "support/RunnerProcess.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zktest
{
struct PresentedFrame
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // rows from the top, red, green, blue, alpha

    // The colour 0xRRGGBB at (x, y).
    uint32_t Rgb(int x, int y) const
    {
        const uint8_t* p = &rgba[((size_t)y * width + x) * 4];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

// The options with the frames of the run appended to file.
RunOptions WithPresentedFrames(RunOptions options, const std::string& file);

// Reads the frames of such a file one after another.
class PresentedFrameReader
{
  public:
    explicit PresentedFrameReader(const std::string& file);
    ~PresentedFrameReader();
    PresentedFrameReader(const PresentedFrameReader&) = delete;
    PresentedFrameReader& operator=(const PresentedFrameReader&) = delete;
    // The next frame; false at the end of the file (or at a cut-off frame).
    bool Next(PresentedFrame* frame);

  private:
    std::FILE* m_file = nullptr;
};
} // namespace zktest
