// The sprite_ built-ins: queries, masks and boxes, adding, copying and
// saving, nine-slice settings and moving the frames' pages on and off the
// device. Sprite arguments are strict references unless read leniently;
// console lines are notices, not errors.
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Graphics/Graphics_PngSave.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Object/Object_Geometry.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/TBitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A sprite reference carries this tag in its upper 32 bits and the index in its lower 32, so
// sprite 5 is stored as 0x0100000100000005.
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kSurfaceTag = 0x8000004;

// The index a whole real or a sprite reference names, -1 for other shapes.
inline int64_t PlainSpriteIndex(const RValue& v)
{
    // The range test must come before the cast, because converting a double that does not fit is
    // undefined. NaN fails both comparisons and gives -1. The cast drops a fraction, so 3.9 names
    // sprite 3.
    if (v.kind == VALUE_REAL)
        return v.real >= 0.0 && v.real < 2147483647.0 ? static_cast<int64_t>(v.real) : -1;
    // The shift is done on an unsigned value so that no sign bits are dragged into the tag. The
    // lower half is read as signed: a reference holding 0xFFFFFFFF yields -1 and is turned away by
    // the callers' index >= 0 tests.
    if (v.kind == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) == kSpriteTag)
        return static_cast<int32_t>(v.v64 & 0xFFFFFFFF);
    // This is not yet an error: it sends SpriteArg and SpriteAt on to the general reader.
    return -1;
}

// Gives the index rather than the sprite, for callers that need it for a message or an index-based
// call. An index from the general reader has not been looked up here, so callers still test it
// with Sprite_Get or Sprite_Exists.
int32_t SpriteArg(RValue* args, int i, bool lenient = false)
{
    // The common shapes naming a live sprite need no report, so they skip
    // the general reader.
    const int64_t index = PlainSpriteIndex(args[i]);
    if (index >= 0 && Sprite_Get(static_cast<int32_t>(index)))
        return static_cast<int32_t>(index);
    return Arg_GetRef(args, i, kSpriteTag, Sprite_GetCount(), nullptr, lenient, lenient);
}

// The sprite of the argument, or null (after the strict reader's report).
CSprite* SpriteAt(RValue* args, int i, bool lenient = false)
{
    const int64_t index = PlainSpriteIndex(args[i]);
    // An index of the right shape but without a live sprite also falls through, so the general
    // reader gets to deal with it.
    if (index >= 0)
        if (CSprite* s = Sprite_Get(static_cast<int32_t>(index)))
            return s;
    return Sprite_Get(Arg_GetRef(args, i, kSpriteTag, Sprite_GetCount(), nullptr, lenient, lenient));
}

bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_SWF_VECTOR || s->kind == SPRITE_KIND_SVG_VECTOR; }

// Creation built-ins hand back failures through this as well, so their -1 is a sprite-tagged
// reference with index -1, not the real -1.0 that the getters return.
void SpriteRef(RValue& result, int32_t index) { result = RValue::Ref(kSpriteTag, index); }

// Shared body of the simple getters; read picks the field. The -1.0 for a missing sprite can
// coincide with a real field value, for example an x origin of -1.
template <typename Read>
void SpriteReader(RValue& result, RValue* args, bool lenient, Read read)
{
    const CSprite* s = SpriteAt(args, 0, lenient);
    result.AssignReal(s ? read(*s) : -1.0);
}

// The page a frame's texture-page entry lies on: a small number is the page
// itself, anything else the address of an entry.
int32_t FramePage(const CSprite* s, int32_t frame)
{
    // With 12 pages loaded, an entry of 7 is page 7, while an address lies far above 12 and is
    // followed to its entry. A negative entry also passes the test and comes back negative, which
    // FlushOrPrefetch skips.
    const int64_t entry = s->GetTexturePageEntry(frame);
    if (entry < Texture_PageCount())
        return static_cast<int32_t>(entry);
    return reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(entry))->texturePage;
}

// The skeleton data's atlas pages.
int32_t AtlasPageCount(const CSprite* s) { return s->skeletonData ? s->skeletonData->GetAtlasPageCount() : 0; }
// Without skeleton data the answer is -1, the value FlushOrPrefetch treats as an invalid atlas
// texture.
int32_t AtlasPageTexture(const CSprite* s, int32_t n)
{
    return s->skeletonData ? s->skeletonData->GetAtlasPageTexture(n) : -1;
}

