// The sprite information built-ins: sprite_get_info (one struct describing
// the whole sprite), sprite_get_uvs and sprite_get_texture (where a frame
// lies on its page) and sprite_get_convex_hull (a convex outline of a
// frame's opaque pixels). They read the sprite and its sequence and change
// nothing, except that the hull makes the frame bitmaps it needs.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_InfoStruct.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Given to both argument readers, Arg_GetRef in SpriteRef and Arg_GetRefChecked in the hull
// function, so the two routes to a sprite must keep using the same tag.
constexpr uint32_t kSpriteTag = 0x1000001;

// ---- Keys of sprite_get_info, in the order they are set ----

enum InfoKey : int32_t {
    // Each value indexes both kKeyNames and s_slots, so a new key needs its name at the same
    // position in the table: KeyWidth is 0 and pairs with "width", KeyX is 30 and pairs with "x".
    // Some keys serve several structs, such as KeyName for the sprite, its bones and its slots.
    KeyWidth, KeyHeight, KeyXOffset, KeyYOffset, KeyTransparent, KeySmooth, KeyPreload, KeyType,
    KeyBBoxLeft, KeyBBoxTop, KeyBBoxRight, KeyBBoxBottom, KeyName, KeyNumSubimages, KeyFrameSpeed,
    KeyFrameType, KeyUseMask, KeyRotatedBounds, KeyNumMasks, KeyFrames, KeyNumAtlas, KeyAtlasTextures,
    KeyPremultiplied, KeyAnimationNames, KeySkinNames, KeyBones, KeySlots, KeyNineSlice, KeyMessages,
    KeyFrameInfo,
    // Frames.
    KeyX, KeyY, KeyW, KeyH, KeyFrameXOffset, KeyFrameYOffset, KeyCropWidth, KeyCropHeight,
    KeyOriginalWidth, KeyOriginalHeight, KeyTexture,
    // Bones.
    KeyParent, KeyIndex, KeyLength, KeyRotation, KeyScaleX, KeyScaleY, KeyShearX, KeyShearY,
    KeyTransformMode,
    // Slots.
    KeyBone, KeyAttachment, KeyRed, KeyGreen, KeyBlue, KeyAlpha, KeyBlendMode, KeyDarkRed, KeyDarkGreen,
    KeyDarkBlue, KeyDarkAlpha, KeyAttachments,
    // Messages and frame information.
    KeyFrame, KeyMessage, KeyDuration, KeyImageIndex,
    KeyCount
};

// "xoffset" and "x_offset" are different members: the first is the sprite's origin, the second
// belongs to a single frame.
constexpr const char* kKeyNames[] = {
    "width", "height", "xoffset", "yoffset", "transparent", "smooth", "preload", "type",
    "bbox_left", "bbox_top", "bbox_right", "bbox_bottom", "name", "num_subimages", "frame_speed",
    "frame_type", "use_mask", "rotated_bounds", "num_masks", "frames", "num_atlas", "atlas_textures",
    "premultiplied", "animation_names", "skin_names", "bones", "slots", "nineslice", "messages",
    "frame_info",
    "x", "y", "w", "h", "x_offset", "y_offset", "crop_width", "crop_height",
    "original_width", "original_height", "texture",
    "parent", "index", "length", "rotation", "scale_x", "scale_y", "shear_x", "shear_y",
    "transform_mode",
    "bone", "attachment", "red", "green", "blue", "alpha", "blend_mode", "dark_red", "dark_green",
    "dark_blue", "dark_alpha", "attachments",
    "frame", "message", "duration", "image_index",
};
// Catches a missing or surplus name only. Two names in the wrong order still compile and would put
// values under each other's member.
static_assert(std::size(kKeyNames) == KeyCount);

// Variable slots of the keys, resolved on the first call.
int32_t s_slots[KeyCount];
// Until this is set, s_slots holds zeros, so SlotOf would send each key to slot 0.
bool s_slotsResolved = false;

// Has to run before the first write through Info. F_sprite_get_info calls it ahead of making its
// struct, and the builder's methods rely on that.
void ResolveSlots()
{
    if (s_slotsResolved)
        return;
    for (int32_t k = 0; k < KeyCount; ++k)
        s_slots[k] = Variable_Instance_FindOrAdd(kKeyNames[k]);
    s_slotsResolved = true;
}

