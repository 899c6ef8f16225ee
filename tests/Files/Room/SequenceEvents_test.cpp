// Sequence events: gathering passed message and moment keyframes, their
// dispatch to the room's playing sequences and to objects with the
// broadcast event, the room step and the room-wide event methods.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_PlayProperties.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
std::vector<int32_t> g_maps;
bool g_appendOnce = false;

std::string MapText(int32_t index, const char* key)
{
    CDS_Map* map = GetDsMap(index);
    if (!map)
        return "<no map>";
    RValue k;
    Value_InitString(&k, key);
    MapEntry* entry = map->Find(k);
    Value_Release(&k);
    if (!entry)
        return "<none>";
    if (entry->value.Kind() == VALUE_STRING)
        return Value_StringText(&entry->value);
    return std::to_string(int(entry->value.real));
}

std::string Payload()
{
    g_maps.push_back(g_EventDataMap);
    return MapText(g_EventDataMap, "event_type") + "/" + MapText(g_EventDataMap, "element_id") + "/" +
           MapText(g_EventDataMap, "message");
}

// Built-ins the sequence's methods call.
void SequenceBroadcast(RValue&, CInstance*, CInstance*, int, RValue*) { g_log.push_back("sequence " + Payload()); }
void SequenceStep(RValue&, CInstance*, CInstance*, int, RValue*) { g_log.push_back("step method"); }
void Moment(RValue&, CInstance*, CInstance*, int, RValue*) { g_log.push_back("moment"); }
CInstance* g_expectedSelf = nullptr;
void MomentSelf(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    g_log.push_back(self == g_expectedSelf && other == g_expectedSelf ? "moment as the playing sequence" : "moment");
}

// The event context as "type/number/object".
std::string Context()
{
    const ErrorEventContext& c = g_ErrorEventContext;
    return std::to_string(c.eventType) + "/" + std::to_string(c.eventNumber) + "/" + std::to_string(c.objectIndex);
}

// The nesting level and argument_relative as "depth/relative".
std::string Nesting() { return std::to_string(g_EventDepth) + "/" + std::to_string(int(g_ArgumentRelative)); }

// Run once by the next broadcast handler, after its log line.
std::function<void()> g_duringBroadcast;

// Set: the broadcast handler logs its context and nesting, and the first
// instance's runs its step event inside it, then sets argument_relative.
bool g_logContext = false;
void ContextStep(CInstance*, CInstance*) { g_log.push_back("step " + Context() + " " + Nesting()); }

void ObjectBroadcast(CInstance* self, CInstance*)
{
    if (g_logContext) {
        g_log.push_back("object " + std::to_string(self->i_id) + " " + Context() + " " + Nesting());
        if (self->i_id == 400001) {
            PerformEvent(self, self, self->i_objectindex, EVENT_STEP, 0, false);
            Object_SetArgumentRelative(true);
        }
        return;
    }
    g_log.push_back("object " + std::to_string(self->i_id) + " " + Payload());
    if (std::function<void()> hook = std::exchange(g_duringBroadcast, nullptr))
        hook();
    if (g_appendOnce) {
        g_appendOnce = false;
        SequenceEventMessageList& list = Sequence_MessageList();
        list.Append(list.entries[0]);
    }
}

RValue MethodOf(const char* name, void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*))
{
    if (Code_FunctionFindBuiltin(name) < 0)
        Function_Add(name, routine, 0, false);
    RValue args[2] = {RValue::Undefined(), RValue::Real(Code_FunctionFindBuiltin(name))};
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, args);
    return method;
}

CKeyframe* AddKeyframe(CKeyFrameStore* store, float frame, CTrackKeyBase* key)
{
    KeyframeChannelMap map(1);
    key->channel = 0;
    map.Insert(0, key);
    EXPECT_TRUE(store->AddKeyframe(frame, 0.0f, false, false, map));
    for (CKeyframe* k : store->Keyframes())
        if (k->frame == frame)
            return k;
    return nullptr;
}

