// The package table: reading the EXTN chunk, preparing the packages, and the
// lookups by name and by id.
#include "Extension/Extension_Main.h"
#include "Code/Code_Interpret.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_ExtCall.h"
#include "Code/Code_Code.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Switches.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>
#include <string>

// Slots can be null: the chunk may hold offset 0 for a package, and Extension_Prepare drops
// packages but keeps their slots.
CExtensionPackage** g_ExtensionPackages = nullptr;
int g_ExtensionPackageCount = 0;

namespace
{
// The id tables, M + 1 entries each; M is -1 while there are none.
int g_maxId = -1;
int* g_dllIds = nullptr;
int* g_callKinds = nullptr;
CCode** g_codes = nullptr;
CExtensionFunction** g_functions = nullptr;

// Ids index tables of that many entries: a larger id in a game file is bad data.
constexpr int32_t kIdLimit = 1000000;

// The lookups the function registry and the VM use.
void InstallHooks()
{
    g_FunctionLookup.extensionFind = Extension_FindFunction;
    g_FunctionLookup.extensionArgCount = Extension_GetArgCount;
    // The two call hooks differ: Extension_CallById handles only library and internal functions,
    // while Extension_Call also runs script code and takes self and other for it.
    VM_ExtensionCall = Extension_CallById;
    Interpret_ExtensionCall = Extension_Call;
}
[[maybe_unused]] const bool s_hooked = (InstallHooks(), true);

// Deletes the code objects and the four tables, but not the functions, which the packages own. It
// has to run before the packages go, because a CCode reads its function's script text in place.
// Setting g_maxId to -1 makes InTables reject every id.
void FreeTables()
{
    if (g_codes != nullptr)
        for (int i = 0; i <= g_maxId; ++i)
            delete g_codes[i];
    ZK_FREE(g_dllIds);
    ZK_FREE(g_callKinds);
    ZK_FREE(g_codes);
    ZK_FREE(g_functions);
    g_dllIds = g_callKinds = nullptr;
    g_codes = nullptr;
    g_functions = nullptr;
    g_maxId = -1;
}

void FreePackages()
{
    for (int i = 0; i < g_ExtensionPackageCount; ++i)
        delete g_ExtensionPackages[i];
    ZK_FREE(g_ExtensionPackages);
    g_ExtensionPackages = nullptr;
    g_ExtensionPackageCount = 0;
}

// Reports a problem and returns false, so a reader can fail in one statement. The format may use
// at most two %u, the only arguments passed.
bool Fail(const char* format, uint32_t a = 0, uint32_t b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    DebugConsole->Output("EXTN: %s\n", text);
    return false;
}

// Checked reading of the records; every object made counts against a budget
// of one per four bytes of the file, so shared records cannot multiply.
struct Reader
{
    GameFileView f;
    // A 4000-byte file allows 1000 objects. If two offsets name one file record with 600
    // functions, the first read leaves at most 400 and the second is refused.
    uint64_t budget;

    bool Take(uint64_t n)
    {
        if (n > budget) return false;
        budget -= n;
        return true;
    }
    // A text offset: 0 is no text; anything else must be a whole text.
    bool Text(uint32_t offset, const char** out) const
    {
        *out = nullptr;
        if (offset == 0) return true;
        *out = f.String(offset);
        return *out != nullptr;
    }

    // The record holds name offset, id, calling convention, return type, external name offset and
    // argument count, 4 bytes each, then one 4-byte type per argument. Everything is checked
    // before the first setter runs, so a refused record leaves the function as it was constructed.
    bool Function(uint32_t at, CExtensionFunction* fn)
    {
        if (at == 0 || !f.Has(at, 24)) return Fail("function record at offset %u is outside the file", at);
        const char *name, *external;
        if (!Text(f.U32At(at), &name) || !Text(f.U32At(at + 16), &external))
            return Fail("function record at offset %u has a name outside the file", at);
        int32_t id = (int32_t)f.U32At(at + 4);
        if (id >= kIdLimit)
            return Fail("function record at offset %u has the id %u, too large", at, (uint32_t)id);
        uint32_t argc = f.U32At(at + 20);
        // The 64-bit product cannot wrap: a count of 0x40000000 asks for 4 GiB and not for 0
        // bytes.
        if (!f.Has(at + 24, 4ull * argc))
            return Fail("function record at offset %u has %u argument types past the end of the file", at,
                        argc);
        fn->SetName(name);
        fn->m_Id = id;
        fn->m_Kind = (int32_t)f.U32At(at + 8);
        fn->m_ReturnType = (int32_t)f.U32At(at + 12);
        fn->SetExternalName(external);
        fn->m_ArgCount = (int32_t)argc;
        // Types beyond the sixteenth are not stored, though m_ArgCount keeps the full number;
        // ExtCall_Define later refuses a library function like that.
        for (uint32_t l = 0; l < argc && l < (uint32_t)EXTENSION_ARG_TYPES; ++l)
            fn->SetArgType((int)l, (int32_t)f.U32At(at + 24 + 4ull * l));
        return true;
    }

