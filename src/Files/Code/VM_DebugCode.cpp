/*
 * Turns the bytes of a watch request into bytecode and runs it on behalf of the running script, or
 * with a dummy instance when there is none. DebugCode_Read copies the code, writes the looked-up
 * ids of variables and functions into it, marks the string pushes and verifies the outcome before
 * the block gets its VMBuffer. Debug_EvaluateCode runs such a block on a stack of its own, between
 * saving and restoring the interpreter, error and debugger state. Live blocks register themselves
 * in one list, so an address can be tested against their instruction starts.
 */
#include "Files/Code/VM_DebugCode.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"
#include "Files/Code/VM_With.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

// The functions below only set this, so whoever wants to know about one evaluation has to clear it
// beforehand.
bool g_DebugEvaluationFailed = false;

namespace {

constexpr int32_t kWatchStackBytes = 16384;
constexpr uint32_t kDebugStringPush = 0xC0070000u;

std::vector<const DebugCodeBlock*>& LiveBlocks()
{
    static std::vector<const DebugCodeBlock*> blocks;
    return blocks;
}

DebugDummyInstanceMaker s_dummyMaker = nullptr;
CInstance* s_dummy = nullptr;
int32_t s_localsCount = 0;

// Bounded reads over the request bytes.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    // Once false it stays false and U32 refuses further reads. Since at never passes n, the
    // subtraction n - at can't wrap.
    bool ok = true;

    bool U32(uint32_t* v)
    {
        if (!ok || n - at < 4)
            return ok = false;
        std::memcpy(v, p + at, 4);
        at += 4;
        return true;
    }
    // A u32 count (with its NUL) and that many bytes; the text ends at the
    // first NUL.
    bool Text(std::string* out)
    {
        uint32_t count = 0;
        if (!U32(&count) || count > n - at)
            return ok = false;
        const char* s = reinterpret_cast<const char*>(p + at);
        out->assign(s, strnlen(s, count));
        at += count;
        return true;
    }
    // A count of items of at least minBytes each that can fit the bytes left.
    bool Count(uint32_t* v, size_t minBytes)
    {
        if (!U32(v))
            return false;
        // The product is taken in 64 bits so that a huge count can't wrap past the check and reach
        // a resize: 0x40000000 items of 4 bytes make 0x100000000, which would be 0 in 32 bits.
        if (uint64_t(*v) * minBytes > n - at)
            return ok = false;
        return true;
    }
};

bool Refuse(std::string* out, const char* why)
{
    if (out)
        *out = why;
    return false;
}

