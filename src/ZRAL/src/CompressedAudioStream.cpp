/*
 * Turns Ogg Vorbis and PCM WAV data into sample blocks, with looping, seeking and error states. An
 * open passes through OPENING, gets its data from memory or from the AudioFile_Open callback, and
 * ends READY or FAILED. Decode then appends at the block's fill mark and moves m_position, while
 * Seek and the loop setters change where it reads next and can rearm a finished stream. Length,
 * position and loop bounds are in frames, not bytes. The one-shot functions at the end reuse the
 * same header checks to decode a whole image or to report only its info, the file queries through
 * a callback.
 */
#include "ZRAL/src/CompressedAudioStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

const char kOpenFailed[] = "Failed to open file stream\n";

// Tremor's I/O over the file facade: read, seek, close, tell.
size_t File_Read(void* out, size_t size, size_t count, void* holder) { return AudioFile_Read(out, size, count, holder); }
int File_Seek(void* holder, ogg_int64_t offset, int whence) { return AudioFile_Seek(holder, offset, whence); }
// ov_clear calls this, so clearing a decoder that was opened over a file also closes the file.
int File_Close(void* holder) { return AudioFile_Close(holder); }
long File_Tell(void* holder) { return long(AudioFile_Tell(holder)); }

// The initializer goes by position: read, seek, close, tell.
const ov_callbacks kFileCallbacks = {File_Read, File_Seek, File_Close, File_Tell};
// The data source given with these is the stream object, not the image, because the read offset
// lives in the stream.
const ov_callbacks kMemoryCallbacks = {VorbisMemoryStream::MemoryRead, VorbisMemoryStream::MemorySeek,
                                       VorbisMemoryStream::MemoryClose, VorbisMemoryStream::MemoryTell};

// What the info reads find in an opened decoder.
struct VorbisFacts {
    int32_t rate = 0;
    int32_t channels = 0;
    // raw counts encoded bytes; pcm counts frames, one frame being one sample for each channel.
    int64_t raw = 0;
    int64_t pcm = 0;
};

// The first failing check's text, or null.
const char* Vorbis_Facts(OggVorbis_File* file, VorbisFacts* facts)
{
    vorbis_info* info = ov_info(file, -1);
    if (!info)
        return "Failed to retrieve vorbis info\n";
    // Stored before the check, so ReadInfo publishes the rate even when it is refused.
    facts->rate = int32_t(info->rate);
    if (info->rate <= 0 || info->rate > INT32_MAX)
        return "Sample rate was invalid\n";
    facts->channels = info->channels;
    if (info->channels <= 0)
        return "Number of channels was invalid\n";
    facts->raw = ov_raw_total(file, -1);
    // OV_EINVAL is itself negative, so it has to be tested before the <= 0 check to get its own
    // text.
    if (facts->raw == OV_EINVAL)
        return "Failed to read the length of the encoded stream\n";
    if (facts->raw <= 0)
        return "Encoded stream contained no data\n";
    facts->pcm = ov_pcm_total(file, -1);
    if (facts->pcm == OV_EINVAL)
        return "Failed to read the length of the decoded stream\n";
    if (facts->pcm <= 0)
        return "Decoded stream contained no data\n";
    return nullptr;
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00 gives
// 0xAC44, which is 44100.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint8_t* WritePointer(BufferBlock* block) { return static_cast<uint8_t*>(block->data) + block->filled; }

}  // namespace

// ---- Loop region and position ----

int64_t CompressedAudioStream::Frames(double seconds) const
{
    // At 44100 Hz, 0.5 s gives frame 22050, and anything shorter than one frame gives 0.
    double frames = std::trunc(seconds * double(m_info.sampleRate));
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(frames == frames))
        return 0;
    // Far outside any sound: kept inside the 64-bit range.
    const double limit = 4.0e18;
    return int64_t(std::clamp(frames, -limit, limit));
}