    // The record is five words (name, final, init, kind, function count) and then the function
    // offsets; final comes before init. Unlike a file offset in a package, a function offset of 0
    // is an error. A failure can leave the file half filled, but Extension_LoadChunk then deletes
    // all packages.
    bool File(uint32_t at, CExtensionFile* file)
    {
        if (!f.Has(at, 20)) return Fail("file record at offset %u is outside the file", at);
        const char *name, *final, *init;
        if (!Text(f.U32At(at), &name) || !Text(f.U32At(at + 4), &final) || !Text(f.U32At(at + 8), &init))
            return Fail("file record at offset %u has a name outside the file", at);
        uint32_t count = f.U32At(at + 16);
        if (!f.Has(at + 20, 4ull * count))
            return Fail("file record at offset %u has %u functions past the end of the file", at, count);
        if (!Take(count)) return Fail("more records than the file can hold");
        file->SetFilename(name);
        file->SetFinal(final);
        file->SetInit(init);
        file->m_Kind = (int32_t)f.U32At(at + 12);
        file->SetFunctionCount((int)count);
        for (uint32_t k = 0; k < count; ++k)
            if (!Function(f.U32At(at + 20 + 4ull * k), file->m_pFunctions[k])) return false;
        return true;
    }

    // The record is four words (folder, name, third, file count) and then the file offsets. An
    // offset of 0 leaves the new, empty file in its place, so the positions of the others do not
    // shift.
    bool Package(uint32_t at, CExtensionPackage* p)
    {
        if (!f.Has(at, 16)) return Fail("package record at offset %u is outside the file", at);
        const char *folder, *name, *third;
        if (!Text(f.U32At(at), &folder) || !Text(f.U32At(at + 4), &name) || !Text(f.U32At(at + 8), &third))
            return Fail("package record at offset %u has a name outside the file", at);
        uint32_t count = f.U32At(at + 12);
        if (!f.Has(at + 16, 4ull * count))
            return Fail("package record at offset %u has %u files past the end of the file", at, count);
        if (!Take(count)) return Fail("more records than the file can hold");
        p->SetFolder(folder);
        p->SetName(name);
        p->SetThird(third);
        p->SetFileCount((int)count);
        for (uint32_t j = 0; j < count; ++j)
        {
            uint32_t fileAt = f.U32At(at + 16 + 4ull * j);
            if (fileAt != 0 && !File(fileAt, p->m_pFiles[j])) return false;
        }
        return true;
    }
};

// Every kept package, file and function in table order; stops when visit returns true.
template <typename Visit> void ForEachFunction(Visit visit)
{
    for (int p = 0; p < g_ExtensionPackageCount; ++p)
    {
        CExtensionPackage* pkg = g_ExtensionPackages[p];
        if (pkg == nullptr) continue;
        for (int j = 0; j < pkg->m_FileCount; ++j)
        {
            CExtensionFile* file = pkg->m_pFiles[j];
            for (int k = 0; k < file->m_FunctionCount; ++k)
                if (visit(pkg, file, file->m_pFunctions[k])) return;
        }
    }
}

bool InTables(int id)
{
    return id >= 0 && id <= g_maxId;
}
} // namespace

// Replaces all loaded packages by those of one chunk: a package count, then one offset per
// package. The old state is freed before anything is checked, so a bad chunk leaves no packages at
// all. The id tables stay empty until Extension_Prepare is called.
bool Extension_LoadChunk(const uint8_t* file, size_t fileLength, uint32_t chunkOffset, uint32_t chunkSize)
{
    InstallHooks();
    FreeTables();
    FreePackages();
    Reader r{GameFileView{const_cast<uint8_t*>(file), (uint32_t)fileLength}, fileLength / 4};
    if (file == nullptr || !r.f.Has(chunkOffset, chunkSize) || chunkSize < 4)
        return Fail("chunk of %u bytes is too short", chunkSize);
    uint32_t count = r.f.U32At(chunkOffset);
    if (4ull * count > chunkSize - 4) return Fail("table of %u packages does not fit the chunk", count);
    if (!r.Take(count)) return Fail("more records than the file can hold");
    Extension_SetPackageCount((int)count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t at = r.f.U32At(chunkOffset + 4 + 4ull * i);
        if (at == 0) continue;
        CExtensionPackage* p = new CExtensionPackage();
        // Stored before it is read, so that FreePackages also deletes a package whose record
        // fails.
        g_ExtensionPackages[i] = p;
        if (!r.Package(at, p))
        {
            FreePackages();
            return false;
        }
    }
    return true;
}

