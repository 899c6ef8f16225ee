// A skeletal sprite's shared data: the atlas, the skeleton data read from
// its JSON text, and whether the page images hold premultiplied alpha. Made
// once per skeletal sprite by the sprite loader and freed with the sprite.
#pragma once

#include "Files/Animation/Animation_Scramble.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSprite;
struct TexturePageEntry;
namespace spine {
struct Atlas;
struct AtlasPage;
struct SkeletonData;
struct SkeletonJson;
struct SkeletonClipping;
}  // namespace spine


// The owner object of an atlas page.
struct SkeletonPageTexture {
    TexturePageEntry* entry = nullptr;
    int32_t texturePage = -1;
    bool shared = false;  // belongs to someone else, never freed here
    int32_t Page() const;
};

// One page of the game file's page list: an entry with its size.
struct SkeletonPageSource {
    TexturePageEntry* entry;
    int32_t width, height;
};

class CSkeletonSpriteData {
public:
    ~CSkeletonSpriteData() { Free(); }

    // Splits path into folder (separator kept; empty without one) and name
    // (extension dropped); index -1 loads at once.
    bool Load(const char* path, int32_t spriteIndex);
    bool LoadFromFiles(const char* name, const char* folder);
    // Starts the background load into the pending record of the sprite
    // index (Animation_LoadAsync.cpp); false when there is none.
    static bool LoadAsync(const char* name, const char* folder, int32_t spriteIndex);
    // Page textures from the record's page images; false unless the record
    // exists and its data's atlas still waits for them.
    static bool AssignPageTextures(int32_t spriteIndex);
    // texts: the JSON text then the atlas text, both scrambled, unscrambled
    // here in place. pages: one per atlas page (the last reused for more).
    bool LoadFromGameFile(uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                          const SkeletonPageSource* pages, int32_t pageCount);
    // Reader, skeleton data and atlas all present.
    bool IsValid() const;
    void Free();

    // The runtime's page-texture hooks (installed by Animation_Init).
    static void CreatePageTexture(spine::AtlasPage* page, const char* path);
    static void DisposePageTexture(spine::AtlasPage* page);

    // ---- Drawing (Animation_Draw.cpp); colours 0xBBGGRR, angles in degrees ----
    // Sprite drawing: the current skeleton instance's own skeleton, else Draw.
    void DrawFrame(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha, const CSprite* sprite);
    // The instance's skeleton (made on demand) or a temporary. A null
    // animation sets the first one each call; a null skin the default.
    void Draw(const char* animation, const char* skin, float frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance, const CSprite* sprite);
    // The animation at a time in seconds, on a temporary at the game speed.
    void DrawTime(const char* animation, const char* skin, float seconds, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
    // A temporary copy of source, with source's custom attachments in the
    // slots that show them.
    void DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin, float frame, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // The rotated bounds of a temporary posed at the frame, as lines.
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       const CSprite* sprite);

    // Appended to list as strings, in the data's order.
    void ListAnimations(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    // A new ds_map {name, bone, attachment (setup, "(none)")} per slot, its
    // index appended as a real.
    void GetSlotData(CDS_List* list) const;

    // Names in the data's order.
    std::vector<std::string> AnimationNames() const;
    std::vector<std::string> SkinNames() const;
    std::vector<std::string> BoneNames() const;
    std::vector<std::string> SlotNames() const;
    // Every skin's attachment names for the slot, once each, in byte order;
    // empty for an unknown slot.
    std::vector<std::string> GetSlotAttachmentNames(const char* slot) const;
    // Clears list and appends the names of the slots whose attachment holds
    // (px, py), in the skeleton's space, topmost first. The skeleton is
    // instance's (animation and skin set when named) or, without one, a
    // temporary of this data with the named or first animation and the
    // named or default skin. Nothing without a list.
    void GetSlotsAtPoint(CSkeletonInstance* instance, const char* animation, const char* skin, float frame,
                         float xscale, float yscale, float angle, float px, float py, CDS_List* list,
                         const CSprite* sprite = nullptr);
    // Seconds of the data's first animation; 0 without one.
    float FirstAnimationDuration() const;
    int32_t GetAtlasPageCount() const;
    // n <= 0 or past the last page: the first; -1 without atlas, page or texture.
    int32_t GetAtlasPageTexture(int32_t n) const;
    bool IsPremultiplied() const { return premultiplied; }

    spine::SkeletonJson* json = nullptr;
    spine::SkeletonData* data = nullptr;
    spine::Atlas* atlas = nullptr;
    spine::SkeletonClipping* clipper = nullptr;
    bool premultiplied = false;
    // The last load's error text ("" after a success).
    std::string error;

private:
    // owner: the atlas's owner object (a pending record) or null.
    bool Build(const char* atlasText, size_t atlasLength, const char* jsonText, size_t jsonLength,
               const char* folder, bool verbose, void* owner);
    friend struct SkeletonLoadRecord;
};

// Installs the runtime's hooks (page textures, the memory manager's allocator).
void Animation_Init();
