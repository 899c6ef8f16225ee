// The source reader over FFmpeg, on clips written by the test: frame and
// sound contents exactly as encoded, sample sizes and times, the end and
// seeking, and files and names that must not open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Shim/MediaFoundation/MediaFoundation.h"
#include "VideoWriter.h"

namespace fs = std::filesystem;

namespace {

// Widens each byte to one UTF-16 unit without decoding, so it holds only for ASCII text.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One ReadSample answer, copied out so that nothing refers to the sample after its release. An
// answer without a sample, such as the end of the stream, keeps its flags and leaves bytes empty.
// Times are in units of 100 ns.
struct Read {
    int32_t stream;
    DWORD flags;
    LONGLONG time, duration;
    std::vector<uint8_t> bytes;
};

// Gives each test a started back end, a directory of its own and at most one open clip. Open fills
// m_source and m_reader, Close releases them, and TearDown closes whatever a test leaves open.
class Reader : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MFShim_SelectBackend("ffmpeg"));
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
        // The process id keeps runs side by side apart. Tests of one process share the name, which
        // works because TearDown removes the directory each time.
        m_dir = fs::temp_directory_path() / ("qf_mf_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The reader and source go before MFShutdown, while the platform they came from is still
        // up, and the files go last.
        Close();
        MFShutdown();
        fs::remove_all(m_dir);
    }
    // Returns the path even when writing failed: the failure is recorded here, and ASSERT_TRUE
    // cannot be used in a function that returns a value.
    std::string Clip(const char* name, const VideoClipSpec& spec)
    {
        const std::string path = (m_dir / name).string();
        std::string error;
        EXPECT_TRUE(VideoWriter_WriteClip(path.c_str(), spec, &error)) << error;
        return path;
    }
    // Resolves the path to a media source and builds the reader on it. The members are overwritten
    // without a release, so an open clip needs Close before the next Open. If the resolver refuses
    // the name, both members stay as they were.
    HRESULT Open(const std::string& path)
    {
        IMFSourceResolver* resolver = nullptr;
        EXPECT_EQ(MFCreateSourceResolver(&resolver), S_OK);
        IUnknown* object = nullptr;
        MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
        const std::u16string wide = Wide(path);
        HRESULT hr = resolver->CreateObjectFromURL(wide.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object);
        resolver->Release();
        if (FAILED(hr))
            return hr;
        // The cast relies on having asked for MF_RESOLUTION_MEDIASOURCE. The reference moves to
        // m_source, and Close gives it up even if creating the reader fails on the next line.
        m_source = static_cast<IMFMediaSource*>(object);
        return MFCreateSourceReaderFromMediaSource(m_source, nullptr, &m_reader);
    }
    void Close()
    {
        // The reader goes first because it was built on the source. Clearing both pointers below
        // lets TearDown call Close again after a test has done so itself.
        if (m_reader)
            m_reader->Release();
        if (m_source) {
            m_source->Shutdown();
            m_source->Release();
        }
        m_reader = nullptr;
        m_source = nullptr;
    }
    // Asks for 32-bit pictures and, if wanted, PCM sound. Without audio, the sound stream is given
    // no output type. An ASSERT that fails here leaves only this helper, not the calling test.
    void SetOutputs(bool audio)
    {
        IMFMediaType* type = nullptr;
        ASSERT_EQ(MFCreateMediaType(&type), S_OK);
        type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
        EXPECT_EQ(m_reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type), S_OK);
        type->Release();
        if (!audio)
            return;
        ASSERT_EQ(MFCreateMediaType(&type), S_OK);
        type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
        EXPECT_EQ(m_reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, type), S_OK);
        type->Release();
    }
    // Every sample to the end (which is included, without bytes).
    std::vector<Read> ReadAll(size_t limit = 100000)
    {
        std::vector<Read> out;
        // The limit counts every answer, those without bytes too, and keeps a damaged clip from
        // being read without end.
        while (out.size() < limit) {
            Read r{};
            DWORD actual = 0;
            IMFSample* sample = nullptr;
            // With any stream allowed, the reader picks which one comes next, and actual says
            // which it was.
            const HRESULT hr = m_reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &actual, &r.flags, &r.time, &sample);
            // A failed read ends the list without recording a failure, so a caller that needs the
            // whole clip must check the last entry for the end flag.
            if (FAILED(hr))
                break;
            r.stream = int32_t(actual);
            if (sample) {
                sample->GetSampleDuration(&r.duration);
                IMFMediaBuffer* buffer = nullptr;
                EXPECT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
                BYTE* data = nullptr;
                DWORD length = 0;
                buffer->Lock(&data, nullptr, &length);
                // The data pointer is good only between Lock and Unlock, so the bytes are copied
                // here.
                r.bytes.assign(data, data + length);
                buffer->Unlock();
                buffer->Release();
                sample->Release();
            }
            out.push_back(std::move(r));
            // Looks at the stored entry, since r has been moved from.
            if (out.back().flags & MF_SOURCE_READERF_ENDOFSTREAM)
                break;
        }
        return out;
    }

    fs::path m_dir;
    IMFMediaSource* m_source = nullptr;
    IMFSourceReader* m_reader = nullptr;
};

