// An ini text parsed into named sections of key = value pairs, with the
// lenient parser games rely on and the write-back. Section names and keys
// are compared byte for byte (case-sensitively); the options.ini reader
// (ReadOption and the section walk) compares without regard to ASCII case,
// as options.ini always read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
    std::string key;
    std::string value;  // never missing: the empty text
    int32_t number;     // order of creation in its section
};

struct IniSection {
    std::string name;
    int32_t nextKey = 0;
    int32_t id = 0;
    // Sorted by key (bytes as unsigned, the shorter first), one entry a key.
    std::vector<IniEntry> keys;

    const IniEntry* Find(const char* key) const;
    IniEntry* Find(const char* key);
};

class IniFile {
public:
    // An empty file: no name, no text, no sections.
    IniFile();
    // With loadNow the file is read now: from the bundle when bundleOnly is
    // set, else from the save area when it is there, else from the bundle.
    IniFile(const char* name, bool loadNow, bool bundleOnly);
    // A file made from a text (never written back).
    IniFile(const char* text, size_t length);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Copies the text up to its first zero byte and parses it.
    bool FromText(const char* text);
    // False only when there was no text and the file cannot be read.
    bool Parse();
    const IniSection* FindSection(const char* section) const;
    const IniEntry* Read(const char* section, const char* key) const;
    // The section "SYSTEM_COMMAND" with key "INI_FILE_FLUSH" and value "NOW"
    // writes the file at once; nothing is stored under that section.
    bool Write(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The written-back text (sections by id, keys by number when ordered);
    // when changed and named, also written to the save area. The caller
    // frees the text with MemoryManager_Free.
    char* ToText(bool ordered);

    bool Loaded() const { return m_loaded; }
    bool Changed() const { return m_changed; }
    const char* Name() const { return m_name.empty() && !m_named ? nullptr : m_name.c_str(); }

    // The options.ini reader: the first key, in creation order, of the first
    // section in creation order whose names match without regard to case.
    const char* ReadOption(const char* section, const char* key) const;
    int32_t SectionCount() const;
    // In creation order; null out of range.
    const char* SectionName(int32_t index) const;
    const char* ReadInSection(int32_t index, const char* key) const;

private:
    void ParseView(std::string_view text);
    bool IsBlank(size_t at) const;
    size_t LineEnd(size_t from) const;
    void SkipBlanks();
    bool ScanSection(IniSection* out);
    bool ScanKeyValue(IniEntry* out);
    // The sections in creation order, sorted again only after the sections
    // changed: the options reader asks once for every section.
    const std::vector<const IniSection*>& SectionsById() const;
    IniSection* FindMutable(const char* section);
    // Adds the parsed sections (in file order) not already present.
    void Merge(std::vector<IniSection>& parsed);

    std::string m_name;
    bool m_named = false;
    std::string m_text;
    bool m_hasText = false;
    std::string_view m_view;  // the text being parsed
    size_t m_cursor = 0;
    int32_t m_line = 0;
    bool m_changed = false;
    bool m_loaded = false;
    int32_t m_nextSectionId = 0;
    // Sorted by name as the keys are; flat so that a parse costs no node a key.
    std::vector<IniSection> m_sections;
    // Points into m_sections: stale after every insert or erase there.
    mutable std::vector<const IniSection*> m_byId;
    mutable bool m_byIdStale = true;
};
