// Hash maps of the runtime.
//
//   HashMap<K, V, Hash, Equal>  open addressing, Robin-Hood probing, backward-
//                               shift deletion; caches keyed by integer,
//                               pointer or text.
//   ChainedHashMap<V>           integer key (the key is its own hash) to a
//                               value pointer; one node block per entry.
//
// Neither locks: whoever shares an instance between threads guards it.
// All storage comes from the memory manager.
#pragma once

#include "Platform/MemoryManager.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Key hashes and equalities
// ---------------------------------------------------------------------------

// 32-bit arithmetic throughout; the maps clear bit 31 themselves.
inline uint32_t Hash_Int(int32_t key) { return static_cast<uint32_t>(key) * 0x9E3779B1u + 1u; }
inline bool Hash_IntEqual(int32_t a, int32_t b) { return a == b; }

// Blocks are at least 64-byte apart in practice, so the low 6 bits carry
// nothing; the shift is arithmetic on the signed address.
inline uint32_t Hash_Ptr(const void* p)
{
    int64_t shifted = static_cast<int64_t>(reinterpret_cast<intptr_t>(p)) >> 6;
    return static_cast<uint32_t>(static_cast<uint64_t>(shifted) * 7u + 1u);
}
inline bool Hash_PtrEqual(const void* a, const void* b) { return a == b; }

// MurmurHash3, x86 32-bit variant, seed 0, over the bytes before the
// terminator. A null text hashes as the empty one.
uint32_t Hash_String(const char* text);
// Byte-wise equality; a null text equals only another null.
bool Hash_StrEqual(const char* a, const char* b);

// Compiled functions are aligned far apart; the low byte carries nothing.
inline uint32_t Hash_FuncPtrKey(const void* p)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(p) >> 8) + 1u);
}
inline bool Hash_FuncPtrEqual(const void* a, const void* b) { return a == b; }

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// ---------------------------------------------------------------------------
// Hash and equality as function objects, so that every probe calls them
// directly (and inline) rather than through a pointer.
// ---------------------------------------------------------------------------

struct IntKeyHash { uint32_t operator()(int32_t k) const { return Hash_Int(k); } };
struct IntKeyEqual { bool operator()(int32_t a, int32_t b) const { return a == b; } };
struct PtrKeyHash { uint32_t operator()(const void* p) const { return Hash_Ptr(p); } };
struct PtrKeyEqual { bool operator()(const void* a, const void* b) const { return a == b; } };
struct StringKeyHash { uint32_t operator()(const char* s) const { return Hash_String(s); } };
struct StringKeyEqual { bool operator()(const char* a, const char* b) const { return Hash_StrEqual(a, b); } };
struct FuncPtrKeyHash { uint32_t operator()(const void* p) const { return Hash_FuncPtrKey(p); } };
struct FuncPtrKeyEqual { bool operator()(const void* a, const void* b) const { return a == b; } };

// Wraps a function known at compile time: HashMap<K, V, HashFn<&MyHash>, HashFn<&MyEqual>>.
template <auto Fn>
struct HashFn {
    template <typename... A>
    decltype(auto) operator()(const A&... a) const { return Fn(a...); }
};

template <typename K, typename = void>
struct HashMapDefaults {
    static_assert(sizeof(K) == 0, "no default hash for this key type: name the hash and equality");
};
// 32-bit integer keys.
template <typename K>
struct HashMapDefaults<K, std::enable_if_t<std::is_integral_v<K> && sizeof(K) == 4>> {
    using Hash = IntKeyHash;
    using Equal = IntKeyEqual;
};
// Pointer keys hash by address. Text keys must say which they mean, so
// char pointers get no default.
template <typename K>
struct HashMapDefaults<K, std::enable_if_t<std::is_pointer_v<K> &&
                                           !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<K>>, char>>> {
    using Hash = PtrKeyHash;
    using Equal = PtrKeyEqual;
};

