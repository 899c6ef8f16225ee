// The rollback store's checksum and one player's input encoding, each
// against the plain loop it must stay close to.
//
// Checksum: a 64 KiB state block (about the size of a small room's saved
// state); the reference is Fletcher-32 over 16-bit words with the same
// 360-word folding, without the odd-byte and sign handling.
// Input: the default twelve-key definition plus two axes and the window
// mouse (6 bytes); encoding reads the live input state, decoding builds the
// member struct. The references pack and unpack the same fields from a
// plain array of values.
// State: 200 managed instances with 20 variables each (reals, an int32, a
// string, a small array and a struct), written as an instance block and
// loaded back in place, against a memcpy of the block's bytes.
// Frame: one runner frame of a two-player sync test over the same 200
// instances through the rollback frame hook, with the runner's phases (the
// game's own update among them) left out; against its parts timed apart:
// the listener's SaveState (twice a frame: the frame and its re-simulation),
// its LoadState (the restore) and one re-simulation step without the update
// (the session's inputs and the input history). The hook's own work is the
// difference: random swaps, encoding, the backend's checksums and copies.
#include "PooledMain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Input/Input_State.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Array.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "multiplayer/Rollback_Context.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Serialise.h"
#include "multiplayer_lib/Rollback_Sync.h"

