/*
 * Translates between asset names, indices and refs, and runs scripts, methods and built-ins by
 * number. Asset_GetName, Asset_FindByName and Handle_Exists are handed to the code layer as
 * function pointers by Asset_InstallNameProvider. The execute built-ins resolve argument 0 to a
 * function index and call it while the pending new count is 1. The asset queries pack an asset
 * kind and an index into one ref, the same layout that Asset_FromRef takes apart.
 */
#include "Files/Function/Function_Resource.h"

#include "Files/Sound/Sound_Interface.h"

#include "Files/Buffer/Buffer_Table.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Code/Code_Value.h"
#include "debug_overlay_views/DebugViews.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Graphics/Graphics_Slots.h"
#include "Files/Object/Object_EventNames.h"
#include "Files/Object/Object_Main.h"
#include "Files/Particle/Particle_Slots.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Nursery.h"

#include <cstring>
#include <vector>

namespace {

// Splits one number space: lower indices are built-ins and higher ones scripts. Index 3 is
// built-in 3, while 100003 is the script in slot 3.
constexpr int32_t kScriptBase = 100000;

// The position is the asset kind, so the order must follow the kind numbers. Position 12 is a
// filler that keeps "tile set" at 13, the highest kind Asset_FromRef accepts.
constexpr const char* kKindNames[] = {"object",   "sprite",   "sound",           "room",
                                      "path",     "script",   "font",            "timeline",
                                      "shader",   "sequence", "animation curve", "particle system",
                                      "unknown",  "tile set"};

// a may be null, as a name lookup can give, and then matches nothing; b must not be null.
bool Same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

const char* AssetType_Name(int32_t kind)
{
    return kind >= 0 && kind < int32_t(std::size(kKindNames)) ? kKindNames[kind] : "unknown";
}

// Null stands for a negative index, a slot not in use or a kind without names. Handle_Exists
// relies on this and takes a null name to mean that the asset does not exist.
const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (index < 0)
        return nullptr;
    switch (kind) {
    case ASSET_OBJECT: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case ASSET_SPRITE: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case ASSET_ROOM: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case ASSET_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case ASSET_TIMELINE: return Timeline_Exists(index) ? Timeline_GetName(index) : nullptr;
    case ASSET_SEQUENCE: return SequenceManager::GetName(index);
    case ASSET_ANIMCURVE: return AnimCurveManager::GetName(index);
    case ASSET_SCRIPT:
        if (index >= kScriptBase)
            return Script_Exists(index) ? Script_GetName(index) : nullptr;
        if (const BuiltinFunction* builtin = Code_FunctionGetBuiltin(index))
            return builtin->name;
        return nullptr;
    case ASSET_SOUND: return Audio_SoundExists(index) ? Audio_SoundGetName(index) : nullptr;
    case ASSET_TILESET: return Background_Exists(index) ? Background_GetName(index) : nullptr;
    default:
        // Fonts, shaders and particle systems have no name tables in the
        // runner yet.
        return nullptr;
    }
}

// The first match wins, so the order of the searches decides when two assets share a name: an
// object hides a sprite, and a script hides a built-in or a room. The comparisons made here are
// case-sensitive. kind must not be null, and it is written on a hit, so after -1 it still holds
// the caller's value.
int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name)
        return -1;
    auto hit = [kind](int32_t index, int32_t k) {
        *kind = k;
        return index;
    };
    for (int32_t i = 0, n = Object_GetCount(); i < n; ++i)
        if (Object_Exists(i) && Same(Object_GetName(i), name))
            return hit(i, ASSET_OBJECT);
    for (int32_t i = 0, n = Sprite_GetCount(); i < n; ++i)
        if (Sprite_Exists(i) && Same(Sprite_GetName(i), name))
            return hit(i, ASSET_SPRITE);
    if (const int32_t i = Audio_Find(name); i >= 0)
        return hit(i, ASSET_SOUND);
    if (const int32_t i = Background_FindByName(name); i >= 0)
        return hit(i, ASSET_TILESET);
    if (const int32_t i = Path_FindByName(name); i >= 0)
        return hit(i, ASSET_PATH);
    // Fonts: no name table yet.
    if (const int32_t i = Timeline_FindByName(name); i >= 0)
        return hit(i, ASSET_TIMELINE);
    if (const int32_t i = Script_FindByShortName(name); i >= 0)
        return hit(i, ASSET_SCRIPT);
    // A name starting with "@@" skips the built-ins but is still looked for among the rooms,
    // sequences and curves below.
    if (std::strncmp(name, "@@", 2) != 0)
        for (int32_t i = 0, n = Code_FunctionBuiltinCount(); i < n; ++i)
            if (Same(Code_FunctionGetBuiltin(i)->name, name))
                return hit(i, ASSET_SCRIPT);
    if (const int32_t i = Room_FindByName(name); i >= 0)
        return hit(i, ASSET_ROOM);
    // Shaders: no name table yet.
    if (const int32_t i = SequenceManager::FindIndexByName(name); i >= 0)
        return hit(i, ASSET_SEQUENCE);
    if (const int32_t i = AnimCurveManager::FindByName(name); i >= 0)
        return hit(i, ASSET_ANIMCURVE);
    // Particle systems: no name table yet.
    return -1;
}

