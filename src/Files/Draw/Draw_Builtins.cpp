// The draw_* built-ins of sprites, surfaces and texts, the pixel read-back
// and screenshots, and the direct forms compiled code calls. Each reads
// its arguments in the order the drawing routine takes them and forwards;
// the routines below own culling, batching and their own console lines.
#include "Files/Draw/Draw_Builtins.h"

#include <algorithm>
#include <cstdint>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Args.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_PngSave.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

// ---- Texts ----
// Separation and wrap width -1: the font's line height, no wrapping.
// Arguments are read into locals in their order, so that the first bad one
// is the one reported.

void F_draw_text(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The initialisers in one declaration run from left to right, so x is read before y. Arguments
    // inside one call have no such fixed order, which is why the reads are not written into the
    // Text_Draw call.
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The string is the last argument still to be read, so its reader can sit inside the call
    // without affecting which bad argument is reported first.
    Text_Draw(x, y, Arg_GetString(args, 2), -1, -1);
}

// Slots 3 and 4 supply the separation and wrap width that draw_text fixes at -1; a script passing
// -1 for both gets the same Text_Draw call.
void F_draw_text_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    Text_Draw(x, y, text, separation, wrap);
}

// Scales and angle follow the text directly, in slots 3 to 5, because this form has no separation
// or wrap argument.
void F_draw_text_transformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
}

// Separation and wrap take slots 3 and 4 here, which pushes the scales and the angle from 3..5 to
// 5..7.
void F_draw_text_ext_transformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const float xscale = Arg_GetFloat(args, 5), yscale = Arg_GetFloat(args, 6), angle = Arg_GetFloat(args, 7);
    Text_DrawTransformed(x, y, text, separation, wrap, xscale, yscale, angle);
}

namespace {

// Four corner colours from args[i..i+3], then the alpha.
struct TextColours {
    // Kept in argument order and passed on to the text routines in that same order.
    uint32_t c[4];
    float alpha;
};
// Uses five consecutive slots. With i = 3 the colours come from 3 to 6 and the alpha from 7, so a
// caller must pass the slot right after its last other argument.
TextColours ReadTextColours(RValue* args, int i)
{
    TextColours k;
    for (int n = 0; n < 4; ++n)
        k.c[n] = uint32_t(Arg_GetInt32(args, i + n));
    k.alpha = Arg_GetFloat(args, i + 4);
    return k;
}

}  // namespace

