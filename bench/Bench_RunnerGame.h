// What the benchmarks that play generated games in the runner share: a console
// that drops the game writer's text, and the 32 x 32 ball they draw (its
// pixels, and the sprite "spr_ball" of one frame on its own texture page).
#pragma once
#include "Platform/Platform_Console.h"
#include "support/GameFileSprites.h"
#include "support/Support_Game.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zkbench
{
struct QuietConsole : tagIConsole
{
    bool Initialise(int, int) override { return true; }
    void Output(const char*, ...) override {}
};

// A ball with a light rim, as the other framework's scene draws it.
inline std::vector<uint32_t> Ball()
{
    std::vector<uint32_t> px(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const double dx = x - 15.5, dy = y - 15.5, d = std::sqrt(dx * dx + dy * dy);
            if (d <= 15) px[(size_t)y * 32 + x] = d > 12 ? 0xFFFFFF99u : 0xFFE64D1Au;
        }
    return px;
}

// Adds the ball as sprite 0 (the game's first sprite and its only page).
inline void AddBallSprite(zktest::GameSource& game)
{
    zktest::SpriteInfo s;
    s.name = "spr_ball";
    s.width = s.height = 32;
    s.right = s.bottom = 31;
    s.bboxMode = 1;
    s.precise = 0;
    s.pages = {0};
    game.sprites.push_back(s);
    const std::vector<uint32_t> ball = Ball();
    game.addChunks = [ball](zktest::GameFileWriter& w)
    {
        w.AddTexturePageRecords({{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0}});
        w.AddTextures({{0, zktest::PngFromPixels(32, 32, ball)}});
    };
}
} // namespace zkbench
