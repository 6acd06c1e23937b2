/*
 * Keeps the table of legacy sounds and decides, for each request, whether it goes to the sample
 * back end or to the music player. Sound_Init fills the table, Wave_Init then links each sound to
 * its embedded bytes, and Sound_PreloadAll restores the sounds into slots once the back end has
 * started. Playing works on a file name and a slot number: the name is looked at first, and the
 * slot is used only when the name does not select music.
 */
#include "Sound/Sound_Legacy.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Hardware.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_ResourceTable.h"
#include "Platform/Platform_Stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The table: a sound and its name per index; either may be empty. Never
// destroyed, so that what it holds stays reachable when a script error ends
// the process without the shut-down.
CResourceTable<CSound>& g_sounds = *new CResourceTable<CSound>;

// The bytes of a SOND entry: name, kind, extension, file name, effects,
// volume, pan, preload, AUDO index.
constexpr uint32_t kEntrySize = 36;

// Null becomes an allocated empty text, so the result can be freed like any other.
char* CopyText(const char* text)
{
    return ZK_STRDUP(text ? text : "");
}

// Compares exact case: "a.MP3" does not end with ".mp3".
bool EndsWith(const char* text, const char* tail)
{
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::memcmp(text + n - m, tail, m) == 0;
}

bool IsMidiName(const char* name)
{
    return EndsWith(name, ".mid") || EndsWith(name, ".midi");
}

// The name under which the back end remembers the music of a sound's file:
// a MIDI name is played (and remembered) as the mp3 of the same stem.
std::string MusicNameOf(const char* fileName)
{
    // A MIDI name has at least four characters, so taking three off the end is always possible.
    std::string name = fileName;
    if (IsMidiName(fileName)) name.replace(name.size() - 3, 3, "mp3");
    return name;
}

// True when the music that plays is this sound's file.
bool IsCurrentMusic(const char* fileName)
{
    // An empty current name means that no music was started, and must not match a sound whose file
    // name is empty too.
    const char* music = Music_CurrentName();
    return fileName != nullptr && music[0] != 0 && MusicNameOf(fileName) == music;
}