// The colour block starts at slot 3, straight after the text, so the alpha is argument 7.
void F_draw_text_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const TextColours k = ReadTextColours(args, 3);
    Text_DrawColour(x, y, text, -1, -1, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

// With separation and wrap in slots 3 and 4, the colour block starts at 5 and the alpha is
// argument 9.
void F_draw_text_ext_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const TextColours k = ReadTextColours(args, 5);
    Text_DrawColour(x, y, text, separation, wrap, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

// The transform fills slots 3 to 5, so the colours are 6 to 9 and the alpha is argument 10.
void F_draw_text_transformed_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    const TextColours k = ReadTextColours(args, 6);
    Text_DrawTransformedColour(x, y, text, -1, -1, xscale, yscale, angle, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

// The longest text form: layout in 3 and 4, transform in 5 to 7, colours in 8 to 11 and alpha in
// 12. Adding an argument in the middle means moving the start index given to ReadTextColours as
// well.
void F_draw_text_ext_transformed_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const float xscale = Arg_GetFloat(args, 5), yscale = Arg_GetFloat(args, 6), angle = Arg_GetFloat(args, 7);
    const TextColours k = ReadTextColours(args, 8);
    Text_DrawTransformedColour(x, y, text, separation, wrap, xscale, yscale, angle, k.c[0], k.c[1], k.c[2], k.c[3],
                               k.alpha);
}

// ---- Sprites ----

CInstance* g_pDrawingInstance = nullptr;

namespace {

// A reference value carries its tag in the upper 32 bits and the index in the lower 32, so
// 0x0100000100000005 is sprite 5. SpriteArg compares this tag itself; the surface and path tags
// are handed to the argument readers.
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kSurfaceTag = 0x8000004;
constexpr uint32_t kPathTag = 0x1000004;
// Passed by the forms without a colour argument, mostly together with the current draw alpha.
constexpr uint32_t kWhite = 0xFFFFFF;

// Sets the drawing instance for the scope and puts `after` back at its end
// (script errors unwind through sprite drawing).
class DrawingInstanceScope {
public:
    // `after` is copied when the constructor is called, before its body overwrites the global. A
    // caller can therefore pass g_pDrawingInstance itself to get the previous value back at the
    // end of the scope.
    DrawingInstanceScope(CInstance* instance, CInstance* after) : m_after(after) { g_pDrawingInstance = instance; }
    ~DrawingInstanceScope() { g_pDrawingInstance = m_after; }
    // A copy would run the destructor a second time and write the global again at a moment
    // unrelated to the draw.
    DrawingInstanceScope(const DrawingInstanceScope&) = delete;
    DrawingInstanceScope& operator=(const DrawingInstanceScope&) = delete;

private:
    CInstance* m_after;
};

// Self is a real instance (scripts may run with a struct or nothing as self).
inline bool IsInstance(CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE; }

// The frame argument, read before the sprite: a negative frame inside an
// instance is its current frame; elsewhere it passes on unchanged.
float FrameArg(CInstance* self, RValue* args, int i)
{
    // Read even when the instance's own frame will replace it, so a bad value is still seen by the
    // reader.
    const float frame = Arg_GetFloat(args, i);
    // The condition groups as (negative and instance) ? current : given. A frame of -1 in an
    // instance becomes CurrentFrame(); with a struct or null as self it stays -1.
    return frame < 0.0f && IsInstance(self) ? self->CurrentFrame() : frame;
}

// The sprite argument: a whole real or a sprite reference naming a live
// sprite skips the general reader, which reports everything else (out of
// range, a freed slot, a wrong kind). Null when there is no sprite.
CSprite* SpriteArg(RValue* args, int i, int32_t* index)
{
    const RValue& v = args[i];
    // -1 means that the quick route found no candidate; the general reader then decides.
    int64_t fast = -1;
    if (v.kind == VALUE_REAL) {
        // The range test comes before the cast because converting a double that does not fit is
        // undefined. NaN fails the comparison and so also takes the general route. The cast drops
        // a fraction: 3.7 looks up sprite 3.
        if (v.real >= 0.0 && v.real < 2147483647.0)
            fast = int64_t(v.real);
    } else if (v.kind == VALUE_REF && uint32_t(uint64_t(v.v64) >> 32) == kSpriteTag) {
        // The low word is taken as signed, so an index with its top bit set turns negative and
        // falls through to the general reader.
        fast = int32_t(v.v64 & 0xFFFFFFFF);
    }
    // A candidate index alone is not enough: if its slot holds no sprite, control continues to the
    // general reader below.
    if (fast >= 0)
        if (CSprite* s = Sprite_Get(int32_t(fast))) {
            *index = int32_t(fast);
            return s;
        }
    *index = Arg_GetRef(args, i, kSpriteTag, Sprite_GetCount(), reinterpret_cast<void* const*>(Sprite_GetSlots()),
                        false, false);
    // The index is stored on both routes, also when null is returned, since callers print it in
    // their message or compare it with the instance's own sprite.
    return Sprite_Get(*index);
}

// The frame first, then the sprite; "Unable to render sprite" when the
// sprite is missing (the forms that draw whatever the reader said).
CSprite* RenderableSprite(CInstance* self, RValue* args, float* frame)
{
    *frame = FrameArg(self, args, 1);
    int32_t index = -1;
    CSprite* s = SpriteArg(args, 0, &index);
    // After a null return the error has already been raised here, so callers just return.
    if (!s)
        Error_Report("Unable to render sprite %d\n", index);
    return s;
}

bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_SWF_VECTOR || s->kind == SPRITE_KIND_SVG_VECTOR; }

// The part, general and position forms draw bitmap sprites only.
bool RefusedKind(const CSprite* s, const char* name)
{
    // True means that the message has been raised and the caller must stop. The sprite must not be
    // null, as its kind is read without a test.
    if (IsVector(s)) {
        Error_Report("%s: not supported for vector sprites", name);
        return true;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_Report("%s: not supported for skeleton based sprites", name);
        return true;
    }
    return false;
}

// The stretched and tiled forms say so for skeletons and draw anyway.
void WarnSkeletal(const CSprite* s, const char* name)
{
    // Gives no answer to the caller on purpose of flow: drawing continues after the message,
    // unlike with RefusedKind.
    if (s->kind == SPRITE_KIND_SKELETAL)
        Error_Report("%s: not supported for skeleton based sprites", name);
}

using DrawArgs::ColourArg;
using DrawArgs::Floats;
using DrawArgs::ReadFloats;

}  // namespace

void F_draw_sprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = RenderableSprite(self, args, &frame);
    if (!s)
        return;
    // Positions are read after the sprite check, so with a missing sprite they are neither read
    // nor reported.
    const Floats<2> p = ReadFloats<2>(args, 2);
    s->Draw(frame, p.f[0], p.f[1]);
}

