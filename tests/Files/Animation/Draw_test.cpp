// Skeletal drawing on the recording device: blend factors per slot, the
// override, the draw family (temporaries, copies, collision outlines) and
// sprite drawing of an instance's own skeleton.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/Animation/Animation_Draw.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "DataWriter.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ImageWriter.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Shim/Skeletal/Skeletal.h"

#include <unistd.h>

namespace {

// One additive region slot and a 20 x 10 bounding box.
const char kJson[] = R"({"bones": [{"name": "root"}],
 "slots": [{"name": "a", "bone": "root", "attachment": "r", "blend": "additive"},
           {"name": "box", "bone": "root", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": {"a": {"r": {"width": 8, "height": 8}},
   "box": {"box": {"type": "boundingbox", "vertices": [0, 0, 20, 0, 20, 10, 0, 10]}}}},
   {"name": "alt", "attachments": {"a": {"r": {"width": 4, "height": 4}}}}],
 "animations": {"walk": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}}},
                "run": {}}})";

// Gives each test a null device, a temporary bundle directory and one skeleton data object. A test
// writes its atlas, image and JSON with Write, loads them by plain file name, draws, and then
// checks the vertex counters, the last vertices or the recorded device calls.
struct SkeletonDraw : NullDevice {
    std::filesystem::path root;
    CSkeletonSpriteData data;
    void SetUp() override
    {
        NullDevice::SetUp();
        Animation_Init();
        g_MainFrameClock.SetFps(60.0);
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        root = std::filesystem::temp_directory_path() / ("qf_skeleton_draw_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        LoadSave_SetBundleDirectory(root.string().c_str());
        Texture_FreeAll();
    }
    // The sprite table and the skeleton data are released while the device and the textures still
    // exist, and the device goes last. The bundle directory, allocator and blend switches are
    // process-wide, so they are set back here for the tests that follow.
    void TearDown() override
    {
        Sprite_FreeTable();
        data.Free();
        Texture_FreeAll();
        LoadSave_SetBundleDirectory(nullptr);
        std::filesystem::remove_all(root);
        spine::SetAllocator(nullptr, nullptr);
        Graphics_API_SetSkeletonBlendModes(false);
        Graphics_API_SetSkeletonBlendOverride(true);
        NullDevice::TearDown();
    }
    // pageFlag is added to the atlas page line; "pma" marks the page as premultiplied and an empty
    // string leaves it straight. The ASSERT ends only this helper, so after a failed load the
    // calling test still goes on.
    void Load(const char* pageFlag)
    {
        std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
        Write("rig.atlas", std::string("page rig.png 8 8 ") + pageFlag + "\nregion r 0 0 8 8\n");
        Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
        Write("rig.json", kJson);
        // Only rig.json is written, yet the name asked for is rig.skel: the load has to find the
        // JSON form next to it.
        ASSERT_TRUE(data.Load("rig.skel", -1)) << data.error;
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before anything loads it. Binary mode keeps the PNG bytes unchanged.
        std::ofstream(root / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Sets one factor pair on both pairs of render states, so that a test can tell whether a draw
    // put back all four.
    static void SetBlend(uint32_t src, uint32_t dest)
    {
        RenderStateManager::SetRenderState(6, src);
        RenderStateManager::SetRenderState(7, dest);
        RenderStateManager::SetRenderState(34, src);
        RenderStateManager::SetRenderState(35, dest);
    }
    // The blend factors the device was asked for while drawing.
    static std::vector<std::string> BlendsMade()
    {
        // Without the flush the vertices would still be waiting and the device would not have been
        // asked for their blend state.
        VertexBuilder_Flush();
        std::vector<std::string> out;
        // The prefix is 19 characters long, so the three after it are two one-digit factors with a
        // space between, such as "5 2". Taking the calls also empties the record, so a second call
        // returns only what came later.
        for (const std::string& c : ShimD3D11Null_TakeCalls())
            if (c.rfind("CreateBlendState 1 ", 0) == 0)
                out.push_back(c.substr(19, 3));
        return out;
    }
    // This is a running total, so tests compare it before and after a draw. It needs no flush
    // first.
    int32_t Vertices() const { return GR_GetDeviceCounters().verticesAllocated; }
};

}  // namespace

// Runs the additive slot through four settings. With slot modes on, the slot's blend and the page
// decide the factors; with them off, only the override for (5, 6) on a premultiplied page may
// change what the caller had set.
TEST_F(SkeletonDraw, BlendFactorsFollowTheSlotAndThePremultipliedPage)
{
    struct Case {
        const char* flag;
        bool modes;
        uint32_t src, dest;
        const char* expected;
    } cases[] = {
        {"", true, 5, 6, "5 2"},     // additive, straight alpha
        {"pma", true, 5, 6, "2 2"},  // additive, premultiplied
        {"pma", false, 5, 6, "2 6"},  // the override, over (5, 6) only
        {"pma", false, 2, 4, "2 4"},  // not (5, 6): left alone
    };
    for (const Case& c : cases) {
        // The fixture's data is loaded anew for each case, because the premultiplied flag comes
        // from the atlas file.
        data.Free();
        Load(c.flag);
        CSkeletonInstance inst;
        inst.Init(&data);
        inst.Update(0, 1, 1, 0, nullptr, nullptr);
        Graphics_API_SetSkeletonBlendModes(c.modes);
        SetBlend(c.src, c.dest);
        VertexBuilder_Flush();
        // Pending vertices are drawn and the calls so far thrown away, so that BlendsMade reports
        // only this draw.
        ShimD3D11Null_TakeCalls();
        Skeleton_DrawSkeleton(data, *inst.skeleton, 0, 0, 0xFFFFFF, 1, 0);
        const std::vector<std::string> made = BlendsMade();
        bool found = false;
        // One match is enough, since the draw may ask for other blend states as well.
        for (const std::string& m : made)
            found = found || m == c.expected;
        EXPECT_TRUE(found) << c.flag << " " << c.modes << ": " << (made.empty() ? "none" : made[0]);
        // The draw must leave the caller's four states as they were, even when it used other
        // factors in between.
        EXPECT_EQ(RenderStateManager::GetRenderState(6), c.src);
        EXPECT_EQ(RenderStateManager::GetRenderState(7), c.dest);
        EXPECT_EQ(RenderStateManager::GetRenderState(34), c.src);
        EXPECT_EQ(RenderStateManager::GetRenderState(35), c.dest);
    }
}

// Goes through the draw calls in turn on one set of files. The steps build on each other: the
// attachment removed for DrawInstance is still missing in the last DrawFrame, and its expected
// count depends on that.
TEST_F(SkeletonDraw, TheDrawFamily)
{
    Load("");
    // The quad is two triangles of three vertices. The bounding box in the other slot adds nothing
    // to a normal draw.
    const int32_t region = 6;  // one quad
    // draw_skeleton without an instance: a temporary, every call.
    int32_t before = Vertices();
    data.Draw("walk", "alt", 30, 10, 10, 1, 1, 0, 0xFFFFFF, 1, nullptr, nullptr);
    EXPECT_EQ(Vertices() - before, region);
    // With an instance: its own skeleton; an unchanged name keeps the track.
    const int32_t id = Sprite_AddEmpty("spr_rig");
    CSprite& sprite = *Sprite_Get(id);
    sprite.kind = SPRITE_KIND_SKELETAL;
    sprite.skeletonData = new CSkeletonSpriteData();
    ASSERT_TRUE(sprite.skeletonData->Load("rig.skel", -1));
    // This hides the fixture's data for the rest of the test: from here on the calls go to the
    // sprite's own skeleton data, which the holder's skeleton is built from.
    CSkeletonSpriteData& data = *sprite.skeletonData;
    CInstance holder(0, 0, 600001, -1, false);
    // The sprite index has to be set first, because EnsureSkeleton takes no argument and finds the
    // skeleton through the instance's sprite.
    holder.i_spriteindex = id;
    CSkeletonInstance* own = holder.EnsureSkeleton();
    ASSERT_NE(own, nullptr);
    data.Draw("walk", nullptr, 30, 0, 0, 1, 1, 0, 0xFFFFFF, 1, &holder, nullptr);
    const float time = own->state->GetCurrent(0)->trackTime;
    EXPECT_GT(time, 0.0f);
    // The same call again must neither add to the track time nor drop it to zero.
    data.Draw("walk", nullptr, 30, 0, 0, 1, 1, 0, 0xFFFFFF, 1, &holder, nullptr);
    EXPECT_FLOAT_EQ(own->state->GetCurrent(0)->trackTime, time);
    // A different name does replace the animation on track 0.
    data.Draw("run", nullptr, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1, &holder, nullptr);
    EXPECT_EQ(own->GetTrackAnimation(0), "run");

    // draw_skeleton_time: half of "walk" is frame 30 at 60 fps.
    before = Vertices();
    data.DrawTime("walk", nullptr, 0.5f, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    // No instance is passed, so a whole quad is expected here, whatever state the holder's
    // skeleton is in.
    EXPECT_EQ(Vertices() - before, region);

    // draw_skeleton_instance: a copy of the source, its custom attachment in place.
    own->SetAttachment("a", nullptr, false);
    // A null attachment name empties the slot, which makes the copy easy to recognise: it draws
    // nothing, while a fresh skeleton would draw 6 vertices.
    before = Vertices();
    data.DrawInstance(*own, "walk", nullptr, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Vertices() - before, 0);  // the source shows nothing in "a"
    // Drawing the copy must not put the setup attachment back into the source.
    EXPECT_EQ(own->GetAttachment("a"), "");

    // draw_skeleton_collision: the box (4 lines) and the polygon (4), 2 vertices each.
    before = Vertices();
    data.DrawCollision(nullptr, 0, 0, 0, 1, 1, 0, nullptr);
    EXPECT_EQ(Vertices() - before, 16);
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, 2);

    // Sprite drawing of the instance: its skeleton, outlined when asked.
    own->drawCollision = true;
    // The instance for sprite drawing is global state. It is cleared right after the draw, because
    // holder is a local and would otherwise be left behind as a dangling pointer.
    Sprite_SetSkeletonDrawInstance(&holder);
    before = Vertices();
    data.DrawFrame(10, 0, 0, 1, 1, 0, 0xFFFFFF, 1, &sprite);
    Sprite_SetSkeletonDrawInstance(nullptr);
    EXPECT_EQ(Vertices() - before, 16);  // "a" is empty: the outlines only
}

// With no animation in the file and a null name, the time of 3 seconds has nothing to act on. The
// draw must still show the one region as a quad instead of giving up.
TEST_F(SkeletonDraw, DrawTimeWithoutAnimationsDrawsTheSetupPose)
{
    Write("still.atlas", "page rig.png 8 8\nregion r 0 0 8 8\n");
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    // The atlas names rig.png as its page, so the image is needed under that name although the
    // other files are called "still".
    Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
    Write("still.json", R"({"bones": [{"name": "root"}], "slots": [{"name": "a", "bone": "root", "attachment": "r"}],
      "skins": [{"name": "default", "attachments": {"a": {"r": {"width": 8, "height": 8}}}}]})");
    ASSERT_TRUE(data.Load("still.json", -1)) << data.error;
    const int32_t before = Vertices();
    data.DrawTime(nullptr, nullptr, 3.0f, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Vertices() - before, 6);
}

// The clip starts at its own slot and ends after "inside". Both squares span -4 to 4 around the
// origin and the clip 100 to 140, so "inside" is cut away and "after" stays whole. Ignoring the
// clip would give 12 vertices, and never ending it would give 0.
TEST_F(SkeletonDraw, AClippingAttachmentClipsTheSlotsUpToItsEnd)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    Write("clip.atlas", "page rig.png 8 8\nregion r 0 0 8 8\n");
    Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
    // The clip lies far from both squares: the one it covers draws nothing.
    Write("clip.json", R"({"bones": [{"name": "root"}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "c"}, {"name": "inside", "bone": "root", "attachment": "r"},
                {"name": "after", "bone": "root", "attachment": "r"}],
      "skins": [{"name": "default", "attachments": {
        "clip": {"c": {"type": "clipping", "end": "inside", "vertices": [100, 100, 140, 100, 140, 140, 100, 140]}},
        "inside": {"r": {"width": 8, "height": 8}}, "after": {"r": {"width": 8, "height": 8}}}}]})");
    ASSERT_TRUE(data.Load("clip.json", -1)) << data.error;
    CSkeletonInstance inst;
    inst.Init(&data);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    const int32_t before = Vertices();
    Skeleton_DrawSkeleton(data, *inst.skeleton, 0, 0, 0xFFFFFF, 1, 0);
    EXPECT_EQ(Vertices() - before, 6);
}

