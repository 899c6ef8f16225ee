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
    bool Build(const char* atlasText, size_t atlasLength, const char* jsonText, size_t jsonLength,
               const char* folder, bool verbose);
};

// Installs the runtime's hooks (page textures, the memory manager's allocator).
void Animation_Init();
