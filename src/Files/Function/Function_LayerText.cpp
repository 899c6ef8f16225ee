// Text element built-ins: making, finding and destroying text elements and
// one setter and one getter per setting. On a UI layer the position and
// scale setters act on the element's UI item instead. A missing element or
// one of another kind (one queued for removal included) leaves the default.
// layer_text_x, _y, _xscale, _yscale, _get_x and _get_y do not test their
// count: they read their arguments as undefined past the call's end.
#include "Files/Function/Function_LayerFamilies.h"

#include "Files/Function/Function_LayerInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Font/Font_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"
#include "ui/UILayer.h"

#include <cstring>
#include <strings.h>

namespace {

// The kind tag of a font reference. The font setters hand it to Arg_GetRef and layer_text_get_font
// builds its result with it, so both sides must use the same tag for a font read back to be
// accepted again.
constexpr uint32_t kFontTag = 0x1000006;

// An exact test: too many arguments fail as well as too few. Callers put their default into result
// before they ask, so on false they can return at once.
bool Count(int argc, int n, const char* name)
{
    if (argc == n)
        return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// Looks up the first argument in the target room. The whole kind word is compared, so an element
// whose word carries anything besides the text kind yields null, and the downcast happens only on
// a match.
CLayerTextElement* TextElement(RValue* args)
{
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0);
    return e && e->kindWord == uint32_t(LAYER_ELEMENT_TEXT) ? static_cast<CLayerTextElement*>(e) : nullptr;
}

// Gives back a value instead of a pointer, so the caller works on its own copy and no slot at or
// past argc is read.
RValue ArgOrUndefined(int argc, RValue* args, int i) { return i < argc ? args[i] : RValue::Undefined(); }

// The element's UI item when it lies on a UI layer.
qf::uilayer::UILayerTextItem* UiItem(const CLayerTextElement* e)
{
    // Null for an element without a layer, on a room layer, or without an item. Position and Scale
    // then fall back to the element's own fields.
    if (!e->layer || e->layer->kind == LAYER_KIND_ROOM || !e->uiItem)
        return nullptr;
    return static_cast<qf::uilayer::UILayerTextItem*>(e->uiItem);
}

// The caller owns the block. A null text is copied as length 0, so a null return can only mean
// that the allocation failed.
char* CopyText(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // One byte more than the length, for the terminator: "abc" takes 4. The block comes unzeroed,
    // which is why the terminator is written by hand below.
    auto* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy) {
        // A null text has length 0 and must not reach memcpy, which may not be given a null source
        // even for zero bytes.
        if (length)
            std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Position: a UI item moves by the change after a new layout; the element
// keeps its own value. Scale: a UI item takes it as it is.
void Position(RValue& result, int argc, RValue* args, bool y)
{
    result.AssignReal(0.0);
    // Each argument becomes a one-value list of its own, so the lookup and the float reader below
    // both use index 0.
    RValue id = ArgOrUndefined(argc, args, 0);
    RValue value = ArgOrUndefined(argc, args, 1);
    CLayerTextElement* e = TextElement(&id);
    if (!e)
        return;
    const float v = Arg_GetFloat(&value, 0);
    if (qf::uilayer::UILayerTextItem* item = UiItem(e)) {
        // The layout runs before the shift, so the change is added to the laid-out position. With
        // e->x at 100 and a value of 130 the item moves by 30, from 400 to 430 say. e->x stays
        // 100, so the next call measures its change from 100 again. Without a UI layer the shift
        // is made with no layout.
        if (qf::uilayer::UILayer* ui = UILayer_FindByRoomLayer(e->layer)) {
            UILayer_Relayout(ui);
        }
        (y ? item->data.y : item->data.x) += v - (y ? e->y : e->x);
        return;
    }
    (y ? e->y : e->x) = v;
}

// Unlike Position this sets the value outright and asks for no layout, so the same call twice
// gives the same scale. Only one of the two places is written: the UI item if there is one,
// otherwise the element.
void Scale(RValue& result, int argc, RValue* args, bool y)
{
    result.AssignReal(0.0);
    RValue id = ArgOrUndefined(argc, args, 0);
    RValue value = ArgOrUndefined(argc, args, 1);
    CLayerTextElement* e = TextElement(&id);
    if (!e)
        return;
    const float v = Arg_GetFloat(&value, 0);
    if (qf::uilayer::UILayerTextItem* item = UiItem(e))
        (y ? item->data.scaleY : item->data.scaleX) = v;
    else
        (y ? e->yscale : e->xscale) = v;
}

// Reads the element's own fields and not the UI item's, so a move that Position made on an item
// does not show here.
void GetPosition(RValue& result, int argc, RValue* args, bool y)
{
    result.AssignReal(0.0);
    RValue id = ArgOrUndefined(argc, args, 0);
    if (const CLayerTextElement* e = TextElement(&id))
        result.AssignReal(y ? e->y : e->x);
}

}  // namespace

// Returns the new element's id, or -1 when the count is wrong, the layer is not found or the pool
// gives no element. The layer is settled first, so that nothing has been allocated when that test
// fails.
void F_layer_text_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 5, "layer_textitem_create"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Error_Report("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t font = Arg_GetRef(args, 3, kFontTag, Font_Count(), nullptr, false, false);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // The text is copied before an element is taken. Until e->text is set this function owns the
    // copy and has to free it on the early return.
    char* text = CopyText(Arg_GetString(args, 4));
    CLayerTextElement* e = TextElementPool().Take();
    if (!e) {
        MEM_FREE(text);
        return;
    }
    // Only these four fields are set here; the others stay as the pool hands them out. They must
    // be filled in before the element is added to the layer.
    e->font = font;
    e->x = x;
    e->y = y;
    e->text = text;
    result.AssignReal(LayerBuiltin_AddElement(room, layer, e));
}

// The result is -1 after a successful removal too, so a script cannot learn from it whether an
// element went.
void F_layer_text_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (Count(argc, 1, "layer_text_destroy"))
        LayerBuiltin_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0));
}

