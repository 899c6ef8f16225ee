// The misc family: its registration, debug output and debug_event, the
// overlay switches, the collector and the game speed.
#include "Function_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/Option/Option_Header.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process_Memory.h"

#include <cmath>
#include <iterator>
#include <string>

namespace {

struct Row {
    const char* name;
    int32_t argc;
};
// Filled by position from the included list, so each row must keep the order name, then argc. The
// row number is also the expected offset from event_inherited in the built-in table.
const Row kGolden[] = {
#include "Function_test_MiscNames.inc"
};
// Ties the included list to the 115 written out in the registration test: a row added there breaks
// the build until the numbers follow.
static_assert(std::size(kGolden) == 115);

// Collects console text per flag. Masking with 1 keeps the index inside the two slots, so a flag
// of 3 lands in slot 1. The strings are function statics, which lets a sink without captures reach
// them.
std::string& Out(unsigned char flag)
{
    static std::string texts[2];
    return texts[flag & 1];
}

class MiscBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // A negative index means the family is not in the table yet. Registering it again would
        // list its names twice, against the registered-once check below.
        if (Index("event_inherited") < 0)
            Misc_RegisterFunctions();
        // A family an earlier test of this process registered is named twice.
        ClearReports();
        Out(0).clear();
        Out(1).clear();
        Console_SetSink([](unsigned char flag, const char* text) { Out(flag) += text; });
        Debug_ClearQueuedOutput();
        Option_SetHeaderDebugOff(0);
    }
    // Undoes the process-wide switches the tests change: the sink, the queue, the header switch
    // and the memory file path. The base teardown runs last, mirroring SetUp, where the base runs
    // first.
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Debug_ClearQueuedOutput();
        Option_SetHeaderDebugOff(0);
        Shim_SetProcessMemoryFile(nullptr);
        BuiltinTest::TearDown();
    }
    // The member of a debug_event or gc_get_stats struct, as a real.
    static double Member(const RValue& s, const char* name)
    {
        // A missing member, or a value with no object, yields -12345, which cannot be mistaken for
        // the -1 that some members really hold.
        RValue* v = s.obj ? s.obj->FindSlotByName(name) : nullptr;
        if (!v)
            return -12345;
        return (v->kind & KIND_MASK) == VALUE_INT64 ? static_cast<double>(v->v64) : v->real;
    }
    static bool Has(const RValue& s, const char* name) { return s.obj && s.obj->FindSlotByName(name); }
};

TEST_F(MiscBuiltins, RegistersTheGoldenListInOrderAfterTheFlexPanelNames)
{
    const int32_t start = Index("event_inherited");
    ASSERT_GE(start, 0);
    ASSERT_GE(Code_FunctionBuiltinCount(), start + 115);
    for (int32_t i = 0; i < 115; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_STREQ(f->name, kGolden[i].name) << i;
        EXPECT_EQ(f->argc, kGolden[i].argc) << f->name;
        EXPECT_NE(f->routine, nullptr) << f->name;
        EXPECT_EQ(Index(f->name), start + i) << f->name << " registered once";
    }
    // The seventy flex-panel names come first, right before the misc rows.
    EXPECT_EQ(Index("flexpanel_create_node"), start - 70);
    EXPECT_EQ(Index("flexpanel_node_style_set_height"), start - 1);
    EXPECT_EQ(Index("variable_struct_set_pre"), Index("variable_struct_set") + 1);
    EXPECT_EQ(Index("static_set") + 1, Index("gc_collect"));
    // Passes when the name is missing as well as when it lies outside the 115 rows, since a
    // negative index fails the first comparison.
    EXPECT_EQ(Index("exception_unhandled_handler") >= start && Index("exception_unhandled_handler") < start + 115,
              false);
}

