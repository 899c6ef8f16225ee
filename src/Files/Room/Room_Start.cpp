// Room start and room end of a room's layers: the running copy of a
// definition (settings, views with cloned cameras, layers and elements with
// their ids, the instance records and their live instances), the start of
// each element kind and its undoing.
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

namespace {
// Builds a running room from a definition and later undoes it. CopyRoom copies the settings, views
// and layers first and then makes the instances of the records, because each new instance is
// matched to an element copied with its layer. StartLayers comes after that: it binds the instance
// elements through the instance map, finds layers for the instances left over and drops the
// elements that stayed without one. An element's started flag ties the two directions together,
// since StartElement skips what is started and StopElement skips what is not. At room end
// ResetRoomLayerElements stops the elements of the room layers, and RemoveRuntimeLayers takes the
// other layers out of a room that is kept.
ParticleElementStartHook g_ParticleElementStart = nullptr;
}  // namespace

// With no hook installed, StartElement still marks particle elements as started and does nothing
// else for them.
void Room_SetParticleElementStartHook(ParticleElementStartHook hook) { g_ParticleElementStart = hook; }

namespace {

// The last field read from an instance record is the four bytes at 44, which end at 48. The same
// size spaces the records when a room takes its own copy.
constexpr uint64_t kInstanceRecordBytes = 48;
// The flags an instance carries because of its layer; StopElement clears them together, whichever
// kind of layer it was on.
constexpr uint32_t kLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4;

// Self and other of layer begin and end scripts; made when a copied layer
// has one, dropped at room end.
CInstance* s_layerScriptRunner = nullptr;

// The result belongs to the caller. It is null both for a null text and when the allocation fails,
// so an unset text stays unset.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// An element of the source as a new record of its pool with the same id,
// name and order key; owned data is the copy's own.
template <typename T>
T* CopyAs(ElementPool<T>& pool, const CLayerElement* from)
{
    // The whole record is assigned, so any pointer of the kind itself (settings, blocks, cells,
    // text) still aims at the source's data afterwards. CopyElement must replace those the copy is
    // to own.
    T* to = pool.Take();
    if (!to)
        return nullptr;
    *to = *static_cast<const T*>(from);
    // The assignment also brought the source's links and layer. They are cleared so that the copy
    // never leads into the source's list, and started is false so that StartElement does not pass
    // over it.
    to->next = to->prev = nullptr;
    to->layer = nullptr;
    to->clipRect = nullptr;
    to->uiItem = nullptr;
    to->started = false;
    return to;
}

CLayerElement* CopyElement(const CLayerElement* from)
{
    // The whole kind word: an element whose removal is pending is skipped.
    switch (from->kindWord) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* source = static_cast<const CLayerBackgroundElement*>(from);
        if (!source->settings)
            return nullptr;
        auto* to = CopyAs(BackgroundElementPool(), from);
        if (to)
            to->settings = new LayerBackgroundData(*source->settings);
        return to;
    }
    case LAYER_ELEMENT_INSTANCE: {
        // The instance id is kept and the pointer dropped: StartInstanceElement looks the id up
        // again among the live instances.
        auto* to = CopyAs(InstanceElementPool(), from);
        if (to)
            to->instance = nullptr;
        return to;
    }
    case LAYER_ELEMENT_OLD_TILE_ARRAY: {
        const auto* source = static_cast<const CLayerOldTilemapElement*>(from);
        // With neither a table nor blocks there is nothing to draw from, and the element is left
        // out of the copied layer.
        if (!source->tileTable && !source->firstBlock)
            return nullptr;
        auto* to = CopyAs(OldTilemapElementPool(), from);
        if (!to)
            return nullptr;
        // These still point at the source's table and chain. Without the reset the loop below
        // would append to the source's last block.
        to->tileTable = nullptr;
        to->firstBlock = to->lastBlock = nullptr;
        to->blockCount = 0;
        if (source->tileTable) {
            // A 32-bit count, that many record pointers, the 48-byte records.
            const uint64_t n = uint64_t(source->tileCount < 0 ? 0 : source->tileCount);
            // One allocation holds everything: 8 bytes for the count, 8 for each pointer, then the
            // records. Three records give a head of 32, records at 32, 80 and 128, and 176 bytes
            // in all.
            const uint64_t head = 8 + 8 * n;
            auto* block = static_cast<uint8_t*>(MEM_ALLOC(head + 48 * n));
            if (block) {
                std::memcpy(block, source->tileTable, 4);
                auto* const* records = reinterpret_cast<uint8_t* const*>(static_cast<uint8_t*>(source->tileTable) + 8);
                auto** copies = reinterpret_cast<uint8_t**>(block + 8);
                for (uint64_t i = 0; i < n; ++i) {
                    // The pointers must aim into the new block; copying the source's pointers
                    // would tie the copy to the source's memory.
                    copies[i] = block + head + 48 * i;
                    std::memcpy(copies[i], records[i], 48);
                }
            }
            to->tileTable = block;
        }
        for (const LayerTileBlock* b = source->firstBlock; b; b = b->next) {
            LayerTileBlock* copy = TileBlockPool().Take();
            // Each block is fully linked before the next is taken, so stopping here leaves a
            // shorter but well-formed chain.
            if (!copy)
                break;
            std::memcpy(copy->slots, b->slots, sizeof copy->slots);
            copy->used = b->used;
            copy->prev = to->lastBlock;
            copy->next = nullptr;
            (to->lastBlock ? to->lastBlock->next : to->firstBlock) = copy;
            to->lastBlock = copy;
            ++to->blockCount;
        }
        // Its blocks are already the copy's.
        to->started = true;
        return to;
    }
    case LAYER_ELEMENT_SPRITE: return CopyAs(SpriteElementPool(), from);
    case LAYER_ELEMENT_TILEMAP: {
        const auto* source = static_cast<const CLayerTilemapElement*>(from);
        auto* to = CopyAs(TilemapElementPool(), from);
        if (!to)
            return nullptr;
        // Every start decodes the file's cells afresh: edits made while the
        // room ran never reach the definition.
        const uint64_t count = uint64_t(to->width > 0 ? to->width : 0) * uint64_t(to->height > 0 ? to->height : 0);
        // Unzeroed: the decode or copy fills it, and what a short run
        // leaves is cleared after.
        to->cells = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(count ? count * 4 : 4));
        // The pointer was replaced even if the allocation failed, so the copy never shares the
        // source's cells. An empty map still gets four bytes.
        if (to->cells) {
            uint64_t filled = 0;
            // Packed cells from the loaded file win over the source's unpacked ones; those are
            // used when there is no packed run in the file.
            if (source->packedCells && WAD_ContainsPointer(source->packedCells)) {
                const int32_t written =
                    TileData_Decompress(source->packedCells, source->packedBytes, to->cells, int32_t(count));
                // A result of zero or less counts as nothing written, and the whole map is then
                // cleared below.
                filled = written > 0 ? uint64_t(written) : 0;
            } else if (source->cells) {
                std::memcpy(to->cells, source->cells, count * 4);
                filled = count;
            }
            // A 10 x 8 map has 80 cells; if the decoder wrote 60, the last 20 cells (80 bytes) are
            // set to zero here.
            if (filled < count)
                std::memset(to->cells + filled, 0, (count - filled) * 4);
        }
        return to;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: return CopyAs(ParticleElementPool(), from);
    case LAYER_ELEMENT_TILE: return CopyAs(TileElementPool(), from);
    case LAYER_ELEMENT_SEQUENCE: return CopyAs(SequenceElementPool(), from);
    case LAYER_ELEMENT_TEXT: {
        auto* to = CopyAs(TextElementPool(), from);
        // A text the definition owns (layer_text_create on the definition)
        // is freed with it: the copy needs its own. File texts are shared.
        if (to && to->text && !WAD_ContainsPointer(to->text))
            to->text = CopyText(to->text);
        return to;
    }
    }
    return nullptr;
}

