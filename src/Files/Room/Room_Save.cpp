// Rooms in saved games. Record of a room, every item a typed buffer item:
// caption, width, height, speed, persistent, creation code text, enable
// views, 8 views, the layers (each with its background, tilemap, sprite and
// tile elements), then the active and the deactivated instances.
//
// Reading checks every count against the bytes left (each item takes at
// least 4), a tilemap's cells as width x height words, and stops at the
// first item past the end. The room read into is fresh and not yet running:
// a failed read leaves it to the caller to discard, and the running rooms
// are untouched until every room was read.
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace {

// The shortest instance record: 47 four-byte items (no path, no variables).
constexpr uint32_t kMinRecordBytes = 47 * 4;
// Per element record: background 13 items, tilemap 9 and its cells, sprite
// 10, tile 13.
constexpr uint32_t kBackgroundItems = 13, kTilemapItems = 9, kSpriteItems = 10, kTileItems = 13;
// A layer's head and its four counts.
constexpr uint32_t kLayerItems = 18;

// The number travels as a real and BUFFER_S32 names the stored type. Reader must ask for the same
// type at the same place, since the record is read purely by position.
void PutS32(IBuffer* b, int32_t n)
{
    RValue v = RValue::Real(n);
    b->Write(BUFFER_S32, &v);
}
void PutU32(IBuffer* b, uint32_t n)
{
    RValue v = RValue::Real(n);
    b->Write(BUFFER_U32, &v);
}
void PutF32(IBuffer* b, float f)
{
    RValue v = RValue::Real(f);
    b->Write(BUFFER_F32, &v);
}
// A null text is written as an empty one, so both come back the same. The temporary value holds
// the string until the buffer has taken it, and is then released here.
void PutText(IBuffer* b, const char* text)
{
    RValue v;
    Value_InitString(&v, text ? text : "");
    b->Write(BUFFER_STRING, &v);
    v.FreeValue();
}

// A truncated float as s32 (NaN 0, out-of-range clamped).
void PutTrunc(IBuffer* b, float f) { PutS32(b, Layer_TruncateToInt(f)); }

// A script slot as an integer: -1 for a struct or method (and, with
// undefinedIsNone, for undefined).
int32_t ScriptSlotValue(const RValue& value)
{
    // Numeric kinds are converted; undefined, structs and methods all end in the default. Such a
    // slot therefore comes back from ReadLayer as the plain number -1.
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return Value_ToInt32(&value);
    default: return -1;
    }
}

// Reads past the end fail once and stay failed.
struct Reader {
    IBuffer* b;
    int32_t room;
    bool ok = true;

