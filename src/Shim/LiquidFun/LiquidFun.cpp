// The stand-in's fixture records, contact filter, destruction listener,
// shape building and debug drawing (see LiquidFun.h for what it makes up
// for in Box2D 2.4).
#include "Shim/LiquidFun/LiquidFun.h"
#include "Shim/LiquidFun/LiquidFun_Joint.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <unordered_map>

namespace {

// Shared by all worlds. While it is null a failed check is silent, but the caller still skips its
// work.
LiquidFunAssertHandler s_assertHandler = nullptr;
void (*s_stepHook)(float) = nullptr;

// One logical fixture: what LiquidFun keeps in its fixture that Box2D's
// does not, shared by every piece (each piece's user data points here).
struct FixtureRecord {
    // A copy of the shape as the caller gave it, before any split into pieces; debug drawing and
    // LiquidFun_GetShape read this one.
    LiquidFunShape shape;
    LiquidFunFilter filter;
    void* userData = nullptr;
    // Filled by AddPiece in creation order. The other functions compare a fixture with pieces[0]
    // to handle each logical fixture just once.
    std::vector<b2Fixture*> pieces;  // [0] stands for the logical fixture
    // Counted down only in WorldData::SayGoodbye, which frees the record at zero.
    // LiquidFun_DestroyFixture and LiquidFun_DestroyWorld delete the record themselves and ignore
    // this count.
    int32_t alive = 0;               // pieces Box2D has not destroyed yet
};

// Null means the fixture was made with Box2D directly. Any non-zero user data is taken to be a
// record, so nothing else may be stored there on a fixture in these worlds.
FixtureRecord* Record(const b2Fixture* fixture)
{
    return reinterpret_cast<FixtureRecord*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

LiquidFunFilter FilterOf(const b2Fixture* fixture)
{
    if (const FixtureRecord* record = Record(fixture))
        return record->filter;
    // A fixture made with Box2D directly keeps its own filter.
    const b2Filter& f = fixture->GetFilterData();
    return {f.categoryBits, f.maskBits, f.groupIndex};
}

// One per world, serving as both its contact filter and its destruction listener. The world holds
// only raw pointers to it, so it has to outlive the world.
class WorldData final : public b2ContactFilter, public b2DestructionListener {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return LiquidFun_ShouldCollide(FilterOf(a), FilterOf(b)); }
    void SayGoodbye(b2Joint* joint) override { LiquidFunJoint_Goodbye(joint); }
    // Box2D calls this for each fixture while destroying a body, but not for a fixture destroyed
    // explicitly.
    void SayGoodbye(b2Fixture* fixture) override
    {
        FixtureRecord* record = Record(fixture);
        if (!record)
            return;
        // Box2D puts new fixtures at the head of the body's list, so the first piece is the last
        // of its group to arrive here. The callback runs before the count drops, so the record's
        // shape and user data are still readable, but the other pieces are already gone and must
        // not be touched.
        if (fixture == record->pieces[0] && goodbye)
            goodbye(user, fixture);
        // The last piece to go frees the record. For a three-piece polygon the count runs 3, 2, 1,
        // 0.
        if (--record->alive == 0)
            delete record;
    }

    void (*goodbye)(void*, b2Fixture*) = nullptr;
    void* user = nullptr;
};

std::unordered_map<const b2World*, WorldData*>& Worlds()
{
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static std::unordered_map<const b2World*, WorldData*> worlds;
    return worlds;
}

// Twice the signed area of triangle o, a, b: positive for a left turn, negative for a right turn,
// zero when the three points lie on a line.
float Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain: the strictly convex hull, counter-clockwise,
// with points closer than half the linear slop welded first (as Box2D's own
// polygon construction does).
int32_t Hull(const b2Vec2* points, int32_t count, b2Vec2* out)
{
    std::vector<b2Vec2> ps;
    ps.reserve(size_t(count));
    // Compared with squared distances, hence half the slop squared: 0.25 * slop * slop.
    const float weld = 0.25f * b2_linearSlop * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        // Only points already kept are compared, so the first of a close group wins. With a slop
        // of 0.005, points at x = 0, 0.002 and 0.004 weld the second into the first but keep the
        // third, which is 0.004 away.
        for (const b2Vec2& p : ps)
            if (b2DistanceSquared(p, points[i]) < weld) {
                unique = false;
                break;
            }
        if (unique)
            ps.push_back(points[i]);
    }
    if (ps.size() < 3)
        return 0;
    // Ordered by x, then y, so both passes below sweep from one extreme point to the other and the
    // result starts at the leftmost, lowest point.
    std::sort(ps.begin(), ps.end(), [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Twice the point count is ample: each of the two passes adds a point at most once.
    std::vector<b2Vec2> hull(ps.size() * 2);
    size_t k = 0;
    for (const b2Vec2& p : ps) {
        // Lower side. Using <= also drops points on a straight run: for (0,0), (1,0), (2,0) the
        // cross product is 0, so the middle one is removed.
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0.0f)
            --k;
        hull[k++] = p;
    }
    // Upper side, walking back. The i-- in the test makes the first index size - 2, skipping the
    // rightmost point, which is already on the hull. The bound lower = k + 1 keeps this pass from
    // popping that point or anything before it.
    for (size_t i = ps.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], ps[i]) <= 0.0f)
            --k;
        hull[k++] = ps[i];
    }
    // The second pass ends on the starting point again, so the last entry is a duplicate. Points
    // all on one line leave n at 2 and are refused below.
    const int32_t n = int32_t(k) - 1;
    if (n < 3)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        out[i] = hull[size_t(i)];
    return n;
}

