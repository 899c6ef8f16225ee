// The object table read from OBJT chunks written by the data writer: the
// layouts by format version, the checks on malformed bodies, linking and
// event inheritance, the event map's growth and the release of shared
// event records.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Entry = DataWriter::ObjectEntry;
using Event = DataWriter::ObjectEvent;

// One string for each error report, so a test can check the number of reports as well as their
// text.
std::vector<std::string> s_reports;
std::string s_console;

// Builds a data image in memory, finds its OBJT body and hands it to the object loader. The object
// and code tables are global, so a test that loads more than once calls Object_InitTable in
// between, and TearDown empties both.
class ObjectTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        s_console.clear();
        // The hook that was installed before is kept, so TearDown can put it back.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Object_InitTable();
        // Load writes just a GEN8 and an OBJT chunk, so the flag for the code chunk is set by
        // hand.
        Code_ScriptSetCodeChunkPresent(true);
    }
    void TearDown() override
    {
        // The objects go first, since their events point at code entries.
        Object_FreeAll();
        Code_FreeTable();
        Code_ScriptSetCodeChunkPresent(false);
        Console_SetSink(nullptr);
        Instance_SetServices(nullptr);
        Code_VariableSetInstanceWalk(nullptr);
        Error_SetHook(m_hook);
    }

    // Writes the objects in the version's layout and reads them back.
    bool Load(const std::vector<Entry>& objects, uint8_t version = 15, uint64_t usage = ~0ull)
    {
        DataWriter w;
        DataWriter::Header header;
        header.version = version;
        w.WriteGEN8(header);
        // The writer returns where it put each entry. The offsets are kept so that the damage
        // tests can work out where a fault should be reported.
        m_entries = w.WriteOBJT(objects, version);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns bool.
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "OBJT", &body, &length));
        m_body = static_cast<uint32_t>(body - m_image.data());
        // The result is passed on unchecked, since some tests expect the load to fail.
        return Object_Load(body, length, m_image.data(), m_image.size(), version, usage);
    }

    // The parent is an index into the same table; -1 means none.
    static Entry Named(const std::string& name, int32_t parent = -1)
    {
        Entry e;
        e.name = name;
        e.parent = parent;
        return e;
    }
    // An event list for type t holding the events.
    static void On(Entry& e, int32_t type, std::vector<Event> events)
    {
        // The outer vector is indexed by event type, so it must reach the type: type 3 on a fresh
        // entry makes four lists, with 0 to 2 empty. It never shrinks, so lists set earlier for
        // other types stay.
        if (e.events.size() <= static_cast<size_t>(type))
            e.events.resize(static_cast<size_t>(type) + 1);
        e.events[static_cast<size_t>(type)].events = std::move(events);
    }

    std::vector<uint8_t> m_image;
    // Offset of each entry from the start of the image, by object index, for the latest Load.
    std::vector<uint32_t> m_entries;
    // Offset of the OBJT body from the start of the image.
    uint32_t m_body = 0;
    ErrorHook m_hook = nullptr;
};

TEST_F(ObjectTableTest, NoEntriesGiveOnlyTheInternalObject)
{
    // The internal object is added after the entries, so with none it gets index 0, and its name
    // ends in that index.
    ASSERT_TRUE(Load({}));
    EXPECT_EQ(Object_GetCount(), 1);
    EXPECT_EQ(g_InternalObjectIndex, 0);
    EXPECT_STREQ(Object_GetName(0), "__ZRInternalObject__0");
    EXPECT_NE(s_console.find("Collision Event time(microsecs)="), std::string::npos);
}

