/*
 * Builds a little-endian binary image in memory: a FORM header, then tagged chunks each carrying
 * its own length. Callers write one chunk after another, and the Write functions reserve zero
 * words for offsets not yet known and patch them once the target's position is reached. Offsets
 * count from the start of the image, so a patch may also reach back into a chunk that is already
 * closed. Text goes through a shared pool: a string reference stays zero until Finish writes the
 * string table, if it is not there yet, and resolves the references. Several writers also take
 * fault or override values, which put chosen wrong counts and offsets into an otherwise regular
 * image. Free functions find a chunk in a finished image and build a WAV file.
 */
#include "DataWriter.h"

#include "Files/Animation/Animation_Scramble.h"
#include "Files/Option/Option_Header.h"

#include <cstring>
#include <stdexcept>

// The tag fills bytes 0 to 3 and the zero word bytes 4 to 7, which Finish patches with the total
// size. Because these eight bytes come first, no chunk's length word can lie at offset 0.
DataWriter::DataWriter() : m_data{'F', 'O', 'R', 'M'}
{
    U32(0);
}

// Writes the tag and a zero length word, whose offset stays in m_chunkStart until EndChunk fills
// it. Zero there means that no chunk is open, and a second BeginChunk before EndChunk throws.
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
    // The length leaves out the tag and the length word itself. For a first chunk with one word of
    // body, the length word is at 12 and the data ends at 20, so 20 - 12 - 4 gives 4.
    Patch(m_chunkStart, static_cast<uint32_t>(m_data.size() - m_chunkStart - 4));
    m_chunkStart = 0;
}

void DataWriter::U8(uint8_t v) { m_data.push_back(v); }

// Low byte first, whatever the byte order of the host: 0x11223344 is stored as 44 33 22 11.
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

// Gives equal texts one id, which is the text's index in m_strings. WriteStrings fills
// m_stringOffsets in the same order, so an id also selects the text's offset there.
uint32_t DataWriter::Intern(const std::string& text)
{
    auto it = m_stringIds.find(text);
    if (it != m_stringIds.end())
        return it->second;
    // The check follows the lookup on purpose: a text that is already in the table may still be
    // referenced after it was written, and only a new one throws.
    if (m_stringsWritten)
        throw std::logic_error("DataWriter: string added after the string table was written");
    const auto id = static_cast<uint32_t>(m_strings.size());
    m_strings.push_back(text);
    m_stringIds.emplace(text, id);
    return id;
}

void DataWriter::StringRef(const std::string& text)
{
    // Interning comes before the placeholder, so a text that is refused leaves no stray word in
    // the data.
    const uint32_t id = Intern(text);
    m_stringRefs.emplace_back(Placeholder(), id);
}

// Reserves a zero word and returns its offset for a later Patch. A word that is never patched
// stays zero, which the writers use for absent records.
size_t DataWriter::Placeholder()
{
    const size_t at = m_data.size();
    U32(0);
    return at;
}

void DataWriter::Patch(size_t at, uint32_t value)
{
    // All four bytes must already exist: a patch overwrites data and never extends it.
    if (at + 4 > m_data.size())
        throw std::logic_error("DataWriter: patch outside the data");
    for (int i = 0; i < 4; ++i)
        m_data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes a count, a table of offsets and then the texts. It runs once, either called directly or
// from Finish, and must not be called while another chunk is open.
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
        // The length leaves out the closing zero byte. The text "ab" takes seven bytes: the word
        // 2, the two letters and the zero.
        U32(static_cast<uint32_t>(m_strings[i].size()));
        // This offset lies four bytes past the one in the table and is the one Finish puts into
        // the references.
        m_stringOffsets.push_back(Position());
        Bytes(m_strings[i].data(), m_strings[i].size());
        U8(0);
    }
    EndChunk();
}

// Closes the image: writes the string table if that has not been done, resolves the references and
// sets the size in the header. It returns a copy of the data and throws while a chunk is open.
std::vector<uint8_t> DataWriter::Finish()
{
    if (m_chunkStart)
        throw std::logic_error("DataWriter: a chunk is still open");
    if (!m_stringsWritten)
        WriteStrings();
    // References are resolved here and not in WriteStrings, so those made after the string table
    // was written are filled as well.
    for (const auto& [at, id] : m_stringRefs)
        Patch(at, m_stringOffsets[id]);
    // The size leaves out the eight header bytes: an image of 100 bytes stores 92.
    Patch(4, static_cast<uint32_t>(m_data.size() - 8));
    return m_data;
}

// Builds a complete separate image with its own writer. The first three chunks hold only counts
// and tables; what their entries point at follows in INFO, which is possible because patches use
// offsets into the whole image.
std::vector<uint8_t> DataWriter::DebugFile(const std::vector<DebugCode>& codes,
                                           const std::vector<std::string>& instanceNames)
{
    DataWriter d;
    const auto count = static_cast<uint32_t>(codes.size());
    d.BeginChunk("DBGI");
    d.U32(count);
    // The first table lists the indices 0 to count - 1, and the second, after a repeated count,
    // holds one record offset for each of them.
    for (uint32_t i = 0; i < count; ++i)
        d.U32(i);
    d.U32(count);
    std::vector<size_t> records;
    for (uint32_t i = 0; i < count; ++i)
        records.push_back(d.Placeholder());
    d.EndChunk();
    d.BeginChunk("SCPT");
    d.U32(count);
    std::vector<size_t> sources;
    for (uint32_t i = 0; i < count; ++i)
        sources.push_back(d.Placeholder());
    d.EndChunk();
    d.BeginChunk("INST");
    d.U32(static_cast<uint32_t>(instanceNames.size()));
    std::vector<size_t> names;
    for (size_t i = 0; i < instanceNames.size(); ++i)
        names.push_back(d.Placeholder());
    d.EndChunk();
    // The records and texts the tables point at.
    d.BeginChunk("INFO");
    for (uint32_t i = 0; i < count; ++i) {
        // Code without lines gets no record, and its table entry stays zero.
        if (codes[i].lines.empty())
            continue;
        d.Patch(records[i], d.Position());
        // Counts words, not pairs: three lines store 6, followed by three pairs of offset and
        // position.
        d.U32(static_cast<uint32_t>(2 * codes[i].lines.size()));
        for (const auto& [offset, position] : codes[i].lines) {
            d.U32(offset);
            d.I32(position);
        }
    }
    // Texts here are placed directly in the chunk and not in the string pool, so they have no
    // length word. Taking size + 1 bytes from c_str() brings the closing zero along.
    auto text = [&d](size_t at, const std::string& t) {
        d.Patch(at, d.Position());
        d.Bytes(t.c_str(), t.size() + 1);
    };
    for (uint32_t i = 0; i < count; ++i)
        if (!codes[i].source.empty())
            text(sources[i], codes[i].source);
    for (size_t i = 0; i < instanceNames.size(); ++i)
        text(names[i], instanceNames[i]);
    d.AlignWord();
    d.EndChunk();
    return d.Finish();
}

