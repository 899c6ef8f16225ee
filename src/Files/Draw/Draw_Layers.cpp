/*
 * Draws the current room's layers from the tail of the room's list to its head, turning each
 * element into sprite, tile, particle, sequence or text drawing. Draw_Layers sets up a layer's
 * effect, shader and scripts and hands it to WalkElements, which replays a kept element order or
 * follows the linked list, and records it, when the layer changed. One LayerWalk carries the clip
 * state and the Draw event lookup across the whole pass. Queued vertices have to be flushed before
 * scissor, matrices or render states change under them. Tile maps and single tiles share
 * SetupTileTexture and ShownTile, then go to WriteQuad or DrawTileSlow.
 */
#include "Files/Draw/Draw_Layers.h"
#include "Files/Draw/Draw_SpriteInstance.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Sequence.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A cell word holds the tile index in its low 19 bits, so an index reaches at most 524287, and the
// three orientation flags in bits 28 to 30.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;

// Where a tile set's tiles lie on its texture, in texture units.
struct TileTexture {
    DeviceTexture* texture = nullptr;
    // These stay zero unless fast is set, so WriteQuad may only be used with a TileTexture whose
    // fast is true.
    float uStride = 0, vStride = 0, uOffset = 0, vOffset = 0, tileU = 0, tileV = 0;
    float c = 1.0f, d = 1.0f;  // page pixels per image pixel
    // True when texture coordinates follow from the tile number by plain multiplication; false
    // sends each tile through DrawTileSlow, which needs only c and d.
    bool fast = false;
};

// Fills t from the set's own texture page, or else from its entry on a shared page. False means
// there is nothing to draw with now: no page or texture, or an entry without a size. Both callers
// then leave without drawing, and a later call can succeed once the page is there.
bool SetupTileTexture(const CBackground& set, TileTexture* t)
{
    const float bx = float(set.borderX), by = float(set.borderY);
    const float tw = float(set.tileWidth), th = float(set.tileHeight);
    if (set.texturePage >= 0) {
        TexturePage* page = Texture_GetPageForDraw(set.texturePage);
        if (!page || !page->texture)
            return false;
        t->texture = page->texture;
        // Each tile carries its border on both sides, so neighbours lie two borders plus a tile
        // apart. With 16 pixel tiles and a border of 2 the stride is 20, and the tile in column 3
        // starts at 3 * 20 + 2 = 62 pixels before scaling by the texel size.
        t->uStride = (2.0f * bx + tw) * page->texelWidth;
        t->vStride = (2.0f * by + th) * page->texelHeight;
        t->uOffset = bx * page->texelWidth;
        t->vOffset = by * page->texelHeight;
        t->tileU = tw * page->texelWidth;
        t->tileV = th * page->texelHeight;
        t->fast = true;
        return true;
    }
    const TexturePageEntry* e = set.pageEntry;
    if (!e || e->untrimmedWidth <= 0 || e->untrimmedHeight <= 0)
        return false;
    // Asking loads a page that is not loaded yet; it is used once there.
    TexturePage* page = Texture_GetPageForDraw(e->texturePage);
    if (!page || !page->texture)
        return false;
    t->texture = page->texture;
    // A page may store the image at another size. A 1024 pixel wide image kept in 512 pixels gives
    // c = 0.5, and a 16 pixel tile then covers 8 page pixels.
    t->c = float(e->sourceWidth) / float(e->untrimmedWidth);
    t->d = float(e->sourceHeight) / float(e->untrimmedHeight);
    // An image with trimmed edges does not start at its entry's corner, or ends early, so the
    // strides below would miss. Returning true with fast still false keeps c and d and selects the
    // slow path.
    if (e->xOffset != 0 || e->yOffset != 0)
        return true;
    if (e->cropWidth != e->untrimmedWidth || e->cropHeight != e->untrimmedHeight)
        return true;
    const float pw = page->texelWidth, ph = page->texelHeight;
    t->uStride = (2.0f * bx * t->c + tw * t->c) * pw;
    t->vStride = (2.0f * by * t->d + th * t->d) * ph;
    // The entry's own place on the page comes first, already in page pixels and so not scaled by
    // c, then the scaled border of the first tile.
    t->uOffset = float(e->x) * pw + bx * t->c * pw;
    t->vOffset = float(e->y) * ph + by * t->d * ph;
    t->tileU = tw * t->c * pw;
    t->tileV = th * t->d * ph;
    t->fast = true;
    return true;
}

