// Background, sprite and tile element built-ins: making, finding and
// destroying them, and one setter and one getter per field. An element of
// another kind, a missing one or one waiting for removal is not found: the
// getter returns its own default, the setter does nothing.
#include "Files/Function/Function_LayerElements.h"

#include "Files/Function/Function_LayerInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "ui/UILayer.h"

#include <cmath>
#include <strings.h>

namespace {

// The same kind tag is used to check a sprite argument and to build the reference that
// layer_background_get_sprite returns, so a value read from the getter can be handed straight back
// to the setter.
constexpr uint32_t kSpriteTag = 0x1000001;

// A false answer means the caller must return at once, since it is about to read argument slots
// that may not be there. The result the caller stored beforehand then stands. The quoted form puts
// the name in quotation marks; the tile field built-ins ask for it.
bool Count(int argc, int n, const char* name, bool quoted = false)
{
    if (argc == n)
        return true;
    if (quoted)
        Error_Report("\"%s\"() - wrong number of arguments", name);
    else
        Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The whole kind word is compared, not just the kind part. An element waiting for removal carries
// an extra bit in that word, so it fails the test here and looks missing to the caller. The cast
// to T is only valid because of this test, so kind and T must be changed together.
template <typename T>
T* ElementOf(RValue* args, int i, LayerElementKind kind)
{
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, i);
    return e && e->kindWord == uint32_t(kind) ? static_cast<T*>(e) : nullptr;
}

// Answers the settings object and not the element, because the background fields live there.
// Callers therefore see null in two cases: no such background, or a background without settings.
LayerBackgroundData* Background(RValue* args)
{
    auto* e = ElementOf<CLayerBackgroundElement>(args, 0, LAYER_ELEMENT_BACKGROUND);
    return e ? e->settings : nullptr;
}
CLayerSpriteElement* SpriteElement(RValue* args) { return ElementOf<CLayerSpriteElement>(args, 0, LAYER_ELEMENT_SPRITE); }
CLayerTileElement* Tile(RValue* args) { return ElementOf<CLayerTileElement>(args, 0, LAYER_ELEMENT_TILE); }

// The first element of the layer with that id is of the kind.
void Exists(RValue& result, RValue* args, int layerArg, LayerElementKind kind)
{
    // Without a layer the 0.0 that the caller stored remains the answer.
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, layerArg);
    if (!layer)
        return;
    const int32_t id = Arg_GetInt32(args, layerArg + 1);
    // The id decides first and the kind second: the walk ends at the first element with this id,
    // whatever its kind. An id that belongs to a sprite therefore answers 0 when asked about as a
    // tile, and so does an element marked for removal.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) {
            result.AssignReal(e->kindWord == uint32_t(kind) ? 1.0 : 0.0);
            return;
        }
}

// Shared by the three destroy built-ins. The name only serves the count message, and the kind of
// the element is not compared, so the id alone decides what goes. The result is -1 whether or not
// an element was found.
void Destroy(RValue& result, int argc, RValue* args, const char* name)
{
    result.AssignReal(-1.0);
    if (Count(argc, 1, name))
        LayerBuiltin_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0));
}

double Flag(bool on) { return on ? 1.0 : 0.0; }

// For built-ins that skip the count test: a slot past argc is never read, and the caller gets an
// undefined value instead. The value is returned as an RValue of its own, so the caller needs a
// local to point at.
RValue ArgOrUndefined(int argc, RValue* args, int i) { return i < argc ? args[i] : RValue::Undefined(); }

}  // namespace

// ---- Making, finding, destroying ----

