/*
 * Runs text commands that open, play and query mp3 music, each opened file being decoded whole
 * into an OpenAL buffer with its own source. MediaSendString splits a command into words and hands
 * "open" to Open, which decodes the file and registers it under its alias; other verbs go to
 * OnDevice, which finds the alias in the shared device table. File and memory input meet in
 * DecodeOpened, so both yield 16-bit samples in the same way. An OpenAL context must be current
 * before "open" and still be current at closing, because CloseDevice frees nothing without one.
 */
#include "Host/Media/Media.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace host
{
namespace
{
// One opened file. It owns its source and buffer by number only, so copying it into the table is
// fine, but erasing an entry without CloseDevice first would leak both.
struct Device
{
    ALuint source = 0;
    ALuint buffer = 0;
    // Worked out once from the decoded samples, so "status length" needs no query to OpenAL.
    int64_t lengthMs = 0;
};

// Keyed by alias. Verbs and keywords are compared without regard to case, but the map compares
// aliases exactly, so "BGM" and "bgm" are two devices.
std::map<std::string, Device>& Devices()
{
    static std::map<std::string, Device> d;
    return d;
}
void (*g_observer)(const char*) = nullptr;

// Words of a command; a quoted word keeps its blanks.
std::vector<std::string> Split(const char* text)
{
    std::vector<std::string> words;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) break;
        std::string w;
        if (*p == '"')
        {
            ++p;
            while (*p && *p != '"')
                w += *p++;
            if (*p == '"') ++p;
        }
        else
            while (*p && *p != ' ' && *p != '\t')
                w += *p++;
        words.push_back(w);
    }
    return words;
}

bool Is(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Text longer than size - 1 characters is cut, and the command still counts as completed.
uint32_t Reply(char* reply, int size, const std::string& text)
{
    if (reply && size > 0) std::snprintf(reply, (size_t)size, "%s", text.c_str());
    return MEDIA_OK;
}

// Bytes held in memory, read by the decoder as it reads a file.
struct MemoryFile
{
    const uint8_t* data;
    size_t size, at;
};

// Near the end fewer bytes than asked are given, and at the end 0, which the decoder takes as end
// of file.
mpg123_ssize_t MemoryRead(void* handle, void* out, size_t n)
{
    MemoryFile* f = static_cast<MemoryFile*>(handle);
    const size_t left = f->size - f->at;
    if (n > left) n = left;
    std::memcpy(out, f->data + f->at, n);
    f->at += n;
    return (mpg123_ssize_t)n;
}

// Moves the read position and returns it, or gives -1 and leaves it alone when the target is
// outside the data. With 100 bytes and the position at 40, an offset of -10 from SEEK_CUR gives
// 30; exactly 100, the end, is still allowed.
off_t MemorySeek(void* handle, off_t offset, int whence)
{
    MemoryFile* f = static_cast<MemoryFile*>(handle);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)f->at : (int64_t)f->size;
    const int64_t at = base + (int64_t)offset;
    if (whence < SEEK_SET || whence > SEEK_END || at < 0 || at > (int64_t)f->size) return -1;
    f->at = (size_t)at;
    return (off_t)at;
}

// The whole stream of an opened handle as 16-bit samples; false when it
// gives none. The handle is closed.
bool DecodeOpened(mpg123_handle* mh, std::vector<unsigned char>* pcm, long* rate, int* channels)
{
    int encoding = 0;
    bool ok = mpg123_getformat(mh, rate, channels, &encoding) == MPG123_OK;
    if (ok)
    {
        // Every output format is dropped and just one allowed again: the stream's own rate and
        // channel count in 16 bits. The sample size assumed by the length calculation and the
        // OpenAL format depends on this.
        mpg123_format_none(mh);
        ok = mpg123_format(mh, *rate, *channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
    }
    while (ok)
    {
        unsigned char chunk[16384];
        size_t done = 0;
        int r = mpg123_read(mh, chunk, sizeof chunk, &done);
        pcm->insert(pcm->end(), chunk, chunk + done);
        if (r == MPG123_DONE) break;
        // This result announces a format and is no failure, so reading goes on.
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK) ok = !pcm->empty(); // a damaged tail: keep what was decoded
        if (r != MPG123_OK) break;
        if (pcm->size() > 0x7FFFFFF0u) break; // OpenAL takes an int size
    }
    // Only the stream is closed here; the handle itself remains the caller's to delete.
    mpg123_close(mh);
    return ok && !pcm->empty() && *rate > 0 && *channels >= 1 && *channels <= 2;
}

