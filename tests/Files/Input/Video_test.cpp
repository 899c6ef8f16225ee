// The video player and its built-ins on the headless device and the
// recording audio back end, over clips written by the test (16 x 16,
// 10 fps, 2 s, PCM sound). A frame of the test is video_draw then the
// player's update with 0.1 s elapsed, so each frame shows the next picture.
#include "Files/Graphics/DeviceFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../Function/MapLookup.h"
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_PlatformInternal.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Video.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/MediaFoundation/MediaFoundation.h"
#include "VideoWriter.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZRAL.h"

namespace fs = std::filesystem;

namespace {

// The upper 32 bits of a surface reference; the lower 32 bits hold the surface id.
constexpr uint32_t kSurfaceRef = 0x8000004;

// The defaults are -99 because -1 is a real answer of video_draw when nothing is open. A result
// that could not be unpacked therefore cannot pass for a closed player.
struct Drawn {
    double status = -99;
    int32_t surface = -99;
    double third = -99;
};

// Both fields are copies, so an event outlives the request and the map it was read from.
struct Event {
    int32_t kind;
    std::string type;
};

// Gives each test an empty player, an empty event list, a running audio system and its own bundle
// and save directories.
class Video : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        Thread_SetMain();
        Option_SetNoAudio(false);
        MFShim_SelectBackend("ffmpeg");
        // The state of the video library outlasts a change of back end, so a test that turned
        // video off would affect the next one without this reset.
        Video_Reset();
        HTTP_FreeAll();
        s_console.clear();
        // The sink is a lambda without captures, so it can only reach static storage; s_console is
        // static for that reason.
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
        Audio_Init();
        ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
        FunctionSound_InstallEventPoster();
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        m_dir = fs::temp_directory_path() / ("qf_video_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "bundle");
        fs::create_directories(m_dir / "save");
        LoadSave_SetBundleDirectory((m_dir / "bundle").c_str());
        LoadSave_SetSaveDirectory((m_dir / "save").c_str());
        // The old frame time must be read before it is replaced, since TearDown puts it back.
        m_delta = g_FrameTiming.deltaTime;
        // 100000 microseconds are 0.1 s, the length of one picture at 10 fps, so each update moves
        // the clock by exactly one picture.
        Timing_SetDeltaTime(100000);
    }
    void TearDown() override
    {
        // The player goes before the audio system because its sound queue holds a voice and
        // buffers there.
        Video_Reset();
        HTTP_FreeAll();
        // TearDown also runs when an assert stopped SetUp early, and then the audio may not be
        // running.
        if (Audio_GetState() == AUDIO_RUNNING)
            Audio_Quit();
        ZRAL_Quit();
        GR_Surface_FreeAll();
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        fs::remove_all(m_dir);
        Timing_SetDeltaTime(m_delta);
        MFShim_SelectBackend("ffmpeg");
        NullDevice::TearDown();
    }

    // A clip in the bundle, by its name there.
    std::string Clip(const char* name, const VideoClipSpec& spec = VideoClipSpec())
    {
        // The bare name is returned because the player looks names up in the bundle directory
        // itself. A failed write is only an EXPECT, as ASSERT cannot be used in a function that
        // returns a value.
        std::string error;
        EXPECT_TRUE(VideoWriter_WriteClip((m_dir / "bundle" / name).c_str(), spec, &error)) << error;
        return name;
    }

    using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
    // Calls a built-in as a script would, with no self or other instance. The argument values
    // belong to this helper and are freed after the call; a result that holds memory is the
    // caller's to free.
    static RValue Call(Builtin f, std::vector<RValue> args = {})
    {
        RValue result = RValue::Undefined();
        f(result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args)
            a.FreeValue();
        return result;
    }
    static double Real(Builtin f, std::vector<RValue> args = {})
    {
        RValue r = Call(f, std::move(args));
        // A wrong kind is recorded as a failure but does not stop the test, so the number returned
        // after it means nothing.
        EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
        return r.real;
    }
    static RValue S(const std::string& text)
    {
        RValue v;
        Value_InitString(&v, text.c_str());
        return v;
    }
    static void Open(const std::string& name) { Call(F_video_open, {S(name)}); }