// The tile shown for a cell word and frame, 0 for none; words and frames
// from the file are checked against the tile set's frame table.
uint32_t ShownTile(const CBackground& set, uint32_t word, int32_t frame)
{
    const uint32_t index = word & kTileIndexMask;
    // Index 0 is the empty cell. The other tests keep the table lookup inside the tile set's range
    // and the remainder below from dividing by zero.
    if (index == 0 || !set.animation || set.framesPerTile <= 0 || int64_t(index) >= set.tileCount)
        return 0;
    // The table holds framesPerTile entries for each tile in turn: index 5 with 4 frames at frame
    // 6 reads slot 5 * 4 + 2 = 22. The frame must not be negative, as the remainder would be
    // negative too; Draw_Tilemap clamps it and Draw_Tile wraps it beforehand. The 64-bit product
    // cannot overflow for large indices.
    const int64_t slot = int64_t(index) * set.framesPerTile + (frame % set.framesPerTile);
    return set.animation[slot];
}

// Writes the six vertices of one tile as two triangles; v must have room for all of them and
// columns must be above zero. The shown tile picks the picture, while the orientation flags come
// from the cell word, so an animated tile keeps its orientation from frame to frame.
inline void WriteQuad(VertexTextured* v, const TileTexture& t, uint32_t shown, uint32_t word, int32_t columns,
                      float x0, float y0, float x1, float y1, float z, const CornerColours& cc)
{
    // The tile number splits into a column and a row of the set: tile 37 with 16 columns lies in
    // column 5, row 2.
    float uA = float(int32_t(shown % uint32_t(columns))) * t.uStride + t.uOffset;
    float vA = float(int32_t(shown / uint32_t(columns))) * t.vStride + t.vOffset;
    float uB = uA + t.tileU, vB = vA + t.tileV;
    if (word & kTileMirror)
        std::swap(uA, uB);
    if (word & kTileFlip)
        std::swap(vA, vB);
    // Corner texture coordinates: top-left, top-right, bottom-left, bottom-right.
    float tl[2] = {uA, vA}, tr[2] = {uB, vA}, bl[2] = {uA, vB}, br[2] = {uB, vB};
    // A clockwise quarter turn, applied after the mirror and flip swaps: the picture's top-left
    // goes to the quad's top-right and its bottom-left to the top-left. Only the texture
    // coordinates turn, so the quad still covers one cell of the map.
    if (word & kTileRotate) {
        tl[0] = uA, tl[1] = vB;
        tr[0] = uA, tr[1] = vA;
        bl[0] = uB, bl[1] = vB;
        br[0] = uB, br[1] = vA;
    }
    // The colours run clockwise from the top-left while the vertices run row by row, so the
    // bottom-left corner takes c[3] and the bottom-right c[2].
    v[0] = {tl[0], tl[1], cc.c[0], x0, y0, z};
    v[1] = {tr[0], tr[1], cc.c[1], x1, y0, z};
    v[2] = {bl[0], bl[1], cc.c[3], x0, y1, z};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {br[0], br[1], cc.c[2], x1, y1, z};
}

// The slow path's one tile through CBackground::DrawPart.
void DrawTileSlow(const CBackground& set, const TileTexture& t, uint32_t shown, uint32_t word, float x, float y,
                  uint32_t colour, float alpha)
{
    const float tw = float(set.tileWidth), th = float(set.tileHeight);
    const bool r = (word & kTileRotate) != 0;
    const float mirrorSign = (word & kTileMirror) ? -1.0f : 1.0f;
    const float flipSign = (word & kTileFlip) ? -1.0f : 1.0f;
    // A negative scale draws backwards from its start point, so a mirrored tile has to start at
    // its far edge: for a width of 16, ax is 0 normally and 16 when mirrored.
    const float ax = tw * 0.5f - mirrorSign * tw * 0.5f;
    float dx, dy;
    if (r) {
        // At -90 degrees the picture's x axis points down and its y axis points left, so an
        // unflipped tile starts at the right, dx = th, and a flipped one at dx = 0. Mirroring now
        // moves the start down instead of across, hence dy = ax.
        dx = th * 0.5f * (1.0f + flipSign);
        dy = ax;
    } else {
        dx = ax;
        dy = th * 0.5f * (1.0f - flipSign);
    }
    const float bx = float(set.borderX), by = float(set.borderY);
    const uint32_t columns = uint32_t(set.columns);
    const float left = (2.0f * bx * t.c + tw * t.c) * float(shown % columns) + bx * t.c;
    const float top = (2.0f * by * t.d + th * t.d) * float(shown / columns) + by * t.d;
    // The part is measured in stored pixels, scaled by c and d, and the scales divide by the same
    // factors: a 16 pixel tile stored in 8 is drawn at scale 2 and fills its cell again.
    set.DrawPart(left, top, tw * t.c, th * t.d, x + dx, y + dy, mirrorSign / t.c, flipSign / t.d, r ? -90.0f : 0.0f,
                 colour, colour, colour, colour, alpha);
}