CMessageEventKey* Messages(std::vector<std::string> texts)
{
    auto* key = new CMessageEventKey();
    key->messages = std::move(texts);
    return key;
}

// The evaluations of the room step, each as its element and what the
// evaluation path holds then; the hook runs inside the next one.
struct Evaluated {
    CLayerSequenceElement* element;
    int32_t depth;
    void* top;
    bool operator==(const Evaluated&) const = default;
};
void PrintTo(const Evaluated& e, std::ostream* out)
{
    *out << "{element " << e.element << ", depth " << e.depth << ", top " << e.top << "}";
}
std::vector<Evaluated> g_evaluated;
std::function<void()> g_duringEvaluation;

void RecordingEvaluation(CLayerSequenceElement* element, CSequence*, CSequenceInstance*, Matrix44*)
{
    const int32_t depth = Sequence_ActiveDepth();
    g_evaluated.push_back({element, depth, depth > 0 ? Sequence_ActiveEntries()[depth - 1] : nullptr});
    if (std::function<void()> hook = std::exchange(g_duringEvaluation, nullptr))
        hook();
}

class SequenceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_log.clear();
        g_maps.clear();
        g_evaluated.clear();
        g_duringEvaluation = nullptr;
        g_MainFrameClock.SetFps(30.0);
        Object_FreeAll();
        m_object = Object_Add("obj_seq_events");
        m_events.Add(m_object, EVENT_OTHER, 76, ObjectBroadcast, m_object->m_index, "qfl_Object_seq_events_76");
        ObjectLists_Build();
        Room_SetCurrent(&m_room, 0);
        for (int n = 0; n < 2; ++n) {
            auto* instance = new CInstance(0, 0, 400001 + n, m_object->m_index, true);
            instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
            m_room.AddInstance(instance);
            m_instances.push_back(instance);
        }
        // The second one was made after any pass could read the counter.
        m_instances[1]->createdAtPass = INT64_MAX;

        m_sequence = SequenceManager::CreateSequence();
        m_sequence->length = 60.0f;
        m_sequence->playbackSpeedType = 1;
        m_sequence->playbackSpeed = 1.0f;
        RValue broadcast = MethodOf("seq_events_broadcast", SequenceBroadcast);
        m_sequence->SetValueByName("event_broadcast_message", &broadcast, 0);
        broadcast.FreeValue();
        m_layer = m_room.CreateLayer(0, "Sequence", 1);
        m_element = LayerElement_NewSequence();
        m_element->sequence = m_sequence->index;
        m_room.AddElementToLayer(m_layer, m_element, false);
        ASSERT_TRUE(SequenceInstance_StartElement(m_element));
        m_room.AddSequenceElementId(m_element->id);
        m_playing = SequenceManager::GetInstance(m_element->sequenceInstanceId);
    }
    void TearDown() override
    {
        Sequence_MessageList().Clear();
        Sequence_MomentList().Clear();
        Sequence_ClearSpriteEvents();
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        SequenceManager::FreeAll();
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
    }
    void Step(float from)
    {
        m_playing->headPosition = from;
        SequenceManager::StepRoom(&m_room);
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    NativeEventStore m_events;
    std::vector<CInstance*> m_instances;
    CSequence* m_sequence = nullptr;
    CLayer* m_layer = nullptr;
    CLayerSequenceElement* m_element = nullptr;
    CSequenceInstance* m_playing = nullptr;
};

