// Replies that read the device and the flex-panel table, sent as packets
// to the link without a connection: surface and texture-page pixels (on
// the OpenGL device), the texture pages and surfaces block, and the
// flex-panel node structs of a batch.
#include "Files/Graphics/GlFixture.h"
#include "LinkPackets.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ui/FlexPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Resets each debug hook to null so that what DebugLink_Install set up does not carry over into
// the next test.
void Uninstall()
{
    Debug_SetPollRoutine(nullptr);
    Debug_SetWaitRoutine(nullptr);
    Debug_SetRearmRoutine(nullptr);
    Debug_InstallLinkHandlers(nullptr);
    Debug_SetThreadRoutines(nullptr, nullptr);
}

// The packet goes straight to the dispatcher with no socket or polling, so the callers read the
// reply from the sink as soon as this returns.
void SendTo(RecordingSink* sink, const std::vector<uint8_t>& packet)
{
    ProcessDebugPacket(sink, packet.data(), int32_t(packet.size()));
}

TEST(DebugLinkReplies, FlexPanelNodesAnswerTheirStructsVariablesOr0)
{
    DebugLink_Install();
    YGNodeRef withStruct = FlexPanel_CreateNode(nullptr);
    YGNodeRef without = FlexPanel_CreateNode(nullptr);
    YGNodeRef deleted = FlexPanel_CreateNode(nullptr);
    ASSERT_TRUE(withStruct && without && deleted);
    RValue data;
    Struct_New(&data);
    data.obj->SetRealByName("gap", 12, 0);
    FlexPanel_GetContext(withStruct)->SetData(data.obj);
    // The index has to be read while the node still exists; the batch then asks for an index that
    // did name a node but no longer does.
    const int32_t deletedIndex = FlexPanel_NodeGetIndex(deleted);
    FlexPanel_FreeNode(deleted, false);
    IBuffer expected(256, BUFFER_GROW, 1);
    expected.usedSize = 0;
    // The expected bytes come from the writer itself, so the test pins that the reply embeds its
    // output unchanged, not how that output is laid out.
    Debug_WriteObjectVariables(&expected, data.obj, true);
    const std::vector<uint8_t> variables(expected.data, expected.data + expected.usedSize);

    // The high word of each value is not part of the index.
    const uint64_t values[] = {0xABCD00000000ull | uint32_t(FlexPanel_NodeGetIndex(withStruct)),
                               uint64_t(FlexPanel_NodeGetIndex(without)), uint64_t(deletedIndex), 0xFFFFFFFFull};
    // One batch entry: command 22 with four values, each a 64-bit word.
    Packet batch(19);
    batch.U32(1).U32(22).U32(4);
    for (uint64_t v : values)
        batch.U64(v);
    RecordingSink sink;
    SendTo(&sink, batch.Done());
    EXPECT_EQ(sink.U32(), 1u);
    EXPECT_EQ(sink.U32(), 22u);
    EXPECT_EQ(sink.U32(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The value comes back whole, high word included: the first returns with 0xABCD still
        // above the index.
        EXPECT_EQ(sink.Get<uint64_t>(), values[i]) << i;
        // Only the first node has a struct, so its 1 is followed by the variables. The others end
        // at their 0: a node without data, a freed node and a low word of 0xFFFFFFFF.
        EXPECT_EQ(sink.U32(), i == 0 ? 1u : 0u) << i;
        if (i == 0) {
            EXPECT_EQ(sink.Take(variables.size()), variables);
        }
    }
    EXPECT_EQ(sink.at, sink.bytes.size());

    FlexPanel_FreeNode(withStruct, false);
    FlexPanel_FreeNode(without, false);
    data.FreeValue();
    Uninstall();
}

TEST(DebugLinkReplies, TheTexturePagesBlockIsTwoZerosWithItsSwitchClear)
{
    IBuffer out(64, BUFFER_GROW, 1);
    out.usedSize = 0;
    Debug_WriteTexturePages(&out, false);
    // The two words are the page and surface counts, so a reader can parse the block the same way
    // whether or not the switch is set.
    ASSERT_EQ(out.usedSize, 8u);
    const uint32_t zeros[2] = {0, 0};
    EXPECT_EQ(std::memcmp(out.data, zeros, 8), 0);
}

struct DebugLinkGl : OffscreenGl {
    void SetUp() override
    {
        Open(8, false);
        DebugLink_Install();
    }
    void TearDown() override
    {
        Uninstall();
        // Surfaces and textures are released before the base class tears down the device they were
        // created on.
        GR_Surface_FreeAll();
        Texture_FreeAll();
        OffscreenGl::TearDown();
    }
};

// Bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17, and index 37 gives 262, stored as 6.
// Neighbouring pixels therefore differ, and a shifted or swapped row would show.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(seed + i * 7);
    return p;
}

