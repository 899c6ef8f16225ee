/*
 * Sets up an output device and keeps its time. zralcOpenDevice opens a device, builds its panning
 * table from its format, resets it and starts it; a failure at any of these steps leads to the
 * silent device. The panning code turns 512 source directions into gains per speaker id, after an
 * optional configuration text has moved the speakers. File-wide atomics carry the change flags and
 * the mix clock between the notification side, the tick and the mixing thread. After a device
 * change, Device_CatchUp uses that clock to skip sources over the gap. The ALC-style calls are
 * thin wrappers over the device's virtual functions.
 */
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Shim/Kernel/Kernel.h"
#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Set by the notification side (exchange in 0) and taken by the tick
// (exchange in 1); both start set.
std::atomic<int32_t> s_deviceCurrent{1};
// Device_SignalChange clears this and nothing sets it again, so a device constructed after the
// first signal starts with catchUp true.
std::atomic<uint8_t> s_firstDevice{1};

// Written by the mixing thread; read by the tick and the catch-up.
std::atomic<int64_t> s_lastMixTime{0};
// Nanoseconds on the Device_ClockNow scale. Zero means unset, which Device_MarkMixEndIfUnset
// relies on.
std::atomic<int64_t> s_mixEndMark{0};
// The fraction of a frame Device_WaitFrames carries over (mixing thread).
double s_frameRemainder = 0.0;

// The map has no lock, so texts must not be set while another thread may be opening a device.
std::map<std::string, std::string>& Config()
{
    static std::map<std::string, std::string> texts;
    return texts;
}

// Returns a copy, so a later Device_SetConfigText cannot change text already being parsed. Both
// stored texts and fallbacks are cut at 255 bytes.
std::string Config_Text(const char* key, const char* fallback)
{
    auto it = Config().find(key);
    std::string text = it == Config().end() ? fallback : it->second;
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// Matching is exact and case-sensitive. LFE has no name here, so a layout text cannot give it an
// angle.
int32_t Speaker_FromName(const std::string& name)
{
    static const struct {
        const char* longName;
        const char* shortName;
        int32_t id;
    } kNames[] = {
        {"front-left", "fl", SPEAKER_ID_FRONT_LEFT},   {"front-right", "fr", SPEAKER_ID_FRONT_RIGHT},
        {"front-center", "fc", SPEAKER_ID_FRONT_CENTER}, {"back-left", "bl", SPEAKER_ID_BACK_LEFT},
        {"back-right", "br", SPEAKER_ID_BACK_RIGHT},   {"back-center", "bc", SPEAKER_ID_BACK_CENTER},
        {"side-left", "sl", SPEAKER_ID_SIDE_LEFT},     {"side-right", "sr", SPEAKER_ID_SIDE_RIGHT},
    };
    for (const auto& entry : kNames) {
        if (name == entry.longName || name == entry.shortName)
            return entry.id;
    }
    return -1;
}

// speakers and degrees run in parallel. Zero degrees is straight ahead and positive angles lie to
// the right. The two entry counts each cover a leading part of the arrays.
struct SpeakerLayout {
    int32_t count;
    int32_t overrideEntries;
    int32_t panningEntries;
    int32_t speakers[8];
    float degrees[8];
};

// The speakers of each format in table order, their angles, how many the
// layout text may move and how many pan.
bool Layout_ForFormat(int32_t format, SpeakerLayout& layout)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
        layout = {1, 0, 1, {SPEAKER_ID_FRONT_CENTER}, {0}};
        return true;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
        layout = {2, 2, 2, {SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_RIGHT}, {-90, 90}};
        return true;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        layout = {4, 4, 4,
                  {SPEAKER_ID_BACK_LEFT, SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_RIGHT, SPEAKER_ID_BACK_RIGHT},
                  {-135, -45, 45, 135}};
        return true;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        layout = {6, 6, 5,
                  {SPEAKER_ID_BACK_LEFT, SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_CENTER, SPEAKER_ID_FRONT_RIGHT,
                   SPEAKER_ID_BACK_RIGHT, SPEAKER_ID_LFE},
                  {-110, -30, 0, 30, 110, 0}};
        return true;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        layout = {7, 6, 7,
                  {SPEAKER_ID_SIDE_LEFT, SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_CENTER, SPEAKER_ID_FRONT_RIGHT,
                   SPEAKER_ID_SIDE_RIGHT, SPEAKER_ID_BACK_CENTER, SPEAKER_ID_LFE},
                  {-90, -30, 0, 30, 90, 180, 0}};
        return true;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        layout = {8, 8, 7,
                  {SPEAKER_ID_BACK_LEFT, SPEAKER_ID_SIDE_LEFT, SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_CENTER,
                   SPEAKER_ID_FRONT_RIGHT, SPEAKER_ID_SIDE_RIGHT, SPEAKER_ID_BACK_RIGHT, SPEAKER_ID_LFE},
                  {-150, -90, -30, 0, 30, 90, 150, 0}};
        return true;
    // The layout is left untouched, so the caller must have zeroed it; its zero panningEntries
    // then gives an all-zero panning table.
    default:
        return false;
    }
}

