// The nine-slice object: its script properties, the mesh drawing reads,
// attaching it to a sprite and the collector proxy that keeps it alive.
#include "Files/Sprite/Sprite_NineSlice.h"

#include <cmath>
#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

// Exposes a sprite's nine-slice settings to scripts and turns them into a cached triangle mesh.
// The script setters write borders and tile modes and mark the mesh dirty; BuildMesh reads them
// together with the sprite's frame data and clears the mark. It splits each axis into three spans,
// and MeshWriter turns the nine resulting patches into clipped quads appended through
// NineSliceMesh_AddVertex. SetNineSlice ties the object to its sprite, which deletes it directly
// while the collector is off and relies on a rooted proxy while it is on.
ZRObjectBase* g_pNineSlicePrototype = nullptr;

namespace {

// Gives null for a null instance or an object of another kind. The property functions test for
// that and return without touching their result or the object.
CNineSliceData* Self(CInstance* self)
{
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    return object && object->objectKind == OBJECT_KIND_NINE_SLICE ? static_cast<CNineSliceData*>(object) : nullptr;
}

// The value is 2147483648, one above the largest int32, so no ordinary array index matches it.
constexpr int64_t kNoIndex = 0x80000000ll;

int64_t IndexOf(const RValue* index)
{
    if (!index)
        return kNoIndex;
    // A non-int64 index is read as a real and cut toward zero, so 2.9 selects element 2.
    return (index->kind & KIND_MASK) == VALUE_INT64 ? index->v64 : int64_t(index->real);
}

// The access's index: args[0] for reads, args[1] for writes (both come
// with argc 1).
int64_t AccessIndex(RValue** args, int position) { return args ? IndexOf(args[position]) : kNoIndex; }

// Borders and enabled take no index.
bool RefuseIndex(int64_t index)
{
    if (index == kNoIndex)
        return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}

int32_t* Border(CNineSliceData* n, int which)
{
    switch (which) {
    case 0: return &n->left;
    case 1: return &n->top;
    case 2: return &n->right;
    default: return &n->bottom;
    }
}

// The border number is a template argument, so one body yields four plain functions whose
// addresses fit the property table.
template <int Which>
void GetBorder(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n || RefuseIndex(AccessIndex(args, 0)))
        return;
    // Whatever the result held is released before it is overwritten; refused accesses return
    // earlier and leave it as it was.
    result.FreeValue();
    result.FromReal(double(*Border(n, Which)));
}

template <int Which>
void SetBorder(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n || !args || !args[0] || RefuseIndex(AccessIndex(args, 1)))
        return;
    *Border(n, Which) = Value_ToInt32(args[0]);
    // The borders decide where the spans are cut, so the cached vertices no longer fit once one
    // changes.
    n->meshDirty = true;
}

void GetEnabled(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n || RefuseIndex(AccessIndex(args, 0)))
        return;
    result.FreeValue();
    result.FromReal(n->enabled ? 1.0 : 0.0);
}

void SetEnabled(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n || !args || !args[0] || RefuseIndex(AccessIndex(args, 1)))
        return;
    // The mesh is not marked dirty here because BuildMesh doesn't read this flag.
    n->enabled = Value_ToBool(args[0]);
}

// Both bounds: a negative index would write before the array.
bool ModeIndexOk(int64_t index)
{
    if (index >= 0 && index < NINESLICE_MODE_COUNT)
        return true;
    Error_Report("trying to access index %d from an array with %d elements", int32_t(index), NINESLICE_MODE_COUNT);
    return false;
}

// With an index the result is one mode as a real; without one it is an array of all five. The
// array holds copied numbers, so editing it in a script changes nothing until it is assigned back.
void GetTileMode(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n)
        return;
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        if (!ModeIndexOk(index))
            return;
        result.FreeValue();
        result.FromReal(double(n->tileMode[index]));
        return;
    }
    result.FreeValue();
    Value_MakeArray(&result);
    // Runs from slot 4 down to 0, so the first request already names the highest index.
    for (int32_t i = NINESLICE_MODE_COUNT - 1; i >= 0; --i)
        if (RValue* slot = Value_ArrayForWrite(&result, i))
            slot->AssignReal(double(n->tileMode[i]));
}