    // Unpacks the three-element array of video_draw: status, surface reference and a third number.
    // The array is freed here once its values have been copied.
    static Drawn Draw()
    {
        RValue r = Call(F_video_draw);
        Drawn d;
        EXPECT_EQ(r.kind, uint32_t(VALUE_ARRAY));
        // Leaves before any item is touched when the array is missing or has another length; the
        // caller then sees the -99 defaults.
        if (r.kind != VALUE_ARRAY || !r.arr || r.arr->length != 3)
            return d;
        d.status = r.arr->items[0].real;
        const RValue& s = r.arr->items[1];
        EXPECT_EQ(s.kind, uint32_t(VALUE_REF));
        // The upper half is checked even when no surface is given, so an id of -1 must be packed
        // without its sign spilling into the type bits.
        EXPECT_EQ(uint32_t(uint64_t(s.v64) >> 32), kSurfaceRef);
        // Going through uint32_t keeps just the lower half; 0xFFFFFFFF then turns back into -1.
        d.surface = int32_t(uint32_t(s.v64));
        d.third = r.arr->items[2].real;
        r.FreeValue();
        return d;
    }
    // The draw comes first, so what the update changes is not seen until the next draw.
    static Drawn Frame()
    {
        const Drawn d = Draw();
        Video_Update();
        return d;
    }
    // The async events posted so far, taken off the list.
    static std::vector<Event> Events()
    {
        std::vector<Event> out;
        // The next pointer is taken before the request is unlinked and deleted, because the node
        // cannot be read after that.
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
            HTTP_REQ_CONTEXT* next = r->next;
            HTTP_Unlink(r);
            int32_t map = -1;
            // The request's own callback builds the map and returns the kind of event.
            const int32_t kind = r->process(r, r->userData, &map);
            // The type is copied into a string before the map is destroyed on the next line.
            out.push_back({kind, MapText(map, "type")});
            DestroyDsMap(map, true);
            HTTP_UnlinkAndDelete(r);
            r = next;
        }
        return out;
    }
    // The surface's pixels as RGBA words.
    static std::vector<uint32_t> Pixels(int32_t surface)
    {
        // Without a texture the result is empty, which Marker turns into -1.
        DeviceTexture* texture = GR_Surface_GetDeviceTexture(surface);
        if (!texture)
            return {};
        // The block read back is owned by the caller, so it is copied into a vector and freed
        // here.
        auto* bytes = static_cast<uint32_t*>(DeviceTexture_ReadRect(texture, 0, 0, texture->width, texture->height));
        std::vector<uint32_t> out(bytes, bytes + size_t(texture->width) * size_t(texture->height));
        MemoryManager_Free(bytes);
        return out;
    }
    // Builds the word as it lies in memory on a little-endian machine: red in the lowest byte,
    // then green, blue and a full alpha. It uses the default clip settings, so it fits only clips
    // written with them.
    static uint32_t Expected(int32_t frame, int32_t x, int32_t y)
    {
        uint8_t rgb[3];
        VideoWriter_Pixel(frame, x, y, VideoClipSpec(), rgb);
        return 0xFF000000u | (uint32_t(rgb[2]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[0];
    }
    // The frame number the shown picture carries (its top-left blue).
    static int32_t Marker(int32_t surface)
    {
        // Blue is the third byte of an RGBA word, hence the shift by 16.
        const std::vector<uint32_t> p = Pixels(surface);
        return p.empty() ? -1 : int32_t((p[0] >> 16) & 0xFF);
    }

    static inline std::string s_console;
    fs::path m_dir;
    int64_t m_delta = 0;
};

TEST_F(Video, WithoutAPlayerTheQueriesAnswerAsIfNothingWereOpen)
{
    EXPECT_EQ(Real(F_video_get_status), 0.0);
    EXPECT_EQ(Real(F_video_get_volume), 1.0);
    EXPECT_EQ(Real(F_video_is_looping), 0.0);
    EXPECT_EQ(Real(F_video_get_duration), 0.0);
    EXPECT_EQ(Real(F_video_get_position), 0.0);
    EXPECT_EQ(Real(F_video_get_format), 0.0);
    Call(F_video_pause);
    Call(F_video_resume);
    Call(F_video_seek_to, {RValue::Real(500)});
    // Settings made without a player are dropped, not kept for the next one: the volume still
    // reads 1 and looping still reads 0 below.
    Call(F_video_set_volume, {RValue::Real(0.25)});
    Call(F_video_enable_loop, {RValue::Real(1)});
    Call(F_video_close);
    Video_Update();
    const Drawn d = Draw();
    EXPECT_EQ(d.status, -1.0);
    EXPECT_EQ(d.surface, -1);
    EXPECT_EQ(d.third, -1.0);
    EXPECT_EQ(Real(F_video_get_volume), 1.0);
    EXPECT_EQ(Real(F_video_is_looping), 0.0);
    EXPECT_EQ(Video_GetPlayer(), nullptr);
    EXPECT_EQ(s_console, "");
}

TEST_F(Video, OpeningPostsTheStartAndDrawingHandsBackEachPictureInRgba)
{
    Open(Clip("clip.mkv"));
    ASSERT_NE(Video_GetPlayer(), nullptr) << s_console;
    // The start event is posted by the open itself, as no frame has run yet.
    const std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, VIDEO_EVENT_KIND);
    EXPECT_EQ(events[0].type, "video_start");
    EXPECT_EQ(Video_GetLibraryState(), VIDEO_LIBRARY_LOADED);
    // This status is 2 while playing, 3 while paused and 0 when closed. The status from video_draw
    // is a separate number, 0 with a picture and -1 without.
    EXPECT_EQ(Real(F_video_get_status), 2.0);
    EXPECT_NEAR(Real(F_video_get_duration), 2000.0, 20.0);
    EXPECT_EQ(Video_GetPlayer()->width, 16);
    EXPECT_EQ(Video_GetPlayer()->height, 16);
    EXPECT_EQ(Video_GetPlayer()->audioFormat.channels, 2);
    EXPECT_EQ(Video_GetPlayer()->audioFormat.samplesPerSecond, 44100u);

    const Drawn first = Frame();
    EXPECT_EQ(first.status, 0.0);
    EXPECT_EQ(first.third, -1.0);
    ASSERT_TRUE(GR_Surface_Exists(first.surface));
    EXPECT_EQ(GR_Surface_GetWidth(first.surface), 16);
    EXPECT_EQ(GR_Surface_GetHeight(first.surface), 16);
    EXPECT_FALSE(GR_Surface_HasDepth(first.surface));
    const std::vector<uint32_t> pixels = Pixels(first.surface);
    ASSERT_EQ(pixels.size(), 256u);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(pixels[size_t(y * 16 + x)], Expected(0, x, y)) << x << "," << y;
    EXPECT_EQ(Real(F_video_get_position), 100.0);
    // 16 pixels of 4 bytes each give 64 bytes a row, with no padding.
    EXPECT_EQ(Video_GetPlayer()->stride, 64);

    // Each frame the clock reaches the picture's end and the next is shown,
    // into the same surface.
    for (int32_t n = 1; n < 5; ++n) {
        const Drawn d = Frame();
        EXPECT_EQ(d.surface, first.surface);
        EXPECT_EQ(Marker(d.surface), n);
    }

    // Paused: the same surface, no new picture, the clock held.
    Call(F_video_pause);
    EXPECT_EQ(Real(F_video_get_status), 3.0);
    // The clock is saved before the paused frame, whose update must leave it as it is although 0.1
    // s passes.
    const int64_t clock = Video_GetPlayer()->clock;
    const Drawn paused = Frame();
    EXPECT_EQ(paused.status, 0.0);
    EXPECT_EQ(paused.surface, first.surface);
    EXPECT_EQ(Marker(paused.surface), 4);
    EXPECT_EQ(Video_GetPlayer()->clock, clock);
    Call(F_video_resume);
    EXPECT_EQ(Real(F_video_get_status), 2.0);

    // A seek moves the file, not the clock: the picture at 1 s is shown and
    // held until the clock reaches its end.
    Call(F_video_seek_to, {RValue::Real(1000)});
    EXPECT_EQ(Marker(Frame().surface), 10);
    // 1100 is the end of the picture that starts at 1 s, not the clock. The clock has run for only
    // six unpaused frames, about 0.6 s, so the next frame still shows picture 10.
    EXPECT_EQ(Real(F_video_get_position), 1100.0);
    EXPECT_EQ(Marker(Frame().surface), 10);

    // A surface the script freed is made again.
    GR_Surface_Free(first.surface, false);
    const Drawn again = Frame();
    EXPECT_EQ(again.status, 0.0);
    EXPECT_TRUE(GR_Surface_Exists(again.surface));
    // The freed id is not taken up again, so a script must use the id from the latest draw.
    EXPECT_NE(again.surface, first.surface);
    EXPECT_EQ(s_console.find("Error"), std::string::npos) << s_console;
}

