// Skeletal sprites on the recording device (recording off), a rig of 30
// bones (a root and three chains of 29 more) and 20 region slots:
// - BM_DrawSkeleton: the posed skeleton 100 times into the vertex batch (6
//   vertices a slot) and one submission, against BM_PlainSkeletonLoop, the
//   same 2 x 3 bone transforms and instance turn writing the same vertices
//   into a plain array;
// - BM_SkeletonUpdate: CSkeletonInstance::Update stepping one frame a call
//   (pose, world transform and both bounds), against BM_RuntimeApply, the
//   stand-in's own state update, apply and world transform alone.
// Warm-up: one draw and one update before timing. Each timed iteration is
// 100 draws or one update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Animation/Animation_Draw.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Shim/Skeletal/Skeletal.h"

namespace {

// Builds a small skeletal rig from generated JSON and atlas text, then times posing and drawing it
// against loops that do less or work by hand. RigJson supplies the text, Rig starts the null
// device and loads it, and TheRig hands the one loaded rig to each benchmark. A benchmark makes
// its own CSkeletonInstance on the shared data, so no pose carries over from one to the next. Init
// has to come before the first Update or state step, and the pose has to be set before vertices
// are taken from it.
constexpr int kBones = 30, kSlots = 20;
constexpr int kDraws = 100;  // skeletons a frame, one batch submission after them

// Bone i hangs on bone i - 3, and b1 to b3 hang on the root, so b4 follows b1 and b28 ends that
// chain. Slot i names bone i + 5, the last being b24, so kSlots + 4 has to stay below kBones or a
// slot would name a bone that isn't there.
std::string RigJson()
{
    std::string j = R"({"bones": [{"name": "b0"})";
    for (int i = 1; i < kBones; ++i) {
        const int parent = i <= 3 ? 0 : i - 3;
        j += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(parent) +
             R"(", "x": 6, "rotation": )" + std::to_string(i * 7) + "}";
    }
    j += R"(], "slots": [)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? ", " : "") + R"({"name": "s)" + std::to_string(i) + R"(", "bone": "b)" +
             std::to_string(i + 5) + R"(", "attachment": "r"})";
    // The attachment name r is also the region name in the atlas text that Rig writes; the two
    // have to stay in step.
    j += R"(], "skins": [{"name": "default", "attachments": {)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? ", " : "") + R"("s)" + std::to_string(i) + R"(": {"r": {"width": 8, "height": 8}})";
    j += R"(}}], "animations": {"wave": {"bones": {)";
    // The root has no timeline. The other 29 bones turn from 0 to 40 degrees over one second, so
    // the pose differs from frame to frame.
    for (int i = 1; i < kBones; ++i)
        j += std::string(i > 1 ? ", " : "") + R"("b)" + std::to_string(i) +
             R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 40}]})";
    j += "}}}}";
    return j;
}

struct Rig {
    TexturePageEntry entry{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0};
    CSkeletonSpriteData data;
    CSprite sprite;
    Rig()
    {
        // The backend is chosen before GR_Init creates the device, and the device exists before
        // the page texture is made on it.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 320, 240, 0);
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        Animation_Init();
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        entry.texturePage = int16_t(Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0));
        const std::string json = RigJson();
        const std::string atlas = "page rig.png 64 64\nregion r 0 0 8 8\n";
        std::vector<uint8_t> texts(json.begin(), json.end());
        texts.insert(texts.end(), atlas.begin(), atlas.end());
        // The two texts lie back to back in one buffer, but each is scrambled from its own start,
        // matching the two separate sizes given to the loader. One pass over the whole buffer
        // would treat the atlas as a continuation of the JSON.
        Skeleton_Scramble(texts.data(), json.size());
        Skeleton_Scramble(texts.data() + json.size(), atlas.size());
        const SkeletonPageSource page{&entry, 64, 64};
        data.LoadFromGameFile(texts.data(), uint32_t(json.size()), uint32_t(atlas.size()), &page, 1);
        sprite.speed = 60;
        spine::SetYDown(true);
    }
};

Rig& TheRig()
{
    // Built on the first call and kept to the end of the run, so the addresses of data and sprite
    // that the instances are given stay valid.
    static Rig rig;
    return rig;
}