// Works out each corner from the region's offsets and the bone's matrix, then compares position,
// texture coordinates and colour with the vertices that were built. The bone is moved and turned
// and the region is off centre and not square, so swapped axes or corners would show.
TEST_F(SkeletonDraw, ARegionSlotIsTwoTrianglesAtItsTurnedCorners)
{
    Write("turn.atlas", "page rig.png 8 8\nregion r 0 0 8 8\n");
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
    Write("turn.json", R"({"bones": [{"name": "root", "x": 3, "y": -2, "rotation": 30}],
      "slots": [{"name": "a", "bone": "root", "attachment": "r"}],
      "skins": [{"name": "default", "attachments": {"a": {"r": {"x": 1, "width": 8, "height": 6}}}}]})");
    ASSERT_TRUE(data.Load("turn.json", -1)) << data.error;
    CSkeletonInstance inst;
    inst.Init(&data);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    const spine::Slot& slot = *inst.skeleton->drawOrder[0];
    // The cast holds because the attachment has no "type" in the JSON, which makes it a region.
    const auto& r = *static_cast<const spine::RegionAttachment*>(slot.attachment);
    const spine::Bone& b = *slot.bone;
    VertexBuilder_Flush();
    Skeleton_DrawSkeleton(data, *inst.skeleton, 100, 50, 0xFFFFFF, 0.5f, 90);
    int32_t count = 0;
    const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 6);
    // The triangles are 0, 1, 2 and 2, 3, 0; they share the diagonal between corners 0 and 2.
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = corner[i];
        const double ox = r.offset[k * 2], oy = r.offset[k * 2 + 1];
        // Offsets are stored as x, y pairs per corner. The bone's 2 x 2 matrix turns them and its
        // world position moves them, which gives the point before the draw's own angle and
        // position. For example, a world point (2, 5) should end up at (105, 48).
        const double wx = ox * b.a + oy * b.b + b.worldX, wy = ox * b.c + oy * b.d + b.worldY;
        // Turned by -90 degrees about the origin, then placed at (100, 50).
        EXPECT_NEAR(v[i].x, wy + 100, 1e-3) << i;
        EXPECT_NEAR(v[i].y, -wx + 50, 1e-3) << i;
        EXPECT_EQ(v[i].u, r.uvs[k * 2]) << i;
        EXPECT_EQ(v[i].v, r.uvs[k * 2 + 1]) << i;
        // White at alpha 0.5: 255 * 0.5 is 127.5, cut to 127, which is 0x7F in the top byte.
        EXPECT_EQ(v[i].colour, 0x7FFFFFFFu) << i;
    }
    // The ends of the diagonal must differ, so that a quad collapsed to one point cannot pass.
    EXPECT_NE(v[0].x, v[2].x);
}

