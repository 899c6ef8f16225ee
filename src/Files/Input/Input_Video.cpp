// The video player: opening through the media stand-in, reading frames
// against the play clock, feeding the sound to a play queue, and the
// script-side calls. See Input_Video.h for the states.
#include "Files/Input/Input_Video.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"
#include "Shim/MediaFoundation/MediaFoundation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kAudioQueueFormatS16 = 4;  // buffer_s16
constexpr int32_t kSurfaceFormatRgba8 = 6;
constexpr double kAudioPriority = 100.0;
// Limits the samples, of sound and picture together, that one ReadFrame call may take from the
// reader.
constexpr int32_t kMaxSamplesPerRead = 512;

// One player and one sound queue serve the whole program. The player outlives a closed video and
// is used again by the next open, whereas the queue is deleted at each close.
VideoPlayer* s_player = nullptr;
VideoAudioQueue* s_audio = nullptr;
// Loading is tried once; a failure sticks until Video_Reset puts this back to not tried.
int32_t s_library = VIDEO_LIBRARY_NOT_TRIED;
HMODULE s_mfplat = nullptr, s_mfreadwrite = nullptr;

// The drawing side of video_draw.
struct VideoTarget {
    int32_t surface = -1;
    int32_t buffer = -1;
    int32_t width = -1, height = -1;
};
VideoTarget s_target;

void Fail(const char* message, HRESULT hr) { g_OutputConsole.Output("%s Error: %.2X.\n", message, uint32_t(hr)); }

// Clearing the pointer makes a second call harmless, which the shared clean-up paths in Open and
// Release rely on.
template <class T>
void SafeRelease(T** object)
{
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

// The event carries a new ds_map whose "type" entry names what happened, such as "video_start".
void PostEvent(const char* type)
{
    const int32_t map = CreateDsMap(1, "type", 0.0, type);
    Async_PostEvent(map, VIDEO_EVENT_KIND);
}

// The buffers are made up front and their data pointers remembered. QueueAudio compares them later
// to notice a buffer that was freed or moved in the meantime.
VideoAudioQueue* CreateAudioQueue()
{
    auto* queue = new VideoAudioQueue();
    for (int32_t i = 0; i < VIDEO_AUDIO_BUFFERS; ++i) {
        queue->buffers[i] = Buffer_Create(VIDEO_AUDIO_BUFFER_BYTES, BUFFER_FIXED, 1);
        IBuffer* b = Buffer_Get(queue->buffers[i]);
        queue->data[i] = b ? b->data : nullptr;
    }
    return queue;
}

// Takes things down from user to used: the voice plays the queue and the queue refers to the
// buffers, so the buffers go last.
void DeleteAudioQueue()
{
    if (!s_audio)
        return;
    if (s_audio->voice >= 0)
        Audio_SoundStop(s_audio->voice);
    if (s_audio->playQueue >= 0)
        Audio_QueueFree(s_audio->playQueue);
    for (int32_t id : s_audio->buffers)
        if (id >= 0)
            Buffer_Free(id);
    delete s_audio;
    s_audio = nullptr;
}

bool VoicePlaying(const VideoAudioQueue* queue) { return queue->voice >= 0 && Audio_SoundIsPlaying(queue->voice); }

// The volume is stored even when nothing plays, because QueueAudio gives it to the next voice it
// starts.
void ApplyVolume(double volume)
{
    if (!s_audio)
        return;
    s_audio->volume = volume;
    if (VoicePlaying(s_audio))
        Audio_SoundSetGain(s_audio->voice, volume, 0);
}

void FreeTarget()
{
    if (s_target.surface >= 0)
        GR_Surface_Free(s_target.surface, false);
    if (s_target.buffer >= 0)
        Buffer_Free(s_target.buffer);
    s_target = VideoTarget();
}

// A surface of the size without a depth buffer and a fixed buffer of its
// pixels; false (nothing kept) when either cannot be had.
bool MakeTarget(int32_t width, int32_t height)
{
    // The old target goes first, so a refused size leaves no target at all.
    FreeTarget();
    // Computed in 64 bits because the buffer size is passed as int32_t: 1920 x 1080 needs 8294400
    // bytes, while a size such as 40000 x 40000 exceeds the limit and is refused.
    const int64_t bytes = int64_t(width) * height * 4;
    if (width <= 0 || height <= 0 || bytes > 0x7FFFFFFF)
        return false;
    // The depth setting is global, so it is switched off for this one surface and put back at
    // once.
    const bool depth = GR_Surface_GetDepthEnabled();
    GR_Surface_SetDepthEnabled(false);
    const int32_t surface = GR_Surface_Create(width, height, -1, kSurfaceFormatRgba8);
    GR_Surface_SetDepthEnabled(depth);
    const int32_t buffer = Buffer_Create(int32_t(bytes), BUFFER_FIXED, 1);
    // Stored before the check, so that FreeTarget can later free whichever half was made.
    s_target = {surface, buffer, width, height};
    return surface >= 0 && Buffer_Get(buffer);
}

bool LoadLibraries()
{
    s_mfplat = MFShim_LoadLibrary("mfplat.dll");
    if (!s_mfplat) {
        g_OutputConsole.Output("Unable to load mfplat.dll, disabling video playback\n");
        // The decoding libraries behind it, when they are what failed.
        if (*MFShim_LoadFailure())
            g_OutputConsole.Output("%s\n", MFShim_LoadFailure());
        return false;
    }
    s_mfreadwrite = MFShim_LoadLibrary("mfreadwrite.dll");
    if (!s_mfreadwrite) {
        // Both libraries are held or neither, so the first is given back when the second fails.
        MFShim_FreeLibrary(s_mfplat);
        s_mfplat = nullptr;
        g_OutputConsole.Output("Unable to load mfreadwrite.dll, disabling video playback\n");
        return false;
    }
    return true;
}

}  // namespace

