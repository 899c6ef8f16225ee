// The particle-system chunks, PSEM and PSYS.
#include "DataWriter.h"

#include <cstring>

namespace {
// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 and not 1.
// Going through memcpy avoids the undefined behaviour of reading a float through an integer
// pointer.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

// Writes the emitter table, then the records, and returns each record's position by input index.
// Records carry no field tags, so the order of the calls below is the format: moving or dropping
// one shifts every field after it.
std::vector<uint32_t> DataWriter::WritePSEM(const std::vector<ParticleEmitterEntry>& emitters)
{
    BeginChunk("PSEM");
    U32(1);
    U32(static_cast<uint32_t>(emitters.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < emitters.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(emitters.size(), 0);
    for (size_t i = 0; i < emitters.size(); ++i) {
        const ParticleEmitterEntry& e = emitters[i];
        // Skipped emitters keep an unpatched slot and a returned offset of 0, so the indices of
        // the others do not change.
        if (e.missing)
            continue;
        offsets[i] = Position();
        Patch(table[i], Position());
        if (e.name.empty())
            U32(0);
        else
            StringRef(e.name);
        I32(e.enabled);
        I32(e.mode);
        U32(Bits(e.number));
        I32(e.relative);
        U32(Bits(e.delayMin));
        U32(Bits(e.delayMax));
        I32(e.delayUnit);
        U32(Bits(e.intervalMin));
        U32(Bits(e.intervalMax));
        I32(e.intervalUnit);
        I32(e.distribution);
        I32(e.regionShape);
        for (float f : {e.centreX, e.centreY, e.width, e.height})
            U32(Bits(f));
        // This zero word is written for every emitter; without it the sprite and all later fields
        // would sit one word early.
        U32(0);
        I32(e.sprite);
        I32(e.shape);
        U32(Bits(e.frame));
        I32(e.animate);
        I32(e.stretch);
        I32(e.randomFrame);
        // No count goes out with the colours, so the length of this array is part of the record
        // layout.
        for (uint32_t c : e.colours)
            U32(c);
        I32(e.additive);
        // These 26 floats are written in list order, so the order inside the braces matters as
        // much as that of the calls around it.
        for (float f : {e.lifeMin, e.lifeMax, e.xScale, e.yScale, e.sizeXMin, e.sizeXMax, e.sizeYMin, e.sizeYMax,
                        e.sizeXIncrement, e.sizeYIncrement, e.sizeXWiggle, e.sizeYWiggle, e.speedMin, e.speedMax,
                        e.speedIncrement, e.speedWiggle, e.gravityAmount, e.gravityDirection, e.directionMin,
                        e.directionMax, e.directionIncrement, e.directionWiggle, e.orientationMin, e.orientationMax,
                        e.orientationIncrement, e.orientationWiggle})
            U32(Bits(f));
        I32(e.orientationRelative);
        I32(e.deathType);
        I32(e.deathNumber);
        I32(e.stepType);
        I32(e.stepNumber);
    }
    EndChunk();
    return offsets;
}

// Uses the same table and patch scheme as WritePSEM, but each record ends in a list of emitter
// numbers whose length varies.
std::vector<uint32_t> DataWriter::WritePSYS(const std::vector<ParticleSystemEntry>& systems)
{
    BeginChunk("PSYS");
    U32(1);
    U32(static_cast<uint32_t>(systems.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < systems.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(systems.size(), 0);
    for (size_t i = 0; i < systems.size(); ++i) {
        const ParticleSystemEntry& s = systems[i];
        if (s.missing)
            continue;
        offsets[i] = Position();
        Patch(table[i], Position());
        if (s.name.empty())
            U32(0);
        else
            StringRef(s.name);
        I32(s.xOrigin);
        I32(s.yOrigin);
        I32(s.drawOrder);
        I32(s.globalSpace);
        // An override of 0 or more replaces only the stored count. With an override of 5 and two
        // emitters, the record says 5 but still holds two entries; any negative override stores
        // the real size.
        I32(s.emitterCountOverride >= 0 ? static_cast<int32_t>(s.emitterCountOverride)
                                        : static_cast<int32_t>(s.emitters.size()));
        // The numbers are written as given, with no check against the emitters passed to
        // WritePSEM.
        for (int32_t e : s.emitters)
            I32(e);
    }
    EndChunk();
    return offsets;
}
