// The packed form of tilemap cells in the game data file, walked once for
// every consumer (room start's decode, room_get_info). The data is outside
// input: the walk never reads past `available` bytes and never hands out a
// cell at or past `expected`.
#pragma once

#include <cstdint>
#include <cstring>

struct TileRunTotals {
    int64_t written;    // cells handed to the sinks (at most expected)
    int64_t requested;  // cells the stream asked for; passes expected for a run too long
    uint64_t consumed;  // bytes read
};

// Runs: a header byte h; with its top bit set the next 32-bit word repeats
// (h & 0x7F) + 1 times (5 bytes in all), else (h & 0x7F) words follow.
// Stops once expected cells are out or the bytes end; a literal cut by the
// end keeps its whole words. fill(at, count, word) takes a repeat, put(at,
// word) a literal word.
template <typename Fill, typename Put>
TileRunTotals TileData_WalkRuns(const uint8_t* data, uint64_t available, int64_t expected, Fill&& fill, Put&& put)
{
    if (expected < 0)
        expected = 0;
    int64_t produced = 0;
    uint64_t at = 0;
    while (produced < expected && at < available) {
        const uint8_t header = data[at++];
        if (header & 0x80) {
            if (available - at < 4)
                break;
            uint32_t word;
            std::memcpy(&word, data + at, 4);
            at += 4;
            const int64_t run = (header & 0x7F) + 1;
            fill(produced, run < expected - produced ? run : expected - produced, word);
            produced += run;
        } else {
            const uint64_t whole = (available - at) / 4;
            const uint64_t words = (header & 0x7Fu) < whole ? (header & 0x7Fu) : whole;
            const int64_t room = expected - produced;
            const int64_t kept = int64_t(words) < room ? int64_t(words) : room;
            for (int64_t n = 0; n < kept; ++n) {
                uint32_t word;
                std::memcpy(&word, data + at + 4 * uint64_t(n), 4);
                put(produced + n, word);
            }
            produced += int64_t(words);
            at += 4 * words;
        }
    }
    return {produced < expected ? produced : expected, produced, at};
}
