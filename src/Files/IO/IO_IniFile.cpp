/*
 * Parses ini text into sections and keys sorted by exact name, finds them by binary search and
 * turns them back into quoted text. Text from a save file, the bundle or memory ends in ParseView,
 * which moves ScanSection and ScanKeyValue over m_view through the shared m_cursor and m_line and
 * gives the sections to Merge. Section ids and key numbers preserve the file order beside the
 * sorted one, for ordered output and the lookups that ignore case. Changes stay in memory, marked
 * by m_changed, until ToText writes the save file.
 */
#include "Files/IO/IO_IniFile.h"

#include "Files/Base/Base_Console.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

bool SameNoCase(const std::string& a, const char* b) { return LoadSave_SameNameNoCase(a.c_str(), b); }

// The first eight bytes, big-endian and zero-padded: two names whose
// prefixes differ order as their whole bytes do, so most comparisons of a
// sort end here.
uint64_t Prefix(const std::string& name)
{
    const size_t n = name.size() < 8 ? name.size() : 8;
    uint64_t p = 0;
    // The first character lands in the top byte: "ab" becomes 0x6162000000000000. Comparing two
    // such numbers therefore compares the names from left to right.
    for (size_t i = 0; i < n; ++i)
        p |= uint64_t(static_cast<unsigned char>(name[i])) << (56 - 8 * i);
    return p;
}

// The first of at most four marks in [from, size), or size; sixteen bytes a
// step where they can be loaded, one at a time near the end.
size_t FindMark(const char* text, size_t from, size_t size, char a, char b, char c, char d)
{
#if defined(__SSE2__)
    // All four marks are always compared, so a caller with fewer repeats one of them.
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
    // The whole block must lie inside the text, so a load does not read past the end. Up to 15
    // remaining bytes go to the plain loop.
    while (from + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
        // Bit i of the mask stands for byte i of the block, so the lowest set bit is the earliest
        // hit: a mask of 0x0028 gives from + 3.
        if (const int mask = _mm_movemask_epi8(hit))
            return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        from += 16;
    }
#endif
    // Without SSE2 this loop does the entire search. Testing from against size first keeps it from
    // reading beyond the end.
    while (from < size && text[from] != a && text[from] != b && text[from] != c && text[from] != d)
        ++from;
    return from;
}

// Stands in for a pending entry while sorting: the small items move instead of the strings, and
// index leads back to the entry and its place in the section.
struct SortItem {
    uint64_t prefix;
    uint32_t index;
};

// A key or value holding a line end would make new keys when read back.
bool HasLineEnd(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

IniFile::IniFile() = default;

// With loadNow false only the name is recorded, and a later Parse reads the file. Unless
// bundleOnly is set, a save file of that name is preferred to the one in the bundle.
IniFile::IniFile(const char* name, bool loadNow, bool bundleOnly)
{
    m_name = name ? name : "";
    m_named = name != nullptr;
    if (!loadNow || !name)
        return;
    uint32_t size = 0;
    void* bytes = nullptr;
    if (bundleOnly)
        bytes = LoadSave_ReadBundleFile(name, &size);
    else if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &size);
    else
        bytes = LoadSave_ReadBundleFile(name, &size);
    if (bytes) {
        m_text.assign(static_cast<const char*>(bytes), size);
        m_hasText = true;
        MEM_FREE(bytes);
    }
    Parse();
}

IniFile::IniFile(const char* text, size_t length)
{
    if (!text)
        return;
    // The view is used only during this call: names and values are copied into the sections, so
    // the caller may release the text afterwards.
    ParseView(std::string_view(text, length));  // no copy of the text
}

IniFile::~IniFile() = default;

// Null counts as empty text. Sections already held stay, and Merge adds only those with new names.
bool IniFile::FromText(const char* text)
{
    m_text = text ? text : "";
    m_hasText = true;
    return Parse();
}

// ---- The parser ----