void F_draw_sprite_ext(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The lookup is spelled out instead of using RenderableSprite because the index is needed
    // again below, to tell whether self is drawing its own sprite.
    const float frame = FrameArg(self, args, 1);
    int32_t index = -1;
    CSprite* s = SpriteArg(args, 0, &index);
    if (!s) {
        Error_Report("Unable to render sprite %d\n", index);
        return;
    }
    // Slots 2 to 6 hold x, y, both scales and the angle, which leaves the colour at 7 and the
    // alpha at 8.
    const Floats<5> p = ReadFloats<5>(args, 2);
    const uint32_t colour = ColourArg(args, 7);
    const float alpha = Arg_GetFloat(args, 8);
    // Built after the last argument is read, so an error in a reader leaves the global alone. If
    // self's sprite index is 12, drawing sprite 12 sets self and drawing 13 sets null. The
    // previous value returns afterwards, which keeps a draw nested in another one from losing the
    // outer instance.
    const DrawingInstanceScope scope(IsInstance(self) && self->i_spriteindex == index ? self : nullptr,
                                     g_pDrawingInstance);
    s->DrawExt(frame, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], colour, alpha);
}

void F_draw_sprite_pos(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float frame = FrameArg(self, args, 1);
    int32_t index = -1;
    CSprite* s = SpriteArg(args, 0, &index);
    if (!s) {
        Error_Report("Trying to draw non-existing sprite.");
        return;
    }
    // Refused before the coordinates are read, so an unsupported kind gives this one message
    // whatever the other arguments hold.
    if (RefusedKind(s, "draw_sprite_pos"))
        return;
    // Eight floats fill slots 2 to 9, so the alpha is argument 10. There is no colour argument;
    // the call passes a constant.
    const Floats<8> p = ReadFloats<8>(args, 2);
    const float alpha = Arg_GetFloat(args, 10);
    s->DrawPos(frame, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], p.f[6], p.f[7], 0xFFFFFFFFu, alpha);
}

void F_draw_sprite_stretched(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = RenderableSprite(self, args, &frame);
    if (!s)
        return;
    WarnSkeletal(s, "draw_sprite_stretched");
    const Floats<4> p = ReadFloats<4>(args, 2);
    // Without colour and alpha arguments the sprite is drawn white with the current draw alpha;
    // the ext form below takes both from slots 6 and 7 and ignores the draw state's alpha.
    s->DrawStretched(frame, p.f[0], p.f[1], p.f[2], p.f[3], kWhite, Draw_GetAlpha());
}

void F_draw_sprite_stretched_ext(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = RenderableSprite(self, args, &frame);
    if (!s)
        return;
    WarnSkeletal(s, "draw_sprite_stretched_ext");
    const Floats<4> p = ReadFloats<4>(args, 2);
    const uint32_t colour = ColourArg(args, 6);
    const float alpha = Arg_GetFloat(args, 7);
    s->DrawStretched(frame, p.f[0], p.f[1], p.f[2], p.f[3], colour, alpha);
}

namespace {

// The part and general forms: a missing sprite was the reader's to report.
CSprite* BitmapSprite(CInstance* self, RValue* args, float* frame, const char* name)
{
    *frame = FrameArg(self, args, 1);
    int32_t index = -1;
    CSprite* s = SpriteArg(args, 0, &index);
    // The null test comes first, so RefusedKind is not called without a sprite. Null covers both a
    // missing sprite and a refused kind, and callers treat them alike.
    return s && !RefusedKind(s, name) ? s : nullptr;
}

}  // namespace

