#include "multiplayer/Rollback_Serialise.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ROLLBACK_WIDE_COMPARE 1
#endif

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

namespace {

// Flag bits the record never carries: the layer element and the collision
// tree belong to the live instance.
constexpr uint32_t kFlagsNotSaved = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE;
// Nesting of arrays and objects a read follows before it calls the input
// malformed: arbitrary bytes must not run the stack out.
constexpr int32_t kMaxDepth = 256;
// The fixed fields of an instance record without a path, and its variable count.
constexpr uint32_t kMinRecordBytes = 194;
// The path-and-timeline fields of a record that has them.
constexpr uint32_t kPathRecordBytes = 13 * 4;

// A name of at most 16 bytes, its NUL counted, as two words and the masks
// that keep its bytes: two such names compare as two masked words.
void PackShortName(const void* text, size_t size, uint64_t words[2], uint64_t masks[2])
{
    uint8_t bytes[16] = {};
    std::memcpy(bytes, text, size);
    std::memcpy(words, bytes, 16);
    const auto maskOf = [](size_t n) { return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1; };
    masks[0] = maskOf(size);
    masks[1] = size > 8 ? maskOf(size - 8) : 0;
}

// ---- Byte sink and source over an engine buffer ----

// Grow buffers double, so writing many small fields stays linear.
__attribute__((noinline)) bool Grow(IBuffer* b, uint64_t end)
{
    if (b->type != BUFFER_GROW || end > 0x7FFFFFFF)
        return false;
    uint64_t grown = std::max<uint64_t>(end, uint64_t(b->size) * 2);
    grown = std::max<uint64_t>(grown, 256);
    b->Resize(int32_t(std::min<uint64_t>(grown, 0x7FFFFFFF)));
    return b->size >= end;
}
// Short runs (names, texts) as two overlapping fixed-size moves instead of
// a library call; nothing outside [0, n) is read or written.
inline void CopyBytes(uint8_t* to, const void* from, uint32_t n)
{
    const auto* f = static_cast<const uint8_t*>(from);
    if (n >= 8 && n <= 16) {
        uint64_t a, z;
        std::memcpy(&a, f, 8);
        std::memcpy(&z, f + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &z, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, z;
        std::memcpy(&a, f, 4);
        std::memcpy(&z, f + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &z, 4);
    } else if (n < 4) {
        for (uint32_t i = 0; i < n; ++i)
            to[i] = f[i];
    } else {
        std::memcpy(to, f, n);
    }
}
// Room for n bytes at the position (the buffer grown when it can), or null.
inline uint8_t* Room(IBuffer* b, uint32_t n)
{
    const uint64_t end = uint64_t(b->position) + n;
    if (__builtin_expect(end > b->size, 0) && !Grow(b, end))
        return nullptr;
    return b->data + b->position;
}
inline void Advance(IBuffer* b, uint32_t n)
{
    b->position += n;
    if (b->position > b->usedSize)
        b->usedSize = b->position;
}
inline bool Put(IBuffer* b, const void* bytes, uint32_t n)
{
    uint8_t* to = Room(b, n);
    if (!to)
        return false;
    CopyBytes(to, bytes, n);
    Advance(b, n);
    return true;
}
template <typename T>
bool PutT(IBuffer* b, T v)
{
    return Put(b, &v, sizeof(T));
}
// A kind word and its payload, stored straight into the buffer.
template <typename T>
bool PutKindAnd(IBuffer* b, uint32_t kind, T v)
{
    uint8_t* to = Room(b, 4 + sizeof(T));
    if (!to)
        return false;
    std::memcpy(to, &kind, 4);
    std::memcpy(to + 4, &v, sizeof(T));
    Advance(b, 4 + sizeof(T));
    return true;
}
// The payload size of a value written as its kind word and fixed bytes, or
// -1 for the other kinds.
constexpr int8_t kScalarPayload[32] = {8, -1, -1, 8, -1, 0, -1, 4, -1, -1, 8, -1, 0, 8, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
inline int32_t ScalarPayload(uint32_t kind) { return kind < 32 ? kScalarPayload[kind] : -1; }
// Kind word and payload at to (room for 12 bytes); the bytes stored.
inline uint32_t StoreScalar(uint8_t* to, const RValue& value, int32_t payload)
{
    std::memcpy(to, &value.kind, 4);
    std::memcpy(to + 4, &value.v64, 8);  // only payload bytes count
    return 4 + uint32_t(payload);
}
bool PutText(IBuffer* b, const char* text)
{
    static const char kMissing[] = {4, 0};
    if (!text)
        text = kMissing;
    return Put(b, text, uint32_t(std::strlen(text)) + 1);
}

inline uint32_t Left(const IBuffer* b) { return b->position < b->size ? b->size - b->position : 0; }
inline bool Get(IBuffer* b, void* out, uint32_t n)
{
    if (__builtin_expect(!b->data || Left(b) < n, 0))
        return false;
    std::memcpy(out, b->data + b->position, n);
    b->position += n;
    return true;
}
template <typename T>
bool GetT(IBuffer* b, T* out)
{
    return Get(b, out, sizeof(T));
}
// The text at the position (inside the buffer), or null when no NUL ends
// it; length without the NUL. short: the bytes of a text under 8 bytes
// long as a little-endian word (zero above them), else 0.
const char* GetText(IBuffer* b, uint32_t* length = nullptr, uint64_t* shortText = nullptr)
{
    const uint32_t left = Left(b);
    if (!b->data || left == 0)
        return nullptr;
    const char* start = reinterpret_cast<const char*>(b->data + b->position);
    uint32_t n;
    uint64_t word = 0, zero = 0;
    if (left >= 8) {
        // Most names end in their first word: its lowest zero byte.
        std::memcpy(&word, start, 8);
        zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
    }
    if (zero) {
        n = uint32_t(__builtin_ctzll(zero)) / 8;
        word &= (uint64_t(1) << (8 * n)) - 1;
    } else {
        const void* nul = std::memchr(start, 0, left);
        if (!nul)
            return nullptr;
        n = uint32_t(static_cast<const char*>(nul) - start);
        word = 0;
        if (n < 8)
            for (uint32_t i = 0; i < n; ++i)
                word |= uint64_t(uint8_t(start[i])) << (8 * i);
    }
    b->position += n + 1;
    if (length)
        *length = n;
    if (shortText)
        *shortText = word;
    return start;
}

// Fibonacci hashing of an address, the high half folded into the low bits
// that the table's mask keeps.
inline size_t HashAddress(const void* p)
{
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 32));
}
// A count that the bytes left could hold at minBytes each.
bool CountFits(IBuffer* b, int32_t count, uint32_t minBytes)
{
    return count >= 0 && uint64_t(count) * minBytes <= Left(b);
}

// The set slots of an object in id order.
void SortedSlots(ZRObjectBase* object, std::vector<std::pair<int32_t, RValue*>>& out)
{
    out.clear();
    VariableMap* map = object->varMap;
    const VariableMapOrder* order = map ? map->IdOrder() : nullptr;
    if (!order)
        return;
    out.reserve(size_t(order->count));
    const VariableMapBucket* entries = order->Entries();
    for (int32_t i = 0; i < order->count; ++i)
        if (entries[i].slot && entries[i].slot->Kind() != VALUE_UNSET)
            out.emplace_back(entries[i].key, entries[i].slot);
}

void SetObjectValue(RValue* out, ZRObjectBase* object)
{
    // Releasing an object value changes nothing (the collector frees it).
    if ((out->kind & KIND_MASK) != VALUE_OBJECT)
        out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->FromObject(object);
}

void SetNull(RValue* out)
{
    out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_NULL;
}

void SetUndefined(RValue* out)
{
    out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
}

// out takes a counted reference to the array record of the holder.
void SetArrayValue(RValue* out, GCArrayThing* holder)
{
    RValue borrowed;
    borrowed.v64 = 0;
    borrowed.arr = holder->record;
    borrowed.flags = 0;
    borrowed.kind = VALUE_ARRAY;
    *out = borrowed;
    borrowed.kind = VALUE_UNDEFINED;  // never released: it took no reference
}

void Barrier(ZRObjectBase* owner, ZRObjectBase* stored)
{
    if (owner && stored)
        GC_WriteBarrier(owner, stored);
}

ZRObjectBase* NewObjectOfKind(int32_t kind)
{
    switch (kind) {
    case OBJECT_KIND_STRUCT: {
        ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
        if (!object)
            return nullptr;
        RValue value;
        value.v64 = 0;
        value.flags = 0;
        value.FromObject(object);
        Struct_GenericConstructor(value, nullptr, nullptr, 0, nullptr);
        object->className = "___struct___";
        value.kind = VALUE_UNDEFINED;
        return object;
    }
    case OBJECT_KIND_ARRAY_HOLDER: {
        RValue value;
        value.v64 = 0;
        value.flags = 0;
        Value_MakeArray(&value);
        ZRObjectBase* holder = value.arr ? value.arr->holder : nullptr;
        value.kind = VALUE_UNDEFINED;  // the collector keeps the holder from here on
        return holder;
    }
    case OBJECT_KIND_ANIM_CURVE: return AnimCurveManager::Create();
    case OBJECT_KIND_CURVE_CHANNEL: return new CAnimCurveChannel();
    case OBJECT_KIND_CURVE_POINT: return new CCurvePoint();
    default: Error_Report("No idea how to create OBJECT_KIND=%d.", kind); return nullptr;
    }
}

bool PutPoint(IBuffer* b, const CCurvePoint* p)
{
    return PutT(b, p->posx) && PutT(b, p->value) && PutT(b, p->inX) && PutT(b, p->inY) && PutT(b, p->outX) &&
           PutT(b, p->outY);
}

bool GetPoint(IBuffer* b, CCurvePoint* p)
{
    return GetT(b, &p->posx) && GetT(b, &p->value) && GetT(b, &p->inX) && GetT(b, &p->inY) && GetT(b, &p->outX) &&
           GetT(b, &p->outY);
}

void DeleteChannel(CAnimCurveChannel* channel)
{
    for (CCurvePoint* point : channel->points)
        delete point;
    delete channel;
}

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

// ---- Writer ----

namespace {

struct SharedObjectEntries {
    std::vector<RollbackObjectTable::Entry> entries = std::vector<RollbackObjectTable::Entry>(64, {nullptr, 0, 0});
    uint32_t stamp = 0;
    bool busy = false;
};
thread_local SharedObjectEntries t_objectEntries;

}  // namespace

RollbackObjectTable::RollbackObjectTable()
    : m_entries(t_objectEntries.busy ? m_own : t_objectEntries.entries), m_shared(!t_objectEntries.busy)
{
    if (!m_shared) {
        m_own.assign(64, Entry{nullptr, 0, 0});
        return;
    }
    t_objectEntries.busy = true;
    // Stamps count up per table; at the wrap every old entry is cleared.
    if (++t_objectEntries.stamp == 0) {
        std::fill(m_entries.begin(), m_entries.end(), Entry{nullptr, 0, 0});
        t_objectEntries.stamp = 1;
    }
    m_stamp = t_objectEntries.stamp;
}

RollbackObjectTable::~RollbackObjectTable()
{
    if (m_shared)
        t_objectEntries.busy = false;
}

int32_t RollbackObjectTable::FindOrInsert(const void* object, int32_t id)
{
    const size_t mask = m_entries.size() - 1;
    for (size_t i = HashAddress(object) & mask;; i = (i + 1) & mask) {
        Entry& entry = m_entries[i];
        if (entry.stamp != m_stamp) {
            entry = {object, id, m_stamp};
            if (++m_used * 2 > m_entries.size())
                Grow(m_entries.size() * 2);
            return -1;
        }
        if (entry.key == object)
            return entry.id;
    }
}

void RollbackObjectTable::Reserve(size_t n)
{
    size_t size = 64;
    while (size < n * 2)
        size *= 2;
    if (size > m_entries.size())
        Grow(size);
}

void RollbackObjectTable::Grow(size_t size)
{
    std::vector<Entry> old(size, Entry{nullptr, 0, 0});
    old.swap(m_entries);
    const size_t mask = m_entries.size() - 1;
    for (const Entry& entry : old) {
        if (entry.stamp != m_stamp)
            continue;
        size_t i = HashAddress(entry.key) & mask;
        while (m_entries[i].stamp == m_stamp)
            i = (i + 1) & mask;
        m_entries[i] = entry;
    }
}

RollbackWriter::RollbackWriter(const std::vector<CInstance*>& instances)
{
    m_mapping = !instances.empty();
    m_objects.Reserve(instances.size() * 4);
    m_instanceMap.reserve(instances.size());
    for (size_t i = 0; i < instances.size(); ++i)
        m_instanceMap.emplace_back(instances[i]->i_id, int32_t(i));
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(m_instanceMap.begin(), m_instanceMap.end(), byId))
        std::stable_sort(m_instanceMap.begin(), m_instanceMap.end(), byId);
}

