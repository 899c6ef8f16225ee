// Skeletal drawing: a posed skeleton into triangles in the vertex batch,
// with per-slot blend modes, premultiplied alpha, the tint-black uniform and
// clipping; and the sprite-drawing entry.
#include "Files/Animation/Animation_Draw.h"

#include "Files/Animation/Animation_Bounds.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;
constexpr uint32_t kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;
constexpr int32_t kPrimitiveLineList = 2, kPrimitiveTriangleList = 4;

// Remembers the last tint-black value sent, so that equal slots do not break the batch. It
// outlives a single draw; handle is -1 when there is no shader or, by the test before sending, no
// usable uniform.
struct TintCache {
    const CShader* shader = nullptr;
    int32_t handle = -1;
    float sent[4] = {-1, -1, -1, -1};
    bool resend = true;
} s_tint;

// Grows and never shrinks. Its contents last only until the next mesh is computed.
std::vector<float> s_world;  // world-vertex scratch, reused by all draws

// Colour and alpha get the same pair, and the override check in Skeleton_DrawSkeleton expects both
// pairs to match as well.
void SetBlend(uint32_t src, uint32_t dest)
{
    RenderStateManager::SetRenderState(kSrcBlend, src);
    RenderStateManager::SetRenderState(kDestBlend, dest);
    RenderStateManager::SetRenderState(kSrcBlendAlpha, src);
    RenderStateManager::SetRenderState(kDestBlendAlpha, dest);
}

// Premultiplied colours already contain their alpha, so their source factor is one; multiplying by
// source alpha again would darken soft edges. Only Normal and Additive depend on pma. A mode
// outside the four gets the straight-alpha pair.
void BlendFor(spine::BlendMode mode, bool pma, uint32_t* src, uint32_t* dest)
{
    switch (mode) {
    case spine::BlendMode::Normal:
        *src = pma ? kOne : kSrcAlpha, *dest = kInvSrcAlpha;
        return;
    case spine::BlendMode::Additive:
        *src = pma ? kOne : kSrcAlpha, *dest = kOne;
        return;
    case spine::BlendMode::Multiply:
        *src = kDestColour, *dest = kInvSrcAlpha;
        return;
    case spine::BlendMode::Screen:
        *src = kOne, *dest = kInvSrcColour;
        return;
    }
    *src = kSrcAlpha, *dest = kInvSrcAlpha;
}

// The order of arguments matters: std::max returns its first argument when the comparison fails,
// which is what turns NaN into 0. The cut rounds down, so 0.5 gives 127.
uint8_t Byte(float v)
{
    // Clamped without branches, then cut; NaN gives 0.
    return uint8_t(std::min(255.0f, std::max(0.0f, v * 255.0f)));
}

// Follows two links: the attachment's object is an atlas page, whose own object holds the texture
// page. A null at any step gives null, and the caller then draws nothing for that slot.
DeviceTexture* PageTexture(void* rendererObject)
{
    const auto* page = static_cast<const spine::AtlasPage*>(rendererObject);
    const auto* t = page ? static_cast<const SkeletonPageTexture*>(page->rendererObject) : nullptr;
    const TexturePage* p = t ? Texture_GetPageForDraw(t->Page()) : nullptr;
    return p ? p->texture : nullptr;
}

}  // namespace