// ---- The player ----

VideoPlayer::~VideoPlayer() { Release(); }

// The kept sample and the reader are let go before the source they came from is shut down. Media
// Foundation wants an explicit Shutdown on a source besides the Release. Runs from the destructor,
// from Open and at the end of a video, and does nothing when all is already released.
void VideoPlayer::Release()
{
    SafeRelease(&m_kept);
    SafeRelease(&reader);
    if (m_source) {
        m_source->Shutdown();
        SafeRelease(&m_source);
    }
}

// Returns 0 once the video is playing, otherwise the HRESULT of the step that failed, with
// everything released again. The order matters: the reader needs the source, the output types need
// the reader, and the stream indices are gathered last for ReadFrame.
int32_t VideoPlayer::Open(const char16_t* path)
{
    Release();
    HRESULT hr = S_OK;
    // The source, the reader's attributes and the reader.
    {
        IMFSourceResolver* resolver = nullptr;
        IUnknown* object = nullptr;
        IMFAttributes* attributes = nullptr;
        // Serves as both message and flag: once it is set the later steps are skipped and control
        // falls through to a single clean-up.
        const char* failed = nullptr;
        MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
        if (FAILED(hr = MFCreateSourceResolver(&resolver)))
            failed = "MFCreateSourceResolver failed.";
        else if (FAILED(hr = resolver->CreateObjectFromURL(path, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object)))
            failed = "Failed to create media source resolver for file.";
        else if (type != MF_OBJECT_MEDIASOURCE || !object) {
            failed = "Failed to create media file source.";
            hr = E_NOINTERFACE;
        } else {
            // The reference moves to m_source; clearing object keeps the clean-up below from
            // releasing it a second time.
            m_source = static_cast<IMFMediaSource*>(object);
            object = nullptr;
        }
        if (!failed && FAILED(hr = MFCreateAttributes(&attributes, 10)))
            failed = "Failed to create attributes object for video reader.";
        else if (!failed && FAILED(hr = attributes->SetUINT32(MF_SOURCE_READER_ENABLE_HARDWARE_TRANSFORMS, 1)))
            failed = "Failed to set hardware transforms attribute type for reader config.";
        else if (!failed && FAILED(hr = attributes->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1)))
            failed = "Failed to set enable advanced video processing attribute type for reader config.";
        // The device manager stands for the decoders' use of the device;
        // without a device (headless) the reader decodes without one.
        if (!failed && GR_D3D_Device) {
            UINT token = 0;
            IMFDXGIDeviceManager* manager = nullptr;
            if (FAILED(hr = MFCreateDXGIDeviceManager(&token, &manager)))
                failed = "MFCreateDXGIDeviceManager Failed ";
            else if (FAILED(hr = manager->ResetDevice(GR_D3D_Device, token)))
                failed = "MFCreateDXGIDeviceManager Failed to reset device";
            else if (FAILED(hr = attributes->SetUnknown(MF_SOURCE_READER_D3D_MANAGER, manager)))
                failed = "Failed to set D3D Manager for Video";
            // The attributes hold their own reference to the manager, so the local one can go.
            SafeRelease(&manager);
        }
        if (!failed && FAILED(hr = MFCreateSourceReaderFromMediaSource(m_source, attributes, &reader)))
            failed = "Error creating media source reader.";
        SafeRelease(&attributes);
        SafeRelease(&object);
        SafeRelease(&resolver);
        if (failed) {
            Fail(failed, hr);
            Fail("Failed to get file video source.", hr);
            Release();
            return hr;
        }
    }

    // The first video stream's frame size: width high, height low.
    IMFMediaType* current = nullptr;
    // Asked before an output type is set, so the frame size comes from the file's own format.
    if (FAILED(hr = reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &current))) {
        Fail("Error retrieving current media type from first video stream.", hr);
        Release();
        return hr;
    }
    UINT64 frameSize = 0, frameRate = 0;
    if (FAILED(hr = current->GetUINT64(MF_MT_FRAME_SIZE, &frameSize))) {
        Fail("Unable to retrieve frame size from video", hr);
        SafeRelease(&current);
        Release();
        return hr;
    }
    // A 1920 x 1080 video has 0x0000078000000438 here: 0x780 is 1920 and 0x438 is 1080.
    width = int32_t(frameSize >> 32);
    height = int32_t(frameSize & 0xFFFFFFFFu);

    // Video out as RGB32.
    {
        IMFMediaType* out = nullptr;
        const char* failed = nullptr;
        // RGB32 gives four bytes a pixel, which Video_ConvertBgrxToRgba later reorders. The size
        // and rate are copied from the file's type, so the reader changes only the pixel format.
        if (FAILED(hr = MFCreateMediaType(&out)))
            failed = "Failed to create video output media type.";
        else if (FAILED(hr = out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)))
            failed = "Failed to set video output media major type.";
        else if (FAILED(hr = out->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)))
            failed = "Failed to set video sub-type attribute on media type.";
        else if (FAILED(hr = out->SetUINT64(MF_MT_FRAME_SIZE, frameSize)))
            failed = "Failed to copy video frame size attribute to media type.";
        else if (FAILED(hr = current->GetUINT64(MF_MT_FRAME_RATE, &frameRate)) ||
                 FAILED(hr = out->SetUINT64(MF_MT_FRAME_RATE, frameRate)))
            failed = "Failed to copy video frame rate attribute to media type.";
        else if (FAILED(hr = reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, out)))
            failed = "Failed to set output media type on source reader.";
        SafeRelease(&out);
        SafeRelease(&current);
        if (failed) {
            Fail(failed, hr);
            Release();
            return hr;
        }
    }

    // Audio out as PCM, when there is audio.
    IMFMediaType* nativeAudio = nullptr;
    // A failure here just means that the file has no sound, so the video opens without any. Once a
    // stream is found, failing to set PCM output ends the open.
    if (SUCCEEDED(reader->GetNativeMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, &nativeAudio))) {
        SafeRelease(&nativeAudio);
        IMFMediaType* out = nullptr;
        const char* failed = nullptr;
        if (FAILED(hr = MFCreateMediaType(&out)))
            failed = "Failed to create video output media type.";
        else if (FAILED(hr = out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)))
            failed = "Failed to set audio output media major type.";
        else if (FAILED(hr = out->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)))
            failed = "Failed to set audio sub-type attribute on media type.";
        else if (FAILED(hr = reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, out)))
            failed = "Failed to set output media type on source reader.";
        SafeRelease(&out);
        if (failed) {
            Fail(failed, hr);
            Release();
            return hr;
        }
        IMFMediaType* result = nullptr;
        WAVEFORMATEX* wave = nullptr;
        UINT32 size = 0;
        if (FAILED(hr = reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &result)) ||
            FAILED(hr = MFCreateWaveFormatExFromMFMediaType(result, &wave, &size, 0))) {
            Fail("Failed to get audio media type", hr);
        } else {
            // Kept for QueueAudio, which takes the sample rate and the channel count from it when
            // it creates the play queue.
            audioFormat = {wave->wFormatTag,  wave->nChannels,      wave->nSamplesPerSec, wave->nAvgBytesPerSec,
                           wave->nBlockAlign, wave->wBitsPerSample, wave->cbSize};
        }
        MFShim_FreeMemory(wave);
        SafeRelease(&result);
    }

    SetState(VIDEO_PREPARING);
    // The player may have shown another file before, so the values below are cleared first; a
    // query that then fails leaves 0 or -1 and not the old file's value.
    duration = 0;
    characteristics = 0;
    IMFPresentationDescriptor* descriptor = nullptr;
    if (SUCCEEDED(m_source->CreatePresentationDescriptor(&descriptor))) {
        UINT64 d = 0;
        if (SUCCEEDED(descriptor->GetUINT64(MF_PD_DURATION, &d)))
            duration = int64_t(d);
        SafeRelease(&descriptor);
    }
    DWORD flags = 0;
    if (SUCCEEDED(m_source->GetCharacteristics(&flags)))
        characteristics = flags;
    audioStream = videoStream = -1;
    // Zero means not known yet; ReadFrame asks for it at the first video sample.
    stride = 0;

    // The streams by their native types; the first of each kind is the
    // one the reader delivers.
    for (DWORD i = 0;; ++i) {
        IMFMediaType* native = nullptr;
        // The reader fails for an index past its last stream, which ends the loop. The indices
        // found are what ReadFrame compares with the stream of each sample.
        if (FAILED(reader->GetNativeMediaType(i, 0, &native)))
            break;
        GUID major = GUID_NULL;
        native->GetMajorType(&major);
        SafeRelease(&native);
        if (major == MFMediaType_Audio && audioStream < 0) {
            audioStream = int32_t(i);
            // The queue is made here, but its play queue and voice wait for the first sound
            // sample.
            if (!s_audio)
                s_audio = CreateAudioQueue();
        } else if (major == MFMediaType_Video && videoStream < 0) {
            videoStream = int32_t(i);
        }
    }

    PostEvent("video_start");
    // The clock and lastSampleEnd both count 100 ns units from the start of the file. Equal at
    // zero, they make the first ReadFrame read at once.
    clock = 0;
    lastSampleEnd = 0;
    sampleSeen = false;
    SetState(VIDEO_PLAYING);
    return 0;
}