// A page that is not in use, is borrowed or has no device texture is passed over silently.
void FlushPage(int32_t page)
{
    if (TexturePage* p = Texture_GetPageIfInUse(page); p && !p->borrowed && p->texture)
        DeviceTexture_Flush(p->texture);
}

// False when the page was not prefetched; its group in *group.
bool PrefetchPage(int32_t page, int32_t* group)
{
    TexturePage* p = Texture_GetPage(page, true, true, false, false);
    // On failure *group is left alone, so the caller keeps its -1 or the group of an earlier page.
    if (!p || p->borrowed || !p->texture)
        return false;
    DeviceTexture_Prefetch(p->texture);
    *group = p->group;
    return true;
}

// Done lets an array walk go on to its next element, and it is also the answer for a sprite that
// was not found. The single-sprite built-ins ignore the value.
enum class Walk { Done, Stop };

// One sprite of the flush and prefetch forms; prefix names the built-in.
// Stop: a vector or skeletal sprite ends a walk over an array.
Walk FlushOrPrefetch(int32_t id, bool prefetch, const char* prefix, bool multi, double* result)
{
    CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("%sSprite id %d not found\n", prefix, id);
        // A single call answers 0 for a missing sprite. The array form passes a throwaway here and
        // sets its own result once the walk is over.
        if (!multi)
            *result = 0.0;
        return Walk::Done;
    }
    // This path and the skeletal one below return without writing *result, so a single call keeps
    // the -1.0 it started with.
    if (IsVector(s)) {
        g_OutputConsole.Output("%snot supported for vector sprites (sprite id %d)\n", prefix, id);
        return Walk::Stop;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        if (!s->skeletonData) {
            g_OutputConsole.Output("%sspine sprite does not have skeleton (sprite id %d)\n", prefix, id);
            return Walk::Stop;
        }
        // A skeletal sprite's textures are its atlas pages, so these are walked instead of the
        // frames.
        for (int32_t i = 0; i < AtlasPageCount(s); ++i) {
            const int32_t page = AtlasPageTexture(s, i);
            // One bad atlas page costs only a console line; the remaining pages are still handled.
            if (page == -1) {
                g_OutputConsole.Output("%sspine sprite atlas texture not valid (sprite id %d)\n", prefix, id);
                continue;
            }
            // Declared inside the loop, so each page starts from -1 and a failed prefetch cannot
            // pass on the group of the page before it.
            int32_t group = -1;
            if (prefetch) {
                PrefetchPage(page, &group);
                TextureGroup_UpdateLoadedState(group);
            } else
                FlushPage(page);
        }
        return Walk::Stop;
    }
    // Declared outside the loop, unlike the skeletal case: the single state update after the loop
    // gets the group of the last page that was prefetched, or -1 if none was.
    int32_t group = -1;
    for (int32_t f = 0; f < s->frameCount; ++f) {
        const int32_t page = FramePage(s, f);
        // FramePage can return a negative number for a frame without a page; such frames are
        // skipped without a notice.
        if (page < 0)
            continue;
        if (prefetch) {
            PrefetchPage(page, &group);
        } else {
            FlushPage(page);
        }
    }
    if (prefetch)
        TextureGroup_UpdateLoadedState(group);
    *result = 0.0;
    return Walk::Done;
}

void FlushOrPrefetchMulti(RValue& result, RValue* args, bool prefetch)
{
    const char* prefix = prefetch ? "sprite_prefetch_multi: " : "sprite_flush_multi: ";
    // Set before the checks so that each early return, including one caused by Walk::Stop, answers
    // -1.0. Only a walk that reaches the end of the array changes it to 0.0.
    result.AssignReal(-1.0);
    if (args[0].Kind() != VALUE_ARRAY) {
        g_OutputConsole.Output("%sparameter should be array of sprite indices\n", prefix);
        return;
    }
    const ValueArray* array = args[0].arr;
    if (!array || !array->items) {
        g_OutputConsole.Output("%sarray parameter invalid\n", prefix);
        return;
    }
    // Done once, ahead of the first page flush, so that vertices already built are dealt with
    // before their textures are touched. Prefetching does not need it.
    if (!prefetch)
        VertexBuilder_Flush();
    double ignored = -1.0;
    for (int32_t i = 0; i < array->length; ++i) {
        // The copy serves as a one-entry argument list, which lets SpriteArg read an array element
        // just as it reads a built-in's argument.
        RValue element = array->items[i];
        // In an array of bitmap, missing, bitmap all three elements are visited. In bitmap,
        // skeletal, bitmap the third is not reached, the pages of the first two have been handled,
        // and the result stays -1.0.
        if (FlushOrPrefetch(SpriteArg(&element, 0), prefetch, prefix, true, &ignored) == Walk::Stop)
            return;
    }
    result.AssignReal(0.0);
}