// A bucket count as the masks need it: a power of two from 1 to 2^30 (a
// release build rounds a wrong count up rather than index out of range).
constexpr int32_t HashMap_BucketCount(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// ---------------------------------------------------------------------------
// HashMap
// ---------------------------------------------------------------------------
//
// Layout (x86-64), fields in this order:
//    0 int32 m_bucketCount    power of two
//    4 int32 m_count          live entries
//    8 int32 m_mask           m_bucketCount - 1
//   12 int32 m_growMark       (int)(m_bucketCount * 0.6f)
//   16 Element* m_elements    m_bucketCount entries
//   24 Deleter m_deleter      may be null
//   32 int32 m_longestProbe   most probe steps of any insertion into this array
//   36 int32 m_earlyGrowMark  (int)(m_bucketCount * 0.4f)
// Element: {V value; K key; int32 hash}; hash is the key's hash with bit 31
// clear, 0 = empty bucket. In use: (8-byte value, int32 key) = 16 bytes,
// (int32, int32) = 12, (pointer, pointer) = 24.
//
// Keys and values are copied as bytes and never destroyed by the map; the
// deleter is how an owner releases what an entry holds.
//
// Invariant (Robin Hood): along a run of live buckets, a resident's distance
// from its home bucket (hash & mask) is at most one more than the distance of
// the resident before it, and a displaced resident is never preceded by an
// empty bucket. Lookups stop at the first resident nearer its home than the
// probe has come; deletion keeps the order by shifting the run back.

template <typename K, typename V,
          typename Hash = typename HashMapDefaults<K>::Hash,
          typename Equal = typename HashMapDefaults<K>::Equal>
class HashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "HashMap moves keys and values as bytes");