namespace {

std::vector<uint8_t> Block()
{
    std::vector<uint8_t> block(64 * 1024);
    uint32_t x = 1;
    for (uint8_t& b : block) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return block;
}

void BM_RollbackChecksum(benchmark::State& state)
{
    const std::vector<uint8_t> block = Block();
    for (auto _ : state)
        benchmark::DoNotOptimize(Rollback_Checksum(block.data(), int32_t(block.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_RollbackChecksum);

void BM_PlainFletcher32(benchmark::State& state)
{
    const std::vector<uint8_t> block = Block();
    for (auto _ : state) {
        uint32_t s1 = 0xFFFF, s2 = 0xFFFF;
        size_t words = block.size() / 2;
        const uint8_t* p = block.data();
        while (words) {
            size_t run = words < 360 ? words : 360;
            words -= run;
            for (size_t i = 0; i < run; ++i, p += 2) {
                s1 += uint32_t(p[0] | (p[1] << 8));
                s2 += s1;
            }
            s1 = (s1 & 0xFFFF) + (s1 >> 16);
            s2 = (s2 & 0xFFFF) + (s2 >> 16);
        }
        benchmark::DoNotOptimize((s2 << 16) | s1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_PlainFletcher32);

void Define()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RValue def;
    ZRObjectBase* o = Value_MakeStruct(&def);
    const char* keys[] = {"w", "a", "s", "d", "z", "x", "c", "space", "up", "left", "down", "right"};
    const int codes[] = {87, 65, 83, 68, 90, 88, 67, 32, 38, 37, 40, 39};
    for (int i = 0; i < 12; ++i)
        o->SetRealByName(keys[i], codes[i], 7);
    o->SetRealByName("lx", 32785, 7);
    o->SetRealByName("ly", 32786, 7);
    o->SetRealByName("mx", 40962, 7);
    o->SetRealByName("my", 40963, 7);
    RollbackInput_Define(&def);
    def.FreeValue();
    RollbackInput_Resize(1);
    g_IOInput.keyDown[65] = 1;
    g_IOInput.keyDown[32] = 1;
    g_IOInput.mouseX = 321;
    g_IOInput.mouseY = 123;
}

void BM_RollbackEncode(benchmark::State& state)
{
    Define();
    for (auto _ : state) {
        RollbackInput_EncodeLocal();
        benchmark::DoNotOptimize(RollbackInput_LocalInput()[0]);
    }
}
BENCHMARK(BM_RollbackEncode);

void BM_RollbackDecode(benchmark::State& state)
{
    Define();
    RollbackInput_EncodeLocal();
    memcpy(RollbackInput_SyncedCurrent(), RollbackInput_LocalInput(), size_t(RollbackInput_Size()));
    RollbackInput_AdvanceHistory();
    for (auto _ : state) {
        RValue out;
        RollbackInput_GetInputStruct(&out, 0, false);
        benchmark::DoNotOptimize(out.obj);
        out.FreeValue();
    }
}
BENCHMARK(BM_RollbackDecode);

// The same sixteen fields with their widths from a value array, packed MSB
// first into bits, then unpacked into a struct with the same member names.
const int kWidths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 14, 14};

void BM_PlainPack(benchmark::State& state)
{
    uint32_t values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 250, 250, 321, 123};
    uint8_t out[8];
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        memset(out, 0, sizeof out);
        int p = 0;
        for (int f = 0; f < 16; ++f)
            for (int i = 0; i < kWidths[f]; ++i, ++p)
                if ((values[f] >> (kWidths[f] - 1 - i)) & 1)
                    out[p / 8] |= uint8_t(1 << (p % 8));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PlainPack);

void BM_PlainUnpack(benchmark::State& state)
{
    // The decoder's members: a button gives name, name_pressed and name_released.
    const char* names[16][3] = {
        {"space", "space_pressed", "space_released"}, {"left", "left_pressed", "left_released"},
        {"up", "up_pressed", "up_released"},          {"right", "right_pressed", "right_released"},
        {"down", "down_pressed", "down_released"},    {"a", "a_pressed", "a_released"},
        {"c", "c_pressed", "c_released"},             {"d", "d_pressed", "d_released"},
        {"s", "s_pressed", "s_released"},             {"w", "w_pressed", "w_released"},
        {"x", "x_pressed", "x_released"},             {"z", "z_pressed", "z_released"},
        {"lx", nullptr, nullptr},                     {"ly", nullptr, nullptr},
        {"mx", nullptr, nullptr},                     {"my", nullptr, nullptr}};
    uint8_t in[8] = {0x21, 0x00, 0x7D, 0x3E, 0x05, 0x04, 0x1E, 0x00};
    uint8_t prev[8] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        RValue out;
        ZRObjectBase* o = Value_MakeStruct(&out);
        int p = 0;
        for (int f = 0; f < 16; ++f) {
            if (kWidths[f] == 1) {
                const bool c = (in[p / 8] >> (p % 8)) & 1, q = (prev[p / 8] >> (p % 8)) & 1;
                o->SetRealByName(names[f][0], c, 7);
                o->SetRealByName(names[f][1], c && !q, 7);
                o->SetRealByName(names[f][2], q && !c, 7);
                ++p;
                continue;
            }
            uint32_t v = 0;
            for (int i = 0; i < kWidths[f]; ++i, ++p)
                v = (v << 1) | ((in[p / 8] >> (p % 8)) & 1);
            o->SetRealByName(names[f][0], f < 14 ? float(v) / 500.0f * 2.0f - 1.0f : float(v), 7);
        }
        benchmark::DoNotOptimize(out.obj);
        out.FreeValue();
    }
}
BENCHMARK(BM_PlainUnpack);

CRoom* StateRoom()
{
    static CRoom* room = nullptr;
    if (room)
        return room;
    // The collector runs (single-threaded) so the loads' objects are reclaimed
    // between timed runs, as in a game; the instances are its roots.
    Thread_SetMain();
    GC_SetActive(true);
    g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
    GC_CreateRootContainer();
    room = new CRoom();
    CObject* object = Object_Add("obj_bench_managed");
    object->m_flags |= OBJECT_MANAGED;
    g_InternalObjectIndex = Object_Add("__ZRInternalObject__")->m_index;
    CLayer* layer = Layer_Take();
    layer->id = 1;
    layer->depth = 0;
    layer->SetOwnedName("Instances");
    room->InsertLayer(layer);
    Room_SetCurrent(room, 0);
    char name[16];
    for (int i = 0; i < 200; ++i) {
        CInstance* in = room->CreateInstance(object->m_index, float(i), float(2 * i));
        for (int v = 0; v < 16; ++v) {
            snprintf(name, sizeof name, "v%d", v);
            in->SetRealByName(name, i * 0.5 + v, 7);
        }
        *in->SlotByName("count") = RValue::Int32(i);
        in->SetStringByName("tag", "player", 7);
        RValue list;
        Value_MakeRealArray(&list, 3, std::vector<double>{1, 2, 3}.data());
        *in->SlotByName("list") = list;
        RValue stats;
        Value_MakeStruct(&stats)->SetRealByName("hp", 100, 7);
        *in->SlotByName("stats") = stats;
    }
    return room;
}

std::vector<uint8_t> StateBlock(std::vector<uint8_t>* ids)
{
    StateRoom();
    Buffer_Standard buffer(1024, BUFFER_GROW, 1);
    uint8_t* list = nullptr;
    int32_t listSize = 0;
    RollbackState_WriteInstances(&buffer, &list, &listSize, nullptr);
    if (ids)
        ids->assign(list, list + listSize);
    MemoryManager_Free(list);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
}

void BM_RollbackWriteInstances(benchmark::State& state)
{
    const size_t bytes = StateBlock(nullptr).size();
    Buffer_Standard buffer(int32_t(bytes), BUFFER_GROW, 1);
    for (auto _ : state) {
        buffer.position = 0;
        buffer.usedSize = 0;
        RollbackState_WriteInstances(&buffer, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_RollbackWriteInstances);

void BM_RollbackLoadInstances(benchmark::State& state)
{
    std::vector<uint8_t> ids;
    std::vector<uint8_t> block = StateBlock(&ids);
    Buffer_Standard buffer(0, BUFFER_FIXED, 1);
    buffer.ConstructWrap(block.data(), int32_t(block.size()), BUFFER_FIXED, 1, false);
    int64_t loads = 0;
    for (auto _ : state) {
        buffer.position = 0;
        RollbackState_LoadInstances(&buffer, ids.data());
        benchmark::DoNotOptimize(buffer.position);
        if (++loads % 16 == 0) {
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_RollbackLoadInstances);

void BM_StateMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> block = StateBlock(nullptr);
    std::vector<uint8_t> copy(block.size());
    for (auto _ : state) {
        memcpy(copy.data(), block.data(), block.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_StateMemcpy);

// ---- The sync-test frame and its parts ----

void NoPhase() {}
bool NoRoomChange() { return false; }
void NoHook(void (*)(void*)) {}
void* NoContext() { return nullptr; }

// A running two-player sync test over the state room, the runner's phases
// stubbed out; a few frames in, so the store holds frames to restore.
void StartSyncTest()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    StateRoom();
    static const RollbackRunnerHooks hooks = {NoHook,  NoContext, NoPhase,      NoPhase, NoPhase,
                                              NoPhase, NoPhase,   NoRoomChange, nullptr, nullptr};
    Rollback_SetRunnerHooks(&hooks);
    RollbackInput_EnsureDefinition();
    RollbackContext& c = g_RollbackContext;
    c.sessionType = ROLLBACK_SESSION_SYNCTEST;
    c.numPlayers = 2;
    c.localPlayer = 0;
    c.created = true;
    g_RollbackSession = new RollbackSession();
    g_RollbackSession->StartSyncTest(Rollback_GetListener(), 2, RollbackInput_Size(), false, false);
    g_RollbackSession->SetRandomInput(false);
    for (int32_t i = 0; i < 2; ++i) {
        int32_t handle = 0;
        g_RollbackSession->AddPlayer({i == 0 ? 0 : 1, i + 1}, &handle);
    }
    for (int i = 0; i < 4; ++i)
        Rollback_FrameHook(nullptr);
}

void CollectEvery(benchmark::State& state, int64_t* count)
{
    if (++*count % 16 == 0) {
        state.PauseTiming();
        GC_CollectFull();
        state.ResumeTiming();
    }
}

void BM_RollbackSyncTestFrame(benchmark::State& state)
{
    StartSyncTest();
    int64_t frames = 0;
    for (auto _ : state) {
        Rollback_FrameHook(nullptr);
        CollectEvery(state, &frames);
    }
}
BENCHMARK(BM_RollbackSyncTestFrame);

void BM_RollbackSaveState(benchmark::State& state)
{
    StartSyncTest();
    Rollback::QFSessionListener* listener = Rollback_GetListener();
    for (auto _ : state) {
        uint8_t* block = nullptr;
        uint8_t* ids = nullptr;
        int32_t size = 0, idsSize = 0;
        listener->SaveState(&block, &size, &ids, &idsSize);
        benchmark::DoNotOptimize(block);
        listener->FreeBlock(block);
        listener->FreeBlock(ids);
    }
}
BENCHMARK(BM_RollbackSaveState);

void BM_RollbackLoadState(benchmark::State& state)
{
    StartSyncTest();
    Rollback::QFSessionListener* listener = Rollback_GetListener();
    uint8_t* block = nullptr;
    uint8_t* ids = nullptr;
    int32_t size = 0, idsSize = 0;
    listener->SaveState(&block, &size, &ids, &idsSize);
    const int64_t frame = g_RollbackContext.currentFrame;
    int64_t loads = 0;
    for (auto _ : state) {
        listener->LoadState(block, size, ids, idsSize);
        CollectEvery(state, &loads);
    }
    g_RollbackContext.currentFrame = frame;
    listener->FreeBlock(block);
    listener->FreeBlock(ids);
}
BENCHMARK(BM_RollbackLoadState);

// The re-simulation's own steps with the update left out: the inputs of the
// frame from the session and the history moved on.
void BM_RollbackResimulationStep(benchmark::State& state)
{
    StartSyncTest();
    for (auto _ : state) {
        int32_t flags = 0;
        g_RollbackSession->CollectInputs(RollbackInput_SyncedCurrent(), RollbackInput_SyncedSize(), &flags);
        RollbackInput_AdvanceHistory();
        benchmark::DoNotOptimize(RollbackInput_SyncedPrevious());
    }
}
BENCHMARK(BM_RollbackResimulationStep);

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS()