TEST_F(DebugLinkGl, PixelsOfASurfaceAndAPageAndMinusOneForTheRest)
{
    const int32_t surface = GR_Surface_Create(4, 2, -1, DEVICE_FORMAT_RGBA8);
    ASSERT_GE(surface, 0);
    const std::vector<uint8_t> surfacePixels = Pattern(4 * 2 * 4, 3);
    GR_D3D_WriteSurface(surfacePixels.data(), GR_Surface_GetDeviceTexture(surface), 0, 0, 4, 2);
    std::vector<uint8_t> pagePixels = Pattern(4 * 4 * 4, 90);
    // Sets the alpha byte of each page pixel to opaque; the surface's pattern keeps its varying
    // alpha.
    for (size_t i = 3; i < pagePixels.size(); i += 4)
        pagePixels[i] = 0xFF;
    const int32_t page = Texture_CreateFromPixels(4, 4, pagePixels.data(), uint32_t(pagePixels.size()), 6, 0);
    ASSERT_GE(page, 0);
    // A surface that exists but has another format, to show that a valid id alone does not get
    // pixels.
    const int32_t floats = GR_Surface_Create(2, 2, -1, 15);
    ASSERT_GE(floats, 0);

    Packet request(18);
    request.U32(5);
    // Each entry is an id and a kind, 0 for a surface and 1 for a page. 4321 is asked for as both,
    // so each lookup has to fail on its own.
    const uint32_t entries[5][2] = {{uint32_t(surface), 0}, {uint32_t(page), 1}, {uint32_t(floats), 0},
                                    {4321, 0}, {4321, 1}};
    for (const auto& e : entries)
        request.U32(e[0]).U32(e[1]);
    RecordingSink sink;
    SendTo(&sink, request.Done());
    EXPECT_EQ(sink.U32(), 5u);
    // A record is texture id, surface id, width, height, byte count and pixels; here 4 * 2 * 4 =
    // 32 bytes.
    EXPECT_EQ(sink.S32(), GR_Surface_GetTexture(surface));
    EXPECT_EQ(sink.S32(), surface);
    EXPECT_EQ(sink.U32(), 4u);
    EXPECT_EQ(sink.U32(), 2u);
    EXPECT_EQ(sink.U32(), 32u);
    EXPECT_EQ(sink.Take(32), surfacePixels);
    EXPECT_EQ(sink.S32(), page);
    EXPECT_EQ(sink.S32(), -1) << "no surface for a page";
    EXPECT_EQ(sink.U32(), 4u);
    EXPECT_EQ(sink.U32(), 4u);
    EXPECT_EQ(sink.U32(), 64u);
    EXPECT_EQ(sink.Take(64), pagePixels);
    // A failed entry is a single -1 in place of the whole record, so one word is read for each.
    for (const char* why : {"not 8-bit RGBA", "no such surface", "no such page"})
        EXPECT_EQ(sink.S32(), -1) << why;
    EXPECT_EQ(sink.at, sink.bytes.size());

    // The pages in use (the surfaces' own among them) and every surface.
    IBuffer out(256, BUFFER_GROW, 1);
    out.usedSize = 0;
    Debug_WriteTexturePages(&out, true);
    std::vector<int32_t> words(out.usedSize / 4);
    std::memcpy(words.data(), out.data, words.size() * 4);
    ASSERT_GE(words.size(), 2u);
    const uint32_t pages = uint32_t(words[0]), surfaces = uint32_t(words[1]);
    // Two counts, one word per page and two per surface: 3 pages and 2 surfaces would make 9
    // words. It must hold before the slices below index by those counts.
    ASSERT_EQ(words.size(), 2 + pages + 2 * surfaces);
    const std::vector<int32_t> listed(words.begin() + 2, words.begin() + 2 + pages);
    // Other pages may be in use too, so the test looks for its own instead of comparing the whole
    // list.
    for (int32_t p : {page, GR_Surface_GetTexture(surface), GR_Surface_GetTexture(floats)})
        EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
    EXPECT_EQ(int32_t(surfaces), GR_Surface_Count());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // Pairs of surface id and texture id follow the page list; with 3 pages, pair 1 sits in words
    // 7 and 8.
    for (uint32_t i = 0; i < surfaces; ++i)
        pairs.emplace_back(words[2 + pages + 2 * i], words[3 + pages + 2 * i]);
    for (int32_t id : {surface, floats})
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(id, GR_Surface_GetTexture(id))), pairs.end())
            << id;
}

}  // namespace
