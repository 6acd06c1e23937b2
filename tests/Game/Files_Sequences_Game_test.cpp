// Random sequences of the game's file calls (every kind of slot, whole-file
// saves, deletes and renames) over files of one and two names, each killed
// before a chosen system call of a chosen call, the player's copies,
// removals and changes of metadata made, then a start: every call must have
// given what a model of the calls says, and every file must hold what the
// model allows after a kill in the call that was under way (its bytes before
// that call or after it, never a mix, a cut or another file's bytes). A
// third of the sequences run with statx answering as a kernel before 6.8.
//
// The seeds that ever failed are played first, then ZK_SEQUENCES=N random
// ones (default 38); ZK_SEQUENCE_SEED=S plays the one sequence of seed S, as
// a failure names it.
#include "Game/Files_Game.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
// Kinds of act a fault once spoiled (each switch names it; on once mended):
// - a player's file written over the save's own file (`cp` keeps the inode,
//   and a removed file written anew gets its inode again on ext4), which a
//   start took for the run's new file, putting the old save back over it;
constexpr bool kPlayerWritesAtTheSavesInode = true;
// - a writing slot's open of a file of two names, or of a file another slot
//   holds, before the run had noted anything, which emptied it in place with
//   no copy of the old bytes kept;
constexpr bool kInPlaceOpenBeforeTheRunsFirstNote = true;
// - the player's act at one name of a file of two names that a save was
//   writing in place, which left the other name what the run had written:
//   that name gets the old bytes back.
constexpr bool kPlayerActsOnAFileOfTwoNames = true;

// What the model does not follow yet (the runner does as it should):
// - two asynchronous saves of one name in one step: the requests are taken
//   newest first, as the saves of one group are, so the older call's bytes
//   are written last.
constexpr bool kTwoAsyncSavesOfANameInAStep = false;

constexpr const char* kMissing = "<missing>";
constexpr int kNames = 6;  // f0 .. f5 in the sequence's folder
constexpr int kLinked = 2; // f0 and f1 may have a second name outside the save area
constexpr int kMaxSlots = 5;

// A file as the model sees it: its bytes on the disk (what the slots handed over).
struct Inode
{
    std::string bytes;
};

// A slot's stream: where it stands, what it holds unwritten and what it read ahead.
struct Stream
{
    enum Kind
    {
        TextWrite,
        TextAppend,
        TextRead,
        BinRead,
        BinWrite,
        BinBoth,
        LegacyWrite,
        LegacyAppend
    } kind;
    int inode = -1;
    size_t pos = 0;                   // the stream's position
    std::string pending;              // written, not handed over yet
    size_t pendingAt = 0;             // where it goes (a write stream)
    std::optional<std::string> ahead; // what a read took in from pendingAt.. (bin mode 2)
    size_t aheadAt = 0;
    bool eof = false;
    char last = 0;        // 'r' or 'w': the stream's last access
    bool shared = false;  // another slot opened its file meanwhile (what it read ahead may be stale)
    std::string snapshot; // a reading slot's bytes
    int opened = 0;       // the order of the opens of the slots that write
};

// What a name holds after a kill now and a start: the bytes, and whether a
// save under way guards it (the start puts those bytes back).
struct Held
{
    std::string bytes;
    bool guarded = false;
    bool operator<(const Held& o) const { return std::tie(bytes, guarded) < std::tie(o.bytes, o.guarded); }
};
using Snapshot = std::map<std::string, Held>;

struct World
{
    std::vector<Inode> inodes;
    std::map<std::string, int> names; // "f0".. and the second names "L0", "L1"
    std::map<int, std::map<std::string, std::string>>
        guards;                      // by inode: what the start puts back at each name
    std::map<int, Stream> text, bin; // by slot number
    std::optional<Stream> legacy;
    std::vector<std::pair<std::string, std::string>> async; // saves waiting for the step's end
    bool recorded = false;                                  // the run has noted a save
    int opens = 0;                                          // slots that write opened so far

    int NewInode(const std::string& bytes)
    {
        inodes.push_back({bytes});
        return static_cast<int>(inodes.size()) - 1;
    }
    int Links(int inode) const
    {
        int n = 0;
        for (const auto& [name, i] : names)
            n += i == inode ? 1 : 0;
        return n;
    }
    std::vector<Stream*> Streams()
    {
        std::vector<Stream*> all;
        for (auto& [slot, s] : bin)
            all.push_back(&s);
        for (auto& [slot, s] : text)
            all.push_back(&s);
        if (legacy) all.push_back(&*legacy);
        return all;
    }
    // Streams writing or reading the file through the slot layer (not the
    // reading slots, which hold a copy of its bytes).
    bool HeldBySlots(int inode)
    {
        for (Stream* s : Streams())
            if (s->inode == inode && s->kind != Stream::TextRead && s->kind != Stream::BinRead) return true;
        return false;
    }
    void HandOver(Stream& s)
    {
        if (s.pending.empty()) return;
        std::string& b = inodes[s.inode].bytes;
        if (s.kind == Stream::TextAppend || s.kind == Stream::LegacyAppend)
            b += s.pending;
        else
        {
            if (b.size() < s.pendingAt + s.pending.size()) b.resize(s.pendingAt + s.pending.size(), '\0');
            b.replace(s.pendingAt, s.pending.size(), s.pending);
        }
        s.pending.clear();
    }
    // A repositioning of a binary stream: what it holds goes, what it read ahead is dropped.
    void Seek(Stream& s)
    {
        HandOver(s);
        s.ahead.reset();
        s.eof = false;
    }
    void Write(Stream& s, const std::string& bytes)
    {
        if (s.pending.empty()) s.pendingAt = s.pos;
        s.pending += bytes;
        s.pos += bytes.size();
    }
    Snapshot Committed() const
    {
        Snapshot snap;
        for (const auto& [name, inode] : names)
            snap[name] = {inodes[inode].bytes, false};
        for (const auto& [inode, restore] : guards)
            for (const auto& [name, bytes] : restore)
                snap[name] = {bytes, true};
        for (auto it = snap.begin(); it != snap.end();)
            it = it->second.bytes == kMissing && !it->second.guarded ? snap.erase(it) : std::next(it);
        return snap;
    }
};

