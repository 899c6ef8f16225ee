// Track evaluation on trees built in code: values and transforms down the
// tree, parameter kinds, keyframe lookup, texts, particles, owned instances,
// nested sequences, and audio tracks with their bus and effects.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
// Filled by the error hook set in SetUp, so an expected error can be compared by its exact text
// and its count.
std::vector<std::string> g_errors;
// Voices count up from 100 and particle systems from 1. SetUp resets both, so a test can name the
// first voice as 100 and the one after a restart as 101.
int32_t g_nextVoice = 100;
int32_t g_nextSystem = 1;
// Stand-in buses and effects: plain objects, a bus's state beside it.
struct FakeBus {
    // The object the evaluator sees as the bus. Bus() searches by this pointer to get from it to
    // the state below.
    ZRObjectBase* object;
    // Eight slots, the number the error messages in GainAndEffectSlots give as the limit for one
    // audio track.
    ZRObjectBase* slots[8] = {};
    double params[2] = {0.0, 1.0};
};
// Owns the FakeBus records. TearDown deletes them after the sequences have been freed.
std::vector<FakeBus*> g_buses;

std::string Num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
// Returns null for an object that busCreate did not make. The callbacks below use the result
// without a check, so they work only with buses from this table.
FakeBus* Bus(ZRObjectBase* b)
{
    for (FakeBus* f : g_buses)
        if (f->object == b)
            return f;
    return nullptr;
}

// The entries are lambdas without captures, since the table holds plain function pointers, so
// their state has to sit at namespace scope. The ones that write to g_calls are those whose calls
// and order the tests check.
const SequenceAudioService kAudio = {
    .soundStop = [](int32_t v) { g_calls.push_back("stop " + Num(v)); },
    .emitterExists = [](int32_t e) -> int32_t { return e >= 0 ? 1 : 0; },
    .emitterFree = [](int32_t e) { g_calls.push_back("free " + Num(e)); },
    .soundIsPaused = nullptr,
    .soundPause = nullptr,
    .soundResume = nullptr,
    .emitterGetBus = [](int32_t) -> ZRObjectBase* { return nullptr; },
    .busGetMain = []() -> ZRObjectBase* { return nullptr; },
    .busClearEmitters = [](ZRObjectBase*) { g_calls.push_back("clear bus"); },
    .emitterCreate = []() -> int32_t { return 7; },
    .emitterSetBus = [](int32_t e, ZRObjectBase*) { g_calls.push_back("route " + Num(e)); },
    .emitterSetGain = [](int32_t, double g, int32_t) { g_calls.push_back("gain " + Num(g)); },
    .emitterSetPitch = nullptr,
    .emitterSetFalloff = nullptr,
    .emitterSetPosition = nullptr,
    .soundPlay =
        [](const SequenceSoundRequest* r) {
            // Gives a line such as "play 5 at 0.0666667", with " loop" at the end for a looping
            // request. Tests that only ask whether a sound started compare the beginning of the
            // line.
            g_calls.push_back("play " + Num(r->sound) + " at " + Num(r->offset) + (r->loop ? " loop" : ""));
            // A negative sound gets -1 in place of a voice and does not use up a number.
            return r->sound < 0 ? -1 : g_nextVoice++;
        },
    .busCreate =
        []() -> ZRObjectBase* {
            // Only the object is given, so each bus begins with empty slots and with 0 and 1 as
            // its two parameters.
            g_buses.push_back(new FakeBus{ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT)});
            return g_buses.back()->object;
        },
    .busParamCount = [](ZRObjectBase*) -> int32_t { return 2; },
    .busGetParam = [](ZRObjectBase* b, int32_t i) { return Bus(b)->params[i]; },
    .busSetParam = [](ZRObjectBase* b, int32_t i, double v) { Bus(b)->params[i] = v; },
    .busGetEffect = [](ZRObjectBase* b, int32_t s) { return Bus(b)->slots[s]; },
    .busSetEffect = [](ZRObjectBase* b, int32_t s, ZRObjectBase* e) { Bus(b)->slots[s] = e; },
    .effectCreate =
        [](int32_t) -> ZRObjectBase* { return ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT); },
    .effectParamCount = [](ZRObjectBase*) -> int32_t { return 0; },
    .effectGetParam = nullptr,
    .effectSetParam = nullptr,
};

const SequenceParticleService kParticles = {
    .createFromAsset =
        [](int32_t asset) {
            // Logs the id before it is counted up, so the number in the text is the one the caller
            // receives.
            g_calls.push_back("make system " + Num(g_nextSystem) + " of " + Num(asset));
            return g_nextSystem++;
        },
    .destroy = [](int32_t id) { g_calls.push_back("destroy system " + Num(id)); },
    .setMatrix = nullptr,
    .restartEmitters = nullptr,
    .update = [](int32_t id) { g_calls.push_back("update system " + Num(id)); },
};

// The name is set before SetSubTypeFromName, which derives the parameter kind from it. The track
// is not attached to anything yet; Top and Param do that.
CSequenceBaseTrack* Track(int32_t type, const char* name = "")
{
    CSequenceBaseTrack* t = SequenceTrack_New(type);
    t->name = name;
    t->SetSubTypeFromName();
    return t;
}

// A keyframe of one key per channel; the keys made by the caller.
CKeyframe* AddKeyframe(CSequenceBaseTrack* t, float frame, float length, std::vector<CTrackKeyBase*> keys,
                       bool stretch = false)
{
    // The position of a key in the vector becomes its channel: {x, y} puts x on channel 0 and y on
    // channel 1.
    KeyframeChannelMap map(1);
    for (size_t c = 0; c < keys.size(); ++c) {
        keys[c]->channel = int32_t(c);
        map.Insert(int32_t(c), keys[c]);
    }
    CKeyFrameStore* store = t->GetKeyframeStore();
    EXPECT_TRUE(store->AddKeyframe(frame, length, stretch, false, map));
    // AddKeyframe on the store only reports success, so the new keyframe is looked up by its start
    // frame. Null means that no keyframe starts there.
    for (CKeyframe* k : store->Keyframes())
        if (k->frame == frame)
            return k;
    return nullptr;
}

CRealTrackKey* Real(float v)
{
    auto* k = new CRealTrackKey();
    k->value = v;
    return k;
}
CColorTrackKey* Colour(uint32_t c)
{
    auto* k = new CColorTrackKey();
    k->colour = int32_t(c);
    return k;
}

