// zkdbg: drives a running game's remote debugger by hand.
//
//   zkdbg PORT COMMAND...
//
// Commands, run in order on one connection:
//   update            paused flag, frame rate, memory and the console text
//   structure         every code with its handle, and the scripts
//   state             where the game is held, self and its variables
//   pause | run       hold or resume the game
//   into | over | out step from where the game is held
//   break HANDLE      set a breakpoint (a code handle plus a byte offset, hex or decimal)
//   clear HANDLE      clear it
//   wait              wait (up to 10 s) until the game stops at a breakpoint or step
#include "support/DebugClient.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace zktest;

namespace
{
// Only the low 24 bits of kind choose the form; the top byte is ignored. Arrays show just their
// reference, and a kind not listed prints as undefined.
void PrintValue(const ReplyReader::Value& v)
{
    switch (v.kind & 0xFFFFFF)
    {
        case 0:
            std::printf("%g", v.real);
            break;
        case 1:
            std::printf("\"%s\"", v.text.c_str());
            break;
        case 2:
            std::printf("<array %#llx>", static_cast<unsigned long long>(v.reference));
            break;
        case 3:
        case 4:
            std::printf("%lld", static_cast<long long>(v.integer));
            break;
        default:
            std::printf("undefined");
            break;
    }
}

// Returns false if the request fails or the reply ends too soon; lines printed before that stay
// printed.
bool Structure(DebugClient& c)
{
    DebugReply reply;
    if (!c.Request(DebugClient::Command(2), 2, &reply)) return false;
    ReplyReader r(reply.body);
    // Four words precede the code count and must be read to reach it.
    r.U32();
    r.U32();
    r.U32();
    r.U32();
    const uint32_t codes = r.U32();
    // The count comes from the reply, so the loop also stops on a failed read instead of trusting
    // it.
    for (uint32_t i = 0; i < codes && !r.failed; ++i)
    {
        const uint32_t index = r.U32();
        const std::string name = r.String();
        const uint32_t n = r.U32();
        // The code bytes are padded to a multiple of 4: n = 5 skips 8.
        r.Skip((n + 3) & ~3u);
        // The handle is index + 1 in the upper 32 bits, which leaves the lower half for a byte
        // offset. Code 2 has handle 0x300000000, and offset 0x10 in it is 0x300000010.
        std::printf("code %u %-40s handle %#llx (%u bytes)\n", index, name.c_str(),
                    static_cast<unsigned long long>((static_cast<uint64_t>(index) + 1) << 32), n);
    }
    return !r.failed;
}

// Sets stopped only when the game is held inside code; a pause between frames leaves it false. The
// result tells only whether the reply could be had and read.
bool State(DebugClient& c, bool* stopped)
{
    DebugReply reply;
    if (!c.Request(DebugClient::Command(10, 1), 10, &reply)) return false;
    ReplyReader r(reply.body);
    const bool paused = r.U32() == 1;
    std::printf("paused %d, memory %u\n", paused ? 1 : 0, r.U32());
    r.U64();
    *stopped = false;
    if (!paused) return true;
    const uint64_t handle = r.U64();
    // All bits set means no code is being held, so the fields read further down are not taken.
    if (handle == ~0ull)
    {
        std::printf("held between frames\n");
        return true;
    }
    *stopped = true;
    const uint32_t pc = r.U32();
    const uint32_t self = r.U32();
    // The sum of handle and pc is the form that break takes. Only one field is read within the
    // call, so the order in which arguments are evaluated doesn't matter.
    std::printf("stopped in %#llx at %#x (address %#llx), self %u, other %u\n",
                static_cast<unsigned long long>(handle), pc, static_cast<unsigned long long>(handle + pc),
                self, r.U32());
    // Locals come before the instance in the reply, so the two reads can't be swapped.
    for (const auto& [id, v] : r.Variables())
    {
        std::printf("  local %u = ", id);
        PrintValue(v);
        std::printf("\n");
    }
    ReplyReader::Instance i = r.ReadInstance();
    std::printf("self %u (object %u) at %g,%g\n", i.id, i.object, i.x, i.y);
    for (const auto& [id, v] : i.variables)
    {
        std::printf("  variable %u = ", id);
        PrintValue(v);
        std::printf("\n");
    }
    return !r.failed;
}
} // namespace

// Runs the commands left to right and stops at the first failure with 1, or with 2 for bad usage;
// commands already sent keep their effect.
int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: zkdbg PORT COMMAND...\n");
        return 2;
    }
    DebugClient c;
    if (!c.Connect(std::atoi(argv[1])))
    {
        std::fprintf(stderr, "zkdbg: %s\n", c.Error().c_str());
        return 1;
    }
    for (int a = 2; a < argc; ++a)
    {
        const std::string cmd = argv[a];
        bool ok = true;
        bool stopped = false;
        if (cmd == "update")
        {
            DebugReply reply;
            ok = c.Request(DebugClient::Command(1, 1, 0), 1, &reply);
            ReplyReader r(reply.body);
            // The fields go into variables one at a time because they must be read in reply order,
            // which printf arguments would not ensure.
            const uint32_t paused = r.U32();
            r.U32();
            const int32_t fps = r.S32();
            const uint32_t memory = r.U32();
            r.U64();
            std::printf("paused %u, fps %d, memory %u\n%s", paused, fps, memory, r.String().c_str());
        }
        else if (cmd == "structure")
            ok = Structure(c);
        else if (cmd == "state")
            ok = State(c, &stopped);
        else if (cmd == "pause")
            ok = c.SendCommand(3);
        else if (cmd == "run")
            ok = c.SendCommand(4);
        else if (cmd == "into" || cmd == "over" || cmd == "out")
            ok = c.SendCommand(6, cmd == "into" ? 0 : (cmd == "over" ? 1 : 2));
        else if ((cmd == "break" || cmd == "clear") && a + 1 < argc)
        {
            // Steps past the handle so the loop doesn't take it for a command. Base 0 accepts a 0x
            // prefix as well as decimal. Without a handle after it, the word counts as an unknown
            // command.
            const uint64_t address = std::strtoull(argv[++a], nullptr, 0);
            ok = c.SendPayload(8, Payload().U32(1).U64(address).U32(cmd == "break" ? 1 : 0));
        }
        else if (cmd == "wait")
        {
            // 500 polls with 20 ms between them make the 10 seconds, plus the time the requests
            // take. A game already stopped ends the wait on the first poll.
            for (int i = 0; i < 500 && ok && !stopped; ++i)
            {
                DebugReply reply;
                ok = c.Request(DebugClient::Command(10, 0), 10, &reply);
                ReplyReader r(reply.body);
                // The comma operator runs left to right, skipping the memory word and a 64-bit
                // field to reach the handle, the same layout State reads. A running game is
                // settled by the first word alone.
                stopped = r.U32() == 1 && (r.U32(), r.U64(), r.U64() != ~0ull);
                if (!stopped) usleep(20000);
            }
            // Running out of time is not an error: State then simply reports a game that is not
            // stopped.
            if (ok) ok = State(c, &stopped);
        }
        else
        {
            std::fprintf(stderr, "zkdbg: unknown command %s\n", cmd.c_str());
            return 2;
        }
        if (!ok)
        {
            std::fprintf(stderr, "zkdbg: %s failed: %s\n", cmd.c_str(), c.Error().c_str());
            return 1;
        }
    }
    return 0;
}
