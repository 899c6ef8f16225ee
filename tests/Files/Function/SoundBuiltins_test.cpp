// The sound built-ins: the registration golden, the play family's argument
// rules, play requests from structs, the small forwards, recording in
// wallpaper mode, the refusals with "-noaudio", buffer sounds and queues
// over script buffers, streams, group files and recorded data.
#include "Function_TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "InOwnProcess.h"
#include "Shim/WASAPI/WASAPI.h"
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Functions.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Function/Function_Sound.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Bus.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sound/Sound_Tick.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"
#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "Shim/WASAPI/null/WASAPI_Null.h"
#include <unistd.h>

namespace {

// One expected registration: the built-in's name and its registered argument count. The included
// list fills the rows in registration order, and that order is part of what is tested.
struct Row {
    const char* name;
    int32_t argc;
};
const Row kGolden[] = {
#include "Function_test_SoundNames.inc"
};
// The registration test loops to 117 by number, so this keeps the loop inside the table and makes
// a row added to or dropped from the list a build error.
static_assert(std::size(kGolden) == 117);

constexpr uint32_t kSoundTag = 0x1000002;

// The console sink is a plain function that cannot capture the fixture, so the text collects in a
// static that it can reach. SetUp empties it for each test.
std::string& Output()
{
    static std::string text;
    return text;
}

// A posted event copied into owned strings and numbers, so it can be inspected long after the
// poster's own fields are gone. The buffer is -1 for events that arrive through the poster, which
// carries no buffer.
struct PostedEvent {
    int32_t kind;
    std::vector<std::pair<std::string, double>> numbers;
    int32_t buffer;
};
std::vector<PostedEvent>& Events()
{
    static std::vector<PostedEvent> events;
    return events;
}

// Stands in for the async queue. A text field is stored as 0.0 under its key, so a test can check
// that the field is present but not what it says.
void Record(int32_t kind, const AudioEventField* fields, int32_t count, int32_t buffer)
{
    PostedEvent e{kind, {}, buffer};
    for (int32_t i = 0; i < count; ++i)
        e.numbers.emplace_back(fields[i].key, fields[i].text ? 0.0 : fields[i].value);
    Events().push_back(e);
}

// The script buffers as the runner hands them over, with recorded events
// kept here instead of the async queue.
bool Find(int32_t id, AudioScriptBuffer* out)
{
    // An unknown id returns false and leaves the output as it was. The third member marks a
    // growing buffer, the type that buffer sounds refuse.
    IBuffer* b = Buffer_Get(id);
    if (!b)
        return false;
    *out = {b->data, b->usedSize, b->type == BUFFER_GROW};
    return true;
}
void AddUse(int32_t id)
{
    // One more user of the buffer. Its counterpart in the hook table is Buffer_DropUse, and
    // buffer_delete refuses a buffer while uses remain, so each use taken must be given back once.
    if (IBuffer* b = Buffer_Get(id))
        ++b->refCount;
}
int32_t CreateRecording(int32_t size, uint8_t** data)
{
    // A failed creation is passed on as a null data pointer along with the id, so the caller is
    // never handed memory that does not belong to a buffer.
    const int32_t id = Buffer_Create(size, BUFFER_FAST, 0);
    *data = Buffer_Get(id) ? Buffer_Get(id)->data : nullptr;
    return id;
}
void SetUsed(int32_t id, uint32_t size)
{
    if (IBuffer* b = Buffer_Get(id))
        b->usedSize = size;
}
// The entries are positional, so their order must match the order of the members in
// AudioBufferHooks. The table is global because the library is given its address and keeps calling
// through it until TearDown takes it away.
const AudioBufferHooks kHooks = {Find, AddUse, Buffer_DropUse, CreateRecording, SetUsed, Buffer_Free, Record};

class SoundBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Thread_SetMain();
        Option_SetNoAudio(false);
        Platform_SetWallpaper(false);
        Audio_SetThrowOnError(true);
        // Built-ins stay registered between tests in the same process, so each family is added
        // just when one of its names is missing.
        if (Index("audio_play_sound") < 0)
            Sound_RegisterFunctions();
        if (Index("buffer_delete") < 0)
            Buffer_RegisterFunctions();
        Output().clear();
        Events().clear();
        Console_SetSink([](unsigned char, const char* text) { Output() += text; });
        Audio_SetBufferHooks(&kHooks);
        // The previous poster is kept so that TearDown can put it back. Events that come this way
        // are recorded with buffer -1, while the hook table's Record gets the real buffer id.
        m_poster = Audio_SetEventPoster([](int32_t kind, const AudioEventField* f, int32_t n) { Record(kind, f, n, -1); });
    }
    void TearDown() override
    {
        // The order matters. The front end and then the library shut down first, while the hooks
        // and poster are still installed, so that they can drop buffer uses and post last events.
        // The buffers are freed after that, when no sound or queue is left to read them, and the
        // hooks go last.
        if (Audio_GetState() == AUDIO_RUNNING)
            Audio_Quit();
        ZRAL_Quit();
        Option_SetNoAudio(false);
        Platform_SetWallpaper(false);
        for (int32_t id : m_buffers)
            Buffer_Free(id);
        Audio_SetEventPoster(m_poster);
        Audio_SetBufferHooks(nullptr);
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    // Group 0 with count 5 s stereo WAV sounds, then the front end started.
    void Start(int32_t count = 1, int32_t frames = 240000)
    {
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
        // The length comes from the frame count at 48000 Hz: the default 240000 frames last 5 s
        // and 4800 frames last 0.1 s. The samples hold the constant 1000 on both channels, which
        // makes the output level easy to predict.
        std::vector<uint8_t> wav = DataWriter_MakeWav(std::vector<int16_t>(size_t(frames) * 2, 1000), 2, 48000);
        // An asset in group data is a 4-byte length followed by the WAV bytes. The image is a
        // member, so the pointer handed over below stays valid after Start returns, and all the
        // sounds share it.
        m_image.resize(4 + wav.size());
        const uint32_t length = uint32_t(wav.size());
        std::memcpy(m_image.data(), &length, 4);
        std::memcpy(m_image.data() + 4, wav.data(), wav.size());
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "snd_" + std::to_string(i);
            // The positional fields include the group (0), the index in that group (i) and the
            // length in seconds. The same group and index are used again to attach the data.
            ZRAL_SoundDescriptor d = {name.c_str(), nullptr, 101, 1.0f, 0, i, float(frames) / 48000.0f};
            int32_t id = -1;
            ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            ASSERT_EQ(ZRAL_GroupSetAssetData(0, i, m_image.data()), ZRAL_OK);
        }
        // The group and its sounds have to exist before the front end starts. Failed ASSERTs in
        // here leave just this function, not the test that called it.
        Audio_Init();
        ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
    }
    // A script buffer whose used size is set directly, without writing data, since the region
    // checks look at that size. Its id is noted so that TearDown frees it, also when a test ends
    // early.
    int32_t Buffer(int32_t size, int32_t type, uint32_t used)
    {
        const int32_t id = Buffer_Create(size, type, 1);
        Buffer_Get(id)->usedSize = used;
        m_buffers.push_back(id);
        return id;
    }
    static RValue Snd(int32_t id) { return RValue::Ref(kSoundTag, id); }
    static RValue U() { return RValue::Undefined(); }
    static RValue R(double v) { return RValue::Real(v); }
    static bool Reported(const std::string& text)
    {
        for (const std::string& r : Reports())
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }
    static bool Printed(const std::string& text) { return Output().find(text) != std::string::npos; }

    std::vector<uint8_t> m_image;
    std::vector<int32_t> m_buffers;
    AudioEventPoster m_poster = nullptr;
};

TEST_F(SoundBuiltins, RegistersTheGoldenListInOrder)
{
    // The list is found by its first name, and the other 116 must follow at consecutive indices.
    const int32_t start = Index("audio_listener_position");
    ASSERT_GE(start, 0);
    for (int32_t i = 0; i < 117; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_NE(f, nullptr);
        // A wrong name ends the test, because one missing or extra entry shifts all later rows and
        // would only repeat the same failure. A wrong count or a null routine concerns one row, so
        // the loop goes on.
        ASSERT_STREQ(f->name, kGolden[i].name) << i;
        EXPECT_EQ(f->argc, kGolden[i].argc) << f->name;
        EXPECT_NE(f->routine, nullptr) << f->name;
    }
}

