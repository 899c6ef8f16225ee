// The boundary and view events: outside the room, across its edge, outside
// a view and across a view's edge, with and without a shape and camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Passes.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

std::vector<std::string> s_log;

void Record(CInstance* self, CInstance*)
{
    s_log.push_back(std::to_string(g_ErrorEventContext.eventNumber) + "@" + std::to_string(self->i_id));
}

// Sets up a 200 x 100 room and one object with a handler for each event the pass can raise here.
// Tests place instances with Make, set up views if needed, and compare what Frame returns for one
// pass.
struct BoundaryTest : testing::Test {
    void SetUp() override
    {
        s_log.clear();
        Object_FreeAll();
        Sprite_FreeTable();
        m_object = Object_Add("obj_edge");
        // 0 is outside the room and 1 across its edge; 40 and 41 are outside view 0 and view 1; 50
        // and 51 are across the edge of those views.
        for (int32_t subtype : {0, 1, 40, 41, 50, 51})
            m_events.Add(m_object, EVENT_OTHER, subtype, Record, m_object->m_index, "qfl_Object_edge_Event");
        ObjectLists_Build();
        m_room.width = 200;
        m_room.height = 100;
        Room_SetCurrent(&m_room, 0);
        // A 32-pixel square sprite with its origin at the top left.
        m_sprite = Sprite_AddEmpty(nullptr);
        CSprite* sprite = Sprite_Get(m_sprite);
        sprite->frameCount = 1;
        sprite->bboxLeft = 0;
        sprite->bboxTop = 0;
        // The right and bottom values are inclusive: 0 to 31 is 32 pixels.
        sprite->bboxRight = 31;
        sprite->bboxBottom = 31;
    }
    void TearDown() override
    {
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        Sprite_FreeTable();
        CCameraManager::Reset();
        m_events.Clear();
    }
    // Without a shape the instance has no sprite and is tested as a point. With one, the dirty
    // flag makes its box be worked out from the sprite before use.
    CInstance* Make(float x, float y, bool shape = false)
    {
        auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(m_instances.size()), m_object->m_index,
                                       true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        if (shape) {
            instance->i_spriteindex = m_sprite;
            instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        }
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    // Writing the position directly leaves the old box in place, so the flag has to be set with
    // it.
    static void Move(CInstance* instance, float x, float y)
    {
        instance->i_x = x;
        instance->i_y = y;
        instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    }
    // View j shows the w x h area centred on (cx, cy) turned by angle
    // degrees, through a camera built as the draw step builds its matrices.
    void View(int32_t j, float cx, float cy, float w, float h, float angle)
    {
        const int32_t id = CCameraManager::CreateCamera()->id;
        Matrix44 view, projection;
        // At angle 0 the up vector below is (0, 1, 0); at 45 degrees it is about (-0.71, 0.71, 0).
        const float radians = -angle * 3.14159265f / 180.0f;
        Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(radians), std::cos(radians), 0.0f});
        // The height is negated because y grows downwards in the room, while the up vector points
        // along +y.
        Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
        CCamera* camera = CCameraManager::GetCamera(id);
        camera->SetViewMat(view.m);
        camera->SetProjMat(projection.m);
        m_room.viewsEnabled = true;
        m_room.views[j].visible = true;
        m_room.views[j].cameraId = id;
    }
    // Runs one pass and returns only that pass's events, so calling it again shows what repeats
    // while nothing moves.
    std::vector<std::string> Frame()
    {
        s_log.clear();
        Event_OtherPass();
        return s_log;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    int32_t m_sprite = -1;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
};

using Events = std::vector<std::string>;

TEST_F(BoundaryTest, OutsideTheRoomOncePerExcursion)
{
    CInstance* walker = Make(10, 10);
    EXPECT_EQ(Frame(), Events{});
    Move(walker, -1, 10);
    EXPECT_EQ(Frame(), (Events{"0@100000", "1@100000"}));
    EXPECT_EQ(Frame(), (Events{"1@100000"})) << "standing outside: once, but across the edge every frame";
    Move(walker, 200, 100);  // x = width, y = height: inside for both tests
    EXPECT_EQ(Frame(), Events{});
    // This flag remembers the excursion. It has to be cleared on return, or the second excursion
    // would raise no event 0.
    EXPECT_EQ(walker->m_Instflags & INSTANCE_FLAG_OUTSIDE_ROOM, 0u);
    Move(walker, 50, 101);
    EXPECT_EQ(Frame(), (Events{"0@100000", "1@100000"})) << "the second excursion";
}

