// The UI-layer layout pass of one frame: one view layer of 100 boxes (ten
// rows of nine childless boxes under a root) and 200 sprite elements on its
// room layer, laid out as the frame does it: two views (pass 2, 640 x 480
// and 320 x 240) and the GUI pass (pass 4, which this layer skips).
//
// Against: the layout engine alone on the same tree (two layouts, each
// after the childless boxes are marked dirty as the pass does), and the
// ApplyLayout walk alone (two walks over a laid-out tree).
#include "Files/Code/Code_GC.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qf::uilayer;

struct Scene {
    CRoom room;
    CSprite sprite;
    CSprite* slots[1] = {&sprite};
    UILayer* layer = nullptr;
    std::vector<YGNodeRef> leaves;

    Scene()
    {
        GC_CreateRootContainer();
        LayerPools_Init();
        sprite.width = 16;
        sprite.height = 16;
        g_SpriteSlots = {slots, 1};
        Room_SetCurrentPointer(&room);
        YGNodeRef root = FlexPanel_CreateNode(nullptr);
        layer = new UILayer(root, UILAYER_KIND_VIEW);
        FlexPanel_SetNodeContainer(root, layer);
        YGNodeStyleSetFlexDirection(root, YGFlexDirectionColumn);
        UILayerList.push_back(layer);
        int32_t order = 10;
        for (int r = 0; r < 10; ++r) {
            YGNodeRef row = FlexPanel_CreateNode(nullptr);
            FlexPanel_SetNodeContainer(row, new UILayerFlexPanel(row, r % 2 == 0));
            YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
            YGNodeInsertChild(root, row, YGNodeGetChildCount(root));
            for (int c = 0; c < 9; ++c) {
                YGNodeRef leaf = FlexPanel_CreateNode(nullptr);
                auto* box = new UILayerFlexPanel(leaf, false);
                FlexPanel_SetNodeContainer(leaf, box);
                YGNodeStyleSetFlexGrow(leaf, 1);
                YGNodeInsertChild(row, leaf, YGNodeGetChildCount(row));
                leaves.push_back(leaf);
                const int n = (r * 9 + c) < 20 ? 3 : 2;  // 20 x 3 + 70 x 2 = 200
                for (int k = 0; k < n; ++k) {
                    GraphicElementData d;
                    d.order = order;
                    order += 10;
                    d.assetIndex = 0;
                    d.flex.anchor = k % 9;
                    d.flex.stretchWidth = k == 1;
                    d.flex.tileHorizontal = k == 2;
                    box->AppendElement(new UILayerSpriteGraphic(d));
                }
            }
        }
        UILayer_UpdateLayouts();
    }
};

Scene& TheScene()
{
    static Scene* s = new Scene();
    return *s;
}

void BM_UILayerFrame(benchmark::State& state)
{
    TheScene();
    for (auto _ : state) {
        UILayer_LayoutAllForTarget({0, 0, 640, 480}, 2);
        UILayer_LayoutAllForTarget({0, 0, 320, 240}, 2);
        UILayer_LayoutAllForTarget({0, 0, 640, 480}, 4);
    }
}
BENCHMARK(BM_UILayerFrame)->Unit(benchmark::kMicrosecond);

void BM_EngineLayoutOnly(benchmark::State& state)
{
    Scene& s = TheScene();
    YGNodeRef root = s.layer->GetFlexNode();
    for (auto _ : state) {
        for (float w : {640.0f, 320.0f}) {
            for (YGNodeRef leaf : s.leaves)
                YGNodeMarkDirty(leaf);
            FlexPanel_CalculateLayout(root, w, w * 0.75f, YGDirectionInherit);
        }
    }
}
BENCHMARK(BM_EngineLayoutOnly)->Unit(benchmark::kMicrosecond);

void BM_ApplyLayoutOnly(benchmark::State& state)
{
    Scene& s = TheScene();
    UILayer_LayoutAllForTarget({0, 0, 640, 480}, 2);
    const Rect box{0, 0, 640, 480};
    for (auto _ : state) {
        s.layer->ApplyLayout(box, box, false);
        s.layer->ApplyLayout(box, box, false);
    }
}
BENCHMARK(BM_ApplyLayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
