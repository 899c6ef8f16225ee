// The game-information reply (command 2): tagged sections of code objects,
// objects with their events, scripts, built-in and global names, room and
// instance creation code, the UI layers' codes and timelines.
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/DebugLink/Debug_LinkInternal.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "ui/UILayer.h"

#include <cstring>
#include <vector>

namespace {

// Event types 0 to 14 are reported; WriteObjects leaves out events of other types.
constexpr int32_t kEventTypes = 15;

// Borrows the code pointer for the length of one object's visit; it is never null, since
// WriteObjects filters before adding.
struct EventCode {
    int32_t type;
    int32_t subtype;
    const CCode* code;
};

// The address of the bytecode as a 64-bit number, whatever the pointer size; 0 when there is no
// code object or it has no bytecode.
uint64_t BlockOf(const CCode* code)
{
    return code && code->bytecode ? uint64_t(reinterpret_cast<uintptr_t>(code->bytecode->code)) : 0;
}

int32_t RecordI32(const uint8_t* record, int32_t offset)
{
    int32_t v;
    // Copied bytewise because the record is a plain byte array and the offset need not be aligned
    // for an int32_t.
    std::memcpy(&v, record + offset, 4);
    return v;
}

void WriteCodes(IBuffer* out)
{
    DebugOut_U32(out, 0x434F4445u);
    // The length of the linked list is known only after walking it, so the count's place is
    // reserved here and patched afterwards.
    const uint32_t at = DebugOut_Placeholder(out);
    uint32_t n = 0;
    for (const CCode* c = g_pFirstCode; c; c = c->next, ++n) {
        DebugOut_U32(out, uint32_t(c->index));
        DebugOut_Text(out, c->name);
    }
    DebugOut_Patch(out, at, n);
    g_OutputConsole.Output("%d code buffers added (%d)\n", int32_t(n), int32_t(out->usedSize));
}

void WriteObjects(IBuffer* out)
{
    DebugOut_U32(out, 0x4F424A5Fu);
    const uint32_t at = DebugOut_Placeholder(out);
    // The callback is a lambda without captures that gets its state through the user pointer, so
    // the buffer, the count and the scratch list travel in this struct. The list is cleared for
    // each object but keeps its capacity.
    struct Visit {
        IBuffer* out;
        uint32_t n;
        std::vector<EventCode> events;
    } visit{out, 0, {}};
    Object_ForEach(
        [](void* user, CObject* o) {
            auto* v = static_cast<Visit*>(user);
            IBuffer* b = v->out;
            ++v->n;
            DebugOut_U32(b, uint32_t(o->m_index));
            DebugOut_U32(b, o->m_flags);
            DebugOut_U32(b, uint32_t(o->m_spriteindex));
            DebugOut_U32(b, uint32_t(o->m_maskindex));
            DebugOut_U32(b, uint32_t(o->m_depth));
            DebugOut_U32(b, uint32_t(o->m_parentindex));
            DebugOut_Text(b, o->m_pName);
            // One pass over the map; most objects have a few events.
            v->events.clear();
            o->m_eventMap->ForEach([&](const auto& e) {
                const int32_t type = EventKey_Type(e.key);
                if (type >= 0 && type < kEventTypes && e.value && e.value->code)
                    v->events.push_back({type, EventKey_Subtype(e.key), e.value->code});
            });
            // Every object sends 15 counts, zeros included, since the type is given only by
            // position. An object whose single event has type 3 sends three zeros, a 1 with the
            // event, then eleven zeros.
            for (int32_t type = 0; type < kEventTypes; ++type) {
                uint32_t events = 0;
                // The comparison adds 1 for a match and 0 otherwise.
                for (const EventCode& e : v->events)
                    events += e.type == type;
                DebugOut_U32(b, events);
                for (const EventCode& e : v->events) {
                    if (e.type != type)
                        continue;
                    DebugOut_U32(b, uint32_t(e.subtype));
                    DebugOut_U32(b, uint32_t(e.code->index));
                    DebugOut_U64(b, BlockOf(e.code));
                    DebugOut_Text(b, e.code->name);
                }
            }
        },
        &visit);
    DebugOut_Patch(out, at, visit.n);
}

void WriteScripts(IBuffer* out)
{
    DebugOut_U32(out, 0x53435254u);
    const int32_t count = Script_Count();
    // Can be written up front, because empty slots get a record too and so keep the script indices
    // aligned.
    DebugOut_U32(out, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const CScript* s = Script_GetByIndex(i);
        const CCode* code = s ? s->GetCode() : nullptr;
        if (code) {
            // Clearing the top bit keeps a real index from ever equalling the 0xFFFFFFFF that
            // marks a script without code.
            DebugOut_U32(out, uint32_t(code->index) & 0x7FFFFFFFu);
            DebugOut_U64(out, BlockOf(code));
            // The entry address is the block plus the code's callForm offset; without a block it
            // stays 0 and does not become a bare offset.
            DebugOut_U64(out, BlockOf(code) ? BlockOf(code) + uint64_t(code->callForm) : 0);
        } else {
            // No addresses follow the marker here, so this record is shorter: the marker, then the
            // name.
            DebugOut_U32(out, 0xFFFFFFFFu);
        }
        DebugOut_Text(out, s ? s->name : "<unused>");
    }
}

void WriteFunctionNames(IBuffer* out)
{
    DebugOut_U32(out, 0x46554E43u);
    const int32_t builtins = Code_FunctionBuiltinCount();
    DebugOut_U32(out, uint32_t(builtins));
    for (int32_t i = 0; i < builtins; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(i);
        DebugOut_Text(out, f ? f->name : nullptr);
    }
    const int32_t names = Code_VariableInstanceNameCount();
    DebugOut_S32(out, names);
    for (int32_t i = 0; i < names; ++i) {
        // The id is sent with each name, unlike the built-ins above, whose index is their position
        // in the list.
        DebugOut_S32(out, VARIABLE_ID_BASE + i);
        DebugOut_Text(out, Variable_GetName(VARIABLE_ID_BASE + i));
    }
    DebugLink_SetNamedVariableCount(names);
}

// Returns how many instance creation codes were written over the whole set of rooms, which
// DebugLink_WriteGameInfo passes on to the UI section.
int32_t WriteRoomCode(IBuffer* out)
{
    DebugOut_U32(out, 0x43434F44u);
    const int32_t count = Room_GetCount();
    DebugOut_U32(out, uint32_t(count));
    const DebugLinkHost& host = DebugLink_Host();
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CRoom* room = Room_Get(i);
        if (!room) {
            // A missing room has the same layout as one without creation code: a text of length 1
            // holding just the NUL, the no-code marker and zero instances.
            DebugOut_U32(out, 1);
            const uint8_t nul = 0;
            DebugOut_Bytes(out, &nul, 1);
            DebugOut_U32(out, 0xFFFFFFFFu);
            DebugOut_U32(out, 0);
            continue;
        }
        DebugOut_Text(out, room->name);
        if (room->creationCode) {
            DebugOut_U32(out, uint32_t(room->creationCode->index));
            DebugOut_U64(out, BlockOf(room->creationCode));
        } else {
            DebugOut_U32(out, 0xFFFFFFFFu);
        }
        // Instances without a code object are skipped below, so defs->count may be too high and
        // the real number is patched in.
        const uint32_t at = DebugOut_Placeholder(out);
        uint32_t n = 0;
        const RoomInstanceDefinitions* defs = room->instanceDefinitions;
        for (int64_t r = 0; defs && r < defs->count; ++r) {
            const CCode* code = Code_Get(RecordI32(defs->records[r], 16));
            if (!code)
                continue;
            DebugOut_U32(out, uint32_t(code->index));
            DebugOut_U64(out, BlockOf(code));
            // k runs on across rooms and is not reset: if the first room has 2 instance codes they
            // are 0 and 1, and the next room starts at 2.
            DebugOut_Text(out, host.instanceCodeName ? host.instanceCodeName(k) : nullptr);
            DebugOut_U32(out, uint32_t(RecordI32(defs->records[r], 12)));
            ++n;
            ++k;
        }
        DebugOut_Patch(out, at, n);
    }
    return k;
}

