// libFuzzer target: the string forms of the data structures (lists, maps,
// grids, priority queues, stacks and queues, current and legacy forms), read
// and written back.
#include "Fuzz_Support.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Priority.h"
#include "DS/DS_Stack.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <string>

namespace
{
// Writes only what Read accepted, so a refused text ends the round. ToHex hands back its text
// through the pointer, and the caller has to free it.
template <typename T> void RoundTrip(T& ds, const char* text, bool legacy)
{
    if (!ds.Read(text, legacy)) return;
    CStream out;
    ds.Write(&out);
    char* hex = nullptr;
    out.ToHex(&hex);
    ZK_FREE(hex);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    // The first byte picks both the structure and the form. For example 0x83 is 131, and 131 % 6
    // is 5, so it reads a queue in the legacy form, while 0x03 reads a priority queue in the
    // current form.
    const int kind = data[0] % 6;
    const bool legacy = (data[0] & 0x80) != 0;
    // The copy supplies the terminating NUL that the raw input lacks. A NUL inside the input ends
    // the text early, and a one-byte input gives an empty text.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (kind)
    {
        case 0:
        {
            CDS_List l;
            RoundTrip(l, text.c_str(), legacy);
            break;
        }
        case 1:
        {
            // Maps do not go through RoundTrip: they have their own text calls, and the legacy bit
            // has no effect here.
            CDS_Map m;
            if (m.ReadText(text.c_str())) ZK_FREE(m.WriteText());
            break;
        }
        case 2:
        {
            CDS_Grid g(1, 1);
            RoundTrip(g, text.c_str(), legacy);
            break;
        }
        case 3:
        {
            CDS_Priority p;
            RoundTrip(p, text.c_str(), legacy);
            break;
        }
        case 4:
        {
            CDS_Stack s;
            RoundTrip(s, text.c_str(), legacy);
            break;
        }
        default:
        {
            CDS_Queue q;
            RoundTrip(q, text.c_str(), legacy);
            break;
        }
    }
    return 0;
}
