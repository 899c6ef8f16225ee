// The rollback state format's shared pieces, for its writer, reader, check
// and instance block (Rollback_Serialise*.cpp) only: the record sizes, the
// byte sink and source over an engine buffer (grown as written, checked as
// read), the value setters the reader stores with, the objects it makes by
// kind and the curve points both sides copy. Main thread only.
#pragma once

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

namespace rollback_io {

// Flag bits the record never carries: the layer element and the collision
// tree belong to the live instance.
inline constexpr uint32_t kFlagsNotSaved = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE;
// Nesting of arrays and objects a read follows before it calls the input
// malformed: arbitrary bytes must not run the stack out.
inline constexpr int32_t kMaxDepth = 256;
// The fixed fields of an instance record without a path, and its variable count.
inline constexpr uint32_t kMinRecordBytes = 194;
// The path-and-timeline fields of a record that has them.
inline constexpr uint32_t kPathRecordBytes = 13 * 4;

// A name of at most 16 bytes, its NUL counted, as two words and the masks
// that keep its bytes: two such names compare as two masked words.
inline void PackShortName(const void* text, size_t size, uint64_t words[2], uint64_t masks[2])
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
__attribute__((noinline)) inline bool Grow(IBuffer* b, uint64_t end)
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
inline constexpr int8_t kScalarPayload[32] = {8, -1, -1, 8, -1, 0, -1, 4, -1, -1, 8, -1, 0, 8, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
inline int32_t ScalarPayload(uint32_t kind) { return kind < 32 ? kScalarPayload[kind] : -1; }
// Kind word and payload at to (room for 12 bytes); the bytes stored.
inline uint32_t StoreScalar(uint8_t* to, const RValue& value, int32_t payload)
{
    std::memcpy(to, &value.kind, 4);
    std::memcpy(to + 4, &value.v64, 8);  // only payload bytes count
    return 4 + uint32_t(payload);
}
inline bool PutText(IBuffer* b, const char* text)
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
inline const char* GetText(IBuffer* b, uint32_t* length = nullptr, uint64_t* shortText = nullptr)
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
inline bool CountFits(IBuffer* b, int32_t count, uint32_t minBytes)
{
    return count >= 0 && uint64_t(count) * minBytes <= Left(b);
}

// The set slots of an object in id order.
inline void SortedSlots(ZRObjectBase* object, std::vector<std::pair<int32_t, RValue*>>& out)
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

inline void SetObjectValue(RValue* out, ZRObjectBase* object)
{
    // Releasing an object value changes nothing (the collector frees it).
    if ((out->kind & KIND_MASK) != VALUE_OBJECT)
        out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->FromObject(object);
}

inline void SetNull(RValue* out)
{
    out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_NULL;
}

inline void SetUndefined(RValue* out)
{
    out->FreeValue();
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
}

// out takes a counted reference to the array record of the holder.
inline void SetArrayValue(RValue* out, GCArrayThing* holder)
{
    RValue borrowed;
    borrowed.v64 = 0;
    borrowed.arr = holder->record;
    borrowed.flags = 0;
    borrowed.kind = VALUE_ARRAY;
    *out = borrowed;
    borrowed.kind = VALUE_UNDEFINED;  // never released: it took no reference
}

inline void Barrier(ZRObjectBase* owner, ZRObjectBase* stored)
{
    if (owner && stored)
        GC_WriteBarrier(owner, stored);
}

inline ZRObjectBase* NewObjectOfKind(int32_t kind)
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

inline bool PutPoint(IBuffer* b, const CCurvePoint* p)
{
    return PutT(b, p->posx) && PutT(b, p->value) && PutT(b, p->inX) && PutT(b, p->inY) && PutT(b, p->outX) &&
           PutT(b, p->outY);
}

inline bool GetPoint(IBuffer* b, CCurvePoint* p)
{
    return GetT(b, &p->posx) && GetT(b, &p->value) && GetT(b, &p->inX) && GetT(b, &p->inY) && GetT(b, &p->outX) &&
           GetT(b, &p->outY);
}

inline void DeleteChannel(CAnimCurveChannel* channel)
{
    for (CCurvePoint* point : channel->points)
        delete point;
    delete channel;
}

}  // namespace rollback_io
