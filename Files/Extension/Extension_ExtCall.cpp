/*
 * Turns a library name and an export into a numbered definition and later calls it through libffi
 * with script values. ExtCall_Define resolves the name to a path, opens the library or reuses the
 * open one, finds the address and prepares the call description; ExtCall_Invoke then converts the
 * arguments and makes the call. Definitions live in one table whose index is the id, and none is
 * removed singly, so ids stay valid until ExtCall_DeleteAll. Definitions with the same path share
 * one library handle, which is closed once for all of them; a null module marks them as freed.
 */
#include "Extension/Extension_ExtCall.h"
#include "Platform/Platform_Switches.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Host/OS/Library.h"
#include "Host/OS/OS.h"

#include <ffi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// The definition table: records by id below the count; room grows by 5.
SDllFunction** g_defs = nullptr;
int g_defCount = 0;
int g_defCapacity = 0;

// A prepared call: the description libffi uses and the types it points at.
struct CallInfo
{
    ffi_cif cif;
    ffi_type* argumentTypes[EXTCALL_MAX_ARGUMENTS];
};

void DeleteDefinition(SDllFunction* d)
{
    if (d == nullptr) return;
    ZK_FREE(d->libraryPath);
    ZK_FREE(d->functionName);
    delete static_cast<CallInfo*>(d->callInfo);
    delete d;
}

bool EndsWithDll(const std::string& s)
{
    if (s.size() < 4) return false;
    const char* e = s.c_str() + s.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 'l' && (e[3] | 0x20) == 'l';
}

// The names a library is looked for under: the ".so" name first for a ".dll" name.
int Candidates(const std::string& name, std::string out[2])
{
    if (!EndsWithDll(name))
    {
        out[0] = name;
        return 1;
    }
    // "Foo.DLL" gives "Foo.so" and then "Foo.DLL".
    out[0] = name.substr(0, name.size() - 4) + ".so";
    out[1] = name;
    return 2;
}

} // namespace

char* ExtCall_ResolveLibrary(const char* library)
{
    if (library == nullptr) library = "";
    std::string names[2];
    int n = Candidates(library, names);
    char path[kMappedPathSize];
    // Both names are tried in the save area before the bundle, so a file in the save area wins
    // even if only the bundle has the ".so" name. The caller owns the returned block in every
    // case.
    for (int i = 0; i < n; ++i)
        if (File_ExistsSave(names[i].c_str()))
        {
            File_SavePath(path, sizeof path, names[i].c_str());
            return ZK_STRDUP(path);
        }
    for (int i = 0; i < n; ++i)
        if (File_ExistsBundle(names[i].c_str()))
        {
            File_BundlePath(path, sizeof path, names[i].c_str());
            return ZK_STRDUP(path);
        }
    return ZK_STRDUP(library);
}

char* ExtCall_DecoratedName(const char* function, int argumentCount, const int* argumentKinds)
{
    // 8 bytes for each real and 4 for each string argument, whatever the convention.
    int bytes = 0;
    for (int i = 0; i < argumentCount; ++i)
        bytes += argumentKinds[i] == 1 ? 4 : 8;
    // A function "Add" with one real and one string argument gives 8 + 4 bytes: "_Add@12".
    std::string decorated = std::string("_") + (function ? function : "") + "@" + std::to_string(bytes);
    return ZK_STRDUP(decorated.c_str());
}

namespace
{
// Loads a resolved path: its ".so" name first when it names a ".dll".
void* OpenLibrary(const char* path)
{
    std::string names[2];
    int n = Candidates(host::NormalisePath(path), names);
    for (int i = 0; i < n; ++i)
        if (void* m = host::LibraryOpen(names[i].c_str())) return m;
    return nullptr;
}
} // namespace