bool RollbackWriter::WriteHeader(IBuffer* buffer, CInstance* self, const void* object)
{
    if (self && object == static_cast<const void*>(self)) {
        PutT<uint8_t>(buffer, ROLLBACK_REF_SELF);
        return false;
    }
    const int32_t seen = m_objects.FindOrInsert(object, m_nextId);
    if (seen >= 0) {
        PutT<uint8_t>(buffer, ROLLBACK_REF_SEEN);
        PutT<int32_t>(buffer, seen);
        return false;
    }
    PutT<uint8_t>(buffer, ROLLBACK_REF_NEW);
    PutT<int32_t>(buffer, m_nextId++);
    return true;
}

bool RollbackWriter::WriteValue(IBuffer* buffer, CInstance* self, const RValue& value)
{
    const uint32_t kind = value.Kind();
    if (kind == VALUE_REF) {
        int32_t index = int32_t(uint32_t(value.v64));
        if (m_mapping) {
            auto at = std::lower_bound(m_instanceMap.begin(), m_instanceMap.end(), index,
                                       [](const auto& entry, int32_t id) { return entry.first < id; });
            if (at == m_instanceMap.end() || at->first != index)
                return PutT<uint32_t>(buffer, VALUE_UNDEFINED);
            index = at->second;
        }
        return PutKindAnd(buffer, value.kind, index);
    }
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: return PutKindAnd(buffer, value.kind, value.real);
    case VALUE_PTR:
    case VALUE_INT64: return PutKindAnd(buffer, value.kind, uint64_t(value.v64));
    case VALUE_INT32: return PutKindAnd(buffer, value.kind, value.v32);
    default: break;
    }
    if (!PutT<uint32_t>(buffer, value.kind))
        return false;
    switch (kind) {
    case VALUE_STRING: return PutText(buffer, value.str ? value.str->text : nullptr);
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_OBJECT: return WriteObject(buffer, self, value.obj);
    case VALUE_ARRAY: {
        ValueArray* record = value.arr;
        if (!record || !record->holder) {
            PutT<uint8_t>(buffer, ROLLBACK_REF_ANONYMOUS);
            return PutT<int32_t>(buffer, 0);
        }
        if (!WriteHeader(buffer, self, record->holder))
            return true;
        if (!PutT<int32_t>(buffer, record->length))
            return false;
        for (int32_t i = 0; i < record->length; ++i) {
            const RValue& item = record->items[i];
            if (const int32_t payload = ScalarPayload(item.Kind()); payload >= 0) {
                uint8_t* to = Room(buffer, 12);
                if (!to)
                    return false;
                Advance(buffer, StoreScalar(to, item, payload));
            } else if (!WriteValue(buffer, self, item)) {
                return false;
            }
        }
        return true;
    }
    default:
        Error_Report("Can't serialize RValue with kind=%d (%s).", int32_t(value.kind), Value_KindName(&value));
        return true;
    }
}

bool RollbackWriter::WriteObject(IBuffer* buffer, CInstance* self, ZRObjectBase* object)
{
    if (!object)
        return PutT<int32_t>(buffer, 1);
    PutT<int32_t>(buffer, 0);
    if (!PutT<int32_t>(buffer, object->objectKind))
        return false;
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        PutT<int32_t>(buffer, instance == self ? -1 : instance->i_id);
        return PutT<int32_t>(buffer, instance->i_objectindex);
    }
    if (!WriteHeader(buffer, self, object))
        return true;
    switch (object->objectKind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<CScriptRef*>(object);
        RValue asValue;
        asValue.v64 = 0;
        asValue.flags = 0;
        asValue.FromObject(object);
        const int32_t index = Method_GetIndex(&asValue);
        asValue.kind = VALUE_UNDEFINED;
        const bool bound = method->boundSelf.Kind() == VALUE_OBJECT && method->boundSelf.obj;
        PutT<int32_t>(buffer, index);
        PutT<int32_t>(buffer, bound ? 1 : 0);
        if (bound && !WriteValue(buffer, self, method->boundSelf))
            return false;
        break;
    }
    case OBJECT_KIND_ANIM_CURVE: {
        auto* curve = static_cast<CAnimCurve*>(object);
        int32_t channels = 0;
        for (const CAnimCurveChannel* channel : curve->channels)
            channels += channel ? 1 : 0;
        PutText(buffer, curve->name.c_str());
        PutT<int32_t>(buffer, channels);
        PutT<int32_t>(buffer, curve->loadedFromFile ? 1 : 0);
        for (const CAnimCurveChannel* channel : curve->channels)
            if (channel && !WriteCurveChannel(buffer, channel))
                return false;
        break;
    }
    case OBJECT_KIND_CURVE_CHANNEL:
        if (!WriteCurveChannel(buffer, static_cast<CAnimCurveChannel*>(object)))
            return false;
        break;
    case OBJECT_KIND_CURVE_POINT:
        if (!PutPoint(buffer, static_cast<CCurvePoint*>(object)))
            return false;
        break;
    default: break;
    }
    return WriteVariables(buffer, self, object);
}

bool RollbackWriter::WriteCurveChannel(IBuffer* buffer, const CAnimCurveChannel* channel)
{
    int32_t points = 0;
    for (const CCurvePoint* point : channel->points)
        points += point ? 1 : 0;
    PutText(buffer, channel->name.c_str());
    PutT<int32_t>(buffer, channel->type);
    PutT<int32_t>(buffer, channel->iterations);
    if (!PutT<int32_t>(buffer, points))
        return false;
    for (const CCurvePoint* point : channel->points)
        if (point && !PutPoint(buffer, point))
            return false;
    return true;
}

inline const RollbackWriter::Name* RollbackWriter::NameOf(int32_t id)
{
    const Name& name = m_names[uint32_t(id) & (kNames - 1)];
    if (__builtin_expect(name.id == id && name.size != 0, 1))
        return name.size <= sizeof name.bytes ? &name : nullptr;
    return LookUpName(id);
}

