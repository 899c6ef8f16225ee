// Collision query built-ins (what meets a point, rectangle, circle,
// ellipse, line or the caller moved: instances and tilemaps), the tilemap
// tests behind tilemap targets, and the geometry predicates and instance
// distances. The geometric search over instances is the instance queries'
// (Object_Query.h). Main thread only.
//
// Targets: an array (elements tried in order), a reference (instance and
// object tags used as their index, the tilemap tag names a tilemap element,
// any other tag reported and then used as a number), or a number (an
// object with its descendants, an instance id, -3 all).
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
struct CBackground;
struct RValue;

constexpr uint32_t REF_TAG_TILEMAP = 0x100000c;
constexpr int32_t INSTANCE_NOONE = -4;

// ---- Shared routines of the collision built-ins ----

// The circle and ellipse walk over a box (x1, y1, x2, y2); the list form
// answers the number of entries found.
void Collision_EllipseQuery(CInstance* self, const float box[4], RValue& target, bool precise, bool notMe,
                            RValue& result);
void Collision_EllipseQueryList(CInstance* self, const float box[4], RValue& target, bool precise, bool notMe,
                                RValue& result, CDS_List* userList, bool ordered);
// The reference payload met when self stands at (x, y), or -1.
int64_t Collision_PlaceQuery(CInstance* self, float x, float y, RValue& target);
// Copies the temporary list into the user's: instance pointers become
// instance references; ordered by squared distance from (refX, refY).
void Collision_FillResultList(CDS_List* found, CDS_List* userList, float refX, float refY, bool ordered);
struct CollisionDistance {
    int64_t reference;
    float distance;  // squared
};
static_assert(sizeof(CollisionDistance) == 16);
int32_t Collision_CompareDistance(const CollisionDistance& a, const CollisionDistance& b);

// ---- Tilemap tests (Function_GameTilemap.cpp) ----
// handle: a tilemap reference (its low 32 bits the element id). On a hit
// the handle is added to the list once (when given) and the answer is true.

constexpr uint32_t TILE_INDEX_MASK = 0x7ffff;
constexpr uint32_t TILE_MIRROR = 1u << 28;
constexpr uint32_t TILE_FLIP = 1u << 29;
constexpr uint32_t TILE_ROTATE = 1u << 30;

bool Tilemap_PointPlace(float x, float y, const RValue& handle, CDS_List* list);
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                           bool precise);
bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                              bool precise);
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                           bool precise);
// The instance moved to (x, y) for the test; position and box are put back
// exactly.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, const RValue& handle, CDS_List* list,
                           bool precise);
// The sprite corners (x0, y0 .. x3, y3) shown at the cell's top-left,
// top-right, bottom-right and bottom-left for frame tile t, after the
// mirror, flip and rotate bits of the masked word w; row and column of t
// in the collision sprite. columns must be at least 1.
void Tilemap_TileSourceQuad(float quad[8], int32_t* row, int32_t* column, uint32_t frameTile, uint32_t w,
                            const CBackground& tileSet, int32_t columns);

// ---- Built-ins ----
void F_CollisionPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionPointList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionCircleList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionEllipse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionLine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionLineList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePosition(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePositionList(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Geometry predicates and instance distances (Function_GameGeometry.cpp) ----
bool Geometry_PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3,
                              double y3);
// The range of the dot products of count points (x, y pairs) with the axis.
void Geometry_ProjectPoints(const float* points, int32_t count, const float axis[2], float* min, float* max);
// Between the two boxes (refreshed when dirty); 1000000 when instance is
// null, is other, or is not live.
float Instance_BoxDistance(CInstance* instance, CInstance* other);

void F_PointInCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointInRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointInTriangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInTriangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