// Shows the layout many chunks here share: a count, a table with one offset per record, then the
// records. The table is reserved first because a record's offset is known only when it is written.
void DataWriter::WriteSCPT(const std::vector<ScriptRecord>& scripts)
{
    BeginChunk("SCPT");
    U32(static_cast<uint32_t>(scripts.size()));
    std::vector<size_t> entries;
    for (size_t i = 0; i < scripts.size(); ++i)
        entries.push_back(Placeholder());
    for (size_t i = 0; i < scripts.size(); ++i) {
        // A missing script still counts and keeps its place in the table, with offset zero, so the
        // indices of later scripts do not shift.
        if (scripts[i].missing)
            continue;
        Patch(entries[i], Position());
        // An empty name is stored as a plain zero. StringRef would instead intern the empty text
        // and produce a real offset.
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

// Walks the chunks by their lengths, from offset 8 behind the FORM header. On success body points
// into the caller's image, so it is valid only as long as that buffer is. On failure body and
// length are left untouched.
bool DataWriter_FindChunk(const uint8_t* image, size_t size, const char* tag, const uint8_t** body, uint32_t* length)
{
    size_t at = 8;
    while (at + 8 <= size) {
        uint32_t chunkLength;
        std::memcpy(&chunkLength, image + at + 4, 4);
        // The loop condition ensures at + 8 <= size, so this subtraction cannot wrap. Testing the
        // remaining space this way also avoids adding an unchecked length to an offset.
        if (chunkLength > size - at - 8)
            return false;
        if (std::memcmp(image + at, tag, 4) == 0) {
            *body = image + at + 8;
            *length = chunkLength;
            return true;
        }
        // Steps over tag, length word and body: a chunk at 8 with length 4 puts the next one at
        // 20.
        at += 8 + chunkLength;
    }
    return false;
}

// Turns a word that was already written into a string reference. The word keeps its old value
// until Finish overwrites it.
void DataWriter::PatchString(size_t at, const std::string& text)
{
    if (at + 4 > m_data.size())
        throw std::logic_error("DataWriter: patch outside the data");
    m_stringRefs.emplace_back(at, Intern(text));
}

uint32_t DataWriter::Peek(size_t at) const
{
    if (at + 4 > m_data.size())
        throw std::logic_error("DataWriter: read outside the data");
    uint32_t v;
    // Copying the bytes lets the offset be unaligned, which a cast pointer would not allow.
    std::memcpy(&v, m_data.data() + at, 4);
    return v;
}

void DataWriter::WriteStringList(const char* tag, const std::vector<std::string>& texts)
{
    BeginChunk(tag);
    U32(static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts)
        StringRef(text);
    EndChunk();
}

// Reserves the whole zeroed body first and then fills in fields by their offset, so fields that a
// version lacks, and those not given, stay zero. The room order's place depends on the version,
// and from version 14 on the fields behind it shift with the number of rooms.
void DataWriter::WriteGEN8(const Header& h)
{
    const uint32_t order = GameHeader_RoomOrderOffset(h.version);
    const uint32_t rooms = static_cast<uint32_t>(h.roomOrder.size());
    uint32_t size = order + 4 + 4 * rooms;
    // From version 14 on the body ends with the game speed, the last word after the room list.
    // With 3 rooms the size is 0xB0 + 12 = 0xBC and the speed is at 0xAC + 12 = 0xB8.
    if (h.version >= 14)
        size = 0xB0 + 4 * rooms;
    BeginChunk("GEN8");
    // Taken after BeginChunk, so it is the image offset of the body's first byte. The two helpers
    // below add it to their field offsets.
    const size_t body = m_data.size();
    Zeros(size);
    auto put = [&](uint32_t at, uint32_t v) { Patch(body + at, v); };
    auto text = [&](uint32_t at, const std::string& s) {
        // Skipping empty text keeps the field zero instead of pointing it at an interned empty
        // string.
        if (!s.empty())
            PatchString(body + at, s);
    };
    m_data[body] = h.debugOff;
    m_data[body + 1] = h.version;
    text(0x04, h.fileName);
    text(0x08, h.configName);
    put(0x0C, h.firstInstanceId);
    put(0x10, h.secondIdCounter);
    for (uint32_t i = 0; i < 5; ++i)
        put(0x14 + 4 * i, h.gameId[i]);
    text(0x28, h.projectName);
    if (h.version >= 8) {
        put(0x3C, h.windowWidth);
        put(0x40, h.windowHeight);
        put(0x44, h.optionFlags);
    }
    if (h.version >= 10)
        text(0x64, h.displayName);
    if (h.version >= 12) {
        // The 64-bit flags are split into two words, the low half first.
        put(0x70, static_cast<uint32_t>(h.featureFlags));
        put(0x74, static_cast<uint32_t>(h.featureFlags >> 32));
    }
    // The count goes last: for older versions it overlays a later field.
    put(order, rooms);
    for (uint32_t i = 0; i < rooms; ++i)
        put(order + 4 + 4 * i, h.roomOrder[i]);
    if (h.version >= 14) {
        uint32_t speed;
        // Copies the bit pattern of the speed into a word; a plain conversion would store a
        // rounded number instead.
        std::memcpy(&speed, &h.gameSpeed, 4);
        put(0xAC + 4 * rooms, speed);
    }
    EndChunk();
}

void DataWriter::WriteOPTN(const Options& o)
{
    BeginChunk("OPTN");
    I32(o.marker);
    U32(o.version);
    // As in the header chunk, the 64-bit flags go out with the low word first.
    U32(static_cast<uint32_t>(o.flags));
    U32(static_cast<uint32_t>(o.flags >> 32));
    U32(0);
    U32(o.windowColour);
    Zeros(36);
    // This count is in pairs: each constant that follows takes two string references, name and
    // value.
    U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        StringRef(name);
        StringRef(value);
    }
    EndChunk();
}

// Places each entry's words directly behind its name and byte length. The result holds the image
// offset of each entry's first word, from which a caller can work out the reference offsets that
// WriteFUNC and WriteVARI need.
std::vector<uint32_t> DataWriter::WriteCODE(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& entries)
{
    BeginChunk("CODE");
    U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < entries.size(); ++i)
        table.push_back(Placeholder());
    AlignWord();
    std::vector<uint32_t> code;
    for (size_t i = 0; i < entries.size(); ++i) {
        Patch(table[i], Position());
        StringRef(entries[i].first);
        // The length is in bytes, so an entry of five words stores 20.
        U32(static_cast<uint32_t>(4 * entries[i].second.size()));
        code.push_back(Position());
        for (uint32_t word : entries[i].second)
            U32(word);
    }
    EndChunk();
    return code;
}

