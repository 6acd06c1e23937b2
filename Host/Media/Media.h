// Multimedia command strings: a small interpreter of the text commands the
// runner sends for music and CD audio. Music files (mp3) are decoded with
// libmpg123 and played through an OpenAL source of the current context; the
// "cdaudio" device reports that there is no drive.
//
// Commands (words separated by blanks; a file name may be quoted):
//   open "FILE" type mpegvideo alias NAME
//   set NAME time format milliseconds|ms|tmsf [wait]  /  set NAME seek exactly on
//   play NAME [repeat]  /  pause NAME  /  resume NAME  /  stop NAME
//   seek NAME to start|MILLISECONDS  /  close NAME|all
//   status NAME mode|length|position|media present
//   setaudio NAME volume to N        (N from 0 to 1000 is the gain times 1000)
// Replies are texts ("playing", "paused", "stopped", numbers, "true"/"false").
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host
{
enum : uint32_t
{
    MEDIA_OK = 0,
    MEDIA_ERR_UNKNOWN_COMMAND = 261,
    MEDIA_ERR_FILE_NOT_FOUND = 275,
    MEDIA_ERR_BAD_FORMAT = 276,
    MEDIA_ERR_NO_DRIVE = 263,
    MEDIA_ERR_NOT_OPEN = 264,
    MEDIA_ERR_ALIAS_IN_USE = 289,
    MEDIA_ERR_MISSING_PARAMETER = 273,
    MEDIA_ERR_NO_AUDIO_OUTPUT = 266,
};

// Runs one command. The reply (may be null) is zero-filled and receives at
// most replySize - 1 characters. Returns MEDIA_OK or an error number.
uint32_t MediaSendString(const char* command, char* reply, int replySize);
// The text of an error number (always NUL-terminated); false for an unknown number.
bool MediaGetErrorString(uint32_t error, char* text, int size);
// Closes every open device (their OpenAL sources and buffers go with them).
void MediaCloseAll();
// An mp3 stream held in memory decoded whole, as "open" decodes a file: 16-bit
// samples, their rate and channel count (1 or 2); false when it gives none.
bool MediaDecodeMp3(const void* data, size_t size, std::vector<unsigned char>* pcm, long* rate,
                    int* channels);
// Every command text goes to the observer before it runs (null: none); for tests.
void MediaSetObserver(void (*observer)(const char* command));
} // namespace host