class ReaderFormats : public Reader, public testing::WithParamInterface<bool> {};

// Packed pictures are copied, planar ones converted: both come out exact.
TEST_P(ReaderFormats, FramesAndSoundComeBackAsEncodedWithTimesAndSmallAudioSamples)
{
    VideoClipSpec spec;  // 16 x 16, 10 fps, 2 s, stereo 44.1 kHz
    // The parameter selects the pixel layout the clip is encoded with; all the expectations below
    // are the same for both.
    spec.planar = GetParam();
    ASSERT_EQ(Open(Clip("clip.mkv", spec)), S_OK);

    IMFPresentationDescriptor* descriptor = nullptr;
    ASSERT_EQ(m_source->CreatePresentationDescriptor(&descriptor), S_OK);
    UINT64 duration = 0;
    EXPECT_EQ(descriptor->GetUINT64(MF_PD_DURATION, &duration), S_OK);
    descriptor->Release();
    // Two seconds are 2e7 units of 100 ns; the tolerance of 2e5 is 20 ms.
    EXPECT_NEAR(double(duration), 2e7, 2e5);
    DWORD characteristics = 0;
    ASSERT_EQ(m_source->GetCharacteristics(&characteristics), S_OK);
    EXPECT_TRUE(characteristics & MFMEDIASOURCE_CAN_SEEK);

    IMFMediaType* current = nullptr;
    ASSERT_EQ(m_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &current), S_OK);
    UINT64 size = 0;
    EXPECT_EQ(current->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
    // The frame size packs the width into the high 32 bits and the height into the low 32.
    EXPECT_EQ(size, (UINT64(16) << 32) | 16);
    current->Release();
    // Nothing is read before an output type is set.
    DWORD actual = 0, flags = 0;
    IMFSample* none = nullptr;
    EXPECT_EQ(m_reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &actual, &flags, nullptr, &none),
              MF_E_INVALIDREQUEST);
    SetOutputs(true);

    IMFMediaType* audio = nullptr;
    ASSERT_EQ(m_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &audio), S_OK);
    WAVEFORMATEX* wave = nullptr;
    ASSERT_EQ(MFCreateWaveFormatExFromMFMediaType(audio, &wave, nullptr, 0), S_OK);
    EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->nSamplesPerSec, 44100u);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    // Two channels of two bytes each make a block of 4 bytes, the unit the sound checks below
    // count in.
    EXPECT_EQ(wave->nBlockAlign, 4);
    // The conversion allocated this structure; it is plain memory and not an object with Release.
    MFShim_FreeMemory(wave);
    audio->Release();

    const std::vector<Read> reads = ReadAll();
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(reads.back().flags & MF_SOURCE_READERF_ENDOFSTREAM);
    std::vector<uint8_t> sound;
    int32_t frames = 0;
    // Starting at -1 lets a first frame at time 0 pass the strictly increasing check.
    LONGLONG lastVideo = -1, audioTime = 0;
    for (const Read& r : reads) {
        if (r.bytes.empty())
            continue;
        if (r.stream == 0) {
            ASSERT_EQ(r.bytes.size(), 16u * 16u * 4u);
            EXPECT_GT(r.time, lastVideo);
            // At 10 fps a frame lasts 1,000,000 units, so frame 3 is due at 3,000,000. The
            // tolerance of 1e4 is one millisecond.
            EXPECT_NEAR(double(r.time), frames * 1e6, 1e4) << frames;
            EXPECT_EQ(r.duration, 1000000);
            lastVideo = r.time;
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x) {
                    uint8_t rgb[3];
                    VideoWriter_Pixel(frames, x, y, spec, rgb);
                    // A row is 16 * 4 = 64 bytes, so pixel x = 2, y = 1 starts at byte 72. The
                    // bytes run blue, green, red, hence the reversed indexes below; the fourth
                    // byte is not checked.
                    const uint8_t* p = &r.bytes[size_t(y * 64 + x * 4)];
                    ASSERT_EQ(p[0], rgb[2]) << frames << " " << x << "," << y;
                    ASSERT_EQ(p[1], rgb[1]);
                    ASSERT_EQ(p[2], rgb[0]);
                }
            ++frames;
        } else {
            ASSERT_EQ(r.stream, 1);
            ASSERT_LE(r.bytes.size(), MF_AUDIO_SAMPLE_MAX_BYTES);
            // A sample must not split a stereo pair, or the two channels would swap in the next
            // one.
            ASSERT_EQ(r.bytes.size() % 4, 0u);
            // Matroska keeps milliseconds.
            EXPECT_NEAR(double(r.time), double(audioTime), 1.1e4);
            // The division truncates: 4096 bytes are 1024 pairs, which last 232199 units.
            EXPECT_EQ(r.duration, LONGLONG(r.bytes.size() / 4) * 10000000 / 44100);
            // The next start is predicted from this sample's own time, so the rounding to
            // milliseconds does not add up over the clip.
            audioTime = r.time + r.duration;
            sound.insert(sound.end(), r.bytes.begin(), r.bytes.end());
        }
    }
    EXPECT_EQ(frames, 20);
    const std::vector<int16_t> expected = VideoWriter_Sound(spec);
    // The expected sound is counted in 16-bit values and the collected sound in bytes.
    ASSERT_EQ(sound.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(sound.data(), expected.data(), sound.size()), 0);

    // The end holds until a seek; a seek starts again at the key frame.
    EXPECT_TRUE(ReadAll(1).back().flags & MF_SOURCE_READERF_ENDOFSTREAM);
    // Seeks to one second. The first picture afterwards may lie before that point but not after
    // it, and by no more than one frame of 100 ms.
    ASSERT_EQ(m_reader->SetCurrentPosition(GUID_NULL_TIME_FORMAT, 10000000), S_OK);
    bool sawVideo = false;
    for (const Read& r : ReadAll(40)) {
        if (r.stream == 0 && !r.bytes.empty() && !sawVideo) {
            sawVideo = true;
            EXPECT_LE(r.time, 10000000);
            EXPECT_GE(r.time, 9000000);
        }
    }
    EXPECT_TRUE(sawVideo);
    EXPECT_EQ(m_reader->SetCurrentPosition(GUID_NULL_TIME_FORMAT, -1), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ReaderFormats, testing::Values(false, true));

