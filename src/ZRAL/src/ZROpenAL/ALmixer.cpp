// Every device block: bring the sources up to date with decoded data,
// compute each playing source's gains and pitch from its 3D attributes and
// the listener, resample its buffer data to the device rate with linear
// interpolation, mix it with per-channel gain ramps into its bus, let the
// buses sum themselves into the block and convert it to the device format.
// After the device has taken the block the sources advance by the frames
// played: positions move only there, never while mixing.
//
// Positions are whole frames plus a 14-bit fraction. Steps, advances and
// positions are computed in 64 bits: a step is pitch factor x pitch x rate
// ratio x 16384, and with the pitch factor up to 256 and pitch unbounded the
// 32-bit forms overflow.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

constexpr int32_t kFractionBits = 14;
constexpr int64_t kFractionOne = 1 << kFractionBits;
constexpr int64_t kFractionMask = kFractionOne - 1;
// A doppler denominator near zero would otherwise give an unbounded pitch.
constexpr float kMaxPitchFactor = 256.0f;
// Source_Step caps the step here, so a frame count times a step stays below 2^62 and fits the
// 64-bit products of the resampler and the advance.
constexpr double kMaxStep = 2147483647.0;
// A gain change per frame at or below this is not ramped: the starting gain is held for the block,
// and the next block starts from the new gains anyway.
constexpr float kRampEpsilon = 1.1920929e-7f;
constexpr double kRadToDeg = 57.29577951308232;

// ---- Vectors ----