public:
    struct Element {
        V value;
        K key;
        int32_t hash;
    };
    using Deleter = void (*)(K* key, Element* entry);

    static constexpr int32_t kDefaultBuckets = 8;
    // An insertion that needed more steps than this lets the table grow at
    // the early mark.
    static constexpr int32_t kProbeLimit = 16;

    // The stored form of a hash. A key whose hash would store as 0 would look
    // like an empty bucket (the empty text hashes to 0), so it stores as 1.
    static uint32_t StoredHash(uint32_t h)
    {
        h &= 0x7FFFFFFFu;
        return h ? h : 1u;
    }
    static uint32_t HashOf(const K& key) { return StoredHash(Hash{}(key)); }

    explicit HashMap(int32_t bucketCount = kDefaultBuckets, Deleter deleter = nullptr)
    {
        assert(bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0 && "bucket count must be a power of two");
        m_deleter = deleter;
        SetNoStorage();
        m_bucketCount = HashMap_BucketCount(bucketCount);
        if (!AllocElements())
            SetNoStorage();
    }
    ~HashMap() { FreeStorage(); }

    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    HashMap(HashMap&& other) noexcept
    {
        CopyFields(other);
        other.SetNoStorage();
    }
    HashMap& operator=(HashMap&& other) noexcept
    {
        if (this != &other) {
            FreeStorage();
            CopyFields(other);
            other.SetNoStorage();
        }
        return *this;
    }

    // A fresh zeroed entry array for the current bucket count, with its mask
    // and marks. The caller keeps (and later frees) the old array. False, and
    // nothing changed, when memory is exhausted.
    bool AllocElements()
    {
        uint64_t bytes = static_cast<uint64_t>(m_bucketCount) * sizeof(Element);
        auto* elements = static_cast<Element*>(MemoryManager_Alloc(bytes, "Platform/Hash", __LINE__, true));
        if (!elements)
            return false;
        m_elements = elements;
        m_mask = m_bucketCount - 1;
        m_count = 0;
        SetMarks();
        m_longestProbe = 0;
        return true;
    }

    // Gives the entry array back (no deleter calls). The map stays usable and
    // makes a new array on the next insertion.
    void FreeStorage()
    {
        if (HasStorage())
            MemoryManager_Free(m_elements);
        SetNoStorage();
    }

    // Inserts, or replaces the value (and key) of an equal key after handing
    // the old entry to the deleter. Returns the entry now holding the key, or
    // null when the table could not grow for lack of memory.
    Element* Insert(const K& key, const V& value)
    {
        if (m_count > m_growMark || (m_longestProbe > kProbeLimit && m_count > m_earlyGrowMark)) {
            // Out of memory: carry on in the old table while it keeps an
            // empty bucket, which every probe loop relies on.
            if (!Grow() && (!HasStorage() || m_count + 1 >= m_bucketCount))
                return nullptr;
        }
        ++m_count;

        Element carried{value, key, static_cast<int32_t>(HashOf(key))};
        Element* const elements = m_elements;
        const uint32_t mask = static_cast<uint32_t>(m_mask);
        uint32_t i = static_cast<uint32_t>(carried.hash) & mask;
        uint32_t d = 0;
        int32_t steps = 0;
        Element* placed = nullptr;  // where the new key landed
        while (elements[i].hash != 0) {
            Element& resident = elements[i];
            if (resident.hash == carried.hash && Equal{}(resident.key, carried.key)) {
                if (m_deleter)
                    m_deleter(&resident.key, &resident);
                resident = carried;
                --m_count;
                NoteProbe(steps);
                return placed ? placed : &resident;
            }
            uint32_t residentDistance = (i - static_cast<uint32_t>(resident.hash)) & mask;
            if (residentDistance < d) {
                Element displaced = resident;
                resident = carried;
                carried = displaced;
                d = residentDistance;
                if (!placed)
                    placed = &resident;
            }
            i = (i + 1) & mask;
            ++d;
            ++steps;
        }
        elements[i] = carried;
        NoteProbe(steps);
        return placed ? placed : &elements[i];
    }

    // Bucket index of the key, or -1.
    int32_t FindIndex(const K& key) const
    {
        const uint32_t h = HashOf(key);
        const Element* const elements = m_elements;
        const uint32_t mask = static_cast<uint32_t>(m_mask);
        uint32_t i = h & mask;
        for (uint32_t j = 0;; ++j) {
            const uint32_t eh = static_cast<uint32_t>(elements[i].hash);
            if (eh == 0)
                return -1;
            if (eh == h && Equal{}(elements[i].key, key))
                return static_cast<int32_t>(i);
            if (((i - eh) & mask) < j)
                return -1;
            i = (i + 1) & mask;
        }
    }

    // Starts fetching the key's home bucket, so that a probe soon after
    // waits less. Never faults, with or without storage.
    void PrefetchHome(const K& key) const
    {
        __builtin_prefetch(&m_elements[HashOf(key) & static_cast<uint32_t>(m_mask)]);
    }

    Element* Find(const K& key)
    {
        int32_t i = FindIndex(key);
        return i >= 0 ? &m_elements[i] : nullptr;
    }
    const Element* Find(const K& key) const
    {
        int32_t i = FindIndex(key);
        return i >= 0 ? &m_elements[i] : nullptr;
    }
    V* FindValue(const K& key)
    {
        Element* e = Find(key);
        return e ? &e->value : nullptr;
    }
    bool Contains(const K& key) const { return FindIndex(key) >= 0; }

    // Removes the key if present (after handing its entry to the deleter) and
    // shifts the rest of its probe run back, leaving no markers behind.
    bool Delete(const K& key)
    {
        int32_t found = FindIndex(key);
        if (found < 0)
            return false;
        DeleteAt(found);
        return true;
    }

    // Removes the entry in bucket c, which must be live.
    void DeleteAt(int32_t c)
    {
        Element* const elements = m_elements;
        const uint32_t mask = static_cast<uint32_t>(m_mask);
        assert(c >= 0 && c < m_bucketCount && elements[c].hash > 0 && "DeleteAt needs a live bucket");
        if (m_deleter)
            m_deleter(&elements[c].key, &elements[c]);
        uint32_t cur = static_cast<uint32_t>(c);
        for (;;) {
            uint32_t next = (cur + 1) & mask;
            uint32_t nh = static_cast<uint32_t>(elements[next].hash);
            if (nh == 0 || ((next - nh) & mask) == 0)
                break;
            elements[cur] = elements[next];
            cur = next;
        }
        elements[cur].hash = 0;
        --m_count;
    }

    // Visits every live entry in bucket order. The callback must not insert
    // or delete.
    template <typename F>
    void ForEach(F&& f)
    {
        for (int32_t i = 0; i < m_bucketCount; ++i)
            if (m_elements[i].hash > 0)
                f(m_elements[i]);
    }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int32_t i = 0; i < m_bucketCount; ++i)
            if (m_elements[i].hash > 0)
                f(m_elements[i]);
    }

    // The first live bucket at or after index, or -1; for loops that delete
    // as they go (after DeleteAt(i), look at i again: the run shifted back).
    // A run that wraps can shift the entry of bucket 0 into the last bucket,
    // where such a loop sees it a second time.
    int32_t NextLive(int32_t index) const
    {
        for (int32_t i = index < 0 ? 0 : index; i < m_bucketCount; ++i)
            if (m_elements[i].hash > 0)
                return i;
        return -1;
    }

    class Iterator {
    public:
        Iterator(Element* e, Element* end) : m_e(e), m_end(end) { Skip(); }
        Element& operator*() const { return *m_e; }
        Element* operator->() const { return m_e; }
        Iterator& operator++()
        {
            ++m_e;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_e == o.m_e; }
        bool operator!=(const Iterator& o) const { return m_e != o.m_e; }

    private:
        void Skip()
        {
            while (m_e != m_end && m_e->hash <= 0)
                ++m_e;
        }
        Element* m_e;
        Element* m_end;
    };
    Iterator begin() { return Iterator(m_elements, m_elements + m_bucketCount); }
    Iterator end() { return Iterator(m_elements + m_bucketCount, m_elements + m_bucketCount); }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_bucketCount; }
    bool HasStorage() const { return m_elements != NoStorage(); }

    // Fields: public, in the fixed order above (start-up code and owners
    // read them).
    int32_t m_bucketCount;
    int32_t m_count;
    int32_t m_mask;
    int32_t m_growMark;
    Element* m_elements;
    Deleter m_deleter;
    int32_t m_longestProbe;
    int32_t m_earlyGrowMark;

