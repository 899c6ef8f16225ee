// The header, the function and variable reference fix-ups, the bytecode
// version fix-up, the list chunks and the name binding after the loop.
#include "Files/Runner/Runner_FormInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Load.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cstdio>

namespace {

// Reads header fields at body-relative offsets, failing the chunk when the
// version's layout does not fit in the body.
struct HeaderReader {
    const uint8_t* body;
    uint32_t length;
    bool ok = true;

    // The flag is sticky: after one failed check the later checks return false without reporting
    // again, so a run of reads yields a single report. The sum is done in 64 bits, so an offset
    // near the top of the 32-bit range cannot wrap past the check.
    bool Fits(uint32_t at, uint64_t size)
    {
        if (ok && at + size > length)
            ok = Form_Malformed(Form_OffsetOf(body) + at, "header field 0x%x past the chunk end (length %u)", at, length);
        return ok;
    }
    // Gives 0 after a failure, so callers can read field after field and test ok once before using
    // the values.
    uint32_t U32(uint32_t at)
    {
        if (!Fits(at, 4))
            return 0;
        uint32_t v;
        // The copy avoids a direct 32-bit load, since nothing here ensures that the field is
        // aligned.
        std::memcpy(&v, body + at, 4);
        return v;
    }
    // The low word comes first. If either half does not fit, ok is cleared and the value must not
    // be used.
    uint64_t U64(uint32_t at) { return static_cast<uint64_t>(U32(at)) | static_cast<uint64_t>(U32(at + 4)) << 32; }
    const char* String(uint32_t at)
    {
        const uint32_t offset = U32(at);
        const char* text = nullptr;
        // ok is tested first because a failed U32 gives 0, which must not be looked up as if it
        // were an offset from the file. The lookup can also succeed and leave the text null, so
        // callers that need a name check for that.
        if (ok && !g_FormView.String(offset, &text))
            ok = Form_Malformed(Form_OffsetOf(body) + at, "string offset %u outside the file", offset);
        return text;
    }
};

// Hands back the result of the report, so a step can end its walk with a single return.
bool BadReference(const char* kind, const char* name, uint64_t record, uint64_t at)
{
    return Form_Malformed(record, "reference of %s %s at offset %llu past the end of the file", kind, name,
                          static_cast<unsigned long long>(at));
}

// Called when a chain's visit check refuses a target; without that stop, a loop in the distances
// would go on until the remaining count ran out.
bool CyclicReference(const char* kind, const char* name, uint64_t record, uint64_t at)
{
    return Form_Malformed(record, "reference chain of %s %s comes back to offset %llu", kind, name,
                          static_cast<unsigned long long>(at));
}

// A name for the reports, cut to a sensible length.
struct NameCopy {
    // Holds 127 characters and the terminator; snprintf cuts longer names and terminates the text
    // in either case.
    char text[128];
    explicit NameCopy(const char* name) { std::snprintf(text, sizeof text, "%s", name); }
};

// The instruction-word remap of bytecode older than version 15.
constexpr uint8_t kOldOpcodeRemap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                         20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
// Operand bytes by bits 16 to 19 of an old instruction word: types 0 and 3 take 8 bytes, types 1,
// 2, 4, 5 and 6 take 4, and the rest have none. The code fix-up and the operand map both step by
// this table, so they must agree on it.
constexpr uint8_t kOldOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// Collects the fields in a local header and publishes them after the checks have passed, so a
// refused header changes no global state. With fullRead false, the room order, the id counters and
// the frame rate are left alone. It also sets g_FormatVersion15, which the function, variable and
// code readers depend on, so it has to run before them.
bool Form_ReadHeaderFields(const uint8_t* body, uint32_t length, bool fullRead)
{
    HeaderReader h{body, length};
    GameHeader header = {};
    header.body = body;
    header.length = length;
    // The two bytes below are read directly from the body and not through the reader, so they need
    // their own check.
    if (!h.Fits(0, 2))
        return false;
    header.debugOff = body[0];
    header.formatVersion = body[1];
    const uint8_t version = header.formatVersion;
    header.fileName = h.String(0x04);
    header.configName = h.String(0x08);
    // The lookup can succeed without giving a text, and a failed one also leaves null; that case
    // is caught by the ok test further down.
    if (!header.configName)
        header.configName = "Default";
    header.firstInstanceId = h.U32(0x0C);
    header.secondIdCounter = h.U32(0x10);
    // Five words from 0x14 to 0x27, ending right where the project name offset begins.
    for (uint32_t i = 0; i < 5; ++i)
        header.gameId[i] = h.U32(0x14 + 4 * i);
    header.projectName = h.String(0x28);
    // Fields that came with a later version are read behind a version test. In an older file those
    // offsets may hold the room order or lie past the body, so the header keeps its zeros there.
    if (version >= 8) {
        header.windowWidth = h.U32(0x3C);
        header.windowHeight = h.U32(0x40);
        // Every user of the size takes it as a signed side of a texture.
        if (h.ok && (header.windowWidth > GAME_HEADER_MAX_WINDOW_SIDE || header.windowHeight > GAME_HEADER_MAX_WINDOW_SIDE))
            return Form_Malformed(Form_OffsetOf(body) + 0x3C, "window size %u x %u is larger than %u a side",
                                  header.windowWidth, header.windowHeight, GAME_HEADER_MAX_WINDOW_SIDE);
        header.optionFlags = h.U32(0x44);
        // Clears the flag in the local copy; the bytes of the body stay as they are.
        if (g_InAWindow)
            header.optionFlags &= ~GAME_HEADER_FULLSCREEN;
    }
    if (version >= 10)
        header.displayName = h.String(0x64);
    if (version >= 11)
        header.unused68 = h.U64(0x68);
    // Files older than version 12 carry no feature flags and are treated as having each bit set.
    header.featureFlags = version >= 12 ? h.U64(0x70) : ~0ull;
    if (version >= 13)
        header.unused78 = h.U32(0x78);
    if (version >= 14)
        header.unused7C = h.U32(0x7C);

    // Kept local until the last check has passed, then moved into the form state.
    std::vector<int32_t> roomOrder;
    if (fullRead && h.ok) {
        // The room list begins after the fixed fields, so its offset depends on the version.
        const uint32_t at = GameHeader_RoomOrderOffset(version);
        const uint32_t count = h.U32(at);
        // The subtraction cannot go below zero, because a successful read of the count proved that
        // at + 4 fits in the body. The product needs 64 bits: a count of 0x40000001 times 4 would
        // wrap to 4 in 32 bits and pass.
        if (h.ok && static_cast<uint64_t>(count) * 4 > length - at - 4)
            return Form_Malformed(Form_OffsetOf(body) + at, "room order of %u rooms past the chunk end", count);
        roomOrder.resize(count);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count)
            std::memcpy(roomOrder.data(), body + at + 4, 4 * static_cast<size_t>(count));
        if (version >= 14) {
            // Five unused u64 follow the room indices, then the game speed.
            const uint64_t speedAt = 0xAC + 4 * static_cast<uint64_t>(count);
            // The speed lies at 0xAC when the room list is empty, and each room moves it on by 4
            // bytes: 3 rooms put it at 0xB8. That place depends on file data, so it is checked
            // separately from the fixed fields.
            if (speedAt + 4 > length)
                return Form_Malformed(Form_OffsetOf(body) + speedAt, "game speed past the chunk end (length %u)", length);
            float speed;
            std::memcpy(&speed, body + speedAt, 4);
            header.gameSpeed = speed;
        }
    }
    // The one test for the field reads above that failed without returning. It must stay ahead of
    // the setters below.
    if (!h.ok)
        return false;
    Option_SetGameHeader(header);
    IO_SetProjectName(header.projectName);
    IO_SetSaveAreaRoaming((header.optionFlags & GAME_HEADER_SAVE_AREA_ROAMING) != 0);
    // Decides record sizes, operand sizes and patch positions in the readers that follow.
    g_FormatVersion15 = version >= 15;
    if (fullRead) {
        Room_SetInstanceIdCounter(header.firstInstanceId);
        Room_SetSecondIdCounter(header.secondIdCounter);
        g_FormState.roomOrder = std::move(roomOrder);
        // The local list has been moved from by now, so the data is taken from its new home in the
        // form state.
        RoomOrder_Load(g_FormState.roomOrder.data(), static_cast<int32_t>(g_FormState.roomOrder.size()));
        // The speed was read under the same two conditions, fullRead and version 14 or later;
        // otherwise the field is still zero.
        if (version >= 14)
            g_MainFrameClock.SetFps(header.gameSpeed);
    }
    return true;
}

