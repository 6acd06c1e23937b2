// The general script-function groups the start-up registers, and the platform
// switches of the function library.
#pragma once
#include "Code/Code_Value.h"

#include <initializer_list>
#include <locale.h>

void InitMotionFunctions();
void InitMathFunctions();
void InitGraphicsFunctions();
// Parts of the graphics group: display modes and the draw-event switch, the
// window, screen saving and pixels, the vector-sprite switches
// (Function_Display), tiles (Function_Tile).
void InitDisplayFunctions();
void InitWindowFunctions();
void InitScreenSaveFunctions();
void InitSwfFunctions();
void InitTileFunctions();
// The surface functions (Function_Surface).
void InitSurfaceFunctions();
// The skeleton functions (Function_Skeleton.cpp).
void InitSkeletonFunctions();
// The colour, blend and primitive drawing functions (Function_Graphics.cpp).
void InitDrawFunctions();
void InitAlphaBlendFunctions();
void InitActionFunctions();
void InitResourceFunctions();
void InitInteractionFunctions();
void InitD3DFunctions();
void InitMiscFunctions();
void InitGamepadFunctions();
void InitBufferFunctions();
// Closes an open asynchronous buffer group and drops the save and load entries
// still waiting for one (the game's end).
void Buffer_ClearAsyncPending();
// Writes the files of the asynchronous saves the game has asked for and that
// no asynchronous pass has written yet (its game end is its last chance to
// save), as the next pass would have: same files, same order, no event. A
// group begun and never ended holds saves none makes: said once.
void Buffer_WriteQueuedSaves();
// Part of the graphics group: texture, font and text functions (Function_Text).
void InitTextFunctions();
// Part of the resource group: the font functions (Function_Text).
void InitFontResourceFunctions();
// Parts of the resource group: the sprite and background functions, whose
// creation functions take the argument counts of the game file's format
// (Function_SpriteResource).
void InitSpriteResourceFunctions();
void InitBackgroundResourceFunctions();
// Parts of the resource group: legacy sounds and scripts
// (Function_ScriptResource), paths and time lines (Function_PathResource),
// objects, rooms and the asset lookups (Function_ObjectResource).
void InitSoundResourceFunctions();
void InitScriptResourceFunctions();
void InitPathResourceFunctions();
void InitTimelineResourceFunctions();
void InitObjectResourceFunctions();
void InitRoomResourceFunctions();
void InitAssetFunctions();
// Parts of the math group (Function_Type, Function_String).
void InitTypeFunctions();
void InitStringFunctions();
// Parts of the misc group (Function_Date, Function_System).
void InitDateFunctions();
void InitSystemFunctions();
// Part of the misc group: external_define, external_call, external_free and
// their fixed forms, none in Steam mode (Function_ExternalCall).
void InitExternalCallFunctions();
// Parts of the interaction group (Function_Dialog, Function_Splash,
// Function_HighScore).
void InitDialogFunctions();
void InitSplashFunctions();
void InitHighscoreFunctions();
// The services script functions (the end of the services start-up). Their
// groups without the runner are in Networking/Net_Functions.cpp (base64 and
// digests, social and advertising, the inert services; Net_Services.h).
void InitServicesFunctions();
// Virtual keys, URLs, cloud saves, the timer and device queries
// (Function_DeviceServices).
void InitDeviceServiceFunctions();
// OS, display, GUI-layer and application functions, and the device mouse
// functions (Function_OSServices).
void InitOSServiceFunctions();
void InitDeviceMouseFunctions();
// Part of the graphics group: draw_self, draw_sprite*, draw_background*
// (Function_DrawSprite).
void InitSpriteDrawFunctions();
// Fills what the action library, particles and backgrounds added from web
// addresses take from sprite and background drawing and from the HTTP
// requests (Function_DrawSprite).
void InstallSpriteDrawHooks();

// The user's default locale as the environment names it (the "C" locale when
// that cannot be made). Case mapping and date texts use it instead of
// switching the whole process's locale; it is made again when the locale
// variables of the environment change.
locale_t Function_UserLocale();
// What case mapping in the user's locale makes of each character below 128:
// towupper_l (upper) or towlower_l of the ones iswlower_l / iswupper_l names,
// the character itself otherwise. 128 entries, valid until the next call.
const uint16_t* Function_UserCaseTable(bool upper);

struct SValue;
// The value's text as string() forms it, in a new memory-manager block the
// caller frees.
char* Value_ToNewString(const SValue* value);

// Fills the runner's function-library groups (g_FunctionLibrary) with the
// groups above; the entry calls it at start-up.
void Function_InstallHooks();

// Makes the result a one-row array of the reals, owned by the result.
void Result_MakeRealArray(SValue* result, std::initializer_list<double> values);
