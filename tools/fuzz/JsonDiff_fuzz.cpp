// libFuzzer target: json_decode's direct reader of plain JSON against the
// JSON parser's path on the same text. Both must accept or refuse it alike
// and make the same maps and lists: the same indices, entries in the same
// order, every value's kind, mark and bits, the same table sizes afterwards.
// Any difference aborts with both results on standard error.
#include "Fuzz_Support.h"
#include "support/Support_DsDump.h"
#include "Code/Code_Value.h"
#include "DS/DS_Json.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using zktest::DsDumpMap;
using zktest::DsTables;
using zktest::DsTables_Now;

// Which slots hold a structure: maps, then lists.
std::vector<bool> Occupied()
{
    std::vector<bool> held;
    for (int32_t i = 0; i < g_DsMaps.count; ++i)
        held.push_back(g_DsMaps.slots[i] != nullptr);
    for (int32_t i = 0; i < g_DsLists.count; ++i)
        held.push_back(g_DsLists.slots[i] != nullptr);
    return held;
}

int LiveStructures()
{
    int n = 0;
    for (bool b : Occupied())
        n += b;
    return n;
}

struct Outcome
{
    int index;
    std::string dump;
    DsTables after;
    int made; // structures alive afterwards that were not before
};

// Decodes, describes what was made, destroys it and puts the tables back.
Outcome Decode(const std::string& text, int (*decode)(const SValue*))
{
    SValue argument;
    Value_SetString(&argument, text.c_str());
    const DsTables before = DsTables_Now();
    const std::vector<bool> held = Occupied();
    const int live = LiveStructures();
    Outcome o{decode(&argument), "", {}, 0};
    Value_Free(&argument);
    o.after = DsTables_Now();
    o.made = LiveStructures() - live;
    if (o.index >= 0) o.dump = DsDumpMap(o.index);
    DsMap_DestroyIndex(o.index);
    // Anything the decode left behind besides its map goes too.
    for (int32_t i = 0; i < g_DsMaps.count; ++i)
        if (i >= before.maps || !held[static_cast<size_t>(i)]) DsMap_DestroyIndex(i);
    for (int32_t i = 0; i < g_DsLists.count; ++i)
        if (i >= before.lists || !held[static_cast<size_t>(before.maps + i)]) DsList_DestroyIndex(i);
    g_DsMaps.count = before.maps;
    g_DsMaps.filledBelow = before.mapsFilled;
    g_DsLists.count = before.lists;
    g_DsLists.filledBelow = before.listsFilled;
    return o;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    InitCRCTable();
    // Tables with gaps, so new structures fill holes before growing them.
    std::vector<int> maps, lists;
    for (int i = 0; i < 12; ++i)
    {
        maps.push_back(DsMap_Create());
        lists.push_back(DsList_Create());
    }
    for (int i : {1, 2, 7})
        DsMap_DestroyIndex(maps[i]);
    for (int i : {0, 5})
        DsList_DestroyIndex(lists[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // a script string ends at its first NUL
    const Outcome parser = Decode(text, Json_DecodeThroughParser);
    const Outcome reader = Decode(text, Json_Decode);
    if (reader.index == parser.index && reader.dump == parser.dump && reader.after == parser.after &&
        reader.made == parser.made)
        return 0;
    std::fprintf(stderr, "json_decode: the direct reader and the parser differ\n");
    std::fprintf(stderr, "parser: %d, %d made, tables %d/%d %d/%d: %s\n", parser.index, parser.made,
                 parser.after.maps, parser.after.mapsFilled, parser.after.lists, parser.after.listsFilled,
                 parser.dump.c_str());
    std::fprintf(stderr, "reader: %d, %d made, tables %d/%d %d/%d: %s\n", reader.index, reader.made,
                 reader.after.maps, reader.after.mapsFilled, reader.after.lists, reader.after.listsFilled,
                 reader.dump.c_str());
    std::abort();
}
