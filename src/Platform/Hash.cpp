/*
 * Hashes byte ranges and C strings with the 32-bit MurmurHash3, compares strings with null
 * allowed, and pins the layouts of the hash map types. Hash_String and Hash_StrEqual fit together
 * as a key's hash and equality test: strings that compare equal also hash equal. The layout checks
 * produce no code; they stop the build when a field moves.
 */
#include "Platform/Hash.h"

#include <cstring>

// Layouts that other code and start-up initialisers rely on.
using IntMap = HashMap<int32_t, int32_t>;
static_assert(sizeof(IntMap) == 40);
static_assert(offsetof(IntMap, m_bucketCount) == 0);
static_assert(offsetof(IntMap, m_count) == 4);
static_assert(offsetof(IntMap, m_mask) == 8);
static_assert(offsetof(IntMap, m_growMark) == 12);
static_assert(offsetof(IntMap, m_elements) == 16);
static_assert(offsetof(IntMap, m_deleter) == 24);
static_assert(offsetof(IntMap, m_longestProbe) == 32);
static_assert(offsetof(IntMap, m_earlyGrowMark) == 36);

using Int32Entry = HashMap<int32_t, int32_t>::Element;
// The value comes before the key, so the value's size decides where key and hash land.
static_assert(sizeof(Int32Entry) == 12 && offsetof(Int32Entry, value) == 0 && offsetof(Int32Entry, key) == 4 &&
              offsetof(Int32Entry, hash) == 8);
using Int64Entry = HashMap<int32_t, int64_t>::Element;
static_assert(sizeof(Int64Entry) == 16 && offsetof(Int64Entry, value) == 0 && offsetof(Int64Entry, key) == 8 &&
              offsetof(Int64Entry, hash) == 12);
using PtrEntry = HashMap<void*, void*>::Element;
// The fields end at byte 20; pointer alignment pads the entry to 24.
static_assert(sizeof(PtrEntry) == 24 && offsetof(PtrEntry, value) == 0 && offsetof(PtrEntry, key) == 8 &&
              offsetof(PtrEntry, hash) == 16);

using IntChain = ChainedHashMap<int>;
static_assert(sizeof(IntChain) == 16 && offsetof(IntChain, m_buckets) == 0 && offsetof(IntChain, m_mask) == 8 &&
              offsetof(IntChain, m_count) == 12);
static_assert(sizeof(IntChain::Bucket) == 16 && offsetof(IntChain::Bucket, first) == 0 &&
              offsetof(IntChain::Bucket, last) == 8);
static_assert(sizeof(IntChain::Node) == 32 && offsetof(IntChain::Node, prev) == 0 &&
              offsetof(IntChain::Node, next) == 8 && offsetof(IntChain::Node, key) == 16 &&
              offsetof(IntChain::Node, value) == 24);

namespace {

// Needs r from 1 to 31, since a shift by 32 is undefined; the callers use 13 and 15.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Spreads each input bit over the whole result. Every step can be undone, so different inputs stay
// different, and 0 stays 0.
inline uint32_t FinalMix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h = seed;

    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // Copied rather than read through a cast pointer, because data may be unaligned.
        std::memcpy(&k, bytes + i * 4, 4);  // little-endian host
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // Gathers the last 1 to 3 bytes in little-endian order by falling through. A length of 7 gives
    // one block, then tail[2], tail[1] and tail[0].
    switch (length & 3) {
    case 3:
        k ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        break;
    default:
        break;
    }

    // The length enters as 32 bits, as the reference does.
    h ^= static_cast<uint32_t>(length);
    // Without the length mixed in, a single zero byte would hash like empty input, as its k is 0.
    return FinalMix(h);
}

uint32_t Hash_String(const char* text)
{
    // Null and "" both hash to 0, yet Hash_StrEqual keeps them apart.
    if (!text)
        return 0;
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

bool Hash_StrEqual(const char* a, const char* b)
{
    // Also makes two nulls equal, so past the next test strcmp gets two real strings.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return std::strcmp(a, b) == 0;
}