struct LegacyTile {
    // Common form of a slot in an old tile array and of a single tile element. DrawElement fills
    // it by position, so the order of the fields must match both of its initialiser lists.
    float x, y;
    int32_t sprite, left, top, width, height;
    float xscale, yscale;
    uint32_t colour;
    float alpha;
};

void DrawLegacyTile(const GRCullRect& cull, const CLayer* layer, const LegacyTile& t)
{
    CSprite* sprite = Sprite_Get(t.sprite);
    if (!sprite)
        return;
    // A negative scale puts the second corner before the first: x = 100, width 32 and xscale -1
    // give x2 = 68. The test therefore takes the smaller and larger of each pair, and a tile that
    // only touches the edge still counts as visible.
    const float x2 = t.x + float(t.width) * t.xscale, y2 = t.y + float(t.height) * t.yscale;
    if (cull.right >= std::min(t.x, x2) && cull.bottom >= std::min(t.y, y2) && std::max(t.x, x2) >= cull.left &&
        std::max(t.y, y2) >= cull.top)
        sprite->DrawPart(0.0f, float(t.left), float(t.top), float(t.width), float(t.height), layer->xOffset + t.x,
                         layer->yOffset + t.y, t.xscale, t.yscale, t.colour & 0xFFFFFFu, t.alpha);
}

// The sprite's origin at (0, 0) while a background draws it, also when
// the nine-slice report raises.
struct OriginAtZero {
    CSprite* sprite;
    int32_t x, y;
    // The initialisers read the old origin before the body clears it. The destructor writes it
    // back on every way out of the scope, and copying is barred because a second object would
    // restore the origin again at its own end.
    explicit OriginAtZero(CSprite* s) : sprite(s), x(s->xOrigin), y(s->yOrigin) { s->xOrigin = s->yOrigin = 0; }
    ~OriginAtZero()
    {
        sprite->xOrigin = x;
        sprite->yOrigin = y;
    }
    OriginAtZero(const OriginAtZero&) = delete;
    OriginAtZero& operator=(const OriginAtZero&) = delete;
};

// Covers the whole target with one colour, for backgrounds that have no sprite. A clear is tried
// first; if it is not taken, a quad is drawn in clip space with matrices, culling and fog out of
// the way.
void FillTarget(uint32_t colour, float alpha)
{
    // Clamped before the cast so that an alpha outside 0 to 1 cannot spill into other bits. An
    // alpha of 0.5 gives 127.5, cut to 127, or 0x7F in the top byte.
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    const uint32_t c = (uint32_t(a) << 24) | (colour & 0xFFFFFFu);
    if (GR_D3D_FillAsClear(c))
        return;
    // Saved by matrix number, so the GR_MATRIX constants used to restore them must be indices from
    // 0 to 2.
    Matrix44 saved[3], identity;
    for (int i = 0; i < 3; ++i)
        saved[i] = GR_GetMatrix(i);
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    RenderStateManager::SaveStates();
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    RenderStateManager::SetRenderState(RS_FOGENABLE, 0);
    const int32_t whitePage = GR_GetWhitePage();
    DeviceTexture* white = whitePage >= 0 ? Texture_GetDeviceTexture(whitePage) : nullptr;
    // With identity matrices these are clip space corners, -1 to 1 on both axes, in triangle strip
    // order. The texture coordinates come from the same values: (-1 + 1) * 0.5 = 0 and (1 + 1) *
    // 0.5 = 1.
    const float xs[4] = {-1, -1, 1, 1}, ys[4] = {-1, 1, -1, 1};
    if (Graphics_API_GetCurrentProgram() && white) {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, white, 24, 4));
        for (int i = 0; i < 4 && v; ++i)
            v[i] = {(xs[i] + 1.0f) * 0.5f, (ys[i] + 1.0f) * 0.5f, c, xs[i], ys[i], 1.0f};
    } else {
        auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
        for (int i = 0; i < 4 && v; ++i)
            v[i] = {xs[i], ys[i], 1.0f, c};
    }
    // The quad is only queued until here. Restoring matrices and states first would draw it with
    // the caller's transform instead of over the whole target.
    VertexBuilder_Flush();
    GR_SetMatrices(&saved[GR_MATRIX_WORLD], &saved[GR_MATRIX_VIEW], &saved[GR_MATRIX_PROJECTION]);
    RenderStateManager::RestoreStates();
}