TEST_F(Video, ANonLoopingClipEndsOnTheFrameAfterItsLastPicture)
{
    // Taken before the open, so the count at the end shows whether the player's surface was given
    // back.
    const int32_t surfaces = GR_Surface_Count();
    Open(Clip("clip.mkv"));
    Events();
    int32_t shownLast = -1, ended = -1;
    // The clip has 20 pictures, so 30 frames are enough; the limit keeps the loop finite if the
    // end event never comes.
    for (int32_t frame = 0; frame < 30 && ended < 0; ++frame) {
        const Drawn d = Frame();
        // Only the first frame that shows picture 19 is kept. At one picture per frame that is
        // frame 19, and the end follows on frame 20.
        if (shownLast < 0 && d.status == 0 && Marker(d.surface) == 19)
            shownLast = frame;
        for (const Event& e : Events())
            if (e.type == "video_end") {
                EXPECT_EQ(e.kind, VIDEO_EVENT_KIND);
                ended = frame;
            }
    }
    EXPECT_EQ(shownLast, 19);
    EXPECT_EQ(ended, shownLast + 1);
    ASSERT_NE(Video_GetPlayer(), nullptr);
    // At the end the reader and the sound queue are released, but the player object stays, in its
    // closed state.
    EXPECT_EQ(Video_GetPlayer()->State(), VIDEO_CLOSED);
    EXPECT_EQ(Video_GetPlayer()->reader, nullptr);
    EXPECT_EQ(Video_GetAudioQueue(), nullptr);
    EXPECT_EQ(Real(F_video_get_status), 0.0);
    // Closed: the surface goes.
    const Drawn closed = Draw();
    EXPECT_EQ(closed.status, -1.0);
    EXPECT_EQ(closed.surface, -1);
    EXPECT_EQ(GR_Surface_Count(), surfaces);

    // The closed player is reused by the next open.
    VideoPlayer* player = Video_GetPlayer();
    Open("clip.mkv");
    EXPECT_EQ(Video_GetPlayer(), player);
    EXPECT_EQ(Real(F_video_get_status), 2.0);
    // One event means that the reopened player posted its start and nothing was left over from the
    // first run.
    ASSERT_EQ(Events().size(), 1u);
}