// Called after a change of position or loop settings. A finished stream of 1000 frames that was
// moved to 400 becomes READY again; one still at 1000 stays FINISHED, even if looping is switched
// on. Closed, opening and failed streams are left as they are.
void CompressedAudioStream::Rearm()
{
    if (State() != STREAM_FINISHED)
        return;
    const bool inRegion = m_loopEnabled && m_position >= m_loopStart && m_position < m_loopEnd;
    if (m_position < m_length || inRegion)
        SetState(STREAM_READY);
}

void CompressedAudioStream::SetLoopEnabled(bool enabled)
{
    m_loopEnabled = enabled;
    Rearm();
}

// With 1000 frames and a loop end of 600, a request for frame 700 becomes 599 and one for -5
// becomes 0. The length is 0 until an open has succeeded, so a start set before that ends up as 0.
// Each setter compares with the other bound's current value: to move a region from 100..200 to
// 300..400, set the end first, or the start is cut to 199.
void CompressedAudioStream::SetLoopStartSeconds(double seconds)
{
    int64_t f = Frames(seconds);
    if (f >= m_length)
        f = std::max<int64_t>(m_length - 1, 0);
    else if (f < 0)
        f = 0;
    else if (f >= m_loopEnd)
        f = std::max<int64_t>(m_loopEnd - 1, 0);
    m_loopStart = f;
    Rearm();
}

// The end is exclusive, and 0 stands for the end of the sound. Truncation makes any time shorter
// than one frame count as 0 too. With 1000 frames and a start of 400, requests for 0 and 1500 both
// give 1000, and 300 gives 401, so that at least one frame is left to loop.
void CompressedAudioStream::SetLoopEndSeconds(double seconds)
{
    int64_t f = Frames(seconds);
    if (f == 0 || f > m_length)
        f = m_length;
    else if (f < 0)
        f = 1;
    else if (m_loopStart >= f)
        f = std::min<int64_t>(m_length, m_loopStart + 1);
    m_loopEnd = f;
    Rearm();
}

// ---- Vorbis ----

bool VorbisStream::ReadInfo()
{
    VorbisFacts facts;
    const char* failure = Vorbis_Facts(&m_file, &facts);
    m_info.sampleRate = facts.rate;
    m_info.channels = facts.channels;
    if (failure) {
        Fail(failure);
        return false;
    }
    // pcm is already per channel, so the channel count plays no part: 88200 frames at 44100 Hz
    // last 2.0 s.
    m_info.duration = double(facts.pcm) / double(facts.rate);
    // Tremor's encoded length leaves out the headers: the image keeps its
    // own size as the bound of the reads.
    m_encodedSize = facts.raw;
    m_length = facts.pcm;
    // The region starts out reaching to the end of the sound; this replaces a loop end set before
    // the open.
    m_loopEnd = facts.pcm;
    return true;
}

void VorbisStream::Close()
{
    // The flag is set only after a successful open and dropped here, so a repeated Close, such as
    // the destructor's after a failure, does not clear the decoder twice.
    if (m_decoderOpen) {
        ov_clear(&m_file);
        m_decoderOpen = false;
    }
    SetState(STREAM_CLOSED);
}

void VorbisStream::Fail(const std::string& text)
{
    // Close comes first because it sets CLOSED, which would otherwise overwrite FAILED. The text
    // is stored before the state, so a thread that sees FAILED through State() also sees the text.
    Close();
    StoreError(text);
    SetState(STREAM_FAILED);
}

