/*
 * Builds code objects from a compiled function or a bytecode entry, keeps them in a growing table
 * and runs them by kind. Code_Add makes the object, whose constructor looks for a compiled
 * function first, falls back to bytecode and links the object into the global list. Code_Execute
 * then calls the native function, hands bytecode to the interpreter or copies a stored value.
 * Bytecode entries have to be set before the objects are added, because the constructor looks them
 * up once and keeps pointers to their words and texts.
 */
#include "Files/Code/Code_CCode.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

CCode* g_pFirstCode = nullptr;
int32_t g_CodeObjectCount = 0;
int32_t g_CodeEntryCount = 0;

namespace {

struct CodeTable {
    CCode** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
CodeTable s_codes;

// The vector is allocated once and not destroyed at exit, so it stays usable during static
// destruction.
std::vector<BytecodeEntry>& BytecodeEntries()
{
    static auto* entries = new std::vector<BytecodeEntry>();
    return *entries;
}

bool GameHasCode() { return g_pCompiledLink != nullptr || g_CodeEntryCount > 0 || !BytecodeEntries().empty(); }

}  // namespace

int32_t Code_CallFormOfName(const char* name)
{
    if (!name)
        return 0;
    // Only the prefix counts: "qfl_Script_move" gives 1, "qfl_Object_move" gives 0.
    return std::strncmp(name, "qfl_Script", 10) == 0 || std::strncmp(name, "qfl_GlobalScript", 16) == 0 ? 1 : 0;
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor; the null check in Code_Add relies on this.
void* CCode::operator new(std::size_t size) noexcept { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }
void CCode::operator delete(void* block) { MemoryManager_Free(block); }

CCode::CCode(int32_t codeIndex, uint8_t kindByte)
    : kind(kindByte + 1), ready(1), text(""), debugText(nullptr), index(codeIndex & 0x7FFFFFFF)
{
    // The mask above drops the top bit from the index, so it is saved here: 0x80000005 is stored
    // as index 5 with bit 31 set in flags.
    if (static_cast<uint32_t>(codeIndex) & CODE_FLAG_CONSTRUCTOR)
        flags |= CODE_FLAG_CONSTRUCTOR;
    if (g_pCompiledLink) {
        compiled = CompiledLink_GetFunction(index);
        if (compiled) {
            name = compiled->name;
            callForm = Code_CallFormOfName(name);
        }
    }
    // An index the compiled link does not hold runs the code chunk's bytecode
    // when its entry has any; this lets a data file ship bytecode beside the
    // game's own native entries.
    if (!compiled) {
        if (const BytecodeEntry* entry = Code_BytecodeEntry(index); entry && entry->length > 0 && entry->words) {
            bytecode = new VMBuffer();
            if (bytecode) {
                bytecode->size = entry->length;
                bytecode->localsCount = entry->localsCount;
                bytecode->argumentWord = entry->argumentWord;
                // Points at the entry's words without copying them, so the loaded image has to
                // outlive this object.
                bytecode->code = entry->words;
                bytecode->endsWithValues = entry->endsWithValues;
            }
            if (entry->lineWords && entry->lineBytes > 0) {
                lineTable = new VMBuffer();
                if (lineTable) {
                    lineTable->code = const_cast<uint32_t*>(entry->lineWords);
                    lineTable->size = entry->lineBytes;
                }
            }
            name = entry->name;
            if (entry->sourceText)
                text = entry->sourceText;
            localsCount = entry->localsCount;
            // An argumentWord of 0x6002 gives 2 arguments and flag bits 3: uses its arguments
            // object and keeps its locals. The flags are or-ed in so that the constructor bit
            // survives.
            argumentCount = entry->argumentWord & 0x1FFF;
            flags |= (static_cast<uint32_t>(entry->argumentWord) >> 13) & 0x7;
            callForm = entry->start;
        }
    }
    debugText = text;
    if (index >= 0) {
        next = g_pFirstCode;
        g_pFirstCode = this;
        ++g_CodeObjectCount;
    }
}

CCode::~CCode()
{
    if (!unlisted && index >= 0) {
        // Walks the links rather than the objects, so the head is unlinked in the same way as any
        // later one.
        for (CCode** link = &g_pFirstCode; *link; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                --g_CodeObjectCount;
                break;
            }
        }
    }
    delete bytecode;
    delete lineTable;
}

void Code_SetBytecodeEntries(const BytecodeEntry* entries, int32_t count)
{
    if (count <= 0 || !entries) {
        BytecodeEntries().clear();
        return;
    }
    BytecodeEntries().assign(entries, entries + count);
}

// The pointer leads into the vector and goes stale at the next Code_SetBytecodeEntries.
const BytecodeEntry* Code_BytecodeEntry(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(BytecodeEntries().size()))
        return nullptr;
    return &BytecodeEntries()[static_cast<size_t>(index)];
}