// Unlike WriteCODE, this keeps records and code apart: all the records come first, then the
// blocks, and several records may name the same block with different start values. The result has
// one offset per block, not per entry.
std::vector<uint32_t> DataWriter::WriteCODE15(const std::vector<CodeEntry15>& entries,
                                              const std::vector<std::vector<uint32_t>>& blocks)
{
    BeginChunk("CODE");
    U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < entries.size(); ++i)
        table.push_back(Placeholder());
    std::vector<size_t> relative(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const CodeEntry15& e = entries[i];
        Patch(table[i], Position());
        StringRef(e.name);
        // The length is that of the whole block in bytes, whichever start the entry has. A block
        // index outside the list gives 0.
        U32(e.block < blocks.size() ? static_cast<uint32_t>(4 * blocks[e.block].size()) : 0);
        // Packs two fields into one word: locals in the low half, the argument word from bit 16
        // up.
        U32(static_cast<uint32_t>(e.locals) | static_cast<uint32_t>(e.argumentWord) << 16);
        // The distance to the block can be filled in only after the blocks are placed, so the
        // field's own offset is kept here.
        relative[i] = Placeholder();
        U32(e.start);
    }
    AlignWord();
    std::vector<uint32_t> at;
    for (const auto& block : blocks) {
        at.push_back(Position());
        for (uint32_t word : block)
            U32(word);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // An index outside the list falls back to the first block. If there are no blocks at all,
        // the target below is the current end of the data.
        const size_t b = entries[i].block < blocks.size() ? entries[i].block : 0;
        const uint32_t target = at.empty() ? Position() : at[b];
        // The distance counts from the field itself, not from the start of the record. With a
        // record at 100 the field is at 112; if its block starts at 120, the stored value is 8.
        Patch(relative[i], static_cast<uint32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(relative[i])));
    }
    EndChunk();
    return at;
}

// Links the uses of each function into a chain inside code that is already written: the record
// holds the count and the first offset, and each use holds the distance to the next. The code
// chunk must therefore come first, since Patch rejects offsets beyond the data.
void DataWriter::WriteFUNC(const std::vector<FunctionRecord>& functions, bool newLayout)
{
    BeginChunk("FUNC");
    // Only the new layout stores a count. In the old one the number of records has to follow from
    // the chunk's length.
    if (newLayout)
        U32(static_cast<uint32_t>(functions.size()));
    for (const FunctionRecord& f : functions) {
        StringRef(f.name);
        U32(static_cast<uint32_t>(f.references.size()));
        U32(f.references.empty() ? 0 : f.references[0]);
        for (size_t r = 0; r < f.references.size(); ++r) {
            // References at 100, 120 and 160 receive 20, 40 and 0, where the zero ends the chain.
            // The distance is unsigned, so the list is expected in ascending order.
            const uint32_t next = r + 1 < f.references.size() ? f.references[r + 1] - f.references[r] : 0;
            // The new layout keeps the distance at the reference offset itself, the old one in the
            // word after it.
            Patch(f.references[r] + (newLayout ? 0 : 4), next);
        }
    }
    EndChunk();
}

// Takes count and first offset as given and touches no code, so a record can describe a chain that
// the code does not contain. WriteFUNC derives both from the references.
void DataWriter::WriteFUNCRaw(const std::vector<RawFunctionRecord>& functions, bool newLayout)
{
    BeginChunk("FUNC");
    if (newLayout)
        U32(static_cast<uint32_t>(functions.size()));
    for (const RawFunctionRecord& f : functions) {
        StringRef(f.name);
        U32(f.count);
        U32(f.first);
    }
    EndChunk();
}

// Chains references like WriteFUNC, but a link shares its word with bits that must survive, and a
// cyclic variable's last link leads back to its first reference. The code holding the references
// has to be written before this.
void DataWriter::WriteVARI(const std::vector<VariableRecord>& variables, uint32_t instanceCount, uint32_t localCount,
                           bool newLayout)
{
    // The mask selects the top bits to preserve: four in the new layout, which leaves 28 for the
    // distance, and three in the old one, which leaves 29.
    const uint32_t keep = newLayout ? 0xF0000000u : 0xE0000000u;
    BeginChunk("VARI");
    if (newLayout) {
        U32(instanceCount);
        U32(localCount);
        U32(0);
    }
    for (const VariableRecord& v : variables) {
        StringRef(v.name);
        if (newLayout) {
            I32(v.kind);
            I32(v.id);
        }
        const size_t refs = v.references.size();
        // A cyclic chain counts one more than it has references, so two references store 3.
        // Without references the count is 0 in either case.
        U32(static_cast<uint32_t>(refs + (v.cyclic && refs ? 1 : 0)));
        U32(refs ? v.references[0] : 0);
        for (size_t r = 0; r < refs; ++r) {
            int64_t next = r + 1 < refs ? int64_t(v.references[r + 1]) - v.references[r] : 0;
            // The way back is negative, hence the signed 64-bit arithmetic. For references at 100
            // and 120 the last distance is -20, stored in the new layout as 0x0FFFFFEC under the
            // kept bits.
            if (v.cyclic && r + 1 == refs)
                next = int64_t(v.references[0]) - v.references[r];
            const size_t at = v.references[r] + 4;
            Patch(at, (Peek(at) & keep) | (static_cast<uint32_t>(next) & ~keep));
        }
    }
    EndChunk();
}

