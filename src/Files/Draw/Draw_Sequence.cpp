// Sequence elements of layers. The track tree is walked together with the
// playing sequence's evaluated nodes (a node per track that is neither a
// parameter track nor disabled, in track order); each drawn track's node
// matrix is put on the world matrix for the track and its children. The
// path of what is drawn (sequence, tracks, keyframes, keys) is the key under
// which the playing sequence keeps the instances and particle systems it
// made. Clip masks mark the stencil where the mask draws, draw the subject
// where it is marked and take the mark away again.
#include "Files/Draw/Draw_Sequence.h"

#include "Files/Draw/Draw_Layers.h"
#include "Files/Draw/Draw_TextElement.h"
#include "Files/Font/Font_Class.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_IdList.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using RSM = RenderStateManager;

constexpr uint32_t kCmpEqual = 3, kCmpGreater = 5;
constexpr uint32_t kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;
constexpr uint64_t kFrameSizeBit = 0x100000, kCharSpacingBit = 0x200000, kLineSpacingBit = 0x400000,
                   kParagraphSpacingBit = 0x800000;
constexpr uint8_t kSpeedGiven = 4, kImageIndexGiven = 8;

// The path to what is being drawn; grows by doubling from 1. A pop on an
// empty stack does nothing.
class SequenceDrawStack {
public:
    void Push(const void* object)
    {
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.empty() ? 1 : m_entries.capacity() * 2);
        m_entries.push_back(int64_t(reinterpret_cast<intptr_t>(object)));
    }
    void Pop()
    {
        if (!m_entries.empty())
            m_entries.pop_back();
    }
    int32_t Depth() const { return int32_t(m_entries.size()); }
    // The stack as a map key, valid until the next push or pop.
    IdList Path()
    {
        IdList view;
        view.count = int32_t(m_entries.size());
        view.entries = m_entries.data();
        return view;
    }

private:
    std::vector<int64_t> m_entries;
};
SequenceDrawStack s_stack;

