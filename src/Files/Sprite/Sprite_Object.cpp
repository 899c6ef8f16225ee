// The sprite object's lifetime and frame changes: release, copy, adding and
// merging frames, frames from bitmaps, the bounding radius and the
// collision masks the script asks for.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

namespace {

// A new run-time page with the pixels of the given one, or -1 when it
// cannot be read back.
int32_t CopyPage(int32_t page)
{
    // The pixels go from the texture to a CPU buffer and from there into a new page, so the copy
    // shares no storage with the original. Each early exit returns -1, which callers store or test
    // as "no page".
    TexturePage* p = Texture_GetPage(page, false, true, true, false);
    if (!p || !p->texture || p->loadError != 0)
        return -1;
    DeviceTexture* t = p->texture;
    if (t->width <= 0 || t->height <= 0)
        return -1;
    void* pixels = DeviceTexture_ReadRect(t, 0, 0, t->width, t->height);
    if (!pixels)
        return -1;
    // The product is taken in 64 bits because large pages pass the int range: 32768 x 32768 at 4
    // bytes is 4 GiB, which fails the INT32_MAX test and gives -1, while 16384 x 16384 at 4 bytes
    // is 1 GiB and goes through.
    const int64_t size = int64_t(t->width) * t->height * DeviceTexture_BytesPerPixel(t->format);
    const int32_t copy =
        size > 0 && size <= INT32_MAX
            ? Texture_CreateFromPixels(t->width, t->height, pixels, uint32_t(size), t->format, 0)
            : -1;
    // The read-back buffer belongs to this function and is released whether or not the new page
    // was made.
    MEM_FREE(pixels);
    return copy;
}

// Variant 1 takes the FromTBitmap path and every other value FromTBitmap32. The caller owns the
// result and must delete it if it can't be stored, and a null result means there is no frame to
// add.
CBitmap32* FromDeviceBitmap(IBitmap* bitmap, bool removeBack, bool smooth, int32_t variant)
{
    return variant == 1 ? CBitmap32::FromTBitmap(bitmap, removeBack, smooth)
                        : CBitmap32::FromTBitmap32(bitmap, removeBack, smooth);
}

// Grows an owned pointer array by one; false when memory ran out.
template <typename T>
bool Append(T*& array, int32_t count, T value)
{
    // The result goes into a local first: on failure array still points at the old block and its
    // contents stay usable. The value isn't consumed then either, so the caller has to release it,
    // and the caller also raises its own count after a success.
    auto* grown = static_cast<T*>(MEM_REALLOC(array, size_t(count + 1) * sizeof(T)));
    if (!grown)
        return false;
    grown[count] = value;
    array = grown;
    return true;
}

// Copies the insets, the enabled flag and the tile modes but not the cached mesh, which was built
// for the source sprite.
void CopyNineSlice(CSprite* to, const CNineSliceData* from)
{
    if (!from)
        return;
    auto* n = new CNineSliceData();
    n->left = from->left;
    n->top = from->top;
    n->right = from->right;
    n->bottom = from->bottom;
    n->enabled = from->enabled;
    std::memcpy(n->tileMode, from->tileMode, sizeof n->tileMode);
    // Makes the first tiled Draw build a mesh for this sprite instead of replaying an empty one.
    n->meshDirty = true;
    to->SetNineSlice(n);
}

}  // namespace

// Replaces the sequence and moves the collector root with it. Passing the sequence already held
// skips the removal, and passing null just drops the old one, which is how Free uses it.
void CSprite::SetSequence(CSequence* replacement)
{
    // The old sequence only leaves the roots: its tracks and keys still
    // point at it, and the collector frees them together.
    if (sequence && sequence != replacement)
        GC_RemoveFromContainer(sequence);
    sequence = replacement;
    if (replacement) {
        GC_AddToRootContainer(replacement);
    }
}

