/*
 * Builds the demo's data file in memory and returns its bytes. Write hands one DataWriter a
 * section at a time, and later sections refer to earlier ones by index or by a value a call
 * returned: frames hold page entry values, objects name a sprite and event code, instances name
 * objects. Geometry, colours and ids come from the header's constants, so the picture and the room
 * change there. ChimeSample depends on the frame number alone, so a sample can be computed again
 * for comparison.
 */
#include "DemoGame.h"

#include "DataWriter.h"
#include "ImageWriter.h"

#include <cmath>
#include <string>

namespace DemoGame {

// The envelope starts at 12000 and falls by exp(-6t), so the value always fits 16 bits; at the
// last frame, t is nearly 0.25 and the envelope about 2680. Frame 0 has sine 0 and returns 1.
int16_t ChimeSample(int32_t f)
{
    const double t = double(f) / kChimeRate;
    const double v = std::sin(2.0 * M_PI * kChimeFrequency * t) * std::exp(-6.0 * t) * 12000.0;
    const int16_t s = int16_t(std::lround(v));
    return s == 0 ? int16_t(1) : s;
}


std::vector<uint8_t> Write()
{
    DataWriter writer;
    DataWriter::Header header;
    header.fileName = "demo";
    header.projectName = "QuillforgeDemo";
    header.displayName = "Quillforge demo";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.gameSpeed = 60.0f;
    header.roomOrder = {0};
    writer.WriteGEN8(header);
    DataWriter::Options options;
    options.windowColour = kWindowColour;
    writer.WriteOPTN(options);

    // The sprite fills the whole page.
    DataWriter::PageEntry entry;
    entry.sourceWidth = entry.sourceHeight = kSpriteSize;
    entry.cropWidth = entry.cropHeight = kSpriteSize;
    entry.untrimmedWidth = entry.untrimmedHeight = kSpriteSize;
    // Must come before the sprites, whose frames hold the returned values.
    const std::vector<uint32_t> entries = writer.WritePageEntries({entry});

    std::vector<DataWriter::SpriteEntry> sprites(1);
    DataWriter::SpriteEntry& sprite = sprites[0];
    sprite.name = "spr_block";
    sprite.width = sprite.height = kSpriteSize;
    // The bounds are inclusive: a 32 pixel sprite ends at 31.
    sprite.right = sprite.bottom = kSpriteSize - 1;
    sprite.transparent = 0;
    sprite.frames = {entries[0]};
    writer.WriteSPRT(sprites);

    std::vector<uint8_t> rgba(size_t(kSpriteSize) * kSpriteSize * 4);
    for (int32_t y = 0; y < kSpriteSize; ++y) {
        // Rows 0 to 15 take the top colour, 16 to 31 the bottom one.
        const uint32_t colour = y < kSpriteSize / 2 ? kTopColour : kBottomColour;
        for (int32_t x = 0; x < kSpriteSize; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kSpriteSize + x) * 4];
            p[0] = uint8_t(colour >> 16);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour);
            p[3] = 255;
        }
    }
    const std::string png = ImageWriter_Png(kSpriteSize, kSpriteSize, rgba.data());
    DataWriter::TexturePage page;
    page.width = page.height = kSpriteSize;
    page.data.assign(png.begin(), png.end());
    writer.WriteTXTR({page});

    // No events: the default draw. The HUD has no sprite, only its Create
    // (the chime) and its Draw.
    std::vector<DataWriter::ObjectEntry> objects(2);
    objects[0].name = "obj_block";
    objects[0].sprite = 0;
    DataWriter::ObjectEntry& hud = objects[kHudObject];
    hud.name = "obj_hud";
    constexpr size_t kCreateEvent = 0, kDrawEvent = 8;
    // The lists are indexed by event kind, so reaching Draw at 8 takes nine; those between stay
    // empty.
    hud.events.resize(kDrawEvent + 1);
    // The code numbers index the function table that LinkInit registers, so both must keep the
    // same order.
    hud.events[kCreateEvent].events = {{0, kHudCreateCode, true, 1}};
    hud.events[kDrawEvent].events = {{0, kHudDrawCode, true, 1}};
    writer.WriteOBJT(objects, header.version);

    // The chime, in audio group 0 with its data in the game file.
    std::vector<int16_t> chime(size_t(kChimeFrames) * 2);
    // Interleaved stereo: frame f fills values 2f and 2f + 1 alike.
    for (int32_t f = 0; f < kChimeFrames; ++f)
        chime[2 * size_t(f)] = chime[2 * size_t(f) + 1] = ChimeSample(f);
    std::vector<DataWriter::SoundEntry> sounds(1);
    sounds[kChimeSound].name = kChimeName;
    sounds[kChimeSound].duration = float(kChimeFrames) / kChimeRate;
    writer.WriteSOND(sounds);
    writer.WriteAGRP({{"audiogroup_default", "audiogroup_default.dat", false}});
    writer.WriteAUDO({{DataWriter_MakeWav(chime, 2, kChimeRate)}});

    std::vector<DataWriter::RoomEntry> rooms(1);
    DataWriter::RoomEntry& room = rooms[0];
    room.name = "rm_demo";
    room.width = kWidth;
    room.height = kHeight;
    room.speed = 60;
    DataWriter::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    // Each id goes into three lists that must agree: the instances, the creation order and the
    // layer. The 32 blocks take 100001 to 100032 and the HUD 100033.
    for (int32_t i = 0; i < kColumns * kRows; ++i) {
        const int32_t id = 100001 + i;
        room.instances.push_back({InstanceX(i), InstanceY(i), 0, id});
        room.creationOrder.push_back(id);
        layer.instanceIds.push_back(id);
    }
    const int32_t hudId = 100001 + kColumns * kRows;
    room.instances.push_back({0, 0, kHudObject, hudId});
    room.creationOrder.push_back(hudId);
    layer.instanceIds.push_back(hudId);
    // No sprite: the layer fills the room with its colour (ABGR).
    DataWriter::RoomLayer background;
    background.name = "Background";
    background.id = 2;
    background.type = 1;
    background.depth = 100;
    // Swaps red and blue and adds full alpha: 0x304868 becomes 0xFF684830.
    const uint32_t abgr = 0xFF000000u | (kBackgroundColour & 0xFF) << 16 | (kBackgroundColour & 0xFF00) |
                          kBackgroundColour >> 16;
    background.background = {1, 0, 0xFFFFFFFFu, 0, 0, 0, abgr, 0, DataWriter::FloatWord(1.0f), 1};
    // The layers are copied here, so their ids must be complete by now.
    room.layers = {layer, background};
    writer.WriteROOM(rooms);
    writer.WriteSHDR(DataWriter_SDFShaders());
    return writer.Finish();
}

}  // namespace DemoGame