TEST_F(SequenceEvents, AMessageKeyframeBroadcastsEachTextWithItsOwnMap)
{
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"first", "second"}));
    RValue moment = MethodOf("seq_events_moment", Moment);
    CKeyframe* m = AddKeyframe(m_sequence->momentStore, 5.0f, new CMomentEventKey());
    m->FirstKey()->SetValueByName("event", &moment, 0);
    moment.FreeValue();
    EXPECT_EQ(g_EventDataMap, -1);
    int64_t locked = 0, unlocked = 0;
    DsMap_DestroyCounts(&locked, &unlocked);
    Step(4.5f);
    // Each text's map is destroyed under the data-structure lock.
    int64_t lockedAfter = 0, unlockedAfter = 0;
    DsMap_DestroyCounts(&lockedAfter, &unlockedAfter);
    EXPECT_EQ(lockedAfter - locked, 2);
    EXPECT_EQ(unlockedAfter, unlocked);
    const std::string id = std::to_string(m_element->id);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "sequence sequence event/" + id + "/first",
                         "object 400001 sequence event/" + id + "/first",
                         "sequence sequence event/" + id + "/second",
                         "object 400001 sequence event/" + id + "/second",
                         "moment",
                     }));
    ASSERT_EQ(g_maps.size(), 4u);
    EXPECT_EQ(g_maps[0], g_maps[1]);
    for (int32_t map : g_maps)
        EXPECT_EQ(GetDsMap(map), nullptr);
    EXPECT_EQ(g_EventDataMap, -1);
    // The next step empties the lists first: nothing passed, nothing sent.
    g_log.clear();
    Step(6.0f);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(Sequence_MessageList().count, 0);
}

// The context, the nesting level and argument_relative are set once for an
// object's instances: each handler still finds the broadcast's, one level
// in and argument_relative clear, also after an earlier one ran another
// event or set argument_relative, and the dispatch puts back what it found.
TEST_F(SequenceEvents, EachHandlerFindsTheBroadcastContextAndItIsPutBack)
{
    m_events.Add(m_object, EVENT_STEP, 0, ContextStep, m_object->m_index, "qfl_Object_seq_events_step");
    m_instances[1]->createdAtPass = 0;
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hello"}));
    Sequence_MessageList().Append({m_sequence->messageStore->Keyframes()[0], m_element->id, m_playing});
    g_logContext = true;
    Error_SetEventContext(EVENT_STEP, 1, 42);
    Object_SetArgumentRelative(true);
    Sequence_DispatchSequenceMessages();
    g_logContext = false;
    const std::string object = std::to_string(m_object->m_index);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "sequence sequence event/" + std::to_string(m_element->id) + "/hello",
                         "object 400001 7/76/" + object + " 1/0",
                         "step 3/0/" + object + " 2/0",
                         "object 400002 7/76/" + object + " 1/0",
                     }));
    EXPECT_EQ(Context(), "3/1/42");
    EXPECT_EQ(Nesting(), "0/1");
    Object_SetArgumentRelative(false);
    Error_SetEventContext(0, 0, -1);
}

// What a handler changes holds for the instances after it in the same
// broadcast: code off, no room, a room change pending (the third instance
// is admitted meanwhile), the next instance taken off the object's list
// (it still runs, and the walk ends there; last, as it reorders the list).
TEST_F(SequenceEvents, AHandlerChangesWhatTheRestOfTheBroadcastFinds)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<int32_t> ran;
    };
    const Case cases[] = {
        {"nothing", [] {}, {400001, 400002, 400003}},
        {"code off", [] { Code_SetExecutionEnabled(false); }, {400001}},
        {"no room", [] { Room_SetCurrent(nullptr, -1); }, {400001}},
        {"room change pending", [] { Object_RoomSetChangeCode(3); }, {400001, 400003}},
        {"next off the list", [this] { m_object->RemoveInstance(m_instances[1]); }, {400001, 400002}},
    };
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hello"}));
    auto* third = new CInstance(0, 0, 400003, m_object->m_index, true);
    third->m_Instflags = INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_COLLISION_SPACE_1;
    m_room.AddInstance(third);
    m_instances.push_back(third);
    m_instances[1]->createdAtPass = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        g_duringBroadcast = c.change;
        Sequence_MessageList().Clear();
        Sequence_MessageList().Append({m_sequence->messageStore->Keyframes()[0], m_element->id, m_playing});
        Sequence_DispatchSequenceMessages();
        Code_SetExecutionEnabled(true);
        Room_SetCurrent(&m_room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        std::vector<int32_t> ran;
        for (const std::string& line : g_log)
            if (line.rfind("object ", 0) == 0)
                ran.push_back(std::stoi(line.substr(7, 6)));
        EXPECT_EQ(ran, c.ran);
    }
    // Back on the list (the last case took it off).
    m_object->AddInstance(m_instances[1]);
}