void VideoPlayer::ReadStride()
{
    IMFMediaType* type = nullptr;
    if (!reader || FAILED(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type)))
        return;
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &value))) {
        // The attribute is a signed number stored as UINT32, negative for bottom-up images. Only
        // its size is kept: -7680 becomes 7680 for a picture 1920 wide.
        stride = std::abs(int32_t(value));
    } else {
        GUID subtype = GUID_NULL;
        LONG computed = 0;
        // Without the attribute the stride is computed from the format code, which is the first
        // field of the subtype GUID, and the width. If that fails too, stride keeps its old value.
        if (SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) &&
            SUCCEEDED(MFGetStrideForBitmapInfoHeader(subtype.Data1, DWORD(width), &computed))) {
            stride = std::abs(int32_t(computed));
            type->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(computed));
        }
    }
    SafeRelease(&type);
}

// Copies one sample into the next buffer of the ring and queues it for playing. The caller must
// have checked that s_audio exists.
void VideoPlayer::QueueAudio(IMFSample* sample)
{
    VideoAudioQueue* q = s_audio;
    if (q->playQueue >= 0) {
        // Counted afresh from the play queue, since buffers come free as they are played. With
        // none free the sample is dropped, so a buffer still waiting is not overwritten.
        q->free = VIDEO_AUDIO_BUFFERS - Audio_QueueGetNumBuffers(q->playQueue);
        if (q->free <= 0)
            return;  // dropped
    } else {
        const int32_t channels = audioFormat.channels == 1 ? 0 : 1;  // audio_mono, audio_stereo
        q->playQueue = Audio_QueueCreate(kAudioQueueFormatS16, int32_t(audioFormat.samplesPerSecond), channels, 0);
        if (q->playQueue < 0)
            return;
    }
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)))
        return;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    IBuffer* target = Buffer_Get(q->buffers[q->next]);
    // If the buffer is gone or its memory has moved, the sample is skipped and the ring does not
    // advance.
    if (target && q->data[q->next] == target->data && SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
        // A sample longer than one buffer is cut to the buffer's size.
        const uint32_t n = std::min<uint32_t>(length, VIDEO_AUDIO_BUFFER_BYTES);
        if (n > 0) {
            std::memcpy(target->data, bytes, n);
            target->usedSize = n;
            Audio_QueueBuffer(q->playQueue, q->buffers[q->next], 0, int32_t(n));
            q->next = (q->next + 1) % VIDEO_AUDIO_BUFFERS;
            --q->free;
        }
        buffer->Unlock();
    }
    SafeRelease(&buffer);
    // Started only after the data is queued, so the voice has something to play. The same test
    // starts a new voice when the old one has stopped, for instance after the queue ran dry.
    if (!VoicePlaying(q)) {
        AudioPlaySoundParams params;
        Audio_InitPlaySoundParams(&params);
        params.sound = q->playQueue;
        params.priority = kAudioPriority;
        params.gain = q->volume;
        q->voice = Audio_SoundPlay(&params);
    }
}

