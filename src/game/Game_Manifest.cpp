// The script manifest's table, the name slots it names, the entries' own
// slots and the checks the build makes of the table.
#include "Game_Manifest.h"

#include "Game_Objects.h"
#include "objects/Objects.h"
#include "objects/oInit.h"
#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"
#include "qui/QuiTween.h"
#include "qui/QuiWidgets.h"
#include "scripts/GameScripts.h"
#include "stickers/Stickers.h"
#include "utilities/AdvancedParticleSystem.h"
#include "utilities/FenwaMusic.h"
#include "utilities/QuesselResolutionManager.h"
#include "utilities/QuesselSimpleCamera.h"
#include "utilities/QuesselUsefulFunctions.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace qfl {

namespace {

// Positions of the game's own names.
enum NamePosition : int32_t {
// The slot list is read once per table, and all four macros need a definition at each reading, so
// the kinds a table does not want expand to nothing.
#define QFL_FUNCTION(name)
#define QFL_INTERNAL(id, name)
// Only these lines take a position: the first gets 0, and functions or built-in variables listed
// in between leave no gap.
#define QFL_VARIABLE(name) kName_##name,
#define QFL_BUILTIN_VARIABLE(name)
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_INTERNAL
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    // Being last, it equals the number of names above; the link record reports it as both the
    // instance and the global variable count.
    kNameCount
};

// The runner's first variable id (VARIABLE_ID_BASE) and first script number.
constexpr int32_t kVariableIdBase = 100000;
// The own slot of entry i starts at this number plus i.
constexpr int32_t kScriptBase = 100000;

}  // namespace

#define QFL_FUNCTION(name) NameSlot fn_##name = {#name, 0};
// The identifier and the text come separately, so the text need not be a valid C++ identifier.
#define QFL_INTERNAL(id, name) NameSlot fn_##id = {name, 0};
// The third name of the list, at position 2, gets id 100002.
#define QFL_VARIABLE(name) NameSlot var_##name = {#name, kVariableIdBase + kName_##name};
// A built-in variable takes no id from the game's range, hence the -1.
#define QFL_BUILTIN_VARIABLE(name) NameSlot var_##name = {#name, -1};
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_INTERNAL
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE

