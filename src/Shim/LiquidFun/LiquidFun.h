// LiquidFun's rigid bodies over Debian's Box2D 2.4.1.
//
// LiquidFun kept Box2D 2.3's body and world interface and 2.4 keeps it with
// the same semantics and numbers; the body, world, vector, manifold and
// debug-draw types here are Box2D's own. What Box2D 2.4 lacks is made up for
// by this layer:
//   - 32-bit collision categories and masks: the filter lives in the
//     stand-in's fixture record and a contact filter of the stand-in applies
//     it with LiquidFun's group rules; Box2D's own 16-bit filter accepts
//     everything.
//   - Polygons of up to 32 vertices: Box2D holds 8, so a larger convex
//     polygon is one logical fixture made of fan pieces of up to 8 vertices
//     on the same body. The first piece stands for the logical fixture:
//     contacts, ray casts, overlap tests, debug drawing and removal map a
//     piece back to it (LiquidFun_Primary). A Box2D built from source with
//     32 vertices would leave Debian's package, so the package is kept.
//   - Two-sided chains: 2.4's chain edges are one-sided, so a chain is one
//     logical fixture of two-sided edge pieces, LiquidFun's behaviour.
//   - Assertions that end the process: the calls below check what they
//     would assert before Box2D sees the values, send a failed check to the
//     handler (LiquidFun_SetAssertHandler) and skip the call.
// An inactive body is Box2D's disabled body. Main thread only, never while
// the world steps.
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_draw.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <vector>

inline bool LiquidFun_IsActive(const b2Body* body) { return body->IsEnabled(); }
inline void LiquidFun_SetActive(b2Body* body, bool active) { body->SetEnabled(active); }

// ---- Assertions ----

// The handler receives every failed check's text; none installed: ignored.
using LiquidFunAssertHandler = void (*)(const char16_t* text);
void LiquidFun_SetAssertHandler(LiquidFunAssertHandler handler);
// True when the condition holds; otherwise the handler hears the text and
// the caller skips what Box2D would have asserted on.
bool LiquidFun_Check(bool condition, const char16_t* text);

// ---- Shapes (metres) ----

constexpr int32_t LIQUIDFUN_MAX_POLYGON_VERTICES = 32;
// LiquidFun's polygon skin: twice the linear slop.
constexpr float LIQUIDFUN_POLYGON_RADIUS = 0.01f;

enum LiquidFunShapeType : int32_t {
    LIQUIDFUN_SHAPE_CIRCLE = 0,
    LIQUIDFUN_SHAPE_EDGE = 1,
    LIQUIDFUN_SHAPE_POLYGON = 2,
    LIQUIDFUN_SHAPE_CHAIN = 3,
};

struct LiquidFunShape {
    LiquidFunShapeType type = LIQUIDFUN_SHAPE_POLYGON;
    float radius = LIQUIDFUN_POLYGON_RADIUS;  // circle radius, polygon skin
    b2Vec2 centre{0.0f, 0.0f};                 // circle centre, polygon centroid
    int32_t count = 0;                         // polygon (counter-clockwise hull) or edge (2)
    b2Vec2 vertices[LIQUIDFUN_MAX_POLYGON_VERTICES] = {};
    std::vector<b2Vec2> chain;  // chain vertices; a loop closes back to the first
    bool loop = false;
};

void LiquidFun_SetCircle(LiquidFunShape* shape, float radius);
void LiquidFun_SetBox(LiquidFunShape* shape, float halfWidth, float halfHeight);
void LiquidFun_SetEdge(LiquidFunShape* shape, const b2Vec2& a, const b2Vec2& b);
// An empty polygon (count 0) until LiquidFun_SetPolygon.
void LiquidFun_SetEmptyPolygon(LiquidFunShape* shape);
// The convex hull of at most 32 points, counter-clockwise in Box2D's sense,
// with its centroid. Fewer than 3 hull points fail the check and leave the
// polygon empty.
void LiquidFun_SetPolygon(LiquidFunShape* shape, const b2Vec2* points, int32_t count);
// A chain of at least 2 vertices (3 for a loop), else the check fails and
// the chain is left empty. The old vertices are released.
void LiquidFun_SetChain(LiquidFunShape* shape, const b2Vec2* points, int32_t count, bool loop);
void LiquidFun_TranslateShape(LiquidFunShape* shape, float dx, float dy);