void SetTileMode(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n || !args || !args[0])
        return;
    RValue* value = args[0];
    const int64_t index = AccessIndex(args, 1);
    if (index != kNoIndex) {
        if (!ModeIndexOk(index))
            return;
        // A single mode is stored without a range check, unlike the whole-array path below.
        // Storing 7 reads back as 7, and BuildMesh draws that patch as NINESLICE_ONCE.
        n->tileMode[index] = Value_ToInt32(value);
        n->meshDirty = true;
        return;
    }
    // Without an index only an array is accepted; another kind of value is ignored with no
    // message.
    if ((value->kind & KIND_MASK) != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    if (array->length > 0 && !array->items) {
        Error_Report("Invalid array passed to tilemode property");
        return;
    }
    // An empty array without items passes the test above and is refused here. Elements past the
    // fifth are ignored. Both checks come before the first write, so a refused array leaves all
    // five modes unchanged.
    if (array->length < NINESLICE_MODE_COUNT) {
        Error_Report("Array passed to tilemode property is too small - should have %d elements",
                     NINESLICE_MODE_COUNT);
        return;
    }
    for (int32_t i = 0; i < NINESLICE_MODE_COUNT; ++i) {
        int32_t mode = Value_ToInt32(&array->items[i]);
        // An unknown mode doesn't reject the array: {1, 9, 2, 0, 4} is stored as {1, 0, 2, 0, 4}.
        if (mode < NINESLICE_STRETCH || mode > NINESLICE_HIDE) {
            g_OutputConsole.Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = NINESLICE_STRETCH;
        }
        n->tileMode[i] = mode;
    }
    n->meshDirty = true;
}

