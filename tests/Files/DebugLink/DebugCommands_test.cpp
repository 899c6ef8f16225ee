// Debugger commands sent as packets to the link without a connection: the
// step command inside a nested interpreter invocation (6), the interpreter
// state while running and while paused (11) and buffer contents (16).
#include "BytecodeAssembler.h"
#include "LinkPackets.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/DebugLink/Debug_Writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using A = BytecodeAssembler;

namespace {

class DebugCommands : public ::testing::Test {
protected:
    void SetUp() override { DebugLink_Install(); }
    void TearDown() override
    {
        Debug_SetPollRoutine(nullptr);
        Debug_SetWaitRoutine(nullptr);
        Debug_SetRearmRoutine(nullptr);
        Debug_InstallLinkHandlers(nullptr);
        Debug_SetThreadRoutines(nullptr, nullptr);
        Debug_SetStep(DebugStepRequest{});
        Debug_SetPausedFlag(false);
    }
    static void SendTo(RecordingSink* sink, const std::vector<uint8_t>& packet)
    {
        ProcessDebugPacket(sink, packet.data(), int32_t(packet.size()));
    }
};

// A bytecode code object with a line table and its source text.
struct LinedCode {
    std::vector<uint32_t> words;
    std::vector<uint32_t> lines;
    CCode code{-1, 0};
    LinedCode(std::vector<uint32_t> w, std::vector<uint32_t> l, const char* source)
        : words(std::move(w)), lines(std::move(l))
    {
        code.name = "lined";
        code.bytecode = new VMBuffer();
        code.bytecode->code = words.data();
        code.bytecode->size = int32_t(4 * words.size());
        code.lineTable = new VMBuffer();
        code.lineTable->code = lines.data();
        code.lineTable->size = int32_t(4 * lines.size());
        code.text = code.debugText = source;
    }
};

LinedCode* s_inner = nullptr;
CInstance* s_innerSelf = nullptr;

// Step over asked while a built-in called from bytecode runs bytecode of its
// own: the position is the inner frame's line, text and self, the depth
// counts both invocations, and the game runs again.
TEST_F(DebugCommands, StepInANestedInvocationRecordsTheInnerFrameAndTheWholeDepth)
{
    if (Code_FunctionFindBuiltin("debug_test_send_step") < 0) {
        Function_Add("debug_test_send_step",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         RecordingSink sink;
                         SendTo(&sink, Packet(6).U32(1).Done());
                     },
                     0, false);
        Function_Add("debug_test_run_inner",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         VM_ExecCode(&s_inner->code, s_innerSelf, nullptr, nullptr, nullptr, 0, nullptr);
                     },
                     0, false);
    }
    static const char* const kInner = "a();\nsend();\n";
    LinedCode inner(A().PushImm(1).Popz(A::I).Call(Code_FunctionFindBuiltin("debug_test_send_step"), 0).Popz(A::V).Finish(),
                    {0, 0, 8, 5}, kInner);
    LinedCode outer(A().Call(Code_FunctionFindBuiltin("debug_test_run_inner"), 0).Popz(A::V).Finish(), {0, 0}, "run();");
    ZRObjectBase* self = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    s_inner = &inner;
    s_innerSelf = reinterpret_cast<CInstance*>(self);
    Debug_SetPausedFlag(true);
    VM_ExecCode(&outer.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_DebugStep.mode, 1);
    EXPECT_EQ(g_DebugStep.debugKey, kInner);
    EXPECT_EQ(g_DebugStep.line, 2);
    EXPECT_EQ(g_DebugStep.self, self);
    EXPECT_EQ(g_DebugStep.depth, 2);
    EXPECT_FALSE(g_DebugPaused);

    // Outside the interpreter: no position, depth 0.
    RecordingSink sink;
    SendTo(&sink, Packet(6).U32(2).Done());
    EXPECT_EQ(g_DebugStep.mode, 2);
    EXPECT_EQ(g_DebugStep.debugKey, nullptr);
    EXPECT_EQ(g_DebugStep.line, -1);
    EXPECT_EQ(g_DebugStep.depth, 0);
    s_inner = nullptr;
    self->Destroy(false);
}

// Running, the state reply is the paused word and the state parts only;
// paused, it carries the memory figures, the frame (none here) and ends
// with the held message, sent once.
TEST_F(DebugCommands, StateWhileRunningAndWhilePaused)
{
    for (const uint32_t switches : {0u, 9u}) {
        RecordingSink running;
        SendTo(&running, Packet(11).U32(switches).Done());
        IBuffer parts(256, BUFFER_GROW, 1);
        parts.usedSize = 0;
        Debug_WriteStateParts(&parts, int32_t(switches));
        EXPECT_EQ(running.U32(), 0u);
        EXPECT_EQ(running.Take(parts.usedSize), std::vector<uint8_t>(parts.data, parts.data + parts.usedSize));
        EXPECT_EQ(running.at, running.bytes.size()) << switches;
    }
    Debug_SetPausedFlag(true);
    DebugLink_SetPendingMessage("held text");
    for (const char* expected : {"held text", ""}) {
        RecordingSink paused;
        SendTo(&paused, Packet(11).U32(0).Done());
        EXPECT_EQ(paused.U32(), 1u);
        paused.at += 4 + 8;  // used and pooled memory
        EXPECT_EQ(paused.Get<uint64_t>(), ~uint64_t(0)) << "no interpreter frame";
        const std::string tail(reinterpret_cast<const char*>(paused.bytes.data()) + paused.bytes.size() - 1 -
                                   std::strlen(expected),
                               std::strlen(expected));
        uint32_t n = 0;
        std::memcpy(&n, paused.bytes.data() + paused.bytes.size() - 5 - std::strlen(expected), 4);
        EXPECT_EQ(n, std::strlen(expected) + 1);
        EXPECT_EQ(tail, expected);
    }
}

// Buffer contents by 1 KB block: the first block, a block past the end
// (the last one instead), and a handle that names no buffer.
TEST_F(DebugCommands, BuffersAnswerTheirBlockOrTheLastOne)
{
    const int32_t handle = Buffer_Create(2500, 0, 1);
    ASSERT_GE(handle, 0);
    IBuffer* b = Buffer_Get(handle);
    for (uint32_t i = 0; i < 2500; ++i)
        b->data[i] = uint8_t(i * 7);
    b->position = 33;
    RecordingSink sink;
    SendTo(&sink, Packet(16).U32(3).U32(uint32_t(handle)).U32(0).U32(uint32_t(handle)).U32(9).U32(99999).U32(0).Done());
    EXPECT_EQ(sink.U32(), 3u);
    struct Block {
        uint32_t offset, n;
    };
    for (const Block want : {Block{0, 1024}, Block{2048, 452}}) {
        EXPECT_EQ(sink.U32(), uint32_t(handle));
        EXPECT_EQ(sink.U32(), 2500u);
        EXPECT_EQ(sink.U32(), uint32_t(b->type));
        EXPECT_EQ(sink.U32(), 1u);
        EXPECT_EQ(sink.U32(), 33u);
        EXPECT_EQ(sink.U32(), want.offset);
        EXPECT_EQ(sink.U32(), want.n);
        EXPECT_EQ(sink.Take(want.n), std::vector<uint8_t>(b->data + want.offset, b->data + want.offset + want.n));
    }
    EXPECT_EQ(sink.U32(), 99999u);
    EXPECT_EQ(sink.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(sink.at, sink.bytes.size());
    Buffer_Free(handle);
}

}  // namespace