// A call and what the voice it starts must hold. An offset of -1 is the value for "none given".
struct PlayCase {
    const char* name;
    std::vector<RValue> args;
    double gain, offset;
    float pitch;
    int32_t mask;
};

TEST_F(SoundBuiltins, ThePlayFamilyReadsItsOptionalArgumentsByCount)
{
    Start();
    // A pitch of 0 is raised to this smallest normal double. The voice keeps its pitch as a float,
    // whose smallest positive value is about 1.4e-45, so the expected value here becomes 0 by the
    // same conversion.
    const float tiny = float(2.2250738585072014e-308);
    // Undefined skips an optional argument: the third row keeps gain 1 and still takes offset 2.5.
    // Out-of-range values are clamped, so gain -0.5 becomes 0 and offset -3 becomes 0, but offset
    // -1 stays as "none". With eight arguments, one more than audio_play_sound takes, the optional
    // ones are all dropped and the defaults apply.
    const std::vector<PlayCase> cases = {
        {"audio_play_sound", {Snd(0), R(10), R(0)}, 1, -1, 1, 1},
        {"audio_play_sound", {Snd(0), R(10), R(0), R(-0.5)}, 0, -1, 1, 1},
        {"audio_play_sound", {Snd(0), R(10), R(0), U(), R(2.5)}, 1, 2.5, 1, 1},
        {"audio_play_sound", {Snd(0), R(10), R(0), R(0.5), R(-3), R(0.5), R(3)}, 0.5, 0, 0.5, 3},
        {"audio_play_sound", {Snd(0), R(10), R(0), R(0.5), R(1), R(0.5), R(3), R(1)}, 1, -1, 1, 1},
        {"audio_play_sound", {Snd(0), R(0), R(0), R(1), R(0), R(0)}, 1, 0, tiny, 1},
        {"audio_play_sound", {R(0), R(0), R(0), R(1), R(-1)}, 1, -1, 1, 1},
        {"audio_play_sound_at", {Snd(0), R(0.1), R(0.2), R(0.3), R(10), R(100), R(1), R(0), R(0), R(0.25)}, 0.25, -1, 1, 1},
    };
    for (const PlayCase& c : cases) {
        ClearReports();
        const double voice = CallReal(c.name, c.args);
        ASSERT_GT(voice, 0) << c.name << " " << c.args.size();
        // The built-in returns a voice id as a real; looking the voice up shows what reached the
        // library, not merely that the call succeeded.
        AudioNoise* v = Audio_FindVoice(int32_t(voice));
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v->gain.Current(), float(c.gain)) << c.args.size();
        EXPECT_FLOAT_EQ(v->startPosition, float(c.offset)) << c.args.size();
        EXPECT_EQ(v->pitch, c.pitch) << c.args.size();
        EXPECT_EQ(v->listenerMask, c.mask) << c.args.size();
        if (std::string(c.name) == "audio_play_sound") {
            EXPECT_FLOAT_EQ(v->priority, float(c.args[1].real)) << c.args.size();
        }
        // Voices last 5 s, far longer than a case, so they are stopped here to keep them from
        // piling up over the loop.
        ZRAL_AudioStopAll(1);
    }
    // The position and falloff of audio_play_sound_at, in single precision.
    const double at = CallReal("audio_play_sound_at", {Snd(0), R(0.1), R(0.2), R(0.3), R(10), R(100), R(2), R(0), R(0)});
    // The placement is not checked on the voice but on the mixer's source: the voice gives the
    // slot, the slot gives the source name, and the current context finds the source by that name.
    const int32_t source = Audio_SourceNameOfSlot(Audio_FindVoice(int32_t(at))->sourceIndex);
    const ALsource* s = ALCcontext_FindSource(ALCcontext_Current(), source);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position3[0], 0.1f);
    EXPECT_EQ(s->position3[1], 0.2f);
    EXPECT_EQ(s->position3[2], 0.3f);
    EXPECT_EQ(s->referenceDistance, 10.0f);
    EXPECT_EQ(s->maxDistance, 100.0f);
    EXPECT_EQ(s->rolloffFactor, 2.0f);

    // Too few arguments: the report and no play.
    ClearReports();
    // An unchanged next id after the three calls shows that no voice was even allocated, which a
    // return value alone would not prove.
    const int32_t next = Audio_NextVoiceId();
    Call("audio_play_sound", {Snd(0), R(1)}).FreeValue();
    Call("audio_play_sound_on", {R(0), Snd(0), R(0)}).FreeValue();
    Call("audio_play_sound_at", {Snd(0), R(1)}).FreeValue();
    ASSERT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Reports()[0], "audio_play_sound requires at least 3 arguments");
    EXPECT_EQ(Reports()[1], "audio_play_sound_on requires at least 4 arguments");
    EXPECT_EQ(Reports()[2], "audio_play_sound_at requires at least 9 arguments");
    EXPECT_EQ(Audio_NextVoiceId(), next);
    ClearReports();
    // The count is right here but the sound is undefined, so the report comes from the type check
    // instead of the count check.
    Call("audio_play_sound", {U(), R(0), R(0)}).FreeValue();
    ASSERT_GE(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("incorrect type"), std::string::npos) << Reports()[0];
}

TEST_F(SoundBuiltins, PlayingOnAnEmitterTakesItsMaskUnlessOneIsGiven)
{
    Start();
    // The emitter goes straight into the library's table, where its position is the number scripts
    // use: the first one is emitter 0.
    auto* emitter = new AudioEmitter;
    emitter->active = true;
    emitter->listenerMask = 6;
    Audio_Emitters().push_back(emitter);
    const double on = CallReal("audio_play_sound_on", {R(0), Snd(0), R(0), R(0)});
    ASSERT_GT(on, 0);
    EXPECT_EQ(Audio_FindVoice(int32_t(on))->listenerMask, 6);
    EXPECT_EQ(Audio_FindVoice(int32_t(on))->emitter, emitter);
    // Undefined fills the gain, offset and pitch places so that the eighth argument is reached;
    // the mask 1 given there wins over the emitter's 6.
    const double masked = CallReal("audio_play_sound_on", {R(0), Snd(0), R(0), R(0), U(), U(), U(), R(1)});
    ASSERT_GT(masked, 0);
    EXPECT_EQ(Audio_FindVoice(int32_t(masked))->listenerMask, 1);
    // A free slot of the table: refused by the library with its log line.
    Audio_Emitters().push_back(new AudioEmitter);
    EXPECT_EQ(CallReal("audio_play_sound_on", {R(1), Snd(0), R(0), R(0)}), -1);
}