// A ref keeps its tag in the high 32 bits and its index in the low 32. A tag of REF_TAG_OBJECT + 3
// with a low half of 7 gives kind 3 and returns 7. For any other value the answer is -1 and kind
// is left unwritten.
int32_t Asset_FromRef(const RValue* value, int32_t* kind)
{
    if ((value->kind & KIND_MASK) != VALUE_REF)
        return -1;
    const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32);
    if (tag < REF_TAG_OBJECT || tag > REF_TAG_OBJECT + 13)
        return -1;
    *kind = int32_t(tag - REF_TAG_OBJECT);
    return static_cast<int32_t>(value->v64 & 0xFFFFFFFF);
}

bool Handle_Exists(uint32_t tag, int32_t index)
{
    // The top byte of the tag picks the family: 1 for assets, whose kind is in the lower 24 bits,
    // and 2 for data structures. Other tags are compared whole in the second switch, where an
    // unlisted tag counts as existing.
    switch (tag >> 24) {
    case 0x01: return Asset_GetName(index, static_cast<int32_t>(tag & 0xFFFFFF)) != nullptr;
    case 0x02: {
        int32_t type = 0;
        switch (tag) {
        case DS_TAG_MAP: type = DS_KIND_MAP; break;
        case DS_TAG_LIST: type = DS_KIND_LIST; break;
        case DS_TAG_STACK: type = DS_KIND_STACK; break;
        case DS_TAG_QUEUE: type = DS_KIND_QUEUE; break;
        case DS_TAG_GRID: type = DS_KIND_GRID; break;
        case DS_TAG_PRIORITY: type = DS_KIND_PRIORITY; break;
        default: break;
        }
        // Builds the two arguments a script would pass to ds_exists, so both routes give the same
        // answer. The result is tested by its raw bits, which are all zero for a real 0.
        RValue args[2] = {RValue::Ref(tag, index), RValue::Real(type)};
        RValue result = RValue::Real(0);
        F_ds_exists(result, nullptr, nullptr, 2, args);
        return result.v64 != 0;
    }
    default: break;
    }
    switch (tag) {
    case REF_TAG_INSTANCE:
        // A range test, not a lookup: an id from 100000 up to the counter passes whether or not
        // its instance is still alive. The value -4 passes as well.
        return index == -4 || (index >= 100000 && static_cast<uint32_t>(index) <= Room_InstanceIdCounter());
    // From here to the surface case the index is compared with an upper bound alone; whether the
    // slot is in use is not asked. Time sources are looked up properly.
    case 0x4000002: return index < DebugRef_Count();
    case 0x4000004: return index < ParticleSystem_SlotCount();
    case 0x4000010: return index < ParticleType_SlotCount();
    case 0x8000001: return index < Buffer_TableSize();
    case 0x8000002: return index < VertexBuffer_SlotCount();
    case 0x8000003: return index < VertexFormat_Count();
    case 0x8000004: return index < Surface_NextId();
    case 0x8000005: return TimeSource_Exists(index);
    default: return true;
    }
}

void Asset_InstallNameProvider()
{
    CodeNameProvider names;
    names.objectName = Object_GetName;
    names.objectCount = Object_GetCount;
    names.roomName = Room_GetName;
    names.eventName = Event_GetName;
    names.assetName = Asset_GetName;
    names.assetFind = Asset_FindByName;
    names.handleExists = Handle_Exists;
    Code_SetNameProvider(names);
}

// ---- Script execution ----

