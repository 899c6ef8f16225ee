// Sequence layer elements at play: the head step and loop modes, pending
// changes, the element transform, the instance table, events, pause and
// play, the release of what a playing sequence made, and room lists.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records the calls made to the fake audio service in order, as text such as "stop 0" or "pause
// 1", so a test can compare what was released and in what sequence. SetUp empties it, and a test
// may also clear it halfway to start a fresh count.
std::vector<std::string> g_audio;
std::vector<int32_t> g_particles;
std::vector<CInstance*> g_eventSelves;
// Pause state of the fake voices, indexed by voice number. The fake pause and resume write here
// without a range check, so tests must keep voice numbers between 0 and 3.
bool g_paused[4];

// Two stand-in buses, told apart by address only.
ZRObjectBase* BusObject(int n)
{
    // The returned pointers aim at single bytes cast to an object type, so they may be compared
    // but must not be dereferenced. Any argument other than 0 gives the second address, which is
    // why bus 7 works as a number here.
    static char buses[2];
    return reinterpret_cast<ZRObjectBase*>(&buses[n == 0 ? 0 : 1]);
}

// A fake service that keeps no real sounds. An emitter exists when its number is not negative, so
// a test writes -1 as the emitter of an entry whose emitter is gone.
const SequenceAudioService kAudio = [] {
    SequenceAudioService a{};
    a.soundStop = [](int32_t v) { g_audio.push_back("stop " + std::to_string(v)); };
    a.emitterExists = [](int32_t e) { return e >= 0 ? 1 : 0; };
    a.emitterFree = [](int32_t e) { g_audio.push_back("free " + std::to_string(e)); };
    // Voices outside 0 to 3 answer that they are not paused, which keeps the array read in range
    // for values such as -1.
    a.soundIsPaused = [](int32_t v) { return v >= 0 && v < 4 && g_paused[v]; };
    a.soundPause = [](int32_t v) {
        g_audio.push_back("pause " + std::to_string(v));
        g_paused[v] = true;
    };
    a.soundResume = [](int32_t v) {
        g_audio.push_back("resume " + std::to_string(v));
        g_paused[v] = false;
    };
    // Emitter 1 feeds the main bus 0, the others bus 7.
    a.emitterGetBus = [](int32_t e) { return e == 1 ? BusObject(0) : BusObject(7); };
    a.busGetMain = [] { return BusObject(0); };
    // Translates the address back into the number the tests use, because the bus pointer itself
    // carries no number.
    a.busClearEmitters = [](ZRObjectBase* bus) {
        g_audio.push_back("clear bus " + std::to_string(bus == BusObject(0) ? 0 : 7));
    };
    return a;
}();
const SequenceParticleService kParticles = [] {
    SequenceParticleService p{};
    p.destroy = [](int32_t id) { g_particles.push_back(id); };
    return p;
}();

// Pushes two entries per call, self and then other. The event test therefore counts in twos: sizes
// 2, 4 and 6 mean one, two and three events run.
void Recorder(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    g_eventSelves.push_back(self);
    g_eventSelves.push_back(other);
}

IdList Path(int64_t id)
{
    // The entry is static, so the pointer in the returned list stays valid after the return, but
    // the next call overwrites it. Use one list up before asking for another; two lists held at
    // once would both show the later id.
    static int64_t entries[1];
    entries[0] = id;
    IdList list;
    list.count = 1;
    list.entries = entries;
    return list;
}

class SequencePlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptying the tables first makes indices start from 0 in each test. Several tests rely on
        // that when they name a slot by number.
        SequenceManager::FreeAll();
        g_audio.clear();
        g_particles.clear();
        g_eventSelves.clear();
        for (bool& p : g_paused)
            p = false;
        Sequence_SetAudioService(&kAudio);
        Sequence_SetParticleService(&kParticles);
        // At 60 fps a sequence of 30 frames a second moves 30 / 60 = 0.5 frame a step, the figure
        // behind most expected heads below.
        g_MainFrameClock.SetFps(60.0);
    }
    void TearDown() override
    {
        // Takes the clock back to its state before a first frame, so the rate set by one test does
        // not carry over to the next.
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
        // The services come out before the final FreeAll, so whatever is still in the tables is
        // freed without calling into the fakes and their logs.
        Sequence_SetAudioService(nullptr);
        Sequence_SetParticleService(nullptr);
        SequenceManager::FreeAll();
    }
    // A playing sequence of a new sequence, on the element.
    CSequenceInstance* Play(int32_t mode, float speed, int32_t type, float head, float direction)
    {
        // The head is put on the element before the start, because the new playing sequence takes
        // its head from there. The direction is written on the playing sequence afterwards. A
        // further call binds m_element to a newer one, so an update of m_element no longer steps
        // the one returned earlier.
        CSequence* s = SequenceManager::CreateSequence();
        s->length = 60.0f;
        s->loopMode = mode;
        s->playbackSpeed = speed;
        s->playbackSpeedType = type;
        m_element.sequence = s->index;
        m_element.headPosition = head;
        // EXPECT and not ASSERT, since a fatal gtest assertion returns without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(SequenceInstance_StartElement(&m_element));
        CSequenceInstance* i = SequenceManager::GetInstance(m_element.sequenceInstanceId);
        i->headDirection = direction;
        return i;
    }

    // Belongs to no layer or room; the tests hand it straight to UpdateInstance.
    CLayerSequenceElement m_element;
};

