// The sequence object family: defaults, track lists and ids, change stamps
// and the wrap helper.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sequence/Sequence_Curve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks sequences, tracks and keys as plain objects, without playing anything: their default
// values, how tracks are linked into lists, and the change counter behind the stale checks. Var
// reads a script variable by name and gives 12345 if the slot is missing, so a missing variable
// cannot pass for an expected -1. List walks the tracks of a sequence and checks the back links on
// the way. Track ids and change stamps come from running numbers shared by the process, so the
// tests compare differences, not fixed values.
double Var(ZRObjectBase* o, const char* name)
{
    const RValue* v = o->FindSlotByName(name);
    return v ? v->AsReal() : 12345.0;
}

TEST(SequenceFamily, NewObjectsHaveTheirDefaults)
{
    auto* s = new CSequence();
    EXPECT_EQ(s->loopMode, 0);
    EXPECT_EQ(s->playbackSpeed, 30.0f);
    EXPECT_EQ(s->length, 0.0f);
    EXPECT_EQ(s->volume, 1.0f);
    // The events are script variables of the object and not C++ fields, so they are read through
    // Var; each has to exist as well as hold -1.
    for (const char* name : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin",
                             "event_step_end", "event_async_system", "event_broadcast_message"})
        EXPECT_EQ(Var(s, name), -1.0) << name;
    // An ASSERT, because the lines below read through both pointers.
    ASSERT_TRUE(s->messageStore && s->momentStore);
    EXPECT_EQ(s->messageStore->KeyframeCount(), 0);
    EXPECT_EQ(s->momentStore->keyType, SEQUENCE_TRACK_MOMENT_EVENT);
    EXPECT_STREQ(s->momentStore->className, "SequenceKeyframeStore");
    EXPECT_EQ(s->firstTrack, nullptr);
    EXPECT_EQ(s->functionMap.BucketCount(), 8);
    EXPECT_STREQ(s->className, "Sequence");

    auto* i = new CSequenceInstance();
    EXPECT_EQ(i->sequenceIndex, -1);
    EXPECT_EQ(i->headDirection, 1.0f);
    EXPECT_EQ(i->speedScale, 1.0f);
    EXPECT_EQ(i->volume, 1.0f);
    EXPECT_EQ(i->elementId, -1);
    // The loop runs over the addresses of the bucket counters because the maps need not share one
    // type, while their counters do.
    for (const auto* m : {&i->audioMap.map.m_bucketCount, &i->instanceMap.map.m_bucketCount,
                          &i->particleMap.map.m_bucketCount})
        EXPECT_EQ(*m, 8);
    // This agrees with the load limit of 0.6 that the IdListMap test uses: 8 * 0.6 = 4.8, cut to
    // 4.
    EXPECT_EQ(i->audioMap.map.m_growMark, 4);
    EXPECT_EQ(i->audioMap.map.m_earlyGrowMark, 3);
    EXPECT_STREQ(i->className, "SequenceInstance");

    EXPECT_EQ((new CAnimCurveChannel())->iterations, 16);
    // As an int32_t, -1 has all bits set, so alpha and the three colours are 255: opaque white.
    EXPECT_EQ((new CColorTrackKey())->colour, -1);
    EXPECT_EQ((new CGraphicTrackKey())->channel, -1);
    EXPECT_EQ((new CMomentEventKey())->FindSlotByName("event")->AsReal(), -1.0);
    auto* k = new CKeyframe(SEQUENCE_TRACK_REAL);
    EXPECT_EQ(k->length, 0.0f);
    // The channel map of a keyframe starts with a single bucket, unlike the maps above, which
    // start with 8.
    EXPECT_EQ(k->channels.BucketCount(), 1);

    auto* n = new TrackEvalNode();
    const TrackEvalValues& v = n->values;
    EXPECT_EQ(v.lastHead, -1.0f);
    EXPECT_EQ(v.scaleX, 1.0f);
    EXPECT_EQ(v.gain, 1.0f);
    EXPECT_EQ(v.falloffRef, 100.0f);
    EXPECT_EQ(v.falloffMax, 10000.0f);
    EXPECT_EQ(v.imageSpeed, 1.0f);
    EXPECT_EQ(v.multiply[3], 1.0f);
    // The matrix starts as all zeros and not as an identity, although scaleX, gain and multiply
    // start at 1.
    for (float m : v.matrix)
        EXPECT_EQ(m, 0.0f);
    ASSERT_NE(v.textEffects, nullptr);
    EXPECT_EQ(v.textEffects->glowEnd, 32.0f);
    // Alpha 255 and no colour: opaque black.
    EXPECT_EQ(v.textEffects->outlineColour, 0xFF000000u);
}

// A moment key keeps "event" under the id the name answers now, also after
// the name was given another id (the key remembers its last look-up).
TEST(SequenceFamily, AMomentKeyFollowsTheIdOfEvent)
{
    // Creating this key makes sure that the look-up of "event" has been done and remembered before
    // the name is moved to another id.
    EXPECT_EQ(Var(new CMomentEventKey(), "event"), -1.0);
    const int32_t before = Variable_Instance_FindOrAdd("event");
    const int32_t other = Variable_Instance_FindOrAdd("event (another id)");
    Variable_AddName("event", other);
    auto* key = new CMomentEventKey();
    EXPECT_EQ(Var(key, "event"), -1.0);
    // The slot must sit under the new id and not under the old one. A key that used the remembered
    // id without checking it would fail both lines.
    EXPECT_NE(key->FindSlot(other), nullptr);
    EXPECT_EQ(key->FindSlot(before), nullptr);
    // The names are shared by the process, so the old id has to be put back for later tests. The
    // last key shows that the remembered look-up follows this change too.
    Variable_AddName("event", before);
    EXPECT_EQ(Var(new CMomentEventKey(), "event"), -1.0);
}