// Whether a persistent instance already has this id. CopyRoom makes no second instance for such a
// record.
bool Carried(int32_t id)
{
    for (int32_t i = 0; i < Room_PersistentCount(); ++i)
        if (const CInstance* instance = Room_PersistentInstance(i))
            if (instance->i_id == id)
                return true;
    return false;
}

// The layer an instance without one goes to: its named layer, else the
// first managed room layer of its depth (made when missing).
CLayer* PlacementLayer(CRoom* room, CInstance* instance)
{
    if (CLayer* layer = room->GetLayerById(instance->i_layer))
        return layer;
    const int32_t depth = Layer_TruncateToInt(instance->i_depth);
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        // Layers that are not room layers share this list and must not catch an instance by having
        // the same depth.
        if (!layer->IsRoomLayer())
            continue;
        if (layer->depth == depth && layer->managed)
            return layer;
        // Relies on the list being sorted by rising depth: once a room layer lies beyond the
        // wanted depth, no later one can match. A layer of the right depth that is not managed is
        // passed over, and the search goes on.
        if (layer->depth > depth)
            break;
    }
    return room->GetOrCreateLayerAtDepth(depth);
}

}  // namespace

CInstance* Layer_ScriptRunner() { return s_layerScriptRunner; }

// Made on first need and shared by all layers. ResetRoomLayerElements clears the pointer, so the
// next call after a room end makes a new one.
CInstance* Layer_EnsureScriptRunner()
{
    if (!s_layerScriptRunner)
        s_layerScriptRunner = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    return s_layerScriptRunner;
}

