// An ini file parsed into ordered sections of key/value texts. Section and
// key names compare without regard to ASCII case; values are trimmed, and a
// value wholly inside double quotes loses them. Lines starting with ';' or
// '#' are comments; keys before the first section belong to section "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniFile {
public:
    // Reads and parses the file; Loaded() is false when it cannot be read.
    explicit IniFile(const char* path);
    IniFile(const char* text, size_t length);

    bool Loaded() const { return m_loaded; }
    // The value text, or null when the section or the key is missing. A key
    // given twice in a section keeps its first value.
    const char* Read(const char* section, const char* key) const;

    int32_t SectionCount() const { return static_cast<int32_t>(m_sections.size()); }
    // Null out of range.
    const char* SectionName(int32_t index) const;
    const char* ReadInSection(int32_t index, const char* key) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    void Parse(const char* text, size_t length);
    const Section* FindSection(const char* name) const;

    std::vector<Section> m_sections;
    bool m_loaded = false;
};
