// The check of a state before it is read: a walk over the bytes as the
// reader would read them (values, objects, curves, instance records),
// changing nothing, with the fast path that compares a record under a mask
// with the last one walked whole.
#include "multiplayer/Rollback_SerialiseInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ROLLBACK_WIDE_COMPARE 1
#endif

using namespace rollback_io;

namespace {

// Walks bytes as the reader reads them, changing nothing: true when the
// reader gets through without running out of bytes or stopping at a
// malformed structure. Keep in step with RollbackReader.
class StateCheck {
public:
    explicit StateCheck(const IBuffer* b)
    {
        if (b->data && b->position < b->size) {
            m_p = b->data + b->position;
            m_end = b->data + b->size;
        }
    }

    bool Value(int32_t depth);
    bool Record();
    // What the last Record found (a RollbackRecordVerdict).
    uint8_t Verdict() const { return m_verdict; }
    bool Count(int32_t* count, uint32_t minBytes) { return Read(count) && CountFits(*count, minBytes); }

private:
    size_t Left() const { return size_t(m_end - m_p); }
    bool Skip(size_t n)
    {
        if (Left() < n)
            return false;
        Passed(m_p, n);
        m_p += n;
        return true;
    }
    // Bytes the walk steps over without looking at them (values).
    void Passed(const uint8_t* at, size_t n)
    {
        if (m_learning)
            NotePassed(at, n);
    }
    void NotePassed(const uint8_t* at, size_t n);
    template <typename T>
    bool Read(T* out)
    {
        if (Left() < sizeof(T))
            return false;
        std::memcpy(out, m_p, sizeof(T));
        m_p += sizeof(T);
        return true;
    }
    bool Text()
    {
        // A word at a time while whole words are left, as names are short.
        while (Left() >= 8) {
            uint64_t word;
            std::memcpy(&word, m_p, 8);
            if (const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) {
                m_p += __builtin_ctzll(zero) / 8 + 1;
                return true;
            }
            m_p += 8;
        }
        const void* nul = Left() ? std::memchr(m_p, 0, Left()) : nullptr;
        if (!nul)
            return false;
        m_p = static_cast<const uint8_t*>(nul) + 1;
        return true;
    }
    bool CountFits(int32_t count, uint32_t minBytes) const
    {
        return count >= 0 && uint64_t(count) * minBytes <= Left();
    }
    bool AnyValue(int32_t depth);
    bool Object(int32_t depth);
    bool Variables(int32_t depth);
    bool Channel();
    bool RecordVariables();
    bool WalkRecord();
    // The record at the position walked as a model for the next ones.
    bool LearnRecord();
    bool LikeModel() const;
    void LearnShape(int32_t at, const uint8_t* name, size_t size);

    const uint8_t* m_p = nullptr;
    const uint8_t* m_end = nullptr;
    // The names and kind words of the last record's variables, in order,
    // while its names were short: records of one object mostly repeat
    // them, and with the sizes known up front each variable's bytes are
    // only compared, without finding where its name ends first.
    struct ShapeEntry {
        uint64_t words[2];
        uint64_t masks[2];
        uint32_t kind;
        uint32_t nameSize;  // with the NUL
        int32_t payload;    // fixed value bytes after the kind word, or -1
    };
    static constexpr int32_t kShapeEntries = 64;
    ShapeEntry m_shape[kShapeEntries];
    int32_t m_shapeCount = 0;