namespace {

// Events and scripts differ in signature but share one table column, so the pointer must be cast
// back to its true type, told by the entry's kind, before it is called.
template <typename F>
void (*Erase(F function))()
{
    return reinterpret_cast<void (*)()>(function);
}

// ---- The build's checks of the table ----
// Names once each; each object's events in the order of their type and
// number, the objects in index order.
struct EntryKey {
    const char* name;
    // All -1 for an entry that is not an event; EventsInOrder skips those by the negative object.
    int32_t object, type, number;
};
// A twin of s_entries without the function pointers, whose reinterpret_cast is not allowed in a
// constant expression. Event names must be spelt here exactly as there, or the checks would cover
// other names.
constexpr EntryKey kKeys[] = {
#define QFL_ENTRY(id, kind, name, function) {name, -1, -1, -1},
#define QFL_EVENT(object, event, type, number, function) \
    {"qfl_Object_" #object "_" #event "_" #number, object, type, number},
#include "Game_Entries.inc"
#undef QFL_ENTRY
#undef QFL_EVENT
};

// Hashes sorted, then neighbours compared by name: sorting a few hundred long
// strings, or a pairwise scan, passes a compiler's constant-evaluation budget.
constexpr uint64_t NameHash(std::string_view s)
{
    // FNV-1a in 64 bits; unsigned overflow wraps, as the hash expects.
    uint64_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// Each hash travels with its entry index, so the name can still be found after the sort.
constexpr bool NamesUnique()
{
    std::array<std::pair<uint64_t, size_t>, std::size(kKeys)> hashes{};
    for (size_t i = 0; i < hashes.size(); ++i)
        hashes[i] = {NameHash(kKeys[i].name), i};
    std::sort(hashes.begin(), hashes.end());
    // The inner loop walks back over the whole run of equal hashes, not just one neighbour: if two
    // different names collided, the run could be A, B, A, with the equal names apart.
    for (size_t i = 1; i < hashes.size(); ++i)
        for (size_t j = i; j-- > 0 && hashes[j].first == hashes[i].first;)
            if (std::string_view(kKeys[hashes[j].second].name) == kKeys[hashes[i].second].name)
                return false;
    return true;
}
static_assert(NamesUnique(), "a name appears twice in the manifest");

constexpr bool EventsInOrder()
{
    const EntryKey* last = nullptr;
    for (const EntryKey& k : kKeys) {
        if (k.object < 0)
            continue;
        // Object, type and number are compared in that order. After (8, 3, 0), both (8, 3, 1) and
        // (9, 0, 0) pass; a second (8, 3, 0) fails through the <=, so a duplicate event stops the
        // build too.
        if (last && (k.object < last->object ||
                     (k.object == last->object && (k.type < last->type ||
                                                   (k.type == last->type && k.number <= last->number)))))
            return false;
        last = &k;
    }
    return true;
}
static_assert(EventsInOrder(), "the manifest's events are out of order");

using namespace oinit;

// Expanded from the same list as EntryIndex, so an entry's position here is its kEntry_ value.
const ManifestEntry s_entries[] = {
#define QFL_ENTRY(id, kind, name, function) {name, Erase(function), EntryKind::kind, -1, -1, -1},
#define QFL_EVENT(object, event, type, number, function) \
    {"qfl_Object_" #object "_" #event "_" #number, Erase(function), EntryKind::Event, object, type, number},
#include "Game_Entries.inc"
#undef QFL_ENTRY
#undef QFL_EVENT
};
static_assert(sizeof s_entries / sizeof s_entries[0] == kEntryCount);

// Built-in variables stand among the game's own in list order, so a position here is not an offset
// from kVariableIdBase.
NameSlot* s_variableSlots[] = {
#define QFL_FUNCTION(name)
#define QFL_INTERNAL(id, name)
#define QFL_VARIABLE(name) &var_##name,
#define QFL_BUILTIN_VARIABLE(name) &var_##name,
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_INTERNAL
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    nullptr,
};

NameSlot* s_functionSlots[] = {
#define QFL_FUNCTION(name) &fn_##name,
#define QFL_INTERNAL(id, name) &fn_##id,
#define QFL_VARIABLE(name)
#define QFL_BUILTIN_VARIABLE(name)
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_INTERNAL
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    nullptr,
};

// The own slots, made on first use (their names are the entries' names
// with "@" spelt out).
struct OwnSlots {
    // The slots point into these strings, so the struct must stay where it was built: a short
    // string keeps its text inside itself, and a move would leave the slot's pointer behind.
    std::string names[kEntryCount];
    NameSlot slots[kEntryCount];
    OwnSlots()
    {
        for (int32_t i = 0; i < kEntryCount; ++i) {
            for (const char* c = s_entries[i].name; *c; ++c) {
                // "a@b" becomes "a_40_b".
                if (*c == '@')
                    names[i] += "_40_";
                else
                    names[i] += *c;
            }
            // Taken only once the name is complete, since appending may move the text.
            slots[i] = {names[i].c_str(), kScriptBase + i};
        }
    }
};

}  // namespace

const ManifestEntry* Manifest_Entries(int32_t* count)
{
    *count = kEntryCount;
    return s_entries;
}

NameSlot& Manifest_OwnSlot(int32_t index)
{
    // Built whole on the first call and kept until exit, so the slot addresses put in the link
    // record stay valid.
    static OwnSlots own;
    // An index out of range yields entry 0's slot, not an error.
    return own.slots[index >= 0 && index < kEntryCount ? index : 0];
}

// Appends without clearing; the pointers are the table's own text, not copies.
void Manifest_CodeEntries(std::vector<const char*>* names)
{
    for (const ManifestEntry& e : s_entries)
        names->push_back(e.name);
}

void Manifest_CodeRecords(std::vector<ScriptRecordOut>* scripts, std::vector<uint32_t>* globals)
{
    // The top bit is free because indices are non-negative int32_t values: index 5 is stored as
    // 0x80000005.
    constexpr uint32_t kConstructorFlag = 0x80000000u;
    for (int32_t i = 0; i < kEntryCount; ++i) {
        const ManifestEntry& e = s_entries[i];
        // Each kind goes to one list at most; events are left to Manifest_EventRecords.
        switch (e.kind) {
        case EntryKind::GlobalScript:
            globals->push_back(uint32_t(i));
            break;
        case EntryKind::Script:
        case EntryKind::Method:
            scripts->push_back({e.name, uint32_t(i)});
            break;
        case EntryKind::Constructor:
            scripts->push_back({e.name, uint32_t(i) | kConstructorFlag});
            break;
        case EntryKind::Event:
            break;
        }
    }
}

// The records inherit the order EventsInOrder checks, so each object's events come out together
// and sorted.
void Manifest_EventRecords(std::vector<EventRecordOut>* events)
{
    for (int32_t i = 0; i < kEntryCount; ++i)
        if (s_entries[i].kind == EntryKind::Event)
            events->push_back({s_entries[i].object, s_entries[i].eventType, s_entries[i].eventNumber, uint32_t(i)});
}

int32_t Manifest_NameCount() { return kNameCount; }
NameSlot** Manifest_VariableSlots() { return s_variableSlots; }
NameSlot** Manifest_FunctionSlots() { return s_functionSlots; }

}  // namespace qfl
