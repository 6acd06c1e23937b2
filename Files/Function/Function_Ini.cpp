// The ini functions (one open ini at a time, through the file layer's IniFile)
// and the registry functions, whose values live in a list for the run only.
#include "Function/Function_File.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
// Backs the ini and registry calls of scripts, bound to their names in File_RegisterIniFunctions.
// An opening handler puts an IniFile in g_Ini, the read, write and delete handlers work on that
// object, and CloseIni hands back its text and clears the pointer. The ini handlers that need an
// open ini ask IniForReading or IniForChanging first, which report when there is none. The
// registry half shares nothing with g_Ini: it searches g_Registry by name. Both halves keep reals
// as text and parse them again on reading.
IniFile* g_Ini = nullptr;

// Closes the open ini; a changed ini with a name writes itself back first.
// Returns its text.
std::string CloseIni()
{
    std::string text;
    // Nothing open is not an error here, so the opening handlers can call this unconditionally.
    if (g_Ini == nullptr) return text;
    // The text has to be taken before the delete below. The block belongs to this function, which
    // copies it into a std::string and then frees it with ZK_FREE.
    char* block = g_Ini->GetText();
    text = block != nullptr ? block : "";
    ZK_FREE(block);
    delete g_Ini;
    // Later handlers test this pointer to learn whether an ini is open, so it must not keep the
    // deleted object's address.
    g_Ini = nullptr;
    return text;
}

bool IniForReading()
{
    // The report alone does not protect the caller: g_Ini is still null afterwards, so the
    // returned value must be tested before g_Ini is used.
    if (g_Ini == nullptr) Error_ShowRuntime("Trying to read from undefined INI file", false);
    return g_Ini != nullptr;
}

void F_IniOpenFromString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // An ini that is still open is closed as ini_close would do it, but its text is dropped.
    CloseIni();
    g_Ini = new IniFile();
    const char* text = Arg_TextIfString(argc, args, 0);
    // An argument that is not a string still leaves an ini open, loaded from empty text, so later
    // calls pass the open-ini check.
    g_Ini->LoadFromString(text != nullptr ? text : "");
}

void F_IniOpen(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    // Tested before CloseIni, so a call with a bad name leaves the current ini open.
    if (name == nullptr)
    {
        Error_ShowRuntime("invalid parameter", true);
        return;
    }
    // The old ini goes before the new one is constructed, so its changes are written back first.
    // The order matters when a script opens the same name twice in a row.
    CloseIni();
    g_Ini = new IniFile(name, false);
}

void F_IniClose(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    // With no ini open the script gets an empty string and no error.
    File_ReturnText(result, CloseIni());
}

void F_IniReadString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set first, so that a wrong argument or a missing ini still leaves a string in the result.
    File_ReturnText(result, "");
    // The default may be a string or a real; section and key must be strings, which also means the
    // pointers passed to FindKey below are not null.
    if (argc != 3 || !Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1) ||
        !(Arg_IsString(argc, args, 2) || Arg_IsReal(argc, args, 2)))
    {
        Error_ShowRuntime("ini_read_string wrong type of arguments", false);
        return;
    }
    if (!IniForReading()) return;
    IniKey* key = g_Ini->FindKey(Arg_TextIfString(argc, args, 0), Arg_TextIfString(argc, args, 1));
    if (key != nullptr)
    {
        // A key that exists without a value reads as empty text; the default is only for a key
        // that is not found.
        File_ReturnText(result, key->value != nullptr ? key->value : "");
        return;
    }
    // A real default is returned as text without its fraction, so 2.7 does not come back as
    // written.
    if (Arg_IsString(argc, args, 2))
        File_ReturnText(result, Arg_TextIfString(argc, args, 2));
    else
        File_ReturnText(result, std::to_string(Arg_Truncated(argc, args, 2)));
}

void F_IniReadReal(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3 || !Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1) ||
        !Arg_IsReal(argc, args, 2))
    {
        Error_ShowRuntime("ini_read_real wrong type of arguments", false);
        return;
    }
    // The default goes in before the lookup and stays there when no ini is open or the key is not
    // found.
    File_ReturnReal(result, Arg_Real(argc, args, 2));
    if (!IniForReading()) return;
    IniKey* key = g_Ini->FindKey(Arg_TextIfString(argc, args, 0), Arg_TextIfString(argc, args, 1));
    // strtod reads the leading number and ignores the rest: "12abc" gives 12, and "abc" gives 0
    // rather than the default.
    if (key != nullptr)
        File_ReturnReal(result, key->value != nullptr ? std::strtod(key->value, nullptr) : 0.0);
}

void F_IniWriteString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3 || !Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1) ||
        !Arg_IsString(argc, args, 2))
    {
        Error_ShowRuntime("Wrong argument types for ini_write_string", false);
        return;
    }
    if (IniForReading())
        g_Ini->WriteString(Arg_TextIfString(argc, args, 0), Arg_TextIfString(argc, args, 1),
                           Arg_TextIfString(argc, args, 2));
}

void F_IniWriteReal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3 || !Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1) ||
        !Arg_IsReal(argc, args, 2))
    {
        Error_ShowRuntime("Wrong argument types for ini_write_real", false);
        return;
    }
    if (!IniForReading()) return;
    char text[512];
    // %f keeps six decimals, so 0.1234567 is stored as "0.123457". The buffer fits even the
    // largest double, which needs a sign, 309 digits, the point and six decimals.
    std::snprintf(text, sizeof text, "%f", Arg_Real(argc, args, 2));
    g_Ini->WriteString(Arg_TextIfString(argc, args, 0), Arg_TextIfString(argc, args, 1), text);
}

