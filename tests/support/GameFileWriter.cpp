/*
 * Collects chunks, code entries, names and strings, then lays them out as one FORM file. The Add
 * methods write chunk data at once but leave zero words, each with a fixup, wherever a file offset
 * belongs. Build works in a fixed order, since each step needs the one before: pool the strings,
 * size the chunks, place them, link the references in the code, and write the bytes with the
 * fixups resolved. It changes no member, so a writer can be built again or extended afterwards.
 * The free functions read and patch the finished bytes.
 */
#include "support/GameFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zktest
{

uint32_t ReadU32(const std::vector<uint8_t>& v, size_t at)
{
    // The top byte is widened before the shift because a promoted int could overflow into its sign
    // bit. Reading past the end throws through at().
    return v.at(at) | v.at(at + 1) << 8 | v.at(at + 2) << 16 | (uint32_t)v.at(at + 3) << 24;
}

void WriteU32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.at(at + i) = (uint8_t)(x >> (8 * i));
}

// ---------------------------------------------------------------------------

ChunkBuilder& ChunkBuilder::U8(uint8_t v)
{
    m_data.push_back(v);
    return *this;
}
ChunkBuilder& ChunkBuilder::U16(uint16_t v)
{
    m_data.push_back((uint8_t)v);
    m_data.push_back((uint8_t)(v >> 8));
    return *this;
}
ChunkBuilder& ChunkBuilder::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_data.push_back((uint8_t)(v >> (8 * i)));
    return *this;
}
ChunkBuilder& ChunkBuilder::U64(uint64_t v)
{
    // Low word first, which keeps the whole value little-endian.
    U32((uint32_t)v);
    return U32((uint32_t)(v >> 32));
}
ChunkBuilder& ChunkBuilder::Bytes(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
    return *this;
}
ChunkBuilder& ChunkBuilder::Zeros(size_t n)
{
    m_data.insert(m_data.end(), n, 0);
    return *this;
}
ChunkBuilder& ChunkBuilder::StringRef(const std::string& text)
{
    // Pos() is taken before the placeholder is appended, so the fixup names the first byte of the
    // zero word that Build overwrites. The other reference methods rely on the same order.
    m_fixups.push_back({Pos(), Fix::String, text});
    return U32(0);
}
ChunkBuilder& ChunkBuilder::LocalRef(uint32_t posInChunk)
{
    m_fixups.push_back({Pos(), Fix::Local, {}, posInChunk});
    return U32(0);
}
uint32_t ChunkBuilder::LocalRefSlot()
{
    // The slot is the index the next fixup will get, so it must be read before LocalRef adds it.
    // Until SetLocalRef is called the word refers to the start of the chunk's data.
    uint32_t slot = (uint32_t)m_fixups.size();
    LocalRef(0);
    return slot;
}
void ChunkBuilder::SetLocalRef(uint32_t slot, uint32_t posInChunk)
{
    m_fixups.at(slot).a = posInChunk;
}
ChunkBuilder& ChunkBuilder::PageRef(uint32_t index)
{
    m_fixups.push_back({Pos(), Fix::Page, {}, index});
    return U32(0);
}
ChunkBuilder& ChunkBuilder::CodeRef(uint32_t code, uint32_t at)
{
    // Here a is the code index and b the byte offset within its bytecode; the other kinds use a
    // alone or the text.
    m_fixups.push_back({Pos(), Fix::Code, {}, code, at});
    return U32(0);
}
void ChunkBuilder::PutU32(uint32_t pos, uint32_t v)
{
    // Overwrites bytes that already exist and throws beyond them. A fixup on the same position
    // still wins, as Build applies fixups last.
    for (int i = 0; i < 4; ++i)
        m_data.at(pos + i) = (uint8_t)(v >> (8 * i));
}

// ---------------------------------------------------------------------------

ChunkBuilder& GameFileWriter::AddChunk(const std::string& tag)
{
    // The returned reference points into the m_chunks vector, so it holds only until another chunk
    // is added. Finish filling one chunk before starting the next.
    m_chunks.push_back({tag, Kind::Plain, {}});
    return m_chunks.back().data;
}