// Reads samples until a picture covers the play clock, passing sound to the queue on the way, then
// converts that picture into pixels. VIDEO_FRAME_SAME leaves pixels untouched, so the caller can
// go on showing its surface.
VideoFrameResult VideoPlayer::ReadFrame(uint8_t* pixels, int32_t frameWidth, int32_t frameHeight)
{
    if (!reader)
        return VIDEO_FRAME_FAILED;
    // The picture already shown is still due. One that starts at 400000 and lasts 400000 ends at
    // 800000, so at clock 500000 nothing is read.
    if (State() == VIDEO_PAUSED || clock < lastSampleEnd)
        return VIDEO_FRAME_SAME;
    // A file may hold any amount of sound between two pictures (or after the
    // last): one call reads a bounded number of samples, the rest wait for
    // the next frame, so a hostile file cannot stall a frame.
    for (int32_t reads = 0; reads < kMaxSamplesPerRead; ++reads) {
        DWORD actual = 0, flags = 0;
        LONGLONG timestamp = 0;
        IMFSample* sample = nullptr;
        // Taking any stream keeps sound and picture in the order the reader delivers them; actual
        // tells which stream the sample belongs to.
        if (FAILED(reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &actual, &flags, &timestamp, &sample)))
            break;
        bool last = false;
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
            if (loop) {
                // Looping rewinds the reader and both times together; with the old clock, the
                // pictures from the start would all count as late.
                if (HRESULT hr = reader->SetCurrentPosition(GUID_NULL_TIME_FORMAT, 0); FAILED(hr))
                    Fail("Failed to reset source reader position.", hr);
                clock = 0;
                lastSampleEnd = 0;
            } else {
                // Only marks the end. The clean-up is left to Update, because this method still
                // uses the reader and the kept sample.
                SetState(VIDEO_CLOSING);
                last = true;
            }
        }
        if (flags & MF_SOURCE_READERF_NEWSTREAM)
            g_OutputConsole.Output("New stream detected in VideoPlayer index:%d\n", int32_t(actual));
        if (flags & MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED)
            g_OutputConsole.Output("Native type changed in VideoPlayer index:%d\n", int32_t(actual));
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            g_OutputConsole.Output("Current type changed in VideoPlayer index:%d\n", int32_t(actual));
            ReadStride();
        }
        // The reader may succeed without a sample, as at the end of a stream; the picture kept so
        // far is then used.
        if (!sample)
            break;
        sampleSeen = true;
        bool stop = last;
        if (int32_t(actual) == videoStream) {
            if (stride == 0)
                ReadStride();
            LONGLONG sampleDuration = 0;
            // A picture without a duration is dropped, as there would be no time at which to
            // replace it.
            if (SUCCEEDED(sample->GetSampleDuration(&sampleDuration)) && sampleDuration > 0) {
                LONGLONG time = 0;
                sample->GetSampleTime(&time);
                lastSampleEnd = time + sampleDuration;
                SafeRelease(&m_kept);
                // The reference moves to m_kept, and clearing sample keeps the release below from
                // touching it.
                m_kept = sample;
                sample = nullptr;
                // Late pictures are passed over. With the clock at 1000000 and pictures of 400000
                // each, the one ending at 800000 is replaced by the one ending at 1200000, where
                // reading stops.
                stop = stop || clock < lastSampleEnd;
            }
        } else if (int32_t(actual) == audioStream && s_audio) {
            QueueAudio(sample);
        }
        SafeRelease(&sample);
        if (stop)
            break;
    }
    // No picture has arrived yet, for instance when the reads so far brought only sound.
    if (!m_kept)
        return VIDEO_FRAME_SAME;
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(m_kept->ConvertToContiguousBuffer(&buffer)))
        return VIDEO_FRAME_FAILED;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    VideoFrameResult result = VIDEO_FRAME_FAILED;
    if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
        // Rows must hold the width and the data every row.
        if (stride >= int64_t(frameWidth) * 4 && int64_t(length) >= int64_t(frameHeight) * stride && frameWidth > 0 &&
            frameHeight > 0) {
            Video_ConvertBgrxToRgba(bytes, stride, pixels, frameWidth, frameHeight);
            result = VIDEO_FRAME_NEW;
        }
        buffer->Unlock();
    }
    SafeRelease(&buffer);
    return result;
}