const RollbackWriter::Name* RollbackWriter::LookUpName(int32_t id)
{
    Name& name = m_names[uint32_t(id) & (kNames - 1)];
    name = Name{};
    const char* text = Variable_GetName(id);
    const size_t size = text ? std::strlen(text) + 1 : 0;
    if (size == 0)
        return nullptr;  // not kept: the name table may learn it
    name.id = id;
    name.size = ~0u;
    if (size > sizeof name.bytes)
        return nullptr;
    std::memcpy(name.bytes, text, size);
    name.size = uint32_t(size);
    return &name;
}

bool RollbackWriter::WriteName(IBuffer* buffer, int32_t id)
{
    if (const Name* name = NameOf(id))
        return Put(buffer, name->bytes, name->size);
    return PutText(buffer, Variable_GetName(id));
}

int32_t RollbackWriter::WriteRun(IBuffer* b, const VariableMapBucket* entries, int32_t entryCount)
{
    const int32_t n = m_runCount;
    if (m_runBuffer != b || n <= 0 || entryCount < n || uint64_t(m_runFrom) + m_runBytes > b->position || !b->data)
        return 0;
    for (int32_t k = 0; k < n; ++k) {
        const RValue* slot = entries[k].slot;
        if (!slot || entries[k].key != m_run[k].id || slot->kind != m_run[k].kind)
            return 0;
    }
    // The general path wants room for a whole name and value at each
    // entry's name, growing the buffer where it has none: so does the run,
    // so that the answer and the buffer's size are the same.
    if (uint64_t(b->position) + m_runLastAt + 28 > b->size) {
        for (int32_t k = 0; k < n; ++k) {
            const uint64_t end = uint64_t(b->position) + m_run[k].nameAt + 28;
            if (end > b->size && !Grow(b, end))
                return 0;
        }
    }
    uint8_t* to = b->data + b->position;
    std::memcpy(to, b->data + m_runFrom, m_runBytes);
    for (int32_t k = 0; k < n; ++k) {
        const RunVariable& v = m_run[k];
        const RValue* slot = entries[k].slot;
        if (v.payload == 8)
            std::memcpy(to + v.valueAt, &slot->v64, 8);
        else if (v.payload == 4)
            std::memcpy(to + v.valueAt, &slot->v64, 4);
    }
    Advance(b, m_runBytes);
    return n;
}

bool RollbackWriter::WriteVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, bool instance)
{
    const uint32_t countAt = buffer->position;
    if (!PutT<int32_t>(buffer, 0))
        return false;
    VariableMap* map = object->varMap;
    if (!map)
        return true;
    if (!map->IdOrder())
        return false;
    int32_t count = 0;
    // Short names, and after them fixed-size values, go straight into the
    // buffer, its position, bytes and size kept in locals; other values go
    // through the general writers, after which the order is read again (a
    // script error report may run code).
    // So are the order's entries and count (the stores into the buffer would
    // have them read again each time), read again after a general writer.
    const VariableMapOrder* order = map->order;
    const VariableMapBucket* entries = order ? order->Entries() : nullptr;
    int32_t entryCount = order ? order->count : 0;
    // An instance's leading entries mostly repeat the last record's run;
    // the record's own run (that one and the fixed-size values after it, or
    // those it has) is the next.
    const uint32_t listAt = buffer->position;
    const int32_t first = instance ? WriteRun(buffer, entries, entryCount) : 0;
    count = first;
    bool learning = instance;
    int32_t learnt = first;
    uint32_t runBytes = first ? m_runBytes : 0, lastAt = first ? m_runLastAt : 0;
    uint32_t position = buffer->position;
    uint8_t* data = buffer->data;
    uint64_t size = buffer->size;
    for (int32_t i = first; i < entryCount; ++i) {
        const VariableMapBucket entry = entries[i];
        const RValue* slot = entry.slot;
        const uint32_t kind = slot ? slot->Kind() : uint32_t(VALUE_UNSET);
        if (kind == VALUE_UNSET) {
            learning = false;
            continue;
        }
        ++count;
        const int32_t payload = ScalarPayload(kind);
        const Name& known = m_names[uint32_t(entry.key) & (kNames - 1)];
        // A known short name and a fixed-size value with room for both: one
        // store of 16 bytes for the name and one of 12 for the value, of
        // which the name's and the value's bytes count. (size is 0 for an
        // empty entry and ~0u for a long name.)
        if (__builtin_expect(known.id == entry.key && known.size - 1u < sizeof known.bytes && payload >= 0 &&
                                 uint64_t(position) + sizeof known.bytes + 12 <= size,
                             1)) {
            const uint32_t nameSize = known.size;
            uint8_t* to = data + position;
            std::memcpy(to, known.bytes, sizeof known.bytes);
            if (learning && learnt < kRunVariables) {
                lastAt = position - listAt;
                m_run[learnt++] = {entry.key, slot->kind, uint16_t(lastAt), uint16_t(lastAt + nameSize + 4), payload};
                runBytes = lastAt + nameSize + 4 + uint32_t(payload);
            } else {
                learning = false;
            }
            position += nameSize + StoreScalar(to + nameSize, *slot, payload);
            continue;
        }
        learning = false;
        Advance(buffer, position - buffer->position);
        if (const Name* name = NameOf(entry.key)) {
            if (!Room(buffer, sizeof name->bytes + 12))
                return false;
            uint8_t* to = buffer->data + buffer->position;
            std::memcpy(to, name->bytes, sizeof name->bytes);
            if (payload >= 0) {
                Advance(buffer, name->size + StoreScalar(to + name->size, *slot, payload));
                position = buffer->position;
                data = buffer->data;
                size = buffer->size;
                continue;
            }
            Advance(buffer, name->size);
        } else if (!WriteName(buffer, entry.key)) {
            return false;
        }
        if (!WriteValue(buffer, self, *slot))
            return false;
        position = buffer->position;
        data = buffer->data;
        size = buffer->size;
        order = map->order;
        entries = order ? order->Entries() : nullptr;
        entryCount = order ? order->count : 0;
    }
    Advance(buffer, position - buffer->position);
    std::memcpy(buffer->data + countAt, &count, 4);
    if (instance) {
        m_runCount = learnt;
        m_runBuffer = buffer;
        m_runFrom = listAt;
        m_runBytes = runBytes;
        m_runLastAt = lastAt;
    }
    return true;
}

namespace {

// The fixed fields of a record, stored in the buffer's room for them.
struct RecordPacker {
    uint8_t* bytes;
    uint32_t n = 0;
    template <typename T>
    void put(T v)
    {
        std::memcpy(bytes + n, &v, sizeof(T));
        n += sizeof(T);
    }
};

}  // namespace

bool RollbackWriter::WriteInstance(IBuffer* b, CInstance* in)
{
    if (in->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        in->ComputeBoundingBox(true);
    const uint32_t size = kMinRecordBytes - 4 + (in->pPath ? kPathRecordBytes : 0);
    uint8_t* to = Room(b, size);
    if (!to)
        return false;
    RecordPacker r{to};
    r.put<uint32_t>(in->m_Instflags & ~kFlagsNotSaved);
    r.put<int32_t>(in->i_objectindex);
    r.put<int32_t>(in->i_spriteindex);
    for (float x : std::initializer_list<float>{in->i_sequencePos, in->i_lastSequencePos, in->i_sequenceDir,
                                                in->i_imageindex, in->i_imagespeed, in->i_imagescalex,
                                                in->i_imagescaley, in->i_imageangle, in->i_imagealpha})
        r.put<float>(x);
    r.put<uint32_t>(in->i_imageblend);
    r.put<int32_t>(in->i_maskindex);
    for (float x : std::initializer_list<float>{
             in->i_depth, in->i_x, in->i_y, in->i_xstart, in->i_ystart, in->i_xprevious, in->i_yprevious,
             in->i_direction, in->i_speed, in->i_friction, in->i_gravitydir, in->i_gravity, in->i_hspeed, in->i_vspeed,
             in->i_bbox[0], in->i_bbox[2], in->i_bbox[1], in->i_bbox[3]})
        r.put<float>(x);
    r.put<int32_t>(in->IsPersistent() ? 1 : 0);
    for (int32_t alarm : in->timer)
        r.put<int32_t>(alarm);
    r.put<int32_t>(in->pPath ? 1 : 0);
    if (const InstancePathState* p = in->pPath) {
        r.put<int32_t>(p->i_pathindex);
        for (float x : {p->i_pathposition, p->i_pathpositionprevious, p->i_pathspeed, p->i_pathscale,
                        p->i_pathorientation})
            r.put<float>(x);
        r.put<int32_t>(p->i_pathend);
        r.put<float>(p->i_pathxstart);
        r.put<float>(p->i_pathystart);
        r.put<int32_t>(p->i_timelineindex);
        for (float x : {p->i_timelineprevposition, p->i_timelineposition, p->i_timelinespeed})
            r.put<float>(x);
    }
    r.put<int16_t>(in->m_nMouseOver);
    r.put<float>(in->i_lastImageNumber);
    Advance(b, size);
    return WriteVariables(b, in, in, true);
}

// ---- Reader ----

namespace {

struct SharedDense {
    std::vector<ZRObjectBase*> objects;
    bool busy = false;
};
thread_local SharedDense t_dense;

}  // namespace

RollbackReader::RollbackReader(const int32_t* ids, int32_t count)
    : m_dense(t_dense.busy ? m_ownDense : t_dense.objects), m_sharedDense(!t_dense.busy)
{
    if (m_sharedDense)
        t_dense.busy = true;
    m_dense.clear();
    m_dense.reserve(size_t(count > 0 ? count : 0) * 4 + 16);
    if (ids && count > 0) {
        m_mapping = ids;
        m_mappingCount = size_t(count);
    }
}

RollbackReader::~RollbackReader()
{
    RunBarriers();
    m_dense.clear();
    if (m_sharedDense)
        t_dense.busy = false;
}

void RollbackReader::DeferBarrier(ZRObjectBase* owner, ZRObjectBase* stored)
{
    if (!owner || !stored)
        return;
    if (m_barrierCount == kDeferredBarriers)
        RunBarriers();
    GC_PrefetchBarrier(owner, stored);
    m_barriers[m_barrierCount++] = {owner, stored};
}

void RollbackReader::RunBarriers()
{
    for (int32_t i = 0; i < m_barrierCount; ++i)
        GC_WriteBarrier(m_barriers[i].owner, m_barriers[i].stored);
    m_barrierCount = 0;
}

inline void RollbackReader::EnterObject(int32_t id, ZRObjectBase* object)
{
    // Writers number objects from 0 up: those ids index a plain array,
    // mostly each the next one, with room for it.
    if (__builtin_expect(id >= 0 && size_t(id) == m_dense.size() && m_dense.size() < m_dense.capacity(), 1)) {
        m_dense.push_back(object);
        return;
    }
    EnterOtherObject(id, object);
}

void RollbackReader::EnterOtherObject(int32_t id, ZRObjectBase* object)
{
    if (id >= 0 && size_t(id) <= m_dense.size()) {
        if (size_t(id) == m_dense.size())
            m_dense.push_back(object);
        else
            m_dense[size_t(id)] = object;
        return;
    }
    m_sparse[id] = object;
}

int32_t RollbackReader::NameId(const char* name, uint32_t length, uint64_t shortText)
{
    if (length == 0 || length > 16)
        return Variable_Instance_FindOrAdd(name);
    // The length and the words give every byte back: they are the key.
    uint64_t head = shortText, tail = 0;
    if (length >= 8) {
        std::memcpy(&head, name, 8);
        std::memcpy(&tail, name + length - 8, 8);
    }
    const uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ length) * 0xC2B2AE3D27D4EB4Full;
    CachedName& entry = m_names[(hash >> 40) & (kNameCache - 1)];
    if (entry.length == length && entry.head == head && entry.tail == tail)
        return entry.id;
    const int32_t id = Variable_Instance_FindOrAdd(name);
    entry = {head, tail, length, id};
    return id;
}