// One call of the game's: its code (which prints "<index> <result>"), the
// result the model expects, and what each name may hold after a kill in it.
struct Call
{
    std::string code, expected, what;
    std::vector<Snapshot> states; // before the call, then after each of its changes
};

// A sequence: the files before it, the calls, and the player's acts after the kill.
struct PlayerAct
{
    enum Kind
    {
        RenameOver,
        Remove,
        CopyOver,
        RemoveAndWrite,
        // changes of metadata alone: no player's copy
        Touch,
        Chmod,
        SetAttribute,
        Link
    } kind;
    std::string name, bytes;
};

struct Sequence
{
    uint64_t seed;
    std::map<std::string, std::string> before; // "f0".. and "L0".. (a second name of its f)
    std::vector<Call> calls;
    std::vector<PlayerAct> player;
    std::string Describe() const;
};

std::string Shown(const std::string& bytes)
{
    std::string s;
    for (char c : bytes)
        s += c == '\n' ? std::string("\\n") : c == '\0' ? std::string("\\0") : std::string(1, c);
    return s;
}

std::string Sequence::Describe() const
{
    std::ostringstream out;
    out << "seed " << seed << " (ZK_SEQUENCE_SEED=" << seed << " plays it alone)\nbefore:";
    for (const auto& [name, bytes] : before)
        out << " " << name << "=\"" << Shown(bytes) << "\"";
    out << "\n";
    for (size_t i = 0; i < calls.size(); ++i)
        out << "  " << i << ": " << calls[i].what << " -> " << calls[i].expected << "\n";
    for (const PlayerAct& p : player)
        out << "  then the player: "
            << (p.kind == PlayerAct::RenameOver       ? "renames a file over "
                : p.kind == PlayerAct::Remove         ? "removes "
                : p.kind == PlayerAct::CopyOver       ? "copies a file over "
                : p.kind == PlayerAct::RemoveAndWrite ? "removes and writes anew "
                : p.kind == PlayerAct::Touch          ? "touches "
                : p.kind == PlayerAct::Chmod          ? "changes the modes of "
                : p.kind == PlayerAct::SetAttribute   ? "sets an extended attribute of "
                                                      : "links a second name outside the save area to ")
            << p.name << "\n";
    return out.str();
}

// Builds a random sequence in the folder, and the model's view of each call.
class Generator
{
  public:
    Generator(uint64_t seed, const std::string& folder) : m_random(seed), m_folder(folder)
    {
        m_seq.seed = seed;
    }

    Sequence Make()
    {
        for (int k = 0; k < kNames; ++k)
        {
            const std::string name = "f" + std::to_string(k);
            if (Chance(40)) continue;
            const std::string bytes = "old" + std::to_string(k) + (Chance(50) ? "\nline2\n" : "");
            const int inode = m_world.NewInode(bytes);
            m_world.names[name] = inode;
            m_seq.before[name] = bytes;
            if (k < kLinked && Chance(70))
            {
                m_world.names["L" + std::to_string(k)] = inode;
                m_seq.before["L" + std::to_string(k)] = bytes;
            }
        }
        m_snap = m_world.Committed();
        const int count = 12 + Pick(24);
        int inStep = 0;
        while (static_cast<int>(m_seq.calls.size()) < count)
        {
            if (inStep > 2 && Chance(20))
            {
                EndStep();
                inStep = 0;
                continue;
            }
            if (AnyCall()) ++inStep;
        }
        if (!m_world.async.empty()) EndStep();
        GameEnd();
        const int acts = Pick(3);
        for (int a = 0; a < acts; ++a)
        {
            PlayerAct p;
            const int kinds = kPlayerWritesAtTheSavesInode ? 4 : 2;
            p.kind = static_cast<PlayerAct::Kind>(Pick(kinds));
            p.name = Name();
            p.bytes = "player's " + std::to_string(a);
            m_seq.player.push_back(p);
        }
        // (then changes of metadata alone, drawn after the rest so that a
        // seed plays the calls and copies it played before they were drawn)
        const int changes = Pick(3);
        for (int a = 0; a < changes; ++a)
        {
            PlayerAct p;
            p.kind = static_cast<PlayerAct::Kind>(PlayerAct::Touch + Pick(4));
            p.name = Name();
            m_seq.player.push_back(p);
        }
        return m_seq;
    }

  private:
    bool Chance(int percent) { return Pick(100) < percent; }
    int Pick(int n) { return static_cast<int>(m_random() % static_cast<uint64_t>(n)); }
    std::string Name() { return "f" + std::to_string(Pick(kNames)); }
    std::string Path(const std::string& name) { return "\"" + m_folder + "/" + name + "\""; }
    std::string Token(size_t length)
    {
        std::string s = "<" + std::to_string(m_seq.calls.size());
        while (s.size() < length)
            s += static_cast<char>('a' + Pick(26));
        return s + ">";
    }

    // The state after a change of the model's.
    void Mark() { m_call.states.push_back(m_world.Committed()); }
    void Begin(const std::string& what)
    {
        m_call = Call();
        m_call.what = what;
        m_call.states.push_back(m_snap);
    }
    void End(const std::string& code, const std::string& expected, bool printsValue = true,
             const std::string& before = "", const std::string& after = "")
    {
        const std::string index = std::to_string(m_seq.calls.size());
        m_call.code =
            before +
            (printsValue ? "r = " + code + ";" + after + "show_debug_message(\"" + index + " \" + string(r));"
                         : code + ";" + after + "show_debug_message(\"" + index + " ok\");");
        m_call.expected = printsValue ? expected : "ok";
        Mark();
        m_snap = m_call.states.back();
        m_seq.calls.push_back(m_call);
    }

