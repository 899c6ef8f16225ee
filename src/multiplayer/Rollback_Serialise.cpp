#include "multiplayer/Rollback_Serialise.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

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
    bool Count(int32_t* count, uint32_t minBytes) { return Read(count) && CountFits(*count, minBytes); }

private:
    size_t Left() const { return size_t(m_end - m_p); }
    bool Skip(size_t n)
    {
        if (Left() < n)
            return false;
        m_p += n;
        return true;
    }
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
};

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
            m_p += 4 + payload;
            return true;
        }
    }
    return AnyValue(depth);
}

bool StateCheck::Record()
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

bool RollbackWriter::WriteVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object)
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
    uint32_t position = buffer->position;
    uint8_t* data = buffer->data;
    uint64_t size = buffer->size;
    for (int32_t i = 0; i < entryCount; ++i) {
        if (i + 4 < entryCount)
            __builtin_prefetch(entries[i + 4].slot);
        const VariableMapBucket entry = entries[i];
        const RValue* slot = entry.slot;
        if (!slot)
            continue;
        const uint32_t kind = slot->Kind();
        if (kind == VALUE_UNSET)
            continue;
        ++count;
        const int32_t payload = ScalarPayload(kind);
        if (const Name* name = NameOf(entry.key)) {
            // One store of 16 bytes for the name and one of 12 for a
            // fixed-size value, of which the name's and the value's count.
            if (uint64_t(position) + sizeof name->bytes + 12 > size) {
                Advance(buffer, position - buffer->position);
                if (!Room(buffer, sizeof name->bytes + 12))
                    return false;
                data = buffer->data;
                size = buffer->size;
            }
            uint8_t* to = data + position;
            std::memcpy(to, name->bytes, sizeof name->bytes);
            position += name->size;
            if (payload >= 0) {
                position += StoreScalar(to + name->size, *slot, payload);
                continue;
            }
            Advance(buffer, position - buffer->position);
        } else {
            Advance(buffer, position - buffer->position);
            if (!WriteName(buffer, entry.key))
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
    return WriteVariables(b, in, in);
}

// ---- Reader ----

RollbackReader::RollbackReader(const int32_t* ids, int32_t count)
{
    m_dense.reserve(size_t(count > 0 ? count : 0) * 4 + 16);
    if (ids && count > 0)
        m_mapping.assign(ids, ids + count);
}

RollbackReader::~RollbackReader() { RunBarriers(); }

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

void RollbackReader::EnterObject(int32_t id, ZRObjectBase* object)
{
    // Writers number objects from 0 up: those ids index a plain array.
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
        if (!m_mapping.empty()) {
            if (index >= 0 && size_t(index) < m_mapping.size())
                index = m_mapping[size_t(index)];
            else
                Error_Report("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                             "not in [0, %d].",
                             index, int32_t(m_mapping.size()));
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
        out->FreeValue();
        out->flags = 0;
        Value_MakeArray(out);
        ValueArray* record = out->arr;
        if (!record) {
            out->kind = VALUE_UNDEFINED;
            return false;
        }
        GCArrayThing* holder = record->holder;
        DeferBarrier(owner, holder);
        if (ref == ROLLBACK_REF_NEW)
            EnterObject(id, holder);
        Array_Resize(record, length);
        ++m_depth;
        bool ok = true;
        for (int32_t i = 0; i < length && ok; ++i)
            ok = ReadAnyValue(buffer, self, holder, &record->items[i]);
        --m_depth;
        return ok;
    }
    case VALUE_OBJECT: return ReadObject(buffer, self, owner, out);
    default:
        Error_Report("Invalid RValue in deserialisation.");
        return true;
    }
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

int32_t RollbackReader::ReadMatchingVariables(IBuffer* b, CInstance* self, ZRObjectBase* object, int32_t count)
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

bool RollbackReader::ReadVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object)
{
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, 5))
        return false;
    int32_t i = 0;
    if (object && object->varMap && count > 0) {
        i = ReadMatchingVariables(buffer, self, object, count);
        if (i < 0)
            return false;
    }
    for (; i < count; ++i) {
        uint32_t length;
        uint64_t shortName;
        const char* name = GetText(buffer, &length, &shortName);
        if (!name)
            return false;
        if (!object) {
            if (!Skip(buffer, self))
                return false;
            continue;
        }
        RValue* slot = object->GetOrCreateSlot(NameId(name, length, shortName));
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
    bool ok = b.GetT(in->i_spriteindex.Home());
    for (float* x :
         {&in->i_sequencePos, &in->i_lastSequencePos, &in->i_sequenceDir, in->i_imageindex.Home(),
          in->i_imagespeed.Home(), &in->i_imagescalex, &in->i_imagescaley, &in->i_imageangle, &in->i_imagealpha})
        ok = ok && b.GetT(x);
    ok = ok && b.GetT(&in->i_imageblend) && b.GetT(&in->i_maskindex);
    for (float* x : {&in->i_depth, in->i_x.Home(), in->i_y.Home(), &in->i_xstart, &in->i_ystart, in->i_xprevious.Home(),
                     in->i_yprevious.Home(), &in->i_direction, &in->i_speed, in->i_friction.Home(), &in->i_gravitydir,
                     in->i_gravity.Home(), in->i_hspeed.Home(), in->i_vspeed.Home(), &in->i_bbox[0], &in->i_bbox[2],
                     &in->i_bbox[1], &in->i_bbox[3]})
        ok = ok && b.GetT(x);
    int32_t persistent = 0, hasPath = 0;
    ok = ok && b.GetT(&persistent);
    if (!ok)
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
        ok = b.GetT(&p.i_pathindex) && b.GetT(&position) && b.GetT(&previous) && b.GetT(&p.i_pathspeed) &&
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
    const bool ok = ReadVariables(b, in, in);
    RunBarriers();
    return ok;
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
    StateCheck check(buffer);
    int32_t count;
    if (!check.Count(&count, kMinRecordBytes))
        return false;
    const int32_t n = records >= 0 ? std::min(count, records) : count;
    for (int32_t i = 0; i < n; ++i)
        if (!check.Record())
            return false;
    return true;
}