// Area-weighted centroid of a convex polygon; the area through *area.
b2Vec2 Centroid(const b2Vec2* v, int32_t n, float* area)
{
    b2Vec2 c(0.0f, 0.0f);
    float a = 0.0f;
    // Fans triangles out from v[0] and works relative to it, which keeps the numbers small for a
    // polygon far from the origin. For corners (0,0), (2,0), (2,2), (0,2) both triangles have area
    // 2, c sums to (4,4), and dividing by 4 gives (1,1).
    for (int32_t i = 1; i + 1 < n; ++i) {
        const b2Vec2 e1 = v[i] - v[0];
        const b2Vec2 e2 = v[i + 1] - v[0];
        const float triangle = 0.5f * b2Cross(e1, e2);
        a += triangle;
        c += (triangle / 3.0f) * (e1 + e2);
    }
    *area = a;
    // Without this test a degenerate polygon would divide by zero. The point returned is then no
    // centroid, so callers have to check the area first.
    if (a > b2_epsilon)
        c *= 1.0f / a;
    return c + v[0];
}

// The world must be unlocked, since Box2D returns null from CreateFixture during a step. Box2D
// clones the shape, so the caller's may be a local variable.
b2Fixture* AddPiece(b2Body* body, const b2Shape& shape, const LiquidFunFixtureDef& def, FixtureRecord* record)
{
    b2FixtureDef d;
    d.shape = &shape;
    d.friction = def.friction;
    d.restitution = def.restitution;
    // Each piece gets the full density. The fan pieces tile the polygon without overlapping, so
    // their masses add up to that of the whole.
    d.density = def.density;
    d.isSensor = def.isSensor;
    d.filter.categoryBits = 0xFFFF;  // the contact filter decides
    d.filter.maskBits = 0xFFFF;
    d.filter.groupIndex = 0;
    d.userData.pointer = reinterpret_cast<uintptr_t>(record);
    b2Fixture* piece = body->CreateFixture(&d);
    record->pieces.push_back(piece);
    ++record->alive;
    return piece;
}

b2Color Dim(const b2Color& c) { return b2Color(0.5f * c.r, 0.5f * c.g, 0.5f * c.b, 0.5f); }