// Turns a table row into an angle in radians, from -pi up to but not including pi. Each quarter of
// 128 rows divides the two axis parts rather than the angle evenly: row 64 gives atan(64 / 64), 45
// degrees to the right, while row 32 gives atan(32 / 96), about 18.4 degrees and not 22.5. Rows
// from 256 on are the left side and come out negative. k must stay within 0 to 511, which also
// keeps the divisors above zero.
double Row_Direction(int32_t k)
{
    if (k < 128)
        return std::atan(double(k) / (128 - k));
    if (k < 256)
        return std::atan(double(k - 128) / (256 - k)) + kPi / 2;
    if (k < 384)
        return std::atan(double(k - 256) / (384 - k)) - kPi;
    return std::atan(double(k - 384) / (512 - k)) - kPi / 2;
}

}  // namespace

// ---- Device base ----

ALCdevice_struct::ALCdevice_struct() : catchUp(!Device_IsFirst())
{
    // Matches the default stereo format until Device_InitPanning writes the order for the real
    // one.
    channelOrder[0] = SPEAKER_ID_FRONT_LEFT;
    channelOrder[1] = SPEAKER_ID_FRONT_RIGHT;
}

ALCdevice_struct::~ALCdevice_struct() = default;

void ALCdevice_struct::OpenPlayback(const char*) {}

// Replaces the angle-sorted order that Device_InitPanning wrote with a fixed interleaving order
// for four or more channels. The numbers are speaker ids: kQuad is front left, front right, back
// left, back right. A layout text therefore changes the gains of these formats but not their
// channel order.
void ALCdevice_struct::UpdateFormatInfo()
{
    static const int32_t kQuad[] = {0, 1, 4, 5};
    static const int32_t k51[] = {0, 1, 2, 3, 4, 5};
    static const int32_t k61[] = {0, 1, 2, 3, 6, 7, 8};
    static const int32_t k71[] = {0, 1, 2, 3, 4, 5, 7, 8};
    const int32_t* order = nullptr;
    int32_t count = 0;
    switch (format) {
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        order = kQuad, count = 4;
        break;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        order = k51, count = 6;
        break;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        order = k61, count = 7;
        break;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        order = k71, count = 8;
        break;
    default:
        return;  // mono and stereo keep the order the panning set up
    }
    std::memcpy(channelOrder, order, sizeof(int32_t) * size_t(count));
}

// ---- Formats and panning ----

int32_t Device_FormatFromMix(const WAVEFORMATEX* mix)
{
    // The tag is tested before the cast because only an extensible format has the longer structure
    // with SubFormat in it.
    bool isFloat = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                   (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                    reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    int channels = mix->nChannels;
    if (isFloat) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO_FLOAT32;
        case 4: return AL_FORMAT_QUAD32;
        case 6: return AL_FORMAT_51CHN32;
        case 7: return AL_FORMAT_61CHN32;
        case 8: return AL_FORMAT_71CHN32;
        // Takes one channel and also counts without a format of their own, such as 3 or 5. The
        // 16-bit and 8-bit branches do the same.
        default: return AL_FORMAT_MONO_FLOAT32;
        }
    }
    if (mix->wBitsPerSample == 16) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO16;
        case 4: return AL_FORMAT_QUAD16;
        case 6: return AL_FORMAT_51CHN16;
        case 7: return AL_FORMAT_61CHN16;
        case 8: return AL_FORMAT_71CHN16;
        default: return AL_FORMAT_MONO16;
        }
    }
    if (mix->wBitsPerSample == 8) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO8;
        case 4: return AL_FORMAT_QUAD8;
        case 6: return AL_FORMAT_51CHN8;
        case 7: return AL_FORMAT_61CHN8;
        case 8: return AL_FORMAT_71CHN8;
        default: return AL_FORMAT_MONO8;
        }
    }
    // Integer formats of other widths, such as 24 bits, end here whatever their channel count.
    return AL_FORMAT_STEREO_FLOAT32;
}

