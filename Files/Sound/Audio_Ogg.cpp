/*
 * Decodes Ogg Vorbis with Tremor and feeds the sound to OpenAL, either as a stream from worker
 * threads or as one whole buffer made on the caller's thread. For a stream, the main thread leaves
 * a command, an asset and a busy mark on a channel under the thread record's mutex. The worker
 * collects them once per pass, then decodes without the lock into two buffers that circle through
 * the source's queue. When a stream ends or cannot start, the worker clears busy, and Update then
 * releases the voice. Init must come before PlaySound, which creates a worker when one of its
 * sources first needs it; Destroy joins the workers.
 */
#include "Sound/Audio_Ogg.h"
#include "Sound/Audio_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Time.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

COggAudio g_OggAudio;

namespace
{
// --- Reading an asset's Ogg bytes from memory; the channel's read position is the cursor.
size_t Ogg_MemRead(void* destination, size_t size, size_t count, void* source)
{
    SOggChannel* ch = static_cast<SOggChannel*>(source);
    const CAudioAsset* a = ch->asset;
    // A return of 0 is how the decoder learns of the end of the data. Testing the position here
    // also keeps the unsigned subtraction below from wrapping.
    if (a == nullptr || a->m_compressed == nullptr || ch->readPosition >= a->m_compressedSize) return 0;
    size_t want = size * count;
    size_t left = a->m_compressedSize - ch->readPosition;
    size_t n = want < left ? want : left;
    std::memcpy(destination, a->m_compressed + ch->readPosition, n);
    ch->readPosition += (uint32_t)n;
    // This counts bytes, which equals the item count fread would give when size is 1.
    return n;
}

int Ogg_MemSeek(void* source, ogg_int64_t offset, int whence)
{
    SOggChannel* ch = static_cast<SOggChannel*>(source);
    int64_t size = ch->asset ? ch->asset->m_compressedSize : 0;
    int64_t pos;
    switch (whence)
    {
        case SEEK_SET:
            pos = offset;
            break;
        case SEEK_CUR:
            pos = (int64_t)ch->readPosition + offset;
            break;
        case SEEK_END:
            pos = size - offset;
            break;
        default:
            return -1;
    }
    if (pos < 0) return -1; // before the start: the cursor stays where it was
    // For an asset of 1000 bytes, a seek to 1200 leaves the cursor at 1000 and reports failure,
    // while a seek to exactly 1000 succeeds and the next read returns 0.
    if (pos > size)
    {
        ch->readPosition = (uint32_t)size;
        return -1;
    }
    ch->readPosition = (uint32_t)pos;
    return 0;
}

// ov_clear calls this. The decoder owns neither the bytes nor the cursor, so there is nothing to
// release.
int Ogg_MemClose(void*)
{
    return 0;
}
long Ogg_MemTell(void* source)
{
    return (long)static_cast<SOggChannel*>(source)->readPosition;
}

const ov_callbacks kMemCallbacks = {Ogg_MemRead, Ogg_MemSeek, Ogg_MemClose, Ogg_MemTell};

// A null info or any channel count but 1 gives the stereo format. DecompressOgg sizes its frames
// by the same rule (2 or 4 bytes), so change both together.
ALenum Format16(const vorbis_info* info)
{
    return info && info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// Moves decoding to the other half of the thread's block. alBufferData copies the samples before
// it returns, so a half may be overwritten as soon as it has been uploaded.
void ToggleHalf(SOggThread* rec)
{
    rec->currentHalf ^= 1;
}

// Decodes the next chunk into the current half and gives it to the buffer;
// the byte count, 0 at the end of a stream that does not loop or on an error.
int Channel_Fill(SOggChannel* ch, SOggThread* rec, ALuint buffer, bool loop)
{
    // An inaudible stream costs no decoding: the buffer goes round again as it is.
    if (Audio_AssetGain(ch->asset) < 0.05f) return kOggChunkBytes;
    // All channels of a thread share this one block, which works because the worker serves them
    // one after another and uploads a chunk before it turns to the next.
    char* half = reinterpret_cast<char*>(rec->decodeBlock) + rec->currentHalf * kOggChunkBytes;
    int got = 0;
    // Starts true so that the first end of stream met in this call may wrap to the beginning.
    bool dataSinceSeek = true;
    while (got < kOggChunkBytes)
    {
        int bitstream = 0;
        // Tremor's ov_read has no word-size argument: it delivers signed 16-bit samples in host
        // order, as Format16 expects. It may return far less than asked, hence the loop.
        long r = ov_read(ch->decoder, half + got, kOggChunkBytes - got, &bitstream);
        if (r > 0)
        {
            got += (int)r;
            dataSinceSeek = true;
        }
        else if (r < 0)
        {
            // Any negative result drops what this call has gathered and returns 0, so the callers
            // treat an error like the end of the stream.
            COggAudio::Log(rec, "ov_read error: %d\n", (int)r);
            ToggleHalf(rec);
            return 0;
        }
        else
        {
            // A looping stream that yields nothing between two wraps has no samples:
            // seeking again would spin for ever.
            if (!loop || !dataSinceSeek) break;
            // The wrap happens in the middle of a chunk, so the last samples and the first ones of
            // the next round share a buffer and the loop has no gap.
            int e = ov_raw_seek(ch->decoder, 0);
            if (e != 0)
            {
                COggAudio::Log(rec, "ov_raw_seek error %d\n", e);
                break;
            }
            dataSinceSeek = false;
        }
    }
    // The last chunk of a stream is uploaded at its true, shorter size. With nothing decoded the
    // buffer is left alone, and the 0 returned tells the caller not to queue it.
    if (got > 0) alBufferData(buffer, Format16(ch->info), half, got, ch->info ? (ALsizei)ch->info->rate : 0);
    ToggleHalf(rec);
    return got;
}

// Returns the channel to idle but leaves busy as it is: when a new play command replaces a running
// stream, busy must stay 1 or Update would release the new voice.
void Channel_Stop(SOggChannel* ch)
{
    if (ch->state == OGG_IDLE) return;
    // The stop must come first. OpenAL lets go only of processed buffers, and stopping the source
    // marks its whole queue as processed.
    alSourceStop(ch->source);
    ALint queued = 0;
    alGetSourcei(ch->source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0)
    {
        ALuint b;
        alSourceUnqueueBuffers(ch->source, 1, &b);
    }
    // For a file stream this also closes the file. The info pointer refers to memory of the
    // decoder, so it is dropped along with it.
    ov_clear(ch->decoder);
    ch->info = nullptr;
    ch->state = OGG_IDLE;
}

// Opens the requested asset, fills both buffers and starts the source. Each way out on failure
// clears busy, which is what lets Update release the waiting voice.
void Channel_Start(SOggThread* rec, SOggChannel* ch, bool loop, bool paused)
{
    CAudioAsset* a = ch->asset;
    int r;
    if (a == nullptr)
    {
        ch->busy = 0;
        return;
    }
    if (a->m_streamFromFile)
    {
        FILE* f = a->m_filePath ? std::fopen(a->m_filePath, "rbe") : nullptr;
        if (f == nullptr)
        {
            COggAudio::Log(rec, "Could not open Ogg file %s\n", a->m_filePath ? a->m_filePath : "");
            ch->busy = 0;
            return;
        }
        if ((r = ov_open(f, ch->decoder, nullptr, 0)) < 0)
        {
            COggAudio::Log(rec, "ov_open error %d\n", r);
            // When ov_open fails, the file still belongs to the caller. After a success the
            // decoder owns it, and ov_clear closes it.
            std::fclose(f);
            ch->busy = 0;
            return;
        }
    }
    else
    {
        // The channel may have read another asset before, so the cursor has to go back to the
        // start before the decoder reads the headers.
        ch->readPosition = 0;
        if ((r = ov_open_callbacks(ch, ch->decoder, nullptr, 0, kMemCallbacks)) < 0)
        {
            COggAudio::Log(rec, "ov_open_callbacks error %d\n", r);
            ch->busy = 0;
            return;
        }
    }
    // Set before the first fill because Channel_Stop does nothing on an idle channel: if the fill
    // fails below, the decoder would otherwise stay open.
    ch->state = loop ? OGG_LOOPING : OGG_PLAYING;
    ch->info = ov_info(ch->decoder, -1);
    ALenum e;
    // The source may still hold a single buffer from a sound that was not streamed, and OpenAL
    // refuses to queue buffers on such a source until it is detached.
    alSourcei(ch->source, AL_BUFFER, 0);
    if ((e = alGetError()) != AL_NO_ERROR) COggAudio::Log(rec, "AL Error %x detaching buffer", e);
    // Looping is the decoder's, never OpenAL's.
    alSourcei(ch->source, AL_LOOPING, AL_FALSE);
    if ((e = alGetError()) != AL_NO_ERROR) COggAudio::Log(rec, "AL Error %x set looping to false", e);
    rec->currentHalf = 0;
    if (Channel_Fill(ch, rec, ch->buffers[0], loop) <= 0)
    {
        Channel_Stop(ch);
        ch->busy = 0;
        return;
    }
    // A sound that fits in one chunk gives 0 here, so just the first buffer is queued. When that
    // buffer comes back, Channel_Service meets the end again and marks the channel as draining.
    int second = Channel_Fill(ch, rec, ch->buffers[1], loop);
    alSourceQueueBuffers(ch->source, second > 0 ? 2 : 1, ch->buffers);
    alSourcePlay(ch->source);
    // A pause that came before the stream started holds it at its start.
    if (paused) alSourcePause(ch->source);
}

// Refills the buffers the source has finished with. At the end of the data the channel becomes
// draining: what is still queued plays out, and once the source stops, the channel is closed and
// busy cleared.
void Channel_Service(SOggThread* rec, SOggChannel* ch, bool loop)
{
    ALint processed = 0;
    alGetSourcei(ch->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(ch->source, 1, &b);
        if (Channel_Fill(ch, rec, b, loop) <= 0)
            ch->state = OGG_DRAINING;
        else
            alSourceQueueBuffers(ch->source, 1, &b);
    }
    // Read after the refill, so a source that ran dry already has fresh buffers queued when it is
    // started again. A paused source does not report AL_STOPPED and is left paused.
    ALint state = AL_INITIAL;
    alGetSourcei(ch->source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED)
    {
        if (ch->state == OGG_DRAINING)
        {
            Channel_Stop(ch);
            ch->busy = 0;
        }
        else
            alSourcePlay(ch->source); // the thread was late and the source ran dry
    }
}

// Call this only when the worker has been joined or was never started. It also copes with a record
// whose decode block could not be allocated, and clearing created lets PlaySound build the record
// anew.
void FreeRecord(SOggThread* rec)
{
    if (rec->channels)
    {
        for (int j = 0; j < rec->channelCount; ++j)
        {
            SOggChannel& ch = rec->channels[j];
            if (ch.buffersMade) alDeleteBuffers(2, ch.buffers);
            delete ch.decoder;
        }
        delete[] rec->channels;
    }
    rec->channels = nullptr;
    std::free(rec->decodeBlock);
    rec->decodeBlock = nullptr;
    delete[] rec->commandCopies;
    rec->commandCopies = nullptr;
    delete rec->mutex;
    rec->mutex = nullptr;
    delete rec->thread;
    rec->thread = nullptr;
    rec->created = false;
}

// Opens a temporary decoder over an asset (its file or its bytes); false when it does not open.
bool OpenTemporary(CAudioAsset* a, SOggChannel* cursor, OggVorbis_File* vf, int* error)
{
    // In the memory case the decoder keeps the cursor as its data source, so the cursor must live
    // until ov_clear has been called on vf.
    cursor->asset = a;
    cursor->readPosition = 0;
    if (a->m_streamFromFile)
    {
        FILE* f = a->m_filePath ? std::fopen(a->m_filePath, "rbe") : nullptr;
        if (f == nullptr) return false;
        *error = ov_open(f, vf, nullptr, 0);
        if (*error < 0) std::fclose(f);
        return *error >= 0;
    }
    if (a->m_compressed == nullptr) return false;
    *error = ov_open_callbacks(cursor, vf, nullptr, 0, kMemCallbacks);
    return *error >= 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Main-thread side

void COggAudio::Init(int threads, int sources)
{
    // Must run before the counts change, since Destroy walks the old array by the old thread
    // count.
    Destroy();
    m_threadCount = threads;
    m_sourceCount = sources;
    // Rounds up so that each thread has the same number of slots: 4 threads and 30 sources give 4
    // * (33 / 4) = 32 channels. The thread count must not be 0.
    m_channelCount = threads * ((sources + threads - 1) / threads);
    m_threads = new SOggThread[threads];
}

bool COggAudio::CreateThread(int index)
{
    SOggThread* rec = &m_threads[index];
    rec->channelCount = (m_sourceCount + m_threadCount - 1) / m_threadCount;
    rec->channels = new SOggChannel[rec->channelCount];
    for (int j = 0; j < rec->channelCount; ++j)
    {
        SOggChannel& ch = rec->channels[j];
        // Sources are dealt out in turn: with 4 threads, thread 1 serves sources 1, 5, 9 and so
        // on. ThreadOf and SlotOf have to undo exactly this mapping.
        int source = index + m_threadCount * j;
        ch.decoder = new OggVorbis_File{};
        if (source >= m_sourceCount || source >= g_Audio.sourceCount) continue; // no source behind this slot
        ch.sourceIndex = source;
        ch.source = g_Audio.sources[source];
        // Takes any older error off OpenAL first, so that the check after alGenBuffers speaks for
        // that call alone.
        Audio_CheckALError("SOggChannel before alGenBuffers");
        alGenBuffers(2, ch.buffers);
        ch.buffersMade = !Audio_CheckALError("SOggChannel alGenBuffers");
    }
    rec->threadIndex = index;
    rec->decodeBlock = static_cast<uint8_t*>(std::calloc(2, kOggChunkBytes));
    rec->commandCopies = new uint8_t[rec->channelCount]();
    rec->mutex = new Mutex("OggMutex");
    rec->thread = new Thread;
    rec->quit = false;
    rec->running = true;
    rec->created = true;
    // The worker may run as soon as Start is called, so all the fields it reads are set above. If
    // this fails, the record is freed and a later PlaySound tries again.
    if (rec->decodeBlock == nullptr || !rec->thread->Start(&COggAudio::StreamThread, rec))
    {
        DebugConsole->Output("Error %d creating ogg thread\n", rec->thread->m_lastError);
        rec->running = false;
        FreeRecord(rec);
        return false;
    }
    return true;
}

// Gives null while the thread of that source has not been created, which makes Stop, Pause and
// Resume do nothing for a source that has never streamed.
SOggChannel* COggAudio::Channel(int sourceIndex)
{
    if (m_threads == nullptr || sourceIndex < 0 || sourceIndex >= m_sourceCount) return nullptr;
    SOggThread* rec = &m_threads[ThreadOf(sourceIndex)];
    if (!rec->created || SlotOf(sourceIndex) >= rec->channelCount) return nullptr;
    return &rec->channels[SlotOf(sourceIndex)];
}

// Fills m_filePath once and keeps it. If the file is not found the path stays null, and PlaySound
// refuses the asset for that reason.
void Ogg_ResolveFilePath(CAudioAsset* a)
{
    if (a->m_filePath != nullptr || !a->m_streamFromFile) return;
    char path[1025];
    File_BundlePath(path, 1024, a->m_fileName);
    // The name is tested, not the mapped path: a mapped path outside the current
    // folder would not map again.
    if (path[0] != 0 && File_ExistsBundle(a->m_fileName)) a->m_filePath = ZK_STRDUP(path);
}

bool COggAudio::PlaySound(int sourceIndex, CAudioAsset* asset, bool loop)
{
    if (asset->m_streamFromFile && asset->m_filePath == nullptr)
    {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             asset->m_fileName);
        return false;
    }
    if (m_threads == nullptr || sourceIndex < 0 || sourceIndex >= m_sourceCount) return false;
    SOggThread* rec = &m_threads[ThreadOf(sourceIndex)];
    if (!rec->created && !CreateThread(ThreadOf(sourceIndex))) return false;
    SOggChannel* ch = Channel(sourceIndex);
    if (ch == nullptr) return false;
    rec->mutex->Lock();
    // Assigning, not adding bits, discards a stop or pause the worker has not yet collected: the
    // latest request wins.
    ch->command = OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0);
    ch->requestedAsset = asset;
    // Set in the same locked step as the command, so Update does not take the waiting voice for a
    // finished one before the worker has started it.
    ch->busy = 1;
    rec->mutex->Unlock();
    return true;
}

void COggAudio::Stop(int sourceIndex)
{
    SOggChannel* ch = Channel(sourceIndex);
    if (ch == nullptr) return;
    SOggThread* rec = &m_threads[ThreadOf(sourceIndex)];
    rec->mutex->Lock();
    // Overwrites a play command that is still waiting, so that stream never starts. The source
    // itself falls silent when the worker makes its next pass.
    ch->command = OGG_CMD_STOP;
    ch->busy = 0;
    rec->mutex->Unlock();
}

void COggAudio::Pause(int sourceIndex)
{
    SOggChannel* ch = Channel(sourceIndex);
    if (ch == nullptr) return;
    int state = Audio_SourceState(ch->source);
    if (state == AL_PLAYING)
        alSourcePause(ch->source);
    else if (state != AL_PAUSED)
    {
        SOggThread* rec = &m_threads[ThreadOf(sourceIndex)];
        rec->mutex->Lock();
        // The source has not started yet, so the pause travels with the waiting play command: PLAY
        // with LOOP becomes PLAY with LOOP and PAUSE, and Channel_Start then holds the source at
        // its beginning.
        if (ch->command & OGG_CMD_PLAY) ch->command |= OGG_CMD_PAUSE;
        rec->mutex->Unlock();
    }
}

void COggAudio::Resume(int sourceIndex)
{
    SOggChannel* ch = Channel(sourceIndex);
    if (ch == nullptr) return;
    int state = Audio_SourceState(ch->source);
    if (state == AL_PAUSED)
        alSourcePlay(ch->source);
    else if (state != AL_PLAYING)
    {
        SOggThread* rec = &m_threads[ThreadOf(sourceIndex)];
        rec->mutex->Lock();
        // Takes back a pause that is still waiting with its play command. The cast is needed
        // because ~ yields an int.
        if (ch->command & OGG_CMD_PLAY) ch->command &= (uint8_t)~OGG_CMD_PAUSE;
        rec->mutex->Unlock();
    }
}

// Prints on the main thread what Log has gathered on the worker. Emptying the text makes the next
// message start at the front again.
void COggAudio::FlushLog(SOggThread* rec)
{
    rec->mutex->Lock();
    if (rec->logPending)
    {
        DebugConsole->Output("(%d): ", rec->threadIndex);
        DebugConsole->Output("%s", rec->log);
        rec->log[0] = 0;
        rec->logPending = false;
    }
    rec->mutex->Unlock();
}

void COggAudio::Update(CAudioVoice** voices, int voiceCount)
{
    for (int t = 0; t < m_threadCount && m_threads; ++t)
    {
        SOggThread* rec = &m_threads[t];
        if (!rec->created) continue;
        FlushLog(rec);
        for (int j = 0; j < rec->channelCount; ++j)
        {
            SOggChannel& ch = rec->channels[j];
            // Voice i uses source i, and the sources of a thread rise with the slot, so no later
            // slot can have a voice either.
            if (ch.sourceIndex < 0 || ch.sourceIndex >= voiceCount) break;
            CAudioVoice* v = voices[ch.sourceIndex];
            // The m_streamed test matters because a voice playing an ordinary buffer can hold this
            // source while the channel is not busy.
            if (v->m_active && v->m_streamed && ch.busy == 0) Audio_ReleaseVoice(v);
        }
    }
}

// The mutex is released before Join because the worker has to lock it to see quit. The wait can
// last for the rest of the worker's pass and its sleep.
void COggAudio::DestroyThread(SOggThread* rec)
{
    if (!rec->created) return;
    rec->mutex->Lock();
    rec->quit = true;
    rec->mutex->Unlock();
    rec->thread->Join();
    FreeRecord(rec);
}

void COggAudio::Destroy()
{
    if (m_threads == nullptr) return;
    for (int t = 0; t < m_threadCount; ++t)
        DestroyThread(&m_threads[t]);
    delete[] m_threads;
    m_threads = nullptr;
}

void COggAudio::MeasureAsset(CAudioAsset* a)
{
    if (a->m_streamFromFile) Ogg_ResolveFilePath(a);
    SOggChannel cursor;
    OggVorbis_File vf{};
    int error = 0;
    // An asset that does not open keeps its earlier values, such as the initial duration of -1.
    if (!OpenTemporary(a, &cursor, &vf, &error)) return;
    vorbis_info* info = ov_info(&vf, -1);
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    int rate = info ? (int)info->rate : 0;
    // ov_pcm_total counts samples per channel, so 441000 at a rate of 44100 gives 10 seconds for
    // mono and stereo alike. A stream whose length cannot be found gets 0.
    if (total == OV_EINVAL || rate <= 0)
        a->m_duration = 0.0f;
    else
        a->m_duration = (float)total / (float)rate;
    a->m_sampleRate = rate;
    a->m_channels = info ? info->channels : 1;
    a->m_totalSamples = total;
    ov_clear(&vf);
}

// Decodes the whole asset into a new OpenAL buffer and returns its name for the caller to keep, or
// 0 when there is no data, the stream does not open or memory runs out at the start.
uint32_t DecompressOgg(CAudioAsset* a)
{
    if (a->m_compressed == nullptr || a->m_compressedSize == 0) return 0;
    DebugConsole->Output("Decoding ogg %s ...\n", a->m_fileName);
    SOggChannel cursor;
    cursor.asset = a;
    OggVorbis_File vf{};
    int error = ov_open_callbacks(&cursor, &vf, nullptr, 0, kMemCallbacks);
    if (error < 0)
    {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", error, a->m_fileName);
        return 0;
    }
    vorbis_info* info = ov_info(&vf, -1);
    int frameBytes = info && info->channels == 1 ? 2 : 4;
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    int64_t expected = total > 0 ? (int64_t)total * frameBytes : 0;
    // OpenAL takes a buffer's size as an int; a header that claims more is refused.
    // The block grows with what is decoded: the length a stream claims is only a
    // bound, and a few damaged bytes can claim gigabytes.
    size_t capacity = expected > 0 && expected <= INT_MAX ? (size_t)std::min<int64_t>(expected, 1 << 20) : 0;
    // A capacity of 0 stands for an empty, unknown or too large length, and takes the same error
    // path as a failed allocation.
    char* bytes = capacity > 0 ? static_cast<char*>(std::malloc(capacity)) : nullptr;
    if (bytes == nullptr)
    {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", (int)expected,
                             a->m_fileName);
        ov_clear(&vf);
        return 0;
    }
    int64_t got = 0;
    while (got < expected)
    {
        if ((size_t)got == capacity)
        {
            // Doubles up to the expected size. For 1764000 bytes the block starts at 1048576 and
            // grows to 1764000, not 2097152.
            size_t larger = (size_t)std::min<int64_t>(expected, (int64_t)capacity * 2);
            char* grown = static_cast<char*>(std::realloc(bytes, larger));
            // A failed realloc leaves the old block valid, so the part decoded so far is still
            // uploaded and then freed.
            if (grown == nullptr) break;
            bytes = grown;
            capacity = larger;
        }
        int bitstream = 0;
        int64_t want = (int64_t)capacity - got;
        long r = ov_read(&vf, bytes + got, want > INT_MAX ? INT_MAX : (int)want, &bitstream);
        if (r == 0) break;
        if (r < 0)
        {
            DebugConsole->Output("ov_read error: %d\n", (int)r);
            break;
        }
        got += r;
    }
    if (got != expected)
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", (int)got,
                             (int)expected);
    ALuint buffer = 0;
    // Clears an older error so that the check below reports on this buffer only.
    alGetError();
    alGenBuffers(1, &buffer);
    alBufferData(buffer, Format16(info), bytes, (ALsizei)got, info ? (ALsizei)info->rate : 0);
    Audio_CheckALError("DecompressOgg: alBufferData");
    std::free(bytes);
    // Comes after the upload because info, read there for format and rate, points into the
    // decoder.
    ov_clear(&vf);
    return buffer;
}