ZRObjectBase* RollbackReader::FindObject(int32_t id) const
{
    if (id >= 0 && size_t(id) < m_dense.size())
        return m_dense[size_t(id)];
    auto at = m_sparse.find(id);
    return at == m_sparse.end() ? nullptr : at->second;
}

bool RollbackReader::ReadValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out)
{
    // The reads inside go on with ReadAnyValue.
    const bool ok = ReadAnyValue(buffer, self, owner, out);
    RunBarriers();
    return ok;
}

bool RollbackReader::ReadAnyValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out)
{
    uint32_t kindWord = 0;
    if (!GetT(buffer, &kindWord))
        return false;
    switch (kindWord & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        double d;
        if (!GetT(buffer, &d))
            return false;
        out->FreeValue();
        out->flags = 0;
        out->real = d;
        out->kind = kindWord;
        return true;
    }
    case VALUE_STRING: {
        uint32_t length;
        const char* text = GetText(buffer, &length);
        if (!text)
            return false;
        // A slot that already holds the same text keeps its record.
        if (out->Kind() == VALUE_STRING && out->str && out->str->text && out->str->Length() == length &&
            std::memcmp(out->str->text, text, length) == 0) {
            out->flags = 0;
            out->kind = VALUE_STRING;
            return true;
        }
        Value_MakeString(out, text);
        return true;
    }
    case VALUE_PTR:
    case VALUE_INT64: {
        uint64_t u;
        if (!GetT(buffer, &u))
            return false;
        out->FreeValue();
        out->flags = 0;
        out->v64 = int64_t(u);
        out->kind = kindWord;
        return true;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        out->FreeValue();
        out->v64 = 0;
        out->flags = 0;
        out->kind = kindWord;
        return true;
    case VALUE_INT32: {
        int32_t i;
        if (!GetT(buffer, &i))
            return false;
        out->FreeValue();
        out->v64 = 0;
        out->flags = 0;
        out->v32 = i;
        out->kind = kindWord;
        return true;
    }
    case VALUE_REF: {
        int32_t index;
        if (!GetT(buffer, &index))
            return false;
        if (m_mappingCount) {
            if (index >= 0 && size_t(index) < m_mappingCount)
                index = m_mapping[size_t(index)];
            else
                Error_Report("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                             "not in [0, %d].",
                             index, int32_t(m_mappingCount));
        }
        out->FreeValue();
        out->v64 = int64_t((uint64_t(REF_TAG_INSTANCE) << 32) | uint32_t(index));
        out->flags = 0;
        out->kind = VALUE_REF;
        return true;
    }
    case VALUE_ARRAY: {
        uint8_t ref;
        if (!GetT(buffer, &ref))
            return false;
        int32_t id = 0;
        if (ref == ROLLBACK_REF_NEW || ref == ROLLBACK_REF_SEEN) {
            if (!GetT(buffer, &id))
                return false;
        }
        if (ref == ROLLBACK_REF_SEEN) {
            ZRObjectBase* seen = FindObject(id);
            if (!seen || seen->objectKind != OBJECT_KIND_ARRAY_HOLDER) {
                Error_Report("RefID %d has no object (malformed input?).", id);
                SetUndefined(out);
                return true;
            }
            SetArrayValue(out, static_cast<GCArrayThing*>(seen));
            return true;
        }
        if (ref != ROLLBACK_REF_NEW && ref != ROLLBACK_REF_ANONYMOUS) {
            Error_Report("Invalid ReferenceKind %d (malformed input?).", int32_t(ref));
            SetUndefined(out);
            return ref == ROLLBACK_REF_SELF;
        }
        int32_t length;
        if (!GetT(buffer, &length) || !CountFits(buffer, length, 4))
            return false;
        if (m_depth >= kMaxDepth) {
            Error_Report("Rollback data nests deeper than %d (malformed input?).", kMaxDepth);
            return false;
        }
        // The value holds the array before its elements are read, so an
        // element referring back finds it alive.
        ValueArray* record = NewArray(out, length, owner, ref, id);
        if (!record)
            return false;
        GCArrayThing* holder = record->holder;
        ++m_depth;
        bool ok = true;
        for (int32_t i = 0; i < length && ok; ++i) {
            // A fixed-size item straight into its place (it holds nothing yet).
            if (Left(buffer) >= 12) {
                const uint8_t* at = buffer->data + buffer->position;
                uint32_t itemKind;
                std::memcpy(&itemKind, at, 4);
                if (const int32_t payload = ScalarPayload(itemKind & KIND_MASK); payload >= 0) {
                    uint64_t bits;
                    std::memcpy(&bits, at + 4, 8);
                    RValue& item = record->items[i];
                    item.v64 = int64_t(payload == 8 ? bits : payload == 4 ? bits & 0xFFFFFFFFull : 0);
                    item.kind = itemKind;
                    buffer->position += 4 + uint32_t(payload);
                    continue;
                }
            }
            ok = ReadAnyValue(buffer, self, holder, &record->items[i]);
        }
        --m_depth;
        return ok;
    }
    case VALUE_OBJECT: return ReadObject(buffer, self, owner, out);
    default:
        Error_Report("Invalid RValue in deserialisation.");
        return true;
    }
}

ValueArray* RollbackReader::NewArray(RValue* out, int32_t length, ZRObjectBase* owner, uint8_t ref, int32_t id,
                                     bool clear)
{
    // Holder, record and items are one block of the saved length.
    out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    ValueArray* record = ValueArray_NewWithItems(length);
    out->arr = record;
    out->kind = VALUE_ARRAY;
    if (!record) {
        out->kind = VALUE_UNDEFINED;
        return nullptr;
    }
    record->owner = CurrentArrayOwner;
    if (length > 0 && clear)
        std::memset(static_cast<void*>(record->items), 0, sizeof(RValue) * size_t(length));
    DeferBarrier(owner, record->holder);
    if (ref == ROLLBACK_REF_NEW)
        EnterObject(id, record->holder);
    return record;
}

