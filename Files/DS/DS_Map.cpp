#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
DsMapEntry* NewEntry(const SValue* key, const SValue* value)
{
    DsMapEntry* e = static_cast<DsMapEntry*>(ZK_ALLOC(sizeof(DsMapEntry)));
    Value_Copy(&e->key, key);
    Value_Copy(&e->value, value);
    return e;
}

void FreeEntry(DsMapEntry* e)
{
    e->key.kind &= VALUE_KIND_MASK;
    e->value.kind &= VALUE_KIND_MASK;
    Value_Free(&e->key);
    Value_Free(&e->value);
    ZK_FREE(e);
}

// The match of FindNext/FindPrevious: kinds equal, reals exactly, texts byte-wise.
bool WalkMatch(const SValue* entryKey, const SValue* key)
{
    if ((entryKey->kind & VALUE_KIND_MASK) != key->kind) return false;
    if (key->kind == VALUE_REAL) return entryKey->val == key->val;
    if (key->kind == VALUE_STRING)
    {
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
        Value_SetStringOwned(out, text);
        return true;
    }
    if (len > 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
    {
        uint64_t byte = static_cast<uint64_t>(HexDigit(start[i]) * 16 + HexDigit(start[i + 1]));
        bits |= byte << (56 - 4 * i);
    }
    if (len % 2 == 1) bits |= static_cast<uint64_t>(HexDigit(start[len - 1])) << (60 - 4 * (len - 1));
    out->v64 = static_cast<int64_t>(bits);
    out->flags = 0;
    out->kind = VALUE_REAL;
    return true;
}
} // namespace

CDS_Map::CDS_Map(int buckets)
{
    m_pHash = new CHash<DsMapEntry>(buckets);
}

CDS_Map::~CDS_Map()
{
    Clear();
    m_pHash->Clear(HASH_KEEP);
    delete m_pHash;
}

uint32_t CDS_Map::Hash(const SValue* key)
{
    if (key->kind == VALUE_STRING) return CalcCRC_string(key->str != nullptr ? key->str : "");
    return CalcCRC(&key->v64, 8);
}

DsMapEntry* CDS_Map::Find(const SValue* key) const
{
    uint32_t h = Hash(key);
    for (CHashNode<DsMapEntry>* n = m_pHash->GetBuckets()[h & static_cast<uint32_t>(m_pHash->GetMask())].m_pFirst;
         n != nullptr; n = n->m_pNext)
        if (static_cast<uint32_t>(n->m_key) == h && Value_Equal(&n->m_pObj->key, key)) return n->m_pObj;
    return nullptr;
}

CHashNode<DsMapEntry>* CDS_Map::FirstOfHash(uint32_t h) const
{
    for (CHashNode<DsMapEntry>* n = m_pHash->GetBuckets()[h & static_cast<uint32_t>(m_pHash->GetMask())].m_pFirst;
         n != nullptr; n = n->m_pNext)
        if (static_cast<uint32_t>(n->m_key) == h) return n;
    return nullptr;
}

bool CDS_Map::Add(const SValue* key, const SValue* value)
{
    if (Find(key) != nullptr) return false;
    Append(Hash(key), NewEntry(key, value));
    return true;
}

bool CDS_Map::Set(const SValue* key, const SValue* value)
{
    DsMapEntry* e = Find(key);
    if (e == nullptr)
    {
        Add(key, value);
        return false;
    }
    if (&e->value == value) return true;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    Value_Copy(&copy, value);
    e->value.kind &= VALUE_KIND_MASK;
    Value_Free(&e->value);
    e->value = copy;
    return true;
}

void CDS_Map::Replace(const SValue* key, const SValue* value, SValue* oldValue)
{
    CHashNode<DsMapEntry>* n = FirstOfHash(Hash(key));
    if (n == nullptr)
    {
        if (oldValue != nullptr) Value_Copy(oldValue, value);
        Append(Hash(key), NewEntry(key, value));
        return;
    }
    DsMapEntry* e = n->m_pObj;
    if (oldValue != nullptr) Value_Copy(oldValue, &e->value);
    // Copy first: key or value may be the entry's own.
    DsMapEntry* fresh = NewEntry(key, value);
    n->m_pObj = fresh;
    FreeEntry(e);
}