// A null text removes the key, so the caller's fallback applies again. An empty text is stored and
// is returned in place of the fallback.
void Device_SetConfigText(const char* key, const char* text)
{
    if (!key)
        return;
    if (text)
        Config()[key] = text;
    else
        Config().erase(key);
}

// Reads entries such as "fl=-60, fr = 60", separated by commas. A bad entry is skipped, with the
// others still applied, and when a speaker is named twice the last angle wins. With no text the
// arrays keep their order, since the sort is skipped too.
void Device_ParseLayout(const char* key, float* angles, int32_t* speakers, int32_t count)
{
    std::string text = Config_Text(key, "");
    if (text.empty())
        return;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // One past the end stops the loop after the last item. A trailing comma leaves at equal to
        // the size, which gives one more, empty item that is skipped below.
        at = comma == std::string::npos ? text.size() + 1 : comma + 1;

        size_t begin = item.find_first_not_of(' ');
        size_t equals = item.find('=');
        if (begin == std::string::npos || equals == std::string::npos || equals < begin)
            continue;
        std::string name = item.substr(begin, equals - begin);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        int32_t speaker = Speaker_FromName(name);
        if (speaker < 0) {
            ZRAL_Log(ZRAL_LOG_WARNING, "Unknown speaker for %s: \"%s\"\n", key, name.c_str());
            continue;
        }
        // strtol skips spaces after the equals sign, stops at the first character that is no
        // digit, and gives 0 when there is no number.
        long degrees = std::strtol(item.c_str() + equals + 1, nullptr, 10);
        if (degrees < -180 || degrees > 180) {
            ZRAL_Log(ZRAL_LOG_WARNING, "Invalid angle for speaker \"%s\": %ld\n", name.c_str(), degrees);
            continue;
        }
        // A known speaker that is not among the first count entries matches nothing and is dropped
        // without a warning.
        for (int32_t i = 0; i < count; ++i) {
            if (speakers[i] == speaker)
                angles[i] = float(double(degrees) * kPi / 180.0);
        }
    }
    // Angles and speakers are swapped together so that they stay paired. Device_InitPanning needs
    // ascending angles, because it looks for two neighbours that enclose a direction.
    for (int32_t i = 0; i + 1 < count; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < count; ++j) {
            if (angles[j] < angles[smallest])
                smallest = j;
        }
        std::swap(angles[i], angles[smallest]);
        std::swap(speakers[i], speakers[smallest]);
    }
}

// Reads device->format, so the format must be settled first. Each row of the table is indexed by
// speaker id, not by output channel.
void Device_InitPanning(ALCdevice_struct* device)
{
    SpeakerLayout layout{};
    bool known = Layout_ForFormat(device->format, layout);
    float angles[8] = {};
    for (int32_t i = 0; i < layout.count; ++i)
        angles[i] = float(double(layout.degrees[i]) * kPi / 180.0);
    if (known) {
        // The sort also reorders the speakers, and channelOrder follows. For stereo,
        // "fl=90,fr=-90" gives front right, then front left, and UpdateFormatInfo keeps that
        // order.
        Device_ParseLayout("layout", angles, layout.speakers, layout.overrideEntries);
        for (int32_t i = 0; i < layout.count; ++i)
            device->channelOrder[i] = layout.speakers[i];
    }
    // Asked for as the configuration has them; neither changes this mix.
    (void)Config_Text("stereodup", "false");
    (void)Config_Text("scalemix", "false");

    const int32_t n = layout.panningEntries;
    for (int32_t k = 0; k < kPanningRows; ++k) {
        float* gains = device->panning[k];
        for (int s = 0; s < 9; ++s)
            gains[s] = 0.0f;
        if (n <= 0)
            continue;
        // A lone speaker has no neighbour to pan towards, so it takes full gain from every
        // direction.
        if (n == 1) {
            gains[layout.speakers[0]] = 1.0f;
            continue;
        }
        double theta = Row_Direction(k);
        bool placed = false;
        for (int32_t i = 0; i + 1 < n; ++i) {
            if (angles[i] <= theta && theta < angles[i + 1]) {
                // Maps the position between the two speakers onto 0 to pi/2, so that the squares
                // of the gains add up to 1 and the power stays constant. For stereo at row 0,
                // theta is 0 between -90 and 90 degrees, t is pi/4 and both gains are about 0.707.
                double t = (theta - angles[i]) * (kPi / 2) / (double(angles[i + 1]) - angles[i]);
                gains[layout.speakers[i]] = float(std::cos(t));
                gains[layout.speakers[i + 1]] = float(std::sin(t));
                placed = true;
                break;
            }
        }
        // The direction lies in the gap behind, between the last speaker and the first. A full
        // turn is added to bring the angles into one rising range. For quad at row 256, theta of
        // -180 degrees becomes 180; the gap runs from 135 to 225, so t is 45 degrees and both back
        // speakers get about 0.707.
        if (!placed) {
            double from = theta < angles[0] ? theta + 2 * kPi : theta;
            double t = (from - angles[n - 1]) * (kPi / 2) / (double(angles[0]) + 2 * kPi - angles[n - 1]);
            gains[layout.speakers[n - 1]] = float(std::cos(t));
            gains[layout.speakers[0]] = float(std::sin(t));
        }
    }
    // Has to come after channelOrder is written above, or the fixed orders would be overwritten.
    device->UpdateFormatInfo();
}

