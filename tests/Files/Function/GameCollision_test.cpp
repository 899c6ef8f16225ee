// The collision query built-ins (wrong handles, arrays with tilemaps, list
// results and their order, the place and position forms) and the geometry
// predicates and distances.
#include "GameFixture.h"

#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Run/Run_Passes.h"

#include <cstdio>
#include <functional>

namespace {

// Runs the collision queries, the place and position forms, the geometry predicates and the
// distances against a few instances of two objects. Tests pass a routine, a caller and an argument
// vector to Call and judge the returned value; the list forms also fill the list made in SetUp,
// which ListPayloads reads back in order. A second fixture registers step, alarm and collision
// routines, destroys an instance in the middle of a pass and checks that later passes and walks
// leave it out. Placement order matters throughout, because it decides the ids and the order of
// unsorted results.
class CollisionBuiltins : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        m_list = DsList_Create();
    }
    void TearDown() override
    {
        DsList_DestroyIndex(m_list);
        // The position_change test turns this option on; it is cleared here even if that test
        // stops early.
        Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_DEPRECATED_FUNCTIONS);
        GameFixture::TearDown();
    }
    static RValue Call(BuiltinRoutine fn, CInstance* self, std::vector<RValue> args, CInstance* other = nullptr)
    {
        // Starting undefined shows when a routine leaves its result alone. The arguments are a
        // copy, so whatever a routine writes back into them is lost to the caller of this helper.
        RValue result = RValue::Undefined();
        fn(result, self, other, int(args.size()), args.data());
        return result;
    }
    CDS_List* List() { return GetDsList(m_list); }
    std::vector<int64_t> ListPayloads()
    {
        std::vector<int64_t> out;
        for (int32_t k = 0; k < List()->Size(); ++k)
            out.push_back(List()->items[k].v64);
        // The payloads are compared as whole 64-bit values, so the order and the exact reference
        // of each entry are checked together.
        return out;
    }
    static int64_t Payload(const CInstance* i) { return Ref(i).v64; }

    int32_t m_list = -1;
};

// The kind is checked too, because a plain number could hold the same 64 bits.
bool SameRef(const RValue& v, const RValue& expected) { return v.Kind() == VALUE_REF && v.v64 == expected.v64; }

