#include "Files/Physics/Physics_Fixture.h"

#include "Files/Base/Base_Error.h"
#include "Files/Physics/Physics_Host.h"

#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kPolygonPoints = LIQUIDFUN_MAX_POLYGON_VERTICES;

// Every live definition by id; emptied at program exit.
struct FixtureTable {
    ~FixtureTable()
    {
        for (auto& entry : byId)
            delete entry.second;
    }
    std::unordered_map<int32_t, CPhysicsFixture*> byId;
    int32_t lastId = 0;
};

FixtureTable& Table()
{
    static FixtureTable table;
    return table;
}

}  // namespace

CPhysicsFixture* PhysicsFixture_New()
{
    FixtureTable& table = Table();
    auto* fixture = new CPhysicsFixture();
    fixture->id = ++table.lastId;
    table.byId[fixture->id] = fixture;
    return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    const auto& byId = Table().byId;
    const auto it = byId.find(id);
    return it != byId.end() ? it->second : nullptr;
}

bool PhysicsFixture_Delete(int32_t id)
{
    auto& byId = Table().byId;
    const auto it = byId.find(id);
    if (it == byId.end())
        return false;
    delete it->second;
    byId.erase(it);
    return true;
}

void PhysicsFixture_DeleteAll()
{
    for (auto& entry : Table().byId)
        delete entry.second;
    Table().byId.clear();
}

CPhysicsFixture::~CPhysicsFixture() { ClearShape(); }

void CPhysicsFixture::ClearShape()
{
    delete shape;
    shape = nullptr;
    def.shape = nullptr;
    delete[] points;
    points = nullptr;
    pointCount = pointCapacity = 0;
}

void CPhysicsFixture::ReservePoints(int32_t capacity)
{
    auto* grown = new PhysicsPoint[size_t(capacity)];
    for (int32_t i = 0; i < pointCount; ++i)
        grown[i] = points[i];
    delete[] points;
    points = grown;
    pointCapacity = capacity;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    ClearShape();
    shape = new LiquidFunShape();
    LiquidFun_SetCircle(shape, radius);
    def.shape = shape;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ClearShape();
    shape = new LiquidFunShape();
    LiquidFun_SetBox(shape, halfWidth, halfHeight);
    def.shape = shape;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    ReservePoints(2);
    points[0] = {x1, y1};
    points[1] = {x2, y2};
    pointCount = 2;
    shape = new LiquidFunShape();
    LiquidFun_SetEdge(shape, b2Vec2(x1, y1), b2Vec2(x2, y2));
    def.shape = shape;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    ReservePoints(kPolygonPoints);
    shape = new LiquidFunShape();
    LiquidFun_SetEmptyPolygon(shape);
    def.shape = shape;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    ReservePoints(kPolygonPoints);
    shape = new LiquidFunShape();
    LiquidFun_SetChain(shape, nullptr, 0, loop);
    shape->loop = loop;
    chainLoop = loop;
    def.shape = shape;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (!shape) {
        Error_Report("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shape->type == LIQUIDFUN_SHAPE_POLYGON) {
        // A box keeps no point list and takes no points.
        if (!points || pointCount >= kPolygonPoints)
            return false;
        points[pointCount++] = {x, y};
        const int32_t n = pointCount;
        if (n < 3)
            return true;
        // Every point on the inner side of every edge: clockwise on screen
        // (y down), collinear points allowed.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = (i + 1) % n;
            const PhysicsPoint& a = points[i];
            const PhysicsPoint& b = points[k];
            for (int32_t j = 0; j < n; ++j) {
                if (j == i || j == k)
                    continue;
                const PhysicsPoint& p = points[j];
                if ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y) <= -0.00001f) {
                    Error_Report("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    if (shape->type == LIQUIDFUN_SHAPE_CHAIN) {
        if (pointCount >= pointCapacity)
            ReservePoints(pointCount * 3 / 2);
        points[pointCount++] = {x, y};
        return true;
    }
    return false;
}

void CPhysicsFixture::PrepareShape(const CInstance* instance)
{
    if (!points || !shape)
        return;
    std::vector<b2Vec2> vertices(static_cast<size_t>(pointCount));
    for (int32_t i = 0; i < pointCount; ++i)
        vertices[size_t(i)].Set(points[i].x, points[i].y);
    if (shape->type == LIQUIDFUN_SHAPE_POLYGON) {
        if (pointCount > 2) {
            LiquidFun_SetPolygon(shape, vertices.data(), pointCount);
        } else {
            const PhysicsHost& host = Physics_Host();
            Error_Report("Too few vertices in polygon shape fixture for %s",
                         host.objectName(host.objectIndex(instance)));
        }
    } else if (shape->type == LIQUIDFUN_SHAPE_CHAIN) {
        // The old vertices go with the rebuild.
        LiquidFun_SetChain(shape, vertices.data(), pointCount, chainLoop);
    }
}

void CPhysicsFixture::TranslateShape(float dx, float dy)
{
    if (shape)
        LiquidFun_TranslateShape(shape, dx, dy);
}