bool RollbackReader::ReadObject(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out)
{
    int32_t isNull, kind;
    if (!GetT(buffer, &isNull))
        return false;
    if (isNull) {
        SetNull(out);
        return true;
    }
    if (!GetT(buffer, &kind))
        return false;
    if (kind == OBJECT_KIND_INSTANCE) {
        int32_t id, objectIndex;
        if (!GetT(buffer, &id) || !GetT(buffer, &objectIndex))
            return false;
        if (id == -1 && self) {
            SetObjectValue(out, self);
            return true;
        }
        if (CInstance* instance = id == -1 ? nullptr : InstanceMap_Find(id)) {
            SetObjectValue(out, instance);
            return true;
        }
        SetNull(out);
        m_pending.push_back({out, id, objectIndex});
        return true;
    }
    uint8_t ref;
    if (!GetT(buffer, &ref))
        return false;
    int32_t id = 0;
    switch (ref) {
    case ROLLBACK_REF_SEEN: {
        if (!GetT(buffer, &id))
            return false;
        if (ZRObjectBase* seen = FindObject(id)) {
            SetObjectValue(out, seen);
        } else {
            Error_Report("RefID %d has no object (malformed input?).", id);
            SetNull(out);
        }
        return true;
    }
    case ROLLBACK_REF_SELF:
        if (self)
            SetObjectValue(out, self);
        else
            SetNull(out);
        return true;
    case ROLLBACK_REF_NEW:
        if (!GetT(buffer, &id))
            return false;
        break;
    case ROLLBACK_REF_ANONYMOUS: break;
    default:
        Error_Report("Invalid ReferenceKind %d (malformed input?).", int32_t(ref));
        SetUndefined(out);
        return false;
    }
    if (m_depth >= kMaxDepth) {
        Error_Report("Rollback data nests deeper than %d (malformed input?).", kMaxDepth);
        return false;
    }
    ++m_depth;
    struct DepthGuard {
        int32_t& depth;
        ~DepthGuard() { --depth; }
    } guard{m_depth};

    ZRObjectBase* object = nullptr;
    if (kind == OBJECT_KIND_METHOD) {
        int32_t index, bound;
        if (!GetT(buffer, &index) || !GetT(buffer, &bound))
            return false;
        // A fresh method every time: the unbound ones of plain indices are
        // shared through the method cache and must not take a bound self.
        RunBarriers();  // the method's making runs code of its own
        ZRObjectBase* binder = owner ? owner : ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        RValue args[2];
        args[0].v64 = 0;
        args[0].flags = 0;
        args[0].FromObject(binder);
        args[1] = RValue::Real(double(index));
        RValue made = RValue::Undefined();
        F_method(made, self, self, 2, args);
        args[0].kind = VALUE_UNDEFINED;
        if (made.Kind() == VALUE_OBJECT && made.obj && made.obj->objectKind == OBJECT_KIND_METHOD) {
            object = made.obj;
            auto* method = static_cast<CScriptRef*>(object);
            Barrier(owner, object);
            if (ref == ROLLBACK_REF_NEW)
                EnterObject(id, object);
            SetObjectValue(out, object);
            if (bound) {
                if (!ReadAnyValue(buffer, self, object, &method->boundSelf))
                    return false;
                if (method->boundSelf.Kind() == VALUE_OBJECT)
                    Barrier(object, method->boundSelf.obj);
            } else {
                method->boundSelf.FreeValue();
                method->boundSelf.MakeUnset();
            }
        } else {
            // The function is gone: its bound self is still read past.
            SetUndefined(out);
            if (bound && !Skip(buffer, self))
                return false;
        }
    } else {
        object = NewObjectOfKind(kind);
        if (object) {
            // A curve may be destroyed below when its bytes fail.
            if (kind == OBJECT_KIND_STRUCT)
                DeferBarrier(owner, object);
            else
                Barrier(owner, object);
            if (ref == ROLLBACK_REF_NEW)
                EnterObject(id, object);
            SetObjectValue(out, object);
        } else {
            SetNull(out);
        }
        bool ok = true;
        switch (kind) {
        case OBJECT_KIND_ANIM_CURVE: ok = object && ReadCurve(buffer, static_cast<CAnimCurve*>(object)); break;
        case OBJECT_KIND_CURVE_CHANNEL:
            ok = object && ReadChannel(buffer, static_cast<CAnimCurveChannel*>(object));
            break;
        case OBJECT_KIND_CURVE_POINT: ok = object && GetPoint(buffer, static_cast<CCurvePoint*>(object)); break;
        default: break;
        }
        if (!ok) {
            if (kind == OBJECT_KIND_ANIM_CURVE && object) {
                EnterObject(id, nullptr);
                SetNull(out);
            }
            return false;
        }
    }
    return ReadVariables(buffer, self, object);
}

bool RollbackReader::Skip(IBuffer* buffer, CInstance* self)
{
    RValue skipped;
    const bool ok = ReadAnyValue(buffer, self, nullptr, &skipped);
    // Nothing may wait on a value that is about to go.
    std::erase_if(m_pending, [&](const RollbackPendingInstance& p) { return p.value == &skipped; });
    return ok;
}

bool RollbackReader::ReadCurve(IBuffer* buffer, CAnimCurve* curve)
{
    const char* name = GetText(buffer);
    int32_t count, asset;
    if (!name || !GetT(buffer, &count) || !GetT(buffer, &asset) || !CountFits(buffer, count, 13))
        return false;
    curve->name = name;
    curve->loadedFromFile = asset != 0;
    std::vector<CAnimCurveChannel*> channels;
    channels.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto* channel = new CAnimCurveChannel();
        channels.push_back(channel);
        if (!ReadChannel(buffer, channel)) {
            for (CAnimCurveChannel* made : channels)
                DeleteChannel(made);
            curve->name.clear();
            AnimCurveManager::Destroy(curve);
            return false;
        }
    }
    curve->channels = std::move(channels);
    for (CAnimCurveChannel* channel : curve->channels)
        Barrier(curve, channel);
    return true;
}

bool RollbackReader::ReadChannel(IBuffer* buffer, CAnimCurveChannel* channel)
{
    const char* name = GetText(buffer);
    int32_t type, iterations, count;
    if (!name || !GetT(buffer, &type) || !GetT(buffer, &iterations) || !GetT(buffer, &count) ||
        !CountFits(buffer, count, 24))
        return false;
    channel->name = name;
    channel->type = type;
    channel->iterations = iterations;
    for (CCurvePoint* point : channel->points)
        delete point;
    channel->points.clear();
    channel->points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto* point = new CCurvePoint();
        if (!GetPoint(buffer, point)) {
            delete point;
            return false;
        }
        channel->points.push_back(point);
        Barrier(channel, point);
    }
    channel->Invalidate();
    return true;
}

inline const RollbackReader::KnownName* RollbackReader::KnownNameOf(int32_t id)
{
    const KnownName& name = m_known[uint32_t(id) & (kKnownNames - 1)];
    if (__builtin_expect(name.id == id && name.size != 0, 1))
        return name.size <= 16 ? &name : nullptr;
    return LearnName(id);
}

const RollbackReader::KnownName* RollbackReader::LearnName(int32_t id)
{
    KnownName& name = m_known[uint32_t(id) & (kKnownNames - 1)];
    name = KnownName{};
    name.id = id;
    name.size = ~0u;
    const char* text = Variable_GetName(id);
    const size_t size = text ? std::strlen(text) + 1 : 0;
    // Only a name that leads back to this id stands for it.
    if (size < 2 || size > 16 || Variable_Instance_FindOrAdd(text) != id)
        return nullptr;
    PackShortName(text, size, name.words, name.masks);
    name.size = uint32_t(size);
    return &name;
}

void RollbackReader::NoteVariable(const IBuffer* b, int32_t at, int32_t id, uint32_t name, uint32_t value)
{
    if (!m_noting)
        return;
    if (at != m_noted || at >= kModelVariables || !b->data || value > b->size || b->size - value < 4) {
        m_noting = false;
        return;
    }
    ModelVariable& v = m_model[at];
    std::memcpy(&v.kind, b->data + value, 4);
    v.id = id;
    v.nameAt = name - m_noteFrom;
    v.valueAt = value - m_noteFrom;
    v.payload = ScalarPayload(v.kind & KIND_MASK);
    v.mask = v.payload == 8 ? ~uint64_t(0) : v.payload == 4 ? 0xFFFFFFFFull : 0;
    // No map holds the id -1.
    v.fixedId = v.payload >= 0 ? id : -1;
    v.shape = (v.kind & KIND_MASK) == VALUE_OBJECT ? NoteStruct(b, value) : -1;
    v.array = (v.kind & KIND_MASK) == VALUE_ARRAY ? NoteArray(b, value) : -1;
    v.textLength = -1;
    if ((v.kind & KIND_MASK) == VALUE_STRING && b->size - value > 4)
        if (const void* nul = std::memchr(b->data + value + 4, 0, b->size - value - 4))
            v.textLength = int32_t(static_cast<const uint8_t*>(nul) - (b->data + value + 4));
    ++m_noted;
}

int32_t RollbackReader::NoteArray(const IBuffer* b, uint32_t value)
{
    if (m_arrayCount == kModelArrays)
        return -1;
    const uint8_t* const data = b->data;
    uint32_t p = value + 4;
    const auto left = [&] { return p <= b->size ? b->size - p : 0; };
    if (left() < 1 + 4 + 4)
        return -1;
    ModelArray& m = m_arrays[m_arrayCount];
    m.ref = data[p];
    if (m.ref == ROLLBACK_REF_NEW) {
        m.idAt = p + 1 - m_noteFrom;
        p += 5;
    } else if (m.ref == ROLLBACK_REF_ANONYMOUS) {
        m.idAt = 0;
        p += 1;
    } else {
        return -1;
    }
    std::memcpy(&m.length, data + p, 4);
    if (m.length < 0 || m.length > ModelArray::kItems)
        return -1;
    p += 4;
    for (int32_t i = 0; i < m.length; ++i) {
        uint32_t kindWord;
        if (left() < 12)
            return -1;
        std::memcpy(&kindWord, data + p, 4);
        const int32_t payload = ScalarPayload(kindWord & KIND_MASK);
        if (payload < 0)
            return -1;
        m.kinds[i] = kindWord;
        m.payloadAt[i] = p + 4 - m_noteFrom;
        m.masks[i] = payload == 8 ? ~uint64_t(0) : payload == 4 ? 0xFFFFFFFFull : 0;
        p += 4 + uint32_t(payload);
    }
    return m_arrayCount++;
}

