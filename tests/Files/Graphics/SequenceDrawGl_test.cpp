// Sequence elements drawn on the OpenGL device from track trees and
// evaluated nodes built by hand: the keyframe at the head, the nodes of
// disabled and invisible tracks, the sprite-frame rules, the element's
// transform with the sequence origin, nested sequences at their speed, and
// clip masks (an empty mask, a mask, a mask nested in another's subject)
// with the stencil left as it was, and the instances and particle systems
// the playing sequence made for the path drawn; text tracks.
#include "Files/Draw/Draw_Sequence.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Draw/Draw_TextElement.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Draws hand-built sequences into a 64 x 64 OpenGL target and checks the pixels read back. The
// fixture makes four coloured 8 x 8 frames, sprites on them, one sequence and a started element. A
// test attaches tracks, then passes Draw a tree of nodes and a head position, and Draw stores the
// image that At and LitBox examine. Nodes are matched to tracks by their order, not by any name,
// so both trees have to be built in the same order.
constexpr int kSize = 64;
// Frame i of the strip is an 8 x 8 block of kColours[i] (0xAABBGGRR).
constexpr uint32_t kColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
// The first four values index kColours and the single-frame sprites, so their order must match the
// strip's. BLACK is the clear colour, and OTHER is whatever fits none of the rest.
enum Colour { RED, GREEN, BLUE, WHITE, BLACK, OTHER };

CSequenceBaseTrack* Track(int32_t type)
{
    CSequenceBaseTrack* t = SequenceTrack_New(type);
    return t;
}

// Puts the key on channel 0 of a new keyframe, then finds that keyframe by its start frame. The
// exact float comparison works because the stored start is the very value passed in. Returns null
// when no keyframe starts there.
CKeyframe* AddKey(CSequenceBaseTrack* t, float frame, float length, CTrackKeyBase* key, bool stretch = false)
{
    KeyframeChannelMap map(1);
    key->channel = 0;
    map.Insert(0, key);
    EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(frame, length, stretch, false, map));
    for (CKeyframe* k : t->GetKeyframeStore()->Keyframes())
        if (k->frame == frame)
            return k;
    return nullptr;
}

CGraphicTrackKey* SpriteKey(int32_t sprite)
{
    auto* k = new CGraphicTrackKey();
    k->spriteIndex = sprite;
    return k;
}

// A graphic track showing the sprite over the whole sequence.
CSequenceBaseTrack* Graphic(int32_t sprite, float length = 60.0f)
{
    CSequenceBaseTrack* t = Track(SEQUENCE_TRACK_GRAPHIC);
    AddKey(t, 0.0f, length, SpriteKey(sprite));
    return t;
}

// A node at (x, y) scaled by s, with the given children.
TrackEvalNode* Node(float x = 0, float y = 0, float s = 1, std::vector<TrackEvalNode*> children = {})
{
    auto* n = new TrackEvalNode();
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    // Scale sits on the diagonal and the position in elements 12 and 13, so a point maps to p x s
    // + position. An 8 x 8 sprite under a node at (8, 8) scaled by 2 covers 8 to 24.
    m.m[0] = m.m[5] = s;
    m.m[12] = x;
    m.m[13] = y;
    std::memcpy(n->values.matrix, m.m, sizeof m.m);
    // The parent points to the first child only. The others hang from their previous sibling, and
    // each child points back to the parent.
    for (size_t i = 0; i < children.size(); ++i) {
        if (i == 0)
            n->firstChild = children[i];
        else
            children[i - 1]->next = children[i];
        children[i]->parentNode = n;
    }
    return n;
}
// Chains nodes as siblings; the first.
TrackEvalNode* Siblings(std::vector<TrackEvalNode*> nodes)
{
    // Top-level nodes get no parent here, only the sibling link. An empty list gives null.
    for (size_t i = 1; i < nodes.size(); ++i)
        nodes[i - 1]->next = nodes[i];
    return nodes.empty() ? nullptr : nodes[0];
}