// A parameter sub-track holding constant channel values from frame 0.
CSequenceBaseTrack* Param(CSequenceBaseTrack* parent, const char* name, std::vector<float> values,
                          bool firstOnly = false)
{
    // The length of 1000 covers every head position the tests use, so the value holds throughout.
    // Two parameters of the same kind under one parent compete in the order they were attached,
    // which ParameterKindsAndFirstOnlyTracks relies on.
    CSequenceBaseTrack* p = Track(SEQUENCE_TRACK_REAL, name);
    p->firstOnly = firstOnly;
    std::vector<CTrackKeyBase*> keys;
    for (float v : values)
        keys.push_back(Real(v));
    AddKeyframe(p, 0.0f, 1000.0f, keys);
    Sequence_AttachSubTrack(parent, p, true);
    return p;
}
CSequenceBaseTrack* ColourParam(CSequenceBaseTrack* parent, const char* name, uint32_t colour)
{
    CSequenceBaseTrack* p = Track(SEQUENCE_TRACK_COLOR, name);
    AddKeyframe(p, 0.0f, 1000.0f, {Colour(colour)});
    Sequence_AttachSubTrack(parent, p, true);
    return p;
}

// Builds track trees in code and evaluates them directly, without a room. Top adds a track to the
// sequence, Param hangs values under it, Evaluate runs one step at a chosen head, and Root gives
// the resulting nodes. The playing instance is made on first use and kept for the whole test.
class SequenceEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_calls.clear();
        g_errors.clear();
        g_nextVoice = 100;
        g_nextSystem = 1;
        Sequence_SetAudioService(&kAudio);
        Sequence_SetParticleService(&kParticles);
        m_oldHook = Error_SetHook([](const char* text) { g_errors.push_back(text); });
        // At 30 frames a second, a sequence with a playback speed of 30 moves one frame per step,
        // which keeps the expected values below simple.
        g_MainFrameClock.SetFps(30.0);
        m_sequence = SequenceManager::CreateSequence();
        m_sequence->length = 60.0f;
        m_sequence->loopMode = 1;
    }
    void TearDown() override
    {
        Error_SetHook(m_oldHook);
        Sequence_SetAudioService(nullptr);
        Sequence_SetParticleService(nullptr);
        SequenceManager::FreeAll();
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
        for (FakeBus* b : g_buses)
            delete b;
        g_buses.clear();
    }
    // Starts the element on the first call and returns the same instance afterwards. Tests that
    // rebuild their tracks keep this instance, so they have to clear evalRoot and the maps that
    // hold entries for the old tracks.
    CSequenceInstance* Playing()
    {
        if (!m_instance) {
            m_element.sequence = m_sequence->index;
            // EXPECT and not ASSERT, because an ASSERT returns without a value and can't be used
            // in a function that returns a pointer.
            EXPECT_TRUE(SequenceInstance_StartElement(&m_element));
            m_instance = SequenceManager::GetInstance(m_element.sequenceInstanceId);
        }
        return m_instance;
    }
    // One evaluation of the sequence's tracks at the head, identity element.
    void Evaluate(float head, float previous, bool force = false, float direction = 1.0f)
    {
        CSequenceInstance* i = Playing();
        // The head goes both into the instance and into the call below, so that code reading
        // either one sees the same step.
        i->headPosition = head;
        i->lastHeadPosition = previous;
        i->headDirection = direction;
        Matrix44 m;
        Matrix_BuildIdentity(&m);
        if (m_start)
            m = *m_start;
        // The sequence is on the active path while its tracks run, which is how a nested reference
        // back to it is recognised. The depth check afterwards shows that nested pushes were
        // undone as well.
        Sequence_PushActive(m_sequence);
        Sequence_EvaluateTracks(&m_element, m_sequence, i, &i->evalRoot, i, &m, nullptr, m_sequence->firstTrack,
                                head, previous, direction, force);
        Sequence_PopActive();
        EXPECT_EQ(Sequence_ActiveDepth(), 0);
    }
    CSequenceBaseTrack* Top(int32_t type, const char* name = "")
    {
        CSequenceBaseTrack* t = Track(type, name);
        Sequence_AttachTrackToParent(m_sequence, t, true);
        return t;
    }
    // The node of the first evaluated top-level track. Others follow through next, and sub-tracks
    // hang under firstChild. It is null before the first evaluation.
    TrackEvalNode* Root() { return Playing()->evalRoot; }

    CSequence* m_sequence = nullptr;
    CSequenceInstance* m_instance = nullptr;
    CLayerSequenceElement m_element;
    // Points to a matrix owned by the test, which has to stay alive for each Evaluate that uses
    // it.
    const Matrix44* m_start = nullptr;  // the element's transform; identity when null
    ErrorHook m_oldHook = nullptr;
};

TEST_F(SequenceEval, ValuesAndTransformsCombineDownTheTree)
{
    CSequenceBaseTrack* group = Top(SEQUENCE_TRACK_GROUP);
    Param(group, "position", {100.0f, 50.0f});
    ColourParam(group, "blend_multiply", 0xFF808080u);
    Param(group, "image_index", {2.0f});
    CSequenceBaseTrack* child = Track(SEQUENCE_TRACK_GRAPHIC);
    Sequence_AttachSubTrack(group, child, true);
    CSequenceBaseTrack* position = Param(child, "Position", {10.0f, 0.0f});  // any letter case
    ColourParam(child, "image_blend", 0xFFFF80FFu);
    Param(child, "image_index", {3.0f});
    CSequenceBaseTrack* plain = Track(SEQUENCE_TRACK_GRAPHIC);  // no colour of its own
    Sequence_AttachSubTrack(group, plain, true);
    Evaluate(1.0f, 0.0f);

    TrackEvalNode* g = Root();
    ASSERT_NE(g, nullptr);
    TrackEvalNode* c = g->firstChild;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->parentNode, g);
    Matrix44 world;
    // The node matrices are local, so the child's has to be multiplied by its parent's to get a
    // place in the world: 10 + 100 = 110 across and 0 + 50 = 50 down.
    Matrix_Multiply(&world, *reinterpret_cast<Matrix44*>(c->values.matrix),
                    *reinterpret_cast<Matrix44*>(g->values.matrix));
    EXPECT_FLOAT_EQ(world.m[12], 110.0f);
    EXPECT_FLOAT_EQ(world.m[13], 50.0f);
    // The byte 0x80 is 128 / 255, about 0.502. The group has it in its three colour channels and
    // the child in the middle one only, so the products are 0.502, 0.252, 0.502 and an alpha of 1.
    // Unlike the matrices, these node values already include the parent.
    const float half = 128.0f / 255.0f;
    const float expected[4] = {half * 1.0f, half * half, half * 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(c->values.multiply[k], expected[k], 1e-6) << k;
        // The second child has no colour track and has to come out with exactly the group's
        // values.
        EXPECT_NEAR(c->next->values.multiply[k], g->values.multiply[k], 1e-6) << k;
    }
    // Image indices add up down the tree, 2 + 3, where colours multiply.
    EXPECT_FLOAT_EQ(c->values.imageIndex, 5.0f);
    EXPECT_EQ(position->subType, 14);
}