// Each built-in reports a reference of a foreign tag with its own text and
// then takes the value as a number (here obj_a's index).
TEST_F(CollisionBuiltins, WrongHandlesAreReportedThenUsedAsNumbers)
{
    CInstance* a = Place(m_a, 0, 0);
    // Far from a, so the only hit near the origin is a. The place forms test me as if it stood at
    // 0,0, where it overlaps a.
    CInstance* me = Place(m_b, 200, 200);
    const RValue l = Num(m_list);
    const RValue F = RValue::Bool(false);
    // What a row must answer: a reference to a, a count of one with a in the list, or a plain 1 or
    // 0. place_empty is the row with 0, because a is in the way.
    enum Expect { REF_A, COUNT_1, ONE, ZERO };
    struct Row {
        const char* text;
        BuiltinRoutine fn;
        std::vector<RValue> args;  // the target goes where the undefined is
        Expect expect;
    };
    // In this test T is a marker for the target, not true as in the tests below.
    const RValue T = RValue::Undefined();
    // The circle, ellipse, instance_place, place_meeting and place_empty rows share this one text.
    const char* test = "Collision test being called with handle that isn't a tilemap, instance or object %d\n";
    std::vector<Row> rows = {
        {"collision_point being called with handle that isn't a tilemap, instance or object %d\n", F_CollisionPoint,
         {Num(2), Num(2), T, F, F}, REF_A},
        {"collision_point_list being called with handle that isn't a tilemap, instance or object %d\n",
         F_CollisionPointList, {Num(2), Num(2), T, F, F, l, F}, COUNT_1},
        {"collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n",
         F_CollisionRectangle, {Num(0), Num(0), Num(4), Num(4), T, F, F}, REF_A},
        {"collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n",
         F_CollisionRectangleList, {Num(0), Num(0), Num(4), Num(4), T, F, F, l, F}, COUNT_1},
        {"collision_line being called with handle that isn't a tilemap, instance or object %d\n", F_CollisionLine,
         {Num(0), Num(0), Num(4), Num(4), T, F, F}, REF_A},
        {"collision_line_list being called with handle that isn't a tilemap, instance or object %d\n",
         F_CollisionLineList, {Num(0), Num(0), Num(4), Num(4), T, F, F, l, F}, COUNT_1},
        {test, F_CollisionCircle, {Num(2), Num(2), Num(1), T, F, F}, REF_A},
        {test, F_CollisionCircleList, {Num(2), Num(2), Num(1), T, F, F, l, F}, COUNT_1},
        {test, F_CollisionEllipse, {Num(0), Num(0), Num(4), Num(4), T, F, F}, REF_A},
        {test, F_CollisionEllipseList, {Num(0), Num(0), Num(4), Num(4), T, F, F, l, F}, COUNT_1},
        {test, F_InstancePlace, {Num(0), Num(0), T}, REF_A},
        {test, F_PlaceMeeting, {Num(0), Num(0), T}, ONE},
        {test, F_PlaceEmpty, {Num(0), Num(0), T}, ZERO},
        {"instance_place_list being called with handle that isn't a tilemap, instance or object %d\n",
         F_InstancePlaceList, {Num(0), Num(0), T, l, F}, COUNT_1},
        {"instance_position being called with handle that isn't a tilemap, instance or object %d\n",
         F_InstancePosition, {Num(2), Num(2), T}, REF_A},
        {"instance_position_list being called with handle that isn't a tilemap, instance or object %d\n",
         F_InstancePositionList, {Num(2), Num(2), T, l, F}, COUNT_1},
        {"position_meeting being called with handle that isn't a tilemap, instance or object %d\n",
         F_PositionMeeting, {Num(2), Num(2), T}, ONE},
    };
    for (Row& row : rows) {
        // Each row runs twice with the same index, first under a foreign tag and then under the
        // object tag. The answer must be the same; only the report differs.
        for (bool foreign : {true, false}) {
            // A fresh copy keeps the marker in the row for its second run.
            std::vector<RValue> args = row.args;
            for (RValue& v : args)
                if (v.Kind() == VALUE_UNDEFINED)
                    v = RValue::Ref(foreign ? 0x1000001 : REF_TAG_OBJECT, m_a->m_index);
            ClearReports();
            // The list outlives each call, so it is emptied or the previous row's hit would still
            // be in it.
            List()->Clear();
            const RValue r = Call(row.fn, me, args);
            char text[256];
            // The number in the report is the foreign tag, not the index that goes with it.
            std::snprintf(text, sizeof(text), row.text, 0x1000001);
            if (foreign)
                EXPECT_EQ(Reports(), std::vector<std::string>{text});
            else
                EXPECT_TRUE(Reports().empty()) << row.text;
            switch (row.expect) {
            case REF_A: EXPECT_TRUE(SameRef(r, Ref(a))) << row.text; break;
            case COUNT_1:
                EXPECT_EQ(r.real, 1.0) << row.text;
                EXPECT_EQ(ListPayloads(), std::vector<int64_t>{Payload(a)}) << row.text;
                break;
            case ONE: EXPECT_EQ(r.real, 1.0) << row.text; break;
            case ZERO: EXPECT_EQ(r.real, 0.0) << row.text; break;
            }
        }
    }
}