// The surface rectangle as a new 32-bit bitmap, or null.
std::unique_ptr<TBitmap> SurfaceRect(RValue* args, int surfaceArg)
{
    // Five arguments are read in a row from surfaceArg: the surface, then the rectangle's four
    // numbers. With surfaceArg 1 these are arguments 1 to 5, and the caller's own flags start at
    // 6.
    const int32_t surface = Arg_GetRefChecked(args, surfaceArg, kSurfaceTag, nullptr, true, false);
    return std::unique_ptr<TBitmap>(
        GR_Surface_Screenshot_Part(surface, Arg_GetInt32(args, surfaceArg + 1), Arg_GetInt32(args, surfaceArg + 2),
                                   Arg_GetInt32(args, surfaceArg + 3), Arg_GetInt32(args, surfaceArg + 4)));
}

// The rows of a format-7 bitmap packed for the PNG writer.
bool WriteBitmapPng(const char* file, TBitmap* bitmap, int32_t width, int32_t height)
{
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* base = bitmap->Lock(0, &row, &pitch);
    bool written = false;
    // These tests keep the copy inside the locked memory: the picture may not be larger than the
    // bitmap, and a row must hold at least width * 4 bytes. The last test also turns away a
    // negative pitch.
    if (base && width > 0 && height > 0 && width <= bitmap->GetWidth() && height <= bitmap->GetHeight() &&
        pitch >= width * 4) {
        std::vector<uint8_t> packed(size_t(width) * size_t(height) * 4);
        // Locked rows may be padded while the writer gets them tightly packed. At width 3 and
        // pitch 16, source rows start at bytes 0, 16, 32 and packed rows at 0, 12, 24.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(width) * 4, base + size_t(y) * size_t(pitch),
                        size_t(width) * 4);
        written = write_png_file(file, packed.data(), width, height, -1);
    }
    // Reached when a size test fails or the write does not succeed too, so the bitmap is not left
    // locked.
    bitmap->Unlock();
    return written;
}

}  // namespace

// ---- Queries ----

void F_sprite_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The lenient read lets a script ask about an id that no longer names a sprite and simply get
    // 0.
    result.AssignReal(Sprite_Exists(SpriteArg(args, 0, true)) ? 1.0 : 0.0);
}

void F_sprite_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_MakeString(&result, Sprite_GetName(SpriteArg(args, 0, true)));
}

void F_sprite_get_number(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, true, [](const CSprite& s) { return double(s.frameCount); });
}
void F_sprite_get_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, true, [](const CSprite& s) { return double(s.width); });
}
// This getter and the simple ones after it read their argument strictly, whereas name, number and
// width read it leniently. In both cases a missing sprite gives -1.
void F_sprite_get_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.height); });
}
void F_sprite_get_xoffset(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.xOrigin); });
}
void F_sprite_get_yoffset(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.yOrigin); });
}
void F_sprite_get_bbox_mode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.bboxMode); });
}
void F_sprite_get_bbox_left(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.bboxLeft); });
}
void F_sprite_get_bbox_right(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.bboxRight); });
}
void F_sprite_get_bbox_top(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.bboxTop); });
}
void F_sprite_get_bbox_bottom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteReader(result, args, false, [](const CSprite& s) { return double(s.bboxBottom); });
}

void F_sprite_get_speed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The index is kept apart from the sprite so that the console line can name the id that was
    // not found.
    const int32_t id = SpriteArg(args, 0);
    const CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("Sprite id %d not found\n", id);
        result.AssignReal(-1.0);
        return;
    }
    result.AssignReal(s->speed);
}

void F_sprite_get_speed_type(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    const CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("Sprite id %d not found\n", id);
        result.AssignReal(-1.0);
        return;
    }
    result.AssignReal(s->speedType);
}

