/*
 * Encodes instructions as 32-bit words and, in parallel, builds a readable listing of them. The
 * push, pop and arithmetic methods pack a word and hand it to Emit, which appends the word and its
 * listing line; Operand then appends raw words that belong to that instruction. Branch leaves its
 * distance empty and queues a fixup, Label records a position, and Finish joins the two on a copy
 * of the words. Labels may therefore be placed before or after the branches that use them, as long
 * as they exist when Finish runs.
 */
#include "BytecodeAssembler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Type A goes in bits 16-19 and type B in bits 20-23, so B comes first when the word is read in
// hex: top 0x07 with A = 2 and B = 5 gives 0x07520000. The masks keep an oversized argument from
// spilling into its neighbours.
uint32_t Word(uint32_t top, uint32_t typeA, uint32_t typeB, uint32_t low16)
{
    return top << 24 | (typeB & 0xF) << 20 | (typeA & 0xF) << 16 | (low16 & 0xFFFF);
}

// Indexed by type code. All 16 slots are filled so that a code masked with 15 always finds a name.
const char* const kTypeNames[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u", ".10", ".11", ".12", ".13", ".14", ".e"};

// Where opcode lands depends on the table: kArith values are the whole top byte, kBranches values
// are combined with 0xA0 in the top byte, and kBreaks values fill the low 16 bits.
struct Mnemonic {
    const char* name;
    uint32_t opcode;
};
constexpr Mnemonic kArith[] = {{"conv", 7}, {"mul", 8}, {"div", 9}, {"rem", 10}, {"mod", 11}, {"add", 12},
                               {"sub", 13}, {"and", 14}, {"or", 15}, {"xor", 16}, {"neg", 17}, {"not", 18},
                               {"shl", 19}, {"shr", 20}};
constexpr Mnemonic kBranches[] = {{"b", 22}, {"bt", 23}, {"bf", 24}, {"pushenv", 26}, {"popenv", 27}};
constexpr Mnemonic kBreaks[] = {{"trap", 0},       {"chkindex", 0xFFFF}, {"pushaf", 0xFFFE},  {"popaf", 0xFFFD},
                                {"pushac", 0xFFFC}, {"setowner", 0xFFFB}, {"isstaticok", 0xFFFA},
                                {"setstatic", 0xFFF9}, {"savearef", 0xFFF8}, {"restorearef", 0xFFF7},
                                {"isnullish", 0xFFF6}, {"pushref", 0xFFF5}};

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    // Output beyond 159 characters is cut off, so callers append strings of unbounded length, such
    // as labels and string constants, outside this function.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

}  // namespace

BytecodeAssembler::BytecodeAssembler(std::function<uint32_t(const std::string&)> intern) : m_intern(std::move(intern)) {}

BytecodeAssembler& BytecodeAssembler::Emit(uint32_t word, const std::string& text)
{
    // The line must be built before the word is appended, because Offset() counts the words
    // already stored and has to give this instruction's own start.
    m_lines.push_back(Text("%04x: %08x  ", Offset(), word) + text);
    m_words.push_back(word);
    return *this;
}

// Adds no listing line, yet still moves Offset() on by 4, so listed offsets jump over operands.
BytecodeAssembler& BytecodeAssembler::Operand(uint32_t word)
{
    m_words.push_back(word);
    return *this;
}

BytecodeAssembler& BytecodeAssembler::Word(uint32_t word) { return Emit(word, "word"); }

BytecodeAssembler& BytecodeAssembler::PushD(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The :: is needed because the member Word hides the packing function of the same name.
    Emit(::Word(0xC0, D, 0, 0), Text("push.d %g", v));
    // Low half first: 1.0 is stored as 0x00000000 and then 0x3FF00000.
    Operand(static_cast<uint32_t>(bits));
    return Operand(static_cast<uint32_t>(bits >> 32));
}

BytecodeAssembler& BytecodeAssembler::PushF(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Emit(::Word(0xC0, F, 0, 0), Text("push.f %g", double(v))).Operand(bits);
}

BytecodeAssembler& BytecodeAssembler::PushI(int32_t v)
{
    return Emit(::Word(0xC0, I, 0, 0), Text("push.i %d", v)).Operand(static_cast<uint32_t>(v));
}

