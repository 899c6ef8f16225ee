// The reporter: suppression, script exceptions, the log and box paths,
// uncaught exceptions, warnings and the consoles.
#include "BytecodeAssembler.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "StateReset.h"

namespace {

// Drives the error reporter down each way a report can end: a script exception, a log line, a
// dialog box or process exit. The fixture routes console text into g_out, where index 0 holds the
// output console and index 1 the debug console, and resets the global error state around each
// test. A test then picks a path by setting global switches such as headless mode, script
// exceptions or the game options, raises a report and checks the captured text, the flags or the
// thrown struct. Cases that end the process run in a child process.
std::string g_out[2];

// The starting state is headless with script exceptions off, so a report ends as text in g_out
// unless a test switches on the throw or the box.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the hook that was installed before the test so that TearDown can put it back.
        m_hook = Error_SetHook(nullptr);
        Error_InstallReporter();
        // The context texts name events and objects, as at start-up.
        Asset_InstallNameProvider();
        // Text is appended, so a test that wants only the next report must clear the buffer first.
        // The mask keeps the index inside the two-element array.
        Console_SetSink([](unsigned char flag, const char* text) { g_out[flag & 1] += text; });
        g_out[0].clear();
        g_out[1].clear();
        Platform_SetHeadless(true);
        Code_SetScriptExceptions(false);
        TestState_ResetAll();
        Code_SetGameOptionFlags(0);
        // Only the event type changes; the number and object index are handed back as they stand.
        // The expected messages that read "Step Event0" depend on this.
        Error_SetEventContext(3, g_ErrorEventContext.eventNumber, g_ErrorEventContext.objectIndex);  // step
        // A report throws only on the main thread, so the thread running the test has to be
        // declared as that one.
        Thread_SetMain();
    }
    void TearDown() override
    {
        // These switches are global and outlive the fixture object, so whatever stays set here
        // would change the tests that run next.
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        Platform_SetHeadless(false);
        Code_SetScriptExceptions(false);
        TestState_ResetAll();
    }
    static std::string Member(const RValue& s, const char* name)
    {
        const RValue* v = s.obj->FindSlotByName(name);
        return v && Value_StringText(v) ? Value_StringText(v) : std::string("<none>");
    }

    ErrorHook m_hook = nullptr;
};

TEST_F(ErrorTest, SuppressedReportOnlySetsThePendingFlag)
{
    // With exceptions on, a report that ignored the suppression would throw and fail the test at
    // once.
    Code_SetScriptExceptions(true);
    {
        ErrorSuppressScope quiet;
        Error_Report("quiet %d", 1);
        Error_ReportText("quiet");
    }
    EXPECT_TRUE(g_ErrorPending);
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_EQ(g_out[0], "");
    EXPECT_STREQ(Error_LastText(), Error_LastText());
}

TEST_F(ErrorTest, VMErrorWhileSuppressedEndsTheCode)
{
    VMExec vm{};
    // A suppressed error does not throw, so the code is ended through the machine state instead:
    // pc moves to codeSize, here 8, and the call depth drops from 3 to 0.
    vm.codeSize = 8;
    vm.callDepth = 3;
    Error_SetSuppressed(true);
    VM_Error(&vm, "quiet %d", 1);
    EXPECT_TRUE(g_ErrorPending);
    EXPECT_EQ(vm.pc, 8);
    EXPECT_EQ(vm.callDepth, 0);
    Error_SetSuppressed(false);
    // The same call with suppression lifted takes the throwing path.
    Code_SetScriptExceptions(true);
    EXPECT_THROW(VM_Error(&vm, "loud"), ZRQFLException);
}

