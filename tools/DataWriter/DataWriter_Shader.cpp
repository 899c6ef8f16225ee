// The SHDR chunk: shader entries and their stage blobs.
#include "DataWriter.h"

namespace {

// Text bytes with their NUL.
void Text(DataWriter& w, const std::string& text) { w.Bytes(text.c_str(), text.size() + 1); }

// One stage's blob at the current position; offsets inside it are relative
// to its start.
void Blob(DataWriter& w, const DataWriter::ShaderBlob& b, uint32_t codeSizeOverride)
{
    // Every offset patched below is the current position minus this one, which leaves the blob
    // independent of its place in the chunk.
    const uint32_t start = w.Position();
    w.U32(0x53484452u);
    w.U32(uint32_t(b.buffers.size()));
    w.U32(uint32_t(b.uniforms.size()));
    w.U32(uint32_t(b.samplers.size()));
    w.U32(uint32_t(b.textures.size()));
    w.U32(uint32_t(b.inputs.size()));
    // A nonzero override changes just the recorded size; the code bytes written at the end stay
    // complete. Zero means no override, so a size of 0 cannot be forced this way.
    w.U32(codeSizeOverride ? codeSizeOverride : uint32_t(b.code.size()));
    size_t tables[5], codeAt;
    for (size_t& t : tables)
        t = w.Placeholder();
    codeAt = w.Placeholder();
    // Pairs each name's slot with the string it belongs to, since names are written after all the
    // tables. The pointers refer into b, which outlives the list.
    std::vector<std::pair<size_t, const std::string*>> names;
    // Seven words and six placeholders come first, so with four-byte placeholders this offset is
    // 52. Two buffers of 20 bytes each would then put the uniforms at 92.
    w.Patch(tables[0], w.Position() - start);
    for (const auto& c : b.buffers) {
        names.push_back({w.Placeholder(), &c.name});
        w.U32(c.slot);
        w.U32(0);
        w.U32(0);
        w.U32(c.size);
    }
    w.Patch(tables[1], w.Position() - start);
    for (const auto& u : b.uniforms) {
        names.push_back({w.Placeholder(), &u.name});
        for (uint32_t v : {u.buffer, u.offset, u.size, u.kind, u.columns, u.rows, u.elements})
            w.U32(v);
    }
    // Samplers and textures share one record layout. The two lists must keep the same type: the
    // conditional then yields the list itself, not a temporary copy whose names would be gone when
    // they are written below.
    for (int t = 0; t < 2; ++t) {
        w.Patch(tables[2 + t], w.Position() - start);
        for (const auto& s : t ? b.textures : b.samplers) {
            names.push_back({w.Placeholder(), &s.name});
            w.U32(s.slot);
            w.U32(0);
        }
    }
    w.Patch(tables[4], w.Position() - start);
    for (const auto& in : b.inputs) {
        names.push_back({w.Placeholder(), &in.semantic});
        w.U32(in.index);
        w.Zeros(12);
    }
    // Names are packed end to end with no padding, and a name used twice is written twice.
    for (const auto& [at, name] : names) {
        w.Patch(at, w.Position() - start);
        Text(w, *name);
    }
    w.Patch(codeAt, w.Position() - start);
    w.Bytes(b.code.data(), b.code.size());
    // Pads the chunk position, not the blob's length, to a multiple of four.
    while (w.Position() % 4)
        w.U8(0);
}

}  // namespace

// Works in two passes: first all entries with empty stage slots, then the stage data that fills
// those slots. A missing shader leaves its table slot unpatched and returns offset 0.
std::vector<uint32_t> DataWriter::WriteSHDR(const std::vector<ShaderEntry>& shaders)
{
    BeginChunk("SHDR");
    U32(uint32_t(shaders.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < shaders.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(shaders.size(), 0);
    std::vector<std::pair<size_t, size_t>> stages(shaders.size());
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderEntry& e = shaders[i];
        if (e.missing)
            continue;
        offsets[i] = Position();
        Patch(table[i], Position());
        if (e.name.empty())
            U32(0);
        else
            StringRef(e.name);
        // The top bit marks an extended entry, so kind 2 becomes 0x80000002. The kind itself has
        // to stay below that bit.
        U32(e.kind | (e.extended ? 0x80000000u : 0u));
        Zeros(24);
        // Braces evaluate left to right, which guarantees that the vertex slot precedes the pixel
        // slot.
        stages[i] = {Placeholder(), Placeholder()};
        U32(uint32_t(e.attributes.size()));
        for (const std::string& a : e.attributes)
            StringRef(a);
        if (e.extended) {
            I32(e.version);
            if (e.version > 0)
                Zeros(32);
        }
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderEntry& e = shaders[i];
        if (e.missing)
            continue;
        for (int stage = 0; stage < 2; ++stage) {
            // Stage 0 is vertex and 1 is pixel. The none flag wins over an error text, and an
            // error text wins over the blob; a stage marked none leaves its slot unpatched.
            const bool none = stage ? e.noPixel : e.noVertex;
            const std::string& error = stage ? e.pixelError : e.vertexError;
            if (none)
                continue;
            Patch(stage ? stages[i].second : stages[i].first, Position());
            if (!error.empty()) {
                Text(*this, error);
                while (Position() % 4)
                    U8(0);
            } else {
                // The code size override applies to the vertex blob alone.
                Blob(*this, stage ? e.pixel : e.vertex, stage ? 0 : e.blobOverride);
            }
        }
    }
    EndChunk();
    return offsets;
}

// The flags, not empty strings, decide when a zero word replaces a reference: an empty name
// without noName still goes through StringRef.
void DataWriter::WriteFEDS(const std::vector<EffectTypeEntry>& types)
{
    BeginChunk("FEDS");
    U32(0);
    U32(static_cast<uint32_t>(types.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < types.size(); ++i)
        table.push_back(Placeholder());
    for (size_t i = 0; i < types.size(); ++i) {
        const EffectTypeEntry& t = types[i];
        Patch(table[i], Position());
        if (t.noName)
            U32(0);
        else
            StringRef(t.name);
        if (t.noDefinition)
            U32(0);
        else
            StringRef(t.definition);
    }
    EndChunk();
}
