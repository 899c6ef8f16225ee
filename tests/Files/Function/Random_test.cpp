// The random built-ins and fast paths over the shared generator: seeding,
// repetition, ranges in both orders, the pick among arguments and the
// read-only seed of rollback games.
#include "Function_TestSupport.h"

#include "Files/Function/Function_Random.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Platform/Platform_Random.h"

#include <cstring>
#include <set>

namespace {

// The generator as the process started, before any test drew from it (its
// state is constant-initialised, so this runs after it).
const RandomState g_startState = [] {
    RandomState s;
    Random_SaveState(&s);
    return s;
}();

RValue R(double d) { return RValue::Real(d); }

// Saves the shared generator's state before each test and restores it afterwards, so seeding here
// does not change what other tests draw.
class RandomBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Random_SaveState(&m_saved);
    }
    void TearDown() override
    {
        Random_RestoreState(m_saved);
        // The read-only switch is global too; left on, it would make later seeding calls report.
        Rollback_SetRandomSeedReadOnly(false);
        BuiltinTest::TearDown();
    }
    // Takes one raw 32-bit number, advancing the generator by a single step.
    static uint32_t Draws() { return Random_Next32(); }

private:
    RandomState m_saved{};
};

TEST_F(RandomBuiltins, UnseededRunsRepeatFromTheShortSeedingOfZero)
{
    auto run = [] {
        // Each run begins from the captured start state, whatever earlier tests have drawn.
        Random_RestoreState(g_startState);
        std::vector<double> values;
        for (int i = 0; i < 5; ++i)
            values.push_back(CallReal("random", {R(1)}));
        return values;
    };
    const std::vector<double> first = run();
    EXPECT_EQ(run(), first);
    Random_RestoreState(g_startState);
    EXPECT_EQ(CallReal("random_get_seed", {}), 0.0);
    RandomState zero;
    Random_SeedShort(0);
    Random_SaveState(&zero);
    // Comparing the whole state is stronger than comparing a few draws: it also covers the
    // position within the generator.
    EXPECT_EQ(std::memcmp(&zero, &g_startState, sizeof zero), 0);
}

