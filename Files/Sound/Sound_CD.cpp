/*
 * Drives the CD device by text: each operation sends command strings through CD_SendHook, and
 * queries read g_Reply back as a number, a two-digit field or a word. Queries test CD_Present
 * before their own status command; its success leaves "true" in g_Reply, which parses as 0 if the
 * next command fails. The device keeps its time format between calls, so operations that read or
 * set a time select the format first, and those that choose milliseconds return to tmsf at the
 * end.
 */
#include "Sound/Sound_CD.h"
#include "Host/Media/Media.h"

#include <climits>
#include <cstdio>
#include <cstring>

uint32_t (*CD_SendHook)(const char* command, char* reply, int replySize) = host::MediaSendString;

namespace
{
// The reply of the last command that succeeded (longer answers are cut).
char g_Reply[20];

void Send(const char* command)
{
    // The answer goes to a local buffer first, so a command that writes something and then fails
    // cannot spoil g_Reply.
    char reply[sizeof g_Reply];
    if (CD_SendHook(command, reply, sizeof reply) == host::MEDIA_OK)
    {
        std::memcpy(g_Reply, reply, sizeof g_Reply);
        g_Reply[sizeof g_Reply - 1] = 0;
    }
}

void SendNumber(const char* format, int value)
{
    char command[256];
    std::snprintf(command, sizeof command, format, value);
    Send(command);
}

// A decimal number at the start of the text: an optional sign and the digits
// that follow; 0 without digits. Values past the 32-bit range are clamped.
int ToInt(const char* text)
{
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long v = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Digits stop counting once the value is past INT_MAX, so v cannot overflow however long
        // the text: 99999999999 stops at 9999999999 and is clamped to 2147483647 below.
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// The number in two characters of the reply from position at (0 when the reply is shorter).
int TwoDigits(int at)
{
    // In tmsf a position reads like 03:01:25:10, so at 0 this gives track 3, at 3 minute 1 and at
    // 6 second 25.
    if ((int)std::strlen(g_Reply) < at + 2) return 0;
    char digits[3] = {g_Reply[at], g_Reply[at + 1], 0};
    return ToInt(digits);
}
} // namespace

int CD_Init()
{
    Send("close cdaudio");
    Send("open cdaudio");
    return 0;
}

int CD_Present()
{
    Send("open cdaudio");
    Send("status cdaudio media present");
    return std::strcmp(g_Reply, "true") == 0 ? 1 : 0;
}

int CD_Number()
{
    Send("open cdaudio");
    if (!CD_Present()) return 0;
    Send("status cdaudio number of tracks");
    return ToInt(g_Reply);
}

int CD_Playing()
{
    Send("open cdaudio");
    if (!CD_Present()) return 0;
    Send("status cdaudio mode");
    return std::strcmp(g_Reply, "playing") == 0 ? 1 : 0;
}

int CD_Paused()
{
    Send("open cdaudio");
    if (!CD_Present()) return 0;
    Send("status cdaudio mode");
    // A stopped drive counts as paused too.
    return std::strcmp(g_Reply, "paused") == 0 || std::strcmp(g_Reply, "stopped") == 0 ? 1 : 0;
}

int CD_Track()
{
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    Send("status cdaudio position");
    return TwoDigits(0);
}

int CD_Length()
{
    Send("open cdaudio");
    Send("set cdaudio time format ms wait");
    int length = 0;
    if (CD_Present())
    {
        Send("status cdaudio length wait");
        length = ToInt(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_TrackLength(int track)
{
    Send("open cdaudio");
    // CD_Number is 0 without a disc, so every track number is refused then.
    if (track < 1 || track > CD_Number()) return 0;
    Send("set cdaudio time format milliseconds wait");
    int length = 0;
    if (CD_Present())
    {
        SendNumber("status cdaudio length track %d", track);
        length = ToInt(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_Position()
{
    Send("open cdaudio");
    Send("set cdaudio time format milliseconds wait");
    int position = 0;
    if (CD_Present())
    {
        Send("status cdaudio position");
        position = ToInt(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return position;
}

int CD_TrackPosition()
{
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    // tt:mm:ss:ff; the frames are dropped.
    Send("status cdaudio position");
    // 03:01:25:10 gives 1 * 60000 + 25 * 1000 = 85000 ms into the track.
    return TwoDigits(3) * 60000 + TwoDigits(6) * 1000;
}

void CD_Play(int first, int last)
{
    if (!CD_Present()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    char command[256];
    // On a disc of 12 tracks, 2 to 4 sends "from 2 to 5". A last track of 12 or more sends no end,
    // as there is no track 13 to stop at, and play runs to the end of the disc.
    if (last < CD_Number())
        // The end position is exclusive: the start of the track after the last.
        std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else
        std::snprintf(command, sizeof command, "play cdaudio from %d", first);
    Send(command);
}

void CD_Stop()
{
    if (CD_Present()) Send("stop cdaudio");
}

void CD_Pause()
{
    if (CD_Present()) Send("pause cdaudio");
}

void CD_Resume()
{
    if (CD_Present()) Send("play cdaudio");
}

void CD_SetPosition(int milliseconds)
{
    if (!CD_Present()) return;
    Send("set cdaudio time format milliseconds wait");
    // CD_Playing sends its own commands before this one but leaves the time format alone, so the
    // number still counts as milliseconds. A playing disc plays on from the new place; otherwise
    // the drive only moves there.
    SendNumber(CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d", milliseconds);
    Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int milliseconds)
{
    if (!CD_Present()) return;
    // The position sent must name the track as well, so the current one is read first; in track 3,
    // 85000 ms becomes 3:1:25.
    int track = CD_Track();
    if (track <= 0) return;
    char position[64];
    std::snprintf(position, sizeof position, "%d:%d:%d", track, milliseconds / 60000,
                  (milliseconds % 60000) / 1000);
    Send("set cdaudio time format tmsf wait");
    char command[256];
    std::snprintf(command, sizeof command, "%s%s", CD_Playing() ? "play cdaudio from " : "seek cdaudio to ",
                  position);
    Send(command);
    Send("set cdaudio time format tmsf");
}

void CD_OpenDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CD_CloseDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door closed");
}