    // Clamped at 0, because with position past size the difference would wrap to a huge unsigned
    // number and Count would accept nearly any count.
    uint32_t Left() const { return b->position < b->size ? b->size - b->position : 0; }
    bool Fail(const char* what)
    {
        // Only the first failure is reported. Later reads of the same record fail too, but
        // quietly, so one short buffer gives one message. The constant false result lets callers
        // write "return r.Fail(...)".
        if (ok)
            Error_Report("Unable to load room %d from the saved game: %s", room, what);
        ok = false;
        return false;
    }
    // After a failure nothing more is read and 0.0 comes back. That is why callers may read a
    // whole run of fields and test ok once at the end, provided they don't act on the values
    // before that test.
    double Item(int32_t type)
    {
        RValue v;
        if (!ok || b->Read(type, &v) != 0) {
            Fail("the data ends early");
            return 0.0;
        }
        return Value_ToReal(&v);
    }
    // The value passes through a double, which holds each 32-bit integer exactly, so nothing is
    // lost on the way.
    int32_t S32() { return static_cast<int32_t>(Item(BUFFER_S32)); }
    uint32_t U32() { return static_cast<uint32_t>(Item(BUFFER_U32)); }
    float F32() { return static_cast<float>(Item(BUFFER_F32)); }
    bool Bool() { return S32() != 0; }
    std::string Text()
    {
        // The position is tested before the read here, so a text that starts at or past the end is
        // told apart from one that starts inside the data and runs out of it.
        if (!ok || b->position >= b->size) {
            Fail("the data ends early");
            return {};
        }
        RValue v;
        if (b->Read(BUFFER_STRING, &v) != 0) {
            v.FreeValue();
            Fail("a text runs past the end");
            return {};
        }
        // The characters are copied before FreeValue, so the result doesn't depend on the buffer
        // value any more.
        std::string text = Value_StringText(&v);
        v.FreeValue();
        return text;
    }
    // A count whose records take at least itemBytes each.
    int32_t Count(const char* what, uint64_t itemBytes)
    {
        const int32_t n = S32();
        // The product is taken in 64 bits, since a large count times the record size would not fit
        // in 32. With 100 bytes left, 2 sprites of 40 bytes pass (80) and 3 are refused (120). A
        // count of 0 passes even with nothing left.
        if (ok && (n < 0 || static_cast<uint64_t>(n) * itemBytes > Left())) {
            char text[96];
            std::snprintf(text, sizeof text, "%d %s do not fit the data", n, what);
            Fail(text);
            return 0;
        }
        // A failed read also gives 0, so a loop over the count doesn't run; the caller still has
        // to test ok to tell this from an empty list.
        return ok ? n : 0;
    }
};

// Saved element names live as long as the program: elements never own
// their names, and saved ones have no other home.
const char* KeepName(CLayer* layer, const std::string& name)
{
    // An empty name becomes null, which PutText writes as an empty text again, so saving and
    // loading repeatedly doesn't change it.
    if (name.empty())
        return nullptr;
    if (layer->name && name == layer->name)
        return layer->name;
    // The set is made with new and not deleted, so no destructor at program exit takes the names
    // away from elements. Its entries keep their address when the table grows, which keeps the
    // returned pointers valid, and equal names share one entry.
    static std::unordered_set<std::string>* names = new std::unordered_set<std::string>();
    return names->insert(name).first->c_str();
}

}  // namespace

// ---- Views ----

void CRoomView::Serialise(IBuffer* b) const
{
    // The order of the 17 items is the format: ReadView must take them in exactly this order and
    // with these types.
    PutS32(b, visible ? 1 : 0);
    // Position and size lose their fraction: an x of 10.75 is saved as 10 and comes back as 10.0.
    // The angle below is stored as a float and keeps its fraction.
    PutTrunc(b, x);
    PutTrunc(b, y);
    PutTrunc(b, width);
    PutTrunc(b, height);
    for (int32_t n : {portX, portY, portWidth, portHeight})
        PutS32(b, n);
    PutF32(b, angle);
    for (int32_t n : {hBorder, vBorder, hSpeed, vSpeed, followedObject, surfaceId, cameraId})
        PutS32(b, n);
}

namespace {

// Nothing is checked between the fields. After a failed read the rest of the view is set to 0 or
// false, so the caller has to look at r.ok before using it.
void ReadView(CRoomView& view, Reader& r)
{
    view.visible = r.Bool();
    view.x = static_cast<float>(r.S32());
    view.y = static_cast<float>(r.S32());
    view.width = static_cast<float>(r.S32());
    view.height = static_cast<float>(r.S32());
    view.portX = r.S32();
    view.portY = r.S32();
    view.portWidth = r.S32();
    view.portHeight = r.S32();
    view.angle = r.F32();
    // Same sequence as the last list in CRoomView::Serialise; a field added or moved there has to
    // be added or moved here.
    for (int32_t* n : {&view.hBorder, &view.vBorder, &view.hSpeed, &view.vSpeed, &view.followedObject,
                       &view.surfaceId, &view.cameraId})
        *n = r.S32();
}

}  // namespace

