#include "DS/DS_Json.h"
#include "Code/Code_Function.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Nesting beyond this many containers (arrays of arrays) encodes as null.
constexpr int kMaxEncodeDepth = 256;

int ObjectToMap(json_object* object, int mapIndex);
int ArrayToList(json_object* array);

// A new memory-manager copy of a JSON string's bytes.
char* CopyText(json_object* j)
{
    const size_t n = static_cast<size_t>(json_object_get_string_len(j));
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(n + 1));
    std::memcpy(text, json_object_get_string(j), n);
    text[n] = '\0';
    return text;
}

// A JSON value as a script value; false for null (nothing to add to a map).
bool ToValue(json_object* j, SValue* out)
{
    *out = SValue{};
    switch (json_object_get_type(j))
    {
        case json_type_null:
            return false;
        case json_type_boolean:
            Value_SetReal(out, json_object_get_boolean(j) ? 1.0 : 0.0);
            return true;
        case json_type_double:
            Value_SetReal(out, json_object_get_double(j));
            return true;
        case json_type_int:
            // The parser holds integers in 64 bits; the nearest real keeps each
            // one a real can hold (every integer up to 2^53 exactly).
            Value_SetReal(out, json_object_get_double(j));
            return true;
        case json_type_string:
            Value_SetStringOwned(out, CopyText(j));
            return true;
        case json_type_object:
            Value_SetReal(out, ObjectToMap(j, -1));
            out->kind |= DS_MARK_MAP;
            return true;
        case json_type_array:
            Value_SetReal(out, ArrayToList(j));
            out->kind |= DS_MARK_LIST;
            return true;
    }
    return false;
}

// Adds the object's non-null members to the map (a new one when mapIndex < 0).
// Each member's JSON value is released as soon as it is converted, so the
// parsed text and its converted form are not held whole at the same time.
int ObjectToMap(json_object* object, int mapIndex)
{
    int index = mapIndex >= 0 ? mapIndex : DsMap_Create();
    CDS_Map* map = DsMap_Get(index);
    for (lh_entry* e = lh_table_head(json_object_get_object(object)); e != nullptr; e = lh_entry_next(e))
    {
        json_object* member = static_cast<json_object*>(lh_entry_v(e));
        SValue value;
        if (ToValue(member, &value))
        {
            if (map == nullptr || !map->AddMovedText(static_cast<const char*>(lh_entry_k(e)), &value))
                Ds_DestroyMarked(&value);
            Value_Free(&value);
        }
        json_object_put(member);
        lh_entry_set_val(e, nullptr);
    }
    return index;
}

// Arrays with at least this many elements hand their elements over before
// converting them (below): their slot block is larger than the allocator
// releases cheaply once many small blocks have been freed.
constexpr size_t kLargeArray = 4096;

int ArrayToList(json_object* array)
{
    int index = DsList_Create();
    CDS_List* list = DsList_Get(index);
    const size_t n = json_object_array_length(array);
    list->Reserve(static_cast<int>(std::min<size_t>(n, 1u << 20)));
    if (n < kLargeArray)
    {
        for (size_t i = 0; i < n; ++i)
        {
            SValue value;
            if (!ToValue(json_object_array_get_idx(array, i), &value)) Value_SetReal(&value, 0.0);
            if (!list->AddMoved(&value)) Ds_DestroyMarked(&value);
            Value_Free(&value);
            // Released at once, like an object's members; the parser sizes arrays
            // exactly, so the last slot goes with the rest below without regrowing.
            if (i + 1 < n) json_object_array_put_idx(array, i, nullptr);
        }
        if (n > 0) json_object_array_del_idx(array, 0, n);
        return index;
    }
    // A large array: the list's slots hold the elements (a reference each)
    // while the array's own slot block is released, before the elements' small
    // blocks are; each slot then receives its element's value.
    size_t held = 0;
    for (; held < n; ++held)
    {
        SValue slot{};
        slot.ptr = json_object_get(json_object_array_get_idx(array, held));
        if (!list->AddMoved(&slot))
        {
            json_object_put(static_cast<json_object*>(slot.ptr));
            break;
        }
    }
    json_object_array_del_idx(array, 0, n);
    json_object_array_shrink(array, 0);
    for (size_t i = 0; i < held; ++i)
    {
        SValue* slot = list->At(static_cast<int>(i));
        json_object* element = static_cast<json_object*>(slot->ptr);
        SValue value;
        if (!ToValue(element, &value)) Value_SetReal(&value, 0.0);
        *slot = value;
        json_object_put(element);
    }
    return index;
}

// The structures being encoded on the way down to the current one.
struct EncodePath
{
    std::vector<const void*> open;
    bool Holds(const void* p) const
    {
        for (const void* q : open)
            if (q == p) return true;
        return false;
    }
};

json_object* MapToObject(CDS_Map* map, EncodePath& path);