TEST_F(SequencePlay, TheHeadStepsByLoopMode)
{
    // With type 0 the speed is divided by the frame rate; with type 1 it is the distance of one
    // step. Mode 1 carries the overshoot round: 59.5 + 1 = 60.5 becomes 0.5, and 0 - 0.25 becomes
    // 59.75. Mode 2 mirrors it and turns the direction: 60 + 1 = 61 becomes 59, and -1 becomes 1.
    struct Case {
        const char* what;
        int32_t mode, type;
        float speed, head, direction, scale;
        int steps;
        // The state after the last step. The per-frame case moves 2 x 1.5 x -1 = -3 a step, so two
        // steps take the head from 10 through 7 to 4.
        float headAfter, directionAfter;
        // wrapped is not limited to the looping modes: a mode 0 sequence that stops at an end sets
        // it together with finished. The backward case stops on exactly 0 after 20 half frames
        // from 10, so reaching the end is enough, without passing it.
        bool finished, wrapped;
    } cases[] = {
        {"mode 0 moves half a frame at 30/s and 60 fps", 0, 0, 30.0f, 0.0f, 1.0f, 1.0f, 3, 1.5f, 1.0f, false, false},
        {"mode 0 clamps at the end and finishes", 0, 0, 30.0f, 59.75f, 1.0f, 1.0f, 1, 60.0f, 1.0f, true, true},
        {"mode 0 backward finishes at 0", 0, 0, 30.0f, 10.0f, -1.0f, 1.0f, 20, 0.0f, -1.0f, true, true},
        {"mode 0 at 0 going forward is not finished", 0, 1, 0.0f, 0.0f, 1.0f, 1.0f, 1, 0.0f, 1.0f, false, false},
        {"mode 1 wraps past the end", 1, 1, 1.0f, 59.5f, 1.0f, 1.0f, 1, 0.5f, 1.0f, false, true},
        {"mode 1 wraps below 0", 1, 1, 0.25f, 0.0f, -1.0f, 1.0f, 1, 59.75f, -1.0f, false, true},
        {"mode 2 reflects past the end", 2, 1, 1.0f, 60.0f, 1.0f, 1.0f, 1, 59.0f, -1.0f, false, true},
        {"mode 2 reflects below 0", 2, 1, 1.0f, 0.0f, -1.0f, 1.0f, 1, 1.0f, 1.0f, false, true},
        {"per frame: speed x scale x direction", 1, 1, 2.0f, 10.0f, -1.0f, 1.5f, 2, 4.0f, -1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSequenceInstance* i = Play(c.mode, c.speed, c.type, c.head, c.direction);
        // Written before the first step, since Play has no parameter for it and the step
        // multiplies it in.
        i->speedScale = c.scale;
        for (int n = 0; n < c.steps; ++n)
            SequenceManager::UpdateInstance(&m_element, false);
        EXPECT_FLOAT_EQ(i->headPosition, c.headAfter);
        EXPECT_EQ(i->headDirection, c.directionAfter);
        EXPECT_EQ(i->finished, c.finished);
        EXPECT_EQ(i->wrapped, c.wrapped);
        // The first update marks the playing sequence as started, whatever the loop mode and even
        // where the speed is 0.
        EXPECT_TRUE(i->started);
    }
}

TEST_F(SequencePlay, FinishedSequencesRestUntilTheHeadIsWritten)
{
    // One step of half a frame would reach 60.25, past the length of 60, so the very first update
    // finishes the sequence and must release its sounds.
    CSequenceInstance* i = Play(0, 30.0f, 0, 59.75f, 1.0f);
    // The first number of an audio entry is its voice and the last its emitter. Emitter 1 answers
    // with the main bus and emitter 2 with the other one, so both paths of the bus check are
    // taken.
    i->audioMap.Insert(Path(1), {3, 1, 1});  // main bus
    i->audioMap.Insert(Path(2), {2, 1, 2});  // bus 7
    SequenceManager::UpdateInstance(&m_element, false);
    ASSERT_TRUE(i->finished);
    EXPECT_EQ(g_audio.size(), 3u);
    EXPECT_NE(std::find(g_audio.begin(), g_audio.end(), "clear bus 7"), g_audio.end());
    // The main bus is left alone: it is not the sequence's own, and clearing it would touch sounds
    // from elsewhere.
    EXPECT_EQ(std::find(g_audio.begin(), g_audio.end(), "clear bus 0"), g_audio.end());
    // The entry stays in the map after its sound is released, and the voice of -1 marks it as
    // holding none.
    EXPECT_EQ(i->audioMap.FindValue(Path(1))->voice, -1);
    // At rest: nothing moves, even a refresh.
    i->headPosition = 30.0f;
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_EQ(i->headPosition, 30.0f);
    // A head write (bit 48) forces a step, which finds it not finished.
    m_element.changedFlags = 1ull << 48;
    SequenceManager::UpdateInstance(&m_element, false);
    // The forced step keeps the written head of 30 and does not advance it. That shows in the last
    // check: the ordinary update after it gives 30.5, where an advance in both steps would have
    // given 31.
    EXPECT_FALSE(i->finished);
    // The step uses up the pending mask. Were the bit left set, the next update would be forced as
    // well.
    EXPECT_EQ(m_element.changedFlags, 0u);
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_FLOAT_EQ(i->headPosition, 30.5f);
}

TEST_F(SequencePlay, RefreshesPausesAndMissingSequences)
{
    // Before the first frame the clock answers 30 fps.
    g_MainFrameClock.SetFps(0.0);
    // SetUp has already set 60 fps, so the rate is taken away and the clock reset to get the state
    // before a first frame. A step is then 30 / 30 = 1 frame.
    g_MainFrameClock.Reset();
    CSequenceInstance* i = Play(0, 30.0f, 0, 0.0f, 1.0f);
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_FLOAT_EQ(i->headPosition, 1.0f);
    // A refresh with nothing pending does nothing; with a mask it steps
    // without moving and clears it.
    SequenceManager::UpdateInstance(&m_element, true);
    EXPECT_FLOAT_EQ(i->headPosition, 1.0f);
    // Another pending bit than the head's, to show that a refresh also steps for a change that has
    // nothing to do with the head.
    m_element.changedFlags = 1ull << 14;
    SequenceManager::UpdateInstance(&m_element, true);
    EXPECT_FLOAT_EQ(i->headPosition, 1.0f);
    // The refresh leaves the last head equal to the head, so the stretch covered by that step is
    // empty and no key can lie inside it.
    EXPECT_FLOAT_EQ(i->lastHeadPosition, 1.0f);
    EXPECT_EQ(m_element.changedFlags, 0u);

    // Paused and never updated: started, the head stays.
    CSequenceInstance* paused = Play(0, 30.0f, 0, 5.0f, 1.0f);
    // Paused before any update. Starting comes ahead of the pause check, so the first update still
    // marks it as started while the head stays at 5.
    paused->paused = true;
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_TRUE(paused->started);
    EXPECT_EQ(paused->headPosition, 5.0f);

    // An index naming no sequence: started once, then skipped (the mask stays).
    CSequenceInstance* orphan = Play(0, 30.0f, 0, 0.0f, 1.0f);
    // The playing sequence keeps its index after the sequence is destroyed, so the index now leads
    // to an empty slot.
    SequenceManager::DestroySequence(SequenceManager::GetSequence(orphan->sequenceIndex));
    m_element.changedFlags = 1;
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_TRUE(orphan->started);
    EXPECT_EQ(m_element.changedFlags, 1u);
    // Taking the mark away and seeing it return shows that starting does not depend on finding the
    // sequence.
    orphan->started = false;
    SequenceManager::UpdateInstance(&m_element, false);
    EXPECT_TRUE(orphan->started);

    // Null elements and empty slots.
    SequenceManager::UpdateInstance(nullptr, false);
    // A number far past the end of the instance table, so the look-up has to check its range and
    // the update has to do nothing.
    m_element.sequenceInstanceId = 99;
    SequenceManager::UpdateInstance(&m_element, false);
}

// Counts calls of the track evaluation. The function below does nothing else, so the cases see
// whether a step reaches the evaluation without running any track.
int g_evaluations = 0;
void CountingEvaluation(CLayerSequenceElement*, CSequence*, CSequenceInstance*, Matrix44*) { ++g_evaluations; }

// A sequence that only moves its head keeps its step; every write of what
// the step is made of, between two steps, reaches the next one.
TEST_F(SequencePlay, EachWriteBetweenTwoStepsReachesTheNext)
{
    // The evaluator is a global setting, so the former one is kept and put back at the end of the
    // test.
    const SequenceTracksEvaluator old = SequenceEval_SetTracksEvaluator(&CountingEvaluation);
    // Makes a looping sequence of length 60 whose speed is in frames a second, for the cases that
    // need a second sequence as well as for the one under test.
    auto another = [](float speed) {
        CSequence* s = SequenceManager::CreateSequence();
        s->length = 60.0f;
        s->loopMode = 1;
        s->playbackSpeed = speed;
        return s;
    };
    // Each write is made at head 11.5 with a last head of 11, after three plain steps from 10. An
    // untouched fourth step would give 12 and 11.5. Speed scale 2 gives 12.5, speed type 1 adds 30
    // whole frames for 41.5, and length 12 makes 11.5 + 0.5 reach the end and wrap to 0.
    struct Case {
        const char* what;
        std::function<void(CSequenceInstance*, CSequence*)> write;
        // A step of zero length differs from a held one: with speed -0 the head stays at 11.5 and
        // the last head moves up to 11.5, while a paused, finished or sequence-less one keeps 11.
        float head, last;  // a held one keeps the last step's last head
        bool wrapped;
        // How often the step calls the track evaluation, and how many messages and moments it
        // queues. A sequence without tracks is expected not to call the evaluation at all.
        int evaluations, messages, moments;
    } cases[] = {
        {"speed scale", [](CSequenceInstance* i, CSequence*) { i->speedScale = 2.0f; }, 12.5f, 11.5f, false, 0, 0, 0},
        {"direction", [](CSequenceInstance* i, CSequence*) { i->headDirection = -1.0f; }, 11.0f, 11.5f, false, 0, 0,
         0},
        {"speed", [](CSequenceInstance*, CSequence* s) { s->playbackSpeed = 60.0f; }, 12.5f, 11.5f, false, 0, 0, 0},
        {"speed -0", [](CSequenceInstance*, CSequence* s) { s->playbackSpeed = -0.0f; }, 11.5f, 11.5f, false, 0, 0,
         0},
        {"speed type", [](CSequenceInstance*, CSequence* s) { s->playbackSpeedType = 1; }, 41.5f, 11.5f, false, 0, 0,
         0},
        {"length", [](CSequenceInstance*, CSequence* s) { s->length = 12.0f; }, 0.0f, 11.5f, true, 0, 0, 0},
        {"fps", [](CSequenceInstance*, CSequence*) { g_MainFrameClock.SetFps(30.0); }, 12.5f, 11.5f, false, 0, 0, 0},
        {"clock not fixed (30 fps before a frame)",
         [](CSequenceInstance*, CSequence*) { Platform_SetMainClockFixed(false); }, 12.5f, 11.5f, false, 0, 0, 0},
        {"paused", [](CSequenceInstance* i, CSequence*) { i->paused = true; }, 11.5f, 11.0f, false, 0, 0, 0},
        {"finished", [](CSequenceInstance* i, CSequence*) { i->finished = true; }, 11.5f, 11.0f, false, 0, 0, 0},
        {"index", [&](CSequenceInstance* i, CSequence*) { i->sequenceIndex = another(60.0f)->index; }, 12.5f, 11.5f,
         false, 0, 0, 0},
        {"sequence destroyed", [](CSequenceInstance*, CSequence* s) { SequenceManager::DestroySequence(s); }, 11.5f,
         11.0f, false, 0, 0, 0},
        {"slot taken again",
         [&](CSequenceInstance* i, CSequence* s) {
             // Destroying first frees the slot that the new sequence then takes, so the index
             // stays the same while the object behind it changes. The new speed of 90 gives 1.5
             // frames a step and a head of 13. A kept step recognised by index alone would miss
             // this.
             SequenceManager::DestroySequence(s);
             EXPECT_EQ(another(90.0f)->index, i->sequenceIndex);
         },
         13.0f, 11.5f, false, 0, 0, 0},
        {"a track",
         [](CSequenceInstance*, CSequence* s) {
             Sequence_AttachTrackToParent(s, SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), true);
         },
         12.0f, 11.5f, false, 1, 0, 0},
        {"a message key",
         [](CSequenceInstance*, CSequence* s) { EXPECT_TRUE(Sequence_AddMessageKey(s, 11.75f, {"m"})); }, 12.0f, 11.5f,
         false, 0, 1, 0},
        {"a moment key",
         [](CSequenceInstance*, CSequence* s) {
             // The key lies at 11.75, between the head before the step, 11.5, and the one after,
             // 12. The step must therefore queue it although the steps before it had no moment to
             // look for; the message case works the same way.
             KeyframeChannelMap map(1);
             auto* key = new CMomentEventKey();
             key->channel = 0;
             map.Insert(0, key);
             EXPECT_TRUE(s->momentStore->AddKeyframe(11.75f, 0.0f, false, false, map));
         },
         12.0f, 11.5f, false, 0, 0, 1},
    };
    // Called, and in the room step's walk.
    CRoom room;
    CLayer* layer = room.CreateLayer(0, "Sequence");
    for (bool walk : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (walk ? " (walk)" : ""));
            // Rate and fixed mode are set again for each case, because the two clock cases change
            // them and nothing else here puts them back.
            g_MainFrameClock.SetFps(60.0);
            Platform_SetMainClockFixed(true);
            // Mode 1 at 30/s and 60 fps: half a frame a step, from 10.
            CLayerSequenceElement* e = LayerElement_NewSequence();
            e->sequence = another(30.0f)->index;
            e->headPosition = 10.0f;
            // The walk is given element ids and finds the elements through the room, so the
            // element has to be on one of the room's layers.
            room.AddElementToLayer(layer, e, false);
            ASSERT_TRUE(SequenceInstance_StartElement(e));
            CSequenceInstance* i = SequenceManager::GetInstance(e->sequenceInstanceId);
            // The list holds this one id, so elements left on the layer by earlier cases are not
            // stepped along with it.
            const std::vector<uint32_t> ids{uint32_t(e->id)};
            // Both ways of stepping must give the same results, so every case runs once through
            // the direct call and once through the walk.
            auto step = [&] {
                if (walk)
                    SequenceElements_StepStarted(&room, ids);
                else
                    SequenceManager::UpdateInstance(e, false);
            };
            for (int n = 0; n < 3; ++n)
                step();
            // Exact comparison is fine here: halves and quarters of this size have exact float
            // values, so 10 plus three halves is 11.5 without rounding.
            ASSERT_EQ(i->headPosition, 11.5f);
            // Makes sure the case tests what it is meant to. If no step had been kept, the write
            // would be picked up anyway and the checks below would prove nothing.
            ASSERT_NE(i->keptStamp, 0u) << "the step is kept";
            Sequence_MessageList().Clear();
            Sequence_MomentList().Clear();
            g_evaluations = 0;
            // The sequence is looked up again by index at this point, so the write lands on what
            // the instance plays now.
            c.write(i, SequenceManager::GetSequence(i->sequenceIndex));
            step();
            EXPECT_EQ(i->headPosition, c.head);
            EXPECT_EQ(i->lastHeadPosition, c.last);
            EXPECT_EQ(i->wrapped, c.wrapped);
            EXPECT_EQ(g_evaluations, c.evaluations);
            EXPECT_EQ(Sequence_MessageList().count, c.messages);
            EXPECT_EQ(Sequence_MomentList().count, c.moments);
            // The depth has to be back at 0 after a step of any kind, including one that was held
            // or had lost its sequence.
            EXPECT_EQ(Sequence_ActiveDepth(), 0);
            SequenceInstance_StopElement(e);
        }
    room.ClearLayers();
    // These lists are shared by the whole program, so the message and moment queued by the last
    // cases are removed before another test counts them.
    Sequence_MessageList().Clear();
    Sequence_MomentList().Clear();
    SequenceEval_SetTracksEvaluator(old);
}