void F_IniKeyExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* section = Arg_TextIfString(argc, args, 0);
    const char* key = Arg_TextIfString(argc, args, 1);
    // The open-ini test comes first, so a missing ini is reported even when the arguments are not
    // strings.
    if (!IniForReading() || section == nullptr || key == nullptr) return;
    File_ReturnReal(result, g_Ini->FindKey(section, key) != nullptr ? 1 : 0);
}

void F_IniSectionExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* section = Arg_TextIfString(argc, args, 0);
    if (!IniForReading() || section == nullptr) return;
    File_ReturnReal(result, g_Ini->FindSection(section) != nullptr ? 1 : 0);
}

bool IniForChanging()
{
    if (g_Ini == nullptr) Error_ShowRuntime("Trying to change undefined INI file", false);
    return g_Ini != nullptr;
}

void F_IniKeyDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* section = Arg_TextIfString(argc, args, 0);
    const char* key = Arg_TextIfString(argc, args, 1);
    // As in the exists functions, a missing ini is reported before the arguments are looked at;
    // arguments that are not strings are ignored silently.
    if (IniForChanging() && section != nullptr && key != nullptr) g_Ini->DeleteKey(section, key);
}

void F_IniSectionDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* section = Arg_TextIfString(argc, args, 0);
    if (IniForChanging() && section != nullptr) g_Ini->DeleteSection(section);
}

// ---- registry: named values kept for the run, names compared without case ----

struct RegistryValue
{
    std::string name;
    // RegistryFind does not look at this flag, so the reading handlers test it before they use the
    // value.
    bool hasValue = false;
    std::string value;
};
std::vector<RegistryValue> g_Registry; // in the order the names were first written

// The name must not be null, as strcasecmp needs two strings. The returned pointer leads into
// g_Registry and must not be kept across a RegistryWrite, whose push_back may move the entries.
RegistryValue* RegistryFind(const char* name)
{
    for (RegistryValue& v : g_Registry)
        if (strcasecmp(v.name.c_str(), name) == 0) return &v;
    return nullptr;
}

void RegistryWrite(const char* name, const std::string& value)
{
    RegistryValue* v = RegistryFind(name);
    if (v == nullptr)
    {
        // The first spelling of a name is kept: writing "Score" and then "SCORE" changes one
        // entry, still called "Score".
        g_Registry.push_back(RegistryValue{name, false, std::string()});
        v = &g_Registry.back();
    }
    v->hasValue = true;
    v->value = value;
}

void F_RegistryWriteString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name != nullptr) RegistryWrite(name, Arg_TextOrEmpty(argc, args, 1));
}

void F_RegistryWriteReal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    char text[512];
    // Same format as ini_write_real, so a real read back with registry_read_real is rounded to six
    // decimals.
    std::snprintf(text, sizeof text, "%f", Arg_Real(argc, args, 1));
    RegistryWrite(name, text);
}

void F_RegistryReadString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    RegistryValue* v = name != nullptr ? RegistryFind(name) : nullptr;
    // A name that is not a string, an unknown name and an entry without a value all read as empty
    // text.
    File_ReturnText(result, v != nullptr && v->hasValue ? v->value : "");
}

void F_RegistryReadReal(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    RegistryValue* v = name != nullptr ? RegistryFind(name) : nullptr;
    // The value is parsed from text whichever function wrote it: "42" from registry_write_string
    // reads as 42, and text that is no number as 0.
    File_ReturnReal(result, v != nullptr && v->hasValue ? std::strtod(v->value.c_str(), nullptr) : 0.0);
}

void F_RegistryExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    File_ReturnReal(result, name != nullptr && RegistryFind(name) != nullptr ? 1 : 0);
}

// Leaves the result untouched, unlike F_Zero, so it serves names whose callers expect no answer.
void F_Nothing(SValue*, CInstance*, CInstance*, int, SValue*) {}

void F_RegistryReadStringExt(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnText(result, "");
}

void F_Zero(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnReal(result, 0);
}
} // namespace

void File_RegisterIniFunctions()
{
    Function_Add("registry_write_string", F_RegistryWriteString, 2);
    Function_Add("registry_write_real", F_RegistryWriteReal, 2);
    Function_Add("registry_read_string", F_RegistryReadString, 1);
    Function_Add("registry_read_real", F_RegistryReadReal, 1);
    Function_Add("registry_exists", F_RegistryExists, 1);
    // The _ext functions and registry_set_root never reach g_Registry: writes are dropped, and
    // reads answer with empty text or 0 whatever was written before.
    Function_Add("registry_write_string_ext", F_Nothing, 3);
    Function_Add("registry_write_real_ext", F_Nothing, 3);
    Function_Add("registry_read_string_ext", F_RegistryReadStringExt, 2);
    Function_Add("registry_read_real_ext", F_Zero, 2);
    Function_Add("registry_exists_ext", F_Zero, 2);
    Function_Add("registry_set_root", F_Nothing, 1);
    Function_Add("ini_open_from_string", F_IniOpenFromString, 1);
    Function_Add("ini_open", F_IniOpen, 1);
    Function_Add("ini_close", F_IniClose, 0);
    Function_Add("ini_read_string", F_IniReadString, 3);
    Function_Add("ini_read_real", F_IniReadReal, 3);
    Function_Add("ini_write_string", F_IniWriteString, 3);
    Function_Add("ini_write_real", F_IniWriteReal, 3);
    Function_Add("ini_key_exists", F_IniKeyExists, 2);
    Function_Add("ini_section_exists", F_IniSectionExists, 1);
    Function_Add("ini_key_delete", F_IniKeyDelete, 2);
    Function_Add("ini_section_delete", F_IniSectionDelete, 1);
}