TEST_F(ObjectTableTest, HolesNamesAndTheInternalObject)
{
    // Index 2 is a present entry without a name and index 3 is a hole. The hole keeps its slot, so
    // obj_e stays at 4 and the internal object comes sixth, at 5.
    std::vector<Entry> objects = {Named("obj_a"), Named("obj_b", 0), Entry(), Entry(), Named("obj_e", 1)};
    objects[3].missing = true;
    ASSERT_TRUE(Load(objects));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(Object_GetCount(), 6);
    EXPECT_FALSE(Object_Exists(3));
    EXPECT_STREQ(Object_GetName(3), "<undefined>");
    EXPECT_TRUE(Object_Exists(2));
    // A nameless object gives a null name, while a hole gives the text "<undefined>"; callers must
    // be ready for both.
    EXPECT_EQ(Object_GetName(2), nullptr);  // nameless
    EXPECT_STREQ(Object_GetName(4), "obj_e");
    EXPECT_EQ(g_InternalObjectIndex, 5);
    EXPECT_STREQ(Object_GetName(5), "__ZRInternalObject__5");
    EXPECT_EQ(Object_FindByName("__ZRInternalObject__5"), 5);
    EXPECT_EQ(Object_FindByName("obj_b"), 1);
    // A prefix is no match; the whole name has to agree.
    EXPECT_EQ(Object_FindByName("obj_"), -1);
    std::vector<int32_t> ids;
    Object_ListIds(ids);
    // The hole, the nameless object 2 and the internal object 5 are all left out.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 4}));

    const CObject* e = Object_Lookup(4);
    EXPECT_TRUE(Object_IsChildOf(e, 1));
    EXPECT_TRUE(Object_IsChildOf(e, 0));
    // An object does not count as its own child.
    EXPECT_FALSE(Object_IsChildOf(e, 4));
    EXPECT_FALSE(Object_IsChildOf(e, 2));
    EXPECT_EQ(e->m_pParent, Object_Lookup(1));
    // Only direct children are counted: obj_b is one, obj_e is a grandchild.
    EXPECT_EQ(Object_Lookup(0)->m_children.Count(), 1);
}