TEST_F(SequencePlay, TheTransformOfTheElement)
{
    CSequence* s = SequenceManager::CreateSequence();
    // A new element has no layer, so the first build also covers the null layer: no offset is
    // added and the result is the identity.
    CLayerSequenceElement e;
    Matrix44 m;
    SequenceElement_BuildTransform(&e, s, &m);
    // In a 4 x 4 matrix stored as 16 values the diagonal is at 0, 5, 10 and 15, the indices
    // divisible by 5.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m.m[k], k % 5 == 0 ? 1.0f : 0.0f);

    CRoom room;
    CLayer* layer = room.CreateLayer(0, "l");
    layer->xOffset = 100.0f;
    layer->yOffset = 50.0f;
    e.layer = layer;
    s->xorigin = 10.0f;
    s->yorigin = 20.0f;
    e.xscale = 2.0f;
    e.yscale = 3.0f;
    e.angle = 90.0f;
    e.x = 5.0f;
    e.y = 6.0f;
    SequenceElement_BuildTransform(&e, s, &m);
    // (x, y) -> ((x - 10) * 2, (y - 20) * 3), rotated by 90 degrees:
    // (u, v) -> (v, -u), then moved by (105, 56).
    const Vector3 p = Matrix_TransformPoint(m, {11.0f, 21.0f, 0.0f});
    // Traced for (11, 21): less the origin (1, 1), scaled (2, 3), rotated (3, -2), then moved by
    // layer offset plus element position, 100 + 5 and 50 + 6, to (108, 54). Unequal scales and
    // offsets make a swapped axis or a wrong order show up.
    EXPECT_NEAR(p.x, 3.0f + 105.0f, 1e-4);
    EXPECT_NEAR(p.y, -2.0f + 56.0f, 1e-4);
    // The element only points at the layer and was not added to it, so clearing the layers would
    // leave the pointer dangling. It is therefore reset first.
    e.layer = nullptr;
    room.ClearLayers();
}