// What the first handler holds through the game's own writers holds the
// rest of that broadcast (the third instance passes a pending room change),
// and once lifted through them the next broadcast runs everyone it should:
// the one word the loop reads follows both ways.
TEST_F(SequenceEvents, WhatAHandlerHoldsStopsTheRestUntilItIsLifted)
{
    struct Case {
        const char* name;
        std::function<void()> hold;
        std::function<void()> lift;
        std::vector<int32_t> during;
        std::vector<int32_t> after;
    };
    const int32_t room = Room_AddName("rm_seq_events");
    auto* third = new CInstance(0, 0, 400003, m_object->m_index, true);
    third->m_Instflags = INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_COLLISION_SPACE_1;
    m_room.AddInstance(third);
    m_instances.push_back(third);
    m_instances[1]->createdAtPass = 0;
    const std::vector<int32_t> all = {400001, 400002, 400003};
    const Case cases[] = {
        {"room_goto, then the restart's reset", [room] { Command_RoomGoto(room, 0); }, [] { Object_ResetState(); },
         {400001, 400003}, all},
        {"game_restart, then the restart's reset", [] { Command_GameRestart(); }, [] { Object_ResetState(); },
         {400001, 400003}, all},
        {"game_load, then the frame's room change", [] { Command_GameLoad("seq_events.sav"); },
         [] { EXPECT_FALSE(Run_ProcessRoomChange()); }, {400001, 400003}, all},
        {"code off, then on", [] { Code_SetExecutionEnabled(false); }, [] { Code_SetExecutionEnabled(true); },
         {400001}, all},
        {"the room left, then entered", [] { Room_SetCurrent(nullptr, -1); }, [this] { Room_SetCurrent(&m_room, 0); },
         {400001}, all},
        {"the last instance destroyed", [third] { Command_Destroy(third); }, [] {}, {400001, 400002},
         {400001, 400002}},
    };
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hello"}));
    const auto broadcast = [this] {
        g_log.clear();
        Sequence_MessageList().Clear();
        Sequence_MessageList().Append({m_sequence->messageStore->Keyframes()[0], m_element->id, m_playing});
        Sequence_DispatchSequenceMessages();
        std::vector<int32_t> ran;
        for (const std::string& line : g_log)
            if (line.rfind("object ", 0) == 0)
                ran.push_back(std::stoi(line.substr(7, 6)));
        return ran;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_duringBroadcast = c.hold;
        EXPECT_EQ(broadcast(), c.during);
        c.lift();
        EXPECT_EQ(broadcast(), c.after);
    }
    // The destroyed one back for the fixture to free, unswept.
    third->m_Instflags = INSTANCE_FLAG_ACTIVE;
    Room_SetDestroyCounts(0, g_InstancesPendingDestroy);
    Room_ClearNames();
}