struct Vec3 {
    float x, y, z;
};
Vec3 V(const float* p) { return {p[0], p[1], p[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector stays zero.
Vec3 Vector_Normalize(Vec3 a)
{
    // The negated test also catches a NaN length, which would otherwise spread into the gains.
    float length = Length(a);
    if (!(length > 0.0f))
        return {0, 0, 0};
    return {a.x / length, a.y / length, a.z / length};
}
// Into listener space: the axes right, up and -at, without translation.
Vec3 ToListener(Vec3 v, Vec3 right, Vec3 up, Vec3 at) { return {Dot(v, right), Dot(v, up), -Dot(v, at)}; }

// Gain by distance: d is the distance, R the reference distance, M the maximum distance and f the
// rolloff. Inverse with R = 1, f = 1, d = 4 gives 1 / (1 + 3) = 0.25. Parameters that would divide
// by zero or take a power of a non-positive base give 1, no attenuation.
float Attenuation(int32_t model, float d, float R, float M, float f)
{
    // With M below R this yields M whatever d is, which is why the clamped models return 1 for
    // that case before using c.
    const float c = std::min(std::max(d, R), M);
    auto inverse = [&](float x) {
        float divisor = R + f * (x - R);
        return R > 0.0f && divisor > 0.0f ? R / divisor : 1.0f;
    };
    // x is bounded by M but not by R, so the unclamped model goes above 1 nearer than R: R = 2, M
    // = 10, f = 1, d = 0 gives 1.25. A rolloff above 1 can make the result negative;
    // Source_CalcParams then lifts it to the source's minimum gain.
    auto linear = [&](float x) { return M != R ? 1.0f - f * (std::min(x, M) - R) / (M - R) : 1.0f; };
    // With f = 1 the gain halves at each doubling of the distance: x = 2R gives 0.5.
    auto exponent = [&](float x) { return x > 0.0f && R > 0.0f ? std::pow(x / R, -f) : 1.0f; };
    switch (model) {
    case AL_INVERSE_DISTANCE:
        return inverse(d);
    case AL_INVERSE_DISTANCE_CLAMPED:
        return M < R ? 1.0f : inverse(c);
    case AL_LINEAR_DISTANCE:
        return linear(d);
    case AL_LINEAR_DISTANCE_CLAMPED:
        return M < R ? 1.0f : linear(c);
    case AL_EXPONENT_DISTANCE:
        return exponent(d);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return M < R ? 1.0f : exponent(c);
    case AL_INVERSE_DISTANCE_FADE: {
        // The inverse curve times a fade that is 1 at R and reaches exactly 0 at M. R = 1, M = 10,
        // f = 1, c = 5: (5/9)^0.5 = 0.745, times 1/5, about 0.149.
        float divisor = R + f * (c - R);
        if (!(R < M && R > 0.0f && divisor > 0.0f))
            return 1.0f;
        return std::pow((M - c) / (M - R), c / M) * R / divisor;
    }
    case AL_EXPONENT_DISTANCE_FADE:
        if (!(R < M && R > 0.0f))
            return 1.0f;
        return std::pow((M - c) / (M - R), c / M) * std::pow(c / R, -f);
    default:
        return 1.0f;
    }
}

// ---- Buffers and steps ----

// A loop region that can be looped: a start equal to the end (a zero
// length) counts as no loop.
bool Loops(const ALsource* source, const ALbuffer* buffer)
{
    // loopEnd is exclusive. Keeping it within the length means a looped read stays inside the
    // data, and a region longer than zero keeps the modulo in the loop arithmetic from dividing by
    // zero.
    return source->looping && buffer->loopEnd > buffer->loopStart && buffer->loopEnd <= buffer->length &&
           buffer->loopStart >= 0;
}

int64_t Source_Step(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device)
{
    // Input frames per output frame in 14-bit fixed point: a 22050 Hz buffer on a 44100 Hz device
    // at pitch 1 steps 0.5 x 16384 = 8192. Without a device the rates count as equal.
    double rate = device && device->frequency > 0 ? double(buffer->frequency) / device->frequency : 1.0;
    double step = double(source->pitchFactor) * double(source->pitch) * rate * double(kFractionOne);
    // Zero, negative and NaN products all become 0: the source then stands still and the resampler
    // repeats the same spot.
    if (!(step > 0.0))
        return 0;
    return int64_t(std::min(step, kMaxStep));
}

// A reading place private to one Resample call. Only whole frames are held here; Resample keeps
// the fraction beside it.
struct Cursor {
    const ALbuffer* buffer;
    int64_t frame;
};

// The frame interpolated towards: the one after, except across a loop end
// (the loop start) or past the data (the next queued buffer's first frame,
// else the cursor's own).
Cursor Cursor_Next(const ALsource* source, Cursor at)
{
    int64_t next = at.frame + 1;
    // A cursor already at or past the loop end does not loop, it plays on to the end of the data.
    // For a loop of 100 to 200, frame 199 is followed by 100, but frame 200 by 201.
    if (Loops(source, at.buffer) && next >= at.buffer->loopEnd && at.frame < at.buffer->loopEnd)
        return {at.buffer, at.buffer->loopStart};
    if (next >= at.buffer->length) {
        const ALbuffer* following = at.buffer->next;
        if (following && following->length > 0 && following->data)
            return {following, 0};
        // With nothing usable to follow, the last frame is interpolated with itself, so it holds
        // its value instead of reading past the data.
        return at;
    }
    return {at.buffer, next};
}

// Moves the cursor from frame old to frame moved; false at the end of the queue.
bool Cursor_Move(const ALsource* source, Cursor& at, int64_t old, int64_t moved)
{
    const ALbuffer* buffer = at.buffer;
    // old decides whether this move crossed the loop end. The modulo handles steps longer than the
    // loop: for 100 to 200, a move from 190 to 350 lands on 100 + 150 % 100 = 150.
    if (Loops(source, buffer) && moved >= buffer->loopEnd && old < buffer->loopEnd) {
        at.frame = buffer->loopStart + (moved - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart);
        return true;
    }
    if (moved < buffer->length) {
        at.frame = moved;
        return true;
    }
    // The overshoot is carried through as many queued buffers as it takes: from a buffer of 1000
    // frames, moved = 1015 leaves 15, a following buffer of 10 leaves 5, so the cursor lands on
    // frame 5 of the third.
    moved -= buffer->length;
    for (buffer = buffer->next; buffer; buffer = buffer->next) {
        if (buffer->data && moved < buffer->length) {
            at = {buffer, moved};
            return true;
        }
        moved -= buffer->length;
    }
    return false;
}

struct Unsigned8 {
    using Type = uint8_t;
    // Unsigned 8-bit audio has its silence at 128: 0 becomes -1, 128 becomes 0 and 255 about
    // 0.992.
    static float Get(const uint8_t* data, int64_t i) { return float(int32_t(data[i]) - 128) * (1.0f / 128.0f); }
};
struct Signed16 {
    using Type = int16_t;
    static float Get(const int16_t* data, int64_t i) { return float(data[i]) * (1.0f / 32768.0f); }
};
struct Float32 {
    using Type = float;
    // Float samples are not scaled or bounded, so they can exceed full scale or be NaN; the
    // limiter and the device conversion deal with that later.
    static float Get(const float* data, int64_t i) { return data[i]; }
};

// Resamples from the source's position into scratch (frames x Channels
// floats); returns the frames produced, fewer when the queue ended. The
// source itself does not move.
template <class Format, int Channels>
int32_t Resample(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                 const ALCdevice_struct* device)
{
    using Sample = typename Format::Type;
    Cursor at = {current, source->position};
    // A position past the data (a buffer changed under it) starts in the buffers after.
    if (at.frame >= current->length && !Cursor_Move(source, at, at.frame, at.frame))
        return 0;
    // The step comes from the starting buffer and stays the same for buffers entered later in the
    // block. Device_AdvanceSources takes its step from the starting buffer too, so both cover the
    // same distance.
    const int64_t step = Source_Step(source, current, device);
    int64_t fraction = source->fraction & kFractionMask;
    for (int32_t i = 0; i < frames;) {
        const ALbuffer* buffer = at.buffer;
        const auto* data = static_cast<const Sample*>(buffer->data);
        const int64_t limit = Loops(source, buffer) && at.frame < buffer->loopEnd ? buffer->loopEnd : buffer->length;
        // The run of output frames whose next frame is simply the one after
        // (inside the buffer, or the loop): k frames while fraction + k x step
        // stays below room. No checks inside it.
        const int64_t room = ((limit - 1 - at.frame) << kFractionBits) - fraction;
        // n is room / step rounded up. With limit 100, frame 97, fraction 8192 and step 16384,
        // room is 2 x 16384 - 8192 = 24576 and n is 2: outputs at 97.5 and 98.5 read no further
        // than frame 99, while 99.5 would need frame 100. A step of 0 never leaves the run, so it
        // fills the rest of the block.
        if (room > 0) {
            int64_t n = step > 0 ? (room + step - 1) / step : frames - i;
            n = std::min<int64_t>(n, frames - i);
            int64_t position = (at.frame << kFractionBits) + fraction;
            float* out = scratch + int64_t(i) * Channels;
            if (step == kFractionOne && fraction == 0) {
                // Pitch 1 at equal rates: t is 0, so each output is its input
                // sample exactly; one straight conversion.
                const Sample* p = data + at.frame * Channels;
                for (int64_t k = 0; k < n * Channels; ++k)
                    out[k] = Format::Get(p, k);
                position += n * step;
            } else {
                for (int64_t k = 0; k < n; ++k) {
                    const Sample* p = data + (position >> kFractionBits) * Channels;
                    // t is how far the output lies from this frame towards the next: a fraction of
                    // 4096 gives 0.25, so 75% of this frame and 25% of the next.
                    const float t = float(position & kFractionMask) * (1.0f / float(kFractionOne));
                    for (int c = 0; c < Channels; ++c)
                        out[c] = Format::Get(p, c) * (1.0f - t) + Format::Get(p, Channels + c) * t;
                    out += Channels;
                    position += step;
                }
            }
            i += int32_t(n);
            // The frame of the last output, one step back. Cursor_Move needs it to tell a loop end
            // crossed by that step from one already behind.
            const int64_t old = (position - step) >> kFractionBits;
            const int64_t moved = position >> kFractionBits;
            fraction = position & kFractionMask;
            // Below the limit no loop or buffer boundary was reached, so the cursor can be set
            // directly. At the end of the queue i already includes this run, so it is the right
            // count to return.
            if (moved < limit)
                at.frame = moved;
            else if (!Cursor_Move(source, at, old, moved))
                return i;
            continue;
        }
        // The last frame before the limit: the next one is across it.
        Cursor next = Cursor_Next(source, at);
        // The next frame may lie in another buffer but is read with the same Format and Channels,
        // so the buffers queued on one source have to share their sample type and channel count.
        const auto* nextData = static_cast<const Sample*>(next.buffer->data);
        const float t = float(fraction) * (1.0f / float(kFractionOne));
        for (int c = 0; c < Channels; ++c) {
            float a = Format::Get(data, at.frame * Channels + c);
            float b = Format::Get(nextData, next.frame * Channels + c);
            scratch[int64_t(i) * Channels + c] = a * (1.0f - t) + b * t;
        }
        ++i;
        // Whole frames are split off and the remainder kept: frame 199 with fraction 8192 and step
        // 16384 gives 24576, so one whole frame on to 200 with 8192 left.
        fraction += step;
        int64_t moved = at.frame + (fraction >> kFractionBits);
        fraction &= kFractionMask;
        if (!Cursor_Move(source, at, at.frame, moved))
            return i;
    }
    return frames;
}

using Resampler = int32_t (*)(float*, int32_t, const ALbuffer*, const ALsource*, const ALCdevice_struct*);

// Null for more than two channels and for sample sizes other than 1, 2 and 4 bytes, though
// BufferBlock_SetFormat knows such formats. Source_MixOne logs these and leaves the source out of
// the block.
Resampler Resampler_For(int32_t channels, int32_t bytes)
{
    if (channels == 1) {
        switch (bytes) {
        case 1: return &Resample_Mono8;
        case 2: return &Resample_Mono16;
        case 4: return &Resample_MonoFloat;
        default: return nullptr;
        }
    }
    if (channels == 2) {
        switch (bytes) {
        case 1: return &Resample_Stereo8;
        case 2: return &Resample_Stereo16;
        case 4: return &Resample_StereoFloat;
        default: return nullptr;
        }
    }
    return nullptr;
}

void Convert_ToDevice(const ALCdevice_struct* device, const float* mix, void* out, int32_t frames, int32_t channels)
{
    size_t count = size_t(frames) * size_t(channels);
    switch (AL_FormatBytesPerSample(device->format)) {
    case 2: {
        auto* samples = static_cast<int16_t*>(out);
        for (size_t i = 0; i < count; ++i) {
            // Scaling by 32768 makes +1.0 land one past the 16-bit maximum, hence the clamp to
            // 32767; -1.0 fits exactly. The cast drops the fraction towards zero.
            float value = mix[i] * 32768.0f;
            // NaN (from a NaN in float data) becomes silence rather than an undefined conversion.
            value = value < -32768.0f ? -32768.0f : value > 32767.0f ? 32767.0f : value == value ? value : 0.0f;
            samples[i] = int16_t(value);
        }
        return;
    }
    case 4:
        std::memcpy(out, mix, count * sizeof(float));
        return;
    default:
        return;  // other widths receive nothing
    }
}

// The source's bus when the manager still owns it; else the main bus.
MixBus* Source_Bus(BusManager* buses, ALsource* source)
{
    // The fallback is written back to the source, so a bus the manager no longer owns is not
    // looked up again in the next block. Device_MixSources has already made sure that there is a
    // main bus.
    MixBus* bus = source->bus ? buses->Owned(source->bus) : nullptr;
    if (!bus) {
        bus = buses->MainBus();
        source->bus = bus;
    }
    return bus;
}

// Adds one source to its target: find the starting frame, compute gains and pitch, resample into
// work1, then mix with ramps from the last block's gains to the new ones. The caller holds the bus
// and context locks. The source's position is read but not moved.
void Source_MixOne(ALCdevice_struct* device, BusManager* buses, ALsource* source, int32_t frames,
                   int32_t deviceChannels, bool spatialise, ALCcontext* context)
{
    ALbuffer* buffer = source->buffer;
    if (!buffer || !buffer->data || buffer->length <= 0)
        return;
    // The device with mask 1 mixes through the buses; other devices collect their sources straight
    // in work2.
    AudioBuffer& target = device->deviceMask == 1 ? Source_Bus(buses, source)->buffer : buses->work2;
    float* out = target.Data();
    if (!out || target.Frames() < frames || target.Channels() != deviceChannels)
        return;

    int32_t first = 0;
    source->framesToAdvance = 0;
    int64_t lastMix = Device_LastMixTime();
    // A source at its very beginning can start partway into the block. Times are in nanoseconds: 5
    // ms after the last mix at 48000 Hz is frame 240, so in a block of 512 the first 240 frames
    // get nothing from it. Before the first mix there is no reference time, so it starts at frame
    // 0.
    if (source->position == 0 && lastMix != 0) {
        double start = double(source->startTime - lastMix) / 1e9 * double(buffer->frequency);
        if (start >= 1.0 && start < double(frames)) {
            first = int32_t(start);
            // Tells Device_AdvanceSources how far this source really played, 272 of 512 frames in
            // that case. The 0 set above means the whole block.
            source->framesToAdvance = frames - first;
        }
    }
    const int32_t mixed = frames - first;
    out += int64_t(first) * deviceChannels;

    const bool fresh = source->freshGains;
    // On a source's first mix the stored gains are replaced by the current ones and the ramp
    // length below is 0, so it starts at full level instead of sliding from stale gains.
    if (fresh) {
        source->gain = source->targetGain;
        Source_CalcParams(source, context, device, source->targetGain, source->stored, spatialise);
        source->freshGains = false;
    }
    MixParams params;
    Source_CalcParams(source, context, device, source->targetGain, params, spatialise);

    const int32_t channels = AL_FormatChannels(buffer->format);
    const int32_t bytes = AL_FormatBytesPerSample(buffer->format);
    Resampler resample = Resampler_For(channels, bytes);
    if (!resample) {
        ZRAL_Log(ZRAL_LOG_ERROR, "no mixing function for %d source channels %d source bytes\n", channels, bytes);
        return;
    }
    float* scratch = buses->work1.Data();
    if (!scratch || buses->work1.Frames() < mixed || buses->work1.Channels() < channels)
        return;
    // Has to be set before resampling, because Source_Step reads it from the source. The later
    // advance reads the same value and so covers the distance that was mixed.
    source->pitchFactor = params.pitchFactor;
    int32_t produced = resample(scratch, mixed, buffer, source, device);
    // Without spatialising the ramp starts at its own target, which makes it flat.
    const float* start = spatialise ? source->stored.gains : params.gains;
    float stored[9];
    std::memcpy(stored, start, sizeof stored);
    // The ramp length is the block's share, not the frames produced: when the queue runs out early
    // the slope stays the same and the ramp is simply cut off.
    Source_MixRamped(device, channels, scratch, deviceChannels, out, stored, params.gains, fresh ? 0 : mixed,
                     std::min(mixed, produced));
    // The next block starts from these gains even if the ramp was cut short; the local copy that
    // Source_MixRamped updated is dropped.
    source->stored = params;
    // Set only after the ramp to the target gain was mixed. Device_AdvanceSources relies on this:
    // a stopping source is released once its gain is 0, after its fade has been heard.
    source->gain = source->targetGain;
}

}  // namespace

// ---- Resamplers ----

#define QF_RESAMPLER(name, format, channels)                                                                  \
    int32_t name(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,              \
                 const ALCdevice_struct* device)                                                               \
    {                                                                                                          \
        return Resample<format, channels>(scratch, frames, current, source, device);                          \
    }
QF_RESAMPLER(Resample_Mono8, Unsigned8, 1)
QF_RESAMPLER(Resample_Mono16, Signed16, 1)
QF_RESAMPLER(Resample_MonoFloat, Float32, 1)
QF_RESAMPLER(Resample_Stereo8, Unsigned8, 2)
QF_RESAMPLER(Resample_Stereo16, Signed16, 2)
QF_RESAMPLER(Resample_StereoFloat, Float32, 2)
#undef QF_RESAMPLER

// ---- Parameters ----

int32_t Panning_Index(float forward, float right)
{
    // Maps a horizontal direction to one of 512 panning rows without trigonometry: ahead is 0,
    // right 128, behind 256, left 384. Equal parts forward and right give 64; behind and right 256
    // - 64 = 192; forward and left 512 - 64 = 448. A zero vector counts as ahead.
    float sum = std::fabs(forward) + std::fabs(right);
    int32_t k = sum > 0.0f ? int32_t(128.0f * std::fabs(right) / sum + 0.5f) : 0;
    if (forward < 0.0f)
        k = 256 - k;
    if (right < 0.0f)
        k = 512 - k;
    // A tiny step to the left of straight ahead gives 512 - 0 = 512, which wraps to row 0.
    return ((k % 512) + 512) % 512;
}

// Computes one source's channel gains and pitch factor into out. The source itself is only read,
// so the caller decides when the result becomes its stored state.
void Source_CalcParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                       float gain, MixParams& out, bool spatialise)
{
    Vec3 position = V(source->position3), velocity = V(source->velocity), direction = V(source->direction);
    Vec3 listenerVelocity = {0, 0, 0};
    // A relative source is already in listener space and listenerVelocity stays zero for it, so
    // its doppler comes from its own velocity alone.
    if (!source->relative) {
        // The axes are normalised so that only direction counts. With forward (0, 0, -1) and up
        // (0, 1, 0) the cross product gives right = (1, 0, 0), and a source 5 ahead gets z = -5:
        // ahead is negative z.
        Vec3 at = Vector_Normalize(V(context->listenerForward));
        Vec3 up = Vector_Normalize(V(context->listenerUp));
        Vec3 right = Vector_Normalize(Cross(at, up));
        position = ToListener(position - V(context->listenerPosition), right, up, at);
        velocity = ToListener(velocity, right, up, at);
        direction = ToListener(direction, right, up, at);
        listenerVelocity = ToListener(V(context->listenerVelocity), right, up, at);
    }
    direction = Vector_Normalize(direction);

    const float R = source->referenceDistance, M = source->maxDistance, f = source->rolloffFactor;
    const float d = Length(position);
    const float attenuation = Attenuation(source->distanceModel, d, R, M, f);

    // Two normalised parallel vectors can give a dot just past 1: clamped, so
    // a source pointing at the listener gets 1 and never NaN.
    const Vec3 toListener = Vector_Normalize(-position);
    const float cosine = std::clamp(Dot(toListener, direction), -1.0f, 1.0f);
    const float angle = float(std::acos(double(cosine)) * kRadToDeg);
    const float inner = source->coneInnerAngle, outer = source->coneOuterAngle, outerGain = source->coneOuterGain;
    float cone = 1.0f;
    // Between the two angles the gain falls linearly: inner 60, outer 120 and outer gain 0.2 give
    // 1 - 0.8 x 30 / 60 = 0.6 at 90 degrees. Equal angles skip the division.
    if (angle > outer)
        cone = outerGain;
    else if (angle >= inner)
        cone = outer > inner ? 1.0f + (outerGain - 1.0f) * (angle - inner) / (outer - inner) : 1.0f;

    // The minimum gain is a floor under distance and cone only. The listener gain multiplies
    // afterwards, so a listener gain of 0 silences every source.
    const float G = std::max(source->minGain, gain * attenuation * cone) * context->listenerGain;
    const int32_t channels = device ? std::clamp(device->channels, 1, 9) : 2;
    // All entries are cleared, not just the device's channels, because the whole array is later
    // copied as the start of a ramp.
    for (float& g : out.gains)
        g = 0.0f;
    // Unpanned sources keep distance, cone and listener gain but get the same level on each
    // channel and no doppler.
    if (source->unpanned) {
        out.pitchFactor = 1.0f;
        for (int32_t i = 0; i < channels; ++i)
            out.gains[i] = G;
        return;
    }

    float pitch = 1.0f;
    const float D = source->dopplerFactor * context->dopplerFactor;
    if (D != 0.0f) {
        const float S = context->speedOfSound * context->dopplerVelocity;
        // L is the speed at which S - v * D becomes zero. Speeds at or beyond it are pulled one
        // unit back: with S = 343, D = 1 and an approach at 400, vs becomes 342, the denominator
        // 1, and a still listener gives 343, capped to 256.
        const float L = S / D;
        // Only the motion along the line to the listener matters. A positive vs is an approach and
        // raises the pitch: S = 343, D = 1, vs = 34.3 gives 343 / 308.7, about 1.11.
        float vs = Dot(velocity, toListener), vl = Dot(listenerVelocity, toListener);
        auto limit = [L](float v) { return v >= L ? L - 1.0f : v <= -L ? 1.0f - L : v; };
        vs = limit(vs);
        vl = limit(vl);
        float factor = (S - vl * D) / (S - vs * D);
        // An infinite factor becomes the cap, a NaN or non-positive one 0, which makes Source_Step
        // stand still.
        pitch = std::isfinite(factor) && factor > 0.0f ? std::min(factor, kMaxPitchFactor)
                : factor > 0.0f                         ? kMaxPitchFactor
                                                        : 0.0f;
    }
    out.pitchFactor = pitch;

    float forward = -position.z, right = position.x;
    // Dividing by at least the reference distance makes the direction weaken as a source comes
    // closer than R, so it fades into all speakers instead of jumping sides when it passes the
    // listener.
    const float m = std::max(R, d);
    if (m > 0.0f) {
        forward /= m;
        right /= m;
    }
    const float h = std::sqrt(forward * forward + right * right);
    const int32_t row = Panning_Index(forward, right);
    // The undirected share. A source straight overhead has h = 0 and gives each speaker 1 /
    // sqrt(channels), so the squares sum to 1; level with the listener and beyond R, h is 1 and
    // the spread vanishes.
    const float spread = (1.0f - h) / std::sqrt(float(channels));
    for (int32_t i = 0; i < channels; ++i) {
        // Output channels are translated to speaker ids through the device's order. The LFE
        // channel and ids outside the panning table get the plain gain without direction.
        int32_t speaker = device ? device->channelOrder[i] : i;
        if (speaker == SPEAKER_ID_LFE || !spatialise || !device || speaker < 0 || speaker > 8)
            out.gains[i] = G;
        else
            out.gains[i] = (h * device->panning[row][speaker] + spread) * G;
    }
}

float Source_ChannelGain(const ALCdevice_struct* device, int32_t sourceChannels, int32_t deviceChannels,
                         int32_t sourceChannel, int32_t outputChannel)
{
    // A mono source needs no channel mapping: its distribution is already in the per-output gains.
    if (sourceChannels == 1)
        return 1.0f;
    if (outputChannel < 0 || outputChannel >= 9)
        return 0.0f;
    int32_t speaker = device->channelOrder[outputChannel];
    bool left = sourceChannel == 0;
    int32_t front = left ? SPEAKER_ID_FRONT_LEFT : SPEAKER_ID_FRONT_RIGHT;
    int32_t back = left ? SPEAKER_ID_BACK_LEFT : SPEAKER_ID_BACK_RIGHT;
    int32_t side = left ? SPEAKER_ID_SIDE_LEFT : SPEAKER_ID_SIDE_RIGHT;
    switch (deviceChannels) {
    case 1:
        return 0.707f;
    case 2:
        return speaker == front ? 1.0f : 0.0f;
    case 4:
        return speaker == front || speaker == back ? 1.0f : 0.0f;
    case 6:
    case 7:
    case 8:
        // For 6 to 8 channels each side of a stereo source fills its own front and back speakers,
        // and both share the centre at 0.707. Outputs not named here, the LFE among them, get
        // nothing from it.
        if (speaker == front || speaker == back)
            return 1.0f;
        if (speaker == SPEAKER_ID_FRONT_CENTER)
            return 0.707f;
        if (deviceChannels == 7 && speaker == SPEAKER_ID_BACK_CENTER)
            return 0.707f;
        if (deviceChannels == 8 && speaker == side)
            return 0.5f;
        return 0.0f;
    default:
        return 0.0f;
    }
}

// Each source channel ramps on its own from stored to new: writing the
// finished ramp back into stored before the next source channel (so that
// channel starts at the new gain) would make every channel after the first
// jump instead of ramp where two source channels share an output.
void Source_MixRamped(const ALCdevice_struct* device, int32_t sourceChannels, const float* input,
                      int32_t deviceChannels, float* output, float* stored, const float* gains, int32_t ramp,
                      int32_t frames)
{
    if (frames <= 0)
        return;
    // Starts as a copy, so outputs that receive nothing or do not ramp keep their stored gain.
    float ending[9];
    std::memcpy(ending, stored, sizeof ending);
    // Stereo into stereo, channel to channel (the common case): both
    // channels in one pass.
    if (sourceChannels == 2 && deviceChannels == 2 && Source_ChannelGain(device, 2, 2, 0, 1) == 0.0f &&
        Source_ChannelGain(device, 2, 2, 1, 0) == 0.0f) {
        // Reached only when neither source channel feeds the other output. A device with left and
        // right swapped goes through the general loop below.
        const float a0 = Source_ChannelGain(device, 2, 2, 0, 0), a1 = Source_ChannelGain(device, 2, 2, 1, 1);
        float g0 = a0 * stored[0], g1 = a1 * stored[1];
        const float d0 = ramp >= 1 ? (a0 * gains[0] - g0) / float(ramp) : 0.0f;
        const float d1 = ramp >= 1 ? (a1 * gains[1] - g1) / float(ramp) : 0.0f;
        int32_t f = 0;
        if (std::fabs(d0) > kRampEpsilon || std::fabs(d1) > kRampEpsilon) {
            // A short input ends the ramp partway: from 0.2 to 0.8 over 480 frames the step is
            // 0.00125, so after 240 frames the gain is 0.5, and that is what gets stored.
            const int32_t ramped = std::min(ramp, frames);
            for (; f < ramped; ++f) {
                output[2 * f] += g0 * input[2 * f];
                output[2 * f + 1] += g1 * input[2 * f + 1];
                g0 += d0;
                g1 += d1;
            }
            // A completed ramp is set to its exact target, removing the rounding that the repeated
            // additions gathered.
            if (ramped == ramp) {
                g0 = a0 * gains[0];
                g1 = a1 * gains[1];
            }
            // Stored gains exclude the channel factor, so it is divided out again; a factor of 0
            // leaves the stored value alone.
            if (a0 != 0.0f)
                stored[0] = g0 / a0;
            if (a1 != 0.0f)
                stored[1] = g1 / a1;
        }
        for (; f < frames; ++f) {
            output[2 * f] += g0 * input[2 * f];
            output[2 * f + 1] += g1 * input[2 * f + 1];
        }
        return;
    }
    // Each pair of source channel and output is a separate pass that adds to the output, so
    // earlier sources and channels are kept.
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < deviceChannels; ++k) {
            const float a = Source_ChannelGain(device, sourceChannels, deviceChannels, j, k);
            if (a == 0.0f)
                continue;  // adds nothing
            float start = a * stored[k];
            const float delta = ramp >= 1 ? (a * gains[k] - start) / float(ramp) : 0.0f;
            const float* in = input + j;
            float* out = output + k;
            int32_t f = 0;
            if (std::fabs(delta) > kRampEpsilon) {
                const int32_t ramped = std::min(ramp, frames);
                for (; f < ramped; ++f) {
                    out[int64_t(f) * deviceChannels] += start * in[int64_t(f) * sourceChannels];
                    start += delta;
                }
                if (ramped == ramp)
                    start = a * gains[k];
                ending[k] = start / a;
            }
            for (; f < frames; ++f)
                out[int64_t(f) * deviceChannels] += start * in[int64_t(f) * sourceChannels];
        }
    }
    std::memcpy(stored, ending, sizeof ending);
}

