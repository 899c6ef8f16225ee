// Sequence records and the SEQN chunk.
#include "DataWriter.h"

#include <cstring>

namespace {

uint32_t Bits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

uint32_t DataWriter::WriteSequenceRecord(const SequenceRecordEntry& q)
{
    const uint32_t at = Position();
    auto text = [this](const std::string& t) {
        if (t.empty())
            U32(0);
        else
            StringRef(t);
    };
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
    I32(q.trackCount);
    if (!q.trackBytes.empty())
        Bytes(q.trackBytes.data(), q.trackBytes.size());
    I32(int32_t(q.bindings.size()));
    for (const auto& [event, function] : q.bindings) {
        I32(event);
        text(function);
    }
    keyframes(q.moments, true);
    return at;
}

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