// Puts the sprite back to an empty bitmap sprite with no frames. The name and id are cleared too,
// so Assign and CreateFromBitmap save both before the call and restore them after it.
void CSprite::Free()
{
    SetSequence(nullptr);
    if (skeletonData)
        if (const SkeletalDataHooks* h = Skeleton_GetDataHooks(); h && h->free)
            h->free(skeletonData);
    skeletonData = nullptr;
    vectorFrameBounds = nullptr;
    FreeVectorData();
    // Has to come before frameEntries is cleared, or the array and entries that Assign or Merge
    // allocated could no longer be reached.
    FreeOwnedEntries();
    frameEntries = nullptr;
    frameEntryCount = 0;
    FreeBitmaps();
    // With the collector running it owns the nine-slice object; the proxy
    // leaves its container either way.
    SetNineSlice(nullptr);
    UnloadLocalTextures();
    if (framePages)
        MEM_FREE(framePages);
    framePages = nullptr;
    framePageCount = 0;
    FreeMasks();
    // Just dropped, not freed: Assign hands the same fileMasks pointer to copies, so other sprites
    // may still be using it.
    fileMasks = nullptr;
    fileMaskCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0.0f;
    width = height = 1;
    xOrigin = yOrigin = 0;
    boundingRadius = 0;
    frameCount = 0;
    transparent = true;
    smooth = false;
    preload = true;
    bboxMode = SPRITE_BBOX_AUTOMATIC;
    maskKind = SPRITE_COLLISION_PRECISE;
    perFrameMasks = true;
    speed = 30.0f;
    speedType = 0;
    fromGameFile = false;
    name = nullptr;
    id = 0;
    kind = SPRITE_KIND_BITMAP;
}

void CSprite::UpdateBoundingRadius()
{
    // Sizes and origins come from files: a radius past the int range is
    // held at its top.
    auto corner = [](int64_t dx, int64_t dy) {
        // The squares are summed in double because two squared 32-bit distances can overflow even
        // 64-bit integers. Rounding up keeps the corner inside the circle.
        const double d = std::ceil(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
        return d < 2147483647.0 ? int32_t(d) : INT32_MAX;
    };
    // Widened before the subtractions, since w - ox can leave the int range when the origin is a
    // large negative number.
    const int64_t ox = xOrigin, oy = yOrigin, w = width, h = height;
    // The radius is the distance from the origin to the farthest corner. A 64 x 64 frame with its
    // origin at 32, 32 gives sqrt(2048) = 45.25, so 46; with the origin at 0, 0 it is 90.5, so 91.
    boundingRadius = std::max(std::max(corner(ox, oy), corner(w - ox, oy)),
                              std::max(corner(ox, h - oy), corner(w - ox, h - oy)));
}

// Makes this sprite a copy of the source by one of three routes: file entries are shared, run-time
// pages are copied on the device, and anything else is rebuilt from copied bitmaps. Masks and the
// nine-slice are then made anew for the copy.
void CSprite::Assign(const CSprite* source)
{
    // A self-assignment has to stop here, because Free below would destroy the frames about to be
    // copied.
    if (!source || source == this || source->kind != SPRITE_KIND_BITMAP)
        return;
    // The slot's name and id belong to the table, not to the frames.
    const char* keepName = name;
    const int32_t keepId = id;
    Free();
    name = keepName;
    id = keepId;
    width = source->width;
    height = source->height;
    bboxLeft = source->bboxLeft;
    bboxTop = source->bboxTop;
    bboxRight = source->bboxRight;
    bboxBottom = source->bboxBottom;
    transparent = source->transparent;
    smooth = source->smooth;
    preload = source->preload;
    bboxMode = source->bboxMode;
    maskKind = source->maskKind;
    xOrigin = source->xOrigin;
    yOrigin = source->yOrigin;
    frameCount = source->frameCount;
    boundingRadius = source->boundingRadius;
    if (source->frameEntries && !source->ownsEntries) {
        // The game file's frames and masks are shared as they are.
        // The entries stay the file's; the pointer array is copied so that
        // it outlives the source.
        const int32_t count = source->frameEntryCount;
        frameEntries = static_cast<TexturePageEntry**>(MEM_ALLOC(size_t(std::max(count, 1)) * sizeof(TexturePageEntry*)));
        if (frameEntries) {
            std::memcpy(frameEntries, source->frameEntries, size_t(count) * sizeof(TexturePageEntry*));
            frameEntryCount = count;
            // Records that the array is ours while the entries in it are not. ownsEntries stays
            // false, so Merge and SetCollisionMask still refuse to change such a copy.
            ownsEntryArray = true;
        }
        fileMasks = source->fileMasks;
        fileMaskCount = source->fileMaskCount;
        perFrameMasks = source->perFrameMasks;
    } else if (source->frameEntries && source->bitmapCount == 0) {
        // Frames held as run-time pages only: copy the pages, then the
        // entries pointed at the copies.
        const int32_t count = source->ownedEntryCount;
        // At least one element is requested so that an empty list doesn't turn into a zero-byte
        // allocation, whose null result would look like a failure.
        framePages = static_cast<int32_t*>(MEM_ALLOC(size_t(std::max(source->framePageCount, 1)) * sizeof(int32_t)));
        framePageCount = framePages ? source->framePageCount : 0;
        // Copies keep the index of their source page, which the entry loop below relies on. A page
        // that can't be read back leaves -1 in its slot.
        for (int32_t i = 0; i < framePageCount; ++i)
            framePages[i] = CopyPage(source->framePages[i]);
        frameEntries = static_cast<TexturePageEntry**>(MEM_ALLOC(size_t(std::max(count, 1)) * sizeof(TexturePageEntry*)));
        if (frameEntries) {
            ownsEntries = true;
            for (int32_t i = 0; i < count; ++i) {
                const TexturePageEntry* from = source->frameEntries[i];
                auto* e = static_cast<TexturePageEntry*>(MEM_ALLOC(sizeof(TexturePageEntry)));
                if (e && from) {
                    *e = *from;
                    // Translates the entry's page through the matching index. With source pages 7
                    // and 9 copied to 20 and 21, an entry on page 9 ends up on 21. An entry whose
                    // page isn't in the list keeps -1.
                    int16_t page = -1;
                    for (int32_t p = 0; p < source->framePageCount && p < framePageCount; ++p)
                        if (source->framePages[p] == from->texturePage)
                            page = int16_t(framePages[p]);
                    e->texturePage = page;
                }
                frameEntries[i] = e;
            }
            // Set after the loop to the full source count, so slots left null by a failed
            // allocation are counted too and readers must check each pointer.
            ownedEntryCount = frameEntryCount = count;
        }
    } else {
        if (source->bitmapCount > 0) {
            frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(size_t(source->bitmapCount) * sizeof(CBitmap32*)));
            if (frameBitmaps) {
                bitmapCount = source->bitmapCount;
                for (int32_t i = 0; i < bitmapCount; ++i)
                    frameBitmaps[i] = source->frameBitmaps[i] ? CBitmap32::CopyFrom(source->frameBitmaps[i]) : nullptr;
            }
        }
        // The pages are made from frameBitmaps and the entries describe those pages, so the order
        // of these two calls matters.
        CreateLocalTextures(false, false);
        BuildLocalTexturePageEntries();
    }
    BuildDefaultMasks();
    CopyNineSlice(this, source->nineSlice);
}

