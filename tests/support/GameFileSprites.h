// The SPRT and BGND chunks for the game-file writer: plain sprite records with
// their frames' texture pages and their collision masks packed one bit per
// pixel; background entries with their texture page. Also small PNG images
// for the TXTR chunk.
#pragma once
#include "support/GameFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zktest
{
struct SpriteInfo
{
    std::string name;
    int32_t width = 1, height = 1;
    int32_t left = 0, right = 0, bottom = 0, top = 0; // bounding box as stored
    int32_t transparent = 1, smooth = 0, preload = 1;
    int32_t bboxMode = 0, precise = 1;
    int32_t xorigin = 0, yorigin = 0;
    int32_t frames = 1;                      // page-entry offsets written as 0 unless pages are given
    std::vector<int> pages;                  // TPAG record of each frame (-1: none); sets the frame count
    std::vector<std::vector<uint8_t>> masks; // each width x height cells, non-zero solid
    int32_t maskCountOverride = -1;          // when >= 0, written as the mask count instead
    // A skeleton sprite when skeletonJson is not empty: a versioned record of
    // kind 2 holding the JSON and atlas texts (scrambled as the runner
    // expects them) and the page image, with the page size.
    std::string skeletonJson, skeletonAtlas;
    std::vector<uint8_t> skeletonImage;
    int32_t pageWidth = 0, pageHeight = 0;
    // When not empty, a versioned record of kind 1 carrying these vector
    // data is written instead of frames and masks.
    std::vector<uint8_t> vector;
};

// Scrambles a skeleton text as a game file stores it: key 0x5D, each next key
// k * (k + 1) modulo 256, stored byte = plain byte + key.
std::string ScrambleSkeletonText(const std::string& text);

// A sprite whose box is its whole frame and whose one mask is given as rows
// of text ('#' solid, anything else free).
SpriteInfo SpriteFromRows(const std::string& name, const std::vector<std::string>& rows, bool precise = true);

// Adds the SPRT chunk; an empty slot (nullopt) has offset 0.
void AddSprites(GameFileWriter& writer, const std::vector<std::optional<SpriteInfo>>& sprites);

struct BackgroundInfo
{
    std::string name;
    int32_t transparent = 0, smooth = 0, preload = 1;
    int page = -1; // TPAG record, -1 for none
};
// Adds the BGND chunk; an empty slot (nullopt) has offset 0.
void AddBackgrounds(GameFileWriter& writer, const std::vector<std::optional<BackgroundInfo>>& backgrounds);

// An RGBA PNG of width x height pixel words 0xAARRGGBB, rows top first.
std::vector<uint8_t> PngFromPixels(int width, int height, const std::vector<uint32_t>& pixels);
} // namespace zktest