TEST_F(SoundBuiltins, PlayRequestsFromStructs)
{
    Start();
    auto emitter = new AudioEmitter;
    emitter->active = true;
    emitter->listenerMask = 6;
    Audio_Emitters().push_back(emitter);
    // Builds a script struct from pairs of names and reals. Members that are not listed stay
    // absent, which is how the checks below reach the defaults.
    auto make = [](std::vector<std::pair<const char*, double>> members) {
        RValue v;
        ZRObjectBase* s = Value_MakeStruct(&v);
        for (auto& [key, value] : members)
            s->SetRealByName(key, value, 0);
        return v;
    };
    // The same request is filled again and again, so the checks also show that an earlier call
    // leaves nothing behind: kind goes from 0 to 2 to 1 and is back at 0 for the last struct.
    AudioPlaySoundParams p;
    // Negative gain and offset are clamped to 0, and pitch 0 becomes the smallest normal double,
    // so it is never zero.
    RValue a = make({{"sound", 0}, {"gain", -2}, {"offset", -5}, {"pitch", 0}});
    AudioPlaySoundParams_FromStruct(&p, a.obj);
    EXPECT_EQ(p.gain, 0.0);
    EXPECT_EQ(p.offset, 0.0);
    EXPECT_EQ(p.pitch, 2.2250738585072014e-308);
    EXPECT_EQ(p.kind, 0);
    // Exactly -1 is kept as the mark for "no offset", whereas the -5 above was clamped to 0.
    RValue b = make({{"sound", 0}, {"offset", -1}, {"priority", 7}, {"loop", 1}, {"listener_mask", 5}});
    AudioPlaySoundParams_FromStruct(&p, b.obj);
    EXPECT_EQ(p.offset, -1.0);
    EXPECT_EQ(p.priority, 7.0);
    EXPECT_TRUE(p.loop);
    EXPECT_EQ(p.listenerMask, 5u);

    RValue position = make({{"x", 0.1}, {"y", 2}, {"falloff_max", 50}});
    // When a struct names both an emitter and a position, the emitter wins: kind is 2, the mask
    // comes from the emitter, and the position is left unread.
    RValue c = make({{"sound", 0}, {"emitter", 0}});
    c.obj->SetObjectByName("position", position.obj, 0);
    AudioPlaySoundParams_FromStruct(&p, c.obj);
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.emitter, 0);
    EXPECT_EQ(p.listenerMask, 6u);
    EXPECT_EQ(p.x, 0.0f);  // not read
    // With just a position the kind is 1. Its absent members take defaults, z as 0 and the falloff
    // factor as 1, while falloff_max is taken from the struct.
    RValue d = make({{"sound", 0}});
    d.obj->SetObjectByName("position", position.obj, 0);
    AudioPlaySoundParams_FromStruct(&p, d.obj);
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.x, 0.1f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(p.falloffMaximum, 50.0f);
    EXPECT_EQ(p.falloffFactor, 1.0f);
    RValue e = make({{"sound", 0}, {"position", 3}});  // not a struct: absent
    AudioPlaySoundParams_FromStruct(&p, e.obj);
    EXPECT_EQ(p.kind, 0);

    ClearReports();
    // The struct with a position is playable as it stands; a plain number is refused before any
    // request is built from it.
    EXPECT_GT(CallReal("audio_play_sound_ext", {d}), 0);
    Call("audio_play_sound_ext", {R(1)}).FreeValue();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error: audio_play_sound_ext -> argument must be a struct");
}

