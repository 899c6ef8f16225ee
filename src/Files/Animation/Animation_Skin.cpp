// Per-instance editing and reading of a skeleton: script-made skins, skins
// by name, custom attachments made from sprite frames, slot colours, bone
// data and bone state through ds_maps, and animation events turned into the
// instance's other event 59.
#include "Files/Animation/Animation_Skin.h"

#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kAnimationEventSubtype = 59;

// Both comparisons are false for NaN, so it comes back unchanged.
float Clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

// A null name matches nothing, not even an event with an empty name.
bool SameName(const std::string& a, const char* b) { return b && a == b; }

}  // namespace

// ---- The skin object ----

CSkeletonSkin::CSkeletonSkin(spine::Skin* s) : ZRObjectBase(0, VALUE_UNSET), skin(s)
{
    EnterCollector(OBJECT_KIND_SKELETON_SKIN);
}

CSkeletonSkin::~CSkeletonSkin()
{
    // Only an owning wrapper disposes of its spine skin; one without owns just drops the pointer.
    if (owns)
        spine::Skin_Dispose(skin);
    skin = nullptr;
}

void CSkeletonSkin::Free(bool keepMap) { ZRObjectBase::Free(keepMap); }

void CSkeletonSkin::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ZRObjectBase::FreeOnThread(keepMap, context);
}

void CSkeletonSkin::PreFree()
{
    ZRObjectBase::PreFree();
    if (owns)
        spine::Skin_Dispose(skin);
    // owns stays set here, so a destructor that runs later still calls Skin_Dispose. Clearing the
    // pointer means that call gets null, not the skin already disposed of above.
    skin = nullptr;
}

// Checked downcast: the kind tag is tested first, so null or an object of another kind gives null
// instead of a bad cast.
CSkeletonSkin* SkeletonSkin_FromObject(ZRObjectBase* object)
{
    return object && object->objectKind == OBJECT_KIND_SKELETON_SKIN ? static_cast<CSkeletonSkin*>(object) : nullptr;
}

// ---- Skins ----

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* skins, int32_t count)
{
    spine::Skin* skin = spine::Skin_Create(name ? name : "");
    for (int32_t i = 0; i < count; ++i) {
        // With no data, or a null entry in the list, the name counts as not found. It is logged
        // and skipped, so the result may hold fewer skins than were asked for, or none, but a
        // wrapper is still returned.
        const spine::Skin* from = data && skins[i] ? data->FindSkin(skins[i]) : nullptr;
        if (!from) {
            g_OutputConsole.Output("Skin %s not found in skeleton\n", skins[i] ? skins[i] : "");
            continue;
        }
        skin->AddSkin(*from);
    }
    // The wrapper is not put in the root container here; SetSkinObject does that when an instance
    // starts to use it.
    return new CSkeletonSkin(skin);
}

// Gives up this instance's hold on its script-made skin. The skeleton lets go of the skin first,
// because the wrapper may be collected once it leaves the root container.
void CSkeletonInstance::ReleaseSkinObject()
{
    if (!skinObject)
        return;
    // A skin chosen by name has a different pointer and is left in place.
    if (skeleton && skeleton->skin == skinObject->skin)
        skeleton->SetSkin(nullptr);
    // useCount counts the holds taken by SetSkinObject. Only the last release takes the wrapper
    // out of the root container, and the count is put back to exactly 0 so that the next
    // SetSkinObject sees a first use again.
    if (--skinObject->useCount <= 0) {
        skinObject->useCount = 0;
        GC_RemoveFromContainer(skinObject);
    }
    skinObject = nullptr;
}

void CSkeletonInstance::SetSkinObject(CSkeletonSkin* skin)
{
    // Setting the skin that is already shown changes nothing, so the use count does not grow and
    // the slots keep their present attachments.
    if (!skeleton || !skin || skeleton->skin == skin->skin)
        return;
    ReleaseSkinObject();
    skinObject = skin;
    // Only the first use roots the wrapper. With two instances the count goes 0 to 1 (added), then
    // 1 to 2 (not added again); the releases go 2 to 1 (kept), then 1 to 0 (removed).
    if (skin->useCount++ == 0)
        GC_AddToRootContainer(skin);
    skeleton->SetSkin(skin->skin);
    // Slots keep whatever attachment they had when the skin changes, so they are put back to the
    // setup pose to pick up attachments from the new skin.
    skeleton->SetSlotsToSetupPose();
}