bool Game_LoadGEN8Chunk(const uint8_t* body, uint32_t length) { return Form_ReadHeaderFields(body, length, true); }

namespace {

// One reference chain being walked.
struct Chain {
    // Offset of the chain's record in the file, passed to the failure reports.
    uint64_t record = 0;     // for the reports
    uint64_t at = 0;         // the next reference
    // References still to patch. A chain that reaches step has at least one, so step can decrement
    // before it tests.
    uint32_t remaining = 0;
    // Stays the same along the chain; step combines it with bits that differ from reference to
    // reference.
    uint32_t value = 0;      // function index or variable id
    NameCopy name{""};       // a patch may land on the name itself
    // Restarted for each new chain, since a lane is reused for several records and old visits must
    // not count against the next one.
    ChainVisits visits;
};

// Chains of a large file are spread over the whole image, and each step
// waits for a word from memory. Several chains are walked side by side and
// each lane's next word is prefetched while the others step, so the waits
// overlap. next(chain) sets up the chain of the next record: 1, 0 when no
// record is left, -1 after a failure (reported). step(chain) patches one
// reference; false after a malformed one (reported).
template <class Next, class Step>
bool WalkChains(Next next, Step step)
{
    constexpr int kLanes = 16;
    Chain lanes[kLanes];
    bool live[kLanes] = {};
    // Shared by the lanes: once next has reported the end, it is not called again for any of them.
    bool more = true;
    // Finds the next chain with something to patch. Records with no references are passed over
    // here, but next has still looked up their names, so an unknown name fails the load even when
    // nothing uses it.
    auto fill = [&](Chain& c) -> int {
        while (more) {
            const int r = next(c);
            if (r < 0)
                return -1;
            if (r == 0)
                more = false;
            else if (c.remaining)
                return 1;
        }
        return 0;
    };
    int active = 0;
    // Gives each lane its first chain. With 3 usable records, lanes 0 to 2 go live, active is 3
    // and the other lanes are skipped from then on.
    for (int i = 0; i < kLanes; ++i) {
        const int r = fill(lanes[i]);
        if (r < 0)
            return false;
        live[i] = r == 1;
        active += live[i];
    }
    // Each round makes one step per live lane, so patches of different chains are interleaved and
    // their order across chains must not matter. A lane that finishes takes the next record at
    // once: with 20 chains, the 17th goes to whichever lane ends first.
    while (active) {
        for (int i = 0; i < kLanes; ++i) {
            if (!live[i])
                continue;
            // A failure ends the whole walk. Patches made so far stay in the image, so the caller
            // must treat the image as unusable.
            if (!step(lanes[i]))
                return false;
            if (lanes[i].remaining)
                continue;
            const int r = fill(lanes[i]);
            if (r < 0)
                return false;
            // No record is left for this lane. The loop ends when the last live lane gets here.
            if (r == 0) {
                live[i] = false;
                --active;
            }
        }
    }
    return true;
}

void Prefetch(uint64_t target)
{
    // The target comes straight from file data and has not been checked yet, so one outside the
    // image is skipped silently here; the step that uses it reports it. The second argument asks
    // for the word in order to write it.
    if (g_FormView.Holds(target, 4))
        __builtin_prefetch(g_FormView.image + target, 1);
}

// Where a reference may patch: the operand word right after an instruction
// word that carries one (4 bytes or more) in a block of a CODE chunk. A
// chain of a damaged file could otherwise rewrite any word of the image (a
// first reference of 0 overwrote the container's size). The instructions
// are walked by their own lengths, which the patches (operands only) and
// the older layout's remap (opcode bits only) leave as they are; a CODE
// entry the code reader refuses adds no block, and its reader reports it.
class CodeOperands {
public:
    // Walks the chunk list of the image itself, so it does not depend on the code entries having
    // been read. It does depend on g_FormatVersion15, which selects the entry layout and the
    // operand sizes.
    CodeOperands()
    {
        const FormView& v = g_FormView;
        std::vector<std::pair<uint64_t, uint32_t>> spans;  // start, length
        // The first chunk header follows the 8 bytes of the container header. A chunk at 8 with a
        // length of 100 puts the next one at 8 + 8 + 100 = 116.
        for (uint64_t at = 8; v.Holds(at, 8);) {
            const uint32_t tag = v.U32(at);
            const uint32_t length = v.U32(at + 4);
            // A chunk that runs past the file ends the walk, because no later header could be
            // found from it.
            if (!v.Holds(at + 8, length))
                break;
            if (tag == CHUNK_CODE)
                AddChunk(at + 8, length, spans);
            at += 8 + uint64_t(length);
        }
        // Entries share blocks: each start once, with its longest length.
        std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
            // The longest span comes first among equal starts, so the loop below can keep the
            // first and drop the rest: (100, 40), (100, 80) and (200, 16) leave (100, 80) and
            // (200, 16). Adding blocks in this order also keeps m_blocks sorted, which the binary
            // search in Allows needs.
            return a.first < b.first || (a.first == b.first && a.second > b.second);
        });
        for (size_t i = 0; i < spans.size(); ++i)
            if (i == 0 || spans[i].first != spans[i - 1].first)
                AddBlock(spans[i].first, spans[i].second);
    }

    // A word of a block that overlaps the next block's start is judged by
    // the block that starts last before it (well-formed blocks do not overlap).
    bool Allows(uint64_t target) const
    {
        // There is no room for an instruction word before such a target, and the subtraction below
        // would wrap.
        if (target < 4)
            return false;
        const uint64_t word = target - 4;
        // Finds the first block that starts after the word; the one before it is the only
        // candidate.
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), word,
                                   [](uint64_t at, const Block& b) { return at < b.start; });
        if (it == m_blocks.begin())
            return false;
        const Block& b = *--it;
        const uint64_t offset = word - b.start;
        // Rejects words in the gap after the block and targets that are not a whole number of
        // words from its start.
        if (offset >= b.length || offset % 4 != 0)
            return false;
        // One 64-bit group covers 256 bytes of code. Offset 300 is word 75, found in group 1 at
        // bit 11. The bit is set for instruction words only, so a target following an operand word
        // is refused.
        return (b.operands[offset / 256] >> (offset / 4 % 64) & 1) != 0;
    }

