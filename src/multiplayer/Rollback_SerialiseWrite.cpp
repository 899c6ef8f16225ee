// The writer of the state format: values, structs, arrays, methods and
// curves with their reference headers (each shared object once), variable
// lists by name, and the instance records.
#include "multiplayer/Rollback_SerialiseInternal.h"

using namespace rollback_io;

namespace {

// Entries are kept per thread, so a new table can start without allocating or clearing. An entry
// counts as filled only while its stamp equals that of the table using it; leftovers from earlier
// tables read as empty.
struct SharedObjectEntries {
    std::vector<RollbackObjectTable::Entry> entries = std::vector<RollbackObjectTable::Entry>(64, {nullptr, 0, 0});
    uint32_t stamp = 0;
    bool busy = false;
};
thread_local SharedObjectEntries t_objectEntries;

}  // namespace

// The first live table on a thread borrows the shared entries and marks them busy. A table made
// while that one lives gets 64 entries of its own, since two tables in one vector would take each
// other's entries for empty slots.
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
        // Stamp 0 marks an unused entry, so after the wrap counting resumes at 1.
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

// Linear probing: a miss stores the object under the given id and returns -1, a hit returns the id
// stored earlier and ignores the new one. The size must be a power of two for the mask to work,
// and the probe ends only because some slots are always free.
int32_t RollbackObjectTable::FindOrInsert(const void* object, int32_t id)
{
    const size_t mask = m_entries.size() - 1;
    for (size_t i = HashAddress(object) & mask;; i = (i + 1) & mask) {
        Entry& entry = m_entries[i];
        if (entry.stamp != m_stamp) {
            entry = {object, id, m_stamp};
            // At most half the slots stay filled. With 64 slots the 33rd insertion makes 66 > 64
            // and doubles the table to 128. The entry reference is dead after Grow, so nothing may
            // use it past this point.
            if (++m_used * 2 > m_entries.size())
                Grow(m_entries.size() * 2);
            return -1;
        }
        if (entry.key == object)
            return entry.id;
    }
}

// Sizes the table so that n objects fit without growing on the way: n = 100 needs 200 slots, so 64
// doubles to 256. A table that is already larger is left as it is.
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
    // Swapping puts the larger storage into the vector m_entries refers to. When that is the
    // shared one, later tables on this thread start at the grown size.
    old.swap(m_entries);
    const size_t mask = m_entries.size() - 1;
    for (const Entry& entry : old) {
        // Entries left by earlier tables are dropped here; live ones are placed anew because their
        // slot depends on the mask.
        if (entry.stamp != m_stamp)
            continue;
        size_t i = HashAddress(entry.key) & mask;
        while (m_entries[i].stamp == m_stamp)
            i = (i + 1) & mask;
        m_entries[i] = entry;
    }
}

// Builds the map from instance id to position in the list, which WriteValue searches by halves and
// which therefore must be sorted by id. The stable sort keeps equal ids in list order, so the
// search finds the first of them. The list must hold no null pointers. With an empty list,
// references are written with their ids unmapped.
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

// The result tells whether the caller must write the object's body, not whether writing succeeded:
// false means that the header alone is the full reference. The id is registered before the body is
// written, so an array or struct that contains itself meets its own id inside and the recursion
// ends there.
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
    // An id is used up only for a new object, so ids follow the order in which bodies appear in
    // the output.
    PutT<int32_t>(buffer, m_nextId++);
    return true;
}