bool IniFile::IsBlank(size_t at) const
{
    // A position past the end is not blank, so callers need no range check. The marks '#' and ';'
    // count as blank, since a comment may follow wherever blanks may.
    if (at >= m_view.size())
        return false;
    const char c = m_view[at];
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

// The first '\r' or '\n' at or after from, or the size.
size_t IniFile::LineEnd(size_t from) const
{
    // Only two marks are needed, so each is given twice to fill the four places.
    return FindMark(m_view.data(), from, m_view.size(), '\r', '\n', '\r', '\n');
}

// Moves m_cursor past blanks and whole comments and counts the lines crossed in m_line, which
// ScanKeyValue compares to see whether a value began on the key's line.
void IniFile::SkipBlanks()
{
    const size_t size = m_view.size();
    const char* text = m_view.data();
    size_t at = m_cursor;
    while (at < size) {
        const char c = text[at];
        if (c == '#' || c == ';') {
            at = LineEnd(at);
            // The line end of a comment is consumed right here, "\r\n" as one, so the '\n' branch
            // below does not count it a second time.
            ++m_line;
            if (at < size && text[at] == '\r')
                ++at;
            if (at < size && text[at] == '\n')
                ++at;
        } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (c == '\n')
                ++m_line;
            ++at;
        } else {
            break;
        }
    }
    m_cursor = at;
}

bool IniFile::ScanSection(IniSection* out)
{
    SkipBlanks();
    // Searches ahead for the bracket, so anything before it is passed over, including keys that
    // stand before the first header.
    const size_t open = m_view.find('[', m_cursor);
    if (open == std::string_view::npos) {
        // Without a complete header nothing more can be read; moving to the end is what stops the
        // loop in ParseView.
        m_cursor = m_view.size();
        return false;
    }
    const size_t close = m_view.find(']', open + 1);
    if (close == std::string_view::npos) {
        m_cursor = m_view.size();
        return false;
    }
    out->name.assign(m_view.data() + open + 1, close - open - 1);
    m_cursor = close + 1;
    return true;
}

// On false, the cursor tells why: it stands on '[' where a section begins, at the end when no '='
// is left, or at the next content when the value was missing. Each scan stops or moves on, so
// ParseView can keep calling it.
bool IniFile::ScanKeyValue(IniEntry* out)
{
    SkipBlanks();
    const size_t size = m_view.size();
    if (m_cursor >= size || m_view[m_cursor] == '[')
        return false;
    const size_t equals = m_view.find('=', m_cursor);
    if (equals == std::string_view::npos) {
        m_cursor = size;
        return false;
    }
    // Drops blanks between the key and '=': for "speed = 5" the key is "speed".
    size_t keyEnd = equals;
    while (keyEnd > m_cursor && IsBlank(keyEnd - 1))
        --keyEnd;
    out->key.assign(m_view.data() + m_cursor, keyEnd - m_cursor);
    m_cursor = equals + 1;
    // For "a=\nb=1" the blanks after '=' include the line end, so m_line rises and "a" is given
    // up. The cursor is then on "b", which the next call reads.
    const int32_t line = m_line;
    SkipBlanks();
    if (m_line != line)
        return false;  // the value would start on another line
    // A text that ends right after '=' gives an empty value, not a failure.
    out->value.clear();
    if (m_cursor >= size)
        return true;
    const char first = m_view[m_cursor];
    if (first == '"' || first == '\'') {
        const char* text = m_view.data();
        // Stops at the matching quote or the line end, whichever is first, so an unclosed value
        // cannot run into the next line. The other kind of quote, ';' and '#' are ordinary
        // characters in here.
        const size_t end = FindMark(text, m_cursor + 1, size, first, '\r', '\n', first);
        const bool q = end < size && text[end] == first;
        // What follows the closing quote on the line is skipped: "a;b" in quotes followed by more
        // text gives just a;b.
        const size_t lineEnd = q ? LineEnd(end) : end;
        out->value.assign(m_view.data() + m_cursor + 1, end - m_cursor - 1);
        m_cursor = q ? lineEnd : end;
        return true;
    }
    const char* text = m_view.data();
    // An unquoted value ends at a comment mark as well: "x = 1 ; note" gives 1, the blank before
    // the mark being trimmed below.
    const size_t end = FindMark(text, m_cursor, size, ';', '#', '\r', '\n');
    size_t valueEnd = end;
    while (valueEnd > m_cursor && (m_view[valueEnd - 1] == ' ' || m_view[valueEnd - 1] == '\t'))
        --valueEnd;
    out->value.assign(m_view.data() + m_cursor, valueEnd - m_cursor);
    m_cursor = end;
    return true;
}