private:
    struct Block {
        uint64_t start;
        uint32_t length;
        std::vector<uint64_t> operands;  // bit per word: an instruction whose operand follows
    };

    static void AddChunk(uint64_t start, uint32_t length, std::vector<std::pair<uint64_t, uint32_t>>& spans)
    {
        const FormView& v = g_FormView;
        // Keeps the subtraction in the next test from wrapping.
        if (length < 4)
            return;
        const uint64_t count = v.U32(start);
        if (count * 4 > length - 4)
            return;
        const uint32_t headerBytes = g_FormatVersion15 ? 20 : 8;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t entry = v.U32(start + 4 + 4 * i);
            // A bad entry is left out without a report, so its code simply allows no patches.
            if (!v.Holds(entry, headerBytes))
                continue;
            const uint32_t size = v.U32(entry + 4);
            int64_t code = int64_t(entry) + 8;
            if (g_FormatVersion15) {
                int32_t relative = 0;
                std::memcpy(&relative, v.image + entry + 12, 4);
                // The block offset counts from its own field at entry + 12: an entry at 1000 with
                // a relative offset of -512 has its block at 500. Signed 64-bit arithmetic lets a
                // result before the file show up as negative.
                code = int64_t(entry) + 12 + relative;
            }
            if (code >= 0 && size % 4 == 0 && v.Holds(uint64_t(code), size))
                spans.emplace_back(uint64_t(code), size);
        }
    }

    void AddBlock(uint64_t start, uint32_t size)
    {
        // One bit per word, rounded up to whole groups: 260 bytes are 65 words and take two
        // groups.
        Block b{start, size, std::vector<uint64_t>((size / 4 + 63) / 64, 0)};
        const FormView& v = g_FormView;
        for (uint32_t pos = 0; pos + 4 <= size;) {
            const uint32_t word = v.U32(start + pos);
            uint32_t operand = 0;
            // This bit says that an operand follows; bits 16 to 19 select its size.
            if (word & 0x40000000u)
                operand = g_FormatVersion15 ? VM_OperandSize[(word >> 16) & 0xF] : kOldOperandSize[(word >> 16) & 0xF];
            // An operand cut off by the end of the block gets no bit, so no reference can patch
            // past the block.
            if (operand >= 4 && uint64_t(pos) + 4 + operand <= size)
                b.operands[pos / 256] |= uint64_t(1) << (pos / 4 % 64);
            // Stepping over the operand keeps its data from being taken for an instruction.
            pos += 4 + operand;
        }
        m_blocks.push_back(std::move(b));
    }

    std::vector<Block> m_blocks;  // by start
};