TEST_F(MiscBuiltins, PostMessageIsUndefinedAndTheCallstackListsFrames)
{
    EXPECT_EQ(Call("window_post_message", {RValue::Real(1)}).kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(Reports().empty());
    // Five frames, innermost last pushed: "name:line+1", the name alone for a negative line.
    StackTraceFrame* const saved = StackTraceHead;
    Code_SetStackTraceHead(nullptr);
    StackTraceFrame frames[5];
    // Stored lines count from 0 and are shown plus one: 9 becomes "f4:10", 0 becomes "f0:1", and
    // -1 leaves "f3" without a number.
    const int lines[5] = {0, 1, 2, -1, 9};
    const char* const names[5] = {"f0", "f1", "f2", "f3", "f4"};
    for (int i = 0; i < 5; ++i)
        StackTrace_Push(&frames[i], names[i], lines[i]);
    struct Case {
        std::vector<RValue> args;
        std::vector<std::string> texts;
    };
    // The optional argument caps the depth from the innermost frame: 2 gives f4 and f3, no
    // argument gives all five, and 0 gives none.
    const Case cases[] = {
        {{RValue::Real(2)}, {"f4:10", "f3"}},
        {{}, {"f4:10", "f3", "f2:3", "f1:2", "f0:1"}},
        {{RValue::Real(0)}, {}},
    };
    for (const Case& c : cases) {
        RValue result = Call("debug_get_callstack", c.args);
        ASSERT_EQ(result.Kind(), uint32_t(VALUE_ARRAY));
        // One more than the texts, because a real 0 closes the array; depth 0 thus gives an array
        // of length 1.
        ASSERT_EQ(result.arr->length, int32_t(c.texts.size() + 1));
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_STREQ(result.arr->items[i].str->text, c.texts[i].c_str());
        EXPECT_EQ(result.arr->items[c.texts.size()].kind, uint32_t(VALUE_REAL));
        EXPECT_EQ(result.arr->items[c.texts.size()].real, 0);
    }
    // Puts back the chain that was there before, because the frames pushed above are locals and
    // end with this test.
    Code_SetStackTraceHead(saved);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MiscBuiltins, DebugMessagesFormatAndPrint)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* printed;
    };
    // Not const, because the loop frees the argument values when a case is done. In the second
    // case doubled braces print as single ones, so "{{0}}" gives "{0}" and the 7 goes unused. The
    // real 2.5 prints as 2.50, while 5 prints without decimals.
    Case cases[] = {
        {"placeholders in order", {Str("a{0}b{1}"), RValue::Real(1), Str("x")}, "a1bx\n"},
        {"escaped braces", {Str("{{0}}"), RValue::Real(7)}, "{0}\n"},
        {"one argument is printed unchanged", {Str("a{0}")}, "a{0}\n"},
        {"a number", {RValue::Real(5)}, "5\n"},
        {"a non-string first argument ignores the rest", {RValue::Real(2.5), Str("x")}, "2.50\n"},
    };
    for (Case& c : cases) {
        Out(0).clear();
        Debug_ClearQueuedOutput();
        Call("show_debug_message", c.args);
        EXPECT_EQ(Out(0), c.printed) << c.name;
        ASSERT_EQ(Debug_QueuedOutputCount(), 1) << c.name;
        EXPECT_EQ(Debug_QueuedOutput(0).kind, 1);
        EXPECT_EQ(std::string(Debug_QueuedOutput(0).text) + "\n", c.printed) << c.name;
        for (RValue& a : c.args)
            a.FreeValue();
    }
    EXPECT_TRUE(Reports().empty());

    Out(0).clear();
    RValue array = A({Str("p"), RValue::Real(3)});
    // Placeholders index the array, whatever order they appear in: {1} takes the 3 and {0} the
    // "p", giving "3-p".
    Call("show_debug_message_ext", {Str("{1}-{0}"), array});
    EXPECT_EQ(Out(0), "3-p\n");
    Call("show_debug_message_ext", {RValue::Real(1), array});
    Call("show_debug_message_ext", {Str("x"), RValue::Real(1)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"show_debug_message_ext :: argument 0 is not a string",
                                                   "show_debug_message_ext :: argument 1 is not an array"}));
    array.FreeValue();
}