    int FreeSlot(const std::map<int, Stream>& slots)
    {
        int slot = 1;
        while (slots.count(slot) != 0)
            ++slot;
        return slot;
    }
    int OpenCount() { return static_cast<int>(m_world.Streams().size()); }

    // A slot opens its file: every other slot on it may read ahead no more.
    void Share(int inode)
    {
        for (Stream* s : m_world.Streams())
            if (s->inode == inode) s->shared = true;
    }

    // A writing open (text, binary mode 1, legacy): as the file slots say.
    bool OpenForWriting(const std::string& name, Stream::Kind kind)
    {
        const auto at = m_world.names.find(name);
        if (!kInPlaceOpenBeforeTheRunsFirstNote && !m_world.recorded && at != m_world.names.end() &&
            (m_world.Links(at->second) > 1 || m_world.HeldBySlots(at->second)))
            return false;
        if (at == m_world.names.end())
        {
            const int inode = m_world.NewInode("");
            m_world.names[name] = inode;
            m_world.guards[inode] = {{name, kMissing}};
            m_stream = {kind};
            m_stream.inode = inode;
        }
        else
        {
            const int old = at->second;
            const bool held = m_world.HeldBySlots(old);
            if (!held && m_world.Links(old) == 1)
            {
                // (the old file aside, a new one at the name)
                const int inode = m_world.NewInode("");
                m_world.guards[inode] = {{name, m_world.inodes[old].bytes}};
                m_world.names[name] = inode;
                m_stream = {kind};
                m_stream.inode = inode;
                // (slots that read it go on in the old file)
            }
            else
            {
                // (emptied in place, its old bytes kept, unless a writing slot keeps them already)
                if (m_world.guards.count(old) == 0)
                {
                    std::map<std::string, std::string> restore;
                    for (const auto& [n, i] : m_world.names)
                        if (i == old) restore[n] = m_world.inodes[old].bytes;
                    m_world.guards[old] = restore;
                }
                Share(old);
                m_world.inodes[old].bytes.clear();
                m_stream = {kind};
                m_stream.inode = old;
            }
        }
        m_stream.opened = ++m_world.opens;
        m_world.recorded = true;
        return true;
    }

    bool OpenInPlace(const std::string& name, Stream::Kind kind)
    {
        const auto at = m_world.names.find(name);
        const int inode =
            at != m_world.names.end() ? at->second : (m_world.names[name] = m_world.NewInode(""));
        Share(inode);
        m_stream = {kind};
        m_stream.inode = inode;
        m_stream.opened = ++m_world.opens;
        if (kind == Stream::BinBoth) m_stream.pos = 0;
        return true;
    }

    // The step ends: what each slot's stream holds goes to its file, one
    // write for each, in the order the slots opened.
    void HandOverAll()
    {
        std::vector<Stream*> streams = m_world.Streams();
        std::sort(streams.begin(), streams.end(),
                  [](const Stream* a, const Stream* b) { return a->opened < b->opened; });
        for (Stream* s : streams)
            if (!s->pending.empty())
            {
                m_world.HandOver(*s);
                Mark();
            }
    }

    // A slot's file is on the disk: the old file kept for it goes.
    void Settle(int inode)
    {
        if (m_world.guards.erase(inode) != 0) Mark();
    }

    void CloseStream(Stream& s)
    {
        m_world.HandOver(s);
        Mark();
        if (s.kind == Stream::TextWrite || s.kind == Stream::BinWrite || s.kind == Stream::LegacyWrite)
            Settle(s.inode);
    }

    // A whole-file save of the bytes at the name.
    void Save(const std::string& name, const std::string& bytes)
    {
        const auto at = m_world.names.find(name);
        if (at != m_world.names.end() && (m_world.HeldBySlots(at->second) || m_world.Links(at->second) > 1))
        {
            const int inode = at->second;
            for (Stream* s : m_world.Streams())
                if (s->inode == inode) m_world.HandOver(*s);
            Mark();
            m_world.inodes[inode].bytes = bytes;
            m_world.guards.erase(inode);
            // (a stream that read ahead is handed over, and so reads anew)
            for (Stream* s : m_world.Streams())
                if (s->inode == inode && s->kind == Stream::BinBoth) s->ahead.reset();
        }
        else
            m_world.names[name] = m_world.NewInode(bytes);
        m_world.recorded = true;
        Mark();
    }

    // Settles a name the game deletes or renames: a writing slot's new file there goes on the disk.
    void SettleName(const std::string& name)
    {
        const auto at = m_world.names.find(name);
        if (at != m_world.names.end()) Settle(at->second);
    }

    bool AnyCall();
    void EndStep();
    void GameEnd();

    std::mt19937_64 m_random;
    std::string m_folder;
    World m_world;
    Sequence m_seq;
    Snapshot m_snap;
    Call m_call;
    Stream m_stream{Stream::TextRead};
};