void VorbisStream::Decode(BufferBlock* target)
{
    // A FINISHED stream adds nothing here until Rearm has made it READY again.
    if (State() != STREAM_READY || !target || !target->data)
        return;
    // Tremor delivers 16-bit samples, hence two bytes per channel.
    const int64_t frameBytes = int64_t(m_info.channels) * 2;
    BufferBlock_SetFormat(target, m_info.sampleRate, m_info.channels, 2);
    // The mark ties a frame of the block to a frame of the stream. In stereo, a block already
    // holding 4096 bytes and a stream at frame 44100 give the pair (1024, 44100).
    target->marks.emplace_back(target->filled / frameBytes, m_position);
    for (;;) {
        const int64_t free = target->capacity - target->filled;
        if (free <= 0)
            return;
        int64_t request = free;
        // Inside the region a read must stop at the loop end. At position 900 with the end at
        // 1000, a stereo request is 100 frames, or 400 bytes, however much room the block has.
        if (InLoop())
            request = std::min(free / frameBytes, m_loopEnd - m_position) * frameBytes;
        // Whole frames only; a block with less than one frame left is full.
        request = std::min<int64_t>(request - request % frameBytes, INT_MAX - INT_MAX % frameBytes);
        if (request <= 0)
            return;
        int section = 0;
        // ov_read may return fewer bytes than asked for, so the loop repeats until the block is
        // full; 0 means the end of the sound and a negative value is an error code.
        long n = ov_read(&m_file, reinterpret_cast<char*>(WritePointer(target)), int(request), &section);
        if (n == 0) {
            SetState(STREAM_FINISHED);
            return;
        }
        if (n < 0) {
            Fail(Vorbis_ErrorText(n));
            return;
        }
        const int64_t old = m_position;
        target->filled += n;
        m_position = ov_pcm_tell(&m_file);
        // Wraps only when this read reached the end from before it. A stream that was moved beyond
        // the loop end plays on to the end of the sound.
        if (m_loopEnabled && old < m_loopEnd && m_position >= m_loopEnd) {
            int result = ov_pcm_seek(&m_file, m_loopStart);
            if (result != 0) {
                Fail(Vorbis_ErrorText(result));
                return;
            }
            m_position = ov_pcm_tell(&m_file);
            // After the jump, block frames and stream frames no longer advance as one run, so a
            // second mark records where the loop start lies in the block.
            target->marks.emplace_back(target->filled / frameBytes, m_position);
        }
    }
}

void VorbisStream::Seek(double seconds)
{
    if (!IsOpen())
        return;
    // Inside the sound: a seek past either end lands on it.
    int64_t f = std::clamp<int64_t>(Frames(seconds), 0, m_length);
    // Nothing moves, so the state stays too: a finished stream sent to its own length remains
    // FINISHED.
    if (f == m_position)
        return;
    int result = ov_pcm_seek(&m_file, f);
    if (result != 0) {
        Fail(Vorbis_ErrorText(result));
        return;
    }
    m_position = ov_pcm_tell(&m_file);
    Rearm();
}

VorbisMemoryStream::VorbisMemoryStream(const void* image, int64_t size)
{
    // The const is dropped only because m_source also holds file handles in other streams;
    // MemoryRead just copies out of the image.
    m_source = const_cast<void*>(image);
    // A null image or a negative size becomes an empty source, on which reads return 0.
    m_sourceSize = image ? std::max<int64_t>(size, 0) : 0;
}

// Closing has to happen in the derived destructor, as the base destructors do not clear the
// decoder.
VorbisMemoryStream::~VorbisMemoryStream() { Close(); }

void VorbisMemoryStream::Open()
{
    SetState(STREAM_OPENING);
    // Each open reads the image from its first byte.
    m_readOffset = 0;
    int result = ov_open_callbacks(this, &m_file, nullptr, 0, kMemoryCallbacks);
    if (result != 0) {
        // A failed open has cleared the decoder itself.
        Fail(Vorbis_ErrorText(result));
        return;
    }
    // Set before ReadInfo, whose failure path relies on the flag to clear the decoder.
    m_decoderOpen = true;
    // READY goes in before ReadInfo so that a failure there can replace it with FAILED; the other
    // order would hide the failure.
    SetState(STREAM_READY);
    ReadInfo();
}

