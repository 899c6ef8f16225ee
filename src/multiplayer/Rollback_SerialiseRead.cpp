// The reader of the state format: values, structs, arrays, methods and
// curves back into live objects (barriers run when a record is done),
// variable lists by name with a model of the last record's, and the
// instance records bound to the instances they restore.
#include "multiplayer/Rollback_SerialiseInternal.h"

using namespace rollback_io;

namespace {

// Each thread keeps one id table and lends it to one reader at a time. Readers clear the vector
// and do not free it, so its capacity carries over to the next reader. While busy is set, a second
// reader on the thread works with its own vector.
struct SharedDense {
    std::vector<ZRObjectBase*> objects;
    bool busy = false;
};
thread_local SharedDense t_dense;

}  // namespace

// Both initialisers look at t_dense.busy before the body sets it, so the table picked and
// m_sharedDense agree. The caller's ids are pointed at and not copied, so that array has to
// outlive the reader.
RollbackReader::RollbackReader(const int32_t* ids, int32_t count)
    : m_dense(t_dense.busy ? m_ownDense : t_dense.objects), m_sharedDense(!t_dense.busy)
{
    if (m_sharedDense)
        t_dense.busy = true;
    m_dense.clear();
    // Room for four objects per mapped id and sixteen more: 8 ids reserve 48 places, and a
    // negative count reserves 16. EnterObject's short path works only while the size is below this
    // capacity.
    m_dense.reserve(size_t(count > 0 ? count : 0) * 4 + 16);
    if (ids && count > 0) {
        m_mapping = ids;
        m_mappingCount = size_t(count);
    }
}

RollbackReader::~RollbackReader()
{
    // A read that stopped early can leave pairs in the queue. Their stores have already happened,
    // so the barriers still have to run.
    RunBarriers();
    m_dense.clear();
    if (m_sharedDense)
        t_dense.busy = false;
}

// Queues a write barrier for a store the reader makes, to be run in a batch by RunBarriers. Both
// objects must stay alive until then, so an object that may still be deleted on bad input goes
// through Barrier at once. A pair with a null on either side is dropped.
void RollbackReader::DeferBarrier(ZRObjectBase* owner, ZRObjectBase* stored)
{
    if (!owner || !stored)
        return;
    // Emptying a full queue first keeps the index used below inside m_barriers.
    if (m_barrierCount == kDeferredBarriers)
        RunBarriers();
    GC_PrefetchBarrier(owner, stored);
    m_barriers[m_barrierCount++] = {owner, stored};
}

// Runs the queued pairs in the order they were queued and empties the queue, so a second call does
// nothing. It has to come before the reader hands control back and before it calls anything that
// can run other code.
void RollbackReader::RunBarriers()
{
    for (int32_t i = 0; i < m_barrierCount; ++i)
        GC_WriteBarrier(m_barriers[i].owner, m_barriers[i].stored);
    m_barrierCount = 0;
}

// Records which object a saved id stands for, so that later references to the id find it. The
// push_back here cannot reallocate, because the size is below the capacity. Growth, repeated ids
// and gaps are left to EnterOtherObject.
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

// With three objects in the table, id 3 is appended (growing the vector if needed), id 1 replaces
// the earlier object, and id 7 or -1 goes to m_sparse. The input therefore cannot make the vector
// jump to a huge size with one large id.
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

// Turns a name from the buffer into its variable id through a direct-mapped cache. The name must
// end in a NUL, and shortText must hold its bytes when it is under 8 long, as GetText delivers
// them. Empty names and names over 16 bytes skip the cache.
int32_t RollbackReader::NameId(const char* name, uint32_t length, uint64_t shortText)
{
    if (length == 0 || length > 16)
        return Variable_Instance_FindOrAdd(name);
    // The length and the words give every byte back: they are the key.
    uint64_t head = shortText, tail = 0;
    // The two words may overlap. For 11 bytes head holds bytes 0 to 7 and tail holds bytes 3 to
    // 10, so together with the length they fix the whole name. A shorter name is all in head, with
    // tail 0.
    if (length >= 8) {
        std::memcpy(&head, name, 8);
        std::memcpy(&tail, name + length - 8, 8);
    }
    const uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ length) * 0xC2B2AE3D27D4EB4Full;
    // The index comes from the upper bits of the product, where the multiplication has mixed in
    // the lower ones. The mask needs kNameCache to be a power of two.
    CachedName& entry = m_names[(hash >> 40) & (kNameCache - 1)];
    // The whole key is compared, so two names sharing an entry cannot be confused; the later one
    // just overwrites the earlier.
    if (entry.length == length && entry.head == head && entry.tail == tail)
        return entry.id;
    const int32_t id = Variable_Instance_FindOrAdd(name);
    entry = {head, tail, length, id};
    return id;
}