// Sets up one world unit per pixel with (0, 0) at the top left, so tests can state positions
// directly in pixels.
struct SequenceDrawGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        // This texture carries the stencil as well, which the clip masks need.
        m_depth = DeviceTexture_Create(kSize, kSize, 0, DEVICE_CREATE_DEPTH, 8);
        ASSERT_NE(m_depth, nullptr);
        // Saves the targets bound before, so the pop in TearDown can bring them back.
        ASSERT_TRUE(GR_PushRenderTarget());
        ASSERT_TRUE(GR_SetRenderTarget(0, g_FrameTexture, m_depth));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        // The camera looks along z at the centre (32, 32). Together with the negated height below,
        // this puts y = 0 on the top row and lets y grow downwards.
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);

        // These tables are global, so entries left by an earlier test are dropped before new ones
        // are made.
        SequenceManager::FreeAll();
        Texture_FreeAll();
        Sprite_FreeTable();
        g_MainFrameClock.SetFps(30.0);
        // One 32 x 8 page holds the four frames side by side: x / 8 picks the colour, so pixels 8
        // to 15 are green.
        std::vector<uint32_t> pixels(32 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                pixels[size_t(y * 32 + x)] = kColours[x / 8];
        const int32_t page = Texture_CreateFromPixels(32, 8, pixels.data(), 32 * 8 * 4, 6, 0);
        ASSERT_GE(page, 0);
        for (int i = 0; i < 4; ++i) {
            // Frame i begins at x = 8 x i on the page and is 8 x 8, untrimmed.
            m_entries[i] = {int16_t(8 * i), 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
            m_frames[i] = &m_entries[i];
        }
        // The strip runs through all four frames, while each single sprite shows one fixed colour,
        // so a test can tell which key was drawn.
        m_strip = MakeSprite("spr_strip", 0, 4);
        for (int i = 0; i < 4; ++i)
            m_single[i] = MakeSprite("spr_single", i, 1);

        m_sequence = SequenceManager::CreateSequence();
        m_sequence->length = 60.0f;
        m_sequence->playbackSpeed = 30.0f;
        m_sequence->loopMode = 1;
        m_element.sequence = m_sequence->index;
        // Starting the element creates its playing instance and stores the id in the element,
        // which the next line looks up.
        ASSERT_TRUE(SequenceInstance_StartElement(&m_element));
        m_instance = SequenceManager::GetInstance(m_element.sequenceInstanceId);
        ASSERT_NE(m_instance, nullptr);
        m_instance->started = true;
        m_element.changedFlags = 0;
    }
    void TearDown() override
    {
        // Queued vertices may still use the textures freed below, so they are drawn first.
        VertexBuilder_Flush();
        SequenceManager::FreeAll();
        for (int32_t s : m_sprites)
            if (CSprite* sprite = Sprite_Get(s)) {
                // The entries lie in this fixture's arrays, not in memory of the sprite's own, so
                // they are detached before the sprite table is freed.
                sprite->frameEntries = nullptr;
                sprite->frameEntryCount = 0;
                sprite->SetSequence(nullptr);
            }
        Sprite_FreeTable();
        Texture_FreeAll();
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
        // The depth texture is bound until this pop, so it is freed only afterwards.
        GR_PopRenderTarget();
        DeviceTexture_Free(m_depth);
        OffscreenGl::TearDown();
    }
    // The sprite points at count consecutive entries from first on and copies none, so m_frames
    // and m_entries must stay in place while it exists. The index is noted for TearDown.
    int32_t MakeSprite(const char* name, int first, int count)
    {
        const int32_t index = Sprite_AddEmpty(name);
        CSprite* s = Sprite_Get(index);
        s->width = s->height = 8;
        s->frameCount = count;
        s->frameEntries = &m_frames[first];
        s->frameEntryCount = count;
        // Slightly more than the 8 x 8 diagonal of about 11.3, so the radius covers the sprite
        // from corner to corner.
        s->boundingRadius = 12;
        m_sprites.push_back(index);
        return index;
    }
    // Attaches at the top level of the fixture's sequence and returns the track, so that building
    // and attaching fit in one expression.
    CSequenceBaseTrack* Top(CSequenceBaseTrack* t)
    {
        Sequence_AttachTrackToParent(m_sequence, t, true);
        return t;
    }
    void Sub(CSequenceBaseTrack* parent, CSequenceBaseTrack* t) { Sequence_AttachSubTrack(parent, t, true); }
    void Clear()
    {
        // Vertices queued earlier must be drawn before the clear, or they would appear in the next
        // image.
        VertexBuilder_Flush();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    // Draws the element with the nodes at the head.
    void Draw(TrackEvalNode* root, float head, float previous = -1.0f)
    {
        Clear();
        // No sequence update runs in these tests, so the node tree and the head are put straight
        // into the instance.
        m_instance->evalRoot = root;
        m_instance->headPosition = head;
        // A negative previous position stands for the head itself, so by default the head has not
        // moved.
        m_instance->lastHeadPosition = previous < 0.0f ? head : previous;
        Draw_SequenceElement(GR_GetCullRect(), nullptr, &m_element);
        // Both depths must be back at 0 after a draw, whatever the element contained. A push
        // without its pop fails here.
        EXPECT_EQ(Draw_SequenceStackDepth(), 0);
        EXPECT_EQ(Draw_SequenceClipDepth(), 0);
        m_pixels = Pixels();
    }
    std::vector<uint8_t> Pixels()
    {
        // The read takes the texture as it is, so vertices still queued have to be drawn first.
        VertexBuilder_Flush();
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, bytes.data(),
                                                kSize * 4),
                  S_OK);
        return bytes;
    }
    // Sorts a pixel of the last stored image by its red, green and blue bytes, ignoring alpha. A
    // channel counts as on above 200 and as off below 40, so (255, 128, 0) is OTHER. Needs an
    // earlier Draw, since m_pixels starts out empty.
    Colour At(int x, int y) const
    {
        const uint8_t* p = &m_pixels[size_t(y * kSize + x) * 4];
        const bool r = p[0] > 200, g = p[1] > 200, b = p[2] > 200;
        const bool r0 = p[0] < 40, g0 = p[1] < 40, b0 = p[2] < 40;
        if (r && g && b)
            return WHITE;
        if (r && g0 && b0)
            return RED;
        if (r0 && g && b0)
            return GREEN;
        if (r0 && g0 && b)
            return BLUE;
        if (r0 && g0 && b0)
            return BLACK;
        return OTHER;
    }
    // The edges are inclusive. The start values describe an empty box, so an all-black image gives
    // lit 0 and a maximum below the minimum.
    struct Box {
        int minX = kSize, minY = kSize, maxX = -1, maxY = -1, lit = 0;
    };
    Box LitBox() const
    {
        Box b;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (At(x, y) != BLACK) {
                    b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                    b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
                    ++b.lit;
                }
        return b;
    }
    // Every pixel passes a stencil test for equality with 0.
    int StencilZeroPixels()
    {
        Clear();
        // The stencil settings are bracketed by a save and a restore, so they do not affect later
        // draws or comparisons of the render states.
        RenderStateManager::SaveStates();
        RenderStateManager::SetRenderState(RS_STENCILENABLE, 1);
        RenderStateManager::SetRenderState(RS_STENCILFUNC, 3);
        RenderStateManager::SetRenderState(RS_STENCILREF, 0);
        RenderStateManager::SetRenderState(RS_STENCILPASS, 1);
        // The fixture's matrices still apply, so these corners in pixels cover the whole target.
        auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
        v[0] = {0, 0, 0, 0xFFFFFFFFu};
        v[1] = {kSize, 0, 0, 0xFFFFFFFFu};
        v[2] = {0, kSize, 0, 0xFFFFFFFFu};
        v[3] = {kSize, kSize, 0, 0xFFFFFFFFu};
        // The rectangle has to be drawn before the states are restored, or it would go out without
        // the stencil test.
        VertexBuilder_Flush();
        RenderStateManager::RestoreStates();
        // This replaces the image of the last Draw, so a test must look at that image before it
        // calls this method.
        m_pixels = Pixels();
        return LitBox().lit;
    }

    DeviceTexture* m_depth = nullptr;
    TexturePageEntry m_entries[4]{};
    TexturePageEntry* m_frames[4] = {};
    // Sprites made by MakeSprite, kept so that TearDown can detach their frame entries.
    std::vector<int32_t> m_sprites;
    int32_t m_strip = -1;
    int32_t m_single[4] = {-1, -1, -1, -1};
    CSequence* m_sequence = nullptr;
    // Looked up through the manager and released by its FreeAll, not by the fixture.
    CSequenceInstance* m_instance = nullptr;
    CLayerSequenceElement m_element;
    // The last image read: four bytes a pixel, red first, rows of 64 without padding.
    std::vector<uint8_t> m_pixels;
};