void VideoPlayer::Seek(double milliseconds)
{
    if (reader && (characteristics & MFMEDIASOURCE_CAN_SEEK)) {
        // The reader takes a signed count of 100 ns: a time that is not a
        // number, is negative or does not fit is a failed seek, not a cast.
        const double ticks = milliseconds * 10000.0;
        // Written as a negated range because a NaN fails both comparisons. The upper bound is 2 to
        // the power 63, the first double too large for the cast.
        if (!(ticks >= 0.0 && ticks < 9223372036854775808.0)) {
            Fail("Error seeking video", E_INVALIDARG);
            return;
        }
        const LONGLONG position = LONGLONG(ticks);
        if (HRESULT hr = reader->SetCurrentPosition(GUID_NULL_TIME_FORMAT, position); FAILED(hr))
            Fail("Error seeking video", hr);
    } else {
        g_OutputConsole.Output("Error seeking video (No capability)\n");
    }
}

void VideoPlayer::Update()
{
    if (volume != appliedVolume)
        ApplyVolume(volume);
    // The clock waits for the first sample, so a slow start of the decoder does not skip pictures.
    // The factor 10 turns microseconds into 100 ns units: 16667 becomes 166670.
    if (State() == VIDEO_PLAYING && sampleSeen)
        clock += g_FrameTiming.deltaTime * 10;
    // Both a script's close and the end of the file arrive here, so sound and reader are released
    // in one place. The player object stays, ready for the next open.
    if (State() == VIDEO_CLOSING) {
        SetState(VIDEO_CLOSED);
        DeleteAudioQueue();
        Release();
        PostEvent("video_end");
    }
}

