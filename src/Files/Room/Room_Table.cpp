// The room table: one definition per room index beside the names, filled
// from the ROOM chunk and by room_add, room_duplicate and room_assign. The
// room start copies a definition into its running room (CRoom::CopyRoom).
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Graphics/Graphics_Camera.h"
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
std::vector<CRoom*> s_retired;  // definitions that room_assign replaced

bool Store(int32_t index, CRoom* room)
{
    if (index < 0)
        return false;
    if (s_table.size() <= size_t(index))
        s_table.resize(size_t(index) + 1, nullptr);
    s_table[size_t(index)] = room;
    room->index = index;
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

}  // namespace

void Room_FreeDefinitionTable()
{
    for (CRoom* room : s_table)
        delete room;
    s_table.clear();
    for (CRoom* room : s_retired)
        delete room;
    s_retired.clear();
}

bool Room_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* image, uint64_t imageSize, int32_t formatVersion,
                    float gameSpeed)
{
    WAD_SetImage(image, imageSize);
    const uint64_t base = image && body >= image ? uint64_t(body - image) : 0;
    const ChunkReader chunk{"ROOM", image, imageSize};
    if (!image || body < image || base > imageSize || length > imageSize - base)
        return chunk.Fail(base, "the body lies outside the game data");
    if (length < 4)
        return chunk.Fail(base, "body of %u bytes has no room count", length);
    const uint32_t count = Image_ReadU32(body);
    if (uint64_t(count) * 4 > length - 4 || count > INT32_MAX)
        return chunk.Fail(base, "%u rooms need more than the body's %u bytes", count, length);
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
    // The view cameras stay below every camera made later.
    CCameraManager::SetFirstFree(CCameraManager::LastFound());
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

int32_t Room_AddDefinition(const char* name, CRoom* room)
{
    const int32_t index = Room_GetCount();
    if (!room || Room_AddName(name) != index)
        return -1;
    if (!room->name)
        room->name = CopyText(name ? name : "");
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
    room->CopyRoom(source, false, false);
    // The copy's cameras are its definition's: they outlive room ends.
    for (const CRoomView& view : room->views)
        if (CCamera* camera = CCameraManager::GetCamera(view.cameraId))
            camera->roomOwned = false;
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
    // No live instances: the copy is a definition, not a running room.
    room->CopyRoom(from, false, false);
    for (const CRoomView& view : room->views)
        if (CCamera* camera = CCameraManager::GetCamera(view.cameraId))
            camera->roomOwned = false;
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
    Room_SetFirstRoomStarted(false);
    Graphics_ResetGuiSize();
}

bool Room_ResolveAfterLoad() { return true; }

void Room_FreeTable()
{
    Room_SetCurrent(nullptr, -1);
    RoomArray_Free();
    Room_ClearNames();
    RoomOrder_Load(nullptr, 0);
}
