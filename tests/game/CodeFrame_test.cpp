// The frame every native function follows, the constant pool, struct
// literals, switch and repeat.
#include "LoadedGame.h"

#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_VariableMap.h"

#include <functional>

namespace gametest {
namespace {

using namespace qfl;

// Calls compiled game scripts and small native functions of the same signature, and checks what
// passes between caller and callee: stack frames, arguments, self and other, reference counts and
// results. An error hook turns a runtime error into a C++ exception, so a test can look at the
// state after unwinding. Witness notes how it was called in file-level variables, which tests
// clear before the call they examine. Tests that change a global, the hook or the option flags put
// the old value back themselves.
struct Unwound {};

// The frame's name and line are copied when the error is raised, because the frame is gone once
// the exception has been caught.
struct Report {
    std::string text, frame;
    int32_t line;
};
// Static storage, so that the error hook, a lambda without captures, can reach it.
std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

// Two frames of test code over playSoundAt; the middle one holds a string.
RValue& Middle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_middle", 2);
    // Raises the string's reference count for as long as this frame lives; the count returns to
    // its old value only if unwinding runs the destructor.
    const RValue held = str::GAME_layMobs;
    return playSoundAt(self, other, result, argc, args);
}
RValue& Outer(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_outer", 1);
    return Middle(self, other, result, argc, args);
}

class CodeFrame : public LoadedGame {};

// What the last method called through Witness saw.
struct Seen {
    CInstance* self;
    CInstance* other;
    int count;
};
// Set to {} before a call, so a call that never arrives shows as a count of 0.
Seen s_seen;
double s_last;  // the last argument it saw
// The result is the first argument plus one, so 6 gives 7, and -1 when there are no arguments. A
// test can tell from it that the argument arrived and that the result came back.
RValue& Witness(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    s_seen = {self, other, argc};
    s_last = argc ? args[argc - 1]->AsReal() : -1;
    result = RValue::Real(argc ? args[0]->AsReal() + 1 : -1);
    return result;
}

TEST_F(CodeFrame, AnErrorThreeCallsDeepNamesTheInnermostAndUnwindsToTheCatcher)
{
    Reports().clear();
    const RValue savedRef = Global(var_snd_Ref);
    // Reading an unset global is the error the test wants: playSoundAt fails on snd_Ref, below
    // Outer and Middle.
    Global(var_snd_Ref).MakeUnset();
    const uint32_t before = str::GAME_layMobs.str->count;
    // The hook reads the stack trace before it throws, since unwinding pops the frames. Throwing
    // also means that control does not return to the code that raised the error.
    const ErrorHook saved = Error_SetHook([](const char* text) {
        Reports().push_back({text, StackTraceHead ? StackTraceHead->name : "", StackTraceHead ? StackTraceHead->line : -1});
        throw Unwound{};
    });
    // A frame below the three calls. After the catch it must be the head again, which shows that
    // each of them removed its own.
    StackTraceScope catcher("catcher", 7);
    bool caught = false;
    try {
        RValue result, sound = R(1);
        RValue* args[] = {&sound};
        Outer(nullptr, nullptr, result, 1, args);
    } catch (const Unwound&) {
        caught = true;
    }
    // The hook and the global are put back before the first ASSERT, which would leave the test on
    // failure and let both leak into later tests.
    Error_SetHook(saved);
    SetGlobal(var_snd_Ref, savedRef);
    ASSERT_TRUE(caught);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].frame, "qfl_Script_playSoundAt");
    // The line that the innermost frame held when the read failed, so this number follows the
    // script playSoundAt.
    EXPECT_EQ(Reports()[0].line, 13);
    EXPECT_NE(Reports()[0].text.find("snd_Ref"), std::string::npos) << Reports()[0].text;
    EXPECT_EQ(StackTraceHead, catcher.Frame());
    EXPECT_EQ(str::GAME_layMobs.str->count, before);
}