// Passed to CodeInfoWriter as a template argument, so it must stay a plain function. It does no
// range check, and KeyCount is not a valid key.
int32_t SlotOf(InfoKey key) { return s_slots[key]; }

// Writes members of one struct by key.
using Info = CodeInfoWriter<InfoKey, SlotOf>;

// Stores a value (moved) at index of an array value made on the first store.
void Store(RValue& array, bool* made, int32_t index, RValue& value)
{
    // The caller owns the flag and passes the same one for all stores into one array. TakeList
    // reads it afterwards to tell an empty list from a filled one.
    if (!*made) {
        Value_MakeArray(&array);
        *made = true;
    }
    // The element is set before the caller's value is freed. The value is left unset, so the
    // caller may let it go but must not read it again.
    Value_SetElement(&array, &value, nullptr, index);
    value.FreeValue();
    value.MakeUnset();
}

// A list member: the array, or the real 0 when it has no elements.
void TakeList(const Info& info, InfoKey key, RValue& array, bool made)
{
    // The flag decides and not the array, because without a store the array value is still unset
    // and there is nothing to hand over. Scripts must therefore expect either an array or the
    // number 0.
    if (made)
        info.Take(key, array);
    else
        info.Real(key, 0.0);
}

void StringList(const Info& info, InfoKey key, const std::vector<std::string>& names)
{
    RValue array;
    array.MakeUnset();
    bool made = false;
    // Goes from the last name to the first, so the first store already uses the highest index. The
    // order in the result is that of names, since each store gives its own index.
    for (int32_t i = int32_t(names.size()) - 1; i >= 0; --i) {
        RValue v;
        v.MakeUnset();
        Value_MakeString(&v, names[size_t(i)].c_str());
        Store(array, &made, i, v);
    }
    TakeList(info, key, array, made);
}

// The inner remainder can be negative in C++, hence the added n: for n = 4, frame -1 gives -1,
// then 3, and frame 9 gives 1, then 5, then 1. n must not be 0, which the caller checks.
int32_t WrapFrame(int32_t f, int32_t n) { return ((f % n) + n) % n; }

// The sprite argument through the table's reader; null after its report.
CSprite* SpriteRef(RValue* args, int i)
{
    const int32_t count = Sprite_GetCount();
    CSprite* const* slots = Sprite_GetSlots();
    const int32_t index = Arg_GetRef(args, i, kSpriteTag, count, reinterpret_cast<void* const*>(slots), false, false);
    // The range is tested again before indexing, so a negative result from the reader becomes
    // null. A slot that is itself empty also comes back as null, and callers need just one test.
    return index >= 0 && index < count ? slots[index] : nullptr;
}

bool IsVectorKind(const CSprite* s) { return s->kind == SPRITE_KIND_SWF_VECTOR || s->kind == SPRITE_KIND_SVG_VECTOR; }

// ---- sprite_get_info parts ----

struct InfoBuilder {
    // These pointers are borrowed for the length of one call. self and other are only passed on to
    // Code_NewInfoStruct for each nested struct.
    const CSprite* sprite;
    CInstance* self;
    CInstance* other;

    void Frames(const Info& info, int32_t count) const;
    // Needs sprite->skeletonData to be set, as does Slots; F_sprite_get_info tests it before the
    // call.
    void Skeleton(const Info& info) const;
    void Bones(const Info& info, const spine::SkeletonData& data) const;
    void Slots(const Info& info, const spine::SkeletonData& data) const;
    void Messages(const Info& info, const CSequence& sequence) const;
    void FrameInfo(const Info& info, const CSequence& sequence) const;
};

void InfoBuilder::Frames(const Info& info, int32_t count) const
{
    RValue array;
    array.MakeUnset();
    bool made = false;
    // A frame without an entry leaves its element undefined, so the
    // indices keep their frames.
    for (int32_t i = count - 1; i >= 0; --i) {
        // count comes from the frame count, which may exceed the number of entries, so the index
        // is checked against the entries too. A null frameEntries needs no test here, because the
        // caller then passes a count of 0.
        const TexturePageEntry* e = i < sprite->frameEntryCount ? sprite->frameEntries[i] : nullptr;
        RValue item = RValue::Undefined();
        if (e)
            if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
                const Info f{object};
                f.Real(KeyX, e->x);
                f.Real(KeyY, e->y);
                // Three sizes are reported side by side: w and h from the source size, the crop
                // size, and the original size from before trimming. They come from separate fields
                // and need not be equal.
                f.Real(KeyW, e->sourceWidth);
                f.Real(KeyH, e->sourceHeight);
                f.Real(KeyFrameXOffset, e->xOffset);
                f.Real(KeyFrameYOffset, e->yOffset);
                f.Real(KeyCropWidth, e->cropWidth);
                f.Real(KeyCropHeight, e->cropHeight);
                f.Real(KeyOriginalWidth, e->untrimmedWidth);
                f.Real(KeyOriginalHeight, e->untrimmedHeight);
                f.Real(KeyTexture, e->texturePage);
            }
        Store(array, &made, i, item);
    }
    TakeList(info, KeyFrames, array, made);
}