TEST_F(SequenceDrawGl, TheKeyAtTheHeadIsDrawn)
{
    CSequenceBaseTrack* t = Top(Track(SEQUENCE_TRACK_GRAPHIC));
    AddKey(t, 0.0f, 10.0f, SpriteKey(m_single[RED]));
    AddKey(t, 10.0f, 1.0f, SpriteKey(m_single[GREEN]), true);  // stretches to 20
    AddKey(t, 20.0f, 40.0f, SpriteKey(m_single[BLUE]));        // ends at the sequence's end
    TrackEvalNode* n = Node();
    // A key covers its start but not its end: 9.9 is still red and 10 is green. The exception is a
    // key that reaches the sequence's end, which also shows at 60 itself. At 61 nothing is left.
    const struct {
        float head;
        Colour shown;
    } rows[] = {{0.0f, RED}, {9.9f, RED}, {10.0f, GREEN}, {15.0f, GREEN}, {19.99f, GREEN}, {20.0f, BLUE},
                {59.5f, BLUE}, {60.0f, BLUE}, {61.0f, BLACK}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.head);
        Draw(n, r.head);
        EXPECT_EQ(At(4, 4), r.shown);
    }
    // A last key that ends before the sequence's end does not reach it.
    m_sequence->length = 70.0f;
    // The blue key still ends at 60, ten frames short of the new end, so the rule for the last
    // frame does not apply to it.
    Draw(n, 70.0f);
    EXPECT_EQ(At(4, 4), BLACK);
}