void F_draw_sprite_part(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = BitmapSprite(self, args, &frame, "draw_sprite_part");
    if (!s)
        return;
    const Floats<6> p = ReadFloats<6>(args, 2);
    // The two 1.0f values stand where the ext form passes its floats from slots 8 and 9.
    s->DrawPart(frame, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

void F_draw_sprite_part_ext(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = BitmapSprite(self, args, &frame, "draw_sprite_part_ext");
    if (!s)
        return;
    // Eight floats from slot 2 end at 9, so the colour is argument 10 and the alpha 11.
    const Floats<8> p = ReadFloats<8>(args, 2);
    const uint32_t colour = ColourArg(args, 10);
    const float alpha = Arg_GetFloat(args, 11);
    s->DrawPart(frame, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], p.f[6], p.f[7], colour, alpha);
}

void F_draw_sprite_general(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float frame = 0.0f;
    CSprite* s = BitmapSprite(self, args, &frame, "draw_sprite_general");
    if (!s)
        return;
    // Nine floats in slots 2 to 10, four colours in 11 to 14 and the alpha in 15. The counts and
    // start indices depend on each other: changing one shifts all that follow.
    const Floats<9> p = ReadFloats<9>(args, 2);
    uint32_t c[4];
    for (int n = 0; n < 4; ++n)
        c[n] = ColourArg(args, 11 + n);
    const float alpha = Arg_GetFloat(args, 15);
    s->DrawGeneral(frame, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], p.f[6], p.f[7], p.f[8], c[0], c[1], c[2],
                   c[3], alpha);
}

namespace {

// Tiling covers the current room; without one nothing happens at all.
void DrawSpriteTiled(CInstance* self, RValue* args, bool ext)
{
    // Tested before any argument is read, so without a room even a bad sprite argument goes
    // unreported.
    const CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    float frame = 0.0f;
    CSprite* s = RenderableSprite(self, args, &frame);
    if (!s)
        return;
    WarnSkeletal(s, ext ? "draw_sprite_tiled_ext" : "draw_sprite_tiled");
    const Floats<2> at = ReadFloats<2>(args, 2);
    // These are the plain form's values; the ext form overwrites them all.
    float xscale = 1.0f, yscale = 1.0f, alpha = Draw_GetAlpha();
    uint32_t colour = kWhite;
    // Slots 4 to 7 belong to the ext form alone and must not be read for the plain one, whose
    // arguments end at 3.
    if (ext) {
        xscale = Arg_GetFloat(args, 4);
        yscale = Arg_GetFloat(args, 5);
        colour = ColourArg(args, 6);
        alpha = Arg_GetFloat(args, 7);
    }
    // The room's size goes in as floats with 0, 0 before it: a room of 1024 by 768 passes 0, 0,
    // 1024, 768.
    s->DrawTiled(frame, at.f[0], at.f[1], xscale, yscale, true, true, 0.0f, 0.0f, float(room->width),
                 float(room->height), colour, alpha);
}

}  // namespace

void F_draw_sprite_tiled(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    DrawSpriteTiled(self, args, false);
}

void F_draw_sprite_tiled_ext(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    DrawSpriteTiled(self, args, true);
}

void F_draw_self(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (!IsInstance(self)) {
        Error_Report("draw_self() can only be called from an instance\n");
        return;
    }
    // An instance whose index names no sprite is passed over without a message, and its
    // i_imagedelta is kept, since the return comes before the reset.
    CSprite* s = Sprite_Get(self->i_spriteindex);
    if (!s)
        return;
    // The frames the animation wrapped past since the last draw are drawn
    // once, then forgotten.
    const float frame = self->CurrentFrame() + self->i_imagedelta;
    // Reset before the draw, so an error unwinding out of DrawExt cannot leave it to be added
    // again. With a current frame of 0.5 and a delta of 4, the first draw uses 4.5 and a second
    // one straight after uses 0.5.
    self->i_imagedelta = 0.0f;
    // The scope ends with null, not with the earlier value as in the draw_sprite_ext forms.
    const DrawingInstanceScope scope(self, nullptr);
    s->DrawExt(frame, self->i_x, self->i_y, self->i_imagescalex, self->i_imagescaley, self->i_imageangle,
               self->i_imageblend, self->i_imagealpha);
}