struct PathScope {
    explicit PathScope(const void* object) { s_stack.Push(object); }
    ~PathScope() { s_stack.Pop(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

int32_t s_clipDepth = 0;

// The five states the mask pass turns off, as they were when a clip mask
// began, and the stencil states a nested mask puts back for the subject it
// lies in; each depth keeps its own.
struct ClipSaved {
    uint32_t colourWrite, zWrite, alphaTest, alphaRef, alphaFunc;
    uint32_t stencilEnable, stencilRef, stencilFunc, stencilPass;
};

// What every drawer of one element reads.
struct SequencePass {
    const GRCullRect& cull;
    CLayer* layer;
    CLayerSequenceElement* element;
    CSequenceInstance* instance;
};

// The world the walk is at is local x base, base the device's world when
// the element began. The device is given it only when a drawer needs it:
// a sprite whose local transform is a scale and a turn is drawn with them
// under the base, so that the sprites of a sequence share one batch.
Matrix44 s_base;
Matrix44 s_local;

bool DeviceWorldIs(const Matrix44& m)
{
    return std::memcmp(GR_GetMatrix(GR_MATRIX_WORLD).m, m.m, sizeof m.m) == 0;
}
void ApplyWorld()
{
    Matrix44 world;
    Matrix_Multiply(&world, s_local, s_base);
    if (!DeviceWorldIs(world))
        GR_SetMatrix(GR_MATRIX_WORLD, world);
}
void ApplyBase()
{
    if (!DeviceWorldIs(s_base))
        GR_SetMatrix(GR_MATRIX_WORLD, s_base);
}

// The world of a scope: m x world, or one set outright; the old one back at
// its end.
class WorldScope {
public:
    WorldScope() : m_local(s_local), m_base(s_base) {}
    explicit WorldScope(const Matrix44& m) : WorldScope() { Then(m); }
    ~WorldScope()
    {
        s_local = m_local;
        s_base = m_base;
    }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
    void Then(const Matrix44& m)
    {
        Matrix44 local;
        Matrix_Multiply(&local, m, s_local);
        s_local = local;
    }
    // The world is m whatever it was.
    void SetAbsolute(const Matrix44& m)
    {
        Matrix_BuildIdentity(&s_local);
        s_base = m;
    }

private:
    Matrix44 m_local, m_base;
};

// The local transform as DrawExt's scale and turn (degrees) about a point:
// row 0 = sx (cos a, -sin a), row 1 = sy (sin a, cos a), z untouched. False
// for a shear, a zero scale or anything out of the plane.
bool AsScaleAndTurn(const Matrix44& l, float* sx, float* sy, float* degrees)
{
    const float* m = l.m;
    if (m[2] != 0.0f || m[3] != 0.0f || m[6] != 0.0f || m[7] != 0.0f || m[8] != 0.0f || m[9] != 0.0f ||
        m[10] != 1.0f || m[11] != 0.0f || m[14] != 0.0f || m[15] != 1.0f)
        return false;
    const float x = std::hypot(m[0], m[1]);
    if (!(x > 0.0f) || !std::isfinite(x))
        return false;
    const float c = m[0] / x, sn = -m[1] / x;
    const float y = m[4] * sn + m[5] * c;
    const float tolerance = 1e-5f * std::max(x, std::fabs(y));
    if (!(y != 0.0f) || std::fabs(m[4] - y * sn) > tolerance || std::fabs(m[5] - y * c) > tolerance)
        return false;
    *sx = x;
    *sy = y;
    *degrees = std::atan2(sn, c) * 57.29577951308232f;
    return true;
}

const Matrix44& NodeMatrix(const TrackEvalNode* node)
{
    return *reinterpret_cast<const Matrix44*>(node->values.matrix);
}

// Parameter tracks and audio effects have no evaluated node.
bool HasNode(const CSequenceBaseTrack* track) { return !track->IsParameterTrack(); }

// The keyframe of the track's store at the head (CKeyFrameStore's halving
// search), or -1.
int32_t KeyAt(const CKeyFrameStore* store, float head, const CSequence* sequence)
{
    if (!store || store->KeyframeCount() == 0)
        return -1;
    const int32_t k = store->FindKeyframeAt(head, sequence->length);
    return k >= 0 && store->Keyframes()[size_t(k)] ? k : -1;
}

// A float as a whole number for a frame: truncated, 0 when not finite,
// held inside the 32-bit range.
int64_t Whole(float v)
{
    if (!std::isfinite(v))
        return 0;
    return int64_t(std::clamp(double(v), -2147483648.0, 2147483647.0));
}

// The element's colour and alpha through the node's two colour terms.
void NodeColour(const CLayerSequenceElement* element, const TrackEvalNode* node, uint32_t* colour, float* alpha)
{
    const TrackEvalValues& v = node->values;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const float byte = float((element->blend >> (8 * c)) & 0xFF);
        const float value = std::fmax(0.0f, std::fmin(255.0f, (v.multiply[c] + v.add[c]) * byte));
        out |= uint32_t(value) << (8 * c);
    }
    *colour = out;
    *alpha = std::fmax(0.0f, std::fmin(1.0f, (v.multiply[3] + v.add[3]) * element->alpha));
}

void Draw_SequenceTrackList(const SequencePass& p, TrackEvalNode* firstNode, float head, float previous,
                            float direction, CSequenceBaseTrack* firstTrack, CSequence* sequence);

void Draw_SequenceTracks(const SequencePass& p, TrackEvalNode* firstNode, float head, float previous, float direction,
                         CSequence* sequence, bool nested)
{
    if (!sequence)
        return;
    WorldScope world;
    if (!nested && (sequence->xorigin != 0.0f || sequence->yorigin != 0.0f)) {
        Matrix44 origin;
        Matrix_BuildIdentity(&origin);
        origin.m[12] = -sequence->xorigin;
        origin.m[13] = -sequence->yorigin;
        world.Then(origin);
    }
    Draw_SequenceTrackList(p, firstNode, head, previous, direction, sequence->firstTrack, sequence);
}

// ---- Graphic tracks ----

// The frame a graphic track's sprite shows at the head.
float SpriteFrame(const CSprite* sprite, const CKeyFrameStore* store, int32_t k, const TrackEvalNode* node,
                  float head, float previous, const CSequence* sequence)
{
    const int32_t count = sprite->frameCount;
    if (count < 2)
        return 0.0f;
    const CKeyframe* key = store->Keyframes()[size_t(k)];
    const float span = store->GetKeyframeLength(k, sequence->length);
    const float local = std::clamp(head, key->frame, std::max(key->frame, key->frame + span)) - key->frame;
    const float S = sequence->playbackSpeed;
    const CSequence* own = sprite->sequence;
    float rate;
    if (own) {
        // A sequence that does not move divides by nothing: the frame
        // sequence's own rate then.
        const double fps = g_MainFrameClock.GetFps();
        if (own->playbackSpeedType == 0)
            rate = S != 0.0f ? own->playbackSpeed / S : own->playbackSpeed;
        else
            rate = S != 0.0f ? float(double(own->playbackSpeed) * (fps / double(S)))
                             : float(double(own->playbackSpeed) * fps);
    } else {
        rate = sprite->speedType == 0 && S != 0.0f ? sprite->speed / S : sprite->speed;
    }
    const TrackEvalValues& v = node->values;
    float position = rate * local;
    if ((v.overrideBits & kSpeedGiven) && v.integratedFrame >= 0.0f)
        position = v.integratedFrame * rate;
    if (v.overrideBits & kImageIndexGiven)
        return float(std::clamp<int64_t>(Whole(v.imageIndex), 0, count - 1));
    if (own) {
        float wrapDirection = previous > head ? -1.0f : 1.0f;
        Sequence_WrapHeadPosition(own, &position, &wrapDirection, nullptr, nullptr);
        CSequenceBaseTrack* first = own->firstTrack;
        if (!first || first->type != SEQUENCE_TRACK_SPRITE_FRAMES)
            return 0.0f;
        const CKeyFrameStore* frames = first->ResolveKeyframeStore();
        const int32_t f = KeyAt(frames, position, own);
        return f >= 0 ? float(Sequence_KeyframeImage(frames->Keyframes()[size_t(f)])) : -1.0f;
    }
    const int64_t whole = Whole(position);
    if (whole < 0) {
        const int64_t g = (-whole) % count;
        return float(g < 1 ? g : count - g);
    }
    return float(whole >= count ? whole % count : whole);
}

void Draw_SpriteTrack(const SequencePass& p, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                      float previous, float, CSequence* sequence)
{
    const CKeyFrameStore* store = track->ResolveKeyframeStore();
    const int32_t k = KeyAt(store, head, sequence);
    if (k < 0)
        return;
    const CTrackKeyBase* key = store->Keyframes()[size_t(k)]->FirstKey();
    if (!key || key->type != SEQUENCE_TRACK_GRAPHIC)
        return;
    const int32_t index = static_cast<const CGraphicTrackKey*>(key)->spriteIndex;
    if (!Sprite_Exists(index))
        return;
    CSprite* sprite = Sprite_Get(index);
    const float frame = SpriteFrame(sprite, store, k, node, head, previous, sequence);
    uint32_t colour;
    float alpha;
    NodeColour(p.element, node, &colour, &alpha);

    float ox = float(sprite->xOrigin), oy = float(sprite->yOrigin);
    float sx = 1.0f, sy = 1.0f;
    const float lx = p.layer ? p.layer->xOffset : 0.0f, ly = p.layer ? p.layer->yOffset : 0.0f;
    WorldScope world;
    if (!sprite->NineSliceEnabled()) {
        float scaleX, scaleY, degrees;
        if (AsScaleAndTurn(s_local, &scaleX, &scaleY, &degrees)) {
            const float* m = s_local.m;
            const float px = ox + lx, py = oy + ly;
            ApplyBase();
            sprite->DrawExt(frame, px * m[0] + py * m[4] + m[12], px * m[1] + py * m[5] + m[13], scaleX, scaleY,
                            degrees, colour, alpha);
            return;
        }
    } else {
        // A stretched nine-slice sprite is drawn at its size, its borders
        // unscaled: the scale leaves the world for the draw.
        const Matrix44& m = NodeMatrix(node);
        const float nx = std::hypot(m.m[0], m.m[1]), ny = std::hypot(m.m[4], m.m[5]);
        if (std::fabs(nx - 1.0f) > 0.001f || std::fabs(ny - 1.0f) > 0.001f) {
            if (nx == 0.0f || ny == 0.0f)
                return;  // no area to draw
            ox *= nx;
            oy *= ny;
            // The world's first two rows: local x base divided row by row.
            for (int i = 0; i < 4; ++i) {
                s_local.m[i] /= nx;
                s_local.m[4 + i] /= ny;
            }
            sx = nx;
            sy = ny;
        }
    }
    ApplyWorld();
    sprite->DrawExt(frame, ox + lx, oy + ly, sx, sy, 0.0f, colour, alpha);
}

// ---- Nested sequences ----

void Draw_NestedSequenceTrack(const SequencePass& p, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                              float previous, float, CSequence* sequence)
{
    const CKeyFrameStore* store = track->ResolveKeyframeStore();
    const int32_t k = KeyAt(store, head, sequence);
    if (k < 0)
        return;
    CKeyframe* keyframe = store->Keyframes()[size_t(k)];
    const CTrackKeyBase* key = keyframe->FirstKey();
    if (!key || key->type != SEQUENCE_TRACK_SEQUENCE)
        return;
    CSequence* nested = SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex);
    if (!nested)
        return;
    PathScope keyframeScope(keyframe);
    PathScope keyScope(key);
    PathScope sequenceScope(nested);
    const float time = keyframe->frame;
    const float span = store->SpanAt(k, sequence->length - time);
    const float whole = std::trunc(head);
    if (!(time <= whole && whole < time + span))
        return;
    const float last = std::max(time, time + span - 1.0f);
    float local = std::clamp(head, time, last) - time;
    float localPrevious = std::clamp(previous, time, last) - time;
    float factor = 1.0f;
    if (sequence->playbackSpeed != 0.0f)
        factor = sequence->playbackSpeedType == 0 ? nested->playbackSpeed / sequence->playbackSpeed
                                                  : nested->playbackSpeed;
    if (node->values.overrideBits & kSpeedGiven)
        factor *= node->values.imageSpeed;
    local *= factor;
    localPrevious *= factor;
    float localDirection = previous > head ? -1.0f : 1.0f;
    Sequence_WrapHeadPosition(nested, &local, &localDirection, nullptr, nullptr);
    Draw_SequenceTracks(p, node->firstChild, local, localPrevious, localDirection, nested, true);
}

// ---- Clip masks ----

ClipSaved SaveClipStates()
{
    return {RSM::GetRenderState(RS_COLORWRITEENABLE), RSM::GetRenderState(RS_ZWRITEENABLE),
            RSM::GetRenderState(RS_ALPHATESTENABLE),  RSM::GetRenderState(RS_ALPHAREF),
            RSM::GetRenderState(RS_ALPHAFUNC),        RSM::GetRenderState(RS_STENCILENABLE),
            RSM::GetRenderState(RS_STENCILREF),       RSM::GetRenderState(RS_STENCILFUNC),
            RSM::GetRenderState(RS_STENCILPASS)};
}

void MaskStates()
{
    RSM::SetRenderState(RS_COLORWRITEENABLE, 0);
    RSM::SetRenderState(RS_ZWRITEENABLE, 0);
    RSM::SetRenderState(RS_ALPHATESTENABLE, 1);
    RSM::SetRenderState(RS_ALPHAREF, 0);
    RSM::SetRenderState(RS_ALPHAFUNC, kCmpGreater);
}

void Draw_ClipMaskTrack(const SequencePass& p, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                        float previous, float direction, CSequence* sequence)
{
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* child = node->firstChild;
    for (CSequenceBaseTrack* t = track->firstSubTrack; t && !(mask && subject); t = t->next) {
        if (!HasNode(t) || t->IsDisabled())
            continue;
        if (t->type == SEQUENCE_TRACK_CLIP_MASK_MASK && !mask) {
            mask = t;
            maskNode = child;
        } else if (t->type == SEQUENCE_TRACK_CLIP_MASK_SUBJECT && !subject) {
            subject = t;
            subjectNode = child;
        }
        if (child)
            child = child->next;
    }
    // Without a mask nothing is marked and the subject shows nowhere.
    if (!mask || !maskNode || !subject || !subjectNode)
        return;

    const int32_t depth = s_clipDepth;
    if (depth == 0)
        RSM::SaveStates();
    // Kept at every depth, so that the subject of a mask nested in another's
    // subject draws with its colour writes back.
    const ClipSaved saved = SaveClipStates();

    auto drawMask = [&]() {
        ++s_clipDepth;
        PathScope maskScope(mask);
        Draw_SequenceTrackList(p, maskNode->firstChild, head, previous, direction, mask->firstSubTrack, sequence);
        --s_clipDepth;
    };

    // Mark: where the mask draws above alpha 0 inside the enclosing mark.
    MaskStates();
    RSM::SetRenderState(RS_STENCILENABLE, 1);
    RSM::SetRenderState(RS_STENCILFUNC, kCmpEqual);
    RSM::SetRenderState(RS_STENCILREF, uint32_t(depth));
    RSM::SetRenderState(RS_STENCILPASS, kOpIncrement);
    drawMask();

    // The subject where marked, with the caller's colour and alpha states.
    RSM::SetRenderState(RS_COLORWRITEENABLE, saved.colourWrite);
    RSM::SetRenderState(RS_ZWRITEENABLE, saved.zWrite);
    RSM::SetRenderState(RS_ALPHATESTENABLE, saved.alphaTest);
    RSM::SetRenderState(RS_ALPHAREF, saved.alphaRef);
    RSM::SetRenderState(RS_ALPHAFUNC, saved.alphaFunc);
    RSM::SetRenderState(RS_STENCILREF, uint32_t(depth + 1));
    RSM::SetRenderState(RS_STENCILPASS, kOpKeep);
    {
        // A mask inside the subject marks inside this mark.
        ++s_clipDepth;
        PathScope subjectScope(subject);
        Draw_SequenceTrackList(p, subjectNode->firstChild, head, previous, direction, subject->firstSubTrack,
                               sequence);
        --s_clipDepth;
    }

    // Unmark: the same mask again, counting the mark back down.
    MaskStates();
    RSM::SetRenderState(RS_STENCILENABLE, 1);
    RSM::SetRenderState(RS_STENCILFUNC, kCmpEqual);
    RSM::SetRenderState(RS_STENCILREF, uint32_t(depth + 1));
    RSM::SetRenderState(RS_STENCILPASS, kOpDecrement);
    drawMask();

    if (depth == 0) {
        RSM::RestoreStates();
        return;
    }
    RSM::SetRenderState(RS_COLORWRITEENABLE, saved.colourWrite);
    RSM::SetRenderState(RS_ZWRITEENABLE, saved.zWrite);
    RSM::SetRenderState(RS_ALPHATESTENABLE, saved.alphaTest);
    RSM::SetRenderState(RS_ALPHAREF, saved.alphaRef);
    RSM::SetRenderState(RS_ALPHAFUNC, saved.alphaFunc);
    RSM::SetRenderState(RS_STENCILENABLE, saved.stencilEnable);
    RSM::SetRenderState(RS_STENCILREF, saved.stencilRef);
    RSM::SetRenderState(RS_STENCILFUNC, saved.stencilFunc);
    RSM::SetRenderState(RS_STENCILPASS, saved.stencilPass);
}

// ---- What the sequence made ----

void Draw_InstanceTrack(const SequencePass& p, TrackEvalNode*, CSequenceBaseTrack* track, float head, float,
                        float, CSequence* sequence)
{
    const CKeyFrameStore* store = track->ResolveKeyframeStore();
    const int32_t k = KeyAt(store, head, sequence);
    if (k < 0)
        return;
    CKeyframe* keyframe = store->Keyframes()[size_t(k)];
    PathScope keyframeScope(keyframe);
    WorldScope world;
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    world.SetAbsolute(identity);
    keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& entry) {
        PathScope keyScope(entry.value);
        const SequenceInstanceEntry* made = p.instance->instanceMap.FindValue(s_stack.Path());
        if (!made || made->instanceId < 0)
            return;
        CInstance* instance = InstanceMap_Find(made->instanceId);
        if (!instance)
            return;
        const uint32_t flags = instance->m_Instflags;
        if (!(flags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE) || (flags & 0x100013u) != INSTANCE_FLAG_VISIBLE ||
            !instance->pObject)
            return;
        ApplyWorld();
        Draw_InstanceEventOrSprite(instance, instance->pObject->HasEvent(EVENT_DRAW, DRAW_EVENT_DRAW));
    });
}

