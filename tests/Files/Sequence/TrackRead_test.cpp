// Track records written by the data writer and read back: the size of
// every kind's record, tags, own curves, sub-tracks, each kind's channel
// records, links, and the faults that fail the load.
#include "DataWriter.h"
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Load.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Track = DataWriter::SequenceTrackEntry;
using Key = DataWriter::SequenceTrackKeyEntry;
using Frame = DataWriter::SequenceTrackKeyframeEntry;
using Curve = DataWriter::CurveEntry;

// This list and the console text are globals because the hook and the sink are lambdas without
// captures, which cannot reach the fixture's members.
std::vector<std::string> g_reports;
std::string g_console;

// Copies the bits of the float without converting the number, since a key's values are written as
// plain words: 2.5f becomes 0x40200000.
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Adds the "QF" prefix that type names carry in the data, so the tests can give the bare kind. All
// other fields keep their defaults.
Track Of(const std::string& kind, std::vector<Frame> keyframes = {})
{
    Track t;
    t.typeName = "QF" + kind;
    t.keyframes = std::move(keyframes);
    return t;
}

Curve TwoPointCurve(float from, float to)
{
    Curve c;
    c.channels.push_back({"x", 0, 16, {{0.0f, from}, {1.0f, to}}});
    return c;
}

// Writes one record with the DataWriter and hands its bytes to the reader, collecting the errors
// reported on the way. Both managers are emptied before and after each test, because the tests
// count on track ids and curve slots.
class TrackRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        AnimCurveManager::FreeAll();
        g_reports.clear();
        g_console.clear();
        // The former hook is kept and put back in TearDown, so reports from later tests do not
        // land in this list.
        m_hook = Error_SetHook([](const char* t) { g_reports.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* text) { g_console += text; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        SequenceManager::FreeAll();
        AnimCurveManager::FreeAll();
    }
    // One record in a chunk of its own; true when it read. m_start and
    // m_end bound what the writer wrote, m_cursor is where the reader
    // stopped.
    bool Read(const Track& t, void (*damage)(std::vector<uint8_t>&, uint32_t) = nullptr)
    {
        DataWriter w;
        // The chunk only gives the record a place in an image. The reader below is told that it is
        // in SEQN, and that is the name its errors carry.
        w.BeginChunk("TRAK");
        m_start = w.Position();
        w.WriteSequenceTrack(t);
        m_end = w.Position();
        w.EndChunk();
        m_image = w.Finish();
        // Works on the finished bytes and not on the entry, so it can plant counts and offsets
        // that do not match what follows them.
        if (damage)
            damage(m_image, m_start);
        const ChunkReader r{"SEQN", m_image.data(), m_image.size()};
        m_cursor = m_start;
        // Cleared so that a failed read cannot leave the previous record's track behind.
        m_track = nullptr;
        return Sequence_ReadTrack(r, &m_cursor, &m_track);
    }
    // Overwrites four bytes without a bounds check; the caller has to pass an offset that leaves
    // room for them in the image.
    static void Put(std::vector<uint8_t>& image, uint64_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

    ErrorHook m_hook = nullptr;
    std::vector<uint8_t> m_image;
    uint64_t m_start = 0, m_end = 0, m_cursor = 0;
    CSequenceBaseTrack* m_track = nullptr;
};

// T = R = S = K = 0: 32 bytes and the keyframe-section words of the kind.
TEST_F(TrackRead, EveryKindTakesItsHeadAndSectionWords)
{
    struct Case {
        const char* kind;
        int32_t type;
        // Words after the 32-byte head: 0 for kinds without a keyframe store, 1 for those with a
        // keyframe count, 2 where an interpolation word joins it.
        uint64_t words;
    } cases[] = {
        {"GroupTrack", 11, 0},        {"ClipMaskTrack", 8, 0},   {"ClipMask_Mask", 9, 0},
        {"ClipMask_Subject", 10, 0},  {"GraphicTrack", 1, 1},    {"AudioTrack", 2, 1},
        {"BoolTrack", 5, 1},          {"StringTrack", 6, 1},     {"SequenceTrack", 7, 1},
        {"SpriteFramesTrack", 13, 1}, {"InstanceTrack", 14, 1},  {"TextTrack", 17, 1},
        {"ParticleTrack", 18, 1},     {"RealTrack", 3, 2},       {"ColourTrack", 4, 2},
        {"AudioEffectTrack", 19, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Track t = Of(c.kind);
        t.name = "named";
        t.subType = 7;
        t.traits = 3;
        t.creation = 5;
        t.interpolation = 1;
        ASSERT_TRUE(Read(t));
        // For example 32 bytes for a GroupTrack, 36 for a GraphicTrack and 40 for a RealTrack.
        EXPECT_EQ(m_cursor - m_start, 32 + 4 * c.words);
        EXPECT_EQ(m_cursor, m_end);
        ASSERT_NE(m_track, nullptr);
        EXPECT_EQ(m_track->type, c.type);
        EXPECT_STREQ(SequenceTrack_ClassName(m_track->type), SequenceTrack_ClassName(c.type));
        EXPECT_EQ(m_track->name, "named");
        EXPECT_EQ(m_track->subType, 7);
        EXPECT_EQ(m_track->traits, 3);
        // The creation value 5 written above is read as a flag: it is not zero, so firstOnly is
        // true.
        EXPECT_TRUE(m_track->firstOnly);
        EXPECT_EQ(m_track->tags, nullptr);
        EXPECT_EQ(m_track->GetKeyframeStore() != nullptr, c.words > 0);
        // Only the real, colour and audio effect tracks have two words, and only they may be cast
        // to the parameter track. For the other kinds the interpolation set above has no place in
        // the record.
        if (c.words == 2) {
            EXPECT_EQ(static_cast<CSequenceParameterTrack*>(m_track)->interpolation, 1);
        }
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(TrackRead, TagsResourcesAndSubTracksTakeTheirBytes)
{
    Track t = Of("GroupTrack");
    t.tags = {{3, 0}, {0, 1234}, {1, 0}, {2, 0}, {9, 0}};
    // Just the two QFAnimCurve entries become curves. The other name and the empty one are passed
    // over, and the last curve is kept although it has no channels.
    t.resources = {{"QFOther", {}}, {"", {}}, {"QFAnimCurve", TwoPointCurve(0.0f, 1.0f)}, {"QFAnimCurve", {}}};
    for (const char* letter : {"A", "B", "C"}) {
        Track sub = Of("InstanceTrack");
        sub.name = letter;
        t.subTracks.push_back(sub);
    }
    AnimCurveManager::Create();  // slot 0 taken, slot 1 made empty below
    CAnimCurve* second = AnimCurveManager::Create();
    AnimCurveManager::Create();
    AnimCurveManager::Destroy(second);
    // Noted before the read, so the ids handed out during it can be worked out: the parent takes
    // this one and A, B and C the next three.
    const int32_t firstId = Sequence_NextTrackId();
    ASSERT_TRUE(Read(t));
    EXPECT_EQ(m_cursor, m_end);

    // Kind 3 and 9 make no tag; the link keeps its target.
    ASSERT_NE(m_track->tags, nullptr);
    EXPECT_EQ(m_track->tags->Count(), 3);
    auto* link = static_cast<TagLink*>(m_track->FindTag(TRACK_TAG_LINK));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->linkedId, 1234);
    EXPECT_FALSE(m_track->IsVisible());
    EXPECT_FALSE(m_track->IsEnabled());

    // Own curves enter the first empty slot of the curve table.
    ASSERT_EQ(m_track->embeddedCurves.size(), 2u);
    // Slots 0 and 2 are still taken, so the first curve fills the gap at 1 and the second goes to
    // the end at 3.
    EXPECT_EQ(m_track->embeddedCurves[0]->index, 1);
    EXPECT_EQ(m_track->embeddedCurves[1]->index, 3);
    EXPECT_EQ(AnimCurveManager::Get(1), m_track->embeddedCurves[0]);
    ASSERT_EQ(m_track->embeddedCurves[0]->channels.size(), 1u);
    EXPECT_EQ(m_track->embeddedCurves[0]->channels[0]->points.size(), 2u);
    EXPECT_EQ(m_track->embeddedCurves[0]->channels[0]->points[1]->value, 1.0f);

    // The parent takes its id before its sub-tracks, which end reversed.
    EXPECT_EQ(m_track->trackId, firstId);
    std::string order;
    for (CSequenceBaseTrack* sub = m_track->firstSubTrack; sub; sub = sub->next) {
        order += sub->name;
        EXPECT_EQ(sub->parent, m_track);
    }
    EXPECT_EQ(order, "CBA");
    // C was read last and so has the highest id, yet it comes first in the list.
    EXPECT_EQ(m_track->firstSubTrack->trackId, firstId + 3);
}

// One keyframe per kind read back field by field: the writer and the
// reader agree on every channel layout.
TEST_F(TrackRead, ChannelRecordsOfEveryKindRoundTrip)
{
    // Gives each kind one keyframe with the same frame, length and flags, which the loop at the
    // end checks for all of them. The check functions then need to look only at the keys.
    auto one = [](const char* kind, std::vector<Key> keys) { return Of(kind, {Frame{2.0f, 3.0f, 1, 1, keys}}); };
    // The words are wrap, alignment, font, wrap mode and origin. The alignment 0x0302 reads as 2
    // in its low byte and 3 above it.
    Key text{1, {2, 0x0302, 4, 5, 6}, "hello"};
    Key wrapped{2, {1, 0, 0, 0, 0}, ""};
    // The second word is 1 when a curve of the key's own follows, and the third is a curve index.
    // Both are given here, to see which of them Curve() uses.
    Key real{0, {Bits(2.5f), 1, 7}, "", TwoPointCurve(-1.0f, 2.0f)};
    struct Case {
        Track track;
        void (*check)(CKeyframe*);
    } cases[] = {
        {one("GraphicTrack", {{0, {11}}}),
         [](CKeyframe* k) { EXPECT_EQ(static_cast<CGraphicTrackKey*>(k->KeyAt(0))->spriteIndex, 11); }},
        {one("InstanceTrack", {{0, {12}}}),
         [](CKeyframe* k) { EXPECT_EQ(static_cast<CInstanceTrackKey*>(k->KeyAt(0))->objectIndex, 12); }},
        {one("ParticleTrack", {{0, {13}}}),
         [](CKeyframe* k) { EXPECT_EQ(static_cast<CParticleTrackKey*>(k->KeyAt(0))->particleSystemIndex, 13); }},
        {one("SequenceTrack", {{0, {14}}}),
         [](CKeyframe* k) { EXPECT_EQ(static_cast<CSequenceTrackKey*>(k->KeyAt(0))->sequenceIndex, 14); }},
        {one("SpriteFramesTrack", {{0, {15}}}),
         [](CKeyframe* k) { EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(k->KeyAt(0))->imageIndex, 15); }},
        // Only the first byte of a bool counts: 00 01 00 00 is false.
        {one("BoolTrack", {{0, {0x100}}, {1, {1}}}),
         [](CKeyframe* k) {
             EXPECT_FALSE(static_cast<CBoolTrackKey*>(k->KeyAt(0))->value);
             EXPECT_TRUE(static_cast<CBoolTrackKey*>(k->KeyAt(1))->value);
         }},
        {one("StringTrack", {{0, {}, "words"}, {1, {}, ""}}),
         [](CKeyframe* k) {
             EXPECT_EQ(static_cast<CStringTrackKey*>(k->KeyAt(0))->value, "words");
             EXPECT_EQ(static_cast<CStringTrackKey*>(k->KeyAt(1))->value, "");
         }},
        {one("AudioTrack", {{0, {21, 22, 23}}}),
         [](CKeyframe* k) {
             auto* a = static_cast<CAudioTrackKey*>(k->KeyAt(0));
             EXPECT_EQ(a->soundIndex, 21);
             EXPECT_EQ(a->emitterIndex, 22);
             EXPECT_EQ(a->playbackMode, 23);
         }},
        // Wrap 2 is off, only 1 is on; the alignment word splits at bit 8.
        {one("TextTrack", {text, wrapped}),
         [](CKeyframe* k) {
             auto* a = static_cast<CTextTrackKey*>(k->KeyAt(1));
             EXPECT_EQ(a->text, "hello");
             EXPECT_FALSE(a->wrap);
             EXPECT_EQ(a->alignment & 0xFF, 2);
             EXPECT_EQ(a->alignment >> 8, 3);
             EXPECT_EQ(a->fontIndex, 4);
             EXPECT_EQ(a->wrapMode, 5);
             EXPECT_EQ(a->origin, 6);
             EXPECT_TRUE(static_cast<CTextTrackKey*>(k->KeyAt(2))->wrap);
         }},
        // A second record of a channel replaces the first.
        {one("RealTrack", {{0, {Bits(1.0f), 0, 3}}, real}),
         [](CKeyframe* k) {
             EXPECT_EQ(k->KeyCount(), 1);
             auto* a = static_cast<CRealTrackKey*>(k->KeyAt(0));
             EXPECT_EQ(a->value, 2.5f);
             EXPECT_EQ(a->curve.curveIndex, 7);
             ASSERT_NE(a->curve.embeddedCurve, nullptr);
             EXPECT_EQ(a->curve.embeddedCurve->index, -1);  // not in the table
             // The key's own curve wins over index 7.
             EXPECT_EQ(a->curve.Curve(), a->curve.embeddedCurve);
         }},
        {one("ColourTrack", {{3, {0x80FF0010u, 0, -1u}}}),
         [](CKeyframe* k) {
             auto* a = static_cast<CColorTrackKey*>(k->KeyAt(3));
             // Compared as unsigned, because the top bit of this colour is set and a signed value
             // would be negative.
             EXPECT_EQ(uint32_t(a->colour), 0x80FF0010u);
             EXPECT_EQ(a->curve.curveIndex, -1);
             EXPECT_EQ(a->curve.embeddedCurve, nullptr);
         }},
        {one("AudioEffectTrack", {{1, {Bits(0.25f), 1, -1u}, "", TwoPointCurve(0.0f, 1.0f)}}),
         [](CKeyframe* k) {
             auto* a = static_cast<CAudioEffectTrackKey*>(k->KeyAt(1));
             EXPECT_EQ(a->value, 0.25f);
             ASSERT_NE(a->curve.embeddedCurve, nullptr);
             EXPECT_EQ(a->curve.embeddedCurve->channels.size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track.typeName);
        ASSERT_TRUE(Read(c.track));
        EXPECT_EQ(m_cursor, m_end);
        CKeyFrameStore* store = m_track->GetKeyframeStore();
        ASSERT_NE(store, nullptr);
        // Stops the test before the first keyframe is taken from a list that might be empty.
        ASSERT_EQ(store->KeyframeCount(), 1);
        CKeyframe* k = store->Keyframes()[0];
        EXPECT_EQ(k->frame, 2.0f);
        EXPECT_EQ(k->length, 3.0f);
        EXPECT_TRUE(k->stretch);
        EXPECT_TRUE(k->disabled);
        c.check(k);
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(TrackRead, ASecondKeyframeAtAFrameIsDropped)
{
    // Two keyframes share frame 4 and the first of them, with sprite 1, is kept. The third is
    // written last but has the lowest frame.
    ASSERT_TRUE(Read(Of("GraphicTrack", {Frame{4.0f, 1.0f, 0, 0, {{0, {1}}}}, Frame{4.0f, 1.0f, 0, 0, {{0, {2}}}},
                                         Frame{1.0f, 1.0f, 0, 0, {{0, {3}}}}})));
    // The dropped keyframe's bytes must still be read past, or whatever follows the record would
    // be read from the wrong place.
    EXPECT_EQ(m_cursor, m_end);
    const CKeyFrameStore* store = m_track->GetKeyframeStore();
    ASSERT_EQ(store->KeyframeCount(), 2);
    // The reader puts keyframes in frame order, unlike the script property, which stores them as
    // written.
    EXPECT_EQ(store->Keyframes()[0]->frame, 1.0f);
    EXPECT_EQ(static_cast<CGraphicTrackKey*>(store->Keyframes()[1]->KeyAt(0))->spriteIndex, 1);
}

// A link to a track read before fills that track's store; a link to one
// not made yet keeps the keys with the track.
TEST_F(TrackRead, LinkedTracksFillTheStoreTheirChainEndsAt)
{
    SequenceManager::FreeAll();
    // Ids follow the order of reading, so the five tracks below get first to first + 4. That lets
    // the links be written before any of the tracks exists.
    const int32_t first = Sequence_NextTrackId();
    DataWriter::SequenceRecordEntry q;
    q.name = "linked";
    Track target = Of("RealTrack", {Frame{0.0f, 1.0f, 0, 0, {{0, {Bits(1.0f), 0, -1u}}}}});
    Track linked = Of("RealTrack", {Frame{5.0f, 1.0f, 0, 0, {{0, {Bits(2.0f), 0, -1u}}}}});
    linked.tags = {{0, first}};
    Track forward = Of("RealTrack", {Frame{7.0f, 1.0f, 0, 0, {{0, {Bits(3.0f), 0, -1u}}}}});
    // Names late, which is read after this track, so the reader cannot find the target while it
    // places these keys.
    forward.tags = {{0, first + 3}};
    Track late = Of("GroupTrack");
    // A link to a store of another kind is not followed.
    Track otherKind = Of("GraphicTrack", {Frame{1.0f, 1.0f, 0, 0, {{0, {4}}}}});
    otherKind.tags = {{0, first}};
    q.tracks = {target, linked, forward, late, otherKind};
    DataWriter w;
    w.WriteSEQN({q});
    m_image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "SEQN", &body, &length));
    ASSERT_TRUE(Sequence_LoadSEQNChunk(body, length, m_image.data(), m_image.size()));
    ASSERT_TRUE(g_reports.empty()) << g_reports[0];

    CSequenceBaseTrack* a = Sequence_FindTrackById(first);
    CSequenceBaseTrack* b = Sequence_FindTrackById(first + 1);
    CSequenceBaseTrack* c = Sequence_FindTrackById(first + 2);
    ASSERT_TRUE(a && b && c);
    // Its own keyframe at 0 and the one at 5 that came with linked.
    EXPECT_EQ(a->GetKeyframeStore()->KeyframeCount(), 2);
    // The linked track's own store stays empty, while GetFrameCount follows the link and counts
    // the two keyframes of the target.
    EXPECT_EQ(b->GetKeyframeStore()->KeyframeCount(), 0);
    EXPECT_EQ(b->GetFrameCount(), 2);
    // The key stayed with the track because its target did not exist yet. Now that it does, the
    // count goes through the link and finds no store there.
    EXPECT_EQ(c->GetKeyframeStore()->KeyframeCount(), 1);
    EXPECT_EQ(c->GetFrameCount(), 0);  // its target, a group, has no store
    CSequenceBaseTrack* graphic = Sequence_FindTrackById(first + 4);
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->GetKeyframeStore()->KeyframeCount(), 1);
    // Checked once more after the graphic track: its key must not have entered a store of real
    // keys.
    EXPECT_EQ(a->GetKeyframeStore()->KeyframeCount(), 2);
}

// A track curve read before ACRV is kept by it, moved after its curves.
TEST_F(TrackRead, ACurveReadBeforeAcrvIsKept)
{
    Track t = Of("GroupTrack");
    t.resources = {{"QFAnimCurve", TwoPointCurve(0.0f, 1.0f)}};
    ASSERT_TRUE(Read(t));
    CAnimCurve* own = m_track->embeddedCurves[0];
    ASSERT_EQ(own->index, 0);
    DataWriter w;
    // Two curves take slots 0 and 1, so the track's curve moves from 0 to 2. The track holds a
    // pointer to it, which must stay valid; only the index changes.
    w.WriteACRV({{"one", false, {}}, {"two", false, {}}});
    const std::vector<uint8_t> image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "ACRV", &body, &length));
    ASSERT_TRUE(AnimCurve_LoadACRVChunk(body, length, image.data(), image.size()));
    EXPECT_EQ(own->index, 2);
    EXPECT_EQ(AnimCurveManager::Get(2), own);
    EXPECT_STREQ(AnimCurveManager::GetName(0), "one");
}

// Each fault fails the read with the chunk and an offset; none crashes.
TEST_F(TrackRead, FaultsFailNamingTheChunkAndOffset)
{
    struct Case {
        const char* what;
        Track track;
        // For a RealTrack the head and its two section words end at 40. The keyframe's frame,
        // length, stretch and disabled take 16 bytes, so the channel count is at 56. A StringTrack
        // has one section word, which puts its count at 52, the channel number at 56 and the text
        // offset at 60.
        uint32_t at;  // from the record's start; ~0u: no damage
        uint32_t value;
        // A part of the message, enough to tell which check stopped the read.
        const char* says;
    };
    Track real = Of("RealTrack", {Frame{0.0f, 1.0f, 0, 0, {{0, {Bits(1.0f), 0, -1u}}}}});
    Track highChannel = Of("RealTrack", {Frame{0.0f, 1.0f, 0, 0, {{256, {Bits(1.0f), 0, -1u}}}}});
    Track negative = Of("GraphicTrack", {Frame{0.0f, 1.0f, 0, 0, {{-1, {1}}}}});
    Track text = Of("StringTrack", {Frame{0.0f, 1.0f, 0, 0, {{0, {}, "t"}}}});
    Track curve = Of("GroupTrack");
    curve.resources = {{"QFAnimCurve", TwoPointCurve(0.0f, 1.0f)}};
    Track deep = Of("GroupTrack");
    // Wraps the group in another one 70 times, giving 71 levels. The record is well formed, so the
    // reader's depth limit is all that can refuse it.
    for (int i = 0; i < 70; ++i) {
        Track outer = Of("GroupTrack");
        outer.subTracks.push_back(deep);
        deep = outer;
    }
    // One letter is shorter than the "QF" prefix, so a reader that skipped two characters without
    // looking would run past the end of the name.
    Track oneLetter;
    oneLetter.typeName = "Q";
    Case cases[] = {
        {"unknown kind", Of("NopeTrack"), ~0u, 0, "unknown track type \"QFNopeTrack\""},
        {"no type name", Track{}, ~0u, 0, "without a type name"},
        {"type name shorter than its prefix", oneLetter, ~0u, 0, "unknown track type \"Q\""},
        {"type name offset", real, 0, 0xFFFFFF00u, "string offset"},
        {"name offset", real, 4, 0xFFFFFF00u, "string offset"},
        {"tag count", real, 20, 0x10000000u, "tags need more"},
        {"sub-track count", real, 28, 0x01000000u, "sub-tracks need more"},
        {"keyframe count", real, 36, 0x10000000u, "keyframes need more"},
        {"channel count", real, 56, 0x10000000u, "channels need more"},
        {"parameter channel", highChannel, ~0u, 0, "channel 256 outside"},
        {"negative channel", negative, ~0u, 0, "channel -1 outside"},
        {"channel text", text, 60, 0xFFFFFF00u, "string offset"},
        {"curve channels", curve, 40, 0x10000000u, "more than the bytes left"},
        {"curve points", curve, 56, 0x10000000u, "more than the bytes left"},
        {"nesting", deep, ~0u, 0, "nested deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        // Static because the lambda is passed as a plain function pointer and cannot capture c,
        // though it can use a static variable. It is set again for each case before the read.
        static Case current;
        current = c;
        EXPECT_FALSE(Read(c.track, [](std::vector<uint8_t>& image, uint32_t start) {
            if (current.at != ~0u)
                Put(image, start + current.at, current.value);
        }));
        // Exactly one report per fault. A failure deep in the nested tracks must not be reported
        // again by each level around it.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_NE(g_reports[0].find("chunk SEQN at offset "), std::string::npos) << g_reports[0];
        EXPECT_NE(g_reports[0].find(c.says), std::string::npos) << g_reports[0];
    }
}

}  // namespace