void InfoBuilder::Bones(const Info& info, const spine::SkeletonData& data) const
{
    RValue array;
    array.MakeUnset();
    bool made = false;
    for (int32_t i = int32_t(data.bones.size()) - 1; i >= 0; --i) {
        const spine::BoneData* b = data.bones[size_t(i)];
        // Stays undefined when the bone is null or its struct cannot be made. It is stored all the
        // same, so array positions keep matching data.bones.
        RValue item = RValue::Undefined();
        if (b)
            if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
                const Info s{object};
                // A bone without a parent still gets the member, with the value undefined, so a
                // script can read it on any bone struct.
                if (b->parent)
                    s.String(KeyParent, b->parent->name);
                else
                    s.Undefined(KeyParent);
                s.String(KeyName, b->name);
                s.Real(KeyIndex, b->index);
                s.Real(KeyLength, b->length);
                s.Real(KeyX, b->x);
                s.Real(KeyY, b->y);
                s.Real(KeyRotation, b->rotation);
                s.Real(KeyScaleX, b->scaleX);
                s.Real(KeyScaleY, b->scaleY);
                s.Real(KeyShearX, b->shearX);
                s.Real(KeyShearY, b->shearY);
                // The cast to an integer and then to double gives the script the enum's number,
                // which therefore changes if the enum is reordered.
                s.Real(KeyTransformMode, double(int32_t(b->transformMode)));
            }
        Store(array, &made, i, item);
    }
    TakeList(info, KeyBones, array, made);
}

void InfoBuilder::Slots(const Info& info, const spine::SkeletonData& data) const
{
    RValue array;
    array.MakeUnset();
    bool made = false;
    for (int32_t i = int32_t(data.slots.size()) - 1; i >= 0; --i) {
        const spine::SlotData* sl = data.slots[size_t(i)];
        RValue item = RValue::Undefined();
        if (sl)
            if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
                const Info s{object};
                s.String(KeyName, sl->name);
                s.Real(KeyIndex, sl->index);
                // Unlike a bone's parent, a missing bone is reported as text here, so the member
                // is a string in both cases.
                s.String(KeyBone, sl->bone ? sl->bone->name : std::string("(none)"));
                s.String(KeyAttachment, sl->attachmentName);
                s.Real(KeyRed, sl->color.r);
                s.Real(KeyGreen, sl->color.g);
                s.Real(KeyBlue, sl->color.b);
                s.Real(KeyAlpha, sl->color.a);
                s.Real(KeyBlendMode, double(int32_t(sl->blendMode)));
                // Without a dark colour these four members are not written at all, so a script has
                // to test that they exist before reading them.
                if (sl->hasDark) {
                    s.Real(KeyDarkRed, sl->dark.r);
                    s.Real(KeyDarkGreen, sl->dark.g);
                    s.Real(KeyDarkBlue, sl->dark.b);
                    s.Real(KeyDarkAlpha, sl->dark.a);
                }
                // Always an array, empty included.
                const std::vector<std::string> names =
                    sprite->skeletonData->GetSlotAttachmentNames(sl->name.c_str());
                RValue list;
                Value_MakeArray(&list);
                // Writes to the list directly and not through Store and TakeList, which would turn
                // a slot without attachments into the number 0.
                for (int32_t k = int32_t(names.size()) - 1; k >= 0; --k) {
                    RValue v;
                    v.MakeUnset();
                    Value_MakeString(&v, names[size_t(k)].c_str());
                    Value_SetElement(&list, &v, nullptr, k);
                    v.FreeValue();
                }
                s.Take(KeyAttachments, list);
            }
        Store(array, &made, i, item);
    }
    TakeList(info, KeySlots, array, made);
}

