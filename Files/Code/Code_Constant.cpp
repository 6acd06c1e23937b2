// The constant table and identifier resolution.
#include "Code/Code_Constant.h"

#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Code.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Script/Script_Main.h"

#include <cstdio>
#include <cstring>
#include <string>

// Keeps a growing table of named values and finds the value a bare identifier stands for. Entries
// come from the built-in list, from direct adds, and from user definitions whose value text is
// compiled as an expression and, when it did not fold to a constant, run on a temporary instance.
// The table owns its names and values, and lookups go from the newest entry back, so a later entry
// hides an earlier one of the same name. Resolving an identifier asks the installed resource
// lookups before the table. Entries can be dropped back to an earlier count or all at once.
ConstantInstanceHooks g_ConstantInstance;

namespace
{
// Entry i is (s_Names[i], s_Values[i]); lookups scan from the newest entry.
char** s_Names = nullptr;
SValue* s_Values = nullptr;
// Entries below this count are live and own their name and value; the slots from here up to
// s_Capacity hold nothing to free.
int32_t s_Count = 0;
int32_t s_Capacity = 0; // entries the two blocks have room for; they double when full
// Numbers the temporary codes "Constant.0", "Constant.1" and so on. It counts failed evaluations
// too and is not reset with the table.
int s_EvaluateCounter = 0;

// The owners of the other resources fill their entries at start-up.
ConstantResourceFind s_Lookups[CONSTANT_RES_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Script_Find, nullptr,
};

struct SBuiltin
{
    // Points to a literal. Constant_Add duplicates it, so the table can free built-in names like
    // all others.
    const char* name;
    // Built-ins are all plain numbers. pi is rounded to float first, so its double is about
    // 3.14159274, not 3.14159265. Colours keep red in the lowest byte: c_red is 0x0000FF, and
    // c_orange, 0x40A0FF, has red 0xFF, green 0xA0 and blue 0x40.
    double value;
};

// Built-in constants, group by group.
const SBuiltin kBuiltins[] = {
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    {"pi", static_cast<double>(3.14159265358979323846f)},
    {"pr_pointlist", 1},
    {"pr_linelist", 2},
    {"pr_linestrip", 3},
    {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5},
    {"pr_trianglefan", 6},
    {"c_aqua", 0xFFFF00},
    {"c_black", 0},
    {"c_blue", 0xFF0000},
    {"c_dkgray", 0x404040},
    {"c_fuchsia", 0xFF00FF},
    {"c_gray", 0x808080},
    {"c_green", 0x008000},
    {"c_lime", 0x00FF00},
    {"c_ltgray", 0xC0C0C0},
    {"c_maroon", 0x000080},
    {"c_navy", 0x800000},
    {"c_olive", 0x008080},
    {"c_purple", 0x800080},
    {"c_red", 0x0000FF},
    {"c_silver", 0xC0C0C0},
    {"c_teal", 0x808000},
    {"c_white", 0xFFFFFF},
    {"c_yellow", 0x00FFFF},
    {"c_orange", 0x40A0FF},
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
    {"se_none", 0},
    {"se_chorus", 1},
    {"se_echo", 2},
    {"se_flanger", 4},
    {"se_gargle", 8},
    {"se_reverb", 16},
    {"se_compressor", 32},
    {"se_equalizer", 64},
    {"fa_left", 0},
    {"fa_center", 1},
    {"fa_right", 2},
    {"fa_top", 0},
    {"fa_middle", 1},
    {"fa_bottom", 2},
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_enter", 13},
    {"vk_return", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_pause", 19},
    {"vk_printscreen", 44},
    {"vk_left", 37},
    {"vk_right", 39},
    {"vk_up", 38},
    {"vk_down", 40},
    {"vk_home", 36},
    {"vk_end", 35},
    {"vk_delete", 46},
    {"vk_insert", 45},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 122},
    {"vk_f12", 123},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_divide", 111},
    {"vk_multiply", 106},
    {"vk_subtract", 109},
    {"vk_add", 107},
    {"vk_decimal", 110},
    {"vk_lshift", 160},
    {"vk_lcontrol", 162},
    {"vk_lalt", 164},
    {"vk_rshift", 161},
    {"vk_rcontrol", 163},
    {"vk_ralt", 165},
    {"gp_face1", 32769},
    {"gp_face2", 32770},
    {"gp_face3", 32771},
    {"gp_face4", 32772},
    {"gp_shoulderl", 32773},
    {"gp_shoulderr", 32774},
    {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776},
    {"gp_select", 32777},
    {"gp_start", 32778},
    {"gp_stickl", 32779},
    {"gp_stickr", 32780},
    {"gp_padu", 32781},
    {"gp_padd", 32782},
    {"gp_padl", 32783},
    {"gp_padr", 32784},
    {"gp_axislh", 32785},
    {"gp_axislv", 32786},
    {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    {"ev_create", 0},
    {"ev_destroy", 1},
    {"ev_alarm", 2},
    {"ev_step", 3},
    {"ev_collision", 4},
    {"ev_keyboard", 5},
    {"ev_mouse", 6},
    {"ev_other", 7},
    {"ev_draw", 8},
    {"ev_keypress", 9},
    {"ev_keyrelease", 10},
    {"ev_left_button", 0},
    {"ev_right_button", 1},
    {"ev_middle_button", 2},
    {"ev_no_button", 3},
    {"ev_left_press", 4},
    {"ev_right_press", 5},
    {"ev_middle_press", 6},
    {"ev_left_release", 7},
    {"ev_right_release", 8},
    {"ev_middle_release", 9},
    {"ev_mouse_enter", 10},
    {"ev_mouse_leave", 11},
    {"ev_global_press", 12},
    {"ev_global_release", 13},
    {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21},
    {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24},
    {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27},
    {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37},
    {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40},
    {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43},
    {"ev_global_left_button", 50},
    {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},
    {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},
    {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61},
    {"ev_outside", 0},
    {"ev_boundary", 1},
    {"ev_game_start", 2},
    {"ev_game_end", 3},
    {"ev_room_start", 4},
    {"ev_room_end", 5},
    {"ev_no_more_lives", 6},
    {"ev_animation_end", 7},
    {"ev_end_of_path", 8},
    {"ev_no_more_health", 9},
    {"ev_user0", 10},
    {"ev_user1", 11},
    {"ev_user2", 12},
    {"ev_user3", 13},
    {"ev_user4", 14},
    {"ev_user5", 15},
    {"ev_user6", 16},
    {"ev_user7", 17},
    {"ev_user8", 18},
    {"ev_user9", 19},
    {"ev_user10", 20},
    {"ev_user11", 21},
    {"ev_user12", 22},
    {"ev_user13", 23},
    {"ev_user14", 24},
    {"ev_user15", 25},
    {"ev_close_button", 30},
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
    {"ev_gui", 64},
    {"ty_real", 0},
    {"ty_string", 1},
    {"dll_cdecl", 0},
    {"dll_stdcall", 1},
    {"fa_readonly", 1},
    {"fa_hidden", 2},
    {"fa_sysfile", 4},
    {"fa_volumeid", 8},
    {"fa_directory", 16},
    {"fa_archive", 32},
    {"cr_default", 0},
    {"cr_none", -1},
    {"cr_arrow", -2},
    {"cr_cross", -3},
    {"cr_beam", -4},
    {"cr_size_nesw", -6},
    {"cr_size_ns", -7},
    {"cr_size_nwse", -8},
    {"cr_size_we", -9},
    {"cr_uparrow", -10},
    {"cr_hourglass", -11},
    {"cr_drag", -12},
    {"cr_nodrop", -13},
    {"cr_hsplit", -14},
    {"cr_vsplit", -15},
    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},
    {"cr_no", -18},
    {"cr_appstart", -19},
    {"cr_help", -20},
    {"cr_handpoint", -21},
    {"cr_size_all", -22},
    {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1},
    {"pt_shape_square", 2},
    {"pt_shape_line", 3},
    {"pt_shape_star", 4},
    {"pt_shape_circle", 5},
    {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},
    {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    {"ps_distr_linear", 0},
    {"ps_distr_gaussian", 1},
    {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1},
    {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},
    {"ps_force_constant", 0},
    {"ps_force_linear", 1},
    {"ps_force_quadratic", 2},
    {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},
    {"ps_change_shape", 1},
    {"ps_change_motion", 2},
    {"ef_explosion", 0},
    {"ef_ring", 1},
    {"ef_ellipse", 2},
    {"ef_firework", 3},
    {"ef_smoke", 4},
    {"ef_smokeup", 5},
    {"ef_star", 6},
    {"ef_spark", 7},
    {"ef_flare", 8},
    {"ef_cloud", 9},
    {"ef_rain", 10},
    {"ef_snow", 11},
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"ov_friends", 0},
    {"ov_community", 1},
    {"ov_players", 2},
    {"ov_settings", 3},
    {"ov_gamegroup", 4},
    {"ov_achievements", 5},
    {"lb_sort_none", 0},
    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2},
    {"lb_disp_none", 0},
    {"lb_disp_numeric", 1},
    {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
    {"timezone_local", 0},
    {"timezone_utc", 1},
    {"ds_type_map", 1},
    {"ds_type_list", 2},
    {"ds_type_stack", 3},
    {"ds_type_queue", 4},
    {"ds_type_grid", 5},
    {"ds_type_priority", 6},
};

// The value of a compiled value text: a folded constant directly, any other
// expression run through the VM on a temporary instance.
bool EvaluateCompiled(CCode* code, SValue* result)
{
    // A folded constant needs no instance, so it can be evaluated before the instance hooks are
    // filled in.
    if (code->kind == eCodeKind_Constant)
    {
        Value_Copy(result, &code->value);
        return true;
    }
    if (g_ConstantInstance.create == nullptr) return false;
    CInstance* instance = g_ConstantInstance.create();
    if (instance == nullptr) return false;
    // The instance serves as both self and other. A failed quiet run leaves the string "ERROR" in
    // result; returning false keeps it from being taken as the value, and the caller frees it.
    bool ok = Code_ExecuteQuiet(instance, instance, code, result) && !Code_ErrorFlag;
    // Runs after a failed execution as well, so the temporary instance does not outlive the
    // evaluation.
    if (g_ConstantInstance.destroy != nullptr) g_ConstantInstance.destroy(instance);
    return ok;
}

bool IsLetter(unsigned char c)
{
    // The underscore counts as a letter. Only ASCII is accepted, whatever the locale, and digits
    // are left to the caller.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool EqualIgnoringCase(const char* a, const char* b)
{
    // Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97). The end test follows the
    // comparison, so "ab" against "abc" fails at the third byte, 0 against 'c', before either
    // pointer can run past its terminator.
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}
} // namespace

int32_t Constant_BuiltinCount()
{
    return static_cast<int32_t>(sizeof(kBuiltins) / sizeof(kBuiltins[0]));
}

void Constant_SetResourceLookup(EConstantResource kind, ConstantResourceFind find)
{
    // A kind outside the table is ignored without a report.
    if (kind >= 0 && kind < CONSTANT_RES_COUNT) s_Lookups[kind] = find;
}

ConstantResourceFind Constant_GetResourceLookup(EConstantResource kind)
{
    return kind >= 0 && kind < CONSTANT_RES_COUNT ? s_Lookups[kind] : nullptr;
}

void Constant_Add(const char* name, const SValue* value)
{
    // Both blocks grow together, from none to 256, then 512 and so on, so one index stays valid
    // for name and value. Growing may move them, which invalidates pointers into s_Values such as
    // those Constant_Find returns.
    if (s_Count == s_Capacity)
    {
        s_Capacity = s_Capacity < 256 ? 256 : s_Capacity * 2;
        s_Names = static_cast<char**>(ZK_REALLOC(s_Names, sizeof(char*) * static_cast<size_t>(s_Capacity)));
        s_Values =
            static_cast<SValue*>(ZK_REALLOC(s_Values, sizeof(SValue) * static_cast<size_t>(s_Capacity)));
    }
    s_Names[s_Count] = ZK_STRDUP(name ? name : "");
    // The slot may hold arbitrary bytes after a realloc, so it becomes an empty value before the
    // copy is written into it.
    s_Values[s_Count] = {};
    Value_Copy(&s_Values[s_Count], value);
    ++s_Count;
}

void Constant_AddReal(const char* name, double value)
{
    SValue v = {};
    v.kind = VALUE_REAL;
    v.val = value;
    Constant_Add(name, &v);
}

void Constant_AddText(const char* name, const char* text)
{
    SValue v = {};
    v.kind = VALUE_STRING;
    v.str = ZK_STRDUP(text ? text : "");
    Constant_Add(name, &v);
    // The table holds its own copy by now, so the duplicate made for v is released here.
    Value_Free(&v);
}

bool Constant_IsValidName(const char* text)
{
    // The empty string fails here too, since its first byte is the terminator and not a letter.
    if (text == nullptr || !IsLetter(static_cast<unsigned char>(text[0]))) return false;
    // "_hp2" passes, while "a-b" stops at the hyphen and "2hp" was already refused for its first
    // character.
    for (const char* p = text + 1; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!IsLetter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool Constant_EvaluateText(const char* text, SValue* value)
{
    char name[32];
    // The longest name is 9 characters of prefix plus at most 11 for a 32-bit int, which fits the
    // buffer with its terminator.
    snprintf(name, sizeof(name), "Constant.%d", s_EvaluateCounter++);
    // CCode keeps only the pointer to the text, so text must stay alive until the delete below.
    CCode* code = new CCode(text ? text : "", true);
    bool ok = code->Compile(name);
    if (ok)
    {
        // Evaluating into a local leaves the caller's value as it was when the run fails.
        SValue result = {};
        ok = EvaluateCompiled(code, &result);
        if (ok)
        {
            // The old value is released first, then the struct assignment hands over what result
            // owns; that is why result is freed only on the failure path.
            Value_Free(value);
            *value = result;
        }
        else
            Value_Free(&result);
    }
    delete code;
    // Cleared after success and failure alike. A flag left set would make Code_CompileError drop
    // the message of the next compile error. It also clears a flag that was set before this call.
    Code_ErrorFlag = false;
    return ok;
}

bool Constant_DefineUser(const char* name, const char* valueText)
{
    // The name without leading and trailing control characters and blanks.
    const char* start = name ? name : "";
    // The unsigned cast keeps bytes above 127 from comparing as negative and being trimmed as
    // blanks.
    while (*start && static_cast<unsigned char>(*start) <= 32)
        ++start;
    size_t length = strlen(start);
    // Works back from the end: "  max_hp \r\n" has lost its leading blanks above and ends up as
    // "max_hp". A name of blanks alone becomes empty and is refused below.
    while (length > 0 && static_cast<unsigned char>(start[length - 1]) <= 32)
        --length;
    std::string trimmed(start, length);
    if (!Constant_IsValidName(trimmed.c_str()))
    {
        std::string message = "Constant name " + trimmed + "  is not valid.";
        ShowMessageBox(message.c_str());
        return false;
    }
    SValue value = {};
    // Real 0 is the fallback. Constant_EvaluateText does not touch value when it fails, so the
    // constant is still defined, as 0; a null value text gives the same 0 without a console line.
    value.kind = VALUE_REAL;
    value.val = 0.0;
    if (valueText && !Constant_EvaluateText(valueText, &value))
        DebugConsole->Output("Constant %s: value \"%s\" cannot be evaluated, using 0\n", trimmed.c_str(),
                             valueText);
    Constant_Add(trimmed.c_str(), &value);
    // Constant_Add made its own copy, so a string result is released here.
    Value_Free(&value);
    return true;
}

void Constant_RegisterBuiltins()
{
    // These are appended like any other entry, so order matters: constants added later hide a
    // built-in of the same name, and a second call would append the whole list again.
    for (const SBuiltin& builtin : kBuiltins)
        Constant_AddReal(builtin.name, builtin.value);
}

const SValue* Constant_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    // Scans backwards so the newest match wins. The result points into s_Values and is good only
    // until the table grows or the entry is freed, so callers should not keep it across a
    // Constant_Add.
    for (int32_t i = s_Count - 1; i >= 0; --i)
        if (EqualIgnoringCase(s_Names[i], name)) return &s_Values[i];
    return nullptr;
}

bool Constant_Resolve(const char* identifier, SValue* out)
{
    // Set before any lookup, so out is marked real even when nothing is found. What out held is
    // not released first, so it must come in with nothing that needs freeing.
    out->kind = VALUE_REAL;
    if (identifier == nullptr) return false;
    // Tried in EConstantResource order and the first hit wins: a name shared by an object and a
    // script gives the object's index. Any resource name also hides a constant of the same name.
    for (ConstantResourceFind find : s_Lookups)
    {
        if (find == nullptr) continue;
        int index = find(identifier);
        // Index 0 is a valid resource; only a negative result means the name is unknown to this
        // lookup.
        if (index >= 0)
        {
            out->val = index;
            return true;
        }
    }
    for (int32_t i = s_Count - 1; i >= 0; --i)
    {
        // The match is case-sensitive, unlike Constant_Find: "PI" does not resolve to the built-in
        // "pi" here, though Constant_Find would return it.
        if (strcmp(s_Names[i], identifier) == 0)
        {
            Value_Copy(out, &s_Values[i]);
            return true;
        }
    }
    return false;
}

void Constant_FreeFrom(int32_t count)
{
    // With 8 entries and a count of 5, entries 5, 6 and 7 are freed. A negative count acts as 0,
    // and a count at or above s_Count frees nothing.
    for (int32_t i = count < 0 ? 0 : count; i < s_Count; ++i)
    {
        ZK_FREE(s_Names[i]);
        s_Names[i] = nullptr;
        Value_Free(&s_Values[i]);
    }
    // The test keeps a count that is too large from raising s_Count over slots that hold no entry.
    // The blocks keep their capacity for later adds.
    if (count < s_Count) s_Count = count < 0 ? 0 : count;
}

void Constant_FreeAll()
{
    // The entries go first, because their names and strings can be reached only through the two
    // blocks freed next.
    Constant_FreeFrom(0);
    ZK_FREE(s_Names);
    ZK_FREE(s_Values);
    s_Names = nullptr;
    s_Values = nullptr;
    s_Count = 0;
    // With null blocks and no capacity the next Constant_Add allocates afresh, so the table can be
    // filled again after this.
    s_Capacity = 0;
}

int32_t Constant_Count()
{
    return s_Count;
}
