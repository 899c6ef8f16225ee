/*
 * Keeps the scripts in a vector whose slot number is the script's position, with a list of name
 * copies in step and lookups derived from both. A loader announces a count and then appends
 * records one at a time; scripts added directly go through the same naming step. Compile later
 * binds a record to a compiled entry or to a new bytecode object, depending on the link record and
 * the code chunk flag. The lookups by function and by code index fill on demand and have to be
 * dropped when records or their bindings change.
 */
#include "Files/Code/Code_ScriptTable.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Struct.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

RValue* g_pScriptArguments = nullptr;
int32_t g_ScriptArgumentCount = 0;

namespace {

// One buffer serves all scripts. Compile empties it on entry, so after a success it reads as "".
char s_pendingError[256] = "";

constexpr char kMissingName[] = "Missing Func";
constexpr char kShortPrefix[] = "qfl_Script_";
constexpr size_t kShortPrefixLength = sizeof kShortPrefix - 1;

struct Fnv1a64 {
    size_t operator()(std::string_view text) const
    {
        uint64_t h = 0xcbf29ce484222325ull;
        // The unsigned type matters: a signed char above 127 would be sign-extended and disturb
        // the upper bits of h as well.
        for (unsigned char c : text) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        return static_cast<size_t>(h);
    }
};

using CodeIndexMap = HashMap<int32_t, CScript*>;
using FunctionMap = HashMap<const void*, CScript*, FuncPtrKeyHash, FuncPtrKeyEqual>;

// records and names share one index, so whatever adds to one must add to the other. The table owns
// the records through raw pointers, and ClearRecords deletes them.
struct ScriptTable {
    std::vector<CScript*> records;
    bool made = false;  // a chunk sized the table or a script was added since the last emptying
    // Copies of the names; a deque so the map's views stay valid.
    std::deque<std::string> names;
    // The values are plain positions, without the 100000 of a function index.
    std::unordered_map<std::string_view, int32_t, Fnv1a64> nameMap;
    std::unique_ptr<CodeIndexMap> byCodeIndex;
    std::unique_ptr<FunctionMap> byFunction;
    // Entries for scripts added directly (no link record behind them).
    std::deque<CompiledFunctionEntry> ownEntries;
    // ClearRecords leaves this as it is; it changes only through Code_ScriptSetCodeChunkPresent.
    bool codeChunk = false;
};

ScriptTable& Table()
{
    static ScriptTable table;
    return table;
}

// Needed after any change of bindings, because misses are cached too: a script that gains its code
// after a failed lookup stays unfound until the maps are gone.
void DropCaches(ScriptTable& t)
{
    t.byCodeIndex.reset();
    t.byFunction.reset();
}

void ClearRecords(ScriptTable& t)
{
    for (CScript* s : t.records)
        delete s;
    t.records.clear();
    t.made = false;
    // The map goes before the strings, so that no key is left viewing freed text.
    t.nameMap.clear();
    t.names.clear();
    t.ownEntries.clear();
    DropCaches(t);
    // That cache is keyed by script position, which the next table reuses; without this call a new
    // script would be given the static struct of the old one.
    Code_FunctionClearStaticStructCache();
    // Cached methods of script indices name the old scripts and statics.
    MethodCache_Clear();
}

void AppendName(ScriptTable& t, const char* name, int32_t position)
{
    // The name list runs in step with the records filled so far.
    if (t.names.size() != static_cast<size_t>(position))
        Error_Report("Script_Main_names mismatch");
    // A nameless entry still takes a slot, so that later names keep the same positions as their
    // records.
    t.names.emplace_back(name ? name : kMissingName);
    // Nameless entries stay out of the map. A repeated name overwrites the value, so the newest
    // position wins, while the key goes on viewing the first copy.
    if (name && *name)
        t.nameMap[std::string_view(t.names.back())] = position;
}

// Accepts both forms: 100003 and 3 give 3. A negative index passes through unchanged and is turned
// away by the range check in Script_GetByIndex.
int32_t PositionOf(int32_t index) { return index >= FUNCTION_SCRIPT_BASE ? index - FUNCTION_SCRIPT_BASE : index; }

}  // namespace

const char* Code_ScriptPendingErrorText() { return s_pendingError; }

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript()
{
    // compiled is not freed here; for a script added directly it points into the table's
    // ownEntries.
    delete code;
    if (sourceText)
        MEM_FREE(sourceText);
}

