// The script and legacy sound resource functions: scripts' names and texts,
// running a script by index with arguments, and reading, adding, replacing
// and deleting the sounds of the legacy sound system.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Memory.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"

namespace
{

// ---------------------------------------------------------------------------
// Scripts

void F_ScriptExists(ZK_ARGS)
{
    (void)self, (void)other;
    Value_SetReal(result, Script_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_ScriptGetName(ZK_ARGS)
{
    (void)self, (void)other;
    Value_SetString(result, Script_GetName(Arg_Rounded(argc, args, 0)));
}
void F_ScriptGetText(ZK_ARGS)
{
    (void)self, (void)other;
    const CScript* script = Script_Get(Arg_Rounded(argc, args, 0));
    if (script == nullptr)
        Value_SetString(result, "");
    else
        Value_SetStringOwned(result, script->GetText());
}

// Most arguments a script takes, counting the script index that script_execute
// is given first.
constexpr int kExecuteArguments = 16;

// script_execute (script, arguments ...): the script runs with the caller's
// self and other and at most 15 of the arguments; later ones are dropped.
void F_ScriptExecute(ZK_ARGS)
{
    const int index = Arg_IsNumber(argc, args, 0) ? Arg_Rounded(argc, args, 0) : -1;
    if (!Script_Exists(index))
    {
        Error_ShowRuntime("Trying to execute non-existing script.", false);
        return;
    }
    const int count = argc < kExecuteArguments ? argc : kExecuteArguments;
    SValue passed[kExecuteArguments];
    for (int i = 0; i < kExecuteArguments; ++i)
    {
        Value_SetReal(&passed[i], 0.0);
        if (i + 1 < count) Value_Copy(&passed[i], &Arg_At(argc, args, i + 1));
    }
    SValue value;
    Value_SetUndefined(&value);
    // Script_Execute keeps the caller's argument slots and count around the run.
    if (!Script_Execute(index, self, other, count - 1, &value, passed) && Code_ErrorFlag)
        Error_ShowRuntime(Code_ErrorText != nullptr ? Code_ErrorText : "", false);
    *result = value; // the result takes over what the run gave
    for (SValue& v : passed)
        Value_Free(&v);
}

// ---------------------------------------------------------------------------
// Legacy sounds

// A field of the legacy sound, -1 when the index names none.
template <typename Get> void SoundProperty(SValue* result, int argc, const SValue* args, Get get)
{
    const CSound* sound = Sound_Get(Arg_Rounded(argc, args, 0));
    Value_SetReal(result, sound != nullptr ? (double)get(*sound) : -1.0);
}

void F_SoundExists(ZK_ARGS)
{
    (void)self, (void)other;
    const int index = Arg_Rounded(argc, args, 0);
    Value_SetReal(result, (g_NewAudioEngine ? Audio_Exists(index) : Sound_IsValid(index)) ? 1 : 0);
}
void F_SoundGetName(ZK_ARGS)
{
    (void)self, (void)other;
    Value_SetStringOwned(result, Sound_GetName(Arg_Rounded(argc, args, 0)));
}
void F_SoundGetKind(ZK_ARGS)
{
    (void)self, (void)other;
    SoundProperty(result, argc, args, [](const CSound& s) { return s.m_kind; });
}
void F_SoundGetPreload(ZK_ARGS)
{
    (void)self, (void)other;
    SoundProperty(result, argc, args, [](const CSound& s) { return s.m_preload ? 1 : 0; });
}
// While the audio engine owns the sounds, the functions that change the
// legacy table do nothing.
void F_SoundDiscard(ZK_ARGS)
{
    (void)result, (void)self, (void)other;
    if (g_NewAudioEngine) return;
    if (CSound* sound = Sound_Get(Arg_Rounded(argc, args, 0))) sound->Discard();
}
void F_SoundRestore(ZK_ARGS)
{
    (void)result, (void)self, (void)other;
    if (g_NewAudioEngine) return;
    if (CSound* sound = Sound_Get(Arg_Rounded(argc, args, 0))) sound->Restore();
}
void F_SoundAdd(ZK_ARGS)
{
    (void)self, (void)other;
    if (g_NewAudioEngine) return;
    Value_SetReal(result, Sound_Add(Arg_TextOrEmpty(argc, args, 0), Arg_Rounded(argc, args, 1),
                                    Arg_Flag(argc, args, 2)));
}
void F_SoundReplace(ZK_ARGS)
{
    (void)self, (void)other;
    if (g_NewAudioEngine) return;
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sound_IsValid(index))
    {
        Error_ShowRuntime("Trying to replace non-existing sound.", false);
        return;
    }
    Value_SetReal(result, Sound_Replace(index, Arg_TextOrEmpty(argc, args, 1), Arg_Rounded(argc, args, 2),
                                        Arg_Flag(argc, args, 3))
                              ? 1
                              : 0);
}
void F_SoundDelete(ZK_ARGS)
{
    (void)self, (void)other;
    if (g_NewAudioEngine) return;
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sound_IsValid(index))
    {
        Error_ShowRuntime("Trying to delete non-existing sound.", false);
        return;
    }
    Value_SetReal(result, Sound_Delete(index) ? 1 : 0);
}
} // namespace

void InitSoundResourceFunctions()
{
    Function_Add("sound_exists", F_SoundExists, 1);
    Function_Add("sound_get_name", F_SoundGetName, 1);
    Function_Add("sound_name", F_SoundGetName, 1);
    Function_Add("sound_get_kind", F_SoundGetKind, 1);
    Function_Add("sound_get_preload", F_SoundGetPreload, 1);
    Function_Add("sound_discard", F_SoundDiscard, 1);
    Function_Add("sound_restore", F_SoundRestore, 1);
    Function_Add("sound_add", F_SoundAdd, 3);
    Function_Add("sound_replace", F_SoundReplace, 4);
    Function_Add("sound_delete", F_SoundDelete, 1);
}

void InitScriptResourceFunctions()
{
    Function_Add("script_exists", F_ScriptExists, 1);
    Function_Add("script_get_name", F_ScriptGetName, 1);
    Function_Add("script_name", F_ScriptGetName, 1);
    Function_Add("script_get_text", F_ScriptGetText, 1);
    Function_Add("script_execute", F_ScriptExecute, -1);
}
