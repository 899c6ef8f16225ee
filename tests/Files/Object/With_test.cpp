// With-blocks: targets, order, self and other.
#include "BytecodeAssembler.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Verify.h"
#include "Files/Code/VM_With.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Filled by the hook set in SetUp. The unnamed namespace keeps it apart from a variable of the
// same name in another test.
std::vector<std::string> s_reports;

// obj_base <- obj_kid, and obj_apart; instances 100000.. in the room, each
// active.
class WithTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        CObject* base = Object_Add("obj_base");
        CObject* kid = Object_Add("obj_kid");
        Object_Add("obj_apart");
        // Objects are numbered in the order they are added, so the tests write 0, 1 and 2 for
        // base, kid and apart. The parent link is set before any instance is made.
        kid->m_parentindex = base->m_index;
        Object_LinkAll();
        // Gives instance 0 of base, 1 of kid, 2 of apart and 3 of base. The expected lists in the
        // tests are these numbers.
        for (int32_t object : {0, 1, 2, 0})
            Make(object);
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr, -1);
        for (CInstance* i : m_all)
            m_room.RemoveInstance(i);
        InstanceMap_FreeAll();
        // A test that stops at a failed ASSERT can leave entries in the changed or pending list,
        // and these would point at instances the next test knows nothing of.
        InstanceArray_Free(&g_ChangedInstances);
        PendingInstances_Clear();
        Object_FreeAll();
        Error_SetHook(m_hook);
    }

    CInstance* Make(int32_t object)
    {
        // m_all is not shortened by the tests, so an id minus 100000 is the instance's place in
        // m_all. The active flag is set before the instance enters the room.
        auto* instance = new CInstance(0, 0, 100000 + int32_t(m_all.size()), object, true);
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        InstanceMap_Add(instance);
        m_room.AddInstance(instance);
        m_all.push_back(instance);
        return instance;
    }

    // The ids the body sees as self (structs as -1), and the count.
    std::vector<int32_t> Run(const RValue& target, CInstance*& self, CInstance*& other, int32_t* count = nullptr,
                             const std::function<void()>& body = {})
    {
        std::vector<int32_t> seen;
        WithRecord w;
        // The order a compiled with-block follows: begin, the body in a do-while loop with
        // With_Next as its condition, then end. A count of 0 or -1 means the body does not run at
        // all.
        const int32_t n = With_Begin(&w, &self, &other, &target);
        if (count)
            *count = n;
        if (n > 0) {
            do {
                seen.push_back(self && self->objectKind == OBJECT_KIND_INSTANCE ? self->i_id - 100000 : -1);
                // Inside the body other is the self from before the block, which the record holds.
                EXPECT_EQ(other, w.savedSelf);
                if (body)
                    body();
            } while (With_Next(&w, &self));
        }
        // Called even when nothing ran, since the callers check that self and other are back
        // afterwards.
        With_End(&w, &self, &other);
        return seen;
    }
    // Runs with m_all[0] as self and m_all[1] as other, in local copies, and checks that both come
    // back unchanged after the block.
    std::vector<int32_t> Run(const RValue& target, int32_t* count = nullptr, const std::function<void()>& body = {})
    {
        CInstance* self = m_all[0];
        CInstance* other = m_all[1];
        auto seen = Run(target, self, other, count, body);
        EXPECT_EQ(self, m_all[0]);
        EXPECT_EQ(other, m_all[1]);
        return seen;
    }

    CRoom m_room;
    std::vector<CInstance*> m_all;
    ErrorHook m_hook = nullptr;
};

using V = std::vector<int32_t>;

// The body runs four times but makes one instance, on its first run. The targets are collected
// when the block begins, so the new one is not visited and the count stays 4.
TEST_F(WithTest, AllRunsLastFirstAndSkipsInstancesMadeInTheBody)
{
    int32_t count = 0;
    bool made = false;
    EXPECT_EQ(Run(RValue::Real(-3), &count,
                  [&] {
                      if (!made)
                          Make(0);
                      made = true;
                  }),
              (V{3, 2, 1, 0}));
    EXPECT_EQ(count, 4);
    m_all[2]->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    // Instance 4, made in the body above, is an ordinary member by now, while the deactivated 2
    // drops out.
    EXPECT_EQ(Run(RValue::Real(-3)), (V{4, 3, 1, 0}));
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Run(RValue::Real(-3), &count), V{});
    // Without a current room the block answers -1, not 0.
    EXPECT_EQ(count, -1);
}

