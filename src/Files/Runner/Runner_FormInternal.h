// What the loader's files share: the checked view of the image that every
// reader goes through, the chunk tags, and the state the passes keep.
#pragma once

#include "Files/Option/Option_Header.h"
#include "Files/Runner/Runner_Form.h"

#include <cstring>
#include <unordered_set>
#include <vector>

// Tags compared as one little-endian word ("GEN8" is 0x384E4547).
constexpr uint32_t ChunkWord(const char (&tag)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) | static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

enum ChunkTag : uint32_t {
    CHUNK_GEN7 = ChunkWord("GEN7"), CHUNK_GEN8 = ChunkWord("GEN8"), CHUNK_GENL = ChunkWord("GENL"),
    CHUNK_GLOB = ChunkWord("GLOB"), CHUNK_FUNC = ChunkWord("FUNC"), CHUNK_BGND = ChunkWord("BGND"),
    CHUNK_SOND = ChunkWord("SOND"), CHUNK_CODE = ChunkWord("CODE"), CHUNK_NINE = ChunkWord("NINE"),
    CHUNK_TPAG = ChunkWord("TPAG"), CHUNK_LANG = ChunkWord("LANG"), CHUNK_STRG = ChunkWord("STRG"),
    CHUNK_VARI = ChunkWord("VARI"), CHUNK_DAFL = ChunkWord("DAFL"), CHUNK_EXTN = ChunkWord("EXTN"),
    CHUNK_HELP = ChunkWord("HELP"), CHUNK_RASP = ChunkWord("RASP"), CHUNK_PSPS = ChunkWord("PSPS"),
    CHUNK_STAT = ChunkWord("STAT"), CHUNK_PATH = ChunkWord("PATH"), CHUNK_EMBI = ChunkWord("EMBI"),
    CHUNK_PSEM = ChunkWord("PSEM"), CHUNK_ROOM = ChunkWord("ROOM"), CHUNK_QFEN = ChunkWord("QFEN"),
    CHUNK_TGIN = ChunkWord("TGIN"), CHUNK_TMLN = ChunkWord("TMLN"), CHUNK_SEQN = ChunkWord("SEQN"),
    CHUNK_OPTN = ChunkWord("OPTN"), CHUNK_AUDO = ChunkWord("AUDO"), CHUNK_AGRP = ChunkWord("AGRP"),
    CHUNK_SHDR = ChunkWord("SHDR"), CHUNK_UILR = ChunkWord("UILR"), CHUNK_TXTR = ChunkWord("TXTR"),
    CHUNK_FEDS = ChunkWord("FEDS"), CHUNK_TAGS = ChunkWord("TAGS"), CHUNK_PSYS = ChunkWord("PSYS"),
    CHUNK_FEAT = ChunkWord("FEAT"), CHUNK_OBJT = ChunkWord("OBJT"), CHUNK_FONT = ChunkWord("FONT"),
    CHUNK_SCPT = ChunkWord("SCPT"), CHUNK_SPRT = ChunkWord("SPRT"), CHUNK_ACRV = ChunkWord("ACRV"),
    CHUNK_DBGI = ChunkWord("DBGI"), CHUNK_INST = ChunkWord("INST"),
};

// The image being read, set by each pass before it calls a reader. Every
// offset a reader follows is checked here.
struct FormView {
    uint8_t* image = nullptr;
    uint64_t size = 0;

    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    }
    void Put32(uint64_t offset, uint32_t v) const { std::memcpy(image + offset, &v, 4); }
    // A NUL-terminated text wholly inside the image; 0 gives null with ok.
    bool String(uint32_t offset, const char** text) const
    {
        *text = nullptr;
        if (offset == 0)
            return true;
        if (offset >= size)
            return false;
        const void* end = std::memchr(image + offset, 0, size - offset);
        if (!end)
            return false;
        *text = reinterpret_cast<const char*>(image + offset);
        return true;
    }
};
// Owner Runner; written there, and by tests (an image of their own) through
// Runner_SetFormView.
extern FormView g_FormView;
inline void Runner_SetFormView(const FormView& view) { g_FormView = view; }