// Returns bytes, which equals the item count of fread as long as size is 1. A read past the end is
// shortened to what is left.
size_t VorbisMemoryStream::MemoryRead(void* out, size_t size, size_t count, void* stream)
{
    auto* self = static_cast<VorbisMemoryStream*>(stream);
    const uint64_t left = uint64_t(std::max<int64_t>(self->m_sourceSize - self->m_readOffset, 0));
    uint64_t want = 0;
    // A product too large for 64 bits is taken as the maximum, and the min below then cuts it to
    // the bytes left.
    if (__builtin_mul_overflow(uint64_t(size), uint64_t(count), &want))
        want = UINT64_MAX;
    const uint64_t n = std::min(want, left);
    if (n)
        std::memcpy(out, static_cast<const uint8_t*>(self->m_source) + self->m_readOffset, size_t(n));
    self->m_readOffset += int64_t(n);
    return size_t(n);
}

// whence follows SEEK_SET, SEEK_CUR and SEEK_END. A target outside the image moves to the nearer
// end and still reports failure: with 1000 bytes, 1200 leaves the offset at 1000 and returns -1,
// while exactly 1000 is accepted.
int VorbisMemoryStream::MemorySeek(void* stream, ogg_int64_t offset, int whence)
{
    auto* self = static_cast<VorbisMemoryStream*>(stream);
    int64_t base = 0;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = self->m_readOffset; break;
    case 2: base = self->m_sourceSize; break;
    default: return -1;
    }
    int64_t target = 0;
    // On overflow the sign of the offset tells the direction, so the range checks below still pick
    // the right end.
    if (__builtin_add_overflow(base, int64_t(offset), &target))
        target = offset < 0 ? INT64_MIN : INT64_MAX;
    if (target > self->m_sourceSize) {
        self->m_readOffset = self->m_sourceSize;
        return -1;
    }
    if (target < 0) {
        self->m_readOffset = 0;
        return -1;
    }
    self->m_readOffset = target;
    return 0;
}

// The image belongs to the caller, so there is nothing to release when ov_clear calls this.
int VorbisMemoryStream::MemoryClose(void*) { return 0; }

long VorbisMemoryStream::MemoryTell(void* stream) { return long(static_cast<VorbisMemoryStream*>(stream)->m_readOffset); }

VorbisFileStream::VorbisFileStream(const char* path) : m_path(path ? path : "") {}

VorbisFileStream::~VorbisFileStream() { Close(); }

void VorbisFileStream::Open()
{
    SetState(STREAM_OPENING);
    // The result arrives in Opened, which uses this pointer without a check, so the stream must
    // stay alive until the callback has run.
    AudioFile_Open(m_path.c_str(), this, nullptr, &VorbisFileStream::Opened);
}

void VorbisFileStream::Opened(void* stream, void*, void* file)
{
    auto* self = static_cast<VorbisFileStream*>(stream);
    if (!file) {
        self->Fail(kOpenFailed);
        return;
    }
    int result = ov_open_callbacks(file, &self->m_file, nullptr, 0, kFileCallbacks);
    if (result != 0) {
        // Tremor leaves the data source to its caller when the open fails.
        AudioFile_Close(file);
        self->Fail(Vorbis_ErrorText(result));
        return;
    }
    self->m_source = file;
    // From here on ov_clear closes the file through File_Close; closing it directly as well would
    // close it twice.
    self->m_decoderOpen = true;
    self->SetState(STREAM_READY);
    self->ReadInfo();
}

// ---- WAV ----

