/*
 * Turns samples pulled from a callback into a complete Ogg Vorbis stream in memory. libvorbis cuts
 * the samples into blocks and packets, and libogg gathers the packets into pages, which are
 * appended to one byte vector. The three header packets must go in first, followed by the audio
 * and an end mark. A refused format gives an empty vector.
 */
#include "OggEncode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace {

void AppendPage(std::vector<uint8_t>* out, const ogg_page& page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> OggEncode_Vorbis(long rate, int channels, long frames, const OggSampleSource& sample,
                                      float quality)
{
    std::vector<uint8_t> out;
    if (rate <= 0 || channels <= 0 || channels > 8 || frames < 0)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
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
    // Flushing forces the headers out even on a part-filled page, because Vorbis audio has to
    // begin on a fresh one.
    while (ogg_stream_flush(&stream, &page))
        AppendPage(&out, page);

    const long chunk = 1024;
    // The <= allows one last pass with n = 0, which tells libvorbis the stream has ended; adding 1
    // then stops the loop. 2500 frames go in as 1024, 1024, 452 and 0.
    for (long done = 0; done <= frames;) {
        const long n = done < frames ? std::min(chunk, frames - done) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = sample(done + i, c);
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
                    AppendPage(&out, page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        AppendPage(&out, page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