// Without a sprite the background is a plain colour fill of the target. With one, it is tiled from
// the layer's offset, and the cull rectangle is passed on as a corner and a size.
void DrawBackground(const GRCullRect& cull, const CLayer* layer, const CLayerBackgroundElement* e)
{
    const LayerBackgroundData* b = e->settings;
    if (!b || !b->visible)
        return;
    CSprite* sprite = Sprite_Get(b->Sprite());
    if (!sprite) {
        FillTarget(b->blend, b->alpha);
        return;
    }
    float xs = b->xscale, ys = b->yscale;
    if (b->stretch && g_pCurrentRoom && sprite->width > 0 && sprite->height > 0) {
        // Stretching replaces the element's own scale: a 640 pixel wide sprite in a 1280 pixel
        // wide room gets xs = 2. The size tests above keep the division from hitting zero.
        xs = float(g_pCurrentRoom->width) / float(sprite->width);
        ys = float(g_pCurrentRoom->height) / float(sprite->height);
    }
    OriginAtZero origin(sprite);
    if (sprite->NineSliceEnabled())
        Error_Report("Background can't draw sprites that have nine-slice drawing enabled\n");
    sprite->DrawTiled(float(int32_t(b->ImageIndex())), layer->xOffset, layer->yOffset, xs, ys, b->htiled, b->vtiled,
                      cull.left, cull.top, cull.right - cull.left, cull.bottom - cull.top, b->blend & 0xFFFFFFu,
                      b->alpha);
}

// Instances of one object usually lie together: the Draw event lookup is
// made once per run of them.
struct DrawEventCache {
    // Null never matches an object passed in, as DrawInstance tests pObject first, so the first
    // call does the lookup. Only the last object is remembered: the order A, A, B, A takes three
    // lookups.
    const CObject* object = nullptr;
    bool hasDraw = false;
    bool HasDraw(const CObject* o)
    {
        if (o != object) {
            object = o;
            hasDraw = o->HasEvent(EVENT_DRAW, DRAW_EVENT_DRAW);
        }
        return hasDraw;
    }
};

// Draws an instance unless it is not drawable, belongs to a sequence that draws it, or has no
// object. The object test must come before HasDraw, which reads through the pointer.
void DrawInstance(CInstance* instance, DrawEventCache& cache)
{
    const uint32_t flags = instance->m_Instflags;
    if (!Instance_IsDrawable(flags) || Instance_IsDrawnBySequence(flags) || !instance->pObject)
        return;
    Draw_InstanceEventOrSprite(instance, cache.HasDraw(instance->pObject));
}

void DrawParticles(const CLayerParticleElement* e)
{
    CParticleSystem* system = ParticleSystem_Find(e->systemId);
    if (!system || !ParticleSystem_DrawsAutomatically(system))
        return;
    // The system's matrix replaces the world matrix rather than being combined with it. The old
    // one is put back afterwards so that later elements do not inherit it.
    const Matrix44 saved = GR_GetMatrix(GR_MATRIX_WORLD);
    if (const float* m = ParticleSystem_Matrix(system)) {
        Matrix44 own;
        std::memcpy(own.m, m, sizeof own.m);
        GR_SetMatrix(GR_MATRIX_WORLD, own);
    }
    ParticleSystem_Draw(system, e->blend, e->alpha);
    GR_SetMatrix(GR_MATRIX_WORLD, saved);
}

// The scissor of a clip rectangle, in target pixels.
GRScissor ClipScissor(const CLayer* layer, const float* clip)
{
    // The scale stays 1 unless a UI layer is drawn through a camera with a size. With a 1920 pixel
    // viewport over a 960 unit view, sx is 2 and a clip from 10 to 19 starts at 20 pixels and is
    // 20 wide.
    float sx = 1.0f, sy = 1.0f;
    const GRRect viewport = GR_GetViewport();
    const CCamera* camera = CCameraManager::GetActiveCamera();
    if (layer->kind == LAYER_KIND_UI && camera && camera->GetViewWidth() != 0.0f && camera->GetViewHeight() != 0.0f) {
        sx = float(viewport.width) / camera->GetViewWidth();
        sy = float(viewport.height) / camera->GetViewHeight();
    }
    const bool views = g_pCurrentRoom && g_pCurrentRoom->viewsEnabled;
    const float ox = views ? float(viewport.x) : 0.0f, oy = views ? float(viewport.y) : 0.0f;
    float left = clip[0] * sx + ox, top = clip[1] * sy + oy;
    // The far edges are inclusive, hence the + 1: a clip from 10 to 19 is 10 units wide.
    float width = (clip[2] - clip[0] + 1.0f) * sx, height = (clip[3] - clip[1] + 1.0f) * sy;
    if (layer->kind == LAYER_KIND_UI_GUI) {
        const float right = left + width, bottom = top + height;
        // Both results are held in l and t until the end, because each transform needs the
        // untouched left and top. The size is then the difference of the two transformed corners.
        const float l = View_TransformX(left, top), t = View_TransformY(left, top);
        width = View_TransformX(right, bottom) - l;
        height = View_TransformY(right, bottom) - t;
        left = l;
        top = t;
    }
    return {int32_t(left), int32_t(top), int32_t(width), int32_t(height)};
}

}  // namespace

