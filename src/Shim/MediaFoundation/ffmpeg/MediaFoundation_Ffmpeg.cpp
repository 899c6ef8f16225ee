// The decoding back end over libavformat, libavcodec, libswscale and
// libswresample. The file is outside input: only the "file" protocol may
// be opened (the container's own references included), frame sizes are
// checked before anything is sized by them, a packet that does not decode
// is skipped, and pictures of a size other than the stream's are scaled to
// it, so every frame handed on has exactly width x height x 4 bytes.
#include "Shim/MediaFoundation/MediaFoundation_Backend.h"

#include "Shim/Process/Process_Bind.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// ---- The libraries ----
// Opened at the first video rather than linked: a game without video never
// loads FFmpeg and the codec, font and image libraries it brings. Each
// library by the soname the build linked against; the headers of the same
// build give the layouts of the structures read here.

#define QF_AVUTIL_FUNCTIONS(X) \
    X(av_log_set_level)        \
    X(av_frame_alloc)          \
    X(av_frame_free)           \
    X(av_frame_unref)          \
    X(av_dict_set)             \
    X(av_dict_free)            \
    X(av_rescale_q)            \
    X(av_channel_layout_default) \
    X(av_channel_layout_copy)  \
    X(av_channel_layout_uninit)
// Each name in these lists is expanded twice: as a typed slot in FfmpegApi and as a name and
// address entry in the tables Ffmpeg binds. Adding a function takes one line, but it has to stand
// in the list of the library that exports it.
#define QF_AVCODEC_FUNCTIONS(X)    \
    X(avcodec_find_decoder)        \
    X(avcodec_alloc_context3)      \
    X(avcodec_parameters_to_context) \
    X(avcodec_open2)               \
    X(avcodec_free_context)        \
    X(avcodec_send_packet)         \
    X(avcodec_receive_frame)       \
    X(avcodec_flush_buffers)       \
    X(av_packet_alloc)             \
    X(av_packet_free)              \
    X(av_packet_unref)
#define QF_AVFORMAT_FUNCTIONS(X) \
    X(avformat_open_input)       \
    X(avformat_find_stream_info) \
    X(avformat_close_input)      \
    X(av_guess_frame_rate)       \
    X(av_read_frame)             \
    X(av_seek_frame)
#define QF_SWSCALE_FUNCTIONS(X) \
    X(sws_getCachedContext)     \
    X(sws_scale)                \
    X(sws_freeContext)
#define QF_SWRESAMPLE_FUNCTIONS(X) \
    X(swr_alloc_set_opts2)         \
    X(swr_init)                    \
    X(swr_free)                    \
    X(swr_close)                   \
    X(swr_get_out_samples)         \
    X(swr_convert)

// One pointer per listed function, typed with decltype from FFmpeg's own header declaration. Calls
// through the table are therefore type-checked, yet decltype evaluates nothing and leaves no
// symbol for the linker to resolve.
struct FfmpegApi {
#define QF_AV_SLOT(name) decltype(&::name) name = nullptr;
    QF_AVUTIL_FUNCTIONS(QF_AV_SLOT)
    QF_AVCODEC_FUNCTIONS(QF_AV_SLOT)
    QF_AVFORMAT_FUNCTIONS(QF_AV_SLOT)
    QF_SWSCALE_FUNCTIONS(QF_AV_SLOT)
    QF_SWRESAMPLE_FUNCTIONS(QF_AV_SLOT)
#undef QF_AV_SLOT
};

// Guards s_api, s_bound and s_override while the table is being filled or the override changed.
std::mutex s_libraryLock;
FfmpegApi s_api;
bool s_bound = false;
std::string s_override;  // tests: every library by this name instead
// Once bound, decoders read the table without the lock.
std::atomic<const FfmpegApi*> s_ready{nullptr};