// ---- Direct forms ----

void Draw_Sprite(CInstance* self, int32_t sprite, float frame, float x, float y)
{
    // Stricter than the built-in, where a negative frame outside an instance is passed on to the
    // sprite.
    if (frame < 0.0f) {
        if (!IsInstance(self)) {
            Error_Report("draw_sprite() can only be called with a negative index from an instance\n");
            return;
        }
        frame = self->CurrentFrame();
    }
    CSprite* s = Sprite_Get(sprite);
    if (!s) {
        Error_Report("Unable to render sprite %d\n", sprite);
        return;
    }
    s->Draw(frame, x, y);
}

void Draw_SpriteExt(CInstance* self, int32_t sprite, float frame, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha)
{
    // Tested once and used twice: for the negative frame and for choosing the drawing instance.
    const bool instance = IsInstance(self);
    if (frame < 0.0f) {
        if (!instance) {
            Error_Report("draw_sprite_ext() can only be called with a negative index from an instance\n");
            return;
        }
        frame = self->CurrentFrame();
    }
    CSprite* s = Sprite_Get(sprite);
    if (!s) {
        Error_Report("Unable to render sprite %d\n", sprite);
        return;
    }
    // Same rule as in F_draw_sprite_ext: self counts when the sprite drawn is its own, and null is
    // used for any other sprite.
    CInstance* const drawing = instance && self->i_spriteindex == sprite ? self : nullptr;
    if (drawing == g_pDrawingInstance) {
        // Nothing to set or put back (the usual call from a script): the
        // draw is the last call.
        s->DrawExt(frame, x, y, xscale, yscale, angle, colour & 0xFFFFFFu, alpha);
        return;
    }
    // Reached when the global has to change, for example from null to self; the scope restores it
    // even if the draw unwinds.
    const DrawingInstanceScope scope(drawing, g_pDrawingInstance);
    s->DrawExt(frame, x, y, xscale, yscale, angle, colour & 0xFFFFFFu, alpha);
}

void Sprite_GetTexture(RValue& result, int32_t sprite, float frame)
{
    // No instance is passed in, so a negative frame is not replaced by a current one here.
    const CSprite* s = Sprite_Get(sprite);
    if (!s) {
        Error_Report("Trying to get texture from non-existing sprite.");
        return;
    }
    if (IsVector(s)) {
        Error_Report("sprite_get_texture: not supported for vector sprites");
        return;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_Report("sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    const int64_t entry = s->GetTexturePageEntry(Real_TruncLow32(double(frame)));
    // The entry arrives as a 64-bit integer and is narrowed to pointer width before it is turned
    // into a pointer.
    result = RValue::Ptr(reinterpret_cast<void*>(static_cast<intptr_t>(entry)));
}

bool Draw_SurfaceSetTarget(int32_t surface, int32_t depthSurface)
{
    // A depthSurface of -1 repeats the colour surface: (5, -1) becomes SetTarget(0, 5, 5), while
    // (5, 7) becomes SetTarget(0, 5, 7).
    return GR_Surface_SetTarget(0, surface, depthSurface == -1 ? surface : depthSurface);
}

// ---- Surfaces ----

namespace {

// Gives an id that still has to be tested. ExistingSurface asks GR_Surface_Exists; the part forms
// leave that to GR_Surface_DrawPart.
int32_t SurfaceArg(RValue* args, int i) { return Arg_GetRefChecked(args, i, kSurfaceTag, nullptr, true, false); }

// The surface argument when it names a surface; reported otherwise.
bool ExistingSurface(RValue* args, int32_t* id)
{
    *id = SurfaceArg(args, 0);
    // The id is stored before this test, so on false the caller's variable holds an id that must
    // not be drawn.
    if (GR_Surface_Exists(*id))
        return true;
    Error_Report("Trying to use non-existing surface.");
    return false;
}

}  // namespace

void F_draw_surface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    // Surfaces have no frame argument, so positions start at slot 1, one lower than in the sprite
    // forms.
    const Floats<2> p = ReadFloats<2>(args, 1);
    GR_Surface_Draw(id, p.f[0], p.f[1]);
}

void F_draw_surface_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    // Five floats in slots 1 to 5, then the colour at 6 and the alpha at 7.
    const Floats<5> p = ReadFloats<5>(args, 1);
    const uint32_t colour = ColourArg(args, 6);
    const float alpha = Arg_GetFloat(args, 7);
    GR_Surface_DrawExt(id, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], colour, alpha);
}