void F_layer_background_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stored first so that each early return below answers -1; only a linked element replaces it
    // with its id.
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_background_create"))
        return;
    // The room is fetched once, so the layer is looked up in the same room that the element is
    // then added to.
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // A missing target room ends here too, because the lookup answers null without a room.
    if (!layer) {
        Error_Report("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // An empty hand from the pool ends the call silently with -1.
    CLayerBackgroundElement* e = BackgroundElementPool().Take();
    if (!e)
        return;
    // The settings have to exist before the element is linked: linking starts the element at once
    // when the target room is the current one, and the background getters and setters reach their
    // fields through this pointer.
    e->settings = new LayerBackgroundData();
    e->settings->SetSprite(Arg_GetInt32(args, 1));
    result.AssignReal(LayerBuiltin_AddElement(room, layer, e));
}

void F_layer_sprite_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 4, "layer_sprite_create"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // Tested before the pool is asked, so a bad layer does not take an element that would then
    // belong to no layer.
    if (!layer) {
        Error_Report("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerSpriteElement* e = SpriteElementPool().Take();
    if (!e)
        return;
    // Position and sprite go in before the element is linked, since in the current room linking
    // also starts it.
    e->x = Arg_GetFloat(args, 1);
    e->y = Arg_GetFloat(args, 2);
    e->SetSprite(Arg_GetInt32(args, 3));
    result.AssignReal(LayerBuiltin_AddElement(room, layer, e));
}

void F_layer_tile_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 8, "layer_tile_create"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        // A missing layer is only a warning here, whereas the background and sprite versions
        // report an error. The answer is -1 in all three.
        Warning_Report("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* e = TileElementPool().Take();
    if (!e)
        return;
    e->x = Arg_GetFloat(args, 1);
    e->y = Arg_GetFloat(args, 2);
    e->sprite = Arg_GetInt32(args, 3);
    // The part of the sprite that the tile shows, stored as given with no check against the
    // sprite's size. For example, 32, 0, 16, 16 means a 16 by 16 piece whose left edge is at 32.
    e->left = Arg_GetInt32(args, 4);
    e->top = Arg_GetInt32(args, 5);
    e->width = Arg_GetInt32(args, 6);
    e->height = Arg_GetInt32(args, 7);
    // Makes a new tile visible from the start, without a call to layer_tile_visible.
    e->tileVisible = true;
    result.AssignReal(LayerBuiltin_AddElement(room, layer, e));
}

void F_layer_background_destroy(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Destroy(r, argc, args, "layer_background_destroy");
}
void F_layer_sprite_destroy(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Destroy(r, argc, args, "layer_sprite_destroy");
}
void F_layer_tile_destroy(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Destroy(r, argc, args, "layer_tile_destroy");
}

void F_layer_background_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (Count(argc, 2, "layer_background_exists"))
        Exists(result, args, 0, LAYER_ELEMENT_BACKGROUND);
}
void F_layer_sprite_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (Count(argc, 2, "layer_sprite_exists"))
        Exists(result, args, 0, LAYER_ELEMENT_SPRITE);
}
void F_layer_tile_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    // The two forms ask different questions. With the id alone the whole target room is searched
    // and the kind is not compared; with a layer and an id, only that layer counts and the element
    // must be a tile.
    if (argc == 1) {
        CRoom* room = Layer_GetTargetRoom();
        result.AssignReal(room && room->GetElementById(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
    } else if (argc == 2) {
        Exists(result, args, 0, LAYER_ELEMENT_TILE);
    } else {
        Error_Report("layer_tile_exists() - takes one or two parameters");
    }
}

// Searches in two passes: first by the layer's own name, then for the last background in the list.
// Take a layer "Sky" holding a tile named "Sky" and then unnamed backgrounds 7 and 9: the name
// pass stops at the tile, and the second pass answers 9.
void F_layer_background_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_background_get_id"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    // One made from the room data bears its layer's name.
    if (layer->name)
        for (const CLayerElement* e = layer->elements.first; e; e = e->next)
            if (e->name && strcasecmp(e->name, layer->name) == 0) {
                // Only the first element bearing the name is considered. If it is of another kind
                // the name pass is over, and the search from the end takes its place.
                if (e->kindWord == uint32_t(LAYER_ELEMENT_BACKGROUND)) {
                    result.AssignReal(e->id);
                    return;
                }
                break;
            }
    // Runs from the tail, so with several backgrounds on the layer the last one in the list wins.
    // A background waiting for removal is passed over, as its kind word no longer matches.
    for (const CLayerElement* e = layer->elements.last; e; e = e->prev)
        if (e->kindWord == uint32_t(LAYER_ELEMENT_BACKGROUND)) {
            result.AssignReal(e->id);
            return;
        }
}

void F_layer_sprite_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_sprite_get_id"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    // May be null, which the loop tests before each comparison; no name then matches and the
    // answer stays -1.
    const char* name = Arg_GetString(args, 1);
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->name && name && strcasecmp(e->name, name) == 0) {
            // The first element with the name settles the answer. If a tile named "hero" comes
            // before a sprite named "hero", the result is -1 and the sprite is not reached.
            if (e->kindWord == uint32_t(LAYER_ELEMENT_SPRITE))
                result.AssignReal(e->id);
            return;
        }
}

// ---- Fields ----
// FIELD(setter, getter, element, field, read, result, default, quoted):
// the setter stores read(args, 1); the getter answers result(field), or the
// default when the element is not found.