// Every field of an entry, in the three layouts.
TEST_F(ObjectTableTest, LayoutsByFormatVersion)
{
    Entry o = Named("obj_full", 7);
    // Of this value the top bit is dropped, which leaves sprite 5. All ones, as in plain below,
    // still means -1.
    o.sprite = 0x80000005u;
    o.visible = 0;
    o.managed = 1;
    o.solid = 1;
    o.depth = -40;
    o.persistent = 1;
    o.mask = 3;
    o.physics = 1;
    o.sensor = 1;
    o.shape = 2;
    o.density = 0.25f;
    o.restitution = 0.5f;
    // Read back as a signed number, which makes it -2.
    o.group = 0xFFFFFFFEu;
    o.linearDamping = 0.75f;
    o.angularDamping = 1.5f;
    o.friction = 0.9f;
    o.awake = 0;
    o.kinematic = 1;
    o.vertices = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    // Each pair is a subtype and a code index: type 3, subtype 0 runs code 12, and type 7, subtype
    // 10 runs code 13.
    On(o, 3, {{0, 12}});
    On(o, 7, {{10, 13}});
    Entry plain = Named("obj_plain");
    plain.sprite = 0xFFFFFFFFu;
    Entry high = Named("obj_high");
    high.sprite = 0x90000005u;  // a bit of 28 to 30 set: kept whole

    // One version for each layout: 5 has no physics block, 8 has one without friction, awake and
    // kinematic, and 9 has them all.
    for (uint8_t version : {5, 8, 9}) {
        SCOPED_TRACE(static_cast<int>(version));
        Object_InitTable();
        ASSERT_TRUE(Load({o, plain, high}, version));
        // The streamed s_reports[0] is evaluated only when the assertion fails, so an empty list
        // is never indexed.
        ASSERT_TRUE(s_reports.empty()) << s_reports[0];
        const CObject* a = Object_Lookup(0);
        EXPECT_EQ(a->m_spriteindex, 5);
        EXPECT_EQ(Object_Lookup(1)->m_spriteindex, -1);
        EXPECT_EQ(Object_Lookup(2)->m_spriteindex, static_cast<int32_t>(0x90000005u));
        const uint32_t linked = OBJECT_EVENTS_INHERITED;
        // The visible flag must be absent, because the entry was written with visible 0. The
        // inherited mark is there on a freshly loaded object, even one without a parent.
        EXPECT_EQ(a->m_flags, OBJECT_CONSTRUCTED | OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_MANAGED | linked);
        EXPECT_EQ(Object_Lookup(1)->m_flags, OBJECT_INITIAL_FLAGS | linked);
        EXPECT_TRUE(g_ObjectSomeManaged);
        EXPECT_EQ(a->m_depth, -40);
        EXPECT_EQ(a->m_parentindex, -1);  // 7 names no object
        EXPECT_EQ(a->m_maskindex, 3);
        ASSERT_NE(a->GetEvent(3, 0), nullptr);
        ASSERT_NE(a->GetEvent(3, 0)->code, nullptr);
        EXPECT_EQ(a->GetEvent(3, 0)->code->index, 12);
        EXPECT_EQ(a->GetEvent(7, 10)->code->index, 13);
        EXPECT_EQ(a->GetEvent(3, 0)->owner, 0);
        const ObjectPhysics& p = a->m_physics;
        // Without a physics block the fields stay zero, friction and awake included; the fallbacks
        // 0.2 and 1 belong to versions 6 to 8.
        if (version < 6) {
            EXPECT_EQ(p.usesPhysics, 0);
            EXPECT_EQ(p.shape, 0);
            EXPECT_EQ(p.vertexCount, 0);
            EXPECT_EQ(p.vertices, nullptr);
            EXPECT_EQ(p.friction, 0.0f);
            EXPECT_EQ(p.awake, 0);
            continue;
        }
        EXPECT_EQ(p.usesPhysics, 1);
        EXPECT_EQ(p.sensor, 1);
        EXPECT_EQ(p.shape, 2);
        EXPECT_EQ(p.density, 0.25f);
        EXPECT_EQ(p.restitution, 0.5f);
        EXPECT_EQ(p.collisionGroup, -2);
        EXPECT_EQ(p.linearDamping, 0.75f);
        EXPECT_EQ(p.angularDamping, 1.5f);
        // Must stop here on a wrong count, as the vertices are read next. They are a flat run of x
        // and y, so two vertices are four floats and index 3 is the second y.
        ASSERT_EQ(p.vertexCount, 2);
        EXPECT_EQ(p.vertices[0], 1.0f);
        EXPECT_EQ(p.vertices[3], 4.0f);
        // Version 8 does not store these three fields, so the loader's fallbacks appear instead of
        // the values set above.
        EXPECT_EQ(p.friction, version >= 9 ? 0.9f : 0.2f);
        EXPECT_EQ(p.awake, version >= 9 ? 0 : 1);
        EXPECT_EQ(p.kinematic, version >= 9 ? 1 : 0);
    }
}

TEST_F(ObjectTableTest, ASecondEventWithTheKeyReplacesTheFirst)
{
    Entry o = Named("obj_twice");
    // Four records but three keys, since subtype 4 comes twice; the later code index, 21, wins.
    // The last record names code 0 but has no action, so its code is null.
    On(o, 2, {{4, 20}, {4, 21}, {5, -1}, {6, 0, false, 0}});
    ASSERT_TRUE(Load({o}));
    const CObject* a = Object_Lookup(0);
    EXPECT_EQ(a->EventCount(), 3);
    EXPECT_EQ(a->GetEvent(2, 4)->code->index, 21);
    EXPECT_EQ(a->GetEvent(2, 5)->code, nullptr);  // code index -1
    EXPECT_EQ(a->GetEvent(2, 6)->code, nullptr);  // no action
}