void F_draw_surface_stretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    const Floats<4> p = ReadFloats<4>(args, 1);
    GR_Surface_DrawStretched(id, p.f[0], p.f[1], p.f[2], p.f[3], kWhite, Draw_GetAlpha());
}

void F_draw_surface_stretched_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    // Four floats in slots 1 to 4 put the colour at 5 and the alpha at 6.
    const Floats<4> p = ReadFloats<4>(args, 1);
    const uint32_t colour = ColourArg(args, 5);
    const float alpha = Arg_GetFloat(args, 6);
    GR_Surface_DrawStretched(id, p.f[0], p.f[1], p.f[2], p.f[3], colour, alpha);
}

// The part forms take the drawing routine's answer as the existence test;
// it reports a missing surface itself, so the message is raised once.
void F_draw_surface_part(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0);
    // Read whether or not the surface exists, so a bad number can be reported even for a missing
    // surface.
    const Floats<6> p = ReadFloats<6>(args, 1);
    GR_Surface_DrawPart(id, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

void F_draw_surface_part_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0);
    // Slots 1 to 8, followed by the colour at 9 and the alpha at 10.
    const Floats<8> p = ReadFloats<8>(args, 1);
    const uint32_t colour = ColourArg(args, 9);
    const float alpha = Arg_GetFloat(args, 10);
    GR_Surface_DrawPart(id, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], p.f[6], p.f[7], colour, alpha);
}

void F_draw_surface_general(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    // Nine floats in 1 to 9, four colours in 10 to 13 and the alpha in 14.
    const Floats<9> p = ReadFloats<9>(args, 1);
    uint32_t c[4];
    for (int n = 0; n < 4; ++n)
        c[n] = ColourArg(args, 10 + n);
    const float alpha = Arg_GetFloat(args, 14);
    GR_Surface_DrawGeneral(id, p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], p.f[6], p.f[7], p.f[8], c[0], c[1],
                           c[2], c[3], alpha);
}

namespace {

void DrawSurfaceTiled(RValue* args, bool ext)
{
    // As with tiled sprites, the room comes first: without one a missing surface is not reported
    // either.
    const CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    int32_t id = -1;
    if (!ExistingSurface(args, &id))
        return;
    const Floats<2> at = ReadFloats<2>(args, 1);
    float xscale = 1.0f, yscale = 1.0f, alpha = Draw_GetAlpha();
    uint32_t colour = kWhite;
    // Slots 3 to 6 exist in the ext form alone; the plain form's arguments end at 2.
    if (ext) {
        xscale = Arg_GetFloat(args, 3);
        yscale = Arg_GetFloat(args, 4);
        colour = ColourArg(args, 5);
        alpha = Arg_GetFloat(args, 6);
    }
    GR_Surface_DrawTiled(id, at.f[0], at.f[1], xscale, yscale, true, true, 0.0f, 0.0f, float(room->width),
                         float(room->height), colour, alpha);
}

}  // namespace

void F_draw_surface_tiled(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawSurfaceTiled(args, false); }

void F_draw_surface_tiled_ext(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawSurfaceTiled(args, true); }

// ---- Read-back and screenshots ----

void F_draw_getpixel_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    int32_t px = 0, py = 0;
    // The read below takes whole pixels, so the script's position is first converted for the
    // current view.
    GR_Window_ViewToRoomPixel(g_ViewCurrent, x, y, &px, &py);
    GR_GetPixelExt(px, py, &result);
}