void Draw_ParticleTrack(const SequencePass& p, TrackEvalNode* node, CSequenceBaseTrack* track, float, float, float,
                        CSequence*)
{
    if (!p.instance)
        return;
    PathScope trackScope(track);
    const SequenceParticleEntry* entry = p.instance->particleMap.FindValue(s_stack.Path());
    if (!entry || entry->systemId == -1)
        return;
    CParticleSystem* system = ParticleSystem_Find(entry->systemId);
    if (!system)
        return;
    uint32_t colour;
    float alpha;
    NodeColour(p.element, node, &colour, &alpha);
    ApplyWorld();
    ParticleSystem_Draw(system, colour, alpha);
}

// ---- Text ----

FontEffects EffectsOf(const TextEffectBlock& b)
{
    FontEffects e;
    e.enabled = b.effectsEnabled;
    e.thickness = b.thickness;
    e.coreColour = b.coreColour;
    e.coreAlpha = b.coreAlpha;
    e.glowEnable = b.glowEnabled;
    e.glowStart = b.glowStart;
    e.glowEnd = b.glowEnd;
    e.glowColour = b.glowColour;
    e.glowAlpha = b.glowAlpha;
    e.outlineEnable = b.outlineEnabled;
    e.outlineDistance = b.outlineDistance;
    e.outlineColour = b.outlineColour;
    e.outlineAlpha = b.outlineAlpha;
    e.dropShadowEnable = b.dropShadowEnabled;
    e.dropShadowSoftness = b.shadowSoftness;
    e.dropShadowOffsetX = b.shadowOffsetX;
    e.dropShadowOffsetY = b.shadowOffsetY;
    e.dropShadowColour = b.shadowColour;
    e.dropShadowAlpha = b.shadowAlpha;
    return e;
}