// An instance whose change to another object is pending is still on its
// old object's list: the broadcast finds it there and runs its new object's
// event, whether the change came before the broadcast or from an earlier
// handler of it, and none when the new object has no such event.
TEST_F(SequenceEvents, AnInstanceChangingObjectRunsItsNewObjectsBroadcast)
{
    CObject* other = Object_Add("obj_seq_events_other");
    CObject* plain = Object_Add("obj_seq_events_plain");
    const auto otherBroadcast = [](CInstance* self, CInstance*) {
        g_log.push_back("other " + std::to_string(self->i_id));
    };
    m_events.Add(other, EVENT_OTHER, 76, otherBroadcast, other->m_index, "qfl_Object_seq_events_other_76");
    ObjectLists_Build();
    m_instances[1]->createdAtPass = 0;
    CInstance* second = m_instances[1];
    const int32_t own = m_object->m_index;
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> during;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"changed before", [&] { second->ChangeObject(other->m_index); }, nullptr, {"object 400001", "other 400002"}},
        {"changed by the first handler", nullptr, [&] { second->ChangeObject(other->m_index); },
         {"object 400001", "other 400002"}},
        {"changed to an object without the event", [&] { second->ChangeObject(plain->m_index); }, nullptr,
         {"object 400001"}},
        {"changed and changed back", [&] { second->ChangeObject(other->m_index), second->ChangeObject(own); }, nullptr,
         {"object 400001", "object 400002"}},
    };
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hello"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        if (c.before)
            c.before();
        g_duringBroadcast = c.during;
        Sequence_MessageList().Clear();
        Sequence_MessageList().Append({m_sequence->messageStore->Keyframes()[0], m_element->id, m_playing});
        Sequence_DispatchSequenceMessages();
        std::vector<std::string> ran;
        for (const std::string& line : g_log)
            if (line.rfind("object ", 0) == 0 || line.rfind("other ", 0) == 0)
                ran.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        EXPECT_EQ(ran, c.ran);
        // Committed, then back on the fixture's object.
        Run_FlushDeferred();
        second->ChangeObject(own);
        Run_FlushDeferred();
        ASSERT_EQ(m_object->FirstInstance(), m_instances[0]);
        ASSERT_EQ(m_object->NextInstance(m_instances[0]), second);
    }
}

// The nesting limit is taken once for an object's walk: one level below it
// every instance runs; at it each is refused and reported, as its own
// event would be, and the level is put back.
TEST_F(SequenceEvents, TheNestingLimitHoldsForTheWholeWalk)
{
    static std::vector<std::string> reports;
    const ErrorHook hook = Error_SetHook([](const char* text) { reports.emplace_back(text); });
    m_instances[1]->createdAtPass = 0;
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hello"}));
    const struct {
        int32_t depth;
        size_t ran, reported;
    } cases[] = {{EVENT_MAX_DEPTH - 1, 2, 0}, {EVENT_MAX_DEPTH, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        g_log.clear();
        reports.clear();
        Object_SetEventDepth(c.depth);
        Sequence_MessageList().Clear();
        Sequence_MessageList().Append({m_sequence->messageStore->Keyframes()[0], m_element->id, m_playing});
        Sequence_DispatchSequenceMessages();
        EXPECT_EQ(g_EventDepth, c.depth);
        Object_SetEventDepth(0);
        size_t ran = 0;
        for (const std::string& line : g_log)
            ran += line.rfind("object ", 0) == 0;
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(reports.size(), c.reported);
    }
    Error_SetHook(hook);
}

TEST_F(SequenceEvents, GatheringOrderAndHeldSequences)
{
    m_sequence->loopMode = 1;
    CKeyframe* early = AddKeyframe(m_sequence->messageStore, 2.0f, Messages({"early"}));
    CKeyframe* late = AddKeyframe(m_sequence->messageStore, 58.0f, Messages({"late"}));
    m_playing->lastHeadPosition = 57.0f;
    m_playing->headPosition = 3.0f;
    m_playing->wrapped = true;
    Sequence_MessageList().Clear();
    Sequence_GatherMessages(m_playing, m_sequence, 9, 30.0);
    ASSERT_EQ(Sequence_MessageList().count, 2);
    EXPECT_EQ(Sequence_MessageList().entries[0].keyframe, late);
    EXPECT_EQ(Sequence_MessageList().entries[1].keyframe, early);
    EXPECT_EQ(Sequence_MessageList().entries[0].id, 9);

    // Paused or finished: nothing gathered and no room-wide methods.
    RValue step = MethodOf("seq_events_step", SequenceStep);
    m_sequence->SetValueByName("event_step", &step, 0);
    step.FreeValue();
    for (int held = 0; held < 2; ++held) {
        m_playing->paused = held == 0;
        m_playing->finished = held == 1;
        Step(1.5f);
        EXPECT_EQ(Sequence_MessageList().count, 0);
        SequenceManager::PerformEvent(&m_room, 3, 0);
        EXPECT_TRUE(g_log.empty());
    }
    m_playing->paused = m_playing->finished = false;
    SequenceManager::PerformEvent(&m_room, 3, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"step method"}));
    // A variable holding -1 is no method.
    m_sequence->SetRealByName("event_step", -1.0, 0);
    SequenceManager::PerformEvent(&m_room, 3, 0);
    SequenceManager::PerformEvent(nullptr, 3, 0);
    EXPECT_EQ(g_log.size(), 1u);

    // A playing sequence's "event_data" reads the current payload map.
    int32_t count = 0;
    const NativePropertyEntry* table = SequenceInstance_PropertyTable(&count);
    const NativePropertyEntry* eventData = nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (std::string(table[i].name) == "event_data")
            eventData = &table[i];
    ASSERT_NE(eventData, nullptr);
    RValue value = RValue::Undefined(), index = RValue::Int64(0x80000000ll);
    RValue* args[] = {&index};
    Sequence_SetEventDataMap(12);
    eventData->getter(value, reinterpret_cast<CInstance*>(m_playing), nullptr, 1, args);
    Sequence_SetEventDataMap(-1);
    EXPECT_EQ(value.real, 12.0);
}