TEST_F(SequenceEval, ParameterKindsAndFirstOnlyTracks)
{
    struct Case {
        const char* what;
        bool firstOnly;
        float expect;
    } cases[] = {{"the later of two wins", false, 20.0f}, {"the first of two first-only ones", true, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_GRAPHIC);
        Param(t, "rotation", {10.0f}, c.firstOnly);
        Param(t, "image_angle", {20.0f}, c.firstOnly);
        // Forced, because the second case evaluates at the same head as the first and could
        // otherwise keep old values.
        Evaluate(1.0f, 0.0f, true);
        TrackEvalNode* n = Root();
        // The track of the first case stays in the sequence, so the node of the current case is
        // the last in the list.
        while (n->next)
            n = n->next;
        EXPECT_FLOAT_EQ(n->values.rotation, c.expect);
    }
    // Names: case folded, unknown or empty names give 0.
    struct Name {
        const char* name;
        int32_t kind;
    } names[] = {{"GAIN", 5},  {"frame_size", 20}, {"audioEffect_tremolo", 45}, {"textEffect_shadowColour", 33},
                 {"blend", 0}, {"", 0}};
    for (const Name& n : names) {
        CSequenceBaseTrack* t = Track(SEQUENCE_TRACK_REAL, n.name);
        EXPECT_EQ(t->subType, n.kind) << n.name;
    }
}

TEST_F(SequenceEval, KeyframeAtATime)
{
    CSequenceBaseTrack* t = Track(SEQUENCE_TRACK_GRAPHIC);
    // A stretched keyframe of length 0 lasts until the next one starts: this one covers 10 up to
    // but not including 20. The last one has no successor, so it is still found at 5000.
    AddKeyframe(t, 10.0f, 0.0f, {new CGraphicTrackKey()}, true);
    AddKeyframe(t, 20.0f, 0.0f, {new CGraphicTrackKey()}, true);
    CKeyFrameStore* s = t->GetKeyframeStore();
    struct Case {
        float t;
        int32_t expect;
    } cases[] = {{9.99f, -1}, {10.0f, 0}, {19.99f, 0}, {20.0f, 1}, {5000.0f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(s->FindKeyframeAt(c.t, 60.0f), c.expect) << c.t;
    // A plain keyframe ending at the length holds the length too.
    CSequenceBaseTrack* u = Track(SEQUENCE_TRACK_GRAPHIC);
    AddKeyframe(u, 50.0f, 10.0f, {new CGraphicTrackKey()});
    EXPECT_EQ(u->GetKeyframeStore()->FindKeyframeAt(60.0f, 60.0f), 0);
    // With a length of 70 the keyframe's end at 60 is an ordinary end, which is not part of it.
    // Only an end at the sequence's own length counts as inside.
    EXPECT_EQ(u->GetKeyframeStore()->FindKeyframeAt(60.0f, 70.0f), -1);
}

TEST_F(SequenceEval, NodesSkipWorkWhileTheHeadStandsAndDisabledTracksAreSkipped)
{
    CSequenceBaseTrack* off = Top(SEQUENCE_TRACK_GRAPHIC);
    // The disabled track comes first, so if it made a node, Root would be that node and not the
    // one for t.
    off->AddTag(new TagDisable());
    CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_GRAPHIC);
    CSequenceBaseTrack* x = Param(t, "position", {5.0f, 0.0f});
    Evaluate(1.0f, 0.0f);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->track, t);
    EXPECT_EQ(Root()->next, nullptr);
    // The key is written directly, behind the evaluator, to show when values are read again. With
    // head and previous head both at 1 the node keeps 5; the forced evaluation picks up 9.
    static_cast<CRealTrackKey*>(x->GetKeyframeStore()->Keyframes()[0]->KeyAt(0))->value = 9.0f;
    x->GetKeyframeStore()->Keyframes()[0]->UpdateMax();
    Evaluate(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Root()->values.x, 5.0f);
    Evaluate(1.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(Root()->values.x, 9.0f);
}

TEST_F(SequenceEval, ChannelsInterpolateAndIntegrate)
{
    CSequenceBaseTrack* parent = Track(SEQUENCE_TRACK_GROUP);
    CSequenceBaseTrack* p = Track(SEQUENCE_TRACK_REAL, "image_speed");
    AddKeyframe(p, 0.0f, 10.0f, {Real(0.0f)});
    AddKeyframe(p, 10.0f, 10.0f, {Real(10.0f)});
    Sequence_AttachSubTrack(parent, p, true);
    auto* real = static_cast<CSequenceRealTrack*>(p);
    double v = 0.0;
    ASSERT_TRUE(p->EvaluateResolved(0, 5.0f, 60.0f, &v));
    // Frame 5 lies in the first keyframe, whose value is 0. The second keyframe with its 10 has no
    // influence yet.
    EXPECT_DOUBLE_EQ(v, 0.0);  // stepped
    // Each keyframe holds its value over its length, then steps.
    real->interpolation = 1;
    ASSERT_TRUE(p->EvaluateResolved(0, 5.0f, 60.0f, &v));
    EXPECT_DOUBLE_EQ(v, 0.0);
    ASSERT_TRUE(p->EvaluateResolved(0, 15.0f, 60.0f, &v));
    EXPECT_DOUBLE_EQ(v, 10.0);
    EXPECT_FALSE(p->EvaluateResolved(1, 5.0f, 60.0f, &v));  // no such channel
    float area = 0.0f;
    // The first keyframe adds 0 x 10 and the second 10 x 10, so the area from 0 to 20 is 100.
    ASSERT_TRUE(real->IntegrateChannel(0, 0.0f, 20.0f, &area));
    EXPECT_FLOAT_EQ(area, 100.0f);
    // A linked track answers with the last one along the links.
    CSequenceBaseTrack* link = Track(SEQUENCE_TRACK_REAL, "image_speed");
    // This track has no keyframes of its own, so the 10 can only come from p, found by its track
    // id.
    link->AddTag(new TagLink(p->trackId));
    ASSERT_TRUE(link->EvaluateResolved(0, 15.0f, 60.0f, &v));
    EXPECT_DOUBLE_EQ(v, 10.0);
    p->AddTag(new TagDisable());
    EXPECT_FALSE(p->EvaluateResolved(0, 5.0f, 60.0f, &v));
}

TEST_F(SequenceEval, TextOriginFromTheMeasuredText)
{
    // A fixed size of 100 by 20 for any text, so the expected origins don't depend on a font.
    SequenceEval_SetTextMeasure([](const char*, int32_t, float, float, float, float* w, float* h) {
        *w = 100.0f;
        *h = 20.0f;
    });
    for (int32_t origin : {4, 0}) {
        SCOPED_TRACE(origin);
        CSequence* s = m_sequence;
        // Each case builds its tracks anew. evalRoot is cleared below for the same reason: its
        // nodes refer to the tracks of the case before.
        s->firstTrack = s->lastTrack = nullptr;
        CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_TEXT);
        auto* key = new CTextTrackKey();
        key->text = "hello";
        key->origin = origin;
        AddKeyframe(t, 0.0f, 60.0f, {key});
        Param(t, "texteffect_thickness", {2.0f});
        Playing()->evalRoot = nullptr;
        Evaluate(1.0f, 0.0f);
        // Origin 4 gives the middle of the measured text, 50 across and 10 down. Origin 0 gives
        // its corner, 0 and 0.
        EXPECT_FLOAT_EQ(Root()->values.originX, origin == 4 ? 50.0f : 0.0f);
        EXPECT_FLOAT_EQ(Root()->values.originY, origin == 4 ? 10.0f : 0.0f);
        EXPECT_TRUE(Root()->values.textEffects->effectsEnabled);
    }
    SequenceEval_SetTextMeasure(nullptr);
}

