// Frame bitmaps: frames read back from their texture pages into CPU
// bitmaps, CPU bitmaps turned into per-frame textures and entries again,
// the box modes and the alpha copy between sprites, and the box of
// skeletal sprites through the skeleton services.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

// GenerateBitmapDataForFrame copies pixels as 32-bit words, so it accepts only pages in this
// format.
constexpr int32_t kFormatRgba8 = 6;

}  // namespace

// Two flags describe ownership: ownsEntries covers the entry structs together with their array,
// ownsEntryArray the array alone while the structs belong elsewhere. With neither set,
// frameEntries is left pointing at the shared array. Fields are reset after freeing, so a second
// call finds nothing to free.
void CSprite::FreeOwnedEntries()
{
    if (!ownsEntries) {
        // Shared entries: only the pointer array can be this sprite's.
        if (ownsEntryArray && frameEntries) {
            MEM_FREE(frameEntries);
            frameEntries = nullptr;
            frameEntryCount = 0;
        }
        ownsEntryArray = false;
        return;
    }
    // Counts by ownedEntryCount, because BuildLocalTexturePageEntries may stop early and leave the
    // later slots unwritten.
    for (int32_t i = 0; i < ownedEntryCount; ++i)
        if (frameEntries[i])
            MEM_FREE(frameEntries[i]);
    if (frameEntries)
        MEM_FREE(frameEntries);
    frameEntries = nullptr;
    frameEntryCount = 0;
    ownedEntryCount = 0;
    ownsEntries = false;
}

// bitmapCount is the number of slots filled, not the size of the array, so an array that
// EnsureBitmapData left half done is released correctly.
void CSprite::FreeBitmaps()
{
    for (int32_t i = 0; i < bitmapCount; ++i)
        delete frameBitmaps[i];
    if (frameBitmaps)
        MEM_FREE(frameBitmaps);
    frameBitmaps = nullptr;
    bitmapCount = 0;
}

CSprite::~CSprite() { Free(); }

// Reads the frame's rectangle back from its texture page and places it, scaled if need be, in a
// cleared bitmap of the untrimmed size. The caller owns the result and must delete it. Null comes
// back for a frame without an entry, a page that did not load, another texture format or an empty
// rectangle.
CBitmap32* CSprite::GenerateBitmapDataForFrame(int32_t frame) const
{
    if (kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= frameCount || !frameEntries ||
        frame >= frameEntryCount || !frameEntries[frame])
        return nullptr;
    const TexturePageEntry* e = frameEntries[frame];
    TexturePage* page = Texture_GetPage(e->texturePage, false, true, true, false);
    if (!page || !page->texture || page->loadError != 0)
        return nullptr;
    DeviceTexture* texture = page->texture;
    if (texture->format != kFormatRgba8) {
        Error_Report("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                     GR_Surface_FormatName(texture->format), GR_Surface_FormatName(kFormatRgba8));
        return nullptr;
    }
    const int32_t pw = e->sourceWidth, ph = e->sourceHeight;
    const int32_t cw = e->cropWidth, ch = e->cropHeight;
    if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0)
        return nullptr;
    auto* region = static_cast<const uint32_t*>(DeviceTexture_ReadRect(texture, e->x, e->y, pw, ph));
    if (!region)
        return nullptr;
    // The scale from page pixels to bitmap pixels, applied to size and offset alike. With
    // sourceWidth 64, cropWidth 32, untrimmedWidth 100 and xOffset 10, sx is 0.5, w is 50 and X is
    // 5.
    const float sx = float(cw) / float(pw), sy = float(ch) / float(ph);
    const int32_t w = std::max(int32_t(float(e->untrimmedWidth) * sx), cw);
    const int32_t h = std::max(int32_t(float(e->untrimmedHeight) * sy), ch);
    int32_t X = int32_t(float(e->xOffset) * sx), Y = int32_t(float(e->yOffset) * sy);
    // The copied block must lie wholly inside the bitmap, since the loops below write without
    // bounds checks. w is at least cw, so moving the block left cannot make X negative; the later
    // clamp to 0 catches negative offsets.
    if (X + cw > w)
        X = w - cw;
    if (Y + ch > h)
        Y = h - ch;
    X = std::max(X, 0);
    Y = std::max(Y, 0);
    // Written straight into the bitmap: the same bytes a zeroed 32-bit
    // TBitmap would carry into it, without the second copy.
    auto* bitmap = new CBitmap32(w, h, 0);
    // The region read back is already allocated here, so this exit has to free it as well as the
    // bitmap.
    if (!bitmap->valid) {
        delete bitmap;
        MEM_FREE(const_cast<uint32_t*>(region));
        return nullptr;
    }
    // Pixels outside the trimmed block are not written again, so this clear is what makes the
    // border transparent.
    std::memset(bitmap->pixels, 0, size_t(bitmap->byteSize));
    uint32_t* out = bitmap->pixels;
    if (cw == pw && ch == ph) {
        for (int32_t r = 0; r < ch; ++r)
            std::memcpy(out + int64_t(Y + r) * w + X, region + int64_t(r) * pw, size_t(cw) * 4);
    } else {
        // Nearest sampling, the source indices clamped to the region.
        const float stepX = sx > 0.0f ? 1.0f / sx : 1.0f, stepY = sy > 0.0f ? 1.0f / sy : 1.0f;
        // Sampling starts at the fraction left over from the scaled offset, so the part lost when
        // Y was truncated still counts. With yOffset 3 and sy 0.5 the offset is 1.5, fy starts at
        // 0.5 and steps by 2, and rows 0, 2, 4 are read.
        float fy = float(e->yOffset) * sy;
        fy -= std::floor(fy);
        const float startX = float(e->xOffset) * sx - std::floor(float(e->xOffset) * sx);
        for (int32_t r = 0; r < ch; ++r, fy += stepY) {
            const int32_t row = std::min(int32_t(fy), ph - 1);
            float fx = startX;
            for (int32_t c = 0; c < cw; ++c, fx += stepX) {
                const int32_t col = std::min(int32_t(fx), pw - 1);
                out[int64_t(Y + r) * w + X + c] = region[int64_t(row) * pw + col];
            }
        }
    }
    MEM_FREE(const_cast<uint32_t*>(region));
    return bitmap;
}