TEST_F(Reader, MonoStaysMonoAndRatesAreHeldToThePlayableRange)
{
    VideoClipSpec spec;
    spec.seconds = 0.5;
    spec.audioChannels = 1;
    // Above the highest rate the reader gives out, so the sound must come back resampled to 48000.
    spec.audioRate = 96000;
    ASSERT_EQ(Open(Clip("mono.mkv", spec)), S_OK);
    SetOutputs(true);
    IMFMediaType* audio = nullptr;
    ASSERT_EQ(m_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &audio), S_OK);
    UINT32 channels = 0, rate = 0;
    audio->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    audio->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
    audio->Release();
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rate, 48000u);
    size_t bytes = 0;
    for (const Read& r : ReadAll())
        if (r.stream == 1) {
            ASSERT_LE(r.bytes.size(), MF_AUDIO_SAMPLE_MAX_BYTES);
            ASSERT_EQ(r.bytes.size() % 2, 0u);
            // Half a second is 24000 mono values of two bytes, so about 48000 bytes are due.
            bytes += r.bytes.size();
        }
    // Half a second at 48 kHz, give or take the resampler's edges.
    EXPECT_NEAR(double(bytes), 48000.0, 400.0);
}

TEST_F(Reader, OnlyLocalFilesOpenAndBrokenFilesFailQuietly)
{
    // Protocols other than "file", and names of nothing.
    for (const char* name : {"http://127.0.0.1:9/clip.mkv", "concat:a.mkv|b.mkv", "pipe:0", "tcp://127.0.0.1:9",
                             "data:video/x-matroska;base64,AAAA", "/no/such/file.mkv", ""})
        EXPECT_EQ(Open(name), MF_E_UNSUPPORTED_BYTESTREAM_TYPE) << name;

    // Bytes that are no container.
    const std::string junk = (m_dir / "junk.mkv").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Open reads it.
    std::ofstream(junk, std::ios::binary) << std::string(4096, '\x5A');
    EXPECT_EQ(Open(junk), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);

    // A clip cut short reads to an end (or an error), never past its bytes.
    const std::string whole = Clip("whole.mkv", VideoClipSpec());
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = (m_dir / "cut.mkv").string();
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    ASSERT_EQ(Open(cut), S_OK);
    SetOutputs(true);
    const std::vector<Read> reads = ReadAll();
    EXPECT_FALSE(reads.empty());
    for (const Read& r : reads) {
        if (r.stream == 0 && !r.bytes.empty()) {
            EXPECT_EQ(r.bytes.size(), 16u * 16u * 4u);
        }
    }
    Close();

    // A file without video has no first video stream.
    VideoClipSpec soundOnly;
    soundOnly.video = false;
    soundOnly.seconds = 0.2;
    ASSERT_EQ(Open(Clip("sound.mkv", soundOnly)), S_OK);
    IMFMediaType* type = nullptr;
    EXPECT_EQ(m_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), MF_E_INVALIDSTREAMNUMBER);
    // Stream 0 is the sound here and offers a single native type, so index 1 is past its list;
    // stream 5 below does not exist at all.
    EXPECT_EQ(m_reader->GetNativeMediaType(0, 1, &type), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(m_reader->GetNativeMediaType(5, 0, &type), MF_E_INVALIDSTREAMNUMBER);
}