// Expects a skeleton already posed about the origin. Each slot's vertices are turned by the angle,
// moved to (x, y) and put in the batch in draw order. Blend states changed on the way are put back
// at the end.
void Skeleton_DrawSkeleton(CSkeletonSpriteData& data, spine::Skeleton& skeleton, float x, float y, uint32_t colour,
                           float alpha, float angle)
{
    const bool modes = Graphics_API_GetSkeletonBlendModes();
    const bool overrideOn = Graphics_API_GetSkeletonBlendOverride();
    uint32_t saved[4] = {};
    bool changed = false, overriding = false;
    if (modes || overrideOn) {
        const int32_t states[4] = {kSrcBlend, kDestBlend, kSrcBlendAlpha, kDestBlendAlpha};
        for (int i = 0; i < 4; ++i)
            saved[i] = RenderStateManager::GetRenderState(states[i]);
        // The override acts only when per-slot modes are off and the current state is exactly
        // straight alpha for both colour and alpha, so a blend mode chosen by the caller is left
        // alone.
        overriding = !modes && saved[0] == kSrcAlpha && saved[1] == kInvSrcAlpha && saved[2] == kSrcAlpha &&
                     saved[3] == kInvSrcAlpha;
    }
    // Red is the lowest byte of colour: 0x0000FF tints pure red.
    const float tr = float(colour & 0xFF) / 255.0f, tg = float((colour >> 8) & 0xFF) / 255.0f,
                tb = float((colour >> 16) & 0xFF) / 255.0f;
    const CShader* shader = Shader_Current();
    // The uniform is looked up only when the shader changes. The new shader has not been given the
    // remembered value, so a resend is forced.
    if (shader != s_tint.shader) {
        s_tint.shader = shader;
        s_tint.handle = shader ? Shader_GetUniform(shader, "qf_SpineTintBlackColour") : -1;
        s_tint.resend = true;
    }
    // The same negated angle as in Skeleton_UpdateWorld, so drawn slots and turned bounds line up.
    const float rot = -angle * 3.1415927f / 180.0f;
    const float cs = std::cos(rot), sn = std::sin(rot);
    const float z = Draw_Depth();
    // The override starts from (5, 6), the straight-alpha pair.
    int32_t lastPma = 0;
    // Its address also marks a region further down, where tris == kQuad selects the four-corner
    // path.
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    // Made on the first draw and kept in the sprite data for later ones.
    if (!data.clipper)
        data.clipper = spine::SkeletonClipping_Create();
    spine::SkeletonClipping& clipper = *data.clipper;
    // Both start null and so agree: a slot without a page finds no texture and needs no lookup.
    void* lastPageObject = nullptr;
    DeviceTexture* lastTexture = nullptr;
    // The cached colour needs only the slot and attachment colours as its key, because the
    // skeleton's colour, the tint and alpha stay fixed during one call. It must not outlive the
    // call.
    spine::Color colourSlot, colourAttachment;
    bool haveColour = false, colourPremultiplied = false;
    uint32_t packed = 0;

    for (spine::Slot* slot : skeleton.drawOrder) {
        spine::Attachment* a = slot->attachment;
        // An empty slot draws nothing but may be the one where a clip ends, so the clipper must
        // still be told; otherwise the clip would run on over later slots. The bounding box case
        // does the same.
        if (!a) {
            if (clipper.IsClipping())
                clipper.ClipEnd(*slot);
            continue;
        }
        const float* uvs = nullptr;
        const uint16_t* tris = nullptr;
        int32_t vertexCount = 0, triCount = 0;
        spine::Color ac;
        void* pageObject = nullptr;
        // Declared outside the switch because verts still points here after the region case is
        // left.
        float corners[8];
        const float* verts = nullptr;
        switch (a->type) {
        case spine::AttachmentType::Region: {
            auto* r = static_cast<spine::RegionAttachment*>(a);
            r->ComputeWorldVertices(*slot->bone, corners, 0, 2);
            verts = corners;
            uvs = r->uvs;
            tris = kQuad;
            vertexCount = 4;
            triCount = 6;
            ac = r->color;
            pageObject = r->rendererObject;
            break;
        }
        case spine::AttachmentType::Mesh: {
            auto* m = static_cast<spine::MeshAttachment*>(a);
            // The size doubles from 4 until the mesh fits, so 50 floats take 64 and similar meshes
            // do not resize again.
            size_t need = 4;
            while (need < m->vertices.size())
                need *= 2;
            if (s_world.size() < need)
                s_world.resize(need);
            m->ComputeWorldVertices(*slot, s_world.data());
            verts = s_world.data();
            uvs = m->uvs.data();
            tris = m->triangles.data();
            vertexCount = m->VertexCount();
            triCount = int32_t(m->triangles.size());
            ac = m->color;
            pageObject = m->rendererObject;
            break;
        }
        // Only starts the clip, which then applies to the slots that follow in the draw order.
        case spine::AttachmentType::Clipping:
            clipper.ClipStart(*slot, static_cast<spine::ClippingAttachment*>(a));
            continue;
        case spine::AttachmentType::BoundingBox:
            if (clipper.IsClipping())
                clipper.ClipEnd(*slot);
            continue;
        }
        const auto* page = static_cast<const spine::AtlasPage*>(pageObject);
        // Either the sprite as a whole or the slot's own atlas page can declare premultiplied
        // alpha, so it may change from slot to slot.
        const bool pma = data.IsPremultiplied() || (page && page->pma);
        if (modes) {
            uint32_t src, dest;
            BlendFor(slot->data->blendMode, pma, &src, &dest);
            SetBlend(src, dest);
            // Set only on paths where saved was filled, so the restore at the end never writes the
            // zeros it starts with.
            changed = true;
        } else if (overriding && int32_t(pma) != lastPma) {
            SetBlend(pma ? kOne : kSrcAlpha, kInvSrcAlpha);
            lastPma = pma;
            changed = true;
        }
        // Slots mostly share their colours: the last slot's packed colour
        // is taken again when the inputs are the same bits.
        const bool premultiply = (modes || overriding) && pma;
        // Compared as bits, four floats each. premultiply belongs to the key because the same
        // colours pack differently: white at alpha 0.5 has colour bytes of 127 when premultiplied
        // and 255 otherwise.
        if (!haveColour || premultiply != colourPremultiplied || std::memcmp(&slot->color, &colourSlot, 16) != 0 ||
            std::memcmp(&ac, &colourAttachment, 16) != 0) {
            float r = skeleton.color.r * slot->color.r * ac.r * tr;
            float g = skeleton.color.g * slot->color.g * ac.g * tg;
            float b = skeleton.color.b * slot->color.b * ac.b * tb;
            const float al = skeleton.color.a * slot->color.a * ac.a * alpha;
            if (premultiply)
                r *= al, g *= al, b *= al;
            packed = uint32_t(Byte(r)) | uint32_t(Byte(g)) << 8 | uint32_t(Byte(b)) << 16 | uint32_t(Byte(al)) << 24;
            colourSlot = slot->color;
            colourAttachment = ac;
            colourPremultiplied = premultiply;
            haveColour = true;
        }
        if (s_tint.handle >= 0) {
            // A slot without a dark colour sends black, so the value from an earlier slot does not
            // carry over.
            const float dark[4] = {tr * (slot->hasDark ? slot->dark.r : 0), tg * (slot->hasDark ? slot->dark.g : 0),
                                   tb * (slot->hasDark ? slot->dark.b : 0), alpha};
            bool differs = s_tint.resend;
            for (int i = 0; i < 4; ++i)
                differs = differs || dark[i] != s_tint.sent[i];
            if (differs) {
                // The flush must come before the new value: vertices already batched belong to the
                // old tint and would otherwise be drawn with the new one.
                VertexBuilder_Flush();
                Shader_SetUniformFArray(s_tint.handle, 4, dark);
                for (int i = 0; i < 4; ++i)
                    s_tint.sent[i] = dark[i];
                s_tint.resend = false;
            }
        }
        // Decided before clipping replaces tris, since clipped output can have any number of
        // triangles.
        const bool quad = tris == kQuad && !clipper.IsClipping();
        if (clipper.IsClipping()) {
            // The clipped arrays belong to the clipper and are read before it is used again.
            // triCount counts indices, so two triangles are 6; a slot clipped away entirely gives
            // 0 and allocates nothing.
            clipper.ClipTriangles(verts, vertexCount, tris, triCount, uvs);
            verts = clipper.clippedVertices.data();
            uvs = clipper.clippedUVs.data();
            tris = clipper.clippedTriangles.data();
            vertexCount = int32_t(clipper.clippedVertices.size() / 2);
            triCount = int32_t(clipper.clippedTriangles.size());
        }
        // Slots of one page in a row look their texture up once.
        if (pageObject != lastPageObject) {
            lastPageObject = pageObject;
            lastTexture = PageTexture(pageObject);
        }
        DeviceTexture* texture = lastTexture;
        if (texture && quad) {
            // A region's four corners turned once, written as two triangles.
            if (auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(kPrimitiveTriangleList, texture, 24, 6))) {
                float px[4], py[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {
                    const float vx = verts[k * 2], vy = verts[k * 2 + 1];
                    px[k] = cs * vx - sn * vy + x;
                    py[k] = sn * vx + cs * vy + y;
                }
                const auto put = [&](VertexTextured& o, int k) {
                    o.u = uvs[k * 2];
                    o.v = uvs[k * 2 + 1];
                    o.colour = packed;
                    o.x = px[k];
                    o.y = py[k];
                    o.z = z;
                };
                // Follows kQuad's order 0, 1, 2, 2, 3, 0, so both paths produce the same
                // triangles.
                put(v[0], 0), put(v[1], 1), put(v[2], 2), put(v[3], 2), put(v[4], 3), put(v[5], 0);
            }
        } else if (texture && triCount > 0) {
            auto* v = static_cast<VertexTextured*>(
                VertexBuilder_Alloc(kPrimitiveTriangleList, texture, 24, triCount));
            if (v)
                for (int32_t i = 0; i < triCount; ++i) {
                    const uint16_t k = tris[i];
                    // An index beyond the vertices is not read. Its place in the batch is still
                    // filled, with a point at (x, y), because all triCount vertices have been
                    // allocated.
                    if (k >= vertexCount) {
                        v[i] = {0, 0, packed, x, y, z};
                        continue;
                    }
                    const float vx = verts[k * 2], vy = verts[k * 2 + 1];
                    v[i] = {uvs[k * 2], uvs[k * 2 + 1], packed, cs * vx - sn * vy + x, sn * vx + cs * vy + y, z};
                }
        }
        // Comes after drawing, so the slot that ends a clip is itself still clipped.
        if (clipper.IsClipping())
            clipper.ClipEnd(*slot);
    }
    // Ends a clip whose end slot never came up in the draw order, so it cannot leak into the next
    // skeleton drawn with this clipper.
    clipper.ClipEnd();
    if (changed) {
        RenderStateManager::SetRenderState(kSrcBlend, saved[0]);
        RenderStateManager::SetRenderState(kDestBlend, saved[1]);
        RenderStateManager::SetRenderState(kSrcBlendAlpha, saved[2]);
        RenderStateManager::SetRenderState(kDestBlendAlpha, saved[3]);
    }
}