// Each input alone, the others neutral, moves the point (1, 1) its own
// way; negative zeros leave the identity.
TEST_F(SequencePlay, EachInputOfTheTransformCountsAlone)
{
    CSequence* s = SequenceManager::CreateSequence();
    CRoom room;
    CLayer* layer = room.CreateLayer(0, "l");
    // One input, the value to give it and where the point (1, 1) must land. An origin of 4 gives 1
    // - 4 = -3 on its axis, a position or layer offset of 4 gives 5, and a half turn gives (-1,
    // -1).
    struct Case {
        const char* input;
        // Picks the input out of the sequence, the element or the layer, so that one loop can
        // write and restore all of them through the same pointer type.
        SequenceStepInput<float>* (*field)(CSequence*, CLayerSequenceElement*, CLayer*);
        float value;
        float x, y;
    };
    const Case cases[] = {
        {"xorigin", [](CSequence* q, CLayerSequenceElement*, CLayer*) { return &q->xorigin; }, 4.0f, -3.0f, 1.0f},
        {"yorigin", [](CSequence* q, CLayerSequenceElement*, CLayer*) { return &q->yorigin; }, 4.0f, 1.0f, -3.0f},
        {"xscale", [](CSequence*, CLayerSequenceElement* e, CLayer*) { return &e->xscale; }, 2.0f, 2.0f, 1.0f},
        {"yscale", [](CSequence*, CLayerSequenceElement* e, CLayer*) { return &e->yscale; }, 2.0f, 1.0f, 2.0f},
        {"angle", [](CSequence*, CLayerSequenceElement* e, CLayer*) { return &e->angle; }, 180.0f, -1.0f, -1.0f},
        {"x", [](CSequence*, CLayerSequenceElement* e, CLayer*) { return &e->x; }, 4.0f, 5.0f, 1.0f},
        {"y", [](CSequence*, CLayerSequenceElement* e, CLayer*) { return &e->y; }, 4.0f, 1.0f, 5.0f},
        {"layer x", [](CSequence*, CLayerSequenceElement*, CLayer* l) { return &l->xOffset; }, 4.0f, 5.0f, 1.0f},
        {"layer y", [](CSequence*, CLayerSequenceElement*, CLayer* l) { return &l->yOffset; }, 4.0f, 1.0f, 5.0f},
    };
    for (const Case& c : cases) {
        // The element is new for each case, but the sequence and the layer are shared by them,
        // which is why the field is set back to its neutral value at the end.
        CLayerSequenceElement e;
        e.layer = layer;
        SequenceStepInput<float>* field = c.field(s, &e, layer);
        // Read before the write, since the neutral value differs: 1 for the scales and 0 for the
        // other inputs.
        const float neutral = *field;
        *field = c.value;
        Matrix44 m;
        SequenceElement_BuildTransform(&e, s, &m);
        const Vector3 p = Matrix_TransformPoint(m, {1.0f, 1.0f, 0.0f});
        EXPECT_NEAR(p.x, c.x, 1e-4) << c.input;
        EXPECT_NEAR(p.y, c.y, 1e-4) << c.input;
        *field = neutral == 0.0f ? -0.0f : neutral;
        // A neutral 0 is now written as -0, while a neutral scale of 1 goes back unchanged. The
        // checks compare with ==, which treats both zeros as equal, so an entry of either sign
        // passes.
        SequenceElement_BuildTransform(&e, s, &m);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(m.m[k], k % 5 == 0 ? 1.0f : 0.0f) << c.input << " back, as a negative zero";
        *field = neutral;
        e.layer = nullptr;
    }
    room.ClearLayers();
}

