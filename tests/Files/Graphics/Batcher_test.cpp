// The vertex batch on the recording device: what becomes one draw, fans as
// lists, the ring's nodes, and the faults it survives.
#include "DeviceFixture.h"

#include <cstring>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Shim/User/null/User_Null.h"

namespace {

using Batcher = NullDevice;

// The x of every vertex of a recorded draw of layout 16.
std::vector<float> Xs(const ShimNullDraw& d)
{
    std::vector<float> xs;
    for (size_t at = 0; at + 16 <= d.bytes.size(); at += 16) {
        float x;
        std::memcpy(&x, &d.bytes[at], 4);
        xs.push_back(x);
    }
    return xs;
}

void Write16(int kind, int n, float firstX = 0.0f)
{
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(kind, nullptr, 16, n));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < n; ++i)
        v[i] = {firstX + float(i), 0.0f, 0.0f, 0xFFFFFFFFu};
}

TEST_F(Batcher, SameTextureMergesAndAnyStateChangeSplits)
{
    // The block grows with what it is asked for (a full block submits):
    // once it has held twelve vertices, two quads fit.
    TestTexture t(4, 4);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 12);
    VertexBuilder_Flush();
    ShimD3D11Null_TakeDraws();

    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    VertexBuilder_Flush();
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 12u);
    EXPECT_EQ(draws[0].stride, 24u);
    EXPECT_EQ(draws[0].topology, int(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));

    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    RenderStateManager::SetRenderState(RS_CULLMODE, 1);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    // A change of texture, kind or layout splits as well.
    TestTexture other(4, 4);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, other, 24, 6);
    VertexBuilder_Alloc(PRIMITIVE_LINELIST, other, 24, 2);
    VertexBuilder_Alloc(PRIMITIVE_LINELIST, other, 16, 2);
    VertexBuilder_Flush();
    EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 5u);
    EXPECT_EQ(GR_GetDeviceCounters().lastLayout, 16);

    // The reservation that calls nothing refuses after a change as well; a
    // state set back before the next draw leaves the batch whole.
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    EXPECT_EQ(VertexBuilder_AllocInBatch(PRIMITIVE_TRIANGLELIST, t, 24, 6), nullptr);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    RenderStateManager::SetRenderState(RS_CULLMODE, 1);
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6);
    EXPECT_NE(VertexBuilder_AllocInBatch(PRIMITIVE_TRIANGLELIST, t, 24, 6), nullptr);
    VertexBuilder_Flush();
    draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[1].count, 18u);
}

TEST_F(Batcher, FansBecomeListsAndStripsNeverMerge)
{
    Write16(PRIMITIVE_TRIANGLEFAN, 5);
    VertexBuilder_Flush();
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, int(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4}));

    // The splash's four corners around the rectangle: two triangles.
    Write16(PRIMITIVE_TRIANGLEFAN, 4);
    VertexBuilder_Flush();
    draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{0, 1, 2, 0, 2, 3}));

    for (int kind : {PRIMITIVE_LINESTRIP, PRIMITIVE_TRIANGLESTRIP, PRIMITIVE_TRIANGLEFAN}) {
        Write16(kind, 4);
        Write16(kind, 4, 10.0f);
        VertexBuilder_Flush();
        EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 2u) << kind;
    }
    // A fan too short for a triangle draws nothing.
    Write16(PRIMITIVE_TRIANGLEFAN, 2);
    VertexBuilder_Flush();
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
}