// Draws the bounding box first, then every polygon. The bounds are only moved by (x, y), not
// turned, so the caller passes ones that are already rotated.
void Skeleton_DrawBounds(const spine::SkeletonBounds& b, float x, float y)
{
    // Without a shader the plain line; with one, textured vertices the
    // shader can read (the line's texture, no uvs).
    const bool shaded = Shader_Current() != nullptr;
    const uint32_t colour = g_DrawState.colour;
    const float z = Draw_Depth();
    auto line = [&](float x1, float y1, float x2, float y2) {
        if (!shaded) {
            Draw_Line(x1 + x, y1 + y, x2 + x, y2 + y);
            return;
        }
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(kPrimitiveLineList, nullptr, 24, 2));
        if (!v)
            return;
        v[0] = {0, 0, colour, x1 + x, y1 + y, z};
        v[1] = {0, 0, colour, x2 + x, y2 + y, z};
    };
    line(b.minX, b.minY, b.minX, b.maxY);
    line(b.minX, b.maxY, b.maxX, b.maxY);
    line(b.maxX, b.maxY, b.maxX, b.minY);
    line(b.maxX, b.minY, b.minX, b.minY);
    for (const std::vector<float>& p : b.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps to the first vertex to draw the closing edge.
            const size_t k = (i + 1) % n;
            line(p[i * 2], p[i * 2 + 1], p[k * 2], p[k * 2 + 1]);
        }
    }
}