// ---- Opening ----

ALCdevice_struct* zralcOpenDevice()
{
    // Each step goes on only while the layer reports no error; a stale error
    // from before is not this open's.
    (void)AL_TakeError();
    ALCdevice_struct* device = new ALCdevice_wasapi;
    device->OpenPlayback("null");
    if (AL_TakeError() == AL_NO_ERROR) {
        // Comes after OpenPlayback because it reads the format, and before StartPlayback because
        // mixing may need the table from then on.
        Device_InitPanning(device);
        if (AL_TakeError() == AL_NO_ERROR) {
            device->ResetPlayback();
            if (AL_TakeError() == AL_NO_ERROR) {
                device->StartPlayback();
                if (AL_TakeError() == AL_NO_ERROR)
                    return device;
            }
        }
    }
    // Reached from a failure at any step, so the destructor must cope with a device that is only
    // partly opened or started.
    delete device;
    ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    ZRAL_Log(ZRAL_LOG_WARNING, "Note: No audio will be heard.\n");
    // This class overrides neither OpenPlayback nor ResetPlayback, so the device keeps the base
    // defaults of 16-bit stereo at 48000 Hz. Errors are not checked here, as there is nothing
    // further to fall back to.
    device = new ALCdevice_null;
    device->OpenPlayback("null");
    Device_InitPanning(device);
    device->ResetPlayback();
    device->StartPlayback();
    return device;
}

bool zralcCloseDevice(ALCdevice_struct* device)
{
    if (!device)
        return false;
    // Playback stops before the device is closed and deleted, so that its thread no longer uses
    // it. The caller's pointer is invalid afterwards.
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return true;
}

void zralcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out)
{
    // Writes a single value, and 0 for a null device. For other parameters out is left unchanged.
    if (parameter == ALC_CAPTURE_SAMPLES) {
        if (out && size > 0)
            *out = device ? device->AvailableSamples() : 0;
        return;
    }
    ZRAL_Log(ZRAL_LOG_UNSUPPORTED, "ZROpenAl zralcGetIntegerv currently does not support parameter %d\n", parameter);
}

const char* zralcGetString(ALCdevice_struct* device, int32_t parameter)
{
    switch (parameter) {
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        // The list belongs to a shared area that the next call rebuilds, so callers should copy
        // what they keep.
        if (!device)
            return zralcCaptureDeviceList();
        ZRAL_Log(ZRAL_LOG_UNSUPPORTED, "ZROpenAl zralcGetString currently does not support getting the name of a device\n");
        return nullptr;
    case ALC_DEVICE_SPECIFIER:
        return device ? "ZROpenAL Device" : nullptr;
    default:
        ZRAL_Log(ZRAL_LOG_UNSUPPORTED, "ZROpenAl zralcGetIntegerv currently does not support parameter %d\n",
                 parameter);
        return nullptr;
    }
}

ALCdevice_struct* zralcCaptureOpenDevice(const char* name, int32_t, int32_t, int32_t)
{
    return CaptureDevice_Open(name);
}

bool zralcCaptureCloseDevice(ALCdevice_struct* device)
{
    if (!device)
        return false;
    device->StopCapture();
    device->CloseCapture();
    delete device;
    return true;
}

void zralcCaptureStop(ALCdevice_struct* device)
{
    if (device)
        device->StopCapture();
}

void zralcCaptureStart(ALCdevice_struct* device)
{
    if (device)
        device->StartCapture();
}

void zralcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples)
{
    // The result of CaptureSamples is dropped, so a short read goes unreported; ask for
    // ALC_CAPTURE_SAMPLES beforehand.
    if (device)
        device->CaptureSamples(buffer, samples);
}

// ---- Device changes ----

int32_t Device_SignalChange()
{
    // Returns 1 when no change was pending, and 0 when an earlier signal has not been taken yet.
    int32_t previous = s_deviceCurrent.exchange(0);
    s_firstDevice.store(0, std::memory_order_relaxed);
    return previous;
}

// Test and reset are one atomic exchange, so a signal arriving at the same moment is either taken
// now or left for the next call.
bool Device_TakeChange() { return s_deviceCurrent.exchange(1) == 0; }

bool Device_IsFirst() { return s_firstDevice.load(std::memory_order_relaxed) != 0; }

// ---- Clock ----

int64_t Device_ClockFromCount(int64_t count, int64_t frequency)
{
    // At 10 MHz one count is exactly 100 ns, so no division is needed.
    if (frequency == 10000000)
        return count * 100;
    if (frequency <= 0)
        return 0;
    // Whole seconds and the rest apart, so that count x 10^9 cannot overflow.
    return (count / frequency) * 1000000000 + (count % frequency) * 1000000000 / frequency;
}

int64_t Device_ClockNow()
{
    // The counter's frequency is fixed while the system runs, so it is asked for once.
    static const int64_t s_frequency = [] {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return int64_t(frequency.QuadPart);
    }();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return Device_ClockFromCount(count.QuadPart, s_frequency);
}

void Device_MarkMixEnd(int64_t mixTime, int32_t frames, int32_t frequency)
{
    // The block's length in nanoseconds, not in whole seconds: a whole-second
    // division would put every short block's end at its start.
    int64_t length = frequency > 0 ? int64_t(frames) * 1000000000 / frequency : 0;
    s_mixEndMark.store(mixTime + length, std::memory_order_release);
}

int64_t Device_MixEndMark() { return s_mixEndMark.load(std::memory_order_acquire); }

void Device_MarkMixEndIfUnset(int64_t now)
{
    int64_t expected = 0;
    // Compare and exchange, so that a mark the mixing thread has just set is not replaced by an
    // older time.
    s_mixEndMark.compare_exchange_strong(expected, now);
}

int64_t Device_LastMixTime() { return s_lastMixTime.load(std::memory_order_acquire); }

void Device_SetLastMixTime(int64_t time) { s_lastMixTime.store(time, std::memory_order_release); }

// s_frameRemainder is a plain double, so no thread may be inside Device_WaitFrames when this runs.
void Device_ResetMixClock()
{
    s_lastMixTime.store(0, std::memory_order_release);
    s_mixEndMark.store(0, std::memory_order_release);
    s_frameRemainder = 0.0;
}

// Polls the clock until the time since the mark covers the block. With 480 frames at 48000 Hz and
// 10.51 ms gone, elapsed is 504.48: 24 frames are surplus and 0.48 is carried to the next call, so
// fractions do not add up to drift. frequency must be positive, or elapsed would not grow.
int32_t Device_WaitFrames(int32_t frames, int32_t frequency)
{
    double elapsed = 0.0;
    int64_t whole = 0;
    for (;;) {
        elapsed = double(Device_ClockNow() - Device_MixEndMark()) / 1e9 * frequency + s_frameRemainder;
        whole = int64_t(elapsed);
        if (whole - frames >= 0)
            break;
        ZRAL_ThreadSleep(1);
    }
    s_frameRemainder = elapsed - double(whole);
    int64_t surplus = whole - frames;
    // A mark still at zero makes the gap the whole clock reading, which passes INT32_MAX frames
    // after about 12.4 hours at 48000 Hz.
    return surplus > INT32_MAX ? INT32_MAX : int32_t(surplus);
}

void Device_CatchUp(ALCdevice_struct* device, int32_t frames)
{
    if (!device->catchUp)
        return;
    // The wait comes before the context lock is taken, so other threads are not held up by it.
    int32_t surplus = Device_WaitFrames(frames, device->frequency);
    if (surplus > 0) {
        if (ALCcontext* context = ALCcontext_Current()) {
            ZRAL_Hold hold(context->lock);
            // Only the surplus is skipped; the block of frames itself is still to be mixed.
            Device_AdvanceSources(context, surplus);
        }
    }
    // Cleared even when there was no context or no surplus, so the catch-up is done once per
    // device.
    device->catchUp = false;
}