TEST_F(CollisionBuiltins, ArraysMixingTilemapsAndObjects)
{
    CLayerTilemapElement* map = MakeTilemap(MakeTileSet(MakeTileSprite(false)), 2, 2);
    // Only the cell at 0,0 is filled, so points elsewhere on the map find no tile.
    SetCell(map, 0, 0, TILE_SOLID);
    const RValue tiles = Handle(map);
    CInstance* a1 = Place(m_a, 0, 0);
    // Both instances cover the point 2,2, and so does the filled cell; the element order in the
    // array decides which one the single form answers.
    CInstance* a2 = Place(m_a, 1, 1);
    const RValue F = RValue::Bool(false);

    // The single form answers the first element that hits.
    EXPECT_TRUE(SameRef(Call(F_CollisionPoint, nullptr, {Num(2), Num(2), Array({tiles, Num(m_a->m_index)}), F, F}),
                        tiles));
    // obj_b has no instance here, so its element is passed over and obj_a answers before the
    // tilemap is reached.
    EXPECT_TRUE(SameRef(Call(F_CollisionPoint, nullptr, {Num(2), Num(2), Array({Num(m_b->m_index), Num(m_a->m_index), tiles}), F, F}),
                        Ref(a1)));
    // A miss is still a reference: an instance reference to noone, not a plain number.
    EXPECT_TRUE(SameRef(Call(F_CollisionPoint, nullptr, {Num(40), Num(2), Array({tiles, Num(m_a->m_index)}), F, F}),
                        RValue::Ref(REF_TAG_INSTANCE, INSTANCE_NOONE)));

    // The list form adds the tilemap once and every instance.
    const RValue r = Call(F_CollisionPointList, nullptr,
                          {Num(2), Num(2), Array({tiles, Num(m_a->m_index)}), F, F, Num(m_list), F});
    // One tilemap and two instances. The list follows the array's order, and the instances of one
    // object their order of placement.
    EXPECT_EQ(r.real, 3.0);
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{tiles.v64, Payload(a1), Payload(a2)}));
    // A tilemap reference as the target itself.
    EXPECT_TRUE(SameRef(Call(F_CollisionRectangle, nullptr, {Num(0), Num(0), Num(3), Num(3), tiles, F, F}), tiles));
    EXPECT_TRUE(SameRef(Call(F_InstancePosition, nullptr, {Num(20), Num(20), tiles}),
                        RValue::Ref(REF_TAG_INSTANCE, INSTANCE_NOONE)));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CollisionBuiltins, OrderedListsSortBySquaredDistance)
{
    // Placed in an order unlike any expected one: from 100,100 the squared distances are 900 for
    // far, 100 for near and 400 for mid.
    CInstance* far = Place(m_a, 130, 100);
    CInstance* near = Place(m_a, 110, 100);
    CInstance* mid = Place(m_a, 100, 120);
    const RValue F = RValue::Bool(false), T = RValue::Bool(true), all = Num(-3);
    EXPECT_EQ(Call(F_CollisionCircleList, nullptr, {Num(100), Num(100), Num(50), all, F, F, Num(m_list), T}).real, 3.0);
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{Payload(near), Payload(mid), Payload(far)}));
    // The rectangle's reference point is its centre; the line's its start.
    List()->Clear();
    Call(F_CollisionRectangleList, nullptr, {Num(110), Num(100), Num(140), Num(120), all, F, F, Num(m_list), T});
    // From the centre 125,110 the squared distances are 125 for far and 325 for near. Measured
    // from the corner 110,100, near would come first with 0.
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{Payload(far), Payload(near)}));
    List()->Clear();
    Call(F_CollisionLineList, nullptr, {Num(140), Num(104), Num(90), Num(104), all, F, F, Num(m_list), T});
    // From the start 140,104 far is at 116 and near at 916. Measured from the other end, the order
    // would be reversed.
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{Payload(far), Payload(near)}));

    // A tilemap not in the target room sorts first; one in it by its
    // element's place (without the layer offset).
    CDS_List found;
    // The raw result list holds instances as pointers and tilemaps as references; filling the
    // result list turns the pointers into instance references.
    found.Add(RValue::Ptr(near));
    found.Add(RValue::Ref(REF_TAG_TILEMAP, 424242));
    CLayerTilemapElement* map = MakeTilemap(0, 1, 1, 150, 100, -1000, -1000);
    found.Add(Handle(map));
    List()->Clear();
    Collision_FillResultList(&found, List(), 100, 100, true);
    // The unknown tilemap leads, then near with 100, then the map at 150,100 with 2500.
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{RValue::Ref(REF_TAG_TILEMAP, 424242).v64, Payload(near),
                                                    Handle(map).v64}));
    CollisionDistance d1{1, 2.0f}, d2{2, 3.0f};
    // The comparison gives the sign for an ascending sort, with 0 for equal distances.
    EXPECT_EQ(Collision_CompareDistance(d1, d2), -1);
    EXPECT_EQ(Collision_CompareDistance(d2, d1), 1);
    EXPECT_EQ(Collision_CompareDistance(d1, d1), 0);

    // A missing list is reported and leaves the result as it was.
    ClearReports();
    // No list 99 exists. The undefined result is the one Call started with, so nothing was written
    // over it.
    const RValue r = Call(F_CollisionPointList, nullptr, {Num(0), Num(0), all, F, F, Num(99), F});
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Reports(), std::vector<std::string>{"Data structure with index does not exist."});
}

