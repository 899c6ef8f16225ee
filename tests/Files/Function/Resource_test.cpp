// The object type and path built-ins.
#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Function_TestSupport.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Tags are the upper half of a reference, and their low digits are the asset kind: 0 object, 1
// sprite, 4 path.
constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kPathTag = 0x1000004;

// Empties the object, path, sprite, room name and tag tables around each test, so results do not
// depend on test order. Built-ins are called by name through the base fixture, which also gathers
// the reports; console text is caught separately in s_console.
class ResourceBuiltinTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table outlives a single test, so the family is registered only while
        // path_add cannot be found.
        if (Index("path_add") < 0)
            Resource_RegisterFunctions();
        Object_FreeAll();
        Path_Free();
        Sprite_FreeTable();
        Room_ClearNames();
        TagManager_Clear();
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    }
    void TearDown() override
    {
        // The sink is taken out first, so that nothing printed during the cleanup lands in
        // s_console.
        Console_SetSink(nullptr);
        TagManager_Clear();
        Room_ClearNames();
        Sprite_FreeTable();
        Object_FreeAll();
        Path_Free();
        BuiltinTest::TearDown();
    }
    // Static because the sink lambda has no captures and so cannot reach a member of the fixture
    // object.
    static inline std::string s_console;
    static RValue R(double d) { return RValue::Real(d); }
    static std::string Text(const RValue& v) { return Value_StringText(&v); }
    // A failed kind check returns from this helper only, so the two reads of v64 are skipped but
    // the calling test goes on. The index is compared as signed, which lets -1 and -7 match.
    static void ExpectRef(const RValue& v, uint32_t tag, int32_t index)
    {
        ASSERT_EQ(v.kind, static_cast<uint32_t>(VALUE_REF));
        EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32), tag);
        EXPECT_EQ(static_cast<int32_t>(v.v64 & 0xFFFFFFFF), index);
    }
};