TEST_F(SequencePlay, TablesTakeTheFirstEmptySlot)
{
    // The capacity is read before each creation. An empty table has none, the first instance makes
    // room for one, and a full table then doubles: 0, 1, 2, 4.
    std::vector<int32_t> capacities;
    std::vector<CSequenceInstance*> made;
    for (int n = 0; n < 4; ++n) {
        capacities.push_back(SequenceManager::InstanceCapacity());
        made.push_back(SequenceManager::CreateInstance());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{0, 1, 2, 4}));
    SequenceManager::RemoveInstance(made[1]);
    // The count covers occupied slots only, so it drops to 3 while the slot itself stays in the
    // table as a hole for the next creation to fill.
    EXPECT_EQ(SequenceManager::InstanceCount(), 3);
    EXPECT_EQ(SequenceManager::CreateInstance()->index, 1);

    CSequence* a = SequenceManager::CreateSequence();
    CSequence* b = SequenceManager::CreateSequence();
    CSequence* c = SequenceManager::CreateSequence();
    b->name = "seq";
    c->name = "seq";
    SequenceManager::DestroySequence(a);
    SequenceManager::DestroySequence(a);  // no slot holds it now
    EXPECT_EQ(SequenceManager::SequenceCount(), 2);
    // Two sequences carry the name; the one in the lower slot is found. The next two checks add
    // that case matters and that an empty name finds nothing.
    EXPECT_EQ(SequenceManager::FindByName("seq"), b);
    EXPECT_EQ(SequenceManager::FindByName("SEQ"), nullptr);
    EXPECT_EQ(SequenceManager::FindByName(""), nullptr);
    EXPECT_EQ(SequenceManager::CreateSequence()->index, 0);
}

TEST_F(SequencePlay, EventsRunUnboundWithThePlayingSequenceAsSelf)
{
    // The function table is not emptied by this fixture, so the name is looked up first to avoid
    // adding it again when the test is repeated in one process.
    if (Code_FunctionFindBuiltin("seq_play_recorder") < 0)
        Function_Add("seq_play_recorder", Recorder, 0, false);
    CSequence* s = SequenceManager::CreateSequence();
    // An undefined first argument makes a method bound to no self. The event therefore has to
    // supply self, which is what the test looks at.
    RValue args[2] = {RValue::Undefined(), RValue::Real(Code_FunctionFindBuiltin("seq_play_recorder"))};
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, args);
    for (const char* name : {"event_create", "event_step_end", "event_clean_up"})
        s->SetValueByName(name, &method, 0);
    // The sequence holds its own reference to the method by now, so dropping the local one does
    // not stop the three events from running later.
    method.FreeValue();
    s->SetRealByName("event_step", 5.0, 0);  // not a method
    m_element.sequence = s->index;
    ASSERT_TRUE(SequenceInstance_StartElement(&m_element));
    auto* i = SequenceManager::GetInstance(m_element.sequenceInstanceId);
    auto* self = reinterpret_cast<CInstance*>(i);
    // Starting the element has already run the create event once, with the playing sequence as
    // both self and other.
    EXPECT_EQ(g_eventSelves, (std::vector<CInstance*>{self, self}));
    // The next five calls must run nothing: the slot for type 3, subtype 0 holds the number 5,
    // subtype 1 was not set, two combinations name no event, and the last has no instance. The
    // size stays at 2 until subtype 2, the step-end event, runs.
    SequenceManager::PerformInstanceEvent(i, 3, 0);   // a number
    SequenceManager::PerformInstanceEvent(i, 3, 1);   // -1
    SequenceManager::PerformInstanceEvent(i, 3, 3);   // no such subtype
    SequenceManager::PerformInstanceEvent(i, 2, 0);   // no such type
    SequenceManager::PerformInstanceEvent(nullptr, 0, 0);
    EXPECT_EQ(g_eventSelves.size(), 2u);
    SequenceManager::PerformInstanceEvent(i, 3, 2);
    EXPECT_EQ(g_eventSelves.size(), 4u);
    // The clean-up event has to run while the instance still exists, since it is passed as self.
    // Only after that does the slot empty and the element's id go back to -1.
    SequenceInstance_StopElement(&m_element);  // clean-up, then released
    EXPECT_EQ(g_eventSelves.size(), 6u);
    EXPECT_EQ(m_element.sequenceInstanceId, -1);
    EXPECT_EQ(SequenceManager::InstanceCount(), 0);
}

TEST_F(SequencePlay, PausePlayAndFreeingReleaseWhatTheSequenceMade)
{
    CSequenceInstance* i = Play(1, 30.0f, 0, 0.0f, 1.0f);
    i->audioMap.Insert(Path(1), {0, 1, 1});
    i->audioMap.Insert(Path(2), {1, 1, -1});  // its emitter is gone
    // Voice 1 is paused before the sequence is, so pausing the sequence finds only voice 0 to
    // pause and logs a single entry.
    g_paused[1] = true;
    SequenceElement_Pause(i);
    EXPECT_EQ(g_audio, (std::vector<std::string>{"pause 0"}));
    SequenceElement_Pause(i);  // already paused
    EXPECT_EQ(g_audio.size(), 1u);
    // Playing does not remember who paused a voice: voice 1 resumes too, though the sequence was
    // not what paused it. The log then has one pause and two resumes.
    SequenceElement_Play(i);
    EXPECT_FALSE(i->paused);
    EXPECT_EQ(g_audio.size(), 3u);  // both paused voices resume
    g_audio.clear();

    // The second number is the id of the particle system, and -1 stands for none. Only 4 may reach
    // the particle service.
    i->particleMap.Insert(Path(1), {nullptr, 4});
    i->particleMap.Insert(Path(2), {nullptr, -1});
    // For the first entry the voice is stopped before its emitter is freed. The second has no
    // living emitter and is passed over, so voice 1 appears in neither form. The call also empties
    // the particle map and takes the instance out of its slot.
    SequenceManager::FreeInstanceResources(i);
    EXPECT_EQ(g_audio, (std::vector<std::string>{"stop 0", "free 1"}));
    EXPECT_EQ(g_particles, (std::vector<int32_t>{4}));
    EXPECT_EQ(i->particleMap.map.Count(), 0);
    EXPECT_EQ(SequenceManager::GetInstance(m_element.sequenceInstanceId), nullptr);
    SequenceManager::FreeInstanceResources(nullptr);
}

