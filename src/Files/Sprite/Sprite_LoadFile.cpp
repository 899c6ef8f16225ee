// Filling a sprite from encoded image bytes, decoded pixels, a strip of
// frames, a DDS or raw texture container, and from files and "data:" URIs.
// Every filler releases what the sprite held first (its table id and name
// stay). Main thread only.
#include <cstring>
#include <strings.h>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Base64.h"
#include "Platform/MemoryManager.h"
#include "Files/Sprite/Sprite_LoadAsync.h"
#include "Platform/TBitmap.h"

namespace {

// Compared with the first four bytes read as one native word, so on a little-endian machine the
// container starts with the bytes 13 AB A1 5C.
constexpr uint32_t kRawContainerMagic = 0x5ca1ab13;
// Stored in localTextureFormat in place of the default 6. Sprite_InitTextures rebuilds format 6
// only, so these sprites are passed over there.
constexpr int32_t kRawContainerFormat = 17;

// Free() but the table's id and name stay.
void Release(CSprite* s)
{
    // Free resets name, id and kind with the rest, so the first two are saved around it. The name
    // text belongs to the table, so the pointer still holds afterwards. The kind does fall back to
    // bitmap, which lets an image replace a skeletal sprite.
    const char* name = s->name;
    const int32_t id = s->id;
    s->Free();
    s->name = name;
    s->id = id;
}

// A decode that failed leaves the sprite released, as a reload in place
// that succeeded would have replaced it.
bool Failed(CSprite* s)
{
    Release(s);
    return false;
}

}  // namespace

void Sprite_AdoptSkeleton(CSprite* s, CSkeletonSpriteData* data)
{
    // Has to come before the new data is stored, because Free also frees the skeletal data the
    // sprite owns.
    Release(s);
    s->skeletonData = data;
    // With this limit image 500 stays frame 500 instead of wrapping. The animation's real length
    // comes from Sprite_GetFrameCount, which asks a temporary skeleton.
    s->frameCount = INT32_MAX;
    s->kind = SPRITE_KIND_SKELETAL;
    const SkeletonServices* sv = Skeleton_GetServices();
    // create works from the sprite, so its data and kind are set by now. Without services, or when
    // no skeleton can be made, the size stays at the 1 x 1 that Free left.
    if (CSkeletonInstance* sk = sv && sv->create ? sv->create(s) : nullptr) {
        s->GetSkeletonSize(sk, &s->width, &s->height);
        sv->free(sk);
    }
    s->bboxMode = SPRITE_BBOX_FULL_IMAGE;
    s->maskKind = SPRITE_COLLISION_RECTANGLE;
    // Comes last because the full-image box depends on the mode and size set above.
    s->UpdateBBox();
}

namespace {

// Little-endian: bytes 00 01 00 give 256. The largest result is 16777215, so a cast to int32_t
// cannot turn it negative.
uint32_t U24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// The file bytes from the save area, else the bundle; null when neither.
void* ReadSaveOrBundle(const char* name, uint32_t* size)
{
    *size = 0;
    // A save file hides a bundle file of the same name; if reading it fails, the bundle is not
    // tried.
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, size);
    return LoadSave_ReadBundleFile(name, size);
}

}  // namespace