TEST_F(ResourceBuiltinTest, ObjectQueries)
{
    CObject* parent = Object_Add("obj_parent");
    CObject* child = Object_Add("obj_child");
    child->m_parentindex = parent->m_index;
    child->m_spriteindex = 4;
    child->m_flags |= OBJECT_SOLID;
    parent->m_parentindex = -7;  // stored as is, no such object
    const double p = parent->m_index, c = child->m_index;

    // Existence never reports.
    for (RValue v : {R(-1), RValue::Undefined(), RValue::Ref(kSpriteTag, 0), R(99999), R(c)}) {
        // Of the five values only the child's own number is accepted. Undefined, numbers without
        // an object and a reference tagged as a sprite all give false.
        RValue r = Call("object_exists", {v});
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_BOOL));
        EXPECT_EQ(r.real, v.kind == VALUE_REAL && v.real == c ? 1.0 : 0.0);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Text(Call("object_get_name", {R(99999)})), "<undefined>");
    EXPECT_EQ(Text(Call("object_get_name", {RValue::Ref(kObjectTag, int32_t(c))})), "obj_child");
    EXPECT_TRUE(Reports().empty());
    // Unlike the exists and name lookups, the property getters report a bad index, and they return
    // -1.
    EXPECT_EQ(CallReal("object_get_sprite", {R(99999)}), -1.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("object_get_sprite argument 1 invalid reference to (object) - requested 99999"),
              std::string::npos)
        << Reports()[0];
    ClearReports();

    ExpectRef(Call("object_get_sprite", {R(c)}), kSpriteTag, 4);
    // The mask was never set, so this is the value a new object starts with.
    ExpectRef(Call("object_get_mask", {R(c)}), kSpriteTag, -1);
    ExpectRef(Call("object_get_parent", {R(c)}), kObjectTag, int32_t(p));
    // The parent comes back exactly as stored, with no check that such an object exists.
    ExpectRef(Call("object_get_parent", {R(p)}), kObjectTag, -7);
    EXPECT_EQ(CallReal("object_get_solid", {R(c)}), 1.0);
    EXPECT_EQ(CallReal("object_get_solid", {R(p)}), 0.0);
    // A new object starts visible, not persistent and without physics.
    EXPECT_EQ(CallReal("object_get_visible", {R(c)}), 1.0);
    EXPECT_EQ(CallReal("object_get_persistent", {R(c)}), 0.0);
    EXPECT_EQ(CallReal("object_get_physics", {R(c)}), 0.0);

    // An object is not its own ancestor, hence 0 for the pairs c, c and p, p. The walk up from the
    // parent reaches -7, which names no object, and ends there.
    struct Case {
        double object, ancestor, result;
    } ancestry[] = {{c, p, 1}, {p, c, 0}, {c, c, 0}, {p, p, 0}};
    for (const Case& k : ancestry)
        EXPECT_EQ(CallReal("object_is_ancestor", {R(k.object), R(k.ancestor)}), k.result) << k.object;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ResourceBuiltinTest, ObjectSettersAndLoopingParents)
{
    CObject* a = Object_Add("obj_a");
    CObject* b = Object_Add("obj_b");
    CObject* other = Object_Add("obj_other");
    // Created before the setter runs. An instance takes its visibility when it is made, so
    // changing the object afterwards must leave this one visible. The test owns it and deletes it.
    CInstance* earlier = new CInstance(0.0f, 0.0f, 100001, a->m_index, true);
    Call("object_set_visible", {R(a->m_index), R(0)});
    EXPECT_EQ(CallReal("object_get_visible", {R(a->m_index)}), 0.0);
    EXPECT_TRUE(earlier->IsVisible());
    delete earlier;
    Call("object_set_solid", {R(a->m_index), R(1)});
    Call("object_set_persistent", {R(a->m_index), R(1)});
    // No sprite 12345 exists; the setter stores the number without checking or reporting.
    Call("object_set_sprite", {R(a->m_index), R(12345)});
    Call("object_set_mask", {R(a->m_index), R(3)});
    // Masked to the three flags under test: solid and persistent were switched on, and visible was
    // switched off by the first setter.
    EXPECT_EQ(a->m_flags & (OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_VISIBLE), OBJECT_SOLID | OBJECT_PERSISTENT);
    EXPECT_EQ(a->m_spriteindex, 12345);
    EXPECT_EQ(a->m_maskindex, 3);
    EXPECT_TRUE(Reports().empty());

    // A parent cycle that no resolver cut: the walk still ends.
    a->m_parentindex = b->m_index;
    b->m_parentindex = a->m_index;
    EXPECT_EQ(CallReal("object_is_ancestor", {R(a->m_index), R(b->m_index)}), 1.0);
    // From a the parents run b, a, b and so on without reaching the third object. The walk must
    // notice that and answer 0 instead of looping forever.
    EXPECT_EQ(CallReal("object_is_ancestor", {R(a->m_index), R(other->m_index)}), 0.0);
    // The shortest cycle, an object that is its own parent.
    a->m_parentindex = a->m_index;
    EXPECT_EQ(CallReal("object_is_ancestor", {R(a->m_index), R(other->m_index)}), 0.0);
}

