#include "Files/Sequence/Sequence_Record.h"

#include <cstring>

bool CSequence::ReadFromChunk(const uint8_t* image, uint64_t imageSize, uint64_t at)
{
    if (!image || at > imageSize || imageSize - at < kHeaderBytes)
        return false;
    const uint8_t* r = image + at;
    auto word = [r](int offset) {
        uint32_t v;
        std::memcpy(&v, r + offset, 4);
        return v;
    };
    auto real = [r](int offset) {
        float v;
        std::memcpy(&v, r + offset, 4);
        return v;
    };
    const uint32_t nameAt = word(0);
    if (nameAt != 0) {
        if (nameAt >= imageSize || !std::memchr(image + nameAt, 0, imageSize - nameAt))
            return false;
        name = reinterpret_cast<const char*>(image + nameAt);
    }
    loopMode = int32_t(word(4));
    playbackSpeed = real(8);
    playbackSpeedType = int32_t(word(12));
    length = real(16);
    xorigin = float(int32_t(word(20)));
    yorigin = float(int32_t(word(24)));
    volume = real(28);
    width = real(32);
    height = real(36);
    return true;
}
