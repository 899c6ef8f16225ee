// Writes a few well-formed game data files into a folder: the starting
// corpus of the loader's fuzz target, so mutations begin from files that
// reach every reader. The game's own file is among them, its sounds cut
// short to keep it within the fuzzer's input length.
#include "DataWriter.h"
#include "GameAssets.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A parent with step and alarm events, a child colliding with its parent,
// a hole and a physics object with vertices.
// A package with a library file (absent from the fuzzers' folder), a
// function with text and number arguments, a hole and each option kind.
DataWriter::ExtensionPackage SeedExtension()
{
    DataWriter::ExtensionPackage p;
    p.origin = "seed";
    p.name = "ext";
    p.version = "1.0.0";
    DataWriter::ExtensionFile file;
    file.fileName = "seed_ext.dll";
    file.initName = "seed_init";
    DataWriter::ExtensionFunction f;
    f.name = "seed_call";
    f.externalName = "seed_call";
    f.id = 1;
    f.argTypes = {2, 1};
    DataWriter::ExtensionFunction hole;
    hole.missing = true;
    file.functions = {f, hole};
    DataWriter::ExtensionFile script;
    script.fileName = "seed.qfl";
    p.files = {file, script};
    p.options = {{"flag", "True", 0}, {"rate", "2.5", 1}, {"name", "seed", 2}};
    return p;
}

// The seed game's EXTN chunk with one word replaced (word 0 is the package
// count): the checks' failure paths as fuzzing starts.
std::vector<uint8_t> DamagedExtension(size_t word, uint32_t value)
{
    DataWriter w;
    w.WriteGEN8({});
    w.WriteEXTN({SeedExtension()});
    std::vector<uint8_t> image = w.Finish();
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length;
        std::memcpy(&length, &image[at + 4], 4);
        if (std::memcmp(&image[at], "EXTN", 4) == 0 && 4 * word + 4 <= length) {
            std::memcpy(&image[at + 8 + 4 * word], &value, 4);
            break;
        }
        at += 8 + length;
    }
    return image;
}

std::vector<DataWriter::ObjectEntry> SeedObjects()
{
    std::vector<DataWriter::ObjectEntry> objects(4);
    objects[0].name = "obj_parent";
    objects[0].events.resize(4);
    objects[0].events[2].events = {{3, -1, true, 1}};
    objects[0].events[3].events = {{0, 0, true, 1}, {1, -1, false, 0}};
    objects[1].name = "obj_child";
    objects[1].parent = 0;
    objects[1].events.resize(5);
    objects[1].events[4].events = {{0, 0, true, 1}};
    objects[2].missing = true;
    objects[3].name = "obj_body";
    objects[3].physics = 1;
    objects[3].vertices = {{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}};
    return objects;
}

// Two rooms, an empty slot between them: views, instances, a creation
// order, and layers of every type with effects, assets and packed tiles.
std::vector<DataWriter::RoomEntry> SeedRooms(uint8_t version)
{
    using W = DataWriter;
    std::vector<W::RoomEntry> rooms(3);
    W::RoomEntry& main = rooms[0];
    main.name = "rm_main";
    main.caption = "Main";
    main.version = version >= 14 ? 4 : 2;
    main.physics = 1;
    main.views.resize(2);
    main.views[0].visible = 1;
    main.instances = {{16, 16, 0, 100001}, {32, 32, 1, 100002}};
    main.creationOrder = {100002, 100001};
    main.sequenceCount = 1;
    W::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.instanceIds = {100001, 100002};
    W::RoomLayer background;
    background.name = "Background";
    background.id = 2;
    background.type = 1;
    background.depth = 100;
    background.background = {1, 0, 0, 1, 1, 0, 0xFF000000u, 0, W::FloatWord(1.0f), 1};
    background.effectType = "_filter_tint";
    background.properties = {{1, "colour", "#FF8040FF"}, {0, "amount", "0.5"}, {0, "amount", "1"}, {2, "tex", "a.png"}};
    W::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.type = 3;
    assets.depth = -100;
    assets.assets[0] = {{"", std::vector<uint32_t>(12, 1), ""}};
    assets.assets[1] = {{"spr", std::vector<uint32_t>(10, 0), ""}};
    assets.assets[2] = {{"seq", std::vector<uint32_t>(10, 0), ""}};
    assets.assets[3] = {{"ps", std::vector<uint32_t>(8, 0), ""}};
    assets.assets[4] = {{"txt", std::vector<uint32_t>(19, 0), "text"}};
    W::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 4;
    tiles.type = 4;
    tiles.depth = 50;
    tiles.tileSet = 0;
    tiles.tilesWide = 3;
    tiles.tilesHigh = 2;
    tiles.packedTiles = {0x83, 5, 0, 0, 0, 0x02, 6, 0, 0, 0, 7, 0, 0, 0};
    W::RoomLayer effect;
    effect.name = "Effect";
    effect.id = 5;
    effect.type = 6;
    effect.effectType = "_filter_blur";
    main.layers = {instances, background, assets, tiles, effect};
    rooms[1].missing = true;
    rooms[2].name = "rm_old";
    rooms[2].version = 1;
    return rooms;
}

