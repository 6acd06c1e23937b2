// The OBJT chunk for the game-file writer: objects with their flags, parents,
// physics block and events.
#pragma once
#include "support/GameFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zktest
{

struct ObjectEventInfo
{
    int32_t type = 0;
    int32_t sub = 0;
    int32_t code = -1;     // code index of the action (games with compiled code)
    std::string source;    // source text of the action (games without)
    bool noAction = false; // an action list with no actions
    // Records in the action list; the first holds the code (the runner reads
    // only that one), the others name no code.
    int actionCount = 1;
};

struct ObjectPhysicsInfo
{
    uint32_t uses = 0, sensor = 0;
    int32_t shape = 0;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    uint32_t awake = 1, kinematic = 0;
    std::vector<float> points;       // x, y pairs
    int32_t pointCountOverride = -1; // when >= 0, written as the count instead
};

struct ObjectInfo
{
    std::string name;
    bool noName = false;
    uint32_t spriteField = 0xFFFFFFFFu; // -1
    uint32_t visible = 1, solid = 0;
    int32_t depth = 0;
    uint32_t persistent = 0;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysicsInfo physics;
    std::vector<ObjectEventInfo> events;
};

// Adds the OBJT chunk; an empty slot (nullopt) has offset 0. The physics block
// is written for header versions 6 and later, with friction, awake and
// kinematic from version 9.
void AddObjects(GameFileWriter& writer, const std::vector<std::optional<ObjectInfo>>& objects,
                int version = 13);

} // namespace zktest