// Each damage fails the load with the chunk and the offset of the fault.
TEST_F(ObjectTableTest, MalformedBodiesFailWithTheOffset)
{
    // The damage is applied to the entries before writing. The offset function runs after the
    // load, because the entry offsets are known only then. A result of ~0 means that the exact
    // offset is not checked. Both bad vertex counts are reported 68 bytes into entry 1, so an
    // entry at 1000 would give 1068.
    struct Case {
        const char* what;
        void (*damage)(std::vector<Entry>& objects);
        // The offset reported, from the entry offsets and the body offset.
        uint64_t (*offset)(const std::vector<uint32_t>& entries, uint32_t body, uint64_t imageSize);
    } cases[] = {
        {"entry past the image", [](std::vector<Entry>& o) { o[1].offsetOverride = 0x7FFFFFF0; },
         [](const std::vector<uint32_t>&, uint32_t, uint64_t) { return uint64_t(0x7FFFFFF0); }},
        {"V too large", [](std::vector<Entry>& o) { o[1].vertexCountOverride = 0x10000000; },
         [](const std::vector<uint32_t>& e, uint32_t, uint64_t) { return uint64_t(e[1]) + 68; }},
        {"V negative", [](std::vector<Entry>& o) { o[1].vertexCountOverride = 0xFFFFFFFF; },
         [](const std::vector<uint32_t>& e, uint32_t, uint64_t) { return uint64_t(e[1]) + 68; }},
        {"event count past the list", [](std::vector<Entry>& o) { o[1].events[3].countOverride = 50000; },
         [](const std::vector<uint32_t>&, uint32_t, uint64_t) { return uint64_t(~0ull); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object_InitTable();
        s_reports.clear();
        std::vector<Entry> objects = {Named("obj_a"), Named("obj_b")};
        // The case that overrides the event count writes to events[3], so that list has to exist
        // first.
        On(objects[1], 3, {{0, 1}});
        c.damage(objects);
        EXPECT_FALSE(Load(objects));
        // Exactly one report: the load stops at the first fault.
        ASSERT_EQ(s_reports.size(), 1u);
        const std::string& text = s_reports[0];
        // A search from the end limited to position 0 tests whether the text starts with this
        // prefix.
        EXPECT_EQ(text.rfind("Error on load\nchunk OBJT at offset ", 0), 0u) << text;
        const uint64_t at = c.offset(m_entries, m_body, m_image.size());
        if (at != ~0ull) {
            EXPECT_NE(text.find("offset " + std::to_string(at) + ":"), std::string::npos) << text;
        }
    }
    // Entries that share one record to multiply the work run out of words:
    // ten table slots at one entry with a thousand vertices.
    {
        Object_InitTable();
        s_reports.clear();
        std::vector<Entry> shared(10);
        shared[0].vertices.assign(1000, {1.0f, 2.0f});
        // This first load is done to learn where entry 0 lands; the second points the other nine
        // slots at that offset.
        Load(shared);
        for (size_t i = 1; i < shared.size(); ++i)
            shared[i].offsetOverride = m_entries[0];
        Object_InitTable();
        EXPECT_FALSE(Load(shared));
        // The reports are not cleared between the two loads, so a count of one also shows that the
        // first load reported nothing.
        ASSERT_EQ(s_reports.size(), 1u);
        EXPECT_NE(s_reports[0].find("physics block overlaps others"), std::string::npos) << s_reports[0];
    }
    // An offset of 0 in the table is a hole, not damage; an entry that
    // starts 8 bytes before the end is cut off.
    Object_InitTable();
    s_reports.clear();
    std::vector<Entry> objects = {Named("obj_a")};
    // Written by hand instead of through Load, because the bytes have to be changed between
    // writing and reading.
    DataWriter w;
    w.WriteGEN8(DataWriter::Header());
    w.WriteOBJT(objects, 15);
    std::vector<uint8_t> image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "OBJT", &body, &length));
    const uint32_t cut = static_cast<uint32_t>(image.size() - 8);
    // The body starts with a four-byte count, so the offset of entry 0 is at byte 4.
    std::memcpy(image.data() + (body - image.data()) + 4, &cut, 4);
    EXPECT_FALSE(Object_Load(body, length, image.data(), image.size(), 15, 0));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_NE(s_reports[0].find("chunk OBJT at offset " + std::to_string(cut) + ": object 0 entry"), std::string::npos);
    // A body too short for its count.
    s_reports.clear();
    const uint32_t many = 1000;
    // Overwrites the count. A thousand offsets of four bytes need 4000 bytes after it, far more
    // than this body of one object has. The fault is reported at the start of the body, not at an
    // entry.
    std::memcpy(image.data() + (body - image.data()), &many, 4);
    EXPECT_FALSE(Object_Load(body, length, image.data(), image.size(), 15, 0));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_NE(s_reports[0].find("chunk OBJT at offset " + std::to_string(body - image.data()) + ": 1000 entries"),
              std::string::npos);
}