bool CSkeletonInstance::SetSkinByName(const char* name)
{
    if (!skeleton)
        return false;
    // Released before the name is compared, so a script-made skin that shares its name with one in
    // the data cannot pass for it below. It also means that an unknown name returns false with the
    // script-made skin already let go.
    ReleaseSkinObject();
    // A null or empty name asks for the data's default skin. data is read without a check, so a
    // skeleton must not exist without it.
    const char* wanted = name && *name ? name : data->defaultSkin ? data->defaultSkin->name.c_str() : nullptr;
    if (!wanted)
        return false;
    // The right skin is already on: returning here keeps the slots' current attachments, which the
    // setup pose reset below would replace.
    if (skeleton->skin && skeleton->skin->name == wanted)
        return true;
    if (!skeleton->SetSkinByName(wanted))
        return false;
    skeleton->SetSlotsToSetupPose();
    return true;
}

// An empty result can mean no skeleton, no skin, or a skin whose own name is empty.
std::string CSkeletonInstance::GetSkin() const
{
    return skeleton && skeleton->skin ? skeleton->skin->name : std::string();
}

// ---- Custom attachments ----

int32_t CSkeletonInstance::FindCustom(const char* name) const
{
    // The index found is good for both customAttachments and customAtlases, which are kept in
    // step: entry i of one belongs to entry i of the other. A null name ends the loop at once and
    // gives -1.
    for (size_t i = 0; name && i < customAttachments.size(); ++i)
        if (customAttachments[i]->name == name)
            return int32_t(i);
    return -1;
}

bool CSkeletonInstance::HasCustomAttachment(const char* name) const { return FindCustom(name) >= 0; }

namespace {

// The one-page atlas of a custom attachment: the page's texture record is
// shared (the sprite's), so it is taken off before the atlas goes.
void DisposeCustomAtlas(spine::Atlas* atlas)
{
    if (!atlas)
        return;
    for (spine::AtlasPage* page : atlas->pages) {
        delete static_cast<SkeletonPageTexture*>(page->rendererObject);
        page->rendererObject = nullptr;
    }
    spine::Atlas_Dispose(atlas);
}

// What MakeCustom needs to build an attachment, filled either from a sprite frame or from another
// instance's atlas. The u and v values are fractions of the page, while the sizes are in pixels.
// pageName is borrowed from that sprite or atlas, so the struct must not outlive it.
struct CustomSource {
    const char* pageName;
    int32_t texturePage;
    int32_t pageWidth, pageHeight;
    float u, v, u2, v2;
    int32_t width, height;
};

// Atlas and region attachment for src; the fields are the caller's.
spine::RegionAttachment* MakeCustom(const char* name, const CustomSource& src, spine::Atlas** atlasOut)
{
    auto* atlas = new spine::Atlas();
    spine::AtlasPage* page = spine::AtlasPage_Create(atlas, src.pageName);
    page->width = src.pageWidth;
    page->height = src.pageHeight;
    page->rendererObject = new SkeletonPageTexture{nullptr, src.texturePage, true};
    // The region carries the attachment's own name, because the loader made below looks it up by
    // that name in this atlas. Its texture coordinates are filled in before the loader uses it.
    spine::AtlasRegion* region = spine::AtlasRegion_Create(page, name, 0, 0, src.width, src.height);
    region->u = src.u, region->v = src.v, region->u2 = src.u2, region->v2 = src.v2;
    spine::AttachmentLoader* loader = spine::AtlasAttachmentLoader_Create(atlas);
    auto* a = static_cast<spine::RegionAttachment*>(loader->Create(spine::AttachmentType::Region, name, name, nullptr));
    spine::AttachmentLoader_Dispose(loader);
    if (!a) {
        // Nothing else holds the atlas yet, so it has to go here; atlasOut is left untouched on
        // failure.
        DisposeCustomAtlas(atlas);
        return nullptr;
    }
    *atlasOut = atlas;
    return a;
}

}  // namespace