bool Generator::AnyCall()
{
    const std::string name = Name();
    const std::string path = Path(name);
    const bool exists = m_world.names.count(name) != 0;
    std::vector<int> texts, bins;
    for (const auto& [slot, s] : m_world.text)
        texts.push_back(slot);
    for (const auto& [slot, s] : m_world.bin)
        bins.push_back(slot);
    switch (Pick(17))
    {
        case 0: // a text slot opened for writing or appending
        case 1:
        {
            if (OpenCount() >= kMaxSlots) return false;
            const bool append = Pick(2) == 1;
            const int slot = FreeSlot(m_world.text);
            Begin(std::string(append ? "file_text_open_append " : "file_text_open_write ") + name);
            if (append ? !OpenInPlace(name, Stream::TextAppend) : !OpenForWriting(name, Stream::TextWrite))
                return false;
            m_world.text[slot] = m_stream;
            End(std::string(append ? "file_text_open_append(" : "file_text_open_write(") + path + ")",
                std::to_string(slot));
            return true;
        }
        case 2: // a text slot opened for reading
        {
            if (OpenCount() >= kMaxSlots) return false;
            const int slot = FreeSlot(m_world.text);
            Begin("file_text_open_read " + name);
            if (exists)
            {
                Stream s{Stream::TextRead};
                s.inode = m_world.names[name];
                s.snapshot = m_world.inodes[s.inode].bytes;
                m_world.text[slot] = s;
            }
            End("file_text_open_read(" + path + ")", exists ? std::to_string(slot) : "-1");
            return true;
        }
        case 3: // a text slot writes
        case 4:
        {
            if (texts.empty()) return false;
            const int slot = texts[Pick(static_cast<int>(texts.size()))];
            Stream& s = m_world.text[slot];
            if (s.kind == Stream::TextRead)
            {
                const bool line = Pick(2) == 1;
                Begin(std::string(line ? "file_text_readln " : "file_text_read_string ") +
                      std::to_string(slot));
                const size_t end = s.snapshot.find('\n', s.pos);
                std::string got = s.snapshot.substr(std::min(s.pos, s.snapshot.size()),
                                                    end == std::string::npos ? std::string::npos
                                                                             : end - s.pos + (line ? 1 : 0));
                s.pos += got.size(); // (read_string stops before the line's end)
                std::replace(got.begin(), got.end(), '\n', '/');
                End(std::string("string_replace_all(") +
                        (line ? "file_text_readln(" : "file_text_read_string(") + std::to_string(slot) +
                        "), chr(10), \"/\")",
                    got);
                return true;
            }
            if (Pick(3) == 0)
            {
                Begin("file_text_writeln " + std::to_string(slot));
                m_world.Write(s, "\n");
                End("file_text_writeln(" + std::to_string(slot) + ")", "", false);
                return true;
            }
            const std::string token = Token(2 + static_cast<size_t>(Pick(6)));
            Begin("file_text_write_string " + std::to_string(slot) + " " + token);
            m_world.Write(s, token);
            m_world.HandOver(s);
            End("file_text_write_string(" + std::to_string(slot) + ", \"" + token + "\")", "", false);
            return true;
        }
        case 5: // a text slot closes
        {
            if (texts.empty()) return false;
            const int slot = texts[Pick(static_cast<int>(texts.size()))];
            Begin("file_text_close " + std::to_string(slot));
            CloseStream(m_world.text[slot]);
            m_world.text.erase(slot);
            End("file_text_close(" + std::to_string(slot) + ")", "", false);
            return true;
        }
        case 6: // a binary slot opens
        {
            if (OpenCount() >= kMaxSlots) return false;
            const int mode = Pick(3), slot = FreeSlot(m_world.bin);
            Begin("file_bin_open " + name + " " + std::to_string(mode));
            bool opened = true;
            if (mode == 0)
            {
                opened = exists;
                if (exists)
                {
                    Stream s{Stream::BinRead};
                    s.inode = m_world.names[name];
                    s.snapshot = m_world.inodes[s.inode].bytes;
                    m_stream = s;
                }
            }
            else if (mode == 1 ? !OpenForWriting(name, Stream::BinWrite)
                               : !OpenInPlace(name, Stream::BinBoth))
                return false;
            if (opened) m_world.bin[slot] = m_stream;
            End("file_bin_open(" + path + ", " + std::to_string(mode) + ")",
                opened ? std::to_string(slot) : "-1");
            return true;
        }
        case 7: // a binary slot writes or reads a byte
        case 8:
        {
            if (bins.empty()) return false;
            const int slot = bins[Pick(static_cast<int>(bins.size()))];
            Stream& s = m_world.bin[slot];
            const std::string id = std::to_string(slot);
            if (s.kind == Stream::BinRead || (s.kind == Stream::BinBoth && !s.shared && Pick(2) == 0))
            {
                Begin("file_bin_read_byte " + id);
                int got = -1;
                if (s.kind == Stream::BinRead)
                {
                    if (s.pos < s.snapshot.size()) got = static_cast<unsigned char>(s.snapshot[s.pos++]);
                }
                else
                {
                    if (s.last == 'w') m_world.Seek(s);
                    s.last = 'r';
                    if (!s.ahead && !s.eof)
                    {
                        s.ahead = m_world.inodes[s.inode].bytes.substr(
                            std::min(s.pos, m_world.inodes[s.inode].bytes.size()));
                        s.aheadAt = s.pos;
                    }
                    if (!s.eof && s.pos - s.aheadAt < s.ahead->size())
                        got = static_cast<unsigned char>((*s.ahead)[s.pos++ - s.aheadAt]);
                    else
                        s.eof = true;
                }
                End("file_bin_read_byte(" + id + ")", std::to_string(got < 0 ? 0 : got));
                return true;
            }
            if (s.kind == Stream::BinBoth && s.shared) return false;
            const char byte = static_cast<char>('A' + Pick(26));
            Begin("file_bin_write_byte " + id + " " + std::string(1, byte));
            if (s.last == 'r') m_world.Seek(s);
            s.last = 'w';
            m_world.Write(s, std::string(1, byte));
            End("file_bin_write_byte(" + id + ", " + std::to_string(static_cast<int>(byte)) + ")", "", false);
            return true;
        }
        case 9: // a binary slot's size, or a seek
        {
            if (bins.empty()) return false;
            const int slot = bins[Pick(static_cast<int>(bins.size()))];
            Stream& s = m_world.bin[slot];
            if (s.kind == Stream::BinRead) return false;
            const std::string id = std::to_string(slot);
            if (Pick(2) == 0)
            {
                Begin("file_bin_size " + id);
                m_world.Seek(s);
                s.last = 0;
                End("file_bin_size(" + id + ")", std::to_string(m_world.inodes[s.inode].bytes.size()));
                return true;
            }
            if (s.kind != Stream::BinBoth) return false;
            const size_t to =
                static_cast<size_t>(Pick(static_cast<int>(m_world.inodes[s.inode].bytes.size()) + 1));
            Begin("file_bin_seek " + id + " " + std::to_string(to));
            m_world.Seek(s);
            s.last = 0;
            s.pos = to;
            End("file_bin_seek(" + id + ", " + std::to_string(to) + ")", "", false);
            return true;
        }
        case 10: // a binary slot closes
        {
            if (bins.empty()) return false;
            const int slot = bins[Pick(static_cast<int>(bins.size()))];
            Begin("file_bin_close " + std::to_string(slot));
            CloseStream(m_world.bin[slot]);
            m_world.bin.erase(slot);
            End("file_bin_close(" + std::to_string(slot) + ")", "", false);
            return true;
        }
        case 11: // the legacy file
        {
            if (!m_world.legacy)
            {
                if (OpenCount() >= kMaxSlots) return false;
                const bool append = Pick(2) == 1;
                Begin(std::string(append ? "file_open_append " : "file_open_write ") + name);
                if (append ? !OpenInPlace(name, Stream::LegacyAppend)
                           : !OpenForWriting(name, Stream::LegacyWrite))
                    return false;
                m_world.legacy = m_stream;
                End(std::string(append ? "file_open_append(" : "file_open_write(") + path + ")", "", false);
                return true;
            }
            if (Pick(3) == 0)
            {
                Begin("file_close");
                CloseStream(*m_world.legacy);
                m_world.legacy.reset();
                End("file_close()", "", false);
                return true;
            }
            const std::string token =
                Pick(3) == 0 ? std::string("\n") : Token(2 + static_cast<size_t>(Pick(4)));
            Begin("file_write_string " + Shown(token));
            m_world.Write(*m_world.legacy, token);
            End(token == "\n" ? std::string("file_writeln()") : "file_write_string(\"" + token + "\")", "",
                false);
            return true;
        }
        case 12: // a whole-file save of a buffer, now or at the step's end
        case 13:
        {
            const std::string token = Token(3 + static_cast<size_t>(Pick(8)));
            std::string fill = "b = buffer_create(" + std::to_string(token.size()) + ", 0, 1);";
            for (char c : token)
                fill += "buffer_write(b, 1, " + std::to_string(static_cast<int>(c)) + ");";
            if (Pick(3) == 0)
            {
                for (const auto& waiting : m_world.async)
                    if (waiting.first == name && !kTwoAsyncSavesOfANameInAStep) return false;
                Begin("buffer_save_async " + name + " " + token);
                m_world.async.push_back({name, token});
                // (in a group named as the folder: an async save's file is in its group's folder)
                End("buffer_async_group_end() >= 0", "1", true,
                    fill + "buffer_async_group_begin(\"" + m_folder + "\"); buffer_save_async(b, \"" + name +
                        "\", 0, " + std::to_string(token.size()) + ");");
                return true;
            }
            Begin("buffer_save " + name + " " + token);
            Save(name, token);
            End("buffer_save(b, " + path + ")", "0", true, fill, "buffer_delete(b);");
            return true;
        }
        case 14: // a copy
        {
            const std::string to = Name();
            if (to == name) return false;
            Begin("file_copy " + name + " " + to);
            if (exists) Save(to, m_world.inodes[m_world.names[name]].bytes);
            End("file_copy(" + path + ", " + Path(to) + ")", exists ? "0" : "-1");
            return true;
        }
        case 15: // a delete or a rename
        {
            const std::string to = Name();
            if (Pick(2) == 0)
            {
                Begin("file_delete " + name);
                if (exists)
                {
                    SettleName(name);
                    m_world.names.erase(name);
                }
                End("file_delete(" + path + ")", exists ? "1" : "0");
                return true;
            }
            if (to == name) return false;
            Begin("file_rename " + name + " " + to);
            if (exists)
            {
                SettleName(name);
                SettleName(to);
                m_world.names[to] = m_world.names[name];
                m_world.names.erase(name);
            }
            End("file_rename(" + path + ", " + Path(to) + ")", exists ? "1" : "0");
            return true;
        }
        default: // is it there?
            Begin("file_exists " + name);
            End("file_exists(" + path + ")", exists ? "1" : "0");
            return true;
    }
}