TEST_F(Batcher, TheRingGrowsOnlyWhenEveryNodeIsBusyThisFrame)
{
    // A batch above the node size gets a node of exactly its size.
    const int big = VertexBuilder_MaxSubmitBytes() / 16 + 100;
    Write16(PRIMITIVE_TRIANGLELIST, big);
    VertexBuilder_Flush();
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, ("CreateBuffer " + std::to_string(big * 16) + " usage 2 bind 0x1").c_str()), 1);
    EXPECT_EQ(Count(calls, "Map discard"), 1);

    // The same frame: that node has no room left and no other node is free,
    // so a new one of the usual size is made rather than one discarded.
    Write16(PRIMITIVE_TRIANGLELIST, 6000);
    VertexBuilder_Flush();
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateBuffer 589824 usage 2 bind 0x1"), 1);
    // While it has room the current node is written without a discard.
    Write16(PRIMITIVE_TRIANGLELIST, 6000);
    VertexBuilder_Flush();
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateBuffer"), 0);
    EXPECT_EQ(Count(calls, "Map no-overwrite"), 1);
    EXPECT_EQ(GR_GetDeviceCounters().ringNodes, 2);

    // Next frame, the current node is full: the first, unused since the
    // last frame, is taken with a discard.
    VertexBuilder_EndFrame();
    Write16(PRIMITIVE_TRIANGLELIST, 30000);
    VertexBuilder_Flush();
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateBuffer"), 0);
    EXPECT_EQ(Count(calls, "Map discard"), 1);
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().count, 30000u);
    EXPECT_EQ(GR_GetDeviceCounters().ringNodes, 2);
}

TEST_F(Batcher, ALargerStrideNeverWritesPastTheBlock)
{
    for (int i = 0; i < 200; ++i)
        Write16(PRIMITIVE_TRIANGLELIST, 60);
    for (int i = 0; i < 2000; ++i) {
        void* v = VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 36, 99);
        ASSERT_NE(v, nullptr);
        std::memset(v, 0x5A, 99 * 36);  // the address checker sees any overrun
    }
    VertexBuilder_Flush();
    int32_t total = 0;
    for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
        total += int32_t(d.count);
    EXPECT_EQ(total, 200 * 60 + 2000 * 99);
}

TEST_F(Batcher, AnUnknownFormatHasStrideOneAndNoLayout)
{
    Write16(PRIMITIVE_POINTLIST, 64);  // room enough for both below
    VertexBuilder_Flush();
    ShimD3D11Null_TakeDraws();
    auto* a = static_cast<uint8_t*>(VertexBuilder_Alloc(PRIMITIVE_POINTLIST, nullptr, 0x1000123, 3));
    auto* b = static_cast<uint8_t*>(VertexBuilder_Alloc(PRIMITIVE_POINTLIST, nullptr, 0x1000123, 2));
    EXPECT_EQ(b - a, 3);
    EXPECT_EQ(DeviceDebugText(), "Invalid vertex format: 0x1000123\n");
    DeviceDebugText().clear();
    VertexBuilder_Flush();
    EXPECT_NE(DeviceDebugText().find("Draw failed due to invalid input layout\n"), std::string::npos);
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
}

TEST_F(Batcher, AFailedMapDropsThatBatchOnly)
{
    ShimD3D11Null_Fail("Map", E_OUTOFMEMORY);
    Write16(PRIMITIVE_TRIANGLELIST, 3);
    VertexBuilder_Flush();
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "Unmap"), 0);
    Write16(PRIMITIVE_TRIANGLELIST, 3, 7.0f);
    VertexBuilder_Flush();
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{7, 8, 9}));

    // A node whose buffer cannot be made is reported and not kept.
    const int32_t nodes = GR_GetDeviceCounters().ringNodes;
    ShimUser_TakeMessageBoxCalls();
    ShimD3D11Null_Fail("CreateBuffer", E_OUTOFMEMORY);
    Write16(PRIMITIVE_TRIANGLELIST, VertexBuilder_MaxSubmitBytes() / 16 + 3);
    VertexBuilder_Flush();
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
    EXPECT_EQ(GR_GetDeviceCounters().ringNodes, nodes);
    EXPECT_EQ(ShimUser_TakeMessageBoxCalls().size(), 1u);
}