// Checks the sprite and the name before it builds anything, so a refused call leaves the instance
// as it was. It then either swaps the new attachment in at the old one's index or appends it,
// doing the same to both lists.
bool CSkeletonInstance::AddCustomAttachment(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                            float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                            bool replace)
{
    if (!skeleton || !name || !sprite)
        return false;
    // The smaller of the two counts keeps the index below within frameEntries.
    const int32_t count = std::min(sprite->frameCount, sprite->frameEntryCount);
    if (!sprite->frameEntries || count <= 0) {
        g_OutputConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                               sprite->name ? sprite->name : "");
        return false;
    }
    // A negative frame counts back from the last.
    const int32_t index = ((frame % count) + count) % count;
    // With 4 frames, -1 gives (-1 % 4) + 4 = 3, the last frame, and 5 wraps round to 1.
    const TexturePageEntry* e = sprite->frameEntries[index];
    const TexturePage* page = e ? Texture_GetPage(e->texturePage, false, false, false, true) : nullptr;
    if (!e || !page) {
        g_OutputConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                               sprite->name ? sprite->name : "");
        return false;
    }
    // A cropped frame only earns a warning; the attachment is still made, at the cropped size.
    if (e->cropWidth != e->untrimmedWidth || e->cropHeight != e->untrimmedHeight)
        g_OutputConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                               sprite->name ? sprite->name : "");
    const int32_t existing = FindCustom(name);
    if (existing >= 0 && !replace) {
        Error_Report("Custom attachment with name '%s' already exists", name);
        return false;
    }
    // Pixels on the page become fractions of it. With a texelWidth of 1/1024, a frame at x 256
    // that is 128 wide gets u = 0.25 and u2 = 384/1024 = 0.375.
    const CustomSource src{sprite->name ? sprite->name : "",
                           e->texturePage,
                           page->textureWidth,
                           page->textureHeight,
                           float(e->x) * page->texelWidth,
                           float(e->y) * page->texelHeight,
                           float(e->x + e->cropWidth) * page->texelWidth,
                           float(e->y + e->cropHeight) * page->texelHeight,
                           e->cropWidth,
                           e->cropHeight};
    spine::Atlas* atlas = nullptr;
    spine::RegionAttachment* a = MakeCustom(name, src, &atlas);
    if (!a)
        return false;
    // The page entry's own offset comes off the requested position: x 10 with an xOffset of 16
    // places the attachment at -6.
    a->x = x - float(e->xOffset);
    a->y = y - float(e->yOffset);
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->rotation = angle;
    a->width = float(e->cropWidth);
    a->height = float(e->cropHeight);
    // Red is the lowest byte of colour, so 0x0000FF is pure red. Bits above the low 24 are
    // ignored, and alpha is stored as passed, without clamping.
    a->color = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                float((colour >> 16) & 0xFF) / 255.0f, alpha};
    // Works out the corner offsets from the position, scale, rotation and size set above, so it
    // must come after them; otherwise the attachment would draw with stale corners.
    a->UpdateOffset();
    if (existing >= 0) {
        spine::RegionAttachment* old = customAttachments[size_t(existing)];
        // Slots that show the old attachment are moved to the new one before the delete, or they
        // would be left pointing at freed memory.
        for (spine::Slot& slot : skeleton->slots)
            if (slot.attachment == old)
                slot.attachment = a;
        delete old;
        DisposeCustomAtlas(customAtlases[size_t(existing)]);
        customAttachments[size_t(existing)] = a;
        customAtlases[size_t(existing)] = atlas;
    } else {
        customAttachments.push_back(a);
        customAtlases.push_back(atlas);
    }
    return true;
}

// Removes one custom attachment and its atlas. Slots showing it become empty, and later entries in
// both lists move down by one, so an index from FindCustom must not be kept across this call.
bool CSkeletonInstance::DestroyAttachment(const char* name)
{
    const int32_t i = FindCustom(name);
    if (i < 0)
        return false;
    spine::RegionAttachment* a = customAttachments[size_t(i)];
    if (skeleton)
        for (spine::Slot& slot : skeleton->slots)
            if (slot.attachment == a)
                slot.attachment = nullptr;
    delete a;
    DisposeCustomAtlas(customAtlases[size_t(i)]);
    customAttachments.erase(customAttachments.begin() + i);
    customAtlases.erase(customAtlases.begin() + i);
    return true;
}

void CSkeletonInstance::FreeCustomAttachments()
{
    // Only the clearing of slots needs the skeleton; the attachments and atlases are freed without
    // one too. skeleton must therefore be either null or still alive when this runs.
    if (skeleton)
        for (spine::Slot& slot : skeleton->slots)
            for (spine::RegionAttachment* a : customAttachments)
                if (slot.attachment == a)
                    slot.attachment = nullptr;
    for (spine::RegionAttachment* a : customAttachments)
        delete a;
    for (spine::Atlas* atlas : customAtlases)
        DisposeCustomAtlas(atlas);
    customAttachments.clear();
    customAtlases.clear();
}

