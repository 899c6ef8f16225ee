// Sprite, image and bounds variables. Writes that change the extent go
// through the instance's setters, which mark the box dirty and tell the
// collision index; reading an edge brings a dirty box up to date first.
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Instance.h"

namespace {

// A sprite reference or number, no range check: a missing sprite is taken.
int32_t SpriteArgument(RValue* value) { return Arg_GetRef(value, 0, VARIABLE_REF_SPRITE, 0, nullptr, true, false); }

// A sprite measure under the instance's scale (single precision); 0 without
// a sprite.
bool OutMeasure(RValue* out, const CInstance* self, int32_t CSprite::*measure, float scale)
{
    // Looked up on each read, so an index that names no sprite gives 0 instead of a failed lookup.
    const CSprite* sprite = Sprite_Exists(self->i_spriteindex) ? Sprite_Get(self->i_spriteindex) : nullptr;
    // The sign of the scale is kept: a width of 32 at scale -2 reads as -64.
    return Code_VariableOutReal(out, sprite ? static_cast<float>(sprite->*measure) * scale : 0.0f);
}

// The edge numbers index i_bbox: 0 left, 1 top, 2 right, 3 bottom.
bool OutEdge(RValue* out, CInstance* self, int32_t edge)
{
    // Without this, a read straight after a change of scale or angle would give the edges from
    // before it.
    if (self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        self->ComputeBoundingBox(true);
    return Code_VariableOutReal(out, self->i_bbox[edge]);
}

}  // namespace

bool Variable_Get_sprite_index(CInstance* self, int32_t, RValue* out)
{
    // The stored index is returned as it is, even when no such sprite exists; the measures below
    // do check.
    return Code_VariableOutRef(out, VARIABLE_REF_SPRITE, self->i_spriteindex);
}
bool Variable_Set_sprite_index(CInstance* self, int32_t, RValue* value)
{
    self->SetSpriteIndex(SpriteArgument(value));
    return true;
}

bool Variable_Get_mask_index(CInstance* self, int32_t, RValue* out)
{
    return Code_VariableOutRef(out, VARIABLE_REF_SPRITE, self->i_maskindex);
}
bool Variable_Set_mask_index(CInstance* self, int32_t, RValue* value)
{
    self->SetMaskIndex(SpriteArgument(value));
    return true;
}

// Reads go through CurrentFrame while writes store i_imageindex directly, so the value read is
// whatever that method derives, not necessarily the raw field.
bool Variable_Get_image_index(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->CurrentFrame()); }
// Not wrapped here: the step's animation does that.
bool Variable_Set_image_index(CInstance* self, int32_t, RValue* value)
{
    self->i_imageindex = Code_VariableToSingle(value);
    // Cleared together with the new index, so nothing gathered for the previous frame carries over
    // to it.
    self->i_imagedelta = 0.0f;
    return true;
}

bool Variable_Get_image_single(CInstance* self, int32_t, RValue* out)
{
    // The speed alone decides: exactly 0 counts as held and reports the frame, and any other
    // speed, negative ones included, reports -1. Setting image_speed to 0 therefore also makes
    // this return a frame.
    return Code_VariableOutReal(out, self->i_imagespeed == 0.0f ? self->CurrentFrame() : -1.0f);
}
// Below 0 animates again from the present frame; otherwise that frame, held.
bool Variable_Set_image_single(CInstance* self, int32_t, RValue* value)
{
    // The sign is tested on the double, before the value is narrowed to single precision.
    const double v = Code_VariableToReal(value);
    if (v < 0.0) {
        // The speed becomes 1 whatever it was before: an instance at 0.5 that is held and then
        // released runs at 1. The index and delta are left alone, which is what keeps the present
        // frame.
        self->i_imagespeed = 1.0f;
        return true;
    }
    // The fraction is kept: 2.75 is stored as 2.75, and no upper limit is applied here.
    self->i_imageindex = static_cast<float>(v);
    self->i_imagedelta = 0.0f;
    self->i_imagespeed = 0.0f;
    return true;
}

// Has no setter here, as the count comes from the instance's GetImageNumber.
bool Variable_Get_image_number(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->GetImageNumber()); }

bool Variable_Get_image_speed(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imagespeed); }
bool Variable_Set_image_speed(CInstance* self, int32_t, RValue* value)
{
    // Written straight to the field, unlike the scales and the angle, because the speed does not
    // alter the instance's extent.
    self->i_imagespeed = Code_VariableToSingle(value);
    return true;
}

bool Variable_Get_image_xscale(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imagescalex); }
bool Variable_Set_image_xscale(CInstance* self, int32_t, RValue* value)
{
    // The value is passed on without a range check, so zero and negative scales reach the setter.
    // Assigning i_imagescalex directly would skip the box and collision updates.
    self->SetImageXScale(Code_VariableToSingle(value));
    return true;
}
bool Variable_Get_image_yscale(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imagescaley); }
bool Variable_Set_image_yscale(CInstance* self, int32_t, RValue* value)
{
    self->SetImageYScale(Code_VariableToSingle(value));
    return true;
}
bool Variable_Get_image_angle(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imageangle); }
bool Variable_Set_image_angle(CInstance* self, int32_t, RValue* value)
{
    self->SetImageAngle(Code_VariableToSingle(value));
    return true;
}
bool Variable_Get_image_alpha(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imagealpha); }
bool Variable_Set_image_alpha(CInstance* self, int32_t, RValue* value)
{
    // No clamping to 0..1 happens before the setter is called.
    self->SetImageAlpha(Code_VariableToSingle(value));
    return true;
}
bool Variable_Get_image_blend(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_imageblend); }
bool Variable_Set_image_blend(CInstance* self, int32_t, RValue* value)
{
    // Read as an unsigned integer, not through the single-precision conversion used by its
    // neighbours: a float holds whole numbers exactly only up to 2^24, so 4294967295 would round
    // to 4294967296.
    self->SetImageBlend(Arg_GetUInt32(value, 0));
    return true;
}

bool Variable_Get_sprite_width(CInstance* self, int32_t, RValue* out)
{
    // Only the scale enters the result; the image angle does not, so a rotated instance reports
    // the same width. The bounding box edges are the values to use for the space it covers.
    return OutMeasure(out, self, &CSprite::width, self->i_imagescalex);
}
bool Variable_Get_sprite_height(CInstance* self, int32_t, RValue* out)
{
    return OutMeasure(out, self, &CSprite::height, self->i_imagescaley);
}
// The origin is scaled like the size, so an origin of 8 at scale 1.5 reads as 12, and a mirrored
// instance gives a negative offset.
bool Variable_Get_sprite_xoffset(CInstance* self, int32_t, RValue* out)
{
    return OutMeasure(out, self, &CSprite::xOrigin, self->i_imagescalex);
}
bool Variable_Get_sprite_yoffset(CInstance* self, int32_t, RValue* out)
{
    return OutMeasure(out, self, &CSprite::yOrigin, self->i_imagescaley);
}

// All four edges share OutEdge, so whichever is read first after a change refreshes the box.
bool Variable_Get_bbox_left(CInstance* self, int32_t, RValue* out) { return OutEdge(out, self, 0); }
bool Variable_Get_bbox_top(CInstance* self, int32_t, RValue* out) { return OutEdge(out, self, 1); }
bool Variable_Get_bbox_right(CInstance* self, int32_t, RValue* out) { return OutEdge(out, self, 2); }
bool Variable_Get_bbox_bottom(CInstance* self, int32_t, RValue* out) { return OutEdge(out, self, 3); }
