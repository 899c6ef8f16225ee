// Our stand-in for the skeletal-animation kit: the subset of its API that the
// engine's skeletal sprites call. Plain data, single-threaded per skeleton;
// skeleton data and atlases are shared read-only once loaded.
//
// ---- Atlas text (one record a line, fields split by blanks or tabs) ----
//   page <image-path> <width> <height> [pma]
//   region <name> <x> <y> <width> <height> [rotate]
// A region belongs to the page above it. "pma" marks the page image as
// holding premultiplied alpha; the atlas is premultiplied when its first page
// says so (Atlas::premultiplied), which is where the sprite loader takes its
// flag from. Blank lines and lines starting with '#' are skipped. The image
// path is read relative to the folder given to the parser. Limits: 256 pages,
// 65536 regions, sides 1..16384, names up to 255 bytes.
//
// ---- Skeleton JSON ----
// {
//   "skeleton": { "width": W, "height": H },                      (optional)
//   "bones": [ { "name", "parent", "length", "x", "y", "rotation",
//                "scaleX", "scaleY", "shearX", "shearY",
//                "transform": "normal" | "onlyTranslation" |
//                  "noRotationOrReflection" | "noScale" |
//                  "noScaleOrReflection" } ],
//   "slots": [ { "name", "bone", "attachment", "color": "RRGGBBAA",
//                "dark": "RRGGBB", "blend": "normal" | "additive" |
//                  "multiply" | "screen" } ],
//   "skins": [ { "name", "attachments": { slot: { name: {
//                "type": "region" | "boundingbox" | "mesh" | "clipping",
//                "path", "x", "y", "rotation", "scaleX", "scaleY",
//                "width", "height", "color",            (region)
//                "vertices": [x, y, ...],               (boundingbox, mesh, clipping)
//                "uvs": [u, v, ...], "triangles": [i, ...],   (mesh)
//                "end": slot name } } } } ],             (clipping)
//   "events": { name: { "int", "float", "string" } },
//   "animations": { name: {
//       "bones": { bone: { "rotate": [ { "time", "angle" } ],
//                          "translate" | "scale" | "shear": [ { "time", "x", "y" } ] } },
//       "slots": { slot: { "attachment": [ { "time", "name" } ],   (name null hides)
//                          "color": [ { "time", "color" } ] } },
//       "events": [ { "time", "name", "int", "float", "string" } ] } }
// }
// Every field but the names is optional, with the kit's defaults (scales 1,
// colours white, dark colour absent). A bone's parent must come before it;
// the first bone is the root. Timelines interpolate linearly between keys in
// ascending time. Limits: 4096 bones, slots and skins, 1024 animations and
// events, 65536 vertices per attachment, 65536 keys per timeline; indices of
// triangles must name vertices. Any breach fails the load with an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spine {

// ---- Memory: every object of this library comes through these ----
using AllocFn = void* (*)(size_t size);
using FreeFn = void (*)(void* memory);
// Null restores malloc and free.
void SetAllocator(AllocFn alloc, FreeFn release);
void* Alloc(size_t size);
void Free(void* memory);

struct Object {
    static void* operator new(size_t size) { return Alloc(size); }
    static void operator delete(void* memory) { Free(memory); }
};

constexpr float kEpsilon = 0.00001f;

// ---- Set-up ----
// The y axis points down when set (the engine's screen space).
void SetYDown(bool down);
bool YDown();

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

// ---- Atlas ----
struct Atlas;
struct AtlasPage : Object {
    std::string name;
    int32_t width = 0, height = 0;
    bool pma = false;
    void* rendererObject = nullptr;  // the engine's page texture record
    Atlas* atlas = nullptr;
};
struct AtlasRegion : Object {
    std::string name;
    AtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};
struct Atlas : Object {
    std::vector<AtlasPage*> pages;
    std::vector<AtlasRegion*> regions;
    void* rendererObject = nullptr;  // owner object given to the parser
    bool premultiplied = false;
    ~Atlas();
    AtlasRegion* FindRegion(const std::string& name) const;
};
// The page-texture hooks, supplied by the engine. Create is called once per
// page while parsing, with folder + image path; Dispose once per page while
// the atlas is disposed.
using CreateTextureFn = void (*)(AtlasPage* page, const char* path);
using DisposeTextureFn = void (*)(AtlasPage* page);
void SetTextureHooks(CreateTextureFn create, DisposeTextureFn dispose);
// Null and an error text on bad input.
Atlas* Atlas_Create(const char* text, size_t length, const char* folder, void* rendererObject, std::string* error);
void Atlas_Dispose(Atlas* atlas);
AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name);
AtlasRegion* AtlasRegion_Create(AtlasPage* page, const char* name, int32_t x, int32_t y, int32_t width,
                                int32_t height);