void F_sprite_set_speed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("Sprite id %d not found\n", id);
        return;
    }
    s->speed = Arg_GetFloat(args, 1);
    s->speedType = Arg_GetInt32(args, 2);
}

void F_sprite_get_tpe(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    switch (args[1].Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        result.AssignReal(0.0);
        break;
    default:
        Error_Report("%s argument %d should be a Real!", "sprite_get_tpe", 1);
        break;
    }
}

// ---- Origin, boxes and masks ----

void F_sprite_set_offset(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s)
        return;
    s->xOrigin = Arg_GetInt32(args, 1);
    s->yOrigin = Arg_GetInt32(args, 2);
    // The radius is updated only after both origin fields are written, and the instances are
    // refreshed last, so that each step works from finished values.
    s->UpdateBoundingRadius();
    Instance_RefreshSpriteBounds(id);
}

void F_sprite_set_bbox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s)
        return;
    // Elements 0 and 2 are one pair of opposite edges, 1 and 3 the other. They are passed on in
    // the order given; the swapping done in sprite_collision_mask does not happen here.
    const float box[4] = {Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4)};
    s->SetBBox(box);
    Instance_RefreshSpriteBounds(id);
}

void F_sprite_set_bbox_mode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s)
        return;
    const int32_t mode = Arg_GetInt32(args, 1);
    // Refused before anything is written, so the sprite keeps its previous mode and no instance is
    // refreshed.
    if (s->kind == SPRITE_KIND_SKELETAL && mode == SPRITE_BBOX_AUTOMATIC) {
        Error_Report("sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
        return;
    }
    s->SetBBoxMode(mode);
    Instance_RefreshSpriteBounds(id);
}

void F_sprite_collision_mask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    // Flags read as reals count as set only above zero: 0.3 is true, while 0 and -1 are false. The
    // other flags in this file that are read with Arg_GetReal follow the same rule.
    const bool separate = Arg_GetReal(args, 1) > 0.0;
    const int32_t mode = Arg_GetInt32(args, 2);
    float box[4] = {Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6)};
    // Opposite edges may arrive in either order. A box of 10, 20, 4, 8 first becomes 10, 8, 4, 20
    // and then 4, 8, 10, 20.
    if (box[3] < box[1])
        std::swap(box[1], box[3]);
    if (box[0] > box[2])
        std::swap(box[0], box[2]);
    const int32_t kind = Arg_GetInt32(args, 7);
    const int32_t tolerance = Arg_GetInt32(args, 8);
    CSprite* s = Sprite_Get(id);
    // A sprite without frames is treated like a missing one: nothing changes and nothing is
    // reported.
    if (!s || s->frameCount <= 0)
        return;
    if (s->kind == SPRITE_KIND_SKELETAL) {
        // Both the mode and the kind are tested before the first write, so a refused call leaves a
        // skeletal sprite as it was.
        if (mode != SPRITE_BBOX_FULL_IMAGE && mode != SPRITE_BBOX_MANUAL) {
            Error_Report("sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine "
                         "sprites");
            return;
        }
        if (kind != SPRITE_MASK_RECTANGLE && kind != SPRITE_MASK_SKELETAL) {
            Error_Report("sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine "
                         "sprites");
            return;
        }
        s->SetBBoxMode(mode);
        s->SetBBox(box);
        // Comes after the mode and the box are both set, so that the update sees the new pair and
        // not a mixture of old and new.
        s->UpdateBBox();
        // The script's kind numbers and the stored collision kinds are separate sets. The test
        // above has left only two kinds here, so whatever is not a rectangle is the skeleton.
        s->maskKind = kind == SPRITE_MASK_RECTANGLE ? SPRITE_COLLISION_RECTANGLE : SPRITE_COLLISION_SKELETON;
    } else if (s->kind == SPRITE_KIND_BITMAP) {
        if (kind == SPRITE_MASK_SKELETAL)
            Error_Report("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
        // Kinds other than the rectangle are all stored as precise; the exact shape reaches the
        // mask builder through the kind argument below.
        s->maskKind = kind == SPRITE_MASK_RECTANGLE ? SPRITE_COLLISION_RECTANGLE : SPRITE_COLLISION_PRECISE;
        // The mask builder takes the alpha level itself and moves it into
        // the alpha byte.
        s->SetCollisionMask(separate, mode, box, kind, tolerance);
    } else {
        Error_Report("sprite_collision_mask: not supported for this sprite type");
        return;
    }
    // Only the skeletal and bitmap branches get here, after the sprite has changed; the refusals
    // return earlier.
    Instance_RefreshSpriteBounds(id);
}