void InfoBuilder::Skeleton(const Info& info) const
{
    const CSkeletonSpriteData* data = sprite->skeletonData;
    const int32_t pages = data->GetAtlasPageCount();
    // The atlas members do not depend on the parsed skeleton and so are written before the test of
    // data->data below.
    info.Real(KeyNumAtlas, pages);
    {
        RValue array;
        array.MakeUnset();
        bool made = false;
        for (int32_t n = pages - 1; n >= 0; --n) {
            RValue v = RValue::Real(data->GetAtlasPageTexture(n));
            Store(array, &made, n, v);
        }
        TakeList(info, KeyAtlasTextures, array, made);
    }
    info.Bool(KeyPremultiplied, data->IsPremultiplied());
    // Without parsed data the struct ends here: the names, bones and slots are then absent, not
    // empty. Past this line the reference taken from the pointer is valid.
    if (!data->data)
        return;
    StringList(info, KeyAnimationNames, data->AnimationNames());
    StringList(info, KeySkinNames, data->SkinNames());
    Bones(info, *data->data);
    Slots(info, *data->data);
}

void InfoBuilder::Messages(const Info& info, const CSequence& sequence) const
{
    // Three outcomes are possible: undefined without a store, the number 0 for a store without
    // messages, and otherwise an array.
    if (!sequence.messageStore) {
        info.Undefined(KeyMessages);
        return;
    }
    RValue array;
    array.MakeUnset();
    bool made = false;
    // Counts upwards across all keyframes, because the total is not known in advance. A key with
    // two texts at frame 3 gives two elements in a row, both with frame 3.
    int32_t index = 0;
    for (const CKeyframe* k : sequence.messageStore->Keyframes()) {
        if (!k)
            continue;
        // Channel order: the channel map itself keeps none.
        std::vector<std::pair<int32_t, const CTrackKeyBase*>> keys;
        k->channels.ForEach([&keys](const KeyframeChannelMap::Element& e) { keys.emplace_back(e.key, e.value); });
        // Sorting by channel number makes the order of messages within one keyframe independent of
        // the map's iteration order.
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [channel, key] : keys) {
            // This test is what makes the static_cast below valid: the cast itself checks nothing,
            // and keys of other types have no messages to read.
            if (!key || key->type != SEQUENCE_TRACK_MESSAGE_EVENT)
                continue;
            for (const std::string& text : static_cast<const CMessageEventKey*>(key)->messages) {
                RValue item = RValue::Undefined();
                if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
                    const Info m{object};
                    m.Real(KeyFrame, k->frame);
                    m.String(KeyMessage, text);
                }
                Store(array, &made, index++, item);
            }
        }
    }
    TakeList(info, KeyMessages, array, made);
}

void InfoBuilder::FrameInfo(const Info& info, const CSequence& sequence) const
{
    // Only the first track is read; keyframes on further tracks do not appear in frame_info.
    const CSequenceBaseTrack* track = sequence.firstTrack;
    if (!track) {
        info.Undefined(KeyFrameInfo);
        return;
    }
    // Stands in for the keyframe list when the track has no store. The loop then does nothing and
    // frame_info becomes 0. It must outlive keys, which may refer to it.
    const std::vector<CKeyframe*> none;
    const CKeyFrameStore* store = track->GetKeyframeStore();
    const std::vector<CKeyframe*>& keys = store ? store->Keyframes() : none;
    RValue array;
    array.MakeUnset();
    bool made = false;
    for (int32_t i = int32_t(keys.size()) - 1; i >= 0; --i) {
        const CKeyframe* k = keys[size_t(i)];
        RValue item = RValue::Undefined();
        if (k)
            if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
                const Info f{object};
                f.Real(KeyFrame, k->frame);
                f.Real(KeyDuration, k->length);
                f.Real(KeyImageIndex, Sequence_KeyframeImage(k));
            }
        Store(array, &made, i, item);
    }
    TakeList(info, KeyFrameInfo, array, made);
}

// ---- The hull ----

struct HullPoint {
    // key is the sort key of ConvexHull and has no meaning after the sort; ReduceHull sets it to 0
    // in its midpoints.
    float x, y, key;
};