void GameFileWriter::AddRawChunk(const std::string& tag, const std::vector<uint8_t>& data)
{
    AddChunk(tag).Bytes(data.data(), data.size());
}

void GameFileWriter::AddHeader(const GameHeaderInfo& h)
{
    ChunkBuilder& c = AddChunk(h.tag);
    const int v = h.version;
    // Where the room count goes; the room indexes follow it. Version 13 with two rooms has the
    // count at 124 and needs 124 + 4 + 8 = 136 bytes.
    const uint32_t orderAt = v < 8 ? 36 : v == 10 ? 104 : v == 11 ? 112 : v == 12 ? 120 : v == 13 ? 124 : 100;
    uint32_t size = v >= 13 ? 124 : v >= 12 ? 120 : v >= 11 ? 112 : v >= 8 ? 100 : 44;
    if (!h.roomOrder.empty() || v >= 8)
        size = std::max<uint32_t>(size, orderAt + 4 + 4 * (uint32_t)h.roomOrder.size());
    c.U8(h.debugDisabled).U8(h.version).U16(0).U32(0);
    c.StringRef(h.configName).S32(h.lastInstanceId).S32(h.lastTileId).S32(h.gameId);
    c.Zeros(16).StringRef(h.gameName).Zeros(16);
    c.S32(h.width).S32(h.height).U32(h.infoFlags).Zeros(28);
    // The fields so far take 100 bytes. The rest must exist before the patches below, because
    // PutU32 cannot extend the data: the 136-byte case gets 36 zeros here.
    if (size > c.Pos()) c.Zeros(size - c.Pos());
    auto put64 = [&](uint32_t at, int64_t x)
    {
        c.PutU32(at, (uint32_t)x);
        c.PutU32(at + 4, (uint32_t)((uint64_t)x >> 32));
    };
    if (v >= 11) put64(104, h.value104);
    if (v >= 12) put64(112, h.capabilityMask);
    if (v >= 13) c.PutU32(120, (uint32_t)h.steamAppId);
    // The room order comes last: in some versions it lies over the fields above.
    if (v >= 8 || !h.roomOrder.empty())
    {
        c.PutU32(orderAt, (uint32_t)h.roomOrder.size());
        for (size_t i = 0; i < h.roomOrder.size(); ++i)
            c.PutU32(orderAt + 4 + 4 * (uint32_t)i, h.roomOrder[i]);
    }
}

void GameFileWriter::AddOneRoomHeader(GameHeaderInfo h, const GameOptionsInfo& o)
{
    // h is a copy, so the caller's room order is left alone.
    h.roomOrder = {0};
    AddHeader(h);
    AddOptions(o);
}

void GameFileWriter::AddCodeChunks()
{
    // These only mark places. The contents come from the lists as they stand at Build, so code and
    // names may still be added after this call.
    AddCODE();
    AddVARI();
    AddFUNC();
    AddSTRG();
}

void GameFileWriter::AddOptions(const GameOptionsInfo& o)
{
    ChunkBuilder& c = AddChunk("OPTN");
    if (!o.oldLayout)
    {
        c.S32(-1).S32(o.layoutVersion).U64(o.flags).S32(o.scale).S32(o.windowColour);
        c.S32(o.colourDepth).S32(o.resolution).S32(o.refresh).S32(0).S32(0).Zeros(8);
        // An empty text becomes a plain 0 offset instead of a reference to a pooled empty string.
        // The constants below follow the same rule.
        if (o.text26.empty())
            c.U32(0);
        else
            c.StringRef(o.text26);
        c.S32(o.value28);
    }
    else
    {
        // One word per option; the flag bits of the new layout give the booleans.
        auto b = [&](uint32_t bit) { c.U32((o.flags & bit) ? 1 : 0); };
        // Word order is the layout here, so these calls cannot be regrouped. With the default
        // flags, 0x10 makes the fifth word 1 and the four before it 0.
        b(0x1), b(0x2), b(0x4), b(0x8), b(0x10);
        c.S32(o.scale);
        b(0x20), b(0x40);
        c.S32(o.windowColour);
        b(0x80);
        c.S32(o.colourDepth).S32(o.resolution).S32(o.refresh);
        b(0x100);
        c.S32(0);
        b(0x200);
        // Covers the bits 0x400 to 0x4000, one word each.
        for (int i = 0; i < 5; ++i)
            b(0x400u << i);
        c.S32(0);
        b(0x8000), b(0x10000);
        c.Zeros(8);
        if (o.text26.empty())
            c.U32(0);
        else
            c.StringRef(o.text26);
        b(0x20000);
        c.S32(o.value28);
        b(0x40000);
        c.Zeros(4);
        b(0x100000), b(0x200000), b(0x400000), b(0x800000);
    }
    // Both layouts end with the same list: a count, then a name and a value offset per constant.
    c.U32((uint32_t)o.constants.size());
    for (const auto& [name, value] : o.constants)
    {
        if (name.empty())
            c.U32(0);
        else
            c.StringRef(name);
        if (value.empty())
            c.U32(0);
        else
            c.StringRef(value);
    }
}

