// Instances made at run time by the instance commands, and the state the
// room's sweep of destroyed instances consumes.
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"

int32_t g_InstancesMarkedDestroyed = 0;
bool g_ActiveListDirty = false;
bool g_DeactivatedListDirty = false;

namespace {

CInstance* MakeInstance(CRoom* room, int32_t objectIndex, float x, float y, int32_t layerId, float depth)
{
    auto* instance = new CInstance(x, y, Room_TakeInstanceId(), objectIndex, true);
    if (instance == nullptr)
        return nullptr;
    instance->i_layer = layerId;
    instance->i_depth = depth;
    room->AddInstance(instance);
    InstanceMap_Add(instance);
    room->PlaceInstanceOnLayer(instance);
    return instance;
}

}  // namespace

CInstance* CRoom::CreateInstanceAtDepth(int32_t objectIndex, float x, float y, int32_t depth)
{
    return MakeInstance(this, objectIndex, x, y, -1, static_cast<float>(depth));
}

CInstance* CRoom::CreateInstanceOnLayer(int32_t objectIndex, float x, float y, CLayer* layer)
{
    if (layer == nullptr)
        return nullptr;
    return MakeInstance(this, objectIndex, x, y, layer->id, static_cast<float>(layer->depth));
}