// Rebuilds the bitmaps from the texture pages, dropping the present ones along with any edits made
// to them. The first frame that cannot be read ends the work with false, and the frames before it
// stay available. A sprite without frames succeeds with no array.
bool CSprite::EnsureBitmapData()
{
    if (kind != SPRITE_KIND_BITMAP)
        return false;
    FreeBitmaps();
    if (frameCount <= 0)
        return true;
    frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(size_t(frameCount) * sizeof(CBitmap32*)));
    if (!frameBitmaps)
        return false;
    for (int32_t i = 0; i < frameCount; ++i) {
        CBitmap32* bitmap = GenerateBitmapDataForFrame(i);
        if (!bitmap)
            return false;
        frameBitmaps[i] = bitmap;
        // Raised only after the slot is filled, so FreeBitmaps does not reach a slot that was not
        // written.
        bitmapCount = i + 1;
    }
    return true;
}

// Serves only bitmaps that are already in memory; it does not read a frame back, so the result is
// null until EnsureBitmapData or other code has filled frameBitmaps.
TBitmap* CSprite::GetFrameBitmap(int32_t frame) const
{
    if (kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= frameCount || !frameBitmaps || frame >= bitmapCount ||
        !frameBitmaps[frame])
        return nullptr;
    return frameBitmaps[frame]->CreateTBitmap();
}

// Takes the first source present: vector bounds, then texture page entries, then the CPU bitmap's
// opaque bounds. A source that exists but has nothing for this frame does not fall through to the
// next; the box stays zero.
void CSprite::GetFrameRect(int32_t frame, float box[4]) const
{
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    if (frame < 0 || frame >= frameCount)
        return;
    if (kind == SPRITE_KIND_SWF_VECTOR || kind == SPRITE_KIND_SVG_VECTOR) {
        if (vectorFrameBounds)
            std::memcpy(box, vectorFrameBounds + 4 * int64_t(frame), 4 * sizeof(float));
        return;
    }
    if (frameEntries) {
        if (frame < frameEntryCount && frameEntries[frame]) {
            const TexturePageEntry* e = frameEntries[frame];
            box[0] = float(e->xOffset);
            box[1] = float(e->yOffset);
            // The far edges lie one past the last pixel: xOffset 4 with sourceWidth 10 gives 4 to
            // 14.
            box[2] = float(e->xOffset + e->sourceWidth);
            box[3] = float(e->yOffset + e->sourceHeight);
        }
        return;
    }
    if (frameBitmaps && frame < bitmapCount && frameBitmaps[frame])
        frameBitmaps[frame]->GetOpaqueBounds(box);
}