// Returns the bound table, or null when a library does not bind. A failure leaves s_bound false,
// so the next call tries all the libraries again.
const FfmpegApi* Ffmpeg(std::string* reason)
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees
    // every slot filled.
    if (const FfmpegApi* api = s_ready.load(std::memory_order_acquire))
        return api;
    std::lock_guard<std::mutex> hold(s_libraryLock);
    // Tested again under the lock, because two threads can both miss the fast path; the second
    // finds the table bound and only publishes it.
    if (!s_bound) {
        // Filled locally and copied to s_api only after the last library has bound, so a failure
        // halfway never leaves a half-filled shared table.
        FfmpegApi api;
#define QF_AV_ENTRY(name) {#name, &api.name},
        const ShimLibraryFunction avutil[] = {QF_AVUTIL_FUNCTIONS(QF_AV_ENTRY)};
        const ShimLibraryFunction avcodec[] = {QF_AVCODEC_FUNCTIONS(QF_AV_ENTRY)};
        const ShimLibraryFunction avformat[] = {QF_AVFORMAT_FUNCTIONS(QF_AV_ENTRY)};
        const ShimLibraryFunction swscale[] = {QF_SWSCALE_FUNCTIONS(QF_AV_ENTRY)};
        const ShimLibraryFunction swresample[] = {QF_SWRESAMPLE_FUNCTIONS(QF_AV_ENTRY)};
#undef QF_AV_ENTRY
        struct Library {
            const char* soname;
            const ShimLibraryFunction* functions;
            size_t count;
        };
        const Library libraries[] = {
            {QF_AVUTIL_SONAME, avutil, std::size(avutil)},
            {QF_AVCODEC_SONAME, avcodec, std::size(avcodec)},
            {QF_AVFORMAT_SONAME, avformat, std::size(avformat)},
            {QF_SWSCALE_SONAME, swscale, std::size(swscale)},
            {QF_SWRESAMPLE_SONAME, swresample, std::size(swresample)},
        };
        for (const Library& l : libraries)
            if (!Shim_BindLibrary(s_override.empty() ? l.soname : s_override.c_str(), l.functions, l.count, reason))
                return nullptr;
        // Called through the local table, as s_api is not filled yet. The level is global to
        // libavutil and keeps FFmpeg's messages about damaged files off the error output.
        api.av_log_set_level(AV_LOG_QUIET);
        s_api = api;
        s_bound = true;
    }
    s_ready.store(&s_api, std::memory_order_release);
    return &s_api;
}

// Bounds the buffer arithmetic below: a row is at most 16384 x 4 = 65536 bytes, which fits an int,
// and a picture at most 1 GiB.
constexpr int32_t kMaxSide = 16384;
// The time base of 100-ns units. A timestamp of 90000 in a 1/90000 base is one second and rescales
// to 10000000.
constexpr AVRational k100ns = {1, 10000000};

// The caller owns the context returned. Null means that there is no decoder for the codec, or that
// allocating or opening it failed; Open then leaves the stream unchosen.
AVCodecContext* OpenDecoder(const FfmpegApi& av, AVStream* stream)
{
    const AVCodec* codec = av.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = av.avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    if (av.avcodec_parameters_to_context(context, stream->codecpar) < 0 || av.avcodec_open2(context, codec, nullptr) < 0) {
        av.avcodec_free_context(&context);
        return nullptr;
    }
    // Packets are sent with their stream's timestamps unscaled, so the decoder is told which unit
    // those are in.
    context->pkt_timebase = stream->time_base;
    return context;
}

// Open comes first, then the Enable calls, then Next and Seek in any order. Next moves packets
// through a decoder and a converter into m_pending and hands samples on from there. All steps
// share one frame, one packet and the queue without a lock, so calls on one decoder must not
// overlap.
class FfmpegDecoder final : public MFDecoder {
public:
    explicit FfmpegDecoder(const FfmpegApi& api) : m_av(api) {}