#define QF_ARG_BOOL(a) Arg_GetBool(a, 1)
#define QF_ARG_FLOAT(a) Arg_GetFloat(a, 1)
#define QF_ARG_INT(a) Arg_GetInt32(a, 1)
// The cast keeps the 32 bits as they are, so a colour given as -1 is passed on as 0xFFFFFFFF.
#define QF_ARG_UINT(a) static_cast<uint32_t>(Arg_GetInt32(a, 1))
// Differs from the bool reader in that the rule is written out here: the value is read as a float
// and compared with zero.
#define QF_ARG_NONZERO(a) (Arg_GetFloat(a, 1) != 0.0f)
#define QF_AS_FLAG(v) Flag(v)
// Both converters end in a double, which lets the getter choose between a field and its default in
// a single expression.
#define QF_AS_REAL(v) double(v)

// Each name is used twice, pasted into the function name and turned into text for the count
// message, so the two cannot drift apart. The setter reads its value only after the element was
// found, and its result stays -1 even on success. The get and set parameters are whole lambdas: a
// comma in one must sit inside parentheses, since braces do not keep the preprocessor from
// splitting the argument there.
#define QF_ACCESS(setter, getter, element, get, set, read, shown, fallback, quoted)          \
    void F_##setter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)           \
    {                                                                                        \
        result.AssignReal(-1.0);                                                             \
        if (!Count(argc, 2, #setter, quoted))                                                \
            return;                                                                          \
        if (auto* e = element(args))                                                         \
            set(e, read(args));                                                              \
    }                                                                                        \
    void F_##getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)           \
    {                                                                                        \
        result.AssignReal(-1.0);                                                             \
        if (!Count(argc, 1, #getter, quoted))                                                \
            return;                                                                          \
        const auto* e = element(args);                                                       \
        result.AssignReal(e ? shown(get(e)) : double(fallback));                             \
    }
// Generic lambdas let one pair of macros serve background settings, sprites and tiles alike, as
// long as the type has a member of that name.
#define QF_MEMBER_GET(field) [](const auto* e) { return e->field; }
#define QF_MEMBER_SET(field) [](auto* e, auto v) { e->field = v; }
// For values that are plain members. A value with accessors must go through QF_VALUE, or the write
// would bypass them.
#define QF_FIELD(setter, getter, element, field, read, shown, fallback, quoted) \
    QF_ACCESS(setter, getter, element, QF_MEMBER_GET(field), QF_MEMBER_SET(field), read, shown, fallback, quoted)
// The animated values live where the element's accessors say.
#define QF_VALUE(setter, getter, element, name, read, shown, fallback)                                     \
    QF_ACCESS(setter, getter, element, [](const auto* e) { return e->name(); },                            \
              [](auto* e, auto v) { e->Set##name(v); }, read, shown, fallback, false)

// The default column is what a getter answers for a missing element, and it varies: scales give 1,
// sprites -1, background visibility 1 but tile visibility 0, and the rest 0. A wrong argument
// count gives -1 in every row. So layer_background_get_alpha answers 0 for an unknown id, but -1
// when called with two arguments.
QF_FIELD(layer_background_visible, layer_background_get_visible, Background, visible, QF_ARG_BOOL, QF_AS_FLAG, 1, false)
QF_FIELD(layer_background_htiled, layer_background_get_htiled, Background, htiled, QF_ARG_BOOL, QF_AS_FLAG, 0, false)
QF_FIELD(layer_background_vtiled, layer_background_get_vtiled, Background, vtiled, QF_ARG_BOOL, QF_AS_FLAG, 0, false)
QF_FIELD(layer_background_stretch, layer_background_get_stretch, Background, stretch, QF_ARG_BOOL, QF_AS_FLAG, 0,
         false)
QF_FIELD(layer_background_xscale, layer_background_get_xscale, Background, xscale, QF_ARG_FLOAT, QF_AS_REAL, 1, false)
QF_FIELD(layer_background_yscale, layer_background_get_yscale, Background, yscale, QF_ARG_FLOAT, QF_AS_REAL, 1, false)
QF_FIELD(layer_background_blend, layer_background_get_blend, Background, blend, QF_ARG_UINT, QF_AS_REAL, 0, false)
QF_FIELD(layer_background_alpha, layer_background_get_alpha, Background, alpha, QF_ARG_FLOAT, QF_AS_REAL, 0, false)
QF_VALUE(layer_background_speed, layer_background_get_speed, Background, ImageSpeed, QF_ARG_FLOAT, QF_AS_REAL, 0)
QF_VALUE(layer_sprite_change, layer_sprite_get_sprite, SpriteElement, Sprite, QF_ARG_INT, QF_AS_REAL, -1)
QF_VALUE(layer_sprite_speed, layer_sprite_get_speed, SpriteElement, ImageSpeed, QF_ARG_FLOAT, QF_AS_REAL, 0)
QF_FIELD(layer_sprite_xscale, layer_sprite_get_xscale, SpriteElement, xscale, QF_ARG_FLOAT, QF_AS_REAL, 1, false)
QF_FIELD(layer_sprite_yscale, layer_sprite_get_yscale, SpriteElement, yscale, QF_ARG_FLOAT, QF_AS_REAL, 1, false)
QF_FIELD(layer_sprite_angle, layer_sprite_get_angle, SpriteElement, angle, QF_ARG_FLOAT, QF_AS_REAL, 0, false)
QF_FIELD(layer_sprite_blend, layer_sprite_get_blend, SpriteElement, blend, QF_ARG_UINT, QF_AS_REAL, 0, false)
QF_FIELD(layer_sprite_alpha, layer_sprite_get_alpha, SpriteElement, alpha, QF_ARG_FLOAT, QF_AS_REAL, 0, false)
// A tile shows for any value but 0 (0.5 and NaN included).
QF_FIELD(layer_tile_visible, layer_tile_get_visible, Tile, tileVisible, QF_ARG_NONZERO, QF_AS_FLAG, 0, true)
QF_FIELD(layer_tile_change, layer_tile_get_sprite, Tile, sprite, QF_ARG_INT, QF_AS_REAL, -1, true)
QF_FIELD(layer_tile_x, layer_tile_get_x, Tile, x, QF_ARG_FLOAT, QF_AS_REAL, 0, true)
QF_FIELD(layer_tile_y, layer_tile_get_y, Tile, y, QF_ARG_FLOAT, QF_AS_REAL, 0, true)
QF_FIELD(layer_tile_xscale, layer_tile_get_xscale, Tile, xscale, QF_ARG_FLOAT, QF_AS_REAL, 1, true)
QF_FIELD(layer_tile_yscale, layer_tile_get_yscale, Tile, yscale, QF_ARG_FLOAT, QF_AS_REAL, 1, true)
QF_FIELD(layer_tile_blend, layer_tile_get_blend, Tile, blend, QF_ARG_UINT, QF_AS_REAL, 0, true)
QF_FIELD(layer_tile_alpha, layer_tile_get_alpha, Tile, alpha, QF_ARG_FLOAT, QF_AS_REAL, 0, true)

#undef QF_VALUE
#undef QF_FIELD
#undef QF_MEMBER_SET
#undef QF_MEMBER_GET
#undef QF_ACCESS

// The image index of a background wraps by its sprite's frame count.
void F_layer_background_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_background_index"))
        return;
    if (LayerBackgroundData* b = Background(args))
        b->SetImageIndex(Math_FloatWrap(Arg_GetFloat(args, 1), float(Sprite_GetFrameCount(b->Sprite()))));
}
void F_layer_background_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_background_get_index"))
        return;
    // A missing background leaves -1 here, unlike the speed getter, which answers 0.
    if (const LayerBackgroundData* b = Background(args))
        result.AssignReal(b->ImageIndex());
}

namespace {

// The one body behind layer_background_sprite and layer_background_change, which differ only in
// the name used for the count message.
void BackgroundSprite(RValue& result, int argc, RValue* args, const char* name)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, name))
        return;
    LayerBackgroundData* b = Background(args);
    // Read before the background is tested, so the sprite argument is checked even when there is
    // no background to receive it.
    const int32_t sprite = Arg_GetRefChecked(args, 1, kSpriteTag, nullptr, true, false);
    if (b)
        b->SetSprite(sprite);
}

}  // namespace

void F_layer_background_sprite(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    BackgroundSprite(r, argc, args, "layer_background_sprite");
}
void F_layer_background_change(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    BackgroundSprite(r, argc, args, "layer_background_change");
}
void F_layer_background_get_sprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_background_get_sprite"))
        return;
    const LayerBackgroundData* b = Background(args);
    result.FreeValue();
    // Without a background the answer is still a sprite reference, holding -1. Only a wrong count
    // leaves the plain number -1 stored above.
    result = RValue::Ref(kSpriteTag, b ? b->Sprite() : -1);
}

