// Windows-shaped media decoding for video playback: the subset of Media
// Foundation's platform and source-reader API that a player reading one
// local file needs, with Windows names and HRESULTs. Objects are plain
// reference-counted C++ objects on the device shim's IUnknown (no COM
// runtime); attribute keys and subtypes are GUIDs of our own (subtypes keep
// the Windows form {format-0000-0010-8000-00AA00389B71}, so a subtype's
// Data1 is its format code).
//
// What the reader yields:
// - video: RGB32 frames (bytes blue, green, red, ignored; rows width x 4
//   bytes, top row first) of the stream's frame size, whatever size the
//   decoded pictures have;
// - audio: PCM, 16-bit signed, interleaved, mono when the stream is mono,
//   else stereo, at the stream's rate held to 8 to 48 kHz; each sample at
//   most MF_AUDIO_SAMPLE_MAX_BYTES bytes, a whole number of frames;
// - times and durations in 100-ns units from the start of the file.
// Only streams that were given an output type are read; reading is only
// offered for MF_SOURCE_READER_ANY_STREAM. Once the file has ended, every
// read reports the end (flag MF_SOURCE_READERF_ENDOFSTREAM, no sample)
// until a seek.
//
// Back ends (one ordered table, MediaFoundation.cpp): ffmpeg/ decodes with
// libavformat and libavcodec; null/ decodes nothing, so the two libraries
// are missing there. QF_MEDIAFOUNDATION forces one by name.
//
// The file is outside input: only the "file" protocol is opened (a name such
// as "http://..." or "concat:..." fails to open), and streams whose frame
// size is not 1 to 16384 on each side are not offered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shim/D3D11/D3D11.h"

using UINT32 = uint32_t;
using UINT64 = uint64_t;
using LONGLONG = int64_t;
using HMODULE = void*;

constexpr HRESULT MF_E_INVALIDREQUEST = HRESULT(0xC00D36B2u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = HRESULT(0xC00D36B3u);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = HRESULT(0xC00D36B4u);
constexpr HRESULT MF_E_NOT_INITIALIZED = HRESULT(0xC00D36B6u);
constexpr HRESULT MF_E_NO_MORE_TYPES = HRESULT(0xC00D36B9u);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = HRESULT(0xC00D36C4u);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = HRESULT(0xC00D36E6u);
constexpr HRESULT MF_E_SHUTDOWN = HRESULT(0xC00D3E85u);
constexpr HRESULT MF_E_SOURCERESOLVER_FAILED = HRESULT(0xC00D36EEu);
constexpr HRESULT MF_E_NOT_SEEKABLE = HRESULT(0xC00D36F8u);
constexpr HRESULT MF_E_DECODE_FAILED = HRESULT(0xC00D36CBu);

constexpr ULONG MF_VERSION = 0x00020070;
constexpr DWORD MFSTARTUP_FULL = 0;

constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFCu;
constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFDu;
constexpr DWORD MF_SOURCE_READER_ANY_STREAM = 0xFFFFFFFEu;

// ReadSample's stream flags.
constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr DWORD MF_SOURCE_READERF_NEWSTREAM = 0x4;
constexpr DWORD MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED = 0x10;
constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
constexpr DWORD MF_SOURCE_READERF_STREAMTICK = 0x100;

// IMFMediaSource::GetCharacteristics.
constexpr DWORD MFMEDIASOURCE_IS_LIVE = 0x1;
constexpr DWORD MFMEDIASOURCE_CAN_SEEK = 0x2;
constexpr DWORD MFMEDIASOURCE_CAN_PAUSE = 0x4;

constexpr DWORD MF_RESOLUTION_MEDIASOURCE = 0x1;
enum MF_OBJECT_TYPE : int32_t { MF_OBJECT_MEDIASOURCE = 0, MF_OBJECT_BYTESTREAM = 1, MF_OBJECT_INVALID = 2 };

// At most this many bytes of PCM in one audio sample.
constexpr uint32_t MF_AUDIO_SAMPLE_MAX_BYTES = 4096;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using REFGUID = const GUID&;
constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Attribute keys (ours) and types.
constexpr GUID MakeShimMFKey(uint32_t n) { return {0x51F0A000u + n, 0x4D46, 0x5348, {0x49, 0x4D, 0, 0, 0, 0, 0, 0}}; }
constexpr GUID MF_MT_MAJOR_TYPE = MakeShimMFKey(1);
constexpr GUID MF_MT_SUBTYPE = MakeShimMFKey(2);
constexpr GUID MF_MT_FRAME_SIZE = MakeShimMFKey(3);   // UINT64: width << 32 | height
constexpr GUID MF_MT_FRAME_RATE = MakeShimMFKey(4);   // UINT64: numerator << 32 | denominator
constexpr GUID MF_MT_DEFAULT_STRIDE = MakeShimMFKey(5);  // UINT32 holding a signed stride
constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = MakeShimMFKey(6);
constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = MakeShimMFKey(7);
constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = MakeShimMFKey(8);
constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = MakeShimMFKey(9);
constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = MakeShimMFKey(10);
constexpr GUID MF_PD_DURATION = MakeShimMFKey(11);  // UINT64, 100-ns units
constexpr GUID MF_SOURCE_READER_ENABLE_HARDWARE_TRANSFORMS = MakeShimMFKey(12);
constexpr GUID MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING = MakeShimMFKey(13);
constexpr GUID MF_SOURCE_READER_D3D_MANAGER = MakeShimMFKey(14);
constexpr GUID MFMediaType_Video = MakeShimMFKey(20);
constexpr GUID MFMediaType_Audio = MakeShimMFKey(21);
constexpr GUID MFMediaType_Other = MakeShimMFKey(22);
// The time format of SetCurrentPosition: 100-ns units.
constexpr GUID GUID_NULL_TIME_FORMAT = GUID_NULL;

constexpr GUID MakeShimMFSubtype(uint32_t format) { return {format, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}; }
constexpr uint32_t MF_FORMAT_RGB32 = 22;  // X8R8G8B8
constexpr uint32_t MF_FORMAT_ARGB32 = 21;
constexpr uint32_t MF_FORMAT_RGB24 = 20;
constexpr uint32_t MF_FORMAT_PCM = 1;
constexpr GUID MFVideoFormat_RGB32 = MakeShimMFSubtype(MF_FORMAT_RGB32);
constexpr GUID MFVideoFormat_ARGB32 = MakeShimMFSubtype(MF_FORMAT_ARGB32);
constexpr GUID MFVideoFormat_RGB24 = MakeShimMFSubtype(MF_FORMAT_RGB24);
constexpr GUID MFAudioFormat_PCM = MakeShimMFSubtype(MF_FORMAT_PCM);

constexpr WORD WAVE_FORMAT_PCM = 1;
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes after this header
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the Windows layout");

// ---- Libraries ----
// The decoding libraries by their Windows names ("mfplat.dll",
// "mfreadwrite.dll"): a handle when the chosen back end decodes and its
// own libraries load (FFmpeg's are opened here, at the first video), else
// null.
HMODULE MFShim_LoadLibrary(const char* name);
void MFShim_FreeLibrary(HMODULE module);
// Not Win32: why the calling thread's last MFShim_LoadLibrary of a known
// name gave null although the back end decodes ("" otherwise), e.g.
// "libavcodec.so.59: cannot open shared object file: ...".
const char* MFShim_LoadFailure();
// Not Win32: the ffmpeg back end opens each of FFmpeg's libraries by the
// soname the build linked against; tests name one soname to open in place
// of every one of them (null: the build's again), taking effect at the
// next load.
void MFShim_SetFfmpegLibrary(const char* soname);

// ---- Interfaces ----
struct IMFAttributes : IUnknown {
    virtual HRESULT GetUINT32(REFGUID key, UINT32* value) = 0;
    virtual HRESULT GetUINT64(REFGUID key, UINT64* value) = 0;
    virtual HRESULT GetGUID(REFGUID key, GUID* value) = 0;
    // Referenced; the caller releases it.
    virtual HRESULT GetUnknown(REFGUID key, IUnknown** value) = 0;
    virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
    virtual HRESULT SetUINT64(REFGUID key, UINT64 value) = 0;
    virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
    virtual HRESULT SetUnknown(REFGUID key, IUnknown* value) = 0;
    virtual HRESULT GetCount(UINT32* count) = 0;
    virtual HRESULT CopyAllItems(IMFAttributes* destination) = 0;
};

struct IMFMediaType : IMFAttributes {
    virtual HRESULT GetMajorType(GUID* major) = 0;
};

struct IMFPresentationDescriptor : IMFAttributes {};

struct IMFMediaBuffer : IUnknown {
    // Lends the bytes until Unlock.
    virtual HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(DWORD* length) = 0;
};

struct IMFSample : IUnknown {
    virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT GetSampleDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetTotalLength(DWORD* length) = 0;
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
};

struct IMFMediaSource : IUnknown {
    virtual HRESULT GetCharacteristics(DWORD* characteristics) = 0;
    virtual HRESULT CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) = 0;
    virtual HRESULT Shutdown() = 0;
};