void Draw_TextTrack(const SequencePass& p, TrackEvalNode* node, CSequenceBaseTrack* track, float head, float, float,
                    CSequence* sequence)
{
    const CKeyFrameStore* store = track->ResolveKeyframeStore();
    const int32_t k = KeyAt(store, head, sequence);
    if (k < 0)
        return;
    const CTrackKeyBase* key = store->Keyframes()[size_t(k)]->FirstKey();
    if (!key || key->type != SEQUENCE_TRACK_TEXT)
        return;
    const auto* text = static_cast<const CTextTrackKey*>(key);
    uint32_t colour;
    float alpha;
    NodeColour(p.element, node, &colour, &alpha);
    const TrackEvalValues& v = node->values;
    const bool framed = (v.valueMask & kFrameSizeBit) != 0;
    const float width = framed ? v.frameSizeX : -1.0f, height = framed ? v.frameSizeY : -1.0f;
    const float charSpacing = (v.valueMask & kCharSpacingBit) ? v.characterSpacing : 0.0f;
    const float lineSpacing = (v.valueMask & kLineSpacingBit) ? v.lineSpacing : 0.0f;
    const float paragraphSpacing = (v.valueMask & kParagraphSpacingBit) ? v.paragraphSpacing : 0.0f;
    FontEffects effects;
    if (v.textEffects)
        effects = EffectsOf(*v.textEffects);
    ApplyWorld();
    // Without a frame there is nothing to wrap to; clipping to the missing
    // frame would hide the text.
    Draw_TextBlock(text->text.c_str(), text->fontIndex, colour, alpha, width, height, uint32_t(text->alignment),
                   text->wrap && framed, text->wrapMode, charSpacing, lineSpacing, paragraphSpacing,
                   v.textEffects ? &effects : nullptr, false);
}