const NativePropertyEntry kProperties[] = {
    {"left", GetBorder<0>, SetBorder<0>},     {"top", GetBorder<1>, SetBorder<1>},
    {"right", GetBorder<2>, SetBorder<2>},    {"bottom", GetBorder<3>, SetBorder<3>},
    {"enabled", GetEnabled, SetEnabled},      {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace

// The table has no end marker, so callers must use the count to stay inside it.
const NativePropertyEntry* NineSlice_Properties(int32_t* count)
{
    *count = int32_t(sizeof kProperties / sizeof kProperties[0]);
    return kProperties;
}

// ---- The object ----

CNineSliceData::CNineSliceData() : ZRObjectBase(0, VALUE_UNSET)
{
    EnterCollector(OBJECT_KIND_NINE_SLICE);
    InitNativeClass(&g_pNineSlicePrototype, "NineSlice", "NineSlicePrototype", kProperties,
                    int32_t(sizeof kProperties / sizeof kProperties[0]));
}

// NineSliceMesh has no destructor of its own, so its three arrays have to be released here.
CNineSliceData::~CNineSliceData()
{
    if (mesh.positions)
        MEM_FREE(mesh.positions);
    if (mesh.uvs)
        MEM_FREE(mesh.uvs);
    mesh.positions = mesh.uvs = nullptr;
    if (mesh.placed)
        MEM_FREE(mesh.placed);
    mesh.placed = nullptr;
}

void CNineSliceData::Free(bool keepMap)
{
    ZRObjectBase::FreeOnThread(keepMap, nullptr);
}

void CNineSliceData::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ZRObjectBase::FreeOnThread(keepMap, context);
}

bool NineSliceMesh_AddVertex(NineSliceMesh* mesh, float x, float y, float u, float v)
{
    // Capacity counts vertices and goes 1, 2, 4, 8, so the six vertices of a first quad end with
    // room for eight.
    if (mesh->count == mesh->capacity) {
        const int32_t capacity = mesh->capacity ? mesh->capacity * 2 : 1;
        auto* positions =
            static_cast<float*>(MEM_REALLOC(mesh->positions, size_t(capacity) * 2 * sizeof(float)));
        if (!positions)
            return false;
        // Stored at once, because the reallocation may have moved the block. If the second one
        // then fails, capacity keeps its old value, which both arrays can still hold, and the next
        // call tries to grow again.
        mesh->positions = positions;
        auto* uvs = static_cast<float*>(MEM_REALLOC(mesh->uvs, size_t(capacity) * 2 * sizeof(float)));
        if (!uvs)
            return false;
        mesh->uvs = uvs;
        mesh->capacity = capacity;
    }
    mesh->positions[2 * mesh->count] = x;
    mesh->positions[2 * mesh->count + 1] = y;
    mesh->uvs[2 * mesh->count] = u;
    mesh->uvs[2 * mesh->count + 1] = v;
    ++mesh->count;
    return true;
}

namespace {

// Where a frame's pixels sit on its page.
struct FrameSource {
    float px, py;  // region position on the page
    float cx, cy;  // content offset in the frame
    float cw, ch;  // content size
    float su, sv;  // content size / region size
    float texWidth, texHeight;
};

// One source span of an axis and where it goes.
struct Span {
    float s0, s1, d0, d1;
};

// The three spans of an axis: near border, centre, far border.
void Spans(float size, float near, float far, float target, Span out[3])
{
    // Both borders fit and the centre takes the rest. With size 100, near 20, far 30 and target
    // 200, source 20..70 goes to 20..170 and 70..100 goes to 170..200. At target 50 the centre is
    // empty and Patch drops it.
    if (target >= near + far) {
        out[0] = {0.0f, near, 0.0f, near};
        out[1] = {near, size - far, near, target - far};
        out[2] = {size - far, size, target - far, target};
    } else if (target >= near) {
        // The near border stays whole and the far one is cut. With the same borders and target 35,
        // source 70..85 goes to 20..35, so the far border loses its outer part.
        out[0] = {0.0f, near, 0.0f, near};
        out[1] = {near, near, near, near};
        out[2] = {size - far, size - far + (target - near), near, target};
    } else {
        // Not even the near border fits: target 10 shows source 0..10 and the other two spans are
        // empty.
        out[0] = {0.0f, target, 0.0f, target};
        out[1] = {0.0f, 0.0f, target, target};
        out[2] = {0.0f, 0.0f, target, target};
    }
}

// Works throughout in an unsigned target box starting at 0,0; the signs of a mirrored target are
// applied only when Quad emits its corners.
class MeshWriter {
public:
    MeshWriter(NineSliceMesh* mesh, const FrameSource& f, float signX, float signY)
        : m_mesh(mesh), m_f(f), m_signX(signX), m_signY(signY)
    {
    }

    // Source rectangle (s) onto destination (d), mirrored per axis; the
    // part outside the stored content is transparent and left out.
    void Quad(float sx0, float sy0, float sx1, float sy1, float dx0, float dy0, float dx1, float dy1, bool flipX,
              bool flipY)
    {
        // Also protects Clip, which divides by the source length.
        if (sx1 <= sx0 || sy1 <= sy0 || dx1 <= dx0 || dy1 <= dy0)
            return;
        if (!Clip(sx0, sx1, dx0, dx1, m_f.cx, m_f.cx + m_f.cw, flipX) ||
            !Clip(sy0, sy1, dy0, dy1, m_f.cy, m_f.cy + m_f.ch, flipY))
            return;
        // For a flipped copy the source's far end belongs at the destination's near side, so the
        // two coordinates trade places.
        const float uL = U(flipX ? sx1 : sx0), uR = U(flipX ? sx0 : sx1);
        const float vT = V(flipY ? sy1 : sy0), vB = V(flipY ? sy0 : sy1);
        const float xl = dx0 * m_signX, xr = dx1 * m_signX, yt = dy0 * m_signY, yb = dy1 * m_signY;
        // Mirroring one axis reverses the winding of a triangle, while mirroring both restores it.
        // The other vertex order makes up for this, so all triangles wind the same way.
        if ((m_signX < 0.0f) == (m_signY < 0.0f)) {
            Add(xl, yt, uL, vT);  // top-left
            Add(xr, yt, uR, vT);  // top-right
            Add(xl, yb, uL, vB);  // bottom-left
            Add(xl, yb, uL, vB);
            Add(xr, yt, uR, vT);
            Add(xr, yb, uR, vB);  // bottom-right
        } else {
            Add(xl, yb, uL, vB);
            Add(xr, yt, uR, vT);
            Add(xl, yt, uL, vT);
            Add(xr, yb, uR, vB);
            Add(xr, yt, uR, vT);
            Add(xl, yb, uL, vB);
        }
    }

    // One patch with its mode. Copies keep the source size; a copy reaching
    // past the patch end is cut with its texture coordinates.
    void Patch(const Span& x, const Span& y, int32_t mode)
    {
        const float sw = x.s1 - x.s0, sh = y.s1 - y.s0;
        const float dw = x.d1 - x.d0, dh = y.d1 - y.d0;
        if (sw <= 0.0f || sh <= 0.0f || dw <= 0.0f || dh <= 0.0f)
            return;  // a zero-size source makes no copies
        if (mode == NINESLICE_HIDE)
            return;
        if (mode == NINESLICE_STRETCH) {
            Quad(x.s0, y.s0, x.s1, y.s1, x.d0, y.d0, x.d1, y.d1, false, false);
            return;
        }
        const bool tiled = mode == NINESLICE_REPEAT || mode == NINESLICE_MIRROR;
        // The count is rounded up so that the last copy may be partial: a source of 20 in a patch
        // of 50 gives three copies, cut to 20, 20 and 10. NINESLICE_ONCE makes one copy at the
        // patch's start and leaves the rest of a larger patch empty.
        const int32_t across = tiled ? int32_t(std::ceil(dw / sw)) : 1;
        const int32_t down = tiled ? int32_t(std::ceil(dh / sh)) : 1;
        for (int32_t j = 0; j < down; ++j) {
            const float dy0 = y.d0 + float(j) * sh;
            const float cutH = std::fmin(sh, y.d1 - dy0);
            const bool flipY = mode == NINESLICE_MIRROR && (j & 1);
            for (int32_t i = 0; i < across; ++i) {
                const float dx0 = x.d0 + float(i) * sw;
                const float cutW = std::fmin(sw, x.d1 - dx0);
                // Odd copies are flipped, so neighbouring copies meet at the same source edge.
                const bool flipX = mode == NINESLICE_MIRROR && (i & 1);
                // A cut flipped copy shows the far end of the source first.
                const float sx0 = flipX ? x.s1 - cutW : x.s0, sx1 = flipX ? x.s1 : x.s0 + cutW;
                const float sy0 = flipY ? y.s1 - cutH : y.s0, sy1 = flipY ? y.s1 : y.s0 + cutH;
                Quad(sx0, sy0, sx1, sy1, dx0, dy0, dx0 + cutW, dy0 + cutH, flipX, flipY);
            }
        }
    }

private:
    // Clips [s0, s1] to [lo, hi] and the destination in proportion.
    static bool Clip(float& s0, float& s1, float& d0, float& d1, float lo, float hi, bool flip)
    {
        // Destination units per source unit. Source 0..10 on 100..120 gives 2; clipped to content
        // 4..10, the destination becomes 108..120, or 100..112 when flipped, since the missing
        // part is then at the right.
        const float k = (d1 - d0) / (s1 - s0);
        const float n0 = std::fmax(s0, lo), n1 = std::fmin(s1, hi);
        if (n1 <= n0)
            return false;
        if (flip) {
            const float e = d1;
            d1 = e - (n0 - s0) * k;
            d0 = e - (n1 - s0) * k;
        } else {
            const float b = d0;
            d0 = b + (n0 - s0) * k;
            d1 = b + (n1 - s0) * k;
        }
        // Written last, because the destination formulas above need the unclipped start.
        s0 = n0;
        s1 = n1;
        return true;
    }
    // Equals the page position px + (x - cx) / su divided by the texture width. With px 10, cx 0
    // and su 2, x = 100 lands on page pixel 60.
    float U(float x) const { return (m_f.su * m_f.px + (x - m_f.cx)) / (m_f.su * m_f.texWidth); }
    float V(float y) const { return (m_f.sv * m_f.py + (y - m_f.cy)) / (m_f.sv * m_f.texHeight); }
    void Add(float x, float y, float u, float v) { NineSliceMesh_AddVertex(m_mesh, x, y, u, v); }

    NineSliceMesh* m_mesh;
    FrameSource m_f;
    float m_signX, m_signY;
};

}  // namespace

void CNineSliceData::BuildMesh(float targetWidth, float targetHeight, int32_t frame, const CSprite* sprite)
{
    // Only the count is reset; the arrays and their capacity are reused. The request is recorded
    // before the early returns, so a frame that can't be built leaves an empty mesh that is no
    // longer dirty.
    mesh.count = 0;
    mesh.targetWidth = targetWidth;
    mesh.targetHeight = targetHeight;
    mesh.spriteIndex = sprite ? sprite->id : -1;
    mesh.frame = frame;
    // The placed vertices were made from the old mesh, so they are dropped along with the last
    // key.
    mesh.placedCount = 0;
    mesh.lastKeyValid = false;
    meshDirty = false;
    if (!sprite || sprite->width <= 0 || sprite->height <= 0 || sprite->frameCount <= 0)
        return;
    // The remainder keeps the sign of the frame: with 4 frames, 5 becomes 1, while -1 stays -1 and
    // is moved up to 3.
    int32_t f = frame % sprite->frameCount;
    if (f < 0)
        f += sprite->frameCount;
    FrameSource source{};
    TexturePage* page = nullptr;
    if (sprite->frameEntries && f < sprite->frameEntryCount && sprite->frameEntries[f]) {
        const TexturePageEntry* e = sprite->frameEntries[f];
        page = Texture_GetPage(e->texturePage, false, false, false, true);
        if (!page || e->sourceWidth <= 0 || e->sourceHeight <= 0)
            return;
        source = {float(e->x), float(e->y), float(e->xOffset), float(e->yOffset), float(e->cropWidth),
                  float(e->cropHeight), float(e->cropWidth) / float(e->sourceWidth),
                  float(e->cropHeight) / float(e->sourceHeight), 0.0f, 0.0f};
    } else if (sprite->framePages && f < sprite->framePageCount) {
        page = Texture_GetPage(sprite->framePages[f], false, false, false, true);
        if (!page)
            return;
        // Without a frame entry the page is taken as the whole frame: no offset, no cropping,
        // scale 1.
        source = {0.0f, 0.0f, 0.0f, 0.0f, float(sprite->width), float(sprite->height), 1.0f, 1.0f, 0.0f, 0.0f};
    } else {
        return;
    }
    // U and V divide by these sizes, so an unset texture size becomes 1.
    source.texWidth = page->textureWidth ? float(page->textureWidth) : 1.0f;
    source.texHeight = page->textureHeight ? float(page->textureHeight) : 1.0f;
    if (source.su <= 0.0f || source.sv <= 0.0f)
        return;

    const float signX = targetWidth < 0.0f ? -1.0f : 1.0f;
    const float signY = targetHeight < 0.0f ? -1.0f : 1.0f;
    const float aw = std::fabs(targetWidth), ah = std::fabs(targetHeight);
    const float w = float(sprite->width), h = float(sprite->height);
    // A target 300 wide for a sprite 100 wide with xOrigin 50 gives 150, and a target of -300
    // gives -150, matching the mirrored vertices.
    mesh.originX = aw / w * float(sprite->xOrigin) * signX;
    mesh.originY = ah / h * float(sprite->yOrigin) * signY;

    Span columns[3], rows[3];
    Spans(w, float(left), float(right), aw, columns);
    Spans(h, float(top), float(bottom), ah, rows);
    MeshWriter writer(&mesh, source, signX, signY);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int32_t mode = NINESLICE_STRETCH;  // corners: 1:1
            // Slots follow the order left, top, right, bottom, centre: the middle row uses 0, 4
            // and 2, and the middle column uses 1 above and 3 below.
            if (r == 1)
                mode = tileMode[c == 0 ? 0 : c == 2 ? 2 : 4];
            else if (c == 1)
                mode = tileMode[r == 0 ? 1 : 3];
            if (mode != NINESLICE_STRETCH && mode != NINESLICE_REPEAT && mode != NINESLICE_MIRROR &&
                mode != NINESLICE_HIDE)
                mode = NINESLICE_ONCE;  // stored values outside the table
            writer.Patch(columns[c], rows[r], mode);
        }
}