int32_t RollbackReader::NoteStruct(const IBuffer* b, uint32_t value)
{
    if (m_structCount == kModelStructs)
        return -1;
    const uint8_t* const data = b->data;
    uint32_t p = value + 4;
    const auto left = [&] { return p <= b->size ? b->size - p : 0; };
    // Not null, a struct, first seen: id, then the member count.
    int32_t isNull, kind, count;
    if (left() < 4 + 4 + 1 + 4 + 4)
        return -1;
    std::memcpy(&isNull, data + p, 4);
    std::memcpy(&kind, data + p + 4, 4);
    if (isNull || kind != OBJECT_KIND_STRUCT || data[p + 8] != ROLLBACK_REF_NEW)
        return -1;
    std::memcpy(&count, data + p + 13, 4);
    if (count < 0 || count > ModelStruct::kMembers)
        return -1;
    ModelStruct& m = m_structs[m_structCount];
    m.idAt = p + 9 - m_noteFrom;
    p += 17;
    for (int32_t i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(data + p);
        const void* nul = left() ? std::memchr(name, 0, left()) : nullptr;
        if (!nul)
            return -1;
        const auto length = uint32_t(static_cast<const char*>(nul) - name);
        p += length + 1;
        uint32_t kindWord;
        if (left() < 12)
            return -1;
        std::memcpy(&kindWord, data + p, 4);
        const int32_t payload = ScalarPayload(kindWord & KIND_MASK);
        if (payload < 0)
            return -1;
        uint64_t shortText = 0;
        if (length < 8)
            std::memcpy(&shortText, name, length);
        m.ids[i] = NameId(name, length, shortText);
        m.kinds[i] = kindWord;
        m.payloadAt[i] = p + 4 - m_noteFrom;
        m.masks[i] = payload == 8 ? ~uint64_t(0) : payload == 4 ? 0xFFFFFFFFull : 0;
        p += 4 + uint32_t(payload);
    }
    m.count = count;
    return m_structCount++;
}

int32_t RollbackReader::ReadMatchingVariables(IBuffer* b, CInstance* self, ZRObjectBase* object, int32_t count,
                                              bool note)
{
    // Only a map that keeps its order already (the writer asked for it):
    // others are not made to keep one.
    VariableMap* map = object->varMap;
    const VariableMapOrder* order = map->order ? map->IdOrder() : nullptr;
    if (!order || !b->data)
        return 0;
    constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    // A fixed-size value of `payload` bytes into the slot; its kind is the caller's.
    const auto StoreScalar = [](RValue* slot, const uint8_t* from, int32_t payload) {
        uint64_t v;
        std::memcpy(&v, from, 8);
        if (payload < 8)
            v &= payload == 4 ? 0xFFFFFFFFull : 0;
        slot->v64 = int64_t(v);
        slot->flags = kMemberFlags;
    };
    // The position is kept in a local and stored back before any other read.
    const uint8_t* const data = b->data;
    const uint8_t* p = data + b->position;
    // From here on the name's two words and a fixed-size value are in the buffer.
    const uint8_t* const last = b->position <= b->size && b->size - b->position >= 16 + 12
                                    ? data + b->size - (16 + 12)
                                    : nullptr;
    const VariableMapBucket* entries = order->Entries();
    int32_t entryCount = order->count;
    int32_t read = 0;
    for (int32_t at = 0; read < count && p <= last; ++at) {
        while (at < entryCount && (!entries[at].slot || entries[at].slot->Kind() == VALUE_UNSET))
            ++at;
        if (at == entryCount)
            break;
        const VariableMapBucket entry = entries[at];
        const KnownName* name = KnownNameOf(entry.key);
        if (!name)
            break;
        uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + 8, 8);
        if (((head ^ name->words[0]) & name->masks[0]) | ((tail ^ name->words[1]) & name->masks[1]))
            break;
        if (note)
            NoteVariable(b, read, entry.key, uint32_t(p - data), uint32_t(p - data) + name->size);
        p += name->size;
        RValue* slot = entry.slot;
        ++read;
        uint32_t kindWord;
        std::memcpy(&kindWord, p, 4);
        // Mostly the kind is the one the slot holds already: its size then
        // comes from the slot, and the next name's place does not wait for
        // the kind word to be read.
        const uint32_t slotKind = slot->kind;
        if (const int32_t payload = ScalarPayload(slotKind & KIND_MASK); kindWord == slotKind && payload >= 0) {
            StoreScalar(slot, p + 4, payload);
            p += 4 + payload;
            continue;
        }
        // A fixed-size value over one that holds no reference: stored as is.
        if (const int32_t payload = ScalarPayload(kindWord & KIND_MASK);
            payload >= 0 && !Kind_OwnsReference(slot->kind)) {
            StoreScalar(slot, p + 4, payload);
            slot->kind = kindWord;
            p += 4 + payload;
            continue;
        }
        b->position = uint32_t(p - data);
        const bool ok = ReadAnyValue(b, self, object, slot);
        slot->flags = kMemberFlags;
        if (!ok)
            return -1;
        p = data + b->position;
        // Code the value ran may have changed the variables: the rest goes by name.
        if (b->data != data || object->varMap != map || map->order != order || order->count != entryCount)
            return read;
    }
    b->position = uint32_t(p - data);
    return read;
}

bool RollbackReader::ReadVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, bool note)
{
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, 5))
        return false;
    if (note)
        m_modelCount = count;
    return ReadVariableList(buffer, self, object, count, note);
}