TEST_F(CollisionBuiltins, PlaceAndPositionForms)
{
    CInstance* me = Place(m_a, 32, 0);
    CInstance* other = Place(m_b, 100, 0);
    // -1 is self's id, written back; self never meets itself.
    std::vector<RValue> args = {Num(32), Num(0), Num(-1)};
    RValue r = RValue::Undefined();
    // Called directly rather than through Call, because the id written back into args is part of
    // what is checked.
    F_PlaceMeeting(r, me, other, 3, args.data());
    EXPECT_EQ(args[2].real, double(me->i_id));
    EXPECT_EQ(r.real, 0.0);
    args = {Num(96), Num(0), Num(-2)};
    F_PlaceMeeting(r, me, other, 3, args.data());
    EXPECT_EQ(args[2].real, double(other->i_id));
    // Moved to x 96, the 8-wide box reaches 104 and overlaps other, which starts at 100.
    EXPECT_EQ(r.real, 1.0);
    EXPECT_EQ(Call(F_PlaceEmpty, me, {Num(96), Num(0)}).real, 0.0);
    // At x 60 the box ends at 68, well short of other.
    EXPECT_EQ(Call(F_PlaceEmpty, me, {Num(60), Num(0)}).real, 1.0);
    EXPECT_EQ(Call(F_PlaceFree, me, {Num(96), Num(0)}).real, 1.0);  // not solid
    EXPECT_EQ(Call(F_PositionEmpty, me, {Num(104), Num(4)}).real, 0.0);
    EXPECT_EQ(Call(F_PositionEmpty, me, {Num(70), Num(4)}).real, 1.0);
    // Unlike place_meeting, the position form does find the caller itself. The next check asks for
    // other, which is not at that point.
    EXPECT_EQ(Call(F_PositionMeeting, me, {Num(34), Num(4), Num(-1)}).real, 1.0);
    EXPECT_EQ(Call(F_PositionMeeting, me, {Num(34), Num(4), Num(-2)}, other).real, 0.0);

    // notme counts only for an instance caller.
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // A caller arrives as a CInstance pointer even when it is a struct, so a routine must look at
    // the object's kind before it uses instance fields.
    auto* structSelf = reinterpret_cast<CInstance*>(strukt);
    const RValue T = RValue::Bool(true), F = RValue::Bool(false);
    EXPECT_TRUE(SameRef(Call(F_CollisionPoint, me, {Num(34), Num(4), Num(-3), F, T}),
                        RValue::Ref(REF_TAG_INSTANCE, INSTANCE_NOONE)));
    // The same query with notme set finds me, since a struct caller has no instance to leave out.
    EXPECT_TRUE(SameRef(Call(F_CollisionPoint, structSelf, {Num(34), Num(4), Num(-3), F, T}), Ref(me)));

    // place_snapped from the caller's position.
    EXPECT_EQ(Call(F_PlaceSnapped, me, {Num(16), Num(16)}).real, 1.0);
    me->i_x = 8.0004f;
    // 8.0004 / 16 = 0.500025 rounds to 1, and the grid line at 16 is 7.9996 away.
    EXPECT_EQ(Call(F_PlaceSnapped, me, {Num(16), Num(16)}).real, 0.0);
    // A grid size of 0 puts no condition on that axis, so even this position counts as snapped.
    EXPECT_EQ(Call(F_PlaceSnapped, me, {Num(0), Num(0)}).real, 1.0);
    me->i_x = 24.0f;  // x / 16 = 1.5 rounds to 2: 8 away
    EXPECT_EQ(Call(F_PlaceSnapped, me, {Num(16), Num(0)}).real, 0.0);
    // Back to the starting place, which the queries at 34,4 below rely on.
    me->i_x = 32.0f;
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Call(F_PlaceSnapped, structSelf, {Num(16), Num(16)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Reports(), std::vector<std::string>{"place_snapped() can only be called from an instance\n"});

    // position_change is deprecated unless the option says otherwise.
    ClearReports();
    Call(F_PositionChange, me, {Num(34), Num(4), Num(m_b->m_index), F});
    EXPECT_EQ(Reports(), std::vector<std::string>{"Calling position_change when it is marked as deprecated"});
    // While the function counts as deprecated, the call reports and changes nothing.
    EXPECT_EQ(me->i_objectindex, m_a->m_index);
    ClearReports();
    Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_DEPRECATED_FUNCTIONS);
    Call(F_PositionChange, me, {Num(34), Num(4), Num(m_b->m_index), F});
    EXPECT_TRUE(Reports().empty());
    // With the option set, the instance under the point takes on the new object in place, so the
    // same pointer shows the new index.
    EXPECT_EQ(me->i_objectindex, m_b->m_index);
}