void WavReader::Walk(void* openFile)
{
    *this = WavReader{};
    // The handle also marks acceptance: error() sets it back to null, and WavFileStream tests it
    // before it reads or closes. Walk does not close the file itself; that is left to the caller
    // on success and on failure.
    file = openFile;
    auto error = [this](const char* text) {
        errorText = text;
        file = nullptr;
    };
    if (AudioFile_Read(riff, 1, 12, openFile) != 12)
        return error("Failed to read RIFF header\n");
    if (std::memcmp(riff, "RIFF", 4) != 0)
        return error("File is not of RIFF format\n");
    // The size counts what follows it, including the four bytes of WAVE, so it cannot be below 4.
    if (Le32(riff + 4) < 4)
        return error("RIFF chunk size is invalid\n");
    if (std::memcmp(riff + 8, "WAVE", 4) != 0)
        return error("File is not of WAV format\n");

    static const uint32_t kRates[] = {5512, 11025, 22050, 32000, 44100, 48000};
    bool haveFmt = false;
    bool haveData = false;
    // Stops as soon as both chunks are known. With fmt ahead of data, the file is then positioned
    // at the first sample byte.
    while (!(haveFmt && haveData)) {
        uint8_t id[4];
        uint8_t sizeBytes[4];
        // A short read here means there are no more chunks; the checks after the loop report which
        // one is missing.
        if (AudioFile_Read(id, 1, 4, openFile) != 4 || AudioFile_Read(sizeBytes, 1, 4, openFile) != 4)
            break;
        const uint32_t size = Le32(sizeBytes);
        // Three bytes are compared, so the fourth character of the id is not checked.
        if (std::memcmp(id, "fmt", 3) == 0) {
            uint8_t body[16];
            if (AudioFile_Read(body, 1, 16, openFile) != 16)
                return error("Failed to read 'fmt' subchunk\n");
            format = Le16(body);
            channels = Le16(body + 2);
            sampleRate = Le32(body + 4);
            byteRate = Le32(body + 8);
            blockAlign = Le16(body + 12);
            bitsPerSample = Le16(body + 14);
            if (format != 1)
                return error("Invalid 'fmt' subchunk: Format is not uncompressed PCM\n");
            if (channels == 0 || channels > 2)
                return error("Invalid 'fmt' subchunk: Number of channels is not supported\n");
            if (std::find(std::begin(kRates), std::end(kRates), sampleRate) == std::end(kRates))
                return error("Invalid 'fmt' subchunk: Sample rate is not supported\n");
            if (bitsPerSample != 8 && bitsPerSample != 16)
                return error("Invalid 'fmt' subchunk: Bit depth is not supported\n");
            // For 16-bit stereo at 44100 Hz this must be 44100 * 2 * 2 = 176400.
            if (byteRate != sampleRate * channels * (bitsPerSample / 8u))
                return error("Invalid 'fmt' subchunk: Byte rate is invalid\n");
            // With channels and bit depth already checked, an accepted blockAlign is 1, 2 or 4, so
            // the later divisions by it never meet zero.
            if (blockAlign != channels * (bitsPerSample / 8u))
                return error("Invalid 'fmt' subchunk: Block align is invalid\n");
            haveFmt = true;
            // The rest of a longer chunk (an extension size) and its pad byte.
            const int64_t rest = int64_t(size) + (size & 1) - 16;
            // A chunk of 18 bytes leaves 2 to skip and one of 16 leaves none; a smaller claimed
            // size gives a negative rest, which must not move the file back.
            if (rest > 0)
                AudioFile_Seek(openFile, rest, 1);
        } else if (std::memcmp(id, "data", 4) == 0) {
            dataSize = size;
            // Id and size have been read by now, so this is the offset of the first sample: 12 +
            // 24 + 8 = 44 for a file with a 16-byte fmt chunk directly before data.
            const int64_t at = AudioFile_Tell(openFile);
            dataOffset = at > 0 && at <= int64_t(UINT32_MAX) ? uint32_t(at) : 0;
            haveData = true;
        } else {
            // Chunks are word-aligned: an odd size is followed by a pad byte.
            AudioFile_Seek(openFile, int64_t(size) + (size & 1), 1);
        }
    }
    // The first error is the one kept, so when both chunks are missing only fmt is reported.
    if (!haveFmt && errorText.empty())
        error("Failed to find 'fmt' subchunk\n");
    if (!haveData && errorText.empty())
        error("Failed to find 'data' subchunk\n");
}

WavFileStream::WavFileStream(const char* path) : m_path(path ? path : "") {}

WavFileStream::~WavFileStream() { Close(); }

