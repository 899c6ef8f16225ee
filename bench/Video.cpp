// Video playback. Conversion: one 1920 x 1080 BGRX frame to RGBA against
// memcpy of the same bytes. Decoding: every picture of a 320 x 240,
// 50-frame lossless clip (written once before timing, no sound) through the
// player (source reader, sample objects, RGBA conversion) against a direct
// FFmpeg loop that decodes and converts to BGRX itself, and against a loop
// that only decodes. Each iteration reads the whole clip from its start.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Video.h"
#include "Shim/MediaFoundation/MediaFoundation.h"
#include "VideoWriter.h"

namespace {

// Compares the engine's video code with bare library calls in two groups. The first converts or
// copies a full frame held in memory and reports bytes a second. The second takes its clip from
// ClipPath, which creates the file on first use, and runs it either through the engine's player or
// through DirectLoop, whose flag turns conversion on or off. Every decoding run reports its
// pictures per iteration, so the figures can be checked to cover the same work.
constexpr int32_t kWidth = 1920, kHeight = 1080;

void BM_ConvertBgrxToRgba1080p(benchmark::State& state)
{
    // source is declared first because out takes its size: 1920 * 1080 * 4 = 8,294,400 bytes. Both
    // vectors are filled on construction, so their memory has been touched before timing starts.
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 0x5A), out(source.size());
    for (auto _ : state) {
        Video_ConvertBgrxToRgba(source.data(), kWidth * 4, out.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts the frame's bytes once, not once for the read and again for the write; the memcpy
    // benchmark counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ConvertBgrxToRgba1080p);

void BM_Memcpy1080p(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 0x5A), out(source.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Memcpy1080p);

const std::string& ClipPath()
{
    // The lambda runs only on the first call, and later calls return the same path. The process id
    // in the name keeps runs going on at the same time from writing to one file.
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("qf_bench_video_" + std::to_string(::getpid()) + ".mkv")).string();
        VideoClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.fps = 25;
        // 2.0 seconds at 25 pictures a second give the 50 pictures of the clip.
        spec.seconds = 2.0;
        spec.audioChannels = 0;
        VideoWriter_WriteClip(p.c_str(), spec, nullptr);
        return p;
    }();
    return path;
}

void BM_DecodeThroughPlayer(benchmark::State& state)
{
    std::vector<uint8_t> pixels(320 * 240 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        Video_Open(ClipPath().c_str());
        VideoPlayer* player = Video_GetPlayer();
        if (!player) {
            state.SkipWithError("the clip does not open");
            // SkipWithError does not leave the loop by itself, so the return is needed to keep the
            // null player from being used.
            return;
        }
        // One picture a call: the clock always stands at the last end.
        while (player->State() == VIDEO_PLAYING) {
            // Moving the clock to the end of the last sample makes the next picture due at once,
            // so the loop runs at decoding speed instead of the clip's own pace. Only calls that
            // deliver a new picture are counted.
            player->clock = player->lastSampleEnd;
            if (player->ReadFrame(pixels.data(), 320, 240) == VIDEO_FRAME_NEW)
                ++frames;
        }
        Video_Update();
        benchmark::DoNotOptimize(pixels.data());
    }
    Video_Reset();
    // kAvgIterations divides the total by the iterations, so a run that delivers the whole clip
    // each time shows 50.
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeThroughPlayer)->Unit(benchmark::kMillisecond);

void DirectLoop(benchmark::State& state, bool convert)
{
    std::vector<uint8_t> pixels(320 * 240 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("the clip does not open");
            return;
        }
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVStream* stream = format->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        // The stream's parameters must be in the context before the codec is opened, since the
        // decoder may need the size and setup data they carry.
        avcodec_parameters_to_context(context, stream->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        auto drain = [&] {
            // One packet can yield no picture, one or several. A nonzero result means that the
            // decoder wants more input or has reached its end, or that it failed, and each of
            // these ends the loop.
            while (avcodec_receive_frame(context, frame) == 0) {
                if (convert) {
                    // The first picture creates the scaler and later ones reuse it while size and
                    // format stay the same.
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), 320,
                                                  240, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    // BGR0 is a packed format, so only the first plane is used, with rows of 320 *
                    // 4 = 1280 bytes.
                    uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
                    int strides[4] = {320 * 4, 0, 0, 0};
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                }
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) == 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0)
                drain();
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended. The drain after it collects
        // pictures still held back, which would otherwise be missing from the count.
        avcodec_send_packet(context, nullptr);
        drain();
        // Without conversion the scaler is still null here, which sws_freeContext accepts.
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

void BM_DecodeDirectWithConversion(benchmark::State& state) { DirectLoop(state, true); }
BENCHMARK(BM_DecodeDirectWithConversion)->Unit(benchmark::kMillisecond);

// The difference from the run with conversion is the cost of the scaler; pixels is never written
// here.
void BM_DecodeDirectOnly(benchmark::State& state) { DirectLoop(state, false); }
BENCHMARK(BM_DecodeDirectOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
