// The event kinds of an object's events as game files number them, for the
// EventSource records whole-game tests write (the sub-kind goes beside them).
#pragma once

namespace zktest
{
enum
{
    CREATE = 0,
    DESTROY = 1,
    ALARM = 2,
    STEP = 3,
    COLLISION = 4,
    OTHER = 7,
    DRAW = 8,
};
} // namespace zktest
