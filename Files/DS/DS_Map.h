// CDS_Map: the ds map, a chained hash table of key/value entries keyed by the
// CRC-32 of the key, and the map operations other subsystems call.
//
// Contract
// - Iteration order is bucket by rising index (hash & (buckets - 1), 4096
//   buckets unless made with another count), each bucket in insertion order.
// - Storage grows with the entries, not with the bucket count: the entries
//   sit in 2^level chains, chain i holding the buckets whose index has i as
//   its top `level` bits, each chain kept in iteration order. A map of up to
//   8 entries holds them in one inline chain and allocates no chain array;
//   the level rises (each chain splitting in order) as entries are added, up
//   to one chain per bucket.
// - Find/Set/Add match a key by hash and Value_Equal; Replace and Delete act on
//   the first entry of the key's bucket with the key's hash.
// - A value that is a real with the map or list mark names a structure the map
//   owns: Clear (and so destruction) destroys it. Copy and ReadText never do.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>
#include <vector>

struct DsMapEntry
{
    SValue key;
    SValue value;
};

class CDS_Map
{
  public:
    static constexpr int kDefaultBuckets = 4096;
    explicit CDS_Map(int buckets = kDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t Hash(const SValue* key);

    DsMapEntry* Find(const SValue* key) const;
    bool Exists(const SValue* key) const { return Find(key) != nullptr; }
    bool Add(const SValue* key, const SValue* value);
    // Add of a string key given as text (not null; copied into the entry's
    // own block) and of the value itself: when added, the map takes what the
    // value holds and leaves it real 0; when the key is present, false and the
    // value stays the caller's.
    bool AddMovedText(const char* key, SValue* value);
    bool Set(const SValue* key, const SValue* value);
    void Replace(const SValue* key, const SValue* value, SValue* oldValue = nullptr);
    bool AddRealOrString(const char* key, double real, const char* text);
    bool Delete(const SValue* key);
    int Size() const { return m_count; }
    bool Empty() const { return Size() == 0; }
    void Clear();
    void Copy(const CDS_Map* source);
    DsMapEntry* FindFirst() const;
    DsMapEntry* FindLast() const;
    DsMapEntry* FindNext(const SValue* key) const;
    DsMapEntry* FindPrevious(const SValue* key) const;
    // A new memory-manager text of the map text form.
    char* WriteText() const;
    // Replaces the entries by those of a map text form; a damaged text
    // (unknown type digit, missing separator, real field over 16 digits,
    // non-hex digit) leaves the map unchanged and gives false.
    bool ReadText(const char* text);

    // Calls fn(entry) for each entry in iteration order.
    template <typename F> void ForEach(F fn) const
    {
        for (uint32_t c = 0; c < (1u << m_level); ++c)
            for (Node* n = m_pChains[c].first; n != nullptr; n = n->next) fn(&n->entry);
    }

    bool m_busy = false; // being cleared: marks naming this map are skipped

  private:
    struct Node
    {
        Node* prev;
        Node* next;
        uint32_t hash;
        DsMapEntry entry;
    };
    struct Chain
    {
        Node* first;
        Node* last;
    };
    Chain& ChainOf(uint32_t hash) const { return m_pChains[(hash & m_mask) >> (m_bits - m_level)]; }
    // Links a node (its hash set) into its chain after every entry of its
    // bucket and of lower buckets, then grows the chains when they get long.
    void Append(Node* node);
    void Grow();
    Node* FirstOfHash(uint32_t hash) const;
    // Unlinks every node and returns them in iteration order; the map is then
    // empty with its inline chain.
    std::vector<Node*> TakeAll();
    // Unlinks every entry and releases it, without destroying marked structures.
    void ReleaseAll();

    uint32_t m_mask;     // bucket count - 1
    uint32_t m_bits;     // log2 of the bucket count
    uint32_t m_level = 0; // log2 of the chain count, at most m_bits
    int m_count = 0;
    Chain m_inline{nullptr, nullptr};
    Chain* m_pChains = &m_inline;
};

// One key of a result map: the text when it is not null, else the real.
struct DsMapPair
{
    const char* key;
    double real;
    const char* text;
};

// A new map holding the pairs (a repeated key keeps its first value); its index.
int DsMap_FromPairs(int count, const DsMapPair* pairs);
int DsMap_AllocSlot();
CDS_Map* DsMap_Get(int64_t index);
int DsMap_Create();
bool DsMap_AddReal(int index, const char* key, double value);
bool DsMap_AddString(int index, const char* key, const char* text);
bool DsMap_AddRealKeyReal(int index, double key, double value);
bool DsMap_AddRealKeyString(int index, double key, const char* text);
// ds_map_add through its script handler (a missing map is reported there).
void DsMap_AddInt(int index, const char* key, int64_t value);
void DsMap_AddText(int index, const char* key, const char* text);
void DsMap_ClearIndex(int index);
// ds_map_destroy of the index.
void DsMap_Destroy(int index);
// Destroys the map at an index of the map table and clears the slot.
void DsMap_Delete(int index);
