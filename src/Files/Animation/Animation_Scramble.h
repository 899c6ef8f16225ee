// The scrambling of the game file's skeleton texts, shared by the data
// writer (tools/DataWriter) and the skeletal loader. Header only, so the
// writer needs no module library.
#pragma once

#include <cstddef>
#include <cstdint>

// It hides the texts from a casual look and protects nothing: the seed and
// the rule are in this source.
constexpr uint8_t kSkeletonTextSeed = 0x5B;

// Each byte gains (writer) or loses (reader) a running key that starts at
// the seed and becomes key x (key + 1) mod 256 after every byte.
inline void Skeleton_Scramble(uint8_t* text, size_t length)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = uint8_t(text[i] + key);
        key = uint8_t(key * uint8_t(key + 1));
    }
}

inline void Skeleton_Unscramble(uint8_t* text, size_t length)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = uint8_t(text[i] - key);
        key = uint8_t(key * uint8_t(key + 1));
    }
}
