// Compiled into every test program: its environment is sealed before any test
// starts, so that its results do not depend on the desktop, bus, locale or
// devices of the machine it runs on.
#include "Support_TestEnvironment.h"

namespace
{
struct SealedEnvironment
{
    SealedEnvironment() { zktest::SealTestEnvironment(); }
} g_sealedEnvironment;
} // namespace