// The result has two meanings. With frameEntries set it is the entry's pointer held in an integer;
// otherwise it is the local texture page number. Vector sprites, empty sprites and frames past the
// tables give -1.
int64_t CSprite::GetTexturePageEntry(int32_t frame) const
{
    if (kind == SPRITE_KIND_SWF_VECTOR || kind == SPRITE_KIND_SVG_VECTOR || frameCount <= 0)
        return -1;
    // Frames wrap in both directions. The remainder keeps the sign of frame, so with 4 frames -1
    // stays -1 and the addition makes it 3.
    int32_t f = frame % frameCount;
    if (f < 0)
        f += frameCount;
    if (frameEntries)
        return f < frameEntryCount ? int64_t(reinterpret_cast<intptr_t>(frameEntries[f])) : -1;
    return framePages && f < framePageCount ? framePages[f] : -1;
}

// Each page number becomes -1 once unloaded, so repeating the call does not unload a page twice.
// The array itself is kept for CreateLocalTextures to reuse.
void CSprite::UnloadLocalTextures()
{
    for (int32_t i = 0; i < framePageCount; ++i)
        if (framePages[i] >= 0) {
            Texture_Unload(framePages[i]);
            framePages[i] = -1;
        }
}

// Makes one texture per CPU bitmap. The old textures are unloaded even when shared entries then
// end the call early. Callers that draw through entries must run BuildLocalTexturePageEntries
// afterwards, as the entries hold copies of the page numbers.
void CSprite::CreateLocalTextures(bool raw, bool secondFlag)
{
    UnloadLocalTextures();
    if (frameEntries && !ownsEntries)
        return;
    // The array only grows; for fewer bitmaps the count is lowered and the room kept. The new
    // pointer goes through a local so that a failed reallocation leaves framePages intact.
    if (framePageCount < bitmapCount) {
        auto* pages = static_cast<int32_t*>(MEM_REALLOC(framePages, size_t(bitmapCount) * sizeof(int32_t)));
        if (!pages)
            return;
        framePages = pages;
    }
    framePageCount = bitmapCount;
    for (int32_t i = 0; i < bitmapCount; ++i) {
        CBitmap32* b = frameBitmaps[i];
        int32_t page = -1;
        if (b && raw)
            page = Texture_CreateFromPixels(b->width, b->height, b->pixels, uint32_t(b->byteSize), localTextureFormat,
                                            0x80u | (secondFlag ? 0x100u : 0u));
        else if (b)
            page = Texture_CreateFromBitmap32(b);
        // A null bitmap or a failed creation is stored as -1, which keeps the page index equal to
        // the frame index.
        framePages[i] = page;
        if (page >= 0 && preload)
            Texture_Preload(page);
    }
}

// Builds one entry per bitmap, each covering its whole texture with no trimming or offset. It has
// to follow CreateLocalTextures, because the page numbers are copied here and would otherwise be
// out of date.
void CSprite::BuildLocalTexturePageEntries()
{
    FreeOwnedEntries();
    if (bitmapCount <= 0)
        return;
    frameEntries = static_cast<TexturePageEntry**>(MEM_ALLOC(size_t(bitmapCount) * sizeof(TexturePageEntry*)));
    if (!frameEntries)
        return;
    ownsEntries = true;
    for (int32_t i = 0; i < bitmapCount; ++i) {
        auto* e = static_cast<TexturePageEntry*>(MEM_ALLOC(sizeof(TexturePageEntry)));
        // Running out of memory keeps the entries made so far; frameEntryCount is then set to that
        // smaller number.
        if (!e)
            break;
        const CBitmap32* b = frameBitmaps[i];
        // A missing bitmap still gets an entry, of size zero, so later frames keep their index.
        const int16_t w = int16_t(b ? b->width : 0), h = int16_t(b ? b->height : 0);
        *e = TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h,
                              int16_t(framePages && i < framePageCount ? framePages[i] : -1)};
        frameEntries[i] = e;
        ownedEntryCount = i + 1;
    }
    frameEntryCount = ownedEntryCount;
}