// One frame whose payload is uploaded as it is (a raw container or a DDS
// body). The payload is not RGBA pixels, so the box is the full image and
// no mask is built from it; the frame bitmap goes once the texture holds
// the payload.
static bool LoadPayloadFrame(CSprite* s, uint8_t* payload, uint32_t payloadSize, int32_t w, int32_t h,
                             int32_t format, bool secondFlag, int32_t maskKind, int32_t xOrigin, int32_t yOrigin)
{
    auto* frame = new CBitmap32(1, 1, 0);
    // The constructor's own 1 x 1 buffer has to go before the pointer is replaced by the payload,
    // or it would be lost.
    if (frame->pixels)
        MEM_FREE(frame->pixels);
    frame->width = w;
    frame->height = h;
    frame->pixels = reinterpret_cast<uint32_t*>(payload);
    frame->byteSize = int32_t(payloadSize);
    frame->valid = true;
    s->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(sizeof(CBitmap32*)));
    s->frameBitmaps[0] = frame;
    s->bitmapCount = s->frameCount = 1;
    s->width = w;
    s->height = h;
    s->localTextureFormat = format;
    s->maskKind = SpriteCollisionKind(maskKind);
    s->xOrigin = xOrigin;
    s->yOrigin = yOrigin;
    s->bboxMode = SPRITE_BBOX_AUTOMATIC;
    s->preload = true;
    // An opaque sprite takes the full image as its automatic box, so the box does not depend on
    // alpha values read from bytes that are not RGBA.
    s->transparent = false;
    s->CreateLocalTextures(true, secondFlag);
    s->BuildLocalTexturePageEntries();
    s->UpdateBBox();
    // The caller owns the payload.
    frame->pixels = nullptr;
    frame->valid = false;
    // With the pointer cleared, this drops the frame but not the payload, which the raw
    // container's owner or DDS_FreeImage releases later.
    s->FreeBitmaps();
    // A page index of -1 stands for no page, so this tells whether the texture was really made.
    return s->framePageCount > 0 && s->framePages[0] >= 0;
}

// Picks the decoder from the first bytes alone, so the file's extension plays no part. A
// recognised format that fails to decode leaves the sprite released, while null, too short or
// unrecognised data returns false with the sprite untouched.
bool CSprite::LoadFromImageData(const uint8_t* data, uint32_t size, int32_t frames, int32_t newMaskKind,
                                bool removeBack, bool newSmooth, int32_t newXOrigin, int32_t newYOrigin,
                                bool keepAlpha)
{
    if (!data || size < 4)
        return false;
    int32_t w = -1, h = -1;
    uint32_t magic;
    std::memcpy(&magic, data, 4);
    // The four bytes shared by GIF87a and GIF89a.
    if (std::memcmp(data, "GIF8", 4) == 0) {
        uint8_t* pixels = ReadGIF(data, size, &w, &h, false);
        if (!pixels)
            return Failed(this);
        const bool ok = LoadFromPixels(pixels, w, h, frames, newMaskKind, removeBack, newSmooth, newXOrigin,
                                       newYOrigin, keepAlpha);
        GIF_FreeImage(pixels);
        return ok;
    }
    if (data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        uint8_t* pixels = PNG_Decode(data, size, &w, &h, false);
        if (!pixels) {
            // PNG_FreeImage takes no pointer: what the decoder holds is released through it after
            // a failure as well as after a success.
            PNG_FreeImage();
            return Failed(this);
        }
        const bool ok = LoadFromPixels(pixels, w, h, frames, newMaskKind, removeBack, newSmooth, newXOrigin,
                                       newYOrigin, keepAlpha);
        PNG_FreeImage();
        return ok;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        uint8_t* pixels = JPEG_Decode(data, size, &w, &h);
        if (!pixels)
            return Failed(this);
        const bool ok = LoadFromPixels(pixels, w, h, frames, newMaskKind, removeBack, newSmooth, newXOrigin,
                                       newYOrigin, keepAlpha);
        JPEG_FreeImage(pixels);
        return ok;
    }
    if (magic == kRawContainerMagic) {
        // The two 24-bit sides occupy bytes 7 to 9 and 10 to 12, hence the minimum of 13 bytes.
        if (size < 13)
            return Failed(this);
        w = int32_t(U24(data + 7));
        h = int32_t(U24(data + 10));
        // U24 gives no negative value, so the lower bounds catch zero sides. The size limit is
        // there because the frame's byteSize is an int32_t.
        if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide || size > INT32_MAX)
            return Failed(this);
        Release(this);
        // The whole container, header included, is the payload. It is lent to the frame only until
        // the texture is made and stays the caller's.
        return LoadPayloadFrame(this, const_cast<uint8_t*>(data), size, w, h, kRawContainerFormat, false,
                                newMaskKind, newXOrigin, newYOrigin);
    }
    if (std::memcmp(data, "DDS ", 4) == 0)
        return LoadFromDDS(data, size, newMaskKind, newXOrigin, newYOrigin);
    return false;
}

