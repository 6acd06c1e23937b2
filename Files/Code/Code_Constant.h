// The constant table: built-in constants, the game's constants and those of
// extension packages; and the resolution of a bare identifier to a value
// (resource names first, then constants).
#pragma once
#include <cstdint>

#include "Code/Code_Value.h"

void Constant_Add(const char* name, const SValue* value);
void Constant_AddReal(const char* name, double value);
void Constant_AddText(const char* name, const char* text);
bool Constant_IsValidName(const char* text);

// Defines one game or extension constant: the trimmed name with the value of
// its value text, evaluated as an expression (real 0 when the text does not
// compile or cannot run). Shows "Constant name %s  is not valid." and returns false for an
// invalid name.
bool Constant_DefineUser(const char* name, const char* valueText);

// Evaluates a value text as an expression into value; false (value untouched)
// when it does not compile or cannot run. A text that folds to a constant
// (numbers, strings, constants, resource names and operators on them) needs no
// run; any other text runs in the VM on a temporary instance made through
// g_ConstantInstance, and gives false while no world provides one.
bool Constant_EvaluateText(const char* text, SValue* value);

class CInstance;
// The temporary instance at (0, 0) that value texts run on; filled in by the
// world model.
struct ConstantInstanceHooks
{
    CInstance* (*create)() = nullptr;
    void (*destroy)(CInstance* instance) = nullptr;
};
extern ConstantInstanceHooks g_ConstantInstance;

void Constant_RegisterBuiltins();
// Newest entry whose name equals the text ignoring ASCII case, or null.
const SValue* Constant_Find(const char* name);
// Resource names, then constants (exact); found values are copied to out.
bool Constant_Resolve(const char* identifier, SValue* out);
void Constant_FreeAll();
// Frees the entries after the first `count` (those added since the table held that many).
void Constant_FreeFrom(int32_t count);
int32_t Constant_Count();

// Resource kinds whose names resolve to their index, in the order they are
// tried. Lookups of subsystems that register later start empty.
enum EConstantResource
{
    CONSTANT_RES_OBJECT,
    CONSTANT_RES_SPRITE,
    CONSTANT_RES_SOUND,
    CONSTANT_RES_AUDIO,
    CONSTANT_RES_BACKGROUND,
    CONSTANT_RES_PATH,
    CONSTANT_RES_FONT,
    CONSTANT_RES_TIMELINE,
    CONSTANT_RES_SCRIPT,
    CONSTANT_RES_ROOM,
    CONSTANT_RES_COUNT
};
using ConstantResourceFind = int (*)(const char* name);
// Installs the name lookup of one resource kind (null removes it); each
// returns the index or -1.
void Constant_SetResourceLookup(EConstantResource kind, ConstantResourceFind find);
ConstantResourceFind Constant_GetResourceLookup(EConstantResource kind);
