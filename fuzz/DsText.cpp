// The readers of texts that games keep in files and ini entries: the hex
// text forms of the containers (compact map form included), the JSON readers,
// the zlib stream inflater and the secure map load. The first byte picks the
// reader, the rest is its text (or, for the inflater and the secure load,
// the bytes). The secure load reads 'B' from a buffer as given; 'S' puts
// this machine's tag before the bytes, so that the decoding behind the tag
// is reached.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A collector with a global object and a root container, so that the
// structs and arrays the JSON reader makes are collected again.
bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Console_SetSink([](unsigned char, const char*) {});
    GC_ClearGenerations();
    g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
    g_GCActive = true;
    g_GCNewObjectGeneration = 4;
    ZRObjectBase* global = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
    g_GCGenerations[4].Remember(global);
    g_pGlobalObject = global;
    GC_CreateRootContainer();
    g_GCNewObjectGeneration = 0;
    return true;
}

template <typename T>
void ReadAndWrite(T& container, const char* text, bool legacy)
{
    if (container.ReadText(text, legacy))
        MemoryManager_Free(container.WriteText());
}

void SecureLoad(const uint8_t* bytes, size_t size, bool tagged)
{
    std::string all;
    if (tagged) {
        char* tag = DsMap_MachineTag();
        all.assign(tag, 80);
        MemoryManager_Free(tag);
    }
    all.append(reinterpret_cast<const char*>(bytes), size);
    const int32_t index = Buffer_Create(int32_t(all.size()), BUFFER_GROW, 1);
    if (index < 0)
        return;
    IBuffer* buffer = Buffer_Get(index);
    buffer->WriteBytes(all.data(), 1, int32_t(all.size()));
    buffer->Seek(0, 0);
    RValue arg = RValue::Real(index);
    RValue result;
    F_ds_map_secure_load_buffer(result, nullptr, nullptr, 1, &arg);
    Buffer_Free(index);
    DS_FreeAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    static int inputs = 0;
    (void)ready;
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0]) {
    case 'l':
    case 'L': {
        CDS_List list;
        ReadAndWrite(list, text.c_str(), data[0] == 'L');
        break;
    }
    case 'q': {
        CDS_Queue queue;
        ReadAndWrite(queue, text.c_str(), false);
        break;
    }
    case 's': {
        CDS_Stack stack;
        ReadAndWrite(stack, text.c_str(), false);
        break;
    }
    case 'p': {
        CDS_Priority priority;
        ReadAndWrite(priority, text.c_str(), false);
        break;
    }
    case 'g': {
        CDS_Grid grid;
        ReadAndWrite(grid, text.c_str(), false);
        break;
    }
    case 'm': {
        CDS_Map map;
        if (map.ReadText(text.c_str()))
            MemoryManager_Free(map.WriteText());
        break;
    }
    case 'B':
    case 'S': SecureLoad(data + 1, size - 1, data[0] == 'S'); break;
    case 'z': {
        // The stream owns a copy, so a read past it is caught.
        ByteStream source(int64_t(size - 1));
        source.WriteBytes(data + 1, int32_t(size - 1));
        source.Seek(0, 0);
        delete ZDecompressStream(&source);
        break;
    }
    default: {
        RValue value;
        if (JSON_Parse(&value, text.c_str())) {
            json_object* tree = JSON_FromValue(nullptr, &value);
            json_object_put(tree);
        }
        value.FreeValue();
        value.kind = VALUE_UNDEFINED;
        RValue arg;
        Value_InitString(&arg, text.c_str());
        RValue result;
        F_JsonDecode(result, nullptr, nullptr, 1, &arg);
        RValue encode[1] = {result};
        RValue encoded;
        F_JsonEncode(encoded, nullptr, nullptr, 1, encode);
        JSON_TextToDsMap(text.c_str(), -1);
        DS_FreeAll();
        break;
    }
    }
    if (++inputs % 1024 == 0)
        GC_Collect(4);
    return 0;
}
