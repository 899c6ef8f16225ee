#include "DataWriter.h"

#include <cstring>
#include <stdexcept>

DataWriter::DataWriter()
{
    Bytes("FORM", 4);
    U32(0);
}

void DataWriter::BeginChunk(const char* tag)
{
    if (m_chunkStart)
        throw std::logic_error("DataWriter: chunks do not nest");
    if (std::strlen(tag) != 4)
        throw std::logic_error("DataWriter: a chunk tag has four characters");
    Bytes(tag, 4);
    m_chunkStart = Placeholder();
}

void DataWriter::EndChunk()
{
    if (!m_chunkStart)
        throw std::logic_error("DataWriter: no open chunk");
    Patch(m_chunkStart, static_cast<uint32_t>(m_data.size() - m_chunkStart - 4));
    m_chunkStart = 0;
}

void DataWriter::U8(uint8_t v) { m_data.push_back(v); }

void DataWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void DataWriter::Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
}

uint32_t DataWriter::Intern(const std::string& text)
{
    auto it = m_stringIds.find(text);
    if (it != m_stringIds.end())
        return it->second;
    if (m_stringsWritten)
        throw std::logic_error("DataWriter: string added after the string table was written");
    const auto id = static_cast<uint32_t>(m_strings.size());
    m_strings.push_back(text);
    m_stringIds.emplace(text, id);
    return id;
}

void DataWriter::StringRef(const std::string& text)
{
    const uint32_t id = Intern(text);
    m_stringRefs.emplace_back(Placeholder(), id);
}

size_t DataWriter::Placeholder()
{
    const size_t at = m_data.size();
    U32(0);
    return at;
}

void DataWriter::Patch(size_t at, uint32_t value)
{
    if (at + 4 > m_data.size())
        throw std::logic_error("DataWriter: patch outside the data");
    for (int i = 0; i < 4; ++i)
        m_data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void DataWriter::WriteStrings()
{
    if (m_stringsWritten)
        throw std::logic_error("DataWriter: the string table is written once");
    m_stringsWritten = true;
    BeginChunk("STRG");
    U32(static_cast<uint32_t>(m_strings.size()));
    std::vector<size_t> entries;
    for (size_t i = 0; i < m_strings.size(); ++i)
        entries.push_back(Placeholder());
    for (size_t i = 0; i < m_strings.size(); ++i) {
        // The table's entry points at the length word, references at the text.
        Patch(entries[i], Position());
        U32(static_cast<uint32_t>(m_strings[i].size()));
        m_stringOffsets.push_back(Position());
        Bytes(m_strings[i].data(), m_strings[i].size());
        U8(0);
    }
    EndChunk();
}

std::vector<uint8_t> DataWriter::Finish()
{
    if (m_chunkStart)
        throw std::logic_error("DataWriter: a chunk is still open");
    if (!m_stringsWritten)
        WriteStrings();
    for (const auto& [at, id] : m_stringRefs)
        Patch(at, m_stringOffsets[id]);
    Patch(4, static_cast<uint32_t>(m_data.size() - 8));
    return m_data;
}

void DataWriter::WriteSCPT(const std::vector<ScriptRecord>& scripts)
{
    BeginChunk("SCPT");
    U32(static_cast<uint32_t>(scripts.size()));
    std::vector<size_t> entries;
    for (size_t i = 0; i < scripts.size(); ++i)
        entries.push_back(Placeholder());
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].missing)
            continue;
        Patch(entries[i], Position());
        if (scripts[i].name.empty())
            U32(0);
        else
            StringRef(scripts[i].name);
        U32(scripts[i].code);
    }
    EndChunk();
}

void DataWriter::WriteIndexList(const char* tag, const std::vector<uint32_t>& indices)
{
    BeginChunk(tag);
    U32(static_cast<uint32_t>(indices.size()));
    for (uint32_t index : indices)
        U32(index);
    EndChunk();
}

bool DataWriter_FindChunk(const uint8_t* image, size_t size, const char* tag, const uint8_t** body, uint32_t* length)
{
    size_t at = 8;
    while (at + 8 <= size) {
        uint32_t chunkLength;
        std::memcpy(&chunkLength, image + at + 4, 4);
        if (chunkLength > size - at - 8)
            return false;
        if (std::memcmp(image + at, tag, 4) == 0) {
            *body = image + at + 8;
            *length = chunkLength;
            return true;
        }
        at += 8 + chunkLength;
    }
    return false;
}