    // Also cleans up after an Open that stopped halfway: these FFmpeg functions accept null for
    // whatever was never created.
    ~FfmpegDecoder() override
    {
        m_av.sws_freeContext(m_scaler);
        m_av.swr_free(&m_resampler);
        m_av.avcodec_free_context(&m_video);
        m_av.avcodec_free_context(&m_audio);
        m_av.av_frame_free(&m_frame);
        m_av.av_packet_free(&m_packet);
        m_av.avformat_close_input(&m_format);
    }

    HRESULT Open(const char* path)
    {
        m_frame = m_av.av_frame_alloc();
        m_packet = m_av.av_packet_alloc();
        if (!m_frame || !m_packet)
            return E_OUTOFMEMORY;
        AVDictionary* options = nullptr;
        m_av.av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = m_av.avformat_open_input(&m_format, path, nullptr, &options);
        // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
        // whether or not the file opened.
        m_av.av_dict_free(&options);
        if (opened < 0)
            return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        // Some containers carry no full stream parameters in their header; this reads ahead to
        // fill in the sizes, rates and formats tested below.
        if (m_av.avformat_find_stream_info(m_format, nullptr) < 0)
            return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* stream = m_format->streams[i];
            const AVCodecParameters* p = stream->codecpar;
            MFStreamKind kind = MF_STREAM_OTHER;
            // Cover art is stored as a video stream with one picture. Counting it as other keeps a
            // music file from being offered as video.
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                kind = MF_STREAM_VIDEO;
            else if (p->codec_type == AVMEDIA_TYPE_AUDIO)
                kind = MF_STREAM_AUDIO;
            // Added for every stream, chosen or not, so that positions in the list equal the
            // container's stream indices.
            m_info.streams.push_back(kind);
            // The index stays -1 when a stream has an unusable size or no decoder opens, so a
            // later video stream still gets its chance.
            if (kind == MF_STREAM_VIDEO && m_info.videoStream < 0 && p->width >= 1 && p->width <= kMaxSide &&
                p->height >= 1 && p->height <= kMaxSide) {
                if ((m_video = OpenDecoder(m_av, stream))) {
                    m_info.videoStream = int32_t(i);
                    m_info.width = p->width;
                    m_info.height = p->height;
                    AVRational rate = m_av.av_guess_frame_rate(m_format, stream, nullptr);
                    // The numerator is a divisor in PushVideo and must not be zero. At 25/1 a
                    // frame lasts 10000000 x 1 / 25 = 400000 units, or 40 ms.
                    if (rate.num <= 0 || rate.den <= 0)
                        rate = {25, 1};
                    m_info.rateNumerator = uint32_t(rate.num);
                    m_info.rateDenominator = uint32_t(rate.den);
                }
            } else if (kind == MF_STREAM_AUDIO && m_info.audioStream < 0 && p->ch_layout.nb_channels > 0 &&
                       p->sample_rate > 0) {
                if ((m_audio = OpenDecoder(m_av, stream))) {
                    m_info.audioStream = int32_t(i);
                    m_info.channels = p->ch_layout.nb_channels;
                    m_info.rate = p->sample_rate;
                }
            }
        }
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_info.duration = m_av.av_rescale_q(m_format->duration, AV_TIME_BASE_Q, k100ns);
        m_info.canSeek = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
        // Files need not start at zero. FrameTime subtracts this start and Seek adds it back, so
        // callers see times from 0.
        m_start = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
        return S_OK;
    }

    const MFMediaInfo& Info() const override { return m_info; }

    // Only switches the stream on. The scaler is made in PushVideo, where the size and pixel
    // format of the actual picture are known.
    bool EnableVideo() override
    {
        m_videoOn = m_video != nullptr;
        return m_videoOn;
    }

    bool EnableAudio(int32_t channels, int32_t rate) override
    {
        if (!m_audio || (channels != 1 && channels != 2) || rate <= 0)
            return false;
        AVChannelLayout out = {}, in = {};
        m_av.av_channel_layout_default(&out, channels);
        // Some files give only a channel count without speaker positions; the default layout for
        // that count tells the resampler how to mix.
        if (m_audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            m_av.av_channel_layout_default(&in, m_audio->ch_layout.nb_channels);
        else
            m_av.av_channel_layout_copy(&in, &m_audio->ch_layout);
        m_av.swr_free(&m_resampler);
        const bool made = m_av.swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, rate, &in, m_audio->sample_fmt,
                                              m_audio->sample_rate, 0, nullptr) == 0 &&
                          m_av.swr_init(m_resampler) == 0;
        // The resampler has its own copies of both layouts, so these are released on success and
        // failure alike.
        m_av.av_channel_layout_uninit(&in);
        m_av.av_channel_layout_uninit(&out);
        if (!made) {
            m_av.swr_free(&m_resampler);
            return false;
        }
        m_outChannels = channels;
        m_outRate = rate;
        m_audioOn = true;
        return true;
    }

    // A packet can yield no sample, one or several, so packets are read until the queue holds
    // something. The queue is tested before m_drained, which lets the last samples out before the
    // end is reported.
    int32_t Next(MFDecodedSample* out) override
    {
        while (m_pending.empty()) {
            if (m_drained)
                return 0;
            if (m_eof) {
                // The decoders were sent a null packet at the end of the file, so this pass
                // collects the frames they held back, such as pictures waiting for reordering. A
                // stream that is off is skipped inside Receive.
                Receive(m_video, true);
                Receive(m_audio, false);
                m_drained = true;
                continue;
            }
            const int read = m_av.av_read_frame(m_format, m_packet);
            if (read == AVERROR_EOF) {
                m_eof = true;
                // A null packet tells the decoder that no more input follows and makes it release
                // its delayed frames.
                if (m_videoOn)
                    m_av.avcodec_send_packet(m_video, nullptr);
                if (m_audioOn)
                    m_av.avcodec_send_packet(m_audio, nullptr);
                continue;
            }
            if (read < 0)
                return -1;
            if (m_videoOn && m_packet->stream_index == m_info.videoStream) {
                // Receiving until the decoder is empty after each packet keeps it from refusing
                // the next one for want of room.
                if (m_av.avcodec_send_packet(m_video, m_packet) == 0)
                    Receive(m_video, true);
            } else if (m_audioOn && m_packet->stream_index == m_info.audioStream) {
                if (m_av.avcodec_send_packet(m_audio, m_packet) == 0)
                    Receive(m_audio, false);
            }
            // Each packet read holds a reference to its data, so it is dropped here even when its
            // stream is not wanted.
            m_av.av_packet_unref(m_packet);
        }
        *out = std::move(m_pending.front());
        m_pending.pop_front();
        return 1;
    }

    bool Seek(int64_t time) override
    {
        // By the stream that leads (video when there is one), in its own units.
        const int32_t index = m_info.videoStream >= 0 ? m_info.videoStream : m_info.audioStream;
        if (index < 0)
            return false;
        const AVRational base = m_format->streams[index]->time_base;
        // For 2 s (20000000) in a 1/90000 base with a file start of 1.4 s (1400000), the target is
        // 180000 + 126000 = 306000.
        const int64_t target = m_av.av_rescale_q(time, k100ns, base) + m_av.av_rescale_q(m_start, AV_TIME_BASE_Q, base);
        // Backward lands on a key frame at or before the target, since the pictures after it
        // cannot be decoded without it. m_seekTarget then holds back what ends too early.
        if (m_av.av_seek_frame(m_format, index, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // Flushing drops the old reference pictures and also ends draining, so a decoder that
        // reached the end accepts packets again.
        if (m_video)
            m_av.avcodec_flush_buffers(m_video);
        if (m_audio)
            m_av.avcodec_flush_buffers(m_audio);
        if (m_audioOn) {
            // Samples still inside the resampler belong before the seek.
            m_av.swr_close(m_resampler);
            m_av.swr_init(m_resampler);
        }
        m_pending.clear();
        m_eof = m_drained = false;
        m_seekTarget = time;
        return true;
    }

private:
    // With the same start, 306000 gives 306000 - 126000 = 180000, or 20000000 units. Times before
    // the start become 0, and a frame without a timestamp takes the fallback, the end of the
    // previous frame.
    int64_t FrameTime(const AVStream* stream, int64_t pts, int64_t fallback) const
    {
        if (pts == AV_NOPTS_VALUE)
            return fallback;
        const int64_t start = m_av.av_rescale_q(m_start, AV_TIME_BASE_Q, stream->time_base);
        return std::max<int64_t>(0, m_av.av_rescale_q(pts - start, stream->time_base, k100ns));
    }

    // Every frame the decoder has ready, converted onto the pending list.
    void Receive(AVCodecContext* context, bool video)
    {
        if (!context || !(video ? m_videoOn : m_audioOn))
            return;
        // Any non-zero result ends the loop, be it a need for more input, the end of draining or a
        // decode error.
        while (m_av.avcodec_receive_frame(context, m_frame) == 0) {
            if (video)
                PushVideo();
            else
                PushAudio();
            m_av.av_frame_unref(m_frame);
        }
    }

    void PushVideo()
    {
        const AVStream* stream = m_format->streams[m_info.videoStream];
        const int32_t w = m_info.width, h = m_info.height;
        // A stream can change its picture size midway, so each frame is checked, not just the size
        // Open saw.
        if (m_frame->width <= 0 || m_frame->height <= 0 || m_frame->width > kMaxSide || m_frame->height > kMaxSide)
            return;
        const AVPixelFormat format = AVPixelFormat(m_frame->format);
        // Pictures already in BGRX (or BGRA, alpha unread) of the right size
        // are copied row by row; everything else goes through the scaler.
        const bool copy = (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA) && m_frame->width == w &&
                          m_frame->height == h && m_frame->linesize[0] >= w * 4;
        if (!copy) {
            // Returns the same scaler while size and format stay the same; otherwise it frees the
            // old one and makes another. The result must replace m_scaler even when null, as the
            // old pointer is then dead.
            m_scaler = m_av.sws_getCachedContext(m_scaler, m_frame->width, m_frame->height, format, w, h, AV_PIX_FMT_BGR0,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_scaler)
                return;
        }
        MFDecodedSample sample;
        sample.stream = m_info.videoStream;
        sample.bytes = m_pool->Take(size_t(w) * size_t(h) * 4);
        sample.pool = m_pool;
        if (copy) {
            // Source rows may be padded beyond w x 4 bytes while the output is packed, so one copy
            // of the whole picture would skew it.
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(sample.bytes.data() + size_t(y) * size_t(w) * 4,
                            m_frame->data[0] + ptrdiff_t(y) * m_frame->linesize[0], size_t(w) * 4);
        } else {
            uint8_t* planes[4] = {sample.bytes.data(), nullptr, nullptr, nullptr};
            int strides[4] = {w * 4, 0, 0, 0};
            if (m_av.sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides) != h)
                return;
        }
        int64_t duration = m_frame->pkt_duration > 0 ? m_av.av_rescale_q(m_frame->pkt_duration, stream->time_base, k100ns) : 0;
        // Without a duration of its own a frame lasts one period of the frame rate: 30000/1001
        // gives 10000000 x 1001 / 30000 = 333666.
        if (duration <= 0)
            duration = int64_t(10000000) * m_info.rateDenominator / m_info.rateNumerator;
        sample.time = FrameTime(stream, m_frame->best_effort_timestamp, m_nextVideo);
        sample.duration = duration;
        m_nextVideo = sample.time + duration;
        // The end of the frame is compared, not its start: for a seek to 20000000, a frame from
        // 19800000 to 20200000 is kept because it is showing at that time, and one ending exactly
        // at 20000000 is dropped.
        if (m_nextVideo > m_seekTarget)
            m_pending.push_back(std::move(sample));
    }

    void PushAudio()
    {
        const AVStream* stream = m_format->streams[m_info.audioStream];
        // An upper bound that counts samples still held in the resampler; swr_convert returns how
        // many it really made.
        const int room = m_av.swr_get_out_samples(m_resampler, m_frame->nb_samples);
        if (room <= 0)
            return;
        const int32_t frameBytes = m_outChannels * 2;
        m_pcm.resize(size_t(room) * size_t(frameBytes));
        uint8_t* planes[1] = {m_pcm.data()};
        // extended_data is used because planar audio with more than eight channels does not fit in
        // the frame's data array.
        const int made = m_av.swr_convert(m_resampler, planes, room, const_cast<const uint8_t**>(m_frame->extended_data),
                                     m_frame->nb_samples);
        // A rate conversion may keep all its input for later; there is then nothing to queue and
        // m_nextAudio stays put.
        if (made <= 0)
            return;
        int64_t time = FrameTime(stream, m_frame->best_effort_timestamp, m_nextAudio);
        // Stereo frames take 4 bytes, so a piece holds 1024 of them: 2500 frames become 1024, 1024
        // and 452. At 48000 Hz a full piece lasts 213333 units.
        const int32_t perSample = int32_t(MF_AUDIO_SAMPLE_MAX_BYTES) / frameBytes;
        for (int32_t at = 0; at < made; at += perSample) {
            const int32_t frames = std::min(perSample, made - at);
            MFDecodedSample sample;
            sample.stream = m_info.audioStream;
            sample.time = time;
            sample.duration = int64_t(frames) * 10000000 / m_outRate;
            sample.bytes.assign(m_pcm.begin() + ptrdiff_t(at) * frameBytes,
                                m_pcm.begin() + ptrdiff_t(at + frames) * frameBytes);
            time += sample.duration;
            if (time > m_seekTarget)
                m_pending.push_back(std::move(sample));
        }
        m_nextAudio = time;
    }

    const FfmpegApi& m_av;
    MFMediaInfo m_info;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    int32_t m_outChannels = 0, m_outRate = 0;
    bool m_videoOn = false, m_audioOn = false;
    // m_eof: the container has given its last packet. m_drained: the decoders have been emptied
    // too. Only Seek clears them.
    bool m_eof = false, m_drained = false;
    int64_t m_start = 0;  // the file's start, AV_TIME_BASE units
    // Where the last frame of each stream ended, the time given to a following frame that has no
    // timestamp.
    int64_t m_nextVideo = 0, m_nextAudio = 0;
    // Samples that end before the last seek's time are decoded, not handed
    // on: containers with few cues seek well before it.
    int64_t m_seekTarget = 0;
    // Scratch for one converted audio frame, kept between calls so its memory is reused.
    std::vector<uint8_t> m_pcm;
    std::deque<MFDecodedSample> m_pending;
    std::shared_ptr<MFBytePool> m_pool = std::make_shared<MFBytePool>();
};

}  // namespace

bool MFFfmpeg_Load(std::string* reason) { return Ffmpeg(reason) != nullptr; }

void MFShim_SetFfmpegLibrary(const char* soname)
{
    std::lock_guard<std::mutex> hold(s_libraryLock);
    s_override = soname ? soname : "";
    s_bound = false;
    // Cleared along with s_bound, or Ffmpeg would return the old table at its first test and never
    // bind again.
    s_ready.store(nullptr, std::memory_order_release);
}

// The caller owns the decoder. On failure the result is null with *hr set, and deleting the
// decoder releases whatever Open had acquired.
MFDecoder* MFFfmpeg_Open(const char* path, HRESULT* hr)
{
    std::string reason;
    const FfmpegApi* api = Ffmpeg(&reason);
    if (!api) {
        *hr = MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        return nullptr;
    }
    auto* decoder = new FfmpegDecoder(*api);
    *hr = decoder->Open(path);
    if (FAILED(*hr)) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}