    // The last record walked whole, as a model: a record that has the
    // model's bytes wherever the walk looked (everything but the values it
    // stepped over) takes the same course through the same number of
    // bytes, so it is compared under a mask instead of walked.
    static constexpr uint32_t kModelBytes = 4096;
    static constexpr int32_t kMaxPassed = 512;
    struct Passage {
        uint32_t at;
        uint32_t n;
    };
    const uint8_t* m_model = nullptr;
    uint32_t m_modelSize = 0;  // 0: no model
    int32_t m_misses = 0;      // records in a row unlike the model
    uint8_t m_verdict = ROLLBACK_RECORD_WALKED;
    int32_t m_walked = 0;
    bool m_learning = false;
    const uint8_t* m_learnStart = nullptr;
    int32_t m_passedCount = 0;  // kMaxPassed + 1: too many to keep
    Passage m_passed[kMaxPassed];
    alignas(8) uint8_t m_mask[kModelBytes];  // 0xFF where the bytes must be the model's
    uint16_t m_blocks[kModelBytes / 16];  // offsets of the blocks the mask keeps bytes of
    int32_t m_blockCount = 0;
    // The same in blocks of 32 bytes, where the processor compares those
    // at once (none for a record shorter than that).
    uint16_t m_wideBlocks[kModelBytes / 32];
    int32_t m_wideBlockCount = -1;
};

#if defined(ROLLBACK_WIDE_COMPARE)
// The bytes at the blocks' offsets equal the model's under the mask.
__attribute__((target("avx2"))) bool LikeModelWide(const uint8_t* p, const uint8_t* model, const uint8_t* mask,
                                                   const uint16_t* blocks, int32_t count)
{
    __m256i differs = _mm256_setzero_si256();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = blocks[i];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(model + at));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + at));
        differs = _mm256_or_si256(differs, _mm256_and_si256(_mm256_xor_si256(a, b), m));
    }
    return _mm256_testz_si256(differs, differs) != 0;
}

bool HasWideCompare()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

bool StateCheck::AnyValue(int32_t depth)
{
    uint32_t kind;
    if (!Read(&kind))
        return false;
    switch (kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_PTR:
    case VALUE_INT64: return Skip(8);
    case VALUE_STRING: return Text();
    case VALUE_INT32:
    case VALUE_REF: return Skip(4);
    case VALUE_ARRAY: {
        uint8_t ref;
        if (!Read(&ref))
            return false;
        if (ref == ROLLBACK_REF_SEEN)
            return Skip(4);
        if (ref != ROLLBACK_REF_NEW && ref != ROLLBACK_REF_ANONYMOUS)
            return ref == ROLLBACK_REF_SELF;
        int32_t length;
        if ((ref == ROLLBACK_REF_NEW && !Skip(4)) || !Count(&length, 4) || depth >= kMaxDepth)
            return false;
        for (int32_t i = 0; i < length; ++i)
            if (!Value(depth + 1))
                return false;
        return true;
    }
    case VALUE_OBJECT: return Object(depth);
    default: return true;
    }
}

bool StateCheck::Object(int32_t depth)
{
    int32_t isNull, kind;
    if (!Read(&isNull))
        return false;
    if (isNull)
        return true;
    if (!Read(&kind))
        return false;
    if (kind == OBJECT_KIND_INSTANCE)
        return Skip(8);
    uint8_t ref;
    if (!Read(&ref))
        return false;
    switch (ref) {
    case ROLLBACK_REF_SEEN: return Skip(4);
    case ROLLBACK_REF_SELF: return true;
    case ROLLBACK_REF_NEW:
        if (!Skip(4))
            return false;
        break;
    case ROLLBACK_REF_ANONYMOUS: break;
    default: return false;
    }
    if (depth >= kMaxDepth)
        return false;
    switch (kind) {
    case OBJECT_KIND_METHOD: {
        int32_t index, bound;
        if (!Read(&index) || !Read(&bound) || (bound && !Value(depth + 1)))
            return false;
        break;
    }
    case OBJECT_KIND_ANIM_CURVE: {
        int32_t count, asset;
        if (!Text() || !Read(&count) || !Read(&asset) || !CountFits(count, 13))
            return false;
        for (int32_t i = 0; i < count; ++i)
            if (!Channel())
                return false;
        break;
    }
    case OBJECT_KIND_CURVE_CHANNEL:
        if (!Channel())
            return false;
        break;
    case OBJECT_KIND_CURVE_POINT:
        if (!Skip(24))
            return false;
        break;
    default: break;
    }
    return Variables(depth + 1);
}

bool StateCheck::Channel()
{
    int32_t type, iterations, count;
    return Text() && Read(&type) && Read(&iterations) && Count(&count, 24) && Skip(size_t(count) * 24);
}