float Cross(const HullPoint& p, const HullPoint& t, const HullPoint& s)
{
    // The cross product of the steps p to t and t to s. With y pointing down, a clockwise turn on
    // screen is positive: (0,0), (1,0), (1,1) gives 1. Points on one line give 0.
    return (s.y - t.y) * (t.x - p.x) - (t.y - p.y) * (s.x - t.x);
}

float SquaredLength(const HullPoint& a, const HullPoint& b)
{
    // The root is left out because ReduceHull only compares lengths, and squares keep the same
    // order.
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// The outline of the bitmap's pixels with alpha, relative to the origin.
std::vector<HullPoint> ConvexHull(const CBitmap32& bitmap, int32_t xOrigin, int32_t yOrigin)
{
    // A Graham scan over at most two points per row, since pixels between a row's first and last
    // opaque one cannot be corners. For an opaque 2 by 2 bitmap with origin 0 the result is (1,1),
    // (1,0), (0,0), (0,1). Coordinates are pixel indices, so two pixels span 0 to 1.
    std::vector<HullPoint> points;
    const int32_t w = bitmap.width, h = bitmap.height;
    // Starting at the bottom row makes the first point collected the rightmost pixel of the lowest
    // opaque row. The scan needs such an extreme point as its pivot.
    for (int32_t y = h - 1; y >= 0; --y) {
        const uint32_t* row = bitmap.pixels + size_t(y) * size_t(w);
        int32_t first = -1, last = -1;
        // Alpha is the top byte of a pixel, and any value other than 0 counts as opaque.
        for (int32_t x = 0; x < w; ++x)
            if (row[x] >> 24) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        const float py = float(y - yOrigin);
        points.push_back({float(last - xOrigin), py, 0.0f});
        // A row with a single opaque pixel adds one point, so the set never holds duplicates.
        if (first != last)
            points.push_back({float(first - xOrigin), py, 0.0f});
    }
    if (points.empty())
        return points;
    // A copy and not a reference, because the keys are computed from it and the sort then moves
    // the elements.
    const HullPoint pivot = points[0];
    // Larger than any atan2 result, so the descending sort keeps the pivot in front.
    points[0].key = 8.0f;
    // Points above the pivot have a smaller y and get angles between -pi and 0. The other point of
    // the pivot's row lies to its left, where atan2 would give +pi and sort it directly after the
    // pivot. A key of -2 pi puts it last, where it closes the outline.
    for (size_t i = 1; i < points.size(); ++i)
        points[i].key = points[i].y == pivot.y ? -6.2831855f : std::atan2(points[i].y - pivot.y, points[i].x - pivot.x);
    // Stable: in one direction from the pivot the nearer points, collected
    // first, stay before the farther ones that the scan keeps.
    std::stable_sort(points.begin(), points.end(), [](const HullPoint& a, const HullPoint& b) { return a.key > b.key; });
    std::vector<HullPoint> hull;
    for (const HullPoint& s : points) {
        // Drops the last point while it does not make a counterclockwise turn on screen. Equality
        // also removes points in the middle of a straight edge: for (0,0), (0,-1), (0,-2) the
        // product is 0 and (0,-1) goes. One pixel or a straight line leaves a hull of one or two
        // points.
        while (hull.size() >= 2 && Cross(hull[hull.size() - 2], hull.back(), s) >= 0.0f)
            hull.pop_back();
        hull.push_back(s);
    }
    return hull;
}

// Collapses the shortest edge (the first on ties) into its midpoint until
// the hull has max points.
void ReduceHull(std::vector<HullPoint>* hull, int32_t max)
{
    std::vector<HullPoint>& p = *hull;
    // A max of 0 or less means no limit; the caller passes -1 when the script gave none.
    if (max <= 0 || int32_t(p.size()) <= max)
        return;
    auto edge = [&p](size_t i) { return SquaredLength(p[i], p[(i + 1) % p.size()]); };
    // lengths[k] belongs to the edge from point k to the next one, the last edge leading back to
    // point 0. Both branches below must keep this pairing.
    std::vector<float> lengths(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        lengths[i] = edge(i);
    // Each pass removes exactly one point. Reducing the square (1,1), (1,0), (0,0), (0,1) to three
    // merges the first edge into (1, 0.5). As this shows, the reduced outline can cut off opaque
    // corners of the full hull.
    while (int32_t(p.size()) > max) {
        const size_t n = p.size();
        const size_t i = size_t(std::min_element(lengths.begin(), lengths.end()) - lengths.begin());
        const size_t j = (i + 1) % n;
        const HullPoint mid{(p[i].x + p[j].x) * 0.5f, (p[i].y + p[j].y) * 0.5f, 0.0f};
        size_t at;
        // The shortest edge joins the last point and the first. With points A, B, C, D and edge
        // DA, the result is B, C, M, so the indices of all points kept move down by one.
        if (j == 0) {
            // The closing edge: the midpoint is the last point.
            p[n - 1] = mid;
            p.erase(p.begin());
            lengths.erase(lengths.begin() + ptrdiff_t(n - 1));
            // Aligned again: length k is of the edge from point k.
            lengths.erase(lengths.begin());
            // A placeholder for the edge leaving the midpoint, which restores the equal sizes; the
            // real length is filled in below.
            lengths.push_back(0.0f);
            at = p.size() - 1;
        } else {
            // The entry erased is the collapsed edge, so the one of the removed point j slides
            // into place i and is recomputed below.
            p[i] = mid;
            p.erase(p.begin() + ptrdiff_t(j));
            lengths.erase(lengths.begin() + ptrdiff_t(i));
            at = i;
        }
        const size_t m = p.size();
        // Only the edges into and out of the midpoint have changed, so the other stored lengths
        // stay valid. The modulus also covers a midpoint at index 0, whose incoming edge starts at
        // the last point.
        lengths[(at + m - 1) % m] = edge((at + m - 1) % m);
        lengths[at] = edge(at);
    }
}

}  // namespace

void F_sprite_get_uvs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The reader reports a reference that names no sprite.
    CSprite* s = SpriteRef(args, 0);
    if (!s)
        return;
    int32_t frame = Real_TruncLow32(double(Arg_GetFloat(args, 1)));
    // A negative frame asks for the calling instance's current one, so self must be a real
    // instance. A current frame of 2.7 is floored to 2.
    if (frame < 0) {
        if (!self || self->objectKind != OBJECT_KIND_INSTANCE) {
            Error_Report("sprite_get_uvs() can only be called with a negative index from an instance\n");
            return;
        }
        frame = int32_t(std::floor(self->CurrentFrame()));
    }
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_get_uvs: not supported for non-bitmap sprites");
        return;
    }
    // Stays null for a sprite without frames or entries and is passed on to
    // TexturePageEntry_GetUVs like that, so a result array is still made.
    const TexturePageEntry* e = nullptr;
    if (s->frameCount > 0 && s->frameEntries) {
        // Wrapping keeps the index within the frames, so frame 5 of 4 reads frame 1. The entry
        // list can be shorter than that, hence the second test.
        const int32_t f = WrapFrame(frame, s->frameCount);
        e = f < s->frameEntryCount ? s->frameEntries[f] : nullptr;
    }
    double uv[8];
    TexturePageEntry_GetUVs(e, uv);
    Value_MakeRealArray(&result, 8, uv);
}

