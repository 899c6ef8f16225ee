// Time sources through the update pass with a fake frame clock, their
// configuration checks, state changes and destroy rules, and the built-ins.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Passes.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Drives the tree of time sources by hand: each test starts with a fresh system, and ticks are
// invented numbers rather than readings of a clock. The shared callback logs the pass it ran in
// and can run a hook, which lets a test change the tree in the middle of an update. Outcomes are
// read from that log, from the fields of the source objects, and from text sent to the error hook
// or standard output. Log, pass counter and hook are file-level variables cleared in SetUp, so a
// test that wants a clean log halfway through clears it itself.
constexpr int64_t kSecond = 1000000;
// The tag half of a time source reference. The id is the other half, so the first source a test
// makes equals Ref(kRef, 3).
constexpr uint32_t kRef = 0x08000005;

std::vector<std::string> s_reports;
std::vector<int32_t> s_firedAt;  // the pass number of each callback
int32_t s_pass = 0;
// A plain function pointer, so the lambdas stored here cannot capture anything; the tests hand
// them ids through static variables instead.
void (*s_inCallback)() = nullptr;

// Logs the pass before it runs the hook, so a firing is counted even when the hook destroys the
// source that fired.
void Callback(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    s_firedAt.push_back(s_pass);
    if (s_inCallback)
        s_inCallback();
    result.kind = VALUE_UNDEFINED;
}

class TimeSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        s_firedAt.clear();
        s_pass = 0;
        s_inCallback = nullptr;
        // The reports go to a file-level vector because the hook is a lambda without captures. The
        // previous hook is kept for TearDown to put back.
        m_hook = Error_SetHook([](const char* t) { s_reports.emplace_back(t); });
        // The fixture is built anew for each test while names added earlier can still be
        // registered, so a name that is found is reused and not added twice.
        if (Code_FunctionFindBuiltin("ts_callback") < 0)
            Function_Add("ts_callback", Callback, -1, false);
        if (Code_FunctionFindBuiltin("time_source_create") < 0)
            TimeSource_RegisterFunctions();
        // A callback is given as a plain number, the index of the registered function.
        m_callback = RValue::Real(Code_FunctionFindBuiltin("ts_callback"));
        // Shutting down first drops what earlier code left and lets ids start at 3 again, which
        // Builtins relies on.
        TimeSource_Shutdown();
        TimeSource_Init();
    }
    void TearDown() override
    {
        TimeSource_Shutdown();
        Error_SetHook(m_hook);
    }
    // One update of `delta` microseconds of game time (and as much real time).
    static void Pass(int64_t delta)
    {
        // Counted before the update, so callbacks in the first pass log 1, not 0.
        ++s_pass;
        // Roots 0 and 2 must get their time before the pass that uses it; root 1 takes its own
        // from the argument of TimeSource_UpdatePass.
        TimeSource_TickRoot(0, delta);
        TimeSource_TickRoot(2, delta);
        TimeSource_UpdatePass(delta);
    }
    // The new source is in the initial state and needs TimeSource_Start before it runs. A
    // repetition count of -1 means no limit.
    int32_t Make(int32_t parent, double period, int32_t units, int64_t reps, int32_t expiry = 1)
    {
        return TimeSource_Create(parent, period, units, m_callback, nullptr, reps, expiry);
    }
    // Gives null for an unknown id and for a source that is not configurable. Most callers read
    // fields straight through the result, so they must pass the id of a live source made by the
    // test.
    static CConfigurableTimeSource* Source(int32_t id)
    {
        CTimeSource* s = TimeSource_Find(id);
        return s && s->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(s) : nullptr;
    }
    // Calls a built-in by name; the console output it wrote goes to `out`.
    static RValue Call(const char* name, std::vector<RValue> args, std::string* out = nullptr)
    {
        // The call takes pointers to its arguments. They point into the local copy `args`, which
        // must not grow or shrink until the call has returned.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        // Output is captured on each call, even without `out`. Google Test allows one capture of
        // stdout at a time, so Call cannot be used inside Console or another capture.
        testing::internal::CaptureStdout();
        Function_CallValue(nullptr, nullptr, result, int(args.size()), RValue::Real(Code_FunctionFindBuiltin(name)),
                           pointers.data());
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return result;
    }
    static std::string Console(void (*action)())
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    RValue m_callback;
    ErrorHook m_hook = nullptr;
};