bool Parse(Reader& r, DebugCodeBlock* block, std::string* why)
{
    if (!r.Text(&block->expression))
        return Refuse(why, "cut short in the expression text");
    uint32_t length = 0;
    if (!r.U32(&length) || length > r.n - r.at)
        return Refuse(why, "code longer than the buffer");
    if (length % 4 != 0 || length == 0)
        return Refuse(why, "code length not a positive multiple of 4");
    block->words.resize(length / 4);
    std::memcpy(block->words.data(), r.p + r.at, length);
    r.at += length;
    // Replaces the bits outside keepMask in the word at a byte offset. With 0xF8000000 the top 5
    // bits stay: 0xA0000000 patched with id 5 becomes 0xA0000005. Callers check the offset first.
    auto patch = [&](uint32_t offset, uint32_t value, uint32_t keepMask) {
        uint32_t& w = block->words[offset / 4];
        w = (w & keepMask) | (value & ~keepMask);
    };

    uint32_t groups = 0;
    if (!r.Count(&groups, 8))
        return Refuse(why, "variable groups do not fit");
    for (uint32_t g = 0; g < groups; ++g) {
        std::string name;
        uint32_t uses = 0;
        if (!r.Text(&name) || !r.Count(&uses, 8))
            return Refuse(why, "variable group cut short");
        for (uint32_t u = 0; u < uses; ++u) {
            uint32_t scope = 0, offset = 0;
            // Count has already found 8 bytes for each use, so these two reads can't run short and
            // their results go unchecked.
            r.U32(&scope);
            r.U32(&offset);
            // The offset names the instruction and the patch goes to the operand word after it, so
            // 8 bytes must fit inside the code.
            if (offset % 4 != 0 || uint64_t(offset) + 8 > length)
                return Refuse(why, "variable use outside the code");
            int32_t id = Variable_FindByKind(name.c_str(), int32_t(scope));
            if (id < 0) {
                block->unresolvedName = true;
                // An unknown name doesn't refuse the block: the operand gets all 27 id bits set,
                // and the caller decides through unresolvedName whether to run it.
                id = 0x7FFFFFF;
            }
            patch(offset + 4, uint32_t(id), 0xF8000000u);
        }
    }

    if (!r.Count(&groups, 8))
        return Refuse(why, "function groups do not fit");
    for (uint32_t g = 0; g < groups; ++g) {
        std::string name;
        uint32_t uses = 0;
        if (!r.Text(&name) || !r.Count(&uses, 4))
            return Refuse(why, "function group cut short");
        int32_t index = -1;
        if (!Function_Find(name.c_str(), &index))
            index = -1;
        for (uint32_t u = 0; u < uses; ++u) {
            uint32_t offset = 0;
            r.U32(&offset);
            if (offset % 4 != 0 || uint64_t(offset) + 8 > length)
                return Refuse(why, "function use outside the code");
            // The whole operand word is replaced. A function that isn't found is stored as
            // 0xFFFFFFFF and, unlike a variable, doesn't set unresolvedName.
            patch(offset + 4, uint32_t(index), 0);
        }
    }

    uint32_t strings = 0;
    if (!r.Count(&strings, 4))
        return Refuse(why, "strings do not fit");
    block->strings.resize(strings);
    for (std::string& s : block->strings)
        if (!r.Text(&s))
            return Refuse(why, "string cut short");
    uint32_t uses = 0;
    if (!r.Count(&uses, 4))
        return Refuse(why, "string uses do not fit");
    for (uint32_t u = 0; u < uses; ++u) {
        uint32_t offset = 0;
        r.U32(&offset);
        // Here the offset names the operand and the word before it becomes the push: offset 8
        // rewrites word 1. An offset below 4 would have no word before it.
        if (offset % 4 != 0 || offset < 4 || offset > length - 4)
            return Refuse(why, "string use outside the code");
        block->words[offset / 4 - 1] = kDebugStringPush;
    }
    // The table points into the strings' own storage, so it is filled once they are all read, and
    // strings must not change afterwards.
    for (const std::string& s : block->strings)
        block->stringTable.push_back(s.c_str());

    // Verification comes after the patches so that it sees the words that will run. Execution may
    // begin only at offset 0, and string operands are checked against this block's own count as
    // well as the global one.
    const int32_t start = 0;
    VMVerifyContext context;
    context.starts = &start;
    context.startCount = 1;
    context.stringCount = VM_StringTableCount();
    context.debugStringCount = int32_t(block->strings.size());
    VMVerifyFault fault;
    if (!VM_VerifyBlock(block->words.data(), int32_t(length), context, &fault))
        return Refuse(why, fault.reason);
    return true;
}

}  // namespace

DebugCodeBlock::DebugCodeBlock() { LiveBlocks().push_back(this); }

DebugCodeBlock::~DebugCodeBlock()
{
    auto& blocks = LiveBlocks();
    blocks.erase(std::remove(blocks.begin(), blocks.end(), this), blocks.end());
    if (!words.empty()) {
        // Breakpoints inside go with the block (arming would write into freed memory).
        const auto* begin = reinterpret_cast<const uint8_t*>(words.data());
        VMBreakpoint_RemoveRange(begin, begin + words.size() * 4);
    }
    delete buffer;
}

std::unique_ptr<DebugCodeBlock> DebugCode_Read(const uint8_t* bytes, size_t length, size_t* consumed,
                                               std::string* refusal)
{
    Reader r{bytes, bytes ? length : 0};
    auto block = std::make_unique<DebugCodeBlock>();
    const bool ok = Parse(r, block.get(), &block->refusal);
    // After a short read the whole length counts as consumed. Otherwise it is the position
    // reached, so on success bytes behind the block are left for the caller.
    if (consumed)
        *consumed = r.ok ? r.at : length;
    if (refusal)
        *refusal = block->refusal;
    if (!ok)
        return nullptr;
    block->buffer = new VMBuffer();
    // The buffer points into words, so words must not be resized from here on.
    block->buffer->code = block->words.data();
    block->buffer->size = int32_t(block->words.size() * 4);
    return block;
}

