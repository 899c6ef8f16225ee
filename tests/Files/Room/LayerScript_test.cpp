// A layer's collector handle: a struct stored as a layer's script value
// lives through collections while the layer holds it, and goes once the
// layer's contents are freed; the engine's own runners are roots.
#include "Files/Code/GC_TestFixture.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

namespace {

class LayerScriptGC : public GCTest {};

TEST_F(LayerScriptGC, AStoredStructLivesWhileTheLayerHoldsIt)
{
    CLayer* layer = Layer_Take();
    ASSERT_NE(layer, nullptr);
    ZRObjectBase* object = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
    RValue value;
    value.FromObject(object);
    layer->StoreScriptValue(&layer->beginScript, value);
    value = RValue::Real(0);
    ASSERT_NE(layer->scriptHandle, nullptr);

    // A number needs no handle; a second object reuses the first handle.
    CLayer* plain = Layer_Take();
    plain->StoreScriptValue(&plain->endScript, RValue::Real(7));
    EXPECT_EQ(plain->scriptHandle, nullptr);
    Layer_Return(plain);

    // The collection may move it to a lower slot (holes earlier tests left).
    GC_Collect(4);
    EXPECT_TRUE(Alive(object));
    EXPECT_EQ(layer->beginScript.obj, object);
    const int32_t slot = object->gcSlot;

    Layer_Return(layer);  // contents freed: handle detached, value released
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(slot), object);
}

// The layer-script and camera runners sit in no room list: they live
// through collections while a room exists and go once it is gone.
TEST_F(LayerScriptGC, EngineRunnersAreRootsWhileARoomExists)
{
    Room_InstallServices();
    CRoom room;
    Room_SetCurrent(&room, 0);
    ZRObjectBase* layerRunner = Layer_EnsureScriptRunner();
    CCameraManager::OnRoomStart();
    ZRObjectBase* cameraRunner = CCameraManager::ScriptRunner();
    ASSERT_NE(cameraRunner, nullptr);

    GC_Collect(4);
    EXPECT_TRUE(Alive(layerRunner));
    EXPECT_TRUE(Alive(cameraRunner));
    const int32_t layerSlot = layerRunner->gcSlot;
    const int32_t cameraSlot = cameraRunner->gcSlot;

    room.ResetRoomLayerElements();
    CCameraManager::OnRoomEnd();
    Room_SetCurrent(nullptr, -1);
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(layerSlot), layerRunner);
    EXPECT_NE(g_GCSlotTable.At(cameraSlot), cameraRunner);
}

}  // namespace