bool CScript::Load(const uint8_t* record, const uint8_t* image, uint64_t imageSize)
{
    const uint32_t nameOffset = Image_ReadU32(record);
    const uint32_t second = Image_ReadU32(record + 4);
    name = nullptr;
    // Offset 0 stands for a script without a name and is no failure; only a nonzero offset that
    // yields no text is.
    if (nameOffset != 0) {
        name = Image_TextAt(nameOffset, image, imageSize);
        if (!name)
            return false;
    }
    // In both code forms the word is stored as read, top bit included, and is not checked here;
    // Compile resolves it.
    if (g_pCompiledLink || Code_ScriptHasCodeChunk()) {
        codeIndex = static_cast<int32_t>(second);
        return true;
    }
    const char* text = Image_TextAt(second, image, imageSize);
    if (!text)
        return false;
    // The terminator is counted, so a text of 10 characters takes 11 bytes and the copy ends
    // properly.
    const size_t bytes = std::strlen(text) + 1;
    sourceText = static_cast<char*>(MEM_ALLOC(bytes));
    if (!sourceText)
        return false;
    std::memcpy(sourceText, text, bytes);
    codeIndex = 0;
    return true;
}

bool CScript::Compile()
{
    s_pendingError[0] = 0;
    if (g_pCompiledLink) {
        // Clears the top bit: 0x80000005 asks for entry 5. The messages below show the masked
        // number too.
        const int32_t entry = codeIndex & 0x7FFFFFFF;
        compiled = CompiledLink_GetFunction(entry);
        if (!compiled) {
            // An index the link lacks may be bytecode of the data file.
            if (const BytecodeEntry* bytecode = Code_BytecodeEntry(entry); bytecode && bytecode->length > 0) {
                // Frees the object of an earlier Compile, which would otherwise leak when the
                // pointer is replaced.
                delete code;
                code = new CCode(codeIndex, 0);
                // Only an object that has bytecode counts as bound. One without it falls through
                // to the error and stays owned by the record.
                if (code && code->bytecode)
                    return true;
            }
            std::snprintf(s_pendingError, sizeof s_pendingError, "no compiled function %d", entry);
            return false;
        }
        return true;
    }
    if (!Code_ScriptHasCodeChunk()) {
        std::snprintf(s_pendingError, sizeof s_pendingError, "the game data has no code");
        return false;
    }
    delete code;
    code = new CCode(codeIndex, 0);
    if (!code) {
        std::snprintf(s_pendingError, sizeof s_pendingError, "out of memory");
        return false;
    }
    return true;
}

bool Code_ScriptHasCodeChunk() { return Table().codeChunk; }

void Code_ScriptSetCodeChunkPresent(bool present) { Table().codeChunk = present; }

void Code_ScriptBeginLoad(uint32_t count)
{
    ScriptTable& t = Table();
    DropCaches(t);
    t.made = true;
    // Room is added on top of the records already present, so loaded scripts continue after them.
    // The size itself does not change until records are appended.
    t.records.reserve(t.records.size() + count);
}

void Code_ScriptAppendLoaded(CScript* script)
{
    ScriptTable& t = Table();
    // Taken before the push, so it is the new record's slot and also the number of names
    // AppendName expects to find.
    const int32_t position = static_cast<int32_t>(t.records.size());
    t.records.push_back(script);
    AppendName(t, script ? script->name : nullptr, position);
}

bool Code_ScriptTableMade() { return Table().made; }

void Code_ScriptDropLookupCaches() { DropCaches(Table()); }

CScript* Script_GetByIndex(int32_t position)
{
    const ScriptTable& t = Table();
    return position >= 0 && static_cast<size_t>(position) < t.records.size() ? t.records[static_cast<size_t>(position)]
                                                                             : nullptr;
}

bool Script_Exists(int32_t index) { return Script_GetByIndex(PositionOf(index)) != nullptr; }

int32_t Script_Count() { return static_cast<int32_t>(Table().records.size()); }

void Script_ListIds(std::vector<int32_t>& list)
{
    // Empty slots are listed too; Script_Exists tells them apart.
    for (int32_t i = 0; i < Script_Count(); ++i)
        list.push_back(FUNCTION_SCRIPT_BASE + i);
}

