// QuiBase: the per-step walk of the content tree, the depth-ordered draw of
// the content with its clip region, and texts cut to a width with "...".
//
// update prunes at the first child that is out of its region, hidden or
// deactivated: nothing of its subtree runs that step. Both walks take the
// number of children once; a hook that removes children of the element
// being walked (destroyContent on its parent) leaves later indices past the
// end, and those are skipped rather than read.
#include "qui/QuiBase.h"

#include "qui/QuiLibrary.h"
#include "qui/Qui_Internal.h"
#include "qui/Qui_SlotCache.h"


namespace qfl {

using namespace qui;

namespace {

#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

bool IsMethod(CInstance* self, CInstance* other, const RValue& v)
{
    // Undefined, the usual hook, needs no call.
    if (v.Kind() != VALUE_OBJECT)
        return false;
    return Truth(Call(fn_is_method, self, other, {&v}));
}

// In its region, visible and, for update, not deactivated; for render not
// destroyed.
bool Shown(const RValue& child) { return FieldTruth(child, var_is_visible_in_region) && FieldTruth(child, var_visible); }

// The cut of a text to width; the caller's fallback for a missing width is
// the built-in infinity, which never cuts.
RValue Truncate(CInstance* self, CInstance* other, const RValue& text, const RValue& width)
{
    if (!Greater(Call(fn_string_width, self, other, {&text}), width))
        return text;
    const RValue dots = str::QuiBase_ellipsis;
    const RValue available = width - Call(fn_string_width, self, other, {&dots});
    RValue low = Real(1), high = Call(fn_string_length, self, other, {&text});
    const RValue first = Real(1);
    while (Less(low, high)) {
        const RValue half = Divide(low + high, Real(2));
        const RValue mid = Floor(fn_floor, self, other, half);
        const RValue prefix = Call(fn_string_copy, self, other, {&text, &first, &mid});
        if (Less(Call(fn_string_width, self, other, {&prefix}), available))
            low = mid + Real(1);
        else
            high = mid;
    }
    const RValue kept = high - Real(1);
    return Call(fn_string_copy, self, other, {&text, &first, &kept}) + dots;
}

RValue WidthArg(CInstance* self, int argc, RValue** args, int i)
{
    const RValue& a = Arg(argc, args, i);
    return IsUndefined(a) ? Builtin(var_infinity, self) : a;
}

}  // namespace

namespace quibase {

namespace {

// The members the walk reads of each child, kept per child.
enum WalkMember { kDestroyed, kInRegion, kVisible, kDeactivated, kBound, kNeedsContent, kStep, kUpdate, kContent, kWalked };
SlotCache<kWalked>& WalkSlots()
{
    static SlotCache<kWalked> slots({&var_is_destroyed, &var_is_visible_in_region, &var_visible, &var_deactivated,
                                     &var_binded_variable, &var_need_to_update_content, &var_step, &var_update,
                                     &var_content});
    return slots;
}

// FieldTruth(child, slot), past a null kept slot.
[[gnu::noinline]] bool LookedUpFlag(const RValue& child, const NameSlot& slot) { return FieldTruth(child, slot); }

// Truth(Field(child, slot)), and whether the child was found holding the
// member itself; kept: the child's kept slots.
[[gnu::always_inline]] inline bool FlagOf(const RValue& child, RValue* const* kept, WalkMember member,
                                          const NameSlot& slot, bool& own)
{
    if (const RValue* v = kept[member]) {
        own = true;
        return Truth(*v);
    }
    own = false;
    return LookedUpFlag(child, slot);
}

void Walk(CInstance* self, CInstance* other, CScriptFrame& frame);
void Visit(CInstance* self, CInstance* other, CScriptFrame& frame, const RValue& child);

// No binding, no content event and no step method: nothing runs before the
// child's own update.
// The child's member as Peek finds it, through its kept slot.
const RValue* KeptOr(const RValue& child, RValue* const* kept, WalkMember member, const NameSlot& slot)
{
    return kept[member] ? kept[member] : Peek(child, slot);
}

// What a class chain holds for step and update, as Peek finds them from the
// chain's first struct on. Kept over the children of one content while the
// walk runs no code: nothing can add, replace or remove a member then. Every
// call out of the walk forgets it.
struct ChainAnswer {
    ZRObjectBase* proto = nullptr;
    const RValue* step = nullptr;
    const RValue* update = nullptr;
    bool updateIsWalk = false;  // IsWalk(update)
    void Forget() { proto = nullptr; }
};
bool IsWalk(const RValue* method);

// The class chain's answer for step and update, found again for a new
// chain.
[[gnu::noinline]] void Answer(ChainAnswer& chain, ZRObjectBase* proto)
{
    chain.proto = proto;
    chain.step = chain.update = nullptr;
    for (ZRObjectBase* o = proto; o && !chain.step; o = o->protoObject)
        chain.step = o->FindSlot(var_step.id);
    for (ZRObjectBase* o = proto; o && !chain.update; o = o->protoObject)
        chain.update = o->FindSlot(var_update.id);
    chain.updateIsWalk = IsWalk(chain.update);
}

// The child's step or update as Peek finds it: its kept slot, its own map
// (unless sure: the child is known to lack the member), then its class
// chain's kept answer.
[[gnu::always_inline]] inline const RValue* ChainMember(const RValue& child, RValue* const* kept, bool sure,
                                                        WalkMember member, ChainAnswer& chain)
{
    if (kept[member])
        return kept[member];
    if (!sure)
        if (const RValue* own = child.obj->FindSlot(member == kStep ? var_step.id : var_update.id))
            return own;
    ZRObjectBase* proto = child.obj->protoObject;
    if (!proto)
        return nullptr;
    if (chain.proto != proto)
        Answer(chain, proto);
    return member == kStep ? chain.step : chain.update;
}

[[gnu::always_inline]] inline bool Quiet(const RValue& child, RValue* const* kept, bool sure, ChainAnswer& chain)
{
    const RValue* bound = KeptOr(child, kept, kBound, var_binded_variable);
    if (bound && !IsUndefined(*bound))
        return false;
    if (const RValue* needs = KeptOr(child, kept, kNeedsContent, var_need_to_update_content); needs && Truth(*needs))
        return false;
    const RValue* step = ChainMember(child, kept, sure, kStep, chain);
    return !step || step->Kind() != VALUE_OBJECT;
}

// The method is this walk itself, unbound.
bool IsWalk(const RValue* method)
{
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || !method->obj->IsMethod())
        return false;
    const auto* ref = static_cast<const CScriptRef*>(method->obj);
    return ref->compiledFunction == update && ref->boundSelf.Kind() != VALUE_OBJECT;
}

// child.update(): where the member is still this walk itself, unbound, it
// is called without going through a method value, and when its own checks
// were just read by the caller with no script code run since (kept: the
// child's kept slots, taken then), they are not read again.
void CallUpdate(CInstance* self, const RValue& child, RValue* const* kept)
{
    const bool checked = kept != nullptr;
    const RValue* method = kept                                        ? KeptOr(child, kept, kUpdate, var_update)
                           : child.Kind() == VALUE_OBJECT && child.obj ? WalkSlots().Read(child.obj, kUpdate)
                                                                       : nullptr;
    if (IsWalk(method)) {
        CInstance* inner = reinterpret_cast<CInstance*>(child.obj);
        if (checked) {
            QFL_FRAME(update, 58229);
            Walk(inner, self, frame);
            return;
        }
        RValue ignored = RValue::Undefined();
        RValue* none = nullptr;
        update(inner, self, ignored, 0, &none);
        return;
    }
    CallMember(child, var_update, self);
}

// Truth(*v) of a kept number or boolean; false for anything else, which
// the caller leaves to the general path.
[[gnu::always_inline]] inline bool KeptTruth(const RValue* v, bool& truth)
{
    if (!v || (v->Kind() != VALUE_REAL && v->Kind() != VALUE_BOOL))
        return false;
    truth = v->real > 0.5;
    return true;
}

// The child runs nothing this step, as the general path below finds for a
// quiet child whose update is this walk over empty content of its own:
// shown and active, no binding, content event or step. Reads kept slots
// only; false leaves the child to the general path.
[[gnu::always_inline]] inline bool QuietLeaf(const RValue& item, const SlotCache<kWalked>::View& view,
                                             ChainAnswer& chain)
{
    RValue* const* kept = view.slots;
    bool destroyed, inRegion, visible, deactivated, needs;
    if (!KeptTruth(kept[kDestroyed], destroyed) || destroyed || !KeptTruth(kept[kInRegion], inRegion) ||
        !inRegion || !KeptTruth(kept[kVisible], visible) || !visible ||
        !KeptTruth(kept[kDeactivated], deactivated) || deactivated)
        return false;
    if (!kept[kBound] || !IsUndefined(*kept[kBound]) || !KeptTruth(kept[kNeedsContent], needs) || needs)
        return false;
    if (!kept[kStep] || kept[kStep]->Kind() == VALUE_OBJECT || !kept[kContent] || Length(*kept[kContent]).real > 0)
        return false;
    if (kept[kUpdate])
        return IsWalk(kept[kUpdate]);
    ZRObjectBase* proto = item.obj->protoObject;
    if (!view.sure || !proto)
        return false;
    if (chain.proto != proto)
        Answer(chain, proto);
    return chain.updateIsWalk;
}

// The walk of the content, past update's own checks.
void Walk(CInstance* self, CInstance* other, CScriptFrame& frame)
{
    frame.Line(4);
    SlotCache<kWalked>& slots = WalkSlots();
    const RValue* held = slots.Kept(Self(self), kContent);
    const RValue content = held ? *held : M(self, var_content);
    const RValue one = Real(1);
    ChainAnswer chain;
    // Taken once: a child's walk may take the row over, which only costs the
    // entries being found again.
    SlotCache<kWalked>::Row& row = slots.RowOf(content.arr);
    // The count is a whole number, so the index is kept as one.
    for (int64_t at = int64_t(Length(content).real) - 1; at >= 0; --at) {
        // A hook may have shortened content.
        if (!content.arr || at >= content.arr->length)
            continue;
        // Read in place until script code may run (the item may move then).
        const RValue& item = content.arr->items[at];
        SlotCache<kWalked>::View view{nullptr, 0, false};
        if (item.Kind() == VALUE_OBJECT && item.obj)
            view = slots.TakeAt(row, size_t(at), item.obj);
        if (!view.slots || (view.sure ? view.kind : item.obj->objectKind) == OBJECT_KIND_PROPERTY) {
            chain.Forget();
            const RValue i = Real(double(at));
            const RValue read = At(content, i);
            if (read.Kind() == VALUE_OBJECT && read.obj && FieldTruth(read, var_is_destroyed))
                Call(fn_array_delete, self, other, {&content, &i, &one});
            else if (read.Kind() == VALUE_OBJECT && read.obj && Shown(read) && !FieldTruth(read, var_deactivated))
                Visit(self, other, frame, read);
            continue;
        }
        if (content.arr->owner == 0)
            content.arr->owner = CurrentArrayOwner;
        if (QuietLeaf(item, view, chain)) {
            frame.Line(12);
            continue;
        }
        bool own[3];
        RValue* const* kept = view.slots;
        if (FlagOf(item, kept, kDestroyed, var_is_destroyed, own[0])) {
            chain.Forget();
            const RValue i = Real(double(at));
            Call(fn_array_delete, self, other, {&content, &i, &one});
            continue;
        }
        if (!FlagOf(item, kept, kInRegion, var_is_visible_in_region, own[0]) ||
            !FlagOf(item, kept, kVisible, var_visible, own[1]) ||
            FlagOf(item, kept, kDeactivated, var_deactivated, own[2]))
            continue;
        if (own[0] && own[1] && own[2] && Quiet(item, kept, view.sure, chain)) {
            frame.Line(12);
            // A child whose update is this walk and whose content it holds
            // is empty runs nothing: its walk would only read that content.
            if (kept[kContent] && Length(*kept[kContent]).real <= 0 &&
                IsWalk(ChainMember(item, kept, view.sure, kUpdate, chain)))
                continue;
            chain.Forget();
            // Held while its walk runs: script code may drop it from content.
            const RValue child = item;
            CallUpdate(self, child, kept);
            continue;
        }
        chain.Forget();
        Visit(self, other, frame, RValue(item));
    }
}

// A shown child's binding, content event, step and update.
void Visit(CInstance* self, CInstance* other, CScriptFrame& frame, const RValue& child)
{
    frame.Line(12);
    if (const RValue* bound = Peek(child, var_binded_variable); bound && !IsUndefined(*bound)) {
        const RValue binding = *bound;
        const RValue source = Field(binding, var_source), variable = Field(binding, var_variable);
        const RValue value = Call(fn_variable_instance_get, self, other, {&source, &variable});
        if (!EqualQuiet(value, CallMember(child, var_get, self)))
            CallMember(child, var__updateFromBindedVariable, self);
    }
    if (FieldTruth(child, var_need_to_update_content)) {
        const RValue event = str::QuiBase_content_update;
        CallMember(child, var__dispatchEvent, self, {&event});
        SetField(child, var_need_to_update_content, RValue::Bool(false));
    }
    if (const RValue* step = Peek(child, var_step); step && step->Kind() == VALUE_OBJECT &&
                                                   IsMethod(self, other, *step)) {
        CallMember(child, var_step, self);
    }
    CallUpdate(self, child, nullptr);
}

}  // namespace

// ---- The per-step walk ----

RValue& update(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(update, 58229);
    if (!Truth(M(self, var_is_visible_in_region)) || !Truth(M(self, var_visible)) || Truth(M(self, var_deactivated))) {
        result = RValue::Bool(false);
        return result;
    }
    Walk(self, other, frame);
    return Done(result);
}

// ---- Drawing ----

// The depth comparator of render: z of the first minus z of the second.
RValue& anon_59792(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@59792@render@anon@59685@QuiBase@QuiBase");
    result = Field(Arg(argc, args, 0), var_z) - Field(Arg(argc, args, 1), var_z);
    return result;
}

RValue& render(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(render, 59685);
    const RValue content = M(self, var_content);
    if (!IsArray(content))
        return Done(result);
    const RValue byDepth = MethodValue(anon_59792, Self(self));
    Call(fn_array_sort, self, other, {&content, &byDepth});

    frame.Line(6);
    const RValue count = Length(content);
    for (RValue i = Real(0); Less(i, count); i = i + Real(1)) {
        if (!Less(i, Length(content)))
            break;
        const RValue child = At(content, i);
        if (!Shown(child) || Truth(Field(child, var_is_destroyed)))
            continue;
        if (IsMethod(self, other, Field(child, var_draw)))
            CallMember(child, var_draw, self);
        if (!Truth(Field(child, var_render_content_enabled)))
            continue;
        // The box minus the style's inset replaces the scissor in force for
        // the child's content only.
        RValue kept = RValue::Undefined();
        const bool cut = Truth(M(self, var_draw_content_in_cutted_region));
        if (cut) {
            frame.Line(14);
            kept = Call(fn_gpu_get_scissor, self, other);
            // Without a style (or an offset struct in it) the box is not
            // inset: reading through undefined would be a script error.
            const RValue offset = Field(M(self, var_style), var_render_region_offset);
            const bool inset = offset.Kind() == VALUE_OBJECT;
            const RValue left = inset ? Field(offset, var_left) : Real(0), top = inset ? Field(offset, var_top) : Real(0);
            const RValue right = inset ? Field(offset, var_right) : Real(0);
            const RValue bottom = inset ? Field(offset, var_bottom) : Real(0);
            const RValue x = M(self, var_x) + left, y = M(self, var_y) + top;
            const RValue w = M(self, var_width) - left - right, h = M(self, var_height) - top - bottom;
            Call(fn_gpu_set_scissor, self, other, {&x, &y, &w, &h});
        }
        CallMember(child, var_render, self);
        if (cut)
            Call(fn_gpu_set_scissor, self, other, {&kept});
    }

    // The children's debug boxes, over all of them.
    if (!Equal(Global(var_qui_debug_mode), Real(0))) {
        frame.Line(28);
        const RValue again = Length(content);
        for (RValue i = Real(0); Less(i, again); i = i + Real(1)) {
            if (!Less(i, Length(content)))
                break;
            const RValue child = At(content, i);
            if (!Shown(child) || Truth(Field(child, var_is_destroyed)))
                continue;
            const RValue x = Field(child, var_x), y = Field(child, var_y);
            CallMember(child, var__renderDebug, self, {&x, &y});
        }
    }
    return Done(result);
}

// ---- Text cut to a width ----

RValue& _truncateTextToFitWidth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_truncateTextToFitWidth, 40077);
    result = Truncate(self, other, Arg(argc, args, 0), WidthArg(self, argc, args, 1));
    return result;
}

// Draws with the draw state as it is: font, colour, alpha and alignment are
// the caller's.
RValue& _drawTruncatedText(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_drawTruncatedText, 41310);
    const RValue text = Truncate(self, other, Arg(argc, args, 2), WidthArg(self, argc, args, 3));
    Call(fn_draw_text, self, other, {&Arg(argc, args, 0), &Arg(argc, args, 1), &text});
    return Done(result);
}

}  // namespace quibase

}  // namespace qfl