// The view transform gives coordinates around the centre of the back buffer; adding half its width
// moves them to its left edge. With a width of 1920, a transformed x of -960 becomes 0.
float View_TransformX(float x, float y)
{
    return Matrix_TransformPoint(GR_GetMatrix(GR_MATRIX_VIEW), {x, y, 0.0f}).x + float(g_BackBufferWidth) * 0.5f;
}

float View_TransformY(float x, float y)
{
    return Matrix_TransformPoint(GR_GetMatrix(GR_MATRIX_VIEW), {x, y, 0.0f}).y + float(g_BackBufferHeight) * 0.5f;
}

namespace {

// What one pass of Draw_Layers carries from element to element.
struct LayerWalk {
    // Held by reference, so the caller's rectangle must outlive the walk.
    const GRCullRect& cull;
    // The scissor in force when the pass began; Unclip goes back to it, not to the previous
    // element's clip.
    GRScissor saved;
    bool clipped = false;
    // The clip rectangle now in force, in the element's own units; it means something only while
    // clipped is true.
    float active[4] = {0, 0, 0, 0};
    DrawEventCache drawEvents;

    // The remembered scissor back, when a clip is in force.
    void Unclip()
    {
        if (!clipped)
            return;
        // Vertices already queued belong to the clipped elements and must be drawn before the
        // scissor widens.
        VertexBuilder_Flush();
        GR_SetScissor(saved.x, saved.y, saved.width, saved.height);
        clipped = false;
    }
};

// One element of a layer's walk; false ends the walk.
bool DrawElement(LayerWalk& w, CLayer* layer, CLayerElement* e)
{
    if (!e->visible)
        return true;
    // Neighbours with the same clip share one scissor, which saves a flush for each of them. An
    // element without a clip ends the one before it; an invisible element returned earlier and
    // leaves it standing.
    if (!e->clipRect) {
        w.Unclip();
    } else if (!w.clipped || std::memcmp(w.active, e->clipRect, sizeof w.active) != 0) {
        const GRScissor s = ClipScissor(layer, e->clipRect);
        VertexBuilder_Flush();
        GR_SetScissor(s.x, s.y, s.width, s.height);
        std::memcpy(w.active, e->clipRect, sizeof w.active);
        w.clipped = true;
    }
    switch (static_cast<LayerElementKind>(e->Kind())) {
    case LAYER_ELEMENT_BACKGROUND:
        DrawBackground(w.cull, layer, static_cast<CLayerBackgroundElement*>(e));
        break;
    case LAYER_ELEMENT_INSTANCE: {
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance)
            break;
        // Room layers keep deactivated instances' elements last.
        if (instance->IsDeactivated() && layer->kind == LAYER_KIND_ROOM)
            return false;
        DrawInstance(instance, w.drawEvents);
        // A Draw event may move the element to another layer. Its next pointer would then lead
        // through that layer's list, so the walk has to end here.
        return e->layer == layer;  // else the Draw event took it off this layer
    }
    case LAYER_ELEMENT_OLD_TILE_ARRAY:
        // Tiles lie in a chain of blocks of up to 32 slots; used bounds the slots looked at in
        // each.
        for (const LayerTileBlock* block = static_cast<CLayerOldTilemapElement*>(e)->firstBlock; block;
             block = block->next)
            for (int32_t i = 0; i < block->used && i < 32; ++i) {
                const LayerTileSlot& t = block->slots[i];
                if (t.visible)
                    DrawLegacyTile(w.cull, layer,
                                   {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.xscale, t.yscale,
                                    t.blend, t.alpha});
            }
        break;
    case LAYER_ELEMENT_SPRITE: {
        const auto* s = static_cast<CLayerSpriteElement*>(e);
        CSprite* sprite = Sprite_Get(s->Sprite());
        if (!sprite)
            break;
        if (!s->tileH && !s->tileV)
            sprite->DrawExt(s->ImageIndex(), layer->xOffset + s->x, layer->yOffset + s->y, s->xscale,
                            s->yscale, s->angle, s->blend & 0xFFFFFFu, s->alpha);
        else
            sprite->DrawTiled(s->ImageIndex(), layer->xOffset + s->x, layer->yOffset + s->y, s->xscale,
                              s->yscale, s->tileH, s->tileV, float(s->tilingRect[0]), float(s->tilingRect[1]),
                              float(s->tilingRect[2]), float(s->tilingRect[3]), s->blend & 0xFFFFFFu,
                              s->alpha);
        break;
    }
    case LAYER_ELEMENT_TILEMAP:
        // The position and depth given here are placeholders: with a layer, Draw_Tilemap works
        // them out itself.
        Draw_Tilemap(w.cull, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
        break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        DrawParticles(static_cast<CLayerParticleElement*>(e));
        break;
    case LAYER_ELEMENT_TILE: {
        const auto* t = static_cast<CLayerTileElement*>(e);
        if (t->tileVisible)
            DrawLegacyTile(w.cull, layer,
                           {t->x, t->y, t->sprite, t->left, t->top, t->width, t->height, t->xscale, t->yscale,
                            t->blend, t->alpha});
        break;
    }
    case LAYER_ELEMENT_SEQUENCE:
        Draw_SequenceElement(w.cull, layer, static_cast<CLayerSequenceElement*>(e));
        break;
    case LAYER_ELEMENT_TEXT:
        Draw_TextElement(w.cull, layer, static_cast<CLayerTextElement*>(e));
        break;
    }
    return true;
}

// The kept-order entry of e as the walk reaches it.
LayerDrawEntry DrawEntry(CLayerElement* e)
{
    // A set instance lets the replay skip DrawElement and its visibility and clip tests. These are
    // read only now, so whatever changes visible, clipRect or instance later must also change the
    // layer's counter, or the kept entry goes stale.
    CInstance* instance = nullptr;
    if (e->Kind() == LAYER_ELEMENT_INSTANCE && e->visible && !e->clipRect)
        instance = static_cast<CLayerInstanceElement*>(e)->instance;
    return {e, instance};
}

// Entries ahead whose instances are asked for early.
constexpr int32_t kLoadAhead = 24;

bool Append(LayerDrawOrder& order, const LayerDrawEntry& entry)
{
    if (order.count == order.capacity) {
        // Starts at 64 entries and doubles from there. The result is checked before it is stored,
        // so a failed growth leaves the order's fields as they were, and the caller marks the
        // order invalid.
        const int32_t capacity = std::max(64, order.capacity * 2);
        void* grown = MEM_REALLOC(order.entries, sizeof(LayerDrawEntry) * uint64_t(capacity));
        if (!grown)
            return false;
        order.entries = static_cast<LayerDrawEntry*>(grown);
        order.capacity = capacity;
    }
    order.entries[order.count++] = entry;
    return true;
}

// The elements of one layer, in list order. Following the linked list
// costs a load per element that waits on the one before; a walk over an
// unchanged layer reads the order the last walk kept instead, and for a
// visible, unclipped instance element only its instance. A walk over a
// changed layer follows the list and keeps its order for the next one. A
// Draw event that changes the layer sends the rest of the walk back to
// the list.
void WalkElements(LayerWalk& w, CLayer* layer)
{
    LayerDrawOrder& order = layer->drawOrder;
    // Taken before anything is drawn, so that comparing it after each element shows whether a Draw
    // event changed the layer.
    const uint32_t changes = layer->elements.changes;
    CLayerElement* e = layer->elements.first;
    bool keeping = true;
    if (order.valid && order.changes == changes) {
        for (int32_t i = 0; i < order.count; ++i) {
            const LayerDrawEntry entry = order.entries[i];
            if (i + kLoadAhead < order.count)
                if (const CInstance* ahead = order.entries[i + kLoadAhead].instance) {
                    // The line of its object and flags, and the one of the
                    // slot that finds its packed sprite and image values.
                    __builtin_prefetch(&ahead->pObject);
                    __builtin_prefetch(&ahead->i_positionSlot);
                }
            if (CInstance* instance = entry.instance) {
                // Such an entry was recorded without a clip, so one left over from the element
                // before must end, as DrawElement would have done.
                w.Unclip();
                if (instance->IsDeactivated() && layer->kind == LAYER_KIND_ROOM)
                    return;
                DrawInstance(instance, w.drawEvents);
            } else if (!DrawElement(w, layer, entry.element)) {
                return;
            }
            if (layer->elements.changes != changes) {
                // The element's own layer test, then the list from there.
                order.valid = false;
                if (entry.instance && entry.element->layer != layer)
                    return;
                // From here the kept order can no longer be relied on. The live list goes on after
                // the current element, and the rest of this walk is not recorded.
                e = entry.element->next;
                keeping = false;
                break;
            }
        }
        if (keeping) {
            // The last walk may have stopped early, for instance at a deactivated instance that is
            // active again now. The kept entries are then only the front part, and the list
            // continues, still recording, after the last of them.
            if (order.complete)
                return;
            if (order.count > 0)
                e = order.entries[order.count - 1].element->next;
        }
    } else {
        // Only the count is reset; the allocated entries are reused.
        order.count = 0;
        order.changes = changes;
        order.valid = true;
    }
    order.complete = false;
    for (; e; e = e->next) {
        // Recorded before it is drawn, so an element that ends the walk is part of the order and
        // the next replay tests it again.
        if (keeping && !Append(order, DrawEntry(e))) {
            order.valid = false;
            keeping = false;
        }
        const bool more = DrawElement(w, layer, e);
        if (keeping && layer->elements.changes != changes) {
            order.valid = false;
            keeping = false;
        }
        if (!more)
            return;
    }
    // Set only after the end of the list was reached with every element kept; the early returns
    // leave it false.
    order.complete = keeping;
}

}  // namespace