TEST_F(SequenceEval, AParticleKeyChangeSwapsTheSystemInOneStep)
{
    CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_PARTICLE);
    auto* a = new CParticleTrackKey();
    a->particleSystemIndex = 3;
    auto* b = new CParticleTrackKey();
    b->particleSystemIndex = 4;
    AddKeyframe(t, 0.0f, 10.0f, {a});
    AddKeyframe(t, 10.0f, 10.0f, {b});
    Evaluate(5.0f, 4.0f);
    EXPECT_EQ(Root()->values.particleSystem, 1);
    // Still inside the first keyframe, so system 1 stays. Its calls are cleared before the step
    // that crosses frame 10.
    Evaluate(6.0f, 5.0f);
    g_calls.clear();
    Evaluate(11.0f, 6.0f);
    // The order is part of the check: the old system is destroyed before the new one is made, and
    // the new one is updated in the same step, so no step passes without a current system.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy system 1", "make system 2 of 4", "update system 2"}));
    EXPECT_EQ(Root()->values.particleSystem, 2);
    g_calls.clear();
    // The second keyframe ends at 20, so nothing covers 25. The node then has to give -1 and not
    // the id of a destroyed system.
    Evaluate(25.0f, 11.0f);  // no keyframe: the system goes
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy system 2"}));
    EXPECT_EQ(Root()->values.particleSystem, -1);
}

// Adds two instances with the ids 300001 and 300002 for an instance track to drive. They exist
// before the sequence runs, and Build connects them to its keyframes.
class SequenceInstances : public SequenceEval {
protected:
    void SetUp() override
    {
        SequenceEval::SetUp();
        Object_FreeAll();
        CObject* object = Object_Add("obj_seq_eval");
        for (int32_t n = 0; n < 2; ++n) {
            m_driven[n] = new CInstance(0, 0, 300001 + n, object->m_index, true);
            InstanceMap_Add(m_driven[n]);
        }
    }
    void TearDown() override
    {
        // The instances go first, while the objects they were made from and the sequence instance
        // they point to still exist.
        InstanceMap_FreeAll();
        Object_FreeAll();
        SequenceEval::TearDown();
    }
    // An instance track with a keyframe per instance, at 0 and 10, under a
    // group with the given scale; with `position`, a position track under
    // it and a scale track on the group. The instance map filled by hand.
    CSequenceBaseTrack* Build(float scaleX, float scaleY, bool position = true)
    {
        CSequenceBaseTrack* group = Top(SEQUENCE_TRACK_GROUP);
        // The scale track is left out when the test asks for no position and a scale of 1, because
        // even a track holding 1 sets a value bit and would make the instance take the node's
        // scale.
        if (position || scaleX != 1.0f || scaleY != 1.0f)
            Param(group, "scale", {scaleX, scaleY});
        CSequenceBaseTrack* t = Track(SEQUENCE_TRACK_INSTANCE);
        Sequence_AttachSubTrack(group, t, true);
        if (position)
            Param(t, "position", {30.0f, 40.0f});
        for (int32_t n = 0; n < 2; ++n) {
            // Instance n belongs to the keyframe from 10n to 10n + 10: the first one covers 0 to
            // 10 and the second 10 to 20.
            CKeyframe* k = AddKeyframe(t, 10.0f * float(n), 10.0f, {new CInstanceTrackKey()});
            // The map key is the whole path from the sequence down to the track key, in this
            // order. It is made of addresses, so entries from an earlier Build do not fit a new
            // tree, and tests that build again clear the map.
            void* path[] = {m_sequence, group, t, k, k->KeyAt(0)};
            IdList list = IdList::Copy(const_cast<const void* const*>(path), 5);
            Playing()->instanceMap.Insert(list, {300001 + n, false});
            list.Free();
        }
        return t;
    }
    CInstance* m_driven[2] = {};
};