void F_draw_getpixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The ext form does the reading and the steps below only trim its result; any change to the
    // kinds it returns has to be matched here.
    F_draw_getpixel_ext(result, self, other, argc, args);
    if (result.kind == VALUE_REAL) {
        // Whole 32-bit colour words: the truncation cannot leave int64.
        const double r = result.real;
        // The bounds lie just inside the int64 range of about 9.22e18, because casting a larger
        // double is undefined. NaN fails both comparisons and gives 0.
        const int64_t word = r > -9.2e18 && r < 9.2e18 ? int64_t(r) : 0;
        // Keeps the low 24 bits: 0xFF336699 (4281558681) becomes 0x336699 (3368601).
        result.real = double(word & 0xFFFFFF);
    } else if (result.kind == VALUE_ARRAY && result.arr) {
        // An array result is set to three entries, the counterpart of dropping the top byte from
        // the colour word.
        Array_Resize(result.arr, 3);
    }
}

namespace {

// Reads the back-buffer rectangle as 8-bit RGBA and writes it, opaque, as
// a PNG; nothing read is a silent end.
void SaveBackbufferRect(const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h, const char* formatError)
{
    // Handed over by pointer and checked after the read; 6 is the one format the loop below can
    // handle.
    int32_t format = 6;
    auto* pixels = static_cast<uint8_t*>(GR_ReadBackbufferPixels(x, y, w, h, &format));
    if (!pixels)
        return;
    if (format != 6) {
        // Freed before the report, so releasing the buffer does not depend on Error_Report
        // returning.
        MEM_FREE(pixels);
        Error_Report(formatError, GR_Surface_FormatName(format));
        return;
    }
    // Widened before multiplying, so a large rectangle does not overflow 32 bits. Both callers
    // pass a positive width and height; a negative one would turn into a huge count here.
    const size_t count = size_t(w) * size_t(h);
    // The alpha is the last of each pixel's four bytes: pixel 2 has it at 2 * 4 + 3 = 11. Rows are
    // taken as lying directly one after another.
    for (size_t i = 0; i < count; ++i)
        pixels[i * 4 + 3] = 0xFF;
    write_png_file(fileName, pixels, w, h, -1);
    MEM_FREE(pixels);
}

}  // namespace

void F_screen_save(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* fileName = Arg_GetString(args, 0);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GR_GetApplicationSurfaceRect(&left, &top, &right, &bottom);
    // An empty or inverted rectangle ends here without a file or a message, and keeps the sizes
    // below positive.
    if (right <= left || bottom <= top)
        return;
    SaveBackbufferRect(fileName, left, top, right - left, bottom - top,
                       "screen_save() trying to save screen from surface with unsupported format %s");
}

void F_screen_save_part(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* fileName = Arg_GetString(args, 0);
    // In 64 bits: script sizes near the int range must not wrap.
    int64_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    int64_t w = Arg_GetInt32(args, 3), h = Arg_GetInt32(args, 4);
    // The part left of the window is cut off: x = -10 with w = 100 becomes x = 0 with w = 90. The
    // width must be changed first, while x still holds the overhang.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // Cuts at the right edge. In a window 800 wide, x = 750 with w = 90 leaves 50; x = 900 gives
    // -100, which the test below catches.
    w = std::min<int64_t>(w, int64_t(GR_Window_GetWidth()) - x);
    h = std::min<int64_t>(h, int64_t(GR_Window_GetHeight()) - y);
    if (w <= 0 || h <= 0)
        return;
    // After the clipping the rectangle lies inside the window, so the casts back to 32 bits lose
    // nothing.
    SaveBackbufferRect(fileName, int32_t(x), int32_t(y), int32_t(w), int32_t(h),
                       "screen_save_part() trying to save screen from surface with unsupported format %s");
}

// ---- Paths and the overlay queries ----

void F_draw_path(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = Path_Get(Arg_GetRefIndex(args, 0, kPathTag, false));
    if (!path) {
        Error_Report("Trying to drawn non-existing path.");
        return;
    }
    // Read before the flag in slot 3, so they must be valid numbers even when the flag makes the
    // draw ignore them and pass 0, 0.
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (Arg_GetBool(args, 3))
        path->Draw(0.0f, 0.0f, true);
    else
        path->Draw(x, y, false);
}

void F_is_mouse_over_debug_overlay(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Both overlay queries wrap the overlay's own answer as a boolean value and use neither
    // arguments nor instance.
    result = RValue::Bool(DebugOverlay_WantsMouse());
}

void F_is_keyboard_used_debug_overlay(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Bool(DebugOverlay_WantsKeyboard());
}