// The step ends (the next step's first line says so): the saves waiting are
// written, what the slots' streams hold is handed over, and the writing slots
// opened in the step put their files on the disk.
void Generator::EndStep()
{
    Begin("the step's end");
    for (const auto& [name, bytes] : m_world.async)
        Save(name, bytes);
    m_world.async.clear();
    HandOverAll();
    while (!m_world.guards.empty())
        Settle(m_world.guards.begin()->first);
    End("<step>", "", false);
}

// The game ends: its last step ends, then its slots are closed (the binary
// ones, then the legacy file, then the text ones) and their files synced.
void Generator::GameEnd()
{
    Begin("the game's end");
    // (the last step ends first: what the streams hold is handed over, and
    // its writing slots' files go on the disk)
    HandOverAll();
    while (!m_world.guards.empty())
        Settle(m_world.guards.begin()->first);
    for (auto& [slot, s] : m_world.bin)
        CloseStream(s);
    if (m_world.legacy) CloseStream(*m_world.legacy);
    for (auto& [slot, s] : m_world.text)
        CloseStream(s);
    m_world.bin.clear();
    m_world.text.clear();
    m_world.legacy.reset();
    while (!m_world.guards.empty())
        Settle(m_world.guards.begin()->first);
    Mark();
    m_call.code = "<end>";
    m_call.expected = "";
    m_seq.calls.push_back(m_call);
}
} // namespace