// Gives null both for an id never entered and for one entered as null, as happens for a curve that
// failed to read. The plain array is asked first, so it wins when an id is in both tables.
ZRObjectBase* RollbackReader::FindObject(int32_t id) const
{
    if (id >= 0 && size_t(id) < m_dense.size())
        return m_dense[size_t(id)];
    auto at = m_sparse.find(id);
    return at == m_sparse.end() ? nullptr : at->second;
}

// Entry for reading a single value from outside a record. The barriers run even when the read
// fails, because objects made before the failure may already be stored.
bool RollbackReader::ReadValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out)
{
    // The reads inside go on with ReadAnyValue.
    const bool ok = ReadAnyValue(buffer, self, owner, out);
    RunBarriers();
    return ok;
}

// Reads one value, kind word first, into out, which is a slot of owner (null when nothing owns
// it). False means the stream cannot be followed any further. Some bad references are only
// reported and still return true, because the position after them is known. Plain values are read
// completely before out is touched, so running out of bytes leaves the old value in place.
bool RollbackReader::ReadAnyValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out)
{
    uint32_t kindWord = 0;
    if (!GetT(buffer, &kindWord))
        return false;
    // The mask picks the case, while the plain kinds store the whole word, so the bits outside the
    // mask come back as they were saved.
    switch (kindWord & KIND_MASK) {
    case VALUE_REAL:
    // A bool's payload is a full double, like a real's, so both take 12 bytes with the kind word.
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
        // Clearing all 64 bits first leaves the half that v32 does not cover at zero, the same
        // value the masked stores of the other paths produce.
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
        // With a mapping, the saved number is a position in the caller's ids: for ids {100004,
        // 100007} a saved 1 becomes 100007. A number outside the list is reported and kept as it
        // was read.
        if (m_mappingCount) {
            if (index >= 0 && size_t(index) < m_mappingCount)
                index = m_mapping[size_t(index)];
            else
                Error_Report("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                             "not in [0, %d].",
                             index, int32_t(m_mappingCount));
        }
        out->FreeValue();
        // The tag fills the upper 32 bits. The index goes through uint32_t so that a negative one
        // does not sign-extend over the tag.
        out->v64 = int64_t((uint64_t(REF_TAG_INSTANCE) << 32) | uint32_t(index));
        out->flags = 0;
        out->kind = VALUE_REF;
        return true;
    }
    case VALUE_ARRAY: {
        uint8_t ref;
        if (!GetT(buffer, &ref))
            return false;
        // Only a new or a seen array carries an id. An anonymous one goes straight on to its
        // length and can never be referred to again.
        int32_t id = 0;
        if (ref == ROLLBACK_REF_NEW || ref == ROLLBACK_REF_SEEN) {
            if (!GetT(buffer, &id))
                return false;
        }
        if (ref == ROLLBACK_REF_SEEN) {
            ZRObjectBase* seen = FindObject(id);
            // The kind has to be checked before the cast below, since SetArrayValue takes the
            // record from the holder. The id has been consumed by now, so the read can go on after
            // the report.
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
            // A self reference has no bytes after its ref byte, so the read can continue past it.
            // After an unknown ref byte there is no telling where the next value starts.
            return ref == ROLLBACK_REF_SELF;
        }
        int32_t length;
        // An item takes at least its 4-byte kind word, so 100 bytes left can hold 25 items at
        // most. A longer or negative length is refused before anything is allocated.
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
        // The holder, not the owner of this array, is the owner of the elements, so barriers for
        // nested objects name it.
        GCArrayThing* holder = record->holder;
        ++m_depth;
        bool ok = true;
        for (int32_t i = 0; i < length && ok; ++i) {
            // A fixed-size item straight into its place (it holds nothing yet).
            if (Left(buffer) >= 12) {
                // Twelve bytes are a kind word and the largest payload, so both loads stay inside
                // the buffer. A small item in the last few bytes fails the test and takes the
                // general read, which checks its exact size.
                const uint8_t* at = buffer->data + buffer->position;
                uint32_t itemKind;
                std::memcpy(&itemKind, at, 4);
                if (const int32_t payload = ScalarPayload(itemKind & KIND_MASK); payload >= 0) {
                    uint64_t bits;
                    std::memcpy(&bits, at + 4, 8);
                    RValue& item = record->items[i];
                    // Eight bytes are loaded whatever the payload is, and the surplus is masked
                    // off. For a 4-byte payload the upper half already belongs to the next item,
                    // and for an empty payload the whole load does.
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

// Puts a new array of length items into out, queues its barrier and enters its id when it is a new
// one. Returns null, with out undefined, when no record could be made. With clear false the items
// hold garbage, and the caller must set the value, flags and kind of each before anything else can
// look at the array.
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
    // The general read frees what a slot held before storing into it, so the items must not start
    // with stray pointers. The short path in ReadAnyValue also relies on the flags being zero
    // already.
    if (length > 0 && clear)
        std::memset(static_cast<void*>(record->items), 0, sizeof(RValue) * size_t(length));
    DeferBarrier(owner, record->holder);
    if (ref == ROLLBACK_REF_NEW)
        EnterObject(id, record->holder);
    return record;
}

// Reads what follows an object's kind word: a null word, the object kind, then either an
// instance's id and object index or a ref byte with its optional id, the body and the variables.
// The object is stored in out and entered under its id before its variables are read, so members
// can refer back to it and cycles close.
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
    // An instance is saved as a reference only, never with its contents. Id -1 stands for the
    // instance being read, when there is one.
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
        // The entry keeps the address of the slot, which therefore must not move or go away until
        // ResolvePendingInstances has run. Until then the slot reads as null.
        m_pending.push_back({out, id, objectIndex});
        return true;
    }
    uint8_t ref;
    if (!GetT(buffer, &ref))
        return false;
    int32_t id = 0;
    switch (ref) {
    // A seen object ends with its id. Its members came with the first occurrence, so no variable
    // list is read here.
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
    // Nothing follows the ref byte for self. A read without an instance yields null.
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
    // Anonymous objects have a body and variables like new ones, but no id, and they are not
    // entered in the table.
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
    // Lowers the depth again on each return below, the failing ones included. Without it a failed
    // read would leave the count raised for the reads after it.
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
        // The making needs an object to bind to, so an empty struct stands in when the method has
        // no owner.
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
            // Entered before the bound self is read, so that an object reached through the bound
            // self can refer back to this method.
            if (ref == ROLLBACK_REF_NEW)
                EnterObject(id, object);
            SetObjectValue(out, object);
            if (bound) {
                if (!ReadAnyValue(buffer, self, object, &method->boundSelf))
                    return false;
                if (method->boundSelf.Kind() == VALUE_OBJECT)
                    Barrier(object, method->boundSelf.obj);
            } else {
                // The saved method had no bound self, so whatever the making gave it is dropped.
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
            // Entered and stored ahead of the body and the variables, because a member may already
            // refer to this id.
            if (ref == ROLLBACK_REF_NEW)
                EnterObject(id, object);
            SetObjectValue(out, object);
        } else {
            SetNull(out);
        }
        // Curves, channels and points have fixed fields ahead of their variables. The other kinds
        // go directly to the variable list.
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
            // ReadCurve may have destroyed the curve by now, so neither the table nor out may keep
            // its address.
            if (kind == OBJECT_KIND_ANIM_CURVE && object) {
                EnterObject(id, nullptr);
                SetNull(out);
            }
            return false;
        }
    }
    // object is null when the method's function is gone or the kind could not be made. The
    // variables are then still read and dropped, which keeps the position in step with the record.
    return ReadVariables(buffer, self, object);
}

// Moves past a value by reading it in full and letting it go. Objects inside it still enter their
// ids, so a later reference to one of them is found.
bool RollbackReader::Skip(IBuffer* buffer, CInstance* self)
{
    RValue skipped;
    const bool ok = ReadAnyValue(buffer, self, nullptr, &skipped);
    // Nothing may wait on a value that is about to go.
    std::erase_if(m_pending, [&](const RollbackPendingInstance& p) { return p.value == &skipped; });
    return ok;
}

// Reads a curve's name, channel count, asset flag and channels. When a channel fails, the channels
// made so far and the curve itself are destroyed, so the caller must drop its pointer on false.
bool RollbackReader::ReadCurve(IBuffer* buffer, CAnimCurve* curve)
{
    const char* name = GetText(buffer);
    int32_t count, asset;
    // The smallest channel is 13 bytes: an empty name's NUL and three 4-byte numbers. The count is
    // checked against that before it sizes the vector.
    if (!name || !GetT(buffer, &count) || !GetT(buffer, &asset) || !CountFits(buffer, count, 13))
        return false;
    curve->name = name;
    curve->loadedFromFile = asset != 0;
    // The channels gather in a local list and reach the curve only when the last one has been
    // read. Each is listed before its read, so the one that fails is deleted along with the
    // others.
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

// Fills a channel from the buffer, replacing its points. On false the channel keeps the points
// read so far, and whoever holds it has to free them, as DeleteChannel does for a curve's
// channels.
bool RollbackReader::ReadChannel(IBuffer* buffer, CAnimCurveChannel* channel)
{
    const char* name = GetText(buffer);
    int32_t type, iterations, count;
    // A point is six 4-byte fields, 24 bytes, so 240 bytes left allow at most 10 points.
    if (!name || !GetT(buffer, &type) || !GetT(buffer, &iterations) || !GetT(buffer, &count) ||
        !CountFits(buffer, count, 24))
        return false;
    channel->name = name;
    channel->type = type;
    channel->iterations = iterations;
    // A channel may come with points of its own; they are freed before the list is cleared,
    // because the list holds bare pointers.
    for (CCurvePoint* point : channel->points)
        delete point;
    channel->points.clear();
    channel->points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto* point = new CCurvePoint();
        // The point in hand is not in the list yet, so it has to be deleted here.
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

// Looks up the packed form of a variable's name, or null when the name cannot be compared as two
// words. Entries are shared by ids with equal low bits, so the pointer is good only until the next
// call. The refusal is remembered too, as a size above 16.
inline const RollbackReader::KnownName* RollbackReader::KnownNameOf(int32_t id)
{
    const KnownName& name = m_known[uint32_t(id) & (kKnownNames - 1)];
    if (__builtin_expect(name.id == id && name.size != 0, 1))
        return name.size <= 16 ? &name : nullptr;
    return LearnName(id);
}

// Fills the cache entry for an id. It is marked as refused before the name is looked at, so every
// early return leaves an entry that KnownNameOf answers with null and does not learn again.
const RollbackReader::KnownName* RollbackReader::LearnName(int32_t id)
{
    KnownName& name = m_known[uint32_t(id) & (kKnownNames - 1)];
    name = KnownName{};
    name.id = id;
    name.size = ~0u;
    const char* text = Variable_GetName(id);
    // The size counts the NUL, so an empty name gives 1 and is refused, and the longest name
    // accepted has 15 characters.
    const size_t size = text ? std::strlen(text) + 1 : 0;
    // Only a name that leads back to this id stands for it.
    if (size < 2 || size > 16 || Variable_Instance_FindOrAdd(text) != id)
        return nullptr;
    PackShortName(text, size, name.words, name.masks);
    name.size = uint32_t(size);
    return &name;
}

// Adds one variable of the model record to m_model. It looks at the raw bytes only and moves no
// position. It must be called for variables 0, 1, 2 and so on in turn; name and value are
// positions in the buffer.
void RollbackReader::NoteVariable(const IBuffer* b, int32_t at, int32_t id, uint32_t name, uint32_t value)
{
    if (!m_noting)
        return;
    // A gap in the numbering, too many variables or a cut-off value ends the noting for the whole
    // record, and ReadInstance then keeps no model of it.
    if (at != m_noted || at >= kModelVariables || !b->data || value > b->size || b->size - value < 4) {
        m_noting = false;
        return;
    }
    ModelVariable& v = m_model[at];
    std::memcpy(&v.kind, b->data + value, 4);
    v.id = id;
    // Positions are kept relative to the start of the record. A variable at byte 1300 of a record
    // starting at 1000 is noted as 300, and in a record starting at 5000 it is looked for at 5300.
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

// Notes the layout of a short array whose items are all of fixed size and returns its index in
// m_arrays, or -1 when it does not qualify. The entry is claimed only by the increment at the end,
// so one given up halfway is simply filled again by the next array.
int32_t RollbackReader::NoteArray(const IBuffer* b, uint32_t value)
{
    if (m_arrayCount == kModelArrays)
        return -1;
    const uint8_t* const data = b->data;
    uint32_t p = value + 4;
    const auto left = [&] { return p <= b->size ? b->size - p : 0; };
    // Asks for a ref byte, an id and a length. An anonymous array has no id, so one within the
    // last bytes of the buffer may go unnoted, which only means it takes the general read.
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
        // Twelve bytes even for a smaller item, since the kind word is followed by an 8-byte load
        // when the value is taken.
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

// Does for structs what NoteArray does for arrays: only a struct seen for the first time, with few
// enough members, all of fixed size, gets an entry.
int32_t RollbackReader::NoteStruct(const IBuffer* b, uint32_t value)
{
    if (m_structCount == kModelStructs)
        return -1;
    const uint8_t* const data = b->data;
    uint32_t p = value + 4;
    const auto left = [&] { return p <= b->size ? b->size - p : 0; };
    // Not null, a struct, first seen: id, then the member count.
    int32_t isNull, kind, count;
    // These 17 bytes are the null word at 0, the kind at 4, the ref byte at 8, the id at 9 and the
    // member count at 13. The first member's name starts at 17.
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
        // Builds the same word GetText would give: the bytes of a name under 8 long with zeros
        // above them, which NameId needs as its key.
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

// Walks the object's set slots in id order alongside the saved names and stores values for as long
// as the two agree, without looking up a name. Returns how many variables it read, with the
// position at the next name, or -1 when a value failed. The object must have a variable map. A
// mismatch is no error: the caller reads the rest by name.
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
    // last is null when fewer than 28 bytes are left at the start, so the loop then does not run
    // and the checked reads take over.
    for (int32_t at = 0; read < count && p <= last; ++at) {
        // Unset slots are passed over, as SortedSlots leaves them out too; stopping at one would
        // end the match early.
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
        // The masks keep the name and its NUL. For "hp" that is three bytes of the first word and
        // nothing of the second, so "hpmax" does not match, and the bytes of the value behind the
        // name do not disturb the compare.
        if (((head ^ name->words[0]) & name->masks[0]) | ((tail ^ name->words[1]) & name->masks[1]))
            break;
        // The value begins right behind the name's NUL, which size includes. The noting comes
        // before the value is read because p still marks the name here.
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
        // ReadAnyValue starts from the buffer's own position, so the local one is written back
        // first and picked up again afterwards.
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

// Reads a count and that many pairs of name and value. A null object is allowed: its variables are
// read past. With note set, the count is kept so that ReadInstance can tell whether every variable
// was noted.
bool RollbackReader::ReadVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, bool note)
{
    int32_t count;
    // The smallest variable is 5 bytes, an empty name's NUL and a kind word without payload.
    if (!GetT(buffer, &count) || !CountFits(buffer, count, 5))
        return false;
    if (note)
        m_modelCount = count;
    return ReadVariableList(buffer, self, object, count, note);
}

// Reads count variables from the position on, the count word itself already consumed. The first
// ones go through ReadMatchingVariables, and i carries on from where that stopped. Variables the
// record does not name keep their values, as nothing here removes any.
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
        // Taken before GetText moves the position past the name, because the model needs where the
        // name starts.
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
        // A variable the object does not have yet is created here, which is why this path works
        // for an object whose variables differ from the record's.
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
    // The leading :: reaches the free function; a plain Get would find this member and call
    // itself.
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
    // The result is always true, so ReadFields can be written once for both sources. Whoever makes
    // this source must have checked that the longest set of fields is in the buffer.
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

// Reads the fixed part of an instance record, up to the variable count. The order of the reads is
// the format, so a field moved here has to move for the writer as well. On false the instance is
// left partly restored.
template <typename Source>
bool RollbackReader::ReadFields(Source& b, CInstance* in, bool bind)
{
    uint32_t flags;
    int32_t objectIndex;
    if (!b.GetT(&flags) || !b.GetT(&objectIndex))
        return false;
    // The layer and the room list that hold it stay the record's own.
    constexpr uint32_t kOwn = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    // Takes the saved flags except for the two bits in kOwn, which keep the live value. An
    // instance that is on a layer now stays marked so even if the record says otherwise.
    Instance_SetFlagWord(in, (flags & ~kOwn) | (in->m_Instflags & kOwn));
    // Comes after the flag word is set, because the deactivated bit tested here has to be the
    // restored one.
    if (bind)
        in->SetObject(objectIndex, !m_detached && !(in->m_Instflags & INSTANCE_FLAG_DEACTIVATED));
    in->i_lastImageNumber = -1.0f;
    // Each field read straight into its place, in record order.
    const auto all = [&b](auto*... out) { return (b.GetT(out) && ...); };
    int32_t persistent = 0, hasPath = 0;
    // The fields are read from left to right and the first failure stops the rest. The bounding
    // box is stored as elements 0, 2, 1, 3, so the order of the last four is not a slip to tidy
    // up.
    if (!all(in->i_spriteindex.Home(), &in->i_sequencePos, &in->i_lastSequencePos, &in->i_sequenceDir,
             in->i_imageindex.Home(), in->i_imagespeed.Home(), &in->i_imagescalex, &in->i_imagescaley,
             &in->i_imageangle, &in->i_imagealpha, &in->i_imageblend, &in->i_maskindex, &in->i_depth, in->i_x.Home(),
             in->i_y.Home(), &in->i_xstart, &in->i_ystart, in->i_xprevious.Home(), in->i_yprevious.Home(),
             &in->i_direction, &in->i_speed, in->i_friction.Home(), &in->i_gravitydir, in->i_gravity.Home(),
             in->i_hspeed.Home(), in->i_vspeed.Home(), &in->i_bbox[0], &in->i_bbox[2], &in->i_bbox[1],
             &in->i_bbox[3], &persistent))
        return false;
    // The separate persistent word decides the flag, over whatever the flag word brought.
    if (persistent)
        in->m_Instflags |= INSTANCE_FLAG_PERSISTENT;
    else
        in->m_Instflags &= ~INSTANCE_FLAG_PERSISTENT;
    if (!b.Get(in->timer, sizeof(in->timer)) || !b.GetT(&hasPath))
        return false;
    // Only the value 1 announces path fields. Otherwise none follow, and path state the instance
    // already has is left as it is.
    if (hasPath == 1) {
        // Read into a local first, so that a record cut off in the middle does not leave a
        // half-changed path state.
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
        // The two positions go in through their setters below. The copy therefore carries over the
        // instance's current ones, which p has not been given a value for.
        p.i_pathposition = own->i_pathposition;
        p.i_pathpositionprevious = own->i_pathpositionprevious;
        *own = p;
        in->SetPathPosition(position);
        in->SetPathPrevPosition(previous);
    }
    return b.GetT(&in->m_nMouseOver) && b.GetT(&in->i_lastImageNumber);
}

// Restores one instance: the fixed fields first, then the variables in one of three ways chosen by
// the record's verdict. Verdicts are matched by counting calls, so records must be read in the
// order the verdicts were made, with one call each. Records beyond the list are walked in the
// general way.
bool RollbackReader::ReadInstance(IBuffer* b, CInstance* in, bool bind)
{
    const uint32_t start = b->position;
    const uint8_t verdict = m_record < m_verdictCount ? m_verdicts[m_record] : uint8_t(ROLLBACK_RECORD_WALKED);
    ++m_record;
    // With the longest record's fields in the buffer they are read unchecked.
    if (b->data && Left(b) >= kMinRecordBytes - 4 + kPathRecordBytes) {
        // The test above asks for 194 - 4 + 52 = 242 bytes, the fields with a path but without the
        // variable count, so no load of this source leaves the buffer.
        UncheckedSource source{b->data + b->position};
        if (!ReadFields(source, in, bind))
            return false;
        // Moves on by what was really read, which is less than 242 bytes when the record has no
        // path.
        b->position = uint32_t(source.p - b->data);
    } else {
        CheckedSource source{b};
        if (!ReadFields(source, in, bind))
            return false;
    }
    bool ok;
    // Eight bytes beyond the record are required because values are loaded eight at a time. A last
    // value without payload is loaded from just behind the record's end.
    if (verdict == ROLLBACK_RECORD_LIKE_MODEL && m_modelSize && b->data && start <= b->size &&
        b->size - start >= m_modelSize + 8) {
        ok = ReadVariablesLikeModel(b, in, start);
    } else if (verdict == ROLLBACK_RECORD_MODEL) {
        // The old model is dropped before the new one is noted. If this record cannot be modelled,
        // the size stays 0 and later records fall back to the general read.
        m_modelSize = 0;
        m_noting = true;
        m_noteFrom = start;
        m_noted = 0;
        m_structCount = 0;
        m_arrayCount = 0;
        ok = ReadVariables(b, in, in, true);
        // The model counts only if the noting never broke off and covers every variable; the
        // offsets of a partial one would not lead to the record's end.
        if (ok && m_noting && m_noted == m_modelCount && b->position > start)
            m_modelSize = b->position - start;
        m_noting = false;
    } else {
        ok = ReadVariables(b, in, in);
    }
    RunBarriers();
    return ok;
}

// Reads the variables of a record laid out like the model, taking each value from the model's
// offset without looking at the names. It relies on the verdict for that. Where the live
// instance's variables stop matching the model, the rest is read by name from that point.
bool RollbackReader::ReadVariablesLikeModel(IBuffer* b, CInstance* self, uint32_t start)
{
    constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    // The count is where the model has it, with the whole record after it.
    int32_t count;
    std::memcpy(&count, b->data + b->position, 4);
    VariableMap* map = self->varMap;
    const VariableMapOrder* order = map ? map->order : nullptr;
    // An order is brought up to date if it exists but is not sorted. None is built for a map
    // without one; such an instance is read by name.
    if (order && !order->sorted)
        order = map->IdOrder();
    // The position has not moved past the count yet, so ReadVariables can read it again.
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
            // The run ends at whichever list ends first: with 10 variables, i at 3 and 5 entries
            // left, it stops at 8, and the remaining variables are read by name.
            const ModelVariable& v = m_model[i];
            RValue* slot = e->slot;
            // fixedId is -1 for a variable without a fixed size, so this one compare rejects both
            // a different variable and a value that cannot be stored directly.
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
        // The instance lacks this variable or has another one before it. The read resumes at this
        // variable's name with the count - i variables still to come.
        if (e == end || e->key != v.id) {
            b->position = start + v.nameAt;
            return ReadVariableList(b, self, self, count - i, false);
        }
        // A struct of fixed-size members made with its slots, as the
        // general read makes it, the values taken from their places.
        if (v.shape >= 0) {
            // When no struct can be made, control falls through to the general read at the end of
            // the loop, which starts again from the value's kind word.
            const ModelStruct& m = m_structs[v.shape];
            RValue* members[ModelStruct::kMembers];
            if (ZRObjectBase* object = Struct_NewWithSlots("___struct___", m.ids, m.count, members)) {
                DeferBarrier(self, object);
                // The layout comes from the model but the id comes from this record, since each
                // record numbers its own objects.
                int32_t id;
                std::memcpy(&id, record + m.idAt, 4);
                EnterObject(id, object);
                SetObjectValue(slot, object);
                // Set after SetObjectValue, which clears the flags.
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
            // NewArray was told not to clear the items, so value, flags and kind are all written.
            // Nothing that could look at the array runs in between.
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
        // The position is compared as well: if the value ended anywhere but where the model's did,
        // the later offsets no longer hold, and the names lead the way from the actual position.
        if (b->data != data || self->varMap != map || map->order != order || order->count != entryCount ||
            b->position != next)
            return ReadVariableList(b, self, self, count - i - 1, false);
    }
    // The direct stores never moved the position, so it is set to the record's end in one step.
    b->position = start + m_modelSize;
    return true;
}

// Fills the slots whose instance did not exist when they were read. Call it once the instances of
// the state are in the instance map, and before any slot noted in m_pending can move or be freed.
void RollbackReader::ResolvePendingInstances()
{
    for (const RollbackPendingInstance& pending : m_pending) {
        CInstance* instance = InstanceMap_Find(pending.id);
        if (!instance) {
            const char* name = Object_GetName(pending.objectIndex);
            Error_Report("Couldn't find instance %d of object %d (%s) referenced in rollback data.", pending.id,
                         pending.objectIndex, name ? name : "");
            // A reference that cannot be resolved stays null, and the others are still handled.
            continue;
        }
        // Only a value still waiting: a later entry may have replaced it.
        if (pending.value->Kind() == VALUE_NULL)
            pending.value->FromObject(instance);
    }
    // The addresses are of no use after this pass; emptying the list keeps a later call from
    // writing through them.
    m_pending.clear();
}