void WavFileStream::Open()
{
    SetState(STREAM_OPENING);
    AudioFile_Open(m_path.c_str(), this, nullptr, &WavFileStream::Opened);
}

void WavFileStream::Opened(void* stream, void*, void* file)
{
    auto* self = static_cast<WavFileStream*>(stream);
    if (!file) {
        self->Fail(kOpenFailed);
        return;
    }
    self->m_reader.Walk(file);
    if (!self->m_reader.errorText.empty()) {
        // A refused header has left the reader's handle null, so the Close inside Fail will not
        // close the file and it has to be done here.
        AudioFile_Close(file);
        std::string text = self->m_reader.errorText;
        self->Fail(text);
        return;
    }
    const WavReader& r = self->m_reader;
    self->m_source = file;
    self->m_info.sampleRate = int32_t(r.sampleRate);
    self->m_info.channels = r.channels;
    self->m_info.duration = double(r.dataSize) / (double(r.blockAlign) * double(r.sampleRate));
    // Integer division drops an incomplete last frame: 1003 bytes at 4 per frame are 250 frames.
    self->m_length = self->m_loopEnd = int64_t(r.dataSize / r.blockAlign);
    self->m_fileAt = AudioFile_Tell(file);
    // Set last, so a thread that sees READY also sees the fields written above.
    self->SetState(STREAM_READY);
}

// With samples from offset 44 and 4 bytes per frame, a read position of 4140 is frame 1024.
int64_t WavFileStream::FilePosition() { return (m_fileAt - int64_t(m_reader.dataOffset)) / m_reader.blockAlign; }

// When the seek fails, the file is asked where it really is. Callers then work out m_position from
// m_fileAt, so the two stay in step.
void WavFileStream::SeekFile(int64_t offset)
{
    // The read position is kept here rather than asked of the host per block.
    m_fileAt = AudioFile_Seek(m_reader.file, offset, 0) == 0 ? offset : AudioFile_Tell(m_reader.file);
}

// Works like the Vorbis decode, but has to find the end of the sound itself, from the size of the
// data chunk.
void WavFileStream::Decode(BufferBlock* target)
{
    if (State() != STREAM_READY || !target || !target->data || !m_reader.file)
        return;
    const int64_t frameBytes = m_reader.blockAlign;
    // Added in 64 bits, since the sum of two 32-bit values could wrap.
    const int64_t dataEnd = int64_t(m_reader.dataOffset) + m_reader.dataSize;
    BufferBlock_SetFormat(target, m_info.sampleRate, m_info.channels, m_reader.bitsPerSample / 8);
    target->marks.emplace_back(target->filled / frameBytes, m_position);
    for (;;) {
        const int64_t free = target->capacity - target->filled;
        if (free <= 0)
            return;
        int64_t request = free;
        if (InLoop())
            request = std::min(free / frameBytes, m_loopEnd - m_position) * frameBytes;
        const int64_t left = dataEnd - m_fileAt;
        // Stops at the end of the data chunk, so that chunks stored after it are not played as
        // samples.
        if (left <= 0) {
            SetState(STREAM_FINISHED);
            return;
        }
        request = std::min(request, left);
        request -= request % frameBytes;
        if (request <= 0) {
            // Less than a frame left in the chunk, or no room for one.
            if (left < frameBytes)
                SetState(STREAM_FINISHED);
            return;
        }
        const size_t n = AudioFile_Read(WritePointer(target), 1, size_t(request), m_reader.file);
        if (n == 0) {
            SetState(STREAM_FINISHED);
            return;
        }
        const int64_t old = m_position;
        // Counts every byte read, while the block keeps only whole frames: 1002 bytes at 4 per
        // frame move the file by 1002 and the fill mark by 1000.
        m_fileAt += int64_t(n);
        // A file that ends inside a frame loses that frame.
        target->filled += int64_t(n) - int64_t(n) % frameBytes;
        m_position = FilePosition();
        if (m_loopEnabled && old < m_loopEnd && m_position >= m_loopEnd) {
            // Loop frames become file offsets: frame 500 at 4 bytes per frame, with data at 44, is
            // byte 2044.
            SeekFile(int64_t(m_reader.dataOffset) + frameBytes * m_loopStart);
            m_position = FilePosition();
            target->marks.emplace_back(target->filled / frameBytes, m_position);
        }
    }
}