void WriteTimelines(IBuffer* out)
{
    DebugOut_U32(out, 0x544D4C4Eu);
    const int32_t count = Timeline_GetCount();
    DebugOut_U32(out, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const CTimeLine* t = Timeline_Get(i);
        if (!t) {
            // An empty slot still sends a name and a moment count of 0, so later timelines keep
            // their index.
            DebugOut_Text(out, "Unused");
            DebugOut_U32(out, 0);
            continue;
        }
        DebugOut_Text(out, Timeline_GetName(i));
        const int32_t moments = t->GetMomentCount();
        DebugOut_U32(out, uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            DebugOut_U32(out, uint32_t(t->GetMomentTime(m)));
            const TimelineEntry entry = t->GetMomentEvent(m);
            const CCode* code = nullptr;
            // An entry is either an encoded script index, offset by VARIABLE_ID_BASE, or a CEvent
            // pointer held as an integer. The script test must come first, because an encoded
            // index must not be dereferenced. A zero entry leaves code null.
            if (TimelineEntry_IsScript(entry)) {
                const CScript* s = Script_GetByIndex(TimelineEntry_ScriptIndex(entry) - VARIABLE_ID_BASE);
                code = s ? s->GetCode() : nullptr;
            } else if (entry) {
                code = reinterpret_cast<const CEvent*>(uintptr_t(entry))->code;
            }
            DebugOut_U32(out, code ? uint32_t(code->index) : 0xFFFFFFFFu);
            // Sent even after the no-code marker, as 0, so each moment has the same size, unlike
            // the script records.
            DebugOut_U64(out, BlockOf(code));
        }
    }
}

}  // namespace

void DebugLink_WriteGameInfo(IBuffer* out)
{
    DebugOut_U32(out, 0x5645525Fu);
    DebugOut_U32(out, 22);
    DebugOut_U32(out, 0);
    WriteCodes(out);
    WriteObjects(out);
    WriteScripts(out);
    WriteFunctionNames(out);
    // Has to run before the UI section, which receives this count; the sections follow one another
    // in a fixed order.
    const int32_t instanceCodes = WriteRoomCode(out);
    DebugOut_U32(out, 0x55494343u);
    UILayer_WriteDebugInfo(out, instanceCodes);
    WriteTimelines(out);
}
