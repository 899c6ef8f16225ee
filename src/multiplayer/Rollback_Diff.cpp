/*
 * Lists where two saved state blocks of a rollback session differ, printing each difference to the
 * console. Compare finds the first unequal byte, reads both blocks into free-standing instances
 * and pairs these by position. CompareInstances goes through the built-in fields, then descends
 * through the variable maps into arrays, structs, methods and curves. The functions at the leaves
 * print a line when the values differ, or for every pair when m_printAll is set. m_visited is
 * shared by the whole descent and stops it at anything already entered. Inputs and random state
 * behind the instance block are not decoded.
 */
#include "multiplayer/Rollback_Diff.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "multiplayer/Rollback_Serialise.h"

namespace {

// The listing prints addresses as the numbers its lines were made for.
int32_t AddressInt(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }
// The same low 32 bits as AddressInt, unsigned for %u and %x. An address ending in 0x80001000
// gives 2147487744 here and -2147479552 there; null gives 0 in both.
uint32_t AddressWord(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The fallback covers both an index without an object and an object without a name, so %s gets a
// real string either way.
const char* ObjectName(const CInstance* instance)
{
    const CObject* object = Object_Lookup(instance->i_objectindex);
    return object && object->m_pName ? object->m_pName : "<undefined>";
}

// The state block's header and instance block, read into free-standing
// instances; false when the instance block could not be read whole.
struct ReadState {
    // A size of zero or less still gets a one-byte buffer, so the buffer is not created empty.
    explicit ReadState(const uint8_t* block, int32_t size)
        : buffer(size > 0 ? size : 1, BUFFER_FIXED, 1)
    {
        if (size > 0 && block)
            buffer.WriteBytes(block, 1, size);
        // Writing left the cursor behind the copied bytes, so it goes back to the start before the
        // header is read.
        buffer.Seek(0, 0);
        buffer.ReadBytes(&frame, 8, 1);
        // Together with the 8 bytes of the frame this moves the cursor to +12, where the instance
        // block begins. ReadInstances relies on it and has to be the next read.
        buffer.ReadBytes(&room, 4, 1);
    }
    // The struct owns the instances it read. Pointers to their variables, and the addresses kept
    // in m_visited, are stale once it is gone.
    ~ReadState()
    {
        for (CInstance* instance : instances)
            delete instance;
    }
    bool ReadInstances() { return RollbackState_ReadDetachedInstances(&buffer, &instances); }

    Buffer_Standard buffer;
    uint64_t frame = 0;
    int32_t room = 0;
    std::vector<CInstance*> instances;
};

// For these kinds the payload is a pointer that several variables can share, so the pointee
// identifies them in m_visited and not the slot.
bool IsReferenceKind(uint32_t kind) { return kind == VALUE_OBJECT || kind == VALUE_ARRAY; }

}  // namespace

// ---- Leaf comparisons ----

void RollbackDiff::CompareTexts(int32_t at, const char* name, const std::string& path, const char* a, const char* b)
{
    // strcmp and %s both need a real pointer, so null is replaced first, on both sides alike.
    a = a ? a : "";
    b = b ? b : "";
    if (m_printAll || strcmp(a, b) != 0)
        g_OutputConsole.Output("Instance %d (%s) diff in %s: %s %s\n", at, name, path.c_str(), a, b);
}

// Flags come through here as well, turned into 1 or 0 by the caller.
void RollbackDiff::CompareInts(int32_t at, const char* name, const std::string& path, int32_t a, int32_t b)
{
    if (m_printAll || a != b)
        g_OutputConsole.Output("Instance %d (%s) diff in %s: %d %d\n", at, name, path.c_str(), a, b);
}

void RollbackDiff::CompareFloats(int32_t at, const char* name, const std::string& path, float a, float b)
{
    // NaN is unequal to itself, so a field that is NaN on both sides is listed even when its bytes
    // agree. In reverse, 0.0 and -0.0 count as equal although their bytes differ.
    if (m_printAll || a != b || std::isnan(a) || std::isnan(b))
        g_OutputConsole.Output("Instance %d (%s) diff in %s: %f %f\n", at, name, path.c_str(), double(a), double(b));
}

void RollbackDiff::CompareWords(int32_t at, const char* name, const std::string& path, uint64_t a, uint64_t b)
{
    // The test uses all 64 bits; the casts below only give %lu the argument type it expects.
    if (m_printAll || a != b)
        g_OutputConsole.Output("Instance %d (%s) diff in %s: %lu %lu\n", at, name, path.c_str(),
                               static_cast<unsigned long>(a), static_cast<unsigned long>(b));
}

// Kept apart from CompareInts so that values from 2147483648 up do not print as negative:
// 0xFFFFFFFF shows as 4294967295, not -1.
void RollbackDiff::CompareUnsigned(int32_t at, const char* name, const std::string& path, uint32_t a, uint32_t b)
{
    if (m_printAll || a != b)
        g_OutputConsole.Output("Instance %d (%s) diff in %s: %u %u\n", at, name, path.c_str(), a, b);
}

// ---- The descent ----

void RollbackDiff::CompareValues(int32_t at, const char* name, const std::string& path, const RValue& a,
                                 const RValue& b)
{
    const uint32_t kindA = a.Kind();
    const uint32_t kindB = b.Kind();
    // Unequal kinds are reported but do not end the comparison; the switch below still goes by the
    // kind of a. A real 3 against an int32 3 gives this line and no second one, since both are 3.0
    // as floats.
    if (kindA != kindB)
        g_OutputConsole.Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", at, name, path.c_str(),
                               int32_t(kindA), int32_t(kindB));
    // Objects and arrays are entered by what they point at, so that one
    // reached through two variables is compared once; other values by slot.
    const void* keyA = IsReferenceKind(kindA) ? static_cast<const void*>(a.obj) : static_cast<const void*>(&a);
    const void* keyB = IsReferenceKind(kindB) ? static_cast<const void*>(b.obj) : static_cast<const void*>(&b);
    // insert reports whether the address was new, so one call both marks and tests. Both sides are
    // marked before either result is used, which keeps the set in step for the two graphs.
    const bool seenA = !m_visited.insert(keyA).second;
    const bool seenB = !m_visited.insert(keyB).second;
    // Both were entered earlier. Returning here also ends cycles, such as an array that contains
    // itself.
    if (seenA && seenB)
        return;
    // The two states share values differently. If x and y hold one array in the original but two
    // separate arrays after the rollback, comparing x marks both sides; at y the original is seen
    // and the rollback is not, which prints 1 and 0. The contents are not compared.
    if (seenA != seenB) {
        g_OutputConsole.Output(
            "Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n", at, name,
            seenA ? 1u : 0u, seenB ? 1u : 0u);
        return;
    }
    switch (kindA) {
    case VALUE_REAL:
        // Reals are narrowed to float first, so differences beyond float precision do not show:
        // 16777216 and 16777217 both become 16777216.0 and count as equal.
        CompareFloats(at, name, path, float(a.real), kindB == VALUE_REAL ? float(b.real) : float(b.AsReal()));
        break;
    case VALUE_STRING:
        CompareTexts(at, name, path, Value_StringText(&a), Value_StringText(&b));
        break;
    case VALUE_ARRAY:
        // With another kind in b its payload is not an array pointer, so null is passed and
        // CompareArrays handles it as a missing array. Objects below work the same way.
        CompareArrays(at, name, path, a.arr, kindB == VALUE_ARRAY ? b.arr : nullptr);
        break;
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        // These kinds are compared by their whole 64-bit payload, without following what it may
        // refer to.
        CompareWords(at, name, path, uint64_t(a.v64), uint64_t(b.v64));
        break;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // There is no payload to compare; the check of the kinds above has said all there is.
        break;
    case VALUE_OBJECT:
        CompareObjects(at, name, path, a.obj, kindB == VALUE_OBJECT ? b.obj : nullptr);
        break;
    case VALUE_INT32:
        CompareInts(at, name, path, a.v32, b.v32);
        break;
    case VALUE_BOOL:
        CompareInts(at, name, path, int32_t(a.AsReal()), int32_t(b.AsReal()));
        break;
    default:
        // VALUE_UNSET has no case either. CompareVariables filters unset slots out, so from there
        // it does not arrive here.
        Error_Report("Type unknown\n");
        break;
    }
}