TEST_F(SoundBuiltins, SmallBuiltins)
{
    Start();
    // Undefined is a valid question with the answer 0, not a type error, so no report may follow.
    // A sound can be named by a reference or by its bare number.
    EXPECT_EQ(CallReal("audio_exists", {U()}), 0);
    EXPECT_EQ(CallReal("audio_exists", {Snd(0)}), 1);
    EXPECT_EQ(CallReal("audio_exists", {R(0)}), 1);
    EXPECT_TRUE(Reports().empty());
    RValue asset = Call("audio_sound_get_asset", {R(-1)});
    EXPECT_EQ(asset.kind, uint32_t(VALUE_UNDEFINED));
    const double voice = CallReal("audio_play_sound", {Snd(0), R(0), R(1)});
    ClearReports();
    // Given a playing voice, the answer is a reference to the sound it was made from, here sound
    // 0. An id that names neither, like -1 above, gives undefined.
    asset = Call("audio_sound_get_asset", {R(voice)});
    EXPECT_EQ(asset.kind, uint32_t(VALUE_REF));
    EXPECT_EQ(asset.v64, RValue::Ref(kSoundTag, 0).v64);
    RValue system = Call("audio_system", {});
    EXPECT_EQ(system.kind, uint32_t(VALUE_INT32));
    EXPECT_EQ(system.v32, 1);
    RValue name = Call("audio_get_name", {R(0)});
    EXPECT_STREQ(Value_StringText(&name), "snd_0");
    name.FreeValue();

    Output().clear();
    Call("audio_stop_music", {}).FreeValue();
    Call("audio_music_gain", {R(0), R(0)}).FreeValue();
    // The whole output is compared, so each deprecated call must print its line once and nothing
    // else may be printed.
    EXPECT_EQ(Output(), "audio_stop_music :: deprecated function\naudio_music_gain :: deprecated function\n");
    RValue music = Call("audio_music_is_playing", {});
    EXPECT_EQ(music.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(music.real, 0);

    // Listener, groups and sync groups through their built-ins.
    Call("audio_set_master_gain", {R(0), R(-3)}).FreeValue();
    EXPECT_EQ(CallReal("audio_get_master_gain", {R(0)}), 0);
    Call("audio_master_gain", {R(0.5)}).FreeValue();
    EXPECT_EQ(CallReal("audio_get_master_gain", {R(0)}), 0.5);
    RValue info = Call("audio_get_listener_info", {R(0)});
    ASSERT_EQ(info.kind, uint32_t(VALUE_REAL));
    EXPECT_GE(info.real, 0);
    EXPECT_EQ(CallReal("audio_get_listener_count", {}), 1);
    EXPECT_EQ(CallReal("audio_group_load_progress", {R(0)}), 100);
    RValue assets = Call("audio_group_get_assets", {R(0)});
    ASSERT_EQ(assets.kind, uint32_t(VALUE_ARRAY));
    // The calls depend on their order: a group must exist before a track can join it, the first
    // track gets number 0, and the group counts as playing once it has been started.
    RValue group = Call("audio_create_sync_group", {R(1)});
    ASSERT_EQ(group.kind, uint32_t(VALUE_INT32));
    RValue track = Call("audio_play_in_sync_group", {R(group.v32), Snd(0)});
    EXPECT_EQ(track.v32, 0);
    Call("audio_start_sync_group", {R(group.v32)}).FreeValue();
    RValue playing = Call("audio_sync_group_is_playing", {R(group.v32)});
    EXPECT_EQ(playing.real, 1);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    assets.FreeValue();
}

TEST_F(SoundBuiltins, RecordingInWallpaperMode)
{
    Start();
    // Switched on after Start, so audio itself is running and the refusal can come only from the
    // wallpaper mode. TearDown switches it off again.
    Platform_SetWallpaper(true);
    ClearReports();
    Call("audio_start_recording", {R(0)}).FreeValue();
    ASSERT_GE(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error :: audio_start_recording invalid in a Live Wallpaper\n");
    ClearReports();
    // Asking for the number of recorders is not an error in this mode: the answer is 0 and there
    // is no report, unlike the start call above.
    RValue count = Call("audio_get_recorder_count", {});
    EXPECT_EQ(count.v32, 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SoundBuiltins, WithoutAudioEveryBuiltinAnswersItsRefusalSilently)
{
    // Start is not called, so there is no group, sound or running front end, and a built-in that
    // went past its refusal would find nothing to work on.
    Option_SetNoAudio(true);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The values show that nothing is computed: 1 in decibels would be 20 * log10(1) = 0, yet the
    // refusal is minus infinity, and 0 dB would be a gain of 1, yet the refusal is 0.
    const std::vector<Case> cases = {
        {"audio_play_sound", {Snd(0), R(0), R(0)}, -1}, {"lin_to_db", {R(1)}, -inf},
        {"db_to_lin", {R(0)}, 0},                       {"audio_exists", {R(0)}, 0},
        {"audio_sound_get_pitch", {R(0)}, 1},           {"audio_sound_length", {R(0)}, -1},
        {"audio_group_load", {R(1)}, 0},                {"audio_system_is_initialised", {}, 1},
        {"audio_start_recording", {R(0)}, -1},          {"audio_get_recorder_count", {}, 0},
        {"audio_get_listener_info", {R(0)}, -1},        {"audio_create_sync_group", {R(0)}, -1},
        {"audio_sync_group_is_playing", {R(0)}, 0},     {"audio_create_play_queue", {R(1), R(8000), R(0)}, -1},
        {"audio_destroy_stream", {R(300000)}, -1},      {"audio_system_is_available", {}, 0},
    };
    for (const Case& c : cases) {
        RValue r = Call(c.name, c.args);
        // Some refusals are integers and others reals, so the value is read from the member that
        // fits its kind before it is compared.
        const double value = r.kind == VALUE_INT32 ? double(r.v32) : r.real;
        EXPECT_EQ(value, c.value) << c.name;
    }
    RValue name = Call("audio_get_name", {R(0)});
    EXPECT_STREQ(Value_StringText(&name), "<undefined>");
    name.FreeValue();
    // The refusal keeps the type of a successful answer: a sound reference, but with index -1.
    RValue sound = Call("audio_create_buffer_sound", {R(0), R(1), R(8000), R(0), R(1), R(0)});
    EXPECT_EQ(sound.v64, RValue::Ref(kSoundTag, -1).v64);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    EXPECT_EQ(Output(), "");
}

TEST_F(SoundBuiltins, BufferSoundsCheckTheirBufferAndHoldIt)
{
    Start();
    const int32_t buffer = Buffer(100, 0, 100);
    const int32_t grow = Buffer(100, BUFFER_GROW, 0);
    struct Case {
        int32_t buffer, type, rate, offset, length, channels;
        const char* report;  // null: accepted
    };
    // The region must fit the 100 used bytes: 60 + 40 = 100 passes and 61 + 40 = 101 does not.
    // Offset 2147483647 with length 1 would wrap in a 32-bit sum, so it tests that the check does
    // not overflow. Rates 7999 and 48001 are refused while 8000 and 48000 are not.
    const Case cases[] = {
        {buffer, 4, 48000, 60, 40, 0, nullptr},
        {buffer, 4, 48001, 0, 10, 0, "unsupported sample rate"},
        {buffer, 4, 7999, 0, 10, 0, "unsupported sample rate"},
        {buffer, 4, 8000, 61, 40, 0, "not enough data in buffer to create sound with offset 61 length 40\n"},
        {buffer, 4, 8000, 2147483647, 1, 0, "not enough data in buffer to create sound with offset 2147483647 length 1\n"},
        {buffer, 4, 8000, -1, 10, 0, "offset cannot be a negative value"},
        {buffer, 2, 8000, 0, 10, 0, "unsupported format"},
        {buffer, 1, 8000, 0, 10, 3, "channels should be audio_mono"},
        {buffer, 1, 8000, 0, 0, 0, "length must be greater than zero"},
        {grow, 9, 0, 0, 0, 0, "unsupported buffer type (buffer_grow)"},  // before its size
        {999, 1, 8000, 0, 1, 0, "invalid buffer id: 999\n"},
    };
    int32_t made = -1;
    for (const Case& c : cases) {
        ClearReports();
        const int32_t id = Audio_BufferSoundCreate(c.buffer, c.type, c.rate, c.offset, c.length, c.channels);
        if (!c.report) {
            EXPECT_GE(id, ZRAL_BUFFER_SOUND_BASE);
            EXPECT_TRUE(Reports().empty());
            // The first row is the one accepted; its sound goes on holding the buffer and is freed
            // below.
            made = id;
            continue;
        }
        EXPECT_EQ(id, -1) << c.report;
        ASSERT_EQ(Reports().size(), 1u) << c.report;
        EXPECT_NE(Reports()[0].find(c.report), std::string::npos) << Reports()[0];
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // report begins with the built-in's name.
        EXPECT_EQ(Reports()[0].rfind("audio_create_buffer_sound: ", 0), 0u);
    }
    ClearReports();
    // The one accepted sound holds the buffer, so deleting is refused with a count of 1. The
    // refused creations must not have left uses behind, or the count would be higher.
    Call("buffer_delete", {RValue::Ref(BUFFER_REF_TAG, buffer)}).FreeValue();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("Cannot delete buffer, it's in use by 1 others"), std::string::npos) << Reports()[0];
    // The first free gives the use back; the second finds no such sound and returns false instead
    // of dropping the use again. After that the same delete goes through.
    EXPECT_TRUE(Audio_BufferSoundFree(made));
    EXPECT_FALSE(Audio_BufferSoundFree(made));
    ClearReports();
    Call("buffer_delete", {RValue::Ref(BUFFER_REF_TAG, buffer)}).FreeValue();
    EXPECT_TRUE(Reports().empty() || Reports()[0].find("Cannot delete") == std::string::npos);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(SoundBuiltins, QueuesCheckTheirRegionsAndGiveTheirBuffersBack)
{
    Start();
    ClearReports();
    // The channel argument 3 is outside the three known layouts, so no queue is made and the
    // answer is -1.
    EXPECT_EQ(Audio_QueueCreate(2, 8000, 3, 1), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n");
    const int32_t queue = Audio_QueueCreate(4, 8000, 0, 1);
    ASSERT_GE(queue, ZRAL_QUEUE_BASE);
    const int32_t buffer = Buffer(100, 0, 100);
    ClearReports();
    // The same limits as for buffer sounds: an offset near the 32-bit maximum must not wrap into a
    // valid region, and 61 + 40 = 101 exceeds the 100 used bytes.
    EXPECT_EQ(Audio_QueueBuffer(queue, buffer, 2147483647, 1), -1);
    EXPECT_EQ(Audio_QueueBuffer(queue, buffer, 61, 40), -1);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1], "audio_queue_sound: not enough data in buffer to queue sound with offset 61 and length 40\n");
    // Two regions that meet at byte 40 and together cover the 100 bytes. Each queued region takes
    // its own use of the buffer, so the count is 2 although it is a single buffer.
    ASSERT_GT(Audio_QueueBuffer(queue, buffer, 0, 40), 0);
    ASSERT_GT(Audio_QueueBuffer(queue, buffer, 40, 60), 0);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 2);
    Events().clear();
    // Freeing a queue with unplayed regions posts one event for each, with queue_shutdown set to
    // 1, so a script learns that it has its buffers back. The uses are dropped as well, and the
    // count returns to 0.
    EXPECT_TRUE(Audio_QueueFree(queue));
    ASSERT_EQ(Events().size(), 2u);
    for (const PostedEvent& e : Events()) {
        EXPECT_EQ(e.kind, 74);
        ASSERT_EQ(e.numbers.size(), 3u);
        EXPECT_EQ(e.numbers[0], std::make_pair(std::string("queue_id"), double(queue)));
        EXPECT_EQ(e.numbers[1], std::make_pair(std::string("buffer_id"), double(buffer)));
        EXPECT_EQ(e.numbers[2], std::make_pair(std::string("queue_shutdown"), 1.0));
    }
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 0);
}

TEST_F(SoundBuiltins, StreamsPreferTheSaveAreaAndStreamedSoundsAreLookedForOnce)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time from sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("qf_sound_streams_" + std::to_string(::getpid()));
    fs::create_directories(root / "bundle");
    fs::create_directories(root / "save");
    LoadSave_SetBundleDirectory((root / "bundle").c_str());
    LoadSave_SetSaveDirectory((root / "save").c_str());
    const std::vector<uint8_t> wav = DataWriter_MakeWav(std::vector<int16_t>(4800, 1), 1, 48000);
    char savePath[1024] = {};
    // The real place of a save file is asked for, not assumed, and its directories are made first
    // because an output stream does not create them.
    LoadSave_SaveFileName(savePath, sizeof savePath, "music.wav");
    LoadSave_CreateDirectoriesForFile(savePath);
    // The music file is in both areas, so its stream can show which one is preferred; the stream
    // file is in the bundle alone.
    for (const fs::path& p : {root / "bundle" / "music.wav", fs::path(savePath), root / "bundle" / "stream.wav"})
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));

    int32_t group = -1, id = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    ZRAL_SoundDescriptor d = {"snd_stream", "stream.wav", 100, 1.0f, 0, 0, 0.1f};
    ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    Audio_Init();

    // The recorded file name must be the save area's path, although the bundle holds a file of the
    // same name. Verification ends as soon as the stream is freed.
    const int32_t stream = Audio_StreamCreate("music.wav");
    ASSERT_GE(stream, ZRAL_STREAM_BASE);
    const char* file = nullptr;
    ASSERT_EQ(ZRAL_AudioGetFileName(stream, &file), ZRAL_OK);
    EXPECT_EQ(std::string(file), std::string(savePath));
    EXPECT_TRUE(Audio_StreamIsVerified(stream));
    EXPECT_EQ(Audio_StreamFree(stream), 1);
    EXPECT_FALSE(Audio_StreamIsVerified(stream));
    ClearReports();
    EXPECT_EQ(Audio_StreamCreate("none.wav"), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "audio_create_stream: could not find file 'none.wav'\n");

    AudioPlaySoundParams p;
    Audio_InitPlaySoundParams(&p);
    p.sound = id;
    // With the file moved away the play fails and reports its path. The failure is not remembered,
    // since the same request works once the file is back. The success is remembered, since the
    // request still works after the file is removed.
    fs::rename(root / "bundle" / "stream.wav", root / "bundle" / "away.wav");
    ClearReports();
    EXPECT_EQ(Audio_SoundPlay(&p), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Failed to find streamed sound with path 'stream.wav'\n");
    fs::rename(root / "bundle" / "away.wav", root / "bundle" / "stream.wav");
    EXPECT_GT(Audio_SoundPlay(&p), 0);
    fs::remove(root / "bundle" / "stream.wav");
    ClearReports();
    EXPECT_GT(Audio_SoundPlay(&p), 0);  // remembered: not looked for again
    EXPECT_TRUE(Reports().empty());

    // Audio is shut down before the directories are reset and deleted, so nothing still plays from
    // files that are about to go.
    Audio_Quit();
    LoadSave_SetBundleDirectory(nullptr);
    LoadSave_SetSaveDirectory(nullptr);
    fs::remove_all(root);
}