// The whole file as 16-bit samples in a new OpenAL buffer.
uint32_t DecodeFile(const std::string& path, Device* d)
{
    // Checked before the file is touched, so without audio output that error is reported even for
    // a missing file.
    if (alcGetCurrentContext() == nullptr) return MEDIA_ERR_NO_AUDIO_OUTPUT;
    // Opened only to tell a missing or unreadable file apart from one that does not decode.
    FILE* probe = std::fopen(path.c_str(), "rbe");
    if (probe == nullptr) return MEDIA_ERR_FILE_NOT_FOUND;
    std::fclose(probe);
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) return MEDIA_ERR_BAD_FORMAT;
    long rate = 0;
    int channels = 0;
    std::vector<unsigned char> pcm;
    bool ok = mpg123_open(mh, path.c_str()) == MPG123_OK && DecodeOpened(mh, &pcm, &rate, &channels);
    mpg123_delete(mh);
    if (!ok) return MEDIA_ERR_BAD_FORMAT;
    // Clears any error left by earlier OpenAL calls, so that the check below sees only those made
    // here.
    alGetError();
    alGenBuffers(1, &d->buffer);
    // OpenAL copies the samples, so pcm may go away when the function returns.
    alBufferData(d->buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 (ALsizei)pcm.size(), (ALsizei)rate);
    alGenSources(1, &d->source);
    alSourcei(d->source, AL_BUFFER, (ALint)d->buffer);
    // Places the source relative to the listener, so that moving the listener does not change how
    // the music sounds.
    alSourcei(d->source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteSources(1, &d->source);
        alDeleteBuffers(1, &d->buffer);
        return MEDIA_ERR_BAD_FORMAT;
    }
    // Bytes divided by two per sample and by the channels give frames. For example, 176400 stereo
    // bytes are 44100 frames, which at a rate of 44100 last 1000 ms.
    d->lengthMs = (int64_t)(pcm.size() / (2 * (size_t)channels)) * 1000 / rate;
    return MEDIA_OK;
}

void CloseDevice(Device& d)
{
    if (alcGetCurrentContext() == nullptr) return;
    alSourceStop(d.source);
    // OpenAL refuses to delete a buffer that a source still uses, so the buffer is detached first.
    alSourcei(d.source, AL_BUFFER, 0);
    alDeleteSources(1, &d.source);
    alDeleteBuffers(1, &d.buffer);
}

const char* Mode(const Device& d)
{
    ALint state = AL_STOPPED;
    alGetSourcei(d.source, AL_SOURCE_STATE, &state);
    // A source that was never played, or was rewound, is in OpenAL's initial state and also
    // reports "stopped".
    return state == AL_PLAYING ? "playing" : state == AL_PAUSED ? "paused" : "stopped";
}

uint32_t Open(const std::vector<std::string>& w)
{
    // open "FILE" type mpegvideo alias NAME
    std::string alias;
    // Starts after the file name, so a file called "alias" is not mistaken for the keyword. The
    // type word is not looked at.
    for (size_t i = 2; i + 1 < w.size(); ++i)
        if (Is(w[i], "alias")) alias = w[i + 1];
    if (alias.empty()) return MEDIA_ERR_MISSING_PARAMETER;
    if (Devices().count(alias)) return MEDIA_ERR_ALIAS_IN_USE;
    Device d;
    uint32_t r = DecodeFile(w[1], &d);
    // The table is changed only after a successful decode, so a failed "open" leaves the alias
    // free.
    if (r == MEDIA_OK) Devices()[alias] = d;
    return r;
}

// Expects at least two words, which MediaSendString has checked; verbs that need more test the
// count themselves.
uint32_t OnDevice(const std::vector<std::string>& w, char* reply, int size)
{
    const std::string& verb = w[0];
    // Handled before the lookup, so "all" here means every device even if one has that alias.
    if (Is(verb, "close") && Is(w[1], "all"))
    {
        MediaCloseAll();
        return MEDIA_OK;
    }
    auto it = Devices().find(w[1]);
    if (it == Devices().end()) return MEDIA_ERR_NOT_OPEN;
    Device& d = it->second;
    if (Is(verb, "close"))
    {
        CloseDevice(d);
        Devices().erase(it);
        return MEDIA_OK;
    }
    if (Is(verb, "set")) return MEDIA_OK; // time formats and seeking precision: milliseconds always
    if (Is(verb, "play"))
    {
        bool repeat = false;
        for (size_t i = 2; i < w.size(); ++i)
            if (Is(w[i], "repeat")) repeat = true;
        // Set on each play, so a plain "play" ends the looping of an earlier "play repeat".
        alSourcei(d.source, AL_LOOPING, repeat ? AL_TRUE : AL_FALSE);
        alSourcePlay(d.source);
        return MEDIA_OK;
    }
    if (Is(verb, "pause"))
    {
        alSourcePause(d.source);
        return MEDIA_OK;
    }
    if (Is(verb, "resume"))
    {
        ALint state = AL_STOPPED;
        alGetSourcei(d.source, AL_SOURCE_STATE, &state);
        // Playing a source that is already playing would start it over, so only a paused one is
        // resumed.
        if (state == AL_PAUSED) alSourcePlay(d.source);
        return MEDIA_OK;
    }
    if (Is(verb, "stop"))
    {
        alSourceStop(d.source);
        return MEDIA_OK;
    }
    if (Is(verb, "seek"))
    {
        if (w.size() < 4 || !Is(w[2], "to")) return MEDIA_ERR_MISSING_PARAMETER;
        ALint state = AL_STOPPED;
        // The state is read before the rewind, which resets it; a source that was playing is then
        // started again from the new position.
        alGetSourcei(d.source, AL_SOURCE_STATE, &state);
        alSourceRewind(d.source);
        // Milliseconds become seconds: 1500 gives an offset of 1.5.
        if (!Is(w[3], "start")) alSourcef(d.source, AL_SEC_OFFSET, (float)std::atof(w[3].c_str()) / 1000.0f);
        if (state == AL_PLAYING) alSourcePlay(d.source);
        return MEDIA_OK;
    }
    if (Is(verb, "setaudio"))
    {
        // setaudio NAME volume to N
        if (w.size() < 5 || !Is(w[2], "volume")) return MEDIA_ERR_MISSING_PARAMETER;
        long v = std::strtol(w[4].c_str(), nullptr, 10);
        // OpenAL rejects a negative gain, so it becomes silence; 500 gives a gain of 0.5.
        if (v < 0) v = 0;
        alSourcef(d.source, AL_GAIN, (float)v / 1000.0f);
        return MEDIA_OK;
    }
    if (Is(verb, "status"))
    {
        if (w.size() < 3) return MEDIA_ERR_MISSING_PARAMETER;
        if (Is(w[2], "mode")) return Reply(reply, size, Mode(d));
        if (Is(w[2], "length")) return Reply(reply, size, std::to_string(d.lengthMs));
        if (Is(w[2], "position"))
        {
            ALfloat sec = 0;
            alGetSourcef(d.source, AL_SEC_OFFSET, &sec);
            return Reply(reply, size, std::to_string((int64_t)(sec * 1000.0f)));
        }
        if (Is(w[2], "media")) return Reply(reply, size, "true");
        return MEDIA_ERR_MISSING_PARAMETER;
    }
    return MEDIA_ERR_UNKNOWN_COMMAND;
}
} // namespace