// A sequence-driven sprite maps the index onto its frames track: the head
// goes to the keyframe of the index, as far into it as the fraction says.
void F_layer_sprite_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This setter answers 0 in every case, where most setters here answer -1.
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_sprite_index"))
        return;
    CLayerSpriteElement* e = SpriteElement(args);
    if (!e)
        return;
    float value = Arg_GetFloat(args, 1);
    const CSprite* sprite = Sprite_Get(e->Sprite());
    // Without a sprite, a sequence or a frames track there is no store, and the index goes to the
    // element as given, with no wrap here.
    if (const CKeyFrameStore* store = Sequence_SpriteFrameKeys(sprite ? sprite->sequence : nullptr)) {
        const auto& keys = store->Keyframes();
        value = Math_FloatWrap(value, float(keys.size()));
        // A NaN stays NaN through the wrap: keyframe 0 then, not a cast of it.
        const float whole = std::trunc(value);
        // Worked example with 4 keyframes and the value 6.5: the wrap gives 2.5, whole is 2 and
        // keyframe 2 is used. If that keyframe starts at 10 and is 4 long, the head goes to 10 +
        // 0.5 * 4 = 12. The upper bound keeps the subscript inside the track should the wrapped
        // value ever equal the keyframe count.
        const size_t k = whole > 0.0f ? std::min(size_t(whole), keys.size() - 1) : 0;
        // An empty keyframe slot leaves the head where it was; the image index below is stored all
        // the same.
        if (const CKeyframe* key = keys[k])
            e->sequenceHeadPosition = key->frame + (value - whole) * key->length;
    }
    // For a sequence-driven sprite this is the wrapped value, so index and head describe the same
    // frame.
    e->SetImageIndex(value);
}
void F_layer_sprite_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sprite_get_index"))
        return;
    if (const CLayerSpriteElement* e = SpriteElement(args))
        result.AssignReal(e->ImageIndex());
}