// ---- Boxes ----

void CSprite::UpdateBBox()
{
    // Comes before the early returns, so the radius is refreshed in manual mode too.
    UpdateBoundingRadius();
    if (bboxMode == SPRITE_BBOX_MANUAL)
        return;
    // A sprite that is not transparent gets the full image in any mode but manual. Box edges are
    // inclusive: a width of 32 gives 0 to 31.
    if (!transparent || bboxMode == SPRITE_BBOX_FULL_IMAGE) {
        bboxLeft = bboxTop = 0.0f;
        bboxRight = float(width - 1);
        bboxBottom = float(height - 1);
        return;
    }
    if (frameCount <= 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0.0f;
        return;
    }
    if (kind == SPRITE_KIND_SWF_VECTOR || kind == SPRITE_KIND_SVG_VECTOR) {
        // The union of the frames' vector bounds.
        if (!vectorFrameBounds)
            return;
        float l = vectorFrameBounds[0], t = vectorFrameBounds[1], r = vectorFrameBounds[2], b = vectorFrameBounds[3];
        for (int32_t i = 1; i < frameCount; ++i) {
            const float* f = vectorFrameBounds + 4 * int64_t(i);
            l = std::min(l, f[0]);
            t = std::min(t, f[1]);
            r = std::max(r, f[2]);
            b = std::max(b, f[3]);
        }
        bboxLeft = l;
        bboxTop = t;
        bboxRight = r;
        bboxBottom = b;
        return;
    }
    if (kind != SPRITE_KIND_BITMAP)
        return;
    // Automatic: the union of the frames' opaque bounds; bitmaps made for
    // the measure are dropped again.
    float l = float(width - 1), t = float(height - 1), r = 0.0f, b = 0.0f;
    // The box starts inside out, left at the last column and right at 0, so the first measured
    // frame replaces it. On a 64 pixel wide sprite an opaque span of 10 to 20 turns 63 and 0 into
    // 10 and 20.
    for (int32_t i = 0; i < frameCount; ++i) {
        CBitmap32* bitmap = frameBitmaps && i < bitmapCount ? frameBitmaps[i] : GenerateBitmapDataForFrame(i);
        if (!bitmap)
            break;
        float box[4];
        bitmap->GetOpaqueBounds(box);
        l = std::min(l, box[0]);
        t = std::min(t, box[1]);
        r = std::max(r, box[2]);
        b = std::max(b, box[3]);
        if (!(frameBitmaps && i < bitmapCount))
            delete bitmap;
    }
    bboxLeft = l;
    bboxTop = t;
    bboxRight = r;
    bboxBottom = b;
}

// Has an effect only in manual mode. An unchanged box returns early and saves the mask rebuild.
void CSprite::SetBBox(const float box[4])
{
    if (bboxMode != SPRITE_BBOX_MANUAL)
        return;
    if (box[0] == bboxLeft && box[1] == bboxTop && box[2] == bboxRight && box[3] == bboxBottom)
        return;
    bboxLeft = box[0];
    bboxTop = box[1];
    bboxRight = box[2];
    bboxBottom = box[3];
    // Mask bits are addressed relative to the box's left and top, so masks built for the old box
    // would be read at wrong positions.
    BuildDefaultMasks();
}

// A switch to manual keeps the box as it stands, because UpdateBBox then returns before touching
// it; SetBBox can take over from there.
void CSprite::SetBBoxMode(int32_t mode)
{
    if (mode < 0 || mode > SPRITE_BBOX_MANUAL || mode == bboxMode)
        return;
    bboxMode = mode;
    UpdateBBox();
    BuildDefaultMasks();
}

