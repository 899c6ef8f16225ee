// A sequence element of 1,000 sprite tracks, each with its evaluated node
// at its own place, against 1,000 direct CSprite::DrawExt calls at the same
// places, on the recording device with recording off.
#include "Files/Draw/Draw_Sequence.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times the drawing of one sequence element's ready-made evaluation nodes against plain sprite
// calls. A single Scene, built on first use, holds the sprite, the sequence and the positions, and
// both benchmarks read it. Its constructor links one node per track and hands the first to the
// instance as its evaluation root, so no evaluation pass is run before drawing. Both loops end an
// iteration with a vertex flush, which keeps the batched work inside the timing.
constexpr int32_t kTracks = 1000;

// The sprite points to frames and frames points to entry, so a Scene has to stay at one address
// for as long as the sprite is drawn.
struct Scene {
    TexturePageEntry entry{};
    TexturePageEntry* frames[1] = {};
    CSprite* sprite = nullptr;
    CSequence* sequence = nullptr;
    CSequenceInstance* instance = nullptr;
    CLayerSequenceElement element;
    float x[kTracks], y[kTracks];

    Scene()
    {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        GR_Init(nullptr, 1920, 1080, 0);
        ShimD3D11Null_SetRecording(false);
        Draw_ApplySurfaceCamera(0, 0, 1920, 1080, 0);
        g_MainFrameClock.SetFps(60.0);
        std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
        const int32_t page = Texture_CreateFromPixels(16, 16, pixels.data(), 16 * 16 * 4, 6, 0);
        entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
        frames[0] = &entry;
        const int32_t index = Sprite_AddEmpty("spr_bench");
        sprite = Sprite_Get(index);
        sprite->width = sprite->height = 16;
        sprite->frameCount = 1;
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 1;
        sprite->boundingRadius = 12;

        sequence = SequenceManager::CreateSequence();
        sequence->length = 60.0f;
        TrackEvalNode* previous = nullptr;
        for (int32_t i = 0; i < kTracks; ++i) {
            // Places form a grid 100 columns wide: track 257 gets x = 57 * 19 = 1083 and y = 2 *
            // 100 = 200. The last column starts at 1881 and the last row at 900, both inside the
            // 1920 by 1080 cull rectangle.
            x[i] = float(i % 100) * 19.0f;
            y[i] = float(i / 100) * 100.0f;
            CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
            auto* key = new CGraphicTrackKey();
            key->spriteIndex = index;
            key->channel = 0;
            KeyframeChannelMap channels(1);
            channels.Insert(0, key);
            track->GetKeyframeStore()->AddKeyframe(0.0f, 60.0f, false, false, channels);
            Sequence_AttachTrackToParent(sequence, track, true);
            auto* node = new TrackEvalNode();
            node->track = track;
            Matrix44 m;
            Matrix_BuildIdentity(&m);
            // Elements 12 and 13 hold the x and y translation; the rest stays identity.
            m.m[12] = x[i];
            m.m[13] = y[i];
            std::memcpy(node->values.matrix, m.m, sizeof m.m);
            if (previous)
                previous->next = node;
            previous = node;
            // The sequence index has to be set before the start, which gives the element its
            // instance id. Only the first node is stored as root; later ones are reached through
            // next.
            if (i == 0) {
                element.sequence = sequence->index;
                SequenceInstance_StartElement(&element);
                instance = SequenceManager::GetInstance(element.sequenceInstanceId);
                instance->started = true;
                instance->evalRoot = node;
            }
        }
        element.changedFlags = 0;
        // Frame 10 lies within the keyframes, which run from 0 to 60, and equal positions mean the
        // head has not moved.
        instance->headPosition = instance->lastHeadPosition = 10.0f;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_SequenceOf1000SpriteTracks(benchmark::State& state)
{
    Scene& s = TheScene();
    const GRCullRect cull{0, 0, 1920, 1080};
    for (auto _ : state) {
        Draw_SequenceElement(cull, nullptr, &s.element);
        VertexBuilder_Flush();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_SequenceOf1000SpriteTracks);

void BM_Direct1000DrawExt(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        for (int32_t i = 0; i < kTracks; ++i)
            s.sprite->DrawExt(0.0f, s.x[i], s.y[i], 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        VertexBuilder_Flush();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_Direct1000DrawExt);

}  // namespace

BENCHMARK_MAIN();