struct IMFSourceResolver : IUnknown {
    // Only MF_RESOLUTION_MEDIASOURCE; the object is an IMFMediaSource.
    virtual HRESULT CreateObjectFromURL(LPCWSTR url, DWORD flags, void* properties, MF_OBJECT_TYPE* type,
                                        IUnknown** object) = 0;
};

struct IMFDXGIDeviceManager : IUnknown {
    // The stand-in decodes on the processor: the device is only kept.
    virtual HRESULT ResetDevice(IUnknown* device, UINT token) = 0;
};

struct IMFSourceReader : IUnknown {
    virtual HRESULT GetNativeMediaType(DWORD stream, DWORD typeIndex, IMFMediaType** type) = 0;
    virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
    // Video streams take MFVideoFormat_RGB32, audio streams MFAudioFormat_PCM.
    virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
    // Only MF_SOURCE_READER_ANY_STREAM and flags 0. The sample is null at the
    // end and for a stream event.
    virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                               LONGLONG* timestamp, IMFSample** sample) = 0;
    // Time format GUID_NULL: 100-ns units.
    virtual HRESULT SetCurrentPosition(REFGUID timeFormat, LONGLONG position) = 0;
};

// ---- Entry points ----
HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateSourceResolver(IMFSourceResolver** resolver);
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** manager);
HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes* attributes,
                                            IMFSourceReader** reader);
// The format from CoTaskMemAlloc-style memory: free it with MFShim_FreeMemory.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32 flags);
void MFShim_FreeMemory(void* block);
// Bytes per row of a picture of that format and width; E_INVALIDARG for a
// format without a fixed size.
HRESULT MFGetStrideForBitmapInfoHeader(DWORD format, DWORD width, LONG* stride);

// Back end choice: "ffmpeg", then "null" (always last). False for an
// unknown name.
bool MFShim_SelectBackend(const char* name);
const char* MFShim_BackendName();
// Media Foundation start-ups not yet shut down (tests).
int32_t MFShim_StartupCount();