TEST_F(SequenceInstances, TheCurrentKeyframesInstanceIsShownAndPlaced)
{
    CSequenceBaseTrack* t = Build(1.0f, 1.0f);
    Param(t, "rotation", {0.0f});
    // The second instance starts visible so that the evaluation has to hide it. Without this the
    // check below would pass even if nothing touched it.
    m_driven[1]->m_Instflags |= INSTANCE_FLAG_VISIBLE;
    Evaluate(5.0f, 4.0f);
    CInstance* shown = m_driven[0];
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(m_driven[1]->IsVisible());
    // Both instances are marked as driven, including the hidden one whose keyframe is not current.
    for (CInstance* d : m_driven) {
        EXPECT_EQ(d->m_Instflags & (INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD),
                  INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD);
        EXPECT_EQ(d->sequenceInstance, Playing());
    }
    EXPECT_FLOAT_EQ(shown->i_x, 30.0f);
    EXPECT_FLOAT_EQ(shown->i_y, 40.0f);
    EXPECT_EQ(Root()->firstChild->values.instanceId, 300001);
    // The element's blend colour tints it; its alpha and the node's multiply it.
    m_element.blend = 0xFF0000FFu;  // red
    m_element.alpha = 0.5f;
    Evaluate(6.0f, 5.0f);
    // The instance gets the lower 24 bits of the element's blend, without the alpha byte. Its
    // alpha comes from the element's 0.5 times the node's 1.
    EXPECT_EQ(shown->i_imageblend, 0x0000FFu);
    EXPECT_FLOAT_EQ(shown->i_imagealpha, 0.5f);
}

TEST_F(SequenceInstances, MirroredTransforms)
{
    struct Case {
        float sx, sy;
        float angle, xscale, yscale;
    } cases[] = {
        {1.0f, -1.0f, 0.0f, 1.0f, -1.0f},      // the angle matches the node: y scale negated
        {-1.0f, 1.0f, -360.0f, -1.0f, 1.0f},  // turned by -180, x scale negated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sx);
        // A new tree for each case, on the same playing instance. The instance map and the nodes
        // are cleared too, because both refer to the old tracks.
        m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
        Playing()->instanceMap.Clear();
        Playing()->evalRoot = nullptr;
        CSequenceBaseTrack* t = Build(c.sx, c.sy);
        // Neutral values, but the tracks have to exist: without a rotation and a scale track the
        // instance would not take angle and scale from the transform at all.
        Param(t, "rotation", {0.0f});
        Param(t, "scale", {1.0f, 1.0f});
        Evaluate(5.0f, 4.0f);
        EXPECT_NEAR(m_driven[0]->i_imageangle, c.angle, 1e-3);
        EXPECT_FLOAT_EQ(m_driven[0]->i_imagescalex, c.xscale);
        EXPECT_FLOAT_EQ(m_driven[0]->i_imagescaley, c.yscale);
    }
}