// Asks about one layer, not the whole room: a text element that lies on another layer gives 0.
void F_layer_text_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_text_exists"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    const int32_t id = Arg_GetInt32(args, 1);
    // The first element with the id decides, whatever its kind, and the walk ends there.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) {
            result.AssignReal(e->kindWord == uint32_t(LAYER_ELEMENT_TEXT) ? 1.0 : 0.0);
            return;
        }
}

void F_layer_text_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_text_get_id"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // Without a layer the name stays null and the string argument is not read, so one test covers
    // both failures.
    const char* name = layer ? Arg_GetString(args, 1) : nullptr;
    if (!name)
        return;
    // Names compare without regard to case, and the first match ends the search even if it is of
    // another kind. If such an element named "Title" comes before a text element named "title",
    // the result stays -1.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->name && strcasecmp(e->name, name) == 0) {
            if (e->kindWord == uint32_t(LAYER_ELEMENT_TEXT))
                result.AssignReal(e->id);
            return;
        }
}

// The last argument picks the axis for the shared helpers: false for x, true for y.
void F_layer_text_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Position(r, argc, args, false); }
void F_layer_text_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Position(r, argc, args, true); }
void F_layer_text_xscale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Scale(r, argc, args, false); }
void F_layer_text_yscale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Scale(r, argc, args, true); }
void F_layer_text_get_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { GetPosition(r, argc, args, false); }
void F_layer_text_get_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { GetPosition(r, argc, args, true); }

void F_layer_text_text(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_text_text"))
        return;
    CLayerTextElement* e = TextElement(args);
    if (!e)
        return;
    // The new copy is made before the old text is released, so a failed allocation leaves the
    // element with its old text.
    char* copy = CopyText(Arg_GetString(args, 1));
    if (!copy)
        return;
    // A text from the room data lies in the game file and is never freed.
    if (e->text && !WAD_ContainsPointer(e->text))
        MEM_FREE(const_cast<char*>(e->text));
    // From here the element owns the copy. It lies outside the game file, so the next call of this
    // setter frees it.
    e->text = copy;
}

void F_layer_text_get_text(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 1, "layer_text_get_text"))
        return;
    if (const CLayerTextElement* e = TextElement(args)) {
        // The default number is released before the string takes its place. A null text is
        // replaced by a literal, so the string maker is not given null.
        result.FreeValue();
        Value_MakeString(&result, e->text ? e->text : "");
    }
}

void F_layer_text_font(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_text_font"))
        return;
    if (CLayerTextElement* e = TextElement(args))
        e->font = Arg_GetRef(args, 1, kFontTag, Font_Count(), nullptr, false, false);
}

void F_layer_text_get_font(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 1, "layer_text_get_font"))
        return;
    // The result is a tagged reference and not a plain number; only the default is the real 0.
    if (const CLayerTextElement* e = TextElement(args))
        result = RValue::Ref(kFontTag, e->font);
}