TEST_F(BoundaryTest, ShapesUseTheirBoxAndUiLayersOnlyGetOutsideRoom)
{
    struct Case {
        const char* name;
        float x, y;
        bool shape;
        uint32_t flags;
        Events frame1, frame2;
    };
    // With the box 32 pixels wide, x = -1 covers -1 to 30 and crosses the edge; 168 ends at 199,
    // still inside; -40 ends at -9, wholly outside; -20 ends at 11, so it only crosses although
    // its position is outside.
    const Case cases[] = {
        {"box 1 px past the left edge", -1, 10, true, 0, {"1@100000"}, {"1@100000"}},
        {"box inside, touching the right edge", 168, 10, true, 0, {}, {}},
        {"box wholly left of the room", -40, 10, true, 0, {"0@100000", "1@100000"}, {"1@100000"}},
        {"position outside, box reaching in", -20, 10, true, 0, {"1@100000"}, {"1@100000"}},
        {"UI layer outside", -50, 10, false, INSTANCE_FLAG_COLLISION_SPACE_1, {"0@100000"}, {}},
        {"destroyed", -50, 10, false, INSTANCE_FLAG_DESTROYED, {}, {}},
    };
    for (const Case& c : cases) {
        CInstance* instance = Make(c.x, c.y, c.shape);
        instance->m_Instflags |= c.flags;
        EXPECT_EQ(Frame(), c.frame1) << c.name;
        // Nothing moved since the first frame, so event 0 does not come again, while event 1 does
        // for as long as the instance lies across or beyond the edge.
        EXPECT_EQ(Frame(), c.frame2) << c.name;
        m_room.RemoveInstance(instance);
        delete instance;
        // Emptying the list gives the next instance the id 100000 again, as the cases expect, and
        // keeps TearDown from deleting this one twice.
        m_instances.clear();
    }
}

TEST_F(BoundaryTest, ViewsWithoutACameraUseTheirBox)
{
    // A visible view whose camera does not exist has the box (0, 0, 0, 0).
    m_room.viewsEnabled = true;
    m_room.views[0].visible = true;
    CInstance* origin = Make(0, 0);
    // Lies outside the empty box at the origin, so it alone gets event 40.
    CInstance* away = Make(10, 10);
    EXPECT_EQ(Frame(), (Events{"40@100001"})) << "the point (0, 0) lies within the empty box";
    // Not visible, or views off: no view events at all.
    m_room.views[0].visible = false;
    EXPECT_EQ(Frame(), Events{});
    m_room.views[0].visible = true;
    m_room.viewsEnabled = false;
    EXPECT_EQ(Frame(), Events{});
    (void)origin;
    (void)away;
}

TEST_F(BoundaryTest, RotatedCameraQuadrilateral)
{
    // A 200 x 200 view on (500, 500) turned by 45 degrees: the diamond
    // |x - 500| + |y - 500| < 141.4 inside the box (358, 358) to (641, 641).
    m_room.width = 1000;
    m_room.height = 1000;
    View(1, 500, 500, 200, 200, 45);
    struct Case {
        const char* name;
        float x, y;
        bool shape;
        Events raised;
    };
    // The sum of distances from 500 decides. Point (400, 400) gives 100 + 100 = 200, over 141.4,
    // so it is outside. The box at 390 ends at 421, and its nearest corner gives 79 + 79 = 158,
    // still outside. The box at 420 has corners at 160 and, at 451, 49 + 49 = 98, so it crosses.
    // The box at 484 reaches at most 16 + 16 = 32, wholly inside.
    const Case cases[] = {
        {"point at the centre", 500, 500, false, {}},
        {"point in the box, beyond the diamond", 400, 400, false, {"41@100000"}},
        {"point beyond the box", 700, 500, false, {"41@100000"}},
        {"box wholly beyond one edge", 390, 390, true, {"41@100000"}},
        {"box across an edge", 420, 420, true, {"51@100000"}},
        {"box wholly inside", 484, 484, true, {}},
        {"box beyond the view's box", 800, 800, true, {"41@100000"}},
    };
    for (const Case& c : cases) {
        CInstance* instance = Make(c.x, c.y, c.shape);
        EXPECT_EQ(Frame(), c.raised) << c.name;
        m_room.RemoveInstance(instance);
        delete instance;
        m_instances.clear();
    }
    // The same view upright: the box is the quadrilateral, and a point on
    // its edge is outside. UI-layer instances get no view events.
    View(1, 500, 500, 200, 200, 0);
    // Upright, the view runs from 500 - 100 = 400 to 600. So 400 lies on the edge and counts as
    // outside, 401 is inside, and the third instance is far outside but on a UI layer. Only the
    // first one gets event 41.
    Make(400, 400);
    Make(401, 401);
    Make(300, 300)->m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_1;
    EXPECT_EQ(Frame(), (Events{"41@100000"}));
}

}  // namespace