// Accepted but without effect: no argument is read and the answer is 0, as in the _ext form below.
void F_sprite_set_cache_size(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(0.0); }
void F_sprite_set_cache_size_ext(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(0.0); }

void F_sprite_set_alpha_from_sprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Both arguments are read before either result is tested, so a bad source is still reported
    // when the destination is bad as well.
    CSprite* destination = SpriteAt(args, 0);
    const CSprite* source = SpriteAt(args, 1);
    if (!destination || !source)
        return;
    // The test is for anything but a bitmap, so a skeletal sprite is refused here too, with the
    // same message.
    if (destination->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
                     "sprite");
        return;
    }
    if (source->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                     "from is a vector sprite");
        return;
    }
    destination->SetAlphaFromSprite(source);
}

// ---- Adding, copying, deleting ----

void F_sprite_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* file = Arg_GetString(args, 0);
    const int32_t frames = Arg_GetInt32(args, 1);
    const bool removeBack = Arg_GetReal(args, 2) > 0.0;
    const bool smooth = Arg_GetReal(args, 3) > 0.0;
    // The index is wrapped whatever its value, so the script receives a sprite-tagged reference
    // even for a negative one.
    SpriteRef(result, Sprite_Add(file, frames, 0, removeBack, smooth, Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

void F_sprite_add_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* file = Arg_GetString(args, 0);
    SpriteRef(result, Sprite_AddExt(file, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                    Arg_GetBool(args, 4)));
}

void F_sprite_replace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    if (!Sprite_Exists(id)) {
        SpriteRef(result, -1);
        return;
    }
    const char* file = Arg_GetString(args, 1);
    const int32_t frames = Arg_GetInt32(args, 2);
    const bool removeBack = Arg_GetReal(args, 3) > 0.0;
    const bool smooth = Arg_GetReal(args, 4) > 0.0;
    const bool replaced =
        Sprite_Replace(id, file, frames, 1, removeBack, smooth, Arg_GetInt32(args, 5), Arg_GetInt32(args, 6));
    // The outcome is a flag in reference form: index 1 or 0 tells whether the replacement worked
    // and does not name a sprite. A missing sprite gave -1 above.
    SpriteRef(result, replaced ? 1 : 0);
}

void F_sprite_create_from_surface(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Arguments 3 and 4 are the rectangle's width and height. Testing them before Sprite_AddEmpty
    // means that an empty rectangle does not leave a new sprite behind.
    if (Arg_GetInt32(args, 3) <= 0 || Arg_GetInt32(args, 4) <= 0) {
        SpriteRef(result, -1);
        return;
    }
    const int32_t id = Sprite_AddEmpty(nullptr);
    // The reference is set as soon as the sprite exists. If the surface then yields no bitmap, the
    // script still receives this sprite, without a picture from the surface.
    SpriteRef(result, id);
    CSprite* s = Sprite_Get(id);
    std::unique_ptr<TBitmap> bitmap = SurfaceRect(args, 0);
    if (!s || !bitmap)
        return;
    const bool removeBack = Arg_GetReal(args, 5) > 0.0;
    const bool smooth = Arg_GetReal(args, 6) > 0.0;
    // The bitmap is only lent: it is freed when this function returns, so the sprite must not hold
    // on to the pointer. The last argument is the inverse of removeBack.
    s->CreateFromBitmap(bitmap.get(), 1, removeBack, smooth, false, Arg_GetInt32(args, 7), Arg_GetInt32(args, 8),
                        removeBack ? 0 : 1);
}