void F_sprite_get_texture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteRef(args, 0);
    if (!s)
        return;
    const int32_t frame = Real_TruncLow32(double(Arg_GetFloat(args, 1)));
    if (IsVectorKind(s)) {
        // The result is set before the report, so a script that carries on sees -1.
        result.AssignReal(-1.0);
        Error_Report("sprite_get_texture: not supported for vector sprites");
        return;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        result.AssignReal(-1.0);
        Error_Report("sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    // The frame goes on as the script gave it: the wrapping and the meaning of negative frames in
    // F_sprite_get_uvs are not applied here.
    const int64_t entry = s->GetTexturePageEntry(frame);
    result.FreeValue();
    // The entry travels as a pointer value, not a real. The step through intptr_t brings the
    // 64-bit integer to pointer width first.
    result = RValue::Ptr(reinterpret_cast<void*>(static_cast<intptr_t>(entry)));
}

void F_sprite_get_info(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const CSprite* s = SpriteRef(args, 0);
    if (!s)
        return;
    ResolveSlots();
    // The struct is placed in result straight away, and the writes that follow fill it in place.
    ZRObjectBase* object = Code_NewInfoStruct(result, self, other);
    if (!object)
        return;
    const Info info{object};
    info.Real(KeyWidth, s->width);
    info.Real(KeyHeight, s->height);
    info.Real(KeyXOffset, s->xOrigin);
    info.Real(KeyYOffset, s->yOrigin);
    info.Bool(KeyTransparent, s->transparent);
    info.Bool(KeySmooth, s->smooth);
    info.Bool(KeyPreload, s->preload);
    info.Real(KeyType, s->kind);
    info.Real(KeyBBoxLeft, s->bboxLeft);
    info.Real(KeyBBoxTop, s->bboxTop);
    info.Real(KeyBBoxRight, s->bboxRight);
    info.Real(KeyBBoxBottom, s->bboxBottom);
    info.String(KeyName, Sprite_GetName(s->id));
    int32_t subimages = s->frameCount;
    // A bitmap sprite whose first frame has no entry reports 0 subimages. The same number bounds
    // Frames, so the frames member is then 0 too.
    if (s->kind == SPRITE_KIND_BITMAP && (!s->frameEntries || s->frameEntryCount < 1 || !s->frameEntries[0]))
        subimages = 0;
    info.Real(KeyNumSubimages, subimages);
    // A sequence takes precedence over the sprite's own speed. Speed and type must come from the
    // same source, as the type says how the speed is to be read.
    info.Real(KeyFrameSpeed, s->sequence ? s->sequence->playbackSpeed : s->speed);
    info.Real(KeyFrameType, s->sequence ? s->sequence->playbackSpeedType : s->speedType);
    // This flag and the next derive from one field, so at most one is true, and both are false for
    // other mask kinds.
    info.Bool(KeyUseMask, s->maskKind == SPRITE_COLLISION_PRECISE);
    info.Bool(KeyRotatedBounds, s->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE);
    info.Real(KeyNumMasks, s->masks ? s->maskCount : s->fileMaskCount);
    const InfoBuilder b{s, self, other};
    // Sprites of other kinds get no frames member at all, just as the skeleton members appear only
    // on skeletal sprites with data.
    if (s->kind == SPRITE_KIND_BITMAP)
        b.Frames(info, subimages);
    if (s->kind == SPRITE_KIND_SKELETAL && s->skeletonData)
        b.Skeleton(info);
    if (s->nineSlice)
        info.Object(KeyNineSlice, s->nineSlice);
    else
        info.Undefined(KeyNineSlice);
    if (s->sequence) {
        b.Messages(info, *s->sequence);
        b.FrameInfo(info, *s->sequence);
    } else {
        // Both members are written as undefined, so they exist whether or not the sprite has a
        // sequence.
        info.Undefined(KeyMessages);
        info.Undefined(KeyFrameInfo);
    }
}

void F_sprite_get_convex_hull(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        Error_Report("sprite_get_convex_hull takes 1,2 or 3 parameters, called with %d\n", argc);
        return;
    }
    const int32_t index = Arg_GetRefChecked(args, 0, kSpriteTag, nullptr, false, false);
    // An explicit undefined counts as not given, so a script can skip max and still choose a
    // frame.
    auto given = [&](int i) { return argc > i && args[i].Kind() != VALUE_UNDEFINED; };
    const int32_t max = given(1) ? Arg_GetInt32(args, 1) : -1;
    const int32_t frame = given(2) ? Arg_GetInt32(args, 2) : 0;
    result.FreeValue();
    // Made before the sprite is looked up, so each early return below leaves an empty array as the
    // result.
    Value_MakeArray(&result);
    CSprite* s = Sprite_Get(index);
    if (!s)
        return;
    // The bitmaps are made only when a hull first needs them. The pointer is tested again
    // afterwards because it may still be null.
    if (!s->frameBitmaps)
        s->EnsureBitmapData();
    // The frame as asked, not wrapped: one outside the frames gives [].
    if (!s->frameBitmaps || frame < 0 || frame >= s->bitmapCount)
        return;
    const CBitmap32* bitmap = s->frameBitmaps[frame];
    if (!bitmap || !bitmap->valid || !bitmap->pixels)
        return;
    std::vector<HullPoint> hull = ConvexHull(*bitmap, s->xOrigin, s->yOrigin);
    // Works on the finished hull, so max limits the corners and not the pixels examined.
    ReduceHull(&hull, max);
    std::vector<double> values;
    values.reserve(hull.size() * 2);
    for (const HullPoint& p : hull) {
        values.push_back(p.x);
        values.push_back(p.y);
    }
    // The array is flat, x before y for each point: a hull of 4 points gives 8 numbers. A fully
    // transparent frame gives none.
    Value_MakeRealArray(&result, int32_t(values.size()), values.data());
}
