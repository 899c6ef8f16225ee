// The room table: one definition per room index beside the names, filled
// from the ROOM chunk and by room_add, room_duplicate and room_assign. Each
// definition also gets the form the room start builds from
// (RoomDefinition).
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Graphics/Draw_Frame.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Lifecycle.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::vector<CRoom*> s_table;  // owned; null for an empty slot
std::vector<std::unique_ptr<RoomDefinition>> s_startDefinitions;
std::vector<CRoom*> s_retired;  // definitions that room_assign replaced

constexpr uint64_t kInstanceRecordBytes = 48;

int32_t RecordI32(const uint8_t* record, uint32_t at) { return static_cast<int32_t>(Image_ReadU32(record + at)); }

// The room start's form of a definition: its layers, and its instances in
// creation order (the stored order when the entry has one).
void MakeStartDefinition(int32_t index, CRoom* room)
{
    auto definition = std::make_unique<RoomDefinition>();
    definition->persistent = room->persistent;
    definition->creationCode = room->creationCode;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i)
        definition->viewCameras[i] = room->views[i].cameraId;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        if (layer->IsRoomLayer())
            definition->layers.push_back({layer->id, layer->name, layer->depth});
    std::vector<const uint8_t*> records;
    if (const RoomInstanceDefinitions* list = room->instanceDefinitions)
        records.assign(list->records, list->records + list->count);
    if (!room->creationOrder.empty()) {
        std::vector<const uint8_t*> ordered;
        for (int32_t id : room->creationOrder)
            for (const uint8_t* record : records)
                if (RecordI32(record, 12) == id) {
                    ordered.push_back(record);
                    break;
                }
        records = std::move(ordered);
    }
    for (const uint8_t* record : records) {
        RoomInstanceDefinition entry;
        entry.objectIndex = RecordI32(record, 8);
        if (entry.objectIndex < 0)
            continue;
        entry.x = static_cast<float>(RecordI32(record, 0));
        entry.y = static_cast<float>(RecordI32(record, 4));
        entry.id = RecordI32(record, 12);
        entry.creationCode = Code_Get(RecordI32(record, 16));
        entry.preCreateCode = Code_Get(RecordI32(record, 44));
        entry.layerId = room->GetLayerIdOfInstance(entry.id);
        definition->instances.push_back(entry);
    }
    Room_SetDefinition(index, definition.get());
    if (s_startDefinitions.size() <= size_t(index))
        s_startDefinitions.resize(size_t(index) + 1);
    s_startDefinitions[size_t(index)] = std::move(definition);
}

bool Store(int32_t index, CRoom* room)
{
    if (index < 0)
        return false;
    if (s_table.size() <= size_t(index))
        s_table.resize(size_t(index) + 1, nullptr);
    s_table[size_t(index)] = room;
    room->index = index;
    MakeStartDefinition(index, room);
    return true;
}