bool RollbackReader::ReadVariableList(IBuffer* buffer, CInstance* self, ZRObjectBase* object, int32_t count,
                                      bool note)
{
    int32_t i = 0;
    if (object && object->varMap && count > 0) {
        i = ReadMatchingVariables(buffer, self, object, count, note);
        if (i < 0)
            return false;
    }
    for (; i < count; ++i) {
        uint32_t length;
        uint64_t shortName;
        const uint32_t nameAt = buffer->position;
        const char* name = GetText(buffer, &length, &shortName);
        if (!name)
            return false;
        if (!object) {
            if (!Skip(buffer, self))
                return false;
            continue;
        }
        const int32_t id = NameId(name, length, shortName);
        if (note)
            NoteVariable(buffer, i, id, nameAt, buffer->position);
        RValue* slot = object->GetOrCreateSlot(id);
        const bool ok = ReadAnyValue(buffer, self, object, slot);
        // A member as scripts make it: enumerable, configurable, writable.
        slot->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Record bytes through the buffer's checked reads.
struct CheckedSource {
    IBuffer* b;
    bool Get(void* out, uint32_t n) { return ::Get(b, out, n); }
    template <typename T>
    bool GetT(T* out)
    {
        return Get(out, sizeof(T));
    }
};
// Record bytes known to be there: plain loads from a pointer.
struct UncheckedSource {
    const uint8_t* p;
    bool Get(void* out, uint32_t n)
    {
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
    template <typename T>
    bool GetT(T* out)
    {
        std::memcpy(out, p, sizeof(T));
        p += sizeof(T);
        return true;
    }
};

}  // namespace

template <typename Source>
bool RollbackReader::ReadFields(Source& b, CInstance* in, bool bind)
{
    uint32_t flags;
    int32_t objectIndex;
    if (!b.GetT(&flags) || !b.GetT(&objectIndex))
        return false;
    // The layer and the room list that hold it stay the record's own.
    constexpr uint32_t kOwn = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    Instance_SetFlagWord(in, (flags & ~kOwn) | (in->m_Instflags & kOwn));
    if (bind)
        in->SetObject(objectIndex, !m_detached && !(in->m_Instflags & INSTANCE_FLAG_DEACTIVATED));
    in->i_lastImageNumber = -1.0f;
    // Each field read straight into its place, in record order.
    const auto all = [&b](auto*... out) { return (b.GetT(out) && ...); };
    int32_t persistent = 0, hasPath = 0;
    if (!all(in->i_spriteindex.Home(), &in->i_sequencePos, &in->i_lastSequencePos, &in->i_sequenceDir,
             in->i_imageindex.Home(), in->i_imagespeed.Home(), &in->i_imagescalex, &in->i_imagescaley,
             &in->i_imageangle, &in->i_imagealpha, &in->i_imageblend, &in->i_maskindex, &in->i_depth, in->i_x.Home(),
             in->i_y.Home(), &in->i_xstart, &in->i_ystart, in->i_xprevious.Home(), in->i_yprevious.Home(),
             &in->i_direction, &in->i_speed, in->i_friction.Home(), &in->i_gravitydir, in->i_gravity.Home(),
             in->i_hspeed.Home(), in->i_vspeed.Home(), &in->i_bbox[0], &in->i_bbox[2], &in->i_bbox[1],
             &in->i_bbox[3], &persistent))
        return false;
    if (persistent)
        in->m_Instflags |= INSTANCE_FLAG_PERSISTENT;
    else
        in->m_Instflags &= ~INSTANCE_FLAG_PERSISTENT;
    if (!b.Get(in->timer, sizeof(in->timer)) || !b.GetT(&hasPath))
        return false;
    if (hasPath == 1) {
        InstancePathState p;
        float position, previous;
        const bool ok = b.GetT(&p.i_pathindex) && b.GetT(&position) && b.GetT(&previous) && b.GetT(&p.i_pathspeed) &&
             b.GetT(&p.i_pathscale) && b.GetT(&p.i_pathorientation) && b.GetT(&p.i_pathend) &&
             b.GetT(&p.i_pathxstart) && b.GetT(&p.i_pathystart) && b.GetT(&p.i_timelineindex) &&
             b.GetT(&p.i_timelineprevposition) && b.GetT(&p.i_timelineposition) && b.GetT(&p.i_timelinespeed);
        if (!ok)
            return false;
        InstancePathState* own = in->EnsurePathState();
        if (!own)
            return false;
        p.i_pathposition = own->i_pathposition;
        p.i_pathpositionprevious = own->i_pathpositionprevious;
        *own = p;
        in->SetPathPosition(position);
        in->SetPathPrevPosition(previous);
    }
    return b.GetT(&in->m_nMouseOver) && b.GetT(&in->i_lastImageNumber);
}

bool RollbackReader::ReadInstance(IBuffer* b, CInstance* in, bool bind)
{
    const uint32_t start = b->position;
    const uint8_t verdict = m_record < m_verdictCount ? m_verdicts[m_record] : uint8_t(ROLLBACK_RECORD_WALKED);
    ++m_record;
    // With the longest record's fields in the buffer they are read unchecked.
    if (b->data && Left(b) >= kMinRecordBytes - 4 + kPathRecordBytes) {
        UncheckedSource source{b->data + b->position};
        if (!ReadFields(source, in, bind))
            return false;
        b->position = uint32_t(source.p - b->data);
    } else {
        CheckedSource source{b};
        if (!ReadFields(source, in, bind))
            return false;
    }
    bool ok;
    if (verdict == ROLLBACK_RECORD_LIKE_MODEL && m_modelSize && b->data && start <= b->size &&
        b->size - start >= m_modelSize + 8) {
        ok = ReadVariablesLikeModel(b, in, start);
    } else if (verdict == ROLLBACK_RECORD_MODEL) {
        m_modelSize = 0;
        m_noting = true;
        m_noteFrom = start;
        m_noted = 0;
        m_structCount = 0;
        m_arrayCount = 0;
        ok = ReadVariables(b, in, in, true);
        if (ok && m_noting && m_noted == m_modelCount && b->position > start)
            m_modelSize = b->position - start;
        m_noting = false;
    } else {
        ok = ReadVariables(b, in, in);
    }
    RunBarriers();
    return ok;
}

bool RollbackReader::ReadVariablesLikeModel(IBuffer* b, CInstance* self, uint32_t start)
{
    constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    // The count is where the model has it, with the whole record after it.
    int32_t count;
    std::memcpy(&count, b->data + b->position, 4);
    VariableMap* map = self->varMap;
    const VariableMapOrder* order = map ? map->order : nullptr;
    if (order && !order->sorted)
        order = map->IdOrder();
    if (count != m_modelCount || !order)
        return ReadVariables(b, self, self);
    b->position += 4;
    const uint8_t* const data = b->data;
    const uint8_t* const record = data + start;
    const VariableMapBucket* e = order->Entries();
    const VariableMapBucket* const end = e + order->count;
    const int32_t entryCount = order->count;
    for (int32_t i = 0; i < count; ++i, ++e) {
        // Mostly the next entry is the variable, holding a value of the
        // saved fixed-size kind: a run of those, as far as both lists go.
        for (const int32_t run = i + int32_t(std::min<ptrdiff_t>(count - i, end - e)); i < run; ++i, ++e) {
            const ModelVariable& v = m_model[i];
            RValue* slot = e->slot;
            if (!slot || e->key != v.fixedId || slot->kind != v.kind)
                break;
            uint64_t bits;
            std::memcpy(&bits, record + v.valueAt + 4, 8);
            slot->v64 = int64_t(bits & v.mask);
            slot->flags = kMemberFlags;
        }
        if (i == count)
            break;
        const ModelVariable& v = m_model[i];
        RValue* slot = nullptr;
        for (; e < end; ++e)
            if ((slot = e->slot) && slot->Kind() != VALUE_UNSET)
                break;
        if (e == end || e->key != v.id) {
            b->position = start + v.nameAt;
            return ReadVariableList(b, self, self, count - i, false);
        }
        // A struct of fixed-size members made with its slots, as the
        // general read makes it, the values taken from their places.
        if (v.shape >= 0) {
            const ModelStruct& m = m_structs[v.shape];
            RValue* members[ModelStruct::kMembers];
            if (ZRObjectBase* object = Struct_NewWithSlots("___struct___", m.ids, m.count, members)) {
                DeferBarrier(self, object);
                int32_t id;
                std::memcpy(&id, record + m.idAt, 4);
                EnterObject(id, object);
                SetObjectValue(slot, object);
                slot->flags = kMemberFlags;
                for (int32_t k = 0; k < m.count; ++k) {
                    uint64_t bits;
                    std::memcpy(&bits, record + m.payloadAt[k], 8);
                    RValue* member = members[k];
                    member->v64 = int64_t(bits & m.masks[k]);
                    member->kind = m.kinds[k];
                    member->flags = kMemberFlags;
                }
                continue;
            }
        }
        // So is an array of fixed-size items.
        if (v.array >= 0) {
            const ModelArray& m = m_arrays[v.array];
            int32_t id = 0;
            if (m.ref == ROLLBACK_REF_NEW)
                std::memcpy(&id, record + m.idAt, 4);
            // Every item is set below.
            ValueArray* array = NewArray(slot, m.length, self, m.ref, id, false);
            slot->flags = kMemberFlags;
            if (!array)
                return false;
            for (int32_t k = 0; k < m.length; ++k) {
                uint64_t bits;
                std::memcpy(&bits, record + m.payloadAt[k], 8);
                array->items[k].v64 = int64_t(bits & m.masks[k]);
                array->items[k].flags = 0;
                array->items[k].kind = m.kinds[k];
            }
            continue;
        }
        // A slot that already holds the model's text keeps its record.
        if (v.textLength >= 0 && slot->Kind() == VALUE_STRING && slot->str && slot->str->text &&
            slot->str->Length() == uint32_t(v.textLength) &&
            std::memcmp(slot->str->text, record + v.valueAt + 4, size_t(v.textLength)) == 0) {
            slot->flags = kMemberFlags;
            slot->kind = VALUE_STRING;
            continue;
        }
        // A fixed-size value over one that holds no reference is stored as is.
        if (v.payload >= 0 && !Kind_OwnsReference(slot->kind)) {
            uint64_t bits;
            std::memcpy(&bits, record + v.valueAt + 4, 8);
            slot->v64 = int64_t(bits & v.mask);
            slot->flags = kMemberFlags;
            slot->kind = v.kind;
            continue;
        }
        b->position = start + v.valueAt;
        const bool ok = ReadAnyValue(b, self, self, slot);
        slot->flags = kMemberFlags;
        if (!ok)
            return false;
        // Code the value ran may have changed the variables: the rest goes by name.
        const uint32_t next = i + 1 < count ? start + m_model[i + 1].nameAt : start + m_modelSize;
        if (b->data != data || self->varMap != map || map->order != order || order->count != entryCount ||
            b->position != next)
            return ReadVariableList(b, self, self, count - i - 1, false);
    }
    b->position = start + m_modelSize;
    return true;
}

void RollbackReader::ResolvePendingInstances()
{
    for (const RollbackPendingInstance& pending : m_pending) {
        CInstance* instance = InstanceMap_Find(pending.id);
        if (!instance) {
            const char* name = Object_GetName(pending.objectIndex);
            Error_Report("Couldn't find instance %d of object %d (%s) referenced in rollback data.", pending.id,
                         pending.objectIndex, name ? name : "");
            continue;
        }
        // Only a value still waiting: a later entry may have replaced it.
        if (pending.value->Kind() == VALUE_NULL)
            pending.value->FromObject(instance);
    }
    m_pending.clear();
}

// ---- The instance block ----

namespace {

void ManagedInstances(std::vector<CInstance*>& out, uint32_t skip)
{
    out.clear();
    if (!g_pCurrentRoom)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance; instance = instance->m_pNext)
        if ((instance->m_Instflags & INSTANCE_FLAG_MANAGED) && !(instance->m_Instflags & skip))
            out.push_back(instance);
}

// The instances ahead of record i are on their way meanwhile, one step
// nearer each record: the header, then the fields and the map, then the
// ordered entries, then the variables' slots.
void PrefetchTargets(const std::vector<CInstance*>& targets, size_t i)
{
    const size_t n = targets.size();
    if (i + 4 < n && targets[i + 4])
        __builtin_prefetch(targets[i + 4]);
    if (i + 3 < n && targets[i + 3]) {
        const CInstance* in = targets[i + 3];
        const auto* fields = reinterpret_cast<const char*>(&in->m_Instflags);
        for (size_t line = 0; line < 256; line += 64)
            __builtin_prefetch(fields + line, 1);
        __builtin_prefetch(in->varMap);
    }
    if (i + 2 < n && targets[i + 2])
        if (const VariableMap* map = targets[i + 2]->varMap; map && map->order) {
            const auto* entries = reinterpret_cast<const char*>(map->order);
            const size_t bytes = sizeof(VariableMapOrder) + size_t(map->order->count) * sizeof(VariableMapBucket);
            for (size_t line = 0; line < bytes; line += 64)
                __builtin_prefetch(entries + line);
        }
    if (i + 1 < n && targets[i + 1])
        if (const VariableMap* map = targets[i + 1]->varMap; map && map->order) {
            const VariableMapBucket* entries = map->order->Entries();
            for (int32_t at = 0; at < map->order->count; ++at)
                __builtin_prefetch(entries[at].slot, 1);
        }
}

}  // namespace

bool RollbackState_WriteInstances(IBuffer* buffer, uint8_t** idList, int32_t* idListSize, int32_t* count)
{
    std::vector<CInstance*> kept;
    ManagedInstances(kept, INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY);
    const int32_t n = int32_t(kept.size());
    const int32_t listSize = 4 + 4 * n;
    auto* list = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(listSize), __FILE__, __LINE__, false));
    if (!list)
        return false;
    std::memcpy(list, &n, 4);
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(list + 4 + 4 * i, &kept[size_t(i)]->i_id, 4);
    if (idList)
        *idList = list;
    else
        MemoryManager_Free(list);
    if (idListSize)
        *idListSize = listSize;
    if (count)
        *count = n;

    RollbackWriter writer(kept);
    if (!PutT<int32_t>(buffer, n))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        // The instances ahead are on their way meanwhile: the map two
        // ahead, the next one's ordered entries.
        if (i + 2 < n)
            __builtin_prefetch(kept[size_t(i) + 2]->varMap);
        if (i + 1 < n)
            if (const VariableMap* map = kept[size_t(i) + 1]->varMap; map && map->order) {
                const VariableMapBucket* entries = map->order->Entries();
                for (int32_t line = 0; line < map->order->count; line += 4)
                    __builtin_prefetch(entries + line);
            }
        if (!writer.WriteInstance(buffer, kept[size_t(i)]))
            return false;
    }
    return true;
}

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