// ---- The draw family ----

void CSkeletonSpriteData::DrawFrame(float frame, float x, float y, float xscale, float yscale, float angle,
                                    uint32_t colour, float alpha, const CSprite* sprite)
{
    // A setting of the skeletal library and not of one skeleton, so each drawing entry sets it
    // before it builds or poses anything.
    spine::SetYDown(true);
    CInstance* inst = g_SkeletonDrawInstance;
    CSkeletonInstance* sk = inst ? inst->EnsureSkeleton() : nullptr;
    // The current draw instance is used only if its skeleton was built from this sprite data.
    // Otherwise Draw gets no instance and no names, and shows the first animation on a temporary
    // skeleton.
    if (!sk || !sk->skeleton || sk->spriteData != this) {
        Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr, sprite);
        return;
    }
    sk->Update(frame, xscale, yscale, angle, inst, sprite);
    Skeleton_DrawSkeleton(*this, *sk->skeleton, x, y, colour, alpha, angle);
    if (sk->drawCollision && sk->rotatedBounds)
        Skeleton_DrawBounds(*sk->rotatedBounds, x, y);
}

namespace {

// A named animation that differs from track 0's is set; without a name the
// first one is set every call. The force flag follows a change.
void ChooseAnimation(CSkeletonInstance& s, const char* animation)
{
    // Compared by pointer after the change, so setting the animation that was already current does
    // not raise the force flag.
    const spine::Animation* before = s.currentAnimation;
    if (!animation || !*animation)
        s.SetAnimation(nullptr, true);
    else if (s.GetTrackAnimation(0) != animation)
        s.SetAnimation(animation, true);
    if (s.currentAnimation != before)
        s.force = true;
}

// An empty name counts as none and passes null on. A named skin is set only when it differs from
// the current one.
void ChooseSkin(CSkeletonInstance& s, const char* skin)
{
    if (!skin || !*skin)
        s.SetSkinByName(nullptr);
    else if (s.GetSkin() != skin)
        s.SetSkinByName(skin);
}

}  // namespace