json_object* ValueToJson(const SValue* v, EncodePath& path)
{
    if (path.open.size() >= static_cast<size_t>(kMaxEncodeDepth)) return nullptr;
    const uint32_t kind = Value_Kind(v);
    if (kind == VALUE_REAL)
    {
        if ((v->kind & DS_MARK_MAP) != 0)
        {
            CDS_Map* nested = DsMap_Get(Ds_IndexTrunc(v));
            if (nested == nullptr || path.Holds(nested)) return nullptr;
            return MapToObject(nested, path);
        }
        if ((v->kind & DS_MARK_LIST) != 0)
        {
            CDS_List* list = DsList_Get(Ds_IndexTrunc(v));
            if (list == nullptr || path.Holds(list)) return nullptr;
            path.open.push_back(list);
            json_object* array = json_object_new_array();
            for (int i = 0; i < list->Size(); ++i)
                json_object_array_add(array, ValueToJson(list->At(i), path));
            path.open.pop_back();
            return array;
        }
        return json_object_new_double(v->val);
    }
    if (kind == VALUE_STRING) return json_object_new_string(v->str != nullptr ? v->str : "");
    if (kind == VALUE_ARRAY)
    {
        const SValueArray* a = v->pArray;
        if (a == nullptr || path.Holds(a)) return json_object_new_array();
        path.open.push_back(a);
        json_object* array = json_object_new_array();
        for (int r = 0; r < a->length; ++r)
            for (int c = 0; c < a->pRows[r].length; ++c)
                json_object_array_add(array, ValueToJson(&a->pRows[r].pArray[c], path));
        path.open.pop_back();
        return array;
    }
    return nullptr;
}

std::string KeyText(const SValue* key)
{
    if (Value_Kind(key) == VALUE_STRING) return key->str != nullptr ? key->str : "";
    char text[32];
    double d = key->val;
    if (Value_Kind(key) == VALUE_INT32) d = key->v32;
    if (Value_Kind(key) == VALUE_INT64) d = static_cast<double>(key->v64);
    std::snprintf(text, sizeof text, "%d", Real_TruncInt32(d));
    return text;
}

json_object* MapToObject(CDS_Map* map, EncodePath& path)
{
    path.open.push_back(map);
    json_object* object = json_object_new_object();
    map->ForEach([&](DsMapEntry* e)
                 { json_object_object_add(object, KeyText(&e->key).c_str(), ValueToJson(&e->value, path)); });
    path.open.pop_back();
    return object;
}

// The text without white space at either end, as a range of it.
std::string_view Trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// The parsed object of the text; null when it is not one JSON object.
json_object* ParseObject(const char* text)
{
    json_object* j = json_tokener_parse(text);
    if (j != nullptr && json_object_get_type(j) != json_type_object)
    {
        json_object_put(j);
        return nullptr;
    }
    return j;
}
json_object* ParseObject(const std::string& text)
{
    return ParseObject(text.c_str());
}
} // namespace

int Json_TextToMap(const char* text, int mapIndex)
{
    if (text == nullptr) return -1;
    json_object* j = ParseObject(text);
    if (j == nullptr) return -1;
    if (mapIndex >= 0 && DsMap_Get(mapIndex) == nullptr)
    {
        json_object_put(j);
        return -1;
    }
    int index = ObjectToMap(j, mapIndex);
    json_object_put(j);
    return mapIndex >= 0 ? -1 : index;
}

void Json_MapToText(int mapIndex, SValue* out)
{
    CDS_Map* map = DsMap_Get(mapIndex);
    if (map == nullptr) return;
    EncodePath path;
    json_object* object = MapToObject(map, path);
    Value_Free(out);
    Value_SetString(out, json_object_to_json_string(object));
    json_object_put(object);
}

int Json_Decode(const SValue* argument)
{
    char number[512];
    const char* text = number;
    if (Value_Kind(argument) == VALUE_STRING)
        text = argument->str != nullptr ? argument->str : "";
    else
    {
        double d = 0.0;
        if (Value_Kind(argument) == VALUE_REAL) d = argument->val;
        if (Value_Kind(argument) == VALUE_INT32) d = argument->v32;
        if (Value_Kind(argument) == VALUE_INT64) d = static_cast<double>(argument->v64);
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", d);
    }
    const std::string_view trimmed = Trimmed(text);
    json_object* j = nullptr;
    if (trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}')
        j = ParseObject(text);
    else if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
        j = ParseObject("{ \"default\" : " + std::string(text) + " }");
    else
        j = ParseObject("{ \"default\" : \"" + std::string(text) + "\" }");
    if (j == nullptr) j = ParseObject("{ \"default\" : \"" + std::string(text) + "\" }");
    if (j == nullptr) return -1;
    int index = ObjectToMap(j, -1);
    json_object_put(j);
    return index;
}