// ---- Skeleton data ----
enum class TransformMode : int32_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class BlendMode : int32_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };
enum class AttachmentType : int32_t { Region = 0, BoundingBox = 1, Mesh = 2, Clipping = 6 };

struct BoneData : Object {
    int32_t index = 0;
    std::string name;
    BoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    TransformMode transformMode = TransformMode::Normal;
};
struct SlotData : Object {
    int32_t index = 0;
    std::string name;
    BoneData* bone = nullptr;
    std::string attachmentName;  // setup attachment, empty for none
    Color color;
    bool hasDark = false;
    Color dark{0, 0, 0, 1};
    BlendMode blendMode = BlendMode::Normal;
};

struct Attachment : Object {
    AttachmentType type;
    std::string name;
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
};
struct RegionAttachment : Attachment {
    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    AtlasRegion* region = nullptr;
    void* rendererObject = nullptr;  // the region's page
    float offset[8] = {};            // corners in bone space: BL, TL, TR, BR
    float uvs[8] = {};
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    // Recomputes offset and uvs from the fields and the region.
    void UpdateOffset();
    void SetRegion(AtlasRegion* r);
    // Four (x, y) corners in world space.
    void ComputeWorldVertices(const struct Bone& bone, float* out, int32_t offset, int32_t stride) const;
};
struct VertexAttachment : Attachment {
    std::vector<float> vertices;  // x, y pairs in bone space
    using Attachment::Attachment;
    int32_t VertexCount() const { return int32_t(vertices.size() / 2); }
    // World (x, y) pairs of all vertices, through the slot's bone.
    void ComputeWorldVertices(const struct Slot& slot, float* out) const;
};
struct BoundingBoxAttachment : VertexAttachment {
    BoundingBoxAttachment() : VertexAttachment(AttachmentType::BoundingBox) {}
};
struct MeshAttachment : VertexAttachment {
    std::string path;
    std::vector<float> regionUVs;  // u, v pairs 0..1 within the region
    std::vector<float> uvs;        // in the page
    std::vector<uint16_t> triangles;
    Color color;
    AtlasRegion* region = nullptr;
    void* rendererObject = nullptr;
    MeshAttachment() : VertexAttachment(AttachmentType::Mesh) {}
    void UpdateUVs();
};
struct ClippingAttachment : VertexAttachment {
    struct SlotData* endSlot = nullptr;
    ClippingAttachment() : VertexAttachment(AttachmentType::Clipping) {}
};

struct Skin : Object {
    struct Entry {
        int32_t slot;
        std::string name;
        Attachment* attachment;  // owned by the skin unless the skin is a copy
    };
    std::string name;
    std::vector<Entry> entries;
    bool owns = true;
    explicit Skin(std::string n) : name(std::move(n)) {}
    ~Skin();
    // Replaces an entry of the same slot and name.
    void SetAttachment(int32_t slot, const std::string& name, Attachment* attachment);
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    // Adds other's entries (not owned).
    void AddSkin(const Skin& other);
};
Skin* Skin_Create(const char* name);  // owns nothing
void Skin_Dispose(Skin* skin);

struct EventData : Object {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};
struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Timeline {
    enum Kind : int32_t { Rotate, Translate, Scale, Shear, Attachment, Colour, Events };
    Kind kind;
    int32_t index = 0;           // bone or slot
    std::vector<float> times;
    std::vector<float> values;   // 1 (rotate), 2 (translate, scale, shear) or 4 (colour) per key
    std::vector<std::string> names;  // attachment keys; empty hides
    std::vector<Event> events;
};
struct Animation : Object {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
};

struct SkeletonData : Object {
    std::vector<BoneData*> bones;
    std::vector<SlotData*> slots;
    std::vector<Skin*> skins;
    Skin* defaultSkin = nullptr;
    std::vector<EventData*> events;
    std::vector<Animation*> animations;
    float width = 0, height = 0;
    ~SkeletonData();
    BoneData* FindBone(const std::string& name) const;
    SlotData* FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    Animation* FindAnimation(const std::string& name) const;
    EventData* FindEvent(const std::string& name) const;
};

// Makes attachments for the JSON reader; the atlas one binds regions.
struct AttachmentLoader : Object {
    Atlas* atlas = nullptr;
    // Null when the region is missing (the error text says so).
    Attachment* Create(AttachmentType type, const std::string& name, const std::string& path, std::string* error);
};
AttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
void AttachmentLoader_Dispose(AttachmentLoader* loader);

struct SkeletonJson : Object {
    AttachmentLoader* loader = nullptr;
    bool ownsLoader = false;
    std::string error;
    ~SkeletonJson();
};
SkeletonJson* SkeletonJson_Create(Atlas* atlas);
void SkeletonJson_Dispose(SkeletonJson* json);
// Null with json->error set on bad input.
SkeletonData* SkeletonJson_ReadData(SkeletonJson* json, const char* text, size_t length);
void SkeletonData_Dispose(SkeletonData* data);