// A Draw event replaces the default drawing entirely, so an instance whose object has one shows
// its sprite only if the event draws it.
void Draw_InstanceEventOrSprite(CInstance* instance, bool hasDrawEvent)
{
    if (hasDrawEvent) {
        PerformEvent_Guarded(instance, instance, EVENT_DRAW, DRAW_EVENT_DRAW);
        return;
    }
    // No sprite is common (controllers): no call to find none.
    if (instance->i_spriteindex < 0)
        return;
    CSprite* sprite = Sprite_Get(instance->i_spriteindex);
    if (!sprite)
        return;
    if (instance->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM)
        Draw_SpriteInstanceUntransformed(sprite, instance);
    else
        Draw_SpriteInstance(sprite, instance);
}

// Draws the visible layers whose kind is in mask, starting at lastLayer and following prev. The
// scissor found on entry is remembered for the whole pass.
void Draw_Layers(const GRCullRect& cull, int32_t mask)
{
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    LayerWalk w{cull, GR_GetScissor(), false, {0, 0, 0, 0}, {}};
    for (CLayer* layer = room->lastLayer; layer; layer = layer->prev) {
        if (!layer->visible || !(layer->kind & mask))
            continue;
        Draw_SetLayerDepth(layer);
        layer->PreDraw();
        // Read once, so that layer_begin and layer_end stay paired even if a script or Draw event
        // changes the layer's effect in between.
        const bool effect = Draw_LayerHasEffect(layer);
        if (effect)
            Draw_LayerEffectCall(layer, "layer_begin", EVENT_DRAW, DRAW_EVENT_DRAW);
        Draw_SetLayerShader(layer->shader);
        Draw_RunLayerScript(layer->id, layer->beginScript, EVENT_DRAW, DRAW_EVENT_DRAW);
        WalkElements(w, layer);
        // The last element's clip must end here, or it would also cut what the end script and the
        // following layers draw.
        w.Unclip();
        Draw_RunLayerScript(layer->id, layer->endScript, EVENT_DRAW, DRAW_EVENT_DRAW);
        if (layer->shader != -1)
            Draw_ResetLayerShader();
        if (effect)
            Draw_LayerEffectCall(layer, "layer_end", EVENT_DRAW, DRAW_EVENT_DRAW);
        layer->PostDraw();
    }
    VertexBuilder_Flush();
}