// Appends one frame and takes ownership of the converted bitmap. The first frame sets the sprite's
// size and later ones are resized to it. Pages, entries, bounds and masks are then brought into
// line with the new frame count.
void CSprite::AddFromBitmap(IBitmap* bitmap, bool removeBack, bool newSmooth, int32_t variant)
{
    CBitmap32* frame = FromDeviceBitmap(bitmap, removeBack, newSmooth, variant);
    if (!frame)
        return;
    if (frameCount <= 0) {
        width = frame->width;
        height = frame->height;
    }
    // Earlier frames held only as entries or pages are read back first.
    if (bitmapCount < frameCount && !EnsureBitmapData()) {
        delete frame;
        return;
    }
    if (!Append(frameBitmaps, bitmapCount, frame)) {
        delete frame;
        return;
    }
    ++frameCount;
    // The old entries cover one frame too few, so they are discarded here and rebuilt once the
    // page list is complete.
    FreeOwnedEntries();
    frameEntries = nullptr;
    frameEntryCount = 0;
    bitmapCount = frameCount;
    if (frame->width != width || frame->height != height)
        frame->Resize(width, height);
    // Made after the resize so that the page has the sprite's size. A result of -1 is still
    // appended below, which keeps page and frame indices in step.
    int32_t page = Texture_CreateFromBitmap32(frame);
    if (page >= 0 && preload)
        Texture_Preload(page);
    // frameCount already includes the new frame, so frameCount - 1 pages should exist. With three
    // earlier frames and two pages, 2 < 3 holds and all four pages are remade from the bitmaps,
    // which leaves the page made above surplus, hence the unload.
    if (framePageCount < frameCount - 1) {
        // Pages and frames out of step: make every page again.
        CreateLocalTextures(false, false);
        if (page >= 0)
            Texture_Unload(page);
    } else if (Append(framePages, frameCount - 1, page)) {
        framePageCount = frameCount;
    } else if (page >= 0) {
        Texture_Unload(page);
    }
    BuildLocalTexturePageEntries();
    // The first frame needs a full computation: an emptied sprite's box is all zeros, and taking
    // the minimum with that would pin left and top to 0.
    if (bboxMode != SPRITE_BBOX_AUTOMATIC || frameCount == 1) {
        UpdateBBox();
    } else {
        UpdateBoundingRadius();
        // An automatic box can just grow by the new frame's opaque bounds, without scanning the
        // earlier frames again.
        float box[4];
        frame->GetOpaqueBounds(box);
        bboxLeft = std::min(bboxLeft, box[0]);
        bboxTop = std::min(bboxTop, box[1]);
        bboxRight = std::max(bboxRight, box[2]);
        bboxBottom = std::max(bboxBottom, box[3]);
    }
    BuildDefaultMasks();
}