// Header and payload are both read before the old content is released. The extracted payload is a
// buffer of this call, given back once LoadPayloadFrame has detached it from the frame.
bool CSprite::LoadFromDDS(const uint8_t* data, uint32_t size, int32_t newMaskKind, int32_t newXOrigin,
                          int32_t newYOrigin)
{
    int32_t w, h, mips, format;
    uint32_t reserved0, reserved1;
    if (!DDS_ReadHeader(data, size, &w, &h, &mips, &format, &reserved0, &reserved1))
        return Failed(this);
    uint32_t payloadSize = 0;
    uint8_t* payload = DDS_ExtractPixels(data, size, &payloadSize);
    if (!payload)
        return Failed(this);
    Release(this);
    // The payload's own length: the header's size arithmetic could point
    // past it.
    const bool ok =
        LoadPayloadFrame(this, payload, payloadSize, w, h, format, true, newMaskKind, newXOrigin, newYOrigin);
    DDS_FreeImage(payload);
    return ok;
}

// A multi-frame image brings its own frames and ignores the frames argument; a single image is cut
// by LoadStrip. When no loader can be made the sprite is left as it was.
bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight, int32_t frames,
                             int32_t newMaskKind, bool removeBack, bool newSmooth, int32_t newXOrigin,
                             int32_t newYOrigin, bool keepAlpha)
{
    IBitmapLoader* loader = BitmapLoader_Create(pixels, pixelWidth, pixelHeight);
    if (!loader)
        return false;
    if (loader->IsMultiFrame()) {
        Release(this);
        transparent = removeBack;
        smooth = newSmooth;
        const int32_t count = loader->GetFrameCount();
        frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(size_t(count > 0 ? count : 1) * sizeof(CBitmap32*)));
        for (int32_t i = 0; i < count; ++i) {
            IBitmap* frame = loader->GetFrame(i);
            // A missing frame becomes a 1 x 1 bitmap, so that the array has no holes and later
            // frames keep their numbers.
            frameBitmaps[i] = frame ? CBitmap32::FromTBitmap(frame, removeBack, newSmooth) : new CBitmap32(1, 1, 0);
            if (i == 0 && frame) {
                width = frame->GetWidth();
                height = frame->GetHeight();
            }
            delete frame;
        }
        bitmapCount = frameCount = count;
    } else {
        LoadStrip(loader, removeBack, newSmooth, frames, keepAlpha);
    }
    delete loader;
    // Set after both branches, because the Release inside them would have reset these fields.
    bboxMode = SPRITE_BBOX_AUTOMATIC;
    preload = true;
    maskKind = SpriteCollisionKind(newMaskKind);
    xOrigin = newXOrigin;
    yOrigin = newYOrigin;
    // LoadStrip returns nothing; its failure shows here as a bitmap count still at zero.
    if (bitmapCount <= 0)
        return false;
    // The order matters: entries describe the textures just made, and the masks are rows over the
    // box, so UpdateBBox comes before BuildDefaultMasks.
    CreateLocalTextures(false, false);
    BuildLocalTexturePageEntries();
    UpdateBBox();
    BuildDefaultMasks();
    return true;
}

