// Arbitrary words through the load-time bytecode check; what it accepts is
// run. Input: a u32 start offset, then the instruction words. Loops are
// bounded by the message pump: after 64K branches it asks the code to stop,
// as a quit message does, and the next backward branch ends it.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Call.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Verify.h"
#include "Platform/Platform_Thread.h"

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int s_pumps = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        // The collector runs between inputs, on this thread: without it the
        // arrays the programs copy and grow would pile up.
        Thread_SetMain();
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        g_GCActive = true;
        g_GCNewObjectGeneration = 4;
        g_pGlobalObject = ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT);
        g_GCGenerations[4].Remember(g_pGlobalObject);
        GC_CreateRootContainer();
        g_GCNewObjectGeneration = 0;
        VM_SetMessagePump([] {
            if (++s_pumps > 16)
                VM_SetStopRequested(true);
        });
        return true;
    }();
    (void)setup;
    static int inputs = 0;
    if (++inputs % 1024 == 0)
        GC_Collect(4);
    // At most 10,000 instructions.
    if (size < 8 || size > 4 + 40000)
        return 0;
    uint32_t start;
    std::memcpy(&start, data, 4);
    std::vector<uint32_t> words((size - 4) / 4);
    std::memcpy(words.data(), data + 4, 4 * words.size());
    const int32_t bytes = static_cast<int32_t>(4 * words.size());
    const int32_t startOffset = static_cast<int32_t>(start % uint32_t(bytes)) & ~3;
    VMVerifyContext context;
    context.starts = &startOffset;
    context.startCount = 1;
    context.stringCount = 1;
    VMVerifyFault fault;
    bool valuesOnly = false;
    if (!VM_VerifyBlock(words.data(), bytes, context, &fault, &valuesOnly))
        return 0;
    CCode* code = new CCode(0x7FFFFF00, 0);
    code->name = "fuzz";
    code->bytecode = new VMBuffer();
    code->bytecode->code = words.data();
    code->bytecode->size = bytes;
    code->bytecode->endsWithValues = valuesOnly;
    code->localsCount = 4;
    code->callForm = startOffset;
    // Values left by code that an error or a throw ended, or at an end whose
    // stack shape the check could not tell, stay by design. So each input
    // runs first unscanned, and again under the leak scan only when that
    // run ended cleanly in a block that ends with values only.
    auto run = [&](bool scanned) {
        // Errors end the code instead of the process.
        ErrorSuppressScope quiet;
        Error_SetPending(false);
        s_pumps = 0;
        VM_SetStopRequested(false);
        if (!scanned)
            __lsan_disable();
        bool clean = true;
        RValue result;
        try {
            VM_ExecCode(code, nullptr, nullptr, &result, nullptr, 0, nullptr);
        } catch (...) {
            clean = false;
        }
        result.FreeValue();
        if (!scanned)
            __lsan_enable();
        return clean && !g_ErrorPending;
    };
    if (run(false) && valuesOnly)
        run(true);
    if (code->staticStruct)
        code->staticStruct = nullptr;
    delete code;
    return 0;
}
