// The readers of what a game keeps in its save area: CSV files into grids,
// "hiscore.dat", a saved game's header and rooms block read over a running
// room, and its virtual-key block. The first byte picks the reader ('c',
// 'h', 'g', 'v'), the rest is the file's bytes.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Function/Function_Csv.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Platform/Platform_Thread.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Console_SetSink([](unsigned char, const char*) {});
    g_GCSettings.enabled = false;
    Object_Add("obj_a");
    Object_LinkAll();
    Highscore_Init();
    VirtualKey_CreateSlots();
    return true;
}

void Csv(const uint8_t* data, size_t size)
{
    auto* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy)
        return;
    if (size)
        std::memcpy(copy, data, size);
    copy[size] = 0;
    const int32_t index = Csv_LoadFromMemory(copy, static_cast<uint32_t>(size));
    std::free(copy);
    if (DsGridPool.Exists(index)) {
        delete DsGridPool.slots[index];
        DsGridPool.slots[index] = nullptr;
    }
}

void DropRooms()
{
    // Each room current while its instances leave, so they leave its layers.
    for (int32_t i = 0; i < RoomArray_Length(); ++i)
        if (CRoom* room = RoomArray_Get(i)) {
            Room_SetCurrent(room, i);
            room->DropActiveInstances(false);
            room->DropDeactivatedInstances(false);
        }
    Room_SetCurrent(nullptr, -1);
    RoomArray_Free();
    Room_FreePersistentInstances();
    InstanceMap_FreeAll();
}

// Over a running room of two instances, as a load in the frame finds it.
void SavedGame(const uint8_t* data, size_t size)
{
    RoomArray_SetLength(2);
    auto* room = new CRoom();
    RoomArray_Set(0, room);
    Room_SetCurrent(room, 0);
    for (int32_t k = 0; k < 2; ++k) {
        auto* i = new CInstance(float(k), 0.0f, 100001 + k, 0, true);
        InstanceMap_Add(i);
        room->AddInstance(i);
    }
    IBuffer buffer(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size && buffer.data)
        std::memcpy(buffer.data, data, size);
    buffer.usedSize = buffer.size;
    if (GameSave_ReadHeader(&buffer))
        GameSave_ReadRooms(&buffer, Run_CollectPersistentInstances);
    DropRooms();
}

// Checked, then applied when the check passes, as a load does.
void VirtualKeys(const uint8_t* data, size_t size)
{
    IBuffer buffer(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size && buffer.data)
        std::memcpy(buffer.data, data, size);
    buffer.usedSize = buffer.size;
    if (!VirtualKey_LoadState(&buffer, false))
        return;
    buffer.Seek(0, 0);
    VirtualKey_LoadState(&buffer, true);
    VirtualKey_Update();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size < 1)
        return 0;
    switch (data[0]) {
    case 'c':
        Csv(data + 1, size - 1);
        break;
    case 'h':
        Highscore_LoadFromBytes(data + 1, static_cast<uint32_t>(size - 1));
        break;
    case 'g':
        SavedGame(data + 1, size - 1);
        break;
    case 'v':
        VirtualKeys(data + 1, size - 1);
        break;
    default:
        break;
    }
    return 0;
}
