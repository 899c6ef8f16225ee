// The collision query built-ins: argument handling, the target walk over
// arrays, references and tilemaps, single and list results, and the
// distance order of list results.
#include "Files/Function/Function_GameCollision.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The number printed is the reference's tag, not its id.
const char* const kCollisionTest = "Collision test being called with handle that isn't a tilemap, instance or object %d\n";

// A reference packs two halves into 64 bits: the tag in the upper 32 and the id in the lower 32.
// The unsigned cast keeps the shift free of sign bits.
inline uint32_t RefTag(const RValue& v) { return static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32); }
inline bool IsRef(const RValue& v) { return v.Kind() == VALUE_REF; }
inline bool IsTilemapRef(const RValue& v) { return IsRef(v) && RefTag(v) == REF_TAG_TILEMAP; }
inline bool IsInstance(const CInstance* i) { return i && i->IsInstance(); }

inline RValue InstanceRef(int32_t id) { return RValue::Ref(REF_TAG_INSTANCE, id); }
// The inverse of packing: wraps a 64-bit tag and id as a reference value again. It serves
// instances and tilemaps alike, because the tag travels inside the payload.
inline RValue FromPayload(int64_t payload)
{
    RValue v;
    v.v64 = payload;
    v.kind = VALUE_REF;
    return v;
}
inline int64_t InstancePayload(const CInstance* i)
{
    // The id passes through uint32_t so that a negative one would not be sign-extended over the
    // tag in the upper half.
    return static_cast<int64_t>((static_cast<uint64_t>(REF_TAG_INSTANCE) << 32) | static_cast<uint32_t>(i->i_id));
}

// Treats the value as a one-element argument array, so targets get the same conversion as ordinary
// integer arguments.
inline int32_t AsNumber(RValue& v) { return Arg_GetInt32(&v, 0); }

// The kind of walk a target needs. A reference of a tag that names neither
// a tilemap, an instance nor an object is reported here; the report may
// throw, and when it returns the value is used as a number.
enum TargetWalk { WALK_NUMBER, WALK_TILEMAP, WALK_ARRAY };
// Looks at the target itself and not into an array. The elements of an array are sorted out by the
// loops that walk them.
TargetWalk ClassifyTarget(const RValue& target, const char* wrongHandle)
{
    if (target.Kind() == VALUE_ARRAY)
        return WALK_ARRAY;
    if (IsRef(target)) {
        const uint32_t tag = RefTag(target);
        if (tag == REF_TAG_TILEMAP)
            return WALK_TILEMAP;
        if (tag != REF_TAG_INSTANCE && tag != REF_TAG_OBJECT)
            Error_Report(wrongHandle, static_cast<int32_t>(tag));
    }
    return WALK_NUMBER;
}

// An array value without storage counts as empty, so the walks never dereference a null array.
inline int32_t ArrayLength(const RValue& v) { return v.arr ? v.arr->Length() : 0; }

// Single result: noone, the first instance found, or the tilemap element
// (of an array, or the argument) that was hit.
template <typename Query, typename Tile>
void SingleResult(RValue& result, RValue& target, const char* wrongHandle, Query query, Tile tile)
{
    // Set before the target is classified, so a report that throws still leaves noone as the
    // result.
    result = InstanceRef(INSTANCE_NOONE);
    switch (ClassifyTarget(target, wrongHandle)) {
    case WALK_ARRAY:
        // Elements are tried in array order and the first hit ends the walk. The order of the
        // array is therefore the priority, not the distance.
        for (int32_t k = 0; k < ArrayLength(target); ++k) {
            RValue& element = *target.arr->ItemAt(k);
            // A tilemap goes to the tile test; anything else is read as a number. A foreign tag
            // inside an array is thus not reported the way it is for a plain target.
            if (IsTilemapRef(element)) {
                if (tile(element, nullptr)) {
                    result = element;
                    return;
                }
            } else if (CInstance* i = query(AsNumber(element), nullptr)) {
                result = InstanceRef(i->i_id);
                return;
            }
        }
        return;
    case WALK_TILEMAP:
        // The script gets back the very reference it passed in, not a new one.
        if (tile(target, nullptr))
            result = target;
        return;
    case WALK_NUMBER:
        if (CInstance* i = query(AsNumber(target), nullptr))
            result = InstanceRef(i->i_id);
        return;
    }
}

