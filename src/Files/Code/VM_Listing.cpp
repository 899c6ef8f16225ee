/*
 * Turns a block of bytecode into readable lines on the console. Debug_DisassembleCode walks the
 * block from offset 0, works out each instruction's length, and builds its line in a TextBuilder:
 * address, offset and raw bytes first, then the name from kNames or SubCodeName, the type
 * suffixes, and last what AddOperand makes of the operand. Each line goes to the console before
 * the next instruction is decoded. Nothing is kept between calls: string, function and variable
 * names are looked up at the moment of printing.
 */
#include "Files/Code/VM_Listing.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Handlers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct OpcodeName {
    uint8_t byte;
    const char* name;
};
// Keyed on the whole top byte, not on the 5-bit opcode, so one opcode can have two entries: 0x80
// and 0xC0 are both opcode 0 but list as pushv and push.
constexpr OpcodeName kNames[] = {
    {0x05, "popv"}, {0x07, "conv"}, {0x08, "mul"},    {0x09, "div"},     {0x0A, "rem"},    {0x0B, "mod"},
    {0x0C, "add"},  {0x0D, "sub"},  {0x0E, "and"},    {0x0F, "or"},      {0x10, "xor"},    {0x11, "neg"},
    {0x12, "not"},  {0x13, "shl"},  {0x14, "shr"},    {0x15, "set"},     {0x45, "pop"},    {0x80, "pushv"},
    {0x84, "push.i"}, {0x86, "dup"}, {0x99, "call"},  {0xD9, "call"},    {0x9C, "ret"},    {0x9D, "exit"},
    {0x9E, "popz"}, {0xB6, "b"},    {0xB7, "bt"},     {0xB8, "bf"},      {0xBA, "pushenv"}, {0xBB, "popenv"},
    {0xC0, "push"}, {0xC1, "push.l"}, {0xC2, "push.g"}, {0xC3, "push.b"},
};

// sub is the low half of a 0xFF word read as unsigned, so 0xFFFF is sub-operation -1 and 0xFFF5 is
// -11.
const char* SubCodeName(uint32_t sub)
{
    switch (sub) {
    case 0xFFF5: return "pushref";
    case 0xFFF6: return "isnullish";
    case 0xFFF7: return "restorearef";
    case 0xFFF8: return "savearef";
    case 0xFFF9: return "setstatic";
    case 0xFFFA: return "isstaticok";
    case 0xFFFB: return "setowner";
    case 0xFFFC: return "pushac";
    case 0xFFFD: return "popaf";
    case 0xFFFE: return "pushaf";
    case 0xFFFF: return "chkindex";
    default: return "break";
    }
}

const char* Suffix(uint32_t type)
{
    switch (type & 0xF) {
    case 0: return ".d";
    case 1: return ".f";
    case 2: return ".i";
    case 3: return ".l";
    case 4: return ".b";
    case 5: return ".v";
    case 6: return ".s";
    case 7: return ".ds";
    case 8: return ".~";
    case 9: return ".u";
    case 15: return ".e";
    default: return "";
    }
}

// The growable line: each piece formatted into 4096 bytes, then appended.
struct TextBuilder {
    std::string text;
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts a longer piece to 4095 characters, so a very long string operand loses
        // its tail and closing quote instead of overrunning the buffer.
        char piece[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        text += piece;
    }
    void PadTo(int32_t column, int32_t at)
    {
        if (at < column)
            text.append(size_t(column - at), ' ');
    }
};

