// A small skeleton written by hand for the skeleton-sprite tests: a 32 x 32
// body on the root, an arm of 24 x 8 on a bone 8 to the right of the root,
// and a square bounding box of 32 x 32 about the root. "walk" (2 s) swings
// the arm from 0 to 90 degrees and back and fires "step" at 0.5 s; "wave"
// (1 s) holds it at 45 degrees. Skin "blue" shows another body and offers a
// "claw" for the arm. Its atlas has one 64 x 64 page: body red at (0, 0),
// arm green at (32, 0), the blue body at (0, 32).
#pragma once
#include "support/GameFileSprites.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zktest
{
inline const char* const kRigJson = R"({
"skeleton": { "width": 64, "height": 64 },
"bones": [
  { "name": "root" },
  { "name": "arm", "parent": "root", "x": 8 }
],
"slots": [
  { "name": "body", "bone": "root", "attachment": "body" },
  { "name": "arm", "bone": "arm", "attachment": "arm" },
  { "name": "hitbox", "bone": "root", "attachment": "hitbox" }
],
"skins": {
  "default": {
    "body": { "body": { "width": 32, "height": 32 } },
    "arm": { "arm": { "x": 12, "width": 24, "height": 8 } },
    "hitbox": { "hitbox": { "type": "boundingbox", "vertices": [ -16, -16, 16, -16, 16, 16, -16, 16 ] } }
  },
  "blue": {
    "body": { "body": { "path": "body_blue", "width": 32, "height": 32 } },
    "arm": { "claw": { "path": "arm", "x": 4, "width": 8, "height": 8 } }
  }
},
"events": { "step": {} },
"animations": {
  "walk": {
    "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 90 }, { "time": 2, "angle": 0 } ] } },
    "events": [ { "time": 0.5, "name": "step" } ]
  },
  "wave": {
    "bones": { "arm": { "rotate": [ { "time": 0, "angle": 45 }, { "time": 1, "angle": 45 } ] } }
  }
}
})";

inline const char* const kRigAtlas = "\n"
                                     "rig.png\n"
                                     "size: 64, 64\n"
                                     "format: RGBA8888\n"
                                     "filter: Nearest,Nearest\n"
                                     "repeat: none\n"
                                     "body\n"
                                     "  rotate: false\n"
                                     "  xy: 0, 0\n"
                                     "  size: 32, 32\n"
                                     "  orig: 32, 32\n"
                                     "  offset: 0, 0\n"
                                     "  index: -1\n"
                                     "arm\n"
                                     "  rotate: false\n"
                                     "  xy: 32, 0\n"
                                     "  size: 24, 8\n"
                                     "  orig: 24, 8\n"
                                     "  offset: 0, 0\n"
                                     "  index: -1\n"
                                     "body_blue\n"
                                     "  rotate: false\n"
                                     "  xy: 0, 32\n"
                                     "  size: 32, 32\n"
                                     "  orig: 32, 32\n"
                                     "  offset: 0, 0\n"
                                     "  index: -1\n";

// The page's pixels (0xAARRGGBB, rows top first). The body has a white
// top-left corner so that a mirrored or turned body shows.
inline std::vector<uint32_t> RigPagePixels()
{
    std::vector<uint32_t> p(64 * 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            uint32_t c = 0;
            if (x < 32 && y < 32)
                c = (x < 8 && y < 8) ? 0xFFFFFFFFu : 0xFFFF0000u;
            else if (x >= 32 && x < 56 && y < 8)
                c = 0xFF00FF00u;
            else if (x < 32 && y >= 32)
                c = 0xFF0000FFu;
            p[(size_t)y * 64 + x] = c;
        }
    return p;
}
// The rig as sprite "spr_rig" of a game file (64 x 64, origin at the centre),
// with the page image as PNG.
inline SpriteInfo RigSprite()
{
    SpriteInfo s;
    s.name = "spr_rig";
    s.width = s.height = 64;
    s.right = s.bottom = 63;
    s.xorigin = s.yorigin = 32;
    s.skeletonJson = kRigJson;
    s.skeletonAtlas = kRigAtlas;
    s.skeletonImage = PngFromPixels(64, 64, RigPagePixels());
    s.pageWidth = s.pageHeight = 64;
    return s;
}
} // namespace zktest