private:
    // Stands in for a missing entry array: one empty bucket that lookups find
    // empty, never written (the marks of -1 make the next insertion grow).
    // The deleter is left as it was.
    static Element* NoStorage()
    {
        static Element s_none[1] = {};
        return s_none;
    }
    void SetNoStorage()
    {
        m_bucketCount = 1;
        m_count = 0;
        m_mask = 0;
        m_growMark = -1;
        m_elements = NoStorage();
        m_longestProbe = 0;
        m_earlyGrowMark = -1;
    }
    void NoteProbe(int32_t steps)
    {
        if (steps > m_longestProbe)
            m_longestProbe = steps;
    }
    void SetMarks()
    {
        m_growMark = static_cast<int32_t>(static_cast<float>(m_bucketCount) * 0.6f);
        m_earlyGrowMark = static_cast<int32_t>(static_cast<float>(m_bucketCount) * 0.4f);
    }
    void CopyFields(const HashMap& o)
    {
        m_bucketCount = o.m_bucketCount;
        m_count = o.m_count;
        m_mask = o.m_mask;
        m_growMark = o.m_growMark;
        m_elements = o.m_elements;
        m_deleter = o.m_deleter;
        m_longestProbe = o.m_longestProbe;
        m_earlyGrowMark = o.m_earlyGrowMark;
    }

    // Doubles the table and reinserts the live entries in bucket order. The
    // keys are distinct and the new table is at most about a third full, so
    // the reinsertion needs neither the equality test nor the growth test of
    // Insert; the stored hashes are reused.
    bool Grow()
    {
        Element* const old = m_elements;
        const int32_t oldBuckets = m_bucketCount;
        const bool hadStorage = old != NoStorage();
        if (oldBuckets > (INT32_MAX >> 1))
            return false;
        m_bucketCount = hadStorage ? oldBuckets * 2 : kDefaultBuckets;
        if (!AllocElements()) {
            m_bucketCount = oldBuckets;
            return false;
        }
        if (hadStorage) {
            for (int32_t b = 0; b < oldBuckets; ++b)
                if (old[b].hash > 0)
                    Reinsert(old[b]);
            MemoryManager_Free(old);
        }
        SetMarks();
        return true;
    }

    void Reinsert(Element carried)
    {
        ++m_count;
        Element* const elements = m_elements;
        const uint32_t mask = static_cast<uint32_t>(m_mask);
        uint32_t i = static_cast<uint32_t>(carried.hash) & mask;
        uint32_t d = 0;
        int32_t steps = 0;
        while (elements[i].hash != 0) {
            uint32_t residentDistance = (i - static_cast<uint32_t>(elements[i].hash)) & mask;
            if (residentDistance < d) {
                Element displaced = elements[i];
                elements[i] = carried;
                carried = displaced;
                d = residentDistance;
            }
            i = (i + 1) & mask;
            ++d;
            ++steps;
        }
        elements[i] = carried;
        NoteProbe(steps);
    }
};

// The integer-keyed open map with integer values (task tokens, event
// function bindings).
using IntHashMap = HashMap<int32_t, int32_t>;

// ---------------------------------------------------------------------------
// ChainedHashMap
// ---------------------------------------------------------------------------
//
// Layout (x86-64):
//   map:    0 Bucket* m_buckets; 8 int32 m_mask; 12 int32 m_count   (16 bytes)
//   bucket: 0 Node* first; 8 Node* last                              (16 bytes)
//   node:   0 Node* prev; 8 Node* next; 16 int32 key; 24 V* value    (32 bytes)
// The bucket of a key is key & mask. Keys are not unique: an insertion
// appends without looking, and lookups and removals take the oldest node.