bool NotAnOperand(const char* kind, const char* name, uint64_t record, uint64_t at)
{
    return Form_Malformed(record, "reference of %s %s at offset %llu is not an instruction operand in a code block",
                          kind, name, static_cast<unsigned long long>(at));
}

}  // namespace

// Replaces function names by indices. Each 12-byte record gives a name offset, a reference count
// and the first reference; each referenced word holds the distance to the next one until it is
// overwritten with the index. Returns false after a reported failure.
bool Function_LoadFUNCChunk(const uint8_t* body, uint32_t length, uint8_t* image)
{
    const FormView& v = g_FormView;
    const uint64_t start = static_cast<uint64_t>(body - image);
    uint64_t count;
    uint64_t first = start;
    if (g_FormatVersion15) {
        if (length < 4)
            return Form_Malformed(start, "no record count in a body of %u bytes", length);
        // The count is held in 64 bits, so the multiplication by 12 below cannot wrap.
        count = v.U32(start);
        first = start + 4;
        if (count * 12 > length - 4)
            return Form_Malformed(start, "%llu function records past the chunk end (length %u)",
                                  static_cast<unsigned long long>(count), length);
    } else {
        // The older layout stores no count; trailing bytes that do not fill a record are ignored.
        count = length / 12;
    }
    // The newer layout patches the argument word itself; the older one the
    // word after it.
    const uint64_t skip = g_FormatVersion15 ? 0 : 4;
    const CodeOperands operands;
    uint64_t i = 0;
    auto next = [&](Chain& c) -> int {
        // i belongs to the whole walk and not to a lane, so each call takes the next record
        // whichever lane asks.
        if (i == count)
            return 0;
        const uint64_t record = first + 12 * i++;
        const char* name = nullptr;
        // The report returns false, which turns into -1 and stops the walk.
        if (!v.String(v.U32(record), &name) || !name)
            return Form_Malformed(record, "function name offset %u outside the file", v.U32(record)) ? 0 : -1;
        int32_t index = -1;
        if (!Function_Find(name, &index) || index < 0) {
            Error_Report("Error on load\nUnable to find function %s\n", name);
            Form_Exit(1);
            return -1;
        }
        Code_FunctionMarkBound(index);
        c.record = record;
        c.name = NameCopy(name);
        c.value = static_cast<uint32_t>(index);
        c.remaining = v.U32(record + 4);
        c.at = v.U32(record + 8);
        c.visits.Start();
        // Must aim at the same word that step will patch, or the prefetch gains nothing.
        Prefetch(c.at + skip);
        return 1;
    };
    auto step = [&](Chain& c) -> bool {
        const uint64_t target = c.at + skip;
        // The bounds come first, then the operand test, then the visit, so the word is read and
        // written only after all three have passed.
        if (!v.Holds(target, 4))
            return BadReference("function", c.name.text, c.record, target);
        if (!operands.Allows(target))
            return NotAnOperand("function", c.name.text, c.record, target);
        if (!c.visits.Visit(target))
            return CyclicReference("function", c.name.text, c.record, target);
        // Has to be read before the write below, since the link and the index share this word.
        const uint32_t distance = v.U32(target);
        uint32_t value = c.value;
        if (g_FormatVersion15 && target >= 4) {
            uint16_t prefix;
            std::memcpy(&prefix, image + target - 4, 2);
            // Looks at the low half of the instruction word before the operand. With this value
            // the index gets extra high bits: index 7 is stored as 0x5000007.
            if (prefix == 0xFFF5)
                value |= 0x5000000;
        }
        v.Put32(target, value);
        // The distance is unsigned, so function chains only run forward. The new position is
        // checked at the start of the next step, and the last distance is never followed.
        c.at += distance;
        if (--c.remaining)
            Prefetch(c.at + skip);
        return true;
    };
    return WalkChains(next, step);
}

