// The nine sprite drawing methods: frame choice, the view cull and the
// hand-over to the drawer of the sprite's kind (quads of the frame's entry
// or page, nine-slice boxes, vector frames, skeletons). Nothing here
// allocates; the cull is one sphere test before any vertex is reserved.
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <cstdlib>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Visibility.h"

// Turns a sprite, an image number and a placement into one call on the routine that draws that
// kind of sprite. The full draw methods first drop sprites without frames, and negative images of
// sprites with a sequence; then some test the view, wrap the image to a frame index and branch on
// kind. Bitmap frames go to the texture page entry when the sprite has an entry table, otherwise
// to a page id. The instance methods are separate steps that skip those checks, so their caller
// must cull and wrap first. This flag is shared by the view tests; clearing it lets off-screen
// sprites through to the drawers.
bool g_SpriteCull = true;
// Holds the instance whose skeleton is being drawn, and only for the length of
// DrawInstanceSkeleton; at other times it is null.
CInstance* g_SkeletonDrawInstance = nullptr;

// Puts both globals back to the values they are initialised with above, so a new global here needs
// a line in this function too.
void Sprite_ResetState()
{
    g_SpriteCull = true;
    g_SkeletonDrawInstance = nullptr;
}

namespace {

constexpr const char* kNineSliceRefused =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";
constexpr const char* kPageNotLoaded = "Error: Texture page for %s is not loaded\n";

// The console texts of a failing quad routine, per method: entry path, page
// path (null: that path prints nothing).
enum DrawSite { SITE_DRAW, SITE_EXT, SITE_INSTANCE, SITE_UNTRANSFORMED, SITE_POS, SITE_STRETCHED, SITE_PART,
                SITE_GENERAL, SITE_TILED };
// Either text takes the sprite name as its single %s argument.
struct SiteTexts {
    const char* entry;
    const char* page;
};
// Indexed directly by DrawSite with no bounds check, so the rows must stay in the enum's order and
// a new site needs a row at the same position. The null belongs to SITE_POS, because DrawPos never
// draws from a page.
constexpr SiteTexts kSiteTexts[] = {
    {"Error attempting to draw sprite (7) %s\n", "Error attempting to draw sprite (6) %s\n"},
    {"Error attempting to draw sprite %s\n", "Error attempting to draw sprite %s\n"},
    {"Error attempting to draw sprite (3) %s\n", "Error attempting to draw sprite (4) %s\n"},
    {"Error attempting to draw sprite (9) %s\n", "Error attempting to draw sprite (8) %s\n"},
    {"Error attempting to draw sprite (5) %s\n", nullptr},
    {"Error attempting to draw sprite (10) %s\n", "Error attempting to draw sprite (11) %s\n"},
    {"Error attempting to draw sprite (12) %s\n", "Error attempting to draw sprite (13) %s\n"},
    {"Error attempting to draw sprite (14) %s\n", "Error attempting to draw sprite (15) %s\n"},
    {"Error attempting to draw sprite (16) %s\n", "Error attempting to draw sprite (17) %s\n"},
};

// Keeps a null name from reaching a %s conversion, which would be undefined behaviour.
const char* NameOf(const CSprite* s) { return s->name ? s->name : "<undefined>"; }

// Marked cold so the compiler keeps this rare path away from the drawing code. The flag entryPath
// tells which of the site's two texts applies.
[[gnu::cold]] void Failed(const CSprite* s, DrawSite site, bool entryPath)
{
    const char* text = entryPath ? kSiteTexts[site].entry : kSiteTexts[site].page;
    if (text)
        g_OutputConsole.Output(text, NameOf(s));
}

// Image values come from scripts: a NaN or a value past the int range must
// not reach an integer conversion.
int32_t TruncImage(float image)
{
    // The limit is the largest float below 2^31. The comparison is negated so that NaN, which
    // fails every ordered comparison, lands in this branch too: NaN gives 0, and larger values
    // saturate by sign.
    if (!(std::fabs(image) < 2147483520.0f))
        return std::isnan(image) ? 0 : (image < 0.0f ? INT32_MIN + 1 : INT32_MAX);
    return int32_t(image);
}

// Brings f into 0..count-1. The count must not be zero, since the remainder below would then
// divide by zero; the draw methods ensure this by returning early when frameCount is below 1.
int32_t Wrap(int32_t f, int32_t count)
{
    // Most frames are already in range: no division for them.
    if (count > 0 && static_cast<uint32_t>(f) < static_cast<uint32_t>(count))
        return f;
    // The C++ remainder keeps the sign of f, so a negative result needs count added: with 4
    // frames, -5 leaves -1 and becomes 3, while 9 becomes 1.
    f %= count;
    return f < 0 ? f + count : f;
}

inline bool Culled(const CSprite* s, float x, float y, float radius)
{
    // Skeletal sprites are never culled here, whatever the flag says. The sphere is centred on the
    // draw position, at the current draw depth. The view test comes last so the two cheap checks
    // can spare it.
    return g_SpriteCull && s->kind != SPRITE_KIND_SKELETAL &&
           !Sprite_IsSphereInView(x, y, Draw_Depth(), radius, true);
}

// The frame's entry, or null with the not-loaded message; false when the
// sprite has no entries (the page path applies).
inline bool FrameEntry(const CSprite* s, int32_t f, TexturePageEntry** entry)
{
    // Returning false without a message is what sends the caller to the page path. A missing entry
    // instead returns true with a null pointer, so callers must test the pointer as well and must
    // not fall back to a page.
    if (!s->frameEntries)
        return false;
    *entry = f < s->frameEntryCount ? s->frameEntries[f] : nullptr;
    // Only the upper bound of f was checked above, so f has to be wrapped already; a negative
    // index would read before the table.
    if (!*entry)
        g_OutputConsole.Output(kPageNotLoaded, NameOf(s));
    return true;
}

// Gives -1 when the sprite has no page table or the table is too short for f. Nothing is printed
// here: a message follows only if the texture routine given that id returns false.
int32_t FramePage(const CSprite* s, int32_t f)
{
    return s->framePages && f < s->framePageCount ? s->framePages[f] : -1;
}

// The skeletal drawer, installed with skeletal sprites.
[[gnu::noinline]] void DrawSkeletal(CSprite* s, float image, float x, float y, float xscale, float yscale, float angle,
                                    uint32_t colour, float alpha)
{
    // Without hooks, or without a drawFrame among them, the skeleton is silently not drawn. The
    // image is passed on unwrapped, fraction included.
    if (const SkeletalDataHooks* h = Skeleton_GetDataHooks(); h && h->drawFrame)
        h->drawFrame(s, image, x, y, xscale, yscale, angle, colour, alpha);
}

// Frame f of a bitmap sprite, scaled and rotated about its origin.
void BitmapExt(CSprite* s, int32_t f, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
               float alpha, DrawSite site)
{
    // Most sprites have no nine-slice object: no call for them.
    if (s->nineSlice && s->NineSliceEnabled()) {
        // The nine-slice object takes a target size instead of scales: a sprite 64 wide at xscale
        // 2 asks for 128. It also gets the angle as it came, while the quad routines below need it
        // in radians.
        s->nineSlice->Draw(x, y, float(s->width) * xscale, float(s->height) * yscale, angle, colour, alpha, f, s,
                           false);
        return;
    }
    const float xo = float(s->xOrigin), yo = float(s->yOrigin), radians = angle * kSpriteDegToRad;
    TexturePageEntry* e = nullptr;
    if (FrameEntry(s, f, &e)) {
        // A null entry has already been reported by FrameEntry, so it is skipped here without a
        // second message.
        if (e && !TexturePageEntry_DrawExt(e, xo, yo, x, y, xscale, yscale, radians, colour, alpha))
            Failed(s, site, true);
    } else if (!Texture_DrawExt(FramePage(s, f), xo, yo, x, y, xscale, yscale, radians, colour, alpha)) {
        Failed(s, site, false);
    }
}

// Frame f unscaled with its origin at (x, y).
void BitmapPlain(CSprite* s, int32_t f, float x, float y, DrawSite site)
{
    if (s->nineSlice && s->NineSliceEnabled()) {
        s->nineSlice->Draw(x, y, float(s->width), float(s->height), 0.0f, 0xFFFFFFu, 1.0f, f, s, false);
        return;
    }
    // The plain quad routines take a top-left corner, not an origin: with x at 100 and an xOrigin
    // of 16, the left edge is 84.
    const float left = x - float(s->xOrigin), top = y - float(s->yOrigin);
    TexturePageEntry* e = nullptr;
    if (FrameEntry(s, f, &e)) {
        if (e && !TexturePageEntry_Draw(e, left, top))
            Failed(s, site, true);
    } else if (!Texture_Draw(FramePage(s, f), left, top)) {
        Failed(s, site, false);
    }
}

// Vector frames at scale 1, angle 0, white (Draw and the untransformed
// instance draw).
void VectorPlain(CSprite* s, int32_t f, float x, float y)
{
    // Anything that is not SWF is drawn as SVG, so callers must have checked IsVector first.
    if (s->kind == SPRITE_KIND_SWF_VECTOR)
        s->DrawSWF(f, float(s->xOrigin), float(s->yOrigin), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    else
        s->DrawSVG(f, float(s->xOrigin), float(s->yOrigin), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
}

bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_SWF_VECTOR || s->kind == SPRITE_KIND_SVG_VECTOR; }

// The scaled draw shared by DrawExt and DrawInstance.
[[gnu::noinline]] void DrawExtFrame(CSprite* s, int32_t f, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha, DrawSite site)
{
    // The frame index f must already be wrapped. Only the bitmap branch uses site, because the
    // vector drawers report nothing through this code.
    if (s->kind == SPRITE_KIND_SWF_VECTOR)
        s->DrawSWF(f, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, angle, colour, alpha);
    else if (s->kind == SPRITE_KIND_SVG_VECTOR)
        s->DrawSVG(f, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, angle, colour, alpha);
    else
        BitmapExt(s, f, x, y, xscale, yscale, angle, colour, alpha, site);
}

// Reports an error as a side effect, so callers put it last in their conditions: a sprite that
// would be skipped anyway raises no error.
bool Refused(const CSprite* s)
{
    if (!s->NineSliceEnabled())
        return false;
    Error_Report("%s", kNineSliceRefused);
    return true;
}

}  // namespace

// Rounds down, then wraps. With 4 frames, 5.7 gives frame 1 and -0.5 floors to -1, which gives
// frame 3. NaN fails the range test and ends as frame 0. The count must be at least 1.
int32_t Sprite_WrapImage(float image, int32_t count)
{
    // Truncation is the floor for the usual image, not negative and in
    // the int range: no floor call.
    if (image >= 0.0f && image < 2147483520.0f)
        return Wrap(int32_t(image), count);
    return Wrap(TruncImage(std::floor(image)), count);
}

void CSprite::Draw(float image, float x, float y)
{
    // A sprite without a sequence accepts a negative image, which wraps to a frame near the end.
    // The frameCount test also protects the remainder in Wrap.
    if (frameCount < 1 || (sequence && image < 0.0f))
        return;
    // The scope opens after the early return, so empty draws are not timed, but culled ones are.
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_SPRITE_DRAW_SIMPLE);
    if (Culled(this, x, y, float(boundingRadius)))
        return;
    // Handled before the image is wrapped, because the skeletal drawer takes the raw image value.
    if (kind == SPRITE_KIND_SKELETAL) {
        DrawSkeletal(this, image, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        return;
    }
    const int32_t f = Sprite_WrapImage(image, frameCount);
    if (IsVector(this))
        VectorPlain(this, f, x, y);
    else
        BitmapPlain(this, f, x, y, SITE_DRAW);
}

namespace {

// DrawExt's general path after its frame checks: the cull, then the drawer.
inline void DrawExtSteps(CSprite* s, float image, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha)
{
    // The angle plays no part: turning the sprite about its origin leaves it inside the same
    // sphere around (x, y).
    if (Culled(s, x, y, s->ScaledRadius(xscale, yscale)))
        return;
    if (s->kind == SPRITE_KIND_SKELETAL) {
        DrawSkeletal(s, image, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    DrawExtFrame(s, Sprite_WrapImage(image, s->frameCount), x, y, xscale, yscale, angle, colour, alpha, SITE_EXT);
}

}  // namespace

void CSprite::DrawExtGeneral(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                             float alpha)
{
    if (frameCount < 1 || (sequence && image < 0.0f))
        return;
    // The scope object is built only while the profiler has a frame active; otherwise the same
    // steps run without that cost.
    if (Profiler_FrameActive) {
        ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_SPRITE_DRAW);
        DrawExtSteps(this, image, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    DrawExtSteps(this, image, x, y, xscale, yscale, angle, colour, alpha);
}

// Same drawing as DrawExtGeneral but with no view test and no profiler scope, so the caller must
// already know that the sprite is in view.
void CSprite::DrawExtInView(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                            float alpha)
{
    if (frameCount < 1 || (sequence && image < 0.0f))
        return;
    if (kind == SPRITE_KIND_SKELETAL) {
        DrawSkeletal(this, image, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    DrawExtFrame(this, Sprite_WrapImage(image, frameCount), x, y, xscale, yscale, angle, colour, alpha, SITE_EXT);
}

// Gives code outside this file's unnamed namespace the same message DrawExt prints when an entry's
// quad fails.
void CSprite::ReportExtFailed() const { Failed(this, SITE_EXT, true); }

// Drops the fraction towards zero instead of rounding down, so it differs from Sprite_WrapImage
// below zero: with 4 frames, -0.5 gives frame 0 here and 3 there.
int32_t Sprite_TruncWrapImage(float image, int32_t count) { return Wrap(TruncImage(image), count); }

bool CSprite::InstanceCulled(float x, float y, float radius) const { return Culled(this, x, y, radius); }

// Checks neither the frame count nor the view, and f must already be in range, for example from
// Sprite_TruncWrapImage.
void CSprite::DrawInstanceFrame(int32_t f, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                float alpha)
{
    DrawExtFrame(this, f, x, y, xscale, yscale, angle, colour, alpha, SITE_INSTANCE);
}

void CSprite::DrawInstanceFramePlain(int32_t f, float x, float y)
{
    if (IsVector(this))
        VectorPlain(this, f, x, y);
    else
        BitmapPlain(this, f, x, y, SITE_UNTRANSFORMED);
}

void CSprite::DrawInstanceSkeleton(CInstance* instance, float image, float x, float y, float xscale, float yscale,
                                   float angle, uint32_t colour, float alpha)
{
    // The old value is saved and put back, not cleared, so if the hook itself draws another
    // instance's skeleton, the outer draw finds its own instance again afterwards.
    CInstance* previous = g_SkeletonDrawInstance;
    g_SkeletonDrawInstance = instance;
    DrawSkeletal(this, image, x, y, xscale, yscale, angle, colour, alpha);
    g_SkeletonDrawInstance = previous;
}

void CSprite::DrawPart(float image, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    // The kind is tested before Refused, so vector and skeletal sprites are dropped without an
    // error and only a nine-slice bitmap raises one. No view test follows.
    if (frameCount < 1 || (sequence && image < 0.0f) || kind != SPRITE_KIND_BITMAP || Refused(this))
        return;
    const int32_t f = Sprite_WrapImage(image, frameCount);
    TexturePageEntry* e = nullptr;
    if (FrameEntry(this, f, &e)) {
        if (e && !TexturePageEntry_DrawPart(e, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha))
            Failed(this, SITE_PART, true);
    } else if (!Texture_DrawPart(FramePage(this, f), left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                                 alpha)) {
        Failed(this, SITE_PART, false);
    }
}

void CSprite::DrawGeneral(float image, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha)
{
    if (frameCount < 1 || (sequence && image < 0.0f) || kind != SPRITE_KIND_BITMAP || Refused(this))
        return;
    const float radians = angle * kSpriteDegToRad;
    // Culled does not fit here, since its sphere sits on the draw position while this part extends
    // away from it, so the test uses the part's own centre.
    if (g_SpriteCull) {
        // The middle and half diagonal of the part as it lands with its
        // top-left corner at (x, y).
        const float w = width * xscale, h = height * yscale;
        const float c = std::cos(radians), s = std::sin(radians);
        // For a 40 by 30 part at scale 1, angle 0 puts the centre at (x + 20, y + 15); at 90
        // degrees it is (x + 15, y - 20), as positive angles turn upwards on screen. The radius is
        // 25 in both cases and reaches all four corners.
        const float cx = x + (w * c + h * s) * 0.5f, cy = y + (h * c - w * s) * 0.5f;
        if (!Sprite_IsSphereInView(cx, cy, Draw_Depth(), std::sqrt(w * w + h * h) * 0.5f, true))
            return;
    }
    const int32_t f = Sprite_WrapImage(image, frameCount);
    TexturePageEntry* e = nullptr;
    if (FrameEntry(this, f, &e)) {
        if (e && !TexturePageEntry_DrawGeneral(e, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3,
                                               c4, alpha))
            Failed(this, SITE_GENERAL, true);
    } else if (!Texture_DrawGeneral(FramePage(this, f), left, top, width, height, x, y, xscale, yscale, radians, c1,
                                    c2, c3, c4, alpha)) {
        Failed(this, SITE_GENERAL, false);
    }
}

void CSprite::DrawPos(float image, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    // Only bitmap frames on entries have corners to place; the built-in
    // refuses the other kinds before it gets here.
    if (frameCount < 1 || (sequence && image < 0.0f) || kind != SPRITE_KIND_BITMAP || Refused(this))
        return;
    const int32_t f = Sprite_WrapImage(image, frameCount);
    TexturePageEntry* e = nullptr;
    // The order matters: FrameEntry fills in e before it is tested. A sprite with only pages draws
    // nothing here and prints nothing.
    if (FrameEntry(this, f, &e) && e && !TexturePageEntry_DrawPos(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        Failed(this, SITE_POS, true);
}

void CSprite::DrawStretched(float image, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // The negated comparisons reject NaN sizes as well as zero and negative ones. The checks on
    // the sprite's own width and height prevent a division by zero in the scales.
    if (frameCount < 1 || !(w > 0.0f) || !(h > 0.0f) || width <= 0 || height <= 0 || (sequence && image < 0.0f))
        return;
    const float xscale = w / float(width), yscale = h / float(height);
    switch (kind) {
    case SPRITE_KIND_SWF_VECTOR:
        // The SWF drawer gets the truncated image without wrapping, so it can see numbers below
        // zero or past frameCount; the SVG branch wraps. Both pass a zero origin, which puts the
        // frame's corner at (x, y).
        DrawSWF(TruncImage(image), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
        return;
    case SPRITE_KIND_SVG_VECTOR:
        DrawSVG(Sprite_WrapImage(image, frameCount), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
        return;
    case SPRITE_KIND_SKELETAL:
        return;  // the built-in refuses skeletons
    case SPRITE_KIND_BITMAP:
        break;
    }
    const int32_t f = Sprite_WrapImage(image, frameCount);
    if (NineSliceEnabled()) {
        // Nine-slice sprites are drawn here, not refused, because stretching to a given size is
        // what they support. They take w and h directly, not the scales.
        nineSlice->Draw(x, y, w, h, 0.0f, colour, alpha, f, this, true);
        return;
    }
    TexturePageEntry* e = nullptr;
    if (FrameEntry(this, f, &e)) {
        if (e && !TexturePageEntry_DrawExt(e, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha))
            Failed(this, SITE_STRETCHED, true);
    } else if (!Texture_DrawExt(FramePage(this, f), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)) {
        Failed(this, SITE_STRETCHED, false);
    }
}

void CSprite::DrawTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (frameCount < 1 || (sequence && image < 0.0f))
        return;
    switch (kind) {
    case SPRITE_KIND_SWF_VECTOR:
        DrawSWFTiled(image, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop, areaWidth, areaHeight, colour,
                     alpha);
        return;
    case SPRITE_KIND_SVG_VECTOR:
        DrawSVGTiled(image, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop, areaWidth, areaHeight, colour,
                     alpha);
        return;
    case SPRITE_KIND_SKELETAL:
        return;  // the built-in refuses skeletons
    case SPRITE_KIND_BITMAP:
        break;
    }
    // Placed after the switch so that only bitmap sprites can raise the nine-slice error; the
    // vector kinds have already returned.
    if (Refused(this))
        return;
    const int32_t f = Sprite_WrapImage(image, frameCount);
    const float xo = float(xOrigin), yo = float(yOrigin);
    TexturePageEntry* e = nullptr;
    if (FrameEntry(this, f, &e)) {
        if (e && !TexturePageEntry_DrawTiled(e, xo, yo, x, y, xscale, yscale, htiled, vtiled, colour, alpha))
            Failed(this, SITE_TILED, true);
    } else if (!Texture_DrawTiled(FramePage(this, f), xo, yo, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                                  areaWidth, areaHeight, colour, alpha)) {
        Failed(this, SITE_TILED, false);
    }
}

// ---- Vector tiling ----

namespace {

// The first copy's offset on one axis and how many copies cover the area.
struct TileAxis {
    float first;
    int32_t count;
};

// Untiled axes give back the position at and a count of 1. Tiled axes move the start back to the
// last copy edge at or before the area's start, then count enough copies to pass its end.
TileAxis TileAlong(float at, float scale, int32_t size, int32_t origin, bool tiled, float areaStart, float areaSize)
{
    const float t = std::fabs(scale) * float(size);
    float o = float(origin) * scale;
    // A negative scale mirrors the copy, so its origin is measured from the other side: size 64,
    // origin 16 and scale -1 give -16 + 64 = 48 from the left edge.
    if (o < 0.0f)
        o += t;
    const float v = tiled ? areaStart : 0.0f;
    // From here s is the copy's edge relative to the area's start, without the origin offset; both
    // are added back on return.
    float s = at - v - o;
    int32_t count = 1;
    // A tile of zero size skips this block, which avoids dividing by zero and leaves a single
    // copy.
    if (tiled && t > 0.0f) {
        // The result of fmod takes the sign of s, so t is added and the remainder taken again to
        // land in 0..t: with t at 32, 100 becomes 4 and -10 becomes 22.
        if (s < 0.0f || s >= t)
            s = std::fmod(std::fmod(s, t) + t, t);
        // Steps back one tile so no gap is left at the area's start: 4 becomes -28 with t at 32.
        if (s > 0.0f)
            s -= t;
        // A scale so small that the copies cannot be counted draws none.
        const float n = std::ceil(areaSize / t) + 1.0f;
        // The extra copy makes up for the step back: an area of 320 with tiles of 32 needs 10 + 1
        // = 11, running from -28 to 324. The upper limit also keeps the conversion to int in
        // range, and NaN fails both tests and gives 0.
        count = n >= 1.0f && n < 1048576.0f ? int32_t(n) : (n < 1.0f ? 1 : 0);
    }
    return {o + v + s, count};
}

}  // namespace

void CSprite::DrawSWFTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                           float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                           float alpha)
{
    if (xscale == 0.0f || yscale == 0.0f)
        return;
    const TileAxis h = TileAlong(x, xscale, width, xOrigin, htiled, areaLeft, areaWidth);
    const TileAxis v = TileAlong(y, yscale, height, yOrigin, vtiled, areaTop, areaHeight);
    const float tw = std::fabs(xscale) * float(width), th = std::fabs(yscale) * float(height);
    // Truncated but not wrapped, so no division by frameCount takes place and this method needs no
    // check on it.
    const int32_t frame = TruncImage(image);
    // Each position is computed from the index, not by repeated addition, so rounding errors do
    // not build up along a row. The steps use absolute scales, so mirrored copies still advance
    // right and down.
    for (int32_t r = 0; r < v.count; ++r)
        for (int32_t c = 0; c < h.count; ++c)
            DrawSWF(frame, float(xOrigin), float(yOrigin), h.first + float(c) * tw, v.first + float(r) * th, xscale,
                    yscale, 0.0f, colour, alpha);
}

void CSprite::DrawSVGTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                           float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                           float alpha)
{
    // The frameCount check is repeated from DrawTiled because wrapping the image below divides by
    // it.
    if (xscale == 0.0f || yscale == 0.0f || frameCount < 1)
        return;
    const TileAxis h = TileAlong(x, xscale, width, xOrigin, htiled, areaLeft, areaWidth);
    const TileAxis v = TileAlong(y, yscale, height, yOrigin, vtiled, areaTop, areaHeight);
    const float tw = std::fabs(xscale) * float(width), th = std::fabs(yscale) * float(height);
    // The frame is wrapped once before the loops, as all copies show the same one.
    const int32_t frame = Sprite_WrapImage(image, frameCount);
    for (int32_t r = 0; r < v.count; ++r)
        for (int32_t c = 0; c < h.count; ++c)
            DrawSVG(frame, float(xOrigin), float(yOrigin), h.first + float(c) * tw, v.first + float(r) * th, xscale,
                    yscale, 0.0f, colour, alpha);
}
