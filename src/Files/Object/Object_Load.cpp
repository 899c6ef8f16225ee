/*
 * Turns the object chunk of the game data into CObject instances. Object_Load checks the chunk's
 * bounds, then builds, names and inserts one object per nonzero table entry, links them and adds
 * one internal object at the end. LoadFromChunk decodes a single entry: fixed fields, an optional
 * physics block, then nested event lists. Offsets count from the start of the image, and each
 * block is checked with Holds before it is read, and most are charged to a shared word budget
 * through Spend. An error ends the load and leaves the objects inserted so far in place.
 */
#include "Files/Object/Object_Load.h"

#include "Files/Base/Base_ImageRead.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

// All bits start set, so until Object_Load stores the real word each usage test succeeds,
// including the one for collision pairs.
uint64_t g_ObjectUsageFlags = ~0ull;

namespace {

// Entry layout (offsets from the entry).
constexpr uint32_t kEntryName = 0;
constexpr uint32_t kEntrySprite = 4;
constexpr uint32_t kEntryVisible = 8;
constexpr uint32_t kEntryManaged = 12;
constexpr uint32_t kEntrySolid = 16;
constexpr uint32_t kEntryDepth = 20;
constexpr uint32_t kEntryPersistent = 24;
constexpr uint32_t kEntryParent = 28;
constexpr uint32_t kEntryMask = 32;
constexpr uint32_t kEntryPhysics = 36;
// The physics block from 36: enabled, sensor, shape, density, restitution,
// group, linear and angular damping, V; from format 9 friction, awake and
// kinematic; then V {x, y} pairs.
constexpr uint32_t kPhysicsHead = 36;
constexpr uint32_t kPhysicsHead9 = 48;
// An event: subtype, action count, first action offset.
constexpr uint32_t kEventHead = 12;
// The action record holds the code index at byte 32.
constexpr uint32_t kActionRecord = 36;

// Bits 28 to 30 clear: bit 31 is dropped (so -1 stays -1).
int32_t SpriteFromWord(uint32_t word)
{
    // For example 0x80000005 becomes 5, while 0xFFFFFFFF has bits 28 to 30 set and passes
    // unchanged.
    if ((word & 0x70000000u) == 0)
        word &= 0x7FFFFFFFu;
    return static_cast<int32_t>(word);
}

}  // namespace