namespace
{
// The game that plays the sequence: a step's calls in each step (a step's
// end said by the next step's first line), then the game's end.
std::vector<uint8_t> SequenceGame(const Sequence& seq)
{
    std::vector<std::string> steps(1);
    for (const Call& c : seq.calls)
    {
        if (c.code == "<end>") break;
        if (c.code.rfind("<step>;", 0) == 0)
        {
            steps.push_back(c.code.substr(7));
            continue;
        }
        steps.back() += c.code;
    }
    std::string step;
    for (size_t i = 0; i < steps.size(); ++i)
        step += "if (st == " + std::to_string(i) + ") {" + steps[i] +
                (i + 1 == steps.size() ? "game_end();" : "") + "}\n";
    ObjectSource o;
    o.name = "obj_sequence";
    o.events = {{0, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
                 "show_debug_message('begin'); st = 0;"},
                {3, 0, step + "st += 1;"}};
    return BuildGameOrFail(OneRoomGame({o}, 1000));
}

// What each name (f0.. and the second names L0, L1) may hold once the start
// after the run has run: the bytes of the names the run may have left.
using Allowed = std::map<std::string, std::set<std::string>>;

// The names a sequence plays with.
std::vector<std::string> AllNames()
{
    std::vector<std::string> all;
    for (int k = 0; k < kNames; ++k)
        all.push_back("f" + std::to_string(k));
    for (int k = 0; k < kLinked; ++k)
        all.push_back("L" + std::to_string(k));
    return all;
}

// A sequence played in one folder of the save area (the second names beside
// the save area), waiting for the start that checks it.
struct Played
{
    Sequence seq;
    std::string folder, save, links;
    Allowed allowed;
    std::string story; // where it was killed
    // With statx answering as a kernel before 6.8, a start cannot tell a copy
    // over the run's file from what the run left: it may keep the old save
    // beside it ("NAME.zentravik-old"), with the bytes a save under way guarded.
    bool oldKernel = false;
    Allowed besides;
};

std::string LinkPath(const Played& p, const std::string& name)
{
    return p.links + "/" + p.folder + "_" + name;
}

std::string NamePath(const Played& p, const std::string& name)
{
    return name[0] == 'L' ? LinkPath(p, name) : p.save + "/" + name;
}

// The files as the sequence finds them.
void PutFilesBefore(const Played& p)
{
    fs::remove_all(p.save);
    fs::create_directories(p.save);
    fs::create_directories(p.links);
    for (const std::string& name : AllNames())
    {
        fs::remove(LinkPath(p, name));
        fs::remove(LinkPath(p, "X" + name.substr(1)));
    }
    for (const auto& [name, bytes] : p.seq.before)
        if (name[0] == 'f') WriteFile(NamePath(p, name), bytes);
    for (const auto& [name, bytes] : p.seq.before)
        if (name[0] == 'L') fs::create_hard_link(p.save + "/f" + name.substr(1), LinkPath(p, name));
}

// Checks what the run printed against the model and works out what each name
// may hold (the states of the call under way when it was killed); the
// player's acts then made on the disk and in what is allowed.
void Settle(Played& p, const RunResult& r, const std::string& ptmp)
{
    const bool killed = r.exitCode == 128 + SIGKILL;
    ASSERT_TRUE(killed || r.exitCode == 0) << r.exitCode << "\n" << r.console << p.seq.Describe();
    std::istringstream in(r.output);
    std::string line;
    bool begun = false;
    size_t done = 0;
    while (std::getline(in, line))
    {
        if (line == "begin") begun = true;
        const size_t space = line.find(' ');
        if (!begun || space == std::string::npos || line.find_first_not_of("0123456789") != space ||
            line.substr(0, space) != std::to_string(done))
            continue;
        ASSERT_LT(done, p.seq.calls.size()) << r.output;
        EXPECT_EQ(line.substr(space + 1), p.seq.calls[done].expected)
            << "call " << done << " gave another result\n"
            << p.seq.Describe() << r.console;
        ++done;
    }
    ASSERT_TRUE(begun) << r.console << p.seq.Describe();
    const size_t last = p.seq.calls.size() - 1; // the game's end
    ASSERT_TRUE(killed || done == last) << r.output << p.seq.Describe();
    const Call& under = p.seq.calls[killed ? std::min(done, last) : last];
    p.story = killed ? "killed in call " + std::to_string(std::min(done, last)) + " (" + under.what + ")"
                     : "not killed";
    const std::vector<Snapshot> states = killed ? under.states : std::vector<Snapshot>{under.states.back()};
    p.allowed.clear();
    for (const std::string& name : AllNames())
        for (const Snapshot& s : states)
        {
            const auto at = s.find(name);
            p.allowed[name].insert(at == s.end() ? kMissing : at->second.bytes);
        }
    // The player's acts, on the disk, and what the start must leave of them.
    std::vector<PlayerAct> made;
    for (const PlayerAct& act : p.seq.player)
    {
        const std::string path = NamePath(p, act.name);
        std::set<std::string>& allowed = p.allowed[act.name];
        struct stat before
        {
        };
        const bool was = ::stat(path.c_str(), &before) == 0;
        std::vector<std::string> sharing; // second names of the same file
        for (int k = 0; k < kLinked; ++k)
        {
            struct stat link
            {
            };
            const std::string l = "L" + std::to_string(k);
            if (was && ::stat(LinkPath(p, l).c_str(), &link) == 0 && link.st_ino == before.st_ino &&
                link.st_dev == before.st_dev)
                sharing.push_back(l);
        }
        const bool metadata = act.kind >= PlayerAct::Touch;
        // (one name of a file of two names that a save writes in place, the
        // other name keeps what the run left in it: only that name comes back)
        if (!sharing.empty() && !kPlayerActsOnAFileOfTwoNames && !metadata) continue;
        // (metadata of a file that is there; the bytes stay, and so does what the start may leave)
        if (metadata && !was) continue;
        if (act.kind == PlayerAct::SetAttribute && ::setxattr(path.c_str(), "user.synced", "1", 1, 0) != 0) continue;
        if (act.kind == PlayerAct::Link)
        {
            std::error_code ec;
            fs::create_hard_link(path, LinkPath(p, "X" + act.name.substr(1)), ec);
            if (ec) continue;
        }
        made.push_back(act);
        switch (act.kind)
        {
            case PlayerAct::Touch:
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
                break;
            case PlayerAct::Chmod:
                ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
                break;
            case PlayerAct::SetAttribute:
            case PlayerAct::Link:
                break;
            case PlayerAct::RenameOver:
                WriteFile(ptmp, act.bytes);
                fs::rename(ptmp, path);
                allowed = {act.bytes};
                break;
            case PlayerAct::Remove:
            {
                fs::remove(path);
                std::set<std::string> left;
                for (const Snapshot& s : states)
                {
                    const auto at = s.find(act.name);
                    left.insert(at != s.end() && at->second.guarded ? at->second.bytes : kMissing);
                }
                allowed = left;
                break;
            }
            case PlayerAct::CopyOver:
                WriteFile(path, act.bytes);
                for (const Snapshot& s : states)
                {
                    const auto at = s.find(act.name);
                    if (p.oldKernel && at != s.end() && at->second.guarded && at->second.bytes != kMissing)
                        p.besides[act.name + ".zentravik-old"].insert(at->second.bytes);
                }
                allowed = {act.bytes};
                for (const std::string& l : sharing)
                    p.allowed[l] = {act.bytes};
                break;
            case PlayerAct::RemoveAndWrite:
                fs::remove(path);
                WriteFile(path, act.bytes);
                allowed = {act.bytes};
                break;
        }
    }
    p.seq.player = made;
}

// After the start: every name holds what is allowed, and nothing else is in the folder.
void Check(const Played& p)
{
    std::vector<std::string> tree;
    for (const std::string& name : AllNames())
    {
        const std::string bytes = ReadFile(NamePath(p, name));
        const std::set<std::string>& allowed = p.allowed.at(name);
        if (allowed.count(bytes) == 0)
        {
            std::string may;
            for (const std::string& a : allowed)
                may += " \"" + Shown(a) + "\"";
            ADD_FAILURE() << name << " holds \"" << Shown(bytes) << "\", allowed:" << may << "\n"
                          << p.story << "\n"
                          << p.seq.Describe();
        }
        if (name[0] == 'f' && bytes != kMissing) tree.push_back(name);
    }
    // (a second name the player linked to a file holds what its first holds)
    for (const PlayerAct& act : p.seq.player)
    {
        const std::string bytes = ReadFile(NamePath(p, act.name));
        if (act.kind == PlayerAct::Link && bytes != kMissing)
        {
            EXPECT_EQ(ReadFile(LinkPath(p, "X" + act.name.substr(1))), bytes)
                << act.name << "'s second name\n"
                << p.story << "\n"
                << p.seq.Describe();
        }
    }
    for (const auto& [name, may] : p.besides)
        if (may.count(ReadFile(p.save + "/" + name)) != 0) tree.push_back(name);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(Tree(p.save), tree) << p.story << "\n" << p.seq.Describe();
}
} // namespace