TEST_F(Reader, CutAndDamagedClipsNeverYieldMisSizedPictures)
{
    std::string bytes;
    {
        std::ifstream in(Clip("base.mkv", VideoClipSpec()), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 1000u);
    std::vector<std::string> variants;
    // Fifteen cuts, from one sixteenth of the file to fifteen sixteenths.
    for (size_t i = 1; i < 16; ++i)
        variants.push_back(bytes.substr(0, bytes.size() * i / 16));
    // A fixed seed gives the same damage on each run, so a failing variant number can be
    // reproduced.
    uint32_t seed = 12345;
    for (int v = 0; v < 24; ++v) {
        std::string damaged = bytes;
        // Between one and six bytes are overwritten: variant 0 gets one, variant 5 six, and
        // variant 6 one again.
        for (int k = 0; k < 1 + v % 6; ++k) {
            seed = seed * 1103515245u + 12345u;
            // One random number gives both the position, from bit 8 upwards, and the new value,
            // from its top eight bits.
            damaged[(seed >> 8) % damaged.size()] = char(seed >> 24);
        }
        variants.push_back(damaged);
    }
    const std::string path = (m_dir / "variant.mkv").string();
    int opened = 0;
    for (size_t v = 0; v < variants.size(); ++v) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << variants[v];
        // Refusing a damaged clip is a valid outcome; the count at the end makes sure that not all
        // of them were refused.
        if (FAILED(Open(path)))
            continue;
        IMFMediaType* type = nullptr;
        if (SUCCEEDED(m_reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type))) {
            UINT64 size = 0;
            type->GetUINT64(MF_MT_FRAME_SIZE, &size);
            type->Release();
            const uint64_t w = size >> 32, h = size & 0xFFFFFFFFu;
            // Bounds the size before it is used: the largest picture allowed, 16384 x 16384 x 4,
            // is 1 GiB.
            ASSERT_TRUE(w >= 1 && w <= 16384 && h >= 1 && h <= 16384) << v;
            SetOutputs(false);
            // Only the video output was set, so any bytes that arrive are taken for a picture of
            // the size reported above.
            for (const Read& r : ReadAll(200)) {
                if (!r.bytes.empty()) {
                    ASSERT_EQ(r.bytes.size(), w * h * 4) << v;
                }
            }
            ++opened;
        }
        Close();
    }
    EXPECT_GT(opened, 0);
}