bool StateCheck::Variables(int32_t depth)
{
    int32_t count;
    if (!Count(&count, 5))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // A name ending in its first word and a fixed-size value, with a
        // whole word and a value's bytes left, without a call.
        const uint8_t* p = m_p;
        if (Left() >= 8 + 12) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) {
                p += __builtin_ctzll(zero) / 8 + 1;
                uint32_t kind;
                std::memcpy(&kind, p, 4);
                if (const int32_t payload = ScalarPayload(kind & KIND_MASK); payload >= 0) {
                    Passed(p + 4, size_t(payload));
                    m_p = p + 4 + payload;
                    continue;
                }
                m_p = p;
                if (!AnyValue(depth))
                    return false;
                continue;
            }
        }
        if (!Text() || !Value(depth))
            return false;
    }
    return true;
}

inline bool StateCheck::Value(int32_t depth)
{
    // Fixed-size values without a call.
    if (Left() >= 12) {
        uint32_t kind;
        std::memcpy(&kind, m_p, 4);
        if (const int32_t payload = ScalarPayload(kind & KIND_MASK); payload >= 0) {
            Passed(m_p + 4, size_t(payload));
            m_p += 4 + payload;
            return true;
        }
    }
    return AnyValue(depth);
}

bool StateCheck::Record()
{
    if (m_modelSize && Left() >= m_modelSize && LikeModel()) {
        m_p += m_modelSize;
        m_misses = 0;
        m_verdict = ROLLBACK_RECORD_LIKE_MODEL;
        return true;
    }
    m_verdict = ROLLBACK_RECORD_WALKED;
    if (m_modelSize)
        ++m_misses;
    // Records that keep differing from the model are learnt less often.
    if (m_misses < 4 || (m_walked & 15) == 0)
        return LearnRecord();
    ++m_walked;
    return WalkRecord();
}

void StateCheck::NotePassed(const uint8_t* at, size_t n)
{
    if (m_passedCount > kMaxPassed || n == 0)
        return;
    const auto offset = uint32_t(at - m_learnStart);
    if (m_passedCount > 0) {
        Passage& last = m_passed[m_passedCount - 1];
        if (last.at + last.n == offset) {
            last.n += uint32_t(n);
            return;
        }
    }
    if (m_passedCount == kMaxPassed) {
        m_passedCount = kMaxPassed + 1;
        return;
    }
    m_passed[m_passedCount++] = {offset, uint32_t(n)};
}

bool StateCheck::LearnRecord()
{
    ++m_walked;
    m_learning = true;
    m_learnStart = m_p;
    m_passedCount = 0;
    const bool ok = WalkRecord();
    m_learning = false;
    if (!ok)
        return false;
    const auto size = uint32_t(m_p - m_learnStart);
    if (size < 16 || size > kModelBytes || m_passedCount > kMaxPassed)
        return true;
    std::memset(m_mask, 0xFF, size);
    for (int32_t i = 0; i < m_passedCount; ++i)
        std::memset(m_mask + m_passed[i].at, 0, m_passed[i].n);
    // The blocks to compare, the last one ending with the record.
    m_blockCount = 0;
    for (uint32_t at = 0; at < size; at += 16) {
        const uint32_t block = std::min(at, size - 16);
        uint64_t m[2];
        std::memcpy(m, m_mask + block, 16);
        if (m[0] | m[1])
            m_blocks[m_blockCount++] = uint16_t(block);
    }
    m_wideBlockCount = -1;
    if (size >= 32) {
        m_wideBlockCount = 0;
        for (uint32_t at = 0; at < size; at += 32) {
            const uint32_t block = std::min(at, size - 32);
            uint64_t m[4];
            std::memcpy(m, m_mask + block, 32);
            if (m[0] | m[1] | m[2] | m[3])
                m_wideBlocks[m_wideBlockCount++] = uint16_t(block);
        }
    }
    m_model = m_learnStart;
    m_modelSize = size;
    m_verdict = ROLLBACK_RECORD_MODEL;
    return true;
}