void AddOperand(TextBuilder& line, uint32_t word, const uint8_t* operand, int32_t offset)
{
    const uint32_t top = word >> 24;
    // 0x84 carries its value in the low half of the word and has no extended bit, so it must be
    // handled before the early return below.
    if (top == 0x84) {
        line.Add("%d", VM_Immediate(word));
        return;
    }
    if (!VM_Extended(word)) {
        if (top & 0x20) {
            // The low 23 bits, sign-extended, count words.
            const int32_t words = int32_t(word << 9) >> 9;
            // The target prints as an offset in the block: 0xB67FFFFF at offset 16 holds -1 word
            // and prints 0x0000000c.
            line.Add("0x%08x", uint32_t(offset + 4 * words));
        }
        return;
    }
    int32_t i32 = 0;
    // For a type whose operand is shorter than 4 bytes nothing is copied and i32 stays 0, so bytes
    // of the next instruction are not taken for an operand.
    std::memcpy(&i32, operand, VM_DataTypeSize(VM_TypeA(word)) >= 4 ? 4 : 0);
    switch (VM_TypeA(word)) {
    case VM_TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, operand, 8);
        line.Add("%f", d);
        break;
    }
    case VM_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, operand, 4);
        line.Add("%f", double(f));
        break;
    }
    case VM_TYPE_INT:
        // Built-ins are looked up for indices 0 to 99999 of the extended call; a higher one, such
        // as 100003, prints as its number.
        if (top == 0xD9 && i32 >= 0 && i32 <= 99999) {
            const BuiltinFunction* f = Code_FunctionGetBuiltin(i32);
            line.Add("%s", f && f->name ? f->name : "unknown");
        } else {
            line.Add("%d", i32);
        }
        break;
    case VM_TYPE_LONG: {
        long long l;
        std::memcpy(&l, operand, 8);
        line.Add("%lld", l);
        break;
    }
    case VM_TYPE_BOOL:
        line.Add("%s", i32 == 1 ? "true" : "false");
        break;
    case VM_TYPE_VARIABLE: {
        const uint32_t v = uint32_t(i32);
        const char* name = nullptr;
        // With bit 29 clear the target comes off the stack at run time, so no name can be looked
        // up here. Bit 30 adds 100000 to the low 27 bits: 0x60000005 gives id 100005.
        if (v & (1u << 29)) {
            const int32_t id = int32_t(v & 0x07FFFFFFu) + ((v & (1u << 30)) ? 100000 : 0);
            name = Variable_GetName(int32_t(word & 0xFFFF), id);
            if (name && std::strcmp(name, "<unknown variable>") == 0)
                name = nullptr;
        }
        line.Add("$%s$", name ? name : "unknown");
        break;
    }
    case VM_TYPE_STRING: {
        const char* text = nullptr;
        uint32_t length = 0;
        if (VM_StringTableText(uint32_t(i32), &text, &length))
            line.Add("\"%.*s\"", int(length), text);
        else
            line.Add("unknown");
        break;
    }
    case VM_TYPE_DEBUG_STRING: {
        const char* text = VM_DebugString(i32);
        if (text)
            line.Add("\"%s\"", text);
        else
            line.Add("unknown");
        break;
    }
    case VM_TYPE_IMMEDIATE:
        line.Add("%d", VM_Immediate(word));
        break;
    default:
        break;
    }
}

}  // namespace

int32_t VM_DataTypeSize(uint32_t type) { return VM_OperandSize[type & 0xF]; }

const char* VM_ListingName(uint32_t word)
{
    const uint32_t top = word >> 24;
    if (top == 0xFF)
        return SubCodeName(word & 0xFFFF);
    for (const OpcodeName& n : kNames)
        if (n.byte == top)
            return n.name;
    return "unknown";
}

void Debug_DisassembleCode(const char*, const VMBuffer* block, tagIConsole* console)
{
    if (!block || !block->code || block->size <= 0 || !console)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block->code);
    const int32_t size = block->size;
    for (int32_t o = 0; o + 4 <= size;) {
        uint32_t word;
        std::memcpy(&word, bytes + o, 4);
        const uint32_t top = word >> 24;
        const int32_t length = 4 + (VM_Extended(word) ? VM_DataTypeSize(VM_TypeA(word)) : 0);
        const bool truncated = o + length > size;
        // Only the instruction word is known to lie inside the block when its operand is cut off,
        // so just those 4 bytes are shown. In an 8-byte block, an instruction at 4 with a 4-byte
        // operand would end at 12.
        const int32_t shown = truncated ? 4 : length;

        TextBuilder line;
        line.Add("[%08x] %08x : ", uint32_t(reinterpret_cast<uintptr_t>(bytes + o)), uint32_t(o));
        for (int32_t i = 0; i < shown; ++i)
            line.Add("%02x", bytes[o + i]);
        // The text before the bytes has a fixed width, so only the byte count moves the column: 4,
        // 8 and 12 bytes give 19, 27 and 35, and padding to 36 lines the names up.
        int32_t column = 11 + 2 * shown;
        line.PadTo(36, column);
        column = column < 36 ? 36 : column;
        if (truncated) {
            line.Add("<operand past the end of the code>\n");
            console->Output("%s", line.text.c_str());
            return;
        }
        const char* name = VM_ListingName(word);
        line.Add("%s", name);
        column += int32_t(std::strlen(name));
        // Bits 0x80 and 0x20 of the top byte choose the suffixes: 0x80 alone shows type A, neither
        // shows both types, and branches and 0xFF words show none.
        if ((top & 0xA0) == 0x80) {
            line.Add("%s", Suffix(VM_TypeA(word)));
            column += 2;
        } else if ((top & 0xA0) == 0) {
            line.Add("%s%s", Suffix(VM_TypeA(word)), Suffix(VM_TypeB(word)));
            column += 4;
        }
        line.PadTo(46, column);
        AddOperand(line, word, bytes + o + 4, o);
        line.Add("\n");
        // The line is an argument and not the format, so a percent sign inside a string operand
        // prints as itself.
        console->Output("%s", line.text.c_str());
        o += length;
    }
}