// Works like the function chains, but links are signed and share their word with bits that must
// survive. Version 15 uses 20-byte records after three header words; the older layout has 12-byte
// records from the start of the body.
bool Variable_LoadVARIChunk(const uint8_t* body, uint32_t length, uint8_t* image)
{
    const FormView& v = g_FormView;
    // A body this short is taken as having no variables. The counts and the local table are still
    // reset, so nothing remains from an earlier load.
    if (length < 32) {
        g_FormState.variInstanceCount = g_FormState.variLocalCount = 0;
        Variable_Local_Init(0, 0, 0);
        return true;
    }
    const uint64_t start = static_cast<uint64_t>(body - image);
    uint64_t first = start;
    uint64_t recordSize = 12;
    if (g_FormatVersion15) {
        // The counts are capacity hints; one the body cannot hold is cut to
        // its record count so a damaged file cannot ask for gigabytes.
        const int32_t records = static_cast<int32_t>((length + 7) / 20);
        // The 12 header bytes are taken off and the rest is rounded up to whole records: a length
        // of 52 gives 59 / 20 = 2, and 53 gives 3.
        const uint32_t instanceCount = v.U32(start);
        uint32_t localCount = v.U32(start + 4);
        if (localCount == 0)
            localCount = 2;
        g_FormState.variInstanceCount = static_cast<int32_t>(std::min<uint32_t>(instanceCount, records));
        // The lower limit of 2 matches the default above, so that default survives even when the
        // body holds fewer records.
        g_FormState.variLocalCount = static_cast<int32_t>(std::min<uint32_t>(localCount, std::max(records, 2)));
        Variable_Local_Init(g_FormState.variInstanceCount, records, static_cast<int32_t>(v.U32(start + 8)));
        first = start + 12;
        recordSize = 20;
    }
    // The distance is the low 28 bits (29 in the older layout), sign-extended.
    const int shift = g_FormatVersion15 ? 4 : 3;
    const CodeOperands operands;
    uint64_t record = first;
    auto next = [&](Chain& c) -> int {
        // A partial record at the end is not read.
        if (record + recordSize > start + length)
            return 0;
        const uint64_t at = record;
        record += recordSize;
        const uint32_t nameOffset = v.U32(at);
        if (g_FormatVersion15 && nameOffset == 0) {
            record = start + length;  // the list ends here
            return 0;
        }
        const char* name = nullptr;
        if (!v.String(nameOffset, &name) || !name)
            return Form_Malformed(at, "variable name offset %u outside the file", nameOffset) ? 0 : -1;
        int32_t id;
        if (g_FormatVersion15) {
            const auto w4 = static_cast<int32_t>(v.U32(at + 4));
            const auto w8 = static_cast<int32_t>(v.U32(at + 8));
            // When the third word is -6, it replaces the second word as well, so such records are
            // looked up by name with -6 in both places.
            id = Variable_Local_FindOrAdd(name, w8 == -6 ? -6 : w4, w8);
            c.remaining = v.U32(at + 12);
            c.at = v.U32(at + 16);
        } else {
            id = Variable_Global_FindOrAdd(name);
            c.remaining = v.U32(at + 4);
            c.at = v.U32(at + 8);
        }
        if (id < 0) {
            Error_Report("Error on load\nUnable to find variable %s\n", name);
            Form_Exit(1);
            return -1;
        }
        c.record = at;
        c.name = NameCopy(name);
        c.value = static_cast<uint32_t>(id);
        c.visits.Start();
        // The chain position is that of the instruction; the word to patch is the operand 4 bytes
        // on, in both layouts.
        Prefetch(c.at + 4);
        return 1;
    };
    auto step = [&](Chain& c) -> bool {
        const uint64_t target = c.at + 4;
        if (!v.Holds(target, 4))
            return BadReference("variable", c.name.text, c.record, target);
        if (!operands.Allows(target))
            return NotAnOperand("variable", c.name.text, c.record, target);
        if (!c.visits.Visit(target))
            return CyclicReference("variable", c.name.text, c.record, target);
        // The old word is kept because it is needed twice: for the bits that survive the patch and
        // for the distance to the next reference.
        const uint32_t old = v.U32(target);
        // The top 5 bits are the instruction's own; the id takes the rest.
        v.Put32(target, (old & 0xF8000000u) | (c.value & 0x07FFFFFFu));
        // Shifting up and back down copies the sign bit of the distance into the upper bits. With
        // a shift of 4, 0xAFFFFFF0 becomes 0xFFFFFF00 and then -16.
        const int32_t distance = static_cast<int32_t>(old << shift) >> shift;
        // A link back past the start of the file would wrap the unsigned position: at offset 8, a
        // distance of -16 is refused here. A link too far forward is left to the bounds check of
        // the next step.
        if (distance < 0 && static_cast<uint64_t>(-static_cast<int64_t>(distance)) > c.at)
            return BadReference("variable", c.name.text, c.record, 0);
        c.at = static_cast<uint64_t>(static_cast<int64_t>(c.at) + distance);
        if (--c.remaining)
            Prefetch(c.at + 4);
        return true;
    };
    return WalkChains(next, step);
}