// The seeds of sequences that once failed, with the kill that showed it:
// the call and the system call in it (counted from the line the call before
// it printed; index 0: the kill KillPoint draws).
struct FailedSeed
{
    uint64_t seed;
    size_t at;
    int index;
};
constexpr FailedSeed kFailedSeeds[] = {
    {1418869904, 1, 14}, // a player's copy at a name a writing open's kill left empty, on the new file's number
    {1479406780, 3, 17}, // a file written anew on the number of a held file a writing open emptied
    {410447712, 0, 0},   // a copy over a file of two names on a kernel before 6.8: the old save kept beside it
    {1067147594, 7, 15}, // a player's copy over a held new file that a copy in place was cut in
    {4150038768, 0, 0},  // two slots on one file whose streams the step's end hands over
};

// Statx answers as a kernel before 6.8 does (no unique mount number) in a
// third of the sequences.
bool OldKernel(uint64_t seed)
{
    return (seed >> 3) % 3 == 0;
}

// The kinds of call a kill is aimed at, and how many of the system calls
// that may change a file each is given kills at (counted from the line the
// call before it printed: a kill past a call's last lands in a later one).
struct KillKind
{
    const char* what; // the call's description up to its name (file_bin_open: with its mode)
    int calls;
};
constexpr KillKind kKillKinds[] = {
    {"file_text_open_write ", 16}, {"file_text_open_append ", 12}, {"file_text_write_string ", 6},
    {"file_text_writeln ", 6},     {"file_text_close ", 12},       {"file_bin_open 1", 16},
    {"file_bin_open 2", 12},       {"file_bin_write_byte ", 6},   {"file_bin_size ", 6},
    {"file_bin_seek ", 4},         {"file_bin_close ", 12},        {"file_open_write ", 16},
    {"file_open_append ", 12},     {"file_write_string ", 6},     {"file_close", 12},
    {"buffer_save ", 16},          {"buffer_save_async ", 4},     {"file_copy ", 16},
    {"file_delete ", 12},          {"file_rename ", 12},           {"the step's end", 16},
    {"file_text_open_read ", 2},   {"file_exists ", 2},
};

