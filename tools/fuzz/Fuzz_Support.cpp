/*
 * Keeps fuzzed game code and decoders within bounds. Registered functions are sorted by name
 * prefix, and those off the list get a stub handler. An UntrustedRun swaps in an error sink and a
 * branch hook for its lifetime and puts things back on destruction. The image checks turn a bad
 * decode into an abort, which the fuzzer reports as a crash.
 */
#include "Fuzz_Support.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Services.h"
#include "Image/Image_Decode.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_Variables.h"
#include "Variable/Variable_Builtin.h"

#include <AL/alut.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Name prefixes of functions that only compute.
const char* const kPure[] = {
    "string",     "real",
    "chr",        "ord",
    "ansi_char",  "abs",
    "sign",       "round",
    "floor",      "ceil",
    "frac",       "sqr",
    "power",      "exp",
    "ln",         "log",
    "sin",        "cos",
    "tan",        "arc",
    "dsin",       "dcos",
    "dtan",       "degtor",
    "radtod",     "min",
    "max",        "mean",
    "median",     "clamp",
    "lerp",       "dot_",
    "point_",     "lengthd",
    "is_",        "array_",
    "typeof",     "int64",
    "md5_string", "sha1_string",
    "base64_",    "show_debug_message",
    "choose",     "angle_difference",
    "bool",       "ptr",
};

// An entry admits every name that begins with it: "string" lets "string_length" through. A short
// new prefix can therefore let in more than intended.
bool IsPure(const char* name)
{
    for (const char* p : kPure)
        if (std::strncmp(name, p, std::strlen(p)) == 0) return true;
    return false;
}

void Nothing(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    *result = SValue{};
}

int g_Branches = 0;
bool TooLong()
{
    // The first 64 calls return false and the 65th returns true. The count runs on across all code
    // executed under one UntrustedRun.
    return ++g_Branches > 64; // 64 x 4096 branches
}
} // namespace

namespace fuzz
{
void Quiet()
{
    // Standard error stays open, so abort messages still show.
    std::freopen("/dev/null", "w", stdout);
}

void PreInit()
{
    // The two checks keep a repeated call from registering variables or constants twice.
    if (BuiltinVar_Find("x") < 0) BuiltinVar_RegisterAll();
    Code_InitCompiler();
    if (Constant_Count() == 0) Constant_RegisterBuiltins();
}

void MakeFunctionsSafe()
{
    // The table is registered again in the same order for every game, so the
    // answer for each entry is kept while its name stays the same.
    static std::vector<std::pair<std::string, bool>> known;
    if (known.size() < (size_t)g_FunctionCount) known.resize((size_t)g_FunctionCount);
    for (int i = 0; i < g_FunctionCount; ++i)
    {
        std::pair<std::string, bool>& k = known[(size_t)i];
        // A new or renamed slot is judged again; otherwise the prefix scan is skipped.
        if (k.first != g_Functions[i].name) k = {g_Functions[i].name, IsPure(g_Functions[i].name)};
        // Registering the table again brings the real handlers back, so this must follow each
        // registration and precede any run.
        if (!k.second) g_Functions[i].routine = Nothing;
    }
}

namespace
{
// Untrusted code's errors are recorded and end only its runs.
const ErrorSink g_untrustedSink{
    [](const char* message, bool fatal, bool) { Error_Record(message, fatal); },
    [](const char* text, bool fatal, bool) { Error_Record(text, fatal); },
    [](const char*, ErrorAbort) { VM_StopRuns(); },
};
const ErrorSink* g_savedSink = nullptr;
} // namespace

UntrustedRun::UntrustedRun()
{
    g_Branches = 0;
    // There is one slot for the previous sink, so UntrustedRun objects must not overlap.
    g_savedSink = Error_SetSink(&g_untrustedSink);
    VM_BranchHook = TooLong;
}

UntrustedRun::~UntrustedRun()
{
    Error_SetSink(g_savedSink);
    VM_BranchHook = nullptr;
    Code_ErrorFlag = false;
}

int g_ImageWidth = 0, g_ImageHeight = 0;

void CheckImage(const uint32_t* pixels)
{
    if (pixels == nullptr) return;
    const int w = g_ImageWidth, h = g_ImageHeight;
    if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide) std::abort();
    uint32_t sum = 0;
    // Samples every 61st pixel, then the last: a 10 x 10 image reads indices 0, 61 and 99.
    for (size_t i = 0, n = (size_t)w * h; i < n; i += 61)
        sum += pixels[i];
    // The volatile store keeps the compiler from dropping the reads.
    volatile uint32_t last = pixels[(size_t)w * h - 1] + sum;
    (void)last;
}

void CheckDeviceImage(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0, format = 0;
    // Refused input is a normal outcome; only an accepted image is checked, at 4 bytes per pixel,
    // so 2 x 3 needs exactly 24.
    if (!host::Image_Decode(data, size, &bgra, &w, &h, &format)) return;
    if (w == 0 || h == 0 || w > kImageMaxSide || h > kImageMaxSide || bgra.size() != (size_t)w * h * 4)
        std::abort();
}

void OpenNullAudio()
{
    // Must come before alutInit opens the device; the final 0 keeps a value already set in the
    // environment.
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (!alutInit(nullptr, nullptr)) std::abort();
}

uint8_t* Copy(const uint8_t* data, size_t size)
{
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(size ? size : 1));
    if (size) std::memcpy(block, data, size);
    return block;
}
} // namespace fuzz