// Builds new attachments and atlases from the source's instead of sharing pointers, so that each
// instance can free its own. Entries are appended without a name check; where a name is already
// present, FindCustom keeps finding the earlier one.
void CSkeletonInstance::CopyCustomAttachments(const CSkeletonInstance& source)
{
    for (size_t i = 0; i < source.customAttachments.size(); ++i) {
        const spine::RegionAttachment* from = source.customAttachments[i];
        const spine::Atlas* fromAtlas = source.customAtlases[i];
        if (!from || !fromAtlas || fromAtlas->pages.empty() || fromAtlas->regions.empty())
            continue;
        const spine::AtlasPage* p = fromAtlas->pages[0];
        const spine::AtlasRegion* r = fromAtlas->regions[0];
        const auto* t = static_cast<const SkeletonPageTexture*>(p->rendererObject);
        // Page number, sizes and texture coordinates come from the source's atlas, so the sprite
        // is not needed again. A page without a texture record gives -1.
        const CustomSource src{p->name.c_str(), t ? t->Page() : -1, p->width, p->height, r->u, r->v,
                               r->u2, r->v2, r->width, r->height};
        spine::Atlas* atlas = nullptr;
        spine::RegionAttachment* a = MakeCustom(from->name.c_str(), src, &atlas);
        if (!a)
            continue;
        // These values already have the sprite frame's offset taken off by AddCustomAttachment, so
        // they are copied as they are.
        a->x = from->x, a->y = from->y, a->scaleX = from->scaleX, a->scaleY = from->scaleY;
        a->rotation = from->rotation, a->width = from->width, a->height = from->height;
        a->color = from->color;
        a->UpdateOffset();
        customAttachments.push_back(a);
        customAtlases.push_back(atlas);
    }
}

// Looks for the name in the current skin, then in the data's other skins, then among the custom
// attachments, and takes the first hit. customOnly skips the skins, which is how to reach a custom
// attachment whose name a skin also uses.
bool CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly)
{
    // A skin is required even with customOnly. The message tells a missing skeleton from a missing
    // skin.
    if (!skeleton || !skeleton->skin) {
        g_OutputConsole.Output(skeleton ? "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot "
                                          "\"%s\"\n"
                                        : "Skeleton instance invalid - attempting to set attachment \"%s\" on slot "
                                          "\"%s\"\n",
                               name ? name : "", slotName ? slotName : "");
        return false;
    }
    spine::Slot* slot = slotName ? skeleton->FindSlot(slotName) : nullptr;
    if (!slot)
        return false;
    // A null or empty name is a request to empty the slot, and it succeeds.
    if (!name || !*name) {
        slot->attachment = nullptr;
        return true;
    }
    spine::Attachment* found = nullptr;
    if (!customOnly) {
        found = skeleton->skin->GetAttachment(slot->data->index, name);
        // The current skin has just been searched, so it is passed over. A script-made skin is not
        // among the data's skins, so in that case they are all tried, in the data's order.
        for (size_t i = 0; !found && i < data->skins.size(); ++i)
            if (data->skins[i] != skeleton->skin)
                found = data->skins[i]->GetAttachment(slot->data->index, name);
    }
    if (!found) {
        const int32_t i = FindCustom(name);
        if (i >= 0)
            found = customAttachments[size_t(i)];
    }
    // On failure the slot keeps the attachment it had.
    if (!found)
        return false;
    slot->attachment = found;
    return true;
}

// An unknown slot and an empty slot both give an empty string.
std::string CSkeletonInstance::GetAttachment(const char* slotName) const
{
    const spine::Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    return slot && slot->attachment ? slot->attachment->name : std::string();
}

// Returns the caller's own name pointer as a yes, or null as a no, so there is nothing to free and
// the result lives only as long as the argument. The slot matters only for attachments in skins; a
// custom attachment matches by name whatever the slot.
const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* name, bool customOnly) const
{
    if (!data || !name)
        return nullptr;
    if (!customOnly) {
        const spine::SlotData* slot = slotName ? data->FindSlot(slotName) : nullptr;
        for (const spine::Skin* skin : data->skins)
            if (slot && skin->GetAttachment(slot->index, name))
                return name;
    }
    return FindCustom(name) >= 0 ? name : nullptr;
}