// Draws from the record's shape rather than the pieces, so the inner edges of a split polygon do
// not show.
void DrawLogical(b2Draw* draw, const FixtureRecord& record, const b2Transform& xf, const b2Color& colour)
{
    const LiquidFunShape& s = record.shape;
    switch (s.type) {
    case LIQUIDFUN_SHAPE_CIRCLE: {
        const b2Vec2 centre = b2Mul(xf, s.centre);
        // The axis is the body's rotated x direction, which makes the spin of a circle visible.
        draw->DrawSolidCircle(centre, s.radius, b2Mul(xf.q, b2Vec2(1.0f, 0.0f)), colour);
        break;
    }
    case LIQUIDFUN_SHAPE_EDGE:
        if (s.count == 2)
            draw->DrawSegment(b2Mul(xf, s.vertices[0]), b2Mul(xf, s.vertices[1]), colour);
        break;
    case LIQUIDFUN_SHAPE_POLYGON: {
        b2Vec2 v[LIQUIDFUN_MAX_POLYGON_VERTICES];
        for (int32_t i = 0; i < s.count; ++i)
            v[i] = b2Mul(xf, s.vertices[i]);
        draw->DrawSolidPolygon(v, s.count, Dim(colour));
        draw->DrawPolygon(v, s.count, colour);
        break;
    }
    case LIQUIDFUN_SHAPE_CHAIN: {
        const size_t n = s.chain.size();
        // Written as i + 1 < n because n is unsigned: n - 1 would wrap round to a huge value for
        // an empty chain.
        for (size_t i = 0; i + 1 < n; ++i)
            draw->DrawSegment(b2Mul(xf, s.chain[i]), b2Mul(xf, s.chain[i + 1]), colour);
        if (s.loop && n > 2)
            draw->DrawSegment(b2Mul(xf, s.chain[n - 1]), b2Mul(xf, s.chain[0]), colour);
        break;
    }
    }
}

}  // namespace

// ---- Assertions ----

void LiquidFun_SetAssertHandler(LiquidFunAssertHandler handler) { s_assertHandler = handler; }

// Returns the condition itself whether or not a handler is installed, so callers can test it
// directly and bail out.
bool LiquidFun_Check(bool condition, const char16_t* text)
{
    if (!condition && s_assertHandler)
        s_assertHandler(text);
    return condition;
}

// ---- Shapes ----

void LiquidFun_SetCircle(LiquidFunShape* shape, float radius)
{
    *shape = LiquidFunShape();
    shape->type = LIQUIDFUN_SHAPE_CIRCLE;
    shape->radius = radius;
}

void LiquidFun_SetBox(LiquidFunShape* shape, float hx, float hy)
{
    *shape = LiquidFunShape();
    shape->type = LIQUIDFUN_SHAPE_POLYGON;
    shape->count = 4;
    // Counter-clockwise from the lower left for positive half extents, the order a hull would
    // have. The centre stays at the default origin, which is the box's centroid.
    shape->vertices[0].Set(-hx, -hy);
    shape->vertices[1].Set(hx, -hy);
    shape->vertices[2].Set(hx, hy);
    shape->vertices[3].Set(-hx, hy);
}

void LiquidFun_SetEdge(LiquidFunShape* shape, const b2Vec2& a, const b2Vec2& b)
{
    *shape = LiquidFunShape();
    shape->type = LIQUIDFUN_SHAPE_EDGE;
    shape->count = 2;
    shape->vertices[0] = a;
    shape->vertices[1] = b;
}

void LiquidFun_SetEmptyPolygon(LiquidFunShape* shape) { *shape = LiquidFunShape(); }

void LiquidFun_SetPolygon(LiquidFunShape* shape, const b2Vec2* points, int32_t count)
{
    // Clearing first means any failed check below leaves an empty polygon, which
    // LiquidFun_CreateFixture refuses. It also means points must not refer to this shape's own
    // vertices.
    LiquidFun_SetEmptyPolygon(shape);
    // The upper limit also protects the fixed hull array, as Hull may write up to count points.
    if (!LiquidFun_Check(count >= 3 && count <= LIQUIDFUN_MAX_POLYGON_VERTICES,
                         u"3 <= count && count <= b2_maxPolygonVertices"))
        return;
    b2Vec2 hull[LIQUIDFUN_MAX_POLYGON_VERTICES];
    const int32_t n = Hull(points, count, hull);
    float area = 0.0f;
    const b2Vec2 centroid = n >= 3 ? Centroid(hull, n, &area) : b2Vec2(0.0f, 0.0f);
    // Enough input points may still fail here, when welding or removing points on a line leaves
    // fewer than 3, or when the polygon is too thin to have a usable area.
    if (!LiquidFun_Check(n >= 3 && area > b2_epsilon, u"area > b2_epsilon"))
        return;
    shape->count = n;
    std::copy(hull, hull + n, shape->vertices);
    shape->centre = centroid;
}