// A shader with both stages, an empty slot and one that failed to compile.
std::vector<DataWriter::ShaderEntry> SeedShaders()
{
    std::vector<DataWriter::ShaderEntry> shaders(3);
    DataWriter::ShaderEntry& s = shaders[0];
    s.name = "sh_tint";
    s.attributes = {"in_Position", "in_Colour"};
    s.extended = true;
    s.vertex.buffers = {{"Matrices", 0, 320}};
    s.vertex.uniforms = {{"qf_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    s.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}};
    s.vertex.code = "#version 330 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
    s.pixel.buffers = {{"Tint", 1, 32}};
    s.pixel.uniforms = {{"_u_tint", 0, 0, 16, 1, 4, 1, 0}, {"u_pair", 0, 16, 8, 1, 2, 1, 2}};
    s.pixel.samplers = {{"qf_BaseTexture", 0}};
    s.pixel.code = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    shaders[1].missing = true;
    shaders[2].name = "sh_error";
    shaders[2].vertexError = "ERROR: 0:1: syntax error";
    shaders[2].noPixel = true;
    return shaders;
}

std::vector<uint8_t> Game(uint8_t version)
{
    const bool newLayout = version >= 15;
    DataWriter w;
    DataWriter::Header header;
    header.version = version;
    header.roomOrder = {0, 1};
    w.WriteGEN8(header);
    DataWriter::Options options;
    options.constants = {{"@@SleepMargin", "4"}, {"key", "value"}};
    w.WriteOPTN(options);
    // A call, a pushref naming a function and a push whose operand names a variable.
    const std::vector<uint32_t> words = {newLayout ? 0xD9020000u : 0xDA020000u, 0, 0xFF02FFF5u, 0, 0xC0020000u, 0};
    const std::vector<uint32_t> code =
        newLayout ? w.WriteCODE15({{"c", 0, 0, 0, 0}}, {words}) : w.WriteCODE({{"c", words}});
    w.WriteFUNC({{"gc_collect", {newLayout ? code[0] + 4 : code[0], newLayout ? code[0] + 12 : code[0] + 8}}}, newLayout);
    w.WriteVARI({{"score", -1, -1, {code[0] + 16}}, {"a", 0, 0, {}}, {"b", 0, 0, {}}}, 2, 2, newLayout);
    w.WriteSCPT({{"qfl_Script_a", 0}});
    w.WriteIndexList("GLOB", {0});
    w.WriteIndexList("QFEN", {0});
    w.WriteStringList("FEAT", {"feature"});
    const std::vector<uint32_t> entries = w.WriteTPAG({0, 1});
    w.WriteEMBI({{"__fallbacktexture", entries[0]}, {"shape_ring", entries[1]}});
    w.WriteTGIN({{"Default", "", "", 0, {0}, {}, {}, {}}, {"Level1", "tex", ".png", 1, {1, 7}, {0}, {}, {}}});
    // A classic sprite with per-frame masks, an empty slot and an extended
    // one with a nine-slice block and a shared mask.
    std::vector<DataWriter::SpriteEntry> sprites(3);
    sprites[0].name = "spr_player";
    sprites[0].width = sprites[0].height = 8;
    sprites[0].right = 7;
    sprites[0].bottom = 1;
    sprites[0].frames = {entries[0], entries[1]};
    sprites[0].masks = {{0xFF, 0x81}, {0x18, 0x18}};
    sprites[1].empty = true;
    sprites[2].name = "spr_panel";
    sprites[2].width = sprites[2].height = 16;
    sprites[2].extended = true;
    sprites[2].nineSlice = true;
    sprites[2].slice = {4, 4, 4, 4, 1, 0, 1, 2, 3, 0};
    sprites[2].frames = {entries[1]};
    sprites[2].masks = {{0x80}};
    w.WriteSPRT(sprites);
    // A plain version-1 background, an empty slot and an animated tile set.
    std::vector<DataWriter::TilesetEntry> tilesets(3);
    tilesets[0].name = "bg_sky";
    tilesets[0].entry = entries[0];
    tilesets[0].version = 1;
    tilesets[1].empty = true;
    tilesets[2].name = "ts_ground";
    tilesets[2].entry = entries[1];
    tilesets[2].tileWidth = tilesets[2].tileHeight = 2;
    tilesets[2].columns = 2;
    tilesets[2].tileCount = 2;
    tilesets[2].framesPerTile = 2;
    tilesets[2].frameLength = 250000;
    tilesets[2].frames = {0, 0, 1, 2};
    w.WriteBGND(tilesets);
    // A font on the first entry with a kerned glyph, and an empty slot.
    std::vector<DataWriter::FontEntry> fonts(2);
    fonts[0].name = "fnt_hud";
    fonts[0].typeface = "Arial";
    fonts[0].rangeWord = 0x03010020;
    fonts[0].entryOffset = entries[0];
    DataWriter::FontGlyphRecord glyph;
    glyph.code = 'A';
    glyph.width = glyph.height = 4;
    glyph.shift = 5;
    fonts[0].glyphs = {glyph};
    glyph.code = 'V';
    glyph.kerning = {{'A', -1}};
    fonts[0].glyphs.push_back(glyph);
    fonts[1].missing = true;
    w.WriteFONT(fonts, version);
    w.WriteTXTR({{1, 0, 4, 4, 0, {1, 2, 3, 4}}, {0, 0, 8, 8, 0, {}}});
    w.WriteLANG({"key"}, {{"English", "GB", {"text"}}});
    w.WriteEXTN({SeedExtension()});
    // A WAV sound of group 0 with its data, an empty slot, and a streamed one.
    std::vector<DataWriter::SoundEntry> sounds(3);
    sounds[0].name = "snd_seed";
    sounds[1].missing = true;
    sounds[2].name = "snd_stream";
    sounds[2].kind = 100;
    sounds[2].fileName = "stream.ogg";
    sounds[2].indexInGroup = 1;
    w.WriteSOND(sounds);
    w.WriteAGRP({{"audiogroup_default", "", false}, {"", "", true}});
    w.WriteAUDO({{DataWriter_MakeWav({100, -100, 200, -200}, 2, 48000)}, {{}, true}});
    w.WriteOBJT(SeedObjects(), version);
    // A straight path, a hole and a closed smooth one.
    std::vector<DataWriter::PathEntry> paths(3);
    paths[0].name = "pth_line";
    paths[0].points = {{0.0f, 0.0f, 100.0f}, {64.0f, 0.0f, 50.0f}};
    paths[1].missing = true;
    paths[2].name = "pth_loop";
    paths[2].kind = 1;
    paths[2].closed = 1;
    paths[2].points = {{0.0f, 0.0f, 100.0f}, {64.0f, 0.0f, 100.0f}, {64.0f, 64.0f, 100.0f}};
    w.WritePATH(paths);
    // A GUI layer with a sprite and a panel holding a text and an instance,
    // a hole, and a view layer with a sequence.
    {
        using Node = DataWriter::UILRNode;
        Node sprite, text, instance, panel, gui, sequence, view, hole;
        sprite.type = qf::uilayer::UILR_SPRITE;
        sprite.name = "ui_sprite";
        sprite.graphic.scaleX = sprite.graphic.scaleY = 1;
        text.type = qf::uilayer::UILR_TEXT;
        text.text = "score";
        instance.type = qf::uilayer::UILR_INSTANCE;
        instance.instance.creationCode = instance.instance.preCreationCode = -1;
        panel.type = qf::uilayer::UILR_PANEL;
        panel.name = "ui_panel";
        panel.panel.width = {50, 2};
        panel.panel.marginLeft = {0, 3};
        panel.children = {text, instance};
        gui.type = qf::uilayer::UILR_LAYER;
        gui.name = "ui_hud";
        gui.layer.kind = 1;
        gui.layer.visible = 1;
        gui.children = {sprite, panel};
        sequence.type = qf::uilayer::UILR_SEQUENCE;
        view = gui;
        view.name = "ui_view";
        view.layer.kind = 2;
        view.children = {sequence};
        hole.missing = true;
        w.WriteUILR({gui, hole, view});
    }
    // A timeline with two moments, a hole and a nameless empty one.
    std::vector<DataWriter::TimelineEntry> timelines(3);
    timelines[0].name = "tl_intro";
    timelines[0].moments = {{0, 0}, {30, -1}};
    timelines[1].missing = true;
    w.WriteTMLN(timelines);
    // Curves: a linear and a smooth channel, a hole, a nameless Bezier one.
    std::vector<DataWriter::CurveEntry> curves(3);
    curves[0].name = "ac_fade";
    curves[0].channels = {{"alpha", 0, 16, {{0, 0}, {1, 1}}},
                          {"scale", 1, 8, {{0, 1}, {0.5f, 2}, {1, 1}}}};
    curves[1].missing = true;
    curves[2].channels = {{"", 2, 4, {{0, 0, 0, 0, 0.1f, 0.2f}, {1, 1, -0.1f, -0.2f, 0, 0}}}};
    w.WriteACRV(curves);
    // Sequences: one with every section and a track of every kind (tags,
    // own curves, sub-tracks, keyframes with embedded curves), a hole, a
    // bare one.
    std::vector<DataWriter::SequenceRecordEntry> sequences(3);
    {
        using Track = DataWriter::SequenceTrackEntry;
        using Frame = DataWriter::SequenceTrackKeyframeEntry;
        DataWriter::CurveEntry embedded;
        embedded.channels = {{"x", 1, 4, {{0, 0}, {0.5f, 2}, {1, 1}}}};
        const uint32_t one = 0x3F800000u;
        struct Kind {
            const char* name;
            DataWriter::SequenceTrackKeyEntry key;
        } kinds[] = {
            {"GraphicTrack", {0, {0}}},         {"AudioTrack", {0, {0, -1u, 0}}},
            {"BoolTrack", {0, {0x100}}},        {"StringTrack", {0, {}, "text"}},
            {"SequenceTrack", {0, {2}}},        {"SpriteFramesTrack", {0, {1}}},
            {"InstanceTrack", {0, {0}}},        {"TextTrack", {0, {2, 0x0101, 0, 0, 0}, "hello"}},
            {"ParticleTrack", {0, {0}}},        {"RealTrack", {0, {one, 1, 0}, "", embedded}},
            {"ColourTrack", {3, {0xFF00FF00u, 0, 0}}}, {"AudioEffectTrack", {1, {one, 0, -1u}}},
        };
        Track group;
        group.typeName = "GMGroupTrack";
        group.name = "group";
        group.tags = {{1, 0}, {3, 0}};
        group.resources = {{"QFAnimCurve", embedded}, {"QFOther", {}}};
        for (const Kind& k : kinds) {
            Track t;
            t.typeName = std::string("GM") + k.name;
            t.name = k.name;
            t.interpolation = 1;
            t.keyframes = {Frame{0.0f, 4.0f, 0, 0, {k.key}}, Frame{8.0f, 1.0f, 1, 0, {k.key}}};
            group.subTracks.push_back(t);
        }
        Track linked;
        linked.typeName = "GMRealTrack";
        linked.tags = {{0, 0}, {2, 0}};
        linked.keyframes = {Frame{2.0f, 1.0f, 0, 0, {{0, {one, 0, -1u}}}}};
        Track mask;
        mask.typeName = "GMClipMaskTrack";
        mask.subTracks = {Track{"GMClipMask_Mask"}, Track{"GMClipMask_Subject"}};
        sequences[0].tracks = {group, linked, mask};
    }
    sequences[0].name = "seq_intro";
    sequences[0].loopMode = 1;
    sequences[0].xOrigin = 12;
    sequences[0].yOrigin = -3;
    sequences[0].messages = {{5.0f, 0.0f, 0, 0, {{0, {"start", ""}}, {3, {"ping"}}}}};
    sequences[0].bindings = {{3, "scr_seed"}, {-1, "none"}};
    sequences[0].moments = {{59.9999f, 0.0f, 0, 0, {{0, {"scr_seed"}}}}, {10.0f, 0.0f, 1, 0, {{1, {}}}}};
    sequences[1].missing = true;
    w.WriteSEQN(sequences);
    // Tags on a sprite, an object and a script; the oldest seed a later version.
    DataWriter::TagsChunk tags;
    tags.version = version == 8 ? 2 : 1;
    tags.rawBody = {0, 0, 0, 0};
    tags.tags = {"enemy", "ui"};
    tags.assets = {{0, 1, {"ui"}}, {1, 0, {"enemy", "ui"}}, {0, 5, {"enemy"}}};
    w.WriteTAGS(tags);
    // Particle emitters with a hole, and a system naming all three; the
    // assets layer's particle element shows it.
    std::vector<DataWriter::ParticleEmitterEntry> emitters(3);
    emitters[0].name = "pe_burst";
    emitters[0].mode = 1;
    emitters[0].number = 3;
    emitters[0].width = 16;
    emitters[0].height = 8;
    emitters[1].missing = true;
    emitters[2].name = "pe_stream";
    emitters[2].regionShape = 1;
    emitters[2].distribution = 2;
    emitters[2].deathType = 0;
    emitters[2].deathNumber = 1;
    w.WritePSEM(emitters);
    std::vector<DataWriter::ParticleSystemEntry> systems(2);
    systems[0].name = "ps_seed";
    systems[0].emitters = {0, 1, 2};
    systems[1].missing = true;
    w.WritePSYS(systems);
    w.WriteROOM(SeedRooms(version));
    w.WriteSHDR(SeedShaders());
    w.WriteFEDS({
        {"_filter_seed",
         R"({"name":"_filter_seed","type":"filter","parameters":[{"name":"g_Amount","type":"float","elements":1,)"
         R"("default":0.5,"min":0,"max":1,"convertValueToTimeModulated":2},{"name":"g_Tex","type":"sampler",)"
         R"("elements":1,"default":"spr_seed","options":"repeat|filter"},7]})",
         false, false},
        {"_effect_seed", R"({"name":"_effect_seed","type":"effect","scriptname":"seed_effect"})", false, false},
        {"", "", true, true},
    });
    return w.Finish();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (uint8_t version : {8, 13, 14, 15}) {
        const std::vector<uint8_t> image = Game(version);
        const std::string path = std::string(argv[1]) + "/seed_v" + std::to_string(version) + ".win";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(f);
    }
    // Damaged extension chunks: a package count past the table, a package
    // offset outside the chunk, a file list count far past its end.
    const std::pair<size_t, uint32_t> damage[] = {{0, 0x7FFFFFFF}, {1, 0xFFFFFF00}, {8, 0x10000}};
    for (size_t i = 0; i < sizeof damage / sizeof damage[0]; ++i) {
        const std::vector<uint8_t> image = DamagedExtension(damage[i].first, damage[i].second);
        const std::string path = std::string(argv[1]) + "/seed_extn_damaged" + std::to_string(i) + ".win";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(f);
    }
    GameAssets::GameRecipe game;
    std::string error;
    std::vector<uint8_t> image;
    GameAssets::Settings settings;
    settings.soundSecondsCap = 0.001;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error) || !GameAssets::Write(game, settings, &image, &error)) {
        std::fprintf(stderr, "the game's file: %s\n", error.c_str());
        return 1;
    }
    const std::string path = std::string(argv[1]) + "/seed_game.win";
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (f)
        std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