// The target walk of a list built-in into the temporary list.
template <typename Query, typename Tile>
void CollectInto(CDS_List* found, RValue& target, const char* wrongHandle, Query query, Tile tile)
{
    // The return values are ignored here: passing the list makes the queries and tile tests record
    // their hits in it. Unlike SingleResult, the walk does not stop at the first hit.
    switch (ClassifyTarget(target, wrongHandle)) {
    case WALK_ARRAY:
        for (int32_t k = 0; k < ArrayLength(target); ++k) {
            RValue& element = *target.arr->ItemAt(k);
            if (IsTilemapRef(element))
                tile(element, found);
            else
                query(AsNumber(element), found);
        }
        return;
    case WALK_TILEMAP: tile(target, found); return;
    case WALK_NUMBER: query(AsNumber(target), found); return;
    }
}

// A list built-in: the user's list first (a missing one leaves the result
// as it was), then the walk, then the copy; the result is the count found.
template <typename Query, typename Tile>
void ListResult(RValue& result, RValue* args, int32_t listArg, RValue& target, const char* wrongHandle, float refX,
                float refY, bool startNoone, Query query, Tile tile)
{
    CDS_List* userList = GetDsList(Arg_GetInt32(args, listArg));
    if (!userList)
        return;
    // The ordered flag is expected directly after the list argument, so both positions follow from
    // listArg.
    const bool ordered = Arg_GetBool(args, listArg + 1);
    // Some built-ins show noone if the walk is cut short by an error, while others keep the
    // earlier result. On the normal path the count replaces it.
    if (startNoone)
        result = InstanceRef(INSTANCE_NOONE);
    // Hits are gathered apart from the user's list. Entries already in that list stay where they
    // are, and neither the ordering nor the count includes them.
    CDS_List found;
    CollectInto(&found, target, wrongHandle, query, tile);
    Collision_FillResultList(&found, userList, refX, refY, ordered);
    result.AssignReal(found.Size());
}

// notme counts only for an instance caller.
inline bool NotMe(CInstance* self, RValue* args, int32_t i) { return IsInstance(self) && Arg_GetBool(args, i); }

// ---- Per-shape queries ----

struct PointShape {
    CInstance* self;
    float x, y;
    bool precise, notMe;
    // The list is null for a single result; otherwise hits are added to it. The other shape
    // functors follow the same convention, which lets the walks treat them alike.
    CInstance* operator()(int32_t t, CDS_List* l) const { return Query_CollisionPoint(self, x, y, t, precise, notMe, l); }
};
// The tile side of a point query takes neither a precise flag nor a caller.
struct PointTile {
    float x, y;
    bool operator()(const RValue& h, CDS_List* l) const { return Tilemap_PointPlace(x, y, h, l); }
};
struct RectShape {
    CInstance* self;
    float x1, y1, x2, y2;
    // The caller's space is resolved once when the functor is made, so all elements of an array
    // target are tested in the same space.
    int32_t space;
    bool precise, notMe;
    CInstance* operator()(int32_t t, CDS_List* l) const
    {
        return Query_CollisionRectangle(self, x1, y1, x2, y2, space, t, precise, notMe, l);
    }
};
struct RectTile {
    float x1, y1, x2, y2;
    bool precise;
    bool operator()(const RValue& h, CDS_List* l) const { return Tilemap_CollisionRect(x1, y1, x2, y2, h, l, precise); }
};
struct EllipseShape {
    CInstance* self;
    // Borrowed, not copied: the four floats must outlive the functor. The callers keep the box in
    // a local or parameter for the whole query.
    const float* box;
    bool precise, notMe;
    CInstance* operator()(int32_t t, CDS_List* l) const
    {
        return Query_CollisionEllipse(self, box[0], box[1], box[2], box[3], t, precise, notMe, l);
    }
};
struct EllipseTile {
    const float* box;
    bool precise;
    bool operator()(const RValue& h, CDS_List* l) const
    {
        return Tilemap_CollisionEllipse(box[0], box[1], box[2], box[3], h, l, precise);
    }
};
struct LineShape {
    CInstance* self;
    float x1, y1, x2, y2;
    int32_t space;
    bool precise, notMe;
    CInstance* operator()(int32_t t, CDS_List* l) const
    {
        return Query_CollisionLine(self, x1, y1, x2, y2, space, t, precise, notMe, l);
    }
};
struct LineTile {
    float x1, y1, x2, y2;
    bool precise;
    bool operator()(const RValue& h, CDS_List* l) const { return Tilemap_CollisionLine(x1, y1, x2, y2, h, l, precise); }
};
struct PlaceShape {
    CInstance* self;
    float x, y;
    CInstance* operator()(int32_t t, CDS_List* l) const { return Query_InstancePlace(self, x, y, t, l); }
};
struct PlaceTile {
    CInstance* self;
    float x, y;
    bool operator()(const RValue& h, CDS_List* l) const
    {
        // The tile test places the caller's own shape at the position, so without an instance
        // caller there is no hit.
        return IsInstance(self) && Tilemap_InstancePlace(self, x, y, h, l, true);
    }
};
// Holds no caller, as the position query takes just a point, a space and a target.
struct PositionShape {
    float x, y;
    int32_t space;
    CInstance* operator()(int32_t t, CDS_List* l) const { return Query_InstancePosition(x, y, space, t, l); }
};

}  // namespace

