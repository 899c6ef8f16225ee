// Chunk readers of sequences and animation curves.
//
// SEQN: {word not read, n, n record offsets (0: an empty slot)}; every
// offset is checked against the image before a sequence is made, and each
// record is read through the checked reader (Sequence_Record.cpp).
//
// ACRV: {word not read, n, n curve offsets (0: an empty slot)}; a curve
// record {name offset, word not read, c, c channel records}; a channel
// record {name offset, type, iterations, p, p points of six floats}, the
// next channel right after the last point. The reader checks before it
// makes anything: the body lies in the image and holds its table; every
// curve record and channel record lies in the image, with its points
// (16 + 24 x p bytes); counts are not negative and fit the bytes left;
// every text offset is 0 or points at a NUL-terminated text inside the
// image. A fault fails the load naming the chunk and the offset.
#include "Files/Sequence/Sequence_Load.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"

#include <cstring>

bool Sequence_LoadSEQNChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"SEQN", image, imageSize};
    if (!image || !body || body < image || !r.Holds(uint64_t(body - image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 8)
        return r.Fail(base, "body of %u bytes has no sequence count", length);
    const int32_t count = int32_t(r.U32(base + 4));
    if (count < 0 || uint64_t(count) > (length - 8ull) / 4)
        return r.Fail(base + 4, "%d sequences need more than the body's %u bytes", count, length);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t record = r.U32(base + 8 + 4ull * uint64_t(i));
        if (record && !r.Holds(record, CSequence::kHeaderBytes))
            return r.Fail(base + 8 + 4ull * uint64_t(i), "sequence %d record offset %u outside the file", i, record);
    }
    SequenceManager::SizeTable(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t record = r.U32(base + 8 + 4ull * uint64_t(i));
        if (!record)
            continue;
        auto* sequence = new CSequence();
        if (!sequence)
            return r.Fail(record, "sequence %d could not be made", i);
        const bool ok = sequence->ReadFromChunk(r, record);
        SequenceManager::PutFromGameData(i, sequence);
        if (!ok)
            return false;
    }
    return true;
}

namespace {

constexpr uint64_t kCurveHead = 12;
constexpr uint64_t kChannelHead = 16;
constexpr uint64_t kPointBytes = 24;

// The check pass over one curve record.
bool CheckCurve(const ChunkReader& r, uint32_t i, uint64_t record)
{
    if (!r.Holds(record, kCurveHead))
        return r.Fail(record, "curve %u record lies outside the game data", i);
    const char* text = nullptr;
    if (!r.String(record, &text))
        return false;
    const int32_t channels = int32_t(r.U32(record + 8));
    uint64_t at = record + kCurveHead;
    if (channels < 0 || uint64_t(channels) > (r.size - at) / kChannelHead)
        return r.Fail(record + 8, "curve %u has %d channels, more than the bytes left", i, channels);
    for (int32_t c = 0; c < channels; ++c) {
        if (!r.Holds(at, kChannelHead))
            return r.Fail(at, "curve %u channel %d lies outside the game data", i, c);
        if (!r.String(at, &text))
            return false;
        const int32_t points = int32_t(r.U32(at + 12));
        if (points < 0 || uint64_t(points) > (r.size - at - kChannelHead) / kPointBytes)
            return r.Fail(at + 12, "curve %u channel %d has %d points, more than the bytes left", i, c, points);
        at += kChannelHead + kPointBytes * uint64_t(points);
    }
    return true;
}

CAnimCurve* BuildCurve(const ChunkReader& r, uint64_t record)
{
    auto* curve = new CAnimCurve();
    if (!curve)
        return nullptr;
    const char* text = nullptr;
    r.String(record, &text);
    curve->name = text ? text : "";
    const int32_t channels = int32_t(r.U32(record + 8));
    curve->channels.reserve(size_t(channels));
    curve->UpdateMax();
    uint64_t at = record + kCurveHead;
    for (int32_t c = 0; c < channels; ++c) {
        auto* channel = new CAnimCurveChannel();
        if (!channel)
            break;
        r.String(at, &text);
        channel->name = text ? text : "";
        channel->type = int32_t(r.U32(at + 4));
        channel->iterations = int32_t(r.U32(at + 8));
        const int32_t points = int32_t(r.U32(at + 12));
        channel->points.reserve(size_t(points));
        channel->UpdateMax();
        at += kChannelHead;
        for (int32_t p = 0; p < points; ++p, at += kPointBytes) {
            auto* point = new CCurvePoint();
            if (!point)
                continue;
            point->posx = r.F32(at);
            point->value = r.F32(at + 4);
            point->inX = r.F32(at + 8);
            point->inY = r.F32(at + 12);
            point->outX = r.F32(at + 16);
            point->outY = r.F32(at + 20);
            point->UpdateMax();
            channel->points.push_back(point);
            GC_WriteBarrier(channel, point);
        }
        curve->channels.push_back(channel);
        GC_WriteBarrier(curve, channel);
    }
    return curve;
}

}  // namespace

bool AnimCurve_LoadACRVChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"ACRV", image, imageSize};
    if (!image || !body || body < image || !r.Holds(uint64_t(body - image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 8)
        return r.Fail(base, "body of %u bytes has no curve count", length);
    const int32_t count = int32_t(r.U32(base + 4));
    if (count < 0 || uint64_t(count) > (length - 8ull) / 4)
        return r.Fail(base + 4, "%d curves need more than the body's %u bytes", count, length);
    for (int32_t i = 0; i < count; ++i)
        if (const uint32_t record = r.U32(base + 8 + 4ull * uint64_t(i)))
            if (!CheckCurve(r, uint32_t(i), record))
                return false;

    std::vector<CAnimCurve*> curves(size_t(count), nullptr);
    for (int32_t i = 0; i < count; ++i)
        if (const uint32_t record = r.U32(base + 8 + 4ull * uint64_t(i)))
            curves[size_t(i)] = BuildCurve(r, record);
    AnimCurveManager::EnterChunkCurves(curves);
    return true;
}