// Tracks take nodes in order. A disabled track takes none, while an invisible one uses up its node
// without drawing. Mixing up the two would hand the green track the wrong node and shift it by 16
// pixels.
TEST_F(SequenceDrawGl, ADisabledTrackHasNoNodeAndAnInvisibleOneConsumesItsNode)
{
    CSequenceBaseTrack* first = Top(Graphic(m_single[RED]));
    Top(Graphic(m_single[GREEN]));
    // Disabled: the green track takes the first node, at (16, 0).
    first->AddTag(new TagDisable());
    Draw(Node(16, 0), 1.0f);
    EXPECT_EQ(At(20, 4), GREEN);
    EXPECT_EQ(At(4, 4), BLACK);
    // Invisible: its node at (0, 0) is passed over; green keeps (16, 0).
    first->RemoveTag(TRACK_TAG_DISABLE);
    first->AddTag(new TagInvisible());
    Draw(Siblings({Node(0, 0), Node(16, 0)}), 1.0f);
    EXPECT_EQ(At(20, 4), GREEN);
    EXPECT_EQ(At(4, 4), BLACK);
    // Both drawn.
    first->RemoveTag(TRACK_TAG_INVISIBLE);
    Draw(Siblings({Node(0, 0), Node(16, 0)}), 1.0f);
    EXPECT_EQ(At(4, 4), RED);
    EXPECT_EQ(At(20, 4), GREEN);
}

TEST_F(SequenceDrawGl, TheSpriteFrameFollowsTheRules)
{
    Top(Graphic(m_strip));
    CSprite* strip = Sprite_Get(m_strip);
    // The strip's own frame sequence: 4 frames long, frames 3, 2, 1, 0.
    auto* own = new CSequence();
    own->length = 4.0f;
    own->loopMode = 1;
    own->playbackSpeed = 30.0f;
    CSequenceBaseTrack* frames = Track(SEQUENCE_TRACK_SPRITE_FRAMES);
    for (int i = 0; i < 4; ++i) {
        auto* k = new CSpriteFramesTrackKey();
        // The order is reversed, so the result differs from plain counting: at head 1.5 counting
        // gives frame 1, green, while this sequence gives frame 2, blue.
        k->imageIndex = 3 - i;
        AddKey(frames, float(i), 1.0f, k);
    }
    Sequence_AttachTrackToParent(own, frames, true);
    // Worked results: speed 15 over the sequence's 30 at head 5 is 2.5, so frame 2. Head 5 at
    // speed 1 wraps to frame 1. At speed -1, head 1 gives frame 3 and head 4 gives frame 0. The
    // own sequence wraps 6.2 to 2.2, whose key holds frame 1.
    const struct {
        const char* name;
        float speed;
        int32_t speedType;
        bool ownSequence;
        uint8_t bits;
        float value;  // the image index (bit 8) or the speed override (bit 4)
        float head;
        Colour shown;
    } rows[] = {
        {"per game frame", 1.0f, 1, false, 0, 0.0f, 2.5f, BLUE},
        {"per second over the sequence's speed", 15.0f, 0, false, 0, 0.0f, 5.0f, BLUE},
        {"wraps past the last frame", 1.0f, 1, false, 0, 0.0f, 5.0f, GREEN},
        {"negative wraps from the end", -1.0f, 1, false, 0, 0.0f, 1.0f, WHITE},
        {"negative whole turns are frame 0", -1.0f, 1, false, 0, 0.0f, 4.0f, RED},
        {"image index", 1.0f, 1, false, 8, 3.7f, 1.0f, WHITE},
        {"image index clamped above", 1.0f, 1, false, 8, 9.0f, 1.0f, WHITE},
        {"image index clamped below", 1.0f, 1, false, 8, -2.0f, 2.0f, RED},
        {"speed override", 1.0f, 1, false, 4, 1.2f, 3.0f, GREEN},
        {"own frame sequence", 1.0f, 1, true, 0, 0.0f, 1.5f, BLUE},
        {"own frame sequence wrapped", 1.0f, 1, true, 0, 0.0f, 6.2f, GREEN},
        {"image index beats the own sequence", 1.0f, 1, true, 8, 0.0f, 1.5f, RED},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        strip->speed = r.speed;
        strip->speedType = r.speedType;
        strip->sequence = r.ownSequence ? own : nullptr;
        TrackEvalNode* n = Node();
        n->values.overrideBits = r.bits;
        n->values.imageIndex = r.value;
        // Both fields get the same value and the bits decide which one counts. With bit 4 the
        // frame comes from this field as it stands: 1.2 is frame 1, green, where head 3 times 1.2
        // would have been frame 3.
        n->values.integratedFrame = r.value;
        Draw(n, r.head);
        EXPECT_EQ(At(4, 4), r.shown);
    }
    strip->sequence = nullptr;
}