TEST_F(SequencePlay, FreeingDestroysOnlyTheInstancesTheSequenceMade)
{
    // Starts from an empty object table, so the object added here does not share it with objects
    // left by other tests.
    Object_FreeAll();
    CObject* object = Object_Add("obj_seq_play");
    auto* made = new CInstance(0, 0, 200001, object->m_index, true);
    auto* placed = new CInstance(0, 0, 200002, object->m_index, true);
    // Playing sequences refer to instances by id, so both must be registered in the map for the
    // release to find them.
    InstanceMap_Add(made);
    InstanceMap_Add(placed);
    CSequenceInstance* i = Play(0, 30.0f, 0, 0.0f, 1.0f);
    // Puts both instances in the state of being driven by the sequence: the two flags and the
    // pointer back to it. The release has to undo this on each, or the surviving one would stay
    // tied to a sequence that is gone.
    for (CInstance* driven : {made, placed}) {
        driven->m_Instflags |= INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD;
        driven->sequenceInstance = i;
    }
    // The flag beside the id says whether the sequence created the instance. True means it is
    // destroyed with the sequence, false that it is merely let go. The third entry names no
    // instance, and its flag must then have no effect.
    i->instanceMap.Insert(Path(1), {200001, true});
    i->instanceMap.Insert(Path(2), {200002, false});
    i->instanceMap.Insert(Path(3), {-1, true});
    SequenceManager::FreeInstanceResources(i);
    EXPECT_TRUE(made->IsDestroyed());
    EXPECT_FALSE(placed->IsDestroyed());
    for (CInstance* driven : {made, placed}) {
        EXPECT_EQ(driven->m_Instflags & (INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD), 0u);
        EXPECT_EQ(driven->sequenceInstance, nullptr);
    }
    // The entry itself stays in the map, with the id reset so that it no longer refers to the
    // instance.
    EXPECT_EQ(i->instanceMap.FindValue(Path(2))->instanceId, -1);
    InstanceMap_FreeAll();
    Object_FreeAll();
}

TEST_F(SequencePlay, RoomListsPutSequencesOnTheirOwnLayer)
{
    // Slot 0 empty, the sequence in the last slot: the non-empty count (1)
    // is no bound.
    CSequence* gone = SequenceManager::CreateSequence();
    CSequence* kept = SequenceManager::CreateSequence();
    SequenceManager::DestroySequence(gone);
    ASSERT_EQ(kept->index, 1);
    // Builds the data block the loader reads: a 32-bit count followed by that many 32-bit sequence
    // indices. For {-1, 0, 1, 5} that is 20 bytes with a leading 4.
    auto list = [](std::vector<int32_t> v) {
        std::vector<uint8_t> bytes(4 + 4 * v.size());
        const int32_t n = int32_t(v.size());
        std::memcpy(bytes.data(), &n, 4);
        if (!v.empty())
            std::memcpy(bytes.data() + 4, v.data(), 4 * v.size());
        return bytes;
    };
    CRoom room;
    // An empty list makes no layer at all. The temporary vector lives until the end of the full
    // expression, so its data pointer stays valid during the call.
    SequenceManager::AddRoomSequences(&room, list({}).data());
    EXPECT_EQ(room.GetLayerByName("Sequence"), nullptr);
    // Drawing an id just before the load gives a lower bound for the new layer's id. Drawing
    // another one after it shows that the counter moved past that id, so later layers cannot
    // collide with it.
    const int32_t floorBefore = Layer_NewId();
    // Of the four indices only 1 names a sequence: -1 is negative, 0 is the emptied slot and 5
    // lies past the last one. The others are skipped without ending the load.
    SequenceManager::AddRoomSequences(&room, list({-1, 0, 1, 5}).data());
    CLayer* layer = room.GetLayerByName("Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    EXPECT_GT(layer->id, floorBefore);
    EXPECT_GT(Layer_NewId(), layer->id);
    ASSERT_EQ(layer->elements.count, 1);
    auto* e = static_cast<CLayerSequenceElement*>(layer->elements.first);
    EXPECT_EQ(e->sequence, 1);
    // Loading only places the element. No playing sequence is created until the element is
    // started.
    EXPECT_EQ(e->sequenceInstanceId, -1);
    room.ClearLayers();
}

TEST_F(SequencePlay, GetObjectsWalksNestedSequencesOnce)
{
    // Makes an instance track with one key per object, on frames 0, 1, 2 and so on, so the walk
    // meets the objects in the order given.
    auto instanceTrack = [](std::vector<int32_t> objects) {
        CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_INSTANCE);
        float frame = 0.0f;
        for (int32_t o : objects) {
            KeyframeChannelMap map(1);
            auto* key = new CInstanceTrackKey();
            key->objectIndex = o;
            map.Insert(0, key);
            t->GetKeyframeStore()->AddKeyframe(frame++, 1.0f, false, false, map);
        }
        return t;
    };
    CSequence* outer = SequenceManager::CreateSequence();
    CSequence* inner = SequenceManager::CreateSequence();
    Sequence_AttachTrackToParent(inner, instanceTrack({7, 3}), true);
    Sequence_AttachTrackToParent(outer, instanceTrack({3, 5, 3, -1}), true);
    // The two sequences contain each other, so a walk that did not remember the sequences it had
    // visited would never end.
    for (CSequence* target : {inner, outer}) {  // outer nests inner, inner nests outer
        CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_SEQUENCE);
        KeyframeChannelMap map(1);
        auto* key = new CSequenceTrackKey();
        key->sequenceIndex = target->index;
        map.Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(0.0f, 1.0f, false, false, map);
        Sequence_AttachTrackToParent(target == inner ? outer : inner, t, true);
    }
    // Objects come in the order first met, without repeats and without -1. The outer one's track
    // gives 3 and 5, then the nested one adds 7, its 3 being known already. From the inner one it
    // is 7 and 3, then 5.
    EXPECT_EQ(outer->GetObjects(), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(inner->GetObjects(), (std::vector<int32_t>{7, 3, 5}));
}

// ---- The room step's walk ----

struct Seen {
    // The pointers serve for comparison only. The head and the matrix values are copied at the
    // time of the call, because both go on changing after it.
    CLayerSequenceElement* element;
    CSequence* sequence;
    CSequenceInstance* instance;
    float head;
    float m12;  // the transform's x translation
    bool identity;
};
std::vector<Seen> g_seen;

void SeeEvaluation(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance, Matrix44* m)
{
    // True only if all 16 entries match the identity, so a scaled matrix with no translation is
    // still told apart from one.
    bool identity = true;
    for (int k = 0; k < 16; ++k)
        identity = identity && m->m[k] == (k % 5 == 0 ? 1.0f : 0.0f);
    g_seen.push_back({element, sequence, instance, instance->headPosition, m->m[12], identity});
}

