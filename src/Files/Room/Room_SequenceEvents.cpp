// Sequences in the frame: the room step of every sequence element, the
// room-wide sequence event methods, and the broadcast of gathered messages
// to the room's playing sequences and to the objects with the broadcast
// event. Main thread only.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventRun.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

namespace {

constexpr int32_t kBroadcastSubtype = 76;

// The method value a variable holds, unbound, or null.
CScriptRef* UnboundMethod(const RValue* slot)
{
    if (!slot || slot->Kind() != VALUE_OBJECT || !slot->obj || !slot->obj->IsMethod())
        return nullptr;
    auto* method = static_cast<CScriptRef*>(slot->obj);
    // The real 0: no bound self, so the call takes the caller's.
    method->boundSelf.FreeValue();
    method->boundSelf = RValue::Real(0.0);
    return method;
}

void CallWithSelf(CScriptRef* method, CSequenceInstance* self)
{
    RValue callee;
    callee.FromObject(method);
    RValue result = RValue::Undefined();
    Method_Call(reinterpret_cast<CInstance*>(self), result, callee, 0, nullptr);
    result.FreeValue();
}

// The walk of BroadcastToObject over the object's own list, out of line,
// so that its loop keeps its values in registers and the batch's saved
// state stays in memory. The next link is read before each visit; an
// instance that was taken off the list by the time the walk reaches it is
// still visited, and the walk ends there.
template <typename Perform>
[[gnu::noinline]] void WalkObject(const CObject* object, int64_t taken, const CEventRun::Batch& batch, Perform perform)
{
    // An object's index never changes.
    const int32_t index = object->m_index;
    const auto visit = [&](CInstance* instance) {
        if ((instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) != 0 || instance->createdAtPass > taken)
            return;
        if (instance->i_objectindex == index) [[likely]] {
            perform(instance);
        } else {
            const CEventRun::Batch::Outside outside(batch);
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, kBroadcastSubtype);
        }
    };
    // On the object's own list an instance has the object's index unless
    // its change to another object is pending, so one test of the flags
    // stands for the index's as well.
    constexpr uint32_t kUnusual = INSTANCE_FLAGS_SKIP_PASS | INSTANCE_FLAG_OBJECT_CHANGE;
    const CInstanceLink* link = object->FirstInstanceLink();
    while (object->OnInstanceList(link)) [[likely]] {
        CInstance* const instance = CInstance::FromLink(const_cast<CInstanceLink*>(link), INSTANCE_LINK_OBJECT);
        link = link->next;
        if ((instance->m_Instflags & kUnusual) == 0) [[likely]] {
            if (instance->createdAtPass <= taken)
                perform(instance);
        } else {
            visit(instance);
        }
    }
    if (link != object->InstancesEnd())
        visit(CInstance::FromLink(const_cast<CInstanceLink*>(link), INSTANCE_LINK_OBJECT));
}

// The broadcast event of every instance of the object's own list that was
// there at pass `taken`.
void BroadcastToObject(const CObject* object, int64_t taken)
{
    // Found once per object, as the frame's passes do, and its event
    // context set once for the object's instances; an instance whose
    // object changed meanwhile looks its own up.
    const CEventRun run(object->GetEvent(EVENT_OTHER, kBroadcastSubtype), EVENT_OTHER, kBroadcastSubtype);
    const CEventRun::Batch batch(run);
    // The loop twice, with the run's direct function (when the nesting
    // limit leaves room for the walk's calls) and without one.
    const CEventRun::DirectFunction direct = run.Function();
    if (direct && batch.WithinDepth())
        WalkObject(object, taken, batch, [&batch, direct](CInstance* instance) { batch.PerformDirect(instance, direct); });
    else
        WalkObject(object, taken, batch, [&batch](CInstance* instance) { batch.Perform(instance); });
}

// One text to the room's playing sequences, then to every instance with
// the broadcast event, with its payload map current meanwhile.
// text is read only into the payload map, before any handler runs.
void BroadcastText(const char* eventType, int32_t elementId, const std::string& text)
{
    const DsMapTriple payload[] = {
        {"event_type", 0.0, eventType},
        {"element_id", double(elementId), nullptr},
        {"message", 0.0, text.c_str()},
    };
    Sequence_SetEventDataMap(CreateDsMap(3, payload));
    SequenceManager::PerformEvent(g_pCurrentRoom, EVENT_OTHER, kBroadcastSubtype);
    const int64_t taken = Event_TakePass();
    const int32_t count = ObjectLists_Count(EVENT_OTHER, kBroadcastSubtype);
    const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_OTHER, kBroadcastSubtype) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_Lookup(objects[i]);
        if (!object)
            continue;
        BroadcastToObject(object, taken);
    }
    // DestroyDsMap takes the ds lock itself.
    if (g_EventDataMap >= 0)
        DestroyDsMap(g_EventDataMap, true);
    Sequence_SetEventDataMap(-1);
}

