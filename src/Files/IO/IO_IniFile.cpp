#include "Files/IO/IO_IniFile.h"

#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const char* begin, const char* end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

}  // namespace

IniFile::IniFile(const char* path)
{
    if (!path)
        return;
    uint32_t size = 0;
    char* text = static_cast<char*>(LoadSave_ReadWholeFile(path, &size));
    if (!text)
        return;
    Parse(text, size);
    MEM_FREE(text);
}

IniFile::IniFile(const char* text, size_t length)
{
    if (text)
        Parse(text, length);
}

void IniFile::Parse(const char* text, size_t length)
{
    m_loaded = true;
    const char* p = text;
    const char* end = text + length;
    // A UTF-8 byte-order mark is not part of the first line.
    if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    Section* current = nullptr;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd)
            lineEnd = end;
        std::string line = Trim(p, lineEnd);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            std::string name = Trim(line.data() + 1, line.data() + (close == std::string::npos ? line.size() : close));
            current = nullptr;
            for (Section& s : m_sections)
                if (LoadSave_SameNameNoCase(s.name.c_str(), name.c_str()))
                    current = &s;
            if (!current) {
                m_sections.push_back(Section{std::move(name), {}});
                current = &m_sections.back();
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trim(line.data(), line.data() + equals);
        std::string value = Trim(line.data() + equals + 1, line.data() + line.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            continue;
        if (!current) {
            m_sections.push_back(Section{std::string(), {}});
            current = &m_sections.back();
        }
        bool known = false;
        for (const auto& entry : current->entries)
            known = known || LoadSave_SameNameNoCase(entry.first.c_str(), key.c_str());
        if (!known)
            current->entries.emplace_back(std::move(key), std::move(value));
    }
}

const IniFile::Section* IniFile::FindSection(const char* name) const
{
    for (const Section& s : m_sections)
        if (LoadSave_SameNameNoCase(s.name.c_str(), name))
            return &s;
    return nullptr;
}

const char* IniFile::Read(const char* section, const char* key) const
{
    if (!section || !key)
        return nullptr;
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto& entry : s->entries)
        if (LoadSave_SameNameNoCase(entry.first.c_str(), key))
            return entry.second.c_str();
    return nullptr;
}

const char* IniFile::SectionName(int32_t index) const
{
    if (index < 0 || index >= SectionCount())
        return nullptr;
    return m_sections[static_cast<size_t>(index)].name.c_str();
}

const char* IniFile::ReadInSection(int32_t index, const char* key) const
{
    if (index < 0 || index >= SectionCount() || !key)
        return nullptr;
    for (const auto& entry : m_sections[static_cast<size_t>(index)].entries)
        if (LoadSave_SameNameNoCase(entry.first.c_str(), key))
            return entry.second.c_str();
    return nullptr;
}
