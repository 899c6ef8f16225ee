// Writes a FORM container chunk by chunk. Strings are interned in one table
// and referenced by u32 offsets that are patched when the file is finished,
// so chunks may name strings before the STRG chunk is written (or without
// writing one by hand: Finish appends it when missing).
//
// Layout written: "FORM", u32 size of the rest, then chunks {tag, u32 body
// length, body}. A string is stored in STRG's data as {u32 length, bytes,
// NUL}; references point at the first byte of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class DataWriter {
public:
    DataWriter();

    // Chunks do not nest. EndChunk writes the body length.
    void BeginChunk(const char* tag);
    void EndChunk();

    void U8(uint8_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(const void* data, size_t size);
    // A u32 reference to a string of the table (interned once).
    void StringRef(const std::string& text);
    // A u32 placeholder; its position for Patch.
    size_t Placeholder();
    void Patch(size_t at, uint32_t value);
    // Offset from the start of the file of the next byte written.
    uint32_t Position() const { return static_cast<uint32_t>(m_data.size()); }

    // The STRG chunk of every string interned so far (and later ones are
    // refused: the table is closed).
    void WriteStrings();
    // Appends STRG when not written, resolves string references and sets the
    // container size.
    std::vector<uint8_t> Finish();

    // Common chunks.
    struct ScriptRecord {
        std::string name;   // empty: no name (offset 0)
        uint32_t code = 0;  // code index, or a text offset in a game without code
        bool missing = false;  // offset 0 in the table
    };
    void WriteSCPT(const std::vector<ScriptRecord>& scripts);
    // GLOB and the other lists of u32 code indices.
    void WriteIndexList(const char* tag, const std::vector<uint32_t>& indices);

private:
    uint32_t Intern(const std::string& text);

    std::vector<uint8_t> m_data;
    size_t m_chunkStart = 0;  // position of the open chunk's length field, 0: none
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_stringIds;
    std::vector<uint32_t> m_stringOffsets;  // file offset of each text once STRG is written
    std::vector<std::pair<size_t, uint32_t>> m_stringRefs;  // (patch position, string id)
    bool m_stringsWritten = false;
};

// Finds the first chunk with the tag in a FORM image: its body and length.
// False when absent or when the chunks run off the image.
bool DataWriter_FindChunk(const uint8_t* image, size_t size, const char* tag, const uint8_t** body, uint32_t* length);