// A table of entry offsets at the chunk's start, every entry inside the file.
bool EntryTable(const char* tag, const GameFileView& f, uint32_t offset, uint32_t size, uint32_t* n)
{
    // The chunk starts with a count, then one 32-bit offset per entry: 3 entries need 3 * 4 + 4 =
    // 16 bytes. The sum is done in 64 bits, so a huge count cannot wrap and pass.
    if (size < 4 || !f.Table(offset, 4, n) || (uint64_t)*n * 4 + 4 > size)
    {
        DebugConsole->Output("%s: the entry table does not fit in the chunk\n", tag);
        return false;
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// CSound

CSound::~CSound()
{
    Reset();
}

// The pointers are nulled after freeing because Reset runs again on loading and in the destructor.
// The slot number is only forgotten; its sample stays in the slot table.
void CSound::Reset()
{
    ZK_FREE(m_extension);
    ZK_FREE(m_fileName);
    m_extension = nullptr;
    m_fileName = nullptr;
    delete m_data;
    m_data = nullptr;
    m_kind = -1;
    m_volume = 1.0;
    m_effects = 0;
    m_pan = 0.0;
    m_preload = true;
    m_slot = -1;
}

// Relies on Sound_Init having checked the whole entry and its texts. The audio bytes are not
// attached here: only their index is read, and Wave_Init resolves it.
void CSound::LoadFromEntry(const GameFileView& f, uint32_t e)
{
    Reset();
    m_kind = (int32_t)f.U32At(e + 4);
    m_extension = CopyText(f.String(f.U32At(e + 8)));
    m_fileName = CopyText(f.String(f.U32At(e + 12)));
    m_effects = (int32_t)f.U32At(e + 16);
    float volume, pan;
    uint32_t bits = f.U32At(e + 20);
    // The file holds the bits of a 32-bit float; copying them keeps the value, where a cast would
    // convert the integer.
    std::memcpy(&volume, &bits, 4);
    bits = f.U32At(e + 24);
    std::memcpy(&pan, &bits, 4);
    m_volume = volume;
    m_pan = pan;
    m_preload = f.U32At(e + 28) != 0;
    m_audoIndex = (int32_t)f.U32At(e + 32);
}

bool CSound::LoadFromFile(const char* fileName, int kind, bool preload)
{
    Reset();
    if (fileName == nullptr || !File_Exists(fileName)) return false;
    m_extension = File_ExtractExt(fileName);
    m_fileName = File_ExtractName(fileName);
    // The bytes are kept in memory, so a sound that is not preloaded can still be restored later
    // without its file.
    m_data = new CStream(0);
    m_data->LoadFromFile(fileName, 0);
    m_kind = kind;
    m_preload = preload;
    if (preload) Restore();
    return true;
}

// Chooses the slot by kind and extension. An mp3 of a non-zero kind, or any sound of kind 3, gets
// a slot without a sample, because it is played from its file. Other kinds from 0 up load their
// embedded bytes first, or else the bytes read from a file. With neither, m_slot keeps the value
// it had.
int CSound::Restore()
{
    const char* ext = m_extension ? m_extension : "";
    if (m_kind != 0 && std::strncmp(ext, ".mp3", 4) == 0)
        m_slot = SoundSlot_Alloc(m_kind); // music: played from its file
    else if (m_kind >= 0 && m_kind != 3)
    {
        if (m_embedded != nullptr)
            m_slot = SoundSlot_LoadData(m_embedded, m_kind);
        else if (m_data != nullptr)
            m_slot = SoundSlot_LoadStream(m_data, m_kind);
    }
    else if (m_kind == 3)
        m_slot = SoundSlot_Alloc(3);
    // The back end turns a zero time into one frame. Effects and pan have no
    // counterpart here.
    if (m_slot >= 0) Sound_SetVolume(m_slot, m_volume, 0);
    return m_slot;
}

// This is how a sound without the preload flag gets loaded: on the first request for its slot.
int CSound::GetSlot()
{
    if (m_slot == -1) Restore();
    return m_slot;
}

void CSound::Preload()
{
    if (m_preload) Restore();
}

// ---------------------------------------------------------------------------
// The table

void Sound_Clear()
{
    Sound_FreeAll();
}

bool Sound_Init(const GameFileView& f, uint32_t offset, uint32_t size)
{
    DebugConsole->Output("Sound_Init()\n");
    uint32_t n = 0;
    if (!EntryTable("SOND", f, offset, size, &n)) return false;
    // Every entry is checked before anything is kept.
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(offset + 4 + 4ull * i);
        // A zero offset marks an unused index. It is skipped but still counted, so the later
        // sounds keep their numbers.
        if (e == 0) continue;
        if (!f.Has(e, kEntrySize))
        {
            DebugConsole->Output("SOND: entry %u at offset %u is outside the file\n", i, e);
            return false;
        }
        // These are the offsets of the name, the extension and the file name; zero stands for no
        // text.
        for (uint32_t at : {e, e + 8, e + 12})
        {
            uint32_t t = f.U32At(at);
            if (t != 0 && f.String(t) == nullptr)
            {
                DebugConsole->Output("SOND: a name of entry %u at offset %u is outside the file\n", i, t);
                return false;
            }
        }
    }
    // The old table is dropped only now, so a refused chunk leaves the existing sounds as they
    // were.
    Sound_FreeAll();
    g_sounds.Resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(offset + 4 + 4ull * i);
        if (e == 0) continue;
        CSound* s = new CSound;
        s->LoadFromEntry(f, e);
        g_sounds.Place(i, CResourceTable<CSound>::Record(s));
        const char* name = f.String(f.U32At(e));
        g_sounds.SetName(i, name != nullptr ? name : "");
    }
    return true;
}

// Has to run after Sound_Init, since it walks the sounds already in the table. Each one gets a
// pointer straight into the file's memory, not a copy, so that memory must stay in place as long
// as the sounds may be restored.
bool Wave_Init(const GameFileView& f, uint32_t offset, uint32_t size)
{
    DebugConsole->Output("Wave_Init()\n");
    uint32_t n = 0;
    if (!EntryTable("AUDO", f, offset, size, &n)) return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(offset + 4 + 4ull * i);
        // The size word itself must lie in the file before it is read to check the bytes behind
        // it.
        if (e != 0 && (!f.Has(e, 4) || !f.Has(e + 4ull, f.U32At(e))))
        {
            DebugConsole->Output("AUDO: entry %u at offset %u is outside the file\n", i, e);
            return false;
        }
    }
    g_sounds.ForEach(
        [&](CSound* s)
        {
            s->m_embedded = nullptr;
            // A sound whose index lies outside the table simply has no embedded bytes.
            if (s->m_audoIndex < 0 || (uint32_t)s->m_audoIndex >= n) return;
            uint32_t e = f.U32At(offset + 4 + 4ull * (uint32_t)s->m_audoIndex);
            if (e != 0) s->m_embedded = f.base + e;
        });
    return true;
}

bool Sound_PreloadAll()
{
    if (g_AudioDisabled) return true;
    g_sounds.ForEach(
        [](CSound* s)
        {
            // The back end's start has just emptied the slot table.
            s->m_slot = -1;
            s->Preload();
        });
    return true;
}

// Removes the sounds but not their slots; the samples remain until SoundSlot_Clear.
void Sound_FreeAll()
{
    g_sounds.Resize(0);
}

int Sound_Count()
{
    return (int)g_sounds.Count();
}

CSound* Sound_Get(int index)
{
    return g_sounds.Get(index);
}

bool Sound_IsValid(int index)
{
    return Sound_Get(index) != nullptr;
}

int Sound_Find(const char* name)
{
    return g_sounds.Find(name);
}