namespace {

constexpr int32_t kInlineCopies = 128;  // argument copies kept on the stack

// A constructor may be entered through the execute built-ins: the pending
// new count is 1 for the call and put back afterwards, also when a script
// error unwinds through it.
class NewCountScope {
public:
    // The initialiser reads the old count before the body overwrites it. Nested execute calls each
    // put back what they found, in reverse order.
    NewCountScope() : m_saved(g_PendingNewCount) { Struct_SetPendingNewCount(1); }
    ~NewCountScope() { Struct_SetPendingNewCount(m_saved); }
    NewCountScope(const NewCountScope&) = delete;
    NewCountScope& operator=(const NewCountScope&) = delete;

private:
    int32_t m_saved;
};

bool IsMethodValue(const RValue& v)
{
    // The object pointer is tested before objectKind is read, so an object value holding null is
    // simply not a method.
    return v.Kind() == VALUE_OBJECT && v.obj && v.obj->objectKind == OBJECT_KIND_METHOD;
}

// The function index of argument 0; a method's bound self is not used.
int32_t ResolveCallable(RValue* args)
{
    // A method carries its own function index; anything else goes through the ref reader as a
    // script number or ref.
    if (IsMethodValue(args[0]))
        return Method_GetIndex(&args[0]);
    return Arg_GetRef(args, 0, REF_TAG_SCRIPT, Script_Count(), nullptr, true, false);
}

// Calls function index i with n contiguous arguments. Built-ins get them in
// place; a fixed-count routine reads its registered count unchecked, so a
// shorter list is padded with undefined in a block of its own.
void CallIndex(RValue& result, CInstance* self, CInstance* other, int32_t i, int32_t n, RValue* values)
{
    // The unsigned comparison also rejects negative indices: -1 becomes 4294967295, which is above
    // any count. Such an index then fails the script test below and is reported.
    const BuiltinFunction* builtin =
        static_cast<uint32_t>(i) < static_cast<uint32_t>(Code_FunctionBuiltinCount()) && i < kScriptBase
            ? Code_FunctionGetBuiltin(i)
            : nullptr;
    if (!builtin) {
        // The script table is asked by slot, so 100005 looks up slot 5, but Script_Perform takes
        // the full index.
        if (i < kScriptBase || !Script_GetByIndex(i - kScriptBase)) {
            Error_Report("Trying to execute non-existing script.");
            return;
        }
        // The script's answer is gathered here, starting as undefined, and reaches result once the
        // call has returned. If an error unwinds through the call, result keeps its old value.
        RValue temporary;
        temporary.v64 = 0;
        temporary.kind = VALUE_UNDEFINED;
        Script_Perform(i, self, other, n, &temporary, n > 0 ? values : nullptr);
        result = temporary;
        return;
    }
    // A table entry without a routine is skipped without an error, and result stays as it was.
    if (!builtin->routine)
        return;
    CurrentFunctionScope current(builtin);
    // With enough arguments the caller's block is used directly and nothing is copied.
    if (n >= builtin->argc) {
        builtin->routine(result, self, other, n, values);
        return;
    }
    // Registered counts are small; the padding is bit copies (the routine
    // borrows).
    RValue padded[16];
    // For a routine registered with 3 arguments and called with 1, padded[0] is a bit copy of the
    // value and padded[1] and padded[2] are undefined. The routine is still told n = 1, so it can
    // see how many were really given.
    const int32_t want = builtin->argc < 16 ? builtin->argc : 16;
    for (int32_t k = 0; k < n && k < want; ++k)
        std::memcpy(static_cast<void*>(&padded[k]), &values[k], sizeof(RValue));
    for (int32_t k = n; k < want; ++k)
        padded[k] = RValue::Undefined();
    builtin->routine(result, self, other, n, padded);
    // The copies were borrowed: forget them without releasing.
    for (int32_t k = 0; k < n && k < want; ++k)
        padded[k].MakeUnset();
}

// The counted copies of script_execute_ext: on the stack up to 128 values,
// else one nursery block given back after the call.
class ArgumentCopies {
public:
    ArgumentCopies(const RValue* source, int32_t n) : m_count(n > 0 ? n : 0)
    {
        // When the nursery has no room the count drops to 0, and the call goes ahead without
        // arguments. Values() then points at the unused inline space.
        if (m_count > kInlineCopies) {
            m_block = static_cast<RValue*>(Nursery_Alloc(m_count * static_cast<int32_t>(sizeof(RValue))));
            if (!m_block)
                m_count = 0;
        }
        RValue* values = Values();
        // The target is raw memory in both cases, so each value is built by InitCopy and not
        // assigned over an old one. This is also why m_inline is a byte array: no values are
        // constructed for unused places.
        for (int32_t k = 0; k < m_count; ++k)
            values[k].InitCopy(source[k]);
    }
    ~ArgumentCopies()
    {
        // The values are released first, while the block that holds them still exists.
        RValue* values = Values();
        for (int32_t k = 0; k < m_count; ++k)
            values[k].FreeValue();
        if (m_block)
            Nursery_FreeLast(m_block);
    }
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;