bool IniFile::Parse()
{
    // Text set beforehand is parsed as it is; otherwise the named file is read now. False means
    // there was neither text nor a readable file, and the sections are unchanged.
    if (!m_hasText) {
        if (!m_named)
            return false;
        uint32_t size = 0;
        void* bytes = LoadSave_SaveFileExists(m_name.c_str()) ? LoadSave_ReadSaveFile(m_name.c_str(), &size)
                                                               : LoadSave_ReadBundleFile(m_name.c_str(), &size);
        if (!bytes)
            return false;
        m_text.assign(static_cast<const char*>(bytes), size);
        MEM_FREE(bytes);
    }
    ParseView(m_text);
    // The sections hold their own copies and ParseView has reset m_view, so the source text can be
    // given back.
    m_text.clear();
    m_text.shrink_to_fit();
    m_hasText = false;
    return true;
}

void IniFile::ParseView(std::string_view text)
{
    m_view = text;
    m_loaded = true;
    m_cursor = 0;
    m_line = 0;
    // Skips a UTF-8 byte order mark, which would otherwise be taken for content.
    if (m_view.size() > 2 && std::memcmp(m_view.data(), "\xEF\xBB\xBF", 3) == 0)
        m_cursor = 3;
    // Sections in file order; each one's keys gather in pending and are
    // sorted, the first of a repeated key kept, when the section ends.
    std::vector<IniSection> parsed;
    std::vector<IniEntry> pending;
    std::vector<SortItem> order;
    auto finish = [&] {
        if (parsed.empty())
            return;
        order.resize(pending.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = SortItem{Prefix(pending[i].key), i};
        // Equal prefixes need the full comparison, as with "position_x" and "position_y".
        // Identical keys fall back on their index, which puts the first one in the file in front
        // and so makes it the one kept.
        std::sort(order.begin(), order.end(), [&](const SortItem& a, const SortItem& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const int c = pending[a.index].key.compare(pending[b.index].key);
            return c < 0 || (c == 0 && a.index < b.index);
        });
        std::vector<IniEntry>& keys = parsed.back().keys;
        keys.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const SortItem& item = order[i];
            // A repeated key sorts right after the first one: drop it.
            if (i > 0 && order[i - 1].prefix == item.prefix && keys.back().key == pending[item.index].key)
                continue;
            // The entry is moved out of pending, so the test for repeats reads the key from
            // keys.back() and not from the previous pending entry.
            keys.push_back(std::move(pending[item.index]));
        }
        pending.clear();
    };
    auto startSection = [&](IniSection& found) {
        // The pending keys belong to the section before this one, so they must be stored before
        // the new section becomes parsed.back().
        finish();
        found.id = m_nextSectionId++;
        parsed.push_back(std::move(found));
    };
    IniSection header;
    if (ScanSection(&header))
        startSection(header);
    while (m_cursor < m_view.size()) {
        // Scanned in place: one move an entry fewer.
        IniEntry& entry = pending.emplace_back();
        const bool scanned = ScanKeyValue(&entry);
        if (scanned && !parsed.empty())
            entry.number = parsed.back().nextKey++;
        else
            pending.pop_back();
        if (!scanned && m_cursor < m_view.size() && m_view[m_cursor] == '[') {
            IniSection next;
            // An unclosed header sends the cursor to the end, and the outer loop finishes with the
            // keys found so far.
            if (ScanSection(&next))
                startSection(next);
        }
    }
    finish();
    Merge(parsed);
    // The text belongs to someone else and may be freed next, so no view of it is kept.
    m_view = {};
}

void IniFile::Merge(std::vector<IniSection>& parsed)
{
    // A repeated header's section is lost, as is one already held.
    if (m_sections.empty()) {
        // Ids rise in file order, so the first of a name sorts first.
        std::sort(parsed.begin(), parsed.end(), [](const IniSection& a, const IniSection& b) {
            const int c = a.name.compare(b.name);
            return c < 0 || (c == 0 && a.id < b.id);
        });
        // std::unique keeps the first of each run of equal names, which after this sort is the one
        // with the lowest id.
        parsed.erase(std::unique(parsed.begin(), parsed.end(),
                                 [](const IniSection& a, const IniSection& b) { return a.name == b.name; }),
                     parsed.end());
        m_sections = std::move(parsed);
        m_byIdStale = true;
        return;
    }
    // Sorts indices, not sections, so that repeated names become neighbours while parsed keeps its
    // file order and ids.
    std::vector<uint32_t> order(parsed.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = parsed[a].name.compare(parsed[b].name);
        return c < 0 || (c == 0 && a < b);
    });
    // Decide before moving: a moved name no longer compares.
    std::vector<bool> first(parsed.size(), true);
    for (size_t i = 1; i < order.size(); ++i)
        first[order[i]] = parsed[order[i]].name != parsed[order[i - 1]].name;
    for (uint32_t i : order) {
        if (!first[i])
            continue;
        IniSection& s = parsed[i];
        // Inserting at the lower bound keeps m_sections sorted, which every binary search relies
        // on. A section already held wins over a parsed one.
        auto at = std::lower_bound(m_sections.begin(), m_sections.end(), s.name,
                                   [](const IniSection& x, const std::string& n) { return x.name < n; });
        if (at == m_sections.end() || at->name != s.name)
            m_sections.insert(at, std::move(s));
    }
    m_byIdStale = true;
}