TEST_F(MiscBuiltins, LongMessagesGoOutIn1023BytePiecesWithOneLineBreak)
{
    Console_SetSink([](unsigned char flag, const char* text) { Out(flag) += std::string(text) + "|"; });
    const std::string text(3000, 'q');
    Call("show_debug_message", {Str(text.c_str())});
    // 3000 bytes split as 1023 + 1023 + 954, and only the last piece carries the line break.
    EXPECT_EQ(Out(0), std::string(1023, 'q') + "|" + std::string(1023, 'q') + "|" + std::string(954, 'q') + "\n|");
    Out(0).clear();
    // This length is longer than a 1023-byte piece and still is not split, so the limit for
    // splitting and the piece size are two different numbers.
    Call("show_debug_message", {Str(std::string(1024, 'r').c_str())});
    EXPECT_EQ(Out(0), std::string(1024, 'r') + "\n|") << "1024 bytes still go in one";
    Debug_ClearQueuedOutput();
    Option_SetHeaderDebugOff(1);
    Call("show_debug_message", {Str("quiet")});
    EXPECT_EQ(Debug_QueuedOutputCount(), 0) << "the header switched debugger output off";
}

TEST_F(MiscBuiltins, DebugEventMatchesOnItsPrefixAndQueuesTheCommand)
{
    GC_SetMultithreadedRequested(true);
    RValue r = Call("debug_event", {Str("MultithreadGCOff and more")});
    EXPECT_FALSE(g_GCSettings.multithreadedRequested);
    r.FreeValue();
    r = Call("debug_event", {Str("MultithreadGCOn")});
    EXPECT_TRUE(g_GCSettings.multithreadedRequested);
    r.FreeValue();
    r = Call("debug_event", {Str("VMTraceOn")});
    EXPECT_TRUE(g_VMTrace);
    r.FreeValue();
    r = Call("debug_event", {Str("VMTraceOff")});
    EXPECT_FALSE(g_VMTrace);
    r.FreeValue();

    r = Call("debug_event", {Str("DumpMe")});
    EXPECT_EQ(r.kind & KIND_MASK, static_cast<uint32_t>(VALUE_OBJECT));
    // DumpMe selects DumpMemory (6 characters): one member per non-zero figure.
    int figures = 0;
    // The callback has no captures and gets its counter through the void pointer. Counting the
    // figures here keeps the expected member count independent of what the memory manager holds at
    // the moment.
    MemoryManager_ReportStats([](void* n, const char*, uint64_t) { ++*static_cast<int*>(n); }, &figures, true);
    EXPECT_EQ(Call("struct_names_count", {r}).real, double(figures));
    if (figures > 0) {
        EXPECT_NE(Out(0).find(" memory "), std::string::npos);
    }
    r.FreeValue();

    Out(0).clear();
    r = Call("debug_event", {Str("nothing like it")});
    ASSERT_EQ(r.kind & KIND_MASK, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(Call("struct_names_count", {r}).real, 0.0);
    EXPECT_EQ(Out(0) + Out(1), "");
    r.FreeValue();

    // One entry for each of the six debug_event calls so far, oldest first: two for the collector,
    // two for the trace, DumpMe and the unknown text.
    ASSERT_EQ(Debug_QueuedOutputCount(), 6);
    EXPECT_STREQ(Debug_QueuedOutput(0).text, "MultithreadGCOff and more");
    EXPECT_STREQ(Debug_QueuedOutput(5).text, "nothing like it");
    Debug_ClearQueuedOutput();
    Option_SetHeaderDebugOff(1);
    r = Call("debug_event", {Str("VMTraceOff")});
    r.FreeValue();
    EXPECT_EQ(Debug_QueuedOutputCount(), 0);
}

TEST_F(MiscBuiltins, ResourceCountsAreQuietOnlyWithExactlyTwoArguments)
{
    // The list pool keeps its storage from earlier work in the process.
    DS_FreeAll();
    int32_t listHighest = 0, listSize = 0;
    ASSERT_EQ(DsList_CountLive(&listHighest, &listSize), 0);
    RValue quiet = Call("debug_event", {Str("ResourceCounts"), RValue::Bool(true)});
    EXPECT_EQ(Out(1), "");
    EXPECT_EQ(Member(quiet, "listMaxIndex"), -1.0) << "none live";
    EXPECT_EQ(Member(quiet, "listArrayAllocatedSize"), double(listSize));
    EXPECT_EQ(Member(quiet, "audioEmitterMaxIndex"), -1.0);
    EXPECT_EQ(Member(quiet, "surfaceCount"), 0.0);
    EXPECT_FALSE(Has(quiet, "surfaceMaxIndex"));
    EXPECT_FALSE(Has(quiet, "instanceCount")) << "no current room";
    quiet.FreeValue();

    // A third argument turns printing on even though the second is still true.
    RValue loud = Call("debug_event", {Str("ResourceCounts"), RValue::Bool(true), RValue::Real(0)});
    const std::string lists = "Resource Counts\nDS Lists: 0 (Max Index -1 Allocated Size " + std::to_string(listSize) + ")\n";
    EXPECT_EQ(Out(1).rfind(lists, 0), 0u) << Out(1);
    EXPECT_NE(Out(1).find("MPGrids : 0 (Max Index -1 Allocated Size 0)\n"), std::string::npos);
    EXPECT_NE(Out(1).find("Surfaces: 0\nParticle Emitters: 0\nTime Sources: 0\nSprites: "), std::string::npos) << Out(1);
    loud.FreeValue();
}

TEST_F(MiscBuiltins, UsedMemoryIsThePrivateBytesOrMinusOne)
{
    RValue r = Call("debug_event", {Str("GetUsedMem")});
    RValue* used = r.obj->FindSlotByName("usedMem");
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->kind & KIND_MASK, static_cast<uint32_t>(VALUE_INT64));
    EXPECT_GT(used->v64, 0);
    r.FreeValue();
    Shim_SetProcessMemoryFile("/nonexistent/smaps_rollup");
    r = Call("debug_event", {Str("GetUsedMem")});
    EXPECT_EQ(Member(r, "usedMem"), -1.0);
    r.FreeValue();
    PROCESS_MEMORY_COUNTERS_EX counters{};
    EXPECT_FALSE(K32GetProcessMemoryInfo(nullptr, &counters, 8)) << "a record too small";
}

