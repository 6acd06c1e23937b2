/*
 * Prepares a run so that its frames land in a file, and reads that file back. The path given to
 * WithPresentedFrames travels in the run's environment; a PresentedFrameReader opened on the same
 * path then steps through the records, each a width, a height and the pixels, until Next returns
 * false.
 */
#include "support/Support_Frames.h"

namespace zktest
{
RunOptions WithPresentedFrames(RunOptions options, const std::string& file)
{
    options.environment["LD_PRELOAD"] = ZK_FRAMEGRAB;
    options.environment["ZK_TEST_FRAMES"] = file;
    // The preloaded library comes before the sanitizer's runtime.
    std::string& asan = options.environment["ASAN_OPTIONS"];
    // Options already in the list are kept and a colon is put between, so "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    return options;
}

PresentedFrameReader::PresentedFrameReader(const std::string& file) : m_file(std::fopen(file.c_str(), "rb"))
{
}

PresentedFrameReader::~PresentedFrameReader()
{
    if (m_file) std::fclose(m_file);
}

bool PresentedFrameReader::Next(PresentedFrame* frame)
{
    uint8_t header[8];
    // A file that could not be opened reads as one without frames.
    if (m_file == nullptr || std::fread(header, 1, 8, m_file) != 8) return false;
    auto word = [&](int at)
    {
        // The words are little-endian whatever the host: the bytes 40 01 00 00 give 320.
        return (int)((uint32_t)header[at] | (uint32_t)header[at + 1] << 8 | (uint32_t)header[at + 2] << 16 |
                     (uint32_t)header[at + 3] << 24);
    };
    frame->width = word(0);
    frame->height = word(4);
    // Checked before the resize, so a garbled header cannot ask for more than 16384 x 16384 x 4
    // bytes.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 16384 || frame->height > 16384)
        return false;
    frame->rgba.resize((size_t)frame->width * frame->height * 4);
    return std::fread(frame->rgba.data(), 1, frame->rgba.size(), m_file) == frame->rgba.size();
}
} // namespace zktest