int ExtCall_Define(const char* library, const char* function, int convention, int argumentCount,
                   const int* argumentKinds, int resultKind)
{
    // These checks run before a library is opened, so a definition refused here loads nothing. The
    // limit also keeps the fixed arrays in CallInfo and SDllFunction within bounds.
    if (argumentCount < 0 || argumentCount > EXTCALL_MAX_ARGUMENTS) return -1;
    if (argumentCount > 0 && argumentKinds == nullptr) return -1;
    if (argumentCount > EXTCALL_MAX_MIXED)
        for (int i = 0; i < argumentCount; ++i)
            if (argumentKinds[i] == 1) return -1;
    if (function == nullptr) return -1;

    char* path = ExtCall_ResolveLibrary(library);
    void* module = nullptr;
    // Searching from the newest definition matters after a library was freed and defined again:
    // older entries with this path have a null module, the newest has the live one. Meeting an old
    // one first would open the library a second time, while FreePath closes it once.
    for (int i = g_defCount - 1; i >= 0; --i)
        if (std::strcmp(g_defs[i]->libraryPath, path) == 0)
        {
            module = g_defs[i]->module;
            break;
        }
    if (module == nullptr) module = OpenLibrary(path);
    if (module == nullptr)
    {
        ZK_FREE(path);
        return -1;
    }

    void* address = host::LibrarySymbol(module, function);
    if (address == nullptr)
    {
        char* decorated = ExtCall_DecoratedName(function, argumentCount, argumentKinds);
        address = host::LibrarySymbol(module, decorated);
        ZK_FREE(decorated);
    }
    if (address == nullptr)
    {
        // The library stays loaded.
        ZK_FREE(path);
        return -1;
    }

    // Allocated before it is prepared, because the cif keeps pointing at argumentTypes; a copy
    // made afterwards would still point at the old array.
    CallInfo* info = new CallInfo();
    for (int i = 0; i < argumentCount; ++i)
        info->argumentTypes[i] = argumentKinds[i] == 1 ? &ffi_type_pointer : &ffi_type_double;
    if (ffi_prep_cif(&info->cif, FFI_DEFAULT_ABI, (unsigned)argumentCount,
                     resultKind == 1 ? &ffi_type_pointer : &ffi_type_double, info->argumentTypes) != FFI_OK)
    {
        delete info;
        ZK_FREE(path);
        return -1;
    }

    if (g_defCount >= g_defCapacity)
    {
        // With 5 definitions in a table of 5 the room becomes 10. Only the pointers move, so a
        // definition got from ExtCall_Get stays valid.
        g_defCapacity = g_defCount + 5;
        g_defs = static_cast<SDllFunction**>(
            ZK_REALLOC(g_defs, sizeof(SDllFunction*) * static_cast<size_t>(g_defCapacity)));
    }
    SDllFunction* d = new SDllFunction();
    d->module = module;
    d->libraryPath = path;
    d->functionName = ZK_STRDUP(function);
    d->address = address;
    d->convention = convention;
    d->argumentCount = argumentCount;
    for (int i = 0; i < argumentCount; ++i)
        d->argumentKinds[i] = argumentKinds[i] == 1 ? 1 : 0;
    d->resultKind = resultKind == 1 ? 1 : 0;
    d->callInfo = info;
    g_defs[g_defCount] = d;
    return g_defCount++;
}