// The inheritance cases, one table of objects:
//   0 A (step)   1 B < A   2 B2 < A (own step)
//   3 G (create) 4 P < G (create) 5 C < P
//   6 O   7 O1 < O   8 O2 < O   9 O11 < O1
//   10 X (collides with O)   11 X2 (with O and with O1)   12 Y < X
//   13 Z (collides with 500, no object)
TEST_F(ObjectTableTest, EventsAreInheritedAndCollisionsWidened)
{
    std::vector<Entry> o = {Named("A"),      Named("B", 0), Named("B2", 0), Named("G"),  Named("P", 3),
                            Named("C", 4),   Named("O"),    Named("O1", 6), Named("O2", 6), Named("O11", 7),
                            Named("X"),      Named("X2"),   Named("Y", 10), Named("Z")};
    // Type 3 is the step, 0 the create and 4 the collision event. For a collision the subtype is
    // the index of the other object.
    On(o[0], 3, {{0, 1}});
    On(o[2], 3, {{0, 2}});
    On(o[3], 0, {{0, 3}});
    On(o[4], 0, {{0, 4}});
    On(o[10], 4, {{6, 5}});
    On(o[11], 4, {{6, 6}, {7, 7}});
    On(o[13], 4, {{500, 8}});
    ASSERT_TRUE(Load(o));
    // Returns the record itself, so comparing two results tells a shared record from a separate
    // one.
    auto ev = [](int32_t object, int32_t type, int32_t subtype) { return Object_Lookup(object)->GetEvent(type, subtype); };

    ASSERT_NE(ev(0, 3, 0), nullptr);
    EXPECT_EQ(ev(1, 3, 0), ev(0, 3, 0));
    // The inherited record still names A as its owner, because it is A's own record and not a
    // copy.
    EXPECT_EQ(ev(1, 3, 0)->owner, 0);
    EXPECT_NE(ev(2, 3, 0), ev(0, 3, 0));
    EXPECT_EQ(ev(2, 3, 0)->owner, 2);
    // The nearest ancestor wins: C takes the create event of P, not that of G further up.
    EXPECT_EQ(ev(5, 0, 0), ev(4, 0, 0));
    EXPECT_NE(ev(5, 0, 0), ev(3, 0, 0));

    CEvent* xo = ev(10, 4, 6);
    ASSERT_NE(xo, nullptr);
    // X's event with O also answers for O1, O2 and the grandchild O11, all through one record.
    for (int32_t other : {7, 8, 9})
        EXPECT_EQ(ev(10, 4, other), xo) << other;
    CEvent* x2o1 = ev(11, 4, 7);
    // O11 descends from O1, so X2's closer event with O1 covers it; O2 has no closer one and falls
    // back to the event with O.
    EXPECT_EQ(ev(11, 4, 9), x2o1);
    EXPECT_EQ(ev(11, 4, 8), ev(11, 4, 6));
    EXPECT_NE(x2o1, ev(11, 4, 6));
    // Y defines nothing itself, yet gets X's event with O and the widened ones too.
    for (int32_t other : {6, 7, 8, 9})
        EXPECT_EQ(ev(12, 4, other), xo) << other;
    // An event with an object that does not exist is kept under its key, but there are no
    // descendants to widen it to.
    EXPECT_EQ(Object_Lookup(13)->EventCount(), 1);
    EXPECT_NE(ev(13, 4, 500), nullptr);
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_TRUE(Object_Lookup(i)->m_flags & OBJECT_EVENTS_INHERITED) << i;
    EXPECT_NE(s_console.find("Collision Event time(microsecs)="), std::string::npos);
    // TearDown frees every shared record once (the sanitizer build checks).
}