bool RollbackState_LoadInstances(IBuffer* buffer, const uint8_t* idList)
{
    std::vector<int32_t> ids;
    if (idList) {
        int32_t n;
        std::memcpy(&n, idList, 4);
        ids.resize(size_t(std::max(n, 0)));
        if (n > 0)
            std::memcpy(ids.data(), idList + 4, 4 * size_t(n));
    }
    // A damaged block is refused before anything in the room changes.
    if (!RollbackState_CheckInstances(buffer, idList ? int32_t(ids.size()) : -1))
        return false;
    std::vector<int32_t> wanted(ids);
    std::sort(wanted.begin(), wanted.end());

    // Listed instances by id, ascending.
    std::vector<std::pair<int32_t, CInstance*>> remembered;
    std::vector<CInstance*> managed;
    ManagedInstances(managed, INSTANCE_FLAG_DEACTIVATED);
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
    std::stable_sort(remembered.begin(), remembered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    RollbackReader reader(ids.data(), int32_t(ids.size()));
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, kMinRecordBytes))
        return false;
    CRoom* room = g_pCurrentRoom;
    bool ok = true;
    if (idList || count == 0) {
        // The live instance of each record, or null where one is made.
        const size_t records = std::min(ids.size(), size_t(count));
        std::vector<CInstance*> targets(records, nullptr);
        for (size_t i = 0; i < records; ++i) {
            auto at = std::lower_bound(remembered.begin(), remembered.end(), ids[i],
                                       [](const auto& entry, int32_t id) { return entry.first < id; });
            if (at != remembered.end() && at->first == ids[i])
                targets[i] = at->second;
        }
        for (size_t i = 0; i < records && ok; ++i) {
            PrefetchTargets(targets, i);
            if (CInstance* instance = targets[i]) {
                ok = reader.ReadInstance(buffer, instance, false);
                if (room)
                    if (CLayer* layer = room->GetLayerById(instance->i_layer);
                        layer && room->GetLayerIdOfInstance(instance->i_id) != instance->i_layer)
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