// Three elements on a layer, each playing its own sequence of one track
// (length 60, 30 frames a second at 60 fps: half a frame a step), stepped
// through the room with the evaluation recorded.
class SequenceWalk : public SequencePlay {
public:  // the cases' changes reach in
    void SetUp() override
    {
        // The base set-up goes first because it empties the sequence tables; run later, it would
        // free the sequences made here.
        SequencePlay::SetUp();
        g_seen.clear();
        m_old = SequenceEval_SetTracksEvaluator(&SeeEvaluation);
        m_layer = m_room.CreateLayer(0, "walk");
        for (int n = 0; n < kCount; ++n) {
            m_sequences[n] = NewSequence();
            m_elements[n] = LayerElement_NewSequence();
            m_elements[n]->sequence = m_sequences[n]->index;
            m_room.AddElementToLayer(m_layer, m_elements[n], false);
            EXPECT_TRUE(SequenceInstance_StartElement(m_elements[n]));
            // The room steps the elements on its own list of ids, so being on a layer and started
            // is not enough for StepRoom to reach them.
            m_room.AddSequenceElementId(m_elements[n]->id);
        }
    }
    void TearDown() override
    {
        // Undone in reverse: the evaluator is restored and the room emptied before the base class
        // frees the sequences its elements refer to.
        SequenceEval_SetTracksEvaluator(m_old);
        m_room.ClearLayers();
        m_room.startedSequenceElements.clear();
        // One case leaves the fixed mode, and the base set-up does not turn it back on, so it is
        // done here for whatever runs next.
        Platform_SetMainClockFixed(true);
        SequencePlay::TearDown();
    }
    static CSequence* NewSequence()
    {
        CSequence* s = SequenceManager::CreateSequence();
        s->length = 60.0f;
        s->loopMode = 1;
        // The track is what makes the step call the evaluation. Without one nothing would be
        // recorded in g_seen.
        Sequence_AttachTrackToParent(s, SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), true);
        return s;
    }
    CSequenceInstance* Playing(int n) const
    {
        // Looked up by id on each call and not stored, so it follows a case that changes the
        // element's id and gives null once the instance is removed.
        return SequenceManager::GetInstance(m_elements[n]->sequenceInstanceId);
    }
    // One room step from head 10 for all; what the evaluation saw.
    std::vector<Seen> Step()
    {
        // Putting the heads back to 10 before each step lets a case state its result as 10 plus
        // one step, however many steps ran before. Removed instances are passed over.
        for (int n = 0; n < kCount; ++n)
            if (CSequenceInstance* i = Playing(n))
                i->headPosition = 10.0f;
        g_seen.clear();
        // Goes through the room's own step and not UpdateInstance, since what is kept between two
        // walks is the subject of these tests.
        SequenceManager::StepRoom(&m_room);
        return g_seen;
    }

    CRoom m_room;
    CLayer* m_layer = nullptr;
    static constexpr int kCount = 3;
    CSequence* m_sequences[kCount] = {};
    CLayerSequenceElement* m_elements[kCount] = {};
    SequenceTracksEvaluator m_old = nullptr;
};

// What the walk keeps from one step to the next (the playing sequence, its
// sequence, the step length) follows each change of what it was found or
// worked out from, made between two steps of the common kind.
TEST_F(SequenceWalk, KeptLookUpsAndStepsFollowEachChangeOfTheirInputs)
{
    // The first element is changed and the other two stay as they were, so a case also shows
    // whether a change spills over to its neighbours.
    struct Case {
        const char* change;
        // Makes the change; answers the sequence and instance the first
        // element is to be evaluated with (null instance: not evaluated).
        std::function<std::pair<CSequence*, CSequenceInstance*>(SequenceWalk&)> apply;
        float head;  // the first element's head when evaluated
    };
    const Case cases[] = {
        {"the element plays another instance",
         [](SequenceWalk& w) {
             CSequenceInstance* other = SequenceManager::CreateInstance();
             other->sequenceIndex = w.m_sequences[1]->index;
             // No element start runs for an instance made by hand, so the mark is set here. The
             // next step then meets it as one already under way.
             other->started = true;
             w.m_elements[0]->sequenceInstanceId = other->index;
             return std::pair{w.m_sequences[1], other};
         },
         10.5f},
        {"the element plays the other's instance (no table changes)",
         [](SequenceWalk& w) {
             // Neither table changes here, so a walk that only watched the tables would go on
             // using the old instance. The id on the element has to be checked too.
             w.m_elements[0]->sequenceInstanceId = w.m_elements[1]->sequenceInstanceId;
             return std::pair{w.m_sequences[1], w.Playing(1)};
         },
         10.5f},
        {"the instance plays another sequence",
         [](SequenceWalk& w) {
             // The speed differs from the first sequence's so that the head gives away which one
             // was used: 15 / 60 = 0.25 leads to 10.25, the old one would lead to 10.5.
             w.m_sequences[1]->playbackSpeed = 15.0f;
             w.Playing(0)->sequenceIndex = w.m_sequences[1]->index;
             return std::pair{w.m_sequences[1], w.Playing(0)};
         },
         10.25f},
        {"another instance takes the slot",
         [](SequenceWalk& w) {
             const int32_t slot = w.m_elements[0]->sequenceInstanceId;
             // Removing and creating again puts a different instance behind the same number.
             // Comparing ids would see no change, so the walk must notice that the slot itself has
             // changed hands.
             SequenceManager::RemoveInstance(w.Playing(0));
             CSequenceInstance* made = SequenceManager::CreateInstance();
             EXPECT_EQ(made->index, slot);
             made->sequenceIndex = w.m_sequences[0]->index;
             made->started = true;
             return std::pair{w.m_sequences[0], made};
         },
         10.5f},
        {"the instance goes",
         [](SequenceWalk& w) {
             SequenceManager::RemoveInstance(w.Playing(0));
             return std::pair<CSequence*, CSequenceInstance*>{nullptr, nullptr};
         },
         0.0f},
        {"the sequence goes",
         [](SequenceWalk& w) {
             SequenceManager::DestroySequence(w.m_sequences[0]);
             return std::pair<CSequence*, CSequenceInstance*>{nullptr, nullptr};
         },
         0.0f},
        {"another sequence takes the slot",
         [](SequenceWalk& w) {
             const int32_t slot = w.m_sequences[0]->index;
             SequenceManager::DestroySequence(w.m_sequences[0]);
             CSequence* made = NewSequence();
             EXPECT_EQ(made->index, slot);
             // At 60 frames a second the new sequence moves a whole frame, so a head of 11 shows
             // that its speed was used and not the step length worked out for the old one.
             made->playbackSpeed = 60.0f;
             return std::pair{made, w.Playing(0)};
         },
         11.0f},
        {"the speed",
         [](SequenceWalk& w) {
             w.m_sequences[0]->playbackSpeed = 15.0f;
             return std::pair{w.m_sequences[0], w.Playing(0)};
         },
         10.25f},
        {"the speed's type (frames a step)",
         [](SequenceWalk& w) {
             // With type 1 the frame rate no longer counts: a speed of 2 moves the head by 2
             // frames, from 10 to 12.
             w.m_sequences[0]->playbackSpeedType = 1;
             w.m_sequences[0]->playbackSpeed = 2.0f;
             return std::pair{w.m_sequences[0], w.Playing(0)};
         },
         12.0f},
        {"the fixed rate",
         [](SequenceWalk& w) {
             g_MainFrameClock.SetFps(30.0);
             return std::pair{w.m_sequences[0], w.Playing(0)};
         },
         11.0f},
        {"a rate of 0 (the last frame's length)",
         [](SequenceWalk& w) {
             g_MainFrameClock.SetFps(0.0);
             // The frame time is in microseconds: 1000000 / 25000 = 40 fps, and 30 / 40 = 0.75
             // frame.
             g_MainFrameClock.frameTime.store(25000);  // 40 fps
             return std::pair{w.m_sequences[0], w.Playing(0)};
         },
         10.75f},
        {"the fixed mode left",
         [](SequenceWalk& w) {
             Platform_SetMainClockFixed(false);
             // The integer division gives 8333, so the rate is a little over 120 fps and the step
             // a little under 0.25. The expected head repeats this arithmetic, including the
             // rounding of the step to float before it is added, because the check below is exact.
             g_MainFrameClock.frameTime.store(1000000 / 120);
             return std::pair{w.m_sequences[0], w.Playing(0)};
         },
         float(10.0 + float(30.0 / (1000000.0 / double(1000000 / 120))))},
    };
    for (const Case& c : cases) {
        // Each case needs elements and tables untouched by the one before. The pairs stay
        // balanced: this ends the set-up gtest made or the previous case's, and gtest's own
        // tear-down ends the last.
        TearDown();
        SetUp();
        // The first step starts them; the second is the common one.
        EXPECT_EQ(Step().size(), size_t(kCount)) << c.change;
        EXPECT_EQ(Step().size(), size_t(kCount)) << c.change;
        const auto [sequence, instance] = c.apply(*this);
        const std::vector<Seen> seen = Step();
        // A null instance stands for a first element that has nothing to play, which leaves two of
        // the three to be evaluated.
        const size_t evaluated = instance ? kCount : kCount - 1;
        EXPECT_EQ(seen.size(), evaluated) << c.change;
        // With a wrong count the entries cannot be matched to elements, and an empty list would
        // have no back to read.
        if (seen.size() != evaluated)
            continue;
        if (instance) {
            EXPECT_EQ(seen[0].element, m_elements[0]) << c.change;
            EXPECT_EQ(seen[0].sequence, sequence) << c.change;
            EXPECT_EQ(seen[0].instance, instance) << c.change;
            EXPECT_EQ(seen[0].head, c.head) << c.change;
        }
        // The last element must still be evaluated with its own instance, whether the first one
        // changed or dropped out of the walk.
        EXPECT_EQ(seen.back().element, m_elements[kCount - 1]) << c.change;
        EXPECT_EQ(seen.back().instance, Playing(kCount - 1)) << c.change;
    }
}