bool StateCheck::LikeModel() const
{
    // Only the blocks where the mask keeps a byte, the differences
    // gathered and tested once.
#if defined(ROLLBACK_WIDE_COMPARE)
    if (m_wideBlockCount >= 0 && HasWideCompare())
        return LikeModelWide(m_p, m_model, m_mask, m_wideBlocks, m_wideBlockCount);
#endif
#if defined(__SSE2__)
    __m128i differs = _mm_setzero_si128();
    for (int32_t i = 0; i < m_blockCount; ++i) {
        const uint32_t at = m_blocks[i];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_model + at));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_mask + at));
        differs = _mm_or_si128(differs, _mm_and_si128(_mm_xor_si128(a, b), m));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) == 0xFFFF;
#else
    uint64_t differs = 0;
    for (int32_t i = 0; i < m_blockCount; ++i) {
        const uint32_t at = m_blocks[i];
        uint64_t a[2], b[2], m[2];
        std::memcpy(a, m_p + at, 16);
        std::memcpy(b, m_model + at, 16);
        std::memcpy(m, m_mask + at, 16);
        differs |= ((a[0] ^ b[0]) & m[0]) | ((a[1] ^ b[1]) & m[1]);
    }
    return differs == 0;
#endif
}

bool StateCheck::WalkRecord()
{
    // Fields 1 to 34 and the path flag.
    constexpr size_t kFixed = 184;
    int32_t hasPath;
    if (!Skip(kFixed - 4) || !Read(&hasPath))
        return false;
    if (hasPath == 1 && !Skip(kPathRecordBytes))
        return false;
    return Skip(2 + 4) && RecordVariables();
}

void StateCheck::LearnShape(int32_t at, const uint8_t* name, size_t size)
{
    // Room for the name's two words and a fixed-size value is checked where
    // the entry is used; a name of 16 bytes or more is not kept.
    if (at >= kShapeEntries || at != m_shapeCount || size > 16 || size_t(m_end - name) < size + 4)
        return;
    ShapeEntry& e = m_shape[at];
    PackShortName(name, size, e.words, e.masks);
    e.nameSize = uint32_t(size);
    std::memcpy(&e.kind, name + size, 4);
    e.payload = ScalarPayload(e.kind & KIND_MASK);
    m_shapeCount = at + 1;
}

bool StateCheck::RecordVariables()
{
    int32_t count;
    if (!Count(&count, 5))
        return false;
    int32_t i = 0;
    // As the last record, while its names and kinds come again.
    for (const int32_t n = std::min(count, m_shapeCount); i < n && Left() >= 16 + 12; ++i) {
        const ShapeEntry& e = m_shape[i];
        uint64_t head, tail;
        uint32_t kind;
        std::memcpy(&head, m_p, 8);
        std::memcpy(&tail, m_p + 8, 8);
        std::memcpy(&kind, m_p + e.nameSize, 4);
        if (((head & e.masks[0]) ^ e.words[0]) | ((tail & e.masks[1]) ^ e.words[1]) | (kind ^ e.kind))
            break;
        m_p += e.nameSize;
        if (e.payload >= 0) {
            Passed(m_p + 4, size_t(e.payload));
            m_p += 4 + e.payload;
        } else if (!AnyValue(0)) {
            return false;
        }
    }
    // The rest as any variables, the shape learnt again from here.
    m_shapeCount = i;
    for (; i < count; ++i) {
        const uint8_t* name = m_p;
        if (!Text())
            return false;
        LearnShape(i, name, size_t(m_p - name));
        if (!Value(0))
            return false;
    }
    return true;
}

}  // namespace

bool RollbackState_CheckValue(const IBuffer* buffer)
{
    StateCheck check(buffer);
    return check.Value(0);
}

bool RollbackState_CheckInstances(const IBuffer* buffer, int32_t records)
{
    return RollbackState_CheckInstances(buffer, records, nullptr);
}

bool RollbackState_CheckInstances(const IBuffer* buffer, int32_t records, std::vector<uint8_t>* verdicts)
{
    StateCheck check(buffer);
    int32_t count;
    if (verdicts)
        verdicts->clear();
    if (!check.Count(&count, kMinRecordBytes))
        return false;
    const int32_t n = records >= 0 ? std::min(count, records) : count;
    if (verdicts)
        verdicts->resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        if (!check.Record())
            return false;
        if (verdicts)
            (*verdicts)[size_t(i)] = check.Verdict();
    }
    return true;
}