void BM_DrawSkeleton(benchmark::State& state)
{
    Rig& rig = TheRig();
    CSkeletonInstance inst;
    inst.Init(&rig.data);
    inst.Update(10, 1, 1, 30, nullptr, &rig.sprite);
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    Skeleton_DrawSkeleton(rig.data, *inst.skeleton, 100, 100, 0xFFFFFF, 1, 30);
    // One draw has to allocate 20 x 6 = 120 vertices. With any other count the timing would no
    // longer be comparable with the plain loop, so the benchmark reports an error.
    if (GR_GetDeviceCounters().verticesAllocated - before != kSlots * 6) {
        state.SkipWithError("the rig drew the wrong number of vertices");
        return;
    }
    for (auto _ : state) {
        for (int d = 0; d < kDraws; ++d)
            Skeleton_DrawSkeleton(rig.data, *inst.skeleton, 100, 100, 0xFFFFFF, 1, 30);
        // Submits the 100 x 120 = 12,000 vertices gathered above, then closes the frame so that
        // the next iteration starts on a new one.
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kDraws * kSlots);
}
BENCHMARK(BM_DrawSkeleton)->Unit(benchmark::kMicrosecond);

// The same transforms and vertices, by hand into an array.
void BM_PlainSkeletonLoop(benchmark::State& state)
{
    Rig& rig = TheRig();
    CSkeletonInstance inst;
    inst.Init(&rig.data);
    inst.Update(10, 1, 1, 30, nullptr, &rig.sprite);
    std::vector<VertexTextured> out(size_t(kDraws) * kSlots * 6);
    // The angle is negated because y grows downward: for 30 degrees the point (1, 0) goes to about
    // (0.87, -0.5), which is up on the screen.
    const float rot = -30 * 3.1415927f / 180.0f, cs = std::cos(rot), sn = std::sin(rot);
    // Two triangles sharing the diagonal from corner 0 to corner 2, which turns four transformed
    // corners into six vertices.
    static const int kQuad[6] = {0, 1, 2, 2, 3, 0};
    for (auto _ : state) {
        size_t at = 0;
        for (int d = 0; d < kDraws; ++d)
        for (const spine::Slot* slot : inst.skeleton->drawOrder) {
            // The cast is unchecked. It holds because RigJson gives every slot a region; another
            // kind of attachment in the rig would be misread here.
            const auto* r = static_cast<const spine::RegionAttachment*>(slot->attachment);
            const spine::Bone& b = *slot->bone;
            float v[8];
            for (int k = 0; k < 4; ++k) {
                const float ox = r->offset[k * 2], oy = r->offset[k * 2 + 1];
                v[k * 2] = ox * b.a + oy * b.b + b.worldX;
                v[k * 2 + 1] = ox * b.c + oy * b.d + b.worldY;
            }
            const uint32_t colour = 0xFFFFFFFFu;
            for (int k : kQuad) {
                const float vx = v[k * 2], vy = v[k * 2 + 1];
                out[at++] = {r->uvs[k * 2], r->uvs[k * 2 + 1], colour, cs * vx - sn * vy + 100, sn * vx + cs * vy + 100,
                             0};
            }
        }
        // Nothing reads the array, so these two calls keep the compiler from dropping the writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDraws * kSlots);
}
BENCHMARK(BM_PlainSkeletonLoop)->Unit(benchmark::kMicrosecond);

void BM_SkeletonUpdate(benchmark::State& state)
{
    Rig& rig = TheRig();
    CSkeletonInstance inst;
    inst.Init(&rig.data);
    float frame = 0;
    inst.Update(frame, 1, 1, 0, nullptr, &rig.sprite);
    for (auto _ : state) {
        // Runs up to 58 and wraps to 0, so the frame stays below the sprite's speed of 60 and the
        // pose changes on each call.
        frame = frame >= 58 ? 0 : frame + 1;
        benchmark::DoNotOptimize(inst.Update(frame, 1, 1, 0, nullptr, &rig.sprite));
    }
}
BENCHMARK(BM_SkeletonUpdate)->Unit(benchmark::kMicrosecond);

// The stand-in alone: one frame's step, apply and world transform.
void BM_RuntimeApply(benchmark::State& state)
{
    Rig& rig = TheRig();
    CSkeletonInstance inst;
    inst.Init(&rig.data);
    for (auto _ : state) {
        // The state steps by a fixed sixtieth of a second. Apply has to follow it to write the
        // bones' local pose, and the world transform comes last because it reads that pose.
        inst.state->Update(1.0f / 60);
        inst.state->Apply(*inst.skeleton);
        inst.skeleton->UpdateWorldTransform();
        benchmark::DoNotOptimize(inst.skeleton->bones.data());
    }
}
BENCHMARK(BM_RuntimeApply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