// Checks a body made of a count and that many 32-bit words. On success each word at start + 4 + 4
// * i lies inside the body, so callers index it without further checks: a length of 12 allows at
// most 2 entries. On failure the count may already be written and must not be used.
bool Form_CountedTable(uint64_t start, uint32_t length, const char* what, uint64_t* count)
{
    if (length < 4)
        return Form_Malformed(start, "no count in a body of %u bytes", length);
    *count = g_FormView.U32(start);
    if (*count * 4 > length - 4)
        return Form_Malformed(start, "%llu %s past the chunk end (length %u)", static_cast<unsigned long long>(*count),
                              what, length);
    return true;
}

// Rewrites old instruction words in place to the newer opcode numbers. It must run just once on an
// image, because the remap is not stable under repetition: opcode 1 becomes 5, and a second pass
// would make that 9.
bool Form_FixCodeChunk(const uint8_t* body, uint32_t length)
{
    if (g_FormatVersion15)
        return true;
    const FormView& v = g_FormView;
    const uint64_t start = Form_OffsetOf(body);
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "code entries", &count))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t entry = v.U32(start + 4 + 4 * i);
        if (!v.Holds(entry, 8))
            return Form_Malformed(start + 4 + 4 * i, "code entry offset %u past the end of the file", entry);
        const uint32_t size = v.U32(entry + 4);
        const uint64_t code = static_cast<uint64_t>(entry) + 8;
        if (!v.Holds(code, size))
            return Form_Malformed(entry + 4, "bytecode of %u bytes past the end of the file", size);
        for (uint64_t pos = 0; pos + 4 <= size;) {
            const uint32_t word = v.U32(code + pos);
            const uint32_t top = word >> 24;
            // The low five bits of the top byte select the new opcode; the three bits above them,
            // including the operand flag, are carried over unchanged.
            const uint32_t opcode = kOldOpcodeRemap[top & 0x1F];
            uint32_t fixed = opcode << 24 | (word & 0xE0FFFFFFu);
            // Old opcodes 17 to 22 all become 21, so what told them apart moves to bits 8 to 15.
            // For 0x12345678 the top byte 0x12 maps to 0x15, and 0x12 - 0x10 = 2 gives 0x15340278.
            if (opcode == 21)
                fixed = (fixed & 0xFFFF00FFu) | ((top - 0x10) & 0xFF) << 8;
            v.Put32(code + pos, fixed);
            pos += 4;
            // Operand data is stepped over so that it is not remapped as an instruction.
            if (top & 0x40)
                pos += kOldOperandSize[(word >> 16) & 0xF];
        }
    }
    return true;
}