bool CDS_Map::AddRealOrString(const char* key, double real, const char* text)
{
    SValue k, v;
    Value_SetString(&k, key);
    if (text != nullptr)
        Value_SetString(&v, text);
    else
        Value_SetReal(&v, real);
    bool added = Add(&k, &v);
    Value_Free(&k);
    Value_Free(&v);
    return added;
}

bool CDS_Map::Delete(const SValue* key)
{
    uint32_t h = Hash(key);
    CHashNode<DsMapEntry>* n = FirstOfHash(h);
    if (n == nullptr) return false;
    DsMapEntry* e = n->m_pObj;
    m_pHash->Delete(static_cast<int32_t>(h), HASH_KEEP); // unlinks that same first node
    FreeEntry(e);
    return true;
}

void CDS_Map::ReleaseAll()
{
    std::vector<DsMapEntry*> entries;
    entries.reserve(static_cast<size_t>(Size()));
    ForEach([&](DsMapEntry* e) { entries.push_back(e); });
    m_pHash->Clear(HASH_KEEP);
    for (DsMapEntry* e : entries) FreeEntry(e);
}

void CDS_Map::Clear()
{
    if (m_busy) return;
    m_busy = true;
    // Take the entries out first, so a nested structure that reaches this map
    // again finds it empty.
    std::vector<DsMapEntry*> entries;
    entries.reserve(static_cast<size_t>(Size()));
    ForEach([&](DsMapEntry* e) { entries.push_back(e); });
    m_pHash->Clear(HASH_KEEP);
    for (DsMapEntry* e : entries)
        if (DsValue_IsMarked(&e->value)) Ds_DestroyMarked(&e->value);
    for (DsMapEntry* e : entries) FreeEntry(e);
    m_busy = false;
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (source == this) return;
    ReleaseAll();
    source->ForEach([&](DsMapEntry* e) { Append(Hash(&e->key), NewEntry(&e->key, &e->value)); });
}

DsMapEntry* CDS_Map::FindFirst() const
{
    DsMapEntry* first = nullptr;
    CHash<DsMapEntry>::Bucket* buckets = m_pHash->GetBuckets();
    for (int b = 0; b <= m_pHash->GetMask() && first == nullptr; ++b)
        if (buckets[b].m_pFirst != nullptr) first = buckets[b].m_pFirst->m_pObj;
    return first;
}

DsMapEntry* CDS_Map::FindLast() const
{
    CHash<DsMapEntry>::Bucket* buckets = m_pHash->GetBuckets();
    for (int b = m_pHash->GetMask(); b >= 0; --b)
        if (buckets[b].m_pLast != nullptr) return buckets[b].m_pLast->m_pObj;
    return nullptr;
}

DsMapEntry* CDS_Map::FindNext(const SValue* key) const
{
    DsMapEntry* result = nullptr;
    bool matched = false, done = false;
    ForEach([&](DsMapEntry* e) {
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
            result = previous;
            done = true;
        }
        previous = e;
    });
    return result;
}

char* CDS_Map::WriteText() const
{
    std::string out;
    bool first = true;
    ForEach([&](DsMapEntry* e) {
        bool keyText = e->key.kind == VALUE_STRING, valueText = e->value.kind == VALUE_STRING;
        if (!first) out += ',';
        first = false;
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

bool CDS_Map::ReadText(const char* text)
{
    if (text == nullptr) text = "";
    struct Pending
    {
        uint32_t hash;
        DsMapEntry* entry;
    };
    std::vector<Pending> read;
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
        DsMapEntry* e = static_cast<DsMapEntry*>(ZK_ALLOC(sizeof(DsMapEntry)));
        read.push_back({0, e});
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
        read.back().hash = Hash(&e->key);
        if (*p == ',') ++p;
        else if (*p != '\0')
        {
            ok = false;
            break;
        }
    }
    if (!ok)
    {
        for (const Pending& r : read) FreeEntry(r.entry);
        return false;
    }
    ReleaseAll();
    for (const Pending& r : read) Append(r.hash, r.entry);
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

int DsMap_FromPairs(int count, const DsMapPair* pairs)
{
    CDS_Map* map = new CDS_Map();
    for (int i = 0; i < count && pairs != nullptr; ++i)
        if (pairs[i].key != nullptr) map->AddRealOrString(pairs[i].key, pairs[i].real, pairs[i].text);
    return g_DsMaps.Insert(map);
}

namespace
{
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
        Ds_ReportMissing();
        return;
    }
    map->Clear();
}

void DsMap_Delete(int index)
{
    DsMap_DestroyIndex(index);
}