// What the instance takes beyond showing: position, angle and scale only
// under a value bit of the node, a pending bit of the element, flag
// 0x2000000 or a layer offset (position).
TEST_F(SequenceInstances, ValueAndPendingBitsChooseWhatTheInstanceTakes)
{
    Matrix44 start;
    Matrix_BuildIdentity(&start);
    // The element's transform differs from the instance's own values in position, scale and angle,
    // so each of the three shows separately whether it was taken.
    Sequence_ApplyNodeTransform(&start, 30.0f, 40.0f, 2.0f, 2.0f, 90.0f, 0.0f, 0.0f);
    m_start = &start;
    CLayer shifted;
    // The offset only makes the instance take its position. The expected x is still 30 and not 35.
    shifted.xOffset = 5.0f;
    struct Case {
        const char* what;
        const char* param;  // a parameter track on the instance track, or null
        uint32_t flags;
        uint64_t pending;
        bool layerOffset;
        // What the instance is expected to take from the element's transform. In the other
        // respects it keeps the values set before the evaluation.
        bool placed, turned, scaled;
    } cases[] = {
        {"nothing set", nullptr, 0, 0, false, false, false, false},
        {"flag 0x2000000", nullptr, 0x2000000, 0, false, true, false, false},
        {"pending position", nullptr, 0, uint64_t(1) << 14, false, true, false, false},
        {"a layer offset", nullptr, 0, 0, true, true, false, false},
        {"pending rotation", nullptr, 0, uint64_t(1) << 8, false, false, true, false},
        {"pending scale", nullptr, 0, uint64_t(1) << 15, false, false, false, true},
        {"a rotation track", "rotation", 0, 0, false, false, true, false},
        {"a scale track", "scale", 0, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
        Playing()->instanceMap.Clear();
        Playing()->evalRoot = nullptr;
        CSequenceBaseTrack* t = Build(1.0f, 1.0f, false);
        // The first letter tells the two parameters apart: rotation has one channel, scale has
        // two.
        if (c.param)
            Param(t, c.param, c.param[0] == 'r' ? std::vector<float>{0.0f} : std::vector<float>{1.0f, 1.0f});
        CInstance* d = m_driven[0];
        // Starting values that differ from the element's 30, 40, 90 degrees and scale 2. They also
        // undo what the case before left on the instance.
        d->SetPosition(1.0f, 2.0f);
        d->SetImageAngle(0.0f);
        d->SetImageXScale(1.0f);
        d->SetImageYScale(1.0f);
        // The flag is cleared before the case's own is added, so the second case does not leave it
        // set for the ones after it.
        d->m_Instflags = (d->m_Instflags & ~0x2000000u) | c.flags;
        m_element.changedFlags = c.pending;
        m_element.layer = c.layerOffset ? &shifted : nullptr;
        Evaluate(5.0f, 4.0f);
        EXPECT_TRUE(d->IsVisible());
        EXPECT_FLOAT_EQ(d->i_x, c.placed ? 30.0f : 1.0f);
        EXPECT_FLOAT_EQ(d->i_y, c.placed ? 40.0f : 2.0f);
        EXPECT_NEAR(d->i_imageangle, c.turned ? 90.0f : 0.0f, 1e-4);
        EXPECT_FLOAT_EQ(d->i_imagescalex, c.scaled ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(d->i_imagescaley, c.scaled ? 2.0f : 1.0f);
    }
    // The layer is a local of this test, while the element belongs to the fixture and outlives it.
    m_element.layer = nullptr;
    m_element.changedFlags = 0;
}

// Image speed without an image index: the instance's sprite plays its own
// sequence at the integrated frame, scaled by the two playback speeds and
// wrapped by the sprite sequence's loop mode.
TEST_F(SequenceInstances, TheImageIndexFollowsTheIntegratedFrame)
{
    const int32_t index = Sprite_AddEmpty(nullptr);
    CSprite* sprite = Sprite_Get(index);
    auto* own = new CSequence();  // the sprite's, freed with the table
    own->length = 8.0f;
    own->loopMode = 1;
    sprite->sequence = own;
    CSequenceBaseTrack* frames = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    Sequence_AttachTrackToParent(own, frames, true);
    // Two keyframes of four frames each fill the length of 8: image 0 from frame 0 and image 2
    // from frame 4.
    for (auto [frame, image] : {std::pair{0.0f, 0}, std::pair{4.0f, 2}}) {
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(SEQUENCE_TRACK_SPRITE_FRAMES));
        key->imageIndex = image;
        KeyframeChannelMap channels(1);
        channels.Insert(0, key);
        ASSERT_TRUE(frames->GetKeyframeStore()->AddKeyframe(frame, 4.0f, false, false, channels));
    }
    m_sequence->playbackSpeed = 30.0f;
    struct Case {
        const char* what;
        float head;
        float ownSpeed;
        int32_t ownSpeedType;
        bool imageIndexTrack;
        // Frame 5 is a quarter into the second keyframe, so the index is 2.25. At half speed the
        // frame is 2.5, which is 2.5 / 4 of the way from image 0 to image 2, so 1.25. Head 9 wraps
        // to frame 1 in a length of 8, a quarter of the way to image 2, so 0.5.
        float image;
    } cases[] = {
        {"same speeds", 5.0f, 30.0f, 0, false, 2.25f},
        {"half speed", 5.0f, 15.0f, 0, false, 1.25f},
        {"per game frame", 5.0f, 0.5f, 1, false, 1.25f},  // 5 x 0.5 x 30 / 30 = 2.5
        {"wrapped", 9.0f, 30.0f, 0, false, 0.5f},
        {"an image index track wins", 5.0f, 30.0f, 0, true, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own->playbackSpeed = c.ownSpeed;
        own->playbackSpeedType = c.ownSpeedType;
        m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
        Playing()->instanceMap.Clear();
        Playing()->evalRoot = nullptr;
        CSequenceBaseTrack* t = Build(1.0f, 1.0f, false);
        Param(t, "image_speed", {1.0f});
        if (c.imageIndexTrack)
            Param(t, "image_index", {3.0f});
        m_driven[0]->i_spriteindex = index;
        // A value that no case expects, so an index that was never written shows as a failure.
        m_driven[0]->i_imageindex = -7.0f;
        Evaluate(c.head, c.head - 1.0f);
        EXPECT_FLOAT_EQ(m_driven[0]->i_imagespeed, 1.0f);
        EXPECT_FLOAT_EQ(m_driven[0]->i_imageindex, c.image);
    }
    // The instances let go of the sprite before the table and the sprite's sequence are freed,
    // since they are cleaned up only later in TearDown.
    for (CInstance* d : m_driven)
        d->i_spriteindex = -1;
    Sprite_FreeTable();
}

TEST_F(SequenceEval, NestedSequencesKeepTheirOwnVoicesAndDoNotNestThemselves)
{
    CSequence* inner = SequenceManager::CreateSequence();
    inner->length = 30.0f;
    CSequenceBaseTrack* audio = Track(SEQUENCE_TRACK_AUDIO);
    Sequence_AttachTrackToParent(inner, audio, true);
    auto* sound = new CAudioTrackKey();
    sound->soundIndex = 9;
    AddKeyframe(audio, 0.0f, 30.0f, {sound});
    // The outer sequence nests the inner one twice; the inner one nests the
    // outer one, which must not run inside itself.
    for (int n = 0; n < 2; ++n) {
        // Both tracks point to the same inner sequence, and therefore to the same audio key. The
        // voices have to be told apart by the path that leads to the key.
        CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_SEQUENCE);
        auto* key = new CSequenceTrackKey();
        key->sequenceIndex = inner->index;
        AddKeyframe(t, 0.0f, 60.0f, {key});
    }
    CSequenceBaseTrack* back = Track(SEQUENCE_TRACK_SEQUENCE);
    Sequence_AttachTrackToParent(inner, back, true);
    auto* self = new CSequenceTrackKey();
    self->sequenceIndex = m_sequence->index;
    AddKeyframe(back, 0.0f, 30.0f, {self});

    CSequenceInstance* i = Playing();
    // The walk over the tracks needs the outer sequence on the active path, just as Evaluate does,
    // because the inner sequence refers back to it.
    Sequence_PushActive(m_sequence);
    SequenceInstance_CreateAudioEmitters(i, m_sequence->firstTrack);
    Sequence_PopActive();
    // One audio key reached along two paths gives two entries, so each nesting can hold a voice of
    // its own.
    EXPECT_EQ(i->audioMap.Count(), 2);
    Evaluate(1.0f, 0.0f);
    // rfind with position 0 only looks at the start of the string, so this counts the lines that
    // begin with "play 9", one for each nesting.
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("play 9", 0) == 0; }),
              2);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->values.sequence, inner);
    EXPECT_EQ(Root()->values.sequenceIndex, inner->index);
    // The nested keyframe back to the outer sequence made a node but no
    // deeper tree.
    ASSERT_NE(Root()->firstChild, nullptr);
    // The children of the first nested node follow the inner sequence's tracks: the audio track
    // first, then the track leading back. The second one exists but has no children.
    ASSERT_NE(Root()->firstChild->next, nullptr);
    EXPECT_EQ(Root()->firstChild->next->firstChild, nullptr);
}