// ---- Shared routines ----

int32_t Collision_CompareDistance(const CollisionDistance& a, const CollisionDistance& b)
{
    // Gives -1, 0 or 1: distances 4 and 9 compare as -1, and equal ones as 0.
    return a.distance < b.distance ? -1 : (a.distance > b.distance ? 1 : 0);
}

// Appends to the user's list and leaves the found list unchanged, so the caller can still take the
// count from it afterwards.
void Collision_FillResultList(CDS_List* found, CDS_List* userList, float refX, float refY, bool ordered)
{
    if (!found || !userList || found->IsEmpty())
        return;
    if (!ordered) {
        for (int32_t k = 0; k < found->Size(); ++k) {
            const RValue& entry = found->items[k];
            // Instances arrive in the found list as raw pointers and tilemaps as references.
            // Pointers are turned into id references here, because a script's list may outlive the
            // instance.
            if (entry.Kind() == VALUE_PTR)
                userList->Add(InstanceRef(static_cast<CInstance*>(entry.ptr)->i_id));
            else
                userList->Add(entry);
        }
        return;
    }
    // Each record pairs a packed reference with its distance, so sorting moves small plain records
    // instead of script values.
    std::vector<CollisionDistance> records;
    records.reserve(static_cast<size_t>(found->Size()));
    // Fetched once for all entries. It may be null, in which case tilemaps keep the distance 0.
    CRoom* room = Layer_GetTargetRoom();
    for (int32_t k = 0; k < found->Size(); ++k) {
        const RValue& entry = found->items[k];
        if (entry.Kind() == VALUE_PTR) {
            const CInstance* i = static_cast<const CInstance*>(entry.ptr);
            // Squared distances are enough for ordering and save the square root: offsets of 3 and
            // 4 give 25. Instances are measured from their position, not from the nearest edge of
            // their box.
            const float dx = i->i_x - refX, dy = i->i_y - refY;
            records.push_back({InstancePayload(i), dx * dx + dy * dy});
            continue;
        }
        // A tilemap sorts by its element's place (without the layer
        // offset) when the target room holds it, else first.
        float distance = 0.0f;
        // The cast keeps the low 32 bits of the reference, which are the element's id without its
        // tag.
        CLayerElement* element = room ? room->GetElementById(static_cast<int32_t>(entry.v64)) : nullptr;
        // The kind must be checked before the cast below, since an id could belong to another sort
        // of element.
        if (element && element->kindWord == LAYER_ELEMENT_TILEMAP && element->layer) {
            const auto* map = static_cast<const CLayerTilemapElement*>(element);
            if (map->cells) {
                const float dx = map->x - refX, dy = map->y - refY;
                distance = dx * dx + dy * dy;
            }
        }
        records.push_back({entry.v64, distance});
    }
    // std::sort is not stable, so entries at equal distance may come out in any order, whatever
    // order they were found in.
    std::sort(records.begin(), records.end(), [](const CollisionDistance& a, const CollisionDistance& b) {
        return Collision_CompareDistance(a, b) < 0;
    });
    // The packed values become references again, nearest first, with instances and tilemaps mixed
    // by distance.
    for (const CollisionDistance& r : records)
        userList->Add(FromPayload(r.reference));
}