TEST_F(CodeFrame, ADefaultIsSeenAndTheCallersArgumentsStayAsTheyWere)
{
    // The last argument is passed but undefined, which must select the default just as leaving it
    // out does.
    RValue sound = R(3), x = R(10), y = R(20), factor = U();
    RValue* args[] = {&sound, &x, &y, &factor};
    RValue result;
    playSoundAt(nullptr, nullptr, result, 4, args);
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_DOUBLE_EQ(PlayedSounds()[0][4].AsReal(), 500);  // the default factor 1
    // The default is put in place for the callee alone: neither the caller's value nor its pointer
    // in args may change.
    EXPECT_EQ(factor.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(args[3], &factor);
    // Fewer arguments than declared: the missing ones read undefined.
    RValue* three[] = {&sound, &x, &y};
    playSoundAt(nullptr, nullptr, result, 3, three);
    ASSERT_EQ(PlayedSounds().size(), 2u);
    EXPECT_DOUBLE_EQ(PlayedSounds()[1][5].AsReal(), 2000);
}

TEST_F(CodeFrame, ConstantsAreOnePerTextPerFileSharedAndNeverCopied)
{
    const RValue& a = str::MODIFIERS_layPickups;
    const RValue& b = str::WEAPONS_layPickups;
    ASSERT_EQ(a.Kind(), VALUE_STRING);
    // Two files with the same text have separate records, so the pointers differ although the
    // characters agree.
    EXPECT_NE(a.str, b.str);
    EXPECT_STREQ(Value_StringText(&a), "layPickups");
    for (int32_t i = 0; i < Strings_Count(); ++i) {
        const RValue* c = Strings_At(i);
        ASSERT_EQ(c->Kind(), VALUE_STRING);
        // The constant bit: the text is the executable's, never freed.
        EXPECT_NE(c->str->length & SharedString::kConstant, 0u) << c->str->text;
    }
    const uint32_t count = a.str->count;
    {
        // A copy shares the record and adds one reference, which the end of this block gives back.
        RValue copy = a;
        EXPECT_EQ(copy.str, a.str);
        EXPECT_EQ(a.str->count, count + 1);
    }
    EXPECT_EQ(a.str->count, count);
    // A record over the same text released to nothing leaves the others and
    // the text as they were.
    RValue twin;
    Value_InitConstString(&twin, Value_StringText(&b));
    Value_Release(&twin);
    EXPECT_STREQ(Value_StringText(&b), "layPickups");
    EXPECT_STREQ(Value_StringText(&a), "layPickups");
}

// New and CallScript hand on every argument, past the count they keep on
// the stack: the callee sees them all, the last one too.
TEST_F(CodeFrame, NewAndCallScriptCarryEveryArgument)
{
    // Element i holds i + 1, so the last argument passed equals the number of arguments, and
    // s_last can be compared with the count directly.
    RValue a[40];
    for (int i = 0; i < 40; ++i)
        a[i] = R(i + 1);
    // The third argument marks the method as a constructor, which New is given to call.
    const RValue constructor = MethodValue(Witness, nullptr, true);
    const struct {
        int count;
        std::function<void()> call;
    } rows[] = {
        {2, [&] { New(constructor, nullptr, nullptr, {&a[0], &a[1]}); }},
        {40, [&] { New(constructor, nullptr, nullptr, {&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11], &a[12], &a[13], &a[14], &a[15], &a[16], &a[17], &a[18], &a[19], &a[20], &a[21], &a[22], &a[23], &a[24], &a[25], &a[26], &a[27], &a[28], &a[29], &a[30], &a[31], &a[32], &a[33], &a[34], &a[35], &a[36], &a[37], &a[38], &a[39]}); }},
        {17, [&] { CallScript(Witness, nullptr, nullptr, {R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15), R(16), R(17)}); }},
        {20, [&] { CallScript(Witness, nullptr, nullptr, {R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20)}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        // Cleared for each row, so a call that does not arrive cannot pass on what the row before
        // it left.
        s_seen = {};
        s_last = 0;
        row.call();
        EXPECT_EQ(s_seen.count, row.count);
        EXPECT_EQ(s_last, row.count);
    }
}

TEST_F(CodeFrame, AStructLiteralMakesAFreshStructAndMethodEachTime)
{
    const RValue first = StructLiteral(var____struct___91, oinit::Literal<91>, nullptr, nullptr, {});
    // Read before the second literal runs, because that one stores its own method in the same
    // global. Holding the first struct and method also keeps their addresses from being reused, so
    // the comparisons below mean something.
    const RValue firstMethod = Global(var____struct___91);
    const RValue second = StructLiteral(var____struct___91, oinit::Literal<91>, nullptr, nullptr, {});
    const RValue secondMethod = Global(var____struct___91);
    ASSERT_EQ(first.Kind(), VALUE_OBJECT);
    ASSERT_EQ(second.Kind(), VALUE_OBJECT);
    EXPECT_NE(first.obj, second.obj);
    EXPECT_NE(firstMethod.obj, secondMethod.obj);
    EXPECT_DOUBLE_EQ(Get(second, var_damage_mult).AsReal(), 1.5);
    const RValue description = Get(second, var_description);
    EXPECT_STREQ(Value_StringText(&description), "+50% damage");
}

// A compiled method member is called from its slot: the same self, other,
// arguments and result as a value call of a copy, bound or not, under
// either setting of which other a bound method gets.
TEST_F(CodeFrame, AMethodMemberIsCalledAsAValueCallOfItsCopy)
{
    // Three separate structs, so a pointer alone tells which of them arrived as self or other.
    RValue target, bound, caller;
    for (RValue* v : {&target, &bound, &caller})
        Value_MakeStruct(v);
    auto as = [](const RValue& v) { return reinterpret_cast<CInstance*>(v.obj); };
    const auto savedFlags = g_GameOptionFlags;
    const RValue six = RValue::Real(6);
    for (const bool keepsOther : {false, true}) {
        for (const bool isBound : {false, true}) {
            SCOPED_TRACE(std::string(keepsOther ? "keeps other, " : "") + (isBound ? "bound" : "unbound"));
            // Sets or clears this one option and leaves the other flags as they were.
            Code_SetGameOptionFlags(keepsOther ? savedFlags | GAME_OPTION_METHOD_KEEPS_OTHER
                                               : savedFlags & ~GAME_OPTION_METHOD_KEEPS_OTHER);
            SetMember(target.obj, var_Add, MethodValue(Witness, isBound ? bound.obj : nullptr));
            s_seen = {};
            const RValue inPlace = CallMember(target, var_Add, as(caller), {&six});
            const Seen fromSlot = s_seen;
            s_seen = {};
            const RValue copy = MemberGet(target.obj, var_Add);
            // The call takes mutable argument pointers; Witness only reads through them, so the
            // constant is not written to.
            RValue* args[] = {const_cast<RValue*>(&six)};
            RValue viaCopy = RValue::Undefined();
            Function_CallValue(as(target), as(caller), viaCopy, 1, copy, args);
            EXPECT_EQ(fromSlot.self, s_seen.self);
            EXPECT_EQ(fromSlot.other, s_seen.other);
            EXPECT_EQ(fromSlot.count, 1);
            EXPECT_EQ(fromSlot.self, isBound ? as(bound) : as(target));
            // An unbound method gets the caller as other, and so does a bound one when the option
            // is set. A bound method without the option gets the struct it was called on.
            EXPECT_EQ(fromSlot.other, !isBound || keepsOther ? as(caller) : as(target));
            EXPECT_EQ(inPlace.AsReal(), 7);
            EXPECT_EQ(viaCopy.AsReal(), 7);
        }
    }
    // Reached even after a failed check, since the loop uses EXPECT and not ASSERT.
    Code_SetGameOptionFlags(savedFlags);
}

// Each K makes a separate function. With the argument 1 the answers are 11, 21, 31 and 41, so the
// tens digit names the method that ran.
template <int K>
RValue& Numbered(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    result = RValue::Real(10 * K + args[0]->AsReal());
    return result;
}

// A method member found once is found again wherever the struct or its
// chain changed since: a member of its own made or removed, its prototype
// replaced, the member reassigned, a link deeper in the chain changed.
TEST_F(CodeFrame, AMethodMemberFollowsItsStructAndChain)
{
    RValue target, proto, other, grand, caller;
    for (RValue* v : {&target, &proto, &other, &grand, &caller})
        Value_MakeStruct(v);
    // The call's answer names the method: 10 x its number + the argument.
    auto method = [](int k) -> RValue {
        // A table, because a template argument must be a constant while k is known only at run
        // time; k counts from 1.
        static const CompiledScriptFunction kMethods[] = {Numbered<1>, Numbered<2>, Numbered<3>, Numbered<4>};
        return MethodValue(kMethods[k - 1], nullptr);
    };
    // Gives target a member that is not the method, so the lookup has to pass over a map that is
    // not empty.
    SetMember(target.obj, var_x, RValue::Real(0));
    target.obj->varMap->Watch();  // as the slot caches leave the maps they read
    target.obj->protoObject = proto.obj;
    SetMember(proto.obj, var_Add, method(1));
    SetMember(other.obj, var_Add, method(2));
    const RValue one = RValue::Real(1);
    RValue name;
    Value_MakeString(&name, var_Add.name);
    auto remove = [&name](const RValue& from) { CallBuiltin("variable_struct_remove", {from, name}); };
    auto call = [&] { return CallMember(target, var_Add, reinterpret_cast<CInstance*>(caller.obj), {&one}).AsReal(); };
    // The steps build on one another: a row changes the chain that the rows before it left, so
    // their order cannot be changed without working out the answers again.
    const struct {
        const char* change;
        std::function<void()> run;
        double answer;
    } steps[] = {
        {"first call: the prototype's", [] {}, 11},
        {"again", [] {}, 11},
        {"a member of its own", [&] { SetMember(target.obj, var_Add, method(3)); }, 31},
        {"its own removed", [&] { remove(target); }, 11},
        {"the prototype's reassigned", [&] { SetMember(proto.obj, var_Add, method(4)); }, 41},
        {"another prototype", [&] { target.obj->protoObject = other.obj; }, 21},
        {"a deeper link", [&] {
             // With its own Add removed, other passes the lookup on to grand: target, other,
             // grand, and method 1 answers 10 + 1 = 11.
             remove(other);
             other.obj->protoObject = grand.obj;
             SetMember(grand.obj, var_Add, method(1));
         }, 11},
        {"the deeper link replaced", [&] {
             // proto still holds method 4 from the earlier step, so it is given method 3 first;
             // the chain target, other, proto then answers 31.
             SetMember(proto.obj, var_Add, method(3));
             other.obj->protoObject = proto.obj;
         }, 31},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(call(), s.answer) << s.change;
    }
}

TEST_F(CodeFrame, RepeatTruncatesAndSwitchComparesWithTheEpsilon)
{
    const struct {
        double count;
        int32_t runs;
    } repeats[] = {{0, 0}, {-3, 0}, {2.7, 2}, {1, 1}};
    // 2.7 runs twice, not three times, and a negative count not at all.
    for (const auto& r : repeats) {
        int32_t runs = 0;
        for (int32_t i = 0, n = RepeatCount(R(r.count)); i < n; ++i)
            ++runs;
        EXPECT_EQ(runs, r.runs) << r.count;
    }
    const CSwitchTable table({1, 2, 3});
    // Select gives the position of the matching case, not its value, and -1 when no case matches.
    // 1.0000001 is near enough to 1 to match the case at position 0.
    EXPECT_EQ(table.Select(R(1.0000001)), 0);
    EXPECT_EQ(table.Select(R(3)), 2);
    EXPECT_EQ(table.Select(R(9)), -1);
    EXPECT_EQ(table.Select(S("1")), 0);  // the runtime compares a numeric text as its number
    EXPECT_EQ(table.Select(U()), -1);
}

}  // namespace
}  // namespace gametest