TEST_F(MiscBuiltins, OverlayWords)
{
    DebugOverlay_ResetState();
    Call("show_debug_overlay", {RValue::Bool(true)});
    // 0x40000000 is the open bit and 0x2 the frame-rate window; a single true argument sets both
    // here and in the collapsed word.
    EXPECT_EQ(DebugOverlay_Flags, 0x40000002u);
    EXPECT_EQ(DebugOverlay_CollapsedFlags, 0x40000002u) << "the frame-rate window shown collapsed";
    EXPECT_EQ(Call("is_debug_overlay_open", {}).real, 1.0);
    // Out-of-range numbers are clamped: scale 9 becomes 4 and alpha -1 becomes 0. The false second
    // argument drops 0x2 from the collapsed word, taking it from 0x40000002 to 0x40000000.
    Call("show_debug_overlay", {RValue::Bool(true), RValue::Bool(false), RValue::Real(9), RValue::Real(-1),
                                RValue::Bool(false), RValue::Real(2)});
    EXPECT_EQ(DebugOverlay_CollapsedFlags, 0x40000000u);
    EXPECT_EQ(DebugOverlay_Scale, 4.0f);
    EXPECT_EQ(DebugOverlay_Alpha, 0.0f);
    EXPECT_FALSE(DebugOverlay_GamepadInput);
    EXPECT_EQ(DebugOverlay_GamepadIndex, 2);
    // The lower scale limit is 0.5 and the upper alpha limit 1, so 0.1 and 3 land there. The two
    // gamepad arguments are absent and fall back to true and -1 instead of keeping false and 2.
    Call("show_debug_overlay", {RValue::Bool(false), RValue::Undefined(), RValue::Real(0.1), RValue::Real(3)});
    EXPECT_EQ(DebugOverlay_Flags, 0x2u) << "false clears only the open bit";
    EXPECT_EQ(DebugOverlay_CollapsedFlags, 0x40000000u) << "undefined leaves the collapsed word";
    EXPECT_EQ(DebugOverlay_Scale, 0.5f);
    EXPECT_EQ(DebugOverlay_Alpha, 1.0f);
    EXPECT_TRUE(DebugOverlay_GamepadInput) << "reset on every call";
    EXPECT_EQ(DebugOverlay_GamepadIndex, -1);
    EXPECT_EQ(Call("is_debug_overlay_open", {}).real, 0.0);

    // Showing the log adds 0x4 and the open bit to the 0x2 left over; hiding it removes both
    // again, from 0x40000006 to 0x2.
    Call("show_debug_log", {RValue::Bool(true)});
    EXPECT_EQ(DebugOverlay_Flags, 0x40000006u);
    Call("show_debug_log", {RValue::Bool(false)});
    EXPECT_EQ(DebugOverlay_Flags, 0x2u) << "closing the log closes the overlay";
    DebugOverlay_ResetState();
}