// Takes the bounding box as left, top, right, bottom, and serves both the circle and the ellipse
// built-ins.
void Collision_EllipseQuery(CInstance* self, const float box[4], RValue& target, bool precise, bool notMe,
                            RValue& result)
{
    SingleResult(result, target, kCollisionTest, EllipseShape{self, box, precise, notMe}, EllipseTile{box, precise});
}

void Collision_EllipseQueryList(CInstance* self, const float box[4], RValue& target, bool precise, bool notMe,
                                RValue& result, CDS_List* userList, bool ordered)
{
    // Stands in for the count until the walk has finished, should the target report throw.
    result = InstanceRef(INSTANCE_NOONE);
    CDS_List found;
    CollectInto(&found, target, kCollisionTest, EllipseShape{self, box, precise, notMe}, EllipseTile{box, precise});
    // The order is taken from the centre of the box: edges at 40 and 60 give 50. A null user list
    // is accepted; nothing is copied then, and the count is still returned.
    Collision_FillResultList(&found, userList, (box[0] + box[2]) * 0.5f, (box[1] + box[3]) * 0.5f, ordered);
    result.AssignReal(found.Size());
}

// Returns the packed reference of the first hit, or -1 for none. Callers that need only yes or no
// can compare the number without building a script value.
int64_t Collision_PlaceQuery(CInstance* self, float x, float y, RValue& target)
{
    const PlaceShape query{self, x, y};
    const PlaceTile tile{self, x, y};
    switch (ClassifyTarget(target, kCollisionTest)) {
    case WALK_ARRAY:
        // The same first-hit walk as SingleResult, but it hands back the raw payload. A change to
        // how elements are treated has to be made in both places.
        for (int32_t k = 0; k < ArrayLength(target); ++k) {
            RValue& element = *target.arr->ItemAt(k);
            if (IsTilemapRef(element)) {
                if (tile(element, nullptr))
                    return element.v64;
            } else if (CInstance* i = query(AsNumber(element), nullptr)) {
                return InstancePayload(i);
            }
        }
        return -1;
    // A tilemap hit returns the target's own payload, so tag and id are exactly those passed in.
    case WALK_TILEMAP: return tile(target, nullptr) ? target.v64 : -1;
    case WALK_NUMBER: break;
    }
    CInstance* i = query(AsNumber(target), nullptr);
    return i ? InstancePayload(i) : -1;
}

// ---- Built-ins ----

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const bool precise = Arg_GetBool(args, 3);
    // The target is passed as the argument slot itself, not as a copy. The precise flag reaches
    // the instance query but not the tile test.
    SingleResult(result, args[2],
                 "collision_point being called with handle that isn't a tilemap, instance or object %d\n",
                 PointShape{self, x, y, precise, NotMe(self, args, 4)}, PointTile{x, y});
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const bool precise = Arg_GetBool(args, 3);
    const bool notMe = NotMe(self, args, 4);
    // The queried point is also the reference for the distance order.
    ListResult(result, args, 5, args[2],
               "collision_point_list being called with handle that isn't a tilemap, instance or object %d\n", x, y,
               true, PointShape{self, x, y, precise, notMe}, PointTile{x, y});
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    const bool precise = Arg_GetBool(args, 5);
    // The corners are handed on as given, without being put in order here.
    SingleResult(result, args[4],
                 "collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n",
                 RectShape{self, x1, y1, x2, y2, Collision_GetCallerSpace(self), precise, NotMe(self, args, 6)},
                 RectTile{x1, y1, x2, y2, precise});
}