void WavFileStream::Seek(double seconds)
{
    if (!IsOpen())
        return;
    // A seek past the end leaves nothing to read; before the start, frame 0.
    int64_t f = std::clamp<int64_t>(Frames(seconds), 0, m_length);
    if (f == m_position)
        return;
    SeekFile(int64_t(m_reader.dataOffset) + f * m_reader.blockAlign);
    m_position = FilePosition();
    Rearm();
}

void WavFileStream::Close()
{
    // Resetting the reader also nulls its handle, so a second Close skips the file and Decode
    // returns early.
    if (m_reader.file) {
        AudioFile_Close(m_reader.file);
        m_reader = WavReader{};
    }
    m_source = nullptr;
    SetState(STREAM_CLOSED);
}

void WavFileStream::Fail(const std::string& text)
{
    Close();
    StoreError(text);
    SetState(STREAM_FAILED);
}

// ---- Texts and one-shot uses ----

const char* Vorbis_ErrorText(int64_t code)
{
    // The cases are the numeric values of Tremor's OV_ codes; -131, for example, is the OV_EINVAL
    // that Vorbis_Facts tests. Each text carries its own newline.
    switch (code) {
    case -138: return "Bitstream is not seekable.\n";
    case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n";
    case -136: return "Invalid packet submitted to vorbis_synthesis.\n";
    case -135: return "Packet data submitted to vorbis_synthesis is not audio data.\n";
    case -134: return "Vorbis version mismatch.\n";
    case -133: return "Invalid Vorbis bitstream header.\n";
    case -132: return "Bitstream/page/packet is not Vorbis data.\n";
    case -131: return "Invalid argument value.\n";
    case -130: return "The bitstream makes use of a feature not implemented in this library version.\n";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.\n";
    case -128: return "A read from media returned an error.\n";
    case -3:
        return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
               "recapture, or a corrupt page)\n";
    case -2: return "Reached end of file.\n";
    case -1: return "The call returned a 'false' status.\n";
    default: return "Unknown error code.\n";
    }
}

bool Vorbis_DecodeMemoryImage(const void* image, int64_t size, DecodedSound* out)
{
    *out = DecodedSound{};
    VorbisMemoryStream stream(image, size);
    stream.Open();
    if (stream.State() != STREAM_READY) {
        ZRAL_Log(ZRAL_LOG_ERROR, "%s", stream.ErrorText().c_str());
        return false;
    }
    // The sound's own claim of its size: refused when it does not fit 32 bits.
    const StreamInfo& info = stream.Info();
    // 128 bits keep the product from wrapping before it is compared. Two channels and 1000000
    // frames at 2 bytes each claim 4000000 bytes.
    unsigned __int128 claim = (unsigned __int128)uint64_t(info.channels) * uint64_t(stream.Length()) * 2u;
    if (claim > UINT32_MAX) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Decoded sound of %d channels and %lld frames would take more than %u bytes\n",
                 info.channels, static_cast<long long>(stream.Length()), UINT32_MAX);
        return false;
    }
    const uint64_t bytes = uint64_t(claim);
    BufferBlock block;
    block.data = ZRAL_Allocate(size_t(bytes));
    if (!block.data) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to allocate %llu bytes for a decoded sound\n",
                 static_cast<unsigned long long>(bytes));
        return false;
    }
    block.capacity = int64_t(bytes);
    // One call is enough: the block has room for the whole claimed sound, and looping is off in a
    // new stream.
    stream.Decode(&block);
    if (stream.State() == STREAM_FAILED || block.filled <= 0 || block.format == -1) {
        ZRAL_Log(ZRAL_LOG_ERROR, "%s",
                 stream.State() == STREAM_FAILED ? stream.ErrorText().c_str() : "Error: Decoded sound has no samples\n");
        // The block is released on failure only; on success it passes to the caller through out.
        ZRAL_FreeBlock(block.data);
        return false;
    }
    // A full block ends Decode while the stream is still READY, so completeness is judged by size
    // and position, not by state. A shorter sound is still returned, with the bytes it really has.
    if (block.filled != block.capacity || stream.Position() != stream.Length())
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Memory stream did not finish where expected\n");
    stream.Close();
    *out = {block.data, block.filled, block.format, block.frequency};
    return true;
}

