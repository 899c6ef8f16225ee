// Two sync-test sessions over the same room, built twice: every state block
// the second one saves must equal the first one's byte for byte. Raw ids,
// addresses or uninitialised bytes in the state, or state left over from
// the first session, show up as the first differing frame and byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"
#include "RollbackRoom.h"
#include "multiplayer/Rollback_Serialise.h"
#include "multiplayer_lib/Rollback_Session.h"
#include "multiplayer_lib/Rollback_Sync.h"

namespace {

constexpr int32_t kPlayers = 2;
constexpr int32_t kInputSize = 1;

// Nudge and Shove differ in identity and result, so a method bound to one can be told from a
// method bound to the other. The test only stores their indices through SetMethod; it doesn't call
// them.
void Nudge(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(1.0); }
void Shove(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(2.0); }

// The listener of the game: the state block is the frame, the room, the
// instance block, the inputs of the frame and the random state.
struct RoomListener : SessionListener {
    // Session assigns this once both the session and the listener exist, because the lambda refers
    // to both.
    std::function<void()> simulate;
    // Holds one copy per SaveState call, in call order. There can be more calls than the 60 frames
    // played, so the test asks for at least 60 blocks.
    std::vector<std::vector<uint8_t>> saved;
    uint64_t frame = 0;
    uint8_t synced[kPlayers * kInputSize] = {};