void LiquidFun_SetChain(LiquidFunShape* shape, const b2Vec2* points, int32_t count, bool loop)
{
    *shape = LiquidFunShape();
    shape->type = LIQUIDFUN_SHAPE_CHAIN;
    shape->loop = loop;
    // On failure the type is already chain but the vertex list is empty, so no fixture can be made
    // from it. As the old list is released above, points must not refer to it.
    if (!LiquidFun_Check(count >= (loop ? 3 : 2), loop ? u"count >= 3" : u"count >= 2"))
        return;
    shape->chain.assign(points, points + count);
}

// Moves only this description. Fixtures already made from it hold their own copy and stay where
// they are.
void LiquidFun_TranslateShape(LiquidFunShape* shape, float dx, float dy)
{
    const b2Vec2 d(dx, dy);
    switch (shape->type) {
    case LIQUIDFUN_SHAPE_CIRCLE:
        shape->centre += d;
        break;
    case LIQUIDFUN_SHAPE_EDGE:
    case LIQUIDFUN_SHAPE_POLYGON:
        for (int32_t i = 0; i < shape->count; ++i)
            shape->vertices[i] += d;
        // An edge shares the vertex loop, but its centre is not used, so only the polygon's
        // centroid moves along.
        if (shape->type == LIQUIDFUN_SHAPE_POLYGON)
            shape->centre += d;
        break;
    case LIQUIDFUN_SHAPE_CHAIN:
        for (b2Vec2& v : shape->chain)
            v += d;
        break;
    }
}

// ---- Fixtures ----

b2Fixture* LiquidFun_CreateFixture(b2Body* body, const LiquidFunFixtureDef& def)
{
    // A missing shape returns null without telling the handler; a locked world is reported.
    if (!def.shape || !LiquidFun_Check(!body->GetWorld()->IsLocked(), u"IsLocked() == false"))
        return nullptr;
    const LiquidFunShape& s = *def.shape;
    // Shapes Box2D would assert on make no fixture.
    const bool usable = (s.type == LIQUIDFUN_SHAPE_CIRCLE) || (s.type == LIQUIDFUN_SHAPE_EDGE && s.count == 2) ||
                        (s.type == LIQUIDFUN_SHAPE_POLYGON && s.count >= 3) ||
                        (s.type == LIQUIDFUN_SHAPE_CHAIN && s.chain.size() >= 2);
    if (!LiquidFun_Check(usable, u"m_count >= 3"))
        return nullptr;
    // Owned jointly by the pieces through their user data. It is allocated only after all checks
    // have passed, so no early return can leak it.
    auto* record = new FixtureRecord();
    record->shape = s;
    record->filter = def.filter;
    record->userData = def.userData;
    switch (s.type) {
    case LIQUIDFUN_SHAPE_CIRCLE: {
        b2CircleShape circle;
        circle.m_p = s.centre;
        circle.m_radius = s.radius;
        AddPiece(body, circle, def, record);
        break;
    }
    case LIQUIDFUN_SHAPE_EDGE: {
        b2EdgeShape edge;
        edge.SetTwoSided(s.vertices[0], s.vertices[1]);
        AddPiece(body, edge, def, record);
        break;
    }
    case LIQUIDFUN_SHAPE_POLYGON: {
        // Fan pieces from vertex 0 sharing their edges: v0, vk .. vk+6.
        for (int32_t start = 1; start + 1 < s.count; start += b2_maxPolygonVertices - 2) {
            b2Vec2 piece[b2_maxPolygonVertices];
            int32_t n = 0;
            piece[n++] = s.vertices[0];
            for (int32_t i = start; i < s.count && n < b2_maxPolygonVertices; ++i)
                piece[n++] = s.vertices[i];
            b2PolygonShape polygon;
            polygon.Set(piece, n);
            // Box2D's polygon starts with its own default skin, so the shape's radius has to be
            // put in its place.
            polygon.m_radius = s.radius;
            AddPiece(body, polygon, def, record);
        }
        break;
    }
    case LIQUIDFUN_SHAPE_CHAIN: {
        const size_t n = s.chain.size();
        // An open chain of 4 vertices has 3 edges, a loop has 4. The modulo below joins vertex 3
        // back to vertex 0 and has no effect on an open chain.
        const size_t edges = s.loop ? n : n - 1;
        for (size_t i = 0; i < edges; ++i) {
            b2EdgeShape edge;
            edge.SetTwoSided(s.chain[i], s.chain[(i + 1) % n]);
            AddPiece(body, edge, def, record);
        }
        break;
    }
    }
    // The usable check above guarantees at least one piece in every case of the switch.
    return record->pieces[0];
}