bool DebugCode_IsInstructionStart(const uint8_t* address)
{
    for (const DebugCodeBlock* b : LiveBlocks()) {
        if (b->words.empty())
            continue;
        const auto* base = reinterpret_cast<const uint8_t*>(b->words.data());
        const size_t size = b->words.size() * 4;
        if (address < base || address >= base + size)
            continue;
        const size_t at = size_t(address - base);
        // An operand word can look like an instruction, so the starts are found by walking from
        // offset 0. If the first instruction has a 4-byte operand, o goes from 0 to 8, and a query
        // for offset 4 ends with false.
        for (size_t o = 0; o < size;) {
            if (o == at)
                return true;
            if (o > at)
                return false;
            const uint32_t w = b->words[o / 4];
            o += 4 + (VM_Extended(w) ? VM_OperandSize[VM_TypeA(w)] : 0);
        }
        return false;
    }
    return false;
}

DebugDummyInstanceMaker Code_DebugSetDummyInstanceMaker(DebugDummyInstanceMaker maker)
{
    DebugDummyInstanceMaker old = s_dummyMaker;
    s_dummyMaker = maker;
    // The cached instance came from the old maker, so the next evaluation that needs one asks the
    // new maker.
    s_dummy = nullptr;
    return old;
}

void Code_DebugSetEvaluationLocalsCount(int32_t count) { s_localsCount = count > 0 ? count : 0; }