// A failure leaves the object partly filled; the caller must delete it and not insert it.
bool CObject::LoadFromChunk(const ObjectChunkReader& r, uint32_t entry)
{
    Clear();
    if (!r.Holds(entry, kEntryPhysics))
        return r.Fail(entry, "object %d entry lies outside the game data", m_index);
    // Charges 9 words for the 36 bytes of fixed fields. The budget begins at the image size in
    // words, so entries that share the same bytes over and over run it down.
    if (!r.Spend(kEntryPhysics / 4))
        return r.Fail(entry, "object %d entry overlaps others", m_index);
    const uint64_t e = entry;
    m_spriteindex = SpriteFromWord(r.U32(e + kEntrySprite));
    if (r.U32(e + kEntrySolid))
        m_flags |= OBJECT_SOLID;
    if (r.U32(e + kEntryVisible))
        m_flags |= OBJECT_VISIBLE;
    else
        m_flags &= ~OBJECT_VISIBLE;
    m_depth = static_cast<int32_t>(r.U32(e + kEntryDepth));
    if (r.U32(e + kEntryPersistent))
        m_flags |= OBJECT_PERSISTENT;
    m_parentindex = static_cast<int32_t>(r.U32(e + kEntryParent));
    m_maskindex = static_cast<int32_t>(r.U32(e + kEntryMask));
    // One managed object also makes ObjectLists_CreateColPairs record pairs for the whole game.
    if (r.U32(e + kEntryManaged)) {
        m_flags |= OBJECT_MANAGED;
        g_ObjectSomeManaged = true;
    }

    // Before format 6 the event block starts right here. From format 9 on, with 4 vertices, it
    // starts at 36 + 48 + 32 = 116 bytes into the entry.
    uint64_t at = e + kEntryPhysics;
    if (r.formatVersion >= 6) {
        const uint32_t head = r.formatVersion >= 9 ? kPhysicsHead9 : kPhysicsHead;
        if (!r.Holds(at, head))
            return r.Fail(at, "object %d physics block lies outside the game data", m_index);
        ObjectPhysics& p = m_physics;
        p.usesPhysics = r.U32(at) != 0;
        p.sensor = r.U32(at + 4) != 0;
        p.shape = static_cast<int32_t>(r.U32(at + 8));
        p.density = r.F32(at + 12);
        p.restitution = r.F32(at + 16);
        // Only the low 16 bits of the word are kept, read as a signed number.
        p.collisionGroup = static_cast<int16_t>(r.U32(at + 20));
        p.linearDamping = r.F32(at + 24);
        p.angularDamping = r.F32(at + 28);
        const uint32_t vertices = r.U32(at + 32);
        if (r.formatVersion >= 9) {
            p.friction = r.F32(at + 36);
            p.awake = r.U32(at + 40) != 0;
            p.kinematic = r.U32(at + 44) != 0;
        } else {
            // Formats 6 to 8 do not store these three, so they get fixed values.
            p.friction = 0.2f;
            p.awake = 1;
            p.kinematic = 0;
        }
        at += head;
        // The count has to fit the signed vertexCount, and the size is computed in 64 bits:
        // 0x20000000 vertices times 8 would be 0 in 32 bits. The reported offset, at - head + 32,
        // is that of the count word itself.
        if (vertices > INT32_MAX || !r.Holds(at, uint64_t(vertices) * 8))
            return r.Fail(at - head + 32, "object %d has %u physics vertices, more than the bytes left", m_index,
                          vertices);
        // With the 48-byte head and 4 vertices this charges 12 + 8 = 20 words.
        if (!r.Spend(head / 4 + uint64_t(vertices) * 2))
            return r.Fail(at - head, "object %d physics block overlaps others", m_index);
        p.vertexCount = static_cast<int32_t>(vertices);
        if (vertices) {
            p.vertices = static_cast<float*>(MEM_ALLOC(uint64_t(vertices) * 8));
            if (!p.vertices)
                return r.Fail(at, "object %d physics vertices: out of memory", m_index);
            std::memcpy(p.vertices, r.image + at, uint64_t(vertices) * 8);
        }
        at += uint64_t(vertices) * 8;
    }

    // The event block: T, then T list offsets; a list: M, then M event
    // offsets.
    if (!r.Holds(at, 4))
        return r.Fail(at, "object %d event block lies outside the game data", m_index);
    // A list's position in this table is its event type, so a type without events still needs a
    // list holding a count of 0.
    const uint32_t types = r.U32(at);
    if (!r.Holds(at + 4, uint64_t(types) * 4))
        return r.Fail(at, "object %d has %u event types, more than the bytes left", m_index, types);
    if (!r.Spend(1 + uint64_t(types)))
        return r.Fail(at, "object %d event block overlaps others", m_index);
    // Set before the first event goes in, so an object given up halfway is already marked as their
    // owner.
    m_ownsEvents = true;
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t list = r.U32(at + 4 + 4ull * t);
        if (!r.Holds(list, 4))
            return r.Fail(at + 4 + 4ull * t, "object %d event list %u lies outside the game data", m_index, t);
        const uint32_t events = r.U32(list);
        if (!r.Holds(uint64_t(list) + 4, uint64_t(events) * 4))
            return r.Fail(list, "object %d event list %u has %u events, more than the bytes left", m_index, t, events);
        // Each event: its slot and its three words.
        if (!r.Spend(1 + uint64_t(events) * 4))
            return r.Fail(list, "object %d event list %u overlaps others", m_index, t);
        for (uint32_t i = 0; i < events; ++i) {
            const uint64_t slot = uint64_t(list) + 4 + 4ull * i;
            const uint32_t ev = r.U32(slot);
            if (!r.Holds(ev, kEventHead))
                return r.Fail(slot, "object %d event %u of type %u lies outside the game data", m_index, i, t);
            // An offset of 0 means no action record and is accepted; any other must have all 36
            // bytes inside the image.
            const uint32_t action = r.U32(uint64_t(ev) + 8);
            if (action != 0 && !r.Holds(action, kActionRecord))
                return r.Fail(uint64_t(ev) + 8, "object %d event %u of type %u: action record outside the game data",
                              m_index, i, t);
            auto* event = new CEvent();
            if (!event)
                return r.Fail(ev, "object %d events: out of memory", m_index);
            event->owner = m_index;
            // Receives the address of the event's second word, the action count. Until the insert
            // succeeds the event belongs to this function, which deletes it on failure.
            if (!event->CreateCode(r.image + ev + 4, r.image, r.size)) {
                delete event;
                return false;  // reported
            }
            // The type comes from the list's position and the subtype from the event's first word.
            const EventKey key = EventKey_Make(static_cast<int32_t>(t), static_cast<int32_t>(r.U32(ev)));
            // A second event with the key replaces the first, which goes.
            if (CEvent* old = m_eventMap->Get(key))
                delete old;
            if (!m_eventMap->Insert(key, event)) {
                delete event;
                return r.Fail(ev, "object %d events: out of memory", m_index);
            }
        }
    }
    return true;
}