// ---- The block ----

void Device_MixSources(ALCdevice_struct* device, void* out, int32_t frames, bool spatialise)
{
    ALCcontext* context = ALCcontext_Current();
    BusManager* buses = BusManager_Get();
    if (!context || !buses || !buses->MainBus() || frames <= 0)
        return;
    const int32_t deviceChannels = std::clamp(device->channels, 1, 9);
    // The bus lock is taken before the context lock and held for the whole block; the context lock
    // is let go before the buses are summed. Code that needs both has to take them in this order
    // or risk a deadlock.
    ZRAL_Hold busHold(buses->Lock());
    {
        // BufferNewData takes this lock again while it is held here, so it has to be one the same
        // thread can re-enter.
        ZRAL_Hold hold(context->lock);
        // Runs before the playing set is walked, so a starved source whose data has arrived can
        // resume within this block.
        for (ALsource* source : context->sources) {
            if (source->state != AL_INITIAL && source->state != AL_STOPPED)
                BufferNewData(context, source);
        }
        // work1 is the resampling scratch and has to hold the widest source; Source_MixOne skips a
        // source that does not fit.
        int32_t sourceChannels = 1;
        for (const ALsource* source : context->playing) {
            if ((source->listenerMask & device->deviceMask) && source->buffer)
                sourceChannels = std::max(sourceChannels, AL_FormatChannels(source->buffer->format));
        }
        buses->Resize(std::clamp(sourceChannels, 1, 8), deviceChannels, frames);
        for (ALsource* source : context->playing) {
            if (source->listenerMask & device->deviceMask)
                Source_MixOne(device, buses, source, frames, deviceChannels, spatialise, context);
        }
    }
    AudioBuffer* result = &buses->work2;
    if (device->deviceMask == 1) {
        // The sources are done with work1 as scratch, so it is reshaped to the device's channels
        // and receives the sum of the buses.
        buses->work1.Resize(deviceChannels, frames);
        buses->Process(buses->work1.Data(), deviceChannels, frames);
        result = &buses->work1;
    }
    const bool whole = result->Data() && result->Frames() >= frames && result->Channels() == deviceChannels;
    // The sum of many loud voices goes past full scale: limited before the
    // tap sees it and before any format conversion.
    if (whole)
        OutputLimiter_Process(device->limiter, result->Data(), frames, deviceChannels, device->frequency);
    if (device->deviceMask == 1)
        AudioEngine_PublishDebugBlock(buses->work1);
    if (whole)
        Convert_ToDevice(device, result->Data(), out, frames, deviceChannels);
    // Only the device with mask 1 drives the clock. The time is set after mixing, so sources in
    // this block measured their start against the previous mix, and the next block measures
    // against this one.
    if (device->deviceMask == 1) {
        int64_t now = Device_ClockNow();
        Device_SetLastMixTime(now);
        Device_MarkMixEnd(now, frames, device->frequency);
    }
}