TEST_F(SequenceDrawGl, TheNodeColourTermsTintTheElementColour)
{
    Top(Graphic(m_single[WHITE]));
    TrackEvalNode* n = Node();
    // Red kept, green halved by the multiply term, blue taken away.
    n->values.multiply[1] = 0.5f;
    n->values.multiply[2] = 0.0f;
    // A white element on a white sprite leaves the node's terms as the only tint.
    m_element.blend = 0xFFFFFF;
    Draw(n, 1.0f);
    // The bytes are read directly, because At would report a half-lit green channel as OTHER. 255
    // x 0.5 is about 128, and the tolerance leaves room for rounding.
    const uint8_t* p = &m_pixels[size_t(4 * kSize + 4) * 4];
    EXPECT_GT(p[0], 240);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_LT(p[2], 5);
}

TEST_F(SequenceDrawGl, TheElementTransformAppliesAfterTheSequenceOrigin)
{
    Top(Graphic(m_single[RED]));
    m_sequence->xorigin = 4.0f;
    m_element.x = 32.0f;
    m_element.y = 16.0f;
    m_element.xscale = 2.0f;
    // (x - 4) x 2 + 32 for x in 0..8: pixels 24 to 39.
    Draw(Node(), 1.0f);
    Box b = LitBox();
    EXPECT_EQ(b.minX, 24);
    EXPECT_EQ(b.maxX, 39);
    EXPECT_EQ(b.minY, 16);
    EXPECT_EQ(b.maxY, 23);
    // Scaled before it turns: 16 wide becomes 16 tall.
    m_element.angle = 90.0f;
    m_element.y = 32.0f;
    Draw(Node(), 1.0f);
    b = LitBox();
    EXPECT_EQ(b.maxX - b.minX + 1, 8);
    EXPECT_EQ(b.maxY - b.minY + 1, 16);
}

TEST_F(SequenceDrawGl, ANestedSequenceRunsAtTheSpeedFactor)
{
    CSequence* nested = SequenceManager::CreateSequence();
    nested->length = 60.0f;
    // The factor is 60 / 30 = 2, so head 6 in the parent is 12 inside, past the change from red to
    // green at 10.
    nested->playbackSpeed = 60.0f;  // twice the parent's
    nested->loopMode = 1;
    CSequenceBaseTrack* inner = Track(SEQUENCE_TRACK_GRAPHIC);
    AddKey(inner, 0.0f, 10.0f, SpriteKey(m_single[RED]));
    AddKey(inner, 10.0f, 50.0f, SpriteKey(m_single[GREEN]));
    Sequence_AttachTrackToParent(nested, inner, true);
    CSequenceBaseTrack* track = Top(Track(SEQUENCE_TRACK_SEQUENCE));
    auto* key = new CSequenceTrackKey();
    key->sequenceIndex = nested->index;
    AddKey(track, 0.0f, 60.0f, key);

    // The nested sequence's tracks take their nodes from the children of the sequence track's
    // node, so there is one child for the one inner track.
    TrackEvalNode* n = Node(0, 0, 1, {Node()});
    Draw(n, 6.0f);  // 12 inside
    EXPECT_EQ(At(4, 4), GREEN);
    n->values.overrideBits = 4;
    // The override multiplies the factor: 6 x 2 x 0.5 is 6, back on the red key.
    n->values.imageSpeed = 0.5f;  // 6 inside
    Draw(n, 6.0f);
    EXPECT_EQ(At(4, 4), RED);
    // Past the key's frames nothing of it shows.
    track->GetKeyframeStore()->Keyframes()[0]->length = 5.0f;
    Draw(n, 6.0f);
    EXPECT_EQ(At(4, 4), BLACK);
}