void RollbackDiff::CompareArrays(int32_t at, const char* name, const std::string& path, const ValueArray* a,
                                 const ValueArray* b)
{
    if (!a || !b) {
        // Two missing arrays are equal and print nothing. With one missing, the null side prints
        // as 0.
        if (a != b)
            g_OutputConsole.Output("Instance %d (%s) diff in %s arrays: %d %d\n", at, name, path.c_str(),
                                   AddressInt(a), AddressInt(b));
        return;
    }
    if (a->length != b->length) {
        g_OutputConsole.Output("Instance %d (%s) diff in %s array lengths: %d %d\n", at, name, path.c_str(), a->length,
                               b->length);
        // Without equal lengths the items are not paired, and the loop below may index both arrays
        // by the length of a.
        return;
    }
    // The index is added to the path, so item 2 of a variable list is reported as varMap.list[2].
    for (int32_t i = 0; i < a->length; ++i)
        CompareValues(at, name, path + "[" + std::to_string(i) + "]", a->items[i], b->items[i]);
}

namespace {

// What method_get_self gives for a method's bound self: an instance as its
// reference, any other object as itself, nothing as undefined.
RValue BoundSelf(const ZRObjectBase* method)
{
    // The cast is valid because CompareObjects calls this just for objects of the method kind,
    // having checked that both sides have the same kind.
    const auto* ref = static_cast<const CScriptRef*>(method);
    if (ref->boundSelf.Kind() != VALUE_OBJECT || !ref->boundSelf.obj)
        return RValue::Undefined();
    ZRObjectBase* bound = ref->boundSelf.obj;
    // The reference carries the id, so the comparison does not walk from a method into all
    // variables of the instance it is bound to.
    if (bound->objectKind == OBJECT_KIND_INSTANCE)
        return RValue::Ref(REF_TAG_INSTANCE, static_cast<CInstance*>(bound)->i_id);
    RValue v = RValue::Undefined();
    v.FromObject(bound);
    return v;
}

}  // namespace