// Accepts any piece, not just the first, and removes the whole group.
void LiquidFun_DestroyFixture(b2Fixture* fixture)
{
    FixtureRecord* record = Record(fixture);
    b2Body* body = fixture->GetBody();
    if (!LiquidFun_Check(!body->GetWorld()->IsLocked(), u"IsLocked() == false"))
        return;
    if (!record) {
        body->DestroyFixture(fixture);
        return;
    }
    // Box2D may report ended contacts while a piece is being destroyed, and a listener can then
    // look up the record, so it is deleted only after the loop.
    for (b2Fixture* piece : record->pieces)
        body->DestroyFixture(piece);
    delete record;
}

// Contact callbacks and world queries hand out single pieces; this maps them to the fixture the
// caller was given at creation.
b2Fixture* LiquidFun_Primary(b2Fixture* piece)
{
    const FixtureRecord* record = Record(piece);
    return record ? record->pieces[0] : piece;
}

// The pointer refers into the record, so it is valid only until the fixture or its body is
// destroyed.
const LiquidFunShape* LiquidFun_GetShape(b2Fixture* fixture)
{
    const FixtureRecord* record = Record(fixture);
    return record ? &record->shape : nullptr;
}

// The list is live and ends with the record. A fixture without a record yields an empty list, not
// one holding itself.
const std::vector<b2Fixture*>& LiquidFun_GetPieces(b2Fixture* fixture)
{
    static const std::vector<b2Fixture*> none;
    const FixtureRecord* record = Record(fixture);
    return record ? record->pieces : none;
}

void* LiquidFun_GetUserData(b2Fixture* fixture)
{
    const FixtureRecord* record = Record(fixture);
    return record ? record->userData : nullptr;
}

LiquidFunFilter LiquidFun_GetFilter(b2Fixture* fixture) { return FilterOf(fixture); }

// Does nothing for a fixture without a record, whose Box2D filter is left alone.
void LiquidFun_SetFilter(b2Fixture* fixture, const LiquidFunFilter& filter)
{
    FixtureRecord* record = Record(fixture);
    if (!record)
        return;
    record->filter = filter;
    // Refilter marks existing contacts for a fresh check and touches the proxies so that newly
    // allowed pairs can form. Every piece needs it, as each has its own contacts.
    for (b2Fixture* piece : record->pieces)
        piece->Refilter();
}

// Box2D does not update the body's mass here; the caller has to call ResetMassData on the body for
// the new density to count.
void LiquidFun_SetDensity(b2Fixture* fixture, float density)
{
    if (FixtureRecord* record = Record(fixture))
        for (b2Fixture* piece : record->pieces)
            piece->SetDensity(density);
    else
        fixture->SetDensity(density);
}

// Contacts that already exist keep their mixed friction; the new value applies to contacts made
// later.
void LiquidFun_SetFriction(b2Fixture* fixture, float friction)
{
    if (FixtureRecord* record = Record(fixture))
        for (b2Fixture* piece : record->pieces)
            piece->SetFriction(friction);
    else
        fixture->SetFriction(friction);
}

void LiquidFun_SetRestitution(b2Fixture* fixture, float restitution)
{
    if (FixtureRecord* record = Record(fixture))
        for (b2Fixture* piece : record->pieces)
            piece->SetRestitution(restitution);
    else
        fixture->SetRestitution(restitution);
}