void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    const bool precise = Arg_GetBool(args, 5);
    const bool notMe = NotMe(self, args, 6);
    // Distances are measured from the middle of the rectangle: x1 = 0 and x2 = 10 give 5. The list
    // is argument 7 and its ordered flag argument 8.
    ListResult(result, args, 7, args[4],
               "collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n",
               (x1 + x2) * 0.5f, (y1 + y2) * 0.5f, true,
               RectShape{self, x1, y1, x2, y2, Collision_GetCallerSpace(self), precise, notMe},
               RectTile{x1, y1, x2, y2, precise});
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    // A circle is an ellipse in a square box: x = 50 and r = 10 give 40 to 60.
    const float box[4] = {x - r, y - r, x + r, y + r};
    Collision_EllipseQuery(self, box, args[3], Arg_GetBool(args, 4), NotMe(self, args, 5), result);
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CDS_List* userList = GetDsList(Arg_GetInt32(args, 6));
    // Has to come before Collision_EllipseQueryList, which sets the result at once. Returning here
    // leaves the result as it was when the list does not exist.
    if (!userList)
        return;
    const bool ordered = Arg_GetBool(args, 7);
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    const float box[4] = {x - r, y - r, x + r, y + r};
    Collision_EllipseQueryList(self, box, args[3], Arg_GetBool(args, 4), NotMe(self, args, 5), result, userList,
                               ordered);
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float box[4] = {Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3)};
    // The corners come straight from the script, so the target sits at argument 4, one place later
    // than for the circle.
    Collision_EllipseQuery(self, box, args[4], Arg_GetBool(args, 5), NotMe(self, args, 6), result);
}

void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CDS_List* userList = GetDsList(Arg_GetInt32(args, 7));
    // The same early return as in the circle version, so a missing list does not touch the result.
    if (!userList)
        return;
    const bool ordered = Arg_GetBool(args, 8);
    const float box[4] = {Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3)};
    Collision_EllipseQueryList(self, box, args[4], Arg_GetBool(args, 5), NotMe(self, args, 6), result, userList,
                               ordered);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    const bool precise = Arg_GetBool(args, 5);
    SingleResult(result, args[4],
                 "collision_line being called with handle that isn't a tilemap, instance or object %d\n",
                 LineShape{self, x1, y1, x2, y2, Collision_GetCallerSpace(self), precise, NotMe(self, args, 6)},
                 LineTile{x1, y1, x2, y2, precise});
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    const bool precise = Arg_GetBool(args, 5);
    const bool notMe = NotMe(self, args, 6);
    // Results are ordered by distance from the start of the line, not from its middle. Swapping
    // the two end points can therefore reverse the order.
    ListResult(result, args, 7, args[4],
               "collision_line_list being called with handle that isn't a tilemap, instance or object %d\n", x1, y1,
               true, LineShape{self, x1, y1, x2, y2, Collision_GetCallerSpace(self), precise, notMe},
               LineTile{x1, y1, x2, y2, precise});
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result = InstanceRef(INSTANCE_NOONE);
    const int64_t met = Collision_PlaceQuery(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), args[2]);
    // The query's -1 leaves noone in place. A hit may be an instance or a tilemap, and the tag in
    // the payload tells the script which.
    if (met >= 0)
        result = FromPayload(met);
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The order is taken from the tested position, not from where the caller stands now. With
    // startNoone false, the result stays unchanged until the count is stored.
    ListResult(result, args, 3, args[2],
               "instance_place_list being called with handle that isn't a tilemap, instance or object %d\n", x, y,
               false, PlaceShape{self, x, y}, PlaceTile{self, x, y});
}

void F_InstancePosition(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Instances are limited to the caller's space here, while tilemaps get the plain point test
    // that collision_point uses too.
    SingleResult(result, args[2],
                 "instance_position being called with handle that isn't a tilemap, instance or object %d\n",
                 PositionShape{x, y, Collision_GetCallerSpace(self)}, PointTile{x, y});
}

