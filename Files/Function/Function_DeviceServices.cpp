// Services functions for on-screen virtual keys, opening URLs, the cloud save
// calls, the timer and device or OS queries. The platform has no cloud, tilt
// sensor or picture picker: those answer what an absent service answers.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "DS/DS_Map.h"
#include "Function/Function_Services.h"
#include "IO/IO_Input.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Vuzo.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Time.h"
#include "Variable/Variable_Convert.h"
#include "Host/OS/OS.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace
{
// A mismatch is reported as a runtime error, and callers then return without writing a result.
// F_GetTilt and F_GetPlatform call it for the report alone and ignore the answer.
bool CountIs(int argc, int expected)
{
    if (argc == expected) return true;
    Error_ShowRuntime("Illegal argument count", false);
    return false;
}

// ---- the platform's services: none of them exists here ----

using CloudCallback = int (*)(HTTP_REQ_CONTEXT*, void*, int*);
// Both cloud calls drop their arguments and never invoke the callback, so no result map is built
// through them.
void Platform_CloudSave(const char*, const char*, CloudCallback) {}
void Platform_CloudSynchronise(CloudCallback) {}
double Platform_GetOSInfo()
{
    return -1.0;
}
double Platform_GetCPUDetails()
{
    return 0.0;
}
// The answer is 0 whether or not the host managed to open the address.
double Platform_OpenURL(const char* url)
{
    host::OpenURL(url);
    return 0.0;
}

// The result map of a cloud request: its received bytes split by the status.
int Cloud_ResultCallback(HTTP_REQ_CONTEXT* request, void*, int* mapIndex)
{
    // A null buffer or a negative length counts as empty, and a length above m_dataSize is cut to
    // it, so the copy below stays within the size the request reports.
    int length = request->m_pData != nullptr ? request->m_dataLength : 0;
    if (length < 0) length = 0;
    if (length > request->m_dataSize) length = request->m_dataSize;
    std::string text(request->m_pData != nullptr ? request->m_pData : "", static_cast<size_t>(length));
    // With status 0 the data holds two strings, one after the other, each ended by a zero. The
    // extra zeros cover data that holds only one: "ab" becomes "ab" and two zeros, so afterZero
    // points at the second zero and reads as empty instead of running past the end.
    text.push_back(0);
    text.push_back(0);
    const int status = request->m_httpStatus;
    const char* whole = text.c_str();
    const char* afterZero = whole + std::strlen(whole) + 1;
    // The sign of the status decides where the text goes. Negative: all of it is errorString.
    // Positive: all of it is resultString. Zero: the first string is description and the second
    // resultString. The pointers refer to the local text, which is gone once this function
    // returns.
    DsMapPair pairs[5] = {{"id", static_cast<double>(request->m_id), nullptr},
                          {"errorString", 0.0, status < 0 ? whole : nullptr},
                          {"resultString", 0.0,
                           status == 0  ? afterZero
                           : status > 0 ? whole
                                        : nullptr},
                          {"status", static_cast<double>(status), nullptr},
                          {"description", 0.0, status == 0 ? whole : nullptr}};
    *mapIndex = DsMap_FromPairs(5, pairs);
    return 67;
}

// ---- virtual keys ----

void F_VirtualKeyAdd(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Count and types are checked before a record is requested, so a wrong call does not take one
    // up.
    if (!CountIs(argc, 5)) return;
    for (int i = 0; i < 5; ++i)
        if (!Arg_IsNumber(argc, args, i))
        {
            Error_ShowRuntime("Illegal argument type", false);
            return;
        }
    VirtualKey* k = IO_VirtualKey_Alloc();
    if (k == nullptr) return;
    int32_t x = Arg_Truncated(argc, args, 0), y = Arg_Truncated(argc, args, 1);
    int32_t w = Arg_Truncated(argc, args, 2), h = Arg_Truncated(argc, args, 3);
    // The record's index and flag bit 2 are saved because the memset below clears the whole
    // record. Bit 2 is the one F_VirtualKeyShow sets and F_VirtualKeyHide clears, so a reused
    // record keeps its earlier state.
    uint16_t drawn = k->flags & 2;
    uint16_t index = k->index;
    std::memset(k, 0, sizeof *k);
    k->index = index;
    k->x = x;
    k->y = y;
    // Added as unsigned, because signed overflow is undefined in C++. With x 10 and width 100 the
    // right edge is 110.
    k->right = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(w));
    k->bottom = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(h));
    k->w = w;
    k->h = h;
    k->key = Arg_Truncated(argc, args, 4);
    k->flags = static_cast<uint16_t>(drawn | 1);
    // Handles count from 1, so index 0 is returned as handle 1 and KeySlot takes the 1 off again.
    // Change both together.
    Value_SetReal(r, index + 1);
}