void ExtCall_Invoke(int id, int argc, const SValue* args, SValue* result)
{
    // The result is cleared before the arguments are read, so it must not be one of them.
    Value_Free(result);
    Value_SetReal(result, 0.0);
    if (id < 0 || id >= g_defCount) return;
    SDllFunction* d = g_defs[id];
    // The match with the definition's count also bounds argc by EXTCALL_MAX_ARGUMENTS, the size of
    // the arrays below.
    if (argc != d->argumentCount || d->module == nullptr || d->address == nullptr) return;
    if (g_Switches.noExternalCalls) return;

    // Each argument as its declared kind; texts made for other kinds are freed after the call.
    double reals[EXTCALL_MAX_ARGUMENTS];
    const char* texts[EXTCALL_MAX_ARGUMENTS];
    char* made[EXTCALL_MAX_ARGUMENTS] = {};
    // libffi takes the address of each argument's storage: for a text, the address of the pointer
    // to it. The arrays pointed at must therefore last until ffi_call returns.
    void* values[EXTCALL_MAX_ARGUMENTS];
    for (int i = 0; i < argc; ++i)
    {
        const SValue* v = &args[i];
        if (d->argumentKinds[i] == 1)
        {
            if (Value_Kind(v) == VALUE_STRING)
                texts[i] = v->str ? v->str : "";
            else
            {
                int capacity = 64;
                char* base = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(capacity)));
                char* cursor = base;
                Value_AppendText(&cursor, &base, &capacity, v);
                made[i] = base;
                texts[i] = base;
            }
            values[i] = &texts[i];
        }
        else
        {
            switch (Value_Kind(v))
            {
                case VALUE_REAL:
                    reals[i] = v->val;
                    break;
                case VALUE_INT32:
                    reals[i] = v->v32;
                    break;
                case VALUE_INT64:
                    reals[i] = static_cast<double>(v->v64);
                    break;
                default:
                    reals[i] = 0.0;
                    break;
            }
            values[i] = &reals[i];
        }
    }

    CallInfo* info = static_cast<CallInfo*>(d->callInfo);
    if (d->resultKind == 1)
    {
        // Pointer-sized return slot, as libffi wants for a pointer result.
        ffi_arg returned = 0;
        ffi_call(&info->cif, FFI_FN(d->address), &returned, values);
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(returned));
        // The library may return one of the texts it was given, so the copy is made before the
        // converted arguments are freed.
        Value_SetStringOwned(result, text ? ZK_STRDUP(text) : nullptr);
    }
    else
    {
        double returned = 0.0;
        ffi_call(&info->cif, FFI_FN(d->address), &returned, values);
        Value_SetReal(result, returned);
    }
    for (int i = 0; i < argc; ++i)
        ZK_FREE(made[i]);
}

namespace
{
// Frees the library of the definitions loaded from exactly this path: one unload.
void FreePath(const char* path)
{
    bool freed = false;
    for (int i = 0; i < g_defCount; ++i)
    {
        SDllFunction* d = g_defs[i];
        if (d->module == nullptr || std::strcmp(d->libraryPath, path) != 0) continue;
        if (!freed) host::LibraryClose(d->module);
        freed = true;
        // ExtCall_Invoke tests this field, so the stored address into the closed library is not
        // called.
        d->module = nullptr;
    }
}
} // namespace

void ExtCall_FreeLibrary(const char* library)
{
    if (library == nullptr) return;
    // The text as given may be a stored path; the resolved form covers a plain library name. The
    // comparison avoids a second pass over the same text.
    FreePath(library);
    char* resolved = ExtCall_ResolveLibrary(library);
    if (std::strcmp(resolved, library) != 0) FreePath(resolved);
    ZK_FREE(resolved);
}

void ExtCall_FreeAll()
{
    // FreePath clears the module of every definition with that path, so later ones are skipped and
    // the shared handle is closed once.
    for (int i = 0; i < g_defCount; ++i)
        if (g_defs[i]->module != nullptr) FreePath(g_defs[i]->libraryPath);
}

void ExtCall_DeleteAll()
{
    for (int i = 0; i < g_defCount; ++i)
        DeleteDefinition(g_defs[i]);
    ZK_FREE(g_defs);
    g_defs = nullptr;
    // Ids start again at 0 after this, so an id kept from before would name another definition.
    g_defCount = g_defCapacity = 0;
}

int ExtCall_Count()
{
    return g_defCount;
}

const SDllFunction* ExtCall_Get(int id)
{
    return (id >= 0 && id < g_defCount) ? g_defs[id] : nullptr;
}
