/*
 * Answers script reads and writes of an instance's variables through one small getter or setter
 * per name, most of them generated by macros. Getters put a real or a boolean into the result;
 * setters convert the value first, then either store it in a field or flag or hand it to a method
 * of the instance that does the rest. Path and timeline reads fall back to default values while
 * the instance has no record. Changes of depth and layer are written at once but queued for the
 * room to apply. A table at the end ties each name to its functions and is registered in order.
 */
#include "Files/Variable/Variable_Instance.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Builtin.h"

namespace {

// Integers of 32 bits and floats both widen to double without loss, so one helper serves fields of
// either kind.
inline bool Out(RValue* out, double value)
{
    out->AssignReal(value);
    return true;
}
inline bool OutBool(RValue* out, bool value)
{
    out->AssignBool(value);
    return true;
}
inline float F(const RValue* value) { return static_cast<float>(Value_ToReal(value)); }
// The fraction is cut toward zero: 3.9 gives 3 and -0.5 gives 0. image_blend does not come through
// here but through int64_t, since a colour such as 3000000000 fits in 32 unsigned bits yet would
// give -1 here.
inline int32_t I(const RValue* value)
{
    double d = Value_ToReal(value);
    // Out-of-range numbers and NaN name nothing: -1 is "none" for every index.
    return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int32_t>(d) : -1;
}
inline void SetFlag(CInstance* instance, uint32_t flag, bool on)
{
    // Only the bits of the given flag change; the word is shared with the other flags of the
    // instance.
    if (on)
        instance->m_Instflags |= flag;
    else
        instance->m_Instflags &= ~flag;
}
// The path record's value, or what a new record would hold.
inline const InstancePathState& Path(const CInstance* instance)
{
    // One constant record serves all instances without their own, so reading a path or timeline
    // variable allocates nothing. It is static because a reference to it leaves the function.
    static const InstancePathState kNone;
    return instance->pPath ? *instance->pPath : kNone;
}
// Plain "alarm" without brackets means alarm[0]. Any other index passes through unchanged, with no
// range check at this point.
inline int32_t AlarmIndex(int32_t arrayIndex) { return arrayIndex == ARRAY_NO_INDEX ? 0 : arrayIndex; }

// The expression is pasted into the function body, so it can use self. The array index has no name
// and is ignored: x[3] reads the same as x.
#define GET(name, expr) \
    bool Get_##name(CInstance* self, int32_t, RValue* out) { return Out(out, (expr)); }
// Same shape as GET, but the script receives a boolean instead of a real.
#define GETB(name, expr) \
    bool Get_##name(CInstance* self, int32_t, RValue* out) { return OutBool(out, (expr)); }
// The statement sees self and value by those exact names. The setter reports success whatever the
// statement did, so a variable that can refuse a write needs a function written out by hand.
#define SET(name, stmt)                                        \
    bool Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                          \
        stmt;                                                  \
        return true;                                           \
    }

// Position, speed and direction go through methods because other state depends on them; a write to
// x passes the present y along unchanged. The previous and start positions, friction and gravity
// are plain stores.
GET(x, self->i_x)
SET(x, self->SetPosition(F(value), self->i_y))
GET(y, self->i_y)
SET(y, self->SetPosition(self->i_x, F(value)))
GET(xprevious, self->i_xprevious)
SET(xprevious, self->i_xprevious = F(value))
GET(yprevious, self->i_yprevious)
SET(yprevious, self->i_yprevious = F(value))
GET(xstart, self->i_xstart)
SET(xstart, self->i_xstart = F(value))
GET(ystart, self->i_ystart)
SET(ystart, self->i_ystart = F(value))
GET(hspeed, self->i_hspeed)
SET(hspeed, self->SetHSpeed(F(value)))
GET(vspeed, self->i_vspeed)
SET(vspeed, self->SetVSpeed(F(value)))
GET(direction, self->i_direction)
SET(direction, self->SetDirection(F(value)))
GET(speed, self->i_speed)
SET(speed, self->SetSpeed(F(value)))
GET(friction, self->i_friction)
SET(friction, self->i_friction = F(value))
GET(gravity, self->i_gravity)
SET(gravity, self->i_gravity = F(value))
GET(gravity_direction, self->i_gravitydir)
SET(gravity_direction, self->i_gravitydir = F(value))