// The record index a handle argument names; -1 after reporting a wrong call.
int KeySlot(int argc, const SValue* args)
{
    if (!CountIs(argc, 1)) return -1;
    if (!Arg_IsNumber(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument", false);
        return -1;
    }
    int32_t handle = Arg_Truncated(argc, args, 0);
    if (handle < 1 || handle > IO_VIRTUAL_KEY_COUNT)
    {
        Error_ShowRuntime("Illegal virtual key handle", false);
        return -1;
    }
    return handle - 1;
}

void F_VirtualKeyDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    int slot = KeySlot(argc, args);
    if (slot >= 0) IO_VirtualKey_Delete(slot);
}

void F_VirtualKeyShow(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    int slot = KeySlot(argc, args);
    // The array is touched only once IO_VirtualKeys_Allocated confirms it; before that the call
    // has no effect.
    if (slot >= 0 && IO_VirtualKeys_Allocated()) g_VirtualKeys[slot].flags |= 2;
}

void F_VirtualKeyHide(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    int slot = KeySlot(argc, args);
    // The mask is cut to the 16 bits of the flags, 0xFFFD, which clears bit 2 and keeps the
    // others.
    if (slot >= 0 && IO_VirtualKeys_Allocated()) g_VirtualKeys[slot].flags &= static_cast<uint16_t>(~2u);
}

// ---- URLs ----

void OpenUrl(SValue* r, int argc, const SValue* args)
{
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument type", false);
        return;
    }
    const char* url = Arg_TextOrEmpty(argc, args, 0);
    if (strncasecmp(url, "file:/", 6) == 0) return;
    Value_SetReal(r, Platform_OpenURL(url));
}

void F_UrlOpen(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CountIs(argc, 1)) OpenUrl(r, argc, args);
}

void F_UrlOpenExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Accepts any count from one upwards, where F_UrlOpen insists on exactly one.
    if (argc < 1)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return;
    }
    OpenUrl(r, argc, args);
}

void F_UrlGetDomain(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(r, "localhost");
}

// ---- cloud ----

void F_CloudFileSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!CountIs(argc, 2)) return;
    if (!Arg_IsString(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument type", false);
        return;
    }
    const char* name = Arg_TextOrEmpty(argc, args, 0);
    char path[kMappedPathSize];
    path[0] = 0;
    // The save area is searched before the bundle, so a saved file takes the place of a bundled
    // one of the same name. If neither has it, the path stays empty and no load is tried.
    if (File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    size_t size = 0;
    unsigned char* data = path[0] != 0 ? File_LoadWhole(path, &size) : nullptr;
    if (data == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The bytes are copied with their size, since the loaded block need not end in a zero, and the
    // block is then released with ZK_FREE. The string keeps the text alive for the call below.
    std::string text(reinterpret_cast<const char*>(data), size);
    ZK_FREE(data);
    Platform_CloudSave(text.c_str(), Arg_TextOrEmpty(argc, args, 1), Cloud_ResultCallback);
    Value_SetReal(r, Http_NextRequestId());
}

void F_CloudStringSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!CountIs(argc, 2)) return;
    if (!Arg_IsString(argc, args, 0) && !Arg_IsString(argc, args, 1))
    {
        Error_ShowRuntime("Illegal argument type", false);
        return;
    }
    Platform_CloudSave(Arg_TextOrEmpty(argc, args, 0), Arg_TextOrEmpty(argc, args, 1), Cloud_ResultCallback);
    Value_SetReal(r, Http_NextRequestId());
}

void F_CloudSynchronise(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Platform_CloudSynchronise(Cloud_ResultCallback);
    Value_SetReal(r, Http_NextRequestId());
}

// ---- timer and device queries ----

void F_GetTimer(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    // The conversion to a double is exact up to 2^53, which in microseconds is about 285 years.
    if (CountIs(argc, 0)) Value_SetReal(r, static_cast<double>(Time_NowMicros()));
}

// No tilt sensor: every axis reads 0.
void F_GetTilt(SValue*, CInstance*, CInstance*, int argc, SValue*)
{
    CountIs(argc, 0);
}

void F_OsGetInfo(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Platform_GetOSInfo());
}

void F_GetPlatform(SValue*, CInstance*, CInstance*, int argc, SValue*)
{
    CountIs(argc, 0);
}

void F_GetDevice(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    if (CountIs(argc, 0)) Value_SetReal(r, Platform_GetDeviceType());
}

void F_GetCPUDetails(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    if (CountIs(argc, 0)) Value_SetReal(r, Platform_GetCPUDetails());
}

