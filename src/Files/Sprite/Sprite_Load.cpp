/*
 * Turns the sprite, embedded image and texture group chunks of a loaded game file into live
 * objects. The chunk loaders check the count against the chunk length, then follow file offsets
 * through a ChunkReader, which tests ranges before data is used. Sprite entries pass through
 * ReadSpriteEntry, which hands over to the bitmap reader or to the extended reader for the other
 * kinds. Page entries and masks are not copied but pointed at inside the file image, so the image
 * has to outlive them. Page ids in groups are resolved after loading, and pages are marked after
 * that.
 */
#include "Files/Sprite/Sprite_Load.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Eight words: three string offsets, the kind and four list offsets.
constexpr uint32_t kGroupEntrySize = 32;
// Two words: the name's offset and the page entry's offset.
constexpr uint32_t kEmbeddedEntrySize = 8;

// A u32 count at `at` and that many entry offsets after it; each entry 22
// bytes inside the file, 2-byte aligned. *end is the first byte after.
bool ReadEntryList(const ChunkReader& r, uint64_t at, uint32_t count, CSprite* s, uint64_t* end)
{
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small range and
    // pass.
    if (!r.Holds(at, 4ull * count))
        return r.Fail(at, "list of %u frames past the end of the file", count);
    *end = at + 4ull * count;
    // Without a sprite the list is only validated: the same offset checks run, but nothing is
    // allocated or stored.
    if (!s) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = r.U32(at + 4ull * i);
            if (entry != 0 && ((entry & 1) || !r.Holds(entry, sizeof(TexturePageEntry))))
                return r.Fail(at + 4ull * i, "page entry offset %u outside the file", entry);
        }
        return true;
    }
    // An empty list leaves the sprite's entry fields as they were, with no array to own.
    if (count == 0)
        return true;
    // The sprite owns this array of pointers but not the entries, which lie in the file image.
    auto** entries = static_cast<TexturePageEntry**>(MEM_ALLOC(size_t(count) * sizeof(TexturePageEntry*)));
    if (!entries)
        return r.Fail(at, "no memory for %u frames", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(at + 4ull * i);
        // Offset 0: a frame without an entry.
        if (entry == 0) {
            entries[i] = nullptr;
            continue;
        }
        if ((entry & 1) || !r.Holds(entry, sizeof(TexturePageEntry))) {
            // The array is not yet attached to the sprite, so it has to be released here.
            MEM_FREE(entries);
            return r.Fail(at + 4ull * i, "page entry offset %u outside the file", entry);
        }
        // Read in place as 16-bit fields.
        entries[i] = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(r.image + entry));
    }
    s->frameEntries = entries;
    s->frameEntryCount = int32_t(count);
    s->ownsEntryArray = true;
    return true;
}

// Frames, then the masks over the box, from `at`.
bool ReadBitmapFrames(const ChunkReader& r, uint64_t at, uint32_t count, CSprite* s)
{
    // The count is kept as a signed 32-bit number, so anything larger would turn negative.
    if (count > INT32_MAX)
        return r.Fail(at, "frame count %u", count);
    uint64_t end = 0;
    // The list goes first because its end is where the mask count stands: with 3 frames listed
    // from 100, that is at 112.
    if (!ReadEntryList(r, at, count, s, &end))
        return false;
    s->frameCount = int32_t(count);
    if (!r.Holds(end, 4))
        return r.Fail(end, "no mask count");
    const uint32_t masks = r.U32(end);
    // A box whose mask does not fit an int is damaged: MaskSize answers 0
    // for it, which would let any mask count pass the bound below.
    if (s->MaskSizeWide() > INT32_MAX)
        return r.Fail(end, "collision mask of %d x %d pixels too large", CSprite::BoxSpan(s->bboxLeft, s->bboxRight),
                      s->MaskRows());
    // Both factors are below 2^32 and the mask size fits an int, so the 64-bit product cannot
    // overflow. The range check relies on that.
    const uint64_t bytes = uint64_t(masks) * uint64_t(s->MaskSize());
    if (masks > INT32_MAX || !r.Holds(end + 4, bytes))
        return r.Fail(end, "%u masks of %d bytes past the end of the file", masks, s->MaskSize());
    s->fileMaskCount = int32_t(masks);
    // The masks stay in the file image, right after their count word; null when there are none.
    s->fileMasks = masks ? r.image + end + 4 : nullptr;
    // One mask for each frame when the counts agree: 4 frames with 4 masks gives true, 4 frames
    // with 1 mask gives false.
    s->perFrameMasks = masks == count;
    return true;
}

