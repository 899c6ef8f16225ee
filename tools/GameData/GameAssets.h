// The game's assets: the text descriptions under src/game/assets (header,
// sprites, sounds, fonts, objects, rooms) read into recipes, and the data
// file written from them with every image drawn, every sound synthesised
// and every font rendered here. The same calls build the game's data.win
// (qf_game_data) and the small files of tests (one room, chosen objects,
// placeholder sounds). Output depends only on the inputs: no clocks, inputs
// in index order, fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameAssets {

struct SpriteRecipe {
    int32_t index = 0;
    std::string name, shape;
    int32_t width = 1, height = 1, frames = 1, xOrigin = 0, yOrigin = 0;
    uint32_t colour = 0xFFFFFF;  // 0xRRGGBB
    bool mask = false;           // a precise collision mask from the alpha
    int32_t slice = 0;           // nine-slice border in pixels, 0: none
    std::vector<std::string> tags;
};

struct SoundRecipe {
    int32_t index = 0;
    std::string name, recipe;
    int32_t channels = 1;
    double seconds = 1.0;
    float gain = 1.0f;
};

struct FontRecipe {
    int32_t index = 0;
    std::string name, face;  // face "sans" or "mono"
    int32_t pixels = 12;
};

struct ObjectRecipe {
    int32_t index = 0;
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    std::string parent;  // empty: none
    int32_t mask = -1;
    int32_t depth = 0;
};

struct InstanceRecipe {
    std::string object;
    int32_t x = 0, y = 0;
};

struct LayerRecipe {
    std::string name, kind;  // kind "instances" or "background"
    int32_t depth = 0;
    std::vector<InstanceRecipe> instances;
    // A background's sprite (a name; empty: the room's colour fills it) and
    // whether it is stretched over the room.
    std::string sprite = {};
    bool stretch = false;
};

struct ViewRecipe {
    int32_t index = 0, x = 0, y = 0, width = 0, height = 0;
};

struct RoomRecipe {
    int32_t index = 0;
    std::string name;
    int32_t width = 0, height = 0;
    uint32_t colour = 0;  // 0xRRGGBB of the background layer
    std::vector<ViewRecipe> views;
    std::vector<LayerRecipe> layers;
};

struct GameRecipe {
    std::string name = "Game", displayName = "Game";
    int32_t windowWidth = 640, windowHeight = 480;
    int32_t speed = 60;
    int32_t version = 15;
    uint64_t flags = 0;
    uint32_t windowColour = 0;  // 0xRRGGBB
    // By index; a gap is a 1x1 transparent sprite (sprites) or refused.
    std::vector<SpriteRecipe> sprites;
    std::vector<SoundRecipe> sounds;
    std::vector<FontRecipe> fonts;
    std::vector<ObjectRecipe> objects;
    std::vector<RoomRecipe> rooms;
    std::vector<int32_t> roomOrder;
};

// Reads game.txt, sprites.txt, sounds.txt, fonts.txt, objects.txt and
// rooms.txt of a folder. False with "file:line: what" on bad input.
bool Load(const std::string& folder, GameRecipe* game, std::string* error);

struct Settings {
    // Music tracks streamed from their files beside the data file (which
    // qf_game_music writes: the encoder's library clashes with the decoder
    // the game links); else each track is PCM in the file.
    bool streamMusic = false;
    std::string fontFolder = "/usr/share/fonts/truetype/dejavu";
    // Objects whose events from the manifest are written; empty: all of
    // them. codeless: none has events.
    std::vector<int32_t> eventObjects;
    bool codeless = false;
    // Effects at most this long (placeholder sounds of test files); 0: as described.
    double soundSecondsCap = 0.0;
};

// The finished data file. Recipes made in code are checked as Load checks
// the files: indices dense, every sprite, object and room referred to exists.
bool Write(const GameRecipe& game, const Settings& settings, std::vector<uint8_t>* image, std::string* error);

// A music track's streamed file, beside the data file.
inline std::string MusicFileName(const SoundRecipe& sound) { return sound.name + ".ogg"; }
inline bool IsMusic(const SoundRecipe& sound) { return sound.recipe == "music"; }

// Sounds synthesised at 44.1 kHz.
constexpr int32_t kSampleRate = 44100;
// Interleaved samples of a recipe, channels x SoundFrames.
std::vector<int16_t> Synthesise(const SoundRecipe& sound, double seconds);
// The frames Synthesise makes: music is whole bars of two seconds.
int64_t SoundFrames(const SoundRecipe& sound, double seconds);

// A frame's pixels (RGBA, rows top first) of a sprite recipe.
std::vector<uint8_t> Draw(const SpriteRecipe& sprite, int32_t frame);

// Texture pages: a shelf packer of rectangles with a border of two
// pixels; items of different groups never share a page.
struct PackItem {
    int32_t width = 0, height = 0, group = 0;
    int32_t page = -1, x = 0, y = 0;  // results
};
// Returns the page count; pages are pageSize square.
int32_t Pack(std::vector<PackItem>& items, int32_t pageSize, std::vector<int32_t>* pageGroups);

}  // namespace GameAssets