void RollbackDiff::CompareObjects(int32_t at, const char* name, const std::string& path, ZRObjectBase* a,
                                  ZRObjectBase* b)
{
    if (!a || !b) {
        if (a != b)
            g_OutputConsole.Output("Instance %d (%s) diff in %s ojbs: %d %d\n", at, name, path.c_str(), AddressInt(a),
                                   AddressInt(b));
        return;
    }
    if (a->objectKind != b->objectKind) {
        g_OutputConsole.Output("Instance %d (%s) diff in %s kind: %u %u\n", at, name, path.c_str(),
                               uint32_t(a->objectKind), uint32_t(b->objectKind));
        // The casts in the switch below look at the kind of a alone, so they depend on this return
        // for b.
        return;
    }
    switch (a->objectKind) {
    case OBJECT_KIND_METHOD: {
        const RValue selfA = BoundSelf(a);
        const RValue selfB = BoundSelf(b);
        CompareValues(at, name, path, selfA, selfB);
        break;
    }
    case OBJECT_KIND_ANIM_CURVE:
        CompareCurves(at, name, path, static_cast<const CAnimCurve*>(a), static_cast<const CAnimCurve*>(b));
        break;
    case OBJECT_KIND_CURVE_CHANNEL:
        CompareChannels(at, name, path, static_cast<const CAnimCurveChannel*>(a),
                        static_cast<const CAnimCurveChannel*>(b));
        break;
    case OBJECT_KIND_CURVE_POINT:
        ComparePoints(at, name, path, static_cast<const CCurvePoint*>(a), static_cast<const CCurvePoint*>(b));
        break;
    default:
        // Other kinds have no fields of their own to compare here; their variables follow below,
        // as they do for the kinds above.
        break;
    }
    // A struct's variables add a level to the path: hp in a struct held by list[2] is listed as
    // varMap.list[2].varMap.hp. If neither object has a map, nothing is printed.
    if (a->varMap && b->varMap)
        CompareVariables(at, name, path + ".varMap", a->varMap, b->varMap);
    else if (a->varMap || b->varMap)
        g_OutputConsole.Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", at, name, path.c_str(),
                               AddressWord(a->varMap), AddressWord(b->varMap));
}