// A seek time the reader's count cannot hold fails as a seek does and
// leaves the file where it was.
TEST_F(Video, ASeekOutsideTheCountFailsAndKeepsThePicture)
{
    Open(Clip("clip.mkv"));
    int32_t marker = Marker(Frame().surface);
    ASSERT_EQ(marker, 0);
    // The count is in units of 100 ns, so milliseconds are multiplied by 10,000: 9.3e14 becomes
    // 9.3e18, just over the 64-bit limit of about 9.22e18. NaN and negative times must be caught
    // as well.
    struct Case {
        const char* name;
        double milliseconds;
    } cases[] = {{"NaN", std::nan("")}, {"negative", -5.0}, {"huge", 1e300}, {"past the count", 9.3e14}};
    for (const Case& c : cases) {
        s_console.clear();
        Call(F_video_seek_to, {RValue::Real(c.milliseconds)});
        EXPECT_EQ(s_console, "Error seeking video Error: 80070057.\n") << c.name;
        const int32_t next = Marker(Frame().surface);
        // Playback moves on by one picture after each failed seek, so neither the file position
        // nor the clock was disturbed.
        EXPECT_EQ(next, marker + 1) << c.name;
        marker = next;
    }
    // A time inside the clip still seeks.
    s_console.clear();
    Call(F_video_seek_to, {RValue::Real(1500)});
    EXPECT_EQ(s_console, "");
    // 1500 ms at 100 ms a picture is picture 15, which also shows that the player still seeks
    // after four failures.
    EXPECT_EQ(Marker(Frame().surface), 15);
}

