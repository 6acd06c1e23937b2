// Seeds of the media, font, archive and HTTP targets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes them through `put` (target, name, bytes); `root` is a folder for scratch files.
void MediaSeeds(const std::string& root,
                void (*put)(const std::string&, const std::string&, const std::vector<uint8_t>&));
