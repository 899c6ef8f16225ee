// Writes Ogg Vorbis test sounds: a sine of a given frequency, length, rate
// and channel count (OggEncode.h).
//   qf_ogg_fixture <out.ogg> <rate> <channels> <seconds> <hertz>
#include "OggEncode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    // Text that is no number reads as 0, so this test catches it too, except for hertz, where 0
    // gives silence.
    if (rate <= 0 || channels <= 0 || channels > 8 || seconds <= 0) {
        fprintf(stderr, "bad arguments\n");
        return 2;
    }
    const double pi = 3.14159265358979323846;
    const std::vector<uint8_t> bytes =
        OggEncode_Vorbis(rate, channels, long(seconds * double(rate)), [&](long frame, int channel) {
            // Peaks at half of full scale. Odd channels are inverted, so left and right differ and
            // a mono mix of the two cancels out.
            const float v = float(0.5 * std::sin(2.0 * pi * hertz * double(frame) / double(rate)));
            return channel % 2 ? -v : v;
        });
    if (bytes.empty()) {
        fprintf(stderr, "encoder refused the format\n");
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it can also fail
    // itself when buffered bytes do not reach the disk.
    ok = fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
