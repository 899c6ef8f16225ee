// The listing of where two saved states differ: the header lines, float
// fields (NaN always differs), variables paired in storage order, shared
// structs compared once, and blocks that cannot be read whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Code/Code_Variable.h"
#include "RollbackRoom.h"
#include "multiplayer/Rollback_Diff.h"
#include "multiplayer/Rollback_Serialise.h"
#include "Platform/MemoryManager.h"

namespace {

// Each test changes a live instance between two calls of Block, then checks the text that Diff
// collects from the console. Blocks are copies, so a later change to the room leaves an earlier
// one alone.
struct RollbackDiffTest : RollbackRoomTest {
    // A state block of the room as the listener writes it: frame, room, the
    // instance block, two input bytes and a random state of zeros.
    std::vector<uint8_t> Block(uint64_t frame = 5)
    {
        Buffer_Standard buffer(128, BUFFER_GROW, 1);
        buffer.WriteBytes(&frame, 8, 1);
        const int32_t room = 0;
        buffer.WriteBytes(&room, 4, 1);
        uint8_t* ids = nullptr;
        int32_t idsSize = 0;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
        // Compare is given only the blocks, so the id list is released at once.
        MemoryManager_Free(ids);
        const uint8_t tail[2 + 72] = {};
        buffer.WriteBytes(tail, 1, sizeof tail);
        return UsedBytes(buffer);
    }
    std::string Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Clearing first leaves only this comparison's lines in the returned text, which the exact
        // matches below depend on.
        RollbackConsole().clear();
        RollbackDiff diff;
        diff.Compare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        return RollbackConsole();
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(RollbackDiffTest, IdenticalBlocksPrintOnlyTheFrame)
{
    CInstance* in = Make(m_managed, 10, 20);
    *in->SlotByName("score") = RValue::Real(3);
    const std::vector<uint8_t> block = Block();
    // With no differing byte the printed position is the block's size, meaning the scan reached
    // the end.
    EXPECT_EQ(Diff(block, block), "============= Diff =============\n"
                                  "Diff at byte position " + std::to_string(block.size()) + "\n"
                                  "=========== End Diff ===========\n");
}

TEST_F(RollbackDiffTest, OneChangedPositionGivesItsLine)
{
    CInstance* in = Make(m_managed, 10, 20);
    in->i_bbox[0] = in->i_bbox[2] = 10;
    const std::vector<uint8_t> orig = Block();
    in->i_x = 12;
    // The frame number leads the block, and 5 and 6 differ in its lowest byte, so the first
    // difference is at byte 0 although i_x differs as well.
    std::vector<uint8_t> rollback = Block(6);
    EXPECT_EQ(Diff(orig, rollback), "============= Diff =============\n"
                                    "Diff at byte position 0\n"
                                    "Diff in current frame: base: 5 rollback: 6\n"
                                    "Instance 0 (obj_player) diff in i_x: 10.000000 12.000000\n"
                                    "=========== End Diff ===========\n");
    // With equal frame numbers the first differing byte moves on to i_x.
    rollback = Block(5);
    const std::string same = Diff(orig, rollback);
    // i_x starts at 76 (header, count, 60 bytes of fields); 10 and 12 differ
    // in the float's third byte.
    EXPECT_NE(same.find("Diff at byte position 78\n"), std::string::npos) << same;
}

TEST_F(RollbackDiffTest, ANaNInBothStatesIsADifference)
{
    CInstance* in = Make(m_managed, 10, 20);
    in->i_imageangle = std::nanf("");
    *in->SlotByName("speed") = RValue::Real(std::nan(""));
    // The same block is passed for both sides, so the bytes match. The lines expected below can
    // come only from comparing values, where NaN is unequal to itself.
    const std::vector<uint8_t> block = Block();
    const std::string text = Diff(block, block);
    EXPECT_NE(text.find("Instance 0 (obj_player) diff in i_imageangle: nan nan\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Instance 0 (obj_player) diff in varMap.speed: nan nan\n"), std::string::npos) << text;
}

TEST_F(RollbackDiffTest, VariablesArePairedInStorageOrder)
{
    CInstance* in = Make(m_managed, 10, 20);
    *in->SlotByName("alpha") = RValue::Real(1);
    *in->SlotByName("beta") = RValue::Real(2);
    const std::vector<uint8_t> orig = Block();
    // Beta is unset and gamma takes the same value 2, so the pair differs in its variable ids and
    // not in its numbers.
    in->SlotByName("beta")->MakeUnset();
    *in->SlotByName("gamma") = RValue::Real(2);
    const std::string text = Diff(orig, Block());
    EXPECT_NE(text.find("Instance 0 (obj_player) diff in variable ids varMap."), std::string::npos) << text;
    // One more variable on one side: the walk ends with the count line.
    *in->SlotByName("delta") = RValue::Real(4);
    // The 0 shows that the original side had run out of variables first. The match stops before
    // the other side's count, which the test leaves open.
    EXPECT_NE(Diff(orig, Block()).find("Diff in number of hashmap elements [0]: orig iter state: 0 rollback iter state: "),
              std::string::npos);
}

TEST_F(RollbackDiffTest, AStructReachedTwiceIsComparedOnce)
{
    CInstance* in = Make(m_managed, 10, 20);
    RValue shared = RValue::Undefined();
    // Both slots refer to this one struct, so the later write through s shows under first and
    // second alike.
    ZRObjectBase* s = Value_MakeStruct(&shared);
    s->SetRealByName("hp", 5, 7);
    *in->SlotByName("first") = shared;
    *in->SlotByName("second") = shared;
    const std::vector<uint8_t> orig = Block();
    s->SetRealByName("hp", 6, 7);
    const std::string text = Diff(orig, Block());
    // Comparing the struct once per slot would give two such lines. The match starts at .varMap,
    // so it doesn't depend on which path reached the struct.
    EXPECT_EQ(Count(text, ".varMap.hp: 5.000000 6.000000\n"), 1u) << text;
}

TEST_F(RollbackDiffTest, ACutBlockIsComparedAsFarAsItWasRead)
{
    CInstance* in = Make(m_managed, 10, 20);
    *in->SlotByName("name") = RValue::Real(1);
    const std::vector<uint8_t> orig = Block();
    // Cut inside the variable's value, after the fixed fields.
    const size_t kept = orig.size() - 2 - 72 - 3;
    in->i_y = 30;
    // Only a float changed, so this block is as long as the original and the cut length worked out
    // above fits it too.
    const std::vector<uint8_t> moved = Block();
    const std::vector<uint8_t> cut(moved.begin(), moved.begin() + ptrdiff_t(kept));
    const std::string text = Diff(orig, cut);
    EXPECT_NE(text.find("Diff in state len: base: " + std::to_string(orig.size()) + " rollback: " +
                        std::to_string(kept) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Couldn't deserialize rollback instances\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Couldn't deserialize orig instances"), std::string::npos);
    // The fixed fields come before the variables, so i_y was read before the data ran out and its
    // change is still listed.
    EXPECT_NE(text.find("Instance 0 (obj_player) diff in i_y: 20.000000 30.000000\n"), std::string::npos)
        << "the part read is compared: " << text;
    // The closing line proves that the failed read didn't end the listing early.
    EXPECT_NE(text.find("=========== End Diff ===========\n"), std::string::npos);
}

}  // namespace