TEST_F(MiscBuiltins, GameSpeedInFramesOrMicroseconds)
{
    // The second argument selects the unit: 0 is frames per second, 1 is microseconds per frame.
    // 30 frames read back as about 33333.33 microseconds.
    Call("game_set_speed", {RValue::Real(30), RValue::Real(0)});
    EXPECT_NEAR(Call("game_get_speed", {RValue::Real(1)}).real, 1000000.0 / 30, 1e-6);
    // 1000000 / 16666 is 60.0024 frames per second, the value both refused calls below must leave
    // in place.
    Call("game_set_speed", {RValue::Real(16666), RValue::Real(1)});
    EXPECT_NEAR(Call("game_get_speed", {RValue::Real(0)}).real, 60.0024, 1e-4);
    Call("game_set_speed", {RValue::Real(-1), RValue::Real(0)});
    // Unit 2 is unknown and is ignored without a report, so the list below holds only the one for
    // the negative speed.
    Call("game_set_speed", {RValue::Real(60), RValue::Real(2)});
    EXPECT_NEAR(Call("game_get_speed", {RValue::Real(0)}).real, 60.0024, 1e-4) << "neither changes the speed";
    EXPECT_EQ(Reports(), (std::vector<std::string>{"game_set_speed() - game time can't run backwards"}));
    Call("game_set_speed", {RValue::Real(60), RValue::Real(0)});
}

TEST_F(MiscBuiltins, CollectorSwitchesAndStatistics)
{
    Call("gc_enable", {RValue::Bool(false)});
    EXPECT_EQ(Call("gc_is_enabled", {}).real, 0.0);
    // Cleared first, so that the flag seen after gc_collect must come from that call.
    Code_SetGCCollectRequested(false);
    Call("gc_collect", {});
    EXPECT_TRUE(g_GCStatus.collectRequested) << "requested also while collection is off";
    EXPECT_EQ(g_GCStatus.nextGeneration, 3);
    Call("gc_enable", {RValue::Bool(true)});
    Call("gc_target_frame_time", {RValue::Real(100)});
    const RValue t = Call("gc_get_target_frame_time", {});
    EXPECT_EQ(t.kind, static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(t.v64, 100);

    RValue stats = Call("gc_get_stats", {});
    EXPECT_EQ(Member(stats, "num_generations"), 5.0);
    RValue* counts = stats.obj->FindSlotByName("num_objects_in_generation");
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->kind & KIND_MASK, static_cast<uint32_t>(VALUE_ARRAY));
    stats.FreeValue();
}

}  // namespace