// Makes the table only; the caller puts the packages in. Unset slots must read as null, which
// relies on ZK_ALLOC returning zeroed memory.
void Extension_SetPackageCount(int count)
{
    FreeTables();
    FreePackages();
    if (count <= 0) return;
    g_ExtensionPackages =
        static_cast<CExtensionPackage**>(ZK_ALLOC(sizeof(CExtensionPackage*) * static_cast<size_t>(count)));
    g_ExtensionPackageCount = count;
}

// Turns the loaded packages into callable functions: it sizes the tables by the highest id, then
// gives each function its target by the kind of its file. A library function that cannot be
// defined does not fail the whole; a script that does not compile stops the walk and gives false,
// with the tables kept as far as they were filled.
bool Extension_Prepare()
{
    InstallHooks();
    FreeTables();
    // Packages of the reserved folder are dropped; the others' constants are defined.
    for (int p = 0; p < g_ExtensionPackageCount; ++p)
    {
        CExtensionPackage* pkg = g_ExtensionPackages[p];
        if (pkg == nullptr) continue;
        if (pkg->m_pFolder != nullptr && std::strcmp(pkg->m_pFolder, "VuzoGames") == 0)
        {
            delete pkg;
            g_ExtensionPackages[p] = nullptr;
            continue;
        }
        for (int j = 0; j < pkg->m_FileCount; ++j)
        {
            CExtensionFile* file = pkg->m_pFiles[j];
            for (int c = 0; c < file->m_ConstantCount; ++c)
            {
                CExtensionConstant* k = file->m_pConstants[c];
                Constant_DefineUser(k->m_pName ? k->m_pName : "", k->m_pValue ? k->m_pValue : "");
            }
        }
    }

    // Ids index the tables directly, so ids 3 and 7 need 8 entries. Starting at 0 gives one entry
    // even when there is no function.
    int maxId = 0;
    ForEachFunction(
        [&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn)
        {
            if (fn->m_Id > maxId) maxId = fn->m_Id;
            return false;
        });
    size_t n = static_cast<size_t>(maxId) + 1;
    g_dllIds = static_cast<int*>(ZK_ALLOC(sizeof(int) * n));
    g_callKinds = static_cast<int*>(ZK_ALLOC(sizeof(int) * n));
    g_codes = static_cast<CCode**>(ZK_ALLOC(sizeof(CCode*) * n));
    g_functions = static_cast<CExtensionFunction**>(ZK_ALLOC(sizeof(CExtensionFunction*) * n));
    // 0 is a valid definition id, so an empty entry needs -1.
    for (size_t i = 0; i < n; ++i)
        g_dllIds[i] = -1;
    g_maxId = maxId;

    // The game's folder comes from the runner; without one, the root.
    const char* gameDirectory = File_GameRoot != nullptr ? File_GameRoot() : "/";
    bool ok = true;
    ForEachFunction(
        [&](CExtensionPackage* pkg, CExtensionFile* file, CExtensionFunction* fn)
        {
            fn->m_pPackage = pkg;
            // A negative id has no entry in the tables.
            const int id = fn->m_Id;
            if (id < 0) return false;
            // If two functions share an id, the later one in table order takes the entry.
            g_functions[id] = fn;
            switch (file->m_Kind)
            {
                case eExtensionFile_Dll:
                {
                    int kinds[EXTCALL_MAX_ARGUMENTS + 1] = {};
                    int argc = fn->m_ArgCount;
                    // Reads at most 16 types, while argc is passed on whole, so that
                    // ExtCall_Define sees and refuses a larger count.
                    for (int i = 0; i < argc && i < EXTCALL_MAX_ARGUMENTS; ++i)
                        kinds[i] = fn->GetArgType(i) == EXTENSION_TYPE_STRING ? 1 : 0;
                    // No separator is added, so the root must end in a slash of its own.
                    std::string library = std::string(gameDirectory ? gameDirectory : "") +
                                          (file->m_pFilename ? file->m_pFilename : "");
                    g_dllIds[id] =
                        ExtCall_Define(library.c_str(), fn->m_pExternalName ? fn->m_pExternalName : "",
                                       fn->m_Kind == EXTENSION_CONVENTION_CDECL ? 0 : 1, argc, kinds,
                                       fn->m_ReturnType == EXTENSION_TYPE_STRING ? 1 : 0);
                    // Set even when the definition failed with -1: ExtCall_Invoke then answers
                    // real 0 for the call.
                    g_callKinds[id] = EXTENSION_CALL_DLL;
                    break;
                }
                case eExtensionFile_Script:
                {
                    delete g_codes[id];
                    g_codes[id] = nullptr;
                    if (fn->m_pScript == nullptr || fn->m_pScript[0] == 0) break;
                    // The code reads its text in place, so the function keeps it.
                    CCode* code = new CCode(fn->m_pScript, false);
                    // Put in the table before compiling, so FreeTables also deletes it when the
                    // compilation fails.
                    g_codes[id] = code;
                    std::string name = std::string("Extension.") + (pkg->m_pName ? pkg->m_pName : "") + "." +
                                       (fn->m_pName ? fn->m_pName : "");
                    if (!code->Compile(name.c_str()))
                    {
                        const char* error = Code_ErrorText ? Code_ErrorText : "";
                        // The fixed text with its line break and NUL takes 41 bytes, so the 64
                        // extra let the message fit whole.
                        size_t size = std::strlen(error) + std::strlen(pkg->m_pName ? pkg->m_pName : "") + 64;
                        char* message = static_cast<char*>(ZK_ALLOC(size));
                        std::snprintf(message, size, "COMPILATION ERROR in extension package %s\n%s",
                                      pkg->m_pName ? pkg->m_pName : "", error);
                        Error_Show(message, true);
                        ZK_FREE(message);
                        ok = false;
                        return true;
                    }
                    g_callKinds[id] = EXTENSION_CALL_SCRIPT;
                    break;
                }
                case eExtensionFile_Internal:
                    delete g_codes[id];
                    g_codes[id] = nullptr;
                    fn->FreeScript();
                    g_callKinds[id] = EXTENSION_CALL_INTERNAL;
                    break;
                default:
                    break;
            }
            return false;
        });
    return ok;
}