// The -1 is only the room number shown in a failure message. On false the view has already been
// partly overwritten. The buffer must not be null.
bool CRoomView::Deserialise(IBuffer* buffer)
{
    Reader r{buffer, -1};
    ReadView(*this, r);
    return r.ok;
}

// ---- Layers ----

void LayerBackground_Serialise(const LayerBackgroundData* s, IBuffer* b)
{
    // An element without settings is written with default ones. Leaving it out would make the
    // count written before it too high, and the reader would take the following items for a
    // background.
    const LayerBackgroundData defaults;
    if (!s)
        s = &defaults;
    PutS32(b, s->visible);
    PutS32(b, s->foreground);
    PutS32(b, s->Sprite());
    PutS32(b, s->htiled);
    PutS32(b, s->vtiled);
    PutF32(b, s->xscale);
    PutF32(b, s->yscale);
    PutS32(b, s->stretch);
    // The colour goes through a signed item and is cast back when read, so the bits survive:
    // 0xFFFFFFFF is written as -1 and returns as 0xFFFFFFFF.
    PutS32(b, static_cast<int32_t>(s->blend));
    PutF32(b, s->alpha);
    PutF32(b, s->ImageIndex());
    PutF32(b, s->ImageSpeed());
    PutS32(b, s->SpeedType());
}

void CLayer::Serialise(IBuffer* b) const
{
    PutS32(b, id);
    PutText(b, name);
    PutS32(b, depth);
    for (float f : {float(xOffset), float(yOffset), hSpeed, vSpeed})
        PutF32(b, f);
    PutS32(b, visible ? 1 : 0);
    PutS32(b, managed ? 1 : 0);
    PutS32(b, ScriptSlotValue(beginScript));
    PutS32(b, ScriptSlotValue(endScript));
    PutS32(b, ScriptSlotValue(effect));
    PutS32(b, shader);
    // The kinds are written in this fixed order, each as a count and its records, and ReadLayer
    // expects the same order. Elements of other kinds are not written. The order within a kind is
    // kept, but how the kinds were mixed in the list is not.
    for (int32_t kind : {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE}) {
        int32_t count = 0;
        // The list is walked once to count and once to write, because the count must stand before
        // its records. Both walks need the same test on the kind.
        for (const CLayerElement* e = elements.first; e; e = e->next)
            count += static_cast<int32_t>(e->kindWord) == kind ? 1 : 0;
        PutS32(b, count);
        for (const CLayerElement* e = elements.first; e; e = e->next) {
            if (static_cast<int32_t>(e->kindWord) != kind)
                continue;
            switch (static_cast<LayerElementKind>(kind)) {
            case LAYER_ELEMENT_BACKGROUND:
                LayerBackground_Serialise(static_cast<const CLayerBackgroundElement*>(e)->settings, b);
                break;
            case LAYER_ELEMENT_TILEMAP: {
                const auto* t = static_cast<const CLayerTilemapElement*>(e);
                PutS32(b, t->tileSet);
                PutText(b, t->name);
                PutF32(b, t->x);
                PutF32(b, t->y);
                // A tilemap without cells or with a size of 0 or less is written as 0 x 0 with no
                // cell words. The mask is written in either case, so the reader finds it directly
                // after the frame then.
                const bool hasCells = t->cells && t->width > 0 && t->height > 0;
                PutS32(b, hasCells ? t->width : 0);
                PutS32(b, hasCells ? t->height : 0);
                PutF32(b, t->frame);
                // The count is computed in 64 bits so that two large sizes can't overflow. A map
                // of 3 x 2 writes 6 words, row by row if that is how the cells lie in memory,
                // since they are copied in storage order.
                if (hasCells)
                    for (uint64_t c = 0, n = uint64_t(t->width) * uint64_t(t->height); c < n; ++c)
                        PutU32(b, t->cells[c]);
                PutU32(b, t->mask);
                break;
            }
            case LAYER_ELEMENT_SPRITE: {
                const auto* s = static_cast<const CLayerSpriteElement*>(e);
                PutS32(b, s->Sprite());
                PutF32(b, s->ImageSpeed());
                PutS32(b, s->SpeedType());
                PutF32(b, s->xscale);
                PutF32(b, s->yscale);
                PutF32(b, s->angle);
                PutU32(b, s->blend);
                PutF32(b, s->alpha);
                PutF32(b, s->x);
                PutF32(b, s->y);
                break;
            }
            case LAYER_ELEMENT_TILE: {
                const auto* t = static_cast<const CLayerTileElement*>(e);
                PutS32(b, t->tileVisible ? 1 : 0);
                PutS32(b, t->sprite);
                PutF32(b, t->x);
                PutF32(b, t->y);
                PutS32(b, t->width);
                PutS32(b, t->height);
                PutF32(b, t->xscale);
                PutF32(b, t->yscale);
                PutF32(b, t->spare);
                PutU32(b, t->blend);
                PutF32(b, t->alpha);
                PutS32(b, t->left);
                PutS32(b, t->top);
                break;
            }
            default: break;
            }
        }
    }
}

