// room_get_info's tile decoding over any bytes: the first two bytes are the
// tilemap's width and height in cells (both 255: a size no array holds),
// the rest the packed cell data. The array always has width x height int64
// cells and nothing is read past the bytes given.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_ResourceRoom.h"
#include "Platform/Platform_Thread.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        // The collector on, on this thread: each input's array is freed
        // before the next.
        Thread_SetMain();
        g_GCActive = true;
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        for (int32_t g = 0; g < GC_GENERATIONS; ++g)
            g_GCGenerations[g].generationNumber = g;
        g_pGlobalObject = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        g_GCGenerations[GC_GENERATIONS - 1].Remember(g_pGlobalObject);
        GC_CreateRootContainer();
        return true;
    }();
    (void)setup;
    if (size < 2 || size > (1u << 20))
        return 0;
    int64_t width = data[0], height = data[1];
    if (width == 255 && height == 255)
        width = height = int64_t(1) << 20;
    // A copy of exactly the data, so that reading past it is caught.
    std::vector<uint8_t> packed(data + 2, data + size);
    packed.push_back(0);
    RValue tiles;
    RoomInfo_MakeTiles(&tiles, packed.data(), packed.size() - 1, nullptr, width, height, "rm_fuzz", "Tiles");
    const int64_t cells = width * height > INT32_MAX ? 0 : width * height;
    if ((tiles.kind & KIND_MASK) != VALUE_ARRAY || tiles.arr->length != cells)
        __builtin_trap();
    for (int32_t i = 0; i < tiles.arr->length; ++i)
        if ((tiles.arr->items[i].kind & KIND_MASK) != VALUE_INT64 || uint64_t(tiles.arr->items[i].v64) > UINT32_MAX)
            __builtin_trap();
    tiles = RValue::Undefined();
    GC_CollectFull();
    return 0;
}
