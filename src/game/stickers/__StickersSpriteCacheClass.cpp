// __StickersSpriteCacheClass: a sprite's cache entry, the geometry, texture
// coordinates and texture page of every frame, read once from the sprite.
#include "stickers/Stickers_Internal.h"

#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Numeric.h"

#include <cmath>

namespace qfl {

using namespace stickers;

namespace {
// Builds the cache entry of one sprite and answers frame lookups on it. The constructor reads the
// sprite's info and per-frame data through runtime calls, makes one struct for each frame and
// stores it in the uvs array at the frame's index. GetUVs, installed once on the statics kept
// here, wraps an image index into that array: it tries UVsAt first, which works on plain doubles,
// and repeats the sum with value operators when that answers null.
ZRObjectBase* s_cacheStatics = nullptr;
}

// The frame entry literal: the first ten members from its arguments, then
// leftWidth and topHeight as 0 (the constructor sets them).
RValue& SpriteCacheClass_struct2(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_SpriteCache_struct2));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_SpriteCache_struct2), "___struct___2", statics);
    if (!self)
        return result;
    // Member k takes argument k, so this order must match the argument list of the StructLiteral
    // call in the constructor below.
    const NameSlot* members[] = {&var_xoffset, &var_yoffset, &var_width,   &var_height,  &var_left,
                                 &var_top,     &var_right,   &var_bottom,  &var_texture, &var_texturePtr};
    ZRObjectBase* e = Self(self);
    for (int i = 0; i < 10; ++i)
        SetMember(e, *members[i], Arg(argc, args, i));
    M(e, var_leftWidth) = Real(0);
    M(e, var_topHeight) = Real(0);
    return result;
}

namespace cache {

namespace {
// Indices into the slot list below; both must keep the same order.
enum EntryMember : size_t { kNumFrames, kUvs };
qui::SlotCache<2>& EntrySlots()
{
    static qui::SlotCache<2> slots({&var_numFrames, &var_uvs});
    return slots;
}
}  // namespace

// Null means the shortcut does not apply: an image or count that is not a real, a count of zero,
// or an index at which Element finds nothing. The caller must then take the general path.
const RValue* UVsAt(ZRObjectBase* entry, const RValue& image)
{
    // A null place for a member sends the read through the ordinary lookup by name.
    RValue* const* kept = EntrySlots().Of(entry);
    const RValue& frames = kept[kNumFrames] ? *kept[kNumFrames] : M(entry, var_numFrames);
    // One comparison of the combined kinds tests both values. A count of zero is refused too,
    // since fmod by zero gives NaN and no index.
    if ((image.kind | frames.kind) != VALUE_REAL || frames.real == 0)
        return nullptr;
    // As GetUVs computes it: the remainder, below zero wrapped once (of
    // image 0, the remainder 0 whatever the count but a NaN).
    double r = 0;
    if (image.real > 0 && image.real < frames.real) {
        r = image.real;  // fmod's answer inside the count
    } else if (image.real != 0 || std::isnan(frames.real)) {
        // Image -1 of 4 frames leaves -1 and wraps to 3; -6 leaves -2 and wraps to 2. One addition
        // is enough because the remainder is smaller in size than the count.
        r = std::fmod(image.real, frames.real);
        if (Real_Compare(r, 0, Epsilon()) == -1)
            r += frames.real;
    }
    const RValue& uvs = kept[kUvs] ? *kept[kUvs] : M(entry, var_uvs);
    // The cast cuts toward zero, so 2.9 picks element 2.
    return Element(uvs, int64_t(double(int64_t(r))));
}

// The frame entry of an index wrapped into the frames (fractions truncated).
RValue& GetUVs(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_SpriteCache_GetUVs));
    ZRObjectBase* entry = Self(self);
    if (const RValue* e = UVsAt(entry, Arg(argc, args, 0))) {
        result = *e;
        return result;
    }
    // The same wrap with value operators, which also take operands that are not plain reals.
    const RValue frames = M(entry, var_numFrames);
    RValue r = Arg(argc, args, 0);
    r %= frames;
    frame.Line(2);
    if (Less(r, Real(0)))
        r += frames;
    frame.Line(3);
    const RValue& uvs = M(entry, var_uvs);
    const RValue index = Real(double(Real_TruncToInt64(r.AsReal())));
    if (const RValue* e = Element(uvs, int64_t(index.real))) {
        result = *e;
        return result;
    }
    // No element was found directly, so the general read decides the outcome for this index.
    result = ElementRead(uvs, index, self, other);
    return result;
}

}  // namespace cache