// Only the offsets of an entry list that the vector and skeletal kinds
// carry; *end is past it.
bool SkipEntryList(const ChunkReader& r, uint64_t at, uint64_t* end)
{
    if (!r.Holds(at, 4))
        return r.Fail(at, "no page count");
    // The null sprite selects the validating path, so the listed entries are checked and then
    // passed over.
    return ReadEntryList(r, at + 4, r.U32(at), nullptr, end);
}

// Reads what follows an entry whose frame field is -1: a version, a kind, the playback speed, then
// version-dependent offsets and the kind's own data. The name is used for messages only.
bool ReadExtended(const ChunkReader& r, uint64_t at, CSprite* s, const char* const* name)
{
    if (!r.Holds(at, 16))
        return r.Fail(at, "extended header past the end of the file");
    const uint32_t version = r.U32(at);
    const uint32_t kind = r.U32(at + 4);
    float speed;
    // The word holds the bits of a float, so it is copied, not converted from an integer.
    std::memcpy(&speed, r.image + at + 8, 4);
    s->speed = speed;
    s->speedType = int32_t(r.U32(at + 12));
    uint64_t next = at + 16;
    // Each optional offset takes a word only from its version on, and the word is there even when
    // it is 0. The kind's data therefore starts at 16 for version 1, at 20 for version 2 and at 24
    // for version 3, counted from the header.
    if (version > 1) {
        if (!r.Holds(next, 4))
            return r.Fail(next, "no sequence offset");
        const uint32_t sequence = r.U32(next);
        if (sequence) {
            // The block's first word is not read; the record follows it.
            auto* q = new CSequence();
            if (!r.Holds(sequence, 4))
                return r.Fail(next, "sequence offset %u outside the file", sequence);
            if (!q->ReadFromChunk(r, uint64_t(sequence) + 4)) {
                delete q;
                return r.Fail(next, "sprite \"%s\": its sequence record is malformed", *name ? *name : "");
            }
            s->SetSequence(q);
            // The sequence's origin replaces the one from the sprite entry. This has to come
            // before the kind's data is read, since the vector loaders are given the origin.
            s->xOrigin = int32_t(q->xorigin);
            s->yOrigin = int32_t(q->yorigin);
        }
        next += 4;
    }
    if (version > 2) {
        if (!r.Holds(next, 4))
            return r.Fail(next, "no nine-slice offset");
        const uint32_t slice = r.U32(next);
        if (slice) {
            // 40 bytes: four edges and the enabled flag take the first 20, the tile modes start at
            // 20.
            if (!r.Holds(slice, 40))
                return r.Fail(next, "nine-slice offset %u outside the file", slice);
            auto* n = new CNineSliceData();
            n->left = int32_t(r.U32(slice));
            n->top = int32_t(r.U32(slice + 4ull));
            n->right = int32_t(r.U32(slice + 8ull));
            n->bottom = int32_t(r.U32(slice + 12ull));
            n->enabled = r.U32(slice + 16ull) != 0;
            for (int32_t m = 0; m < NINESLICE_MODE_COUNT; ++m)
                n->tileMode[m] = int32_t(r.U32(slice + 20ull + 4ull * m));
            // Marks the mesh as out of date, because the edges and modes have just been set.
            n->meshDirty = true;
            s->SetNineSlice(n);
        }
        next += 4;
    }
    switch (kind) {
    case SPRITE_KIND_BITMAP:
        if (!r.Holds(next, 4))
            return r.Fail(next, "no frame count");
        return ReadBitmapFrames(r, next + 4, r.U32(next), s);
    case SPRITE_KIND_SWF_VECTOR:
    case SPRITE_KIND_SVG_VECTOR: {
        s->kind = SpriteKind(kind);
        if (!r.Holds(next, 4))
            return r.Fail(next, "no vector data version");
        const uint32_t dataVersion = r.U32(next);
        uint64_t end = next + 4;
        // The page entry list exists only from data version 8 for SWF and from version 1 for SVG.
        // For older data, end stays right behind the version word and the vector data begins
        // there.
        if ((kind == SPRITE_KIND_SWF_VECTOR ? dataVersion > 7 : dataVersion > 0) && !SkipEntryList(r, next + 4, &end))
            return false;
        // The vector data runs to the end of the file at most; its reader
        // checks every count against what is left.
        const uint8_t* data = r.image + end;
        // The loaders take a 32-bit length, so a longer remainder is capped instead of being cut
        // to its low bits.
        const uint32_t left = uint32_t(std::min<uint64_t>(r.size - end, UINT32_MAX));
        const bool read = kind == SPRITE_KIND_SWF_VECTOR
                              ? s->LoadSWF(data, left, s->xOrigin, s->yOrigin)
                              : s->LoadSVG(data, left, s->xOrigin, s->yOrigin, int32_t(dataVersion));
        return read || r.Fail(end, "damaged vector data");
    }
    case SPRITE_KIND_SKELETAL: {
        // Kind 2, after the atlas pages' entry list (words):
        //   version, reserved, JSON length J, atlas length A,
        //   version <= 1: page width, page height, reserved;
        //   versions 2, 3: page count C (one size per listed entry);
        //   the JSON text (J bytes) and the atlas text (A bytes), scrambled;
        //   version <= 1: the page's texture page entry (22 bytes, at the next
        //   even offset);
        //   versions 2, 3: C (width, height) pairs.
        s->kind = SPRITE_KIND_SKELETAL;
        // Skeletal sprites get this fixed frame count; the number of listed pages goes to
        // frameEntryCount instead.
        s->frameCount = INT32_MAX;
        uint64_t end = 0;
        if (!r.Holds(next, 4))
            return r.Fail(next, "no page count");
        const uint32_t entryCount = r.U32(next);
        // The sprite is passed here, unlike for the vector kinds, because the runtime hook below
        // needs the stored entry pointers for data versions 2 and 3.
        if (!ReadEntryList(r, next + 4, entryCount, s, &end))
            return false;
        if (!r.Holds(end, 16))
            return r.Fail(end, "no skeleton data version");
        const uint32_t dataVersion = r.U32(end);
        const uint32_t jsonLength = r.U32(end + 8), atlasLength = r.U32(end + 12);
        // The texts start after 7 words (28 bytes) for versions 0 and 1, and after 5 words (20
        // bytes) for later ones.
        const uint64_t texts = end + 4ull * (dataVersion < 2 ? 7 : 5);
        if (!r.Holds(end, texts - end))
            return r.Fail(end, "skeleton sizes past the end of the file");
        // The lengths are added in 64 bits, so two large values cannot wrap and slip through.
        if (!r.Holds(texts, uint64_t(jsonLength) + atlasLength))
            return r.Fail(end + 8, "skeleton texts of %u and %u bytes past the end of the file", jsonLength,
                          atlasLength);
        const uint64_t after = texts + jsonLength + atlasLength;
        // An empty text means success. The branches below set it, or the hook does through the
        // pointer it is given.
        const char* error = "";
        CSkeletonSpriteData* made = nullptr;
        const SkeletalDataHooks* hooks = Skeleton_GetDataHooks();
        // The version is tested first, so an unsupported one is reported as such even when no
        // runtime is registered.
        if (dataVersion > 3) {
            error = "unsupported skeleton data version";
        } else if (!hooks || !hooks->fromGameFile) {
            error = "no skeletal runtime";
        } else if (dataVersion < 2) {
            // The entry is read in place, at the next even offset.
            const uint64_t at2 = (after + 1) & ~uint64_t(1);
            // Rounding up keeps the 16-bit fields aligned: texts ending at 101 put the entry at
            // 102, texts ending at 102 leave it there.
            if (!r.Holds(at2, sizeof(TexturePageEntry)))
                return r.Fail(at2, "skeleton page entry past the end of the file");
            auto* entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(r.image + at2));
            // Width and height come from the header words at 16 and 20, for the single page of
            // this layout.
            const int32_t size[2] = {int32_t(r.U32(end + 16)), int32_t(r.U32(end + 20))};
            made = hooks->fromGameFile(r.image + texts, jsonLength, atlasLength, &entry, size, 1, &error);
        } else {
            const uint32_t pages = r.U32(end + 16);
            // The hook gets entries and sizes as parallel arrays with one count, so the two counts
            // have to agree.
            if (pages != entryCount)
                return r.Fail(end + 16, "%u skeleton page sizes for %u pages", pages, entryCount);
            if (!r.Holds(after, 8ull * pages))
                return r.Fail(after, "skeleton page sizes past the end of the file");
            // Two values for each page, width then height: page 2 has its pair at indices 4 and 5.
            std::vector<int32_t> sizes(size_t(pages) * 2);
            for (size_t i = 0; i < sizes.size(); ++i)
                sizes[i] = int32_t(r.U32(after + 4ull * i));
            made = hooks->fromGameFile(r.image + texts, jsonLength, atlasLength, s->frameEntries, sizes.data(),
                                       int32_t(pages), &error);
        }
        // Stored even when null, so a sprite whose skeleton failed to load has no skeleton data.
        s->skeletonData = made;
        // Skeleton errors are reported and counted but do not fail the chunk, whereas a range
        // error above does.
        if (error && *error) {
            // The sprite stays in the table; the start-up report counts it.
            static const char kBang[] =
                "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
            static_assert(sizeof kBang == 79, "77 marks and a line end");
            g_OutputConsole.Output("%s%s", kBang, kBang);
            g_OutputConsole.Output("Spine Error Detected: %s - %s\n", *name ? *name : "", error);
            g_OutputConsole.Output("%s%s", kBang, kBang);
            Skeleton_RecordLoadError(error);
        }
        return true;
    }
    default:
        return r.Fail(at + 4, "sprite kind %u", kind);
    }
}