void LiquidFun_SetSensor(b2Fixture* fixture, bool sensor)
{
    if (FixtureRecord* record = Record(fixture))
        for (b2Fixture* piece : record->pieces)
            piece->SetSensor(sensor);
    else
        fixture->SetSensor(sensor);
}

bool LiquidFun_RayCast(b2Fixture* fixture, b2RayCastOutput* output, const b2RayCastInput& input)
{
    bool hit = false;
    auto castPiece = [&](b2Fixture* piece) {
        const b2Transform& xf = piece->GetBody()->GetTransform();
        for (int32_t child = 0; child < piece->GetShape()->GetChildCount(); ++child) {
            b2RayCastOutput out;
            // Keeps the nearest hit: fractions 0.6 and then 0.4 leave 0.4. On a tie the earlier
            // piece stays, and on a miss the output is not written at all.
            if (piece->GetShape()->RayCast(&out, input, xf, child) && (!hit || out.fraction < output->fraction)) {
                *output = out;
                hit = true;
            }
        }
    };
    if (const FixtureRecord* record = Record(fixture))
        for (b2Fixture* piece : record->pieces)
            castPiece(piece);
    else
        castPiece(fixture);
    return hit;
}

// Uses the transforms passed in, not those of the bodies, so a pose can be tried without moving
// anything.
bool LiquidFun_TestOverlap(b2Fixture* a, const b2Transform& xfA, b2Fixture* b, const b2Transform& xfB)
{
    // One-element lists let fixtures without a record go through the same loops.
    const std::vector<b2Fixture*> soloA{a}, soloB{b};
    const std::vector<b2Fixture*>& piecesA = Record(a) ? Record(a)->pieces : soloA;
    const std::vector<b2Fixture*>& piecesB = Record(b) ? Record(b)->pieces : soloB;
    for (b2Fixture* pa : piecesA)
        for (b2Fixture* pb : piecesB)
            if (b2TestOverlap(pa->GetShape(), 0, pb->GetShape(), 0, xfA, xfB))
                return true;
    return false;
}

bool LiquidFun_ShouldCollide(const LiquidFunFilter& a, const LiquidFunFilter& b)
{
    // Two fixtures in group -2 never collide and two in group 3 always do, whatever their masks.
    // Groups 3 and 5 differ, so the masks decide.
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0)
        return a.groupIndex > 0;
    // Both directions must agree. A default mask of 0xFFFF rejects category 0x10000, since the two
    // have no bit in common.
    return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}

// ---- Worlds ----

b2World* LiquidFun_CreateWorld(const b2Vec2& gravity)
{
    auto* world = new b2World(gravity);
    auto* data = new WorldData();
    world->SetContactFilter(data);
    world->SetDestructionListener(data);
    // Registered so that LiquidFun_SetFixtureGoodbye and LiquidFun_DestroyWorld can find the data
    // from the world pointer.
    Worlds()[world] = data;
    return world;
}

void LiquidFun_DestroyWorld(b2World* world)
{
    if (!world)
        return;
    // Box2D frees the bodies and joints without goodbyes: the records go
    // first.
    LiquidFunJoint_ReleaseWorld(world);
    LiquidFunParticle_ReleaseWorld(world);
    // Deleting at the first piece relies on Box2D's list running from newest to oldest: the other
    // pieces come earlier and read the record while it still exists. In the opposite order they
    // would read freed memory.
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            if (FixtureRecord* record = Record(f); record && record->pieces[0] == f)
                delete record;
    auto it = Worlds().find(world);
    WorldData* data = it != Worlds().end() ? it->second : nullptr;
    // Removed from the map so that a later world allocated at the same address does not find stale
    // data.
    if (it != Worlds().end())
        Worlds().erase(it);
    // The world goes before the data because it still points to it as filter and listener.
    delete world;
    delete data;
}

// Has no effect on a world not made by LiquidFun_CreateWorld. A null callback turns the notice
// off; records are still freed.
void LiquidFun_SetFixtureGoodbye(b2World* world, void (*goodbye)(void*, b2Fixture*), void* user)
{
    auto it = Worlds().find(world);
    if (it == Worlds().end())
        return;
    it->second->goodbye = goodbye;
    it->second->user = user;
}