void F_InstancePositionList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Also leaves the result alone until the walk is done, and orders the hits by distance from
    // the queried point.
    ListResult(result, args, 3, args[2],
               "instance_position_list being called with handle that isn't a tilemap, instance or object %d\n", x,
               y, false, PositionShape{x, y, Collision_GetCallerSpace(self)}, PointTile{x, y});
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue& target = args[2];
    // Only a plain real is replaced. References, arrays and other number kinds go to the query as
    // they are, so a -1 inside an array is not translated here.
    if (target.kind == VALUE_REAL) {
        // self and other by id, written back so the caller's value names them.
        if (target.real == -1.0 && IsInstance(self))
            target.real = self->i_id;
        else if (target.real == -2.0 && IsInstance(other))
            target.real = other->i_id;
    }
    const bool met = Collision_PlaceQuery(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), target) >= 0;
    result.AssignReal(met ? 1.0 : 0.0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    bool empty;
    // With a third argument the place is empty when that target is not met. With two,
    // Query_PlaceEmpty checks against QUERY_ALL.
    if (argc >= 3)
        empty = Collision_PlaceQuery(self, x, y, args[2]) == -1;
    else
        empty = Query_PlaceEmpty(self, x, y, QUERY_ALL);
    result.AssignReal(empty ? 1.0 : 0.0);
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.AssignReal(Query_PlaceFree(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1)) ? 1.0 : 0.0);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double hsnap = Arg_GetReal(args, 0), vsnap = Arg_GetReal(args, 1);
    if (!IsInstance(self)) {
        // The report may return, and then the function ends without setting a result.
        Error_Report("place_snapped() can only be called from an instance\n");
        return;
    }
    // Set first so that either axis can return early with false; true is stored only once both
    // axes have passed.
    result.AssignReal(0.0);
    // n to the nearest integer, ties to even (the default rounding mode).
    auto offGrid = [](double v, double snap) {
        // Rounding rather than truncating accepts a value just below a multiple. For v = 33 and
        // snap = 16 the quotient 2.0625 gives 2, and 33 - 32 = 1 is off the grid; 31.9995 lies
        // within 0.001 of 32 and passes.
        const double q = std::nearbyint(v / snap);
        // Converting a double that does not fit in int32_t is undefined, so a quotient that large
        // uses 0. The offset is then v itself.
        const int32_t n = std::fabs(q) < 2147483647.0 ? static_cast<int32_t>(q) : 0;
        return std::fabs(v - double(n) * snap) >= 0.001;
    };
    // A snap of zero or less switches the check off for that axis, which also avoids a division by
    // zero. With both switched off the answer is true.
    if (hsnap > 0.0 && offGrid(double(self->i_x), hsnap))
        return;
    if (vsnap > 0.0 && offGrid(double(self->i_y), vsnap))
        return;
    result.AssignReal(1.0);
}

void F_PositionEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Tests one point in the caller's space against everything, where F_PlaceEmpty is given the
    // caller itself and a position.
    const bool occupied = Query_PositionOccupied(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                                 Collision_GetCallerSpace(self), QUERY_ALL);
    result.AssignReal(occupied ? 0.0 : 1.0);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    result.AssignReal(0.0);
    // Turns -1 and -2 into the ids of self and other in a local copy. Unlike F_PlaceMeeting, it
    // leaves the argument unchanged and also covers the elements of an array.
    auto number = [&](RValue& v) {
        int32_t t = AsNumber(v);
        if (t == -1 && IsInstance(self))
            t = self->i_id;
        else if (t == -2 && IsInstance(other))
            t = other->i_id;
        // The test is precise and notMe is false, so the caller itself is not excluded from being
        // hit.
        return Query_CollisionPoint(self, x, y, t, true, false, nullptr) != nullptr;
    };
    RValue& target = args[2];
    bool hit = false;
    switch (ClassifyTarget(target, "position_meeting being called with handle that isn't a tilemap, instance or "
                                   "object %d\n")) {
    case WALK_ARRAY:
        // The walk ends at the first hit, as only a yes or no is wanted.
        for (int32_t k = 0; k < ArrayLength(target) && !hit; ++k) {
            RValue& element = *target.arr->ItemAt(k);
            hit = IsTilemapRef(element) ? Tilemap_PointPlace(x, y, element, nullptr) : number(element);
        }
        break;
    case WALK_TILEMAP: hit = Tilemap_PointPlace(x, y, target, nullptr); break;
    case WALK_NUMBER: hit = number(target); break;
    }
    // The false result was stored before the walk, so only a hit has to change it.
    if (hit)
        result.AssignReal(1.0);
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The built-in works only while the game's options allow deprecated functions; otherwise it
    // reports an error and changes nothing.
    if (!(g_GameOptionFlags & GAME_OPTION_DEPRECATED_FUNCTIONS)) {
        Error_Report("Calling position_change when it is marked as deprecated");
        return;
    }
    Command_PositionChange(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2), Arg_GetBool(args, 3));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Unlike F_PositionChange, this is not tied to the deprecated-functions option.
    Command_PositionDestroy(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}