// Writes all the page records before any page data, so each record ends in a placeholder that the
// second loop fills.
void DataWriter::WriteTXTR(const std::vector<TexturePage>& pages)
{
    BeginChunk("TXTR");
    U32(static_cast<uint32_t>(pages.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < pages.size(); ++i)
        table.push_back(Placeholder());
    std::vector<size_t> dataAt;
    for (size_t i = 0; i < pages.size(); ++i) {
        const TexturePage& p = pages[i];
        Patch(table[i], Position());
        U32(p.flags);
        U32(p.value04);
        U32(static_cast<uint32_t>(p.data.size()));
        U32(p.width);
        U32(p.height);
        U32(p.value14);
        dataAt.push_back(Placeholder());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        // A page without data keeps offset zero next to its zero size.
        if (pages[i].data.empty())
            continue;
        Patch(dataAt[i], Position());
        Bytes(pages[i].data.data(), pages[i].data.size());
    }
    EndChunk();
}

// Writes a header record per group and, after all of those, the four lists each group points at. A
// fault changes one count or offset and leaves the surrounding layout intact; all but the wrong
// count apply to the first group.
void DataWriter::WriteTGIN(const std::vector<TextureGroupEntry>& groups, uint32_t version, GroupFault fault)
{
    BeginChunk("TGIN");
    U32(version);
    // The count claims 1000 more groups than the table holds, while the table keeps its real size.
    U32(static_cast<uint32_t>(fault == GroupFault::CountPastChunk ? groups.size() + 1000 : groups.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < groups.size(); ++i)
        table.push_back(Placeholder());
    std::vector<std::array<size_t, 4>> lists;
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupEntry& g = groups[i];
        Patch(table[i], i == 0 && fault == GroupFault::EntryPastEnd ? 0xFFFFFF00u : Position());
        // A raw word is written here so that Finish, which patches only registered references,
        // leaves the bad offset in place.
        if (i == 0 && fault == GroupFault::StringOutside)
            U32(0xFFFFFFF0u);
        else
            StringRef(g.name);
        StringRef(g.directory);
        StringRef(g.extension);
        I32(g.kind);
        // Elements of a braced list are evaluated from left to right, so the four placeholders lie
        // in the order that the list array in the second loop relies on.
        lists.push_back({Placeholder(), Placeholder(), Placeholder(), Placeholder()});
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupEntry& g = groups[i];
        const std::vector<int32_t>* all[4] = {&g.pages, &g.sprites, &g.fonts, &g.tilesets};
        for (size_t k = 0; k < 4; ++k) {
            Patch(lists[i][k], Position());
            // Only the length of the first group's first list is inflated; its real values still
            // follow.
            const bool damaged = i == 0 && k == 0 && fault == GroupFault::ListPastEnd;
            U32(static_cast<uint32_t>(damaged ? 0x40000000u : all[k]->size()));
            for (int32_t v : *all[k])
                I32(v);
        }
    }
    EndChunk();
}

// Writes records of varying shape: plain or extended, with either masks or skeleton data, and
// optional sequence and nine-slice blocks at the end. A fault goes to the first sprite that is not
// empty and shows only if that sprite has the field in question; BadFrameCount, for instance,
// needs one that is not extended.
void DataWriter::WriteSPRT(const std::vector<SpriteEntry>& sprites, SpriteFault fault)
{
    using F = SpriteFault;
    BeginChunk("SPRT");
    U32(static_cast<uint32_t>(fault == F::CountPastChunk ? sprites.size() + 1000 : sprites.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < sprites.size(); ++i)
        table.push_back(Placeholder());
    bool damaged = false;
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteEntry& e = sprites[i];
        if (e.empty) {
            Patch(table[i], 0);
            continue;
        }
        // Makes the fault apply once: damaged stays set after the first written sprite, so hurt is
        // false for those that follow.
        const bool hurt = !damaged && fault != F::None;
        damaged = damaged || hurt;
        auto is = [&](F f) { return hurt && fault == f; };
        Patch(table[i], is(F::EntryPastEnd) ? 0xFFFFFF00u : Position());
        if (is(F::StringOutside))
            U32(0xFFFFFFF0u);
        else
            StringRef(e.name);
        // The order of this list is the order in the image; note that bottom comes before top.
        for (int32_t v : {e.width, e.height, e.left, e.right, e.bottom, e.top, e.transparent, e.smooth, e.preload,
                          e.bboxMode, e.maskKind, e.xOrigin, e.yOrigin})
            I32(v);
        // Zero stands for a field the sprite does not have. A real placeholder can never be at 0,
        // because the image header is there.
        size_t sliceAt = 0, sequenceAt = 0;
        if (e.extended) {
            // The -1 stands where a plain sprite has its frame count and so tells the two forms
            // apart. The real count follows at the end of the extended fields.
            I32(-1);
            U32(e.version);
            I32(e.kind);
            uint32_t speed;
            std::memcpy(&speed, &e.speed, 4);
            U32(speed);
            I32(e.speedType);
            if (e.version > 1)
                sequenceAt = Placeholder();
            if (e.version > 2)
                sliceAt = Placeholder();
            U32(static_cast<uint32_t>(e.frames.size()));
        } else if (is(F::BadFrameCount)) {
            // A negative count other than the -1 that marks an extended sprite.
            I32(-7);
        } else if (e.zeroCount || e.frames.empty()) {
            // A zero in the count's place is followed by a second count word. A sprite without
            // frames also takes this form and stores 0 twice.
            I32(0);
            U32(static_cast<uint32_t>(e.frames.size()));
        } else {
            I32(static_cast<int32_t>(e.frames.size()));
        }
        for (size_t f = 0; f < e.frames.size(); ++f) {
            // Frames are image offsets supplied by the caller. The faults replace or alter the
            // first one only, so a sprite without frames shows neither.
            uint32_t offset = e.frames[f];
            if (f == 0 && is(F::FramePastEnd))
                offset = 0xFFFFFF00u;
            else if (f == 0 && is(F::OddFrame))
                offset |= 1;
            U32(offset);
        }
        if (e.extended && e.kind == 2) {
            // The scrambling works in place, so it is done on copies and the caller's sprite keeps
            // its readable text.
            std::vector<uint8_t> json(e.skeletonJson.begin(), e.skeletonJson.end());
            std::vector<uint8_t> atlas(e.skeletonAtlas.begin(), e.skeletonAtlas.end());
            Skeleton_Scramble(json.data(), json.size());
            Skeleton_Scramble(atlas.data(), atlas.size());
            // Below version 2 there is a single size and one embedded page entry. From 2 on a
            // count precedes the data and the sizes follow it.
            const bool one = e.skeletonVersion < 2;
            U32(e.skeletonVersion);
            U32(0);
            U32(e.skeletonLengthPastEnd ? 0x7FFFFFF0u : static_cast<uint32_t>(json.size()));
            U32(static_cast<uint32_t>(atlas.size()));
            if (one) {
                I32(e.skeletonSizes.size() > 0 ? e.skeletonSizes[0] : 0);
                I32(e.skeletonSizes.size() > 1 ? e.skeletonSizes[1] : 0);
                U32(0);
            } else {
                // Sizes come in pairs, so four values store a count of 2.
                U32(static_cast<uint32_t>(e.skeletonSizes.size() / 2));
            }
            Bytes(json.data(), json.size());
            Bytes(atlas.data(), atlas.size());
            if (one) {
                if (Position() & 1)
                    Bytes("", 1);  // the entry starts at an even offset
                uint8_t entry[22] = {};
                // The page number takes the last two of the entry's 22 bytes, low byte first; the
                // other bytes stay zero.
                entry[20] = uint8_t(e.skeletonPage);
                entry[21] = uint8_t(e.skeletonPage >> 8);
                Bytes(entry, sizeof entry);
            } else {
                for (int32_t v : e.skeletonSizes)
                    I32(v);
            }
        } else {
            // The masks have no length of their own, so their sizes must follow from the sprite's
            // other fields. The fault changes only the count.
            U32(is(F::MasksPastEnd) ? 0x10000000u : static_cast<uint32_t>(e.masks.size()));
            for (const std::vector<uint8_t>& m : e.masks)
                Bytes(m.data(), m.size());
        }
        // Sequence and nine-slice blocks go behind the frames and masks, and their placeholders
        // are patched once that position is known.
        if (sequenceAt) {
            if (is(F::SequencePastEnd)) {
                Patch(sequenceAt, 0xFFFFFFF0u);
            } else if (e.sequenceRecord) {
                Patch(sequenceAt, Position());
                U32(0);  // the block's first word is not read
                StringRef(e.name);
                const float one = 1.0f;
                uint32_t oneBits;
                std::memcpy(&oneBits, &one, 4);
                for (uint32_t v : {0u, oneBits, 0u, oneBits, uint32_t(e.sequenceX), uint32_t(e.sequenceY), oneBits,
                                   0u, 0u, 0u, 0u, 0u, 0u})
                    U32(v);
            } else {
                // Without a record to write, the caller's value is stored as the offset unchanged.
                Patch(sequenceAt, e.sequence);
            }
        }
        if (sliceAt) {
            if (is(F::NineSlicePastEnd)) {
                Patch(sliceAt, 0xFFFFFFF0u);
            } else if (e.nineSlice) {
                Patch(sliceAt, Position());
                for (int32_t v : e.slice)
                    I32(v);
            } else {
                Patch(sliceAt, 0);
            }
        }
    }
    EndChunk();
}

// There is no offset table here: the records have a fixed size of two words and follow the count
// directly.
void DataWriter::WriteEMBI(const std::vector<EmbeddedImageEntry>& images, uint32_t version, EmbeddedFault fault)
{
    BeginChunk("EMBI");
    U32(version);
    U32(static_cast<uint32_t>(fault == EmbeddedFault::CountPastChunk ? images.size() + 1000 : images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        if (i == 0 && fault == EmbeddedFault::StringOutside)
            U32(0xFFFFFFF0u);
        else
            StringRef(images[i].name);
        uint32_t entry = images[i].entry;
        if (i == 0 && fault == EmbeddedFault::EntryPastEnd)
            entry = 0xFFFFFF00u;
        else if (i == 0 && fault == EmbeddedFault::OddEntry)
            entry |= 1;
        // The entry is an image offset given by the caller and is stored as it is, apart from the
        // two faults that affect the first image.
        U32(entry);
    }
    EndChunk();
}

// A short form of WritePageEntries for callers that care only about the page number; the other
// fields keep the defaults of PageEntry.
std::vector<uint32_t> DataWriter::WriteTPAG(const std::vector<int16_t>& pages)
{
    std::vector<PageEntry> entries(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        entries[i].page = pages[i];
    return WritePageEntries(entries);
}

// Returns the image offset of each entry, for chunks that refer to entries by offset and not by
// index. Such chunks have to be written after this one.
std::vector<uint32_t> DataWriter::WritePageEntries(const std::vector<PageEntry>& entries)
{
    BeginChunk("TPAG");
    U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < entries.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < entries.size(); ++i) {
        Patch(table[i], Position());
        offsets.push_back(Position());
        const PageEntry& e = entries[i];
        for (int16_t v : {e.x, e.y, e.sourceWidth, e.sourceHeight, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                          e.untrimmedWidth, e.untrimmedHeight, e.page}) {
            const auto u = static_cast<uint16_t>(v);
            U8(static_cast<uint8_t>(u));
            U8(static_cast<uint8_t>(u >> 8));
        }
        // Eleven 16-bit fields make 22 bytes; the padding brings each entry to 24, so consecutive
        // entries keep the same word alignment.
        Zeros(2);
    }
    EndChunk();
    return offsets;
}

void DataWriter::WriteLANG(const std::vector<std::string>& keys, const std::vector<Language>& languages)
{
    BeginChunk("LANG");
    U32(0);
    U32(static_cast<uint32_t>(languages.size()));
    U32(static_cast<uint32_t>(keys.size()));
    for (const std::string& key : keys)
        StringRef(key);
    for (const Language& l : languages) {
        StringRef(l.name);
        StringRef(l.region);
        // Each language writes exactly one text per key. With three keys and two texts the third
        // becomes an empty string, and texts beyond the number of keys are dropped.
        for (size_t i = 0; i < keys.size(); ++i)
            StringRef(i < l.texts.size() ? l.texts[i] : std::string());
    }
    EndChunk();
}

namespace {

// Encodes three bytes at a time into four characters of standard Base64, filling an incomplete
// last group with '='. "Hi" becomes "SGk=", and empty text stays empty.
std::string Base64Text(const std::string& text)
{
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // The cast to an unsigned byte stops characters above 127 from being sign-extended into
        // the other bits of the group.
        uint32_t group = static_cast<uint8_t>(text[i]) << 16;
        if (i + 1 < text.size())
            group |= static_cast<uint8_t>(text[i + 1]) << 8;
        if (i + 2 < text.size())
            group |= static_cast<uint8_t>(text[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

}  // namespace

// Writes a tree of packages, files and functions, plus options, in which each level is a count, an
// offset table and the records it points at. Missing items keep their place with offset zero at
// each level.
void DataWriter::WriteEXTN(const std::vector<ExtensionPackage>& packages)
{
    BeginChunk("EXTN");
    U32(static_cast<uint32_t>(packages.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < packages.size(); ++i)
        table.push_back(Placeholder());
    // A list of n placeholders after its count; the placeholders' places.
    auto list = [this](size_t n) {
        U32(static_cast<uint32_t>(n));
        std::vector<size_t> at;
        for (size_t i = 0; i < n; ++i)
            at.push_back(Placeholder());
        return at;
    };
    for (size_t i = 0; i < packages.size(); ++i) {
        const ExtensionPackage& p = packages[i];
        if (p.missing) {
            Patch(table[i], 0);
            continue;
        }
        Patch(table[i], Position());
        StringRef(p.origin);
        StringRef(p.name);
        StringRef(p.version);
        StringRef(p.fourth);
        const size_t filesAt = Placeholder();
        const size_t optionsAt = Placeholder();
        // The file list starts directly behind the two pointers. The option list can be located
        // only after all the files and functions, whose size varies, are written.
        Patch(filesAt, Position());
        const std::vector<size_t> files = list(p.files.size());
        for (size_t j = 0; j < p.files.size(); ++j) {
            const ExtensionFile& f = p.files[j];
            if (f.missing) {
                Patch(files[j], 0);
                continue;
            }
            Patch(files[j], Position());
            StringRef(f.fileName);
            StringRef(f.finalName);
            StringRef(f.initName);
            U32(static_cast<uint32_t>(f.kind));
            const std::vector<size_t> functions = list(f.functions.size());
            for (size_t k = 0; k < f.functions.size(); ++k) {
                const ExtensionFunction& fn = f.functions[k];
                if (fn.missing) {
                    Patch(functions[k], 0);
                    continue;
                }
                Patch(functions[k], Position());
                StringRef(fn.name);
                U32(static_cast<uint32_t>(fn.id));
                U32(static_cast<uint32_t>(fn.callKind));
                U32(static_cast<uint32_t>(fn.returnType));
                StringRef(fn.externalName);
                U32(static_cast<uint32_t>(fn.argTypes.size()));
                for (int32_t t : fn.argTypes)
                    U32(static_cast<uint32_t>(t));
            }
        }
        Patch(optionsAt, Position());
        const std::vector<size_t> options = list(p.options.size());
        for (size_t j = 0; j < p.options.size(); ++j) {
            const ExtensionOption& o = p.options[j];
            if (o.missing) {
                Patch(options[j], 0);
                continue;
            }
            Patch(options[j], Position());
            StringRef(o.name);
            // Option values are stored as Base64, while the names stay plain text.
            StringRef(Base64Text(o.value));
            U32(static_cast<uint32_t>(o.kind));
        }
    }
    EndChunk();
}

// Convenience form that sets only the names; the remaining fields keep the defaults of
// ExtensionPackage.
void DataWriter::WriteEXTN(const std::vector<std::string>& names)
{
    std::vector<ExtensionPackage> packages(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        packages[i].name = names[i];
    WriteEXTN(packages);
}

// Returns where each record really lies, or 0 for a missing one. The table may say something else,
// since an override replaces the entry but does not move the record.
std::vector<uint32_t> DataWriter::WritePATH(const std::vector<PathEntry>& paths)
{
    BeginChunk("PATH");
    U32(static_cast<uint32_t>(paths.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < paths.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(paths.size(), 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathEntry& p = paths[i];
        // Handled before the missing check, so an entry can carry an offset even though no record
        // is written for it. Negative means no override.
        if (p.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(p.offsetOverride));
        if (p.missing)
            continue;
        offsets[i] = Position();
        if (p.offsetOverride < 0)
            Patch(table[i], Position());
        if (p.nameOverride >= 0)
            U32(static_cast<uint32_t>(p.nameOverride));
        else if (p.name.empty())
            U32(0);
        else
            StringRef(p.name);
        I32(p.kind);
        U32(p.closed);
        I32(p.precision);
        // An override changes only the stated count; the points written below stay the real ones.
        U32(p.pointCountOverride >= 0 ? static_cast<uint32_t>(p.pointCountOverride)
                                      : static_cast<uint32_t>(p.points.size()));
        for (const auto& point : p.points)
            Bytes(point.data(), 12);
    }
    EndChunk();
    return offsets;
}

// Nests channels and points directly inside the curve record, so only the curves have an offset
// table. A missing curve has 0 both there and in the result.
std::vector<uint32_t> DataWriter::WriteACRV(const std::vector<CurveEntry>& curves)
{
    BeginChunk("ACRV");
    U32(1);
    U32(static_cast<uint32_t>(curves.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < curves.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(curves.size(), 0);
    auto name = [this](const std::string& text) {
        if (text.empty())
            U32(0);
        else
            StringRef(text);
    };
    // Writes the bit pattern of the float through U32, so its byte order matches that of the other
    // words.
    auto f32 = [this](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    };
    for (size_t i = 0; i < curves.size(); ++i) {
        const CurveEntry& c = curves[i];
        if (c.missing)
            continue;
        offsets[i] = Position();
        Patch(table[i], Position());
        name(c.name);
        U32(0);
        U32(static_cast<uint32_t>(c.channels.size()));
        for (const CurveChannelEntry& ch : c.channels) {
            name(ch.name);
            I32(ch.type);
            I32(ch.iterations);
            U32(static_cast<uint32_t>(ch.points.size()));
            for (const CurvePointEntry& p : ch.points)
                for (float v : {p.posx, p.value, p.inX, p.inY, p.outX, p.outY})
                    f32(v);
        }
    }
    EndChunk();
    return offsets;
}

// Writes per timeline a list of time and event offset pairs, then the events themselves. Offset
// overrides and the returned positions work as in WritePATH.
std::vector<uint32_t> DataWriter::WriteTMLN(const std::vector<TimelineEntry>& timelines)
{
    BeginChunk("TMLN");
    U32(static_cast<uint32_t>(timelines.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < timelines.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(timelines.size(), 0);
    for (size_t i = 0; i < timelines.size(); ++i) {
        const TimelineEntry& t = timelines[i];
        if (t.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(t.offsetOverride));
        if (t.missing)
            continue;
        offsets[i] = Position();
        if (t.offsetOverride < 0)
            Patch(table[i], Position());
        if (t.name.empty())
            U32(0);
        else
            StringRef(t.name);
        U32(t.momentCountOverride >= 0 ? static_cast<uint32_t>(t.momentCountOverride)
                                       : static_cast<uint32_t>(t.moments.size()));
        std::vector<size_t> events;
        for (const TimelineMoment& m : t.moments) {
            I32(m.time);
            events.push_back(Placeholder());
        }
        for (size_t m = 0; m < t.moments.size(); ++m) {
            const TimelineMoment& moment = t.moments[m];
            // With an override the pair points at the given offset and no event is written for
            // this moment.
            if (moment.eventOverride >= 0) {
                Patch(events[m], static_cast<uint32_t>(moment.eventOverride));
                continue;
            }
            Patch(events[m], Position());
            I32(moment.time);
            U32(1);
            // Position() is still the offset of this very word, so adding 4 points at the word
            // right behind it. Written at 200, it stores 204, where the action starts.
            U32(Position() + 4);
            for (uint32_t w : {1u, 603u, 7u, 0u, 0u, 1u, 0u, 0u})
                U32(w);
            // Eight words precede this one, which puts the code index at byte 32 of the action.
            I32(moment.codeIndex);
        }
    }
    EndChunk();
    return offsets;
}

void DataWriter::WriteTAGS(const TagsChunk& chunk)
{
    BeginChunk("TAGS");
    U32(chunk.version);
    // For versions other than 1 the layout is left to the caller: the raw bytes follow the version
    // word unchanged, and the tag and asset lists are ignored.
    if (chunk.version != 1) {
        Bytes(chunk.rawBody.data(), chunk.rawBody.size());
        EndChunk();
        return;
    }
    U32(static_cast<uint32_t>(chunk.tags.size()));
    for (const std::string& tag : chunk.tags)
        StringRef(tag);
    U32(static_cast<uint32_t>(chunk.assets.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < chunk.assets.size(); ++i)
        table.push_back(Placeholder());
    for (size_t i = 0; i < chunk.assets.size(); ++i) {
        const TagAsset& a = chunk.assets[i];
        Patch(table[i], Position());
        // The kind goes into the top byte and the index into the lower 24 bits: kind 2 with index
        // 5 gives 0x02000005. The mask keeps a negative index from spilling into the kind.
        U32((static_cast<uint32_t>(a.kind) << 24) | (static_cast<uint32_t>(a.index) & 0xFFFFFFu));
        U32(a.tagCountOverride >= 0 ? static_cast<uint32_t>(a.tagCountOverride) : static_cast<uint32_t>(a.tags.size()));
        for (const std::string& tag : a.tags)
            StringRef(tag);
    }
    EndChunk();
}

// Writes objects whose fields depend on the format version, followed by a two-level event tree:
// one list per event type, each with its own table of events. It returns the real record offsets,
// or 0 for missing objects, and treats offset overrides like WritePATH.
std::vector<uint32_t> DataWriter::WriteOBJT(const std::vector<ObjectEntry>& objects, uint8_t formatVersion)
{
    auto f32 = [this](float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        U32(w);
    };
    BeginChunk("OBJT");
    U32(static_cast<uint32_t>(objects.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < objects.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectEntry& o = objects[i];
        if (o.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(o.offsetOverride));
        if (o.missing)
            continue;
        offsets[i] = Position();
        if (o.offsetOverride < 0)
            Patch(table[i], Position());
        if (o.name.empty())
            U32(0);
        else
            StringRef(o.name);
        for (uint32_t w : {o.sprite, o.visible, o.managed, o.solid, static_cast<uint32_t>(o.depth), o.persistent,
                           static_cast<uint32_t>(o.parent), static_cast<uint32_t>(o.mask)})
            U32(w);
        if (formatVersion >= 6) {
            U32(o.physics);
            U32(o.sensor);
            U32(o.shape);
            f32(o.density);
            f32(o.restitution);
            U32(o.group);
            f32(o.linearDamping);
            f32(o.angularDamping);
            // The vertex count stands before the fields added in version 9, but the vertices
            // themselves come after those.
            U32(o.vertexCountOverride >= 0 ? static_cast<uint32_t>(o.vertexCountOverride)
                                           : static_cast<uint32_t>(o.vertices.size()));
            if (formatVersion >= 9) {
                f32(o.friction);
                U32(o.awake);
                U32(o.kinematic);
            }
            for (const auto& v : o.vertices) {
                f32(v.first);
                f32(v.second);
            }
        }
        U32(static_cast<uint32_t>(o.events.size()));
        std::vector<size_t> lists;
        // A type without events still gets a list with count 0, so a list's position in the table
        // is its event type.
        for (size_t t = 0; t < o.events.size(); ++t)
            lists.push_back(Placeholder());
        for (size_t t = 0; t < o.events.size(); ++t) {
            const ObjectEventList& list = o.events[t];
            Patch(lists[t], Position());
            U32(list.countOverride >= 0 ? static_cast<uint32_t>(list.countOverride)
                                        : static_cast<uint32_t>(list.events.size()));
            std::vector<size_t> events;
            for (size_t e = 0; e < list.events.size(); ++e)
                events.push_back(Placeholder());
            for (size_t e = 0; e < list.events.size(); ++e) {
                const ObjectEvent& ev = list.events[e];
                Patch(events[e], Position());
                I32(ev.subtype);
                U32(ev.actionCount);
                const size_t action = Placeholder();
                // Without an action the offset stays zero. The action count before it is written
                // as given and need not agree.
                if (!ev.hasAction)
                    continue;
                Patch(action, Position());
                // An action record: kind, id and flags words the reader
                // skips, then the code index at byte 32.
                for (uint32_t w : {1u, 603u, 7u, 0u, 0u, 1u, 0u, 0u})
                    U32(w);
                I32(ev.codeIndex);
                U32(0);
            }
        }
    }
    EndChunk();
    return offsets;
}

// The added zero bytes lie outside the size recorded in the FORM header, which is not updated.
void DataWriter::AppendBytes(std::vector<uint8_t>& image, size_t count) { image.insert(image.end(), count, 0); }

// Overwrites the length word of a chunk in a finished image without moving any data; returns false
// if the chunk is not found. Later searches walk by the new length, so a chunk behind this one may
// no longer be reachable and should be changed first.
bool DataWriter::SetChunkLength(std::vector<uint8_t>& image, const char* tag, uint32_t length)
{
    const uint8_t* body = nullptr;
    uint32_t old = 0;
    if (!DataWriter_FindChunk(image.data(), image.size(), tag, &body, &old))
        return false;
    // The length word sits in the four bytes before the body.
    const size_t at = static_cast<size_t>(body - image.data()) - 4;
    std::memcpy(image.data() + at, &length, 4);
    return true;
}

// Both the table and the records have fixed fields, with zero words for those that have no input.
// An offset override without a record is possible here too.
void DataWriter::WriteSOND(const std::vector<SoundEntry>& sounds)
{
    BeginChunk("SOND");
    U32(static_cast<uint32_t>(sounds.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < sounds.size(); ++i)
        table.push_back(Placeholder());
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundEntry& e = sounds[i];
        if (e.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(e.offsetOverride));
        if (e.missing)
            continue;
        if (e.offsetOverride < 0)
            Patch(table[i], Position());
        StringRef(e.name);
        I32(e.kind);
        U32(0);
        if (e.fileName.empty())
            U32(0);
        else
            StringRef(e.fileName);
        U32(0);
        // Gain and duration go out as the raw four bytes of the caller's value, not through U32.
        Bytes(&e.gain, 4);
        U32(0);
        I32(e.group);
        I32(e.indexInGroup);
        Bytes(&e.duration, 4);
    }
    EndChunk();
}

void DataWriter::WriteAGRP(const std::vector<AudioGroupEntry>& groups)
{
    BeginChunk("AGRP");
    U32(static_cast<uint32_t>(groups.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < groups.size(); ++i)
        table.push_back(Placeholder());
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].missing)
            continue;
        Patch(table[i], Position());
        StringRef(groups[i].name);
        StringRef(groups[i].fileName);
    }
    EndChunk();
}

// Stores each entry as a length and its bytes. A missing entry has table offset zero.
void DataWriter::WriteAUDO(const std::vector<AudioDataEntry>& entries)
{
    BeginChunk("AUDO");
    U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < entries.size(); ++i)
        table.push_back(Placeholder());
    for (size_t i = 0; i < entries.size(); ++i) {
        const AudioDataEntry& e = entries[i];
        if (e.missing)
            continue;
        Patch(table[i], Position());
        // An override misstates the length, while the real bytes are still written in full.
        U32(e.lengthOverride >= 0 ? static_cast<uint32_t>(e.lengthOverride) : static_cast<uint32_t>(e.bytes.size()));
        Bytes(e.bytes.data(), e.bytes.size());
        // Entries stay word-aligned.
        while (Position() % 4)
            U8(0);
    }
    EndChunk();
}

// Builds a 16-bit PCM WAV file with the usual 44-byte header. Samples are written in the given
// order, so for several channels the caller has to interleave them.
std::vector<uint8_t> DataWriter_MakeWav(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Byte by byte: g++ 12 sees a false overflow in a range insert here.
    auto tag = [&out](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(t[i]));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own tag and size word. 100 samples are 200 bytes of data, so
    // 236 is stored and the file has 244 bytes.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400. The next field is the
    // size of one sample frame, here 4.
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    tag("data");
    u32(dataBytes);
    for (int16_t s : samples)
        u16(static_cast<uint16_t>(s));
    return out;
}

// Writes word-aligned tileset records behind an offset table. Except for the wrong count, a fault
// applies to the first tileset that is not empty, and faults in the tile fields need a version of
// at least 2 to show.
void DataWriter::WriteBGND(const std::vector<TilesetEntry>& tilesets, TilesetFault fault)
{
    BeginChunk("BGND");
    const uint32_t count = static_cast<uint32_t>(tilesets.size());
    U32(fault == TilesetFault::CountPastChunk ? count + 1000 : count);
    std::vector<size_t> table;
    for (size_t i = 0; i < tilesets.size(); ++i)
        table.push_back(Placeholder());
    bool damaged = false;
    for (size_t i = 0; i < tilesets.size(); ++i) {
        const TilesetEntry& t = tilesets[i];
        if (t.empty) {
            Patch(table[i], 0);
            continue;
        }
        const bool damage = !damaged && fault != TilesetFault::None;
        damaged |= damage;
        // Aligning must come before the offset is taken, or the table would point at the padding.
        while (Position() % 4)
            U8(0);
        uint32_t record = Position();
        if (damage && fault == TilesetFault::RecordPastEnd)
            record = 0xFFFFFF00u;
        else if (damage && fault == TilesetFault::OddRecord)
            record += 2;
        Patch(table[i], record);
        if (damage && fault == TilesetFault::OddRecord)
            Zeros(2);
        if (damage && fault == TilesetFault::StringOutside)
            U32(0xFFFFFFF0u);
        else if (t.noName)
            U32(0);
        else
            StringRef(t.name);
        U32(t.transparent);
        U32(t.smooth);
        U32(t.preload);
        uint32_t entry = t.entry;
        if (damage && fault == TilesetFault::EntryPastEnd)
            entry = 0xFFFFFF00u;
        else if (damage && fault == TilesetFault::OddEntry)
            entry |= 1;
        U32(entry);
        I32(t.version);
        // Older records end with the version word.
        if (t.version < 2)
            continue;
        // The count grows but the frames written below do not, so the claimed list runs past the
        // real one.
        const uint32_t tileCount = damage && fault == TilesetFault::FramesPastEnd ? t.tileCount + 100000 : t.tileCount;
        const uint32_t tileWidth = damage && fault == TilesetFault::HugeField ? 0x80000000u : t.tileWidth;
        for (uint32_t v : {tileWidth, t.tileHeight, t.separatorX, t.separatorY, t.borderX, t.borderY, t.columns,
                           t.framesPerTile, tileCount})
            U32(v);
        I32(t.sprite);
        // The length is made unsigned before the shift, so a negative value splits into its two
        // words without sign effects, low word first.
        U32(static_cast<uint32_t>(static_cast<uint64_t>(t.frameLength)));
        U32(static_cast<uint32_t>(static_cast<uint64_t>(t.frameLength) >> 32));
        // No count of its own is stored for this list; the caller has to keep it consistent with
        // framesPerTile and tileCount.
        for (uint32_t f : t.frames)
            U32(f);
    }
    EndChunk();
}