bool Vorbis_ReadInfoFromMemory(const void* image, int64_t size, StreamInfo* out)
{
    VorbisMemoryStream stream(image, size);
    stream.Open();
    if (stream.State() != STREAM_READY) {
        ZRAL_Log(ZRAL_LOG_ERROR, "%s", stream.ErrorText().c_str());
        return false;
    }
    // A null out is accepted and turns the call into a plain check of the image.
    if (out)
        *out = stream.Info();
    stream.Close();
    return true;
}

namespace {

// Allocated on the heap so that the caller's callback and context last until the file open
// completes; Info_Finish frees it.
struct InfoRequest {
    StreamInfoDone done;
    void* context;
};

// Each path through the two open callbacks ends here once. The info lives on the stack of the
// function calling this, so done must copy what it wants to keep.
void Info_Finish(InfoRequest* request, const StreamInfo* info)
{
    if (request->done)
        request->done(request->context, info);
    delete request;
}

void VorbisInfo_Opened(void*, void* context, void* file)
{
    auto* request = static_cast<InfoRequest*>(context);
    if (!file) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to open file stream\n");
        return Info_Finish(request, nullptr);
    }
    OggVorbis_File decoder{};
    int result = ov_open_callbacks(file, &decoder, nullptr, 0, kFileCallbacks);
    if (result != 0) {
        AudioFile_Close(file);
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", Vorbis_ErrorText(result));
        return Info_Finish(request, nullptr);
    }
    VorbisFacts facts;
    const char* failure = Vorbis_Facts(&decoder, &facts);
    // This also closes the file. The facts are plain numbers and the failure text is a literal, so
    // both can be used after the decoder is gone.
    ov_clear(&decoder);
    if (failure) {
        ZRAL_Log(ZRAL_LOG_ERROR, "%s", failure);
        return Info_Finish(request, nullptr);
    }
    StreamInfo info;
    info.sampleRate = facts.rate;
    info.channels = facts.channels;
    info.duration = double(facts.pcm) / double(facts.rate);
    Info_Finish(request, &info);
}

void WavInfo_Opened(void*, void* context, void* file)
{
    auto* request = static_cast<InfoRequest*>(context);
    if (!file) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to open file stream\n");
        return Info_Finish(request, nullptr);
    }
    WavReader reader;
    reader.Walk(file);
    // The header values and the error text are held in the reader, so the file can be closed
    // before either outcome is handled.
    AudioFile_Close(file);
    if (!reader.errorText.empty()) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", reader.errorText.c_str());
        return Info_Finish(request, nullptr);
    }
    StreamInfo info;
    info.sampleRate = int32_t(reader.sampleRate);
    info.channels = reader.channels;
    info.duration = double(reader.dataSize) / (double(reader.blockAlign) * double(reader.sampleRate));
    Info_Finish(request, &info);
}

}  // namespace

// There is no stream object here, so the request travels as the context. The result comes only
// through done, which may run after this function has returned.
void Vorbis_ReadInfoFromFile(const char* path, StreamInfoDone done, void* context)
{
    AudioFile_Open(path, nullptr, new InfoRequest{done, context}, VorbisInfo_Opened);
}

void Wav_ReadInfoFromFile(const char* path, StreamInfoDone done, void* context)
{
    AudioFile_Open(path, nullptr, new InfoRequest{done, context}, WavInfo_Opened);
}