// A graphic track showing a sprite that plays its own sequence: each of
// that sequence's messages is gathered once each time the sprite's frames
// pass it, as the outer head moves on and the sprite's sequence loops.
TEST_F(SequenceEval, GraphicTracksGatherTheirSpritesMessagesOncePerLap)
{
    const int32_t index = Sprite_AddEmpty(nullptr);
    CSprite* sprite = Sprite_Get(index);
    sprite->frameCount = 4;
    auto* own = new CSequence();  // the sprite's, freed with the table
    own->length = 4.0f;
    own->loopMode = 1;
    own->playbackSpeedType = 0;
    sprite->sequence = own;
    CKeyframe* messages[2] = {};
    for (int n = 0; n < 2; ++n) {
        KeyframeChannelMap map(1);
        auto* key = new CMessageEventKey();
        key->channel = 0;
        key->messages = {n ? "b" : "a"};
        map.Insert(0, key);
        // Message "a" sits at frame 1 and "b" at frame 3. With a length of 4 they are two frames
        // apart, also across the loop.
        ASSERT_TRUE(own->messageStore->AddKeyframe(1.0f + 2.0f * float(n), 0.0f, false, false, map));
        messages[n] = own->messageStore->Keyframes()[size_t(n)];
    }
    m_sequence->playbackSpeed = 30.0f;  // a frame a step at 30 fps
    CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_GRAPHIC);
    auto* key = new CGraphicTrackKey();
    key->spriteIndex = index;
    AddKeyframe(t, 0.0f, 60.0f, {key});
    struct Case {
        float spriteSpeed;  // frames a second of the sprite's sequence
        int steps;
        // At 30 the sprite moves one frame a step, so 12 steps are 12 frames or 3 laps of 4. At 15
        // it moves half a frame, so 16 steps are 8 frames or 2 laps. Half steps also check that a
        // message is not gathered twice while the sprite is near its frame.
        int laps;
    } cases[] = {{30.0f, 12, 3}, {15.0f, 16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spriteSpeed);
        own->playbackSpeed = c.spriteSpeed;
        int met[2] = {0, 0};
        for (int step = 1; step <= c.steps; ++step) {
            // Emptied before each step, so the count below belongs to this step alone. It can't
            // pass 1, because a step covers at most one frame and the messages are two apart.
            Sequence_SpriteMessageList().Clear();
            Evaluate(float(step), float(step - 1));
            const SequenceEventMessageList& list = Sequence_SpriteMessageList();
            EXPECT_LE(list.count, 1) << step;
            for (int32_t i = 0; i < list.count; ++i) {
                EXPECT_EQ(list.entries[i].id, Playing()->index);
                // The comparison serves as the index: 0 for the message at frame 1 and 1 for the
                // one at frame 3.
                met[list.entries[i].keyframe == messages[1]] += 1;
            }
        }
        EXPECT_EQ(met[0], c.laps);
        EXPECT_EQ(met[1], c.laps);
    }
    // The entries point to keyframes of the sprite's sequence, so the list is emptied before the
    // table frees them.
    Sequence_SpriteMessageList().Clear();
    Sprite_FreeTable();
}

// A sequence nesting itself directly: the nested keyframe is not
// evaluated inside itself, so the evaluation path stays one deep.
TEST_F(SequenceEval, ASequenceNestingItselfIsNotEvaluatedInsideItself)
{
    CSequenceBaseTrack* audio = Top(SEQUENCE_TRACK_AUDIO);
    auto* sound = new CAudioTrackKey();
    sound->soundIndex = 9;
    AddKeyframe(audio, 0.0f, 60.0f, {sound});
    CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_SEQUENCE);
    auto* key = new CSequenceTrackKey();
    key->sequenceIndex = m_sequence->index;
    AddKeyframe(t, 0.0f, 60.0f, {key});
    CSequenceInstance* i = Playing();
    Sequence_PushActive(m_sequence);
    SequenceInstance_CreateAudioEmitters(i, m_sequence->firstTrack);
    Sequence_PopActive();
    // Only the audio track at the top gets an entry. A second one would mean that the walk had
    // entered the sequence again through its own keyframe.
    EXPECT_EQ(i->audioMap.Count(), 1);
    for (float head : {1.0f, 2.0f}) {
        Evaluate(head, head - 1.0f);  // checks the path is empty again
        TrackEvalNode* n = Root();
        // The audio track is in the same list, so the node is looked up by its track and not by
        // its place.
        while (n && n->track != t)
            n = n->next;
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->values.sequence, nullptr);
        EXPECT_EQ(n->firstChild, nullptr);
    }
    // One start over both evaluations: the voice carries on at the second head, and the nested
    // reference does not start another.
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("play 9", 0) == 0; }),
              1);
}

// ---- Audio ----

class SequenceAudio : public SequenceEval {
protected:
    // An audio track with one key at 30..50 playing sound 5.
    CSequenceBaseTrack* Build(int32_t mode = 0, int32_t soundIndex = 5)
    {
        // The emitters are made here because an evaluation looks for existing entries in the audio
        // map. With a sound index of -1 no entry is made, which the silent case uses.
        CSequenceBaseTrack* t = Top(SEQUENCE_TRACK_AUDIO);
        auto* key = new CAudioTrackKey();
        key->soundIndex = soundIndex;
        key->playbackMode = mode;
        AddKeyframe(t, 30.0f, 20.0f, {key});
        m_sequence->playbackSpeed = 30.0f;
        Sequence_PushActive(m_sequence);
        SequenceInstance_CreateAudioEmitters(Playing(), m_sequence->firstTrack);
        Sequence_PopActive();
        return t;
    }
    // Meant for a map with one entry: with several it returns the last one visited, and with none
    // it returns null.
    SequenceAudioEntry* Entry()
    {
        SequenceAudioEntry* found = nullptr;
        Playing()->audioMap.map.ForEach([&found](auto& e) { found = &e.value; });
        return found;
    }
};

TEST_F(SequenceAudio, VoicesStartWithTheirOffsetAndStopWhenTheHeadTurns)
{
    Build();
    Evaluate(32.0f, 29.0f);
    // The head is two frames past the start of the key at 30. At 30 frames a second the sound has
    // to begin 2 / 30 seconds in, not at its start.
    EXPECT_EQ(g_calls[0], "play 5 at " + Num(2.0 / 30.0));
    EXPECT_EQ(Entry()->voice, 100);
    EXPECT_EQ(Root()->values.voiceId, 100);
    EXPECT_EQ(Root()->values.emitterId, 7);
    g_calls.clear();
    Evaluate(33.0f, 32.0f);
    EXPECT_TRUE(std::none_of(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("play", 0) == 0; }));
    // Reversing: stopped, restarted at max(0, length - 1 + frame - head).
    g_calls.clear();
    // Backwards from frame 40 in a key of length 20 starting at 30, the offset is 20 - 1 + 30 - 40
    // = 9 frames, or 0.3 seconds. The old voice is stopped before the new one starts.
    Evaluate(40.0f, 41.0f, false, -1.0f);
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], "stop 100");
    EXPECT_EQ(g_calls[1], "play 5 at " + Num(9.0 / 30.0));
    // Leaving the keyframe stops it.
    g_calls.clear();
    // Frame 20 lies before the key. The voice to stop is 101, the one started by the turn, and the
    // entry goes back to -1.
    Evaluate(20.0f, 40.0f, false, -1.0f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop 101"}));
    EXPECT_EQ(Entry()->voice, -1);
}