// Needs no OpenAL context, since the samples only go to pcm. Null data is treated as an empty
// stream.
bool MediaDecodeMp3(const void* data, size_t size, std::vector<unsigned char>* pcm, long* rate, int* channels)
{
    pcm->clear();
    *rate = 0;
    *channels = 0;
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) return false;
    // The decoder keeps a pointer to this local, so it must outlive the decoding handle, which is
    // deleted before the return.
    MemoryFile file{static_cast<const uint8_t*>(data), data != nullptr ? size : 0, 0};
    bool ok = mpg123_replace_reader_handle(mh, MemoryRead, MemorySeek, nullptr) == MPG123_OK &&
              mpg123_open_handle(mh, &file) == MPG123_OK && DecodeOpened(mh, pcm, rate, channels);
    mpg123_delete(mh);
    return ok;
}

uint32_t MediaSendString(const char* command, char* reply, int replySize)
{
    // Cleared before anything can fail, so a command with an error or without a reply leaves an
    // empty text.
    if (reply && replySize > 0) std::memset(reply, 0, (size_t)replySize);
    if (command == nullptr) return MEDIA_ERR_UNKNOWN_COMMAND;
    if (g_observer) g_observer(command);
    std::vector<std::string> w = Split(command);
    if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
    // There is no CD drive.
    if (Is(w[1], "cdaudio")) return MEDIA_ERR_NO_DRIVE;
    if (Is(w[0], "open")) return Open(w);
    return OnDevice(w, reply, replySize);
}

// An unknown number still writes a general text; only the return value tells it apart.
bool MediaGetErrorString(uint32_t error, char* text, int size)
{
    const char* t = nullptr;
    switch (error)
    {
        case MEDIA_OK:
            t = "The command completed.";
            break;
        case MEDIA_ERR_UNKNOWN_COMMAND:
            t = "The command is not known.";
            break;
        case MEDIA_ERR_FILE_NOT_FOUND:
            t = "The file cannot be found.";
            break;
        case MEDIA_ERR_BAD_FORMAT:
            t = "The file cannot be played: it is not audio this player decodes.";
            break;
        case MEDIA_ERR_NO_DRIVE:
            t = "There is no CD drive.";
            break;
        case MEDIA_ERR_NOT_OPEN:
            t = "The device is not open.";
            break;
        case MEDIA_ERR_ALIAS_IN_USE:
            t = "The alias is already in use.";
            break;
        case MEDIA_ERR_MISSING_PARAMETER:
            t = "The command is missing a parameter.";
            break;
        case MEDIA_ERR_NO_AUDIO_OUTPUT:
            t = "There is no audio output.";
            break;
    }
    if (text && size > 0) std::snprintf(text, (size_t)size, "%s", t ? t : "Unknown error.");
    return t != nullptr;
}

// The OpenAL objects are freed before the entries holding their numbers are dropped.
void MediaCloseAll()
{
    for (auto& [alias, d] : Devices())
        CloseDevice(d);
    Devices().clear();
}

void MediaSetObserver(void (*observer)(const char*))
{
    g_observer = observer;
}
} // namespace host
