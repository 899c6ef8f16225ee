// Sequence records and the SEQN chunk.
#include "DataWriter.h"

#include <cstring>

namespace {

// Copies the float's bytes unchanged, so U32 can store it as a float in the file: 1.0f goes out as
// 0x3F800000, where a cast would give 1.
uint32_t Bits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// The kind's name after the two-character prefix.
std::string KindOf(const std::string& typeName) { return typeName.size() >= 2 ? typeName.substr(2) : std::string(); }

}  // namespace

// Writes the curve in place, at the current position, with counts instead of offsets. An empty
// channel name becomes a zero word rather than a string reference.
void DataWriter::WriteEmbeddedCurve(const CurveEntry& c)
{
    U32(0);
    U32(static_cast<uint32_t>(c.channels.size()));
    for (const CurveChannelEntry& ch : c.channels) {
        if (ch.name.empty())
            U32(0);
        else
            StringRef(ch.name);
        I32(ch.type);
        I32(ch.iterations);
        U32(static_cast<uint32_t>(ch.points.size()));
        for (const CurvePointEntry& p : ch.points)
            for (float v : {p.posx, p.value, p.inX, p.inY, p.outX, p.outY})
                U32(Bits(v));
    }
}

// Writes the track depth first: all three counts come ahead of the three lists, and the track's
// own keyframes follow everything its subtracks wrote. Changing the order of any step changes the
// format.
void DataWriter::WriteSequenceTrack(const SequenceTrackEntry& t)
{
    auto text = [this](const std::string& s) {
        if (s.empty())
            U32(0);
        else
            StringRef(s);
    };
    // Track kinds are compared without their prefix, while the resource type below is compared
    // whole. A type name shorter than two characters gives an empty kind, which still gets a plain
    // keyframe list.
    const std::string kind = KindOf(t.typeName);
    text(t.typeName);
    text(t.name);
    I32(t.subType);
    I32(t.traits);
    I32(t.creation);
    I32(int32_t(t.tags.size()));
    I32(int32_t(t.resources.size()));
    I32(int32_t(t.subTracks.size()));
    for (const auto& [tagKind, target] : t.tags) {
        // The target is stored for kind 0 alone: tags {0, 5} and {2, 9} become the words 0, 5, 2.
        I32(tagKind);
        if (tagKind == 0)
            I32(target);
    }
    for (const auto& [type, curve] : t.resources) {
        text(type);
        if (type == "QFAnimCurve")
            WriteEmbeddedCurve(curve);
    }
    for (const SequenceTrackEntry& sub : t.subTracks)
        WriteSequenceTrack(sub);
    // These kinds end here without even a zero keyframe count, so keyframes set on such a track
    // are dropped.
    if (kind == "GroupTrack" || kind == "ClipMaskTrack" || kind == "ClipMask_Mask" || kind == "ClipMask_Subject")
        return;
    const bool parameter = kind == "RealTrack" || kind == "ColourTrack" || kind == "AudioEffectTrack";
    const bool texts = kind == "StringTrack" || kind == "TextTrack";
    AlignWord();
    if (parameter)
        I32(t.interpolation);
    I32(int32_t(t.keyframes.size()));
    for (const SequenceTrackKeyframeEntry& k : t.keyframes) {
        U32(Bits(k.frame));
        U32(Bits(k.length));
        I32(k.stretch);
        I32(k.disabled);
        I32(int32_t(k.channels.size()));
        for (const SequenceTrackKeyEntry& c : k.channels) {
            I32(c.channel);
            if (texts)
                text(c.text);
            // The words carry no count of their own, and nothing marks whether a curve follows
            // them.
            for (uint32_t w : c.words)
                U32(w);
            if (parameter && !c.curve.channels.empty())
                WriteEmbeddedCurve(c.curve);
        }
    }
}

// Returns the position of the record's first byte, taken before anything is written, for WriteSEQN
// to put in its table.
uint32_t DataWriter::WriteSequenceRecord(const SequenceRecordEntry& q)
{
    const uint32_t at = Position();
    auto text = [this](const std::string& t) {
        if (t.empty())
            U32(0);
        else
            StringRef(t);
    };
    // Messages and moments share this layout up to the texts. For the texts {"a", "b"}, a message
    // channel writes 2 and both strings, and a moment channel writes 1 and "a".
    auto keyframes = [&](const std::vector<SequenceKeyframeEntry>& list, bool moments) {
        I32(int32_t(list.size()));
        for (const SequenceKeyframeEntry& k : list) {
            U32(Bits(k.frame));
            U32(Bits(k.length));
            I32(k.stretch);
            I32(k.disabled);
            I32(int32_t(k.channels.size()));
            for (const auto& [channel, texts] : k.channels) {
                I32(channel);
                if (moments) {
                    I32(texts.empty() ? 0 : 1);
                    if (!texts.empty())
                        text(texts[0]);
                } else {
                    I32(int32_t(texts.size()));
                    for (const std::string& t : texts)
                        text(t);
                }
            }
        }
    };
    text(q.name);
    I32(q.loopMode);
    U32(Bits(q.speed));
    I32(q.speedType);
    U32(Bits(q.length));
    I32(q.xOrigin);
    I32(q.yOrigin);
    U32(Bits(q.volume));
    U32(Bits(q.width));
    U32(Bits(q.height));
    keyframes(q.messages, false);
    // Structured tracks win over the raw form. With none given, trackCount and trackBytes go out
    // as they are, so the count may disagree with the bytes.
    if (!q.tracks.empty()) {
        I32(int32_t(q.tracks.size()));
        for (const SequenceTrackEntry& t : q.tracks)
            WriteSequenceTrack(t);
    } else {
        I32(q.trackCount);
        if (!q.trackBytes.empty())
            Bytes(q.trackBytes.data(), q.trackBytes.size());
    }
    I32(int32_t(q.bindings.size()));
    for (const auto& [event, function] : q.bindings) {
        I32(event);
        text(function);
    }
    keyframes(q.moments, true);
    return at;
}

// Reserves the whole offset table before the first record, because the record positions are known
// only once they are written. Each slot is patched afterwards, and the same offsets are returned
// by index.
std::vector<uint32_t> DataWriter::WriteSEQN(const std::vector<SequenceRecordEntry>& sequences)
{
    BeginChunk("SEQN");
    U32(1);
    U32(static_cast<uint32_t>(sequences.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < sequences.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(sequences.size(), 0);
    for (size_t i = 0; i < sequences.size(); ++i) {
        // A missing sequence keeps its index: its slot and its returned offset are both 0, and no
        // record is written.
        if (sequences[i].missing) {
            Patch(table[i], 0);
            continue;
        }
        offsets[i] = WriteSequenceRecord(sequences[i]);
        Patch(table[i], offsets[i]);
    }
    EndChunk();
    return offsets;
}