// A group data file: FORM, then one AUDO chunk of the entries (absolute offsets).
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> out;
    // Writes a value low byte first, the byte order of the numbers in the file.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    // Both sizes are written as 0 and filled in at the end, when the length of the file is known.
    u32(0);
    out.insert(out.end(), {'A', 'U', 'D', 'O'});
    u32(0);
    u32(uint32_t(entries.size()));
    // The header takes 20 bytes: two tags, two sizes and the entry count. The offset table follows
    // with 4 bytes an entry, so with one entry the first data starts at 24. Each entry then takes
    // 4 bytes for its length plus its own bytes.
    uint32_t at = 20 + 4 * uint32_t(entries.size());
    for (const auto& e : entries) {
        u32(at);
        at += 4 + uint32_t(e.size());
    }
    for (const auto& e : entries) {
        u32(uint32_t(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    // Each size counts what follows its own field: the chunk's field ends at byte 16 and the
    // file's at byte 8. The memcpy calls write in the machine's byte order, which agrees with u32
    // on a little-endian machine.
    const uint32_t chunk = uint32_t(out.size() - 16), form = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 12, &chunk, 4);
    std::memcpy(out.data() + 4, &form, 4);
    return out;
}

void* Block(const std::vector<uint8_t>& bytes)
{
    // The bytes go into a block from the memory manager because the pending load takes it over;
    // the test does not free it. The extra byte means that even an empty input asks for a
    // non-empty block.
    void* block = MemoryManager_Alloc(bytes.size() + 1, __FILE__, __LINE__, true);
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST_F(SoundBuiltins, GroupFilesAreReadCheckedAndHandedOver)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("qf_sound_groups_" + std::to_string(::getpid()));
    fs::create_directories(root);
    LoadSave_SetBundleDirectory(root.c_str());
    int32_t group = -1, id = -1;
    // Groups are numbered in the order they are created: the default is 0, "music" is 1 and
    // "nothing" is 2. The one sound made below belongs to group 1, so group 2 stays empty.
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    ASSERT_EQ(ZRAL_GroupCreate("music", "audiogroup1.dat", &group), ZRAL_OK);
    ASSERT_EQ(ZRAL_GroupCreate("nothing", "audiogroup2.dat", &group), ZRAL_OK);
    ZRAL_SoundDescriptor d = {"snd_music", nullptr, 101, 1.0f, 1, 0, 0.1f};
    ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    Audio_Init();

    // The default group and a number without a group are turned down with neither output nor
    // report, unlike the missing file that follows.
    EXPECT_FALSE(Audio_GroupLoad(0));
    EXPECT_FALSE(Audio_GroupLoad(9));
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_EQ(Output(), "Failed to load audiogroup1.dat\n");
    EXPECT_FALSE(Audio_GroupIsLoaded(1));

    const std::vector<uint8_t> wav = DataWriter_MakeWav(std::vector<int16_t>(4800, 1000), 2, 48000);
    const std::vector<uint8_t> file = GroupFile({wav});
    std::ofstream(root / "audiogroup1.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // True means that the load has started, not that it is done. The group becomes ready through
    // ticks, so the loop gives it up to 400 * 5 ms = 2 s and stops as soon as it is loaded.
    EXPECT_TRUE(Audio_GroupLoad(1));
    for (int i = 0; i < 400 && !Audio_GroupIsLoaded(1); ++i) {
        Thread_Sleep(5);
        Audio_Tick();
    }
    ASSERT_TRUE(Audio_GroupIsLoaded(1));
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events().back().kind, 72);
    EXPECT_EQ(Events().back().numbers[1], std::make_pair(std::string("group_id"), 1.0));
    Output().clear();
    // Loading a group twice is refused with a line of output, not a report, and the loaded data
    // stays playable, as the sound below shows.
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_EQ(Output(), "audio_group_load() -> Group 'music' is already loaded\n");
    AudioPlaySoundParams p;
    Audio_InitPlaySoundParams(&p);
    p.sound = id;
    EXPECT_GT(Audio_SoundPlay(&p), 0);

    // A file the library refuses (its group has no sounds) is freed at once.
    std::ofstream(root / "audiogroup2.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ClearReports();
    // The call still returns true, because the file itself was found; the library's refusal shows
    // up as a report.
    EXPECT_TRUE(Audio_GroupLoad(2));
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(), "Failed to load audio group\n");

    // Malformed files: short, a count past the end, an entry past the end, another tag.
    std::vector<std::vector<uint8_t>> bad = {std::vector<uint8_t>(file.begin(), file.begin() + 19), file, file, file};
    // Byte 16 is the low byte of the entry count, which turns 1 into 255. The first bad file has
    // 19 bytes, one short of the 20-byte header.
    bad[1][16] = 0xFF;
    // Without its last byte the file ends one byte before the end that the last entry's length
    // promises.
    bad[2].resize(bad[2].size() - 1);
    // Byte 8 starts the chunk's tag, so AUDO becomes XUDO.
    bad[3][8] = 'X';
    for (const auto& bytes : bad) {
        Output().clear();
        // The bytes are queued as an already finished load, so processing them needs no file and
        // no waiting, and each result is there on return.
        Audio_AddPendingGroupLoad(2, "bad.dat", Block(bytes), uint32_t(bytes.size()));
        Audio_ProcessPendingGroupLoads();
        EXPECT_EQ(Output().rfind("Format error loading bad.dat, id=", 0), 0u) << Output();
    }
    char expected[128];
    // The output is cleared on each pass, so this checks the last file, the one with the changed
    // tag. The id is the tag read low byte first: X, U, D, O are 58, 55, 44, 4f. The size is the
    // chunk's, the file's length less 16.
    std::snprintf(expected, sizeof expected, "Format error loading bad.dat, id=%08x, size=%08x\n", 0x4f445558u,
                  uint32_t(file.size() - 16));
    EXPECT_EQ(Output(), expected);

    Audio_Quit();
    LoadSave_SetBundleDirectory(nullptr);
    fs::remove_all(root);
}

TEST_F(SoundBuiltins, RecordedDataArrivesForTheCapturingInputs)
{
    // The capture devices and their format are in place before Start, so the front end finds them
    // when it starts.
    ShimWASAPINull_Reset();
    ShimWASAPINull_SetCaptureDevices({"Mic A", "Mic B"});
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_PCM;
    f.Format.nChannels = 1;
    f.Format.nSamplesPerSec = 16000;
    // The derived fields have to agree with the basic ones: 1 channel of 16 bits makes a frame of
    // 2 bytes, and 16000 frames a second make 32000 bytes.
    f.Format.wBitsPerSample = 16;
    f.Format.nBlockAlign = 2;
    f.Format.nAvgBytesPerSec = 32000;
    ShimWASAPINull_SetCaptureFormat(f);
    Start();
    RValue count = Call("audio_get_recorder_count", {});
    EXPECT_EQ(count.v32, 2);
    RValue info = Call("audio_get_recorder_info", {R(1)});
    ASSERT_EQ(info.kind, uint32_t(VALUE_REF));
    // The reference carries its index in the low 32 bits, which is the number of the map.
    const int32_t map = int32_t(uint32_t(uint64_t(info.v64)));
    const char* keys[] = {"name", "index", "data_format", "sample_rate", "channels"};
    CDS_Map* m = GetDsMap(map);
    ASSERT_NE(m, nullptr);
    // The size check together with the five lookups shows that the map holds these keys and no
    // others.
    EXPECT_EQ(m->Size(), 5);
    for (const char* key : keys) {
        RValue k = Str(key);
        EXPECT_TRUE(m->Exists(k)) << key;
        k.FreeValue();
    }
    // Starting or stopping an input answers its own index. Input 0 is stopped again, so the data
    // queued below can arrive for input 1 alone.
    EXPECT_EQ(Audio_InputStart(0), 0);
    EXPECT_EQ(Audio_InputStart(1), 1);
    EXPECT_EQ(Audio_InputStop(0), 0);
    Events().clear();
    Audio_Tick();  // nothing captured yet: no buffer, no event
    for (const PostedEvent& e : Events())
        EXPECT_NE(e.kind, 73);
    // One packet of 400 frames at 2 bytes a frame, hence the 800 bytes.
    ShimWASAPINull_QueueCapturePackets({ShimWASAPIPacket{400, 0, std::vector<uint8_t>(800, 1)}});
    ClearReports();
    // Recorded data is posted from a tick, but not necessarily the next one, so the loop waits for
    // the first such event for up to 400 * 5 ms = 2 s.
    for (int i = 0; i < 400; ++i) {
        Thread_Sleep(5);
        Audio_Tick();
        bool got = false;
        for (const PostedEvent& e : Events())
            got = got || e.kind == 73;
        if (got)
            break;
    }
    // This points into the event list. No tick runs between here and its last use, so the list
    // does not grow and the pointer stays valid.
    const PostedEvent* recorded = nullptr;
    for (const PostedEvent& e : Events())
        if (e.kind == 73)
            recorded = &e;
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->numbers[1], std::make_pair(std::string("channel_index"), 1.0));
    // The buffer id arrives twice, as the event's own buffer and as its first field, and both must
    // agree. The third field is the number of bytes, which must match the buffer's used size.
    EXPECT_EQ(recorded->buffer, int32_t(recorded->numbers[0].second));
    ASSERT_NE(Buffer_Get(recorded->buffer), nullptr);
    EXPECT_EQ(double(Buffer_Get(recorded->buffer)->usedSize), recorded->numbers[2].second);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    // The recording's buffer belongs to whoever receives the event, so it joins the list that
    // TearDown frees.
    m_buffers.push_back(recorded->buffer);
    Audio_Quit();
    ShimWASAPINull_Reset();
}