void F_sprite_add_from_surface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteAt(args, 0);
    if (!s)
        return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // New frames are added to frame bitmaps held in memory, so a sprite without them is refused
    // before the surface is read.
    if (!s->frameBitmaps) {
        Error_Report("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    std::unique_ptr<TBitmap> bitmap = SurfaceRect(args, 1);
    if (!bitmap)
        return;
    // The leading sprite argument shifts everything by one against sprite_create_from_surface: the
    // surface is argument 1, its rectangle 2 to 5, and the flags 6 and 7.
    const bool removeBack = Arg_GetReal(args, 6) > 0.0;
    s->AddFromBitmap(bitmap.get(), removeBack, Arg_GetReal(args, 7) > 0.0, removeBack ? 0 : 1);
}

void F_sprite_duplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    const CSprite* s = Sprite_Get(id);
    // Set before the tests so that each refusal below answers with the -1 reference; only a
    // duplication attempt overwrites it.
    SpriteRef(result, -1);
    if (!s)
        return;
    if (IsVector(s)) {
        Error_Report("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_Report("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SpriteRef(result, Sprite_Duplicate(id));
}

namespace {

// The shared tests of sprite_assign and sprite_merge; null after a report.
bool CopyArguments(RValue* args, const char* builtin, const char* missing, CSprite** destination,
                   const CSprite** source, int32_t* ids)
{
    // ids must have room for two entries, destination first. They are filled even when a later
    // test fails, and sprite_assign uses them because its call works on indices.
    ids[0] = SpriteArg(args, 0);
    ids[1] = SpriteArg(args, 1);
    *destination = Sprite_Get(ids[0]);
    *source = Sprite_Get(ids[1]);
    if (!*destination || !*source) {
        // The caller's text goes through %s so that a percent sign in it would not be read as a
        // format.
        Error_Report("%s", missing);
        return false;
    }
    if (IsVector(*destination) || IsVector(*source)) {
        // When both sprites are vectors the message names the destination; the skeleton test below
        // words it the same way.
        Error_Report("%s: not supported for vector sprites - %s sprite is a vector sprite", builtin,
                     IsVector(*destination) ? "destination" : "source");
        return false;
    }
    if ((*destination)->kind == SPRITE_KIND_SKELETAL || (*source)->kind == SPRITE_KIND_SKELETAL) {
        Error_Report("%s: not supported for skeleton based sprites - %s sprite is a skeleton sprite", builtin,
                     (*destination)->kind == SPRITE_KIND_SKELETAL ? "destination" : "source");
        return false;
    }
    return true;
}

}  // namespace

void F_sprite_assign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* destination = nullptr;
    const CSprite* source = nullptr;
    int32_t ids[2];
    if (!CopyArguments(args, "sprite_assign", "Cannot assign to or from non-existing sprite", &destination, &source,
                       ids))
        return;
    // The pointers served only the tests in CopyArguments; the assignment itself goes by index.
    if (!Sprite_Assign(ids[0], ids[1]))
        Error_Report("Error assigning a sprite.");
}

void F_sprite_merge(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* destination = nullptr;
    const CSprite* source = nullptr;
    int32_t ids[2];
    // Merging changes the destination only; the source is passed as const.
    if (CopyArguments(args, "sprite_merge", "Cannot merge to or from non-existing sprite", &destination, &source,
                      ids))
        destination->Merge(source);
}

void F_sprite_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SpriteArg(args, 0);
    // The game file's sprites stay.
    if (!Sprite_Exists(id) || id < Sprite_GetFileCount()) {
        result.AssignReal(-1.0);
        return;
    }
    result.AssignReal(Sprite_Delete(id) ? 1.0 : 0.0);
}

// ---- Saving ----

void F_sprite_save(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteAt(args, 0);
    if (!s)
        return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_save: not supported for vector sprites");
        return;
    }
    // The unique_ptr takes over the frame's bitmap and frees it on each way out.
    std::unique_ptr<TBitmap> bitmap(s->GetFrameBitmap(Arg_GetInt32(args, 1)));
    if (!bitmap) {
        g_OutputConsole.Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The size is the sprite's, not the bitmap's; WriteBitmapPng writes nothing if the bitmap
    // turns out smaller. Its return value is dropped, so the script is not told.
    WriteBitmapPng(Arg_GetString(args, 2), bitmap.get(), s->width, s->height);
}