void LiquidFun_DestroyBody(b2World* world, b2Body* body)
{
    if (!LiquidFun_Check(!world->IsLocked(), u"IsLocked() == false"))
        return;
    // Runs while the body and its joints still exist. DestroyBody then destroys the attached
    // joints and fixtures, calling SayGoodbye for each.
    LiquidFunJoint_BeforeBodyDestroyed(world, body);
    world->DestroyBody(body);
}

void LiquidFun_Step(b2World* world, float timeStep, int32_t velocityIterations, int32_t positionIterations)
{
    // The hook hears the time step before anything has moved.
    if (s_stepHook)
        s_stepHook(timeStep);
    LiquidFunJoint_RefreshSprings(world);
    world->Step(timeStep, velocityIterations, positionIterations);
    // The particles after each rigid-body step.
    LiquidFunParticle_Step(world, timeStep);
}

void LiquidFun_DebugDraw(b2World* world, b2Draw* draw)
{
    const uint32_t flags = draw->GetFlags();
    if (flags & b2Draw::e_shapeBit) {
        for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
            // Box2D's own colours by body state.
            b2Color colour;
            // The order of the tests matters: a disabled static body shows as disabled, and sleep
            // is looked at only for dynamic bodies.
            if (!body->IsEnabled())
                colour = b2Color(0.5f, 0.5f, 0.3f);
            else if (body->GetType() == b2_staticBody)
                colour = b2Color(0.5f, 0.9f, 0.5f);
            else if (body->GetType() == b2_kinematicBody)
                colour = b2Color(0.5f, 0.5f, 0.9f);
            else if (!body->IsAwake())
                colour = b2Color(0.6f, 0.6f, 0.6f);
            else
                colour = b2Color(0.9f, 0.7f, 0.7f);
            for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
                if (const FixtureRecord* record = Record(f)) {
                    if (record->pieces[0] == f)
                        DrawLogical(draw, *record, body->GetTransform(), colour);
                }
            }
        }
    }
    if (flags & b2Draw::e_aabbBit) {
        // One box per logical fixture: its pieces' boxes joined.
        const b2Color colour(0.9f, 0.3f, 0.9f);
        for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
            // A disabled body has no broad-phase proxies, so there is no box to ask for and
            // GetAABB would assert.
            if (!body->IsEnabled())
                continue;
            for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
                const FixtureRecord* record = Record(f);
                const std::vector<b2Fixture*> solo{f};
                if (record && record->pieces[0] != f)
                    continue;
                b2AABB box;
                // A new b2AABB has no set bounds, so the first box is copied and only later ones
                // are combined with it.
                bool first = true;
                for (b2Fixture* piece : record ? record->pieces : solo)
                    for (int32_t child = 0; child < piece->GetShape()->GetChildCount(); ++child) {
                        if (first)
                            box = piece->GetAABB(child);
                        else
                            box.Combine(piece->GetAABB(child));
                        first = false;
                    }
                if (first)
                    continue;
                const b2Vec2 v[4] = {box.lowerBound, b2Vec2(box.upperBound.x, box.lowerBound.y), box.upperBound,
                                     b2Vec2(box.lowerBound.x, box.upperBound.y)};
                draw->DrawPolygon(v, 4, colour);
            }
        }
    }
    const uint32_t rest = flags & ~uint32_t(b2Draw::e_shapeBit | b2Draw::e_aabbBit);
    if (rest == 0)
        return;
    // Shapes and boxes were drawn above, so their bits are masked out to stop Box2D drawing every
    // piece again. The caller's flags are put back at the end.
    draw->SetFlags(rest);
    // The world keeps this pointer afterwards, so the draw must still exist if DebugDraw is later
    // called on the world directly.
    world->SetDebugDraw(draw);
    world->DebugDraw();
    draw->SetFlags(flags);
}

// One hook serves all worlds; passing null removes it.
void LiquidFun_SetStepHook(void (*hook)(float)) { s_stepHook = hook; }
