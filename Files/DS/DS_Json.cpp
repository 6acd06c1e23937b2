#include "DS/DS_Json.h"
#include "Code/Code_Function.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"

#include <json-c/json.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Nesting beyond this many containers (arrays of arrays) encodes as null.
constexpr int kMaxEncodeDepth = 256;

int ObjectToMap(json_object* object, int mapIndex);
int ArrayToList(json_object* array);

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
            Value_SetString(out, json_object_get_string(j));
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
int ObjectToMap(json_object* object, int mapIndex)
{
    int index = mapIndex >= 0 ? mapIndex : DsMap_Create();
    CDS_Map* map = DsMap_Get(index);
    json_object_object_foreach(object, name, member)
    {
        SValue value;
        if (!ToValue(member, &value)) continue;
        SValue key{};
        Value_SetString(&key, name);
        if (map == nullptr || !map->Add(&key, &value)) Ds_DestroyMarked(&value);
        Value_Free(&key);
        Value_Free(&value);
    }
    return index;
}

int ArrayToList(json_object* array)
{
    int index = DsList_Create();
    CDS_List* list = DsList_Get(index);
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i)
    {
        SValue value;
        if (!ToValue(json_object_array_get_idx(array, i), &value)) Value_SetReal(&value, 0.0);
        list->Add(&value);
        Value_Free(&value);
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

std::string Trimmed(const char* text)
{
    const char* b = text;
    while (*b != 0 && std::isspace(static_cast<unsigned char>(*b)))
        ++b;
    const char* e = b + std::strlen(b);
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1])))
        --e;
    return std::string(b, e);
}

// The parsed object of the text; null when it is not one JSON object.
json_object* ParseObject(const std::string& text)
{
    json_object* j = json_tokener_parse(text.c_str());
    if (j != nullptr && json_object_get_type(j) != json_type_object)
    {
        json_object_put(j);
        return nullptr;
    }
    return j;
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
    std::string text;
    if (Value_Kind(argument) == VALUE_STRING)
        text = argument->str != nullptr ? argument->str : "";
    else
    {
        double d = 0.0;
        if (Value_Kind(argument) == VALUE_REAL) d = argument->val;
        if (Value_Kind(argument) == VALUE_INT32) d = argument->v32;
        if (Value_Kind(argument) == VALUE_INT64) d = static_cast<double>(argument->v64);
        char number[512];
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", d);
        text = number;
    }
    std::string trimmed = Trimmed(text.c_str());
    std::string wrapped = text;
    if (!(trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}'))
    {
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
            wrapped = "{ \"default\" : " + text + " }";
        else
            wrapped = "{ \"default\" : \"" + text + "\" }";
    }
    json_object* j = ParseObject(wrapped);
    if (j == nullptr) j = ParseObject("{ \"default\" : \"" + text + "\" }");
    if (j == nullptr) return -1;
    int index = ObjectToMap(j, -1);
    json_object_put(j);
    return index;
}