namespace {

// Each element joins the room as it is read, so a failed read leaves
// nothing the room's own clean-up does not find.
bool ReadLayer(CRoom* room, Reader& r)
{
    CLayer* layer = Layer_Take();
    if (!layer)
        return r.Fail("out of memory");
    layer->id = r.S32();
    // The name is held in a local until the whole head has been read, so a layer that fails early
    // is not given a name.
    const std::string name = r.Text();
    layer->depth = r.S32();
    layer->xOffset = r.F32();
    layer->yOffset = r.F32();
    layer->hSpeed = r.F32();
    layer->vSpeed = r.F32();
    layer->visible = r.Bool();
    layer->managed = r.Bool();
    // Separate declarators are evaluated from left to right, so the three reads happen in record
    // order. As arguments of one call they would have no such guarantee.
    const int32_t begin = r.S32(), end = r.S32(), effect = r.S32();
    layer->shader = r.S32();
    // Up to here the layer belongs to no room and must be handed back. After InsertLayer it is the
    // room's, and later failures simply return.
    if (!r.ok) {
        Layer_Return(layer);
        return false;
    }
    layer->SetOwnedName(name.c_str());
    layer->StoreScriptValue(&layer->beginScript, RValue::Real(begin));
    layer->StoreScriptValue(&layer->endScript, RValue::Real(end));
    Layer_SetFX(layer, RValue::Int32(effect));
    if (layer->HasBeginScript() || layer->HasEndScript())
        Layer_EnsureScriptRunner();
    // The layer keeps its saved id, so the floor for ids is raised to it before the layer joins
    // the room.
    Layer_RaiseIdFloor(layer->id);
    room->InsertLayer(layer);

    // Element ids are not part of the record, so each element gets a new one. Anything that held
    // an element id from before the save won't find the element by it.
    const auto link = [&](CLayerElement* e) {
        e->id = LayerElement_NewId();
        room->LinkElement(layer, e, false);
    };
    // The settings are read into a local first and an element is taken only when they are
    // complete. On a failed read the break is enough: the Count calls of the later kinds then give
    // 0 and the function returns r.ok, which is false.
    for (int32_t n = r.Count("backgrounds", kBackgroundItems * 4); r.ok && n > 0; --n) {
        LayerBackgroundData s;
        s.visible = r.Bool();
        s.foreground = r.Bool();
        s.SetSprite(r.S32());
        s.htiled = r.Bool();
        s.vtiled = r.Bool();
        s.xscale = r.F32();
        s.yscale = r.F32();
        s.stretch = r.Bool();
        s.blend = static_cast<uint32_t>(r.S32());
        s.alpha = r.F32();
        s.SetImageIndex(r.F32());
        s.SetImageSpeed(r.F32());
        s.SetSpeedType(r.S32());
        if (!r.ok)
            break;
        CLayerBackgroundElement* e = BackgroundElementPool().Take();
        LayerBackgroundData* settings = e ? new (std::nothrow) LayerBackgroundData(s) : nullptr;
        // The element is linked only once it has its settings, so an element for which there is no
        // memory goes straight back to its pool.
        if (!settings) {
            if (e)
                BackgroundElementPool().Return(e);
            return r.Fail("out of memory");
        }
        e->settings = settings;
        link(e);
    }
    for (int32_t n = r.Count("tilemaps", kTilemapItems * 4); r.ok && n > 0; --n) {
        const int32_t tileSet = r.S32();
        const std::string tileName = r.Text();
        const float x = r.F32(), y = r.F32();
        const int32_t width = r.S32(), height = r.S32();
        const float frame = r.F32();
        if (!r.ok)
            break;
        const uint64_t cells = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
        // The added 1 is the mask word after the cells: a map of 3 x 2 needs (6 + 1) * 4 = 28
        // bytes. Testing this before the allocation keeps a damaged size from asking for a huge
        // block. Even two sizes of 2^31 - 1 keep the sum within 64 bits.
        if (width < 0 || height < 0 || (cells + 1) * 4 > r.Left())
            return r.Fail("a tilemap's cells do not fit the data");
        CLayerTilemapElement* e = TilemapElementPool().Take();
        // An empty map still gets 4 bytes, so a null pointer here can only mean that memory ran
        // out.
        uint32_t* data = e ? static_cast<uint32_t*>(MEM_ALLOC(cells ? cells * 4 : 4)) : nullptr;
        if (!data) {
            if (e)
                TilemapElementPool().Return(e);
            return r.Fail("out of memory");
        }
        e->tileSet = tileSet;
        e->name = KeepName(layer, tileName);
        e->x = x;
        e->y = y;
        // A map with one side of 0, such as 5 x 0, is stored as 0 x 0.
        e->width = cells ? width : 0;
        e->height = cells ? height : 0;
        e->frame = frame;
        e->cells = data;
        link(e);
        for (uint64_t c = 0; c < cells; ++c)
            data[c] = r.U32();
        e->mask = r.U32();
    }
    // Sprites and tiles own no further block here, so they are linked at once and filled
    // afterwards. No way out of these loops has to return one to its pool.
    for (int32_t n = r.Count("sprites", kSpriteItems * 4); r.ok && n > 0; --n) {
        CLayerSpriteElement* e = SpriteElementPool().Take();
        if (!e)
            return r.Fail("out of memory");
        link(e);
        e->SetSprite(r.S32());
        e->SetImageSpeed(r.F32());
        e->SetSpeedType(r.S32());
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->angle = r.F32();
        e->blend = r.U32();
        e->alpha = r.F32();
        e->x = r.F32();
        e->y = r.F32();
    }
    for (int32_t n = r.Count("tiles", kTileItems * 4); r.ok && n > 0; --n) {
        CLayerTileElement* e = TileElementPool().Take();
        if (!e)
            return r.Fail("out of memory");
        link(e);
        e->tileVisible = r.Bool();
        e->sprite = r.S32();
        e->x = r.F32();
        e->y = r.F32();
        e->width = r.S32();
        e->height = r.S32();
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->spare = r.F32();
        e->blend = r.U32();
        e->alpha = r.F32();
        e->left = r.S32();
        e->top = r.S32();
    }
    return r.ok;
}

}  // namespace