// Appends copies of the source's frames, scaled to this sprite's size. A sprite that holds bitmaps
// gets resized bitmap copies and rebuilt pages; otherwise the entries and their pages are copied
// and the scaling is done in the entries. The source is left unchanged.
void CSprite::Merge(const CSprite* source)
{
    if (!source || source->frameCount <= 0 || source == this)
        return;
    if (frameCount <= 0) {
        width = source->width;
        height = source->height;
    }
    // Entries that belong to the game file may be shared with other sprites, so they can't be
    // grown or rescaled here.
    if (fromGameFile || (frameEntries && !ownsEntries)) {
        Error_Report("sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
        return;
    }
    if (bitmapCount > 0) {
        const int32_t total = frameCount + source->frameCount;
        auto* grown = static_cast<CBitmap32**>(MEM_REALLOC(frameBitmaps, size_t(total) * sizeof(CBitmap32*)));
        if (!grown)
            return;
        frameBitmaps = grown;
        for (int32_t f = 0; f < source->frameCount; ++f) {
            const CBitmap32* from =
                source->frameBitmaps && f < source->bitmapCount ? source->frameBitmaps[f] : nullptr;
            // Frames the source has no bitmap for are generated from its other data. Either way
            // the result is a new object that this sprite owns. A null is stored as well, so that
            // later frames keep their index.
            CBitmap32* copy = from ? CBitmap32::CopyFrom(from) : source->GenerateBitmapDataForFrame(f);
            if (copy && (copy->width != width || copy->height != height))
                copy->Resize(width, height);
            frameBitmaps[bitmapCount++] = copy;
        }
        frameCount = total;
        CreateLocalTextures(false, false);
        BuildLocalTexturePageEntries();
        UpdateBBox();
    } else {
        // Destination size over source size, with the divisor held at 1 or more. An empty
        // destination took the source's size above, so both factors are then 1 for a source of
        // positive size.
        const double sx = double(width) / double(std::max(source->width, 1));
        const double sy = double(height) / double(std::max(source->height, 1));
        const int32_t count = source->frameEntryCount;
        const int32_t total = ownedEntryCount + count;
        // Entries this sprite doesn't own are not passed on for resizing; null makes the call a
        // fresh allocation.
        auto* entries = static_cast<TexturePageEntry**>(
            MEM_REALLOC(ownsEntries ? frameEntries : nullptr, size_t(std::max(total, 1)) * sizeof(TexturePageEntry*)));
        if (!entries)
            return;
        frameEntries = entries;
        ownsEntries = true;
        for (int32_t i = 0; i < count; ++i) {
            const TexturePageEntry* from = source->frameEntries[i];
            auto* e = static_cast<TexturePageEntry*>(MEM_ALLOC(sizeof(TexturePageEntry)));
            if (e && from) {
                *e = *from;
                // Scales the size in the frame while sourceWidth and sourceHeight keep the region
                // on the page. With sx = 2, a 20 pixel crop at offset 5 becomes 40 at offset 10,
                // still read from 20 texels, so the frame is stretched when drawn.
                e->cropWidth = int16_t(int32_t(e->cropWidth * sx));
                e->cropHeight = int16_t(int32_t(e->cropHeight * sy));
                e->xOffset = int16_t(int32_t(e->xOffset * sx));
                e->yOffset = int16_t(int32_t(e->yOffset * sy));
                // One page copy is made per entry, so two source entries on the same page end up
                // on separate copies.
                const int32_t page = CopyPage(from->texturePage);
                e->texturePage = int16_t(page);
                if (page >= 0 && Append(framePages, framePageCount, page))
                    ++framePageCount;
            }
            frameEntries[ownedEntryCount++] = e;
        }
        frameEntryCount = ownedEntryCount;
        frameCount += source->frameCount;
        // The source's box is scaled like its frames and then joined to this one, so the result
        // covers both.
        bboxLeft = std::min(bboxLeft, float(source->bboxLeft * sx));
        bboxRight = std::max(bboxRight, float(source->bboxRight * sx));
        bboxTop = std::min(bboxTop, float(source->bboxTop * sy));
        bboxBottom = std::max(bboxBottom, float(source->bboxBottom * sy));
    }
    BuildDefaultMasks();
}

// Replaces the whole sprite with a single frame. The old contents are freed before the bitmap is
// converted, so a failed conversion leaves an empty sprite with its name and id, not the previous
// image.
void CSprite::CreateFromBitmap(IBitmap* bitmap, int32_t newMaskKind, bool newTransparent, bool newSmooth,
                               bool newPreload, int32_t newXOrigin, int32_t newYOrigin, int32_t variant)
{
    const char* keepName = name;
    const int32_t keepId = id;
    Free();
    name = keepName;
    id = keepId;
    CBitmap32* frame = FromDeviceBitmap(bitmap, newTransparent, newSmooth, variant);
    if (!frame)
        return;
    frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(sizeof(CBitmap32*)));
    if (!frameBitmaps) {
        delete frame;
        return;
    }
    frameBitmaps[0] = frame;
    bitmapCount = frameCount = 1;
    width = frame->width;
    height = frame->height;
    bboxMode = SPRITE_BBOX_AUTOMATIC;
    maskKind = SpriteCollisionKind(newMaskKind);
    transparent = newTransparent;
    smooth = newSmooth;
    preload = newPreload;
    xOrigin = newXOrigin;
    yOrigin = newYOrigin;
    CreateLocalTextures(false, false);
    BuildLocalTexturePageEntries();
    UpdateBBox();
    BuildDefaultMasks();
}