TEST_F(Video, ALoopingClipSeeksBackAndRestartsItsClock)
{
    Open(Clip("clip.mkv"));
    // 0.75 counts as true, and the query then answers exactly 1.
    Call(F_video_enable_loop, {RValue::Real(0.75)});
    EXPECT_EQ(Real(F_video_is_looping), 1.0);
    Events();
    std::vector<int32_t> markers;
    // Twenty frames cover the first pass and the other six reach into the second.
    for (int32_t frame = 0; frame < 26; ++frame)
        markers.push_back(Marker(Frame().surface));
    for (const Event& e : Events())
        EXPECT_NE(e.type, "video_end");
    EXPECT_EQ(Real(F_video_get_status), 2.0);
    // Up to the last picture, then the start again.
    EXPECT_EQ(markers[19], 19);
    // The search starts after the first pass, since the opening pictures are below 5 too.
    const auto restart = std::find_if(markers.begin() + 20, markers.end(), [](int32_t m) { return m < 5; });
    ASSERT_NE(restart, markers.end());
    EXPECT_LE(*restart, 1);
    // The clock also counts in 100 ns units. After 26 frames without a restart it would stand at
    // 26,000,000, so a value below 8,000,000, or 0.8 s, shows that it was set back.
    EXPECT_LT(Video_GetPlayer()->clock, 8000000);
    // From the restart on, each frame must show the next picture. If picture 0 came back at index
    // 21, five frames would remain and the last would show 0 + 5 - 1 = 4.
    EXPECT_EQ(markers.back(), markers[size_t(restart - markers.begin())] + int32_t(markers.end() - restart) - 1);
}

TEST_F(Video, EverySoundSampleIsQueuedWholeAndTheVolumeReachesTheVoice)
{
    // Mono makes samples of 2,048 bytes: any cut would show.
    VideoClipSpec spec;
    spec.audioChannels = 1;
    spec.audioRate = 22050;
    Open(Clip("mono.mkv", spec));
    VideoAudioQueue* queue = Video_GetAudioQueue();
    ASSERT_NE(queue, nullptr);
    // The queue exists once the clip is open, but its play queue is not made until there is sound
    // to put in it.
    EXPECT_EQ(queue->playQueue, -1);
    // The first picture comes before the sound of its time in the file.
    Frame();
    Frame();
    ASSERT_GE(queue->playQueue, 0);
    ASSERT_GT(queue->next, 0);
    ASSERT_GE(queue->voice, 0);
    EXPECT_TRUE(Audio_SoundIsPlaying(queue->voice));

    // The queued buffers, in order, are the sound's first bytes.
    const std::vector<int16_t> sound = VideoWriter_Sound(spec);
    const auto* expected = reinterpret_cast<const uint8_t*>(sound.data());
    size_t at = 0;
    // The buffers are compared in the order they were queued, with a running offset into the
    // written sound, so a lost, repeated or shortened sample shifts what follows and fails the
    // comparison.
    for (int32_t i = 0; i < queue->next; ++i) {
        IBuffer* b = Buffer_Get(queue->buffers[i]);
        ASSERT_NE(b, nullptr);
        ASSERT_GT(b->usedSize, 0u);
        ASSERT_LE(b->usedSize, 4096u);
        // Checked before the memcmp so that it cannot read past the end of the written sound.
        ASSERT_LE(at + b->usedSize, sound.size() * 2);
        EXPECT_EQ(std::memcmp(b->data, expected + at, b->usedSize), 0) << i;
        at += b->usedSize;
    }
    // 22,050 samples of 2 bytes make 44,100 bytes a second, so 0.1 s is 4,410 bytes.
    EXPECT_GE(at, size_t(22050 * 2 / 10));  // at least the first 0.1 s

    EXPECT_EQ(Real(F_video_get_volume), 1.0);
    Call(F_video_set_volume, {RValue::Real(0.5)});
    EXPECT_EQ(Real(F_video_get_volume), 0.5);
    AudioNoise* voice = Audio_FindVoice(queue->voice);
    ASSERT_NE(voice, nullptr);
    // The new volume reaches the playing voice at once, without waiting for a frame.
    EXPECT_FLOAT_EQ(voice->gain.Current(), 0.5f);
    // A negative volume is ignored rather than clamped to 0: both the player and the voice stay at
    // 0.5.
    Call(F_video_set_volume, {RValue::Real(-1)});
    EXPECT_EQ(Video_GetPlayer()->volume, 0.5);
    EXPECT_EQ(Real(F_video_get_volume), 0.5);
    Frame();
    EXPECT_FLOAT_EQ(voice->gain.Current(), 0.5f);

    // Closing stops the voice and frees the queue and its buffers.
    const int32_t firstBuffer = queue->buffers[0];
    Call(F_video_close);
    // The queue and its buffers are looked for only after one more frame, so the close may finish
    // in the player's update.
    Frame();
    EXPECT_EQ(Video_GetAudioQueue(), nullptr);
    EXPECT_EQ(Buffer_Get(firstBuffer), nullptr);
}