TEST_F(WithTest, TargetsThatRunNothingRestoreSelfAndOther)
{
    // Two answers mean that nothing runs. -1 comes back for undefined and for -4, -5, -7 and -9; 0
    // comes back for -8 and for numbers that match no special target, object or instance, such as
    // 77 or 100099.
    const struct {
        RValue target;
        int32_t count;
    } rows[] = {
        {RValue::Real(-4), -1}, {RValue::Real(-9), -1}, {RValue::Real(-5), -1}, {RValue::Real(-7), -1},
        {RValue::Undefined(), -1}, {RValue::Real(-8), 0},  {RValue::Real(-20), 0}, {RValue::Real(77), 0},
        {RValue::Real(100099), 0},
    };
    for (const auto& row : rows) {
        int32_t count = 99;
        EXPECT_EQ(Run(row.target, &count), V{});
        EXPECT_EQ(count, row.count) << row.target.real;
    }
    // The id still belongs to an existing instance, but a deactivated one is not visited.
    m_all[3]->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Run(RValue::Real(100003)), V{});
    // None of the targets in this test counts as an error.
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(WithTest, SelfOtherIdsAndObjects)
{
    CInstance* self = m_all[0];
    CInstance* other = m_all[1];
    EXPECT_EQ(Run(RValue::Real(-1), self, other), V{0});
    // Over other the two swap for the body.
    WithRecord w;
    // The block is driven by hand so that self and other can be looked at while it is open. The
    // vector is a temporary gone at the end of this statement, so the target can be read during
    // With_Begin but not later.
    ASSERT_EQ(With_Begin(&w, &self, &other, std::vector<RValue>{RValue::Real(-2)}.data()), 1);
    EXPECT_EQ(self, m_all[1]);
    EXPECT_EQ(other, m_all[0]);
    // With a single target the first With_Next ends the loop; With_End then undoes the swap.
    EXPECT_FALSE(With_Next(&w, &self));
    With_End(&w, &self, &other);
    EXPECT_EQ(self, m_all[0]);
    EXPECT_EQ(other, m_all[1]);

    EXPECT_EQ(Run(RValue::Real(100002)), V{2});
    // An id held as a 64-bit integer names the same instance as one held as a real.
    EXPECT_EQ(Run(RValue::Int64(100002)), V{2});
    RValue literal;
    Struct_New(&literal);
    EXPECT_EQ(Run(literal), V{-1});
}

TEST_F(WithTest, AnObjectListsChangedAndPendingInstancesOnceEach)
{
    // Naming the parent takes in the kid's instances: 0, 1 and 3 are collected and then run in
    // reverse.
    EXPECT_EQ(Run(RValue::Real(0)), (V{3, 1, 0}));  // base and its kid, last collected first
    EXPECT_EQ(Run(RValue::Real(1)), V{1});
    // Switched to the kid this step, and also still listed under base.
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[0]);
    // Only pObject is switched, so obj_apart's list still holds the instance, and the block must
    // find it through the changed list.
    m_all[2]->pObject = Object_Lookup(1);
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[2]);
    // Not added to the room, so the pending list is the one way for a block to reach it. It is a
    // kid and shows up as 50 in the lists.
    CInstance* pending = new CInstance(0, 0, 100050, 1, false);
    pending->m_Instflags |= INSTANCE_FLAG_ACTIVE;
    InstanceMap_Add(pending);
    PendingInstances_Add(pending);
    // Instance 1 is in the room and also pending, and must still run once.
    PendingInstances_Add(m_all[1]);
    // Read from the back, this is the order of collection: 3 from the object's list, then the
    // changed 0 and 2, then the pending 50 and 1. An instance that is also changed or pending
    // takes its later place.
    EXPECT_EQ(Run(RValue::Real(0)), (V{1, 50, 2, 0, 3}));
    EXPECT_EQ(Run(RValue::Real(1)), (V{1, 50, 2}));  // 0 is still filed under base
    // Instance 2 gets its own object back before TearDown takes it out of the room.
    m_all[2]->pObject = Object_Lookup(2);
    PendingInstances_Clear();
    InstanceArray_Clear(&g_ChangedInstances);
}