// A two-object parent loop is cut when linking, and every walk ends.
TEST_F(ObjectTableTest, ParentLoopsEnd)
{
    std::vector<Entry> o = {Named("L0", 1), Named("L1", 0)};
    On(o[0], 3, {{0, 1}});
    On(o[1], 4, {{0, 2}});
    On(o[1], 0, {{0, 3}});
    // A loop of parents is repaired and does not fail the load.
    ASSERT_TRUE(Load(o));
    CObject* l0 = Object_Lookup(0);
    CObject* l1 = Object_Lookup(1);
    // Exactly one of the two links must be gone; which one is left open.
    EXPECT_TRUE((l0->m_parentindex == -1) != (l1->m_parentindex == -1));
    EXPECT_FALSE(Object_IsChildOf(l0, 0));
    EXPECT_FALSE(Object_IsChildOf(l1, 1));
    // Pointers set by hand into a loop: the bounded walks still end.
    l0->m_pParent = l1;
    l1->m_pParent = l0;
    l0->m_parentindex = 1;
    l1->m_parentindex = 0;
    // Object 5 is not in the loop, so without a bound the search would go from 0 to 1 and back for
    // ever. The next check finds 1 at the first step.
    EXPECT_FALSE(Object_IsChildOf(l0, 5));
    EXPECT_TRUE(Object_IsChildOf(l0, 1));
    EXPECT_FALSE(l0->IsOrDescendsFrom(5));
    l0->InheritEvents();
    l1->InheritEvents();
    // Loading marked both objects as inherited. The marks are taken off so that the collision pass
    // below does not find them already done.
    l0->m_flags &= ~OBJECT_EVENTS_INHERITED;
    l1->m_flags &= ~OBJECT_EVENTS_INHERITED;
    l0->ReplicateCollisionEvents();
    // L0 was given only a step, so its create event can only have come from L1.
    EXPECT_NE(l0->GetEvent(0, 0), nullptr);
    auto* instance = new CInstance(0, 0, 100000, -1, false);
    l0->AddInstance(instance);
    // At least 1, not exactly 1, since the walk up the loop may pass L0 more than once. Removal
    // has to undo the same steps, so both counts must return to exactly 0.
    EXPECT_GE(l0->m_allCount, 1);
    l0->RemoveInstance(instance);
    EXPECT_EQ(l0->m_allCount, 0);
    EXPECT_EQ(l1->m_allCount, 0);
    delete instance;
    l0->m_pParent = l1->m_pParent = nullptr;

    // A chain that runs into a loop: only the link that closes it is cut.
    Object_InitTable();
    // R0 leads to R1, R1 to R2, and R2 back to R1. R2 loses its parent while the chain from R0 to
    // R2 stays whole.
    ASSERT_TRUE(Load({Named("R0", 1), Named("R1", 2), Named("R2", 1)}));
    EXPECT_EQ(Object_Lookup(0)->m_parentindex, 1);
    EXPECT_EQ(Object_Lookup(1)->m_parentindex, 2);
    EXPECT_EQ(Object_Lookup(2)->m_parentindex, -1);
    EXPECT_TRUE(Object_IsChildOf(Object_Lookup(0), 2));
}

