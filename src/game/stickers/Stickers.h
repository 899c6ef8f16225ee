// Stickers: the decal library. Sprite frames stamped as persistent decals
// into vertex-buffer batches, one per texture page, held by the regions of
// a grid of the room; a shared sprite frame cache and batch recycler.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
namespace buffer {
QFL_SCRIPT(__HardReset)
QFL_SCRIPT(__TryUpdate)
QFL_SCRIPT(__Cleanup)
QFL_SCRIPT(__Destroy)
QFL_SCRIPT(__Draw)
}  // namespace buffer
namespace region {
#define QFL_REGION_METHOD(name, position) QFL_SCRIPT(name)
#include "stickers/__StickersRegionClass_Methods.inc"
#undef QFL_REGION_METHOD
}  // namespace region
namespace cache {
QFL_SCRIPT(GetUVs)
}  // namespace cache
namespace imagedata {
QFL_SCRIPT(Export_Struct1)
QFL_SCRIPT(Export)
QFL_SCRIPT(__UpdateSprite)
QFL_SCRIPT(Update)
QFL_SCRIPT(Remove)
QFL_SCRIPT(DebugDraw)
}  // namespace imagedata
namespace layer {
#define QFL_LAYER_METHOD(name, position) QFL_SCRIPT(name)
#include "stickers/Stickers_Methods.inc"
#undef QFL_LAYER_METHOD
QFL_SCRIPT(VBufferCount_Each)
QFL_SCRIPT(VBufferCount_Struct69)
QFL_SCRIPT(ByteSize_Batch)
QFL_SCRIPT(ByteSize_Region)
QFL_SCRIPT(ByteSize_Struct70)
QFL_SCRIPT(Clear_Each)
QFL_SCRIPT(Sort_Struct71)
QFL_SCRIPT(Sort_Compare)
QFL_SCRIPT(Export_Struct73)
QFL_SCRIPT(Export_Search)
QFL_SCRIPT(ImageData_Compare)
QFL_SCRIPT(Import_Struct72)
QFL_SCRIPT(Import_Sprite)
QFL_SCRIPT(Import_Present)
QFL_SCRIPT(Export_Textures)
QFL_SCRIPT(Export_Struct74)
}  // namespace layer
#define QFL_STICKERS(id, kind, name, function) QFL_SCRIPT_##kind(function)
#define QFL_SCRIPT_GlobalScript(function) QFL_SCRIPT(function)
#define QFL_SCRIPT_Script(function) QFL_SCRIPT(function)
#define QFL_SCRIPT_Constructor(function) QFL_SCRIPT(function)
#define QFL_SCRIPT_Method(function)
#include "stickers/Stickers_Frames.inc"
#undef QFL_SCRIPT_GlobalScript
#undef QFL_SCRIPT_Script
#undef QFL_SCRIPT_Constructor
#undef QFL_SCRIPT_Method
#undef QFL_STICKERS
QFL_SCRIPT(VFormat_MakeFormat)
QFL_SCRIPT(ClearRecycling_Each)
QFL_SCRIPT(RecyclingByteSize_Each)
#undef QFL_SCRIPT

namespace stickers {
// Every frame name of the library in code order (the manifest's entries).
enum FrameId : int {
#define QFL_STICKERS(id, kind, name, function) kFrame_##id,
#include "stickers/Stickers_Frames.inc"
#undef QFL_STICKERS
    kFrameCount
};
namespace detail {
inline constexpr const char* kFrameNames[] = {
#define QFL_STICKERS(id, kind, name, function) name,
#include "stickers/Stickers_Frames.inc"
#undef QFL_STICKERS
};
static_assert(sizeof(kFrameNames) / sizeof(kFrameNames[0]) == kFrameCount);
}  // namespace detail
inline const char* FrameName(int id) { return id >= 0 && id < kFrameCount ? detail::kFrameNames[id] : nullptr; }
}  // namespace stickers

}  // namespace qfl