TEST_F(WithTest, InvalidReferenceNeverRunsTheBody)
{
    RValue array;
    Value_MakeArray(&array);
    int32_t count = 99;
    EXPECT_EQ(Run(array, &count), V{});
    EXPECT_EQ(count, 0);
    // An array is an error and not just an empty target: it answers 0 and reports once.
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "invalid with reference");
    {
        // A null pointer is refused as well; the scope keeps the error away from the hook while
        // both checks run.
        ErrorSuppressScope quiet;
        EXPECT_EQ(Run(RValue::Ptr(nullptr), &count), V{});
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(Run(RValue::Null()), V{});
}

// ---- The bytecode's pushenv and popenv over the same instances ----

using Asm = BytecodeAssembler;

// What one call from a bytecode body saw. Pointers are kept and not ids, because self may be a
// struct.
struct Visit {
    CInstance* self;
    CInstance* other;
};
std::vector<Visit> s_visits;
bool s_throwInBody = false;

// Called by the body once for each target. The visit is stored before the throw, so with
// s_throwInBody set the second visit is still recorded and the third does not happen.
void RecordVisit(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    s_visits.push_back({self, other});
    result = RValue::Real(0);
    if (s_throwInBody && s_visits.size() == 2)
        throw ZRQFLException(RValue::Real(1));
}

// Leaves a new struct as its result, which gives a block a struct as its target.
void MakeStruct(RValue& result, CInstance*, CInstance*, int, RValue*) { Struct_New(&result); }

class WithBytecodeTest : public WithTest {
protected:
    void SetUp() override
    {
        WithTest::SetUp();
        // Builtins stay registered from one test to the next, so they are added once and looked up
        // by name in each SetUp.
        if (Code_FunctionFindBuiltin("with_visit") < 0) {
            Function_Add("with_visit", RecordVisit, 0, false);
            Function_Add("with_struct", MakeStruct, 0, false);
            Function_Add("with_undefined", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Undefined(); },
                         0, false);
        }
        m_visit = Code_FunctionFindBuiltin("with_visit");
        m_struct = Code_FunctionFindBuiltin("with_struct");
        m_undefined = Code_FunctionFindBuiltin("with_undefined");
        // Makes pushenv collect its targets through With_CollectForBytecode. The collector set
        // before is put back in TearDown.
        m_collector = VM_SetWithCollector(With_CollectForBytecode);
        s_visits.clear();
        s_throwInBody = false;
        // Suppression is switched off so that errors reach the hook.
        Error_SetSuppressed(false);
    }
    void TearDown() override
    {
        VM_SetWithCollector(m_collector);
        WithTest::TearDown();
    }

    // with (target) { visit() } after the pushes of head, which leave the target.
    Asm Block(Asm head, bool endForm = false)
    {
        // pushenv jumps to end when there is nothing to run, and popenv jumps back to body while
        // targets remain. The call leaves its result on the stack, so Popz drops it; otherwise the
        // frame would not be on top when popenv is reached.
        head.Branch("pushenv", "end").Label("body").Call(m_visit, 0).Popz(Asm::V);
        // The end form closes the block after the first visit and branches to out, past the popenv
        // that would fetch the next target.
        if (endForm)
            head.Word(0xBBF00000u).Branch("b", "out");
        head.Label("end").Branch("popenv", "body").Label("out");
        return head;
    }
    // Runs with self m_all[0] and other m_all[1]; the ids seen (structs -1).
    std::vector<int32_t> Exec(const Asm& a, bool structForm = false)
    {
        std::vector<uint32_t> words = a.Finish();
        // The struct form differs by the bit 0x800000 in words whose top byte is 0xBA. It is set
        // in the finished words, after the branches have been resolved.
        if (structForm)
            for (uint32_t& w : words)
                if ((w >> 24) == 0xBA)
                    w |= 0x800000u;
        const int32_t start = 0;
        VMVerifyContext context;
        // The block has one entry, at offset 0. Sizes here are in bytes, four to a word.
        context.starts = &start;
        context.startCount = 1;
        VMVerifyFault fault;
        EXPECT_TRUE(VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault)) << fault.reason;
        CCode code(-1, 0);
        code.name = "with_code";
        code.bytecode = new VMBuffer();
        code.bytecode->size = int32_t(4 * words.size());
        // The buffer points at the words of the local vector, which must therefore stay alive and
        // unchanged until the code has run.
        code.bytecode->code = words.data();
        s_visits.clear();
        RValue result;
        // A throw out of the code is caught here so that the visits made before it, and the lists
        // it left open, can still be checked.
        try {
            VM_ExecCode(&code, m_all[0], m_all[1], &result, nullptr, 0, nullptr);
        } catch (const ZRQFLException&) {
        }
        std::vector<int32_t> seen;
        for (const Visit& v : s_visits) {
            seen.push_back(v.self && v.self->objectKind == OBJECT_KIND_INSTANCE ? v.self->i_id - 100000 : -1);
            EXPECT_EQ(v.other, m_all[0]) << "other is the previous self";
        }
        // However the code ended, by running out, by leaving early or by a throw, no list of
        // targets may stay open.
        EXPECT_EQ(VM_OpenWithLists(), 0);
        return seen;
    }
    // PushE takes a 16-bit number, enough for special targets and object indices. An instance id
    // such as 100002 is beyond its limit of 32767 and has to go through PushI.
    std::vector<int32_t> Target(int16_t target) { return Exec(Block(Asm().PushE(target))); }

    int32_t m_visit = -1;
    int32_t m_struct = -1;
    int32_t m_undefined = -1;
    VMWithCollector m_collector = nullptr;
};