// ---- Geometry ----

TEST_F(CollisionBuiltins, GeometryPredicates)
{
    // Edges are where the point forms differ. A circle includes its rim: 3 * 3 + 4 * 4 = 25 = 5 *
    // 5, while 4.01 gives 25.0801 and falls outside. A rectangle includes its corners but needs
    // them in ascending order. A triangle takes points on its first edge, such as 5,0, but not on
    // the edge between its second and third vertices, such as 5,5, and a flat triangle contains
    // nothing.
    struct Row {
        const char* name;
        BuiltinRoutine fn;
        // The tested point or rectangle comes first, then the shape it is tested against, so
        // swapping the two can change the answer.
        std::vector<double> args;
        // For the rectangle forms 0 is apart, 1 is wholly inside and 2 is a partial overlap. A
        // rectangle that surrounds the other shape also gives 2, since only the first one inside
        // the second counts as 1. Two rectangles that share an edge overlap, but a rectangle that
        // touches a triangle at one vertex does not. Reversed corners are accepted against a
        // rectangle, while the reversed row against a circle gives 0.
        double expected;
    } rows[] = {
        {"circle edge", F_PointInCircle, {3, 4, 0, 0, 5}, 1},
        {"circle outside", F_PointInCircle, {3, 4.01, 0, 0, 5}, 0},
        {"rect inside", F_PointInRectangle, {5, 5, 0, 0, 10, 10}, 1},
        {"rect corner", F_PointInRectangle, {10, 10, 0, 0, 10, 10}, 1},
        {"rect reversed", F_PointInRectangle, {5, 5, 10, 10, 0, 0}, 0},
        {"tri first vertex", F_PointInTriangle, {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"tri second-third edge", F_PointInTriangle, {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"tri first edge", F_PointInTriangle, {5, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"tri inside", F_PointInTriangle, {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"tri degenerate", F_PointInTriangle, {5, 5, 0, 0, 5, 5, 10, 10}, 0},
        {"tri degenerate vertex", F_PointInTriangle, {0, 0, 0, 0, 5, 5, 10, 10}, 0},
        {"rr inside", F_RectangleInRectangle, {2, 2, 4, 4, 0, 0, 10, 10}, 1},
        {"rr right-to-left", F_RectangleInRectangle, {4, 4, 2, 2, 10, 10, 0, 0}, 1},
        {"rr shared edge", F_RectangleInRectangle, {10, 0, 20, 10, 0, 0, 10, 10}, 2},
        {"rr apart", F_RectangleInRectangle, {11, 0, 20, 10, 0, 0, 10, 10}, 0},
        {"rr cross", F_RectangleInRectangle, {-5, 4, 15, 6, 4, -5, 6, 15}, 2},
        {"rr around", F_RectangleInRectangle, {-5, -5, 15, 15, 0, 0, 10, 10}, 2},
        {"rc inside", F_RectangleInCircle, {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rc overlap", F_RectangleInCircle, {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rc apart", F_RectangleInCircle, {20, 20, 30, 30, 0, 0, 5}, 0},
        {"rc right-to-left", F_RectangleInCircle, {10, -1, -10, 1, 0, 0, 5}, 0},
        {"rt inside", F_RectangleInTriangle, {10, 10, 20, 20, 0, 0, 100, 0, 0, 100}, 1},
        {"rt some corners", F_RectangleInTriangle, {40, 40, 60, 60, 0, 0, 100, 0, 0, 100}, 2},
        {"rt triangle inside", F_RectangleInTriangle, {-10, -10, 200, 200, 10, 10, 20, 10, 10, 20}, 2},
        {"rt apart", F_RectangleInTriangle, {200, 200, 210, 210, 0, 0, 100, 0, 0, 100}, 0},
        {"rt touching", F_RectangleInTriangle, {10, 0, 20, 10, 0, 0, 10, 0, 0, 10}, 0},
        {"rt near the hypotenuse", F_RectangleInTriangle, {8, 8, 20, 20, 0, 0, 10, 0, 0, 10}, 0},
        {"rt crossing, no corner in", F_RectangleInTriangle, {5, -5, 6, 40, 0, 0, 30, 0, 0, 30}, 2},
    };
    for (const Row& row : rows) {
        std::vector<RValue> args;
        for (double d : row.args)
            args.push_back(Num(d));
        // The caller is null: these predicates depend on their numbers alone.
        EXPECT_EQ(Call(row.fn, nullptr, args).real, row.expected) << row.name;
    }
}

TEST_F(CollisionBuiltins, DistancesFromTheCallersBox)
{
    CInstance* self = Place(m_a, 0, 0);  // box 0..8
    CInstance* b1 = Place(m_b, 20, 0);
    Place(m_b, 0, 30);
    // A point within the box is at distance 0.
    EXPECT_EQ(Call(F_DistanceToPoint, self, {Num(4), Num(4)}).real, 0.0);
    // The gap is measured to the nearest corner 8,8: 3 across and 4 down give 5. The next check
    // does the same past the corner 0,0.
    EXPECT_EQ(Call(F_DistanceToPoint, self, {Num(11), Num(12)}).real, 5.0);
    EXPECT_EQ(Call(F_DistanceToPoint, self, {Num(-3), Num(-4)}).real, 5.0);
    // The nearest of the two counts: 20 - 8 = 12 across, against 30 - 8 = 22 down.
    EXPECT_EQ(Call(F_DistanceToObject, self, {Num(m_b->m_index)}).real, 12.0);
    EXPECT_EQ(Call(F_DistanceToObject, self, {Num(b1->i_id)}).real, 12.0);
    EXPECT_EQ(Call(F_DistanceToObject, self, {Num(m_a->m_index)}).real, 1000000.0);  // only self
    // The flag alone is set, without a destroy call, so the distance functions must leave the
    // instance out by looking at the flag.
    b1->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Call(F_DistanceToObject, self, {Num(b1->i_id)}).real, 1000000.0);
    // With b1 out, the other obj_b instance is now the nearest.
    EXPECT_EQ(Call(F_DistanceToObject, self, {Num(m_b->m_index)}).real, 22.0);
    // A null target and the caller itself both give the same far value as a search that finds
    // nothing.
    EXPECT_EQ(Instance_BoxDistance(nullptr, self), 1000000.0f);
    EXPECT_EQ(Instance_BoxDistance(self, self), 1000000.0f);
    EXPECT_TRUE(Reports().empty());

    // From a struct both report; the result stays undefined.
    auto* structSelf = reinterpret_cast<CInstance*>(ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    EXPECT_EQ(Call(F_DistanceToPoint, structSelf, {Num(0), Num(0)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Call(F_DistanceToObject, structSelf, {Num(-3)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"distance_to_point() can only be called from an instance\n",
                                                   "distance_to_object() can only be called from an instance\n"}));
}

}  // namespace

namespace {

// A target destroyed earlier in the step (a beam's kill before an
// explosion's query in the same step): later line and circle lists leave it
// out, by object and by parent, and instance_exists fails for it, so a
// second hit's kill cannot be counted twice.
TEST_F(CollisionBuiltins, AnInstanceDestroyedEarlierInTheStepLeavesLaterLists)
{
    CInstance* killed = Place(m_a, 100, 100);
    CInstance* kept = Place(m_a, 120, 100);
    CInstance* caller = Place(m_b, 300, 300);
    const RValue F = RValue::Bool(false), T = RValue::Bool(true);
    // The caller's own object is in the array as well, so these queries depend on distance and
    // notme to keep the caller out.
    const RValue objects = Array({Num(m_a->m_index), Num(m_b->m_index)});
    Call(F_CollisionLineList, caller, {Num(90), Num(104), Num(140), Num(104), objects, F, T, Num(m_list), T});
    // The line at y 104 crosses both boxes, and from its start at x 90 killed is the nearer one.
    // This shows it was found before it was destroyed.
    EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{Payload(killed), Payload(kept)}));

    Call(F_InstanceDestroy, caller, {Ref(killed)});
    EXPECT_EQ(Call(F_InstanceExists, caller, {Ref(killed)}).real, 0.0);
    RValue value = RValue::Undefined();
    // The same question asked with an object value, which points straight at the instance. It
    // still has to fail, so being able to reach the object is not enough.
    value.FromObject(reinterpret_cast<ZRObjectBase*>(killed));
    EXPECT_EQ(Call(F_InstanceExists, caller, {value}).real, 0.0);
    // 0 is the line again, 1 a circle of radius 30 around 110,104 that reaches both boxes.
    for (auto query : {0, 1}) {
        List()->Clear();
        if (query == 0)
            Call(F_CollisionLineList, caller, {Num(90), Num(104), Num(140), Num(104), objects, F, T, Num(m_list), T});
        else
            Call(F_CollisionCircleList, caller, {Num(110), Num(104), Num(30), objects, F, T, Num(m_list), F});
        EXPECT_EQ(ListPayloads(), (std::vector<int64_t>{Payload(kept)})) << query;
    }
}

// Walks and event passes after a kill earlier in the same step: instance
// 0's Step destroys instance 1 (both obj_a, 1 later in the list); obj_b's
// instance 2 overlaps both. Ids are given less 100000.
std::vector<int32_t>& Seen()
{
    // The event routines capture nothing, so they record what they saw in this shared list.
    static std::vector<int32_t> seen;
    return seen;
}
void See(CInstance* self, CInstance*) { Seen().push_back(self->i_id - 100000); }
// For collision events the partner matters: obj_b is the one that runs, and this notes which obj_a
// it met.
void SeeOther(CInstance*, CInstance* other) { Seen().push_back(other->i_id - 100000); }

// Fixture with native event routines on the two objects and a helper that runs a with walk. Each
// test adds its routines, builds the object lists and then places instances.
class DestroyedInTheStep : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Instance_InstallServices();
        Seen().clear();
    }
    void TearDown() override
    {
        ObjectLists_Free();
        GameFixture::TearDown();
        m_events.Clear();
    }
    void Add(CObject* object, int32_t type, int32_t subtype, NativeEventStore::Routine routine)
    {
        m_events.Add(object, type, subtype, routine, object->m_index, "qfl_Object_walks_Event");
    }
    static std::vector<int32_t> With(const RValue& target)
    {
        std::vector<int32_t> seen;
        CInstance* self = nullptr;
        CInstance* other = nullptr;
        WithRecord w;
        // The first instance is already in self when With_Begin returns a positive count, hence a
        // loop that records before it advances. With_End is called even when nothing was found.
        if (With_Begin(&w, &self, &other, &target) > 0)
            do
                seen.push_back(self->i_id - 100000);
            while (With_Next(&w, &self));
        With_End(&w, &self, &other);
        return seen;
    }
    NativeEventStore m_events;
};

TEST_F(DestroyedInTheStep, LaterWalksAndPassesSkipIt)
{
    using V = std::vector<int32_t>;
    Add(m_a, EVENT_STEP, 0, [](CInstance* self, CInstance*) {
        See(self, nullptr);
        // Only the first instance destroys. Its victim has the next id and would otherwise have
        // its turn later in this very pass.
        if (self->i_id == 100000) {
            RValue r = RValue::Undefined(), victim = RValue::Real(100001);
            F_InstanceDestroy(r, self, nullptr, 1, &victim);
        }
    });
    Add(m_a, EVENT_STEP, 1, See);
    Add(m_a, EVENT_STEP, 2, See);
    Add(m_a, EVENT_ALARM, 0, See);
    // The subtype of a collision event is the index of the other object, so this runs for obj_b
    // against obj_a.
    Add(m_b, EVENT_COLLISION, m_a->m_index, SeeOther);
    ObjectLists_Build();
    CInstance* first = Place(m_a, 100, 100);
    CInstance* victim = Place(m_a, 102, 100);
    // All three boxes overlap, so a collision between obj_b and the victim would be seen if the
    // victim still took part.
    Place(m_b, 101, 100);
    Seen().clear();
    Event_StepPass(0);
    EXPECT_EQ(Seen(), V{0});  // killed before its turn in the same pass
    // Destroying marks the instance but does not free it yet, so the pointer can still be read
    // here and in the alarm row.
    ASSERT_TRUE(victim->IsDestroyed());

    // The setter returns the walk that was installed, so setting null reads it and the next line
    // puts it back.
    const VariableInstanceWalk* walk = Code_VariableSetInstanceWalk(nullptr);
    Code_VariableSetInstanceWalk(walk);
    ASSERT_NE(walk, nullptr);
    const int32_t a = m_a->m_index;
    // The rows run in order on the state the step left, with no cleanup between them. In the alarm
    // row both timers are set to 1, so the victim's would be due as well. The walk over all
    // instances gives 2 before 0, and naming the victim's id gives an empty walk.
    const struct {
        const char* what;
        std::function<V()> run;
        V expected;
    } rows[] = {
        {"end step", [] { Event_StepPass(2); return Seen(); }, {0}},
        {"begin step", [] { Event_StepPass(1); return Seen(); }, {0}},
        {"alarm", [&] { first->timer[0] = victim->timer[0] = 1; Event_AlarmPass(); return Seen(); }, {0}},
        {"collision events", [] { Collision_ProcessEvents(); return Seen(); }, {0}},
        {"with object", [&] { return With(Num(a)); }, {0}},
        {"with all", [] { return With(Num(-3)); }, {2, 0}},
        {"with id", [] { return With(Num(100001)); }, {}},
        {"write walk", [&] {
             // The callback captures nothing and records through Seen. Even with both walk flags
             // given, the victim is not visited.
             walk->forEach(a, VARIABLE_WALK_CHANGED | VARIABLE_WALK_PENDING,
                           [](ZRObjectBase* i, void*) { See(Code_ObjectAsInstance(i), nullptr); }, nullptr);
             return Seen();
         }, {0}},
    };
    for (const auto& row : rows) {
        // Most rows return a copy of the shared list, so it must hold only what that row recorded.
        Seen().clear();
        EXPECT_EQ(row.run(), row.expected) << row.what;
    }
}

}  // namespace