void Device_AdvanceSources(ALCcontext* context, int32_t frames)
{
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALCdevice_struct* device = ALCcontext_GetDevice(context);
    // The stop routine only leaves the playing set, so walking the list is safe.
    for (ALsource* source : context->sources) {
        if (source->state != AL_PLAYING || !source->buffer)
            continue;
        ALbuffer* buffer = source->buffer;
        // The shorter count for a late start is used once and cleared, so the next block advances
        // in full unless the mixer sets it again.
        const int64_t n = source->framesToAdvance > 0 ? source->framesToAdvance : frames;
        source->framesToAdvance = 0;
        // Same arithmetic as the mixing: 512 frames at step 8192 with fraction 8192 give 4202496,
        // which is 256 whole frames and 8192 left over.
        const int64_t v = n * Source_Step(source, buffer, device) + (source->fraction & kFractionMask);
        int64_t advance = v >> kFractionBits;
        int64_t position = int64_t(source->position) + advance;
        source->fraction = int32_t(v & kFractionMask);
        bool stopped = false;
        for (;;) {
            // position - advance is where the source stood before, so only a crossing wraps. The
            // wrapped position is below loopEnd, so the next pass leaves the loop through the
            // length check.
            if (Loops(source, buffer) && position >= buffer->loopEnd && position - advance < buffer->loopEnd) {
                position = (position - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart) + buffer->loopStart;
                continue;
            }
            if (position < buffer->length)
                break;
            // Only streaming sources go on to queued buffers; others end with their buffer.
            if (source->sourceType != AL_STREAMING) {
                ALCcontext_ReleaseSource(context, source);
                stopped = true;
                break;
            }
            position -= buffer->length;
            ALbuffer* next = buffer->next;
            if (!next) {
                BufferQueue* queue = source->bufferQueue;
                // Out of buffers, a stream either has ended and is released, or its decoder is
                // behind. Then it starves until BufferNewData finds new data and resumes it.
                if (!queue || (queue->Flags() & BUFFER_QUEUE_END_OF_STREAM)) {
                    ALCcontext_ReleaseSource(context, source);
                    stopped = true;
                } else {
                    ++source->buffersProcessed;
                    Source_Unqueue(context, source);
                    Source_Starve(context, source);
                }
                break;
            }
            source->buffer = next;
            ++source->buffersProcessed;
            Source_Unqueue(context, source);
            buffer = next;
            advance = position;  // a new buffer: any loop end ahead is crossed from its start
        }
        // A released source keeps the position it had. The clamp brings the 64-bit result into the
        // field's 32 bits.
        if (!stopped)
            source->position = int32_t(std::clamp<int64_t>(position, 0, INT32_MAX));
    }
    // Stopping sources are kept until their fade to zero has been mixed, which Source_MixOne
    // signals by setting gain to the target.
    for (ALsource* source : context->sources) {
        if (source->state == AL_SOURCE_STOPPING && source->gain == 0.0f)
            ALCcontext_ReleaseSource(context, source);
    }
    if (!context->stoppedNames.empty())
        EndOfPlayback_ScheduleSources(context->stoppedNames);
}
