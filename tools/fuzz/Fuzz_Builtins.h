// The programs of the built-ins fuzz target: which registered functions it
// calls, how its input bytes spell calls with their arguments, and the game
// file it writes from them. Shared with the seed writer, which spells a call
// of every function.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz
{
struct Builtin
{
    std::string name;
    int argumentCount; // -1: any number
};

// Every function the runner registers for a game file of the current format,
// except those that reach past the machine or wait for the user (other
// programs, the network, web pages, sleeps and waits, another game file), in
// registration order. Registers the table and empties it again: call it
// before a game is loaded.
std::vector<Builtin> CallableBuiltins();

// The input of the target, read front to back (missing bytes read as 0):
//   1 byte   settings: bit 0 the audio engine (else the legacy sounds)
//   calls, each:
//     2 bytes  the function: a little-endian number modulo the table's size
//     1 byte   where: bits 0-1 the event (create, step, draw, create), bits
//              2-4 the result's slot (0: dropped, n: r<n>)
//     1 byte   the argument count: for a function of n arguments, with the
//              low three bits 3: n + 1 + (byte >> 3) % 3; with the low three
//              bits 7: (byte >> 3) % (n + 1), as many or fewer; otherwise n.
//              For a function of any number: the byte % 17.
//     each argument: a kind byte, then its bytes (see ArgumentKind)
enum ArgumentKind
{
    ARG_REAL,       // 1 byte: a real of the table
    ARG_REAL_BITS,  // 8 bytes: a real's bits
    ARG_INT64,      // 1 byte: a 64-bit integer of the table
    ARG_INT64_BITS, // 8 bytes
    ARG_INT32,      // 4 bytes
    ARG_TEXT,       // 1 byte: a text of the table
    ARG_TEXT_BYTES, // 1 byte length (modulo 33), then that many bytes, each a letter,
                    // digit, blank, '_' or '#'
    ARG_ARRAY,      // 1 byte: one of three arrays
    ARG_UNDEFINED,  // no bytes
    ARG_RESULT,     // 1 byte: the value in slot r<byte % 8>
    ARG_POINTER,    // 1 byte: a pointer given by one of three functions
    ARG_KINDS
};

struct Call
{
    int function = 0;                            // index into CallableBuiltins()
    int event = 0;                               // 0 create, 1 step, 2 draw
    int slot = 0;                                // 0: dropped
    std::vector<std::vector<uint8_t>> arguments; // each: the kind byte and its bytes
};

// Spells a program as input bytes (for seeds).
std::vector<uint8_t> SpellProgram(bool audioEngine, const std::vector<Call>& calls,
                                  const std::vector<Builtin>& table);
} // namespace fuzz
