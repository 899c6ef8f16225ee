// Writes Ogg Vorbis test sounds: a sine of a given frequency, length, rate
// and channel count, encoded by libvorbis. Never linked with Tremor, which
// exports the same symbols.
//   qf_ogg_fixture <out.ogg> <rate> <channels> <seconds> <hertz>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool WritePage(FILE* out, const ogg_page& page)
{
    return fwrite(page.header, 1, size_t(page.header_len), out) == size_t(page.header_len) &&
           fwrite(page.body, 1, size_t(page.body_len), out) == size_t(page.body_len);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s out.ogg rate channels seconds hertz\n", argv[0]);
        return 2;
    }
    const long rate = std::atol(argv[2]);
    const int channels = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const double hertz = std::atof(argv[5]);
    if (rate <= 0 || channels <= 0 || channels > 8 || seconds <= 0) {
        fprintf(stderr, "bad arguments\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.5f) != 0) {
        fprintf(stderr, "encoder refused the format\n");
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x51f0);  // fixed serial: the same bytes every build
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page))
        ok = ok && WritePage(out, page);

    const long frames = long(seconds * double(rate));
    const long chunk = 1024;
    const double pi = 3.14159265358979323846;
    for (long done = 0; done <= frames;) {
        const long n = done < frames ? std::min(chunk, frames - done) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (long i = 0; i < n; ++i) {
                const float v = float(0.5 * std::sin(2.0 * pi * hertz * double(done + i) / double(rate)));
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = c % 2 ? -v : v;
            }
        }
        vorbis_analysis_wrote(&dsp, int(n));
        done += n > 0 ? n : 1;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    ok = ok && WritePage(out, page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        ok = ok && WritePage(out, page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ok = fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