void GameFileWriter::AddTexturePages(const std::vector<int16_t>& pages)
{
    ChunkBuilder& c = AddChunk("TPAG");
    c.U32((uint32_t)pages.size());
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < pages.size(); ++i)
        slots.push_back(c.LocalRefSlot());
    for (size_t i = 0; i < pages.size(); ++i)
    {
        c.SetLocalRef(slots[i], c.Pos());
        // 20 + 2 + 2 bytes make the 24-byte record that Build's page lookup counts on; another
        // size would misplace every PageRef past record 0.
        c.Zeros(20).U16((uint16_t)pages[i]);
        c.Zeros(2); // keeps entries word-aligned
    }
}

void GameFileWriter::AddTexturePageRecords(const std::vector<std::array<int16_t, 11>>& records)
{
    ChunkBuilder& c = AddChunk("TPAG");
    c.U32((uint32_t)records.size());
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < records.size(); ++i)
        slots.push_back(c.LocalRefSlot());
    for (size_t i = 0; i < records.size(); ++i)
    {
        c.SetLocalRef(slots[i], c.Pos());
        // Eleven 16-bit fields are 22 bytes, and the two zeros after them complete the 24-byte
        // record.
        for (int16_t field : records[i])
            c.U16((uint16_t)field);
        c.Zeros(2);
    }
}

void GameFileWriter::AddTextures(const std::vector<TextureInfo>& textures)
{
    ChunkBuilder& c = AddChunk("TXTR");
    c.U32((uint32_t)textures.size());
    // Two levels of offsets: the table points at the 8-byte entries, and each entry points at its
    // image. All entries are written before the first image, so the image slots are kept for a
    // third pass.
    std::vector<uint32_t> entrySlots, imageSlots;
    for (size_t i = 0; i < textures.size(); ++i)
        entrySlots.push_back(c.LocalRefSlot());
    for (size_t i = 0; i < textures.size(); ++i)
    {
        c.SetLocalRef(entrySlots[i], c.Pos());
        c.U32(textures[i].flags);
        if (textures[i].image.empty())
        {
            c.U32(0);
            // Marks a texture without an image, so the last loop skips it while the indexes stay
            // in step.
            imageSlots.push_back(UINT32_MAX);
        }
        else
            imageSlots.push_back(c.LocalRefSlot());
    }
    for (size_t i = 0; i < textures.size(); ++i)
        if (imageSlots[i] != UINT32_MAX)
        {
            c.SetLocalRef(imageSlots[i], c.Pos());
            c.Bytes(textures[i].image.data(), textures[i].image.size());
        }
}

void GameFileWriter::AddCODE()
{
    // The chunk's own data stay empty; Build makes the contents from the kind.
    m_chunks.push_back({"CODE", Kind::Code, {}});
}
void GameFileWriter::AddVARI()
{
    m_chunks.push_back({"VARI", Kind::Vari, {}});
}
void GameFileWriter::AddFUNC()
{
    m_chunks.push_back({"FUNC", Kind::Func, {}});
}
void GameFileWriter::AddSTRG()
{
    m_chunks.push_back({"STRG", Kind::Strg, {}});
}

