/*
 * Builds a clip by running generated pictures and samples through FFmpeg encoders into a Matroska
 * muxer. VideoWriter_WriteClip sets up the encoders and streams, opens the file, writes the
 * header, feeds both streams in time order, flushes, then writes the trailer; that order must
 * hold. Picture and sound contents come from VideoWriter_Pixel and VideoWriter_Sound, which depend
 * only on their arguments, so a test can call them to get the expected values. Encoded packets
 * pass through Encode, which uses the one packet held in Writer.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Owns the FFmpeg objects of one clip, so every early return in VideoWriter_WriteClip releases
// them. The two streams belong to the format context and are freed with it, so the destructor
// leaves them alone.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Writer()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // pb stays null until avio_open succeeds, and avformat_free_context does not close it,
            // so it is closed here first.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Returns false so that callers can report and leave in one statement; error may be null.
bool Fail(std::string* error, const char* what)
{
    if (error)
        *error = what;
    return false;
}

// Sends the frame (null: flush) and writes every packet that comes out.
bool Encode(Writer& w, AVCodecContext* context, AVStream* stream, AVFrame* frame)
{
    if (avcodec_send_frame(context, frame) < 0)
        return false;
    // One frame may yield no packet or several, so the encoder is drained each time. EAGAIN means
    // it wants more input; EOF ends a flush. Both are success.
    for (;;) {
        const int got = avcodec_receive_packet(context, w.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // The encoder counts in its own time base, while the muxer may replace the stream's when
        // the header is written. With Matroska's milliseconds, frame 3 at 10 fps goes from 3 to
        // 300.
        av_packet_rescale_ts(w.packet, context->time_base, stream->time_base);
        w.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(w.format, w.packet) < 0)
            return false;
    }
}

// Returns the first format in our order of preference that the codec lists, whatever the codec's
// own order. A codec with no list or no match gives AV_PIX_FMT_NONE, which the caller treats as
// failure.
AVPixelFormat PickPixelFormat(const AVCodec* codec, bool planar)
{
    const AVPixelFormat packed[] = {AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, AV_PIX_FMT_GBRP};
    const AVPixelFormat planes[] = {AV_PIX_FMT_GBRP};
    for (AVPixelFormat f : planar ? std::vector<AVPixelFormat>(std::begin(planes), std::end(planes))
                                  : std::vector<AVPixelFormat>(std::begin(packed), std::end(packed)))
        for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
            if (*p == f)
                return f;
    return AV_PIX_FMT_NONE;
}

}  // namespace

void VideoWriter_Pixel(int32_t frame, int32_t x, int32_t y, const VideoClipSpec& spec, uint8_t rgb[3])
{
    const bool right = x >= spec.width / 2, bottom = y >= spec.height / 2;
    const uint8_t quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Bit 0 selects the right half and bit 1 the bottom: in a 16 x 16 picture (8, 0) gives index
    // 1, green, and (0, 8) gives index 2, blue.
    const uint8_t* q = quadrants[(bottom ? 2 : 0) + (right ? 1 : 0)];
    rgb[0] = q[0];
    rgb[1] = q[1];
    rgb[2] = q[2];
    if (x == 0 && y == 0)
        rgb[2] = uint8_t(frame);
}

std::vector<int16_t> VideoWriter_Sound(const VideoClipSpec& spec)
{
    // A fraction of a sample frame is dropped; 2 seconds at 44100 Hz give 88200 frames, or 176400
    // samples in stereo.
    const int64_t frames = int64_t((spec.audioSeconds < 0 ? spec.seconds : spec.audioSeconds) * spec.audioRate);
    std::vector<int16_t> samples(size_t(frames * spec.audioChannels));
    for (int64_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < spec.audioChannels; ++c)
            samples[size_t(i * spec.audioChannels + c)] = int16_t((i * 7 + c * 1000) % 20000 - 10000);
    return samples;
}

// On failure, error names the step that failed, and a file already opened stays on disk
// incomplete.
bool VideoWriter_WriteClip(const char* path, const VideoClipSpec& spec, std::string* error)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, "matroska", path) < 0 || !w.format)
        return Fail(error, "no matroska muxer");
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (spec.video) {
        // FFV1 takes packed BGRX; Ut Video takes planar GBR.
        const AVCodec* codec = avcodec_find_encoder(spec.planar ? AV_CODEC_ID_UTVIDEO : AV_CODEC_ID_FFV1);
        if (!codec)
            return Fail(error, "no lossless video encoder");
        w.video = avcodec_alloc_context3(codec);
        w.video->width = spec.width;
        w.video->height = spec.height;
        w.video->pix_fmt = PickPixelFormat(codec, spec.planar);
        w.video->time_base = {1, spec.fps};
        w.video->framerate = {spec.fps, 1};
        // Must be set before avcodec_open2, because the encoder prepares its global header while
        // opening; the parameters are copied to the stream afterwards for the same reason.
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
            w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (w.video->pix_fmt == AV_PIX_FMT_NONE || avcodec_open2(w.video, codec, nullptr) < 0)
            return Fail(error, "the video encoder does not open");
        w.videoStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
    }
    if (spec.audioChannels > 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!codec)
            return Fail(error, "no pcm encoder");
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = spec.audioRate;
        av_channel_layout_default(&w.audio->ch_layout, spec.audioChannels);
        w.audio->time_base = {1, spec.audioRate};
        if (avcodec_open2(w.audio, codec, nullptr) < 0)
            return Fail(error, "pcm does not open");
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    // Opened only after the encoders, so an encoder that is unavailable leaves an existing file
    // untouched.
    if (avio_open(&w.format->pb, path, AVIO_FLAG_WRITE) < 0)
        return Fail(error, "the file does not open");
    // Short clusters, so a seek finds a cue near its time.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "cluster_time_limit", "100", 0);
    const int header = avformat_write_header(w.format, &options);
    av_dict_free(&options);
    if (header < 0)
        return Fail(error, "the header is not written");

    const int32_t videoFrames = spec.video ? int32_t(spec.seconds * spec.fps) : 0;
    const std::vector<int16_t> sound = spec.audioChannels > 0 ? VideoWriter_Sound(spec) : std::vector<int16_t>();
    const int64_t soundFrames = spec.audioChannels > 0 ? int64_t(sound.size()) / spec.audioChannels : 0;
    constexpr int32_t kChunk = 1024;
    int32_t nextVideo = 0;
    int64_t nextAudio = 0;
    // Interleaved by time: whichever stream is behind goes next.
    while (nextVideo < videoFrames || nextAudio < soundFrames) {
        // A finished stream gets a time beyond any real one, so the other runs to its end. Ties go
        // to video: at 10 fps and 44100 Hz, frame 0 is followed by five sound chunks, then frame 1
        // at 0.1 s.
        const double videoTime = nextVideo < videoFrames ? double(nextVideo) / spec.fps : 1e30;
        const double audioTime = nextAudio < soundFrames ? double(nextAudio) / spec.audioRate : 1e30;
        // Drops the previous buffer and resets the fields, since the same AVFrame serves both
        // pictures and sound.
        av_frame_unref(w.frame);
        if (videoTime <= audioTime) {
            w.frame->format = w.video->pix_fmt;
            w.frame->width = spec.width;
            w.frame->height = spec.height;
            if (av_frame_get_buffer(w.frame, 0) < 0)
                return Fail(error, "no frame memory");
            for (int32_t y = 0; y < spec.height; ++y)
                for (int32_t x = 0; x < spec.width; ++x) {
                    uint8_t rgb[3];
                    VideoWriter_Pixel(nextVideo, x, y, spec, rgb);
                    // Tests the chosen format, not spec.planar, because the packed list can also
                    // fall back to GBRP. Its planes are ordered green, blue, red, and rows are
                    // linesize apart, which may exceed the width.
                    if (w.video->pix_fmt == AV_PIX_FMT_GBRP) {
                        w.frame->data[0][y * w.frame->linesize[0] + x] = rgb[1];
                        w.frame->data[1][y * w.frame->linesize[1] + x] = rgb[2];
                        w.frame->data[2][y * w.frame->linesize[2] + x] = rgb[0];
                    } else {
                        uint8_t* p = w.frame->data[0] + y * w.frame->linesize[0] + x * 4;
                        p[0] = rgb[2];
                        p[1] = rgb[1];
                        p[2] = rgb[0];
                        p[3] = 255;
                    }
                }
            w.frame->pts = nextVideo++;
            if (!Encode(w, w.video, w.videoStream, w.frame))
                return Fail(error, "video does not encode");
        } else {
            // The last chunk holds what is left: 88200 frames make 86 full chunks and one of 136.
            const int32_t n = int32_t(std::min<int64_t>(kChunk, soundFrames - nextAudio));
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->nb_samples = n;
            w.frame->sample_rate = spec.audioRate;
            av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            if (av_frame_get_buffer(w.frame, 0) < 0)
                return Fail(error, "no frame memory");
            std::copy_n(sound.data() + nextAudio * spec.audioChannels, size_t(n) * size_t(spec.audioChannels),
                        reinterpret_cast<int16_t*>(w.frame->data[0]));
            // Sound timestamps count sample frames, matching the 1 / audioRate time base.
            w.frame->pts = nextAudio;
            nextAudio += n;
            if (!Encode(w, w.audio, w.audioStream, w.frame))
                return Fail(error, "sound does not encode");
        }
    }
    // A null frame makes each encoder give up what it still holds; this has to precede the
    // trailer.
    if ((w.video && !Encode(w, w.video, w.videoStream, nullptr)) || (w.audio && !Encode(w, w.audio, w.audioStream, nullptr)))
        return Fail(error, "the encoders do not flush");
    if (av_write_trailer(w.format) < 0)
        return Fail(error, "the trailer is not written");
    return true;
}