TEST_F(Batcher, CountersAndTheLastReservationAnswerTests)
{
    TestTexture t(2, 2);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLEFAN, t, 24, 4));
    v[0] = {0.5f, 0.25f, 0x11223344u, 1, 2, 3};
    VertexBuilder_Unreserve(1);
    const GRDeviceCounters c = GR_GetDeviceCounters();
    EXPECT_EQ(c.lastPrimitive, PRIMITIVE_TRIANGLEFAN);
    EXPECT_EQ(c.lastTexture, t.texture);
    EXPECT_EQ(c.verticesAllocated, 4);
    int32_t count = 0;
    auto* last = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(last[0].colour, 0x11223344u);
    EXPECT_EQ(VertexBuilder_Alloc(PRIMITIVE_POINTLIST, nullptr, 16, -1), nullptr);
    VertexBuilder_Flush();
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 3u);  // one triangle of the three kept
    EXPECT_EQ(GR_GetDeviceCounters().batchesDrawn, 1);
    EXPECT_FALSE(VertexBuilder_KindAllowsFrozen(PRIMITIVE_TRIANGLEFAN));
    EXPECT_TRUE(VertexBuilder_KindAllowsFrozen(PRIMITIVE_TRIANGLESTRIP));
}

TEST_F(Batcher, FrozenBuffersDrawFromTheirOwnBuffer)
{
    FrozenVertexBuffer frozen;
    ASSERT_TRUE(frozen.Create(16, 3, 0));
    EXPECT_EQ(frozen.size, 48u);
    const VertexPositionColour v[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}};
    frozen.Update(v, sizeof v);  // cut to the buffer's size
    Write16(PRIMITIVE_POINTLIST, 1);
    VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, 3, 0, 16, nullptr, &frozen);
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 2u);  // the batch went first
    EXPECT_EQ(Xs(draws[1]), (std::vector<float>{1, 2, 3}));
    std::vector<ShimNullUpload> uploads = ShimD3D11Null_TakeUploads();
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads[0].bytes.size(), 48u);
    VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, 3, 0, 16, nullptr, nullptr);
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
    frozen.Release();
    ShimD3D11Null_TakeCalls();
    ASSERT_TRUE(frozen.Create(24, 2, 2));
    EXPECT_EQ(ShimD3D11Null_TakeCalls(), (std::vector<std::string>{"CreateBuffer 48 usage 2 bind 0x1"}));
    frozen.Release();
}

// Quads written as six vertices, in either of the two orders the drawing
// code uses, with a vertex of each quad other than its neighbours' by x.
// `broken` (a quad index) has its fourth vertex, a repeat in both orders,
// moved, so it is no quad.
std::vector<VertexPositionColour> QuadList(int quads, bool splitAt0, int broken = -1)
{
    std::vector<VertexPositionColour> v;
    for (int q = 0; q < quads; ++q) {
        const float x = float(q * 4);
        const VertexPositionColour a{x, 0, 0, 0xFF0000FFu}, b{x + 1, 0, 0, 0xFF00FF00u}, c{x + 2, 1, 0, 0xFFFF0000u},
            d{x + 3, 1, 0, 0xFFFFFFFFu};
        const VertexPositionColour six[2][6] = {{a, b, c, c, d, a}, {a, b, c, a, c, d}};
        v.insert(v.end(), six[splitAt0], six[splitAt0] + 6);
        if (q == broken)
            v[v.size() - 3].y = 7.0f;
    }
    return v;
}

// The bytes the device read, draw after draw, as one list.
std::vector<uint8_t> DrawnBytes(const std::vector<ShimNullDraw>& draws)
{
    std::vector<uint8_t> all;
    for (const ShimNullDraw& d : draws)
        all.insert(all.end(), d.bytes.begin(), d.bytes.end());
    return all;
}

std::vector<uint8_t> BytesOf(const std::vector<VertexPositionColour>& v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return std::vector<uint8_t>(p, p + v.size() * sizeof(VertexPositionColour));
}

int CallsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