void RollbackDiff::CompareVariables(int32_t at, const char* name, const std::string& path, const VariableMap* a,
                                    const VariableMap* b)
{
    // The k-th set slot of one map is paired with the k-th of the other.
    auto next = [](const VariableMap* map, int32_t from) {
        // A bucket counts as set when it has a hash, a slot and a value other than VALUE_UNSET.
        // The result is bucketCount when no such bucket is left, which serves as the end mark.
        while (from < map->bucketCount &&
               (map->buckets[from].hash == 0 || !map->buckets[from].slot ||
                map->buckets[from].slot->Kind() == VALUE_UNSET))
            ++from;
        return from;
    };
    int32_t i = next(a, 0);
    int32_t j = next(b, 0);
    // Pairing follows bucket order and does not search for a matching key. With keys 5, 9 against
    // 5, 7, 9, the 5s are compared, 9 against 7 prints the variable ids, and the 9 left in b is
    // reported after the loop.
    while (i < a->bucketCount && j < b->bucketCount) {
        const VariableMapBucket& x = a->buckets[i];
        const VariableMapBucket& y = b->buckets[j];
        // The name comes from the key of a, also on the line that reports two different keys.
        const std::string inner = path + "." + Variable_GetName(x.key);
        if (x.key == y.key)
            CompareValues(at, name, inner, *x.slot, *y.slot);
        else
            g_OutputConsole.Output("Instance %d (%s) diff in variable ids %s: %d %d\n", at, name, inner.c_str(), x.key,
                                   y.key);
        i = next(a, i + 1);
        j = next(b, j + 1);
    }
    // At most one side has entries left here. The finished side prints 0, the other the address of
    // its next set bucket.
    if (i < a->bucketCount || j < b->bucketCount)
        g_OutputConsole.Output(
            "Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", at,
            i < a->bucketCount ? AddressWord(&a->buckets[i]) : 0u, j < b->bucketCount ? AddressWord(&b->buckets[j]) : 0u);
}

void RollbackDiff::CompareCurves(int32_t at, const char* name, const std::string& path, const CAnimCurve* a,
                                 const CAnimCurve* b)
{
    CompareTexts(at, name, path, a->name.c_str(), b->name.c_str());
    const int32_t countA = int32_t(a->channels.size());
    const int32_t countB = int32_t(b->channels.size());
    // Name, count and flag are listed under the same path, so the lines are told apart by their
    // values and order.
    CompareInts(at, name, path, countA, countB);
    CompareInts(at, name, path, a->loadedFromFile ? 1 : 0, b->loadedFromFile ? 1 : 0);
    // Both vectors are indexed up to countA below, which needs equal counts. The flag is compared
    // before this, so it is listed even when the counts differ.
    if (countA != countB)
        return;
    for (int32_t i = 0; i < countA; ++i)
        CompareChannels(at, name, path + ".channels[" + std::to_string(i) + "]", a->channels[size_t(i)],
                        b->channels[size_t(i)]);
}

void RollbackDiff::CompareChannels(int32_t at, const char* name, const std::string& path, const CAnimCurveChannel* a,
                                   const CAnimCurveChannel* b)
{
    if (!a || !b)
        return;
    CompareTexts(at, name, path, a->name.c_str(), b->name.c_str());
    CompareInts(at, name, path, a->type, b->type);
    CompareInts(at, name, path, a->iterations, b->iterations);
    const int32_t countA = int32_t(a->points.size());
    const int32_t countB = int32_t(b->points.size());
    CompareInts(at, name, path, countA, countB);
    // As with channels, points are paired by index and need equal counts.
    if (countA != countB)
        return;
    for (int32_t i = 0; i < countA; ++i)
        ComparePoints(at, name, path + ".points[" + std::to_string(i) + "]", a->points[size_t(i)],
                      b->points[size_t(i)]);
}

void RollbackDiff::ComparePoints(int32_t at, const char* name, const std::string& path, const CCurvePoint* a,
                                 const CCurvePoint* b)
{
    if (!a || !b)
        return;
    CompareFloats(at, name, path, a->posx, b->posx);
    CompareFloats(at, name, path, a->value, b->value);
    CompareFloats(at, name, path, a->inX, b->inX);
    CompareFloats(at, name, path, a->inY, b->inY);
    CompareFloats(at, name, path, a->outX, b->outX);
    CompareFloats(at, name, path, a->outY, b->outY);
}

// ---- Instances and the whole listing ----

namespace {

// A float field of the record, its own or a packed one.
template <auto Field>
float ReadFloat(const CInstance* instance)
{
    // Each field gets its own function with one common signature, so members of different types
    // fit into the same table. The conversion to float brings them to the type CompareFloats
    // takes.
    return float(instance->*Field);
}

}  // namespace

