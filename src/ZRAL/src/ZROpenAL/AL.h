// The library's OpenAL-style source and buffer interface: sources and
// buffers named by integers, parameters by OpenAL 1.1 enum values (plus the
// library's own, marked below), errors held as a last error. Every call
// works on the current context under its lock; a source or buffer is found
// by a linear search of the context's list. Names that are in no list are
// ignored unless a call says otherwise.
#pragma once

#include <cstdint>

constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_SOURCE_RELATIVE = 0x0202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_LOOP_START_OFFSET = 0x1018;   // library: seconds, the current buffer's loop start
constexpr int32_t AL_LOOP_END_OFFSET = 0x1019;     // library: seconds, the current buffer's loop end
constexpr int32_t AL_SOURCE_STARVED = 0x101A;      // library state: waiting for data
constexpr int32_t AL_SOURCE_STOPPING = 0x101B;     // library state: fading out before it stops
constexpr int32_t AL_SOURCE_SAVED_STATE = 0x101C;  // library: the state a starved source returns to
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_STATIC = 0x1028;
constexpr int32_t AL_STREAMING = 0x1029;
constexpr int32_t AL_UNDETERMINED = 0x1030;
constexpr int32_t AL_SOURCE_BUS = 0x102A;            // library: the source's mix bus
constexpr int32_t AL_SOURCE_BUFFER_QUEUE = 0x102B;   // library: the source's decoded-block queue
constexpr int32_t AL_SOURCE_SYNC_MASTER = 0x102C;    // library: the source whose timing this one follows
constexpr int32_t AL_BUFFER_NOTIFICATIONS = 0x102D;  // library: record the names of processed buffers
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;        // per source
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;        // per source
constexpr int32_t AL_SOURCE_UNPANNED = 0xE000;       // library: every output channel the same gain

constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
constexpr int32_t AL_INVALID_OPERATION = 0xA004;
constexpr int32_t AL_OUT_OF_MEMORY = 0xA005;

constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_FADE = 0xD007;   // library
constexpr int32_t AL_EXPONENT_DISTANCE_FADE = 0xD008;  // library

constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE = 0x10013;

// 1, 2, 4 or 8; 0 for a format the layer does not know.
int32_t AL_FormatBytesPerSample(int32_t format);
// 1, 2, 4, 6, 7 or 8; 0 for a format the layer does not know.
int32_t AL_FormatChannels(int32_t format);

// The calling thread's last AL error, cleared by the read.
int32_t AL_TakeError();
// Stores the error in the current context and as the calling thread's last error.
void AL_SetError(int32_t error);
const char* AL_GetErrorName(int32_t code);

class BufferQueue;
struct BufferBlock;

// ---- Sources ----
void zralGenSources(int32_t count, int32_t* names);
void zralDeleteSources(int32_t count, const int32_t* names);
void zralSourcePlay(int32_t name);
void zralSourcePlayv(int32_t count, const int32_t* names);
void zralSourcePause(int32_t name);
void zralSourcePausev(int32_t count, const int32_t* names);
void zralSourceStop(int32_t name);
void zralSourceStopv(int32_t count, const int32_t* names);
// stopped: true when the source was released at once, false when it fades
// (or was left alone).
void zralSourceFadeStop(int32_t name, bool* stopped);
void zralSourceFadeStopv(int32_t count, const int32_t* names, bool* stopped);
void zralSourceInvalidate(int32_t name);
void zralSourceQueueBuffers(int32_t name, int32_t count, const int32_t* buffers);
void zralSourcef(int32_t name, int32_t parameter, float value);
void zralSourcei(int32_t name, int32_t parameter, int32_t value);
void zralSource3f(int32_t name, int32_t parameter, float x, float y, float z);
void zralSourced(int32_t name, int32_t parameter, double seconds);
void zralSourcePtr(int32_t name, int32_t parameter, void* pointer);
void zralSourceListenerMask(int32_t name, uint32_t mask);
void zralGetSourcef(int32_t name, int32_t parameter, float* value);
void zralGetSourcei(int32_t name, int32_t parameter, int32_t* value);
void zralDistanceModel(int32_t model);

// ---- Buffers ----
void zralGenBuffers(int32_t count, int32_t* names);
void zralDeleteBuffers(int32_t count, const int32_t* names);
bool zralIsBuffer(int32_t name);
// The samples are not copied: the caller keeps them alive unless the buffer owns them.
void zralBufferData(int32_t name, int32_t format, const void* data, int64_t bytes, int32_t frequency);
void zralBufferSetName(int32_t name, const char* assetName);
void zralBufferOwnData(int32_t name);