// Makes an exact, case-sensitive match over the packages themselves, so it works before
// Extension_Prepare too. A function with a negative id is passed over and the search goes on; -1
// means none was found.
int Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    int found = -1;
    ForEachFunction(
        [&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn)
        {
            if (fn->m_pName == nullptr || std::strcmp(fn->m_pName, name) != 0 || fn->m_Id < 0) return false;
            found = fn->m_Id;
            return true;
        });
    return found;
}

// Walks the packages, not the tables. -100 means no such function; it differs from -1, which a
// function holds while its count has not been set.
int Extension_GetArgCount(int id)
{
    int count = -100;
    ForEachFunction(
        [&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn)
        {
            if (fn->m_Id != id) return false;
            count = fn->m_ArgCount;
            return true;
        });
    return count;
}

// Returns a new block that the caller frees with ZK_FREE, as Extension_Call does, or null if no
// function with this id has a non-empty name.
char* Extension_GetFunctionName(int id)
{
    char* name = nullptr;
    ForEachFunction(
        [&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn)
        {
            if (fn->m_Id != id || fn->m_pName == nullptr || fn->m_pName[0] == 0) return false;
            name = ZK_STRDUP(fn->m_pName);
            return true;
        });
    return name;
}

int Extension_GetCallKind(int id)
{
    return InTables(id) ? g_callKinds[id] : 0;
}

CCode* Extension_GetCode(int id)
{
    return InTables(id) ? g_codes[id] : nullptr;
}

int Extension_GetDllId(int id)
{
    return InTables(id) ? g_dllIds[id] : -1;
}

CExtensionFunction* Extension_GetFunction(int id)
{
    return InTables(id) ? g_functions[id] : nullptr;
}

// Gives -1 while there are no tables, so the range test in Extension_Call turns every id away.
int Extension_MaxId()
{
    return g_maxId;
}

// The tables go first, since the code objects in them read script text owned by the packages. The
// definitions are deleted without closing their libraries.
void Extension_Shutdown()
{
    FreeTables();
    FreePackages();
    ExtCall_DeleteAll();
}