bool Form_ReadCodeEntries(const uint8_t* body, uint32_t length)
{
    // Clears the old entries first, so a failed read leaves none behind. The new ones are
    // collected locally and handed over once the whole table has passed.
    Code_SetBytecodeEntries(nullptr, 0);
    const FormView& v = g_FormView;
    const uint64_t start = Form_OffsetOf(body);
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "code entries", &count))
        return false;
    std::vector<BytecodeEntry> entries(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = start + 4 + 4 * i;
        const uint32_t entry = v.U32(at);
        // Format 15: name, length, locals (u16), argument word (u16), the
        // block's offset relative to its own field, start offset. Older
        // files carry the words right behind the length.
        const uint32_t headerBytes = g_FormatVersion15 ? 20 : 8;
        if (!v.Holds(entry, headerBytes))
            return Form_Malformed(at, "code entry offset %u past the end of the file", entry);
        BytecodeEntry& e = entries[i];
        const uint32_t nameOffset = v.U32(entry);
        if (!v.String(nameOffset, &e.name))
            return Form_Malformed(entry, "code entry name offset %u outside the file", nameOffset);
        const uint32_t size = v.U32(entry + 4);
        // The limit is the largest multiple of 4 that fits the signed 32-bit length stored in the
        // entry.
        if (size > 0x7FFFFFFCu || size % 4 != 0)
            return Form_Malformed(entry + 4, "bytecode length %u is not a whole number of words", size);
        uint64_t code = uint64_t(entry) + 8;
        if (g_FormatVersion15) {
            uint16_t locals = 0;
            uint16_t argumentWord = 0;
            std::memcpy(&locals, v.image + entry + 8, 2);
            std::memcpy(&argumentWord, v.image + entry + 10, 2);
            int32_t relative = 0;
            std::memcpy(&relative, v.image + entry + 12, 4);
            const int64_t block = int64_t(entry) + 12 + relative;
            if (block < 0)
                return Form_Malformed(entry + 12, "bytecode block offset %d before the file", relative);
            code = uint64_t(block);
            e.localsCount = locals;
            e.argumentWord = argumentWord;
            e.start = static_cast<int32_t>(v.U32(entry + 16));
            // An entry may begin inside a shared block, but on a word within it: a block of 80
            // bytes allows starts from 0 to 76. For an empty block only the sign and the alignment
            // are tested.
            if (e.start < 0 || (size > 0 && uint32_t(e.start) >= size) || e.start % 4 != 0)
                return Form_Malformed(entry + 16, "start offset %d outside its block of %u bytes", e.start, size);
        }
        // The block is used as an array of 32-bit words below, so it has to begin on a multiple of
        // 4 in the image.
        if (code % 4 != 0)
            return Form_Malformed(entry + 12, "bytecode block at %llu is not word aligned",
                                  static_cast<unsigned long long>(code));
        if (!v.Holds(code, size))
            return Form_Malformed(entry + 4, "bytecode of %u bytes past the end of the file", size);
        e.length = static_cast<int32_t>(size);
        // Points into the image without a copy, so the image must outlive the entries, and patches
        // made to it show through this pointer.
        e.words = reinterpret_cast<uint32_t*>(v.image + code);
        Runner_GetLineTable(static_cast<int32_t>(i), &e.lineWords, &e.lineBytes);
        e.sourceText = Runner_GetSourceText(static_cast<int32_t>(i));
    }
    Code_SetBytecodeEntries(entries.data(), static_cast<int32_t>(entries.size()));
    return true;
}

// Needs the code entries and the string count, so it runs after both have been read. It stops at
// the first faulty block; with no entries there is nothing to check.
bool Form_VerifyCode()
{
    const int32_t count = Code_BytecodeEntryCount();
    if (count == 0)
        return true;
    // No chunk body is passed in here, so the tag is set by hand; the fifth byte is the
    // terminator.
    std::memcpy(g_ChunkContext.tag, "CODE", 5);
    // Entries share blocks: each block is checked once with all its starts.
    std::vector<const uint32_t*> done;
    for (int32_t i = 0; i < count; ++i) {
        const BytecodeEntry* e = Code_BytecodeEntry(i);
        if (!e->words || e->length == 0 || std::find(done.begin(), done.end(), e->words) != done.end())
            continue;
        done.push_back(e->words);
        std::vector<int32_t> starts;
        // The search can begin at i, since an earlier entry with the same words would already have
        // put the block in done.
        for (int32_t j = i; j < count; ++j) {
            const BytecodeEntry* other = Code_BytecodeEntry(j);
            if (other->words == e->words)
                starts.push_back(other->start);
        }
        VMVerifyContext context;
        context.starts = starts.data();
        context.startCount = static_cast<int32_t>(starts.size());
        context.stringCount = g_FormState.stringCount;
        VMVerifyFault fault;
        bool valuesOnly = false;
        if (!VM_VerifyBlock(e->words, e->length, context, &fault, &valuesOnly)) {
            // Turns the pointer back into a file offset, so the fault is reported at its place in
            // the file.
            const uint64_t at = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(e->words) - g_FormView.image);
            return Form_Malformed(at + static_cast<uint64_t>(fault.offset), "%s", fault.reason);
        }
        if (valuesOnly)
            Code_MarkEndsWithValues(e->words);
    }
    return true;
}

// Replaces the contents of the list with the words after the count; the words themselves are not
// checked here.
bool Form_ReadIndexList(const uint8_t* body, uint32_t length, std::vector<uint32_t>& list)
{
    const uint64_t start = Form_OffsetOf(body);
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "entries", &count))
        return false;
    list.resize(count);
    if (count)
        std::memcpy(list.data(), body + 4, 4 * count);
    return true;
}