uint32_t GameFileWriter::AddCode(const std::string& name, const std::vector<uint32_t>& words)
{
    m_code.emplace_back(name, words);
    return (uint32_t)m_code.size() - 1;
}

GameFileWriter::Named& GameFileWriter::NamedEntry(std::vector<Named>& list, const std::string& name)
{
    // One entry per name, in order of first mention, which is also the record order in the file.
    // References pile up in call order, and the chain follows that order rather than code
    // position.
    for (Named& n : list)
        if (n.name == name) return n;
    list.push_back({name, {}});
    return list.back();
}

void GameFileWriter::VariableRef(const std::string& name, uint32_t code, uint32_t at)
{
    NamedEntry(m_vars, name).refs.push_back({code, at});
}
void GameFileWriter::FunctionRef(const std::string& name, uint32_t code, uint32_t at)
{
    NamedEntry(m_funcs, name).refs.push_back({code, at});
}
void GameFileWriter::Variable(const std::string& name)
{
    NamedEntry(m_vars, name);
}
void GameFileWriter::Function(const std::string& name)
{
    NamedEntry(m_funcs, name);
}

uint32_t GameFileWriter::StringIndex(const std::string& text)
{
    // The pool in Build starts as a copy of m_strings, so this index is also the string's index in
    // the built table. Asking for the same text again returns the same index.
    for (size_t i = 0; i < m_strings.size(); ++i)
        if (m_strings[i] == text) return (uint32_t)i;
    m_strings.push_back(text);
    return (uint32_t)m_strings.size() - 1;
}

void GameFileWriter::Intern(std::vector<std::string>& pool, const std::string& s) const
{
    for (const std::string& p : pool)
        if (p == s) return;
    pool.push_back(s);
}

bool GameFileWriter::Has(Kind k) const
{
    for (const Chunk& c : m_chunks)
        if (c.kind == k) return true;
    return false;
}