// The data goes into a fresh layer that ReadLayer takes and inserts in the room, not into an
// existing one. The room's index serves for failure messages only.
bool CLayer::Deserialise(CRoom* room, IBuffer* buffer)
{
    if (!room || !buffer)
        return false;
    Reader r{buffer, room->index};
    return ReadLayer(room, r);
}

// ---- Rooms ----

void CRoom::Serialise(IBuffer* buffer)
{
    if (!buffer)
        return;
    // The record has no item for the physics world, so a room that has one is reported.
    if (physicsWorld)
        Error_Report("ERROR: game_save unavailable for rooms using physics");
    PutText(buffer, caption);
    PutS32(buffer, width);
    PutS32(buffer, height);
    PutS32(buffer, speed);
    PutS32(buffer, persistent ? 1 : 0);
    PutText(buffer, creationCodeText);
    PutS32(buffer, viewsEnabled ? 1 : 0);
    for (const CRoomView& view : views)
        view.Serialise(buffer);
    // The count must equal the length of the list walked below. The reader takes exactly that many
    // layers and reads the next item as the number of active instances.
    PutS32(buffer, layerCount);
    for (const CLayer* layer = firstLayer; layer; layer = layer->next)
        layer->Serialise(buffer);
    // The order of the two lists is their only mark: the reader's first pass takes the active
    // instances, its second the deactivated ones.
    for (const RoomInstanceList* list : {&active, &deactivated}) {
        PutS32(buffer, list->count);
        for (CInstance* i = list->head; i; i = i->m_pNext)
            i->SaveToBuffer(buffer);
    }
}