// Draws the cells of a tile map. With a layer, position and depth come from the layer, the map and
// the current depth, and the arguments are ignored; without one, x, y and depth are used as given.
void Draw_Tilemap(const GRCullRect& cull, CLayer* layer, CLayerTilemapElement* map, float x, float y, float depth)
{
    const CBackground* set = map ? Background_Get(map->tileSet) : nullptr;
    if (!set || !map->cells || map->width <= 0 || map->height <= 0 || set->columns <= 0 || set->tileWidth <= 0 ||
        set->tileHeight <= 0)
        return;
    TileTexture t;
    if (!SetupTileTexture(*set, &t))
        return;
    float originX = x, originY = y;
    if (layer) {
        originX = layer->xOffset + map->x;
        originY = layer->yOffset + map->y;
        depth = GR_GetDepth();
    }
    // Bits cleared in either mask are dropped from each cell word before it is read, which can
    // switch off orientation flags as well as index bits.
    const uint32_t mask = map->mask & g_TileGlobalMask;
    const float tw = float(set->tileWidth), th = float(set->tileHeight);
    const int32_t frame = map->frame < 0.0f ? 0 : Layer_TruncateToInt(map->frame);
    if (!t.fast) {
        for (int32_t row = 0; row < map->height; ++row)
            for (int32_t column = 0; column < map->width; ++column) {
                const uint32_t word = map->cells[int64_t(row) * map->width + column] & mask;
                const uint32_t shown = ShownTile(*set, word, frame);
                if (shown)
                    DrawTileSlow(*set, t, shown, word, originX + float(column) * tw, originY + float(row) * th,
                                 0xFFFFFFu, 1.0f);
            }
        return;
    }
    const CornerColours cc = Draw_GetCornerColours(0xFFFFFFu, 1.0f);
    int32_t firstColumn = 0, endColumn = map->width, firstRow = 0, endRow = map->height;
    if (g_SpriteCull) {
        const int32_t ox = int32_t(originX), oy = int32_t(originY);
        // With the map at 0, 16 pixel tiles and a view from 100 to 200, the columns run from 6 to
        // int(216 / 16) = 13, exclusive. Column 12 covers 192 to 208, so the tile cut by the right
        // edge is still drawn. A view beside the map leaves an empty range, caught below.
        firstColumn = std::max(0, int32_t((cull.left - float(ox)) / tw));
        endColumn = std::min(map->width, int32_t((cull.right - float(ox) + tw) / tw));
        firstRow = std::max(0, int32_t((cull.top - float(oy)) / th));
        endRow = std::min(map->height, int32_t((cull.bottom - float(oy) + th) / th));
    }
    if (firstColumn >= endColumn || firstRow >= endRow)
        return;
    const int64_t rangeCells = int64_t(endColumn - firstColumn) * (endRow - firstRow);
    constexpr int32_t kRunQuads = VertexBuilder_MaxBatchVerts() / 6;
    int64_t visited = 0;
    VertexTextured* v = nullptr;
    int32_t left = 0;  // quads reserved and not yet written
    for (int32_t row = firstRow; row < endRow; ++row) {
        const uint32_t* cells = map->cells + int64_t(row) * map->width;
        const float y0 = originY + float(row) * th;
        for (int32_t column = firstColumn; column < endColumn; ++column, ++visited) {
            const uint32_t word = cells[column] & mask;
            const uint32_t shown = ShownTile(*set, word, frame);
            if (!shown)
                continue;
            if (left == 0) {
                // The cells left in the range, this one included, are the most quads still needed,
                // so one reservation often serves the whole map; larger ranges are split into runs
                // of kRunQuads. Empty cells count as visited without using up a quad.
                const int32_t n = int32_t(std::min<int64_t>(rangeCells - visited, kRunQuads));
                v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t.texture, 24, n * 6));
                if (!v)
                    return;
                left = n;
            }
            const float x0 = originX + float(column) * tw;
            WriteQuad(v, t, shown, word, set->columns, x0, y0, x0 + tw, y0 + th, depth, cc);
            v += 6;
            --left;
        }
    }
    // Empty cells leave part of the last reservation unwritten, and it must not be drawn. With 100
    // cells in range and 30 shown, 70 quads or 420 vertices are given back.
    if (left > 0)
        VertexBuilder_Unreserve(left * 6);
}