TEST_F(Reader, FfmpegThatCannotBeLoadedGivesNoLibraryAndNoDecoderAndSaysWhy)
{
    // Written before the library name changes, so the failed Open below cannot be due to a missing
    // file; the same clip opens at the end.
    const std::string clip = Clip("clip.mkv", VideoClipSpec());
    MFShim_SetFfmpegLibrary("libqf-missing.so.59");
    EXPECT_EQ(MFShim_LoadLibrary("mfplat.dll"), nullptr);
    // rfind from position 0 tests for a prefix, leaving the rest of the loader's message free to
    // vary.
    EXPECT_EQ(std::string(MFShim_LoadFailure()).rfind("libqf-missing.so.59: cannot open shared object file", 0), 0u)
        << MFShim_LoadFailure();
    EXPECT_EQ(Open(clip), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
    // The build's libraries again: loaded at the next use.
    MFShim_SetFfmpegLibrary(nullptr);
    EXPECT_NE(MFShim_LoadLibrary("mfplat.dll"), nullptr);
    EXPECT_STREQ(MFShim_LoadFailure(), "");
    EXPECT_EQ(Open(clip), S_OK);
}

TEST_F(Reader, TheNullBackEndHasNoLibrariesAndStrideFollowsTheFormat)
{
    EXPECT_NE(MFShim_LoadLibrary("mfplat.dll"), nullptr);
    EXPECT_NE(MFShim_LoadLibrary("MFReadWrite.dll"), nullptr);
    EXPECT_EQ(MFShim_LoadLibrary("other.dll"), nullptr);
    ASSERT_TRUE(MFShim_SelectBackend("null"));
    EXPECT_EQ(MFShim_LoadLibrary("mfplat.dll"), nullptr);
    EXPECT_EQ(Open(Clip("any.mkv", VideoClipSpec())), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
    // An unknown name is refused and leaves the earlier choice in place.
    EXPECT_FALSE(MFShim_SelectBackend("nothing"));
    EXPECT_STREQ(MFShim_BackendName(), "null");
    // Back to the choice made in SetUp, so that MFShutdown in TearDown runs under the back end
    // that was started.
    ASSERT_TRUE(MFShim_SelectBackend("ffmpeg"));

    LONG stride = 0;
    EXPECT_EQ(MFGetStrideForBitmapInfoHeader(MF_FORMAT_RGB32, 17, &stride), S_OK);
    EXPECT_EQ(stride, 68);
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes are 15, rounded up to 16.
    EXPECT_EQ(MFGetStrideForBitmapInfoHeader(MF_FORMAT_RGB24, 5, &stride), S_OK);
    EXPECT_EQ(stride, 16);
    EXPECT_EQ(MFGetStrideForBitmapInfoHeader(12345, 5, &stride), E_INVALIDARG);
}

}  // namespace