void Video_ConvertBgrxToRgba(const uint8_t* source, int32_t stride, uint8_t* destination, int32_t width,
                             int32_t height)
{
    // Whole pixels as little-endian words: 0xXXRRGGBB becomes 0xFFBBGGRR.
    // Sixteen at a time in the compiler's vector type (four SSE2 or NEON
    // registers), so a 1080p frame costs about what copying it does.
    using Words = uint32_t __attribute__((vector_size(64)));
    const Words alpha = Words{} + 0xFF000000u, green = Words{} + 0x0000FF00u, redBlue = Words{} + 0x00FF00FFu;
    for (int32_t y = 0; y < height; ++y) {
        // Source rows are stride bytes apart and may carry padding, while destination rows are
        // packed at width * 4.
        const uint8_t* row = source + int64_t(y) * stride;
        uint8_t* out = destination + int64_t(y) * width * 4;
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            Words p;
            // Copied through memcpy because the rows need not be aligned for the vector type.
            std::memcpy(&p, row + x * 4, sizeof p);
            const Words t = p & redBlue;  // red and blue trade halves
            // For the pixel 0x00112233 t is 0x00110033; its shifts give 0x00330000 and 0x00000011,
            // and with green and alpha the result is 0xFF332211.
            const Words q = alpha | (p & green) | (t << 16) | (t >> 16);
            std::memcpy(out + x * 4, &q, sizeof q);
        }
        // Handles the pixels left after the blocks of sixteen: a width of 854 leaves 6.
        for (; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            const uint32_t q = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            std::memcpy(out + x * 4, &q, 4);
        }
    }
}