namespace {

// The lists a load works with, kept from one load to the next with their
// room; a load while another has them uses lists of its own.
struct LoadLists {
    std::vector<int32_t> ids;
    std::vector<uint8_t> verdicts;
    std::vector<CInstance*> managed;
    std::vector<CInstance*> targets;
    bool busy = false;
};
thread_local LoadLists t_loadLists;

struct LoadListsTurn {
    LoadLists own;
    LoadLists& lists;
    bool shared;
    LoadListsTurn() : lists(t_loadLists.busy ? own : t_loadLists), shared(!t_loadLists.busy)
    {
        lists.busy = true;
    }
    ~LoadListsTurn()
    {
        if (shared)
            t_loadLists.busy = false;
    }
    LoadListsTurn(const LoadListsTurn&) = delete;
    LoadListsTurn& operator=(const LoadListsTurn&) = delete;
};

}  // namespace

bool RollbackState_LoadInstances(IBuffer* buffer, const uint8_t* idList)
{
    LoadListsTurn turn;
    std::vector<int32_t>& ids = turn.lists.ids;
    ids.clear();
    if (idList) {
        int32_t n;
        std::memcpy(&n, idList, 4);
        ids.resize(size_t(std::max(n, 0)));
        if (n > 0)
            std::memcpy(ids.data(), idList + 4, 4 * size_t(n));
    }
    // A damaged block is refused before anything in the room changes; the
    // check's word on each record goes to the reader.
    std::vector<uint8_t>& verdicts = turn.lists.verdicts;
    if (!RollbackState_CheckInstances(buffer, idList ? int32_t(ids.size()) : -1, &verdicts))
        return false;

    std::vector<CInstance*>& managed = turn.lists.managed;
    ManagedInstances(managed, INSTANCE_FLAG_DEACTIVATED);
    // Mostly the room lists the managed instances in the list's order, by
    // ascending id: each record's instance is then the room's next one.
    bool inOrder = managed.size() == ids.size();
    for (size_t i = 0; i < managed.size() && inOrder; ++i)
        inOrder = managed[i]->i_id == ids[i] && (i == 0 || ids[i] > ids[i - 1]);
    // Listed instances by id, ascending.
    std::vector<std::pair<int32_t, CInstance*>> remembered;
    if (!inOrder) {
        // Lists and room lists mostly come in id order already.
        std::vector<int32_t> wanted(ids);
        if (!std::is_sorted(wanted.begin(), wanted.end()))
            std::sort(wanted.begin(), wanted.end());
        remembered.reserve(managed.size());
        const int64_t frame = Timing_GetCurrentFrame();
        for (CInstance* instance : managed) {
            if (std::binary_search(wanted.begin(), wanted.end(), instance->i_id)) {
                remembered.emplace_back(instance->i_id, instance);
                continue;
            }
            if ((instance->m_Instflags & INSTANCE_FLAG_TIMED_DESTROY) && instance->i_timedDestroyFrame <= frame)
                continue;
            if (!instance->IsDestroyed())
                Command_Destroy(instance);
        }
        const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(remembered.begin(), remembered.end(), byId))
            std::stable_sort(remembered.begin(), remembered.end(), byId);
    }

    RollbackReader reader(ids.data(), int32_t(ids.size()));
    reader.SetVerdicts(verdicts.data(), int32_t(verdicts.size()));
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, kMinRecordBytes))
        return false;
    CRoom* room = g_pCurrentRoom;
    bool ok = true;
    if (idList || count == 0) {
        // The live instance of each record, or null where one is made.
        const size_t records = std::min(ids.size(), size_t(count));
        std::vector<CInstance*>& targets = turn.lists.targets;
        targets.assign(records, nullptr);
        for (size_t i = 0; i < records; ++i) {
            if (inOrder) {
                targets[i] = managed[i];
                continue;
            }
            auto at = std::lower_bound(remembered.begin(), remembered.end(), ids[i],
                                       [](const auto& entry, int32_t id) { return entry.first < id; });
            if (at != remembered.end() && at->first == ids[i])
                targets[i] = at->second;
        }
        for (size_t i = 0; i < records && ok; ++i) {
            PrefetchTargets(targets, i);
            if (CInstance* instance = targets[i]) {
                ok = reader.ReadInstance(buffer, instance, false);
                // Mostly the instance is on its layer already: the layer is
                // looked up only when it is not.
                if (room && room->GetLayerIdOfInstance(instance->i_id) != instance->i_layer)
                    if (CLayer* layer = room->GetLayerById(instance->i_layer))
                        room->AddInstanceToLayer(layer, instance, 0);
                continue;
            }
            CInstance* made = room ? room->CreateInstance(g_InternalObjectIndex, 0.0f, 0.0f) : nullptr;
            if (!made)
                return false;
            ok = reader.ReadInstance(buffer, made, true);
        }
    } else {
        for (int32_t i = 0; i < count && ok; ++i) {
            CInstance* made = room ? room->CreateInstance(g_InternalObjectIndex, 0.0f, 0.0f) : nullptr;
            if (!made)
                return false;
            ok = reader.ReadInstance(buffer, made, true);
        }
    }
    reader.ResolvePendingInstances();
    return ok;
}

bool RollbackState_ReadDetachedInstances(IBuffer* buffer, std::vector<CInstance*>* out)
{
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, kMinRecordBytes))
        return false;
    RollbackReader reader(nullptr, 0);
    reader.SetDetached(true);
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
        if (out)
            out->push_back(instance);
        if (!reader.ReadInstance(buffer, instance, true))
            return false;
        if (!out)
            delete instance;
    }
    return true;
}

// ---- Reference check ----

RollbackRefCheck::RollbackRefCheck(const std::vector<CInstance*>& kept)
{
    for (CInstance* instance : kept)
        m_ids.insert(instance->i_id);
}

void RollbackRefCheck::CheckInstance(CInstance* instance)
{
    std::vector<std::pair<int32_t, RValue*>> slots;
    SortedSlots(instance, slots);
    for (const auto& [id, slot] : slots)
        CheckValue(*slot, Variable_GetName(id), instance);
}

void RollbackRefCheck::CheckVariables(ZRObjectBase* object, const char* variable, CInstance* self)
{
    std::vector<std::pair<int32_t, RValue*>> slots;
    SortedSlots(object, slots);
    for (const auto& entry : slots)
        CheckValue(*entry.second, variable, self);
}

void RollbackRefCheck::CheckValue(const RValue& value, const char* variable, CInstance* self)
{
    switch (value.Kind()) {
    case VALUE_ARRAY: {
        ValueArray* record = value.arr;
        if (!record || !record->holder || static_cast<void*>(record->holder) == static_cast<void*>(self) ||
            !m_visited.insert(record->holder).second)
            return;
        for (int32_t i = 0; i < record->length; ++i)
            CheckValue(record->items[i], variable, self);
        return;
    }
    case VALUE_OBJECT: {
        ZRObjectBase* object = value.obj;
        if (!object || object->objectKind == OBJECT_KIND_INSTANCE || !m_visited.insert(object).second)
            return;
        CheckVariables(object, variable, self);
        return;
    }
    case VALUE_REF:
        if (!m_ids.count(int32_t(uint32_t(value.v64))))
            g_OutputConsole.Output("Warning! Object referenced in variable '%s' does not exist in the current room. "
                                   "Likely caused by creating the object in a different room. This reference will "
                                   "be replaced with 'undefined' in Rollback state.\n",
                                   variable ? variable : "");
        return;
    default: return;
    }
}