// Each step draws the same skeleton with some alpha and counts the batches that go out during the
// draw. A changed uniform must push out the waiting vertices first, since they were built for the
// old value; an unchanged or absent uniform must leave them to be batched together.
TEST_F(SkeletonDraw, TheTintUniformIsSentOnlyWhenItChanges)
{
    Load("");
    CSkeletonInstance inst;
    inst.Init(&data);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    // One shader with the tint uniform in its pixel stage, one without.
    std::vector<DataWriter::ShaderEntry> shaders(2);
    // Both shaders get the same code and the same 16-byte pixel buffer, so the name of the uniform
    // is the difference that matters.
    for (DataWriter::ShaderEntry& e : shaders) {
        e.vertex.code = "#version 330 core\nvoid main() {}\n";
        e.pixel.code = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        e.pixel.buffers = {{"PSUniforms", 0, 16}};
    }
    shaders[0].name = "sh_tint";
    shaders[0].pixel.uniforms = {{"qf_SpineTintBlackColour", 0, 0, 16, 1, 4, 1, 0}};
    shaders[1].name = "sh_plain";
    shaders[1].pixel.uniforms = {{"u_other", 0, 0, 16, 1, 4, 1, 0}};
    // The shaders are packed into a data file image and their chunk is loaded from there, so the
    // uniform is found through the normal loader.
    DataWriter w;
    w.WriteSHDR(shaders);
    const std::vector<uint8_t> image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
    ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));
    // Reads the first buffer of shader 0 from its copy in memory: 16 bytes, which is four floats.
    const auto sent = [] {
        const std::vector<uint8_t>& cpu = Shader_GetProgram(Shader_Get(0))->buffers[0].cpu;
        std::vector<float> out(4);
        std::memcpy(out.data(), cpu.data(), 16);
        return out;
    };
    const auto batches = [] { return GR_GetDeviceCounters().batchesDrawn; };
    struct Step {
        int32_t shader;
        float alpha;
        int32_t flushes;  // batches drawn by this draw
    } steps[] = {
        {0, 1.0f, 0},   // first draw under the shader: sent, nothing was pending
        {0, 1.0f, 0},   // the same value: no flush
        {0, 0.5f, 1},   // changed: the two skeletons before it go first
        {1, 0.25f, 0},  // no such uniform: nothing sent, no flush
        {1, 0.75f, 0},
    };
    // No shader has index -1, so the first step selects its shader.
    int32_t current = -1;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.alpha);
        if (st.shader != current) {
            Shader_SetPending(Shader_Get(st.shader));
            Shader_Apply();
            current = st.shader;
        }
        // The count is taken after the shader switch. Vertices flushed by the switch itself, as in
        // the fourth step, are therefore not charged to the draw.
        const int32_t before = batches();
        Skeleton_DrawSkeleton(data, *inst.skeleton, 0, 0, 0xFFFFFF, st.alpha, 0);
        EXPECT_EQ(batches() - before, st.flushes);
        if (st.shader == 0) {  // no dark colour: black with the alpha
            EXPECT_EQ(sent(), (std::vector<float>{0, 0, 0, st.alpha}));
        }
    }
    // The two draws under the other shader used alpha 0.25 and 0.75, and neither may have reached
    // this buffer.
    EXPECT_EQ(sent(), (std::vector<float>{0, 0, 0, 0.5f}));
    // The waiting vertices still need their shader, so they are drawn first. Then the selection is
    // dropped, and only after that are the shaders freed.
    VertexBuilder_Flush();
    Shader_ResetSelection();
    Shader_FreeAll();
}

