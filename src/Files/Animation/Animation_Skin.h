// A script-made skin: a collected object (kind 23) holding a runtime skin.
// Every skeleton instance that uses it raises its use count; while that is
// above 0 it sits in the collector's root container, so it outlives every
// skeleton showing it.
#pragma once

#include "Files/Code/Code_Object.h"

namespace spine {
struct Skin;
}

class CSkeletonSkin : public ZRObjectBase {
public:
    // Takes the skin; owns starts set, use count 0.
    explicit CSkeletonSkin(spine::Skin* skin);
    ~CSkeletonSkin() override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;
    // The base steps, then the skin is disposed when owned.
    void PreFree() override;

    spine::Skin* skin = nullptr;
    bool owns = true;
    int32_t useCount = 0;
};

// The skin object a value holds, or null.
CSkeletonSkin* SkeletonSkin_FromObject(ZRObjectBase* object);