void Dispatch(SequenceEventMessageList& list, const char* eventType)
{
    for (int32_t at = 0; at < list.count; ++at) {
        const SequenceEventEntry entry = list.entries[at];
        if (!entry.keyframe)
            continue;
        const CTrackKeyBase* key = entry.keyframe->FirstKey();
        if (!key || key->type != SEQUENCE_TRACK_MESSAGE_EVENT)
            continue;
        const std::vector<std::string>& texts = static_cast<const CMessageEventKey*>(key)->messages;
        if (texts.empty())
            continue;
        // A handler may change the key's texts: the rest are copied before
        // the first runs. The first is read only into its payload map, before
        // any handler, so the usual single text is not copied at all.
        if (texts.size() == 1) {
            BroadcastText(eventType, entry.id, texts.front());
            continue;
        }
        const std::vector<std::string> rest(texts.begin() + 1, texts.end());
        BroadcastText(eventType, entry.id, texts.front());
        for (const std::string& text : rest)
            BroadcastText(eventType, entry.id, text);
    }
}

// The started-element list copied for one walk (a script the walk runs may
// start or stop elements) into a buffer kept from frame to frame; a walk
// begun inside another takes one of its own.
class StartedIds {
public:
    explicit StartedIds(const std::vector<uint32_t>& started) : m_shared(!s_taken), m_ids(m_shared ? s_buffer : m_own)
    {
        if (m_shared)
            s_taken = true;
        m_ids.assign(started.begin(), started.end());
    }
    ~StartedIds()
    {
        if (m_shared)
            s_taken = false;
    }
    StartedIds(const StartedIds&) = delete;
    StartedIds& operator=(const StartedIds&) = delete;
    const std::vector<uint32_t>& Ids() const { return m_ids; }

private:
    static inline std::vector<uint32_t> s_buffer;
    static inline bool s_taken = false;
    bool m_shared;
    std::vector<uint32_t> m_own;
    std::vector<uint32_t>& m_ids;
};

// The method variable `name` of every playing sequence the room started,
// called with the sequence as self. Out of line, so that a room without
// started elements costs PerformEvent no more than its tests.
[[gnu::noinline]] void RunMethods(CRoom* room, const char* name)
{
    const StartedIds started(room->startedSequenceElements);
    const std::vector<uint32_t>& ids = started.Ids();
    const uint64_t edits = room->BeginStartedWalk(ids.size());
    for (size_t at = 0; at < ids.size(); ++at) {
        CLayerElement* e = room->StartedElementAt(at, ids[at], edits);
        if (!e || e->Kind() != LAYER_ELEMENT_SEQUENCE)
            continue;
        const int32_t id = static_cast<CLayerSequenceElement*>(e)->sequenceInstanceId;
        CSequenceInstance* instance = SequenceManager::GetInstance(id);
        if (!instance || instance->paused || instance->finished)
            continue;
        CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
        if (!sequence)
            continue;
        if (CScriptRef* method = UnboundMethod(sequence->FindSlotByName(name)))
            CallWithSelf(method, instance);
    }
}

}  // namespace

void SequenceManager::PerformEvent(CRoom* room, int32_t type, int32_t subtype)
{
    // The method variable's name.
    const char* name = nullptr;
    if (type == EVENT_STEP) {
        static const char* const kRecorded[] = {"SequenceManager::PerformEvent(step)",
                                                "SequenceManager::PerformEvent(begin step)",
                                                "SequenceManager::PerformEvent(end step)"};
        static const char* const kNames[] = {"event_step", "event_step_begin", "event_step_end"};
        if (subtype >= 0 && subtype <= 2) {
            CallLog_Record(kRecorded[subtype]);
            name = kNames[subtype];
        } else {
            CallLog_Record("SequenceManager::PerformEvent");
        }
    } else {
        CallLog_Record("SequenceManager::PerformEvent");
        if (type == EVENT_OTHER && subtype == 75)
            name = "event_async_system";
        else if (type == EVENT_OTHER && subtype == kBroadcastSubtype)
            name = "event_broadcast_message";
    }
    if (!room || !name || room->startedSequenceElements.empty())
        return;
    RunMethods(room, name);
}

void SequenceManager::StepRoom(CRoom* room)
{
    CallLog_Record("SequenceManager::StepRoom");
    if (!room)
        return;
    Sequence_MessageList().Clear();
    Sequence_MomentList().Clear();
    const StartedIds started(room->startedSequenceElements);
    SequenceElements_StepStarted(room, started.Ids());
    Sequence_DispatchSequenceMessages();
    SequenceEventMessageList& moments = Sequence_MomentList();
    for (int32_t at = 0; at < moments.count; ++at) {
        const SequenceEventEntry entry = moments.entries[at];
        // The playing sequence must still be the one its slot holds.
        if (!entry.keyframe || !entry.instance || GetInstance(entry.id) != entry.instance)
            continue;
        CTrackKeyBase* key = entry.keyframe->FirstKey();
        if (!key || key->type != SEQUENCE_TRACK_MOMENT_EVENT)
            continue;
        if (CScriptRef* method = UnboundMethod(key->FindSlotByName("event")))
            CallWithSelf(method, entry.instance);
    }
}

void Sequence_DispatchSequenceMessages() { Dispatch(Sequence_MessageList(), "sequence event"); }

void Sequence_DispatchSpriteEvents()
{
    CallLog_Record("Sequence_DispatchSpriteEvents");
    Dispatch(Sequence_SpriteMessageList(), "sprite event");
}