void CSprite::SetAlphaFromSprite(const CSprite* source)
{
    if (!source || source->frameCount <= 0)
        return;
    if (frameEntries && !ownsEntries) {
        Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->frameEntries && !source->ownsEntries) {
        Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    // Bitmaps already complete are not read again, so earlier edits to them survive.
    if (bitmapCount < frameCount && !EnsureBitmapData())
        return;
    for (int32_t n = 0; n < bitmapCount; ++n) {
        // The source frames repeat when it has fewer: five frames fed from two use 0, 1, 0, 1, 0.
        const int32_t f = n % source->frameCount;
        CBitmap32* from = source->frameBitmaps && f < source->bitmapCount ? source->frameBitmaps[f] : nullptr;
        // Exactly one of the two is tried per frame: a bitmap the source already holds is
        // borrowed, one generated here is owned and deleted after use.
        CBitmap32* made = from ? nullptr : source->GenerateBitmapDataForFrame(f);
        if (frameBitmaps[n])
            frameBitmaps[n]->SetAlphaFrom(from ? from : made);
        delete made;
    }
    CreateLocalTextures(false, false);
    BuildLocalTexturePageEntries();
}

// ---- Skeletal bounds ----

bool CSprite::GetSkeletonAttachmentBounds(CSkeletonInstance* skeleton, float box[4]) const
{
    // The box is written only when at least one vertex was found; on false the caller's values are
    // untouched.
    const SkeletonServices* s = Skeleton_GetServices();
    if (!s || !skeleton || !s->slotCount || !s->attachmentVertices)
        return false;
    float l = float(INT32_MAX), t = float(INT32_MAX), r = float(INT32_MIN), b = float(INT32_MIN);
    bool any = false;
    std::vector<float> vertices(8);
    const int32_t slots = s->slotCount(skeleton);
    for (int32_t slot = 0; slot < slots; ++slot) {
        const int32_t capacity = int32_t(vertices.size() / 2);
        int32_t count = s->attachmentVertices(skeleton, slot, vertices.data(), capacity);
        // The buffer starts with room for 4 vertices. A slot reporting 6 makes it grow to 12
        // floats and is asked again; the larger buffer then serves the later slots.
        if (count > capacity) {
            vertices.resize(size_t(count) * 2);
            count = std::min(count, s->attachmentVertices(skeleton, slot, vertices.data(), count));
        }
        for (int32_t v = 0; v < count; ++v) {
            const float x = vertices[size_t(v) * 2], y = vertices[size_t(v) * 2 + 1];
            // Bounds are cut toward zero, not outward: a vertex at 3.7 gives 3 and one at -3.7
            // gives -3.
            l = std::trunc(std::min(l, x));
            t = std::trunc(std::min(t, y));
            r = std::trunc(std::max(r, x));
            b = std::trunc(std::max(b, y));
            any = true;
        }
    }
    if (any) {
        box[0] = l;
        box[1] = t;
        box[2] = r;
        box[3] = b;
    }
    return any;
}

// Tries the skin now set, then each skin by index until one has vertices to measure. The skin that
// succeeds, or the last one tried, stays set on the skeleton, so the call can change its look
// although the method is const.
bool CSprite::GetSkeletonBBox(CSkeletonInstance* skeleton, float box[4]) const
{
    const SkeletonServices* s = Skeleton_GetServices();
    if (!s || !skeleton)
        return false;
    if (s->updateWorldTransform)
        s->updateWorldTransform(skeleton);
    if (GetSkeletonAttachmentBounds(skeleton, box))
        return true;
    const int32_t skins = s->skinCount && s->setSkin ? s->skinCount(skeleton) : 0;
    for (int32_t i = 0; i < skins; ++i) {
        s->setSkin(skeleton, i);
        // The vertices are read from the world transform, so it is refreshed after each skin
        // change.
        if (s->updateWorldTransform)
            s->updateWorldTransform(skeleton);
        if (GetSkeletonAttachmentBounds(skeleton, box))
            return true;
    }
    return false;
}

// On failure w and h are left unwritten. The added 0.5 rounds to nearest before the cast.
bool CSprite::GetSkeletonSize(CSkeletonInstance* skeleton, int32_t* w, int32_t* h) const
{
    float box[4];
    if (!GetSkeletonBBox(skeleton, box))
        return false;
    *w = int32_t(box[2] - box[0] + 0.5f);
    *h = int32_t(box[3] - box[1] + 0.5f);
    return true;
}