bool RollbackWriter::WriteValue(IBuffer* buffer, CInstance* self, const RValue& value)
{
    const uint32_t kind = value.Kind();
    if (kind == VALUE_REF) {
        // Only the low 32 bits hold the instance id. With instances 100005 and 100002 at positions
        // 0 and 1, a reference to 100002 is written as 1. A reference to an instance outside the
        // list becomes undefined.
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
    // The remaining kinds vary in length or have no payload, so the tag goes out first and the
    // body, if there is one, follows.
    if (!PutT<uint32_t>(buffer, value.kind))
        return false;
    switch (kind) {
    case VALUE_STRING: return PutText(buffer, value.str ? value.str->text : nullptr);
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_OBJECT: return WriteObject(buffer, self, value.obj);
    case VALUE_ARRAY: {
        ValueArray* record = value.arr;
        // An array without storage has no address to share, so it takes no id and is written as an
        // empty one.
        if (!record || !record->holder) {
            PutT<uint8_t>(buffer, ROLLBACK_REF_ANONYMOUS);
            return PutT<int32_t>(buffer, 0);
        }
        // The holder's address is the array's identity: values that point to the same holder share
        // one body, and later ones write just the id.
        if (!WriteHeader(buffer, self, record->holder))
            return true;
        if (!PutT<int32_t>(buffer, record->length))
            return false;
        for (int32_t i = 0; i < record->length; ++i) {
            const RValue& item = record->items[i];
            if (const int32_t payload = ScalarPayload(item.Kind()); payload >= 0) {
                // Twelve bytes are the 4-byte tag and the largest payload of 8. Room is asked for
                // the full store even when the payload is shorter; the position moves only by what
                // StoreScalar reports.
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
        // The tag is already in the buffer and no payload follows it. Returning true lets the rest
        // of the state be written after the report.
        Error_Report("Can't serialize RValue with kind=%d (%s).", int32_t(value.kind), Value_KindName(&value));
        return true;
    }
}

// Starts with a null flag, 1 for null and 0 otherwise, then the object kind. Apart from instances,
// objects go through WriteHeader, then their kind's own fields, then their variables.
bool RollbackWriter::WriteObject(IBuffer* buffer, CInstance* self, ZRObjectBase* object)
{
    if (!object)
        return PutT<int32_t>(buffer, 1);
    PutT<int32_t>(buffer, 0);
    if (!PutT<int32_t>(buffer, object->objectKind))
        return false;
    // An instance is stored as a reference, without header or variables, so following a value
    // never pulls another instance's whole state into this place. The instance being written
    // appears as -1.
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
        // The temporary was filled by hand just to ask for the index; it must stop naming the
        // object before it goes out of scope.
        asValue.kind = VALUE_UNDEFINED;
        const bool bound = method->boundSelf.Kind() == VALUE_OBJECT && method->boundSelf.obj;
        PutT<int32_t>(buffer, index);
        PutT<int32_t>(buffer, bound ? 1 : 0);
        // The bound self goes through the general writer, so a struct that holds its own method is
        // met again as an already seen object.
        if (bound && !WriteValue(buffer, self, method->boundSelf))
            return false;
        break;
    }
    case OBJECT_KIND_ANIM_CURVE: {
        auto* curve = static_cast<CAnimCurve*>(object);
        int32_t channels = 0;
        // Null channels are skipped below, so the count must skip them too: three pointers with
        // one null among them give a count of 2. WriteCurveChannel does the same for points.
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

// The name cache has one slot per value of the id's low bits, so kNames must be a power of two,
// and ids that share a slot evict each other. Null means there are no cached bytes to copy, either
// because the name is too long or because there is none; WriteName then takes the slower way. The
// returned pointer holds until a lookup refills its slot.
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
    // This size marks a name known to be too long, so NameOf can answer null next time without
    // measuring it again. It is replaced below when the name fits, and then counts the terminating
    // zero.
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

// Copies the leading variables of the last instance record as one block, then overwrites just the
// values. This works only if the first n entries have the same ids and kinds in the same order,
// since names and kind tags are copied unchecked. Returns the number of entries written, or 0 with
// nothing written, after which the caller starts at the first entry.
int32_t RollbackWriter::WriteRun(IBuffer* b, const VariableMapBucket* entries, int32_t entryCount)
{
    const int32_t n = m_runCount;
    // The run is kept as an offset into one buffer, so it must be the same buffer and the run must
    // end at or before the current position.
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
    // Taken after any growth, which may move the data.
    uint8_t* to = b->data + b->position;
    std::memcpy(to, b->data + m_runFrom, m_runBytes);
    for (int32_t k = 0; k < n; ++k) {
        const RunVariable& v = m_run[k];
        const RValue* slot = entries[k].slot;
        // A payload of 0 needs no patch, as the copied tag already says it all.
        if (v.payload == 8)
            std::memcpy(to + v.valueAt, &slot->v64, 8);
        else if (v.payload == 4)
            std::memcpy(to + v.valueAt, &slot->v64, 4);
    }
    Advance(b, m_runBytes);
    return n;
}

// Writes a count, then a name and value for each set variable. The count is not known beforehand,
// so a zero holds its place and is overwritten at the end; its place is kept as an offset because
// the buffer may move meanwhile.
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
    // Learning goes on from the reused entries. Their offsets from the start of the list are the
    // same in this record, so new ones can be appended to m_run behind them.
    bool learning = instance;
    int32_t learnt = first;
    uint32_t runBytes = first ? m_runBytes : 0, lastAt = first ? m_runLastAt : 0;
    uint32_t position = buffer->position;
    uint8_t* data = buffer->data;
    uint64_t size = buffer->size;
    for (int32_t i = first; i < entryCount; ++i) {
        // Copied, not referenced, since the general writers below may leave the order's entries
        // replaced.
        const VariableMapBucket entry = entries[i];
        const RValue* slot = entry.slot;
        const uint32_t kind = slot ? slot->Kind() : uint32_t(VALUE_UNSET);
        if (kind == VALUE_UNSET) {
            // WriteRun matches entry k with m_run[k], so a run can't skip an entry. With a real,
            // an unset slot and another real, only the first is learnt, though both reals are
            // written.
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
                // Offsets count from the start of the list. A first variable with a 3-byte name
                // and an 8-byte payload has its name at 0, its value at 7 and ends the run at 15;
                // a second with 6 and 4 bytes gets 15, 25 and 29. They are stored in 16 bits,
                // which limits how large kRunVariables may be.
                lastAt = position - listAt;
                m_run[learnt++] = {entry.key, slot->kind, uint16_t(lastAt), uint16_t(lastAt + nameSize + 4), payload};
                runBytes = lastAt + nameSize + 4 + uint32_t(payload);
            } else {
                learning = false;
            }
            position += nameSize + StoreScalar(to + nameSize, *slot, payload);
            continue;
        }
        // A name not yet in the cache also ends the run, so the first record written with an empty
        // cache learns nothing, and a later one with its names cached does.
        learning = false;
        // The buffer's own position lags behind the local one and must catch up before another
        // writer uses it.
        Advance(buffer, position - buffer->position);
        if (const Name* name = NameOf(entry.key)) {
            if (!Room(buffer, sizeof name->bytes + 12))
                return false;
            uint8_t* to = buffer->data + buffer->position;
            // Copies the full 16 bytes whatever the name's length; the value or the next write
            // covers the surplus.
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
    // Uses the buffer's current data pointer, as the list may have been moved since the count's
    // place was reserved.
    std::memcpy(buffer->data + countAt, &count, 4);
    if (instance) {
        // Kept for the next instance record, whose WriteRun compares against it.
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
    // Must come before the packing, as both the flags and the box are part of the record.
    if (in->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        in->ComputeBoundingBox(true);
    // The 4 bytes taken off are the variable count, which WriteVariables adds itself. The position
    // later moves by this size and not by what was packed, so a field added or removed below must
    // be matched in these constants.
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
        // Thirteen fields of 4 bytes, 52 in all, present only when the flag before them is 1.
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
    // The instance is passed as self too, so a variable that holds the instance as an object is
    // written as -1.
    return WriteVariables(b, in, in, true);
}