// ---- Attaching ----

bool CSprite::NineSliceEnabled() const { return nineSlice && nineSlice->enabled; }

void CSprite::SetNineSlice(CNineSliceData* object)
{
    // With the collector off the sprite owns its object, so the old one is deleted. Assigning the
    // same object again must not delete it, hence the comparison.
    if (!g_GCActive && nineSlice && nineSlice != object)
        delete nineSlice;
    nineSlice = object;
    if (!g_GCActive)
        return;
    if (object) {
        // One proxy serves the sprite across replacements; only its slot changes, followed by the
        // write barrier for the new reference.
        if (!gcProxy)
            gcProxy = new Sprite_GCProxy(this);
        if (gcProxy) {
            gcProxy->nineSlice = object;
            GC_WriteBarrier(gcProxy, object);
        }
    } else if (gcProxy) {
        // The back pointer is cleared first, so a Mark on the detached proxy no longer reaches the
        // sprite. The proxy is then unrooted and forgotten, and a later attach creates a new one.
        gcProxy->sprite = nullptr;
        gcProxy->nineSlice = nullptr;
        GC_RemoveFromContainer(gcProxy);
        gcProxy = nullptr;
    }
}

// ---- The proxy ----

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : ZRObjectBase(0, VALUE_UNSET), sprite(owner)
{
    EnterCollector(OBJECT_KIND_CONTAINER);
    className = "Sprite_GCProxy";
    // The proxy roots itself, so creating it is enough to have the collector visit it until
    // SetNineSlice removes it.
    GC_AddToRootContainer(this);
}

bool Sprite_GCProxy::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    // The object is found through the sprite and not through the proxy's own slot, so the sprite
    // must stay valid for as long as this pointer is set.
    if (marked && sprite && sprite->nineSlice)
        GC_PushMark(sprite->nineSlice, false);
    return marked;
}

// The proxy owns neither the sprite nor the nine-slice object, so freeing it releases only its
// base part.
void Sprite_GCProxy::Free(bool keepMap) { ZRObjectBase::FreeOnThread(keepMap, nullptr); }

void Sprite_GCProxy::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ZRObjectBase::FreeOnThread(keepMap, context);
}
