// The script table: one record per script position (null for a missing
// script) with a parallel list of names, the name map and the cached lookups
// by code index and by compiled function. A script's function index is its
// position plus 100000. Also the argument list of the running script. The
// Script module fills the table from the game data and runs its scripts;
// calls, values and structs look scripts up here. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <vector>

class CCode;
class ZRObjectBase;
struct CompiledFunctionEntry;

// One script of the game: its name, its code index and, once compiled, its
// code object (bytecode form) or compiled function entry (compiled form).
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
    // Code_ScriptPendingErrorText) when it cannot be bound.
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
const char* Code_ScriptPendingErrorText();

// Forms of the game's code, set by the loader before the chunks are read.
// With compiled code (the link record) code indices name compiled entries;
// with a code chunk they name bytecode entries; with neither a record holds
// the offset of its source text.
void Code_ScriptSetCodeChunkPresent(bool present);
bool Code_ScriptHasCodeChunk();

// The record of a position, null outside the table.
CScript* Script_GetByIndex(int32_t position);
// Indices of 100000 and up are taken as function indices; true when the
// position holds a record.
bool Script_Exists(int32_t index);
int32_t Script_Count();
// Appends 100000 .. 100000 + count - 1.
void Script_ListIds(std::vector<int32_t>& list);
// Position of a name, -1 when absent (a null or empty name too).
int32_t Script_FindIndex(const char* name);
// Function index of the last script named "qfl_Script_<name>" or <name>;
// -1 when none.
int32_t Script_FindByShortName(const char* name);
// The record whose compiled entry holds the function / whose code object
// has the index; null when none. Results (absent ones too) are cached.
CScript* Script_FindByFunction(const void* function);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Indices of 100000 and up are taken as function indices; "<undefined>" for
// an empty or missing position, else the name without "qfl_Script_".
const char* Script_GetName(int32_t index);
// The stored name of a position; "Missing Func" outside the table or for an
// entry without a name.
const char* Code_ScriptGetFullName(int32_t position);
// The compiled function of a position, null outside the table or for a
// script without one.
CompiledScriptFunction Code_ScriptGetFunction(int32_t position);
// Appends a compiled script (the name is the caller's constant); its
// position, or -1 when the table cannot grow.
int32_t Code_ScriptAdd(const char* name, CompiledScriptFunction function);
// Empties the table without logging.
void Code_ScriptClear();

// For the loader of the script chunk. Marks the table made (a chunk sized
// it) and makes room for count more records.
void Code_ScriptBeginLoad(uint32_t count);
// Appends a loaded record, or null for a missing script; the table owns it.
void Code_ScriptAppendLoaded(CScript* script);
// True when a chunk sized the table or a script was added since the last
// emptying.
bool Code_ScriptTableMade();
// Drops the lookups cached by code index and function; records whose code
// changed (compiling) need it.
void Code_ScriptDropLookupCaches();

// The running script's contiguous arguments (the interpreter and the
// argument built-ins read them); none outside a script.
// Owner Code; other modules write them only through Code_ScriptSetArguments
// (the script call's argument scope); the argument variables write the
// values the pointer names, not the pointer.
extern RValue* g_pScriptArguments;
extern int32_t g_ScriptArgumentCount;
inline void Code_ScriptSetArguments(RValue* args, int32_t count)
{
    g_pScriptArguments = args;
    g_ScriptArgumentCount = count;
}