namespace {

// No count test: a missing argument reads as undefined. On a UI layer an
// element with a UI item is placed by the layout (the UI layer's, once UI
// layers exist); otherwise the element moves.
void SpritePosition(RValue& result, int argc, RValue* args, bool y)
{
    result.AssignReal(0.0);
    // The arguments are copied into locals because the readers take an array and a position; each
    // local then serves as an array of one.
    RValue id = ArgOrUndefined(argc, args, 0);
    RValue value = ArgOrUndefined(argc, args, 1);
    CLayerSpriteElement* e = SpriteElement(&id);
    // Converted before the element is tested, so a bad value is treated the same whether or not
    // the element exists.
    const float v = Arg_GetFloat(&value, 0);
    if (!e)
        return;
    // The layout takes over only if all hold: the layer is not an ordinary room layer, the element
    // has a UI item, and a UI layer is found for it. If the last fails, control falls through and
    // the element moves as usual.
    if (e->layer && e->layer->kind != LAYER_KIND_ROOM && e->uiItem)
        if (qf::uilayer::UILayer* ui = UILayer_FindByRoomLayer(e->layer)) {
            // The given coordinate is not stored on this path; the layout is run again instead.
            UILayer_Relayout(ui);
            return;
        }
    (y ? e->y : e->x) = v;
}

}  // namespace

void F_layer_sprite_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SpritePosition(r, argc, args, false); }
void F_layer_sprite_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SpritePosition(r, argc, args, true); }
void F_layer_sprite_get_x(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sprite_get_x"))
        return;
    const CLayerSpriteElement* e = SpriteElement(args);
    // Zero stands for a missing sprite, while -1 stands for a wrong count. Both are also possible
    // coordinates, so the result alone does not prove that the sprite exists.
    result.AssignReal(e ? e->x : 0.0);
}
void F_layer_sprite_get_y(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sprite_get_y"))
        return;
    const CLayerSpriteElement* e = SpriteElement(args);
    result.AssignReal(e ? e->y : 0.0);
}

void F_layer_tile_region(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 5, "layer_tile_region"))
        return;
    if (CLayerTileElement* e = Tile(args)) {
        // The same four values, in the same order, as the last four arguments of
        // layer_tile_create. The tile's position and scale are left alone.
        e->left = Arg_GetInt32(args, 1);
        e->top = Arg_GetInt32(args, 2);
        e->width = Arg_GetInt32(args, 3);
        e->height = Arg_GetInt32(args, 4);
    }
}
void F_layer_tile_get_region(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_tile_get_region"))
        return;
    // A script gets an array only when the tile was found. Otherwise the plain number -1 remains,
    // so the result has to be tested before it is indexed.
    if (const CLayerTileElement* e = Tile(args)) {
        // The order matches layer_tile_region, so the entries can be passed back to it one by one.
        const double region[4] = {double(e->left), double(e->top), double(e->width), double(e->height)};
        result.FreeValue();
        Value_MakeRealArray(&result, 4, region);
    }
}