TEST_F(ErrorTest, ReportOnMainThreadThrowsTheExceptionStruct)
{
    Code_SetScriptExceptions(true);
    // The scope opened last is the innermost frame, so it comes first in the trace and supplies
    // the script member. Its line of -1 stands for no line: the trace entry has no "(line ...)"
    // part and the line member reads 0.
    StackTraceScope outer("gml_Script_outer", 4);
    StackTraceScope inner("gml_Script_inner", -1);
    try {
        Error_Report("bad %s", "value");
        FAIL() << "no throw";
    } catch (const ZRQFLException& e) {
        const RValue& s = e.value;
        ASSERT_EQ(s.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
        EXPECT_STREQ(s.obj->className, "ZRQFLException");
        EXPECT_STREQ(s.obj->protoObject->className, "[[ZRQFLException]]");
        EXPECT_EQ(s.obj->protoObject->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
        EXPECT_EQ(Member(s, "message"), "bad value");
        // The context line comes from the event context set in SetUp; an object without a name to
        // show reads <undefined>.
        EXPECT_EQ(Member(s, "longMessage"),
                  "ERROR in action number 1\nof  Step Event0 for object <undefined>:\nbad value\n");
        EXPECT_EQ(Member(s, "script"), "gml_Script_inner");
        EXPECT_EQ(s.obj->FindSlotByName("line")->real, 0.0);
        const RValue* trace = s.obj->FindSlotByName("stacktrace");
        ASSERT_EQ(trace->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        ASSERT_EQ(trace->arr->length, 2);
        EXPECT_STREQ(Value_StringText(trace->arr->ItemAt(0)), "gml_Script_inner");
        EXPECT_STREQ(Value_StringText(trace->arr->ItemAt(1)), "gml_Script_outer (line 4)");
    }
    // A report that throws logs nothing itself; the text travels only in the exception.
    EXPECT_EQ(g_out[0], "");
}

TEST_F(ErrorTest, FramesAreReadWhereTheLinkRecordKeepsTheHead)
{
    Code_SetScriptExceptions(true);
    StackTraceScope runner("runner_frame", 1);
    StackTraceFrame gameFrame{nullptr, "game_frame", 6};
    StackTraceFrame* gameHead = &gameFrame;
    CompiledLinkRecord* link = CompiledLink_Create();
    ASSERT_NE(link, nullptr);
    // The record holds the address of the head pointer, not the head itself. While it is set,
    // frames are read from that list alone, so runner_frame must not appear in the trace. Both
    // locals have to outlive the record's use of them.
    link->stackTraceHead = &gameHead;
    std::string script;
    std::string frame;
    try {
        Error_Report("from the game");
    } catch (const ZRQFLException& e) {
        script = Member(e.value, "script");
        const RValue* trace = e.value.obj->FindSlotByName("stacktrace");
        // A plain condition is used because a failing ASSERT would return before CompiledLink_Free
        // and leave the record pointing at dead locals.
        if (trace && trace->arr && trace->arr->length == 1)
            frame = Value_StringText(trace->arr->ItemAt(0));
    }
    Warning_Report("look");
    CompiledLink_Free();
    EXPECT_EQ(script, "game_frame");
    EXPECT_EQ(frame, "game_frame (line 6)");
    EXPECT_EQ(g_out[0], "Warning! - game_frame(7) : look\n");
}

TEST_F(ErrorTest, NoThrowBeforeLoadingOffTheMainThreadOrWhenAsked)
{
    // Script exceptions are still off, so even a report on the main thread is logged and sets the
    // occurred flag.
    Error_Report("before loading");
    EXPECT_NE(g_out[0].find("ERROR!!! :: ERROR in action number 1\n"), std::string::npos);
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_LastText()).find("before loading"), std::string::npos);

    Code_SetScriptExceptions(true);
    // While the aborting flag is set nothing more is shown, so it is cleared before a report whose
    // text is checked.
    Error_SetAborting(false);
    g_out[0].clear();
    // Exceptions are on and this is the main thread, so only the arguments keep this report from
    // throwing.
    Error_ReportWithContext("asked not to", false, true);
    EXPECT_NE(g_out[0].find("asked not to"), std::string::npos);

    g_out[0].clear();
    // Becomes false only if Error_Report returns. The catch-all in the worker is needed because an
    // exception that leaves a thread's function terminates the process.
    bool threw = true;
    std::thread worker([&] {
        try {
            Error_Report("from a worker");
            threw = false;
        } catch (...) {
        }
    });
    // Joining first makes it sound to read the flag and the captured text, which the worker
    // writes.
    worker.join();
    EXPECT_FALSE(threw);
    EXPECT_NE(g_out[0].find("from a worker"), std::string::npos);
}

// ---- The interpreter's frame in reports ----

// A bytecode code object with its line table ({offset, position} pairs)
// and the source text they count.
struct LinedCode {
    // The buffers built below point into these two vectors, so the vectors must neither be resized
    // nor destroyed while the code can still run.
    std::vector<uint32_t> words;
    std::vector<uint32_t> lines;
    CCode code{-1, 0};
    LinedCode(const char* name, std::vector<uint32_t> w, std::vector<uint32_t> l, const char* source)
        : words(std::move(w)), lines(std::move(l))
    {
        code.name = name;
        code.bytecode = new VMBuffer();
        code.bytecode->code = words.data();
        // Buffer sizes are in bytes while the vectors count 4-byte words, hence the factor 4.
        code.bytecode->size = int32_t(4 * words.size());
        code.lineTable = new VMBuffer();
        code.lineTable->code = lines.data();
        code.lineTable->size = int32_t(4 * lines.size());
        code.text = code.debugText = source;
    }
};

// Hands the inner code to the nested built-in, whose lambda captures nothing and so can only reach
// it through a global. It points at a local of the test and is reset at the end.
LinedCode* s_inner = nullptr;
// The long message of the exception caught inside the nested built-in, kept for checking after
// both codes have ended.
std::string s_innerLong;

std::string LongMessage(const ZRQFLException& e)
{
    const RValue* v = e.value.obj->FindSlotByName("longMessage");
    return v && Value_StringText(v) ? Value_StringText(v) : "";
}

// Step 2 of obj calls nest() on its line 2; nest runs the inner code, which
// fails on its line 11 (a directive names its script), catches that, and
// fails itself: the reports name the innermost frame, then the caller's
// again after the inner one left by its exception.
TEST_F(ErrorTest, ReportsNameTheInnermostInterpreterFrameAndItsLine)
{
    using A = BytecodeAssembler;
    Code_SetScriptExceptions(true);
    // The function table outlives a single test, and adding a name twice is itself reported, so
    // the two built-ins are registered only when they are absent.
    if (Code_FunctionFindBuiltin("frame_test_fail") < 0) {
        Function_Add("frame_test_fail",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) { Error_Report("inner failure"); }, 0, false);
        Function_Add("frame_test_nest",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         try {
                             VM_ExecCode(&s_inner->code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
                         } catch (const ZRQFLException& e) {
                             s_innerLong = LongMessage(e);
                         }
                         // Had the unwinding left the inner frame in place, this report would name
                         // scr_inner instead of the Step code.
                         Error_Report("outer failure");
                     },
                     0, false);
    }
    const int32_t fail = Code_FunctionFindBuiltin("frame_test_fail");
    const int32_t nest = Code_FunctionFindBuiltin("frame_test_nest");
    LinedCode inner("qfl_Object_inner_Create_5", A().PushImm(1).Popz(A::I).Call(fail, 0).Popz(A::V).Finish(),
                    {0, 0, 8, 22}, "a\n #line scr_inner 10\nfrail_call();\n");
    LinedCode outer("qfl_Object_obj_Step_2", A().PushImm(1).Popz(A::I).Call(nest, 0).Popz(A::V).Finish(),
                    {0, 0, 8, 7}, "x = 1;\nnest();\n");
    s_inner = &inner;
    s_innerLong.clear();
    std::string outerLong;
    double line = 0;
    try {
        VM_ExecCode(&outer.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // ADD_FAILURE does not return from the test as FAIL would, so the reset of s_inner at the
        // end is still reached.
        ADD_FAILURE() << "no throw";
    } catch (const ZRQFLException& e) {
        outerLong = LongMessage(e);
        line = e.value.obj->FindSlotByName("line")->real;
    }
    EXPECT_NE(s_innerLong.find("ERROR in action number 1\n"), std::string::npos) << s_innerLong;
    EXPECT_NE(s_innerLong.find("inner failure\n at scr_inner (line 11) - frail_call();\n"), std::string::npos)
        << s_innerLong;
    EXPECT_NE(outerLong.find("ERROR in action number 2\n"), std::string::npos) << outerLong;
    EXPECT_NE(outerLong.find("outer failure\n at qfl_Object_obj_Step_2 (line 2) - nest();\n"), std::string::npos)
        << outerLong;
    EXPECT_EQ(line, 2);
    // Outside the interpreter no frame runs: the reporter gets none.
    ErrorVMFrame none;
    ASSERT_NE(Error_Services().vmFrame, nullptr);
    EXPECT_FALSE(Error_Services().vmFrame(&none));
    s_inner = nullptr;
}

TEST_F(ErrorTest, ContextTextsByEventType)
{
    // Some event types have their own wording: -2 is room creation code, -1 a shader compilation,
    // where shaderKind 0 means vertex and 1 fragment, and 100000 a time line, whose step is the
    // event number.
    struct Case {
        int32_t type, number, shaderKind;
        const char* shader;
        const char* expected;
    } cases[] = {
        {-2, 0, 0, nullptr, "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n\n"},
        {-1, 0, 0, "sh", "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh\n\n\nboom\n\n"},
        {-1, 0, 1, "sh", "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh\n\n\nboom\n\n"},
        {100000, 7, 0, nullptr, "ERROR in action number 1\nat time step7 of time line <undefined>:\nboom\n"},
    };
    for (const Case& c : cases) {
        // Starts from a copy of the current context, so fields that a case does not name keep
        // their values.
        ErrorEventContext context = g_ErrorEventContext;
        context.eventType = c.type;
        context.eventNumber = c.number;
        context.shaderKind = c.shaderKind;
        context.shaderName = c.shader;
        Code_SetErrorEventContext(context);
        Error_SetAborting(false);
        Error_ReportWithContext("boom", false, true);
        // The last text is the whole message, context lines included, and is therefore compared in
        // full.
        EXPECT_STREQ(Error_LastText(), c.expected) << c.type;
    }
}

TEST_F(ErrorTest, AbortingShowsNothingMoreAndBit21ForcesAbort)
{
    int32_t room = 0;
    // The service callback captures nothing, so it reaches the local room through this static
    // pointer, which is set anew on each run.
    static int32_t* s_room;
    s_room = &room;
    Error_Services().setPendingRoom = [](int32_t r) { *s_room = r; };
    // The option overrides the false passed for abort below: the first report still sets the
    // pending room to -400 and raises the aborting flag.
    Code_SetGameOptionFlags(GAME_OPTION_ERRORS_ABORT);
    Error_Show("first", false);
    EXPECT_EQ(room, -400);
    EXPECT_TRUE(g_ErrorAborting);
    g_out[0].clear();
    Error_Show("second", false);
    EXPECT_EQ(g_out[0], "");
    // The second report does not even replace the last text.
    EXPECT_STREQ(Error_LastText(), "first");
    // The callback writes through a pointer to a local, so it must be gone before the test
    // returns.
    Error_Services().setPendingRoom = nullptr;
    Code_SetGameOptionFlags(0);
}

TEST_F(ErrorTest, ReportTextIsCutAt1023Characters)
{
    std::string big(3000, 'x');
    Error_Report("%s", big.c_str());
    const std::string last = Error_LastText();
    // The newline after the run of 1023 is added by the reporter, which shows that the cut applies
    // to the formatted message and not to the context text around it.
    EXPECT_NE(last.find(std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(last.find(std::string(1024, 'x')), std::string::npos);
}

TEST_F(ErrorTest, WarningsKeepPercentSignsAndNameTheFrame)
{
    // The warning text arrives as an argument. If the finished text were used as a format a second
    // time, its "%d" would read an argument that does not exist.
    Warning_Report("%s", "100% done %d");
    EXPECT_EQ(g_out[0], "Warning! - <unknown>(0) : 100% done %d\n");
    g_out[0].clear();
    StackTraceScope frame("gml_Script_w", 9);
    Warning_Report("at %d", 5);
    EXPECT_EQ(g_out[0], "Warning! - gml_Script_w(10) : at 5\n");

    // Warnings now take the error route. The text contains "% a", which a second formatting pass
    // would treat as a conversion.
    Code_SetErrorOnWarning(true);
    g_out[0].clear();
    Warning_Report("%s", "50% as error");
    EXPECT_NE(g_out[0].find("ERROR!!! :: "), std::string::npos);
    EXPECT_NE(g_out[0].find("50% as error"), std::string::npos);
}

TEST_F(ErrorTest, ErrorBoxTextLineEndsAndTabs)
{
    // Each of the three line ends, "\r\n", "\n\r" and a lone "\r", becomes one "\r\n", and a tab
    // becomes seven spaces.
    char* box = ErrorBox_FormatText("a\r\nb\tc\n\rd\re");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box, "\r\n___________________________________________\r\na\r\nb       c\r\nd\r\ne");
    // The returned text belongs to the caller and is released with MEM_FREE.
    MEM_FREE(box);
    box = ErrorBox_FormatText(std::string(50, '\t').c_str());
    // The heading is 47 characters, 43 underscores and two line ends of 2 each; 50 tabs at seven
    // spaces make the other 350.
    EXPECT_EQ(strlen(box), 47u + 350u);
    MEM_FREE(box);
}

// The box goes through the dialog hooks the input layer installs; a stub
// stands in for the dialog here (the input layer's tests run the real one).
TEST_F(ErrorTest, BoxPathAnswersAndTheDebuggerPause)
{
    // Leaving headless mode is what sends Error_Show to the dialog hooks.
    Platform_SetHeadless(false);
    struct Shown {
        std::string text;
        bool canContinue;
    };
    // The hooks capture nothing, so they record into statics. These keep their contents between
    // repeated runs and are emptied first.
    static std::vector<Shown> s_shown;
    static int s_answer = 0;
    static int s_prepared = 0;
    s_shown.clear();
    s_prepared = 0;
    ErrorDialogHooks hooks;
    hooks.beforeModal = [] { ++s_prepared; };
    hooks.show = [](const char* text, bool canContinue) {
        s_shown.push_back({text, canContinue});
        return s_answer;
    };
    Error_SetDialogHooks(hooks);
    struct Case {
        // Continuing is offered only when neither the abort argument nor the option asks for an
        // abort. If it is offered, answer 1 aborts while 0 and -1 let the game go on.
        bool abort;
        uint64_t options;
        int answer;
        bool aborting, ignoreShown;
    } cases[] = {
        {false, 0, 0, false, true},
        {false, 0, 1, true, true},
        {true, 0, 1, true, false},
        {false, GAME_OPTION_ERRORS_ABORT, 1, true, false},
        {false, 0, -1, false, true},  // no dialog could be run: the game goes on
    };
    for (const Case& c : cases) {
        Error_SetAborting(false);
        Code_SetGameOptionFlags(c.options);
        s_answer = c.answer;
        Error_Show("a\r\nb\tc", c.abort);
        // Must stop the test on failure, since the next lines read the first element.
        ASSERT_EQ(s_shown.size(), 1u);
        EXPECT_EQ(s_shown[0].text, "\r\n___________________________________________\r\na\r\nb       c");
        EXPECT_EQ(s_shown[0].canContinue, c.ignoreShown);
        EXPECT_EQ(g_ErrorAborting, c.aborting);
        s_shown.clear();
    }
    // The hook before the dialog runs once per box, so five cases give five calls.
    EXPECT_EQ(s_prepared, 5);
    Code_SetGameOptionFlags(0);

    // A connected debugger gets the box text and the game goes on.
    static std::string s_handed;
    s_handed.clear();
    Error_Services().debuggerPause = [](const char* text) { s_handed = text; };
    Debug_SetConnected(true);
    Error_SetAborting(false);
    EXPECT_FALSE(ErrorBox_Run("x", false));
    Debug_SetConnected(false);
    Error_Services().debuggerPause = nullptr;
    EXPECT_EQ(s_handed, "\r\n___________________________________________\r\nx");
    // The loop emptied the list after its last case, so an entry here would mean that a box was
    // shown despite the debugger.
    EXPECT_TRUE(s_shown.empty());

    // "-noerrors": no box, only the log line.
    Code_SetErrorBoxes(false);
    Error_Show("quietly", false);
    Code_SetErrorBoxes(true);
    EXPECT_TRUE(s_shown.empty());
    EXPECT_NE(g_out[0].find("ERROR!!! :: quietly\n"), std::string::npos);

    // Without the hooks (before start-up installs them) nothing is shown and
    // the report is logged.
    Error_SetDialogHooks(ErrorDialogHooks{});
    Error_SetAborting(false);
    Error_Show("unseen", false);
    EXPECT_FALSE(g_ErrorAborting);
    EXPECT_TRUE(s_shown.empty());
    EXPECT_NE(g_out[0].find("ERROR!!! :: unseen\n"), std::string::npos);
}

using ErrorDeathTest = ErrorTest;

RValue MakeException(const char* message, const char* longMessage)
{
    // The frame texts are already formatted, one with a line and one without, and the expected
    // outputs below repeat them unchanged.
    const char* frames[] = {"gml_Script_a (line 2)", "gml_Object_o_Step_0"};
    RValue e;
    ZRQFLException_Create(&e, nullptr, nullptr, message, longMessage, "gml_Script_a", 2, frames, 2);
    return e;
}

TEST_F(ErrorDeathTest, HeadlessUncaughtExceptionLogsFramedAndExitsWith1)
{
    // EXPECT_EXIT runs its statement in a child process and can match only standard error, so this
    // part checks just the exit code.
    EXPECT_EXIT(
        {
            Code_SetScriptExceptions(true);
            try {
                Error_Report("step failed");
            } catch (const ZRQFLException& e) {
                Exception_Unhandled(e.value);
            }
        },
        ::testing::ExitedWithCode(1), "");
    // The log line goes to standard output: check it through a pipe.
    Console_SetSink(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text still buffered at the fork would be copied into the child and could be flushed into the
    // pipe, which would spoil the exact comparison.
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        RValue e = MakeException("m", "the long text");
        // This call ends the child, so the child does not run on into the parent's half of the
        // test.
        Exception_Unhandled(e);
    }
    // The read loop ends only when every write end is closed, so the parent has to give up its own
    // copy before reading.
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, because a child blocked on a full pipe could not
    // exit.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // The long message stands between two rows of 92 hashes, followed by one line per frame and an
    // empty line. The short message "m" is not printed.
    const std::string hashes(92, '#');
    EXPECT_EQ(got, "ERROR!!! :: " + hashes + "\nthe long text\n" + hashes +
                       "\ngml_Script_a (line 2)\ngml_Object_o_Step_0\n\n");
}

void ReturnsThree(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    // Gives 3 only for exactly one object argument and 9 otherwise, so exit code 3 proves that the
    // handler ran and received the exception struct.
    result.FromReal(argc == 1 && args[0].Kind() == VALUE_OBJECT ? 3.0 : 9.0);
}

TEST_F(ErrorDeathTest, HandlerResultIsTheExitCode)
{
    Function_Add("errors_test_handler", ReturnsThree, 1, false);
    // The handler is stored as a number, the index of the built-in in the function table.
    g_UnhandledExceptionHandler.FromReal(Code_FunctionFindBuiltin("errors_test_handler"));
    EXPECT_EXIT(Exception_Unhandled(MakeException("m", "l")), ::testing::ExitedWithCode(3), "");
    Code_SetUnhandledExceptionHandler(RValue::Undefined());
}

// A shutdown that fails itself ends in the handler again, as its catch site does.
void ShutdownThatFails()
{
    // Written to standard error because the anchored pattern in the test below matches that
    // stream; a second shutdown would print the line twice and break the match.
    fputs("shutdown ran\n", stderr);
    Exception_Unhandled(MakeException("again", "again"));
}

TEST_F(ErrorDeathTest, ShutdownRunsOnceEvenWhenItFails)
{
    EXPECT_EXIT(
        {
            Error_Services().shutdown = ShutdownThatFails;
            Exception_Unhandled(MakeException("m", "l"));
        },
        ::testing::ExitedWithCode(1), "^shutdown ran\n$");
}

TEST_F(ErrorDeathTest, JsonErrorsWriteTheExceptionToStandardError)
{
    Code_SetJsonErrors(true);
    // The pattern is a regular expression, so brackets and backslashes are escaped. What it asks
    // for is the quote in the message written as \" in the JSON text.
    EXPECT_EXIT(Exception_Unhandled(MakeException("m\"q", "l")), ::testing::ExitedWithCode(1),
                "FATAL ERROR:\n\\{\"message\":\"m\\\\\"q\",\"longMessage\":\"l\",\"script\":\"gml_Script_a\","
                "\"line\":2,\"stacktrace\":\\[\"gml_Script_a \\(line 2\\)\",\"gml_Object_o_Step_0\"\\]");
    Code_SetJsonErrors(false);
}

TEST_F(ErrorTest, ConsolesAndTheirOptionFiles)
{
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qf_errors_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.txt", dbg = std::string(dir) + "/dbg.txt";
    Console_SetOptionFile(0, out.c_str());
    Console_SetOptionFile(1, dbg.c_str());
    g_OutputConsole.Output("one\r\n%d\n\r", 2);
    // Null text adds nothing: the debug buffer is later expected to hold only the line that
    // follows.
    g_DebugOutputConsole.Output(nullptr);
    Console_DebugOutput("%s", "50% debug %d");
    g_DummyConsole.Output("nothing");
    // Null ends the redirection before the files are read back and removed.
    Console_SetOptionFile(0, nullptr);
    Console_SetOptionFile(1, nullptr);
    auto read = [](const std::string& path) {
        std::string text;
        if (FILE* f = fopen(path.c_str(), "r")) {
            char b[256];
            for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;)
                text.append(b, n);
            fclose(f);
        }
        return text;
    };
    EXPECT_EQ(read(out), "one\r\n2\n\r");  // the file gets the text as written
    EXPECT_EQ(g_out[0], "one\n2\n");       // standard output folds the pairs
    EXPECT_EQ(read(dbg), "50% debug %d");
    EXPECT_EQ(g_out[1], "50% debug %d");
    remove(out.c_str());
    remove(dbg.c_str());
    rmdir(dir);

    static std::string s_captured;
    s_captured.clear();
    ConsoleTextHook old = Console_SetCaptureHook([](const char* t) { s_captured += t; });
    std::string big(5000, 'y');
    g_OutputConsole.Output("%s", big.c_str());
    Console_SetCaptureHook(old);
    // One call passes on at most 4095 characters: of the 5000 sent, the last 905 are dropped.
    EXPECT_EQ(s_captured, std::string(4095, 'y'));
}

TEST_F(ErrorTest, StreamConsoleGrows)
{
    TErrStreamConsole c;
    EXPECT_STREQ(c.Text(), "");
    EXPECT_EQ(c.capacity, 102400u);
    // Fifteen chunks of 10000 make 150000 characters, more than the initial 102400, so the buffer
    // must grow. Each chunk is also longer than the 4095 characters at which the output console
    // cuts.
    std::string chunk(10000, 'z');
    for (int i = 0; i < 15; ++i)
        c.Output("%s", chunk.c_str());
    EXPECT_EQ(c.Length(), 150000u);
    EXPECT_GT(c.capacity, 150001u);
    // Finding nothing but z shows that growing kept the earlier text and left no gap between
    // chunks.
    EXPECT_EQ(std::string(c.Text()).find_first_not_of('z'), std::string::npos);
}

}  // namespace
