// The runtime's own JSON document model: a tree of nodes built from a
// NUL-terminated text, member lookups that ignore ASCII letter case and
// numbers held as single-precision floats.
#pragma once

enum JsonType
{
    Json_False = 0,
    Json_True = 1,
    Json_NULL = 2,
    Json_Number = 3,
    Json_String = 4,
    Json_Array = 5,
    Json_Object = 6
};

struct Json
{
    Json* next;
    Json* prev;
    Json* child;
    int type;
    int size;
    char* valueString;
    int valueInt;
    float valueFloat;
    char* name;
};

// Parses one value (leading bytes up to 32 skipped; text after the value is
// not examined). None on failure, with the failure's position kept.
Json* Json_Create(const char* text);
// Where the last Json_Create failed, or none.
const char* Json_GetError();
// Frees the node, its children and every following sibling.
void Json_Dispose(Json* node);

Json* Json_GetItem(Json* node, const char* name);
const char* Json_GetString(Json* node, const char* name, const char* defaultValue);
float Json_GetFloat(Json* node, const char* name, float defaultValue);
int Json_GetInt(Json* node, const char* name, int defaultValue);