// Draws four slots in one go and checks that a slot or attachment colour applies to its own quad
// only. Slot "b" is coloured through the slot and "c" through its attachment, which uses the same
// atlas region as the others by its path.
TEST_F(SkeletonDraw, EachSlotKeepsItsOwnColour)
{
    Write("colours.atlas", "page rig.png 8 8\nregion r 0 0 8 8\n");
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
    // Slot and attachment colours as RRGGBBAA; the last slot is white again.
    Write("colours.json", R"({"bones": [{"name": "root"}],
      "slots": [{"name": "a", "bone": "root", "attachment": "r"},
                {"name": "b", "bone": "root", "attachment": "r", "color": "ff000080"},
                {"name": "c", "bone": "root", "attachment": "t"}, {"name": "d", "bone": "root", "attachment": "r"}],
      "skins": [{"name": "default", "attachments": {"a": {"r": {"width": 8, "height": 8}},
        "b": {"r": {"width": 8, "height": 8}}, "c": {"t": {"path": "r", "width": 8, "height": 8, "color": "00ff00ff"}},
        "d": {"r": {"width": 8, "height": 8}}}}]})");
    ASSERT_TRUE(data.Load("colours.json", -1)) << data.error;
    CSkeletonInstance inst;
    inst.Init(&data);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    VertexBuilder_Flush();
    Skeleton_DrawSkeleton(data, *inst.skeleton, 0, 0, 0xFFFFFF, 1, 0);
    int32_t count = 0;
    const auto* last = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 6);
    // The pointer returned is the start of the last quad. Three quads of 6 vertices lie before it,
    // so going back 18 reaches slot "a"; this holds because the flush above left the four quads to
    // be built one after another.
    const VertexTextured* v = last - 18;  // the four slots' vertices in a row
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // The vertex colour has alpha in the top byte and red in the lowest, the reverse of the JSON
    // order: ff000080 becomes 0x800000FF.
    EXPECT_EQ(v[6].colour, 0x800000FFu);  // red at half alpha (128 of 255)
    // The green comes from the attachment alone, as slot "c" has no colour of its own.
    EXPECT_EQ(v[12].colour, 0xFF00FF00u);
    // White again, so the green of slot "c" was not carried over into the next slot.
    EXPECT_EQ(v[18].colour, 0xFFFFFFFFu);
}