// With an instance of this sprite data, its own skeleton is posed and keeps the animation and skin
// chosen here. In every other case the changes end with the temporary one.
void CSkeletonSpriteData::Draw(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha, CInstance* instance,
                               const CSprite* sprite)
{
    spine::SetYDown(true);
    CSkeletonInstance temporary;
    CSkeletonInstance* s = instance ? instance->EnsureSkeleton() : nullptr;
    if (!s || s->spriteData != this) {
        temporary.Init(this);
        s = &temporary;
    }
    if (!s->skeleton)
        return;
    ChooseAnimation(*s, animation);
    ChooseSkin(*s, skin);
    s->Update(frame, xscale, yscale, angle, nullptr, sprite);
    Skeleton_DrawSkeleton(*this, *s->skeleton, x, y, colour, alpha, angle);
}

// Works on a fresh skeleton each time, so no instance is affected and nothing carries over between
// calls.
void CSkeletonSpriteData::DrawTime(const char* animation, const char* skin, float seconds, float x, float y,
                                   float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    spine::SetYDown(true);
    CSkeletonInstance s;
    s.Init(this);
    if (!s.skeleton)
        return;
    s.SetAnimation(animation && *animation ? animation : nullptr, true);
    ChooseSkin(s, skin);
    // Without animations the setup pose at frame 0: no duration to divide by.
    const spine::TrackEntry* t0 = s.state->GetCurrent(0);
    const float duration = t0 ? t0->Duration() : 0.0f;
    const float length = duration / CSkeletonInstance::SecondsPerFrame(nullptr);
    // Turns seconds into the nearest whole frame. If an animation of 2 seconds has a length of 60
    // frames, 0.52 seconds is 15.6 and draws frame 16. Times past the end are not wrapped here: 3
    // seconds gives frame 90.
    const float frame = duration > 0 ? std::floor(seconds / duration * length + 0.5f) : 0.0f;
    s.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    Skeleton_DrawSkeleton(*this, *s.skeleton, x, y, colour, alpha, angle);
}

// Poses a copy, so source keeps its own animation, skin and pose.
void CSkeletonSpriteData::DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin,
                                       float frame, float x, float y, float xscale, float yscale, float angle,
                                       uint32_t colour, float alpha)
{
    spine::SetYDown(true);
    CSkeletonInstance s;
    s.CopyFrom(source);
    if (!s.skeleton || !source.skeleton)
        return;
    s.SetAnimation(animation && *animation ? animation : nullptr, true);
    // The skin object is dropped; the skin goes by name.
    const char* wanted = skin && *skin ? skin : data && data->defaultSkin ? data->defaultSkin->name.c_str() : nullptr;
    // The order of choice is the name asked for, then the data's default skin, then none. A copied
    // skin object always forces the set, even if the names match.
    if (s.skinObject || (wanted && s.GetSkin() != wanted))
        s.SetSkinByName(wanted);
    s.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    // Done after the skin and the pose are set, so that the source's attachments have the last
    // word. Slots that are empty in source are passed over and keep what the copy shows.
    for (const spine::Slot& from : source.skeleton->slots)
        if (from.attachment && from.data)
            s.SetAttachment(from.data->name.c_str(), from.attachment->name.c_str(), true);
    Skeleton_DrawSkeleton(*this, *s.skeleton, x, y, colour, alpha, angle);
}

// Shows only the bounds, on a temporary skeleton. No skin is chosen, so it stays with what Init
// set.
void CSkeletonSpriteData::DrawCollision(const char* animation, float frame, float x, float y, float xscale,
                                        float yscale, float angle, const CSprite* sprite)
{
    spine::SetYDown(true);
    CSkeletonInstance s;
    s.Init(this);
    if (!s.skeleton)
        return;
    s.SetAnimation(animation && *animation ? animation : nullptr, true);
    s.Update(frame, xscale, yscale, angle, nullptr, sprite);
    if (s.rotatedBounds)
        Skeleton_DrawBounds(*s.rotatedBounds, x, y);
}

// Sprites without valid skeletal data are passed over silently. Which instance's skeleton is used
// comes from g_SkeletonDrawInstance, so the caller sets that beforehand if it wants one.
void Skeleton_DrawFrame(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    if (sprite && sprite->skeletonData && sprite->skeletonData->IsValid())
        sprite->skeletonData->DrawFrame(frame, x, y, xscale, yscale, angle, colour, alpha, sprite);
}
