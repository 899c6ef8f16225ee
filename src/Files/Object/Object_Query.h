// Instance queries: the instances of a target (-3 all, an object and its
// descendants, or an instance id) at a point, line, rectangle, ellipse or
// an instance's place, the first found or all into a list, and nearest,
// furthest and count. Object queries go through the collision trees, which
// they fill lazily, unless walking the lists is cheaper. Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class CObject;

constexpr int32_t QUERY_ALL = -3;

enum QueryStrategy : int32_t {
    QUERY_NOTHING = -1,
    QUERY_TREES = 1,
    QUERY_WALK = 2,
};

// Which path a query for the target takes; object is the target's record
// when it names one. Enters the instances a tree path needs.
int32_t Query_ChooseStrategy(int32_t target, CObject** object);
// The line from (x, y) with extent (dx >= 0, dy) against a box (min x, min
// y, max x, max y) whose right and bottom edges are widened by 1.
bool Query_LineHitsBox(float x, float y, float dx, float dy, const float box[4]);

// With a list every hit is appended and the answer is null.
CInstance* Query_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                CDS_List* list);
CInstance* Query_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notMe, CDS_List* list);
CInstance* Query_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t space, int32_t target,
                               bool precise, bool notMe, CDS_List* list);
CInstance* Query_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t space,
                                    int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Query_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list);
bool Query_PositionOccupied(float x, float y, int32_t space, int32_t target);
// Self placed at (x, y) for the test and moved back.
CInstance* Query_InstancePlace(CInstance* self, float x, float y, int32_t target, CDS_List* list);
bool Query_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Query_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// No solid instance overlaps self placed at (x, y).
bool Query_PlaceFree(CInstance* self, float x, float y);
CInstance* Query_InstanceNearest(float x, float y, int32_t target);
CInstance* Query_InstanceFurthest(float x, float y, int32_t target);
int32_t Query_InstanceNumber(int32_t target);

// A rollback game starts or ends: managed instances leave or rejoin the
// trees, which are rebuilt with the query marks cleared.
void Collision_SkipManagedInstances();
void Collision_IncludeManagedInstances();