namespace {

char* OwnedText(const std::string& text)
{
    // One byte more than the length, for the closing zero. The block comes from MEM_ALLOC because
    // the room releases its texts with MEM_FREE. Null is returned when memory runs out.
    char* copy = static_cast<char*>(MEM_ALLOC(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

bool CRoom::Deserialise(IBuffer* buffer, bool placeInstances)
{
    if (!buffer)
        return false;
    Reader r{buffer, index};
    const std::string captionText = r.Text();
    width = r.S32();
    height = r.S32();
    speed = r.S32();
    persistent = r.Bool();
    const std::string code = r.Text();
    viewsEnabled = r.Bool();
    if (r.ok && (width < 0 || height < 0))
        r.Fail("the room size is negative");
    // The old texts are released only after the whole head has been read, so a failure up to here
    // leaves them in place, though the size, speed and flags have already changed.
    if (!r.ok)
        return false;
    MEM_FREE(caption);
    caption = OwnedText(captionText);
    MEM_FREE(creationCodeText);
    creationCodeText = OwnedText(code);
    // A failure in the views is not tested here: Count then gives 0 layers and the test after the
    // loop ends the read.
    for (CRoomView& view : views)
        ReadView(view, r);
    for (int32_t n = r.Count("layers", kLayerItems * 4); r.ok && n > 0; --n)
        if (!ReadLayer(this, r))
            return false;
    if (!r.ok)
        return false;
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t count = r.Count("instances", kMinRecordBytes);
        if (!r.ok)
            return false;
        for (int32_t n = 0; n < count; ++n) {
            auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
            if (!instance)
                return false;
            // The instance reads from the buffer itself, not through the Reader. As the Reader
            // holds only a pointer, its next Count still sees the moved position, but a failure in
            // here doesn't change r.ok and has to be returned directly.
            if (!instance->LoadFromBuffer(buffer, placeInstances)) {
                // By the time the load fails the instance may already have its object, so it is
                // taken off that object before it is deleted; otherwise the object could be left
                // with a dangling entry.
                if (instance->pObject)
                    instance->pObject->RemoveInstance(instance);
                delete instance;
                return false;
            }
            // As for an instance made at run time: the collector reaches it
            // only through the root container until its release.
            if (g_GCActive && g_GCSettings.enabled)
                GC_AddToRootContainer(instance);
            // Deactivated instances are added like the others first and then deactivated, so both
            // passes share one way into the room.
            AddInstance(instance);
            if (pass == 1)
                DeactivateInstance(instance);
            // Without placeInstances the instances are in the room's lists only; entering them in
            // the instance map and on their layers is then left to the caller.
            if (placeInstances) {
                InstanceMap_Add(instance);
                PlaceInstanceOnLayer(instance);
            }
        }
    }
    return true;
}