// ---------------------------------------------------------------------------
// Worker side

void COggAudio::Log(SOggThread* rec, const char* format, ...)
{
    // Runs on the worker and takes the mutex itself, so it is called outside the locked part of
    // the pass. A message longer than 255 characters is cut.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    rec->mutex->Lock();
    size_t used = std::strlen(rec->log);
    // Leaves space for the terminating zero that strncat adds. Once the log is full, further text
    // is dropped until FlushLog empties it.
    size_t room = kOggLogSize - 1 - used;
    std::strncat(rec->log, text, room);
    rec->logPending = true;
    rec->mutex->Unlock();
}

// Each pass has two parts: a short locked one that collects the commands, and an unlocked one that
// decodes and drives the sources, so the main thread does not wait for decoding.
uint32_t COggAudio::StreamThread(Thread* thread)
{
    SOggThread* rec = static_cast<SOggThread*>(thread->m_userData);
    for (;;)
    {
        int64_t t0 = Time_NowMicros();
        rec->mutex->Lock();
        bool quit = rec->quit;
        for (int j = 0; j < rec->channelCount; ++j)
        {
            SOggChannel& ch = rec->channels[j];
            // Taken and cleared under one lock, so a command is acted on once and its asset always
            // belongs to it.
            rec->commandCopies[j] = ch.command;
            ch.asset = ch.requestedAsset;
            ch.command = 0;
        }
        rec->mutex->Unlock();
        // Leaves before the commands just copied are carried out, so a play request that arrives
        // together with quit is dropped.
        if (quit) break;

        for (int j = 0; j < rec->channelCount; ++j)
        {
            SOggChannel& ch = rec->channels[j];
            if (ch.sourceIndex < 0) continue;
            uint8_t c = rec->commandCopies[j];
            if (c == 0 && ch.state == OGG_IDLE) continue;
            // A play command on a running channel closes the old stream first, since Channel_Start
            // opens a new one in the same decoder.
            if (((c & OGG_CMD_PLAY) || c == OGG_CMD_STOP) && ch.state != OGG_IDLE) Channel_Stop(&ch);
            if (c & OGG_CMD_PLAY) Channel_Start(rec, &ch, (c & OGG_CMD_LOOP) != 0, (c & OGG_CMD_PAUSE) != 0);
            // A draining channel passes false for loop, so it is not wound back while its last
            // buffer plays out.
            if (ch.state != OGG_IDLE) Channel_Service(rec, &ch, ch.state == OGG_LOOPING);
        }

        int elapsed = (int)((double)(Time_NowMicros() - t0) * 0.001);
        // Keeps passes about 16 ms apart: after 5 ms of work it sleeps 11, and after 16 or more it
        // goes straight on.
        if (16 - elapsed > 0) Thread::Sleep(16 - elapsed);
    }
    // Takes the buffers off their sources and clears the decoders before the thread ends, because
    // FreeRecord deletes both and OpenAL refuses to delete a buffer that is still queued.
    for (int j = 0; j < rec->channelCount; ++j)
    {
        SOggChannel& ch = rec->channels[j];
        if (ch.state != OGG_IDLE)
        {
            Channel_Stop(&ch);
            ch.busy = 0;
        }
    }
    rec->running = false;
    return 0;
}
