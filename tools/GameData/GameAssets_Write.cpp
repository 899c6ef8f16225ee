// The data file from the recipes. Chunks in the order the runner's files
// have them: header and options, sounds, page entries, sprites, fonts, the
// code records, objects, rooms, tags, the pages and the sound data (the
// string table last, appended by the writer).
#include "GameAssets.h"

#include "DataWriter.h"
#include "FontRender.h"
#include "GameRecords.h"
#include "ImageWriter.h"

#include <algorithm>
#include <array>

namespace GameAssets {

namespace {

// Page width, and the side given to Pack. Heights are cut down separately just before the pages
// are drawn.
constexpr int32_t kPageSize = 1024;
// Pack groups: the general pages, the decal sprites' own page, and the
// floor's, which nearly fills one.
constexpr int32_t kGroupGeneral = 0, kGroupDecals = 1, kGroupFloor = 2;
constexpr int32_t kAssetKindSprite = 1;  // the tag key's kind byte
constexpr int32_t kSoundStreamed = 100, kSoundEmbedded = 101;
constexpr uint32_t kRoomViewsEnabled = 1, kRoomClearViewports = 2;
constexpr int32_t kFirstInstanceId = 100001;
constexpr int32_t kFirstCharacter = 32, kLastCharacter = 126;

// Swaps red and blue and sets the top byte to full alpha: 0x112233 becomes 0xFF332211. The input's
// own top byte must be zero, or the shift by 16 would spill it into green.
uint32_t Abgr(uint32_t rgb)
{
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
}
// The same swap with the top byte left at zero: 0x112233 becomes 0x332211.
uint32_t Bgr(uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16; }

// The smallest box holding every pixel of any frame with alpha, inclusive
// edges; the whole image when all are transparent.
void AlphaBox(const std::vector<std::vector<uint8_t>>& frames, int32_t w, int32_t h, int32_t box[4])
{
    // The box starts inside out, so the first pixel with alpha sets all four edges. right stays at
    // -1 only when no pixel had any, which is what the test below the loops relies on.
    int32_t left = w, top = h, right = -1, bottom = -1;
    for (const auto& f : frames)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (f[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    if (right < 0) {
        left = top = 0;
        right = w - 1;
        bottom = h - 1;
    }
    box[0] = left;
    box[1] = top;
    box[2] = right;
    box[3] = bottom;
}

// Rows of (box width + 7) / 8 bytes over the box, first pixel in bit 7.
std::vector<uint8_t> MaskOf(const std::vector<uint8_t>& rgba, int32_t w, const int32_t box[4])
{
    // Both edges are inclusive, hence the + 1: a box from 2 to 10 is 9 pixels wide and takes (9 +
    // 7) / 8 = 2 bytes a row. The 7 spare bits stay zero.
    const int32_t bw = box[2] - box[0] + 1, bh = box[3] - box[1] + 1, rowBytes = (bw + 7) / 8;
    std::vector<uint8_t> mask(size_t(rowBytes) * size_t(bh), 0);
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
            if (rgba[(size_t(y + box[1]) * size_t(w) + size_t(x + box[0])) * 4 + 3])
                mask[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    return mask;
}

// Pixels of one packed picture, four bytes each, rows without padding. Write keeps a list of these
// in step with its PackItems.
struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Objects by name, for parents and instances.
int32_t ObjectIndex(const GameRecipe& g, const std::string& name)
{
    for (const ObjectRecipe& o : g.objects)
        if (o.name == name)
            return o.index;
    return -1;
}

// Gives -1 for an unknown name. Write casts the result to unsigned without a test, because Check
// has already refused layers whose sprite is not found.
int32_t SpriteIndex(const GameRecipe& g, const std::string& name)
{
    for (const SpriteRecipe& s : g.sprites)
        if (s.name == name)
            return s.index;
    return -1;
}

// Every item's index must equal its position. Write sizes its side tables by the item count and
// subscripts them with the index, so a gap or duplicate would hit the wrong slot or run past the
// end. Indices 0, 2 fail with "sprite 1 has index 2".
template <typename T>
bool Dense(const std::vector<T>& items, const char* what, std::string* error)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].index != int32_t(i)) {
            *error = std::string(what) + " " + std::to_string(i) + " has index " + std::to_string(items[i].index);
            return false;
        }
    return true;
}

// Runs before anything is drawn or written and stops at the first fault, leaving one message in
// error. Write's subscripts and name lookups depend on these tests, so a new field that refers to
// something by index or name needs its test here.
bool Check(const GameRecipe& g, std::string* error)
{
    if (!Dense(g.sprites, "sprite", error) || !Dense(g.sounds, "sound", error) || !Dense(g.fonts, "font", error) ||
        !Dense(g.objects, "object", error) || !Dense(g.rooms, "room", error))
        return false;
    const int32_t sprites = int32_t(g.sprites.size());
    // These limits hold for the picture alone. Write also wants 4 spare pixels on a page, so a
    // sprite 1022 wide passes here and is refused there.
    for (const SpriteRecipe& s : g.sprites)
        if (s.width < 1 || s.height < 1 || s.frames < 1 || s.width > 1024 || s.height > 1024 || s.frames > 64) {
            *error = "sprite " + s.name + " has a size or frame count out of range";
            return false;
        }
    // The length test is written as a negated range so that a NaN, which fails every comparison,
    // is refused too.
    for (const SoundRecipe& s : g.sounds)
        if (s.channels < 1 || s.channels > 2 || !(s.seconds > 0.0 && s.seconds <= 600.0)) {
            *error = "sound " + s.name + " has a channel count or length out of range";
            return false;
        }
    // Only the upper bound is tested, since a negative sprite stands for none. A parent is looked
    // up in the whole list, so it may come after its child.
    for (const ObjectRecipe& o : g.objects)
        if (o.sprite >= sprites || o.mask >= sprites || (!o.parent.empty() && ObjectIndex(g, o.parent) < 0)) {
            *error = "object " + o.name + " names a sprite or parent that does not exist";
            return false;
        }
    for (const RoomRecipe& r : g.rooms) {
        // The index subscripts the eight views that Write gives each room.
        for (const ViewRecipe& v : r.views)
            if (v.index < 0 || v.index > 7) {
                *error = "room " + r.name + " has a view outside 0..7";
                return false;
            }
        // An empty sprite name is allowed: a background layer without one is filled with the
        // room's colour.
        for (const LayerRecipe& l : r.layers)
            if (!l.sprite.empty() && SpriteIndex(g, l.sprite) < 0) {
                *error = "room " + r.name + " layer " + l.name + " names no sprite";
                return false;
            }
        for (const LayerRecipe& l : r.layers)
            for (const InstanceRecipe& in : l.instances)
                if (ObjectIndex(g, in.object) < 0) {
                    *error = "room " + r.name + " places an unknown object \"" + in.object + "\"";
                    return false;
                }
    }
    // Only the range is tested, so a room may be left out of the order or appear in it twice.
    for (int32_t r : g.roomOrder)
        if (r < 0 || r >= int32_t(g.rooms.size())) {
            *error = "the room order names room " + std::to_string(r) + ", which does not exist";
            return false;
        }
    return true;
}

}  // namespace

// Builds the chunks in file order, with two kinds of data prepared ahead of their place: pictures
// are drawn and packed before the sprites and fonts that point at them, and embedded sounds are
// gathered with the sound entries but written last. On failure error holds the reason and *image
// is untouched, as it is assigned only at the end.
bool Write(const GameRecipe& g, const Settings& settings, std::vector<uint8_t>* image, std::string* error)
{
    if (!Check(g, error))
        return false;
    DataWriter w;
    const uint8_t version = uint8_t(g.version);

    // ---- Header and options ----
    DataWriter::Header header;
    header.version = version;
    header.fileName = g.name;
    header.projectName = g.name;
    header.displayName = g.displayName;
    header.windowWidth = uint32_t(g.windowWidth);
    header.windowHeight = uint32_t(g.windowHeight);
    header.gameSpeed = float(g.speed);
    header.roomOrder.assign(g.roomOrder.begin(), g.roomOrder.end());
    // Counted ahead, because the header goes out before the rooms hand out their ids. Three
    // instances take 100001 to 100003, and the header gets 100004.
    int32_t instanceCount = 0;
    for (const RoomRecipe& r : g.rooms)
        for (const LayerRecipe& l : r.layers)
            instanceCount += int32_t(l.instances.size());
    header.firstInstanceId = uint32_t(kFirstInstanceId + instanceCount);
    w.WriteGEN8(header);
    DataWriter::Options options;
    options.flags = g.flags;
    options.windowColour = Bgr(g.windowColour);
    w.WriteOPTN(options);

    // ---- Sounds: effects as WAV in audio group 0, music streamed ----
    std::vector<DataWriter::SoundEntry> sounds;
    // Filled alongside the sound entries and written at the very end. An entry's indexInGroup is
    // its position here, so the order must not change in between.
    std::vector<DataWriter::AudioDataEntry> audio;
    for (const SoundRecipe& s : g.sounds) {
        DataWriter::SoundEntry e;
        e.name = s.name;
        e.gain = s.gain;
        double seconds = s.seconds;
        // A cap of zero or less means no cap. The shortened length feeds both the duration and the
        // synthesis, which keeps the two in agreement.
        if (settings.soundSecondsCap > 0.0)
            seconds = std::min(seconds, settings.soundSecondsCap);
        // Taken from the frame count and not from the recipe, since music is cut to whole bars: 45
        // seconds asked for gives 44.
        e.duration = float(double(SoundFrames(s, seconds)) / kSampleRate);
        if (IsMusic(s) && settings.streamMusic) {
            e.kind = kSoundStreamed;
            e.fileName = MusicFileName(s);
            e.indexInGroup = -1;
        } else {
            e.kind = kSoundEmbedded;
            e.fileName = s.name + ".wav";
            // Read before the push, so it is the position the new sound is about to take.
            e.indexInGroup = int32_t(audio.size());
            audio.push_back({DataWriter_MakeWav(Synthesise(s, seconds), s.channels, kSampleRate)});
        }
        sounds.push_back(e);
    }
    w.WriteSOND(sounds);
    w.WriteAGRP({{"audiogroup_default", "audiogroup_default.dat", false}});

    // ---- Images: every sprite frame and font atlas, packed ----
    std::vector<Image> images;
    std::vector<PackItem> items;
    std::vector<std::vector<size_t>> spriteFrames(g.sprites.size());
    std::vector<std::vector<std::vector<uint8_t>>> spriteMasks(g.sprites.size());
    std::vector<std::array<int32_t, 4>> spriteBoxes(g.sprites.size());
    for (const SpriteRecipe& s : g.sprites) {
        const bool decal = std::find(s.tags.begin(), s.tags.end(), "StickerDecal") != s.tags.end();
        std::vector<std::vector<uint8_t>> frames;
        for (int32_t f = 0; f < s.frames; ++f)
            frames.push_back(Draw(s, f));
        // One box over all frames, so every mask of a sprite has the same size. It has to be found
        // before the loop below, which moves the frames' pixels away.
        AlphaBox(frames, s.width, s.height, spriteBoxes[size_t(s.index)].data());
        for (auto& f : frames) {
            // The mask reads the pixels, so it must be cut before f is moved into images.
            if (s.mask)
                spriteMasks[size_t(s.index)].push_back(MaskOf(f, s.width, spriteBoxes[size_t(s.index)].data()));
            spriteFrames[size_t(s.index)].push_back(images.size());
            // The floor shape wins over the decal tag when a sprite has both.
            items.push_back({s.width, s.height, s.shape == "floor" ? kGroupFloor : decal ? kGroupDecals : kGroupGeneral});
            images.push_back({s.width, s.height, std::move(f)});
        }
    }
    std::vector<RenderedFont> fonts(g.fonts.size());
    std::vector<size_t> fontImages;
    for (const FontRecipe& f : g.fonts) {
        const std::string file =
            settings.fontFolder + (f.face == "mono" ? "/DejaVuSansMono.ttf" : "/DejaVuSans.ttf");
        RenderedFont& r = fonts[size_t(f.index)];
        std::string why;
        if (!FontRender_Atlas(file.c_str(), long(f.pixels) * 64, 72, kFirstCharacter, kLastCharacter, 256, &r,
                              &why)) {
            *error = "font " + f.name + ": " + why;
            return false;
        }
        // Later subscripted with the font's index, which works because Check made list order and
        // index the same.
        fontImages.push_back(images.size());
        items.push_back({r.width, r.height, kGroupGeneral});
        images.push_back({r.width, r.height, r.rgba});
    }
    // Leaves 4 spare pixels each way, so 1020 is the largest side that passes. Font atlases have
    // had no size test before this one.
    for (const PackItem& it : items)
        if (it.width + 4 > kPageSize || it.height + 4 > kPageSize) {
            *error = "an image of " + std::to_string(it.width) + " x " + std::to_string(it.height) +
                     " does not fit a texture page";
            return false;
        }
    std::vector<int32_t> pageGroups;
    // From here on the x, y and page of each item are read as its place. The items must keep their
    // order, or they would no longer match images.
    const int32_t pageCount = Pack(items, kPageSize, &pageGroups);
    std::vector<DataWriter::PageEntry> entries;
    for (size_t i = 0; i < items.size(); ++i) {
        DataWriter::PageEntry e;
        e.x = int16_t(items[i].x);
        e.y = int16_t(items[i].y);
        // Source, crop and untrimmed sizes are all the full picture: transparent borders are kept,
        // so no offset has to be made up for when drawing.
        e.sourceWidth = e.cropWidth = e.untrimmedWidth = int16_t(items[i].width);
        e.sourceHeight = e.cropHeight = e.untrimmedHeight = int16_t(items[i].height);
        e.page = int16_t(items[i].page);
        entries.push_back(e);
    }
    // One offset for each entry, in the same order. Sprites and fonts refer to their pictures by
    // these, which is why the entries are written first.
    const std::vector<uint32_t> entryOffsets = w.WritePageEntries(entries);

    // ---- Sprites ----
    std::vector<DataWriter::SpriteEntry> sprites;
    for (const SpriteRecipe& s : g.sprites) {
        DataWriter::SpriteEntry e;
        e.name = s.name;
        e.width = s.width;
        e.height = s.height;
        // The same box the masks were cut to; the two must agree for the mask rows to be read at
        // the right width.
        const auto& box = spriteBoxes[size_t(s.index)];
        e.left = box[0];
        e.top = box[1];
        e.right = box[2];
        e.bottom = box[3];
        e.maskKind = s.mask ? 1 : 0;  // precise, else the box
        e.xOrigin = s.xOrigin;
        e.yOrigin = s.yOrigin;
        for (size_t image : spriteFrames[size_t(s.index)])
            e.frames.push_back(entryOffsets[image]);
        e.masks = spriteMasks[size_t(s.index)];
        if (s.slice > 0) {
            e.extended = true;
            e.nineSlice = true;
            e.slice = {s.slice, s.slice, s.slice, s.slice, 1, 0, 0, 0, 0, 0};
        }
        sprites.push_back(std::move(e));
    }
    w.WriteSPRT(sprites);

    // ---- Fonts ----
    std::vector<DataWriter::FontEntry> fontEntries;
    for (const FontRecipe& f : g.fonts) {
        const RenderedFont& r = fonts[size_t(f.index)];
        DataWriter::FontEntry e;
        e.name = f.name;
        e.typeface = f.face == "mono" ? "DejaVu Sans Mono" : "DejaVu Sans";
        e.size = float(f.pixels);
        e.rangeWord = kFirstCharacter;
        e.last = kLastCharacter;
        e.entryOffset = entryOffsets[fontImages[size_t(f.index)]];
        e.ascender = r.ascender;
        e.lineHeight = r.lineHeight;
        for (const RenderedGlyph& glyph : r.glyphs)
            e.glyphs.push_back({uint16_t(glyph.code), int16_t(glyph.x), int16_t(glyph.y), int16_t(glyph.width),
                                int16_t(glyph.height), int16_t(glyph.shift), int16_t(glyph.offset), 0, {}});
        fontEntries.push_back(std::move(e));
    }
    w.WriteFONT(fontEntries, version);

    // ---- Code and objects ----
    GameRecords::WriteCode(w, version);
    // The records supply the events; the recipe overwrites the other fields set below. Records are
    // matched by position with o.index. The resize drops surplus records and gives objects beyond
    // the last one a default entry.
    std::vector<DataWriter::ObjectEntry> objects = GameRecords::Objects();
    objects.resize(g.objects.size());
    for (const ObjectRecipe& o : g.objects) {
        DataWriter::ObjectEntry& e = objects[size_t(o.index)];
        // An empty eventObjects list means every object keeps its events, while a list holding
        // just 3 strips all but object 3. codeless overrides both.
        const bool events = !settings.codeless &&
                            (settings.eventObjects.empty() ||
                             std::find(settings.eventObjects.begin(), settings.eventObjects.end(), o.index) !=
                                 settings.eventObjects.end());
        if (!events)
            e.events.clear();
        e.name = o.name;
        e.sprite = o.sprite < 0 ? 0xFFFFFFFFu : uint32_t(o.sprite);
        e.visible = o.visible ? 1 : 0;
        e.depth = o.depth;
        e.parent = o.parent.empty() ? -1 : ObjectIndex(g, o.parent);
        e.mask = o.mask;
    }
    w.WriteOBJT(objects, version);

    // ---- Rooms ----
    std::vector<DataWriter::RoomEntry> rooms;
    // Runs on through all rooms, never restarting, so an id is unique in the whole file.
    int32_t nextId = kFirstInstanceId;
    for (const RoomRecipe& r : g.rooms) {
        DataWriter::RoomEntry e;
        e.name = r.name;
        e.width = r.width;
        e.height = r.height;
        e.speed = g.speed;
        // With views both bits are set, 1 | 2 = 3. A room without them gets 0 but still has its
        // eight entries, all left at their defaults.
        e.flags = r.views.empty() ? 0 : kRoomViewsEnabled | kRoomClearViewports;
        // Eight views, as the runner's rooms have; those described are on.
        e.views.resize(8);
        for (const ViewRecipe& v : r.views) {
            DataWriter::RoomView& view = e.views[size_t(v.index)];
            view.visible = 1;
            view.x = v.x;
            view.y = v.y;
            // The port has the size of the view, so the picture is shown without scaling.
            view.width = view.portWidth = v.width;
            view.height = view.portHeight = v.height;
        }
        // Layer ids start again at 1 in each room, unlike the instance ids.
        int32_t layerId = 1;
        for (const LayerRecipe& l : r.layers) {
            DataWriter::RoomLayer layer;
            layer.name = l.name;
            layer.id = layerId++;
            layer.depth = l.depth;
            if (l.kind == "background" && !l.sprite.empty()) {
                // Its sprite untinted, once or stretched over the room.
                layer.type = 1;
                layer.background = {1, 0, uint32_t(SpriteIndex(g, l.sprite)), 0, 0, l.stretch ? 1u : 0u,
                                    0xFFFFFFFFu, 0, DataWriter::FloatWord(1.0f), 1};
            } else if (l.kind == "background") {
                // No sprite: the layer fills the room with its colour.
                layer.type = 1;
                // All ones in the sprite's place stands for none. The colour needs the alpha that
                // Abgr adds, as the same field above holds an opaque white.
                layer.background = {1, 0, 0xFFFFFFFFu, 0, 0, 0, Abgr(r.colour), 0, DataWriter::FloatWord(1.0f), 1};
            } else {
                for (const InstanceRecipe& in : l.instances) {
                    // The one id ties three lists together: the room's instances, its creation
                    // order and the layer's members. Creation therefore follows layer order, then
                    // the order within the layer.
                    const int32_t id = nextId++;
                    e.instances.push_back({in.x, in.y, ObjectIndex(g, in.object), id});
                    e.creationOrder.push_back(id);
                    layer.instanceIds.push_back(id);
                }
            }
            e.layers.push_back(std::move(layer));
        }
        rooms.push_back(std::move(e));
    }
    w.WriteROOM(rooms);

    // ---- Tags ----
    DataWriter::TagsChunk tags;
    for (const SpriteRecipe& s : g.sprites) {
        if (s.tags.empty())
            continue;
        // The shared list holds each tag once, in the order first met, while the sprite's own
        // entry keeps its full list.
        for (const std::string& t : s.tags)
            if (std::find(tags.tags.begin(), tags.tags.end(), t) == tags.tags.end())
                tags.tags.push_back(t);
        tags.assets.push_back({s.index, kAssetKindSprite, s.tags});
    }
    w.WriteTAGS(tags);

    // ---- Pages and sound data ----
    // Pages shrink to the rows in use (a power of two).
    std::vector<int32_t> heights(static_cast<size_t>(pageCount), 1);
    // Doubles from 1 until the item's bottom edge and 2 more rows fit: an item at y 100 with
    // height 200 needs 302 rows, so the page becomes 512 high.
    for (const PackItem& it : items)
        while (heights[size_t(it.page)] < it.y + it.height + 2)
            heights[size_t(it.page)] *= 2;
    // Allocated only once the heights are final. Zero bytes leave the space between items
    // transparent.
    std::vector<std::vector<uint8_t>> canvases;
    for (int32_t height : heights)
        canvases.emplace_back(size_t(kPageSize) * size_t(height) * 4, 0);
    for (size_t i = 0; i < items.size(); ++i) {
        std::vector<uint8_t>& c = canvases[size_t(items[i].page)];
        // Copied row by row, as picture rows are packed at their own width and canvas rows are
        // kPageSize wide. For an item at x 2, y 3 the first row lands at byte (3 * 1024 + 2) * 4 =
        // 12296.
        for (int32_t y = 0; y < images[i].height; ++y)
            std::copy_n(&images[i].rgba[size_t(y) * size_t(images[i].width) * 4], size_t(images[i].width) * 4,
                        &c[(size_t(items[i].y + y) * kPageSize + size_t(items[i].x)) * 4]);
    }
    std::vector<DataWriter::TexturePage> pages(static_cast<size_t>(pageCount));
    for (int32_t p = 0; p < pageCount; ++p) {
        const std::string png = ImageWriter_PngQuick(kPageSize, uint32_t(heights[size_t(p)]), canvases[size_t(p)].data());
        pages[size_t(p)].width = kPageSize;
        pages[size_t(p)].height = uint32_t(heights[size_t(p)]);
        pages[size_t(p)].data.assign(png.begin(), png.end());
    }
    w.WriteTXTR(pages);
    w.WriteAUDO(audio);
    *image = w.Finish();
    return true;
}

}  // namespace GameAssets