// ---- Fixtures ----

// LiquidFun's filter: 32-bit bits and the signed group index.
struct LiquidFunFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

struct LiquidFunFixtureDef {
    const LiquidFunShape* shape = nullptr;
    void* userData = nullptr;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool isSensor = false;
    LiquidFunFilter filter;
};

// The logical fixture (its first piece), or null when the shape is empty.
b2Fixture* LiquidFun_CreateFixture(b2Body* body, const LiquidFunFixtureDef& def);
// Every piece of the logical fixture; the destruction goodbye is not said
// (Box2D's own rule for a fixture destroyed explicitly).
void LiquidFun_DestroyFixture(b2Fixture* fixture);
// The logical fixture a piece belongs to (itself for the first piece).
b2Fixture* LiquidFun_Primary(b2Fixture* piece);
inline bool LiquidFun_IsPrimary(b2Fixture* piece) { return LiquidFun_Primary(piece) == piece; }
// The logical shape as it was bound, or null.
const LiquidFunShape* LiquidFun_GetShape(b2Fixture* fixture);
// Pieces in creation order.
const std::vector<b2Fixture*>& LiquidFun_GetPieces(b2Fixture* fixture);
void* LiquidFun_GetUserData(b2Fixture* fixture);
LiquidFunFilter LiquidFun_GetFilter(b2Fixture* fixture);
// Also re-evaluates the fixture's existing contacts.
void LiquidFun_SetFilter(b2Fixture* fixture, const LiquidFunFilter& filter);
void LiquidFun_SetDensity(b2Fixture* fixture, float density);
void LiquidFun_SetFriction(b2Fixture* fixture, float friction);
void LiquidFun_SetRestitution(b2Fixture* fixture, float restitution);
void LiquidFun_SetSensor(b2Fixture* fixture, bool sensor);
// LiquidFun's ray cast of one fixture with every child at the body's
// transform: the smallest fraction over all pieces.
bool LiquidFun_RayCast(b2Fixture* fixture, b2RayCastOutput* output, const b2RayCastInput& input);
// Any piece of A at xfA overlapping any piece of B at xfB.
bool LiquidFun_TestOverlap(b2Fixture* a, const b2Transform& xfA, b2Fixture* b, const b2Transform& xfB);
// The pieces' own filter rule, LiquidFun's: a shared non-zero group decides
// by its sign, else both masks must accept the other's category.
bool LiquidFun_ShouldCollide(const LiquidFunFilter& a, const LiquidFunFilter& b);

// ---- Worlds ----

// A world with the stand-in's contact filter and destruction listener.
b2World* LiquidFun_CreateWorld(const b2Vec2& gravity);
// Releases the fixture records, then the world with its bodies.
void LiquidFun_DestroyWorld(b2World* world);
// Said once per logical fixture before its body's destruction frees it.
void LiquidFun_SetFixtureGoodbye(b2World* world, void (*goodbye)(void* user, b2Fixture* fixture), void* user);
// Box2D's own body destruction: the goodbye hears every logical fixture.
void LiquidFun_DestroyBody(b2World* world, b2Body* body);
void LiquidFun_Step(b2World* world, float timeStep, int32_t velocityIterations, int32_t positionIterations);
// Shapes and bounding boxes drawn as their logical fixtures; joints, pairs
// and centres of mass through Box2D. The draw's flags say what.
void LiquidFun_DebugDraw(b2World* world, b2Draw* draw);
// Tests: every world step's time step, in order.
void LiquidFun_SetStepHook(void (*hook)(float timeStep));