// ---- Slots ----

void CSkeletonInstance::GetSlotData(CDS_List* list) const
{
    if (!list || !skeleton)
        return;
    // Each slot gets a new ds_map, and the list receives its index as a real. Nothing here
    // destroys these maps, so that is left to whoever holds the list.
    for (const spine::Slot& slot : skeleton->slots) {
        if (!slot.data)
            continue;
        const DsMapTriple entries[] = {
            {"name", 0, slot.data->name.c_str()},
            {"bone", 0, slot.data->bone ? slot.data->bone->name.c_str() : ""},
            {"attachment", 0, slot.attachment ? slot.attachment->name.c_str() : "(none)"},
        };
        RValue index;
        index.MakeUnset();
        index.AssignReal(CreateDsMap(3, entries));
        list->Add(index);
    }
}

// Packs the colour with red in the low byte and 0xFF on top. Channels are cut, not rounded: r 1, g
// 0.5, b 0 gives 255, 127 and 0, so 0xFF007FFF. The result is 64-bit so that it stays positive and
// -1 can only mean an unknown slot.
int64_t CSkeletonInstance::GetSlotColour(const char* slotName) const
{
    const spine::Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    if (!slot)
        return -1;
    const int64_t r = int64_t(Clamp01(slot->color.r) * 255.0f), g = int64_t(Clamp01(slot->color.g) * 255.0f),
                  b = int64_t(Clamp01(slot->color.b) * 255.0f);
    return 0xFF000000ll + b * 65536 + g * 256 + r;
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const
{
    const spine::Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    // An unknown slot reads as fully opaque, so a caller cannot tell it from a real alpha of 1.
    return slot ? slot->color.a : 1.0f;
}

bool CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour)
{
    spine::Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    if (!slot)
        return false;
    // The reverse of GetSlotColour's packing; the top byte is ignored and the slot's alpha stays
    // as it was.
    slot->color.r = float(colour & 0xFF) / 255.0f;
    slot->color.g = float((colour >> 8) & 0xFF) / 255.0f;
    slot->color.b = float((colour >> 16) & 0xFF) / 255.0f;
    return true;
}

bool CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha)
{
    spine::Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    if (!slot)
        return false;
    // Stored without clamping, so GetSlotAlpha returns the same value.
    slot->color.a = alpha;
    return true;
}

// ---- Bones ----

namespace {

// The entry's real, or false when the key is absent.
bool FindReal(const CDS_Map& map, const char* key, float* out)
{
    // The key is a temporary value that must be freed on both paths, hence before the test. out is
    // written only when the key exists, and the setters below rely on this to leave fields alone
    // when the map lacks them.
    RValue k;
    Value_InitString(&k, key);
    const MapEntry* e = map.Find(k);
    k.FreeValue();
    if (!e)
        return false;
    *out = float(e->value.AsReal());
    return true;
}

// The bone's world position in the room, as the instance shows it.
void RoomPosition(const spine::Bone& bone, const CInstance* instance, float* x, float* y)
{
    // The angle is negated because room y points down while image angles turn anticlockwise. For a
    // bone at (10, 0), an instance at (100, 50) and an angle of 90, the result is (100, 40): ten
    // to the right has become ten up.
    const float t = -(instance ? instance->i_imageangle : 0.0f) * kPi / 180.0f;
    const float c = std::cos(t), s = std::sin(t);
    *x = c * bone.worldX - s * bone.worldY + (instance ? instance->i_x : 0.0f);
    *y = s * bone.worldX + c * bone.worldY + (instance ? instance->i_y : 0.0f);
}

}  // namespace

// Reads the bone's setup values from data, not its present pose; GetBoneState gives that.
bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t mapIndex) const
{
    // Held from the map lookup to the last write, so the map cannot be destroyed by another thread
    // that takes the same lock.
    DsMutexScope lock;
    const spine::BoneData* bone = data && boneName ? data->FindBone(boneName) : nullptr;
    CDS_Map* map = GetDsMap(mapIndex);
    if (!bone || !map)
        return false;
    // Cleared only once both the bone and the map are known, so a failed call leaves the script's
    // map intact.
    map->Clear();
    map->AddPair("length", bone->length);
    map->AddPair("x", bone->x);
    map->AddPair("y", bone->y);
    map->AddPair("angle", bone->rotation);
    map->AddPair("xscale", bone->scaleX);
    map->AddPair("yscale", bone->scaleY);
    // A root bone gets an empty parent name here, while GetBoneState leaves the key out.
    map->AddPair("parent", 0, bone->parent ? bone->parent->name.c_str() : "");
    return true;
}