TEST_F(Video, ALongSoundTailIsReadOverSeveralFrames)
{
    // Two pictures, then 80 s of sound: 625 samples after the last picture.
    VideoClipSpec spec;
    // 0.2 s at 10 fps is two pictures. The sound is 8,000 samples of 2 bytes for 80 s, 1,280,000
    // bytes, which makes 625 samples of 2,048 bytes.
    spec.seconds = 0.2;
    spec.audioChannels = 1;
    spec.audioRate = 8000;
    spec.audioSeconds = 80.0;
    Open(Clip("tail.mkv", spec));
    Events();
    int32_t ended = -1;
    // Reading the whole tail in one update would end the clip sooner, and reading one sample per
    // frame would run past this limit of 10.
    for (int32_t frame = 0; frame < 10 && ended < 0; ++frame) {
        Frame();
        for (const Event& e : Events())
            if (e.type == "video_end")
                ended = frame;
    }
    // The second picture shows on frame 1; the sound after it takes two
    // frames of bounded reading before the end is seen.
    EXPECT_EQ(ended, 3);
}

TEST_F(Video, AClipWithoutSoundHasNoQueueAndFullVolume)
{
    VideoClipSpec spec;
    spec.audioChannels = 0;
    Open(Clip("silent.mkv", spec));
    ASSERT_NE(Video_GetPlayer(), nullptr);
    // -1 stands for a stream that the file does not have; no sound queue is made then, and the
    // pictures must still play.
    EXPECT_EQ(Video_GetPlayer()->audioStream, -1);
    EXPECT_EQ(Video_GetPlayer()->videoStream, 0);
    EXPECT_EQ(Video_GetAudioQueue(), nullptr);
    EXPECT_EQ(Marker(Frame().surface), 0);
    EXPECT_EQ(Real(F_video_get_volume), 1.0);
}

TEST_F(Video, OpeningWhilePlayingKeepsTheFirstAndBadNamesOpenNothing)
{
    Open(Clip("clip.mkv"));
    Frame();
    Frame();
    VideoClipSpec shorter;
    // The second clip has another length, so the duration read below tells which of the two is
    // open.
    shorter.seconds = 1.0;
    Open(Clip("short.mkv", shorter));
    EXPECT_NE(s_console.find("Please close video player before attempting to play a new one\n"), std::string::npos);
    EXPECT_NEAR(Real(F_video_get_duration), 2000.0, 20.0);
    // Pictures 0 and 1 were shown before the refused open, so 2 means that playback went on
    // undisturbed.
    EXPECT_EQ(Marker(Frame().surface), 2);
    Events();

    // A name found nowhere is passed on as it is, and only local files open.
    Call(F_video_close);
    Frame();
    Events();
    // Cleared so that the messages looked for next can only come from the open that follows.
    s_console.clear();
    Open("http://127.0.0.1:9/clip.mkv");
    EXPECT_NE(s_console.find("Unable to find file in bundle or save area, passing to video open as-is "
                             "(http://127.0.0.1:9/clip.mkv)\n"),
              std::string::npos)
        << s_console;
    EXPECT_NE(s_console.find("Failed to create media source resolver for file. Error: C00D36C4.\n"), std::string::npos)
        << s_console;
    EXPECT_NE(s_console.find("Video player being freed\n"), std::string::npos);
    // A failed open removes the player altogether, unlike a clip that ends, which leaves a closed
    // player behind.
    EXPECT_EQ(Video_GetPlayer(), nullptr);
    // Zero means that the start-up made for the failed open was matched by a shutdown.
    EXPECT_EQ(MFShim_StartupCount(), 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Real(F_video_get_status), 0.0);

    // A file of the save area is found there.
    std::string error;
    // Written to the save directory only, so the open has to look beyond the bundle to find it.
    ASSERT_TRUE(VideoWriter_WriteClip((m_dir / "save" / "saved.mkv").c_str(), shorter, &error)) << error;
    Open("saved.mkv");
    EXPECT_NEAR(Real(F_video_get_duration), 1000.0, 20.0);

    // A file without video fails at its video stream.
    Call(F_video_close);
    Frame();
    VideoClipSpec soundOnly;
    // The file itself can be opened here, so the failure comes later than with the bad name, when
    // the video stream is asked for its type.
    soundOnly.video = false;
    soundOnly.seconds = 0.2;
    s_console.clear();
    Open(Clip("sound.mkv", soundOnly));
    EXPECT_NE(s_console.find("Error retrieving current media type from first video stream. Error: C00D36B3.\n"),
              std::string::npos)
        << s_console;
    EXPECT_EQ(Video_GetPlayer(), nullptr);
}