RValue& __StickersSpriteCacheClass(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_SpriteCacheClass));
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_SpriteCacheClass), "__StickersSpriteCacheClass",
                     s_cacheStatics);
    if (!self)
        return result;
    // The method belongs to the shared statics; the slot test keeps later constructions from
    // making it again.
    if (s_cacheStatics && !s_cacheStatics->FindSlot(var_GetUVs.id))
        SetMember(s_cacheStatics, var_GetUVs, MethodValue(cache::GetUVs, nullptr));
    ZRObjectBase* me = Self(self);
    const RValue sprite = Arg(argc, args, 0);
    frame.Line(2);
    const RValue info = Call(fn_sprite_get_info, self, other, {&sprite});
    frame.Line(3);
    M(me, var_numFrames) = Read(info, var_num_subimages, self, other);
    frame.Line(4);
    const RValue count = Read(info, var_num_subimages, self, other);
    // The array gets its full length first, and the loop then fills it index by index.
    SetMember(me, var_uvs, Call(fn_array_create, self, other, {&count}));
    SetMember(me, var_sprite, sprite);
    frame.Line(6);
    const int32_t n = RepeatCount(M(me, var_numFrames));
    for (int32_t i = 0; i < n; ++i) {
        const RValue index = Real(i);
        frame.Line(7);
        const RValue u = Call(fn_sprite_get_uvs, self, other, {&sprite, &index});
        auto U = [&](int k) { return ElementRead(u, Real(k), self, other); };
        frame.Line(8);
        const RValue xo = Call(fn_sprite_get_xoffset, self, other, {&sprite});
        const RValue yo = Call(fn_sprite_get_yoffset, self, other, {&sprite});
        const RValue w = Call(fn_sprite_get_width, self, other, {&sprite});
        const RValue h = Call(fn_sprite_get_height, self, other, {&sprite});
        const RValue zero = Real(0);
        // Elements 4 and 5 of sprite_get_uvs are the pixels trimmed from the left and top. An x
        // origin of 16 with 3 trimmed pixels gives -16 + 3 = -13.
        const RValue xoffset = (zero - xo) + U(4);
        const RValue yoffset = (zero - yo) + U(5);
        // Elements 6 and 7 are the shares of the full size that are kept on the page: a width of
        // 64 with share 0.5 gives 32.
        const RValue width = w * U(6);
        const RValue height = h * U(7);
        const RValue left = U(0), top = U(1), right = U(2), bottom = U(3);
        const RValue frameList = Read(info, var_frames, self, other);
        const RValue texture = Read(ElementRead(frameList, index, self, other), var_texture, self, other);
        const RValue texturePtr = Call(fn_sprite_get_texture, self, other, {&sprite, &index});
        RValue made = StructLiteral(var____struct___2, SpriteCacheClass_struct2, self, other,
                                    {&xoffset, &yoffset, &width, &height, &left, &top, &right, &bottom, &texture,
                                     &texturePtr});
        RValue& uvs = M(me, var_uvs);
        // Structs are held by reference, so the two members set after this are also seen through
        // the array.
        Call(fn_array_set, self, other, {&uvs, &index, &made});
        frame.Line(9);
        if (ZRObjectBase* e = ObjectOf(made)) {
            // The far edges measured from the origin: an xoffset of -13 and a width of 32 give 19.
            M(e, var_leftWidth) = M(e, var_xoffset) + M(e, var_width);
            M(e, var_topHeight) = M(e, var_yoffset) + M(e, var_height);
        }
    }
    return result;
}

RValue& SpriteCacheClass_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_SpriteCacheClass_Global, var___StickersSpriteCacheClass, __StickersSpriteCacheClass,
                      true, self, result);
}

}  // namespace qfl