// ---- The script side ----

void Video_Open(const char* path)
{
    if (s_library == VIDEO_LIBRARY_NOT_TRIED) {
        bool loaded = false;
        // An exception while loading counts as a failed load, so video is disabled and the game
        // runs on.
        try {
            loaded = LoadLibraries();
        } catch (...) {
            g_OutputConsole.Output("Exception thrown attempting to load video playback dlls\n");
        }
        s_library = loaded ? VIDEO_LIBRARY_LOADED : VIDEO_LIBRARY_UNAVAILABLE;
    }
    if (s_library != VIDEO_LIBRARY_LOADED)
        return;
    if (!s_player) {
        // Started along with a new player only; the matching MFShutdown is in the failure path
        // below and in Video_Reset. Reusing a closed player must not start it again.
        MFStartup(MF_VERSION, MFSTARTUP_FULL);
        s_player = new VideoPlayer();
    } else if (s_player->State() != VIDEO_CLOSED) {
        g_OutputConsole.Output("Please close video player before attempting to play a new one\n");
        return;
    }
    if (!path)
        path = "";
    char found[LOADSAVE_MAX_NAME];
    const char* name = path;
    // The bundle is searched before the save area. A name found in neither is passed on unchanged,
    // which lets a URL through to the source resolver.
    if (LoadSave_BundleFileExists(path) && LoadSave_BundleFileName(found, sizeof found, path) == 0) {
        name = found;
    } else if (LoadSave_SaveFileExists(path) && LoadSave_SaveFileName(found, sizeof found, path) == 0) {
        name = found;
    } else {
        g_DebugOutputConsole.Output(
            "Unable to find file in bundle or save area, passing to video open as-is (%s)\n", path);
    }
    // A value that differs from the starting volume of 1, so that Update hands that volume to the
    // sound queue.
    s_player->appliedVolume = -1.0;
    s_player->volume = 1.0;
    char16_t* wide = Utf8_ToUtf16Alloc(name);
    const int32_t failed = s_player->Open(wide);
    MEM_FREE(wide);
    if (failed != 0) {
        g_OutputConsole.Output("Video player being freed\n");
        // Open has already released its Media Foundation objects when it fails, so shutting down
        // before the delete leaves the destructor nothing to do.
        MFShutdown();
        delete s_player;
        s_player = nullptr;
    }
}

void Video_Close()
{
    // Takes effect at the next Update, which frees the sound and posts "video_end". Until then
    // another open is refused.
    if (s_player && s_player->State() != VIDEO_CLOSED)
        s_player->SetState(VIDEO_CLOSING);
}