// Sets the bounding box and rebuilds the masks in one pass over the frame pixels. Pixels come from
// the sprite's own bitmaps or from temporary ones. In automatic mode, owned entries are also
// trimmed when the bitmaps are the sprite's own.
void CSprite::SetCollisionMask(bool separate, int32_t newBBoxMode, const float box[4], int32_t shape,
                               int32_t tolerance)
{
    // Sprites whose entries belong to the game file are left alone, since trimming would write
    // into shared entries.
    if (kind != SPRITE_KIND_BITMAP || (frameEntries && !ownsEntries))
        return;
    FreeMasks();
    // Decides who owns work: when own is true it is an alias of frameBitmaps, otherwise a
    // temporary array that is deleted at the end.
    const bool own = frameBitmaps && bitmapCount >= frameCount;
    const bool rectangle = shape == SPRITE_MASK_RECTANGLE;
    CBitmap32** work = nullptr;
    if (own) {
        // Generating frames is skipped for a rectangle with a full-image or manual box, because
        // neither the box nor a mask needs pixels then.
        work = frameBitmaps;
    } else if ((newBBoxMode == SPRITE_BBOX_AUTOMATIC || !rectangle) && frameCount > 0) {
        work = static_cast<CBitmap32**>(MEM_ALLOC(size_t(frameCount) * sizeof(CBitmap32*)));
        if (work)
            for (int32_t f = 0; f < frameCount; ++f)
                work[f] = GenerateBitmapDataForFrame(f);
    }
    // Held to one byte so that the comparison with alpha and the shift by 24 further down both
    // stay in range.
    const int32_t level = std::clamp(tolerance, 0, 255);
    bboxMode = newBBoxMode;
    if (bboxMode == SPRITE_BBOX_FULL_IMAGE) {
        bboxLeft = bboxTop = 0.0f;
        // Box edges are inclusive pixel positions, so a frame 64 pixels wide has its right edge at
        // 63.
        bboxRight = float(width - 1);
        bboxBottom = float(height - 1);
    } else if (bboxMode == SPRITE_BBOX_MANUAL) {
        bboxLeft = box[0];
        bboxTop = box[1];
        bboxRight = box[2];
        bboxBottom = box[3];
        // Ellipse and diamond boxes may reach past the frame, since the box defines the shape
        // itself; the other shapes are held inside the image.
        if (shape != SPRITE_MASK_ELLIPSE && shape != SPRITE_MASK_DIAMOND) {
            bboxLeft = std::clamp(bboxLeft, 0.0f, float(width - 1));
            bboxRight = std::clamp(bboxRight, 0.0f, float(width - 1));
            bboxTop = std::clamp(bboxTop, 0.0f, float(height - 1));
            bboxBottom = std::clamp(bboxBottom, 0.0f, float(height - 1));
        }
    } else {
        // Starts inverted so that the first counted pixel sets all four edges. These bounds run
        // over all frames, unlike x0 to y1 below, which start again for each frame.
        float l = FLT_MAX, t = FLT_MAX, r = -FLT_MAX, b = -FLT_MAX;
        for (int32_t f = 0; f < frameCount && work; ++f) {
            const CBitmap32* bm = work[f];
            if (!bm || !bm->pixels)
                continue;
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
            for (int32_t y = 0; y < bm->height; ++y) {
                const uint32_t* row = bm->pixels + int64_t(y) * bm->width;
                for (int32_t x = 0; x < bm->width; ++x) {
                    const uint32_t alpha = row[x] >> 24;
                    // Two bounds are gathered at once: pixels above the tolerance form the
                    // collision box, and pixels with any alpha at all form the trim region. Faint
                    // pixels under the tolerance therefore still get drawn.
                    if (alpha > uint32_t(level)) {
                        l = std::min(l, float(x));
                        r = std::max(r, float(x));
                        t = std::min(t, float(y));
                        b = std::max(b, float(y));
                    }
                    if (alpha) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
                }
            }
            // Owned entries are trimmed to the frame's visible pixels; the
            // region is taken from the untrimmed origin so that a second
            // trim does not drift.
            if (own && ownsEntries && f < frameEntryCount && frameEntries[f]) {
                TexturePageEntry* e = frameEntries[f];
                // An entry at x 100 with offset 5 has its origin at 95. If the first visible
                // column is 8, x becomes 103 and the offset 8; running it again gives 95 and 103
                // once more.
                const int32_t baseX = e->x - e->xOffset, baseY = e->y - e->yOffset;
                // x1 is still -1 when the frame has no visible pixel. The region then shrinks to
                // one pixel at the untrimmed origin, as x0 and y0 hold no usable position.
                if (x1 < 0) {
                    e->x = int16_t(baseX);
                    e->y = int16_t(baseY);
                    e->xOffset = e->yOffset = 0;
                    e->cropWidth = e->cropHeight = 1;
                } else {
                    e->x = int16_t(baseX + x0);
                    e->xOffset = int16_t(x0);
                    e->sourceWidth = e->cropWidth = int16_t(x1 - x0 + 1);
                    e->y = int16_t(baseY + y0);
                    e->yOffset = int16_t(y0);
                    e->sourceHeight = e->cropHeight = int16_t(y1 - y0 + 1);
                }
            }
        }
        // Still inverted means that no pixel passed the tolerance, which is certain at 255 as
        // alpha can't exceed it. The box becomes zeros so the float limits don't leak out.
        if (r < l) {
            l = t = r = b = 0.0f;
        }
        bboxLeft = l;
        bboxTop = t;
        bboxRight = r;
        bboxBottom = b;
    }
    const int32_t size = MaskSize();
    // A rectangle gets no bit masks; the old ones were released above and the box alone describes
    // it.
    if (!rectangle && frameCount > 0 && size > 0) {
        masks = static_cast<FrameMask*>(MEM_ALLOC(size_t(frameCount) * sizeof(FrameMask)));
        if (masks) {
            masksBuilt = true;
            maskCount = frameCount;
            // Shapes other than ellipse and diamond are built from the pixels as precise masks.
            const int32_t fill = shape == SPRITE_MASK_ELLIPSE || shape == SPRITE_MASK_DIAMOND ? shape
                                                                                             : SPRITE_MASK_PRECISE;
            for (int32_t f = 0; f < frameCount; ++f) {
                masks[f].size = size;
                masks[f].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
                // The frame keeps a null bits pointer and the loop goes on, so users of masks have
                // to check bits for each frame.
                if (!masks[f].bits)
                    continue;
                // With a shared mask, later frames are given frame 0's bits, which works because
                // the loop builds frame 0 first. Frame 0 itself gets null.
                const uint8_t* merge = !separate && f > 0 ? masks[0].bits : nullptr;
                // The tolerance is moved up to the alpha byte of a pixel, so 128 is passed as
                // 0x80000000.
                GenerateMask(merge, masks[f].bits, work ? work[f] : nullptr, fill, uint32_t(level) << 24);
            }
        }
    }
    // Temporary bitmaps are released here, after both the box and the masks have read them. When
    // own is true, work is frameBitmaps itself and must be left alone.
    if (work && !own) {
        for (int32_t f = 0; f < frameCount; ++f)
            delete work[f];
        MEM_FREE(work);
    }
}