// A firing takes whole periods off the elapsed time and leaves the rest for the next round, so
// late updates do not make a source drift.
TEST_F(TimeSourceTest, OvershootCarriesIntoTheNextPeriod)
{
    for (int32_t expiry : {0, 1}) {  // expiry types behave alike
        s_firedAt.clear();
        s_pass = 0;
        const int32_t id = Make(1, 1.0, TIME_SOURCE_SECONDS, -1, expiry);
        TimeSource_Start(id);
        // With a period of 1 s and steps of 0.7 s, elapsed goes 0.7, then 1.4 (fires, 0.4 left),
        // 1.1 (fires, 0.1 left), 0.8, and 1.5 (fires, 0.5 left).
        for (int i = 0; i < 5; ++i)
            Pass(700000);
        EXPECT_EQ(s_firedAt, (std::vector<int32_t>{2, 3, 5})) << expiry;  // 1.4, 2.1 and 3.5 s
        EXPECT_EQ(Source(id)->elapsed, 500000) << expiry;
        // Without this the unlimited source would go on ticking in the next round and write to the
        // same log.
        TimeSource_Destroy(id);
    }
    // One tick longer than two periods fires once and keeps the remainder.
    s_firedAt.clear();
    const int32_t id = Make(1, 1.0, TIME_SOURCE_SECONDS, -1);
    TimeSource_Start(id);
    Pass(2500000);
    EXPECT_EQ(s_firedAt.size(), 1u);
    // The remainder is taken modulo the period: 2.5 s leaves 0.5 s. Taking off a single period
    // would leave 1.5 s and cause a second firing on the next update.
    EXPECT_EQ(Source(id)->elapsed, 500000);
    EXPECT_EQ(Source(id)->completed, 1);
    // An unlimited count stays at -1 and is not counted down, while `completed` still goes up.
    EXPECT_EQ(Source(id)->remaining, -1);

    // Frames count updates, not time; a paused parent still passes time on.
    const int32_t parent = Make(1, 1000.0, TIME_SOURCE_SECONDS, 1);
    // The parent is never started, so its own period does not run, yet the child below it receives
    // each update.
    const int32_t frames = Make(parent, 2.0, TIME_SOURCE_FRAMES, 2);
    TimeSource_Start(frames);
    // The unlimited seconds source from above is still running, but five passes of 1 microsecond
    // take it only from 500000 to 500005, so it adds nothing to this log.
    s_firedAt.clear();
    s_pass = 0;
    for (int i = 0; i < 5; ++i)
        Pass(1);
    EXPECT_EQ(s_firedAt, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(TimeSource_GetState(frames), TIME_SOURCE_STOPPED);
    // After the last repetition elapsed stays at the full period, here 2 frames, instead of
    // starting over.
    EXPECT_EQ(Source(frames)->elapsed, 2);
}

std::vector<int32_t> s_rootsFired;
// Each instance is a function of its own with the root number built in, so the log tells which
// root fired without the callback having to look at its arguments.
template <int32_t Root>
void RootCallback(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    s_rootsFired.push_back(Root);
    result.kind = VALUE_UNDEFINED;
}

TEST_F(TimeSourceTest, PassOrderAndTheGameClock)
{
    // Roots 0 and 2 pass on their real time first, root 1 ticks by
    // delta_time last; expired sources then fire in roots 0, 2, 1.
    if (Code_FunctionFindBuiltin("ts_root0") < 0) {
        Function_Add("ts_root0", RootCallback<0>, -1, false);
        Function_Add("ts_root1", RootCallback<1>, -1, false);
        Function_Add("ts_root2", RootCallback<2>, -1, false);
    }
    auto callback = [](const char* name) { return RValue::Real(Code_FunctionFindBuiltin(name)); };
    // The sources are made in the order of roots 1, 2, 0, so the expected 0, 2, 1 cannot come from
    // the order of creation.
    const int32_t game = TimeSource_Create(1, 1.0, TIME_SOURCE_FRAMES, callback("ts_root1"), nullptr, -1, 1);
    TimeSource_CallLater(1.0, TIME_SOURCE_FRAMES, callback("ts_root2"), true);
    const int32_t real = TimeSource_Create(0, 1.0, TIME_SOURCE_FRAMES, callback("ts_root0"), nullptr, -1, 1);
    TimeSource_Start(game);
    TimeSource_Start(real);
    s_rootsFired.clear();
    Event_TimeSourcePass();
    EXPECT_EQ(s_rootsFired, (std::vector<int32_t>{0, 2, 1}));
    // The frame sources must be gone before the next part, since they would fire on each update
    // and mix with the half-second ones.
    TimeSource_Destroy(game);
    TimeSource_Destroy(real);
    TimeSource_DestroyCallLaterSources();

    // Half-second sources: the game one runs on delta_time alone, the real
    // one on the frame step's real-time feed alone.
    const int64_t savedDelta = g_FrameTiming.deltaTime;
    const int32_t gameHalf = TimeSource_Create(1, 0.5, TIME_SOURCE_SECONDS, callback("ts_root1"), nullptr, -1, 1);
    const int32_t realHalf = TimeSource_Create(0, 0.5, TIME_SOURCE_SECONDS, callback("ts_root0"), nullptr, -1, 1);
    TimeSource_Start(gameHalf);
    TimeSource_Start(realHalf);
    s_rootsFired.clear();
    // Exactly one period for the game source. Root 0 is fed nothing, so its source must stay
    // silent.
    Timing_SetDeltaTime(500000);
    Event_TimeSourcePass();
    EXPECT_EQ(s_rootsFired, (std::vector<int32_t>{1}));
    s_rootsFired.clear();
    // The reverse case: no game time at all, and half a second handed to root 0 by hand.
    Timing_SetDeltaTime(0);
    TimeSource_TickRoot(0, 500000);
    Event_TimeSourcePass();
    EXPECT_EQ(s_rootsFired, (std::vector<int32_t>{0}));
    Timing_SetDeltaTime(savedDelta);
}

// Bad settings are reported or adjusted, but a source is created in each case.
TEST_F(TimeSourceTest, ConfigurationChecks)
{
    RValue text;
    Value_InitString(&text, "not callable");
    RValue number = RValue::Real(5.0);
    struct Case {
        double period;
        int32_t units;
        const RValue* callback;  // null: the callback
        const RValue* arguments;
        int64_t reps;
        int32_t expiry;
        std::vector<std::string> reports;
        std::string console;
        // The period as the source keeps it: whole frames, or microseconds for a period given in
        // seconds.
        int64_t period_;  // stored
    };
    // A frame period of 2.5 is cut to 2, and 0.25 is raised to the minimum of 1. Zero seconds
    // becomes 1 microsecond. NaN also ends at 1, but without a warning. The huge 1e300 is held at
    // 2^63 - 1024, the largest double below 2^63. With an unknown unit the period cannot be
    // checked, so 3.0 is kept as 3 and the unit is reported twice.
    const Case cases[] = {
        {2.5, 1, nullptr, nullptr, 1, 1, {},
         "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", 2},
        {0.25, 1, nullptr, nullptr, 1, 1, {},
         "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n", 1},
        {0.0, 0, nullptr, nullptr, 1, 1, {},
         "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n", 1},
        {NAN, 0, nullptr, nullptr, 1, 1, {}, "", 1},
        {1e300, 0, nullptr, nullptr, 1, 1, {}, "", int64_t(0x7FFFFFFFFFFFFC00)},
        {3.0, 2, nullptr, nullptr, 1, 1,
         {"Illegal time source unit type: 2", "Illegal time source unit type: 2"},
         "Error: Time source units were invalid and so the period could not be validated.\n", 3},
        {1.0, 0, nullptr, nullptr, 0, 1, {"Illegal time source repetition value: 0"}, "", kSecond},
        {1.0, 0, nullptr, nullptr, -2, 1, {"Illegal time source repetition value: -2"}, "", kSecond},
        {1.0, 0, nullptr, nullptr, 1, 2, {"Illegal time source expiry type: 2"}, "", kSecond},
        {1.0, 0, &text, nullptr, 1, 1, {"Time source callback must be a method or function"}, "", kSecond},
        {1.0, 0, nullptr, &number, 1, 1, {"Time source callback arguments must be an array"}, "", kSecond},
    };
    for (const Case& c : cases) {
        s_reports.clear();
        testing::internal::CaptureStdout();
        const int32_t id =
            TimeSource_Create(1, c.period, c.units, c.callback ? *c.callback : m_callback, c.arguments, c.reps, c.expiry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.period;
        EXPECT_EQ(s_reports, c.reports) << c.period;
        // A report does not mean that creation failed: the id must lead to a live source, and the
        // checks below read its fields.
        ASSERT_NE(Source(id), nullptr);
        EXPECT_EQ(Source(id)->period, c.period_) << c.period;
        EXPECT_EQ(Source(id)->state, TIME_SOURCE_INITIAL);
    }
}

TEST_F(TimeSourceTest, ArgumentsAreCopiedAndPassed)
{
    // Static so that the lambda can reach it without a capture, and cleared because a static keeps
    // its contents if the test runs again.
    static std::vector<double> s_seen;
    s_seen.clear();
    Function_Add("ts_args", [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        for (int i = 0; i < argc; ++i)
            s_seen.push_back(args[i].real);
    }, -1, false);
    RValue array;
    Value_MakeArray(&array);
    RValue two = RValue::Real(2.0), three = RValue::Real(3.0);
    ValueArray_Put(&array, &two, nullptr, 0);
    ValueArray_Put(&array, &three, nullptr, 1);
    const int32_t id = TimeSource_Create(1, 1.0, TIME_SOURCE_FRAMES, RValue::Real(Code_FunctionFindBuiltin("ts_args")),
                                         &array, 1, 1);
    RValue changed = RValue::Real(9.0);
    ValueArray_Put(&array, &changed, nullptr, 0);  // the source holds its own copy
    TimeSource_Start(id);
    // The period is one frame, so a single pass is enough to fire the callback with the stored
    // arguments, the old 2 and not the new 9.
    Pass(1);
    EXPECT_EQ(s_seen, (std::vector<double>{2.0, 3.0}));
}

// Covers who may be destroyed and when: a source from its own callback, a parent with children,
// the built-in roots, unknown ids, and whole trees.
TEST_F(TimeSourceTest, DestroyRules)
{
    // Inside its own callback: gone from the map at once, removed after.
    static int32_t s_self;
    static bool s_existsInside;
    static size_t s_childrenInside;
    s_self = Make(1, 1.0, TIME_SOURCE_FRAMES, -1);
    TimeSource_Start(s_self);
    s_inCallback = [] {
        TimeSource_Destroy(s_self);
        s_existsInside = TimeSource_Exists(s_self);
        s_childrenInside = TimeSource_Root(1)->children.size();
    };
    Pass(1);
    EXPECT_FALSE(s_existsInside);
    // Lookup by id fails at once, but the root's list keeps the source until its callback has
    // returned: one child inside, none after the pass.
    EXPECT_EQ(s_childrenInside, 1u);
    EXPECT_TRUE(TimeSource_Root(1)->children.empty());
    s_inCallback = nullptr;

    // Neither of these is started; only their places in the tree matter here.
    const int32_t parent = Make(0, 1.0, TIME_SOURCE_FRAMES, 1);
    const int32_t child = Make(parent, 1.0, TIME_SOURCE_FRAMES, 1);
    static int32_t s_parent;
    s_parent = parent;
    EXPECT_EQ(Console([] { TimeSource_Destroy(s_parent); }),
              "Error: Cannot destroy the time source (index " + std::to_string(parent) +
                  ") until its children have been destroyed\n");
    EXPECT_TRUE(TimeSource_Exists(child));
    EXPECT_EQ(Console([] { TimeSource_Destroy(0); }), "Error: Cannot destroy a built-in time source\n");
    EXPECT_EQ(Console([] { TimeSource_Destroy(12345); }),
              "Error: Index 12345 does not correspond to an existing time source\n");
    // On a built-in root this clears everything below and leaves the root itself in place, without
    // the error that TimeSource_Destroy prints for it.
    EXPECT_EQ(Console([] { TimeSource_DestroyTree(0); }), "");
    EXPECT_TRUE(TimeSource_Exists(0));
    EXPECT_FALSE(TimeSource_Exists(parent));
    EXPECT_FALSE(TimeSource_Exists(child));
    EXPECT_TRUE(TimeSource_Root(0)->children.empty());

    // A tree destroyed from a callback inside it is only marked, then
    // removed by the update.
    const int32_t top = Make(1, 1.0, TIME_SOURCE_FRAMES, -1);
    static int32_t s_top;
    s_top = top;
    // Not started, so this one does not run by itself; it is here to show that the whole branch
    // goes when `top` does.
    const int32_t inner = Make(top, 1.0, TIME_SOURCE_FRAMES, -1);
    TimeSource_Start(top);
    s_inCallback = [] { TimeSource_DestroyTree(s_top); };
    Pass(1);
    EXPECT_FALSE(TimeSource_Exists(inner));
    EXPECT_TRUE(TimeSource_Root(1)->children.empty());
    // The log was not cleared in this test, so the count includes the firing of s_self in the
    // first pass.
    EXPECT_EQ(s_firedAt.size(), 2u);  // the top fired, then its child, before the removal
}

TEST_F(TimeSourceTest, StateChanges)
{
    const int32_t active = Make(1, 1.0, TIME_SOURCE_SECONDS, 1);
    const int32_t initial = Make(1, 1.0, TIME_SOURCE_SECONDS, 1);
    const int32_t stopped = Make(1, 1.0, TIME_SOURCE_FRAMES, 1);
    TimeSource_Start(active);
    TimeSource_Start(stopped);
    // One microsecond is a whole period for a source counted in frames, but next to nothing for
    // the two counted in seconds.
    Pass(1);  // the frame source exhausts
    EXPECT_EQ(TimeSource_GetState(stopped), TIME_SOURCE_STOPPED);
    // Pausing root 1 reaches its running child only. The untouched initial and stopped children
    // also keep their state when the root resumes.
    TimeSource_Pause(1);
    EXPECT_EQ(TimeSource_GetState(1), TIME_SOURCE_PAUSED);
    EXPECT_EQ(TimeSource_GetState(active), TIME_SOURCE_PAUSED);
    EXPECT_EQ(TimeSource_GetState(initial), TIME_SOURCE_INITIAL);
    EXPECT_EQ(TimeSource_GetState(stopped), TIME_SOURCE_STOPPED);
    TimeSource_Resume(1);
    EXPECT_EQ(TimeSource_GetState(active), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(TimeSource_GetState(initial), TIME_SOURCE_INITIAL);

    // Stop keeps an exhausted source as it is; start refills it.
    EXPECT_EQ(Source(stopped)->elapsed, Source(stopped)->period);
    TimeSource_Stop(stopped);
    EXPECT_EQ(Source(stopped)->elapsed, Source(stopped)->period);
    TimeSource_Start(stopped);
    EXPECT_EQ(TimeSource_GetState(stopped), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(TimeSource_GetRepsRemaining(stopped), 1);
    EXPECT_EQ(Source(stopped)->elapsed, 0);
    // Stop of a running one: stopped, elapsed 0; reset: initial, counts refilled.
    Pass(1);
    // The pass above used up the refilled repetition, so the source is started once more to give
    // the reset below a running source.
    TimeSource_Start(stopped);
    // Set by hand, well short of the 1 s period, so that the zero after the stop is clearly the
    // work of the stop.
    Source(active)->elapsed = 400000;
    TimeSource_Stop(active);
    EXPECT_EQ(TimeSource_GetState(active), TIME_SOURCE_STOPPED);
    EXPECT_EQ(Source(active)->elapsed, 0);
    TimeSource_Reset(stopped);
    EXPECT_EQ(TimeSource_GetState(stopped), TIME_SOURCE_INITIAL);
    EXPECT_EQ(TimeSource_GetRepsCompleted(stopped), 0);

    // Root 0 has no state that could change. Root 1 can be paused and resumed, as above, but
    // refuses to be stopped or reset.
    EXPECT_EQ(Console([] { TimeSource_Start(0); }),
              "Error: Cannot change the state of a stateless built-in time source\n");
    EXPECT_EQ(Console([] { TimeSource_Stop(1); }), "Error: Cannot stop a built-in time source\n");
    EXPECT_EQ(Console([] { TimeSource_Reset(1); }), "Error: Cannot reset a built-in time source\n");

    // A source made in a callback waits for the next update.
    static int32_t s_made;
    static RValue s_cb;
    s_made = -1;  // the test may run again in one process
    s_cb = m_callback;
    const int32_t maker = Make(0, 1.0, TIME_SOURCE_FRAMES, 1);
    TimeSource_Start(maker);
    s_inCallback = [] {
        // The new source uses the same callback, so the hook runs again when it fires; the check
        // keeps it from making another one.
        if (s_made != -1)
            return;
        s_made = TimeSource_Create(0, 1.0, TIME_SOURCE_FRAMES, s_cb, nullptr, 1, 1);
        TimeSource_Start(s_made);
        // Already past its period of 1 frame, so it would fire in this very pass if the update
        // looked at sources made during it.
        static_cast<CConfigurableTimeSource*>(TimeSource_Find(s_made))->elapsed = 5;
    };
    s_firedAt.clear();
    s_pass = 0;
    Pass(1);
    EXPECT_EQ(s_firedAt, (std::vector<int32_t>{1}));
    Pass(1);
    // The second entry comes from the new source alone, as the maker had a single repetition and
    // spent it in pass 1.
    EXPECT_EQ(s_firedAt, (std::vector<int32_t>{1, 2}));

    // Ids start at 3 after each start-up.
    TimeSource_Shutdown();
    TimeSource_Init();
    EXPECT_EQ(Make(1, 1.0, TIME_SOURCE_FRAMES, 1), 3);
}

// Call-later sources live under root 2 and are hidden from the ordinary functions: lookup and
// destroy act as if the id did not exist, and only the call-later functions reach them.
TEST_F(TimeSourceTest, CallLaterSources)
{
    const int32_t once = TimeSource_CallLater(1.0, TIME_SOURCE_FRAMES, m_callback, false);
    const int32_t repeating = TimeSource_CallLater(1.0, TIME_SOURCE_FRAMES, m_callback, true);
    EXPECT_FALSE(TimeSource_Exists(once));
    static int32_t s_id;
    s_id = repeating;
    EXPECT_EQ(Console([] { TimeSource_Destroy(s_id); }),
              "Error: Index " + std::to_string(repeating) + " does not correspond to an existing time source\n");
    // The count does include hidden call-later sources, though not the built-in roots.
    EXPECT_EQ(TimeSource_GetCount(), 2);
    Pass(1);
    Pass(1);
    EXPECT_EQ(s_firedAt.size(), 3u);  // once, then the repeating twice
    // The one-shot source was removed after it fired, so only the repeating one is left to cancel.
    EXPECT_EQ(TimeSource_Root(2)->children.size(), 1u);
    TimeSource_CallCancel(repeating);
    EXPECT_TRUE(TimeSource_Root(2)->children.empty());
    EXPECT_EQ(Console([] { TimeSource_CallCancel(2); }), "Error: Cannot destroy a built-in time source\n");

    TimeSource_CallLater(1.0, TIME_SOURCE_FRAMES, m_callback, true);
    TimeSource_CallLater(1.0, TIME_SOURCE_SECONDS, m_callback, true);
    Make(1, 1.0, TIME_SOURCE_FRAMES, 1);
    EXPECT_EQ(TimeSource_GetCount(), 3);
    TimeSource_DestroyCallLaterSources();
    EXPECT_TRUE(TimeSource_Root(2)->children.empty());
    EXPECT_EQ(TimeSource_GetCount(), 1);
}

TEST_F(TimeSourceTest, Builtins)
{
    const char* const names[] = {
        "time_source_create", "time_source_destroy", "time_source_start", "time_source_stop",
        "time_source_pause", "time_source_resume", "time_source_reset", "time_source_reconfigure",
        "time_source_get_period", "time_source_get_reps_completed", "time_source_get_reps_remaining",
        "time_source_get_units", "time_source_get_time_remaining", "time_source_get_state",
        "time_source_get_parent", "time_source_get_children", "time_source_exists", "time_seconds_to_bpm",
        "time_bpm_to_seconds", "call_later", "call_cancel",
    };
    // A count of -1 marks a variable number of arguments; such a function checks the number
    // itself, as the first calls below show.
    const int32_t counts[] = {-1, -1, 1, 1, 1, 1, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1};
    const int32_t first = Code_FunctionFindBuiltin("time_source_create");
    // Relies on the functions being registered one after another in exactly this order, so that
    // the index is `first + i`.
    for (int32_t i = 0; i < 21; ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t argc = 0;
        ASSERT_TRUE(Function_GetInfo(first + i, &name, &routine, &argc));
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(argc, counts[i]) << names[i];
    }

    // One below and one above the accepted range of 4 to 7. The failed call returns a plain -1
    // instead of a reference.
    for (size_t n : {3u, 8u}) {
        s_reports.clear();
        std::vector<RValue> args(n, RValue::Real(1.0));
        RValue r = Call("time_source_create", args);
        EXPECT_EQ(s_reports, std::vector<std::string>{"time_source_create: 4-7 arguments are required"});
        EXPECT_EQ(r.kind, VALUE_REAL);
        EXPECT_EQ(r.real, -1.0);
    }
    RValue made = Call("time_source_create", {RValue::Ref(kRef, 1), RValue::Real(0.5), RValue::Real(0), m_callback,
                                              RValue::Undefined(), RValue::Real(-1)});
    EXPECT_EQ(made.kind, VALUE_REF);
    EXPECT_EQ(made.v64, RValue::Ref(kRef, 3).v64);
    // One report is left over from the call with 8 arguments, the other is about the undefined
    // argument list.
    EXPECT_EQ(s_reports.size(), 2u);  // undefined is not an array
    s_reports.clear();
    made = Call("time_source_create", {RValue::Ref(kRef, 1), RValue::Real(0.5), RValue::Real(0), m_callback});
    EXPECT_EQ(Call("time_source_get_parent", {made}).real, 1.0);
    EXPECT_EQ(Call("time_source_get_state", {RValue::Real(0)}).kind, VALUE_UNDEFINED);
    RValue state = Call("time_source_get_state", {RValue::Real(1)});
    EXPECT_EQ(state.kind, VALUE_REAL);
    EXPECT_EQ(state.real, 1.0);
    EXPECT_EQ(Call("time_source_get_reps_remaining", {RValue::Real(3)}).kind, VALUE_UNDEFINED);  // unlimited
    EXPECT_EQ(Call("time_source_get_period", {made}).real, 0.5);
    RValue children = Call("time_source_get_children", {RValue::Real(1)});
    ASSERT_EQ(children.kind, VALUE_ARRAY);
    ASSERT_EQ(children.arr->length, 2);
    // Children are listed as plain ids. The sources are 3 and 4, so the second item is 4, the
    // lower half of the reference `made`.
    EXPECT_EQ(children.arr->items[1].real, double(int32_t(made.v64)));
    RValue later = Call("call_later", {RValue::Real(1), RValue::Real(1), m_callback});
    std::string out;
    EXPECT_EQ(Call("time_source_get_parent", {later}, &out).kind, VALUE_UNDEFINED);
    EXPECT_EQ(out, "Error: Index " + std::to_string(int32_t(later.v64)) + " does not correspond to an existing time source\n");
    EXPECT_EQ(Call("time_source_exists", {later}).kind, VALUE_BOOL);
    EXPECT_EQ(Call("time_source_exists", {later}).real, 0.0);
    // Both conversions divide 60 by their input: 60 / 120 = 0.5 and 60 / 0.5 = 120. Zero and
    // negative inputs give infinity.
    EXPECT_EQ(Call("time_bpm_to_seconds", {RValue::Real(120)}).real, 0.5);
    EXPECT_EQ(Call("time_seconds_to_bpm", {RValue::Real(0.5)}).real, 120.0);
    EXPECT_TRUE(std::isinf(Call("time_bpm_to_seconds", {RValue::Real(0)}).real));
    EXPECT_TRUE(std::isinf(Call("time_seconds_to_bpm", {RValue::Real(-1)}).real));
}

}  // namespace