char* CopyText(const char* text)
{
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// An element of the source as a new record of its pool with the same id
// (copies keep their definition's ids); owned data is copied.
template <typename T>
CLayerElement* CopyAs(ElementPool<T>& pool, const CLayerElement* from)
{
    T* to = pool.Take();
    if (!to)
        return nullptr;
    *to = *static_cast<const T*>(from);
    to->next = to->prev = nullptr;
    to->layer = nullptr;
    to->clipRect = nullptr;
    to->uiItem = nullptr;
    to->started = false;
    return to;
}

CLayerElement* CopyElement(const CLayerElement* from)
{
    switch (static_cast<LayerElementKind>(from->Kind())) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* to = static_cast<CLayerBackgroundElement*>(CopyAs(BackgroundElementPool(), from));
        if (to && to->settings)
            to->settings = new LayerBackgroundData(*to->settings);
        return to;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* to = static_cast<CLayerInstanceElement*>(CopyAs(InstanceElementPool(), from));
        if (to)
            to->instance = nullptr;
        return to;
    }
    case LAYER_ELEMENT_OLD_TILE_ARRAY: {
        auto* to = static_cast<CLayerOldTilemapElement*>(CopyAs(OldTilemapElementPool(), from));
        if (to) {
            // Nothing makes these from data; the copy starts empty.
            to->tileTable = nullptr;
            to->tileCount = 0;
            to->firstBlock = to->lastBlock = nullptr;
            to->blockCount = 0;
        }
        return to;
    }
    case LAYER_ELEMENT_SPRITE: return CopyAs(SpriteElementPool(), from);
    case LAYER_ELEMENT_TILEMAP: {
        auto* to = static_cast<CLayerTilemapElement*>(CopyAs(TilemapElementPool(), from));
        if (to && to->cells && !WAD_ContainsPointer(to->cells)) {
            const uint64_t bytes = 4ull * uint64_t(to->width) * uint64_t(to->height);
            auto* cells = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(bytes ? bytes : 4));
            if (cells)
                std::memcpy(cells, to->cells, bytes);
            to->cells = cells;
        }
        return to;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: return CopyAs(ParticleElementPool(), from);
    case LAYER_ELEMENT_TILE: return CopyAs(TileElementPool(), from);
    case LAYER_ELEMENT_SEQUENCE: return CopyAs(SequenceElementPool(), from);
    case LAYER_ELEMENT_TEXT: {
        auto* to = static_cast<CLayerTextElement*>(CopyAs(TextElementPool(), from));
        if (to && to->text && !WAD_ContainsPointer(to->text))
            to->text = CopyText(to->text);
        return to;
    }
    }
    return nullptr;
}

// Settings, views, code, layers with their elements and ids; the instance
// records are the source's own (share) or copies (own).
void CopyDefinition(CRoom* to, const CRoom* from, bool ownRecords)
{
    to->width = from->width;
    to->height = from->height;
    to->speed = from->speed;
    to->persistent = from->persistent;
    to->viewsEnabled = from->viewsEnabled;
    to->clearViewportBackground = from->clearViewportBackground;
    to->clearDisplayBuffer = from->clearDisplayBuffer;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i)
        to->views[i] = from->views[i];
    to->caption = from->caption ? CopyText(from->caption) : nullptr;
    to->creationCode = from->creationCode;
    to->creationCodeText = from->creationCodeText ? CopyText(from->creationCodeText) : nullptr;
    to->physics = from->physics;
    to->gravityX = from->gravityX;
    to->gravityY = from->gravityY;
    to->pixelsToMetres = from->pixelsToMetres;
    if (from->physicsWorld) {
        to->physicsWorld = new CPhysicsWorld(from->pixelsToMetres);
        to->physicsWorld->InitFrom(*from->physicsWorld);
        to->ownsPhysicsWorld = true;
    }
    to->definitionEntry = from->definitionEntry;
    to->definitionBase = from->definitionBase;
    to->creationOrder = from->creationOrder;
    if (const RoomInstanceDefinitions* list = from->instanceDefinitions) {
        if (!ownRecords) {
            // Shared: the copy must not free it.
            to->instanceDefinitions = const_cast<RoomInstanceDefinitions*>(list);
            to->sharesInstanceDefinitions = true;
        } else {
            const uint64_t n = uint64_t(list->count);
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
                to->instanceDefinitions = copy;
            }
        }
    }
    for (const CLayer* layer = from->firstLayer; layer; layer = layer->next) {
        CLayer* copy = Layer_Take();
        if (!copy)
            return;
        copy->id = layer->id;
        copy->depth = layer->depth;
        copy->xOffset = layer->xOffset;
        copy->yOffset = layer->yOffset;
        copy->hSpeed = layer->hSpeed;
        copy->vSpeed = layer->vSpeed;
        copy->visible = layer->visible;
        copy->managed = layer->managed;
        copy->kind = layer->kind;
        copy->effectEnabled = layer->effectEnabled;
        copy->effectEnabledRequested = layer->effectEnabledRequested;
        copy->shader = layer->shader;
        if (layer->name)
            copy->name = WAD_ContainsPointer(layer->name) ? layer->name : CopyText(layer->name);
        if (layer->fxInfo) {
            copy->fxInfo = new LayerFxInfo();
            copy->fxInfo->CopyFrom(*layer->fxInfo);
        }
        to->InsertLayer(copy);
        for (const CLayerElement* element = layer->elements.first; element; element = element->next)
            if (CLayerElement* e = CopyElement(element))
                to->LinkElement(copy, e, true);
    }
}

}  // namespace