TEST_F(Batcher, QuadsAreIndexedWithTheSameTrianglesInTheSameOrder)
{
    // Each case: the list as written, then the indexed draw (source
    // vertices) and the plain draw of the rest that the device should get.
    struct Case {
        const char* name;
        bool indexing;
        int quads;
        bool splitAt0;
        int broken;
        int tail;  // extra lone triangles after the quads
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {"split at 2", true, 20, false, -1, 0, {"DrawIndexed 120 0 0"}},
        {"split at 0", true, 20, true, -1, 0, {"DrawIndexed 120 0 0"}},
        {"a triangle after", true, 20, false, -1, 1, {"DrawIndexed 120 0 0", "Draw 3 0"}},
        {"a broken quad ends the run", true, 20, false, 17, 0, {"DrawIndexed 102 0 0", "Draw 18 0"}},
        {"a run too short", true, 20, true, 4, 0, {"Draw 120 0"}},
        {"too few quads", true, 15, false, -1, 0, {"Draw 90 0"}},
        {"more quads than the index buffer first holds", true, 5000, false, -1, 0, {"DrawIndexed 30000 0 0"}},
        {"indexing off", false, 20, false, -1, 0, {"Draw 120 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuilder_SetQuadIndexing(c.indexing);
        std::vector<VertexPositionColour> v = QuadList(c.quads, c.splitAt0, c.broken);
        for (int t = 0; t < c.tail; ++t)
            for (int k = 0; k < 3; ++k)
                v.push_back({float(-1 - k), 5, 0, 0xFFFFFFFFu});
        auto* out = static_cast<VertexPositionColour*>(
            VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, int32_t(v.size())));
        ASSERT_NE(out, nullptr);
        std::memcpy(out, v.data(), v.size() * sizeof v[0]);
        Take();
        VertexBuilder_Flush();
        std::vector<std::string> draws;
        for (const std::string& call : ShimD3D11Null_TakeCalls())
            if (call.rfind("Draw", 0) == 0)
                draws.push_back(call);
        EXPECT_EQ(draws, c.draws);
        EXPECT_EQ(DrawnBytes(ShimD3D11Null_TakeDraws()), BytesOf(v));
        VertexBuilder_EndFrame();
    }
    VertexBuilder_SetQuadIndexing(false);
}

TEST_F(Batcher, FrozenQuadsDrawFromACompactedCopy)
{
    VertexBuilder_SetQuadIndexing(true);
    const std::vector<VertexPositionColour> v = QuadList(40, true, 30);
    FrozenVertexBuffer frozen;
    ASSERT_TRUE(frozen.Create(16, int32_t(v.size()), 0));
    frozen.Update(v.data(), uint32_t(v.size() * sizeof v[0]));
    // Ranges of source vertices: all of it, a run inside the quads, one that
    // starts inside them and ends past, one that does not start on a quad,
    // and one past the run.
    struct Range {
        int first, count;
        std::vector<std::string> draws;
    };
    const Range ranges[] = {
        {0, 240, {"DrawIndexed 180 0 0", "Draw 60 0"}},
        {12, 36, {"DrawIndexed 36 12 0"}},
        {150, 60, {"DrawIndexed 30 150 0", "Draw 30 0"}},
        {3, 9, {"Draw 9 0"}},
        {186, 18, {"Draw 18 0"}},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.first);
        Take();
        VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, r.count, r.first * 16, 16, nullptr, &frozen);
        std::vector<std::string> draws;
        for (const std::string& call : ShimD3D11Null_TakeCalls())
            if (call.rfind("Draw", 0) == 0)
                draws.push_back(call);
        EXPECT_EQ(draws, r.draws);
        const std::vector<VertexPositionColour> part(v.begin() + r.first, v.begin() + r.first + r.count);
        EXPECT_EQ(DrawnBytes(ShimD3D11Null_TakeDraws()), BytesOf(part));
    }
    // New contents that are no quads: drawn as written.
    const std::vector<VertexPositionColour> broken = QuadList(40, false, 0);
    frozen.Update(broken.data(), uint32_t(broken.size() * sizeof broken[0]));
    Take();
    VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, 240, 0, 16, nullptr, &frozen);
    EXPECT_EQ(CallsStartingWith(ShimD3D11Null_TakeCalls(), "DrawIndexed"), 0);
    EXPECT_EQ(DrawnBytes(ShimD3D11Null_TakeDraws()), BytesOf(broken));
    frozen.Release();
    VertexBuilder_SetQuadIndexing(false);
}

}  // namespace