void CSprite::LoadStrip(IBitmapLoader* loader, bool removeBack, bool newSmooth, int32_t frames, bool keepAlpha)
{
    IBitmap* image = loader->GetFrame(0);
    Release(this);
    transparent = removeBack;
    smooth = newSmooth;
    // At least 1, which also keeps the division below from dividing by zero.
    frameCount = frames <= 0 ? 1 : frames;
    // The division drops the remainder: 100 pixels in 3 frames give 33 each, and column 99 is not
    // used. Three pixels in 4 frames give 0, which is refused.
    const int32_t frameWidth = image ? image->GetWidth() / frameCount : 0;
    if (!image || frameWidth <= 0) {
        // A strip narrower than its frame count has no frame to give.
        g_OutputConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        frameCount = 0;
        delete image;
        return;
    }
    const int32_t frameHeight = image->GetHeight();
    // The strip is converted once and the frames are cut from the result. keepAlpha overrides
    // removeBack and smoothing for this conversion, though the sprite's fields still record what
    // was asked.
    CBitmap32 whole(1, 1, 0);
    if (keepAlpha)
        whole.FromTBitmapChoose(image, false, false, true);
    else
        whole.FromTBitmapChoose(image, removeBack, newSmooth, false);
    delete image;
    frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(size_t(frameCount) * sizeof(CBitmap32*)));
    if (!frameBitmaps) {
        frameCount = 0;
        return;
    }
    for (int32_t i = 0; i < frameCount; ++i)
        frameBitmaps[i] = CBitmap32::FromSubRect(&whole, i * frameWidth, 0, frameWidth, frameHeight);
    // Raised only once the frames exist, since LoadFromPixels takes a positive count as success.
    bitmapCount = frameCount;
    width = frameWidth;
    height = frameHeight;
}

bool CSprite::LoadFromFile(const char* fileName, int32_t frames, int32_t newMaskKind, bool removeBack,
                           bool newSmooth, int32_t newXOrigin, int32_t newYOrigin, bool keepAlpha)
{
    if (!fileName)
        return false;
    // A ".json" name (any case) is a skeletal file; one that does not load
    // completely is tried as an image.
    const size_t nameLength = std::strlen(fileName);
    // The length test keeps the pointer from going before the start of a short name; ".json"
    // alone, five characters, still passes.
    if (nameLength > 4 && strcasecmp(fileName + nameLength - 5, ".json") == 0) {
        const SkeletalDataHooks* hooks = Skeleton_GetDataHooks();
        if (CSkeletonSpriteData* data = hooks && hooks->fromFile ? hooks->fromFile(fileName) : nullptr) {
            Sprite_AdoptSkeleton(this, data);
            return true;
        }
    }
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (std::strncmp(fileName, "data:", 5) == 0) {
        // What stands before the comma is skipped. The text after it is decoded as base64, and the
        // image type comes from the decoded bytes.
        const char* comma = std::strchr(fileName, ',');
        if (!comma)
            return false;
        const int32_t length = Base64_DecodedLength(comma + 1);
        if (length <= 0)
            return false;
        bytes = static_cast<uint8_t*>(MEM_ALLOC(size_t(length) + 1));
        if (!bytes)
            return false;
        // Uses the count the decoder reports, not the length estimated for the buffer.
        size = uint32_t(Base64_DecodeToBuffer(comma + 1, length, bytes, false));
    } else {
        bytes = static_cast<uint8_t*>(ReadSaveOrBundle(fileName, &size));
        if (!bytes)
            return false;
    }
    const bool ok =
        LoadFromImageData(bytes, size, frames, newMaskKind, removeBack, newSmooth, newXOrigin, newYOrigin, keepAlpha);
    MEM_FREE(bytes);
    return ok;
}

bool CSprite::LoadVectorFile(const char* fileName, int32_t newXOrigin, int32_t newYOrigin)
{
    uint32_t size = 0;
    void* bytes = fileName ? ReadSaveOrBundle(fileName, &size) : nullptr;
    if (!bytes)
        return false;
    // The reader copies what it keeps, so the file's bytes go at once.
    const bool ok = LoadSWF(static_cast<const uint8_t*>(bytes), size, newXOrigin, newYOrigin);
    MEM_FREE(bytes);
    // LoadSWF leaves the kind to its caller, so it is set here, and only when the vector data was
    // read.
    if (ok)
        kind = SPRITE_KIND_SWF_VECTOR;
    return ok;
}
