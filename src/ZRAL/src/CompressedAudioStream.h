// Streams that decode a sound block by block while it plays: Ogg Vorbis from
// a memory image or a file (through Tremor), and PCM WAV from a file. A stream
// keeps its position in frames and honours a loop region; one thread drives
// it at a time (its decoding task's worker), except that a file open may
// complete on another thread and only sets the file and the state.
#pragma once

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <string>

struct BufferBlock;

struct StreamInfo {
    double duration = -1.0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};
static_assert(sizeof(StreamInfo) == 16, "the info record is 16 bytes");

enum StreamState : int32_t {
    STREAM_CLOSED = 0,
    STREAM_OPENING = 1,
    STREAM_READY = 2,
    STREAM_FINISHED = 3,
    STREAM_FAILED = 4,
};

class CompressedAudioStream {
public:
    CompressedAudioStream() = default;
    virtual ~CompressedAudioStream() = default;
    CompressedAudioStream(const CompressedAudioStream&) = delete;
    CompressedAudioStream& operator=(const CompressedAudioStream&) = delete;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Fail(const std::string& text) = 0;
    // Fills the block's free bytes; marks pair block frames with stream frames.
    virtual void Decode(BufferBlock* target) = 0;
    virtual void Seek(double seconds) = 0;

    void SetLoopEnabled(bool enabled);
    void SetLoopStartSeconds(double seconds);
    void SetLoopEndSeconds(double seconds);

    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    bool IsOpen() const { return State() == STREAM_READY || State() == STREAM_FINISHED; }
    const std::string& ErrorText() const { return m_errorText; }
    const StreamInfo& Info() const { return m_info; }
    int64_t Length() const { return m_length; }
    int64_t EncodedSize() const { return m_encodedSize; }
    int64_t Position() const { return m_position; }
    int64_t LoopStart() const { return m_loopStart; }
    int64_t LoopEnd() const { return m_loopEnd; }
    bool LoopEnabled() const { return m_loopEnabled; }

protected:
    // Seconds to frames at the stream's rate, truncated toward zero.
    int64_t Frames(double seconds) const;
    // Finished becomes Ready again when there is something left to play.
    void Rearm();
    bool InLoop() const { return m_loopEnabled && m_position >= m_loopStart && m_position < m_loopEnd; }
    void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }
    void StoreError(const std::string& text)
    {
        if (&text != &m_errorText)
            m_errorText = text;
    }

    void* m_source = nullptr;
    int64_t m_sourceSize = 0;
    int64_t m_encodedSize = 0;
    int64_t m_length = 0;
    int64_t m_readOffset = 0;
    int64_t m_position = 0;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = 0;
    bool m_loopEnabled = false;
    StreamInfo m_info;
    std::atomic<int32_t> m_state{STREAM_CLOSED};
    std::string m_errorText;
};

class VorbisStream : public CompressedAudioStream {
public:
    void Close() override;
    void Fail(const std::string& text) override;
    void Decode(BufferBlock* target) override;
    void Seek(double seconds) override;

protected:
    // Reads rate, channels and lengths from the opened decoder; false (the
    // stream failed) when one is unusable.
    bool ReadInfo();

    OggVorbis_File m_file{};
    bool m_decoderOpen = false;
};

class VorbisMemoryStream : public VorbisStream {
public:
    // The image is not copied and must outlive the stream.
    VorbisMemoryStream(const void* image, int64_t size);
    ~VorbisMemoryStream() override;
    void Open() override;

    int64_t ReadOffset() const { return m_readOffset; }
    // Tremor's I/O over the image.
    static size_t MemoryRead(void* out, size_t size, size_t count, void* stream);
    static int MemorySeek(void* stream, ogg_int64_t offset, int whence);
    static int MemoryClose(void* stream);
    static long MemoryTell(void* stream);
};

class VorbisFileStream : public VorbisStream {
public:
    explicit VorbisFileStream(const char* path);
    ~VorbisFileStream() override;
    void Open() override;

private:
    static void Opened(void* stream, void* context, void* file);
    std::string m_path;
};

// The RIFF/WAVE header of a file and where its samples lie.
struct WavReader {
    uint8_t riff[12] = {};
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;
    uint32_t dataOffset = 0;
    void* file = nullptr;
    std::string errorText;

    // Walks the chunks of the open file; errorText is empty when it was accepted.
    void Walk(void* openFile);
};

class WavFileStream : public CompressedAudioStream {
public:
    explicit WavFileStream(const char* path);
    ~WavFileStream() override;
    void Open() override;
    void Close() override;
    void Fail(const std::string& text) override;
    void Decode(BufferBlock* target) override;
    void Seek(double seconds) override;

    const WavReader& Reader() const { return m_reader; }

private:
    static void Opened(void* stream, void* context, void* file);
    // Frame position of the file's read position.
    int64_t FilePosition();
    void SeekFile(int64_t offset);
    std::string m_path;
    WavReader m_reader;
    int64_t m_fileAt = 0;  // the file's read position
};

// The text for a Tremor result code.
const char* Vorbis_ErrorText(int64_t code);

// A whole sound's samples; data from the host allocator, the caller's.
struct DecodedSound {
    void* data = nullptr;
    int64_t bytes = 0;
    int32_t format = 0;
    int32_t frequency = 0;
};
// A whole Vorbis image decoded into one block; false (logged) when it cannot be.
bool Vorbis_DecodeMemoryImage(const void* image, int64_t size, DecodedSound* out);
// The info of a Vorbis image; false (logged) when it cannot be read.
bool Vorbis_ReadInfoFromMemory(const void* image, int64_t size, StreamInfo* out);
// File queries: done(context, info) comes whenever the host open completes,
// with null info when the file cannot be read (logged).
using StreamInfoDone = void (*)(void* context, const StreamInfo* info);
void Vorbis_ReadInfoFromFile(const char* path, StreamInfoDone done, void* context);
void Wav_ReadInfoFromFile(const char* path, StreamInfoDone done, void* context);
