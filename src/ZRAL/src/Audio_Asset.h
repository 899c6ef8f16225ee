// Playable sounds: the asset record, the four asset tables (game-file
// sounds, buffer sounds, audio queues, streams) with the name list and map,
// and the audio group table. Main thread, except Prepare on a group's
// loader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ZRAL/src/AudioBus.h"

struct AudioNoise;

struct AudioAsset {
    std::string name;
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    double loopStart = 0.0;
    double loopEnd = 0.0;  // 0 or less: the end of the sound
    const uint8_t* dataImage = nullptr;  // u32 length, then the file's bytes; the host's
    int32_t ownerId = -1;
    int32_t indexInGroup = -1;
    int32_t alBuffer = 0;  // 0 none, -1 freed
    bool streamed = false;
    bool compressed = false;
    bool decodeOnLoad = false;
    bool placeholder = false;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    std::string fileName;
    double duration = -1.0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    float defaultPosition = 0.0f;
    int32_t groupId = -1;
    // Audio queues only.
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    AudioNoise* queueVoice = nullptr;
    bool isQueue = false;
    bool postBufferEvents = false;
};

// By sound id below 400000; null for none.
AudioAsset* Audio_GetAsset(int32_t id);
inline bool Audio_IsQueueId(int32_t id) { return id >= 200000 && id < 300000; }
inline bool Audio_IsVoiceId(int32_t id) { return id >= 400000; }
// Deletes the asset and empties its slot; its name stays in the name list.
void Audio_FreeAsset(int32_t id);
// Deletes every asset of the four tables and empties them with the names.
void Audio_DeleteAssets();

// The asset table: 0 game-file sounds, 1 buffer sounds, 2 queues, 3 streams.
std::vector<AudioAsset*>& Audio_AssetTable(int32_t table);

void Audio_Prepare(AudioAsset* asset);
// Duration, rate and channels of a compressed or streamed sound: from its
// data at once, or from its file when the host open completes.
void Audio_ReadSoundInfo(AudioAsset* asset);
// For every streamed game-file sound, once the engine has started.
void Audio_ReadStreamedInfos();
// The tick's step for audio queues: frees the buffer sounds each queue's
// voice has finished with, posting their events.
void Audio_CollectQueueBuffers();
void Audio_ClearQueueEvents();
// When the voice table is rebuilt: no queue keeps a voice.
void Audio_ForgetQueueVoices();
int32_t Audio_DecodeMemoryStream(AudioAsset* asset);
void Audio_FreeALBuffer(AudioAsset* asset);
double Audio_AssetEffectiveLoopEnd(const AudioAsset* asset);

// ---- Audio groups ----
enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

struct AudioGroup {
    AudioGroup() = default;
    ~AudioGroup();  // frees a held data block's buffers and offers the block back
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    int32_t id = 0;
    std::string name;
    std::string fileName;
    int32_t state = AUDIO_GROUP_UNLOADED;  // main thread only
    std::atomic<int32_t> progress{0};
    std::atomic<bool> done{false};
    const void* data = nullptr;  // the host's block while loading or loaded
    void* loader = nullptr;      // the host thread of the current or last load
    std::vector<AudioAsset*> loading;  // what the loader prepares
    GainRamp gain{1.0f};
    std::vector<int32_t> assets;  // asset indices, in joining order
};

// Ids in creation order from 0; -1 when the group cannot be made.
int32_t AudioGroup_Create(const char* name, const char* fileName);
AudioGroup* AudioGroup_Get(int32_t id);
size_t AudioGroup_Count();
// The asset joins the group; one joining a loading or loaded group is prepared.
void AudioGroup_AddAsset(AudioGroup* group, int32_t assetIndex);
void AudioGroup_DeleteAll();
// False for a missing group, one without assets or one not Unloaded; else
// the group's loader thread prepares its assets.
bool AudioGroup_Load(int32_t id, const void* data);
// False for group 0, a missing group or one not Loaded; else its voices fade
// and the group unloads once none is left.
bool AudioGroup_Unload(int32_t id);
void AudioGroup_SetState(AudioGroup* group, int32_t state);
// Waits for every loader thread (before the context they prepare into goes).
void AudioGroup_JoinLoaders();
// Every tick: gains, finished loads, unloads whose voices have ended.
void AudioGroup_UpdateAll();
double AudioGroup_LoadProgress(int32_t id);
bool AudioGroup_IsLoaded(int32_t id);
void AudioGroup_SetGain(AudioGroup* group, float gain, int32_t milliseconds);
// The FIFOs for the host: ids of finished loads (-1 when empty), and data
// blocks of unloaded groups (null when empty).
int32_t AudioGroup_PopLoaded();
const void* AudioGroup_PopDataToFree();
void Audio_PrepareGroupAssets(int32_t groupId);
bool Audio_GroupHasNoActiveVoices(int32_t groupId);