// The number at is the position in the instance list, not an instance id. The printed name is that
// of a's object, even if b belongs to another one.
void RollbackDiff::CompareInstances(int32_t at, CInstance* a, CInstance* b)
{
    const char* name = ObjectName(a);
    CompareUnsigned(at, name, "m_Instflags", a->m_Instflags, b->m_Instflags);
    CompareInts(at, name, "i_objectindex", a->i_objectindex, b->i_objectindex);
    CompareInts(at, name, "i_spriteindex", a->i_spriteindex, b->i_spriteindex);
    struct FloatField {
        const char* path;
        float (*read)(const CInstance*);
    };
    // Table order is output order. The fields are split over two tables because blend and mask are
    // listed between them and are not floats.
    static constexpr FloatField kImage[] = {
        {"i_sequencePos", &ReadFloat<&CInstance::i_sequencePos>},
        {"i_lastSequencePos", &ReadFloat<&CInstance::i_lastSequencePos>},
        {"i_sequenceDir", &ReadFloat<&CInstance::i_sequenceDir>},
        {"i_imageindex", &ReadFloat<&CInstance::i_imageindex>},
        {"i_imagespeed", &ReadFloat<&CInstance::i_imagespeed>},
        {"i_imagescalex", &ReadFloat<&CInstance::i_imagescalex>},
        {"i_imagescaley", &ReadFloat<&CInstance::i_imagescaley>},
        {"i_imageangle", &ReadFloat<&CInstance::i_imageangle>},
        {"i_imagealpha", &ReadFloat<&CInstance::i_imagealpha>},
    };
    for (const FloatField& f : kImage)
        CompareFloats(at, name, f.path, f.read(a), f.read(b));
    CompareUnsigned(at, name, "i_imageblend", a->i_imageblend, b->i_imageblend);
    CompareInts(at, name, "i_maskindex", a->i_maskindex, b->i_maskindex);
    static constexpr FloatField kMotion[] = {
        {"i_depth", &ReadFloat<&CInstance::i_depth>},
        {"i_x", &ReadFloat<&CInstance::i_x>},
        {"i_y", &ReadFloat<&CInstance::i_y>},
        {"i_xstart", &ReadFloat<&CInstance::i_xstart>},
        {"i_ystart", &ReadFloat<&CInstance::i_ystart>},
        {"i_xprevious", &ReadFloat<&CInstance::i_xprevious>},
        {"i_yprevious", &ReadFloat<&CInstance::i_yprevious>},
        {"i_direction", &ReadFloat<&CInstance::i_direction>},
        {"i_speed", &ReadFloat<&CInstance::i_speed>},
        {"i_friction", &ReadFloat<&CInstance::i_friction>},
        {"i_gravitydir", &ReadFloat<&CInstance::i_gravitydir>},
        {"i_gravity", &ReadFloat<&CInstance::i_gravity>},
        {"i_hspeed", &ReadFloat<&CInstance::i_hspeed>},
        {"i_vspeed", &ReadFloat<&CInstance::i_vspeed>},
    };
    for (const FloatField& f : kMotion)
        CompareFloats(at, name, f.path, f.read(a), f.read(b));
    // i_bbox holds left, top, right, bottom.
    CompareFloats(at, name, "i_bbox.left", a->i_bbox[0], b->i_bbox[0]);
    // The listing goes left, right, top, bottom while the array goes left, top, right, bottom, so
    // the indexes run 0, 2, 1, 3.
    CompareFloats(at, name, "i_bbox.right", a->i_bbox[2], b->i_bbox[2]);
    CompareFloats(at, name, "i_bbox.top", a->i_bbox[1], b->i_bbox[1]);
    CompareFloats(at, name, "i_bbox.bottom", a->i_bbox[3], b->i_bbox[3]);
    CompareInts(at, name, "persistent", a->IsPersistent() ? 1 : 0, b->IsPersistent() ? 1 : 0);
    // All alarms share the path timer[]. When every pair is printed, the lines come in alarm
    // order.
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        CompareInts(at, name, "timer[]", a->timer[i], b->timer[i]);

    const InstancePathState* p = a->pPath;
    const InstancePathState* q = b->pPath;
    // The path state is optional and also holds the timeline fields, so those are compared just
    // when both instances have one.
    if (p && q) {
        CompareInts(at, name, "pPath->i_pathindex", p->i_pathindex, q->i_pathindex);
        CompareFloats(at, name, "pPath->i_pathposition", p->i_pathposition, q->i_pathposition);
        CompareFloats(at, name, "pPath->i_pathpositionprevious", p->i_pathpositionprevious,
                      q->i_pathpositionprevious);
        CompareFloats(at, name, "pPath->i_pathspeed", p->i_pathspeed, q->i_pathspeed);
        CompareFloats(at, name, "pPath->i_pathscale", p->i_pathscale, q->i_pathscale);
        CompareFloats(at, name, "pPath->i_pathorientation", p->i_pathorientation, q->i_pathorientation);
        CompareInts(at, name, "pPath->i_pathend", p->i_pathend, q->i_pathend);
        CompareFloats(at, name, "pPath->i_pathxstart", p->i_pathxstart, q->i_pathxstart);
        CompareFloats(at, name, "pPath->i_pathystart", p->i_pathystart, q->i_pathystart);
        CompareInts(at, name, "pPath->i_timelineindex", p->i_timelineindex, q->i_timelineindex);
        CompareFloats(at, name, "pPath->i_timelineprevposition", p->i_timelineprevposition,
                      q->i_timelineprevposition);
        CompareFloats(at, name, "pPath->i_timelineposition", p->i_timelineposition, q->i_timelineposition);
        CompareFloats(at, name, "pPath->i_timelinespeed", p->i_timelinespeed, q->i_timelinespeed);
    } else if (p || q) {
        g_OutputConsole.Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", at, p ? 1 : 0,
                               q ? 1 : 0);
    }
    CompareInts(at, name, "m_nMouseOver", a->m_nMouseOver, b->m_nMouseOver);
    CompareFloats(at, name, "i_lastImageNumber", a->i_lastImageNumber, b->i_lastImageNumber);
    // The descent into script variables starts here. m_visited is not cleared between instances,
    // so a struct shared by two of them is compared at the first and skipped at the second.
    if (a->varMap && b->varMap)
        CompareVariables(at, name, "varMap", a->varMap, b->varMap);
    else if (a->varMap || b->varMap)
        g_OutputConsole.Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", at,
                               AddressWord(a->varMap), AddressWord(b->varMap));
}