// ---- The walk ----

using TrackDrawer = void (*)(const SequencePass&, TrackEvalNode*, CSequenceBaseTrack*, float, float, float,
                             CSequence*);

TrackDrawer DrawerOf(int32_t kind)
{
    switch (kind) {
    case SEQUENCE_TRACK_GRAPHIC: return Draw_SpriteTrack;
    case SEQUENCE_TRACK_SEQUENCE: return Draw_NestedSequenceTrack;
    case SEQUENCE_TRACK_CLIP_MASK: return Draw_ClipMaskTrack;
    case SEQUENCE_TRACK_INSTANCE: return Draw_InstanceTrack;
    case SEQUENCE_TRACK_TEXT: return Draw_TextTrack;
    case SEQUENCE_TRACK_PARTICLE: return Draw_ParticleTrack;
    default: return nullptr;
    }
}

void Draw_SequenceTrackList(const SequencePass& p, TrackEvalNode* firstNode, float head, float previous,
                            float direction, CSequenceBaseTrack* firstTrack, CSequence* sequence)
{
    if (!sequence)
        return;
    TrackEvalNode* node = firstNode;
    for (CSequenceBaseTrack* track = firstTrack; track; track = track->next) {
        // Disabled tracks were given no node; invisible ones were.
        if (!HasNode(track) || track->IsDisabled())
            continue;
        TrackEvalNode* own = node;
        if (node)
            node = node->next;
        if (!track->IsVisible() || !own)
            continue;
        if (track->type == SEQUENCE_TRACK_CLIP_MASK_MASK || track->type == SEQUENCE_TRACK_CLIP_MASK_SUBJECT)
            continue;  // drawn through their clip mask
        PathScope trackScope(track);
        WorldScope world(NodeMatrix(own));
        if (TrackDrawer draw = DrawerOf(track->type))
            draw(p, own, track, head, previous, direction, sequence);
        Draw_SequenceTrackList(p, own->firstChild, head, previous, direction, track->firstSubTrack, sequence);
    }
}

}  // namespace