// Both paths return newly allocated text, so the caller frees the result in the same way for valid
// and invalid indexes.
char* Sound_GetName(int index)
{
    if (!Sound_IsValid(index)) return ZK_STRDUP("<undefined>");
    return CopyText(g_sounds.Name(index));
}

int Sound_Add(const char* fileName, int kind, bool preload)
{
    // A file that cannot be read adds nothing, so the next add takes the
    // same index.
    CSound* s = new CSound;
    if (!s->LoadFromFile(fileName, kind, preload))
    {
        delete s;
        return -1;
    }
    return (int)g_sounds.Append(fileName != nullptr ? fileName : "", CResourceTable<CSound>::Record(s));
}

bool Sound_Replace(int index, const char* fileName, int kind, bool preload)
{
    if (!g_sounds.InRange(index)) return false;
    // The sound there stays as it was unless the new file loads.
    CSound* s = new CSound;
    // With preload the new sound is restored into a slot of its own during this call, before it
    // takes the old one's place.
    if (!s->LoadFromFile(fileName, kind, preload))
    {
        delete s;
        return false;
    }
    g_sounds.Place((size_t)index, CResourceTable<CSound>::Record(s));
    return true;
}

bool Sound_Delete(int index)
{
    return g_sounds.Delete(index);
}

// ---------------------------------------------------------------------------
// Playing

bool SoundSlot_IsValid(int slot)
{
    return slot >= 0 && slot < g_SoundSlotCount && g_SoundSlots[slot].inUse;
}

// The extension decides before the slot does, so an mp3 or MIDI name plays as music even when the
// slot is valid. Only other names reach the slot's sample.
void Sound_Play(const char* fileName, int slot, bool loop)
{
    if (g_AudioDisabled || g_SoundHardware == nullptr) return;
    const char* name = fileName ? fileName : "";
    if (EndsWith(name, ".mp3"))
        g_SoundHardware->PlayMP3(name, loop);
    else if (IsMidiName(name))
        g_SoundHardware->PlayMIDI(name, loop);
    else if (SoundSlot_IsValid(slot))
        g_SoundHardware->Play(g_SoundSlots[slot].sample, loop);
}

// Music is stopped only if the current track belongs to this sound. Otherwise the call goes to its
// slot, and for a slot without a sample that does nothing.
void Sound_Stop(const char* fileName, int slot)
{
    if (g_AudioDisabled || g_SoundHardware == nullptr) return;
    if (IsCurrentMusic(fileName))
        g_SoundHardware->StopMusic();
    else if (SoundSlot_IsValid(slot))
        g_SoundHardware->Stop(g_SoundSlots[slot].sample);
}

void Sound_StopAll()
{
    if (g_AudioDisabled || g_SoundHardware == nullptr) return;
    for (int i = 0; i < g_SoundSlotCount; ++i)
        if (g_SoundSlots[i].inUse) g_SoundHardware->Stop(g_SoundSlots[i].sample);
    // Music has no sample in any slot, so the loop above does not reach it.
    g_SoundHardware->StopMusic();
}

bool Sound_IsPlaying(const char* fileName, int slot)
{
    if (g_AudioDisabled || g_SoundHardware == nullptr) return false;
    if (IsCurrentMusic(fileName)) return g_SoundHardware->PlayingMP3();
    return SoundSlot_IsValid(slot) && g_SoundHardware->Playing(g_SoundSlots[slot].sample);
}

void Sound_SetVolume(int slot, double volume, int milliseconds)
{
    if (g_AudioDisabled || g_SoundHardware == nullptr || !SoundSlot_IsValid(slot)) return;
    // A music slot has no volume of its own: the change goes to the shared music volume, whichever
    // track is playing.
    SoundSample* target = g_SoundSlots[slot].kind == 1 ? SOUND_MUSIC_MARKER : g_SoundSlots[slot].sample;
    g_SoundHardware->SetVolume(target, (float)volume, milliseconds);
}

// Music kinds take a slot but load nothing. The slot number is returned even when loading fails;
// the sample is then null, which the back end's methods ignore.
int SoundSlot_LoadData(const uint8_t* entry, int kind)
{
    int slot = SoundSlot_Alloc(kind);
    if (g_SoundSlots[slot].kind != 1 && g_SoundHardware != nullptr)
    {
        uint32_t size;
        // Copied rather than read through a cast pointer, as the entry may not be aligned.
        std::memcpy(&size, entry, 4);
        g_SoundSlots[slot].sample = g_SoundHardware->Load(entry + 4, size);
    }
    return slot;
}

int SoundSlot_LoadStream(CStream* stream, int kind)
{
    int slot = SoundSlot_Alloc(kind);
    // A size below zero is passed as 0, which the image check refuses, so it cannot turn into a
    // huge unsigned length.
    if (g_SoundHardware != nullptr && stream != nullptr)
        g_SoundSlots[slot].sample = g_SoundHardware->Load(
            stream->GetBuffer(), (uint32_t)(stream->GetSize() > 0 ? stream->GetSize() : 0));
    return slot;
}