// Fills this room from `source`, which must be another room, since texts here are freed before the
// source's are copied. `clear` empties the room first, and a null source leaves it at that.
// `createInstances` governs the instances made from records; live instances of the source are
// copied either way.
void CRoom::CopyRoom(const CRoom* source, bool clear, bool createInstances)
{
    if (clear)
        Clear();
    if (!source)
        return;
    MEM_FREE(caption);
    caption = CopyText(source->caption);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    MEM_FREE(creationCodeText);
    creationCodeText = CopyText(source->creationCodeText);
    creationCode = source->creationCode;
    physics = source->physics;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    viewsEnabled = source->viewsEnabled;
    clearViewportBackground = source->clearViewportBackground;
    clearDisplayBuffer = source->clearDisplayBuffer;

    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // The surface belongs to this room's view and is put back after the whole view is
        // overwritten. The camera is cloned so that changes to it at play do not reach the
        // source's; a view whose camera can't be cloned gets -1.
        const int32_t surface = views[i].surfaceId;
        views[i] = source->views[i];
        views[i].surfaceId = surface;
        const CCamera* clone = CCameraManager::CloneCamera(source->views[i].cameraId);
        views[i].cameraId = clone ? clone->id : -1;
    }

    // Done before the instances are made, because each is given this world in ResetPhysics. A
    // previous world is deleted only if this room owned it. When the source has none, the room's
    // world is left as it is.
    if (source->physicsWorld) {
        if (ownsPhysicsWorld) {
            physicsWorld->DestroyAll();
            delete physicsWorld;
        }
        physicsWorld = new CPhysicsWorld();
        physicsWorld->InitFrom(*source->physicsWorld);
        ownsPhysicsWorld = true;
    }

    // Must come before the instance loop, which asks FindInstanceElement for the element of each
    // new id.
    CopyLayers(source);

    ClearInstanceDefinitions();
    // A room that owns its definition gets its own copy of the records and no link to the source's
    // entry; any other room borrows the source's pointers.
    if (ownsDefinition) {
        definitionEntry = nullptr;
        definitionBase = nullptr;
        instanceDefinitions = nullptr;
        sharesInstanceDefinitions = false;
        if (const RoomInstanceDefinitions* list = source->instanceDefinitions) {
            const uint64_t n = uint64_t(list->count);
            // Count, pointers and records share one block. Two records give a head of 24, records
            // at 24 and 72, and 120 bytes in all.
            const uint64_t head = 8 + 8 * n;
            auto* block = static_cast<uint8_t*>(MEM_ALLOC(head + kInstanceRecordBytes * n));
            if (block) {
                auto* copy = reinterpret_cast<RoomInstanceDefinitions*>(block);
                copy->count = int64_t(n);
                for (uint64_t i = 0; i < n; ++i) {
                    uint8_t* record = block + head + kInstanceRecordBytes * i;
                    std::memcpy(record, list->records[i], kInstanceRecordBytes);
                    copy->records[i] = record;
                }
                // Set only once the block is filled; if the allocation failed, the list stays
                // null.
                instanceDefinitions = copy;
            }
        }
    } else {
        definitionEntry = source->definitionEntry;
        definitionBase = source->definitionBase;
        instanceDefinitions = source->instanceDefinitions;
        // Marks the list as borrowed, and stays false when the source had no list to lend.
        sharesInstanceDefinitions = instanceDefinitions != nullptr;
    }

    // The stored order counts only for the first room, and only the first time it starts. In other
    // cases the ids are added in record order by the loop below.
    if (!source->creationOrder.empty() && !Room_FirstRoomStarted() && Room_IsFirstRoom(source))
        for (int32_t id : source->creationOrder)
            AddCreationOrderId(id, int32_t(source->creationOrder.size()));

    if (createInstances && source->instanceDefinitions) {
        const RoomInstanceDefinitions* list = source->instanceDefinitions;
        // A first room without a stored order (older entries have none)
        // takes the record order too: otherwise no create event would run.
        const bool recordOrder =
            Room_FirstRoomStarted() || !Room_IsFirstRoom(source) || source->creationOrder.empty();
        for (int64_t r = 0; r < list->count; ++r) {
            // Offsets as read here: x 0, y 4, object 8, id 12, creation code 16, x and y scale 20
            // and 24, image speed 28, image index 32, colour 36, angle 40, pre-create code 44.
            // Position and image index are stored as whole numbers and the scales, speed and angle
            // as floats.
            const uint8_t* record = list->records[r];
            const int32_t objectIndex = RecordI32(record, 8);
            const int32_t id = RecordI32(record, 12);
            // Outside data: an id already live (carried or repeated) or an
            // object that does not exist makes no instance.
            if (objectIndex < 0 || Carried(id) || InstanceMap_Find(id) || !Object_Lookup(objectIndex))
                continue;
            auto* instance = new CInstance(float(RecordI32(record, 0)), float(RecordI32(record, 4)), id, objectIndex,
                                           true);
            if (!instance)
                continue;
            instance->creationCode = Code_Get(RecordI32(record, 16));
            instance->preCreateCode = Code_Get(RecordI32(record, 44));
            instance->SetImageXScale(RecordF32(record, 20));
            instance->SetImageYScale(RecordF32(record, 24));
            instance->SetImageAngle(RecordF32(record, 40));
            instance->i_imagespeed = RecordF32(record, 28);
            instance->i_imageindex = float(RecordI32(record, 32));
            // One word holds both: the low 24 bits are the blend and the top 8 the alpha.
            // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5. The unsigned cast
            // keeps the shift from spreading the top bit.
            instance->SetImageBlend(uint32_t(RecordI32(record, 36)) & 0xFFFFFF);
            instance->SetImageAlpha(float(uint32_t(RecordI32(record, 36)) >> 24) / 255.0f);
            // Comes after the scale and angle are set, so that it judges the final values.
            instance->CheckIdentityTransform();
            instance->ResetPhysics(physicsWorld);
            // An instance with a copied element joins that element's layer now. One without is
            // placed later by StartLayers, which looks for a missing ON_LAYER flag.
            CLayerInstanceElement* element = FindInstanceElement(id);
            if (element && element->layer)
                AddInstanceToLayer(element->layer, instance, 0);
            if (g_GCActive && g_GCSettings.enabled)
                GC_AddToRootContainer(instance);
            AddInstance(instance);
            // The map is what the duplicate check above reads, so a second record with the same id
            // is skipped from here on. StartInstanceElement finds the instance through it too.
            InstanceMap_Add(instance);
            if (recordOrder)
                AddCreationOrderId(id, int32_t(list->count));
        }
    }

    // Set after the records are done: both the stored order and recordOrder test this flag, and
    // setting it sooner would make the room use the record order instead.
    if (Room_IsFirstRoom(this))
        Room_SetFirstRoomStarted(true);

    // A running source (room_assign of a live room) hands over copies of
    // its live instances.
    for (int pass = 0; pass < 2; ++pass) {
        const RoomInstanceList& from = pass == 0 ? source->active : source->deactivated;
        // Each copy keeps the id and object of the live instance and takes the rest from
        // CopyState. It is added to the list and the map just like one made from a record.
        for (CInstance* live = from.head; live; live = live->m_pNext) {
            auto* copy = new CInstance(live->i_x, live->i_y, live->i_id, live->i_objectindex, false);
            if (!copy)
                continue;
            copy->CopyState(live, true);
            if (g_GCActive && g_GCSettings.enabled)
                GC_AddToRootContainer(copy);
            AddInstance(copy);
            InstanceMap_Add(copy);
            if (pass == 1) {
                // A copy from the deactivated list is first added like the others, then taken out
                // and put back at the head as a deactivated one.
                RemoveInstance(copy);
                AddInstanceAtHead(copy, true);
            }
        }
    }
}