// ---- Lookups and changes ----

namespace {

// Works for sections and keys alike, the member pointer choosing the name to compare. Name must
// not be null. The views spare a temporary string, and the container must be sorted by that
// member.
template <typename T>
auto LowerBound(T& items, const char* name, std::string T::value_type::*field)
{
    const std::string_view wanted(name);
    return std::lower_bound(items.begin(), items.end(), wanted,
                            [field](const typename T::value_type& a, std::string_view b) { return std::string_view(a.*field) < b; });
}

}  // namespace

const IniEntry* IniSection::Find(const char* key) const { return const_cast<IniSection*>(this)->Find(key); }

IniEntry* IniSection::Find(const char* key)
{
    auto at = LowerBound(keys, key, &IniEntry::key);
    // The lower bound may be the next greater key, so equality still has to be tested. The pointer
    // is valid until keys are added or removed.
    return at != keys.end() && at->key == key ? &*at : nullptr;
}

IniSection* IniFile::FindMutable(const char* section)
{
    auto at = LowerBound(m_sections, section, &IniSection::name);
    return at != m_sections.end() && at->name == section ? &*at : nullptr;
}

const IniSection* IniFile::FindSection(const char* section) const
{
    if (!section)
        return nullptr;
    return const_cast<IniFile*>(this)->FindMutable(section);
}

const IniEntry* IniFile::Read(const char* section, const char* key) const
{
    const IniSection* s = FindSection(section);
    if (!s || !key)
        return nullptr;
    return s->Find(key);
}

bool IniFile::Write(const char* section, const char* key, const char* value)
{
    // Set before any test because the flush command below depends on it: ToText writes the file
    // only when a change is marked.
    m_changed = true;
    if (!section || !key)
        return false;
    if (std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        // Only the writing is wanted here, so the returned text is freed at once. Other texts sent
        // to this section are accepted without being stored.
        if (std::strcmp(key, "INI_FILE_FLUSH") == 0 && value && std::strcmp(value, "NOW") == 0)
            MemoryManager_Free(ToText(true));
        return true;
    }
    if (HasLineEnd(section) || HasLineEnd(key) || HasLineEnd(value)) {
        g_OutputConsole.Output("ini_write: refusing a section, key or value holding a line end\n");
        return false;
    }
    auto at = LowerBound(m_sections, section, &IniSection::name);
    if (at == m_sections.end() || at->name != section) {
        // Inserting may move the whole vector, so the iterator is taken anew, and the cached
        // pointers in m_byId become stale.
        at = m_sections.insert(at, IniSection{});
        at->name = section;
        at->id = m_nextSectionId++;
        m_byIdStale = true;
    }
    IniSection& s = *at;
    // Overwriting leaves the entry's number alone, so the key keeps its place in ordered output; a
    // new key gets the next number and comes last.
    auto entry = LowerBound(s.keys, key, &IniEntry::key);
    if (entry != s.keys.end() && entry->key == key)
        entry->value = value ? value : "";
    else
        s.keys.insert(entry, IniEntry{key, value ? value : "", s.nextKey++});
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    if (!section || !key)
        return false;
    IniSection* s = FindMutable(section);
    IniEntry* e = s ? s->Find(key) : nullptr;
    if (!e)
        return false;
    // Turns the entry pointer into an iterator. No section moves, so the cached section order
    // stays valid.
    s->keys.erase(s->keys.begin() + (e - s->keys.data()));
    m_changed = true;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    IniSection* s = section ? FindMutable(section) : nullptr;
    if (!s)
        return false;
    m_sections.erase(m_sections.begin() + (s - m_sections.data()));
    // Erasing shifts the later sections, so the pointers in m_byId no longer match and must be
    // rebuilt before use.
    m_byIdStale = true;
    m_changed = true;
    return true;
}