// The walk's matrix starts each element's evaluation from that element's
// placement: an identity one right after a placed one, and the placed one
// after a change of any of its inputs between steps.
TEST_F(SequenceWalk, EachElementIsEvaluatedFromItsOwnPlacement)
{
    // The expected x translation for each of the three elements after one input is changed. An
    // element's own input moves that element alone, while the layer's offset moves all three by 2.
    // An origin of 3 shows as a translation of -3.
    struct Case {
        const char* change;
        SequenceStepInput<float>* (*field)(SequenceWalk&);
        float value;
        float m12[kCount];  // NaN: the identity
    };
    // NaN marks the identity because 0 is needed as a real expectation: scaling the first element
    // leaves its translation at 0 and yet its matrix is not the identity.
    constexpr float I = NAN;
    const Case cases[] = {
        {"none", [](SequenceWalk& w) { return &w.m_elements[1]->y; }, 0.0f, {I, I, I}},
        {"the middle one's x", [](SequenceWalk& w) { return &w.m_elements[1]->x; }, 5.0f, {I, 5.0f, I}},
        {"the layer's x", [](SequenceWalk& w) { return &w.m_layer->xOffset; }, 2.0f, {2.0f, 2.0f, 2.0f}},
        {"the middle sequence's origin", [](SequenceWalk& w) { return &w.m_sequences[1]->xorigin; }, 3.0f,
         {I, -3.0f, I}},
        {"the first one's scale", [](SequenceWalk& w) { return &w.m_elements[0]->xscale; }, 2.0f, {0.0f, I, I}},
    };
    // These two steps are made once, not per case. The cases run on after each other, so each also
    // starts from placements the walk has kept from the one before.
    ASSERT_EQ(Step().size(), size_t(kCount));
    ASSERT_EQ(Step().size(), size_t(kCount));
    for (const Case& c : cases) {
        SequenceStepInput<float>* field = c.field(*this);
        const float neutral = *field;
        *field = c.value;
        // The first step must notice the change and the second must repeat the result from what
        // was kept. A braced list is evaluated from left to right, so the two come in that order.
        for (const std::vector<Seen>& seen : {Step(), Step()}) {
            ASSERT_EQ(seen.size(), size_t(kCount)) << c.change;
            for (int n = 0; n < kCount; ++n) {
                EXPECT_EQ(seen[size_t(n)].identity, std::isnan(c.m12[n])) << c.change << ", element " << n;
                if (!std::isnan(c.m12[n])) {
                    EXPECT_EQ(seen[size_t(n)].m12, c.m12[n]) << c.change << ", element " << n;
                }
            }
        }
        *field = neutral;
    }
    // The last case's input was reset after its final step, so one more step is needed to see that
    // placement return to the identity.
    const std::vector<Seen> seen = Step();
    for (const Seen& s : seen)
        EXPECT_TRUE(s.identity) << "all neutral again";
}

// An element the merge of its layer moves to another layer is placed by the
// offset of the layer it is on now, from the first step after the move.
TEST_F(SequenceWalk, AMovedElementIsPlacedByItsNewLayer)
{
    CLayer* target = m_room.CreateLayer(5, "offset");
    target->xOffset = 7.0f;
    // Both layers are marked as managed ahead of the depth change, which is meant to merge them.
    // The assertion on the element's layer below confirms that it did.
    target->managed = true;
    m_layer->managed = true;
    // Two steps at offset 0 let the walk keep an identity placement for each element, which the
    // move then has to replace.
    ASSERT_EQ(Step().size(), size_t(kCount));
    for (const Seen& s : Step())
        EXPECT_TRUE(s.identity);
    // Changes the depth to that of the target layer. The elements' own fields are not written by
    // the test, so only the layer they now belong to accounts for the new offset of 7.
    m_room.ChangeLayerDepth(m_layer, 5, true);
    ASSERT_EQ(m_elements[1]->layer, target);
    for (const std::vector<Seen>& seen : {Step(), Step()}) {
        ASSERT_EQ(seen.size(), size_t(kCount));
        for (const Seen& s : seen)
            EXPECT_EQ(s.m12, 7.0f);
    }
}

}  // namespace