GET(path_index, Path(self).i_pathindex)
GET(path_position, Path(self).i_pathposition)
SET(path_position, self->SetPathPosition(F(value)))
GET(path_positionprevious, Path(self).i_pathpositionprevious)
SET(path_positionprevious, self->SetPathPrevPosition(F(value)))
GET(path_speed, Path(self).i_pathspeed)
SET(path_speed, self->SetPathSpeed(F(value)))
GET(path_scale, Path(self).i_pathscale)
SET(path_scale, self->SetPathScale(F(value)))
GET(path_orientation, Path(self).i_pathorientation)
SET(path_orientation, self->SetPathOrientation(F(value)))
GET(path_endaction, Path(self).i_pathend)
SET(path_endaction, self->SetPathEndAction(I(value)))

GET(object_index, self->i_objectindex)
GET(id, self->i_id)
GETB(solid, self->IsSolid())
SET(solid, SetFlag(self, INSTANCE_FLAG_SOLID, Value_ToBool(value)))
GETB(persistent, self->IsPersistent())
SET(persistent, SetFlag(self, INSTANCE_FLAG_PERSISTENT, Value_ToBool(value)))
GETB(visible, self->IsVisible())
SET(visible, SetFlag(self, INSTANCE_FLAG_VISIBLE, Value_ToBool(value)))
GET(mask_index, self->i_maskindex)
SET(mask_index, self->SetMaskIndex(I(value)))
GET(depth, self->i_depth)
GET(layer, self->i_layer)

// The instance stays on its old layer until the deferred flush moves it.
bool Set_depth(CInstance* self, int32_t, RValue* value)
{
    if (self->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1)
        Error_Report("Can't set depth on instance on ui layers");
    // Narrowed first, so the comparison uses the very value that would be stored. Writing 100 at
    // depth 100 queues nothing, while NaN equals nothing and is queued each time.
    const float depth = F(value);
    if (depth == self->i_depth)
        return true;
    // Stored before queuing, so a read straight after the write already gives the new depth.
    self->i_depth = depth;
    Run_QueueLayerChange(self);
    return true;
}

// Off its present layer with the new id kept; the room places it on the
// layer of that id, when it has one, as the change is applied.
bool Set_layer(CInstance* self, int32_t, RValue* value)
{
    // Clearing these bits also lifts the state that Set_depth tests, so a depth written after a
    // layer no longer reports for that flag.
    self->m_Instflags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_COLLISION_SPACE_1 | INSTANCE_FLAG_COLLISION_SPACE_2);
    // Unlike depth, the present id is not compared: writing the same layer again still takes the
    // instance off it and queues a change. A number out of range is kept as -1.
    self->i_layer = I(value);
    Run_QueueLayerChange(self);
    return true;
}

// A sprite measure under the instance's scale (single precision); 0 without a sprite.
inline double SpriteMeasure(const CInstance* self, int32_t CSprite::*measure, float scale)
{
    // The existence test comes first because the sprite index may name no sprite, for example -1.
    const CSprite* sprite = Sprite_Exists(self->i_spriteindex) ? Sprite_Get(self->i_spriteindex) : nullptr;
    // The sign of the scale is kept: a width of 64 gives 32 at scale 0.5 and -64 at scale -1. The
    // product is formed in float and only then widened.
    return sprite ? static_cast<float>(sprite->*measure) * scale : 0.0;
}
// Horizontal measures take the x scale and vertical ones the y scale. image_angle plays no part,
// so a sprite turned by 90 degrees still reports its unturned width.
GET(sprite_width, SpriteMeasure(self, &CSprite::width, self->i_imagescalex))
GET(sprite_height, SpriteMeasure(self, &CSprite::height, self->i_imagescaley))
GET(sprite_xoffset, SpriteMeasure(self, &CSprite::xOrigin, self->i_imagescalex))
GET(sprite_yoffset, SpriteMeasure(self, &CSprite::yOrigin, self->i_imagescaley))

bool Get_alarm(CInstance* self, int32_t arrayIndex, RValue* out) { return Out(out, self->GetAlarm(AlarmIndex(arrayIndex))); }
// The alarm count is whole: 2.9 is stored as 2, and a number out of range is passed on as -1.
bool Set_alarm(CInstance* self, int32_t arrayIndex, RValue* value)
{
    self->SetAlarm(AlarmIndex(arrayIndex), I(value));
    return true;
}