// The order depends on how many targets there are: three or four run last first, two run as
// collected. The tests compare with Run for the larger counts alone.
TEST_F(WithBytecodeTest, OrderMatchesCompiledBlocks)
{
    EXPECT_EQ(Target(-3), (V{3, 2, 1, 0}));  // list form: last first
    EXPECT_EQ(Target(-3), Run(RValue::Real(-3)));
    EXPECT_EQ(Target(0), Run(RValue::Real(0)));  // three: C, B, A
    // Leaves base with two active instances, 0 of its own and 1 of the kid, which is the case
    // where the two kinds of block differ.
    m_all[3]->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Target(0), (V{0, 1}));  // two: in collection order (compiled blocks go last first)
    EXPECT_EQ(Target(1), V{1});
    // Ids: present once, deactivated never.
    EXPECT_EQ(Exec(Block(Asm().PushI(100002))), V{2});
    EXPECT_EQ(Exec(Block(Asm().PushI(100003))), V{});
    // Self once (other is the previous self); nothing for -4, -8 and unknown indices.
    EXPECT_EQ(Target(-1), V{0});
    // -6 acts like -1 here and visits self once.
    EXPECT_EQ(Target(-6), V{0});
    for (int16_t none : {-4, -8, -20, 77})
        EXPECT_EQ(Target(none), V{}) << none;
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(WithBytecodeTest, ValueTargetsStructsAndErrors)
{
    // -9 with a value beneath: a number names an id, undefined nothing.
    EXPECT_EQ(Exec(Block(Asm().PushD(100002).Conv(Asm::D, Asm::V).PushE(-9))), V{2});
    // The value under the -9 is what gets looked up; undefined gives no visit and no error.
    EXPECT_EQ(Exec(Block(Asm().Call(m_undefined, 0).PushE(-9))), V{});
    // An object value through -9 and through the struct form.
    EXPECT_EQ(Exec(Block(Asm().Call(m_struct, 0).PushE(-9))), V{-1});
    EXPECT_EQ(Exec(Block(Asm().Call(m_struct, 0)), true), V{-1});
    // A computed -9 takes no value and names nothing.
    EXPECT_EQ(Exec(Block(Asm().PushD(-9).Conv(Asm::D, Asm::I))), V{});
    // Errors end the code.
    s_reports.clear();
    Error_SetSuppressed(false);
    // Puts in a hook that stores the text and then throws, so the code stops at its first error
    // and Exec catches the exception. The fixture's hook only stores, and the code would go on.
    // That hook is back in place before the text is returned.
    auto firstReport = [&](const Asm& a, bool structForm) {
        s_reports.clear();
        ErrorHook old = Error_SetHook([](const char* text) {
            s_reports.emplace_back(text);
            throw ZRQFLException(RValue::Undefined());
        });
        Exec(a, structForm);
        Error_SetHook(old);
        return s_reports.empty() ? std::string() : s_reports.front();
    };
    EXPECT_EQ(firstReport(Block(Asm().PushD(1).Conv(Asm::D, Asm::V)), true), "FOo");
    // In compiled blocks -5 and -7 quietly run nothing, as the test of such targets above shows;
    // in bytecode they are errors.
    EXPECT_EQ(firstReport(Block(Asm().PushE(-5)), false), "Cannot use global in with statement");
    EXPECT_EQ(firstReport(Block(Asm().PushE(-7)), false), "Cannot use local in with statement");
}

