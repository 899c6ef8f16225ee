// The sequence object as far as its game-file record's header: what a
// sprite driven by an embedded sequence reads back (its origin). The
// keyframes, tracks and event bindings that follow the header are read by
// the sequence player when it is built. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CSequence {
public:
    CSequence() = default;
    CSequence(const CSequence&) = delete;
    CSequence& operator=(const CSequence&) = delete;

    // Record header size in bytes.
    static constexpr uint64_t kHeaderBytes = 40;

    // The header of the record at offset `at` of the file image. False (the
    // sequence left empty) when the header or its name lies outside the
    // image.
    bool ReadFromChunk(const uint8_t* image, uint64_t imageSize, uint64_t at);

    std::string name;
    int32_t loopMode = 0;
    float playbackSpeed = 0.0f;
    int32_t playbackSpeedType = 0;
    float length = 0.0f;
    float xorigin = 0.0f;
    float yorigin = 0.0f;
    float volume = 1.0f;
    float width = 0.0f;
    float height = 0.0f;
};
