// __StickersRegionClass: one cell of a decal layer's grid. Its batches, one
// per texture page in the order they were opened, are drawn in that order
// and cleared or destroyed together. The stamping methods are in
// __StickersRegionClass_Stamp.cpp.
#include "stickers/Stickers_Internal.h"

#include <cmath>

namespace qfl {

using namespace stickers;

namespace {
// Shared by all regions; the first constructor call fills it with the sprite cache and the
// methods.
ZRObjectBase* s_regionStatics = nullptr;

bool Destroyed(ZRObjectBase* r) { return Truth(M(r, var___destroyed)); }
}  // namespace

namespace region {

// Opens a batch for a texture page, given as texture id and pointer, and returns it to the
// stamping code. It does not look for an existing batch of that page: the caller must have
// searched __entries first, or the page gets a second one.
RValue& __AddEntry(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___AddEntry));
    ZRObjectBase* r = Self(self);
    const RValue owner = M(r, var___owner);
    // Read from the layer at each opening, so a change of these settings counts for batches opened
    // after it.
    const RValue frozen = Read(owner, var___frozen, self, other), size = Read(owner, var___size, self, other);
    const RValue me = ObjectValue(r);
    const RValue batch = InvokeAs(__StickersGetVBuffer, self, other,
                                  {&frozen, &size, &Arg(argc, args, 0), &Arg(argc, args, 1), &owner, &me});
    frame.Line(2);
    const RValue entries = M(r, var___entries);
    // Pushed at the end, which makes a page opened later draw over the earlier ones.
    Call(fn_array_push, self, other, {&entries, &batch});
    result = batch;
    return result;
}

RValue& Alive(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_Alive));
    result = RValue::Bool(!Destroyed(Self(self)));
    return result;
}

RValue& GetWidth(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_GetWidth));
    // The cell's size, not __width, which despite its name holds the right edge.
    result = M(Self(self), var___regionWidth);
    return result;
}

RValue& GetHeight(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_GetHeight));
    // As with the width: __height is the bottom edge, __regionHeight the size.
    result = M(Self(self), var___regionHeight);
    return result;
}

RValue& GetX(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_GetX));
    result = M(Self(self), var___x);
    return result;
}

RValue& GetY(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_GetY));
    result = M(Self(self), var___y);
    return result;
}

RValue& GetOwner(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_GetOwner));
    ZRObjectBase* r = Self(self);
    // Destruction leaves __owner in place, as Destroy still needs it, so the destroyed mark has to
    // be tested here.
    result = Destroyed(r) ? RValue::Undefined() : M(r, var___owner);
    return result;
}

RValue& Clear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_Clear));
    // No destroyed test is needed: __Clear finds no array in a destroyed region and returns.
    Invoke(__Clear, Self(self), other);
    return Done(result);
}

RValue& __Clear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region___Clear));
    ZRObjectBase* r = Self(self);
    const RValue entries = M(r, var___entries);
    // __Destroy sets the list to undefined, so clearing after that ends here.
    if (entries.Kind() != VALUE_ARRAY)
        return Done(result);
    const int32_t n = Length(entries);
    frame.Line(3);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* batch = Element(entries, i);
        if (!batch)
            break;
        // A copy of the value keeps the batch referenced while its own __Destroy runs.
        const RValue held = *batch;
        if (ZRObjectBase* b = ObjectOf(held))
            Invoke(buffer::__Destroy, b, self);
        else
            CallMember(held, var___Destroy, self);
    }
    frame.Line(6);
    const RValue zero = Real(0);
    // The list is emptied in place after the last batch is destroyed, so the region keeps the same
    // array and can be stamped again.
    Call(fn_array_resize, self, other, {&entries, &zero});
    return Done(result);
}

// Ends the region but leaves it in the layer's __regions; taking it out is up to the caller, as
// Destroy does. The batches go first, because clearing needs the list that is then dropped.
RValue& __Destroy(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region___Destroy));
    ZRObjectBase* r = Self(self);
    Invoke(__Clear, r, other);
    frame.Line(2);
    M(r, var___entries) = RValue::Undefined();
    M(r, var___destroyed) = RValue::Bool(true);
    return Done(result);
}

RValue& Destroy(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_Destroy));
    ZRObjectBase* r = Self(self);
    // A second call must stop here. The region would no longer be listed, array_get_index would
    // answer -1, and array_delete counts a negative index from the end, so another region would be
    // removed.
    if (Destroyed(r))
        return Done(result);
    frame.Line(2);
    Invoke(__Destroy, r, other);
    frame.Line(3);
    // The region is found by identity in the layer's list, through the owner that __Destroy left
    // set.
    const RValue regions = Read(M(r, var___owner), var___regions, self, other), me = ObjectValue(r), one = Real(1);
    const RValue index = Call(fn_array_get_index, self, other, {&regions, &me});
    Call(fn_array_delete, self, other, {&regions, &index, &one});
    return Done(result);
}