// Rebuilds the list of pointers only after sections were added or removed. They point into
// m_sections, so the result must not be kept across such a change.
const std::vector<const IniSection*>& IniFile::SectionsById() const
{
    if (!m_byIdStale)
        return m_byId;
    m_byId.clear();
    m_byId.reserve(m_sections.size());
    for (const IniSection& s : m_sections)
        m_byId.push_back(&s);
    std::sort(m_byId.begin(), m_byId.end(), [](const IniSection* a, const IniSection* b) { return a->id < b->id; });
    m_byIdStale = false;
    return m_byId;
}

// Measures first, then fills one block, which the caller must free with the memory manager.
// Besides making the text, it saves a changed, named file.
char* IniFile::ToText(bool ordered)
{
    std::vector<const IniSection*> sections;
    if (ordered) {
        sections = SectionsById();
    } else {
        for (const IniSection& s : m_sections)
            sections.push_back(&s);
    }
    size_t length = 0;
    for (const IniSection* s : sections) {
        // Four characters for the brackets and "\r\n"; a key adds five, for '=', two quotes and
        // "\r\n". Section "a" with x = 1 takes 5 + 7 = 12, plus the terminator.
        length += s->name.size() + 4;
        for (const IniEntry& e : s->keys)
            length += e.key.size() + e.value.size() + 5;
    }
    char* text = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (!text)
        return nullptr;
    char* o = text;
    auto put = [&](const std::string& part) {
        std::memcpy(o, part.data(), part.size());
        o += part.size();
    };
    std::vector<const IniEntry*> entries;
    for (const IniSection* s : sections) {
        *o++ = '[';
        put(s->name);
        std::memcpy(o, "]\r\n", 3);
        o += 3;
        entries.clear();
        for (const IniEntry& e : s->keys)
            entries.push_back(&e);
        // Keys are stored by name; sorting by number brings back the order in which they were read
        // or added.
        if (ordered)
            std::sort(entries.begin(), entries.end(),
                      [](const IniEntry* a, const IniEntry* b) { return a->number < b->number; });
        for (const IniEntry* e : entries) {
            put(e->key);
            *o++ = '=';
            // A value holding a double quote but no apostrophe goes between
            // apostrophes, so that it reads back whole.
            const bool apostrophes = e->value.find('"') != std::string::npos && e->value.find('\'') == std::string::npos;
            const char quote = apostrophes ? '\'' : '"';
            *o++ = quote;
            put(e->value);
            *o++ = quote;
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    *o = 0;
    // Reached only with a complete text: when the allocation fails, the mark stays set and a later
    // call can still save.
    if (m_changed) {
        if (m_named && !m_name.empty())
            LoadSave_WriteSaveFile(m_name.c_str(), text, static_cast<uint32_t>(o - text));
        m_changed = false;
    }
    return text;
}

// ---- The options.ini reader ----

const char* IniFile::ReadOption(const char* section, const char* key) const
{
    if (!section || !key)
        return nullptr;
    // Names differing only in case are separate sections here, so [Main] and [MAIN] may both
    // match. They are tried in file order, and one without the key does not end the search.
    for (const IniSection* s : SectionsById()) {
        if (!SameNoCase(s->name, section))
            continue;
        const IniEntry* best = nullptr;
        // The keys are sorted with regard to case, so a binary search would not do. Among all
        // matches the lowest number wins, the one that came first.
        for (const IniEntry& e : s->keys)
            if (SameNoCase(e.key, key) && (!best || e.number < best->number))
                best = &e;
        if (best)
            return best->value.c_str();
    }
    return nullptr;
}

int32_t IniFile::SectionCount() const { return static_cast<int32_t>(m_sections.size()); }

const char* IniFile::SectionName(int32_t index) const
{
    if (index < 0 || index >= SectionCount())
        return nullptr;
    // The index is a position in file order, not an id: ids have gaps once sections are dropped or
    // deleted.
    return SectionsById()[static_cast<size_t>(index)]->name.c_str();
}

const char* IniFile::ReadInSection(int32_t index, const char* key) const
{
    if (index < 0 || index >= SectionCount() || !key)
        return nullptr;
    const IniSection* s = SectionsById()[static_cast<size_t>(index)];
    // Same choice as in ReadOption but within one section: of keys equal apart from case, the
    // earliest counts. The returned text belongs to the entry and lasts until it is changed.
    const IniEntry* best = nullptr;
    for (const IniEntry& e : s->keys)
        if (SameNoCase(e.key, key) && (!best || e.number < best->number))
            best = &e;
    return best ? best->value.c_str() : nullptr;
}