// Changes the setup values in data and does not touch the posed bones in skeleton. Keys missing
// from the map keep their present values, and a "parent" key is not read.
bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t mapIndex)
{
    DsMutexScope lock;
    spine::BoneData* bone = data && boneName ? data->FindBone(boneName) : nullptr;
    const CDS_Map* map = GetDsMap(mapIndex);
    if (!bone || !map)
        return false;
    FindReal(*map, "length", &bone->length);
    FindReal(*map, "x", &bone->x);
    FindReal(*map, "y", &bone->y);
    FindReal(*map, "angle", &bone->rotation);
    FindReal(*map, "xscale", &bone->scaleX);
    FindReal(*map, "yscale", &bone->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const CInstance* instance, const char* boneName, int32_t mapIndex) const
{
    DsMutexScope lock;
    const spine::Bone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    CDS_Map* map = GetDsMap(mapIndex);
    if (!bone || !map)
        return false;
    const float angle = instance ? instance->i_imageangle : 0.0f;
    float wx, wy;
    // Taken through the same conversion that SetBoneState starts from, so a map filled here can be
    // handed back without moving the bone.
    RoomPosition(*bone, instance, &wx, &wy);
    map->Clear();
    map->AddPair("x", bone->x);
    map->AddPair("y", bone->y);
    map->AddPair("angle", bone->rotation);
    map->AddPair("xscale", bone->scaleX);
    map->AddPair("yscale", bone->scaleY);
    map->AddPair("worldX", wx);
    map->AddPair("worldY", wy);
    // The instance's angle is taken off, as the bone's world rotation does not include it.
    map->AddPair("worldAngleX", bone->WorldRotationX() - angle);
    map->AddPair("worldAngleY", bone->WorldRotationY() - angle);
    map->AddPair("worldScaleX", bone->WorldScaleX());
    map->AddPair("worldScaleY", bone->WorldScaleY());
    // The same value as "angle", under a second key.
    map->AddPair("appliedAngle", bone->rotation);
    if (bone->parent)
        map->AddPair("parent", 0, bone->parent->data->name.c_str());
    return true;
}

// Writes the bone's local pose from the map. Angle and scales go straight in; for the position, a
// changed worldX or worldY wins over x and y, and is turned back into the bone's local space.
bool CSkeletonInstance::SetBoneState(const CInstance* instance, const char* boneName, int32_t mapIndex)
{
    DsMutexScope lock;
    spine::Bone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    const CDS_Map* map = GetDsMap(mapIndex);
    if (!bone || !map)
        return false;
    FindReal(*map, "angle", &bone->rotation);
    FindReal(*map, "xscale", &bone->scaleX);
    FindReal(*map, "yscale", &bone->scaleY);
    float tx, ty;
    // Starting from the present room position means that a map with only worldX or only worldY
    // moves the bone along that one axis.
    RoomPosition(*bone, instance, &tx, &ty);
    FindReal(*map, "worldX", &tx);
    FindReal(*map, "worldY", &ty);
    // Back into the skeleton: the instance's position off, its turn undone.
    const float a = (instance ? instance->i_imageangle : 0.0f) * kPi / 180.0f;
    const float dx = tx - (instance ? instance->i_x : 0.0f), dy = ty - (instance ? instance->i_y : 0.0f);
    // Undoes RoomPosition. For room point (100, 40), an instance at (100, 50) and an angle of 90,
    // dx is 0 and dy is -10, which gives (10, 0) again.
    const float sx = std::cos(a) * dx - std::sin(a) * dy, sy = std::sin(a) * dx + std::cos(a) * dy;
    // Within 0.01 of where the bone already is, no world move was asked for, so the local x and y
    // apply. The margin takes up the rounding of the trip to room space and back.
    if (std::fabs(sx - bone->worldX) <= 0.01f && std::fabs(sy - bone->worldY) <= 0.01f) {
        FindReal(*map, "x", &bone->x);
        FindReal(*map, "y", &bone->y);
    } else if (bone->parent) {
        // Uses the parent's world transform as it stands, so changes made to the parent's local
        // values count only after its world transform has been updated.
        bone->parent->WorldToLocal(sx, sy, &bone->x, &bone->y);
    } else {
        // The root's local space is the skeleton's own (its position, scale
        // and the y-down flip), not the bone's.
        const float ys = skeleton->scaleY * (spine::YDown() ? -1.0f : 1.0f);
        // A scale of 0 cannot be divided out, so that axis keeps its old value. With y down,
        // scaleY 1 and the skeleton at y 0, ys is -1 and an sy of 20 becomes a local y of -20.
        bone->x = skeleton->scaleX != 0 ? (sx - skeleton->x) / skeleton->scaleX : bone->x;
        bone->y = ys != 0 ? (sy - skeleton->y) / ys : bone->y;
    }
    return true;
}

// ---- Events ----

void CSkeletonInstance::OnAnimationEvent(spine::AnimationState*, spine::EventType type, spine::TrackEntry* entry,
                                         const spine::Event* event)
{
    // The event goes to the instance held in this global, not to one looked up from the skeleton;
    // with none set, it is dropped.
    CInstance* current = g_SkeletonDrawInstance;
    if (type != spine::EventType::Event || !event || !current || g_SkeletonEventsSuppressed)
        return;
    // The string set on the event itself comes first, then the default in its data, then an empty
    // string.
    const char* text = !event->stringValue.empty()                         ? event->stringValue.c_str()
                       : event->data && !event->data->stringValue.empty() ? event->data->stringValue.c_str()
                                                                           : "";
    const DsMapTriple entries[] = {
        {"name", 0, event->data ? event->data->name.c_str() : ""},
        {"track", double(entry ? entry->trackIndex : 0), nullptr},
        {"integer", double(event->intValue), nullptr},
        {"float", double(event->floatValue), nullptr},
        {"string", 0, text},
    };
    const int32_t map = CreateDsMap(5, entries);
    const CDS_Map* made = GetDsMap(map);
    // Noted before the script runs. A map destroyed and made again could land at the same address,
    // and then only the serial tells the two apart.
    const uint64_t serial = made ? made->serial : 0;
    // An event can be raised while another is being handled, so the outer event's map is put back
    // at the end.
    const int32_t previous = g_EventDataMap;
    Sequence_SetEventDataMap(map);
    // The script may change or destroy what it likes, so the code after this relies on locals and
    // a fresh map lookup, not on entry, event or members.
    PerformEvent_Guarded(current, current, EVENT_OTHER, kAnimationEventSubtype);
    {
        // Only while the slot still holds this map: a script that destroyed
        // it (and perhaps made a new one there) keeps what it made.
        DsMutexScope lock;
        // The old pointer is only compared, never followed; the serial is read through the fresh
        // one. The lock covers this check and the destroy together, and is not held by this
        // function while the event runs.
        const CDS_Map* now = GetDsMap(map);
        if (made && now == made && now->serial == serial)
            DestroyDsMap(map, true);
    }
    Sequence_SetEventDataMap(previous);
}

// Lists when a named event fires, in game frames. Each failure logs a warning and returns an empty
// list.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animation, const char* event) const
{
    std::vector<float> frames;
    const spine::Animation* a = data && animation ? data->FindAnimation(animation) : nullptr;
    if (!a) {
        g_OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", animation ? animation : "");
        return frames;
    }
    if (a->timelines.empty()) {
        g_OutputConsole.Output("WARNING: Animation \"%s\" has no timelines\n", animation);
        return frames;
    }
    const spine::Timeline* events = nullptr;
    // Only the first event timeline is read.
    for (const spine::Timeline& t : a->timelines)
        if (t.kind == spine::Timeline::Events) {
            events = &t;
            break;
        }
    if (!events) {
        g_OutputConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", animation);
        return frames;
    }
    // Event times are in seconds and the rate is the game's own, so an event at 0.5 s at 60 fps
    // gives 30. Results are not rounded and change with the game speed.
    const float fps = float(g_MainFrameClock.GetFps());
    for (const spine::Event& e : events->events)
        if (e.data && SameName(e.data->name, event))
            frames.push_back(e.time * fps);
    if (frames.empty())
        g_OutputConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                               event ? event : "", animation);
    return frames;
}