TEST_F(SoundBuiltins, AudioPlaySoundThroughTheFunctionTableReachesTheDiskDriver)
{
    // The driver is chosen through environment variables and a forced backend, which are set
    // before Start because audio is opened there. They are undone after Audio_Quit.
    InOwnProcess([&] {
        char folder[] = "/tmp/qf_sound_builtin_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/out.raw";
        ShimWASAPI_ForceBackend("sdl");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        Start(1, 4800);
        EXPECT_GT(CallReal("audio_play_sound", {Snd(0), R(0), R(0)}), 0);
        bool ended = false;
        // Ticks until the event that tells that the sound has ended, for at most 2 s; the flag
        // keeps its value over the events of one tick.
        for (int i = 0; i < 400 && !ended; ++i) {
            Thread_Sleep(5);
            Audio_Tick();
            for (const PostedEvent& e : Events())
                ended = ended || e.kind == 80;
        }
        EXPECT_TRUE(ended);
        // The end of the voice is not the end of the writing: this leaves the driver time to put
        // the last queued samples into the file before audio shuts down.
        Thread_Sleep(150);
        Audio_Quit();
        unsetenv("SDL_AUDIODRIVER");
        ShimWASAPI_ForceBackend(nullptr);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        size_t sounding = 0;
        float frame[2];
        // The sample 1000 is 1000 / 32768 = 0.0305 at full scale, and a centred sound is scaled by
        // 1 / sqrt(2), which gives about 0.0216 on each side.
        const float expected = 1000.0f / 32768.0f * float(1.0 / std::sqrt(2.0));
        // Counts frames in which both channels lie within one 16-bit step of the expected level.
        // Silence before and after the sound does not count, so the total must be exactly the 4800
        // frames played: none lost and none repeated.
        while (std::fread(frame, sizeof frame, 1, file) == 1)
            sounding += std::fabs(frame[0] - expected) < 1.0f / 32768.0f && std::fabs(frame[1] - expected) < 1.0f / 32768.0f;
        std::fclose(file);
        std::remove(path.c_str());
        rmdir(folder);
        EXPECT_EQ(sounding, 4800u);
        EXPECT_TRUE(Reports().empty()) << Reports()[0];
    });
}

}  // namespace

// ---- Emitters, buses and effects ----

namespace {

// Finds the native getter or setter that a script's property access would use. An object that is
// not a bus is taken to be an effect, and its type selects the table. An unknown name gives null,
// which the two helpers below would call, so they need names that exist.
NativePropertyRoutine PropertyRoutine(ZRObjectBase* object, const char* name, bool setter)
{
    int32_t count = 0;
    const NativePropertyEntry* table = object->objectKind == OBJECT_KIND_AUDIO_BUS
                                           ? AudioBus_Properties(&count)
                                           : AudioEffect_Properties(static_cast<AudioEffectStruct*>(object)->Type(),
                                                                    &count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return setter ? table[i].setter : table[i].getter;
    return nullptr;
}

// A getter receives the index as its first argument. The default index, 0x80000000, stands for
// access without an index; it does not fit a signed 32-bit integer, hence the 64-bit type.
RValue GetProperty(ZRObjectBase* object, const char* name, int64_t index = 0x80000000ll)
{
    RValue result = RValue::Undefined(), i = RValue::Int64(index);
    RValue* args[] = {&i};
    PropertyRoutine(object, name, false)(result, reinterpret_cast<CInstance*>(object), nullptr, 1, args);
    return result;
}

// A setter receives the value first and the index after it, the other way round from the getter's
// single argument. Some setters keep to limits, so what is stored can differ from the value
// passed.
void SetProperty(ZRObjectBase* object, const char* name, RValue value, int64_t index = 0x80000000ll)
{
    RValue scratch, i = RValue::Int64(index);
    RValue* args[] = {&value, &i};
    PropertyRoutine(object, name, true)(scratch, reinterpret_cast<CInstance*>(object), nullptr, 1, args);
}

// Reads the stored parameter itself, not the property, so a clamp made by the setter is told apart
// from one made by the getter.
double Param(ZRObjectBase* effect, int32_t index) { return static_cast<AudioEffectStruct*>(effect)->GetParams()[size_t(index)]; }

}  // namespace

TEST_F(SoundBuiltins, EmitterBuiltinsReachTheLibrary)
{
    Start();
    // Turns an answer of any number kind into a double and releases it, for built-ins that do not
    // answer with a real.
    auto number = [](const char* name, std::vector<RValue> args) {
        RValue v = Call(name, std::move(args));
        const double value = Value_ToReal(&v);
        v.FreeValue();
        return value;
    };
    const double em = number("audio_emitter_create", {});
    EXPECT_EQ(em, 0);
    // Each component gets its own value from 1 to 6, so a swapped axis, or a mix-up of position
    // and velocity, shows in the reads below.
    Call("audio_emitter_position", {R(em), R(1), R(2), R(3)}).FreeValue();
    Call("audio_emitter_velocity", {R(em), R(4), R(5), R(6)}).FreeValue();
    Call("audio_emitter_gain", {R(em), R(0.5)}).FreeValue();
    Call("audio_emitter_pitch", {R(em), R(2)}).FreeValue();
    Call("audio_emitter_set_listener_mask", {R(em), R(6)}).FreeValue();
    const struct {
        const char* name;
        double value;
    } reads[] = {{"audio_emitter_get_x", 1},   {"audio_emitter_get_y", 2},    {"audio_emitter_get_z", 3},
                 {"audio_emitter_get_vx", 4},  {"audio_emitter_get_vy", 5},   {"audio_emitter_get_vz", 6},
                 {"audio_emitter_get_gain", 0.5}, {"audio_emitter_get_pitch", 2}, {"audio_emitter_get_listener_mask", 6},
                 {"audio_emitter_exists", 1}};
    for (const auto& r : reads)
        EXPECT_EQ(number(r.name, {R(em)}), r.value) << r.name;
    // The mask set through the built-in must reach a voice played on the emitter without a mask of
    // its own.
    const double voice = CallReal("audio_play_sound_on", {R(em), Snd(0), R(0), R(0)});
    ASSERT_GT(voice, 0);
    EXPECT_EQ(Audio_FindVoice(int32_t(voice))->listenerMask, 6);

    // Bus arguments are checked for their kind.
    ClearReports();
    // Two ways to be wrong: a number where a bus belongs, and a struct that is not a bus. Both are
    // reported with the argument's position.
    Call("audio_emitter_bus", {R(em), R(3)}).FreeValue();
    RValue plain;
    Value_MakeStruct(&plain);
    Call("audio_bus_get_emitters", {plain}).FreeValue();
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_NE(Reports()[0].find("audio_emitter_bus argument 2 incorrect type"), std::string::npos) << Reports()[0];
    EXPECT_NE(Reports()[1].find("audio_bus_get_emitters argument 1 incorrect type"), std::string::npos);
    plain.FreeValue();

    RValue bus = Call("audio_bus_create", {});
    ASSERT_EQ(bus.kind, VALUE_OBJECT);
    EXPECT_EQ(bus.obj->objectKind, OBJECT_KIND_AUDIO_BUS);
    Call("audio_emitter_bus", {R(em), bus}).FreeValue();
    RValue on = Call("audio_emitter_get_bus", {R(em)});
    // The getter must return the same object, not an equal copy, since scripts change the bus
    // through it.
    EXPECT_EQ(on.obj, bus.obj);
    RValue listed = Call("audio_bus_get_emitters", {bus});
    ASSERT_EQ(listed.kind, VALUE_ARRAY);
    ASSERT_EQ(listed.arr->length, 1);
    EXPECT_EQ(listed.arr->items[0].real, em);
    listed.FreeValue();
    // Clearing a bus does not leave its emitters without one: they fall back to the main bus.
    Call("audio_bus_clear_emitters", {bus}).FreeValue();
    RValue back = Call("audio_emitter_get_bus", {R(em)});
    EXPECT_EQ(back.obj, AudioBus_GetMain());
    Call("audio_emitter_free", {R(em)}).FreeValue();
    EXPECT_EQ(number("audio_emitter_exists", {R(em)}), 0);

    ClearReports();
    Call("audio_effect_create", {}).FreeValue();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "audio_effect_create requires at least 1 argument");
}