int32_t Code_BytecodeEntryCount() { return static_cast<int32_t>(BytecodeEntries().size()); }

// Marks entries only. The constructor copies the mark into its buffer, so a code object built
// earlier does not pick it up from here.
void Code_MarkEndsWithValues(const uint32_t* words)
{
    for (BytecodeEntry& e : BytecodeEntries())
        if (e.words == words)
            e.endsWithValues = true;
}

int32_t Code_Add(int32_t index, uint8_t kindByte)
{
    CodeTable& t = s_codes;
    if (t.count == INT32_MAX)
        return -1;
    if (t.count + 1 > t.capacity) {
        // Grows by half: 10 becomes (30 + 1) / 2 = 15. An empty table gives 0 and takes the game's
        // entry count instead, so adding that many objects needs one allocation. The sum is done
        // in 64 bits because three times a large capacity would overflow 32.
        int64_t capacity = (3 * static_cast<int64_t>(t.capacity) + 1) / 2;
        if (capacity == 0)
            capacity = g_CodeEntryCount;
        // The formula alone stalls at 0 and 1; the table must gain a slot.
        if (capacity < t.count + 1)
            capacity = t.count + 1;
        if (capacity > INT32_MAX)
            capacity = INT32_MAX;
        void* items = MemoryManager_Realloc(t.items, sizeof(CCode*) * static_cast<uint64_t>(capacity), __FILE__,
                                            __LINE__, false);
        // The table's fields change only after this check, so a failed growth leaves its pointer,
        // count and capacity as they were.
        if (!items)
            return -1;
        t.items = static_cast<CCode**>(items);
        t.capacity = static_cast<int32_t>(capacity);
    }
    CCode* code = nullptr;
    // Without code, or for index -1, a null entry still takes a position, so Code_Get can return
    // null inside the range as well.
    if (GameHasCode() && index != -1) {
        code = new CCode(index, kindByte);
        if (!code)
            return -1;
    }
    t.items[t.count] = code;
    return t.count++;
}

CCode* Code_Get(int32_t position)
{
    if (position < 0 || position >= s_codes.count)
        return nullptr;
    return s_codes.items[position];
}

int32_t Code_Count() { return s_codes.count; }

void Code_FreeTable()
{
    // Each destructor also takes its object off the global list; null entries are harmless to
    // delete.
    for (int32_t i = 0; i < s_codes.count; ++i)
        delete s_codes.items[i];
    MemoryManager_Free(s_codes.items);
    s_codes = CodeTable{};
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    // True here means only that the call returned: nothing ran and result keeps its old value.
    if (!g_CodeExecutionEnabled || !code)
        return true;
    Error_SetPending(false);
    switch (code->kind) {
    case 1:
    case 2:
        // A compiled entry wins over bytecode, and one without a function ends the run rather than
        // falling through to the interpreter.
        if (const CompiledFunctionEntry* entry = code->compiled) {
            if (!entry->function)
                break;
            if (code->callForm == 1) {
                // The script form writes its result through a reference, so a caller passing null
                // needs a local value to stand in. The event form yields nothing and leaves result
                // alone.
                RValue scratch;
                RValue& out = result ? *result : scratch;
                // The function overwrites its result without releasing it.
                out.FreeValue();
                out.MakeUnset();
                entry->ScriptForm()(self, other, out, 0, nullptr);
            } else {
                entry->EventForm()(self, other);
            }
        } else if (code->bytecode && code->bytecode->size > 0) {
            // Lives to the end of this block, so the profiler section spans the whole interpreter
            // call.
            ProfilerScope section(PROFILER_CATEGORY_CODE, code->index);
            // Bytecode gets the current script arguments from the globals, whereas the compiled
            // script form above is called with none.
            VM_ExecCode(code, self, other, result, nullptr, g_ScriptArgumentCount, g_pScriptArguments);
        }
        break;
    case 3:
        if (result)
            *result = code->value;
        break;
    default:
        break;
    }
    return true;
}

bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    // Passes straight through, so the answer is true even when nothing ran.
    return Code_Execute(self, other, code, result);
}

bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

ZRObjectBase* Method_CreatePrototypeObject()
{
    ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    if (!object)
        return nullptr;
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "[[Method]]";
    object->protoObject = Object_InitFunctionPrototype();
    object->getHook = &JS_DefaultGet;
    // Nothing else here holds the object, so the root is what keeps it alive across collections.
    GC_AddToRootContainer(object);
    return object;
}

void Code_NoOp() {}