    RValue* Values() { return m_block ? m_block : reinterpret_cast<RValue*>(m_inline); }
    int32_t Count() const { return m_count; }

private:
    int32_t m_count;
    RValue* m_block = nullptr;
    alignas(RValue) unsigned char m_inline[kInlineCopies * sizeof(RValue)];
};

}  // namespace

void F_script_execute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // The common call, a built-in by number with at least its registered
    // count, goes straight to the routine.
    const int32_t i = args[0].kind == VALUE_REAL ? Arg_GetInt32(args, 0) : ResolveCallable(args);
    NewCountScope newCount;
    // Scripts, and built-ins given too few arguments, fail the test below and go to CallIndex,
    // which pads the list or reports a missing script.
    const BuiltinFunction* builtin = i < kScriptBase ? Code_FunctionGetBuiltin(i) : nullptr;
    if (__builtin_expect(builtin && builtin->routine && argc - 1 >= builtin->argc, 1)) {
        CurrentFunctionScope current(builtin);
        // Argument 0 is the callable itself, so the callee sees the list from args + 1 with one
        // argument less.
        builtin->routine(result, self, other, argc - 1, args + 1);
        return;
    }
    CallIndex(result, self, other, i, argc - 1, args + 1);
}

// Takes the callable, then optionally an array, an offset and a count. For an array of 10 with
// offset 4 and count 3, the callee gets items 4, 5 and 6; without the count it gets items 4 to 9.
void F_script_execute_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1)
        return;
    const RValue* items = nullptr;
    int32_t length = 0;
    const bool isArray = argc >= 2 && args[1].Kind() == VALUE_ARRAY;
    // An array without a block keeps length 0, so it yields an empty argument list.
    if (isArray && args[1].arr && args[1].arr->items) {
        items = args[1].arr->items;
        length = args[1].arr->length;
    }
    if (argc >= 3) {
        const int32_t offset = Arg_GetInt32(args, 2);
        // An offset equal to the length is allowed and passes no arguments.
        if (offset < 0 || offset > length) {
            Error_Report("array base offset %d is out of range 0..%d", offset, length);
            return;
        }
        if (items)
            items += offset;
        // From here length counts what is left after the offset, so this must come before the
        // count is applied.
        length -= offset;
    }
    if (argc >= 4) {
        const int32_t n = Arg_GetInt32(args, 3);
        // A count beyond the remainder is cut to it. A negative count makes length negative, which
        // becomes 0 when the copies are made.
        if (n < length)
            length = n;
    }
    // Tested after the offset, so a value that is no array together with an offset of 2 is
    // reported as out of range 0..0 first. A call with the callable alone passes this test and
    // runs without arguments.
    if (argc >= 2 && !isArray) {
        Error_Report("script_execute_ext : argument 2 is not an array");
        return;
    }
    NewCountScope newCount;
    const int32_t i = ResolveCallable(args);
    // The callee may resize the array: it gets counted copies of its own.
    ArgumentCopies copies(items, length > 0 ? length : 0);
    CallIndex(result, self, other, i, copies.Count(), copies.Values());
}

void F_script_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetRef(args, 0, REF_TAG_SCRIPT, Script_Count(), nullptr, true, true);
    result.AssignReal(index >= 0 && Script_Exists(index) ? 1.0 : 0.0);
}

void F_script_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (JS_IsCallable(&args[0]) && IsMethodValue(args[0])) {
        auto* method = static_cast<CScriptRef*>(args[0].obj);
        // The name found through the compiled function is kept in the method, so later calls skip
        // the search.
        if (!method->name && method->compiledFunction)
            if (const CScript* script = Script_FindByFunction(reinterpret_cast<const void*>(method->compiledFunction)))
                method->name = script->name;
        // A method whose name cannot be found leaves result as the caller set it.
        if (method->name) {
            result.FreeValue();
            Value_MakeString(&result, method->name);
        }
        return;
    }
    const int32_t index = Arg_GetRef(args, 0, REF_TAG_SCRIPT, Script_Count(), nullptr, true, false);
    const char* name;
    // Three cases share one index: a negative one is "<undefined>", one below the script base is a
    // built-in or, past the table's end, "<unknown>", and the rest are scripts. A script without a
    // name also ends up as "<undefined>".
    if (index < 0)
        name = "<undefined>";
    else if (index < kScriptBase)
        name = index < Code_FunctionBuiltinCount() ? Code_FunctionGetBuiltin(index)->name : "<unknown>";
    else
        name = Script_GetName(index);
    result.FreeValue();
    Value_MakeString(&result, name ? name : "<undefined>");
}