// Replaces whatever layers the room had. The copies keep ids, depths and list order. If no layer
// can be taken from the pool, the copy ends there with the layers made so far.
void CRoom::CopyLayers(const CRoom* source)
{
    if (!source)
        return;
    ClearLayers();
    fxLayers.clear();
    for (const CLayer* layer = source->firstLayer; layer; layer = layer->next) {
        CLayer* copy = Layer_Take();
        if (!copy)
            return;
        copy->id = layer->id;
        copy->depth = layer->depth;
        copy->kind = layer->kind;
        copy->xOffset = layer->xOffset;
        copy->yOffset = layer->yOffset;
        copy->hSpeed = layer->hSpeed;
        copy->vSpeed = layer->vSpeed;
        copy->visible = layer->visible;
        copy->managed = layer->managed;
        copy->StoreScriptValue(&copy->beginScript, layer->beginScript);
        copy->StoreScriptValue(&copy->endScript, layer->endScript);
        copy->StoreScriptValue(&copy->effect, layer->effect);
        copy->effectEnabled = layer->effectEnabled;
        copy->effectEnabledRequested = layer->effectEnabledRequested;
        copy->shader = layer->shader;
        // The effect data is duplicated, so the running layer can change it without touching the
        // source's.
        if (layer->fxInfo) {
            copy->fxInfo = new LayerFxInfo();
            if (copy->fxInfo)
                copy->fxInfo->CopyFrom(*layer->fxInfo);
        }
        // The runner has to exist before the layer's scripts are called, as it serves as their
        // self and other.
        if (layer->HasBeginScript() || layer->HasEndScript())
            Layer_EnsureScriptRunner();
        // A name inside the loaded file is shared by pointer; any other name is duplicated,
        // because it belongs to the source layer.
        if (layer->name)
            copy->name = WAD_ContainsPointer(layer->name) ? layer->name : CopyText(layer->name);
        // Elements for which CopyElement returns null are simply missing from the copy.
        for (const CLayerElement* element = layer->elements.first; element; element = element->next)
            if (CLayerElement* e = CopyElement(element))
                LinkElement(copy, e, true);
        // In order already: appended, then mapped.
        copy->prev = lastLayer;
        copy->next = nullptr;
        (lastLayer ? lastLayer->next : firstLayer) = copy;
        lastLayer = copy;
        ++layerCount;
        layerMap.Insert(copy->id, copy);
    }
}