// Draws a single tile with the current drawing colour and alpha, where a tile map uses white at
// full alpha. Only the global mask applies, as there is no map to bring its own.
void Draw_Tile(int32_t tileSet, uint32_t word, int32_t frame, float x, float y, float depth)
{
    const CBackground* set = Background_Get(tileSet);
    if (!set || set->framesPerTile <= 0 || set->columns <= 0)
        return;
    TileTexture t;
    if (!SetupTileTexture(*set, &t))
        return;
    // Wraps the frame in both directions: with 4 frames, 6 becomes 2 and -1 becomes 3. The test
    // above has already ruled out a frame count of zero.
    frame %= set->framesPerTile;
    if (frame < 0)
        frame += set->framesPerTile;
    word &= g_TileGlobalMask;
    const uint32_t shown = ShownTile(*set, word, frame);
    if (!shown)
        return;
    if (t.fast) {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t.texture, 24, 6));
        if (v)
            WriteQuad(v, t, shown, word, set->columns, x, y, x + float(set->tileWidth), y + float(set->tileHeight),
                      depth, Draw_GetCornerColours(Draw_GetColour(), Draw_GetAlpha()));
        return;
    }
    DrawTileSlow(*set, t, shown, word, x, y, Draw_GetColour(), Draw_GetAlpha());
}