// A frame's message events go before its moments; a moment keyframe runs
// the method of its first key only, unbound, with the playing sequence as
// self; an element id the room lacks is skipped.
TEST_F(SequenceEvents, TheStepRunsMessagesThenTheFirstKeyOfEachMoment)
{
    AddKeyframe(m_sequence->messageStore, 2.0f, Messages({"hi"}));
    CKeyframe* moment = AddKeyframe(m_sequence->momentStore, 2.0f, new CMomentEventKey());
    auto* second = new CMomentEventKey();
    second->channel = 1;
    moment->SetKey(1, second);
    RValue first = MethodOf("seq_events_moment_self", MomentSelf);
    auto* method = static_cast<CScriptRef*>(first.obj);
    // Bound to an instance by a script.
    method->boundSelf.v64 = 0;
    method->boundSelf.obj = reinterpret_cast<ZRObjectBase*>(m_instances[0]);
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_OBJECT;
    moment->KeyAt(0)->SetValueByName("event", &first, 0);
    first.FreeValue();
    RValue other = MethodOf("seq_events_moment", Moment);
    second->SetValueByName("event", &other, 0);
    other.FreeValue();
    m_room.startedSequenceElements.insert(m_room.startedSequenceElements.begin(), 999u);
    g_expectedSelf = reinterpret_cast<CInstance*>(m_playing);

    Step(1.5f);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log.back(), "moment as the playing sequence");
    for (size_t i = 0; i + 1 < g_log.size(); ++i)
        EXPECT_NE(g_log[i].find("/hi"), std::string::npos) << g_log[i];
    EXPECT_EQ(method->boundSelf.Kind(), VALUE_REAL);
    EXPECT_EQ(method->boundSelf.real, 0.0);
    g_expectedSelf = nullptr;
}

TEST_F(SequenceEvents, EntriesAddedDuringADispatchAndSpriteMessages)
{
    AddKeyframe(m_sequence->messageStore, 5.0f, Messages({"hi"}));
    g_appendOnce = true;
    Step(4.5f);
    EXPECT_EQ(g_log.size(), 4u);  // the appended entry went out too
    g_log.clear();

    Sequence_GatherSpriteMessages(m_sequence, 77, 30.0, 1.0f, 1.0f, 4.5f, 5.5f);
    Sequence_DispatchSpriteEvents();
    EXPECT_EQ(g_log, (std::vector<std::string>{"sequence sprite event/77/hi", "object 400001 sprite event/77/hi"}));
    Sequence_ClearSpriteEvents();
    g_log.clear();
    Sequence_DispatchSpriteEvents();
    EXPECT_TRUE(g_log.empty());
}