// Works on the keys and on maps of its own, without the object table, so it needs no fixture.
TEST(EventMapTest, KeysAndGrowth)
{
    EXPECT_EQ(EventKey_Make(3, 1), (int64_t(3) << 32) | 1);
    // The subtype is sign-extended before it is combined, so a negative one fills the high half
    // with ones and the type is lost. The subtype can still be read back.
    EXPECT_EQ(static_cast<uint64_t>(EventKey_Make(4, -1)) >> 32, 0xFFFFFFFFu);
    EXPECT_EQ(EventKey_Subtype(EventKey_Make(4, -7)), -7);
    EXPECT_EQ(EventKey_Type(EventKey_Make(12, 3)), 12);
    // The hash: high half of the product, plus one, bit 31 cleared.
    const EventKey k = EventKey_Make(3, 0);
    // The product is taken in unsigned arithmetic, where overflow simply wraps modulo 2 to the
    // 64th.
    EXPECT_EQ(EventMap::HashOf(k), ((uint32_t((uint64_t(k) * 0x9E3779B97F4A7C55ull) >> 32) + 1u) & 0x7FFFFFFFu));

    // A made-up address: the map may store and return it but must never read through it.
    auto* e = reinterpret_cast<CEvent*>(0x1000);
    EventMap map;
    EXPECT_EQ(map.BucketCount(), 8);
    for (int32_t i = 0; i < 5; ++i)
        map.Insert(EventKey_Make(7, i), e);
    EXPECT_EQ(map.BucketCount(), 8);  // the fifth fits: 4 did not exceed the mark 4
    map.Insert(EventKey_Make(7, 5), e);
    // The size is checked against the count before the insert: the sixth sees 5, which is over the
    // mark of 4, so the 8 buckets double.
    EXPECT_EQ(map.BucketCount(), 16);
    map.Insert(EventKey_Make(7, 5), nullptr);
    // Inserting an existing key replaces its value and adds no entry, even when the new value is
    // null.
    EXPECT_EQ(map.Count(), 6);
    EXPECT_EQ(map.Get(EventKey_Make(7, 5)), nullptr);
    // Get gives null both for a stored null and for an absent key, so Find is needed to tell them
    // apart.
    EXPECT_GE(map.Find(EventKey_Make(7, 5)), 0);
    EXPECT_EQ(map.Find(EventKey_Make(7, 6)), -1);
    map.Reset();
    EXPECT_EQ(map.Count(), 0);
    // Reset drops the entries but keeps the buckets.
    EXPECT_EQ(map.BucketCount(), 16);

    // Early growth: at capacity 64 (marks 38 and 25), 18 keys of one home
    // bucket make a probe of 17; once the count passes 25 the next insert
    // doubles although 38 is not reached.
    EventMap early;
    // Each insert raises the count by one, so using it as the subtype gives a new key every time.
    // The reset below then leaves an empty map of 64 buckets.
    while (early.BucketCount() < 64)
        early.Insert(EventKey_Make(1, early.Count()), e);
    early.Reset();
    std::vector<EventKey> same;
    for (int32_t s = 0; same.size() < 18; ++s)
        if ((EventMap::HashOf(EventKey_Make(2, s)) & 63) == 0)
            same.push_back(EventKey_Make(2, s));
    for (EventKey key : same)
        early.Insert(key, e);
    EXPECT_GT(early.m_longestProbe, 16);
    // Eight more keys bring the count from 18 to 26. The last of them sees 25, which does not
    // exceed the mark, so the size stays at 64.
    for (int32_t s = 0; early.Count() < 26; ++s)
        early.Insert(EventKey_Make(9, s), e);
    EXPECT_EQ(early.BucketCount(), 64);
    early.Insert(EventKey_Make(10, 0), e);
    // The 27th insert sees 26, over the lower mark of 25, and the long probe makes that mark
    // count; 38 is still far off.
    EXPECT_EQ(early.BucketCount(), 128);
    EXPECT_EQ(early.Count(), 27);
    // Doubling moves the entries to new buckets, so every colliding key is looked up again.
    for (EventKey key : same)
        EXPECT_EQ(early.Get(key), e);
}

}  // namespace