std::vector<uint8_t> GameFileWriter::Build() const
{
    // The chunk list with the generated chunks that were not placed.
    std::vector<const Chunk*> chunks;
    for (const Chunk& c : m_chunks)
        chunks.push_back(&c);
    // Static, so the pointers put in the chunk list stay valid without touching m_chunks.
    static const Chunk kCode{"CODE", Kind::Code, {}}, kVari{"VARI", Kind::Vari, {}},
        kFunc{"FUNC", Kind::Func, {}}, kStrg{"STRG", Kind::Strg, {}};
    if (!m_code.empty() && !Has(Kind::Code)) chunks.push_back(&kCode);
    if (!m_vars.empty() && !Has(Kind::Vari)) chunks.push_back(&kVari);
    if (!m_funcs.empty() && !Has(Kind::Func)) chunks.push_back(&kFunc);

    // The string pool: STRG order first, then every text any chunk refers to.
    std::vector<std::string> pool = m_strings;
    for (const Chunk* c : chunks)
        for (const auto& f : c->data.m_fixups)
            if (f.kind == ChunkBuilder::Fix::String) Intern(pool, f.text);
    for (const auto& [name, words] : m_code)
        Intern(pool, name);
    for (const Named& n : m_vars)
        Intern(pool, n.name);
    for (const Named& n : m_funcs)
        Intern(pool, n.name);
    // Can be decided only now, since names and fixups may have filled the pool although
    // StringIndex was never called.
    if (!pool.empty() && !Has(Kind::Strg)) chunks.push_back(&kStrg);

    // Sizes of the generated chunks.
    uint32_t codeSize = 4 + 4 * (uint32_t)m_code.size();
    // Each entry is a name offset, a byte length and its words. One entry of 3 words makes the
    // chunk 4 + 4 + 8 + 12 = 28 bytes.
    for (const auto& [name, words] : m_code)
        codeSize += 8 + 4 * (uint32_t)words.size();
    std::vector<uint32_t> stringRecord; // offset of each string's length word in STRG data
    uint32_t strgSize = 4 + 4 * (uint32_t)pool.size();
    for (const std::string& s : pool)
    {
        stringRecord.push_back(strgSize);
        // Length word, text and at least one NUL, rounded up to 4: "abc" takes 8 bytes, "abcd"
        // takes 12. The padding loop that writes the strings must agree with this, or all later
        // offsets are wrong.
        strgSize += (4 + (uint32_t)s.size() + 1 + 3) & ~3u;
    }
    auto sizeOf = [&](const Chunk* c) -> uint32_t
    {
        switch (c->kind)
        {
            case Kind::Code:
                return codeSize;
            case Kind::Vari:
                return 12 * (uint32_t)m_vars.size();
            case Kind::Func:
                return 12 * (uint32_t)m_funcs.size();
            case Kind::Strg:
                return strgSize;
            default:
                return (uint32_t)c->data.m_data.size();
        }
    };

    // Layout.
    std::vector<uint32_t> dataAt;
    // The first chunk header follows the 8 bytes of FORM and its size. Chunk data therefore never
    // start at 0, which lets codeAt == 0 mean that there is no CODE chunk.
    uint32_t at = 8, codeAt = 0, strgAt = 0;
    for (const Chunk* c : chunks)
    {
        dataAt.push_back(at + 8);
        if (c->kind == Kind::Code) codeAt = at + 8;
        if (c->kind == Kind::Strg) strgAt = at + 8;
        at += 8 + sizeOf(c);
    }
    auto stringOffset = [&](const std::string& s) -> uint32_t
    {
        // The + 4 steps over the length word to the first character.
        for (size_t i = 0; i < pool.size(); ++i)
            if (pool[i] == s) return strgAt + stringRecord[i] + 4;
        throw std::logic_error("string not pooled");
    };
    // Records of the TPAG chunk: a count, the offsets, then 24-byte records.
    auto pageOffset = [&](uint32_t index) -> uint32_t
    {
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i]->tag == "TPAG" && chunks[i]->data.m_data.size() >= 4)
            {
                // The count is read back from the chunk's own data. With 3 records, index 2 lies 4
                // + 12 + 48 = 64 bytes into the data. An index past the count leaves the loop and
                // throws.
                const uint32_t n = ReadU32(chunks[i]->data.m_data, 0);
                if (index >= n) break;
                return dataAt[i] + 4 + 4 * n + 24 * index;
            }
        throw std::logic_error("reference to a missing texture page");
    };
    std::vector<uint32_t> bytecodeAt; // file offset of each entry's bytecode
    {
        uint32_t e = codeAt + 4 + 4 * (uint32_t)m_code.size();
        for (const auto& [name, words] : m_code)
        {
            // Skips the name offset and the length, so references count from the first instruction
            // word.
            bytecodeAt.push_back(e + 8);
            e += 8 + 4 * (uint32_t)words.size();
        }
    }
    auto codeOffset = [&](uint32_t code, uint32_t offset) -> uint32_t
    {
        if (codeAt == 0 || code >= bytecodeAt.size())
            throw std::logic_error("reference to a missing code entry");
        return bytecodeAt[code] + offset;
    };

    // Bytecode with the reference chains written into the operand words.
    std::vector<std::vector<uint32_t>> code;
    // Linked in a copy, so m_code keeps the words as they were given.
    for (const auto& [name, words] : m_code)
        code.push_back(words);
    auto chain = [&](const std::vector<Named>& list, bool whole)
    {
        for (const Named& n : list)
            for (size_t i = 0; i < n.refs.size(); ++i)
            {
                const Ref& r = n.refs[i];
                // The reference names the instruction word, and the word after it is patched, so
                // that one must exist too.
                if (r.code >= code.size() || r.at % 4 != 0 || r.at / 4 + 1 >= code[r.code].size())
                    throw std::logic_error("reference outside its code entry");
                int64_t next = i + 1 < n.refs.size() ? codeOffset(n.refs[i + 1].code, n.refs[i + 1].at) : 0;
                // Measured between instruction words, not operands. References at bytes 0 and 16
                // of one entry store 16 in the first operand, and the last in the chain stores 0.
                // Across entries the distance includes the 8-byte entry header between them.
                int64_t distance = i + 1 < n.refs.size() ? next - codeOffset(r.code, r.at) : 0;
                uint32_t& w = code[r.code][r.at / 4 + 1];
                // Functions take the whole word. Variables keep the top three bits given to
                // AddCode and use the low 29 for the distance, so a step back of 8 is stored as
                // 0x1FFFFFF8.
                w = whole ? (uint32_t)distance : (w & 0xE0000000u) | ((uint32_t)distance & 0x1FFFFFFFu);
            }
    };
    chain(m_vars, false);
    chain(m_funcs, true);

    std::vector<uint8_t> out;
    auto put = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    };
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    // The container size leaves out its own 8-byte header.
    put(at - 8);
    for (size_t k = 0; k < chunks.size(); ++k)
    {
        const Chunk* c = chunks[k];
        std::string tag = c->tag;
        // A tag fills exactly four bytes: shorter ones get spaces, longer ones are cut.
        tag.resize(4, ' ');
        out.insert(out.end(), tag.begin(), tag.end());
        put(sizeOf(c));
        size_t start = out.size();
        switch (c->kind)
        {
            case Kind::Code:
            {
                put((uint32_t)m_code.size());
                for (uint32_t i = 0; i < m_code.size(); ++i)
                    put(bytecodeAt[i] - 8);
                for (uint32_t i = 0; i < m_code.size(); ++i)
                {
                    put(stringOffset(m_code[i].first));
                    put(4 * (uint32_t)code[i].size());
                    for (uint32_t w : code[i])
                        put(w);
                }
                break;
            }
            case Kind::Vari:
            case Kind::Func:
                for (const Named& n : c->kind == Kind::Vari ? m_vars : m_funcs)
                {
                    put(stringOffset(n.name));
                    put((uint32_t)n.refs.size());
                    // The chain's entry point: the first reference, from which the distances lead
                    // on. A name without references stores 0.
                    put(n.refs.empty() ? 0 : codeOffset(n.refs[0].code, n.refs[0].at));
                }
                break;
            case Kind::Strg:
                put((uint32_t)pool.size());
                for (uint32_t r : stringRecord)
                    put(strgAt + r);
                for (const std::string& s : pool)
                {
                    put((uint32_t)s.size());
                    out.insert(out.end(), s.begin(), s.end());
                    // Runs at least once, so a text that already ends on a word boundary still
                    // gets its NUL, then three more.
                    do
                        out.push_back(0);
                    while ((out.size() - start) % 4 != 0);
                }
                break;
            case Kind::Plain:
            {
                // Patched in a copy, so the chunk keeps its placeholders. Fixups replace words
                // without changing the size, and the layout computed above stays true.
                std::vector<uint8_t> data = c->data.m_data;
                for (const auto& f : c->data.m_fixups)
                {
                    uint32_t v = f.kind == ChunkBuilder::Fix::String  ? stringOffset(f.text)
                                 : f.kind == ChunkBuilder::Fix::Local ? dataAt[k] + f.a
                                 : f.kind == ChunkBuilder::Fix::Page  ? pageOffset(f.a)
                                                                      : codeOffset(f.a, f.b);
                    WriteU32(data, f.pos, v);
                }
                out.insert(out.end(), data.begin(), data.end());
                break;
            }
        }
    }
    return out;
}

bool GameFileWriter::WriteTo(const std::string& path) const
{
    // Built before the file is opened, so a bad reference throws without creating or emptying the
    // file.
    std::vector<uint8_t> bytes = Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write, and a
    // failure while flushing also gives false.
    return std::fclose(f) == 0 && ok;
}

} // namespace zktest

namespace zktest
{
bool FindChunk(const std::vector<uint8_t>& file, const std::string& tag, uint32_t* offset, uint32_t* size)
{
    size_t at = 8;
    while (at + 8 <= file.size())
    {
        uint32_t n = ReadU32(file, at + 4);
        // Compares four bytes, so a short tag must be passed with its padding spaces. On a miss
        // the size word leads to the next header, and the outputs stay untouched if nothing
        // matches.
        if (std::memcmp(&file[at], tag.data(), 4) == 0)
        {
            *offset = (uint32_t)at + 8;
            *size = n;
            return true;
        }
        at += 8 + (size_t)n;
    }
    return false;
}
} // namespace zktest