// A sprite whose frames come from its own sequence: each message once as
// the frames pass, forward and looping.
TEST_F(SequenceEvents, SpriteMessagesOnceAsTheFramesPass)
{
    m_sequence->loopMode = 1;
    AddKeyframe(m_sequence->messageStore, 3.0f, Messages({"three"}));
    float head = 0.0f, direction = 1.0f;
    int gathered = 0;
    for (int step = 0; step < 120; ++step) {  // two laps at 1 frame a step
        const float from = head;
        head += 1.0f;
        Sequence_WrapHeadPosition(m_sequence, &head, &direction, nullptr, nullptr);
        Sequence_ClearSpriteEvents();
        Sequence_GatherSpriteMessages(m_sequence, 1, 30.0, 1.0f, direction, from, head);
        gathered += Sequence_SpriteMessageList().count;
    }
    EXPECT_EQ(gathered, 2);
}

// The step's walk keeps the elements it found while none comes or goes:
// one removed by an earlier element's evaluation is not stepped, nor the
// element then made in its record, playing but not started. Each element
// is evaluated with its own sequence alone on the evaluation path, a
// wrapping one between them too, and the path is empty after the step.
TEST_F(SequenceEvents, TheWalkFindsElementsAgainAfterOneGoesAndPathsStayOwn)
{
    CSequence* other = SequenceManager::CreateSequence();
    other->length = 60.0f;
    other->loopMode = 1;
    for (CSequence* sequence : {m_sequence, other})
        Sequence_AttachTrackToParent(sequence, SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), true);
    auto add = [this](CSequence* sequence, bool started) {
        CLayerSequenceElement* e = LayerElement_NewSequence();
        e->sequence = sequence->index;
        m_room.AddElementToLayer(m_layer, e, false);
        EXPECT_TRUE(SequenceInstance_StartElement(e));
        if (started)
            m_room.AddSequenceElementId(e->id);
        return e;
    };
    CLayerSequenceElement* second = add(m_sequence, true);
    CLayerSequenceElement* third = add(other, true);
    CLayerSequenceElement* fourth = add(other, true);
    const SequenceTracksEvaluator old = SequenceEval_SetTracksEvaluator(&RecordingEvaluation);

    // The first step of each (its instance tracks made) is not the common one.
    Step(1.0f);
    EXPECT_EQ(g_evaluated, (std::vector<Evaluated>{{m_element, 1, m_sequence},
                                                   {second, 1, m_sequence},
                                                   {third, 1, other},
                                                   {fourth, 1, other}}));
    EXPECT_EQ(Sequence_ActiveDepth(), 0);

    CLayerSequenceElement* made = nullptr;
    g_duringEvaluation = [&] {
        m_room.RemoveElementAndEmptyLayer(second, false, false, true);
        made = add(m_sequence, false);
    };
    // The third wraps: 59.5 + 1 passes 60.
    SequenceManager::GetInstance(third->sequenceInstanceId)->headPosition = 59.5f;
    g_evaluated.clear();
    Step(2.0f);
    ASSERT_EQ(made, second) << "the pool hands the record back";
    EXPECT_EQ(g_evaluated, (std::vector<Evaluated>{{m_element, 1, m_sequence}, {third, 1, other}, {fourth, 1, other}}));
    g_evaluated.clear();
    Step(3.0f);
    EXPECT_EQ(g_evaluated, (std::vector<Evaluated>{{m_element, 1, m_sequence}, {third, 1, other}, {fourth, 1, other}}));
    EXPECT_EQ(Sequence_ActiveDepth(), 0);
    SequenceEval_SetTracksEvaluator(old);
}

}  // namespace