// Fills a sprite from the entry at the given offset. On failure the sprite may be partly filled,
// and the caller decides what becomes of it.
bool ReadSpriteEntry(const ChunkReader& r, uint64_t at, CSprite* s, const char** name)
{
    // The name and id belong to the sprite's place in the table, so they are saved across Free and
    // put back.
    const char* keepName = s->name;
    const int32_t keepId = s->id;
    s->Free();
    s->name = keepName;
    s->id = keepId;
    s->fromGameFile = true;
    // The fixed part is 15 words, the last of them the frame field at 56. Checking it once covers
    // the plain reads below.
    if (!r.Holds(at, 60))
        return r.Fail(at, "sprite entry past the end of the file");
    if (!r.String(at, name))
        return false;
    auto i32 = [&](uint64_t offset) { return int32_t(r.U32(at + offset)); };
    s->width = i32(4);
    s->height = i32(8);
    if (s->width < 0 || s->height < 0)
        return r.Fail(at + 4, "sprite size %d x %d", s->width, s->height);
    // The file's order is left, right, bottom, top, with bottom ahead of top. The integers are
    // stored as floats.
    s->bboxLeft = float(i32(12));
    s->bboxRight = float(i32(16));
    s->bboxBottom = float(i32(20));
    s->bboxTop = float(i32(24));
    s->transparent = i32(28) != 0;
    s->smooth = i32(32) != 0;
    s->preload = i32(36) != 0;
    s->bboxMode = i32(40);
    s->maskKind = SpriteCollisionKind(i32(44));
    s->xOrigin = i32(48);
    s->yOrigin = i32(52);
    // This field selects the layout. -1 means an extended header follows; a positive value is
    // itself the frame count, with the list at 60; 0 means the count is the next word, so the list
    // starts at 64.
    const int32_t frames = i32(56);
    bool ok;
    if (frames == -1) {
        ok = ReadExtended(r, at + 60, s, name);
    } else if (frames < 0) {
        return r.Fail(at + 56, "frame count %d", frames);
    } else if (frames == 0) {
        if (!r.Holds(at + 60, 4))
            return r.Fail(at + 60, "no frame count");
        ok = ReadBitmapFrames(r, at + 64, r.U32(at + 60), s);
    } else {
        ok = ReadBitmapFrames(r, at + 60, uint32_t(frames), s);
    }
    // The radius is worked out here for bitmaps alone, once the box, origin and frames are all in
    // place.
    if (ok && s->kind == SPRITE_KIND_BITMAP)
        s->UpdateBoundingRadius();
    return ok;
}

}  // namespace