    // Builds the block in a growing buffer, keeps one copy in saved and hands out malloc copies,
    // which FreeBlock can release with free. LoadState must read the same fields in the same order
    // and widths.
    bool SaveState(uint8_t** state, int32_t* stateSize, uint8_t** idList, int32_t* idListSize) override
    {
        Buffer_Standard buffer(128, BUFFER_GROW, 1);
        buffer.WriteBytes(&frame, 8, 1);
        const int32_t room = 0;
        buffer.WriteBytes(&room, 4, 1);
        uint8_t* ids = nullptr;
        int32_t idsSize = 0;
        if (!RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr))
            return false;
        buffer.WriteBytes(synced, 1, sizeof(synced));
        RandomState random;
        Random_SaveState(&random);
        // Update draws from the generator, so its state belongs in the block: a replay from
        // another generator state would choose other targets.
        buffer.WriteBytes(&random, 1, sizeof(random));
        saved.emplace_back(buffer.data, buffer.data + buffer.usedSize);
        *state = static_cast<uint8_t*>(malloc(buffer.usedSize));
        memcpy(*state, buffer.data, buffer.usedSize);
        *stateSize = int32_t(buffer.usedSize);
        *idList = static_cast<uint8_t*>(malloc(size_t(idsSize)));
        memcpy(*idList, ids, size_t(idsSize));
        *idListSize = idsSize;
        // The id list was allocated by the MemoryManager and goes back to it; the session gets the
        // malloc copy made above.
        MemoryManager_Free(ids);
        return true;
    }
    bool LoadState(uint8_t* state, int32_t stateSize, uint8_t* idList, int32_t) override
    {
        ByteBuffer in(std::vector<uint8_t>(state, state + stateSize));
        int32_t room;
        // Restoring the counter lets the increment in the simulate lambda carry on from the loaded
        // frame.
        in.buffer.ReadBytes(&frame, 8, 1);
        in.buffer.ReadBytes(&room, 4, 1);
        if (!RollbackState_LoadInstances(&in.buffer, idList))
            return false;
        in.buffer.ReadBytes(synced, 1, sizeof(synced));
        RandomState random;
        // The random state is the last field, so a short read here also reveals a block that ended
        // earlier. On that failure the frame, instances and inputs have already been replaced, and
        // only the generator keeps its old state.
        if (in.buffer.ReadBytes(&random, 1, sizeof(random)) != int32_t(sizeof(random)))
            return false;
        Random_RestoreState(random);
        return true;
    }
    bool PackState(uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool UnpackState(uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DumpState(const char*, uint8_t*, int32_t) override { return false; }
    // Compares nothing; the test body does its own byte comparison on the saved copies.
    bool DiffStates(uint8_t*, int32_t, uint8_t*, int32_t) override { return true; }
    void* AllocBlock(int32_t size) override { return malloc(size_t(size)); }
    void FreeBlock(void* block) override { free(block); }
    // A frame replayed through this hook runs the same lambda as the main loop, so inputs, update
    // and counter take the same path both times.
    bool SimulateFrame() override
    {
        simulate();
        return true;
    }
    bool OnEvent(const RollbackEvent&) override { return true; }
    bool AvatarsReady() override { return true; }
};

struct RollbackDeterminism : RollbackRoomTest {
    void SetUp() override
    {
        RollbackRoomTest::SetUp();
        // Registers a function only when its name isn't found yet. The lookups below then give
        // valid indices whether or not it was added just now.
        if (!Function_Find("qf_rollback_nudge", &m_nudge))
            Function_Add("qf_rollback_nudge", Nudge, 0, false);
        if (!Function_Find("qf_rollback_shove", &m_shove))
            Function_Add("qf_rollback_shove", Shove, 0, false);
        Function_Find("qf_rollback_nudge", &m_nudge);
        Function_Find("qf_rollback_shove", &m_shove);
    }

    // Makes instances at x 0, 10 and 20 with players 0, 1 and 0, so player 0 drives two of them.
    // An array in two slots, a struct, a curve and a bound method are values that live behind
    // pointers.
    void Populate()
    {
        for (int32_t p = 0; p < 3; ++p) {
            CInstance* in = Make(m_managed, 10.0f * p, 50.0f);
            *in->SlotByName("player") = RValue::Int32(p % kPlayers);
            RValue trail;
            Value_MakeArrayOfLength(&trail, 0);
            *in->SlotByName("trail") = trail;
            RValue stats;
            Value_MakeStruct(&stats)->SetRealByName("hits", 0, 7);
            *in->SlotByName("stats") = stats;
            *in->SlotByName("mirror") = trail;  // the same array twice
            // One channel with one point is the least Update needs, since it indexes channels[0]
            // and points[0] unchecked.
            CAnimCurve* curve = AnimCurveManager::Create();
            curve->name = "path";
            auto* channel = new CAnimCurveChannel();
            channel->name = "y";
            auto* point = new CCurvePoint();
            channel->points.push_back(point);
            curve->channels.push_back(channel);
            in->SlotByName("curve")->FromObject(curve);
            SetMethod(in, m_nudge);
        }
    }
    // Binds the function at index to the instance through F_method, whose arguments are the
    // instance and the function index, and stores the result in the act slot.
    void SetMethod(CInstance* in, int32_t index)
    {
        RValue args[2];
        args[0].v64 = 0;
        args[0].flags = 0;
        args[0].FromObject(in);
        args[1] = RValue::Real(index);
        RValue method = RValue::Undefined();
        F_method(method, nullptr, nullptr, 2, args);
        // Takes the instance out of args[0] by changing the kind alone, before the array goes out
        // of scope.
        args[0].kind = VALUE_UNDEFINED;
        *in->SlotByName("act") = method;
    }

    // Each managed instance moves by its player's input bits (0 right, 1
    // left, 2 down, 3 up); bit 4 counts a hit; bit 5 picks the method; a
    // draw from the generator picks the instance it targets.
    void Update(const uint8_t* inputs)
    {
        // The order of this list decides which instance gets which draw and what a target index
        // means, so both sessions must list the instances alike.
        std::vector<CInstance*> managed;
        for (CInstance* in : Live())
            if (in->m_Instflags & INSTANCE_FLAG_MANAGED)
                managed.push_back(in);
        for (CInstance* in : managed) {
            const uint8_t bits = inputs[in->FindSlotByName("player")->v32 * kInputSize];
            // Opposite bits cancel. Input 10 (binary 001010) sets left and up, giving dx -1 and dy
            // -1, so the instance moves by -2 on both axes.
            const float dx = float((bits & 1) - ((bits >> 1) & 1));
            const float dy = float(((bits >> 2) & 1) - ((bits >> 3) & 1));
            in->i_x += 2 * dx;
            in->i_y += 2 * dy;
            ValueArray* trail = in->FindSlotByName("trail")->arr;
            // The trail grows by one a frame up to six entries: length 0 becomes 1, 5 becomes 6,
            // and 6 stays.
            const int32_t n = trail->length < 6 ? trail->length + 1 : 6;
            Array_Resize(trail, n);
            // Shifts from the back so that no entry is overwritten before it is copied; at full
            // length the oldest x drops out.
            for (int32_t i = n - 1; i > 0; --i)
                trail->items[i] = trail->items[i - 1];
            trail->items[0] = RValue::Real(in->i_x);
            ZRObjectBase* stats = in->FindSlotByName("stats")->obj;
            stats->SetRealByName("hits", stats->FindSlotByName("hits")->real + ((bits >> 4) & 1), 7);
            SetMethod(in, (bits & 0x20) ? m_shove : m_nudge);
            // One draw serves both uses: the low 16 bits become luck, and the remainder picks the
            // target. With three instances a draw of 7 targets index 1.
            const uint32_t draw = Random_Next32();
            *in->SlotByName("luck") = RValue::Int32(int32_t(draw & 0xFFFF));
            *in->SlotByName("target") = RValue::Ref(REF_TAG_INSTANCE, managed[draw % managed.size()]->i_id);
            auto* curve = static_cast<CAnimCurve*>(in->FindSlotByName("curve")->obj);
            curve->channels[0]->points[0]->value += dy;
        }
    }

    struct Run {
        std::vector<std::vector<uint8_t>> blocks;
        std::string err;
    };
    Run Session()
    {
        // Seeding comes before anything else, so both sessions start from the same generator
        // state.
        Random_SeedShort(1234);
        Populate();
        // Declared before the session, so it is destroyed after it and the session's listener
        // pointer stays valid throughout.
        RoomListener listener;
        RollbackSession session;
        session.StartSyncTest(&listener, kPlayers, kInputSize, false, false);
        session.SetRandomInput(false);
        for (int32_t p = 1; p <= kPlayers; ++p) {
            int32_t handle;
            session.AddPlayer({p == 1 ? 0 : 1, p}, &handle);
        }
        listener.simulate = [&] {
            int32_t flags;
            session.CollectInputs(listener.synced, sizeof(listener.synced), &flags);
            Update(listener.synced);
            // Advances before FrameDone, so a state saved from there on carries the new number.
            ++listener.frame;
            session.FrameDone();
        };
        testing::internal::CaptureStderr();
        for (int32_t f = 0; f < 60; ++f) {
            session.Poll();
            // Inputs run 3, 10, 17 and so on, wrapping at 64: frame 9 gives 66, which becomes 2.
            // As 7 is odd, no value repeats within the 60 frames.
            const uint8_t local = uint8_t((f * 7 + 3) & 0x3F);
            session.SubmitLocalInput(0, &local, 1);
            listener.simulate();
        }
        return {listener.saved, testing::internal::GetCapturedStderr()};
    }

    int32_t m_nudge = -1;
    int32_t m_shove = -1;
};

TEST_F(RollbackDeterminism, TwoSessionsSaveTheSameBlocks)
{
    const Run first = Session();
    // Builds the room anew in the same process, which is where leftovers of the first session
    // could reach the second.
    ClearRoom();
    BuildRoom();
    const Run second = Session();

    EXPECT_EQ(first.err.find("Checksum for frame"), std::string::npos) << first.err;
    EXPECT_EQ(second.err.find("Checksum for frame"), std::string::npos) << second.err;
    // The streamed text is evaluated only when the check fails, so element 0 exists whenever it is
    // read.
    EXPECT_TRUE(RollbackReports().empty()) << RollbackReports()[0];
    ASSERT_GE(first.blocks.size(), 60u);
    ASSERT_EQ(first.blocks.size(), second.blocks.size());
    for (size_t f = 0; f < first.blocks.size(); ++f) {
        const std::vector<uint8_t>& a = first.blocks[f];
        const std::vector<uint8_t>& b = second.blocks[f];
        EXPECT_EQ(Rollback_Checksum(a.data(), int32_t(a.size())), Rollback_Checksum(b.data(), int32_t(b.size())))
            << "block " << f;
        // Only the common length is scanned. If one block is a prefix of the other, the sizes
        // still differ and the position reported is the end of the shorter.
        const size_t n = std::min(a.size(), b.size());
        size_t at = 0;
        while (at < n && a[at] == b[at])
            ++at;
        if (at < n || a.size() != b.size()) {
            ADD_FAILURE() << "block " << f << " first differs at byte " << at << " (sizes " << a.size() << ", "
                          << b.size() << ")";
            // Later blocks build on this one, so further differences would add only noise.
            break;
        }
    }
    // The game did move: the blocks change from frame to frame.
    EXPECT_NE(first.blocks.front(), first.blocks.back());
}

}  // namespace