TEST_F(ResourceBuiltinTest, PathBuiltins)
{
    RValue first = Call("path_add", {});
    RValue second = Call("path_add", {});
    ExpectRef(first, kPathTag, 0);
    ExpectRef(second, kPathTag, 1);
    EXPECT_EQ(Text(Call("path_get_name", {first})), "__newpath0");
    // A plain number is accepted wherever a path reference is.
    EXPECT_EQ(Text(Call("path_get_name", {R(1)})), "__newpath1");
    EXPECT_EQ(CallReal("path_get_kind", {first}), 0.0);
    EXPECT_EQ(CallReal("path_get_closed", {first}), 1.0);
    EXPECT_EQ(CallReal("path_get_precision", {first}), 4.0);

    // Opened first because new paths are closed; a closed one would add the way back from x = 20
    // to 0 and the length below would be 40.
    Call("path_set_closed", {first, R(0)});
    Call("path_add_point", {first, R(0), R(0), R(100)});
    Call("path_add_point", {first, R(20), R(0), R(50)});
    // Goes in at index 1, between the two existing points, so x runs 0, 10, 20 and the speeds run
    // 100, 75, 50.
    Call("path_insert_point", {first, R(1), R(10), R(0), R(75)});
    EXPECT_EQ(CallReal("path_get_number", {first}), 3.0);
    EXPECT_EQ(CallReal("path_get_length", {first}), 20.0);
    // Positions are fractions of the length: 0.25 * 20 = 5. Halfway is x = 10, which is the
    // inserted point, so the speed there is exactly 75.
    EXPECT_EQ(CallReal("path_get_x", {first, R(0.25)}), 5.0);
    EXPECT_EQ(CallReal("path_get_speed", {first, R(0.5)}), 75.0);
    // A point index past the end is not an error; it answers with speed 1 and coordinate 0.
    EXPECT_EQ(CallReal("path_get_point_speed", {first, R(99)}), 1.0);
    EXPECT_EQ(CallReal("path_get_point_x", {first, R(99)}), 0.0);
    EXPECT_EQ(CallReal("path_get_point_y", {first, R(2)}), 0.0);
    // Precision is capped, so 20 is stored as 8.
    Call("path_set_precision", {first, R(20)});
    EXPECT_EQ(CallReal("path_get_precision", {first}), 8.0);
    // Moves every point by (1, 2), giving x 1, 11, 21 at y 2. Once reversed, the path starts at
    // 21.
    Call("path_shift", {first, R(1), R(2)});
    EXPECT_EQ(CallReal("path_get_y", {first, R(0)}), 2.0);
    Call("path_reverse", {first});
    EXPECT_EQ(CallReal("path_get_point_x", {first, R(0)}), 21.0);
    // Rewrites point 0, and the next call removes the middle one, leaving two points for the
    // append checks.
    Call("path_change_point", {first, R(0), R(0), R(0), R(1)});
    Call("path_delete_point", {first, R(1)});
    EXPECT_EQ(CallReal("path_get_number", {first}), 2.0);
    EXPECT_TRUE(Reports().empty());

    // Appending to itself appends a copy of its own points.
    Call("path_append", {first, first});
    // Two points plus a copy of those two. The append must stop at the original count, or it would
    // keep copying what it has just added.
    EXPECT_EQ(CallReal("path_get_number", {first}), 4.0);
    Call("path_append", {second, first});
    EXPECT_EQ(CallReal("path_get_number", {second}), 4.0);

    // Assigning a path to itself is refused with two reports, first the cause and then the failed
    // assignment.
    Call("path_assign", {first, first});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "ERROR: Can not assign a path to itself!");
    EXPECT_EQ(Reports()[1], "Error assigning a path.");
    ClearReports();

    // A deleted path: -1 and no report; past the table, the reference report.
    EXPECT_EQ(CallReal("path_delete", {second}), 1.0);
    // Deleting empties the place but does not shrink the table, so index 1 is still in range and
    // the getters answer quietly. Index 5 lies outside, and the "max is 2" in its report counts
    // the deleted place too.
    EXPECT_EQ(CallReal("path_get_length", {second}), -1.0);
    EXPECT_EQ(CallReal("path_get_closed", {second}), 0.0);
    // Changing a deleted path does nothing and reports nothing.
    Call("path_add_point", {second, R(1), R(1), R(1)});
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CallReal("path_get_length", {R(5)}), -1.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("path_get_length argument 1 invalid reference to (path) - requested 5 max is 2"),
              std::string::npos)
        << Reports()[0];
    ClearReports();

    EXPECT_EQ(CallReal("path_exists", {R(-1)}), 0.0);
    // Path 0 exists, so this reference is turned down for its sprite tag and not for its index.
    EXPECT_EQ(CallReal("path_exists", {RValue::Ref(kSpriteTag, 0)}), 0.0);
    EXPECT_EQ(CallReal("path_exists", {second}), 0.0);
    EXPECT_EQ(CallReal("path_exists", {first}), 1.0);
    EXPECT_EQ(Text(Call("path_get_name", {second})), "<undefined>");
    EXPECT_TRUE(Reports().empty());

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    } missing[] = {
        {"path_duplicate", {second}, "Trying to duplicate non-existing path."},
        {"path_delete", {second}, "Trying to delete non-existing path."},
        {"path_append", {second, first}, "Appending to non-existing path."},
        {"path_append", {first, second}, "Appending a non-existing path."},
    };
    // Each case must produce exactly one report, so earlier ones are cleared first.
    for (const Case& k : missing) {
        ClearReports();
        RValue r = Call(k.name, k.args);
        ASSERT_EQ(Reports().size(), 1u) << k.name;
        EXPECT_EQ(Reports()[0], k.report);
        // The result of path_append is left unchecked here; duplicate and delete must return 0
        // when they fail.
        if (std::string(k.name) != "path_append") {
            EXPECT_EQ(r.real, 0.0) << k.name;
        }
    }
    // The failed append above must not have changed the path.
    EXPECT_EQ(CallReal("path_get_number", {first}), 4.0);
    ClearReports();
    // The copy gets a new index at the end, not the place freed by the delete.
    EXPECT_EQ(CallReal("path_duplicate", {first}), 2.0);
    EXPECT_EQ(CallReal("path_get_number", {R(2)}), 4.0);
    Call("path_clear_points", {first});
    EXPECT_EQ(CallReal("path_get_number", {first}), 0.0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ResourceBuiltinTest, AssetLookups)
{
    // Takes sprite index 0, so that the sprite called "shared" gets index 1.
    Sprite_AddEmpty("spr_zero");
    const int32_t shared = Sprite_AddEmpty("shared");
    CObject* object = Object_Add("shared");
    Path_Add();
    Room_AddName("rm_start");
    // An arbitrary marker: a search that fails must leave kind untouched, which the checks for 77
    // prove.
    int32_t kind = 77;
    // A sprite has this name too; objects win when a name is used by both.
    EXPECT_EQ(Asset_FindByName("shared", &kind), object->m_index);
    EXPECT_EQ(kind, ASSET_OBJECT);
    EXPECT_EQ(Asset_FindByName("__newpath0", &kind), 0);
    EXPECT_EQ(kind, ASSET_PATH);
    EXPECT_EQ(Asset_FindByName("rm_start", &kind), 0);
    EXPECT_EQ(kind, ASSET_ROOM);
    // Built-in functions are found as well, under the script kind.
    EXPECT_EQ(Asset_FindByName("path_add", &kind), Index("path_add"));
    EXPECT_EQ(kind, ASSET_SCRIPT);
    // Tile sets by name (case matters), by index and in the id list.
    Background_ClearTable();
    Background_Add(CBackground{}, "ts_walls");
    const int32_t tiles = Background_Add(CBackground{}, "ts_floor");
    EXPECT_EQ(Asset_FindByName("ts_floor", &kind), tiles);
    EXPECT_EQ(kind, ASSET_TILESET);
    EXPECT_STREQ(Asset_GetName(tiles, ASSET_TILESET), "ts_floor");
    // Two tile sets were added and one is deleted, so the id list must hold one entry; the emptied
    // place is not listed.
    Background_Delete(0);
    RValue ids;
    RValue type = R(ASSET_TILESET);
    F_asset_get_ids(ids, nullptr, nullptr, 1, &type);
    ASSERT_EQ(ids.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(ids.arr->length, 1);
    Background_ClearTable();
    kind = 77;
    EXPECT_EQ(Asset_FindByName("ts_floor", &kind), -1);
    EXPECT_EQ(Asset_FindByName("@@array_get@@", &kind), -1);
    EXPECT_EQ(Asset_FindByName("nothing", &kind), -1);
    EXPECT_EQ(kind, 77);

    // Here the kind is given, so the sprite is found although an object shares its name.
    EXPECT_STREQ(Asset_GetName(shared, ASSET_SPRITE), "shared");
    EXPECT_STREQ(Asset_GetName(0, ASSET_PATH), "__newpath0");
    EXPECT_STREQ(Asset_GetName(Index("path_add"), ASSET_SCRIPT), "path_add");
    // An index out of range on either side, or a kind without assets such as 12, gives null.
    EXPECT_EQ(Asset_GetName(-1, ASSET_OBJECT), nullptr);
    EXPECT_EQ(Asset_GetName(99999, ASSET_OBJECT), nullptr);
    EXPECT_EQ(Asset_GetName(0, 12), nullptr);

    // Only the value is taken apart; no path 3 exists. The tag ends in 4, the path kind.
    RValue path = RValue::Ref(0x1000004, 3);
    EXPECT_EQ(Asset_FromRef(&path, &kind), 3);
    EXPECT_EQ(kind, ASSET_PATH);
    kind = 77;
    // An instance reference carries a tag of another family and a plain number has no tag, so both
    // give -1 and leave kind alone.
    RValue instance = RValue::Ref(0x4000001, 100001);
    RValue number = R(3);
    EXPECT_EQ(Asset_FromRef(&instance, &kind), -1);
    EXPECT_EQ(Asset_FromRef(&number, &kind), -1);
    EXPECT_EQ(kind, 77);

    EXPECT_STREQ(AssetType_Name(0), "object");
    EXPECT_STREQ(AssetType_Name(10), "animation curve");
    EXPECT_STREQ(AssetType_Name(11), "particle system");
    // The kinds have a gap at 12, between particle systems and tile sets. Numbers outside the list
    // also get a name, so the text can be put straight into messages.
    EXPECT_STREQ(AssetType_Name(12), "unknown");
    EXPECT_STREQ(AssetType_Name(13), "tile set");
    EXPECT_STREQ(AssetType_Name(14), "unknown");
    EXPECT_STREQ(AssetType_Name(-1), "unknown");
}

TEST_F(ResourceBuiltinTest, AssetTags)
{
    Sprite_AddEmpty("spr_zero");
    Sprite_AddEmpty("spr_one");
    Sprite_AddEmpty("spr_two");
    // The fourth sprite in an empty table, so its index is 3.
    const int32_t player = Sprite_AddEmpty("spr_player");
    // The result tells whether anything was added: 1 the first time, 0 when the asset already has
    // the tag.
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player"), Str("enemy")}), 1.0);
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player"), Str("enemy")}), 0.0);
    EXPECT_TRUE(Reports().empty());

    // A number needs the kind; with it, sprite 3 is tagged.
    EXPECT_EQ(CallReal("asset_add_tags", {R(player), Str("boss")}), 0.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "asset_add_tags() - asset type argument is required for numeric asset indexes");
    ClearReports();
    EXPECT_EQ(CallReal("asset_add_tags", {R(player), Str("boss"), R(ASSET_SPRITE)}), 1.0);
    // With a name the kind is optional, but if given it has to agree with the asset found.
    // Otherwise nothing is tagged and the report names both kinds.
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player"), Str("x"), R(ASSET_OBJECT)}), 0.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0],
              "asset_add_tags() - asset 'spr_player' is a sprite, but optional asset type argument specified a object");
    ClearReports();
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player")}), 0.0);
    // Even with no arguments the result is an array, so a script can still read its length.
    EXPECT_EQ(Call("asset_get_tags", {}).kind, static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "asset_add_tags() - wrong number of arguments");
    ClearReports();

    // A text never used as a tag: has_tags fails, has_any_tag passes.
    RValue list;
    // The list holds a tag the sprite has, a number, and a text that was never a tag. One match is
    // enough for has_any_tag, while has_tags needs them all.
    Value_MakeArray(&list);
    RValue enemy = Str("enemy"), unknown = Str("never_a_tag"), five = R(5);
    ValueArray_Put(&list, &enemy, nullptr, 0);
    ValueArray_Put(&list, &five, nullptr, 1);
    ValueArray_Put(&list, &unknown, nullptr, 2);
    EXPECT_EQ(CallReal("asset_has_tags", {Str("spr_player"), list}), 0.0);
    EXPECT_EQ(CallReal("asset_has_any_tag", {Str("spr_player"), list}), 1.0);
    EXPECT_EQ(CallReal("asset_has_tags", {Str("spr_player"), Str("enemy")}), 1.0);
    EXPECT_EQ(CallReal("asset_has_tags", {Str("spr_zero"), Str("enemy")}), 0.0);
    EXPECT_EQ(CallReal("asset_has_any_tag", {Str("spr_player"), Str("never_a_tag")}), 0.0);

    // A number alone is no tag list. This goes to the console and not to the reports.
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player"), five}), 0.0);
    EXPECT_EQ(s_console, "asset_add_tags: parameter 2 should be string or array of strings\n");
    s_console.clear();
    RValue empty;
    // An array value without storage, built by hand, must be turned down before its items are
    // read.
    empty.kind = VALUE_ARRAY;
    empty.arr = nullptr;
    EXPECT_EQ(CallReal("asset_has_tags", {Str("spr_player"), empty}), 0.0);
    EXPECT_EQ(s_console, "asset_has_tag: array parameter 2 invalid\n");
    EXPECT_TRUE(Reports().empty());

    // Tags in list order; the removed tag's place is taken by the last.
    EXPECT_EQ(CallReal("asset_add_tags", {Str("spr_player"), Str("c")}), 1.0);
    // The list was enemy, boss, c. Taking out the first moves c into its place, so the order read
    // below is c, boss. Removing the same tag again changes nothing and returns 0.
    EXPECT_EQ(CallReal("asset_remove_tags", {Str("spr_player"), Str("enemy")}), 1.0);
    EXPECT_EQ(CallReal("asset_remove_tags", {Str("spr_player"), Str("enemy")}), 0.0);
    RValue tags = Call("asset_get_tags", {RValue::Ref(0x1000001, player)});
    ASSERT_EQ(tags.kind, static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(tags.arr->length, 2);
    EXPECT_EQ(Text(tags.arr->items[0]), "c");
    EXPECT_EQ(Text(tags.arr->items[1]), "boss");

    // An asset without tags gives an empty array.
    RValue none = Call("asset_get_tags", {Str("spr_one")});
    ASSERT_EQ(none.kind, static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(none.arr->length, 0);
    // Clearing returns 1 only if there were tags to remove.
    EXPECT_EQ(CallReal("asset_clear_tags", {Str("spr_one")}), 0.0);
    EXPECT_EQ(CallReal("asset_clear_tags", {Str("spr_player")}), 1.0);
    EXPECT_EQ(Call("asset_get_tags", {Str("spr_player")}).arr->length, 0);
    // A name that finds nothing tags nothing.
    EXPECT_EQ(CallReal("asset_add_tags", {Str("no_such_asset"), Str("t")}), 0.0);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace

namespace {

// Sounds answer the asset lookups through the audio front end.
TEST_F(ResourceBuiltinTest, SoundsAreFoundListedAndNamed)
{
    // The kind in the low digits is 2, the same number asset_get_ids takes below.
    constexpr uint32_t kSoundTag = 0x1000002;
    int32_t group = -1;
    // The default group is created before any sound is.
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    for (const char* name : {"snd_a", "snd_b"}) {
        ZRAL_SoundDescriptor d = {name, nullptr, 101, 1.0f, 0, 0, 1.0f};
        int32_t id = -1;
        ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    }
    // Started after both sounds were created. They are numbered in creation order, so snd_a is 0
    // and snd_b is 1.
    Audio_Init();
    ExpectRef(Call("asset_get_index", {Str("snd_b")}), kSoundTag, 1);
    RValue ids = Call("asset_get_ids", {R(2)});
    ASSERT_EQ(ids.Kind(), VALUE_ARRAY);
    ASSERT_EQ(ids.arr->length, 2);
    ExpectRef(ids.arr->items[1], kSoundTag, 1);
    EXPECT_STREQ(Asset_GetName(0, ASSET_SOUND), "snd_a");
    // Only two sounds exist, so index 5 has no name.
    EXPECT_EQ(Asset_GetName(5, ASSET_SOUND), nullptr);
    // A reference's text names the sound.
    Asset_InstallNameProvider();
    // Each pair holds an index and the text expected for it. Index 5 names no sound, so the text
    // falls back to the number.
    for (const auto& [index, text] : {std::pair{1, "ref sound snd_b"}, std::pair{5, "ref sound 5"}}) {
        TextCursor cursor;
        const RValue ref = RValue::Ref(kSoundTag, index);
        Value_AppendText(&cursor, &ref);
        EXPECT_EQ(std::string(cursor.Text()), text);
        // The cursor's text is copied into a string for the comparison before it is released here.
        cursor.Free();
    }
    // Shuts the audio front end down again, since the fixture's TearDown does not do it.
    Audio_Quit();
}

}  // namespace