// Index, position and speed live in the same record as the path fields, hence the read through
// Path. Running and looping are bits of the instance's flags and work without a record.
GET(timeline_index, Path(self).i_timelineindex)
SET(timeline_index, self->SetTimelineIndex(I(value)))
GET(timeline_position, Path(self).i_timelineposition)
SET(timeline_position, self->SetTimelinePosition(F(value)))
GET(timeline_speed, Path(self).i_timelinespeed)
SET(timeline_speed, self->SetTimelineSpeed(F(value)))
GETB(timeline_running, (self->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) != 0)
SET(timeline_running, SetFlag(self, INSTANCE_FLAG_TIMELINE_RUNNING, Value_ToBool(value)))
GETB(timeline_loop, (self->m_Instflags & INSTANCE_FLAG_TIMELINE_LOOPS) != 0)
SET(timeline_loop, SetFlag(self, INSTANCE_FLAG_TIMELINE_LOOPS, Value_ToBool(value)))

GET(sprite_index, self->i_spriteindex)
SET(sprite_index, self->SetSpriteIndex(I(value)))
GET(image_index, self->CurrentFrame())
SET(image_index, self->i_imageindex = F(value))
GET(image_number, self->GetImageNumber())
GET(image_speed, self->i_imagespeed)
SET(image_speed, self->i_imagespeed = F(value))
GET(image_xscale, self->i_imagescalex)
SET(image_xscale, self->SetImageXScale(F(value)))
GET(image_yscale, self->i_imagescaley)
SET(image_yscale, self->SetImageYScale(F(value)))
GET(image_angle, self->i_imageangle)
SET(image_angle, self->SetImageAngle(F(value)))
GET(image_alpha, self->i_imagealpha)
SET(image_alpha, self->SetImageAlpha(F(value)))
GET(image_blend, self->i_imageblend)
SET(image_blend, self->SetImageBlend(static_cast<uint32_t>(static_cast<int64_t>(Value_ToReal(value)))))
GET(drawn_by_sequence, (self->m_Instflags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE) ? 1.0 : 0.0)
SET(drawn_by_sequence, SetFlag(self, INSTANCE_FLAG_DRAWN_BY_SEQUENCE, Value_ToBool(value)))

#undef GET
#undef GETB
#undef SET

struct Entry {
    // Made from the same macro argument as the function names, so the script name and its
    // functions cannot drift apart. It points to a literal, which lasts as long as the program.
    const char* name;
    BuiltinVariableGetter getter;
    // Null marks the variable as read-only.
    BuiltinVariableSetter setter;
};

// Read-only entries have no setter: writing them reports.
#define RW(name) {#name, Get_##name, Set_##name}
#define RO(name) {#name, Get_##name, nullptr}
// Registration follows this order, so moving or inserting a row shifts the place of those after
// it. A new variable needs its functions above as well as a row here.
constexpr Entry kInstanceBuiltins[] = {
    RW(x), RW(y), RW(xprevious), RW(yprevious), RW(xstart), RW(ystart),
    RW(hspeed), RW(vspeed), RW(direction), RW(speed), RW(friction), RW(gravity), RW(gravity_direction),
    RO(path_index), RW(path_position), RW(path_positionprevious), RW(path_speed), RW(path_scale),
    RW(path_orientation), RW(path_endaction),
    RO(object_index), RO(id), RW(solid), RW(persistent), RW(mask_index), RW(depth), RW(alarm),
    RW(timeline_index), RW(timeline_position), RW(timeline_speed), RW(timeline_running), RW(timeline_loop),
    RW(visible), RW(sprite_index), RW(image_index), RO(image_number),
    RO(sprite_width), RO(sprite_height), RO(sprite_xoffset), RO(sprite_yoffset), RW(image_speed),
    RW(image_xscale), RW(image_yscale), RW(image_angle), RW(image_alpha), RW(image_blend),
    RW(drawn_by_sequence), RW(layer),
};
#undef RW
#undef RO

}  // namespace

void Variable_RegisterInstanceBuiltins()
{
    // The last argument is the unused one of Variable_AddBuiltin; 0 is only a filler.
    for (const Entry& entry : kInstanceBuiltins)
        Variable_AddBuiltin(entry.name, entry.getter, entry.setter, 0);
    // Must follow the loop: the boundary lies after the entries added so far, and marking it
    // earlier would count instance variables as global.
    Variable_BuiltinMarkFirstGlobal();
}