bool Debug_EvaluateCode(DebugCodeBlock* block, RValue* result)
{
    result->FreeValue();
    result->MakeUnset();
    if (!block || !block->buffer)
        return false;
    VMExec* const current = g_pVMExec;
    CInstance* self = current ? current->self : nullptr;
    CInstance* other = current ? current->other : nullptr;
    if (!current) {
        if (!s_dummy && s_dummyMaker)
            s_dummy = s_dummyMaker();
        self = other = s_dummy;
    }

    // Everything saved here is put back near the end, so no path in between may return early; that
    // is why a failed allocation only sets failed and the run sits inside a catch-all.
    const bool savedSuppressed = g_ErrorSuppressed;
    const bool savedPending = g_ErrorPending;
    const bool savedBadRefs = g_VMBadRefsIgnore;
    const bool savedPoll = g_DebugInterpreterPoll;
    const bool savedPause = g_DebugPauseRequest;
    const int32_t savedStep = g_DebugStep.mode;
    const bool exceptionBefore = g_ScriptException.pending;
    RValue* const savedArguments = g_pScriptArguments;
    const int32_t savedArgumentCount = g_ScriptArgumentCount;
    Error_SetSuppressed(true);
    Error_SetPending(false);
    g_VMBadRefsIgnore = true;
    Debug_SetInterpreterPoll(false);
    Debug_SetPauseRequest(false);
    Debug_SetStepMode(-1);

    VMExec vm{};
    vm.stackBlock = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(kWatchStackBytes), __FILE__, __LINE__, false));
    bool failed = vm.stackBlock == nullptr;
    if (!failed) {
        vm.stackSize = kWatchStackBytes;
        auto* header = reinterpret_cast<VMFrameHeader*>(vm.StackEnd() - sizeof(VMFrameHeader));
        std::memset(static_cast<void*>(header), 0, sizeof(VMFrameHeader));
        header->magic = VM_FRAME_MAGIC;
        // The zeroed header marks the bottom frame: with no callerBuffer, it stops the loop that
        // pops leftover frames.
        header->callerHeaderFromEnd = VM_NO_OFFSET;
        VMBuffer* buffer = block->buffer;
        buffer->Prepare();
        vm.name = "watch";
        vm.buffer = buffer;
        vm.codeBytes = reinterpret_cast<const uint8_t*>(buffer->code);
        vm.codeSize = buffer->size;
        vm.handlers = buffer->handlers;
        vm.indexTable = buffer->indexTable;
        vm.self = self;
        vm.other = other;
        vm.frame = header;
        if (current) {
            vm.arguments = current->arguments;
            vm.argumentCount = current->argumentCount;
            // The watch works on the running code's own locals, so an assignment in it changes
            // them. localsOwned is 1 for these borrowed locals and 0 for ones made here, which is
            // how created is told apart below.
            vm.locals = current->locals;
            vm.localsOwned = 1;
        } else {
            vm.locals = VM_CreateLocals(s_localsCount);
            vm.localsOwned = 0;
        }
        header->callerArgumentCount = vm.argumentCount;
        g_pScriptArguments = vm.arguments;
        g_ScriptArgumentCount = vm.argumentCount;
        ZRObjectBase* const created = vm.localsOwned ? nullptr : vm.locals;

        const char* const* savedStrings = nullptr;
        // The previous debug strings are kept and put back after the run, so an evaluation started
        // while another block's strings are installed doesn't lose them.
        const int32_t savedStringCount = VM_DebugStringTable(&savedStrings);
        VM_SetDebugStrings(block->stringTable.data(), int32_t(block->stringTable.size()));
        const VMElementState elements = VM_ElementState();
        vm.outer = current;
        if (current)
            current->inner = &vm;
        g_pVMExec = &vm;
        try {
            if (!buffer->handlers)
                failed = true;
            else
                VM_ExecLoop(&vm, result, false);
        } catch (...) {
            failed = true;
        }
        // Code that ended in the middle of a call leaves frames behind. They are popped while
        // g_pVMExec is still this vm and its stack block is still allocated.
        while (vm.callDepth > 0 && vm.frame && vm.frame->callerBuffer)
            VM_PopFrame(&vm);
        VM_FreeWithLists(&vm);
        g_pVMExec = current;
        if (current)
            current->inner = nullptr;
        else
            VM_ForgetElementRefs(elements);
        VM_SetDebugStrings(savedStrings, savedStringCount);
        MemoryManager_Free(vm.stackBlock);
        // Locals made here are destroyed only if vm still points at them; borrowed ones leave
        // created null.
        if (created && vm.locals == created)
            VM_DestroyLocals(created);
    }
    if (g_ScriptException.pending && !exceptionBefore) {
        // A throw out of the watch is its failure, never the program's.
        g_ScriptException.pending = false;
        g_ScriptException.unwinding = false;
        g_ScriptException.handler = nullptr;
        g_ScriptException.exception.FreeValue();
        g_ScriptException.exception.MakeUnset();
        failed = true;
    }
    // This has to read g_ErrorPending before the saved value is restored below, or an error raised
    // by the watch would be lost.
    failed = failed || g_ErrorPending || vm.endedByError;
    Error_SetSuppressed(savedSuppressed);
    Error_SetPending(savedPending);
    g_VMBadRefsIgnore = savedBadRefs;
    Debug_SetInterpreterPoll(savedPoll);
    Debug_SetPauseRequest(savedPause);
    Debug_SetStepMode(savedStep);
    g_pScriptArguments = savedArguments;
    g_ScriptArgumentCount = savedArgumentCount;
    if (failed) {
        result->FreeValue();
        result->MakeUnset();
        g_DebugEvaluationFailed = true;
    }
    return !failed;
}

void Debug_ReadCodeBuffer(const uint8_t* bytes, size_t length, size_t* consumed, RValue* result, bool unresolvedFails)
{
    std::unique_ptr<DebugCodeBlock> block = DebugCode_Read(bytes, length, consumed);
    // With unresolvedFails off, a block with an unknown variable name still runs, and the run
    // itself decides the outcome.
    bool ok = block && !(unresolvedFails && block->unresolvedName);
    if (ok)
        ok = Debug_EvaluateCode(block.get(), result);
    if (!ok) {
        g_DebugEvaluationFailed = true;
        // When the block was refused or not run, the result still holds the caller's old value,
        // which has to be freed before the text replaces it.
        result->FreeValue();
        Value_MakeString(result, "Unable to evaluate");
    }
}
