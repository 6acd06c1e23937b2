// Golden images of whole games: the real runner draws on the offscreen GL
// driver, the game saves a snapshot of a frame, and the snapshot's top-left
// part is compared with tests/golden/<name>.png (see Support_Golden.h).
#pragma once
#include "support/Support_Game.h"

#include <map>
#include <string>
#include <vector>

namespace zktest
{
// True when SDL can open its offscreen video driver here.
bool Golden_OffscreenDriver();

// Runs the game on the offscreen driver with the GL device; the game must
// save "shot.png" (action_snapshot) and end. The top-left width x height of
// the snapshot must match the golden image. Skips the test without the driver.
// files: written beside the game file (name, contents).
void Golden_ExpectGameShot(const GameSource& game, const std::string& golden, int width, int height,
                           const std::map<std::string, std::string>& files = {});
// Runs the game as above and gives the top-left width x height of its
// snapshot (blue, green, red, alpha); fails the test when there is none.
void Golden_TakeGameShot(const GameSource& game, int width, int height,
                         const std::map<std::string, std::string>& files, std::vector<uint8_t>* bgra);
// Runs the game twice in the same way, the second time with the extra
// environment, and expects the two shots' top-left width x height to agree
// within 1 per channel.
void Golden_ExpectSameGameShot(const GameSource& game, int width, int height,
                               const std::map<std::string, std::string>& environment);
} // namespace zktest
