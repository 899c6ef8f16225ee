// A voice: one playing instance of a sound on one AL source. So far only
// what emitters read of it; the voice table, stealing and per-voice control
// come with the voices.
#pragma once

#include <cstdint>

class AudioEmitter;

struct AudioNoise {
    bool active = false;
    int32_t voiceId = 0;
    int32_t sourceName = 0;  // the voice slot's AL source
    AudioEmitter* emitter = nullptr;
};