// The alignment word: horizontal in the low byte, vertical in the second.
void F_layer_text_halign(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_text_halign"))
        return;
    // Replaces the low byte and keeps the rest: 0x0201 with argument 2 becomes 0x0202. The
    // argument is masked, so 256 stores 0 and cannot spill into the vertical byte.
    if (CLayerTextElement* e = TextElement(args))
        e->alignment = (e->alignment & ~0xFFu) | (static_cast<uint32_t>(Arg_GetInt32(args, 1)) & 0xFFu);
}

void F_layer_text_valign(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_text_valign"))
        return;
    // Keeps just the low byte, so any bits above the second byte are cleared: 0x0201 with argument
    // 1 becomes 0x01 | 0x0100 = 0x0101.
    if (CLayerTextElement* e = TextElement(args))
        e->alignment = (e->alignment & 0xFFu) | ((static_cast<uint32_t>(Arg_GetInt32(args, 1)) & 0xFFu) << 8);
}

void F_layer_text_get_halign(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 1, "layer_text_get_halign"))
        return;
    // An alignment word of 0x0201 gives 1 here and 2 from layer_text_get_valign.
    if (const CLayerTextElement* e = TextElement(args))
        result = RValue::Int32(int32_t(e->alignment & 0xFFu));
}

void F_layer_text_get_valign(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 1, "layer_text_get_valign"))
        return;
    if (const CLayerTextElement* e = TextElement(args))
        result = RValue::Int32(int32_t((e->alignment >> 8) & 0xFFu));
}

// FIELD(setter, getter, field, read, setter default, getter default).
#define QF_TEXT_FIELD(setter, getter, field, read, setFallback, getFallback)        \
    void F_##setter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    {                                                                               \
        result.AssignReal(setFallback);                                             \
        if (!Count(argc, 2, #setter))                                               \
            return;                                                                 \
        if (CLayerTextElement* e = TextElement(args))                               \
            e->field = read(args, 1);                                               \
    }                                                                               \
    void F_##getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    {                                                                               \
        result.AssignReal(getFallback);                                             \
        if (!Count(argc, 1, #getter))                                               \
            return;                                                                 \
        if (const CLayerTextElement* e = TextElement(args))                         \
            result.AssignReal(double(e->field));                                    \
    }

namespace {
// A reader with the (args, index) shape that the macro calls. The signed value is taken as
// unsigned, so -1 becomes 4294967295.
uint32_t ArgColour(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }
}  // namespace

// Each line defines two built-ins. The setter returns its fallback, -1, on success as well; the
// getter returns its own fallback only when the count is wrong or the element is missing. These
// setters write the element's field on UI layers too, with no detour to the UI item. The setter
// and getter names also serve as text in the count report.
QF_TEXT_FIELD(layer_text_angle, layer_text_get_angle, angle, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_blend, layer_text_get_blend, blend, ArgColour, -1, 16777215)
QF_TEXT_FIELD(layer_text_alpha, layer_text_get_alpha, alpha, Arg_GetFloat, -1, 1)
QF_TEXT_FIELD(layer_text_xorigin, layer_text_get_xorigin, xorigin, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_yorigin, layer_text_get_yorigin, yorigin, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_origin, layer_text_get_origin, origin, Arg_GetInt32, -1, 0)
QF_TEXT_FIELD(layer_text_charspacing, layer_text_get_charspacing, charSpacing, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_linespacing, layer_text_get_linespacing, lineSpacing, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_paragraphspacing, layer_text_get_paragraphspacing, paragraphSpacing, Arg_GetFloat, -1, 0)
QF_TEXT_FIELD(layer_text_framew, layer_text_get_framew, frameWidth, Arg_GetFloat, -1, -1)
QF_TEXT_FIELD(layer_text_frameh, layer_text_get_frameh, frameHeight, Arg_GetFloat, -1, -1)
QF_TEXT_FIELD(layer_text_wrap, layer_text_get_wrap, wrap, Arg_GetBool, -1, 0)
QF_TEXT_FIELD(layer_text_wrapmode, layer_text_get_wrapmode, wrapMode, Arg_GetInt32, -1, 0)

#undef QF_TEXT_FIELD

void F_layer_text_get_xscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Written out by hand because the matching setter goes through Scale. The default is 1, and
    // the value comes from the element, not from a UI item.
    result.AssignReal(1.0);
    if (!Count(argc, 1, "layer_text_get_xscale"))
        return;
    if (const CLayerTextElement* e = TextElement(args))
        result.AssignReal(e->xscale);
}

void F_layer_text_get_yscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(1.0);
    if (!Count(argc, 1, "layer_text_get_yscale"))
        return;
    if (const CLayerTextElement* e = TextElement(args))
        result.AssignReal(e->yscale);
}