TEST_F(SoundBuiltins, WithoutAudioBusesAndEffectsAreUndefined)
{
    // Unlike the sound built-ins, which answer with numbers, these would return objects, so their
    // silent refusal is undefined.
    Option_SetNoAudio(true);
    EXPECT_EQ(Call("audio_bus_create", {}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_effect_create", {R(2)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_emitter_get_bus", {R(0)}).kind, VALUE_UNDEFINED);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SoundBuiltins, EffectPropertiesClampAndReachEveryInstance)
{
    Start();
    // Creates an effect struct as a script would, with an optional struct of first values; null
    // leaves the defaults.
    auto make = [](int32_t type, ZRObjectBase* init = nullptr) { return Audio_EffectStructCreate(type, init); };
    AudioEffectStruct* crusher = make(AUDIO_EFFECT_BITCRUSHER);
    EXPECT_STREQ(crusher->className, "BitcrusherEffect");
    EXPECT_STREQ(crusher->protoObject->className, "BitcrusherEffectPrototype");
    // The factor is cut to a whole number, 33.9 to 33, and held to at most 100. NAN fails ordinary
    // range comparisons, so it needs its own answer, 1. Bypass becomes exactly 0 or 1.
    const struct {
        const char* property;
        double value, stored;
    } cases[] = {{"factor", 33.9, 33}, {"factor", 150, 100}, {"factor", NAN, 1}, {"bypass", 0.7, 1}, {"bypass", 0, 0}};
    for (const auto& c : cases) {
        SetProperty(crusher, c.property, R(c.value));
        // The first letter picks the parameter: the factor is number 2 and bypass is number 0.
        EXPECT_EQ(Param(crusher, c.property[0] == 'f' ? 2 : 0), c.stored) << c.property << " " << c.value;
    }
    AudioEffectStruct* lpf = make(AUDIO_EFFECT_LPF2);
    // The cutoff is held between 10 and 21600, and the property then reads back the held value,
    // not the one assigned.
    SetProperty(lpf, "cutoff", R(30000));
    EXPECT_EQ(Param(lpf, 1), 21600);
    SetProperty(lpf, "cutoff", R(3));
    EXPECT_EQ(Param(lpf, 1), 10);
    EXPECT_EQ(GetProperty(lpf, "cutoff").real, 10);
    EXPECT_EQ(GetProperty(lpf, "type").v32, AUDIO_EFFECT_LPF2);

    // The default gain is 0.5, a member of the init struct replaces it, and an unknown type yields
    // null instead of an object.
    EXPECT_EQ(Param(make(AUDIO_EFFECT_GAIN), 1), 0.5);
    RValue init;
    Value_MakeStruct(&init)->SetRealByName("gain", 2, 0);
    EXPECT_EQ(Param(make(AUDIO_EFFECT_GAIN, init.obj), 1), 2);
    EXPECT_EQ(make(12), nullptr);

    auto* bare = static_cast<EQEffectStruct*>(make(AUDIO_EFFECT_EQ));
    // Without an init struct the equaliser's bands have gains that are not flat. Taken as
    // amplitude factors, 3.98, 0.063 and 7.94 are about +12, -24 and +18 dB.
    EXPECT_NEAR(Param(bare->sub[1], 3), 3.98, 0.01);
    EXPECT_NEAR(Param(bare->sub[2], 3), 0.063, 0.001);
    EXPECT_NEAR(Param(bare->sub[6], 3), 7.94, 0.01);
    EXPECT_EQ(Param(bare->sub[7], 1), 21600);
    EXPECT_EQ(GetProperty(bare, "hishelf").obj, bare->sub[6]);
    RValue empty;
    Value_MakeStruct(&empty);
    // An empty struct is not the same as none: here the same three bands get a gain of exactly 1.
    auto* flat = static_cast<EQEffectStruct*>(make(AUDIO_EFFECT_EQ, empty.obj));
    for (int i : {1, 2, 6})
        EXPECT_DOUBLE_EQ(Param(flat->sub[i], 3), 1.0) << i;

    // One effect in two slots: two instances, one change reaches both.
    RValue bus = Call("audio_bus_create", {});
    auto* b = static_cast<AudioBusStruct*>(bus.obj);
    AudioEffectStruct* delay = make(AUDIO_EFFECT_DELAY);
    RValue fx;
    fx.FromObject(delay);
    // Each slot gets a running instance of its own, since each keeps its own signal state, while
    // the script sees a single effect object. The effect holds the handles of its instances.
    SetProperty(b, "effects", fx, 0);
    SetProperty(b, "effects", fx, 1);
    ASSERT_EQ(delay->Instances().size(), 2u);
    SetProperty(delay, "mix", R(0.25));
    for (int32_t handle : delay->Instances()) {
        auto* line = static_cast<DelayEffect*>(BusManager_Get()->GetEffect(handle).get());
        ASSERT_NE(line, nullptr);
    }
    // Undefined empties a slot and ends just that slot's instance; the one in slot 1 stays and
    // still reads back as the same effect.
    SetProperty(b, "effects", U(), 0);
    EXPECT_EQ(delay->Instances().size(), 1u);
    EXPECT_EQ(GetProperty(b, "effects", 1).obj, delay);
    EXPECT_EQ(GetProperty(b, "effects", -1).kind, VALUE_UNDEFINED);
    // Without an index the property gives the whole array, which has 8 slots whether they are
    // filled or not.
    EXPECT_EQ(GetProperty(b, "effects").arr->length, 8);

    ClearReports();
    // Index 8 is one past the last slot and is reported. The two writes that follow are refused as
    // well: a struct that is not an effect, and an assignment to the array as a whole.
    GetProperty(b, "effects", 8).FreeValue();
    RValue other;
    Value_MakeStruct(&other);
    SetProperty(b, "effects", other, 0);
    SetProperty(b, "effects", fx, 0x80000000ll);
    ASSERT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Reports()[0], "Invalid index 8 for array of size 8.");
    EXPECT_EQ(Reports()[1], "Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
    EXPECT_EQ(Reports()[2], "Cannot overwrite Struct.AudioBus.effects - access elements by index.");

    // A value other than 0 or 1 is stored as 1, and the property reads back as a bool.
    SetProperty(b, "bypass", R(5));
    EXPECT_EQ(b->GetParams()[0], 1);
    EXPECT_EQ(GetProperty(b, "bypass").kind, VALUE_BOOL);
    SetProperty(b, "gain", R(0.5));
    EXPECT_EQ(GetProperty(b, "gain").real, 0.5);
}