BytecodeAssembler& BytecodeAssembler::PushL(int64_t v)
{
    Emit(::Word(0xC0, L, 0, 0), Text("push.l %lld", static_cast<long long>(v)));
    Operand(static_cast<uint32_t>(v));
    return Operand(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

BytecodeAssembler& BytecodeAssembler::PushB(bool v)
{
    return Emit(::Word(0xC0, B, 0, 0), Text("push.b %d", v ? 1 : 0)).Operand(v ? 1 : 0);
}

BytecodeAssembler& BytecodeAssembler::PushE(int16_t v)
{
    // The value sits in the low 16 bits with no operand word. The cast to uint16_t keeps the two's
    // complement pattern, so -1 gives 0x800FFFFF.
    return Emit(::Word(0x80, E, 0, static_cast<uint16_t>(v)), Text("push.e %d", v));
}

BytecodeAssembler& BytecodeAssembler::PushImm(int16_t v)
{
    return Emit(::Word(0x84, E, 0, static_cast<uint16_t>(v)), Text("pushi.e %d", v));
}

BytecodeAssembler& BytecodeAssembler::PushS(const std::string& text)
{
    uint32_t id;
    // The id is settled before Emit, so if the routine throws, no half-written instruction is left
    // behind.
    if (m_intern) {
        id = m_intern(text);
    } else {
        auto it = m_ownStrings.find(text);
        if (it != m_ownStrings.end()) {
            id = it->second;
        } else {
            m_ownList.push_back(text);
            // Taken after the push_back, so the first string gets id 1. Repeated text reuses its
            // earlier id.
            id = static_cast<uint32_t>(m_ownList.size());
            m_ownStrings.emplace(text, id);
        }
    }
    return Emit(::Word(0xC0, S, 0, 0), "push.s \"" + text + "\"").Operand(id);
}

BytecodeAssembler& BytecodeAssembler::PushStringIndex(uint32_t index)
{
    return Emit(::Word(0xC0, S, 0, 0), Text("push.s #%u", index)).Operand(index);
}

BytecodeAssembler& BytecodeAssembler::PushDS(uint32_t index)
{
    return Emit(::Word(0xC0, DS, 0, 0), Text("push.ds #%u", index)).Operand(index);
}

BytecodeAssembler& BytecodeAssembler::PushV(int16_t target, uint32_t ref)
{
    return Emit(::Word(0xC0, V, 0, static_cast<uint16_t>(target)), Text("push.v %d ref %08x", target, ref)).Operand(ref);
}

BytecodeAssembler& BytecodeAssembler::PushLocal(int32_t id)
{
    // Ref(id) uses its default flags, so id 5 becomes the operand 0xA0000005.
    return Emit(::Word(0xC1, V, 0, 0xFFF9), Text("pushloc.v %d", id)).Operand(Ref(id));
}

BytecodeAssembler& BytecodeAssembler::PushGlobal(int32_t id)
{
    return Emit(::Word(0xC2, V, 0, 0xFFFB), Text("pushglb.v %d", id)).Operand(Ref(id));
}

BytecodeAssembler& BytecodeAssembler::PushBuiltin(int32_t index)
{
    return Emit(::Word(0xC3, V, 0, 0xFFFA), Text("pushbltn.v %d", index)).Operand(Ref(index));
}

BytecodeAssembler& BytecodeAssembler::Pop(uint32_t typeA, uint32_t typeB, int16_t target, uint32_t ref)
{
    return Emit(::Word(0x45, typeA, typeB, static_cast<uint16_t>(target)),
                Text("pop%s%s %d ref %08x", kTypeNames[typeA & 15], kTypeNames[typeB & 15], target, ref))
        .Operand(ref);
}

BytecodeAssembler& BytecodeAssembler::PopMove(uint32_t typeB, int8_t k, int8_t advance)
{
    // k fills the low byte and advance the high byte. Going through uint8_t stops a negative k
    // from sign-extending over advance: k = 5 and advance = -1 give 0xFF05.
    const uint32_t low = static_cast<uint8_t>(k) | static_cast<uint32_t>(static_cast<uint8_t>(advance)) << 8;
    return Emit(::Word(0x05, E, typeB, low), Text("pop.e%s %d %d", kTypeNames[typeB & 15], k, advance));
}

BytecodeAssembler& BytecodeAssembler::Dup(uint32_t type, int32_t extra)
{
    // The 0x7FFF mask keeps bit 15 clear; that bit is what marks the swap form, which shares the
    // top byte 0x86.
    return Emit(::Word(0x86, type, 0, static_cast<uint32_t>(extra) & 0x7FFF),
                Text("dup%s %d", kTypeNames[type & 15], extra));
}

BytecodeAssembler& BytecodeAssembler::Swap(uint32_t typeByte, int32_t c, int32_t d)
{
    // Bit 15 selects the swap form, d takes bits 11-14 and c bits 0-10: c = 1 and d = 2 give
    // 0x9001. The listing shows both values unmasked.
    const uint32_t low = 0x8000 | (static_cast<uint32_t>(d) & 0xF) << 11 | (static_cast<uint32_t>(c) & 0x7FF);
    // typeByte carries both type nibbles already packed, B above A.
    return Emit(0x86000000u | (typeByte & 0xFF) << 16 | low, Text("dup.swap %02x %d %d", typeByte, c, d));
}

BytecodeAssembler& BytecodeAssembler::Conv(uint32_t from, uint32_t to)
{
    return Emit(::Word(0x07, from, to, 0), Text("conv%s%s", kTypeNames[from & 15], kTypeNames[to & 15]));
}

// One-operand mnemonics take the same path, so typeB is encoded and listed for them too. An
// unknown name throws before anything is appended.
BytecodeAssembler& BytecodeAssembler::Arith(const std::string& mnemonic, uint32_t typeA, uint32_t typeB)
{
    for (const Mnemonic& m : kArith)
        if (mnemonic == m.name)
            return Emit(::Word(m.opcode, typeA, typeB, 0),
                        mnemonic + kTypeNames[typeA & 15] + kTypeNames[typeB & 15]);
    throw std::invalid_argument("BytecodeAssembler: unknown mnemonic " + mnemonic);
}

BytecodeAssembler& BytecodeAssembler::Set(uint32_t typeA, uint32_t typeB, int32_t kind)
{
    // The comparison kind occupies bits 8-11, so kind 3 gives a low half of 0x0300.
    return Emit(::Word(0x15, typeA, typeB, static_cast<uint32_t>(kind & 0xF) << 8),
                Text("set%s%s %d", kTypeNames[typeA & 15], kTypeNames[typeB & 15], kind));
}

// The operand is written only for pushref and ignored for every other name.
BytecodeAssembler& BytecodeAssembler::Break(const std::string& name, uint32_t operand)
{
    for (const Mnemonic& m : kBreaks) {
        if (name != m.name)
            continue;
        // The top byte 0xFF carries the extended bit: type A gives the operand
        // size, .i for pushref's operand and .e (none) for the others.
        if (name == "pushref")
            return Emit(0xFF000000u | (I << 16) | m.opcode, "pushref").Operand(operand);
        return Emit(0xFF000000u | (E << 16) | m.opcode, name);
    }
    // A raw sub-operation: "break N".
    if (name.rfind("break ", 0) == 0)
        return Emit(0xFF000000u | (E << 16) | (std::stoul(name.substr(6)) & 0xFFFF), name);
    throw std::invalid_argument("BytecodeAssembler: unknown break " + name);
}

BytecodeAssembler& BytecodeAssembler::Popz(uint32_t type)
{
    return Emit(::Word(0x9E, type, 0, 0), std::string("popz") + kTypeNames[type & 15]);
}

BytecodeAssembler& BytecodeAssembler::Ret(uint32_t type) { return Emit(::Word(0x9C, type, 0, 0), "ret"); }
BytecodeAssembler& BytecodeAssembler::Exit() { return Emit(::Word(0x9D, I, 0, 0), "exit"); }

BytecodeAssembler& BytecodeAssembler::Branch(const std::string& mnemonic, const std::string& label)
{
    for (const Mnemonic& m : kBranches) {
        if (mnemonic != m.name)
            continue;
        // Must come before Emit: the current size is then the index of the branch word itself,
        // which Finish patches and measures from.
        m_fixups.emplace_back(static_cast<int32_t>(m_words.size()), label);
        return Emit((0xA0u | m.opcode) << 24, mnemonic + " " + label);
    }
    throw std::invalid_argument("BytecodeAssembler: unknown branch " + mnemonic);
}

BytecodeAssembler& BytecodeAssembler::Label(const std::string& name)
{
    // Marks the next word to be written, so a label may also stand at the very end. Placing a name
    // again replaces the earlier position for every branch to it, including those already emitted.
    m_labels[name] = static_cast<int32_t>(m_words.size());
    m_lines.push_back(name + ":");
    return *this;
}

BytecodeAssembler& BytecodeAssembler::Call(int32_t functionIndex, int16_t argc)
{
    // argc travels in the low 16 bits and the function index in the operand word: index 3 with 2
    // arguments gives 0xD9020002, 0x00000003.
    return Emit(::Word(0xD9, I, 0, static_cast<uint16_t>(argc)), Text("call.i %d(argc=%d)", functionIndex, argc))
        .Operand(static_cast<uint32_t>(functionIndex));
}

std::vector<uint32_t> BytecodeAssembler::Finish() const
{
    // Patching a copy leaves the assembler unchanged, so more code can be added and Finish called
    // again.
    std::vector<uint32_t> words = m_words;
    for (const auto& [at, label] : m_fixups) {
        auto it = m_labels.find(label);
        if (it == m_labels.end())
            throw std::invalid_argument("BytecodeAssembler: label " + label + " never placed");
        // Distances count words, not bytes, from the branch word. A branch at word 5 to a label at
        // word 2 has delta -3, stored in 23 bits as 0x7FFFFD, so a "b" becomes 0xB67FFFFD.
        const int32_t delta = it->second - at;
        words[static_cast<size_t>(at)] = (words[static_cast<size_t>(at)] & 0xFF800000u) | (static_cast<uint32_t>(delta) & 0x7FFFFF);
    }
    return words;
}

// Lines keep the words as first emitted, so branches appear with a zero distance and their label's
// name, even after Finish.
std::string BytecodeAssembler::Listing() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}