// The kill of a sequence: the call (its index) and the system call in it.
// The seed picks a (kind of call, system call) pair, and consecutive seeds
// the pairs after it, so that consecutive sequences reach every system call
// of every kind of call in turn; a sequence without a call of that kind
// takes the next pair it has. A seed that once failed keeps its kill.
std::pair<size_t, int> KillPoint(const Sequence& seq)
{
    for (const FailedSeed& f : kFailedSeeds)
        if (f.seed == seq.seed && f.index != 0) return {f.at, f.index};
    std::vector<std::pair<size_t, int>> pairs; // (kind, system call)
    for (size_t k = 0; k < std::size(kKillKinds); ++k)
        for (int i = 1; i <= kKillKinds[k].calls; ++i)
            pairs.push_back({k, i});
    const auto matches = [&](const Call& c, size_t kind)
    {
        const std::string what = kKillKinds[kind].what;
        if (what == "file_bin_open 1" || what == "file_bin_open 2")
            return c.what.rfind("file_bin_open ", 0) == 0 && c.what.back() == what.back();
        return c.what.rfind(what, 0) == 0;
    };
    for (size_t n = 0; n < pairs.size(); ++n)
    {
        const auto [kind, index] = pairs[(seq.seed + n) % pairs.size()];
        std::vector<size_t> at;
        for (size_t c = 0; c + 1 < seq.calls.size(); ++c)
            if (matches(seq.calls[c], kind)) at.push_back(c);
        if (!at.empty()) return {at[(seq.seed / pairs.size()) % at.size()], index};
    }
    return {0, 1};
}

// Sequences of the game's file calls over six files (two of them with a
// second name), each killed before a system call that may change a file (see
// KillPoint), the player's renames over a save, removals, copies and changes
// of metadata made, then a start: each call gave what the model says, and
// each file holds its bytes before the call under way or after it. Each run
// also starts after the last one's kill: the sequences take turns in two
// folders of the save area, those of each kernel's answers in a row.
TEST(FilesSequencesGame, AKillAnywhereInASequenceOfFileCallsLeavesWhatTheCallsAllow)
{
    int count = 38;
    if (const char* n = std::getenv("ZK_SEQUENCES")) count = std::atoi(n);
    std::vector<uint64_t> seeds;
    if (const char* only = std::getenv("ZK_SEQUENCE_SEED"))
        seeds = {std::strtoull(only, nullptr, 10)};
    else
    {
        for (const FailedSeed& f : kFailedSeeds)
            seeds.push_back(f.seed);
        const uint64_t first = std::random_device()();
        for (int i = 0; i < count; ++i)
            seeds.push_back(first + static_cast<uint64_t>(i));
    }
    std::stable_partition(seeds.begin(), seeds.end(), OldKernel);
    TempDir dir;
    const std::string save = SaveArea(dir);
    fs::create_directories(dir.Path() + "/tmp");
    const auto environment = [&](uint64_t seed)
    {
        std::map<std::string, std::string> e = {{"TEMP", dir.Path() + "/tmp"},
                                                {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
        if (!OldKernel(seed)) return e;
        e["LD_PRELOAD"] = ZK_FILEFAULTS;
        e["ZK_FAULTS_KERNEL_6_1"] = "1";
        return e;
    };
    std::optional<Played> waiting; // the last run's sequence, checked after the next start
    // (the start after the last run, on the kernel that run had)
    const auto checkWaiting = [&]()
    {
        RunOptions check;
        check.extraArgs = {"check"};
        check.environment = environment(waiting->seq.seed);
        check.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        ExpectCleanExit(RunGameIn(dir, SequenceGame(waiting->seq), check));
        Check(*waiting);
        waiting.reset();
    };
    for (size_t i = 0; i < seeds.size() && !HasFailure(); ++i)
    {
        if (waiting && OldKernel(waiting->seq.seed) != OldKernel(seeds[i])) checkWaiting();
        Played p;
        p.folder = i % 2 == 0 ? "a" : "b";
        p.save = save + "/" + p.folder;
        p.links = dir.Path() + "/links";
        p.seq = Generator(seeds[i], p.folder).Make();
        p.oldKernel = OldKernel(seeds[i]);
        PutFilesBefore(p);
        const auto [at, index] = KillPoint(p.seq);
        RunOptions o;
        o.launcher = {ZK_KILLTRACE, at == 0 ? "begin" : std::to_string(at - 1) + " ", std::to_string(index)};
        o.environment = environment(seeds[i]);
        fs::remove(dir.Path() + "/out.txt");
        const RunResult r = RunGameIn(dir, SequenceGame(p.seq), o);
        if (waiting) Check(*waiting);
        Settle(p, r, dir.Path() + "/player.tmp");
        waiting = p;
    }
    if (!waiting) return;
    checkWaiting();
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}

// A save of a name that held no file, made while a log opened in the same
// step: once its close returned, a kill and a start leave it (the new name's
// note lay before the log's in the run's record). The run is killed before
// its first system call that may change a file after the game said so.
TEST(FilesSequencesGame, ASaveOfANewNameClosedWhileALogIsOpenOutlivesAKill)
{
    ObjectSource o;
    o.name = "obj_save";
    o.events = {{0, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
                 "n = file_text_open_write('new.txt'); a = file_text_open_append('log.txt');"
                 "file_text_write_string(a, 'line'); file_text_write_string(n, 'made'); file_text_close(n);"
                 "show_debug_message('closed');"},
                {3, 0, "file_text_write_string(a, '+'); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    TempDir dir;
    RunOptions killed;
    killed.launcher = {ZK_KILLTRACE, "closed", "1"};
    killed.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    const RunResult r = RunGameIn(dir, game, killed);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    RunOptions check;
    check.extraArgs = {"check"};
    ExpectCleanExit(RunGameIn(dir, game, check));
    const std::string save = SaveArea(dir);
    EXPECT_EQ(ReadFile(save + "/new.txt"), "made");
    EXPECT_EQ(ReadFile(save + "/log.txt"), "line");
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}
