#include "Files/Room/Room_Layer.h"

#include "Files/Base/Base_CallLog.h"
#include "Platform/MemoryManager.h"

#include <cstring>

CLayer::CLayer(int32_t layerId, const char* layerName, int32_t layerDepth, bool managed)
    : id(layerId), name(nullptr), depth(layerDepth), runtimeManaged(managed)
{
    if (layerName) {
        const size_t length = std::strlen(layerName);
        name = static_cast<char*>(MEM_ALLOC(length + 1));
        if (name)
            std::memcpy(name, layerName, length + 1);
    }
}

CLayer::~CLayer()
{
    if (name)
        MEM_FREE(name);
}

void Layer_RegisterBuiltins()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Layer_FreePending() { CallLog_Record("Layer_FreePending"); }
