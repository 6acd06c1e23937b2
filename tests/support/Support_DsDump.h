// Text forms of what a decode made, for comparing two routes that must make
// the same maps and lists: every kind, mark, bit and byte of a value with its
// nested structures, and the sizes of the structure tables. Used by the JSON
// tests and the JSON differential fuzz target.
#pragma once
#include "Code/Code_Value.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zktest
{
std::string DsDump(const SValue* v);

inline std::string DsDumpMap(int64_t index)
{
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) return "M" + std::to_string(index) + "?";
    std::string out = "M" + std::to_string(index) + "{";
    map->ForEach([&](DsMapEntry* e) { out += DsDump(&e->key) + ":" + DsDump(&e->value) + ","; });
    return out + "}";
}

inline std::string DsDump(const SValue* v)
{
    if (DsValue_IsMarked(v) && (v->kind & DS_MARK_MAP) != 0) return DsDumpMap(Ds_IndexTrunc(v));
    if (DsValue_IsMarked(v))
    {
        const int64_t index = Ds_IndexTrunc(v);
        CDS_List* list = DsList_Get(index);
        if (list == nullptr) return "L" + std::to_string(index) + "?";
        std::string out = "L" + std::to_string(index) + "[";
        for (int i = 0; i < list->Size(); ++i)
            out += DsDump(list->At(i)) + ",";
        return out + "]";
    }
    if (v->kind == VALUE_STRING)
    {
        std::string out = "s'";
        for (const char* c = v->str != nullptr ? v->str : ""; *c != 0; ++c)
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
            out += hex;
        }
        return out + "'";
    }
    char bits[40];
    std::snprintf(bits, sizeof bits, "k%x:%016llx", v->kind, static_cast<unsigned long long>(v->v64));
    return bits;
}

// The sizes of the map and list tables.
struct DsTables
{
    int32_t maps, mapsFilled, lists, listsFilled;
    bool operator==(const DsTables&) const = default;
};

inline DsTables DsTables_Now()
{
    return {g_DsMaps.count, g_DsMaps.filledBelow, g_DsLists.count, g_DsLists.filledBelow};
}
} // namespace zktest
