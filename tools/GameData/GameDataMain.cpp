// Writes the game's data file from the asset descriptions:
//   qf_game_data <assets folder> <output folder>
// The music it names is streamed from files that qf_game_music writes into
// the same folder.
#include "GameAssets.h"
#include "GameFiles.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <assets folder> <output folder>\n", argv[0]);
        return 2;
    }
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(argv[1], &game, &error)) {
        std::fprintf(stderr, "qf_game_data: %s\n", error.c_str());
        return 1;
    }
    GameAssets::Settings settings;
    settings.streamMusic = true;
    std::vector<uint8_t> image;
    if (!GameAssets::Write(game, settings, &image, &error)) {
        std::fprintf(stderr, "qf_game_data: %s\n", error.c_str());
        return 1;
    }
    const std::string folder = argv[2];
    GameFiles::MakeFolders(folder);
    if (!GameFiles::Write("qf_game_data", folder + "/data.win", image))
        return 1;
    std::printf("qf_game_data: wrote %s/data.win (%zu bytes)\n", folder.c_str(), image.size());
    return 0;
}