int32_t Draw_SequenceClipDepth() { return s_clipDepth; }
int32_t Draw_SequenceStackDepth() { return s_stack.Depth(); }

void Draw_SequenceElement(const GRCullRect& cull, CLayer* layer, CLayerSequenceElement* element)
{
    if (!element)
        return;
    SequenceManager::UpdateInstance(element, true);
    CSequenceInstance* instance = SequenceManager::GetInstance(element->sequenceInstanceId);
    if (!instance || !instance->evalRoot)
        return;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence)
        return;
    // Kept for an element drawn from inside another's instance track.
    WorldScope outer;
    s_base = GR_GetMatrix(GR_MATRIX_WORLD);
    Matrix_BuildIdentity(&s_local);
    WorldScope world;
    if (element->x != 0.0f || element->y != 0.0f || element->angle != 0.0f || element->xscale != 1.0f ||
        element->yscale != 1.0f) {
        Matrix44 scale, rotation, m;
        Matrix_BuildIdentity(&scale);
        scale.m[0] = element->xscale;
        scale.m[5] = element->yscale;
        Matrix_BuildRotationZ(&rotation, element->angle);
        Matrix_Multiply(&m, scale, rotation);
        m.m[12] = element->x;
        m.m[13] = element->y;
        world.Then(m);
    }
    const SequencePass pass{cull, layer, element, instance};
    PathScope sequenceScope(sequence);
    const Matrix44 start = s_base;
    Draw_SequenceTracks(pass, instance->evalRoot, instance->headPosition, instance->lastHeadPosition,
                        instance->headDirection, sequence, false);
    if (!DeviceWorldIs(start))
        GR_SetMatrix(GR_MATRIX_WORLD, start);
}
