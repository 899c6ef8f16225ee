// Writes bytecode one instruction at a time, for tests, fuzz seeds and
// benchmarks. Branches and with-blocks take labels resolved by Finish; `.s`
// constants are interned through the given routine (a DataWriter's table)
// or a table of its own whose ids start at 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class BytecodeAssembler {
public:
    // Type codes.
    enum Type : uint32_t { D = 0, F = 1, I = 2, L = 3, B = 4, V = 5, S = 6, DS = 7, DEL = 8, U = 9, E = 15 };
    // Flags of a variable reference word.
    static constexpr uint32_t kWrite = 0x10000000u;
    static constexpr uint32_t kImmediateTarget = 0x20000000u;
    static constexpr uint32_t kPlusInstanceBase = 0x40000000u;
    static constexpr uint32_t kNoIndex = 0x80000000u;
    // A reference word for id with the usual "no index, target in the word".
    static uint32_t Ref(int32_t id, uint32_t flags = kNoIndex | kImmediateTarget)
    {
        return (static_cast<uint32_t>(id) & 0x7FFFFFFu) | flags;
    }

    explicit BytecodeAssembler(std::function<uint32_t(const std::string&)> intern = nullptr);

    // Any word, and the offset in bytes of the next instruction.
    BytecodeAssembler& Word(uint32_t word);
    int32_t Offset() const { return static_cast<int32_t>(4 * m_words.size()); }

    // push: constants and variables.
    BytecodeAssembler& PushD(double v);
    BytecodeAssembler& PushF(float v);
    BytecodeAssembler& PushI(int32_t v);   // push.i with an extended .i operand
    BytecodeAssembler& PushL(int64_t v);
    BytecodeAssembler& PushB(bool v);
    BytecodeAssembler& PushE(int16_t v);   // push .e: the immediate
    BytecodeAssembler& PushImm(int16_t v); // push.i (opcode 4)
    BytecodeAssembler& PushS(const std::string& text);
    BytecodeAssembler& PushStringIndex(uint32_t index);
    BytecodeAssembler& PushDS(uint32_t index);
    BytecodeAssembler& PushV(int16_t target, uint32_t ref);
    BytecodeAssembler& PushLocal(int32_t id);
    BytecodeAssembler& PushGlobal(int32_t id);
    BytecodeAssembler& PushBuiltin(int32_t index);
    // pop: typeA .v (index and target above the value) or .i (value on top).
    BytecodeAssembler& Pop(uint32_t typeA, uint32_t typeB, int16_t target, uint32_t ref);
    // pop .e: the move form.
    BytecodeAssembler& PopMove(uint32_t typeB, int8_t k, int8_t advance);
    BytecodeAssembler& Dup(uint32_t type, int32_t extra = 0);
    BytecodeAssembler& Swap(uint32_t typeByte, int32_t c, int32_t d);
    BytecodeAssembler& Conv(uint32_t from, uint32_t to);
    // Two-operand and one-operand arithmetic by mnemonic ("add", "neg", ...).
    BytecodeAssembler& Arith(const std::string& mnemonic, uint32_t typeA, uint32_t typeB);
    // set: kind 1 lt, 2 le, 3 eq, 4 ne, 5 ge, 6 gt.
    BytecodeAssembler& Set(uint32_t typeA, uint32_t typeB, int32_t kind);
    // break sub-operations by name ("chkindex", ..., "pushref", "trap").
    BytecodeAssembler& Break(const std::string& name, uint32_t operand = 0);
    BytecodeAssembler& Popz(uint32_t type);
    BytecodeAssembler& Ret(uint32_t type = V);
    BytecodeAssembler& Exit();
    // b, bt, bf, pushenv, popenv to a label.
    BytecodeAssembler& Branch(const std::string& mnemonic, const std::string& label);
    BytecodeAssembler& Label(const std::string& name);
    BytecodeAssembler& Call(int32_t functionIndex, int16_t argc);

    // The words with labels resolved; throws for a label never placed.
    std::vector<uint32_t> Finish() const;
    // The assembler's own string table when no routine was given: entry n
    // (from 1) is OwnStrings()[n - 1].
    const std::vector<std::string>& OwnStrings() const { return m_ownList; }
    // One line per instruction, for failure messages.
    std::string Listing() const;

private:
    BytecodeAssembler& Emit(uint32_t word, const std::string& text);
    BytecodeAssembler& Operand(uint32_t word);

    std::vector<uint32_t> m_words;
    std::vector<std::string> m_lines;
    std::unordered_map<std::string, int32_t> m_labels;
    std::vector<std::pair<int32_t, std::string>> m_fixups;  // word index, label
    std::function<uint32_t(const std::string&)> m_intern;
    std::unordered_map<std::string, uint32_t> m_ownStrings;
    std::vector<std::string> m_ownList;
};