void F_sprite_save_strip(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteAt(args, 0);
    // The file name is later taken straight from the value as text, so any other kind must be
    // turned away here. This happens without a report.
    if (!s || args[1].Kind() != VALUE_STRING)
        return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (s->frameCount <= 0)
        return;
    // The product is formed in 64 bits because 65536 by 65536 would overflow 32. The limit of
    // INT32_MAX / 4 also keeps the width * 4 in WriteBitmapPng within range.
    const int64_t stripWidth = int64_t(s->width) * s->frameCount;
    if (stripWidth > INT32_MAX / 4)
        return;
    CBitmap32 strip(int32_t(stripWidth), s->height, 0);
    if (!strip.valid)
        return;
    for (int32_t i = 0; i < s->frameCount; ++i) {
        // There may be fewer bitmaps than frames, so the index is checked against bitmapCount. One
        // missing frame abandons the whole strip, and no file is written.
        const CBitmap32* frame = s->frameBitmaps && i < s->bitmapCount ? s->frameBitmaps[i] : nullptr;
        if (!frame || !frame->valid) {
            g_OutputConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame bitmap may differ in size from the sprite. Clipping keeps it inside its own
        // cell, so it cannot spill into the next frame or past the last row.
        const int32_t w = std::min(frame->width, s->width);
        const int32_t h = std::min(frame->height, s->height);
        // Offsets count 32-bit pixels while the length counts bytes. With three frames 16 wide the
        // strip is 48 wide, and row 1 of frame 2 starts at 1 * 48 + 2 * 16 = pixel 80.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(strip.pixels + size_t(y) * size_t(stripWidth) + size_t(i) * size_t(s->width),
                        frame->pixels + size_t(y) * size_t(frame->width), size_t(w) * 4);
    }
    std::unique_ptr<TBitmap> bitmap(strip.CreateTBitmap());
    if (bitmap)
        WriteBitmapPng(Value_StringText(&args[1]), bitmap.get(), int32_t(stripWidth), s->height);
}

// ---- Nine-slice ----

void F_sprite_get_nineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Error_Report("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("Sprite id %d not found\n", id);
        result.AssignReal(-1.0);
        return;
    }
    // The first query attaches a default object if the sprite has none. The script then receives
    // the object the sprite itself holds, so later queries find one already there.
    if (!s->nineSlice)
        s->SetNineSlice(new CNineSliceData());
    if (s->nineSlice)
        result.AssignObject(s->nineSlice);
}

void F_sprite_set_nineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No later line changes this, so the answer is -1.0 even when the nine-slice was accepted.
    result.AssignReal(-1.0);
    if (argc != 2) {
        Error_Report("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    const int32_t id = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(id);
    if (!s) {
        g_OutputConsole.Output("Sprite id %d not found\n", id);
        return;
    }
    const RValue& value = args[1];
    if (value.Kind() == VALUE_OBJECT) {
        // The static_cast checks nothing itself, so the object's kind must be confirmed first. A
        // null or another kind of object drops through to the notice at the end.
        if (value.obj && value.obj->objectKind == OBJECT_KIND_NINE_SLICE) {
            s->SetNineSlice(static_cast<CNineSliceData*>(value.obj));
            return;
        }
    } else if (Arg_GetReal(args, 1) == -1.0) {
        // A plain -1 takes the nine-slice off the sprite; any other value that is not an object
        // ends at the notice.
        s->SetNineSlice(nullptr);
        return;
    }
    g_OutputConsole.Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// The new object belongs to no sprite yet; it takes effect once a script passes it to
// sprite_set_nineslice.
void F_sprite_nineslice_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CNineSliceData* data = new CNineSliceData())
        result.AssignObject(data);
}

// ---- Flush and prefetch ----

void F_sprite_flush(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Becomes 0.0 for a bitmap sprite or an id that is not found, and stays -1.0 for vector and
    // skeletal sprites.
    double answer = -1.0;
    const int32_t id = SpriteArg(args, 0);
    // The built vertices are flushed before the sprite's pages, and only if there is a sprite to
    // flush; a bad id leaves the batch undisturbed.
    if (Sprite_Exists(id))
        VertexBuilder_Flush();
    FlushOrPrefetch(id, false, "sprite_flush: ", false, &answer);
    result.AssignReal(answer);
}

void F_sprite_prefetch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double answer = -1.0;
    FlushOrPrefetch(SpriteArg(args, 0), true, "sprite_prefetch: ", false, &answer);
    result.AssignReal(answer);
}

void F_sprite_flush_multi(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FlushOrPrefetchMulti(result, args, false);
}

void F_sprite_prefetch_multi(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FlushOrPrefetchMulti(result, args, true);
}
