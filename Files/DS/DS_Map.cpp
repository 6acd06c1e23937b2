/*
 * Implements a hash map whose iteration order depends on buckets, not on how many chains are in
 * use. A key's hash selects a bucket, and each chain covers a contiguous range of buckets, sorted
 * by bucket and then by insertion. Append is the one place that links a node, calling Grow when
 * chains get long; TakeAll empties the chains for Clear, Copy and ReadText. Nested structures
 * named by marked values are destroyed only by Clear, while other removals strip the marks and
 * free plain values. The DsMap functions reach maps by index through the shared table g_DsMaps.
 */
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Stripping the marks makes both parts plain values to free, so a structure named by the value
// survives; Clear destroys such structures before coming here.
void ReleaseEntry(DsMapEntry* e)
{
    e->key.kind &= VALUE_KIND_MASK;
    e->value.kind &= VALUE_KIND_MASK;
    Value_Free(&e->key);
    Value_Free(&e->value);
}

// The match of FindNext/FindPrevious: kinds equal, reals exactly, texts byte-wise.
bool WalkMatch(const SValue* entryKey, const SValue* key)
{
    // Only the entry's marks are masked off; a search key that carries a mark matches no entry.
    if ((entryKey->kind & VALUE_KIND_MASK) != key->kind) return false;
    if (key->kind == VALUE_REAL) return entryKey->val == key->val;
    if (key->kind == VALUE_STRING)
    {
        // A null string pointer counts as an empty text, as it does in Hash.
        const char* a = entryKey->str != nullptr ? entryKey->str : "";
        const char* b = key->str != nullptr ? key->str : "";
        return std::strcmp(a, b) == 0;
    }
    return Value_Equal(entryKey, key);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits per byte, so "Ab" becomes 4162. Colons and commas inside a text therefore cannot be
// mistaken for field separators.
void AppendHexText(std::string& out, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (text == nullptr) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    {
        out += kHex[*p >> 4];
        out += kHex[*p & 15];
    }
}

// Writes the 64 bits from the highest byte down and stops once only zeros remain. The real 1.0 is
// 3FF0000000000000 in hex and becomes 3FF0; 0.0 becomes an empty field.
void AppendHexPayload(std::string& out, const SValue* v)
{
    static const char kHex[] = "0123456789ABCDEF";
    uint64_t bits = static_cast<uint64_t>(v->v64);
    for (int shift = 56; shift >= 0 && bits != 0; shift -= 8)
    {
        uint8_t b = static_cast<uint8_t>(bits >> 56);
        out += kHex[b >> 4];
        out += kHex[b & 15];
        bits <<= 8;
    }
}

bool IsFieldEnd(char c)
{
    return c == ':' || c == ',' || c == '\0';
}

// Decodes one field of the map text form at `p` into `out`; false when damaged.
bool ReadField(const char*& p, bool isString, SValue* out)
{
    // The scan leaves p on the separator, even when the field then proves damaged; the caller
    // checks which separator it is.
    const char* start = p;
    while (!IsFieldEnd(*p)) ++p;
    size_t len = static_cast<size_t>(p - start);
    for (size_t i = 0; i < len; ++i)
        if (HexDigit(start[i]) < 0) return false;
    if (isString)
    {
        size_t n = len / 2; // an odd last digit is dropped
        char* text = static_cast<char*>(ZK_ALLOC(n + 1));
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(HexDigit(start[2 * i]) * 16 + HexDigit(start[2 * i + 1]));
        text[n] = '\0';
        // Hands the buffer over to out, so it is not freed here.
        Value_SetStringOwned(out, text);
        return true;
    }
    // Sixteen digits fill the 64 bits; a longer field cannot be a number.
    if (len > 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
    {
        uint64_t byte = static_cast<uint64_t>(HexDigit(start[i]) * 16 + HexDigit(start[i + 1]));
        // Restores the bytes from the top, the trailing zeros being implied. For 3FF0, 3F is
        // shifted by 56 and F0 by 48, giving the bits of 1.0.
        bits |= byte << (56 - 4 * i);
    }
    // A last unpaired digit fills the upper half of its byte: in 3FF the final F is shifted by 52,
    // again giving 1.0. An empty field leaves 0.
    if (len % 2 == 1) bits |= static_cast<uint64_t>(HexDigit(start[len - 1])) << (60 - 4 * (len - 1));
    out->v64 = static_cast<int64_t>(bits);
    out->flags = 0;
    out->kind = VALUE_REAL;
    return true;
}
} // namespace

namespace
{
// The smallest exponent whose power of two reaches the argument: 1 gives 0, 8 gives 3.
uint32_t Log2(uint32_t powerOfTwo)
{
    uint32_t bits = 0;
    while ((1u << bits) < powerOfTwo) ++bits;
    return bits;
}
} // namespace

// The bucket count must be a power of two, because the mask count - 1 picks the bucket from the
// low bits of the hash. Anything below 1 becomes one bucket, which also keeps the map at a single
// chain.
CDS_Map::CDS_Map(int buckets)
{
    const uint32_t count = buckets >= 1 ? static_cast<uint32_t>(buckets) : 1u;
    m_mask = count - 1;
    m_bits = Log2(count);
}

CDS_Map::~CDS_Map()
{
    Clear();
    // The inline chain is part of the object itself and must never be passed to the allocator.
    if (m_pChains != &m_inline) ZK_FREE(m_pChains);
}

// Keys other than strings are hashed by their 8 payload bytes, so a lookup depends on identical
// bits: 0.0 and -0.0 compare equal as numbers but hash differently.
uint32_t CDS_Map::Hash(const SValue* key)
{
    if (key->kind == VALUE_STRING) return CalcCRC_string(key->str != nullptr ? key->str : "");
    return CalcCRC(&key->v64, 8);
}

// Compares the full hash only, not the key. Replace and Delete act on the node found here, whereas
// Find and Add also require equal keys.
CDS_Map::Node* CDS_Map::FirstOfHash(uint32_t h) const
{
    for (Node* n = ChainOf(h).first; n != nullptr; n = n->next)
        if (n->hash == h) return n;
    return nullptr;
}

DsMapEntry* CDS_Map::Find(const SValue* key) const
{
    const uint32_t h = Hash(key);
    // The stored hash rejects most nodes cheaply before the keys are compared.
    for (Node* n = ChainOf(h).first; n != nullptr; n = n->next)
        if (n->hash == h && Value_Equal(&n->entry.key, key)) return &n->entry;
    return nullptr;
}

// Links the node by its hash, which must already be set, and makes no duplicate check; callers
// that need unique keys test first.
void CDS_Map::Append(Node* node)
{
    Chain& c = ChainOf(node->hash);
    const uint32_t bucket = node->hash & m_mask;
    // Chains are short; the new node goes after the last one of a bucket not above its own.
    Node* after = c.last;
    while (after != nullptr && (after->hash & m_mask) > bucket) after = after->prev;
    // With buckets 1, 3, 3, 7 in the chain, a new node of bucket 3 lands after the second 3. A
    // null `after` means it goes to the front.
    node->prev = after;
    node->next = after != nullptr ? after->next : c.first;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        c.last = node;
    if (after != nullptr)
        after->next = node;
    else
        c.first = node;
    ++m_count;
    // Up to 8 entries share the inline chain; beyond, two a chain on average.
    if (m_level < m_bits && static_cast<uint32_t>(m_count) > std::max(8u, 2u << m_level)) Grow();
}

// Four times the chains (or one per bucket). Chain i splits into the chains
// whose top bits begin with i; walking it in order and appending each node to
// its new chain keeps every new chain in iteration order.
void CDS_Map::Grow()
{
    const uint32_t level = std::min(m_level + 2, m_bits);
    const uint32_t count = 1u << level;
    // The allocation is zero-filled, so every new chain starts empty.
    Chain* chains = static_cast<Chain*>(ZK_ALLOC(sizeof(Chain) * count));
    // Drops the low bucket bits. With 512 buckets and 16 chains the shift is 5, so bucket 300 goes
    // to chain 9; with 4 chains it was in chain 2, which splits into 8 to 11.
    const uint32_t shift = m_bits - level;
    for (uint32_t old = 0; old < (1u << m_level); ++old)
    {
        Node* n = m_pChains[old].first;
        while (n != nullptr)
        {
            // Saved first, because relinking overwrites the node's own link.
            Node* next = n->next;
            Chain& c = chains[(n->hash & m_mask) >> shift];
            n->prev = c.last;
            n->next = nullptr;
            if (c.last != nullptr)
                c.last->next = n;
            else
                c.first = n;
            c.last = n;
            n = next;
        }
    }
    if (m_pChains != &m_inline) ZK_FREE(m_pChains);
    m_pChains = chains;
    m_level = level;
}

// Hands all nodes to the caller in iteration order and leaves an empty, usable map. The caller
// must free or append each node; their old links are stale.
std::vector<CDS_Map::Node*> CDS_Map::TakeAll()
{
    std::vector<Node*> nodes;
    nodes.reserve(static_cast<size_t>(m_count));
    for (uint32_t c = 0; c < (1u << m_level); ++c)
        for (Node* n = m_pChains[c].first; n != nullptr; n = n->next) nodes.push_back(n);
    if (m_pChains != &m_inline) ZK_FREE(m_pChains);
    m_inline = Chain{nullptr, nullptr};
    m_pChains = &m_inline;
    m_level = 0;
    m_count = 0;
    return nodes;
}

namespace
{
template <typename Node> Node* NewNode(uint32_t hash, const SValue* key, const SValue* value)
{
    // Zero-filled, so key and value are real 0 before Value_Copy writes to them. Append sets the
    // links.
    Node* n = static_cast<Node*>(ZK_ALLOC(sizeof(Node)));
    n->hash = hash;
    Value_Copy(&n->entry.key, key);
    Value_Copy(&n->entry.value, value);
    return n;
}

// A key text kept in the node's own block, right after the node.
template <typename Node> char* InlineText(Node* n)
{
    return reinterpret_cast<char*>(n + 1);
}

// Releases the entry's key and value; a key text in the node's own block
// goes with the node.
template <typename Node> void ReleaseNodeEntry(Node* n)
{
    if (n->entry.key.kind == VALUE_STRING && n->entry.key.str == InlineText(n)) n->entry.key = SValue{};
    ReleaseEntry(&n->entry);
}

// The node must already be out of its chain; neither the links nor the count are adjusted here.
template <typename Node> void FreeNode(Node* n)
{
    ReleaseNodeEntry(n);
    ZK_FREE(n);
}
} // namespace

bool CDS_Map::Add(const SValue* key, const SValue* value)
{
    // An existing key keeps its value; Set is the method that overwrites.
    if (Find(key) != nullptr) return false;
    Append(NewNode<Node>(Hash(key), key, value));
    return true;
}

// Builds the entry with one allocation by placing the key text behind the node, and moves the
// value instead of copying it. On false the value still belongs to the caller.
bool CDS_Map::AddMovedText(const char* key, SValue* value)
{
    // Borrows the caller's text for hashing and comparing only, so this key is never freed.
    SValue k{};
    k.str = const_cast<char*>(key);
    k.kind = VALUE_STRING;
    const uint32_t h = Hash(&k);
    for (Node* n = ChainOf(h).first; n != nullptr; n = n->next)
        if (n->hash == h && Value_Equal(&n->entry.key, &k)) return false;
    const size_t length = std::strlen(key);
    // Skipping the clear is possible because the hash, key and value are assigned below and both
    // links in Append.
    Node* n = static_cast<Node*>(ZK_ALLOC_NOCLEAR(sizeof(Node) + length + 1));
    std::memcpy(InlineText(n), key, length + 1);
    n->hash = h;
    n->entry.key = k;
    // Must point at the node's own text: the caller's may vanish, and ReleaseNodeEntry recognises
    // inline keys by this address.
    n->entry.key.str = InlineText(n);
    n->entry.value = *value;
    *value = SValue{};
    Append(n);
    return true;
}

// Returns true when the key was already there, false when a new entry was added.
bool CDS_Map::Set(const SValue* key, const SValue* value)
{
    DsMapEntry* e = Find(key);
    if (e == nullptr)
    {
        Add(key, value);
        return false;
    }
    // Assigning an entry's value to itself changes nothing.
    if (&e->value == value) return true;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    Value_Copy(&copy, value);
    // The overwritten value loses its mark, so a structure it named is not destroyed.
    e->value.kind &= VALUE_KIND_MASK;
    Value_Free(&e->value);
    e->value = copy;
    return true;
}

void CDS_Map::Replace(const SValue* key, const SValue* value, SValue* oldValue)
{
    const uint32_t h = Hash(key);
    Node* n = FirstOfHash(h);
    if (n == nullptr)
    {
        // For a new key, oldValue receives the value being added, not real 0.
        if (oldValue != nullptr) Value_Copy(oldValue, value);
        Append(NewNode<Node>(h, key, value));
        return;
    }
    DsMapEntry* e = &n->entry;
    if (oldValue != nullptr) Value_Copy(oldValue, &e->value);
    // Copy first: key or value may be the entry's own.
    DsMapEntry fresh{};
    // The key is replaced along with the value. Its hash equals the node's, so the node keeps its
    // bucket and place in the chain.
    Value_Copy(&fresh.key, key);
    Value_Copy(&fresh.value, value);
    ReleaseNodeEntry(n);
    *e = fresh;
}

// A non-null text takes precedence over the number.
bool CDS_Map::AddRealOrString(const char* key, double real, const char* text)
{
    SValue k, v;
    Value_SetString(&k, key);
    if (text != nullptr)
        Value_SetString(&v, text);
    else
        Value_SetReal(&v, real);
    bool added = Add(&k, &v);
    // Add copies what it stores, so both temporaries are released whether or not the key was new.
    Value_Free(&k);
    Value_Free(&v);
    return added;
}

// Unlinks and frees one node. A structure named by its value survives, and the number of chains
// does not shrink.
bool CDS_Map::Delete(const SValue* key)
{
    const uint32_t h = Hash(key);
    Node* n = FirstOfHash(h);
    if (n == nullptr) return false;
    Chain& c = ChainOf(h);
    // A missing neighbour means the node was at that end of the chain, so the chain's own end
    // pointer moves instead.
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else
        c.first = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    else
        c.last = n->prev;
    --m_count;
    FreeNode(n);
    return true;
}

// Frees the entries without destroying nested structures, unlike Clear.
void CDS_Map::ReleaseAll()
{
    for (Node* n : TakeAll()) FreeNode(n);
}

void CDS_Map::Clear()
{
    // Stops the recursion when a nested structure names this map again.
    if (m_busy) return;
    m_busy = true;
    // Take the entries out first, so a nested structure that reaches this map
    // again finds it empty.
    const std::vector<Node*> nodes = TakeAll();
    // All nested structures are destroyed before any node is freed, since the marked values live
    // in the nodes.
    for (Node* n : nodes)
        if (DsValue_IsMarked(&n->entry.value)) Ds_DestroyMarked(&n->entry.value);
    for (Node* n : nodes) FreeNode(n);
    m_busy = false;
}

void CDS_Map::Copy(const CDS_Map* source)
{
    // Copying onto itself would release the entries before they could be read.
    if (source == this) return;
    ReleaseAll();
    source->ForEach([&](DsMapEntry* e) { Append(NewNode<Node>(Hash(&e->key), &e->key, &e->value)); });
}

DsMapEntry* CDS_Map::FindFirst() const
{
    for (uint32_t c = 0; c < (1u << m_level); ++c)
        if (m_pChains[c].first != nullptr) return &m_pChains[c].first->entry;
    return nullptr;
}

DsMapEntry* CDS_Map::FindLast() const
{
    // Testing before the decrement lets the unsigned counter visit chain 0 and stop without
    // wrapping.
    for (uint32_t c = 1u << m_level; c-- > 0;)
        if (m_pChains[c].last != nullptr) return &m_pChains[c].last->entry;
    return nullptr;
}

// Walks from the start on every call, so stepping through a whole map this way costs quadratic
// time. An unknown key and the last key both give null.
DsMapEntry* CDS_Map::FindNext(const SValue* key) const
{
    DsMapEntry* result = nullptr;
    bool matched = false, done = false;
    ForEach([&](DsMapEntry* e) {
        // The flag turns the remaining callbacks into no-ops once the result is known.
        if (done) return;
        if (matched)
        {
            result = e;
            done = true;
        }
        else if (WalkMatch(&e->key, key))
            matched = true;
    });
    return result;
}

DsMapEntry* CDS_Map::FindPrevious(const SValue* key) const
{
    DsMapEntry* previous = nullptr;
    DsMapEntry* result = nullptr;
    bool done = false;
    ForEach([&](DsMapEntry* e) {
        if (done) return;
        if (WalkMatch(&e->key, key))
        {
            // Still null when the match is the first entry, so the first key and an unknown key
            // give the same result.
            result = previous;
            done = true;
        }
        previous = e;
    });
    return result;
}

// Writes comma-separated entries of type, key and value. The returned text is a fresh allocation
// that the caller must release; an empty map gives an empty text.
char* CDS_Map::WriteText() const
{
    std::string out;
    bool first = true;
    ForEach([&](DsMapEntry* e) {
        bool keyText = e->key.kind == VALUE_STRING, valueText = e->value.kind == VALUE_STRING;
        if (!first) out += ',';
        first = false;
        // Bit 0 says the key is a text, bit 1 that the value is. Key "a" with value 1.0 is written
        // as 1:61:3FF0.
        out += static_cast<char>('0' + (valueText ? 2 : 0) + (keyText ? 1 : 0));
        out += ':';
        if (keyText)
            AppendHexText(out, e->key.str);
        else
            AppendHexPayload(out, &e->key);
        out += ':';
        if (valueText)
            AppendHexText(out, e->value.str);
        else
            AppendHexPayload(out, &e->value);
    });
    return ZK_STRDUP(out.c_str());
}

// Decodes everything into loose nodes and replaces the contents only once the whole text has
// proved good. Null or empty text is valid and empties the map.
bool CDS_Map::ReadText(const char* text)
{
    if (text == nullptr) text = "";
    std::vector<Node*> read;
    bool ok = true;
    const char* p = text;
    while (*p != '\0')
    {
        char t = *p;
        if (t < '0' || t > '3' || p[1] != ':')
        {
            ok = false;
            break;
        }
        p += 2;
        Node* n = static_cast<Node*>(ZK_ALLOC(sizeof(Node)));
        // Recorded before decoding, so the failure path also frees a half-filled node; its
        // zero-filled parts release as real 0.
        read.push_back(n);
        DsMapEntry* e = &n->entry;
        if (!ReadField(p, (t & 1) != 0, &e->key) || *p != ':')
        {
            ok = false;
            break;
        }
        ++p;
        if (!ReadField(p, (t & 2) != 0, &e->value))
        {
            ok = false;
            break;
        }
        n->hash = Hash(&e->key);
        // A comma right before the end is accepted, because the loop then simply stops.
        if (*p == ',') ++p;
        else if (*p != '\0')
        {
            ok = false;
            break;
        }
    }
    if (!ok)
    {
        for (Node* r : read) FreeNode(r);
        return false;
    }
    ReleaseAll();
    // No duplicate check: repeated keys are all kept, and Find returns the earliest of them.
    for (Node* r : read) Append(r);
    return true;
}

// ---- the map table ----

int DsMap_AllocSlot()
{
    return g_DsMaps.AllocSlot();
}

CDS_Map* DsMap_Get(int64_t index)
{
    return g_DsMaps.Get(index);
}

int DsMap_Create()
{
    return g_DsMaps.Insert(new CDS_Map());
}

// Pairs with a null key are skipped and a repeated key keeps its first value. Null pairs or a
// count of 0 still create an empty map.
int DsMap_FromPairs(int count, const DsMapPair* pairs)
{
    CDS_Map* map = new CDS_Map();
    for (int i = 0; i < count && pairs != nullptr; ++i)
        if (pairs[i].key != nullptr) map->AddRealOrString(pairs[i].key, pairs[i].real, pairs[i].text);
    return g_DsMaps.Insert(map);
}

namespace
{
// False means either a missing map or an existing key; neither case is reported.
bool AddPair(int index, const SValue* key, const SValue* value)
{
    CDS_Map* map = DsMap_Get(index);
    return map != nullptr && map->Add(key, value);
}
} // namespace

bool DsMap_AddReal(int index, const char* key, double value)
{
    CDS_Map* map = DsMap_Get(index);
    return map != nullptr && map->AddRealOrString(key != nullptr ? key : "", value, nullptr);
}

bool DsMap_AddString(int index, const char* key, const char* text)
{
    SValue k, v;
    Value_SetString(&k, key);
    Value_SetString(&v, text);
    bool added = AddPair(index, &k, &v);
    Value_Free(&k);
    Value_Free(&v);
    return added;
}

bool DsMap_AddRealKeyReal(int index, double key, double value)
{
    SValue k, v;
    Value_SetReal(&k, key);
    Value_SetReal(&v, value);
    // Reals own no memory, so nothing has to be released afterwards.
    return AddPair(index, &k, &v);
}

bool DsMap_AddRealKeyString(int index, double key, const char* text)
{
    SValue k, v;
    Value_SetReal(&k, key);
    Value_SetString(&v, text);
    bool added = AddPair(index, &k, &v);
    Value_Free(&v);
    return added;
}

void DsMap_ClearIndex(int index)
{
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr)
    {
        // A missing map is reported here, while the adding functions just return false.
        Ds_ReportMissing();
        return;
    }
    map->Clear();
}

// Takes the index of a map, not a key; a single entry is removed with CDS_Map::Delete.
void DsMap_Delete(int index)
{
    DsMap_DestroyIndex(index);
}