// Reloads this sprite from one entry. The name found in the file goes to the caller and is not
// stored in the sprite here.
bool CSprite::LoadFromChunk(const uint8_t* image, uint64_t imageSize, uint64_t entry, const char** entryName)
{
    const ChunkReader r{"SPRT", image, imageSize};
    return ReadSpriteEntry(r, entry, this, entryName);
}

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"SPRT", image, imageSize};
    // Offsets in the chunk count from the start of the file, so the body is turned into an offset
    // too. It has to point into the image.
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 4 || !r.Holds(start, length))
        return r.Fail(start, "no sprite count in a body of %u bytes", length);
    const uint32_t count = r.U32(start);
    // Dividing the length avoids an overflow in count * 4: a body of 20 bytes has room for 4
    // sprites.
    if (count > (length - 4) / 4)
        return r.Fail(start, "%u sprites past the chunk end (length %u)", count, length);
    // The table is sized before the loop, which then fills it by index.
    if (!Sprite_LoadTableBegin(int32_t(count)))
        return r.Fail(start, "no memory for %u sprites", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = start + 4 + 4ull * i;
        const uint32_t entry = r.U32(slot);
        // A zero offset leaves that slot unset but still uses up its index, so later sprites keep
        // their numbers.
        if (entry == 0)
            continue;
        auto* sprite = new CSprite();
        const char* name = nullptr;
        if (!sprite->LoadFromChunk(image, imageSize, entry, &name)) {
            // This sprite has not reached the table yet, so it is deleted here. Those set earlier
            // stay in the table.
            delete sprite;
            return false;
        }
        Sprite_LoadTableSet(int32_t(i), sprite, name);
    }
    return true;
}

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    // Clearing comes first, so a failed read or another layout does not leave images of an earlier
    // load.
    EmbeddedImage_Clear();
    const ChunkReader r{"EMBI", image, imageSize};
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 8 || !r.Holds(start, length))
        return r.Fail(start, "no version and count in a body of %u bytes", length);
    if (r.U32(start) != 1)
        return true;  // another layout: no embedded images
    const uint32_t count = r.U32(start + 4);
    // With 8 bytes for version and count, a body of 24 bytes has room for 2 images.
    if (count > (length - 8) / kEmbeddedEntrySize)
        return r.Fail(start + 4, "%u embedded images past the chunk end (length %u)", count, length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = start + 8 + uint64_t(kEmbeddedEntrySize) * i;
        const char* name = nullptr;
        if (!r.String(at, &name))
            return false;
        const uint32_t entry = r.U32(at + 4);
        // Zero is refused here, whereas in a sprite's frame list it stands for a frame without an
        // entry.
        if (!r.Holds(entry, sizeof(TexturePageEntry)) || entry == 0)
            return r.Fail(at + 4, "page entry offset %u past the end of the file", entry);
        // Entries are read in place as 16-bit fields.
        if (entry & 1)
            return r.Fail(at + 4, "page entry offset %u is not 2-byte aligned", entry);
        EmbeddedImage_Add(name, reinterpret_cast<const TexturePageEntry*>(image + entry));
    }
    return true;
}

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    // The old groups go before anything is checked, so an early return leaves none of them.
    TextureGroup_FreeAll();
    const ChunkReader r{"TGIN", image, imageSize};
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 8 || !r.Holds(start, length))
        return r.Fail(start, "no version and count in a body of %u bytes", length);
    if (r.U32(start) > 1)
        return true;  // a later layout: no groups
    const uint32_t count = r.U32(start + 4);
    if (count > (length - 8) / 4)
        return r.Fail(start + 4, "%u texture groups past the chunk end (length %u)", count, length);
    // The groups are built aside and handed over only when all of them have been read, so a
    // damaged entry does not leave a half-filled table.
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = start + 8 + 4ull * i;
        const uint32_t entry = r.U32(slot);
        if (!r.Holds(entry, kGroupEntrySize))
            return r.Fail(slot, "group entry offset %u past the end of the file", entry);
        const char *name, *directory, *extension;
        TextureGroup& g = groups[i];
        // Evaluation stops at the first string or list that fails, and the whole load fails with
        // it.
        if (!r.String(entry, &name) || !r.String(entry + 4, &directory) || !r.String(entry + 8, &extension) ||
            !r.List(entry + 16, &g.pages) || !r.List(entry + 20, &g.sprites) || !r.List(entry + 24, &g.fonts) ||
            !r.List(entry + 28, &g.tilesets))
            return false;
        g.name = name ? name : "";
        g.directory = directory ? directory : "";
        g.extension = extension ? extension : "";
        g.kind = static_cast<int32_t>(r.U32(entry + 12));
        g.inUse = true;
        // Groups of the default kind start as loaded; those of other kinds start as not loaded.
        g.loaded = g.kind == TEXTURE_GROUP_DEFAULT;
    }
    TextureGroup_SetTable(std::move(groups));
    return true;
}