// The chunk being read, for the failure reports.
struct ChunkContext {
    char tag[5] = "????";
    uint32_t bodyOffset = 0;
};
// Owner Runner; written only there.
extern ChunkContext g_ChunkContext;

// Reports a malformed chunk: "Error on load\nchunk %s at offset %u: <what>\n",
// the offset being the image offset where the fault was found. Always false.
bool Form_Malformed(uint64_t offset, const char* what, ...) __attribute__((format(printf, 2, 3)));
// The fatal exit of the readers (through the hook when installed).
void Form_Exit(int status);

// Offsets of a body pointer and of a body-relative position.
inline uint64_t Form_OffsetOf(const uint8_t* p) { return static_cast<uint64_t>(p - g_FormView.image); }

// The words one reference chain has visited, so a chain that comes back to
// a word it has patched is caught as a cycle. A step forward past every
// word seen cannot revisit, so well-formed chains (which run forward) only
// append to a list; the first step back turns the list into a set.
class ChainVisits {
public:
    void Start()
    {
        m_list.clear();
        m_set.clear();
        m_useSet = false;
        m_highest = 0;
    }
    // False when the chain was at target before.
    bool Visit(uint64_t target)
    {
        if (!m_useSet) {
            if (m_list.empty() || target > m_highest) {
                m_highest = target;
                m_list.push_back(target);
                return true;
            }
            m_useSet = true;
            m_set.insert(m_list.begin(), m_list.end());
        }
        return m_set.insert(target).second;
    }

private:
    std::vector<uint64_t> m_list;
    std::unordered_set<uint64_t> m_set;
    bool m_useSet = false;
    uint64_t m_highest = 0;
};

// Load state shared by the passes.
struct FormState {
    int32_t stringCount = 0;
    const uint8_t* stringTable = nullptr;
    bool codeChunkPresent = false;
    int32_t variInstanceCount = 0;
    int32_t variLocalCount = 0;
    const uint8_t* tpagBody = nullptr;
    uint32_t tpagLength = 0;
    std::vector<int32_t> roomOrder;
    std::vector<uint32_t> globalInit;
    std::vector<const char*> features;
    std::vector<int32_t> texturePageIds;
    int32_t currentLanguage = -1;
    int32_t languageCount = 0;
    int32_t languageEntries = 0;
    std::vector<const char*> languageKeys;
    std::vector<const char*> languageTexts;  // (entries + 2) per language: name, region, texts
};
// Owner Runner; written only there.
extern FormState g_FormState;

// The header fields that both passes read (the first pass stops there).
bool Form_ReadHeaderFields(const uint8_t* body, uint32_t length, bool fullRead);
// The version fix-up of old bytecode.
bool Form_FixCodeChunk(const uint8_t* body, uint32_t length);
// The first pass's read of the code entries (checked against the image),
// handed to the code objects.
bool Form_ReadCodeEntries(const uint8_t* body, uint32_t length);
// After the chunk loop (FUNC and VARI have patched the words): every code
// block passes the bytecode check, else the load fails with its reason.
bool Form_VerifyCode();
// A body that starts with a u32 count followed by that many u32 words
// (what names them in the report). False (reported) when the body cannot
// hold them.
bool Form_CountedTable(uint64_t start, uint32_t length, const char* what, uint64_t* count);
// The list chunks.
bool Form_ReadIndexList(const uint8_t* body, uint32_t length, std::vector<uint32_t>& list);
bool Form_ReadStringList(const uint8_t* body, uint32_t length, std::vector<const char*>& list);
bool Form_ReadStrings(const uint8_t* body, uint32_t length);
// Binds the link record's names after the loop; false after a fatal exit.
bool Form_BindNames(CompiledLinkRecord* link);
void Form_ClearTables();