TEST_F(WithBytecodeTest, EarlyExitsAndUnwindingFreeTheList)
{
    // The end form inside a four-instance block: one visit, self and other back.
    EXPECT_EQ(Exec(Block(Asm().PushE(-3), true)), V{3});
    // A throw out of the body ends the invocation: its list goes with it.
    s_throwInBody = true;
    // The throw comes on the second visit with 1 and 0 still waiting in the list, so the list has
    // to be freed while the exception passes through.
    EXPECT_EQ(Exec(Block(Asm().PushE(-3))), (V{3, 2}));
    EXPECT_EQ(VM_OpenWithLists(), 0);
}

// Works on the verifier alone and runs no code, so it needs no room or instances. The frame that
// pushenv puts on the stack can be taken off by popenv but by no ordinary pop.
TEST(WithBytecodeVerify, FramesAreOpaque)
{
    struct Case {
        std::vector<uint32_t> words;
        // Null marks code that must be accepted.
        const char* reason;
    };
    // The refused blocks are, in turn: a body that pops the frame, a body that leaves a value on
    // top of it so the two ways to popenv differ in depth, a popenv with no frame, a -9 without
    // the value it needs beneath, and a pushenv that is not closed.
    const Case cases[] = {
        {Asm().PushE(-1).Branch("pushenv", "e").Label("b").Label("e").Branch("popenv", "b").Finish(), nullptr},
        {Asm().PushE(-1).Branch("pushenv", "e").Label("b").Popz(Asm::V).Label("e").Branch("popenv", "b").Finish(),
         "type mismatch: .v popped where with-frame was pushed"},
        {Asm().PushE(-1).Branch("pushenv", "e").Label("b").PushD(1).Label("e").Branch("popenv", "b").Finish(),
         "paths meet with different stacks (1 and 2 entries)"},
        {Asm().Branch("popenv", "x").Label("x").Finish(), "popenv without a with-frame on top"},
        {Asm().PushE(-9).Branch("pushenv", "e").Label("b").Label("e").Branch("popenv", "b").Finish(),
         "stack underflow (.v wanted)"},
        {Asm().PushE(-1).Branch("pushenv", "e").Label("e").Finish(), "code ends with with-frame on top of the stack"},
    };
    for (const Case& c : cases) {
        const int32_t start = 0;
        VMVerifyContext context;
        context.starts = &start;
        context.startCount = 1;
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(c.words.data(), int32_t(4 * c.words.size()), context, &fault);
        if (!c.reason) {
            EXPECT_TRUE(ok) << fault.reason;
        } else {
            // Compares the text and not the pointers, so the reason must match word for word.
            EXPECT_STREQ(fault.reason, c.reason);
        }
    }
}

}  // namespace