// A clip-mask track with its mask and subject holding the given tracks.
struct ClipTree {
    CSequenceBaseTrack* clip;
    CSequenceBaseTrack* mask;
    CSequenceBaseTrack* subject;
};
// The mask is attached before the subject. ClipNodes lists its two children in the same order, and
// the two functions must stay in step.
ClipTree MakeClip(std::vector<CSequenceBaseTrack*> maskTracks, std::vector<CSequenceBaseTrack*> subjectTracks)
{
    ClipTree t{SequenceTrack_New(SEQUENCE_TRACK_CLIP_MASK), SequenceTrack_New(SEQUENCE_TRACK_CLIP_MASK_MASK),
               SequenceTrack_New(SEQUENCE_TRACK_CLIP_MASK_SUBJECT)};
    Sequence_AttachSubTrack(t.clip, t.mask, true);
    Sequence_AttachSubTrack(t.clip, t.subject, true);
    for (CSequenceBaseTrack* m : maskTracks)
        Sequence_AttachSubTrack(t.mask, m, true);
    for (CSequenceBaseTrack* s : subjectTracks)
        Sequence_AttachSubTrack(t.subject, s, true);
    return t;
}
// Builds the nodes for one MakeClip tree: a clip node whose first child carries the mask's nodes
// and whose second carries the subject's. The clip, mask and subject nodes themselves neither move
// nor scale anything.
TrackEvalNode* ClipNodes(std::vector<TrackEvalNode*> maskNodes, std::vector<TrackEvalNode*> subjectNodes)
{
    return Node(0, 0, 1, {Node(0, 0, 1, maskNodes), Node(0, 0, 1, subjectNodes)});
}

TEST_F(SequenceDrawGl, AClipMaskShowsItsSubjectOnlyWhereTheMaskDrew)
{
    // A copy taken before any drawing. The current render values are compared with it after each
    // draw, since a clip that left its stencil settings behind would affect whatever is drawn
    // next.
    const RenderStateData before = g_RenderStates;
    // The mask's key lies past the head: it draws nothing.
    CSequenceBaseTrack* maskTrack = Track(SEQUENCE_TRACK_GRAPHIC);
    // The key covers 30 to 40, so one tree serves both cases: head 1 gives an empty mask and head
    // 31 a drawn one.
    AddKey(maskTrack, 30.0f, 10.0f, SpriteKey(m_single[GREEN]));
    Top(MakeClip({maskTrack}, {Graphic(m_single[RED])}).clip);
    Draw(ClipNodes({Node()}, {Node(0, 0, 4)}), 1.0f);
    // An empty mask hides the subject completely. It does not count as having no mask.
    EXPECT_EQ(LitBox().lit, 0);
    EXPECT_EQ(std::memcmp(before.currentRender, g_RenderStates.currentRender, sizeof before.currentRender), 0);
    EXPECT_EQ(StencilZeroPixels(), kSize * kSize);

    // Drawn at the head: the red subject (0..32) shows on the mask's 8 x 8
    // at (8, 8), the green mask itself nowhere.
    Draw(ClipNodes({Node(8, 8)}, {Node(0, 0, 4)}), 31.0f);
    const Box b = LitBox();
    // Exactly 8 x 8 pixels, so the mask cuts the 32 x 32 subject without a gap or a stray edge.
    EXPECT_EQ(b.lit, 64);
    EXPECT_EQ(b.minX, 8);
    EXPECT_EQ(b.maxX, 15);
    EXPECT_EQ(b.minY, 8);
    EXPECT_EQ(b.maxY, 15);
    EXPECT_EQ(At(10, 10), RED);
    EXPECT_EQ(std::memcmp(before.currentRender, g_RenderStates.currentRender, sizeof before.currentRender), 0);
    EXPECT_EQ(StencilZeroPixels(), kSize * kSize);
}