// ---- Asset queries ----

namespace {

// Live indices of one asset type in table order; types whose tables do not
// exist yet (fonts, shaders, particle systems) have none.
void CollectIds(int32_t type, std::vector<int32_t>& ids)
{
    // An unlisted type adds nothing, which F_asset_get_ids turns into an empty array instead of an
    // error.
    switch (type) {
    case ASSET_OBJECT: Object_ListIds(ids); break;
    case ASSET_SPRITE:
        for (int32_t i = 0, n = Sprite_GetCount(); i < n; ++i)
            if (Sprite_Exists(i))
                ids.push_back(i);
        break;
    case ASSET_ROOM: Room_CollectIds(ids); break;
    case ASSET_PATH: Path_ListIds(ids); break;
    case ASSET_SCRIPT: Script_ListIds(ids); break;
    case ASSET_TIMELINE: Timeline_CollectIds(ids); break;
    case ASSET_SEQUENCE: SequenceManager::ListIds(ids); break;
    case ASSET_ANIMCURVE: AnimCurveManager::ListIds(ids); break;
    case ASSET_SOUND: Audio_SoundList(ids); break;
    case ASSET_TILESET: Background_CollectIds(&ids); break;
    default: break;
    }
}

// The tag of a ref value, or 0 for other kinds.
uint32_t RefTag(const RValue& v)
{
    return v.Kind() == VALUE_REF ? static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) : 0;
}

}  // namespace

void F_asset_get_ids(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    std::vector<int32_t> ids;
    CollectIds(type, ids);
    // The type has been read and the ids gathered before result is released. The array is made
    // even for an empty list, so the caller gets an array in that case too.
    result.FreeValue();
    Value_MakeArray(&result);
    ValueArray* record = result.arr;
    if (ids.empty() || !record)
        return;
    const int32_t n = static_cast<int32_t>(ids.size());
    // Sized for exactly n refs. The length and capacity are set after the allocation succeeds, so
    // a failure leaves a valid empty array.
    record->items = static_cast<RValue*>(MEM_ALLOC(static_cast<uint64_t>(n) * sizeof(RValue)));
    if (!record->items)
        return;
    record->capacity = record->length = n;
    const uint32_t tag = REF_TAG_OBJECT | static_cast<uint32_t>(type);
    for (int32_t k = 0; k < n; ++k) {
        const RValue ref = RValue::Ref(tag, ids[static_cast<size_t>(k)]);
        // The block is raw memory, so each ref is put in as bits and not assigned over a value
        // that was never constructed.
        std::memcpy(static_cast<void*>(&record->items[k]), &ref, sizeof(RValue));
    }
}

// The answer depends on the input: a name gives a ref, while a ref gives its bare index as a real.
// An unknown name, or a ref without the asset bit in its tag, gives -1.
void F_asset_get_index(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    if (args[0].Kind() == VALUE_REF) {
        if (RefTag(args[0]) & REF_TAG_OBJECT)
            result.AssignReal(static_cast<int32_t>(args[0].v64 & 0xFFFFFFFF));
        return;
    }
    int32_t kind = -1;
    const int32_t index = Asset_FindByName(Arg_GetString(args, 0), &kind);
    if (index >= 0)
        result = RValue::Ref(REF_TAG_OBJECT | static_cast<uint32_t>(kind), index);
}

void F_asset_get_type(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    if (args[0].Kind() == VALUE_REF) {
        // The low byte of the tag is the asset kind, so a tag of REF_TAG_OBJECT + 2 answers 2.
        // Other refs keep the -1 stored above.
        if (const uint32_t tag = RefTag(args[0]); tag & REF_TAG_OBJECT)
            result.AssignReal(static_cast<double>(tag & 0xFF));
        return;
    }
    // Asset_FindByName fills kind on a hit; the index it returns is needed here just to tell a hit
    // from a miss.
    int32_t kind = -1;
    if (Asset_FindByName(Arg_GetString(args, 0), &kind) >= 0)
        result.AssignReal(kind);
}