// The usage flags are stored before any check, so they change even when the load fails.
bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize, uint8_t formatVersion,
                 uint64_t usageFlags)
{
    g_ObjectUsageFlags = usageFlags;
    const ObjectChunkReader reader{{"OBJT", image, imageSize}, formatVersion, imageSize / 4};
    // The order matters: body - image is only meaningful once body is known not to lie before
    // image.
    if (!image || body < image || !reader.Holds(static_cast<uint64_t>(body - image), length))
        return reader.Fail(0, "the body lies outside the game data");
    const uint64_t base = static_cast<uint64_t>(body - image);
    if (length < 4)
        return reader.Fail(base, "body of %u bytes has no entry count", length);
    const uint32_t count = Image_ReadU32(body);
    // The earlier length test keeps length - 4 from wrapping. A body of 12 bytes has room for 2
    // entries. INT32_MAX itself is refused because the internal object raises the count by one.
    if (uint64_t(count) * 4 > length - 4 || count >= INT32_MAX)
        return reader.Fail(base, "%u entries need more than the body's %u bytes", count, length);

    Object_SetCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Image_ReadU32(body + 4 + 4ull * i);
        // The index stays without an object, which is why the list builders test each lookup for
        // null.
        if (entry == 0)
            continue;  // a hole in the index space
        CObject* object = new CObject(static_cast<int32_t>(i));
        if (!object)
            return reader.Fail(base + 4 + 4ull * i, "object %u: out of memory", i);
        if (!object->LoadFromChunk(reader, entry)) {
            delete object;
            return false;
        }
        // An offset of 0 leaves the object without a name from the data. The name is set before
        // the object is inserted.
        const uint32_t name = reader.U32(uint64_t(entry) + kEntryName);
        if (name != 0) {
            const char* text = Image_TextAt(name, image, imageSize);
            if (!text) {
                delete object;
                return reader.Fail(entry, "object %u name offset %u lies outside the game data", i, name);
            }
            object->SetName(text);
        }
        // From a successful insert on, the object is no longer this function's to delete.
        if (!Object_Insert(object)) {
            delete object;
            return reader.Fail(entry, "object %u: out of memory", i);
        }
    }

    // Comes after the loop, when the table is filled, since an object's parent may stand later in
    // it.
    Object_LinkAll();

    // Takes the first index after the entries: with 5 entries it is object 5, named
    // __ZRInternalObject__5, and the count becomes 6. The longest name, 20 characters plus 10
    // digits and the terminator, fits the 40 bytes.
    CObject* internal = new CObject(static_cast<int32_t>(count));
    char name[40];
    std::snprintf(name, sizeof name, "__ZRInternalObject__%u", count);
    if (!internal || (internal->SetName(name), !Object_Insert(internal))) {
        delete internal;
        return reader.Fail(base, "internal object: out of memory");
    }
    g_InternalObjectIndex = static_cast<int32_t>(count);
    Object_SetCount(static_cast<int32_t>(count) + 1);
    return true;
}