TEST_F(SequenceAudio, OffsetsInSecondsForBothSpeedTypes)
{
    struct Case {
        int32_t type;
        float speed;
        // Type 0 counts frames a second, so two frames take 2 / 30 seconds. Type 1 counts frames
        // per game frame: 0.5 at 30 game frames is 15 a second, so two frames take 2 / 15.
        double offset;
    } cases[] = {{0, 30.0f, 2.0 / 30.0}, {1, 0.5f, 2.0 / 0.5 / 30.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
        Playing()->audioMap.Clear();
        Playing()->evalRoot = nullptr;
        Build();
        // Set after Build, which puts the speed back to 30.
        m_sequence->playbackSpeedType = c.type;
        m_sequence->playbackSpeed = c.speed;
        g_calls.clear();
        Evaluate(32.0f, 31.0f);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls[0], "play 5 at " + Num(c.offset));
    }
}

TEST_F(SequenceAudio, PausedFinishedOnceOnlyAndSilentKeys)
{
    Build();
    Evaluate(32.0f, 31.0f);
    Playing()->paused = true;
    g_calls.clear();
    Evaluate(33.0f, 32.0f);
    // Pausing the sequence stops the voice outright, and nothing else is called while it is
    // paused.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop 100"}));
    Playing()->paused = false;
    Playing()->finished = true;
    Evaluate(34.0f, 33.0f);
    // A finished sequence leaves the entry without a voice, so the two evaluations after it is
    // reset start the sound anew, and only once.
    EXPECT_EQ(Entry()->voice, -1);
    Playing()->finished = false;
    // A once-only key keeps its voice id after its sound ended: no restart.
    g_calls.clear();
    Evaluate(35.0f, 34.0f);
    Evaluate(36.0f, 35.0f);
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("play", 0) == 0; }),
              1);
    // A key without a sound has no entry and plays nothing.
    m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
    // The old entry is removed too. Otherwise the count below would find it and not show that a
    // key without a sound adds none.
    Playing()->audioMap.Clear();
    Playing()->evalRoot = nullptr;
    Build(1, -1);
    EXPECT_EQ(Playing()->audioMap.Count(), 0);
    g_calls.clear();
    Evaluate(32.0f, 31.0f);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SequenceAudio, GainAndEffectSlots)
{
    CSequenceBaseTrack* t = Build();
    Param(t, "gain", {0.5f});
    Playing()->volume = 0.5f;
    m_sequence->volume = 0.5f;
    std::vector<CSequenceBaseTrack*> effects;
    // One more than the eight slots of a bus, so the last effect finds no place.
    for (int n = 0; n < 9; ++n) {
        CSequenceBaseTrack* e = Track(SEQUENCE_TRACK_AUDIO_EFFECT, "audioEffect_gain");
        AddKeyframe(e, 0.0f, 100.0f, {new CAudioEffectTrackKey()});
        Sequence_AttachSubTrack(t, e, true);
        effects.push_back(e);
    }
    Evaluate(32.0f, 31.0f);
    // The track's gain, the instance's volume and the sequence's volume multiply: 0.5 x 0.5 x 0.5
    // = 0.125.
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "gain " + Num(0.125)), g_calls.end());
    const std::string push = "Failed to push effect to bus. Audio tracks cannot hold more than 8 audio effect tracks\n";
    const std::string assign =
        "Failed to assign effect to bus. Audio tracks cannot hold more than 8 audio effect tracks\n";
    EXPECT_EQ(std::count(g_errors.begin(), g_errors.end(), push), 1);
    EXPECT_EQ(std::count(g_errors.begin(), g_errors.end(), assign), 1);
    g_errors.clear();
    Evaluate(33.0f, 32.0f);
    // The first evaluation reports both failures, the push when the effect is added and the
    // assignment. Later ones only repeat the assignment, as long as the ninth track remains.
    EXPECT_EQ(g_errors, (std::vector<std::string>{assign}));
    auto* bus = Bus(static_cast<CSequenceAudioTrack*>(t)->bus);
    ASSERT_NE(bus, nullptr);
    // Slots are filled from the top down: the first effect is in slot 7 and the eighth in slot 0.
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(bus->slots[7 - s], static_cast<CSequenceAudioEffectTrack*>(effects[size_t(s)])->effect) << s;
    // Two effect tracks removed: the rest move up, the lowest slots empty.
    Sequence_DetachSubTrack(t, effects[8]);
    Sequence_DetachSubTrack(t, effects[3]);
    g_errors.clear();
    Evaluate(34.0f, 33.0f);
    EXPECT_TRUE(g_errors.empty());
    // Seven effects remain. The first three keep slots 7, 6 and 5, effect 4 moves into slot 4
    // where effect 3 was, and 5 to 7 follow in slots 3 to 1. That leaves slot 0 empty, which the
    // next checks confirm.
    EXPECT_EQ(bus->slots[4], static_cast<CSequenceAudioEffectTrack*>(effects[4])->effect);
    EXPECT_EQ(bus->slots[0], nullptr);
    EXPECT_NE(bus->slots[1], nullptr);
}

TEST_F(SequenceAudio, ABusTrackNeedsAParentTrack)
{
    CSequenceBaseTrack* orphan = Track(SEQUENCE_TRACK_AUDIO_EFFECT, "audioEffect_bus");
    CSequenceBaseTrack* holder = Top(SEQUENCE_TRACK_GROUP);
    Sequence_AttachSubTrack(holder, orphan, true);
    // Only the pointer upwards is cleared. The track is still in the holder's list, so the
    // evaluation reaches it and meets the missing parent.
    orphan->parent = nullptr;
    Evaluate(1.0f, 0.0f);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Error: eT_AudioEffect_Bus sequence track has NULL parent"}));
    // The link is put back once the error has been checked, so the tree agrees in both directions
    // again.
    orphan->parent = holder;
    // Under an audio track the bus takes the channels' values.
    m_sequence->firstTrack = m_sequence->lastTrack = nullptr;
    Playing()->evalRoot = nullptr;
    CSequenceBaseTrack* t = Build();
    CSequenceBaseTrack* busTrack = Track(SEQUENCE_TRACK_AUDIO_EFFECT, "audioEffect_bus");
    auto* k = new CAudioEffectTrackKey();
    k->value = 0.25f;
    // The second key is channel 1, so its 0.25 belongs in the bus parameter with index 1. That
    // parameter starts at 1, which makes the change visible.
    AddKeyframe(busTrack, 0.0f, 100.0f, {new CAudioEffectTrackKey(), k});
    Sequence_AttachSubTrack(t, busTrack, true);
    Evaluate(32.0f, 31.0f);
    ASSERT_NE(static_cast<CSequenceAudioTrack*>(t)->bus, nullptr);
    EXPECT_DOUBLE_EQ(Bus(static_cast<CSequenceAudioTrack*>(t)->bus)->params[1], 0.25);
}

}  // namespace