void Video_Draw(int32_t* status, int32_t* surface)
{
    const bool closed = !s_player || s_player->State() == VIDEO_CLOSED;
    // While paused the last picture stays up without a read; a surface that no longer exists gives
    // -1.
    if (s_player && s_player->State() == VIDEO_PAUSED) {
        *status = 0;
        *surface = GR_Surface_Exists(s_target.surface) ? s_target.surface : -1;
        return;
    }
    // The target outlives the video until the first draw after it closed.
    if (closed) {
        FreeTarget();
        *status = -1;
        *surface = -1;
        return;
    }
    // A surface freed by the script is made again.
    if (s_target.surface < 0 || !GR_Surface_Exists(s_target.surface) || !Buffer_Get(s_target.buffer))
        MakeTarget(1, 1);
    // The 1 x 1 target is a placeholder. Its size differs from that of a normal video, so this
    // test builds the real one, also after the script freed the surface.
    if (s_player->width > 0 && s_player->height > 0 &&
        (s_player->width != s_target.width || s_player->height != s_target.height))
        MakeTarget(s_player->width, s_player->height);
    IBuffer* buffer = Buffer_Get(s_target.buffer);
    const int64_t bytes = int64_t(s_target.width) * s_target.height * 4;
    // The size is checked again at each draw, since ReadFrame writes a full picture into the
    // buffer without knowing how large it is.
    const VideoFrameResult read = buffer && int64_t(buffer->size) >= bytes
                                      ? s_player->ReadFrame(buffer->data, s_target.width, s_target.height)
                                      : VIDEO_FRAME_FAILED;
    if (read == VIDEO_FRAME_FAILED) {
        *status = -1;
        *surface = -1;
        return;
    }
    // Only a new picture is uploaded; for VIDEO_FRAME_SAME the surface still holds the last one.
    if (read == VIDEO_FRAME_NEW)
        buffer->SetSurface(s_target.surface, 0);
    *status = 0;
    *surface = s_target.surface;
}

void Video_Pause()
{
    // Limited to a playing video, so that a pause cannot cancel a close already under way.
    if (s_player && s_player->State() == VIDEO_PLAYING)
        s_player->SetState(VIDEO_PAUSED);
}

void Video_Resume()
{
    if (s_player && s_player->State() == VIDEO_PAUSED)
        s_player->SetState(VIDEO_PLAYING);
}

void Video_SeekTo(double milliseconds)
{
    if (s_player)
        s_player->Seek(milliseconds);
}

void Video_EnableLoop(bool loop)
{
    if (s_player)
        s_player->loop = loop;
}

bool Video_IsLooping() { return s_player && s_player->loop; }

// Whole milliseconds from 100 ns units: 1234567 gives 123, as the integer division drops the rest.
double Video_GetDuration() { return s_player ? double(s_player->duration / 10000) : 0.0; }

// The end time of the last picture read, not the running clock, so it moves in steps of one
// picture.
double Video_GetPosition() { return s_player ? double(s_player->lastSampleEnd / 10000) : 0.0; }

int32_t Video_GetStatus()
{
    if (!s_player)
        return 0;
    switch (s_player->State()) {
    case VIDEO_PREPARING:
        return 1;
    case VIDEO_PLAYING:
        return 2;
    case VIDEO_PAUSED:
        return 3;
    // A video that is closing already reports 0, although its resources are held until the next
    // Update.
    case VIDEO_CREATED:
    case VIDEO_CLOSING:
    case VIDEO_CLOSED:
        return 0;
    }
    return 0;
}

double Video_GetVolume()
{
    if (!s_player || !s_audio)
        return 1.0;
    // A silent moment, such as before the first sound sample is queued, reads as 0 whatever volume
    // was set.
    return VoicePlaying(s_audio) ? s_audio->volume : 0.0;
}

void Video_SetVolume(double volume)
{
    if (!s_player || volume == s_player->appliedVolume)
        return;
    // Kept on the player too, so that a sound queue made later receives it through Update.
    s_player->volume = volume;
    ApplyVolume(volume);
}

void Video_Update()
{
    CallLog_Record("Video_Update");
    if (s_player)
        s_player->Update();
}

VideoPlayer* Video_GetPlayer() { return s_player; }
VideoAudioQueue* Video_GetAudioQueue() { return s_audio; }
int32_t Video_GetLibraryState() { return s_library; }

void Video_Reset()
{
    // Undoes everything in dependency order: sound and target, then the player while Media
    // Foundation still runs, then its shutdown, and the libraries last. A later Video_Open loads
    // them again.
    DeleteAudioQueue();
    FreeTarget();
    if (s_player) {
        delete s_player;
        s_player = nullptr;
        MFShutdown();
    }
    if (s_mfreadwrite)
        MFShim_FreeLibrary(s_mfreadwrite);
    if (s_mfplat)
        MFShim_FreeLibrary(s_mfplat);
    s_mfplat = s_mfreadwrite = nullptr;
    s_library = VIDEO_LIBRARY_NOT_TRIED;
}