TEST_F(Video, WithoutTheLibrariesVideoIsOffForTheRun)
{
    ASSERT_TRUE(MFShim_SelectBackend("null"));
    Open(Clip("clip.mkv"));
    EXPECT_EQ(s_console, "Unable to load mfplat.dll, disabling video playback\n");
    EXPECT_EQ(Video_GetLibraryState(), VIDEO_LIBRARY_UNAVAILABLE);
    // The working back end is restored, yet the next open stays silent and makes no player: the
    // unavailable state is remembered and loading is not tried again.
    ASSERT_TRUE(MFShim_SelectBackend("ffmpeg"));
    s_console.clear();
    Open("clip.mkv");
    EXPECT_EQ(s_console, "");
    EXPECT_EQ(Video_GetPlayer(), nullptr);
    EXPECT_EQ(Draw().status, -1.0);
    EXPECT_EQ(Real(F_video_get_status), 0.0);
}

TEST_F(Video, FfmpegThatCannotBeLoadedTurnsVideoOffAndSaysWhich)
{
    MFShim_SetFfmpegLibrary("libqf-missing.so.59");
    Open(Clip("clip.mkv"));
    // The library name is put back right after the open, before any check, so that later tests
    // load the real library.
    MFShim_SetFfmpegLibrary(nullptr);
    // The whole console text is compared, so the loader's own message must follow the general one
    // and nothing else may be printed.
    EXPECT_EQ(s_console, "Unable to load mfplat.dll, disabling video playback\n"
                         "libqf-missing.so.59: cannot open shared object file: No such file or directory\n");
    EXPECT_EQ(Video_GetLibraryState(), VIDEO_LIBRARY_UNAVAILABLE);
    EXPECT_EQ(Video_GetPlayer(), nullptr);
}

TEST(VideoConversion, RowsOfAnyWidthAndPaddedStridesConvertWhole)
{
    // The widths include one below, at and above 16, and 37, which is two blocks of 16 and 5 left
    // over, so a conversion that works in blocks must also handle the rest of a row.
    for (const int32_t width : {1, 15, 16, 17, 37}) {
        // Each source row ends in 12 bytes of padding, which must be skipped and never copied.
        const int32_t height = 3, stride = width * 4 + 12;
        // The padding is filled with 0xEE, and the output has four spare bytes of 0xCD at its end.
        // Stray reads of the padding or writes past the frame therefore show up in the checks.
        std::vector<uint8_t> source(size_t(stride) * height, 0xEE), out(size_t(width) * height * 4 + 4, 0xCD);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &source[size_t(y * stride + x * 4)];
                p[0] = uint8_t(x);        // blue
                p[1] = uint8_t(y + 100);  // green
                p[2] = uint8_t(x + 50);   // red
                p[3] = 7;                 // ignored
            }
        Video_ConvertBgrxToRgba(source.data(), stride, out.data(), width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The output rows are packed without padding, so the row step is the width and not
                // the source stride.
                const uint8_t* q = &out[size_t((y * width + x) * 4)];
                // Red comes first in the output although blue comes first in the source; green
                // keeps its place.
                ASSERT_EQ(q[0], uint8_t(x + 50)) << width << " " << x << "," << y;
                ASSERT_EQ(q[1], uint8_t(y + 100));
                ASSERT_EQ(q[2], uint8_t(x));
                // Alpha is set to 255 whatever the fourth source byte holds, here 7.
                ASSERT_EQ(q[3], 255);
            }
        // Nothing past the frame is written.
        EXPECT_EQ(out[out.size() - 1], 0xCD) << width;
    }
}

}  // namespace
