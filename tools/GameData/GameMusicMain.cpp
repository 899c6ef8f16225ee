// Writes the game's music tracks, synthesised and encoded to Ogg Vorbis:
//   qf_game_music <assets folder> <output folder>
// Kept apart from qf_game_data, which links the game and with it Tremor,
// whose symbols are libvorbis's.
#include "GameAssets.h"
#include "GameFiles.h"
#include "OggEncode.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <assets folder> <output folder>\n", argv[0]);
        return 2;
    }
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(argv[1], &game, &error)) {
        std::fprintf(stderr, "qf_game_music: %s\n", error.c_str());
        return 1;
    }
    const std::string folder = argv[2];
    GameFiles::MakeFolders(folder);
    for (const GameAssets::SoundRecipe& s : game.sounds) {
        if (!GameAssets::IsMusic(s))
            continue;
        const std::vector<int16_t> samples = GameAssets::Synthesise(s, s.seconds);
        const int32_t channels = s.channels;
        const std::vector<uint8_t> ogg =
            OggEncode_Vorbis(GameAssets::kSampleRate, channels, long(samples.size() / size_t(channels)),
                             [&](long frame, int channel) {
                                 return float(samples[size_t(frame) * size_t(channels) + size_t(channel)]) / 32768.0f;
                             });
        if (ogg.empty()) {
            std::fprintf(stderr, "qf_game_music: the encoder refused %s\n", s.name.c_str());
            return 1;
        }
        if (!GameFiles::Write("qf_game_music", folder + "/" + GameAssets::MusicFileName(s), ogg))
            return 1;
    }
    return 0;
}
