// Writes a test clip: qf_video_fixture OUT.mkv [width height fps seconds channels rate]
// (channels 0: no sound).
#include "VideoWriter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.mkv [width height fps seconds channels rate]\n", argv[0]);
        return 2;
    }
    VideoClipSpec spec;
    if (argc > 7) {
        spec.width = std::atoi(argv[2]);
        spec.height = std::atoi(argv[3]);
        spec.fps = std::atoi(argv[4]);
        spec.seconds = std::atof(argv[5]);
        spec.audioChannels = std::atoi(argv[6]);
        spec.audioRate = std::atoi(argv[7]);
    }
    std::string error;
    if (!VideoWriter_WriteClip(argv[1], spec, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