// ---- Skeleton ----
struct Bone {
    const BoneData* data = nullptr;
    Bone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
    void WorldToLocal(float worldX, float worldY, float* localX, float* localY) const;
    void LocalToWorld(float localX, float localY, float* worldX, float* worldY) const;
};
// Inline: the draw runs it for every region slot of every skeleton.
inline void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int32_t start, int32_t stride) const
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const float ox = offset[i * 2], oy = offset[i * 2 + 1];
        out[start + i * stride] = ox * bone.a + oy * bone.b + bone.worldX;
        out[start + i * stride + 1] = ox * bone.c + oy * bone.d + bone.worldY;
    }
}
struct Slot {
    const SlotData* data = nullptr;
    Bone* bone = nullptr;
    Color color;
    bool hasDark = false;
    Color dark{0, 0, 0, 1};
    Attachment* attachment = nullptr;
};
struct Skeleton : Object {
    SkeletonData* data = nullptr;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Slot*> drawOrder;
    Skin* skin = nullptr;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    Color color;
    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    int32_t FindSlotIndex(const std::string& name) const;
    // The skin's attachment, else the default skin's.
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    // False when the slot or attachment is unknown; empty name clears.
    bool SetAttachment(const std::string& slot, const std::string& name);
    // Attaches the new skin's entries for slots showing the old skin's.
    void SetSkin(Skin* newSkin);
    bool SetSkinByName(const std::string& name);  // empty: none
};
Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* skeleton);

// ---- Animation state ----
struct AnimationStateData : Object {
    struct Mix {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    SkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    std::vector<Mix> mixes;  // enumerable, for copying
    float GetMix(const Animation* from, const Animation* to) const;
    void SetMix(const Animation* from, const Animation* to, float duration);
    bool SetMixByName(const std::string& from, const std::string& to, float duration);
};
AnimationStateData* AnimationStateData_Create(SkeletonData* data);
void AnimationStateData_Dispose(AnimationStateData* data);

struct TrackEntry : Object {
    const Animation* animation = nullptr;  // null for the empty animation
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0, timeScale = 1, mixTime = 0, mixDuration = 0;
    float animationLast = -1;  // time events last fired up to
    TrackEntry* mixingFrom = nullptr;
    float AnimationTime() const;
    float Duration() const { return animation ? animation->duration : 0.0f; }
    bool IsComplete() const { return trackTime >= Duration(); }
};

enum class EventType : int32_t { Start, Interrupt, End, Complete, Dispose, Event };
struct AnimationState;
using Listener = void (*)(AnimationState* state, EventType type, TrackEntry* entry, const Event* event);

struct AnimationState : Object {
    AnimationStateData* data = nullptr;
    std::vector<TrackEntry*> tracks;
    Listener listener = nullptr;
    void* rendererObject = nullptr;  // the engine's owner
    float timeScale = 1;
    ~AnimationState();
    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    bool SetAnimationByName(int32_t track, const std::string& name, bool loop);
    TrackEntry* SetEmptyAnimation(int32_t track, float mixDuration);
    void ClearTrack(int32_t track);
    void ClearTracks();
    TrackEntry* GetCurrent(int32_t track) const;
    void Update(float delta);
    // Poses the skeleton; fires events passed since the last apply.
    void Apply(Skeleton& skeleton);
};
AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* state);
constexpr int32_t kMaxTracks = 1024;

// ---- Bounds ----
struct SkeletonBounds : Object {
    std::vector<BoundingBoxAttachment*> boxes;
    std::vector<std::vector<float>> polygons;  // world x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Polygons of every visible bounding box; with updateAabb the box too.
    void Update(const Skeleton& skeleton, bool updateAabb);
    bool AabbContainsPoint(float x, float y) const;
    // First box containing the point, or null.
    BoundingBoxAttachment* ContainsPoint(float x, float y) const;
    // First box whose edges the segment crosses, or null.
    BoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
};
SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* bounds);

// ---- Clipping ----
struct SkeletonClipping : Object {
    ClippingAttachment* clip = nullptr;
    std::vector<float> polygon;  // world x, y pairs of the clip, counter-clockwise
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;
    // Returns the number of vertices of the clip polygon.
    int32_t ClipStart(const Slot& slot, ClippingAttachment* clip);
    void ClipEnd(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return clip != nullptr; }
    // Clips triangles (indices into vertices, x, y pairs) with their uvs
    // against the convex polygon into the clipped arrays.
    void ClipTriangles(const float* vertices, int32_t vertexCount, const uint16_t* triangles, int32_t triangleCount,
                       const float* uvs);
};
SkeletonClipping* SkeletonClipping_Create();
void SkeletonClipping_Dispose(SkeletonClipping* clipping);

}  // namespace spine