bool Form_ReadStringList(const uint8_t* body, uint32_t length, std::vector<const char*>& list)
{
    std::vector<uint32_t> offsets;
    if (!Form_ReadIndexList(body, length, offsets))
        return false;
    list.assign(offsets.size(), nullptr);
    // The report points at the table word that holds the bad offset. The list is then only partly
    // filled and the caller must drop it.
    for (size_t i = 0; i < offsets.size(); ++i)
        if (!g_FormView.String(offsets[i], &list[i]))
            return Form_Malformed(Form_OffsetOf(body) + 4 + 4 * i, "string offset %u outside the file", offsets[i]);
    return true;
}

bool Form_ReadStrings(const uint8_t* body, uint32_t length)
{
    const uint64_t start = Form_OffsetOf(body);
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "strings", &count))
        return false;
    // Each entry leads to a length word and that many bytes of text: all of
    // it lies in the file, or the table is refused now rather than at a use.
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t offset = g_FormView.U32(start + 4 + 4 * i);
        // An offset of 0 is accepted as an entry without text. It still takes up its index, so the
        // numbering of later strings is unaffected.
        if (offset == 0)
            continue;
        // The first test must pass before the length word can be read for the second. An entry at
        // offset 100 with a length of 5 needs bytes 100 to 108.
        if (!g_FormView.Holds(offset, 4) || !g_FormView.Holds(uint64_t(offset) + 4, g_FormView.U32(offset)))
            return Form_Malformed(start + 4 + 4 * i, "string %llu at offset %u runs past the end of the file",
                                  static_cast<unsigned long long>(i), offset);
    }
    // Set only after the whole table has passed; the code verification takes its string limit from
    // this count.
    g_FormState.stringCount = static_cast<int32_t>(count);
    g_FormState.stringTable = body + 4;
    // `.s` operands index this table (each offset leads to a length and the text).
    VM_SetStringTable(g_FormView.image, g_FormView.size, reinterpret_cast<const uint32_t*>(body + 4),
                      static_cast<int32_t>(count));
    return true;
}

// Resolves the names of compiled code to ids and indices by writing into its slots. The variable
// and function slot lists end with a null pointer, and a missing list is skipped. Only an unknown
// function in the slot list makes it fail.
bool Form_BindNames(CompiledLinkRecord* link)
{
    const int64_t start = Timing_GetMicroseconds();
    int32_t variables = 0;
    Code_VariableGlobal_Reset(link->instanceVariableCount);
    if (link->variableSlots) {
        for (NameSlot** slot = link->variableSlots; *slot; ++slot, ++variables) {
            NameSlot* s = *slot;
            // An id below the base is not fixed yet and is found or added by name. One at or above
            // it already stands for an instance variable, whose number is the id minus the base.
            if (s->id < VARIABLE_ID_BASE) {
                s->id = Variable_Global_FindOrAdd(s->name);
            } else {
                // An instance-variable slot: its name is the name of that id.
                Code_VariableSetSlotName(s->id - VARIABLE_ID_BASE, s->name);
                Variable_AddName(s->name, s->id);
            }
        }
    }
    const int64_t afterVariables = Timing_GetMicroseconds();
    int32_t functions = 0;
    if (link->functionSlots) {
        for (NameSlot** slot = link->functionSlots; *slot; ++slot, ++functions) {
            int32_t index = -1;
            // A built-in the runner does not have would leave -1 for compiled
            // code to call through: the game cannot run.
            if (!Function_Find((*slot)->name, &index) || index < 0) {
                Error_Report("Error on load\nUnable to find function %s\n", (*slot)->name ? (*slot)->name : "");
                Form_Exit(1);
                return false;
            }
            (*slot)->id = index;
            Code_FunctionMarkBound(index);
        }
    }
    const int64_t afterFunctions = Timing_GetMicroseconds();
    if (link->compiledFunctions) {
        for (int32_t i = 0; i < link->compiledFunctionCount; ++i) {
            CompiledFunctionEntry& entry = link->compiledFunctions[i];
            int32_t index = -1;
            // Points the slots of compiled functions at their indices. A name that is not found is
            // no error here: the slot keeps the id it had, as it does for an index of 0.
            if (entry.slot && Function_Find(entry.name, &index) && index > 0)
                entry.slot->id = index;
        }
    }
    const int64_t end = Timing_GetMicroseconds();
    // The times are in microseconds and are cut to whole milliseconds: the total first, then
    // variables, functions and compiled functions.
    g_OutputConsole.Output("ZRC lookup took %d (%d) (%d) (%d) ms with %d userfuncs %d patched funcs %d vars\n",
                           static_cast<int32_t>((end - start) / 1000), static_cast<int32_t>((afterVariables - start) / 1000),
                           static_cast<int32_t>((afterFunctions - afterVariables) / 1000),
                           static_cast<int32_t>((end - afterFunctions) / 1000), link->compiledFunctionCount, functions,
                           variables);
    return true;
}