TEST_F(SequenceDrawGl, AMaskInsideAnotherMasksSubjectShowsWhereBothDrew)
{
    const RenderStateData before = g_RenderStates;
    // Outer mask 0..16; its subject: blue over 0..32, the inner clip (mask
    // 8..24, red subject over 0..32), then green over 0..4.
    ClipTree inner = MakeClip({Graphic(m_single[WHITE])}, {Graphic(m_single[RED])});
    ClipTree outer =
        MakeClip({Graphic(m_single[WHITE])}, {Graphic(m_single[BLUE]), inner.clip, Graphic(m_single[GREEN])});
    Top(outer.clip);
    TrackEvalNode* innerNodes = ClipNodes({Node(8, 8, 2)}, {Node(0, 0, 4)});
    // The middle node belongs to the inner clip, matching its place between the blue and green
    // tracks. The scales turn the 8 x 8 sprites into 16, 32 and 4 pixel squares.
    Draw(ClipNodes({Node(0, 0, 2)}, {Node(0, 0, 4), innerNodes, Node(0, 0, 0.5f)}), 1.0f);
    // Green is drawn after the inner clip, so it shows that the outer mask is in force again once
    // the inner one has ended.
    EXPECT_EQ(At(2, 2), GREEN);
    EXPECT_EQ(At(4, 12), BLUE);
    // Inside the outer mask but outside the inner one: blue stays, because the inner mask limits
    // only the red subject.
    EXPECT_EQ(At(12, 4), BLUE);
    EXPECT_EQ(At(6, 6), BLUE);
    EXPECT_EQ(At(8, 8), RED);
    EXPECT_EQ(At(15, 15), RED);
    // Inside the inner mask but outside the outer one: a nested mask can narrow the visible area,
    // never widen it.
    EXPECT_EQ(At(16, 16), BLACK);
    EXPECT_EQ(At(20, 20), BLACK);
    EXPECT_EQ(At(20, 4), BLACK);
    const Box b = LitBox();
    EXPECT_EQ(b.maxX, 15);
    EXPECT_EQ(b.maxY, 15);
    EXPECT_EQ(std::memcmp(before.currentRender, g_RenderStates.currentRender, sizeof before.currentRender), 0);
    EXPECT_EQ(StencilZeroPixels(), kSize * kSize);
}

// Builds a path as a list of the addresses of the objects along it. The tests free the list
// themselves once it has been inserted.
IdList PathOf(std::vector<const void*> entries)
{
    return IdList::Copy(entries.data(), int32_t(entries.size()));
}

TEST_F(SequenceDrawGl, AnInstanceTrackDrawsOnlyItsSequenceDrivenInstance)
{
    CSequenceBaseTrack* track = Top(Track(SEQUENCE_TRACK_INSTANCE));
    auto* keyA = new CInstanceTrackKey();
    auto* keyB = new CInstanceTrackKey();
    KeyframeChannelMap channels(1);
    keyA->channel = 0;
    keyB->channel = 1;
    // Both keys share one keyframe on separate channels, so their paths differ only in the last
    // entry and each leads to its own instance.
    channels.Insert(0, keyA);
    channels.Insert(1, keyB);
    ASSERT_TRUE(track->GetKeyframeStore()->AddKeyframe(0.0f, 60.0f, false, false, channels));
    CKeyframe* keyframe = track->GetKeyframeStore()->Keyframes()[0];
    CObject* object = Object_Add("obj_driven");
    CInstance* a = new CInstance(4.0f, 4.0f, 900001, object->m_index, false);
    CInstance* b = new CInstance(20.0f, 4.0f, 900002, object->m_index, false);
    a->i_spriteindex = m_single[RED];
    b->i_spriteindex = m_single[GREEN];
    // The flags of the two instances differ in a single one, DRAWN_BY_SEQUENCE, so that flag alone
    // decides why the second does not appear.
    a->m_Instflags = INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_SEQUENCE_DRIVEN;
    b->m_Instflags = INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_SEQUENCE_DRIVEN;
    InstanceMap_Add(a);
    InstanceMap_Add(b);
    for (auto [key, id] : {std::pair<CTrackKeyBase*, int32_t>{keyA, 900001}, {keyB, 900002}}) {
        // The path runs from the sequence through track and keyframe to the key. Drawing finds the
        // instance by it, so the order of the entries matters.
        IdList path = PathOf({m_sequence, track, keyframe, key});
        SequenceInstanceEntry entry;
        entry.instanceId = id;
        m_instance->instanceMap.Insert(path, entry);
        path.Free();
    }
    // The element's transform does not move the instances: they stand where
    // the sequence put them.
    m_element.x = 30.0f;
    Draw(Node(), 1.0f);
    // The first instance covers 4 to 12 on both axes. The second would cover 20 to 28 across,
    // which (24, 8) would show in green.
    EXPECT_EQ(At(8, 8), RED);
    EXPECT_EQ(At(24, 8), BLACK);
    EXPECT_EQ(LitBox().lit, 64);
    // Invisible, or not drawn by the sequence: nothing.
    a->m_Instflags &= ~INSTANCE_FLAG_VISIBLE;
    Draw(Node(), 1.0f);
    EXPECT_EQ(LitBox().lit, 0);
    // Both leave the id map before they are deleted, so the map keeps no pointer to freed memory.
    InstanceMap_Remove(a);
    InstanceMap_Remove(b);
    delete a;
    delete b;
    Object_FreeAll();
}