std::vector<CSequenceBaseTrack*> List(const CSequence* s)
{
    std::vector<CSequenceBaseTrack*> out;
    for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next) {
        // The next track must point back to t, or, if t is the last one, the sequence's lastTrack
        // must be t. An empty list skips the loop, so lastTrack is not checked then.
        EXPECT_EQ(t->next ? t->next->previous : s->lastTrack, t);
        out.push_back(t);
    }
    return out;
}

TEST(SequenceFamily, TracksLinkIntoOneListAtATime)
{
    auto* s = new CSequence();
    auto* a = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    auto* b = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    auto* t = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
    EXPECT_EQ(b->trackId, a->trackId + 1) << "ids run one per track";
    EXPECT_EQ(t->trackId, b->trackId + 1);
    // None of the tracks is attached yet: a track can be found by its id from its creation on.
    for (auto* track : {a, b, t})
        EXPECT_EQ(Sequence_FindTrackById(track->trackId), track);
    Sequence_AttachTrackToParent(s, a, true);
    Sequence_AttachTrackToParent(s, b, true);
    // The flag chooses the end of the list: true appends and false puts the track in front, which
    // gives t, a, b.
    Sequence_AttachTrackToParent(s, t, false);
    EXPECT_EQ(List(s), (std::vector<CSequenceBaseTrack*>{t, a, b}));
    // The track is already in this list. It has to be unlinked before it is appended, or it would
    // be linked twice.
    Sequence_AttachTrackToParent(s, t, true);
    EXPECT_EQ(List(s), (std::vector<CSequenceBaseTrack*>{a, b, t}));

    // Taken by another sequence: this one's ends are repaired.
    auto* other = new CSequence();
    Sequence_AttachTrackToParent(other, t, true);
    EXPECT_EQ(List(s), (std::vector<CSequenceBaseTrack*>{a, b}));
    EXPECT_EQ(List(other), (std::vector<CSequenceBaseTrack*>{t}));
    EXPECT_EQ(t->parent, other);
    Sequence_AttachSubTrack(a, t, true);
    // Becoming a sub track took t out of the other sequence, whose list is now empty.
    EXPECT_EQ(other->firstTrack, nullptr);
    EXPECT_EQ(a->firstSubTrack, t);
    Sequence_DetachTrack(s, t);  // its parent is the group: nothing happens
    EXPECT_EQ(t->parent, a);
    Sequence_DetachSubTrack(a, t);
    EXPECT_EQ(a->firstSubTrack, nullptr);
    EXPECT_EQ(t->parent, nullptr);

    // A parent of another kind is reported and the attach goes on.
    static std::vector<std::string> reports;
    reports.clear();
    // SetHook returns the previous hook. It is put back before the checks, because a failing
    // ASSERT leaves the test at once and would otherwise leave this hook installed.
    auto old = Error_SetHook([](const char* text) { reports.emplace_back(text); });
    t->parent = new CAnimCurve();
    Sequence_AttachTrackToParent(s, t, false);
    Error_SetHook(old);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Sequence track has invalid parent"), std::string::npos);
    EXPECT_EQ(List(s), (std::vector<CSequenceBaseTrack*>{t, a, b}));
}

TEST(SequenceFamily, FloatWrapAndChangeStamps)
{
    // Whole ranges are added or taken away until the value is inside: -1 + 4 = 3 and 9 - 2 * 4 =
    // 1. A range of 0 returns the value unchanged, since there is nothing to divide by.
    EXPECT_EQ(Math_FloatWrap(-1.0f, 4.0f), 3.0f);
    EXPECT_EQ(Math_FloatWrap(9.0f, 4.0f), 1.0f);
    EXPECT_EQ(Math_FloatWrap(5.0f, 0.0f), 5.0f);

    const int32_t before = Sequence_ChangeCounter;
    auto* p = new CCurvePoint();
    EXPECT_EQ(Sequence_ChangeCounter, before + 1);
    // A new object takes the counter's current value as its stamp, and the counter then moves on
    // by one.
    EXPECT_EQ(p->changeStamp, before);
    auto* s = new CSequence();  // and its two stores
    EXPECT_LT(s->changeStamp, Sequence_ChangeCounter);
    // One step for the point, one for the sequence and one for each of its two stores.
    EXPECT_EQ(Sequence_ChangeCounter, before + 4);

    // A store recomputes at most once per counter value.
    struct Counting : CCurvePoint {
        int recomputes = 0;
        void Recompute() override { ++recomputes; }
    };
    auto* c = new Counting();
    // Sets the last check one behind the counter, so the next stale query has to recompute.
    c->lastCheck = Sequence_ChangeCounter - 1;
    EXPECT_FALSE(c->IsStaleFor(c->changeStamp));
    // The counter has not moved since the query above, so this one answers from the stamp alone
    // and recomputes stays at 1.
    EXPECT_TRUE(c->IsStaleFor(c->changeStamp - 1));
    EXPECT_EQ(c->recomputes, 1);
    // UpdateMax moves the counter on, so the query after it recomputes a second time.
    c->UpdateMax();
    EXPECT_TRUE(c->IsStaleFor(c->changeStamp - 1));
    EXPECT_EQ(c->recomputes, 2);
}

}  // namespace
