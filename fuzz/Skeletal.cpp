// The skeletal atlas and skeleton readers over any text: the input is an
// atlas text, a NUL byte and a skeleton JSON text. What loads is posed through
// every animation and measured, so bad indices would show.
#include "Shim/Skeletal/Skeletal.h"

#include <cstdint>
#include <cstring>
#include <string>

// The NUL splits the input, and each stage runs only if the one before gave it something to work
// on: no NUL means no skeleton, and no skeleton data means no posing. The disposal calls at the
// end run in either case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t atlasLength = nul ? size_t(static_cast<const char*>(nul) - text) : size;
    std::string error;
    spine::Atlas* atlas = spine::Atlas_Create(text, atlasLength, "", nullptr, &error);
    if (!nul) {
        spine::Atlas_Dispose(atlas);
        return 0;
    }
    spine::SkeletonJson* json = spine::SkeletonJson_Create(atlas);
    // The NUL itself is skipped: with 10 bytes and the NUL at 4, the JSON is the 5 bytes from
    // offset 5. A NUL in last place gives a length of 0.
    spine::SkeletonData* skeletonData =
        spine::SkeletonJson_ReadData(json, text + atlasLength + 1, size - atlasLength - 1);
    if (skeletonData) {
        spine::Skeleton* skeleton = spine::Skeleton_Create(skeletonData);
        spine::AnimationStateData* stateData = spine::AnimationStateData_Create(skeletonData);
        spine::AnimationState* state = spine::AnimationState_Create(stateData);
        spine::SkeletonBounds* bounds = spine::SkeletonBounds_Create();
        // Every skin is set once, and the last one stays on for the posing below.
        for (spine::Skin* skin : skeletonData->skins)
            skeleton->SetSkin(skin);
        for (const spine::Animation* animation : skeletonData->animations) {
            state->SetAnimation(0, animation, true);
            // Three steps of 0.4 advance each looping animation by 1.2 in all. World transforms
            // are computed after Apply because they derive from the pose it sets.
            for (int step = 0; step < 3; ++step) {
                state->Update(0.4f);
                state->Apply(*skeleton);
                skeleton->UpdateWorldTransform();
            }
        }
        bounds->Update(*skeleton, true);
        bounds->ContainsPoint(0, 0);
        bounds->IntersectsSegment(-10, -10, 10, 10);
        // Objects go in the reverse order of their creation, users before the data they were made
        // from, with the atlas last.
        spine::SkeletonBounds_Dispose(bounds);
        spine::AnimationState_Dispose(state);
        spine::AnimationStateData_Dispose(stateData);
        spine::Skeleton_Dispose(skeleton);
    }
    spine::SkeletonData_Dispose(skeletonData);
    spine::SkeletonJson_Dispose(json);
    spine::Atlas_Dispose(atlas);
    return 0;
}
