// The PATH and TMLN chunks for the game-file writer: paths with their points,
// time lines with their moments.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/GameFileWriter.h"

namespace zktest
{

struct PathPointInfo
{
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};

struct PathInfo
{
    bool present = true; // false: a 0 offset in the chunk (an empty slot)
    std::string name = "path0";
    int32_t kind = 0;
    uint32_t closed = 0;
    int32_t precision = 4;
    std::vector<PathPointInfo> points;
    int64_t pointCountOverride = -1; // when >= 0, written as the count instead
};

struct TimeLineMomentInfo
{
    int32_t step = 0;
    int32_t code = -1;     // code index of the action (games with compiled code)
    std::string source;    // source text of the action (games without)
    bool noRecord = false; // an event-record offset of 0
};

struct TimeLineInfo
{
    bool present = true;
    std::string name = "timeline0";
    std::vector<TimeLineMomentInfo> moments;
    int64_t momentCountOverride = -1;
};

void AddPaths(GameFileWriter& writer, const std::vector<PathInfo>& paths);
// Each moment's event record is an event entry (sub-number 0, then an action
// list with one action record).
void AddTimeLines(GameFileWriter& writer, const std::vector<TimeLineInfo>& timelines);

} // namespace zktest