// What a removal does with the value of the node it unlinks.
enum ChainedHashMap_Release : int32_t {
    ChainedRelease_Keep = 0,    // any kind other than 1, 2 or 3 leaves it too
    ChainedRelease_Delete = 1,  // destructor, then back to the memory manager
    ChainedRelease_Free = 2,    // MemoryManager_Free
    ChainedRelease_FreeRaw = 3  // MemoryManager_Free as well
};

template <typename V>
class ChainedHashMap {
    static_assert(!std::is_void_v<V>, "ChainedHashMap holds typed values");

public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        V* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    explicit ChainedHashMap(int32_t bucketCount)
    {
        assert(bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0 && "bucket count must be a power of two");
        bucketCount = HashMap_BucketCount(bucketCount);
        m_buckets = static_cast<Bucket*>(
            MemoryManager_Alloc(static_cast<uint64_t>(bucketCount) * sizeof(Bucket), "Platform/Hash", __LINE__, true));
        if (m_buckets) {
            m_mask = bucketCount - 1;
        } else {
            m_buckets = NoBuckets();
            m_mask = 0;
        }
        m_count = 0;
    }

    // Frees the nodes and the bucket array; the values are their owners'.
    ~ChainedHashMap()
    {
        if (m_buckets == NoBuckets())
            return;
        for (int32_t b = 0; b <= m_mask; ++b) {
            Node* n = m_buckets[b].first;
            while (n) {
                Node* next = n->next;
                MemoryManager_Free(n);
                n = next;
            }
        }
        MemoryManager_Free(m_buckets);
    }

    ChainedHashMap(const ChainedHashMap&) = delete;
    ChainedHashMap& operator=(const ChainedHashMap&) = delete;

    // Appends a node at the end of the key's bucket. False when memory is
    // exhausted.
    bool Insert(int32_t key, V* value)
    {
        if (m_buckets == NoBuckets())
            return false;
        auto* node = static_cast<Node*>(MemoryManager_Alloc(sizeof(Node), "Platform/Hash", __LINE__, false));
        if (!node)
            return false;
        Bucket& b = m_buckets[key & m_mask];
        node->prev = b.last;
        node->next = nullptr;
        node->key = key;
        node->value = value;
        if (b.last)
            b.last->next = node;
        else
            b.first = node;
        b.last = node;
        ++m_count;
        return true;
    }

    // The value of the oldest node with the key, or null.
    V* Find(int32_t key) const
    {
        for (Node* n = m_buckets[key & m_mask].first; n; n = n->next)
            if (n->key == key)
                return n->value;
        return nullptr;
    }

    // Unlinks the oldest node with the key and releases its value as kind
    // says (ChainedHashMap_Release). False when the key is absent.
    bool Remove(int32_t key, int32_t kind)
    {
        Bucket& b = m_buckets[key & m_mask];
        Node* n = b.first;
        while (n && n->key != key)
            n = n->next;
        if (!n)
            return false;
        if (n->prev)
            n->prev->next = n->next;
        else
            b.first = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            b.last = n->prev;
        switch (kind) {
        case ChainedRelease_Delete:
            delete n->value;
            break;
        case ChainedRelease_Free:
        case ChainedRelease_FreeRaw:
            MemoryManager_Free(const_cast<void*>(static_cast<const void*>(n->value)));
            break;
        default:
            break;
        }
        MemoryManager_Free(n);
        --m_count;
        return true;
    }

    // Visits every node, bucket by bucket, oldest first within a bucket:
    // f(key, value). The callback must not insert or remove.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int32_t b = 0; b <= m_mask; ++b)
            for (Node* n = m_buckets[b].first; n; n = n->next)
                f(n->key, n->value);
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }

    Bucket* m_buckets;
    int32_t m_mask;
    int32_t m_count;

private:
    // Stands in when the bucket array could not be made: lookups see one
    // empty bucket; insertions refuse.
    static Bucket* NoBuckets()
    {
        static Bucket s_none[1] = {};
        return s_none;
    }
};

// The integer-keyed chained insertion (surfaces, vertex formats): no check
// for an existing key.
template <typename V>
inline bool IntHashMap_Insert(ChainedHashMap<V>* map, int32_t key, V* value)
{
    return map->Insert(key, value);
}