// Needs the instances to be in the instance map already. The passes depend on their order: bind
// elements, place instances that have no layer, drop elements still without an instance, then move
// deactivated ones back.
void CRoom::StartLayers()
{
    for (CLayer* layer = firstLayer; layer; layer = layer->next)
        for (CLayerElement* element = layer->elements.first; element;) {
            // Starting an instance element may return another to the pool.
            CLayerElement* next = element->next;
            StartElement(layer, element);
            element = next;
        }

    // The map's order: the global iteration list.
    std::vector<CInstance*> offLayer;
    // Gathered into a list first, so that the walk is over before placing starts to change
    // instances and perhaps add layers.
    for (CInstance* instance = InstanceList_First(); instance; instance = InstanceList_Next(instance))
        if (!(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
            offLayer.push_back(instance);
    for (CInstance* instance : offLayer)
        if (CLayer* layer = PlacementLayer(this, instance))
            AddInstanceToLayer(layer, instance, 0);

    for (CLayer* layer = firstLayer; layer;) {
        // Both next pointers are read ahead, because DestroyElement takes the current element out
        // of the list. Elements end up here when their id matched no live instance, for example a
        // record whose object does not exist.
        CLayer* nextLayer = layer->next;
        for (CLayerElement* element = layer->elements.first; element;) {
            CLayerElement* next = element->next;
            if (element->kindWord == LAYER_ELEMENT_INSTANCE && !static_cast<CLayerInstanceElement*>(element)->instance)
                DestroyElement(element->id, true, false, true);
            element = next;
        }
        layer = nextLayer;
    }
    // Elements of instances that request deactivation go to the end, from
    // the last to the first (so in reverse order).
    for (CLayer* layer = firstLayer; layer; layer = layer->next) {
        if (!layer->IsRoomLayer())
            continue;
        for (CLayerElement* element = layer->elements.last; element;) {
            // Read before the move, so that the walk goes on from the old place and does not meet
            // the moved element again. With B and D deactivated, A B C D becomes A C D B: D is
            // already last and stays, then B goes behind it.
            CLayerElement* prev = element->prev;
            if (element->kindWord == LAYER_ELEMENT_INSTANCE) {
                const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
                if (instance && (instance->m_Instflags & INSTANCE_FLAG_DEACTIVATED) && element != layer->elements.last) {
                    Layer_UnlinkElement(layer, element);
                    element->prev = layer->elements.last;
                    element->next = nullptr;
                    (layer->elements.last ? layer->elements.last->next : layer->elements.first) = element;
                    layer->elements.last = element;
                    // The element is linked back by hand, so the count and the change notice have
                    // to be kept up here as well.
                    ++layer->elements.count;
                    Layer_ElementsChanged(layer);
                }
            }
            element = prev;
        }
    }
}

// Safe to repeat, since a started element returns at once. Instance and tile array elements return
// from the switch because their own functions set the flag; the other kinds get it at the end.
void CRoom::StartElement(CLayer* layer, CLayerElement* element)
{
    if (!layer || !element || element->started)
        return;
    switch (element->kindWord) {
    case LAYER_ELEMENT_INSTANCE: StartInstanceElement(layer, static_cast<CLayerInstanceElement*>(element)); return;
    case LAYER_ELEMENT_OLD_TILE_ARRAY: StartTileArrayElement(layer, static_cast<CLayerOldTilemapElement*>(element)); return;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        if (g_ParticleElementStart)
            g_ParticleElementStart(layer, static_cast<CLayerParticleElement*>(element));
        break;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* sequence = static_cast<CLayerSequenceElement*>(element);
        // On failure the element stays unstarted and its id is not listed, so neither the room
        // step nor StopElement will deal with it.
        if (!SequenceInstance_StartElement(sequence)) {
            Warning_Report("Couldn't create new sequence instance for layer element\n");
            return;
        }
        AddSequenceElementId(element->id);
        break;
    }
    case LAYER_ELEMENT_BACKGROUND:
    case LAYER_ELEMENT_SPRITE:
    case LAYER_ELEMENT_TILEMAP:
    case LAYER_ELEMENT_TILE:
    case LAYER_ELEMENT_TEXT: break;
    default: return;  // outside 1..9, or its removal pending
    }
    element->started = true;
}

void CRoom::StartInstanceElement(CLayer* layer, CLayerInstanceElement* element)
{
    if (element->instanceId < 0)
        return;
    CInstance* instance = InstanceMap_Find(element->instanceId);
    // Without a live instance the element stays unstarted and unbound, and StartLayers then
    // removes it.
    if (!instance)
        return;
    if ((instance->m_Instflags & INSTANCE_FLAG_ON_LAYER) && instance->i_layer != -1) {
        // Bound elsewhere (a carried instance): that element goes, and both
        // maps forget it, as a removal does.
        if (CLayer* held = GetLayerById(instance->i_layer))
            for (CLayerElement* e = held->elements.first; e; e = e->next) {
                // The cast comes before the kind is known, but `other` is read only after the kind
                // test in the next condition has passed.
                auto* other = static_cast<CLayerInstanceElement*>(e);
                if (e == element || e->kindWord != LAYER_ELEMENT_INSTANCE || other->instance != instance)
                    continue;
                Layer_UnlinkElement(held, e);
                // The new element may have the same id as the old one, so an entry is deleted only
                // when it still points at the old element. The instance map below is treated the
                // same way.
                CLayerElement** mapped = elementMap.FindValue(e->id);
                if (mapped && *mapped == e)
                    elementMap.Delete(e->id);
                CLayerElement** byInstance = instanceElementMap.FindValue(other->instanceId);
                if (byInstance && *byInstance == e)
                    instanceElementMap.Delete(other->instanceId);
                if (elementCache == e)
                    elementCache = nullptr;
                // The old element is back in the pool after this, so the loop must end without
                // reading its next pointer.
                InstanceElementPool().Return(other);
                break;
            }
    }
    element->instance = instance;
    Layer_ElementsChanged(layer);
    Layer_ElementsChanged(element->layer);
    instanceElementMap.Insert(instance->i_id, element);
    instance->i_layer = layer->id;
    instance->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
    // The flags are cleared as well as set, since a carried instance may come from a layer of
    // another kind and would otherwise keep that layer's flags.
    if (layer->IsRoomLayer())
        instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER;
    else
        instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER;
    if (layer->kind == LAYER_KIND_UI_GUI)
        instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER_4;
    else
        instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER_4;
    element->started = true;
}

void CRoom::StartTileArrayElement(CLayer*, CLayerOldTilemapElement* element)
{
    if (element->tileTable) {
        const int32_t n = element->tileCount;
        auto* const* records = reinterpret_cast<uint8_t* const*>(static_cast<uint8_t*>(element->tileTable) + 8);
        LayerTileBlock* block = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            // Each block takes 32 records, and every 32nd record opens a new one. 70 records make
            // three blocks with 32, 32 and 6 slots used.
            if (i % 32 == 0) {
                block = TileBlockPool().Take();
                // Stops with the blocks filled so far; the element still counts as started.
                if (!block)
                    break;
                block->prev = element->lastBlock;
                block->next = nullptr;
                (element->lastBlock ? element->lastBlock->next : element->firstBlock) = block;
                element->lastBlock = block;
                ++element->blockCount;
            }
            // The record's words at 28 and 40 are not read. Word 44 is split like an instance's
            // colour: blend in the low 24 bits, alpha in the top 8.
            const uint8_t* r = records[i];
            LayerTileSlot& slot = block->slots[i % 32];
            slot.x = RecordF32(r, 0);
            slot.y = RecordF32(r, 4);
            slot.sprite = RecordI32(r, 8);
            slot.left = RecordI32(r, 12);
            slot.top = RecordI32(r, 16);
            slot.width = RecordI32(r, 20);
            slot.height = RecordI32(r, 24);
            slot.xscale = RecordF32(r, 32);
            slot.yscale = RecordF32(r, 36);
            slot.blend = uint32_t(RecordI32(r, 44)) & 0xFFFFFF;
            slot.alpha = float(uint32_t(RecordI32(r, 44)) >> 24) / 255.0f;
            slot.visible = true;
            // Updated with each slot, so that the count is also right for a last block that is
            // only partly filled.
            block->used = i % 32 + 1;
        }
    }
    element->started = true;
}