// Shared by the four picture names; -1 is the answer for an absent service.
void F_MinusOne(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    if (CountIs(argc, 0)) Value_SetReal(r, -1.0);
}

// No on-screen keypad here.
void F_IsKeypadOpen(SValue*, CInstance*, CInstance*, int, SValue*) {}

// os_get_config, Vuzo_GetConfig (): the configuration name of the game file.
void F_OsGetConfig(SValue* result, CInstance*, CInstance*, int argc, SValue*)
{
    if (!CountIs(argc, 0)) return;
    // The hook may be unset and may itself return null; both cases, like an empty name, end as a
    // null text in the result.
    const char* name = g_ServicesRunner.configName != nullptr ? g_ServicesRunner.configName() : nullptr;
    // The result receives its own ZK_STRDUP copy, so the string belonging to the runner is not
    // handed over.
    Value_SetStringOwned(result, name != nullptr && name[0] != 0 ? ZK_STRDUP(name) : nullptr);
}
} // namespace

// Many handlers are registered under two names, so changing one changes both script functions. The
// argument count must agree with the handler's CountIs check, or correct calls would be reported
// as errors.
void InitDeviceServiceFunctions()
{
    Function_Add("virtual_key_add", F_VirtualKeyAdd, 5);
    Function_Add("Vuzo_AddVirtualKey", F_VirtualKeyAdd, 5);
    Function_Add("virtual_key_delete", F_VirtualKeyDelete, 1);
    Function_Add("Vuzo_DeleteVirtualKey", F_VirtualKeyDelete, 1);
    Function_Add("virtual_key_show", F_VirtualKeyShow, 1);
    Function_Add("Vuzo_ShowVirtualKey", F_VirtualKeyShow, 1);
    Function_Add("virtual_key_hide", F_VirtualKeyHide, 1);
    Function_Add("Vuzo_HideVirtualKey", F_VirtualKeyHide, 1);
    Function_Add("url_open", F_UrlOpen, 1);
    Function_Add("Vuzo_OpenURL", F_UrlOpen, 1);
    // Registered with two and three arguments, but the handler needs only the first, which is why
    // the loop below admits these names from one argument.
    Function_Add("url_open_ext", F_UrlOpenExt, 2);
    Function_Add("Vuzo_OpenURL_ext", F_UrlOpenExt, 2);
    Function_Add("url_open_full", F_UrlOpenExt, 3);
    Function_Add("Vuzo_OpenURL_full", F_UrlOpenExt, 3);
    // The first argument is the address; any others are not used.
    for (const char* name : {"url_open_ext", "Vuzo_OpenURL_ext", "url_open_full", "Vuzo_OpenURL_full"})
        Function_AdmitFrom(name, 1);
    Function_Add("url_get_domain", F_UrlGetDomain, 1);
    Function_Add("cloud_file_save", F_CloudFileSave, 2);
    Function_Add("cloud_string_save", F_CloudStringSave, 2);
    Function_Add("cloud_synchronise", F_CloudSynchronise, 0);
    Function_Add("get_timer", F_GetTimer, 0);
    Function_Add("Vuzo_GetTimer", F_GetTimer, 0);
    // One handler serves all three axes under both sets of names.
    Function_Add("device_get_tilt_x", F_GetTilt, 0);
    Function_Add("device_get_tilt_y", F_GetTilt, 0);
    Function_Add("device_get_tilt_z", F_GetTilt, 0);
    Function_Add("Vuzo_GetTiltX", F_GetTilt, 0);
    Function_Add("Vuzo_GetTiltY", F_GetTilt, 0);
    Function_Add("Vuzo_GetTiltZ", F_GetTilt, 0);
    Function_Add("os_get_config", F_OsGetConfig, 0);
    Function_Add("Vuzo_GetConfig", F_OsGetConfig, 0);
    Function_Add("os_get_info", F_OsGetInfo, 0);
    Function_Add("Vuzo_GetPlatform", F_GetPlatform, 0);
    Function_Add("Vuzo_GetDevice", F_GetDevice, 0);
    Function_Add("Vuzo_GetCPUDetails", F_GetCPUDetails, 0);
    Function_Add("device_ios_get_imagename", F_MinusOne, 0);
    Function_Add("Vuzo_SelectPicture", F_MinusOne, 0);
    Function_Add("device_ios_get_image", F_MinusOne, 0);
    Function_Add("Vuzo_GetPictureSprite", F_MinusOne, 0);
    Function_Add("device_is_keypad_open", F_IsKeypadOpen, 0);
    Function_Add("Vuzo_IsKeypadOpen", F_IsKeypadOpen, 0);
}
