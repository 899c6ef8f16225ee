/*
 * Tests the Ogg Vorbis and WAV streams: opening, block decoding, seeking, looping, info queries
 * and one-shot decoding. Most tests share a fixture that starts the audio engine and loads a mono
 * 440 Hz file; they open a stream, decode into a Block while the state stays STREAM_READY, and
 * compare frame counts, positions and loop marks with worked-out numbers. The sound itself is
 * checked by correlation with a sine or against a byte pattern. Inputs that no fixture file covers
 * are built in memory: WAV files from a WavShape, and an Ogg image whose last page is split and
 * resealed. The last test goes through the ZRAL calls instead and inspects the resulting AL
 * buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSeed.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZralTestSupport.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector and no error, so callers have to check
    // the size.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const char* name) { return std::string(QF_OGG_FIXTURE_DIR) + "/" + name + ".ogg"; }

// The file queries' answer, copied out.
void InfoInto(void* context, const StreamInfo* info)
{
    // A null info leaves the target as the caller made it, so a failed query still shows the
    // default values.
    if (info)
        *static_cast<StreamInfo*>(context) = *info;
}

// A block over its own storage.
struct Block {
    // block.data points into storage, so a copied Block would still point at the original's bytes.
    // Build one in place for each use.
    explicit Block(int64_t bytes) : storage(size_t(bytes))
    {
        block.data = storage.data();
        block.capacity = bytes;
    }
    // Only meaningful for 16-bit sound; the 8-bit WAV rows compare the raw bytes in storage
    // instead.
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(storage.data()); }
    std::vector<uint8_t> storage;
    BufferBlock block;
};

// Decodes the whole stream in 16 KB blocks into interleaved samples.
std::vector<int16_t> DecodeAll(CompressedAudioStream& stream, int64_t blockBytes = 16384)
{
    std::vector<int16_t> out;
    // The guard ends the loop after 10000 blocks, so a stream that stays READY, as a looping one
    // does, fails a later check and does not hang the test.
    for (int guard = 0; stream.State() == STREAM_READY && guard < 10000; ++guard) {
        Block b(blockBytes);
        stream.Decode(&b.block);
        // filled counts bytes and a sample takes two, hence the division. For stereo the result
        // holds two samples per frame.
        out.insert(out.end(), b.Samples(), b.Samples() + b.block.filled / 2);
    }
    return out;
}

// How well channel 0 matches a sine of the frequency (best phase): 1 is exact.
double SineCorrelation(const std::vector<int16_t>& samples, int channels, double hertz, double rate)
{
    // Projects the signal on a sine and a cosine, which together catch any phase. For A*sin(w+p)
    // over N frames, s*s + c*c is about (A*N/2)^2; times 2/N that is A*A*N/2, the same as the
    // energy, so the ratio is 1 whatever the amplitude. Silence gives 0/0, a NaN, which fails
    // EXPECT_GT.
    double s = 0, c = 0, energy = 0;
    const size_t frames = samples.size() / size_t(channels);
    for (size_t i = 0; i < frames; ++i) {
        // Stepping by the channel count picks channel 0 out of the interleaved samples.
        const double x = samples[i * size_t(channels)];
        const double w = 2 * M_PI * hertz * double(i) / rate;
        s += x * std::sin(w);
        c += x * std::cos(w);
        energy += x * x;
    }
    return std::sqrt((s * s + c * c) * 2.0 / double(frames)) / std::sqrt(energy);
}

// The stream tests need the engine for its file service.
class ZralStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but Google Test still runs TearDown.
        ASSERT_TRUE(AudioEngine_Create());
        ASSERT_TRUE(AudioEngine_Start());
        ogg = ReadFile(Fixture("sine440_44k_mono"));
        // ReadFile reports a missing fixture only as an empty vector; this stops the test before a
        // stream is built on it.
        ASSERT_GT(ogg.size(), 1000u);
    }
    void TearDown() override
    {
        AudioEngine_Stop();
        AudioEngine_Destroy();
    }
    // Built with the fixture object, so it exists before SetUp starts the engine. The tests read
    // it through its static functions.
    ZralLogCapture log;
    std::vector<uint8_t> ogg;
};

TEST_F(ZralStream, MemoryStreamDecodesTheWholeSine)
{
    VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
    stream.Open();
    ASSERT_EQ(stream.State(), STREAM_READY) << stream.ErrorText();
    EXPECT_EQ(stream.Info().sampleRate, 44100);
    EXPECT_EQ(stream.Info().channels, 1);
    EXPECT_EQ(stream.Length(), 44100);
    // With no loop setter called, the loop region reaches to the end of the sound.
    EXPECT_EQ(stream.LoopEnd(), stream.Length());
    EXPECT_DOUBLE_EQ(stream.Info().duration, 1.0);
    std::vector<int16_t> pcm = DecodeAll(stream);
    EXPECT_EQ(stream.State(), STREAM_FINISHED);
    // Length counts frames; the two numbers agree only because the file is mono.
    EXPECT_EQ(int64_t(pcm.size()), stream.Length());
    EXPECT_EQ(stream.Position(), stream.Length());
    EXPECT_GT(SineCorrelation(pcm, 1, 440, 44100), 0.99);
    FuzzSeed_WriteBytes("ogg", std::string(ogg.begin(), ogg.end()));
    stream.Close();
    EXPECT_EQ(stream.State(), STREAM_CLOSED);
}

TEST_F(ZralStream, MemoryCallbacksStayInsideTheImage)
{
    // The callbacks are called directly and the stream is not opened, so the image need not be Ogg
    // data. Byte values equal their offsets, which makes a read show where it started.
    uint8_t image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VorbisMemoryStream stream(image, 10);
    EXPECT_EQ(VorbisMemoryStream::MemorySeek(&stream, 4, 0), 0);
    uint8_t out[16] = {};
    // 16 bytes are asked for from offset 4 of 10, so 10 - 4 = 6 arrive and the position stops at
    // the end.
    EXPECT_EQ(VorbisMemoryStream::MemoryRead(out, 1, 16, &stream), 6u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(VorbisMemoryStream::MemoryTell(&stream), 10);
    EXPECT_EQ(VorbisMemoryStream::MemoryRead(out, 1, 16, &stream), 0u);
    EXPECT_EQ(VorbisMemoryStream::MemoryRead(out, SIZE_MAX, 3, &stream), 0u);  // no wrap

    // The rows run in order and each starts where the last one ended. A target outside 0 to 10
    // returns -1 and still moves the position to the nearer end: -1 from the start goes to 0, 5
    // past the end goes to 10. Offset 10 itself is allowed. An unknown whence (3) leaves the
    // position alone.
    const struct {
        int64_t offset;
        int whence;
        int result;
        int64_t after;
    } rows[] = {
        {3, 0, 0, 3},  {2, 1, 0, 5},  {-1, 2, 0, 9}, {10, 0, 0, 10}, {11, 0, -1, 10},
        {-1, 0, -1, 0}, {5, 2, -1, 10}, {-20, 1, -1, 0}, {0, 3, -1, 0}, {INT64_MAX, 1, -1, 10},
    };
    for (const auto& row : rows) {
        // These two rows need a known start. From 5, adding INT64_MAX would overflow int64_t,
        // which starting from 0 would not.
        if (row.whence == 3 || row.offset == INT64_MAX)
            VorbisMemoryStream::MemorySeek(&stream, row.whence == 3 ? 0 : 5, 0);
        const int64_t before = VorbisMemoryStream::MemoryTell(&stream);
        EXPECT_EQ(VorbisMemoryStream::MemorySeek(&stream, row.offset, row.whence), row.result) << row.offset;
        EXPECT_EQ(VorbisMemoryStream::MemoryTell(&stream), row.whence == 3 ? before : row.after) << row.offset;
    }
    EXPECT_EQ(VorbisMemoryStream::MemoryClose(&stream), 0);
}

TEST_F(ZralStream, LoopSettersClampToTheSound)
{
    VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
    stream.Open();
    ASSERT_EQ(stream.State(), STREAM_READY);
    const int64_t length = stream.Length();
    // The setters take seconds, so the rows state frames as multiples of this.
    const double frame = 1.0 / 44100;
    // Each row starts from loop start 0 and loop end = length.
    const struct {
        bool start;  // else the end
        double seconds;
        int64_t presetStart;
        int64_t expected;
    } rows[] = {
        {false, 0.0, 0, length},             // 0: the whole length
        {false, 5.0, 0, length},             // past the length
        {false, -0.5, 0, 1},                 // negative: frame 1
        {false, 100 * frame, 0, 100},        //
        {false, 100 * frame, 200, 201},      // at or below the start: above it
        {true, 5.0, 0, length - 1},          // at or past the length
        {true, -1.0, 0, 0},                  //
        {true, 300 * frame, 0, 300},         //
        {true, 0.5, 0, 22050},               //
    };
    for (const auto& row : rows) {
        // Both ends are reset before the preset. An earlier row can leave the loop end as low as
        // frame 1, and a start is held below the end, so a preset of 200 would not stick. An end
        // of 0 seconds means the whole length.
        stream.SetLoopStartSeconds(0);
        stream.SetLoopEndSeconds(0);
        if (row.presetStart)
            stream.SetLoopStartSeconds(double(row.presetStart) * frame + frame / 4);
        if (row.start) {
            // For example, 5.0 seconds would be frame 220500; it becomes 44099, the last frame
            // that keeps the region from being empty.
            stream.SetLoopStartSeconds(row.seconds);
            EXPECT_EQ(stream.LoopStart(), row.expected) << row.seconds;
        } else {
            stream.SetLoopEndSeconds(row.seconds);
            EXPECT_EQ(stream.LoopEnd(), row.expected) << row.seconds;
        }
    }
    // A start at the loop end moves below it.
    stream.SetLoopStartSeconds(0);
    stream.SetLoopEndSeconds(1000 * frame);
    stream.SetLoopStartSeconds(1000 * frame);
    EXPECT_EQ(stream.LoopStart(), 999);
}

TEST_F(ZralStream, FinishedStreamRearmsWhenLoopingTurnsOnInsideTheRegion)
{
    VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
    stream.Open();
    DecodeAll(stream);
    ASSERT_EQ(stream.State(), STREAM_FINISHED);
    stream.SetLoopEnabled(true);  // position = length: outside [0, length)
    EXPECT_EQ(stream.State(), STREAM_FINISHED);
    // Looping goes off again so that the READY below can come only from the seek.
    stream.SetLoopEnabled(false);
    stream.Seek(0.5);
    EXPECT_EQ(stream.State(), STREAM_READY);
    EXPECT_EQ(stream.Position(), 22050);
    DecodeAll(stream);
    ASSERT_EQ(stream.State(), STREAM_FINISHED);
    // Seeking the decoder back inside the region, then looping on.
    stream.SetLoopEndSeconds(0);
    stream.Seek(0.25);
    ASSERT_EQ(stream.State(), STREAM_READY);
    DecodeAll(stream);
    // The decode above ran the stream to its end again. The loop now starts at frame 4410 and the
    // seek goes to frame 8820, inside the region, with looping still off.
    stream.SetLoopStartSeconds(0.1);
    stream.Seek(0.2);
    EXPECT_EQ(stream.State(), STREAM_READY);
}

TEST_F(ZralStream, LoopingNeverReadsPastTheLoopEnd)
{
    VorbisMemoryStream whole(ogg.data(), int64_t(ogg.size()));
    whole.Open();
    // A straight decode without loops gives the samples that the looped block is compared with.
    const std::vector<int16_t> reference = DecodeAll(whole);
    ASSERT_EQ(reference.size(), 44100u);

    VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
    stream.Open();
    const int64_t start = 1000, end = 5000;
    // A frame lasts about 2.3e-5 seconds, so 1e-7 is far too small to reach the next frame but
    // keeps rounding in the division from landing on the frame before.
    stream.SetLoopEndSeconds(double(end) / 44100 + 1e-7);
    stream.SetLoopStartSeconds(double(start) / 44100 + 1e-7);
    ASSERT_EQ(stream.LoopStart(), start);
    ASSERT_EQ(stream.LoopEnd(), end);
    stream.SetLoopEnabled(true);
    stream.Seek(double(end - 300) / 44100 + 1e-7);
    ASSERT_EQ(stream.Position(), end - 300);
    // 2000 mono frames of two bytes. From frame 4700 there are 300 left before the loop end, so
    // the other 1700 come from the loop start and the position ends at 1000 + 1700 = 2700.
    Block b(2000 * 2);
    stream.Decode(&b.block);
    EXPECT_EQ(stream.State(), STREAM_READY);
    ASSERT_EQ(b.block.filled, 4000);
    ASSERT_EQ(b.block.marks.size(), 2u);
    // A mark pairs a frame offset in the block with the sound's frame that plays there; one opens
    // the block and one follows at the jump.
    EXPECT_EQ(b.block.marks[0], std::make_pair(int64_t(0), end - 300));
    EXPECT_EQ(b.block.marks[1], std::make_pair(int64_t(300), start));
    EXPECT_EQ(stream.Position(), start + 1700);
    int worst = 0;
    for (int i = 0; i < 2000; ++i) {
        // Maps a block frame back to the sound: 299 gives 4999, the last frame before the loop
        // end, and 300 gives 1000.
        const int64_t source = i < 300 ? end - 300 + i : start + i - 300;
        worst = std::max(worst, std::abs(b.Samples()[i] - reference[size_t(source)]));
    }
    // Decoding after a seek need not match the straight decode bit for bit, so a difference of 2
    // out of the 16-bit range is accepted. Reading past the loop end would show as a much larger
    // one.
    EXPECT_LE(worst, 2);
}

TEST(ZralVorbisText, ErrorTexts)
{
    // The codes are libvorbis's own, in two runs: -1 to -3 and -128 to -138. The last rows probe
    // just outside them (0, -4, -139) and a positive value, which all get the fallback text.
    const struct {
        int64_t code;
        const char* text;
    } rows[] = {
        {-1, "The call returned a 'false' status.\n"},
        {-2, "Reached end of file.\n"},
        {-3, "There was an interruption in the data (one of: garbage between pages, loss of sync followed by recapture, "
             "or a corrupt page)\n"},
        {-128, "A read from media returned an error.\n"},
        {-129, "Internal logic fault; indicates a bug or heap/stack corruption.\n"},
        {-130, "The bitstream makes use of a feature not implemented in this library version.\n"},
        {-131, "Invalid argument value.\n"},
        {-132, "Bitstream/page/packet is not Vorbis data.\n"},
        {-133, "Invalid Vorbis bitstream header.\n"},
        {-134, "Vorbis version mismatch.\n"},
        {-135, "Packet data submitted to vorbis_synthesis is not audio data.\n"},
        {-136, "Invalid packet submitted to vorbis_synthesis.\n"},
        {-137, "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n"},
        {-138, "Bitstream is not seekable.\n"},
        {0, "Unknown error code.\n"},
        {-4, "Unknown error code.\n"},
        {-139, "Unknown error code.\n"},
        {1, "Unknown error code.\n"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(Vorbis_ErrorText(row.code), row.text) << row.code;
}

TEST_F(ZralStream, InfoReadsAndTheirFailures)
{
    StreamInfo info;
    ASSERT_TRUE(Vorbis_ReadInfoFromMemory(ogg.data(), int64_t(ogg.size()), &info));
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_DOUBLE_EQ(info.duration, 1.0);

    // Cut inside the headers, and cut to nothing.
    for (size_t cut : {size_t(200), size_t(0)}) {
        // Cleared on each pass, so the single line expected below belongs to this cut.
        ZralLogCapture::Clear();
        StreamInfo none;
        EXPECT_FALSE(Vorbis_ReadInfoFromMemory(ogg.data(), int64_t(cut), &none)) << cut;
        // A failed read must not leave a usable duration behind; -1 marks it as unknown.
        EXPECT_EQ(none.duration, -1.0);
        const auto lines = ZralLogCapture::Lines();
        ASSERT_EQ(lines.size(), 1u) << cut;
        EXPECT_EQ(lines[0].level, ZRAL_LOG_ERROR);
        EXPECT_EQ(lines[0].text, "Bitstream/page/packet is not Vorbis data.\n") << cut;
    }

    StreamInfo fileInfo;
    // fileInfo is a local that is read right after the call, so the callback has to run before the
    // function returns.
    Vorbis_ReadInfoFromFile(Fixture("sine440_48k_stereo").c_str(), InfoInto, &fileInfo);
    EXPECT_EQ(fileInfo.sampleRate, 48000);
    EXPECT_EQ(fileInfo.channels, 2);
    EXPECT_DOUBLE_EQ(fileInfo.duration, 1.0);

    ZralLogCapture::Clear();
    StreamInfo missing;
    Vorbis_ReadInfoFromFile("/nonexistent/sound.ogg", InfoInto, &missing);
    Wav_ReadInfoFromFile("/nonexistent/sound.wav", InfoInto, &missing);
    // The Vorbis and WAV queries log the same text, so one count of 2 covers both.
    EXPECT_EQ(ZralLogCapture::Count("Error: Failed to open file stream\n"), 2);
    EXPECT_EQ(missing.sampleRate, 0);

    // A file that is not Ogg.
    const std::string junk = testing::TempDir() + "/zral_junk.ogg";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the query opens it.
    std::ofstream(junk, std::ios::binary) << std::string(500, 'x');
    ZralLogCapture::Clear();
    Vorbis_ReadInfoFromFile(junk.c_str(), InfoInto, &missing);
    const auto lines = ZralLogCapture::Lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a starts-with test; what follows the prefix is left open.
    EXPECT_EQ(lines[0].text.rfind("Error: Failed to open file stream: ", 0), 0u) << lines[0].text;
}

TEST_F(ZralStream, OneShotDecodeHoldsTheWholeSound)
{
    ZralContextScope scope;
    DecodedSound sound;
    ASSERT_TRUE(Vorbis_DecodeMemoryImage(ogg.data(), int64_t(ogg.size()), &sound));
    EXPECT_EQ(sound.bytes, 44100 * 2);
    EXPECT_EQ(sound.frequency, 44100);
    EXPECT_EQ(sound.format, AL_FORMAT_MONO16);
    // The samples are copied out first, because the block is released before the test ends.
    std::vector<int16_t> pcm(static_cast<const int16_t*>(sound.data), static_cast<const int16_t*>(sound.data) + 44100);
    EXPECT_GT(SineCorrelation(pcm, 1, 440, 44100), 0.99);
    // After a successful decode the caller owns the data and gives it back with this call. After a
    // failure data is null and there is nothing to release.
    ZRAL_FreeBlock(sound.data);
    EXPECT_EQ(ZralLogCapture::Count("Warning: Memory stream did not finish where expected\n"), 0);

    DecodedSound none;
    EXPECT_FALSE(Vorbis_DecodeMemoryImage(ogg.data(), 100, &none));
    EXPECT_EQ(none.data, nullptr);
}

// The Ogg page checksum: CRC-32 of polynomial 0x04C11DB7, MSB first, over
// the page with its checksum field zeroed.
void SealPage(uint8_t* page, size_t length)
{
    // Bytes 22 to 25 hold the checksum. Old bytes left there would enter the sum and give a value
    // that readers reject.
    std::memset(page + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the register and is shifted out over eight steps; the
        // register starts at 0 and is not inverted at the end.
        crc ^= uint32_t(page[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // Stored lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        page[22 + i] = uint8_t(crc >> (8 * i));
}

// The image with its last page (its only audio page) split in two at the
// first packet end past half its segments, so that the stream's start is
// read from the first and its length from the granule position of the
// second, which is set to `granule`. Empty when the image has no such page.
std::vector<uint8_t> WithEndGranule(const std::vector<uint8_t>& image, uint64_t granule)
{
    // Searches backwards for the last page header. The size check keeps the 27 fixed header bytes
    // readable. If nothing matches, the final decrement wraps at to SIZE_MAX, which the test after
    // the loop catches.
    size_t at = image.size();
    while (at-- > 0)
        if (at + 27 <= image.size() && std::memcmp(&image[at], "OggS", 4) == 0)
            break;
    if (at >= image.size())
        return {};
    const uint8_t* page = &image[at];
    const size_t segments = page[26];
    // A segment length of 255 means that the packet goes on in the next segment, so the first
    // smaller value ends it. With 40 segments, where number 20 is 255 and number 21 is 30, split
    // ends at 22 and the first page takes segments 0 to 21.
    size_t split = segments / 2;
    while (split < segments && page[27 + split] == 255)
        ++split;
    // The increment puts the packet's last segment in the first page. If no segments remain for
    // the second page, there is nothing to split.
    if (++split >= segments)
        return {};
    size_t bodyA = 0, bodyB = 0;
    // The body size of a page is the sum of its segment lengths.
    for (size_t i = 0; i < segments; ++i)
        (i < split ? bodyA : bodyB) += page[27 + i];
    const uint8_t* body = page + 27 + segments;
    std::vector<uint8_t> out(image.begin(), image.begin() + std::ptrdiff_t(at));
    // Appends one page: the old header is copied, so version and stream serial carry over, then
    // flags, granule position, sequence number and segment count are overwritten.
    auto put = [&](const uint8_t* lacing, size_t count, const uint8_t* bytes, size_t size, uint8_t flags,
                   uint64_t position, uint32_t sequence) {
        // Kept as an index, since the inserts may move the storage of out. The source pointers
        // lead into image, which does not change.
        const size_t start = out.size();
        out.insert(out.end(), page, page + 27);
        out[start + 5] = flags;
        for (int i = 0; i < 8; ++i)
            out[start + 6 + size_t(i)] = uint8_t(position >> (8 * i));
        for (int i = 0; i < 4; ++i)
            out[start + 18 + size_t(i)] = uint8_t(sequence >> (8 * i));
        out[start + 26] = uint8_t(count);
        out.insert(out.end(), lacing, lacing + count);
        out.insert(out.end(), bytes, bytes + size);
        // Sealed last, because the checksum covers the header, the segment table and the body.
        SealPage(&out[start], out.size() - start);
    };
    const uint32_t sequence = uint32_t(page[18]) | uint32_t(page[19]) << 8 | uint32_t(page[20]) << 16 |
                              uint32_t(page[21]) << 24;
    // The first page gets no flags and position 0. The second keeps the original flags and takes
    // the next sequence number, so the reader sees no gap between them.
    put(page + 27, split, body, bodyA, 0, 0, sequence);
    put(page + 27 + split, segments - split, body + bodyA, bodyB, page[5], granule, sequence + 1);
    return out;
}

// A sound whose claimed length would take more than 32 bits of bytes is
// refused before anything is allocated.
TEST_F(ZralStream, OneShotDecodeRefusesASizeBeyond32Bits)
{
    ZralContextScope scope;
    // The control case: the same split with the true length has to decode, so the refusal below is
    // due to the length and not to a badly built page.
    const std::vector<uint8_t> same = WithEndGranule(ogg, 44100);
    ASSERT_FALSE(same.empty());
    DecodedSound sound;
    ASSERT_TRUE(Vorbis_DecodeMemoryImage(same.data(), int64_t(same.size()), &sound)) << "the pages hold";
    ZRAL_FreeBlock(sound.data);

    // Mono 16-bit: 2^31 frames are 2^32 bytes.
    const std::vector<uint8_t> huge = WithEndGranule(ogg, uint64_t(1) << 31);
    ZralLogCapture::Clear();
    DecodedSound none;
    EXPECT_FALSE(Vorbis_DecodeMemoryImage(huge.data(), int64_t(huge.size()), &none));
    EXPECT_EQ(none.data, nullptr);
    // 2147483648 frames of 2 bytes are 4294967296 bytes, one more than the 32-bit maximum named in
    // the message.
    EXPECT_EQ(ZralLogCapture::Count("Error: Decoded sound of 1 channels and 2147483648 frames would take more than "
                                    "4294967295 bytes\n"),
              1);
}

TEST_F(ZralStream, FileStreamsDecodeAndAMissingFileFails)
{
    VorbisFileStream stream(Fixture("sine440_48k_stereo").c_str());
    stream.Open();
    ASSERT_EQ(stream.State(), STREAM_READY) << stream.ErrorText();
    EXPECT_EQ(stream.Info().channels, 2);
    std::vector<int16_t> pcm = DecodeAll(stream);
    // Two interleaved samples per frame, so twice the length.
    EXPECT_EQ(int64_t(pcm.size()), stream.Length() * 2);
    EXPECT_EQ(stream.Length(), 48000);
    EXPECT_GT(SineCorrelation(pcm, 2, 440, 48000), 0.99);
    stream.Close();

    VorbisFileStream missing("/nonexistent/sound.ogg");
    // Open returns nothing to check here; a failure shows in the state and the error text.
    missing.Open();
    EXPECT_EQ(missing.State(), STREAM_FAILED);
    EXPECT_EQ(missing.ErrorText(), "Failed to open file stream\n");
    WavFileStream missingWav("/nonexistent/sound.wav");
    missingWav.Open();
    EXPECT_EQ(missingWav.State(), STREAM_FAILED);
    EXPECT_EQ(missingWav.ErrorText(), "Failed to open file stream\n");

    // Without the engine there is no file service.
    AudioEngine_Stop();
    VorbisFileStream orphan(Fixture("sine440_48k_stereo").c_str());
    orphan.Open();
    EXPECT_EQ(orphan.ErrorText(), "Failed to open file stream\n");
}

// ---- WAV files ----

struct WavShape {
    // Format tag 1 is uncompressed PCM; the float row uses 3.
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t frames = 100;
    bool listBeforeData = false;
    uint32_t oddChunk = 0;  // a chunk of this (odd) size before 'data'
    bool trailing = false;  // a chunk after 'data'
    bool noData = false;
    // 16 is the plain PCM size. A larger one adds zero bytes after the known fields, which a
    // reader has to skip.
    uint32_t fmtSize = 16;
};

std::vector<uint8_t> WavFile(const WavShape& s)
{
    std::vector<uint8_t> w;
    auto u32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&w](uint32_t v) {
        w.push_back(uint8_t(v));
        w.push_back(uint8_t(v >> 8));
    };
    // Byte by byte: g++ 12 sees a false overflow in a range insert here.
    auto tag = [&w](const char* t) {
        for (int i = 0; i < 4; ++i)
            w.push_back(uint8_t(t[i]));
    };
    // Bytes per frame: 2 channels of 16 bits give 4.
    const uint32_t align = s.channels * s.bits / 8u;
    tag("RIFF");
    // A placeholder; the real size is known only once all chunks are in.
    u32(0);
    tag("WAVE");
    tag("fmt ");
    u32(s.fmtSize);
    u16(s.format);
    u16(s.channels);
    u32(s.rate);
    u32(s.rate * align);
    u16(align);
    u16(s.bits);
    for (uint32_t i = 16; i < s.fmtSize; ++i)
        w.push_back(0);
    // RIFF chunks start on even offsets, so an odd-sized one is followed by a pad byte that its
    // size field does not count.
    if (s.fmtSize & 1)
        w.push_back(0);
    if (s.listBeforeData) {
        tag("LIST");
        u32(10);
        w.insert(w.end(), 10, 'L');
    }
    if (s.oddChunk) {
        tag("junk");
        u32(s.oddChunk);
        // One byte more than the size field says: the pad byte. A reader that forgets it looks for
        // the next tag one byte too early.
        w.insert(w.end(), s.oddChunk + 1, 'J');
    }
    if (!s.noData) {
        tag("data");
        u32(s.frames * align);
        // Since 7 and 256 share no factor, the pattern repeats only after 256 bytes, and a read
        // that starts a few bytes off shows up at once.
        for (uint32_t i = 0; i < s.frames * align; ++i)
            w.push_back(uint8_t(i * 7));
    }
    if (s.trailing) {
        tag("LIST");
        u32(8);
        w.insert(w.end(), 8, 0x55);
    }
    // The RIFF size leaves out its own tag and size field, the first 8 bytes.
    const uint32_t riffSize = uint32_t(w.size() - 8);
    std::memcpy(w.data() + 4, &riffSize, 4);
    return w;
}

std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* name)
{
    const std::string path = testing::TempDir() + "/" + name;
    // Truncates, since the tables write one name again and again and a shorter file must not keep
    // the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST_F(ZralStream, WavHeaderWalk)
{
    // Starts from the default shape and applies one change, so a row names only what differs. The
    // parameter is auto because each lambda has its own type.
    auto with = [](auto change) {
        WavShape s;
        change(s);
        return s;
    };
    // The float row is unusual in both format and bit depth and expects the format message, so the
    // format has to be checked first.
    const struct {
        const char* name;
        WavShape shape;
        const char* error;  // null: accepted
    } rows[] = {
        {"mono16", WavShape{}, nullptr},
        {"stereo16", with([](WavShape& s) { s.channels = 2; }), nullptr},
        {"mono8", with([](WavShape& s) { s.bits = 8; }), nullptr},
        {"stereo8", with([](WavShape& s) { s.bits = 8, s.channels = 2; }), nullptr},
        {"5512", with([](WavShape& s) { s.rate = 5512; }), nullptr},
        {"11025", with([](WavShape& s) { s.rate = 11025; }), nullptr},
        {"22050", with([](WavShape& s) { s.rate = 22050; }), nullptr},
        {"32000", with([](WavShape& s) { s.rate = 32000; }), nullptr},
        {"48000", with([](WavShape& s) { s.rate = 48000; }), nullptr},
        {"list", with([](WavShape& s) { s.listBeforeData = true; }), nullptr},
        {"odd chunk", with([](WavShape& s) { s.oddChunk = 3; }), nullptr},
        {"fmt of 18", with([](WavShape& s) { s.fmtSize = 18; }), nullptr},
        {"trailing", with([](WavShape& s) { s.trailing = true; }), nullptr},
        {"24-bit", with([](WavShape& s) { s.bits = 24; }), "Invalid 'fmt' subchunk: Bit depth is not supported\n"},
        {"96000", with([](WavShape& s) { s.rate = 96000; }), "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {"3 channels", with([](WavShape& s) { s.channels = 3; }),
         "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {"float", with([](WavShape& s) { s.format = 3, s.bits = 32; }),
         "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n"},
        {"no data", with([](WavShape& s) { s.noData = true; }), "Failed to find 'data' subchunk\n"},
    };
    for (const auto& row : rows) {
        const std::vector<uint8_t> bytes = WavFile(row.shape);
        const std::string path = WriteTemp(bytes, "zral_walk.wav");
        WavFileStream stream(path.c_str());
        stream.Open();
        if (!row.error) {
            FuzzSeed_WriteBytes("wavfile", std::string(bytes.begin(), bytes.end()));
            ASSERT_EQ(stream.State(), STREAM_READY) << row.name << ": " << stream.ErrorText();
            EXPECT_EQ(stream.Length(), 100) << row.name;
            EXPECT_EQ(stream.Info().sampleRate, int32_t(row.shape.rate)) << row.name;
            EXPECT_EQ(stream.Info().channels, row.shape.channels) << row.name;
            const uint32_t align = row.shape.channels * row.shape.bits / 8u;
            Block b(16384);
            stream.Decode(&b.block);
            // The block is larger than the sound, so one call takes it all. An exact count also
            // shows that the bytes of a trailing chunk are not taken for sound.
            EXPECT_EQ(b.block.filled, 100 * align) << row.name;
            // This call finds no frames left: it finishes the stream and leaves the bytes and the
            // count of the first call in place.
            stream.Decode(&b.block);
            EXPECT_EQ(stream.State(), STREAM_FINISHED) << row.name;
            EXPECT_EQ(b.block.filled, 100 * align) << row.name;
            for (uint32_t i = 0; i < 100 * align; ++i)
                ASSERT_EQ(b.storage[i], uint8_t(i * 7)) << row.name << " byte " << i;
        } else {
            EXPECT_EQ(stream.State(), STREAM_FAILED) << row.name;
            EXPECT_EQ(stream.ErrorText(), row.error) << row.name;
        }
    }

    // Each row gets a step further into the header than the one before. A RIFF size of 3 cannot
    // even hold the 'WAVE' tag. The row with a cut 'fmt ' claims a size of 4 and still reaches
    // that chunk, so the walk goes by the file's content and not by the RIFF size.
    const struct {
        std::vector<uint8_t> bytes;
        const char* error;
    } broken[] = {
        {{'R', 'I', 'F', 'F'}, "Failed to read RIFF header\n"},
        {{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "File is not of RIFF format\n"},
        {{'R', 'I', 'F', 'F', 3, 0, 0, 0, 'W', 'A', 'V', 'E'}, "RIFF chunk size is invalid\n"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "File is not of WAV format\n"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Failed to find 'fmt' subchunk\n"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0},
         "Failed to read 'fmt' subchunk\n"},
        // A chunk claiming more than the file holds is a short read.
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k', 0xff, 0xff, 0xff, 0xff},
         "Failed to find 'fmt' subchunk\n"},
    };
    for (const auto& row : broken) {
        const std::string path = WriteTemp(row.bytes, "zral_broken.wav");
        WavFileStream stream(path.c_str());
        stream.Open();
        EXPECT_EQ(stream.State(), STREAM_FAILED);
        EXPECT_EQ(stream.ErrorText(), row.error);
    }
}

TEST_F(ZralStream, WavSeeksLoopsAndInfo)
{
    WavShape shape;
    shape.frames = 1000;
    shape.channels = 2;
    shape.trailing = true;
    const std::string path = WriteTemp(WavFile(shape), "zral_seek.wav");

    StreamInfo info;
    Wav_ReadInfoFromFile(path.c_str(), InfoInto, &info);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    // The trailing chunk must not count towards the duration.
    EXPECT_DOUBLE_EQ(info.duration, 1000.0 / 44100);

    WavFileStream stream(path.c_str());
    stream.Open();
    ASSERT_EQ(stream.State(), STREAM_READY);
    // Past the end: nothing left to read.
    stream.Seek(10.0);
    EXPECT_EQ(stream.Position(), 1000);
    Block b(16384);
    stream.Decode(&b.block);
    EXPECT_EQ(b.block.filled, 0);
    EXPECT_EQ(stream.State(), STREAM_FINISHED);
    // A negative time goes to frame 0, and the seek also takes the finished stream back to READY.
    stream.Seek(-1.0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.State(), STREAM_READY);

    // A loop of frames [100, 200) from frame 150.
    stream.SetLoopEndSeconds(200.0 / 44100 + 1e-7);
    stream.SetLoopStartSeconds(100.0 / 44100 + 1e-7);
    stream.SetLoopEnabled(true);
    stream.Seek(150.0 / 44100 + 1e-7);
    // 250 frames of 4 bytes. They are filled by frames 150 to 199, then twice by 100 to 199: 50 +
    // 100 + 100. The loop end is reached once more just as the block fills, and that jump is
    // marked too, which makes four marks.
    Block loop(4 * 250);
    stream.Decode(&loop.block);
    ASSERT_EQ(loop.block.filled, 1000);
    ASSERT_EQ(loop.block.marks.size(), 4u);
    EXPECT_EQ(loop.block.marks[1], std::make_pair(int64_t(50), int64_t(100)));
    EXPECT_EQ(loop.block.marks[2], std::make_pair(int64_t(150), int64_t(100)));
    // Frame 50 of the block is frame 100 of the sound.
    EXPECT_EQ(loop.storage[50 * 4], uint8_t(100 * 4 * 7));
    EXPECT_EQ(loop.block.format, AL_FORMAT_STEREO16);
}

}  // namespace

#include "AudioFixture.h"

namespace {

// A kind-103 sound is decoded whole when its group is prepared.
TEST_F(ZralAudio, DecodeOnLoadMakesOneBufferOfTheWholeSound)
{
    const std::vector<uint8_t> ogg = ReadFile(Fixture("sine440_48k_stereo"));
    // The asset image is a 4-byte length followed by the Ogg file itself.
    std::vector<uint8_t> image(4);
    const uint32_t length = uint32_t(ogg.size());
    std::memcpy(image.data(), &length, 4);
    image.insert(image.end(), ogg.begin(), ogg.end());
    int32_t group = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "unused.dat", &group), ZRAL_OK);
    ZRAL_SoundDescriptor d = {"snd_ogg", nullptr, 103, 1.0f, 0, 0, 1.0f};
    int32_t id = -1;
    ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    // The data has to be set before ZRAL_Init, because the finished buffer is looked up as soon as
    // that returns. The image stays alive to the end of the test.
    ASSERT_EQ(ZRAL_GroupSetAssetData(0, 0, image.data()), ZRAL_OK);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    AudioAsset* asset = Audio_GetAsset(id);
    // Zero is not a buffer name in OpenAL, so a positive value means that one was made.
    ASSERT_GT(asset->alBuffer, 0);
    ALCcontext* context = ALCcontext_Current();
    ASSERT_NE(context, nullptr);
    ALbuffer* buffer = ALCcontext_FindBuffer(context, asset->alBuffer);
    ASSERT_NE(buffer, nullptr);
    // length counts frames and size counts bytes, 4 for each 16-bit stereo frame.
    EXPECT_EQ(buffer->length, 48000);
    EXPECT_EQ(buffer->size, 48000 * 4);
    EXPECT_EQ(buffer->format, AL_FORMAT_STEREO16);
    EXPECT_TRUE(buffer->ownsData);
    // Exactly one line, so the sound was decoded once and not again for a later step.
    EXPECT_EQ(ZralLogCapture::Count("Decoding snd_ogg...\n"), 1);
}

}  // namespace
