// The contract between the source reader (MediaFoundation.cpp) and a
// decoding back end: one open file, its first video and first audio stream,
// decoded samples in file order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Shim/MediaFoundation/MediaFoundation.h"

enum MFStreamKind : int32_t { MF_STREAM_OTHER = 0, MF_STREAM_VIDEO = 1, MF_STREAM_AUDIO = 2 };

struct MFMediaInfo {
    std::vector<MFStreamKind> streams;  // every stream of the file, by index
    int32_t videoStream = -1;           // the first decodable one, -1 none
    int32_t audioStream = -1;
    int32_t width = 0, height = 0;      // 1 to 16384 when there is video
    uint32_t rateNumerator = 0, rateDenominator = 1;
    int32_t channels = 0;               // of the stream as stored
    int32_t rate = 0;
    int64_t duration = 0;               // 100-ns units, 0 unknown
    bool canSeek = false;
};

// Picture memory handed back by released samples, so that a playing video
// does not map, fault in and zero a new frame's worth of pages per picture.
// Shared by the decoder and its samples (either may go first).
class MFBytePool {
public:
    // size bytes; contents undefined when recycled.
    std::vector<uint8_t> Take(size_t size);
    void Give(std::vector<uint8_t>&& bytes);

private:
    static constexpr size_t kKept = 8;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_free;
};

// Video: width x height x 4 bytes of BGRX. Audio: interleaved s16.
struct MFDecodedSample {
    int32_t stream = -1;
    int64_t time = 0, duration = 0;  // 100-ns units
    std::vector<uint8_t> bytes;
    std::shared_ptr<MFBytePool> pool;  // where the bytes go back, or null
};

class MFDecoder {
public:
    virtual ~MFDecoder() = default;
    virtual const MFMediaInfo& Info() const = 0;
    // Turns a stream's output on: video as BGRX, audio as s16 with the
    // channel count and rate given.
    virtual bool EnableVideo() = 0;
    virtual bool EnableAudio(int32_t channels, int32_t rate) = 0;
    // 1 a sample, 0 the end of the file, -1 a read or decode error.
    virtual int32_t Next(MFDecodedSample* out) = 0;
    // To the time (100-ns units): the first samples handed on after it are
    // those that end after the time.
    virtual bool Seek(int64_t time) = 0;
};

struct MFBackend {
    const char* name;
    bool decodes;
    // Loads the back end's libraries at their first use; false with
    // *reason set when they cannot be loaded. Null: nothing to load.
    bool (*load)(std::string* reason);
    // The decoder of a local file (UTF-8), or null with *hr set.
    MFDecoder* (*open)(const char* path, HRESULT* hr);
};

bool MFFfmpeg_Load(std::string* reason);
MFDecoder* MFFfmpeg_Open(const char* path, HRESULT* hr);
MFDecoder* MFNull_Open(const char* path, HRESULT* hr);
