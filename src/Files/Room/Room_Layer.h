// Room layers as far as instances reach them: id, name, depth, whether the
// runtime made it for a depth (runtime-managed) and the ids of the
// instances placed on it; the layer built-ins' registration. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

struct CLayer {
    CLayer(int32_t layerId, const char* layerName, int32_t layerDepth, bool managed);
    ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    int32_t id;
    char* name;  // memory-manager copy, owned; null for none
    int32_t depth;
    bool runtimeManaged;
    std::vector<int32_t> instanceIds;  // the instance elements, in placement order
};

void Layer_RegisterBuiltins();
// Frees the layers queued for deletion (recorded until layers are freed
// late).
void Layer_FreePending();