void CRoom::StopElement(CLayerElement* element)
{
    if (!element || !element->started)
        return;
    // Only the low half of the kind word is compared, so an element whose removal is pending is
    // still undone here, although StartElement would refuse to start it.
    switch (element->kindWord & 0xFFFF) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        if (CInstance* instance = e->instance) {
            // The instance itself lives on. Without the flag and the layer id, a carried instance
            // is seen as unplaced by the next room's StartLayers.
            instance->m_Instflags &= ~kLayerFlags;
            instance->i_layer = -1;
        }
        e->instance = nullptr;
        Layer_ElementsChanged(e->layer);
        break;
    }
    case LAYER_ELEMENT_OLD_TILE_ARRAY: {
        auto* e = static_cast<CLayerOldTilemapElement*>(element);
        // The blocks go back to the pool while a tile table, if there is one, stays, so that a
        // later start can build the blocks from it again.
        while (LayerTileBlock* block = e->firstBlock) {
            e->firstBlock = block->next;
            TileBlockPool().Return(block);
        }
        e->lastBlock = nullptr;
        e->blockCount = 0;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE:
        // Taken off the room's started list before the playing sequence is torn down.
        RemoveSequenceElementId(element->id);
        SequenceInstance_StopElement(static_cast<CLayerSequenceElement*>(element));
        break;
    default: break;
    }
    element->started = false;
}

