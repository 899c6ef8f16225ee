// One script of the game: its name, its code index and, once compiled, its
// code object (bytecode form) or compiled function entry (compiled form).
#pragma once

#include <cstdint>

class CCode;
class ZRObjectBase;
struct CompiledFunctionEntry;

class CScript {
public:
    explicit CScript(const char* name);
    // Deletes the owned code object and, in a game without code, the owned
    // source text.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a record: name offset, then code index (or source text offset in
    // a game without code). The caller has checked both words lie in the
    // image; false when a text offset does not lead to a terminated text.
    bool Load(const uint8_t* record, const uint8_t* image, uint64_t imageSize);
    // Binds the script to its code; false (with the reason kept for
    // Script_PendingErrorText) when it cannot be bound.
    bool Compile();
    CCode* GetCode() const { return code; }

    CCode* code = nullptr;                      // owned; bytecode form
    CompiledFunctionEntry* compiled = nullptr;  // compiled form
    ZRObjectBase* staticStruct = nullptr;
    int32_t codeIndex = -1;
    const char* name;
    int32_t reserved = 0;
    char* sourceText = nullptr;  // owned; game without code only
};

// The reason of the last failed Compile ("" when none).
const char* Script_PendingErrorText();
