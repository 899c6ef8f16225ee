// Writes the demo game that `make run` starts: a room of sprite instances.
// Usage: DemoData <output file>
#include "DemoGame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Creates every folder on the way to the file.
void MakeFolders(const std::string& file)
{
    for (size_t i = 1; i < file.size(); ++i)
        if (file[i] == '/')
            mkdir(file.substr(0, i).c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output data.win>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> image = DemoGame::Write();

    const std::string path = argv[1];
    MakeFolders(path);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "DemoData: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "DemoData: writing %s failed\n", path.c_str());
        return 1;
    }
    std::printf("DemoData: wrote %s (%zu bytes)\n", path.c_str(), image.size());
    return 0;
}