// Elements on other layers stay started, because those layers go on into the next room.
void CRoom::ResetRoomLayerElements()
{
    for (CLayer* layer = firstLayer; layer; layer = layer->next)
        if (layer->IsRoomLayer())
            for (CLayerElement* element = layer->elements.first; element; element = element->next)
                StopElement(element);
    // With the collector running, the runner is left for it to free. The pointer is cleared either
    // way, so no later call gets the old runner.
    if (s_layerScriptRunner && !(g_GCActive && g_GCSettings.enabled))
        delete s_layerScriptRunner;
    s_layerScriptRunner = nullptr;
}

// For a room that is kept while another one runs. Room layers stay in place; the others are
// unlinked and handed on.
void CRoom::RemoveRuntimeLayers()
{
    for (CLayer* layer = firstLayer; layer;) {
        CLayer* next = layer->next;
        if (!layer->IsRoomLayer()) {
            UnlinkLayer(layer);
            // The kept room must not find these elements any more: they
            // live on in the next room, which may pool them.
            for (CLayerElement* element = layer->elements.first; element; element = element->next) {
                CLayerElement** mapped = elementMap.FindValue(element->id);
                // As when an instance changes elements, an entry goes only if it still points at
                // this very element.
                if (mapped && *mapped == element)
                    elementMap.Delete(element->id);
                if (element->kindWord == LAYER_ELEMENT_INSTANCE) {
                    const int32_t id = static_cast<CLayerInstanceElement*>(element)->instanceId;
                    CLayerElement** byInstance = instanceElementMap.FindValue(id);
                    if (byInstance && *byInstance == element)
                        instanceElementMap.Delete(id);
                }
                // The cached pointer would bypass the maps and could later lead to an element that
                // has been returned to the pool.
                if (elementCache == element)
                    elementCache = nullptr;
            }
            // Comes last, after the walk over the layer's elements has removed this room's
            // references to them.
            Layer_DetachForNextRoom(layer);
        }
        layer = next;
    }
}