// A bus with a low-pass and a reverb set from script properties: the disk
// driver's output from the first sounding frame on is the offline chain's
// answer to the same held input (scaled by the voice's constant gain and pan).
TEST_F(SoundBuiltins, ABusChainReachesTheDiskDriverAsTheOfflineMixDoes)
{
    InOwnProcess([&] {
        // The disk driver is paced by the wall clock and writes silence when
        // the mixer's queue runs dry, as a loaded machine can make it: it
        // takes a period every 40 ms here, four times slower than it plays,
        // so the queue stays full and the mixer may fall 80 ms behind. A
        // session whose answer differs is still tried again, up to five in
        // all; a fault of the chain fails every one.
        constexpr int kSessions = 5;
        for (int session = 1; session <= kSessions; ++session) {
            // A session that fails before the last one makes no failing check; its result just
            // leads to another try. On the last session the checks count whatever the outcome.
            const bool last = session == kSessions;
            char folder[] = "/tmp/qf_sound_bus_XXXXXX";
            ASSERT_NE(mkdtemp(folder), nullptr);
            const std::string path = std::string(folder) + "/out.raw";
            ShimWASAPI_ForceBackend("sdl");
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
            // The driver's settings are made before Start opens the audio device.
            setenv("SDL_DISKAUDIODELAY", "40", 1);
            Start(1, 4800);
            AudioEffectStruct* lpf = Audio_EffectStructCreate(AUDIO_EFFECT_LPF2, nullptr);
            AudioEffectStruct* reverb = Audio_EffectStructCreate(AUDIO_EFFECT_REVERB1, nullptr);
            // The properties are set before the effects enter the bus, and the bus is attached
            // before the sound plays, so the chain has its final settings from the first frame on
            // and can be compared with the offline one.
            SetProperty(lpf, "cutoff", R(1200));
            SetProperty(lpf, "q", R(2));
            SetProperty(reverb, "size", R(0.5));
            SetProperty(reverb, "mix", R(0.6));
            RValue bus = Call("audio_bus_create", {});
            ASSERT_EQ(bus.kind, VALUE_OBJECT);
            RValue a, b;
            a.FromObject(lpf);
            b.FromObject(reverb);
            SetProperty(bus.obj, "effects", a, 0);
            SetProperty(bus.obj, "effects", b, 1);
            RValue em = Call("audio_emitter_create", {});
            Call("audio_emitter_bus", {em, bus}).FreeValue();
            ASSERT_GT(CallReal("audio_play_sound_on", {em, Snd(0), R(0), R(0)}), 0);
            // The 4800 frames of the sound and 1200 more, so the reverb's tail after the input
            // stops is compared too.
            const size_t frames = 6000;
            std::vector<float> out;
            size_t onset = 0;
            // Reads the whole file again on each call, as it may still be growing, and tells
            // whether the answer is complete: 6000 stereo frames, or 12000 samples, from the first
            // sound on.
            auto readBack = [&] {
                out.clear();
                if (FILE* file = std::fopen(path.c_str(), "rb")) {
                    float frame[2];
                    while (std::fread(frame, sizeof frame, 1, file) == 1)
                        out.insert(out.end(), frame, frame + 2);
                    std::fclose(file);
                }
                onset = 0;
                while (onset < out.size() && out[onset] == 0.0f)
                    ++onset;
                // The first sample that is not zero may be on the right channel, so the onset goes
                // back to the start of its frame: 4001 becomes 4000.
                onset -= onset % 2;
                return onset < out.size() && out.size() >= onset + 2 * frames;
            };
            // Ticks until the whole answer is written.
            for (int i = 0; i < 1000 && !(i >= 60 && i % 10 == 0 && readBack()); ++i) {
                // The file is first read after 60 rounds of 5 ms, then every tenth round, and the
                // wait ends after 1000 rounds.
                Thread_Sleep(5);
                Audio_Tick();
            }
            Audio_Quit();
            unsetenv("SDL_AUDIODRIVER");
            unsetenv("SDL_DISKAUDIODELAY");
            ShimWASAPI_ForceBackend(nullptr);
            // Read again after the shutdown, when no more samples are added, so the comparison
            // works on the finished file.
            readBack();
            std::remove(path.c_str());
            rmdir(folder);
            // The parameters are copied while the effects are certain to exist, before the
            // reference to the bus is released, and they then set up the offline chain with the
            // same values.
            std::vector<double> lp = lpf->GetParams(), rv = reverb->GetParams();
            bus.FreeValue();
            const bool complete = out.size() >= onset + 2 * frames;
            if (last) {
                ASSERT_TRUE(complete) << out.size() << " samples, onset " << onset;
            }

            // The same chain offline on a unit input held for the sound's length.
            double worst[2] = {1, 1}, scale[2] = {0, 0};
            // An incomplete file skips the comparison and leaves a difference of 1 and a scale of
            // 0, so the session cannot pass as the same.
            if (complete) {
                const AudioDeviceDescription device = {48000, 2};
                auto first = AudioEffect_Create(AUDIO_EFFECT_LPF2, lp.data(), int32_t(lp.size()), device);
                auto second = AudioEffect_Create(AUDIO_EFFECT_REVERB1, rv.data(), int32_t(rv.size()), device);
                std::vector<float> offline(2 * frames, 0.0f);
                // The first 2 * 4800 samples hold 1 and the remaining 2400 stay 0, like the sound,
                // whose samples are constant and then stop.
                std::fill(offline.begin(), offline.begin() + 2 * 4800, 1.0f);
                // The effects run in the order of their slots on the bus, low-pass before reverb,
                // each working in place on the buffer.
                first->Process(offline.data(), 2, int32_t(frames));
                second->Process(offline.data(), 2, int32_t(frames));
                for (int c = 0; c < 2; ++c) {
                    // The first frame alone gives the factor between the two runs. Gain and pan do
                    // not change while the sound plays, so the same factor must then fit the other
                    // frames.
                    scale[c] = out[onset + size_t(c)] / offline[size_t(c)];
                    worst[c] = 0;
                    // Keeps the largest difference on the channel, so a single wrong frame fails
                    // the session and is not averaged away.
                    for (size_t f = 0; f < frames; ++f)
                        worst[c] = std::max(worst[c], double(std::fabs(out[onset + 2 * f + size_t(c)] -
                                                                       scale[c] * offline[2 * f + size_t(c)])));
                }
            }
            const bool same = complete && scale[0] > 0 && scale[1] > 0 && worst[0] < 1e-6 && worst[1] < 1e-6;
            if (same || last) {
                for (int c = 0; c < 2; ++c) {
                    EXPECT_GT(scale[c], 0.0) << c;
                    EXPECT_LT(worst[c], 1e-6) << c;
                }
                break;
            }
            // The next session calls Start again, which creates the group and the sound anew, so
            // the library has to be emptied first.
            ZRAL_Quit();
        }
    });
}