RValue& Draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region_Draw));
    Invoke(__Draw, Self(self), other);
    return Done(result);
}

RValue& __Draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Region___Draw));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    const RValue owner = M(r, var___owner);
    frame.Line(3);
    // The debug label and outline are drawn before the batches, so decals cover them. A region at
    // (256, 0) gets its label at (264, 8).
    if (Truth(Read(owner, var___debug, self, other))) {
        const RValue x = M(r, var___x), y = M(r, var___y);
        const RValue tx = x.AddInt(8), ty = y.AddInt(8);
        const RValue label = RValue(str::Stickers_debugX) + Call(fn_string, self, other, {&x}) +
                             str::Stickers_debugY + Call(fn_string, self, other, {&y});
        Call(fn_draw_text, self, other, {&tx, &ty, &label});
        frame.Line(5);
        const RValue x2 = x + Read(owner, var___regionWidth, self, other);
        const RValue y2 = y + Read(owner, var___regionHeight, self, other);
        const RValue col = M(r, var___col), outline = RValue::Bool(true);
        Call(fn_draw_rectangle_colour, self, other, {&x, &y, &x2, &y2, &col, &col, &col, &col, &outline});
    }
    frame.Line(8);
    const RValue entries = M(r, var___entries);
    const int32_t n = Length(entries);
    // Opening order is drawing order. Decals on different pages therefore overlap by when their
    // page was first used, not by when each was stamped.
    for (int32_t i = 0; i < n; ++i) {
        const RValue* batch = Element(entries, i);
        if (!batch)
            break;
        const RValue held = *batch;
        if (ZRObjectBase* b = ObjectOf(held))
            Invoke(buffer::__Draw, b, self);
        else
            CallMember(held, var___Draw, self);
    }
    return Done(result);
}

}  // namespace region

RValue& __StickersRegionClass(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_RegionClass));
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_RegionClass), "__StickersRegionClass", s_regionStatics);
    if (!self)
        return result;
    // Runs for the first region only; the cache member marks the statics as filled.
    if (s_regionStatics && !s_regionStatics->FindSlot(var___staticSpriteCache.id)) {
        SetMember(s_regionStatics, var___staticSpriteCache,
                  Read(GlobalState(self, other), var_spriteCache, self, other));
// Each entry of the included list binds region::name as a static member of the same name, so a new
// method has to be added to that list to be callable from script.
#define QFL_REGION_METHOD(name, position) SetMember(s_regionStatics, var_##name, MethodValue(region::name, nullptr));
#include "stickers/__StickersRegionClass_Methods.inc"
#undef QFL_REGION_METHOD
    }
    ZRObjectBase* r = Self(self);
    const RValue owner = Arg(argc, args, 2);
    frame.Line(2);
    // The statics' cache is also kept on each region, where the stamping code looks it up.
    SetMember(r, var___spriteCache, MemberGet(s_regionStatics, var___staticSpriteCache));
    SetMember(r, var___owner, owner);
    SetMember(r, var___x, Arg(argc, args, 0));
    SetMember(r, var___y, Arg(argc, args, 1));
    frame.Line(7);
    SetMember(r, var___regionWidth, Read(owner, var___regionWidth, self, other));
    SetMember(r, var___regionHeight, Read(owner, var___regionHeight, self, other));
    // Despite the names these are the right and bottom edges: x 256 with a region width of 256
    // gives 512. The public stamping methods clamp positions to them.
    M(r, var___width) = M(r, var___x) + M(r, var___regionWidth);
    M(r, var___height) = M(r, var___y) + M(r, var___regionHeight);
    frame.Line(12);
    SetMember(r, var___entries, NewArray());
    M(r, var___destroyed) = RValue::Bool(false);
    // Undefined sends the first stamp that uses this cache to search __entries.
    M(r, var___cacheVBuffer) = RValue::Undefined();
    frame.Line(16);
    // A fixed pseudo-random hue per cell; a negative sine gives a negative
    // hue, passed on as it is.
    const RValue cell = M(r, var___x) + M(r, var___y) * Read(owner, var___regionWidth, self, other);
    // The cell number x + y * width keeps neighbours apart: with width 256, (256, 0) gives 256 and
    // (0, 256) gives 65536. The large factor makes the fraction of the sine jump between cells,
    // yet the same cell gets the same colour every time.
    const RValue wave = Real(std::sin(cell.AsReal() * 0.132716) * 43758.5453);
    const RValue hue = Call(fn_frac, self, other, {&wave}).MulReal(255);
    const RValue saturation = Real(255), value = Real(100);
    M(r, var___col) = Call(fn_make_color_hsv, self, other, {&hue, &saturation, &value});
    return result;
}

RValue& RegionClass_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // The true marks a constructor; scripts that bind a plain function pass false.
    return BindGlobal(kFrame_RegionClass_Global, var___StickersRegionClass, __StickersRegionClass, true, self,
                      result);
}

}  // namespace qfl
