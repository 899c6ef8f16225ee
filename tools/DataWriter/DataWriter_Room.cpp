// The ROOM chunk writer.
#include "DataWriter.h"

#include <cstring>

// Reinterprets the float's bits as a word, so no precision is lost; WriteFONT uses it too for
// sizes and scales.
uint32_t DataWriter::FloatWord(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

// Each room is a fixed header followed by its sublists. The header reserves a pointer for each
// sublist, and that pointer is patched just before the sublist is written, so header order and
// patch targets must stay in step. Returns the room positions by input index, with 0 for a missing
// room.
std::vector<uint32_t> DataWriter::WriteROOM(const std::vector<RoomEntry>& rooms)
{
    // An empty string becomes a zero word in place of a reference, so the field keeps its place in
    // the record.
    auto text = [this](const std::string& t) {
        if (t.empty())
            U32(0);
        else
            StringRef(t);
    };
    auto f32 = [this](float v) { U32(FloatWord(v)); };
    // A list of n items: the count and placeholders; the caller patches each.
    auto list = [this](size_t n) {
        // With n of 0 only the count is written and the result is empty, so callers need no
        // special case for empty lists.
        U32(static_cast<uint32_t>(n));
        std::vector<size_t> slots;
        for (size_t i = 0; i < n; ++i)
            slots.push_back(Placeholder());
        return slots;
    };

    BeginChunk("ROOM");
    const std::vector<size_t> table = list(rooms.size());
    std::vector<uint32_t> offsets(rooms.size(), 0);
    for (size_t r = 0; r < rooms.size(); ++r) {
        const RoomEntry& room = rooms[r];
        if (room.missing)
            continue;
        offsets[r] = Position();
        Patch(table[r], Position());
        text(room.name);
        text(room.caption);
        I32(room.width);
        I32(room.height);
        I32(room.speed);
        I32(room.persistent);
        U32(0);
        U32(0);
        I32(room.creationCode);
        // Flags keep their low three bits and the version takes the upper half: flags 9 and
        // version 2 give 0x00020001. The step through uint16_t stops a negative version from
        // sign-extending; -1 yields 0xFFFF0000.
        U32((room.flags & 7u) | (static_cast<uint32_t>(static_cast<uint16_t>(room.version)) << 16));
        // These five pointers, and the two reserved after the physics values, must be taken in
        // this order, because each one claims the next word of the header.
        const size_t backgrounds = Placeholder();
        const size_t views = Placeholder();
        const size_t instances = Placeholder();
        const size_t tiles = Placeholder();
        const size_t order = Placeholder();
        I32(room.physics);
        Zeros(16);
        f32(room.gravityX);
        f32(room.gravityY);
        f32(room.pixelsToMetres);
        const size_t layers = Placeholder();
        const size_t sequences = Placeholder();

        Patch(backgrounds, Position());
        // The range expression is evaluated once, so the count and all slots are written before
        // the first entry. Every background is a single zero word. The count must not be negative,
        // since the cast would turn it into a huge size.
        for (size_t slot : list(size_t(room.backgroundCount))) {
            Patch(slot, Position());
            U32(0);
        }
        // An override of 0 or more changes only the pointer; the view list is still written here,
        // so everything after it is laid out as usual.
        Patch(views, room.viewsOverride >= 0 ? uint32_t(room.viewsOverride) : Position());
        const std::vector<size_t> viewSlots = list(room.views.size());
        for (size_t i = 0; i < room.views.size(); ++i) {
            Patch(viewSlots[i], Position());
            const RoomView& v = room.views[i];
            for (int32_t word : {v.visible, v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight,
                                 v.hBorder, v.vBorder, v.hSpeed, v.vSpeed, v.object})
                I32(word);
        }
        Patch(instances, Position());
        const std::vector<size_t> instanceSlots = list(room.instances.size());
        for (size_t i = 0; i < room.instances.size(); ++i) {
            Patch(instanceSlots[i], Position());
            const RoomInstance& n = room.instances[i];
            I32(n.x);
            I32(n.y);
            I32(n.object);
            I32(n.id);
            I32(n.creationCode);
            f32(n.xscale);
            f32(n.yscale);
            f32(n.imageSpeed);
            I32(n.imageIndex);
            U32(n.colour);
            f32(n.angle);
            I32(n.preCreateCode);
        }
        Patch(tiles, Position());
        // The tile list is always written empty, as a bare zero count.
        U32(0);
        Patch(order, Position());
        // This is a count followed directly by the ids, without the pointer table that list()
        // would add.
        U32(static_cast<uint32_t>(room.creationOrder.size()));
        for (int32_t id : room.creationOrder)
            I32(id);

        // Works like the views override: the header pointer may be replaced, but the layers are
        // written regardless.
        Patch(layers, room.layersOverride >= 0 ? uint32_t(room.layersOverride) : Position());
        const std::vector<size_t> layerSlots = list(room.layers.size());
        for (size_t i = 0; i < room.layers.size(); ++i) {
            Patch(layerSlots[i], Position());
            const RoomLayer& l = room.layers[i];
            text(l.name);
            I32(l.id);
            I32(l.type);
            I32(l.depth);
            f32(l.x);
            f32(l.y);
            f32(l.hSpeed);
            f32(l.vSpeed);
            I32(l.visible);
            I32(l.effectEnabled);
            text(l.effectType);
            // Properties are stored inline after their count, so a layer's type-specific part
            // starts at a distance that depends on how many there are.
            U32(static_cast<uint32_t>(l.properties.size()));
            for (const RoomEffectProperty& p : l.properties) {
                I32(p.kind);
                text(p.name);
                text(p.value);
            }
            // The type decides what follows the common fields. For a type outside 1 to 4 the layer
            // ends after its properties.
            switch (l.type) {
            case 1:
                // Written without a count, so the array's length is fixed by the layout.
                for (uint32_t word : l.background)
                    U32(word);
                break;
            case 2:
                U32(static_cast<uint32_t>(l.instanceIds.size()));
                for (int32_t id : l.instanceIds)
                    I32(id);
                break;
            case 3: {
                std::vector<size_t> lists;
                for (size_t k = 0; k < 5; ++k)
                    lists.push_back(Placeholder());
                for (size_t k = 0; k < 5; ++k) {
                    // An empty asset list leaves its pointer unpatched and writes no count at all,
                    // unlike the room's own lists, which write a zero count.
                    if (l.assets[k].empty())
                        continue;
                    // The position is taken before list() runs, so the pointer lands on the count
                    // and not on the first entry.
                    Patch(lists[k], Position());
                    const std::vector<size_t> slots = list(l.assets[k].size());
                    for (size_t a = 0; a < l.assets[k].size(); ++a) {
                        Patch(slots[a], Position());
                        const RoomAsset& asset = l.assets[k][a];
                        // Entries of the first list have no name; those of the other four begin
                        // with one.
                        if (k != 0)
                            text(asset.name);
                        for (size_t w = 0; w < asset.words.size(); ++w) {
                            // In the fifth list the tenth word is a string reference taken from
                            // asset.text, so whatever asset.words[9] holds there is ignored.
                            if (k == 4 && w == 9)
                                text(asset.text);
                            else
                                U32(asset.words[w]);
                        }
                    }
                }
                break;
            }
            case 4:
                I32(l.tileSet);
                I32(l.tilesWide);
                I32(l.tilesHigh);
                // The packed data is copied as it stands, with no byte length in front; only the
                // tile set and the two dimensions precede it.
                Bytes(l.packedTiles.data(), l.packedTiles.size());
                break;
            default: break;
            }
        }
        Patch(sequences, Position());
        // Same form as the backgrounds: a pointer list whose entries are one zero word each.
        for (size_t slot : list(size_t(room.sequenceCount))) {
            Patch(slot, Position());
            U32(0);
        }
    }
    EndChunk();
    return offsets;
}
