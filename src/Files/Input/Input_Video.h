// Video playback: one player at a time, decoding through the media
// stand-in (Shim/MediaFoundation), its frames drawn into a surface by
// video_draw and its sound fed to an audio play queue. Async events of kind
// 70 report {"type": "video_start"} and {"type": "video_end"}. Main thread
// only; the state is written with atomic exchanges.
//
// state  meaning               entered by                 left by
// 0      created, none open    player creation            open
// 1      preparing             open, output types set     open finishing (2)
// 2      playing               open; resume               pause (5); end without loop, close (8)
// 5      paused                pause                      resume (2); close (8)
// 8      closing               video_close, end of file   the next frame's update (9)
// 9      closed                update                     a new open (the player is reused)
//
// Times are 100-ns units. The clock runs while playing once a first sample
// was read, by the frame's elapsed time; a frame is read only when the
// clock has reached the end of the last video sample.
#pragma once

#include <atomic>
#include <cstdint>

struct IMFSourceReader;
struct IMFMediaSource;
struct IMFSample;

enum VideoState : int32_t {
    VIDEO_CREATED = 0,
    VIDEO_PREPARING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_PAUSED = 5,
    VIDEO_CLOSING = 8,
    VIDEO_CLOSED = 9,
};

// The async kind of the video's events.
constexpr int32_t VIDEO_EVENT_KIND = 70;

// Library state: whether the decoding libraries have been looked for.
enum VideoLibraryState : int32_t { VIDEO_LIBRARY_NOT_TRIED = 0, VIDEO_LIBRARY_UNAVAILABLE = 1, VIDEO_LIBRARY_LOADED = 2 };

// ReadFrame's results.
enum VideoFrameResult : int32_t { VIDEO_FRAME_FAILED = 0, VIDEO_FRAME_NEW = 1, VIDEO_FRAME_SAME = 2 };

struct VideoWaveFormat {
    uint16_t formatTag, channels;
    uint32_t samplesPerSecond, averageBytesPerSecond;
    uint16_t blockAlign, bitsPerSample;
    uint16_t extraSize;
};

class VideoPlayer {
public:
    VideoPlayer() = default;
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // 0, or the failing step's error code (printed with its message).
    int32_t Open(const char16_t* path);
    // Into width x height RGBA pixels (the decoded size).
    VideoFrameResult ReadFrame(uint8_t* pixels, int32_t width, int32_t height);
    void Seek(double milliseconds);
    // The per-frame step (volume, clock, finishing a close).
    void Update();
    VideoState State() const { return VideoState(state.load()); }
    void SetState(VideoState s) { state.exchange(int32_t(s)); }

    std::atomic<int32_t> state{VIDEO_CREATED};
    int64_t duration = 0;
    bool loop = false;
    double appliedVolume = -1.0;
    double volume = 1.0;
    int32_t height = 720, width = 1280;
    int32_t stride = 0;  // bytes per decoded row; 0 = not yet read
    uint32_t characteristics = 0;
    int32_t audioStream = -1, videoStream = -1;
    int64_t lastSampleEnd = 0;
    int64_t clock = 0;
    IMFSourceReader* reader = nullptr;
    VideoWaveFormat audioFormat = {};
    bool sampleSeen = false;

private:
    // From the current video type (computed from its subtype when it has none).
    void ReadStride();
    void QueueAudio(IMFSample* sample);
    void Release();

    IMFMediaSource* m_source = nullptr;
    IMFSample* m_kept = nullptr;  // the last video sample with a duration
};

constexpr int32_t VIDEO_AUDIO_BUFFERS = 16;
constexpr int32_t VIDEO_AUDIO_BUFFER_BYTES = 4096;

// Created when an opened file has an audio stream, deleted by the close.
struct VideoAudioQueue {
    int32_t playQueue = -1;  // -1 none
    int32_t voice = -1;      // the voice playing it, -1 none
    double volume = 1.0;
    int32_t buffers[VIDEO_AUDIO_BUFFERS];  // fixed script buffers
    uint8_t* data[VIDEO_AUDIO_BUFFERS];
    int32_t next = 0;   // the next buffer to fill
    int32_t free = VIDEO_AUDIO_BUFFERS;
};

// ---- The script side ----
void Video_Open(const char* path);
void Video_Close();
// status (0, -1) and the surface id (-1 none) of video_draw.
void Video_Draw(int32_t* status, int32_t* surface);
void Video_Pause();
void Video_Resume();
void Video_SeekTo(double milliseconds);
void Video_EnableLoop(bool loop);
bool Video_IsLooping();
double Video_GetDuration();
double Video_GetPosition();
int32_t Video_GetStatus();
double Video_GetVolume();
void Video_SetVolume(double volume);

// Null while there is none.
VideoPlayer* Video_GetPlayer();
VideoAudioQueue* Video_GetAudioQueue();
int32_t Video_GetLibraryState();
// Everything freed and the library state back to not tried (tests, game end).
void Video_Reset();

// BGRX rows stride bytes apart into packed RGBA with alpha 255.
void Video_ConvertBgrxToRgba(const uint8_t* source, int32_t stride, uint8_t* destination, int32_t width,
                             int32_t height);