void Room_FreeDefinitionTable()
{
    for (CRoom* room : s_table)
        delete room;
    s_table.clear();
    for (CRoom* room : s_retired)
        delete room;
    s_retired.clear();
    s_startDefinitions.clear();
}

bool Room_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* image, uint64_t imageSize, int32_t formatVersion,
                    float gameSpeed)
{
    WAD_SetImage(image, imageSize);
    const uint64_t base = image && body >= image ? uint64_t(body - image) : 0;
    if (!image || body < image || base > imageSize || length > imageSize - base) {
        Error_Report("Error on load\nchunk ROOM at offset %llu: the body lies outside the game data\n",
                     static_cast<unsigned long long>(base));
        return false;
    }
    if (length < 4) {
        Error_Report("Error on load\nchunk ROOM at offset %llu: body of %u bytes has no room count\n",
                     static_cast<unsigned long long>(base), length);
        return false;
    }
    const uint32_t count = Image_ReadU32(body);
    if (uint64_t(count) * 4 > length - 4 || count > INT32_MAX) {
        Error_Report("Error on load\nchunk ROOM at offset %llu: %u rooms need more than the body's %u bytes\n",
                     static_cast<unsigned long long>(base), count, length);
        return false;
    }
    Room_ClearNames();
    s_table.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Image_ReadU32(body + 4 + 4ull * i);
        if (entry == 0) {
            Room_AddEmptySlot();
            continue;
        }
        auto* room = new CRoom();
        s_table[i] = room;  // the table frees it if the entry is bad
        room->index = int32_t(i);
        if (!Room_LoadEntry(room, image, imageSize, entry, formatVersion, gameSpeed))
            return false;
        Room_AddName(room->name);
        Store(int32_t(i), room);
    }
    return true;
}

CRoom* Room_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_table.size() ? s_table[size_t(index)] : nullptr;
}

int32_t Room_CountLive()
{
    return int32_t(std::count_if(s_table.begin(), s_table.end(), [](const CRoom* r) { return r != nullptr; }));
}

void Room_CollectIds(std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < s_table.size(); ++i)
        if (s_table[i])
            ids.push_back(int32_t(i));
}

void CRoom::InitEmptyDefinition()
{
    speed = 30;
    ClearInstanceDefinitions();
    instanceDefinitions = nullptr;
    ownsDefinition = true;
}

int32_t Room_Add()
{
    const int32_t index = Room_GetCount();
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    if (Room_AddName(name) != index)
        return -1;
    auto* room = new CRoom();
    room->name = CopyText(name);
    room->InitEmptyDefinition();
    Store(index, room);
    return index;
}

int32_t Room_Duplicate(int32_t index)
{
    const CRoom* source = Room_Get(index);
    if (!source)
        return -1;
    const int32_t copy = Room_GetCount();
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", copy);
    if (Room_AddName(name) != copy)
        return -1;
    auto* room = new CRoom();
    room->name = CopyText(name);
    room->ownsDefinition = true;
    CopyDefinition(room, source, true);
    Store(copy, room);
    return copy;
}

bool Room_Assign(int32_t target, int32_t source)
{
    const CRoom* from = Room_Get(source);
    if (!Room_Get(target) || !from)
        return false;
    // The old definition stays alive: running rooms and scripts may still
    // point at it; it goes with the table.
    auto* room = new CRoom();
    room->name = CopyText(Room_GetName(target));
    CopyDefinition(room, from, false);
    s_retired.push_back(s_table[size_t(target)]);
    Store(target, room);
    return true;
}

void Room_ClearTable()
{
    // Before any chunk: a game whose rooms define no layers never reaches
    // the layer builder, yet places instances on layers.
    LayerPools_Init();
    Room_ClearNames();
    RoomOrder_Load(nullptr, 0);
    Draw_ResetGuiSize();
}

bool Room_ResolveAfterLoad() { return true; }

void Room_FreeTable()
{
    Room_SetCurrent(nullptr, -1);
    RoomArray_Free();
    Room_ClearNames();
    RoomOrder_Load(nullptr, 0);
}