void RollbackDiff::Compare(const uint8_t* orig, int32_t origSize, const uint8_t* rollback, int32_t rollbackSize)
{
    g_OutputConsole.Output("============= Diff =============\n");
    const int32_t smaller = origSize < rollbackSize ? origSize : rollbackSize;
    int32_t at = 0;
    // If one block is the beginning of the other, this stops at the smaller size: 100 and 120
    // bytes with the same first 100 give 100. By the block layout, a position below 8 lies in the
    // frame number, 8 to 11 in the room index, and from 12 on in the instances or what follows
    // them.
    while (at < smaller && orig[at] == rollback[at])
        ++at;
    g_OutputConsole.Output("Diff at byte position %d\n", at);
    {
        // Both states have to stay alive until the last instance is compared, because m_visited
        // identifies values by address and freed memory could be handed out again.
        ReadState a(orig, origSize);
        ReadState b(rollback, rollbackSize);
        if (a.frame != b.frame)
            g_OutputConsole.Output("Diff in current frame: base: %llu rollback: %llu\n",
                                   static_cast<unsigned long long>(a.frame), static_cast<unsigned long long>(b.frame));
        if (origSize != rollbackSize)
            g_OutputConsole.Output("Diff in state len: base: %d rollback: %d\n", origSize, rollbackSize);
        // A failed read is reported and the listing goes on with the instances that are in the
        // list. Both reads come before the counts are taken.
        if (!a.ReadInstances())
            g_OutputConsole.Output("Couldn't deserialize orig instances\n");
        if (!b.ReadInstances())
            g_OutputConsole.Output("Couldn't deserialize rollback instances\n");
        const int32_t countA = int32_t(a.instances.size());
        const int32_t countB = int32_t(b.instances.size());
        // Instances are matched by position alone, so with unequal counts none are compared and
        // just the two numbers are printed.
        if (countA != countB) {
            g_OutputConsole.Output("Diff in number of instances: %d != %d\n", countA, countB);
        } else {
            for (int32_t i = 0; i < countA; ++i)
                CompareInstances(i, a.instances[size_t(i)], b.instances[size_t(i)]);
        }
    }
    // The addresses in the set belong to instances freed at the end of the block above. Left in
    // place, they could make a later run treat new values at the same addresses as already seen.
    m_visited.clear();
    g_OutputConsole.Output("=========== End Diff ===========\n");
}