// Looks among the embedded images already added, so their chunk has to be loaded first. Without a
// match the fallback is set to null.
void EmbeddedImage_FindFallbackTexture()
{
    const EmbeddedImage* e = EmbeddedImage_Find("fallbacktexture", true);
    EmbeddedImage_SetFallbackTexture(e ? e->entry : nullptr);
}

// Replaces page indices from the file with the ids in pageIds: with ids {7, 9}, pages {1, 0}
// become {9, 7}. Numbers outside the array stay as they are. Run it once per load, since a second
// pass would take the new ids for indices.
void TextureGroup_ResolvePages(const int32_t* pageIds, size_t count)
{
    for (int32_t i = 0; i < TextureGroup_Count(); ++i)
        if (TextureGroup* g = TextureGroup_Get(i))
            for (int32_t& page : g->pages)
                if (page >= 0 && static_cast<size_t>(page) < count)
                    page = pageIds[page];
}

// Tells each texture page in use which group lists it. It looks pages up by id, so it belongs
// after TextureGroup_ResolvePages. A page listed by several groups ends up with the last one.
void TextureGroup_MarkInternal()
{
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* g = TextureGroup_Get(i);
        if (!g)
            continue;
        // Only the first six characters count: "__ZR__abc" is internal, "__ZR_abc" is not.
        const bool internal = std::strncmp(g->name.c_str(), "__ZR__", 6) == 0;
        for (int32_t page : g->pages)
            if (TexturePage* p = Texture_GetPageIfInUse(page)) {
                p->group = i;
                p->internal = internal ? 1 : 0;
            }
    }
}