int32_t Script_FindIndex(const char* name)
{
    if (!name || !*name)
        return -1;
    const auto& names = Table().nameMap;
    auto it = names.find(std::string_view(name));
    return it == names.end() ? -1 : it->second;
}

int32_t Script_FindByShortName(const char* name)
{
    if (!name || !*name)
        return -1;
    const ScriptTable& t = Table();
    const std::string_view shortName(name);
    // Runs backwards so that the latest match wins. Both spellings are tested at each slot, so a
    // plain "jump" at position 9 beats "qfl_Script_jump" at position 4.
    for (int32_t i = static_cast<int32_t>(t.names.size()) - 1; i >= 0; --i) {
        // Keeps the placeholder name stored for an empty slot from matching.
        if (!t.records[static_cast<size_t>(i)])
            continue;
        std::string_view stored(t.names[static_cast<size_t>(i)]);
        if (stored.size() >= kShortPrefixLength && stored.substr(0, kShortPrefixLength) == kShortPrefix &&
            stored.substr(kShortPrefixLength) == shortName)
            return FUNCTION_SCRIPT_BASE + i;
        if (stored == shortName)
            return FUNCTION_SCRIPT_BASE + i;
    }
    return -1;
}

CScript* Script_FindByFunction(const void* function)
{
    ScriptTable& t = Table();
    if (!t.byFunction)
        t.byFunction = std::make_unique<FunctionMap>();
    // A non-null result may itself point at null, which is a remembered miss and spares another
    // scan.
    if (CScript** cached = t.byFunction->FindValue(function))
        return *cached;
    CScript* found = nullptr;
    // When several scripts share a function, the lowest position is returned.
    for (CScript* s : t.records) {
        if (s && s->compiled && reinterpret_cast<const void*>(s->compiled->function) == function) {
            found = s;
            break;
        }
    }
    t.byFunction->Insert(function, found);
    return found;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    ScriptTable& t = Table();
    if (!t.byCodeIndex)
        t.byCodeIndex = std::make_unique<CodeIndexMap>();
    if (CScript** cached = t.byCodeIndex->FindValue(codeIndex))
        return *cached;
    CScript* found = nullptr;
    for (CScript* s : t.records) {
        // Compares the index of the code object, not the record's codeIndex, so a script without a
        // code object is not found here.
        if (s && s->code && s->code->index == codeIndex) {
            found = s;
            break;
        }
    }
    t.byCodeIndex->Insert(codeIndex, found);
    return found;
}

const char* Script_GetName(int32_t index)
{
    const int32_t position = PositionOf(index);
    if (!Script_GetByIndex(position))
        return "<undefined>";
    const std::string& name = Table().names[static_cast<size_t>(position)];
    // "qfl_Script_jump" returns a pointer 11 characters in, to "jump". It points into the stored
    // copy and holds until the table is cleared.
    if (name.compare(0, kShortPrefixLength, kShortPrefix) == 0)
        return name.c_str() + kShortPrefixLength;
    return name.c_str();
}

const char* Code_ScriptGetFullName(int32_t position)
{
    const ScriptTable& t = Table();
    if (position < 0 || static_cast<size_t>(position) >= t.names.size())
        return kMissingName;
    return t.names[static_cast<size_t>(position)].c_str();
}

CompiledScriptFunction Code_ScriptGetFunction(int32_t position)
{
    CScript* script = Script_GetByIndex(position);
    return script && script->compiled ? script->compiled->ScriptForm() : nullptr;
}

int32_t Code_ScriptAdd(const char* name, CompiledScriptFunction function)
{
    ScriptTable& t = Table();
    // Positions above this would run into the extension index space.
    if (Script_Count() >= FUNCTION_EXTENSION_BASE - FUNCTION_SCRIPT_BASE)
        return -1;
    CScript* script = new CScript(name);
    if (!script)
        return -1;
    // Appending to a deque does not move its elements, so the compiled pointers of scripts added
    // earlier stay valid.
    t.ownEntries.push_back(CompiledFunctionEntry{name, reinterpret_cast<void (*)()>(function), nullptr});
    script->compiled = &t.ownEntries.back();
    const int32_t position = Script_Count();
    t.records.push_back(script);
    t.made = true;
    AppendName(t, name, position);
    DropCaches(t);
    return position;
}

void Code_ScriptClear() { ClearRecords(Table()); }