TEST_F(RandomBuiltins, SeedingRepeatsAndPicksTheFillByCount)
{
    Call("random_set_seed", {R(7)});
    EXPECT_EQ(CallReal("random_get_seed", {}), 7.0);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(CallReal("random", {R(1)}));
    Call("random_set_seed", {R(7)});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CallReal("random", {R(1)}), first[i]) << i;

    // Two arguments: the long fill.
    Call("random_set_seed", {R(7), R(0)});
    const uint32_t longDraw = Draws();
    Random_SeedLong(7);
    EXPECT_EQ(Draws(), longDraw);
    Random_SeedShort(7);
    // The same seed 7 must give different draws from the two fills; otherwise the check above
    // could not tell which one ran.
    EXPECT_NE(Draws(), longDraw);

    // The seed as an unsigned 32-bit number.
    Call("random_set_seed", {R(-1)});
    // -1 wraps to 2^32 - 1 and is answered as a positive number.
    EXPECT_EQ(CallReal("random_get_seed", {}), 4294967295.0);
    // The returned value is the seed now in use, so a script can store it and repeat the run.
    const double seed = CallReal("randomize", {});
    EXPECT_EQ(CallReal("random_get_seed", {}), seed);
    EXPECT_GE(seed, 0.0);
    EXPECT_EQ(CallReal("randomise", {}) >= 0, true);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RandomBuiltins, Ranges)
{
    Call("random_set_seed", {R(12345)});
    // Empty ranges give their only value: 0 for an upper bound of 0, and 3 for 3 to 3.
    EXPECT_EQ(CallReal("random", {R(0)}), 0.0);
    EXPECT_EQ(CallReal("random_range", {R(3), R(3)}), 3.0);
    EXPECT_EQ(CallReal("irandom", {R(0)}), 0.0);
    std::set<double> irandom1, irandomMinus2, between;
    for (int i = 0; i < 400; ++i) {
        const double r = CallReal("random", {R(-10)});
        // For a negative bound the excluded end is still the bound: -10 is never returned but 0
        // may be.
        EXPECT_TRUE(r > -10 && r <= 0) << r;
        const double rr = CallReal("random_range", {R(5), R(2)});
        // Bounds in reverse order are sorted, so 5 to 2 draws from 2 up to but not including 5.
        EXPECT_TRUE(rr >= 2 && rr < 5) << rr;
        // The integer forms include both ends. 400 draws are ample for every value to turn up, so
        // the sets must match exactly and not just stay within bounds.
        irandom1.insert(CallReal("irandom", {R(1)}));
        irandomMinus2.insert(CallReal("irandom", {R(-2)}));
        between.insert(CallReal("irandom_range", {R(4), R(1)}));
    }
    EXPECT_EQ(irandom1, (std::set<double>{0, 1}));
    EXPECT_EQ(irandomMinus2, (std::set<double>{-2, -1, 0}));
    EXPECT_EQ(between, (std::set<double>{1, 2, 3, 4}));
    // The extremes of 64 bits stay defined.
    for (double n : {9.3e18, -9.3e18}) {
        // 9.3e18 lies beyond the largest signed 64-bit number, about 9.22e18, so the conversion
        // from double has to cope with it. The results are not compared.
        CallReal("irandom", {R(n)});
        CallReal("irandom_range", {R(n), R(-n)});
    }
    for (int64_t n : {INT64_MAX, INT64_MIN}) {
        Math_IRandom(n);
        Math_IRandomRange(n, n == INT64_MAX ? INT64_MIN : INT64_MAX);
        const int64_t r = Random_Int64(n);
        // Unlike the inclusive forms, Random_Int64 leaves out n itself, with 0 as the near end for
        // either sign.
        EXPECT_TRUE(n > 0 ? r >= 0 && r < n : r > n && r <= 0) << r;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RandomBuiltins, ChoosePicksACopyAndDrawsOnce)
{
    EXPECT_EQ(CallReal("choose", {}), 0.0);
    RandomState before, after;
    Random_SaveState(&before);
    RValue a = Str("a");
    RValue r = Call("choose", {a});
    ASSERT_EQ(r.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(r.str, a.str);  // shared, not copied
    Random_SaveState(&after);
    Random_RestoreState(before);
    // Replays one raw draw from the saved state. Ending in the same state shows that choose
    // consumed exactly one number, even with a single argument.
    Draws();
    RandomState once;
    Random_SaveState(&once);
    EXPECT_EQ(std::memcmp(&after, &once, sizeof once), 0);

    std::set<double> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(CallReal("choose", {R(1), R(2), R(3)}));
    EXPECT_EQ(seen, (std::set<double>{1, 2, 3}));
}

// Each fast path draws what its built-in draws from the same state.
TEST_F(RandomBuiltins, FastPathsMatchTheirBuiltins)
{
    RValue x = R(2), y = Str("y"), z = RValue::Int64(3);
    RValue* values[] = {&x, &y, &z};
    for (int seed = 0; seed < 50; ++seed) {
        RandomState s;
        // The state is saved after seeding and restored before the fast paths. Both sides must
        // then draw in the same order, which holds because braced lists are evaluated from left to
        // right.
        Random_SeedShort(static_cast<uint32_t>(seed));
        Random_SaveState(&s);
        // Over the 50 seeds a climbs from -30 to 43.5 while b falls from 17 to -32, so both signs
        // and both bound orders occur.
        const double a = seed * 1.5 - 30, b = 17 - seed;
        const double builtins[] = {CallReal("random", {R(a)}), CallReal("random_range", {R(a), R(b)}),
                                   CallReal("irandom", {R(a)}), CallReal("irandom_range", {R(a), R(b)})};
        RValue chosen = Call("choose", {x, y, z});
        Random_RestoreState(s);
        // The cast drops the fraction, turning -28.5 into -28, and the result must still equal
        // that of the built-in, which was given the full double.
        const double fast[] = {Math_Random(a), Math_RandomRange(a, b), Math_IRandom(static_cast<int64_t>(a)),
                               Math_IRandomRange(static_cast<int64_t>(a), static_cast<int64_t>(b))};
        RValue fastChosen;
        Math_Choose(fastChosen, 3, values);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fast[i], builtins[i]) << seed << " " << i;
        EXPECT_EQ(fastChosen.kind, chosen.kind);
        // Comparing the raw 64 bits covers all three kinds; for the string it means the same
        // shared string was picked.
        EXPECT_EQ(fastChosen.v64, chosen.v64);
    }
    RValue none = Str("old");
    // With a count of 0 the list is not read, so null is allowed, and the old string is replaced
    // by a number.
    Math_Choose(none, 0, nullptr);
    EXPECT_EQ(none.kind, static_cast<uint32_t>(VALUE_REAL));
}

TEST_F(RandomBuiltins, ReadOnlySeedReportsAndSeedsWhenTheReportReturns)
{
    Rollback_SetRandomSeedReadOnly(true);
    // The collected report returns to the caller here, so the built-in carries on and the seed
    // becomes 1 despite the switch.
    Call("random_set_seed", {R(1)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "The random number seed is set to be read-only");
    EXPECT_EQ(CallReal("random_get_seed", {}), 1.0);
    ClearReports();
    const double seed = CallReal("randomize", {});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "The random number seed is set to be read-only");
    EXPECT_EQ(CallReal("random_get_seed", {}), seed);
    // Draws are not seeding: no report.
    ClearReports();
    CallReal("random", {R(1)});
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