TEST_F(SequenceDrawGl, AParticleTrackDrawsItsSystemInTheNodeColour)
{
    CSequenceBaseTrack* track = Top(Track(SEQUENCE_TRACK_PARTICLE));
    LayerPools_Init();
    CRoom room;
    Room_SetCurrentPointer(&room);
    const int32_t system = ParticleSystem_Create(-1, true);
    // With automatic drawing off, the particle can reach the target only through the track.
    ParticleSystem_SetAutomaticDraw(system, false);
    const int32_t type = ParticleType_Create();
    ParticleType_SetSprite(type, m_single[WHITE], false, false, false);
    ParticleSystem_CreateParticlesColour(system, 24, 24, type, 0xFFFFFF, 1);
    TrackEvalNode* n = Node();
    n->values.multiply[1] = 0.0f;  // no green
    // Not made for this path: nothing.
    IdList wrong = PathOf({m_sequence, track});
    m_instance->particleMap.Insert(wrong, SequenceParticleEntry{nullptr, system});
    wrong.Free();
    Draw(n, 1.0f);
    EXPECT_EQ(LitBox().lit, 0);
    // A particle path ends with the track entered twice.
    IdList path = PathOf({m_sequence, track, track});
    m_instance->particleMap.Insert(path, SequenceParticleEntry{nullptr, system});
    path.Free();
    Draw(n, 1.0f);
    const Box b = LitBox();
    EXPECT_GT(b.lit, 16);
    EXPECT_LE(b.minX, 24);
    EXPECT_GE(b.maxX, 24);
    // White without green is magenta, which At reports as OTHER, so the three bytes are checked
    // directly. LitBox still counts such pixels, as it asks only for not black.
    const uint8_t* p = &m_pixels[size_t(24 * kSize + 24) * 4];
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 40);
    EXPECT_GT(p[2], 200);
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    Particle_Shutdown();
    room.ClearLayers();
    // The room is a local, so the global pointer is cleared before it goes out of scope.
    Room_SetCurrentPointer(nullptr);
}

TEST_F(SequenceDrawGl, ATextTrackDrawsItsTextAtItsNodeWithTheNodesFrame)
{
    Font_Init();
    Text_FreeDebugFont();  // the default font made again on this device
    CSequenceBaseTrack* track = Top(Track(SEQUENCE_TRACK_TEXT));
    auto* key = new CTextTrackKey();
    key->text = "WWWW WWWW WWWW WWWW";
    // Wrapping needs a width. While the node has no frame, the text stays on one line and runs
    // beyond x = 34.
    key->wrap = true;
    AddKey(track, 0.0f, 60.0f, key);
    TrackEvalNode* n = Node(10, 20);
    n->values.multiply[1] = 0.0f;
    Draw(n, 1.0f);
    Box b = LitBox();
    ASSERT_GT(b.lit, 10);
    EXPECT_GE(b.minX, 10);
    EXPECT_GE(b.minY, 20);
    EXPECT_NE(At(b.minX, b.minY), WHITE);  // no green in it
    EXPECT_GT(b.maxX, 10 + 24);            // no frame: one unclipped line
    // The node's frame (kind 20) wraps the text and clips it to 20 x 12.
    const int32_t clips = Draw_TextClipsDrawn();
    // Bit 20 is 0x100000, the mark that the node's frame size is set. Without it the two sizes
    // below would have no effect.
    n->values.valueMask |= 0x100000;
    n->values.frameSizeX = 20.0f;
    n->values.frameSizeY = 12.0f;
    Draw(n, 1.0f);
    b = LitBox();
    // The counter keeps running across draws, so it is compared with its value from before: this
    // draw must have clipped exactly once.
    EXPECT_EQ(Draw_TextClipsDrawn(), clips + 1);
    ASSERT_GT(b.lit, 10);
    // The frame ends at 10 + 20 and 20 + 12. One more pixel is allowed on each side.
    EXPECT_LE(b.maxX, 10 + 21);
    EXPECT_LE(b.maxY, 20 + 13);
    // The font was made on this test's device, so it is dropped before TearDown and a later test
    // has to make its own.
    Text_FreeDebugFont();
    Font_Reset();
}

}  // namespace
