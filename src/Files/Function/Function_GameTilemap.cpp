// Tilemap collision: whether a point, box, ellipse, line or a moved instance
// meets a non-empty tile of a tilemap element. Plain tiles are solid over
// their cell; with a precise collision sprite (and precision asked for) the
// tile's pixels in the sprite's mask decide, through the source corners
// that the tile's mirror, flip and rotate bits give.
//
// Tile words come from the data file and from scripts, tile sets from the
// data file: a tile index at or past the tile set's count, a frame at or
// past its frames per tile, or a missing animation table make the cell
// empty; a tile size below 1 or a sprite narrower than one tile column
// make the whole map miss.
#include "Files/Function/Function_GameCollision.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What every test needs of one tilemap, found once per call.
struct TilemapView {
    const CLayerTilemapElement* map;
    const CBackground* set;
    const CSprite* sprite;  // the collision sprite
    float mx, my;           // the map's origin in the room
    float tw, th;           // tile size
    int32_t columns;        // tile columns of the collision sprite
    uint32_t wordMask;      // element mask & global mask
    bool precise;           // the collision sprite is precise
};

enum StartResult { START_OK, START_MISS };

// The common start: element, tile set (reported when missing), collision
// sprite, and the checks that make a crafted tile set miss instead of
// dividing by zero.
StartResult StartTilemap(const RValue& handle, const char* missingSet, TilemapView* view)
{
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return START_MISS;
    CLayerElement* element = room->GetElementById(static_cast<int32_t>(handle.v64));
    if (!element || element->kindWord != LAYER_ELEMENT_TILEMAP || !element->layer)
        return START_MISS;
    const auto* map = static_cast<const CLayerTilemapElement*>(element);
    if (!map->cells || map->width <= 0 || map->height <= 0)
        return START_MISS;
    const CBackground* set = Background_Get(map->tileSet);
    if (!set) {
        Error_Report("%s", missingSet);
        return START_MISS;
    }
    const CSprite* sprite = Sprite_Get(map->maskSprite != -1 ? map->maskSprite : set->sprite);
    if (!sprite || sprite->frameCount <= 0)
        return START_MISS;
    if (set->tileWidth <= 0 || set->tileHeight <= 0)
        return START_MISS;
    const int64_t step = int64_t(set->tileWidth) + set->separatorX;
    const int64_t columns = step > 0 ? sprite->width / step : 0;
    if (columns < 1)
        return START_MISS;
    view->map = map;
    view->set = set;
    view->sprite = sprite;
    view->mx = map->x + element->layer->xOffset;
    view->my = map->y + element->layer->yOffset;
    view->tw = float(set->tileWidth);
    view->th = float(set->tileHeight);
    view->columns = static_cast<int32_t>(std::min<int64_t>(columns, INT32_MAX));
    view->wordMask = map->mask & g_TileGlobalMask;
    view->precise = sprite->maskKind == SPRITE_COLLISION_PRECISE;
    return START_OK;
}

// The frame tile of a masked word with a non-zero index (0: empty).
inline uint32_t FrameTileOf(const TilemapView& v, uint32_t w)
{
    const uint32_t index = w & TILE_INDEX_MASK;
    const CBackground& set = *v.set;
    const int32_t frame = Layer_TruncateToInt(v.map->frame);
    if (!set.animation || int64_t(index) >= set.tileCount || frame < 0 || frame >= set.framesPerTile)
        return 0;
    return set.animation[int64_t(index) * set.framesPerTile + frame];
}

// The frame tile of a cell (0: empty); w gets the masked word.
inline uint32_t FrameTile(const TilemapView& v, int32_t column, int32_t row, uint32_t* w)
{
    *w = v.map->cells[int64_t(row) * v.map->width + column] & v.wordMask;
    return (*w & TILE_INDEX_MASK) ? FrameTileOf(v, *w) : 0;
}

inline void CellQuad(const TilemapView& v, int32_t column, int32_t row, float quad[8])
{
    const float left = v.mx + float(column) * v.tw, top = v.my + float(row) * v.th;
    const float right = left + v.tw, bottom = top + v.th;
    const float q[8] = {left, top, right, top, right, bottom, left, bottom};
    std::memcpy(quad, q, sizeof(q));
}

inline bool Hit(const RValue& handle, CDS_List* list)
{
    if (list)
        list->Add(RValue::Ref(REF_TAG_TILEMAP, static_cast<int32_t>(handle.v64)));
    return true;
}

// Cells under [lo, hi] along one axis: first is the truncation of the lower
// bound taken to 0 or more, last the upper bound lowered to count - 1;
// false when none.
inline bool CellRange(float a, float b, int32_t count, int32_t* first, float* last)
{
    const float lo = std::max(std::min(a, b), 0.0f);
    const float hi = std::min(std::max(a, b), float(count - 1));
    if (!(lo <= hi))
        return false;
    *first = static_cast<int32_t>(lo);
    *last = hi;
    return true;
}

// The cell's rectangle misses the box (left, top, right, bottom).
inline bool MissesBox(const float quad[8], float minX, float minY, float maxX, float maxY)
{
    return quad[2] <= minX || quad[0] > maxX || quad[5] <= minY || quad[1] > maxY;
}

// Visits each non-empty cell of the box's range, columns outer; stops at
// the first visit that answers true.
template <typename Visit>
bool ForCellsInBox(const TilemapView& v, float x1, float y1, float x2, float y2, Visit visit)
{
    int32_t c0, r0;
    float cmax, rmax;
    if (!CellRange((x1 - v.mx) / v.tw, (x2 - v.mx) / v.tw, v.map->width, &c0, &cmax) ||
        !CellRange((y1 - v.my) / v.th, (y2 - v.my) / v.th, v.map->height, &r0, &rmax))
        return false;
    // c <= cmax for whole c is c <= trunc(cmax): the bounds are at least 0.
    const int32_t c1 = static_cast<int32_t>(cmax), r1 = static_cast<int32_t>(rmax);
    const int64_t width = v.map->width;
    const uint32_t mask = v.wordMask & TILE_INDEX_MASK;
    const uint32_t* const cells = v.map->cells;
    const int64_t rows = int64_t(r1 - r0 + 1) * width;
    for (int32_t c = c0; c <= c1; ++c) {
        const uint32_t* const first = cells + r0 * width + c;
        const uint32_t* const end = first + rows;
        // Empty cells are the common case: only their index bits are read.
        for (const uint32_t* cell = first; cell != end; cell += width) {
            if (__builtin_expect((*cell & mask) == 0, 1))
                continue;
            const uint32_t w = *cell & v.wordMask;
            const uint32_t t = FrameTileOf(v, w);
            if (t != 0 && visit(c, r0 + int32_t((cell - first) / width), t, w))
                return true;
        }
    }
    return false;
}

}  // namespace

void Tilemap_TileSourceQuad(float quad[8], int32_t* row, int32_t* column, uint32_t frameTile, uint32_t w,
                            const CBackground& tileSet, int32_t columns)
{
    *row = static_cast<int32_t>(frameTile / uint32_t(columns));
    *column = static_cast<int32_t>(frameTile % uint32_t(columns));
    const float x0 = float(*column) * float(tileSet.tileWidth + tileSet.separatorX);
    const float y0 = float(*row) * float(tileSet.tileHeight + tileSet.separatorY);
    const float x1 = x0 + float(tileSet.tileWidth), y1 = y0 + float(tileSet.tileHeight);
    float p[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    if (w & TILE_MIRROR) {
        const float m[8] = {x1, y0, x0, y0, x0, y1, x1, y1};
        std::memcpy(p, m, sizeof(p));
    }
    if (w & TILE_FLIP) {
        const float f[8] = {p[6], p[7], p[4], p[5], p[2], p[3], p[0], p[1]};
        std::memcpy(p, f, sizeof(p));
    }
    if (w & TILE_ROTATE) {
        const float r[8] = {p[6], p[7], p[0], p[1], p[2], p[3], p[4], p[5]};
        std::memcpy(p, r, sizeof(p));
    }
    std::memcpy(quad, p, sizeof(p));
}

bool Tilemap_PointPlace(float x, float y, const RValue& handle, CDS_List* list)
{
    TilemapView v;
    if (StartTilemap(handle, "Tilemap_PointPlace() - could not find tileset for this map", &v) != START_OK)
        return false;
    const float u = (x - v.mx) / v.tw, vv = (y - v.my) / v.th;
    if (!(u >= 0.0f && vv >= 0.0f && u < float(v.map->width) && vv < float(v.map->height)))
        return false;
    const int32_t c = std::min(static_cast<int32_t>(u), v.map->width - 1);
    const int32_t r = std::min(static_cast<int32_t>(vv), v.map->height - 1);
    uint32_t w;
    const uint32_t t = FrameTile(v, c, r, &w);
    if (t == 0)
        return false;
    if (!v.precise)
        return Hit(handle, list);
    float q[8];
    int32_t row, column;
    Tilemap_TileSourceQuad(q, &row, &column, t, w, *v.set, v.columns);
    const float fu = (x - (v.mx + float(c) * v.tw)) / v.tw;
    const float fv = (y - (v.my + float(r) * v.th)) / v.th;
    float sx = std::nearbyint(q[0] + (q[2] - q[0]) * fu + (q[6] - q[0]) * fv);
    float sy = std::nearbyint(q[1] + (q[3] - q[1]) * fu + (q[7] - q[1]) * fv);
    // Clamped to the tile's own source rectangle (which starts past the
    // separators of the tiles before it).
    const float left = float(column) * float(v.set->tileWidth + v.set->separatorX);
    const float top = float(row) * float(v.set->tileHeight + v.set->separatorY);
    sx = std::clamp(sx, left, left + v.tw - 1.0f);
    sy = std::clamp(sy, top, top + v.th - 1.0f);
    if (!v.sprite->MaskHit(sx, sy, v.sprite->GetMask(0), 1.0f, 1.0f, false))
        return false;
    return Hit(handle, list);
}

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                           bool precise)
{
    TilemapView v;
    if (StartTilemap(handle, "Tilemap_CollisionRect() - could not find tileset for this map", &v) != START_OK)
        return false;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const bool masked = precise && v.precise;
    const uint8_t* mask = masked ? v.sprite->GetMask(0) : nullptr;
    const bool hit = ForCellsInBox(v, x1, y1, x2, y2, [&](int32_t c, int32_t r, uint32_t t, uint32_t w) {
        if (!masked)
            return true;
        float cell[8];
        CellQuad(v, c, r, cell);
        if (MissesBox(cell, minX, minY, maxX, maxY))
            return false;
        float source[8];
        int32_t row, column;
        Tilemap_TileSourceQuad(source, &row, &column, t, w, *v.set, v.columns);
        return v.sprite->CollideTilemapRect(mask, cell, source, minX, minY, maxX, maxY);
    });
    return hit && Hit(handle, list);
}

bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                              bool precise)
{
    TilemapView v;
    if (StartTilemap(handle, "Tilemap_CollisionRect() - could not find tileset for this map", &v) != START_OK)
        return false;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const bool masked = precise && v.precise;
    const uint8_t* mask = masked ? v.sprite->GetMask(0) : nullptr;
    const bool hit = ForCellsInBox(v, x1, y1, x2, y2, [&](int32_t c, int32_t r, uint32_t t, uint32_t w) {
        float cell[8];
        CellQuad(v, c, r, cell);
        if (MissesBox(cell, minX, minY, maxX, maxY))
            return false;
        if (!masked) {
            const float rect[4] = {cell[0], cell[1], cell[2], cell[5]};
            return v.sprite->CollideTilemapEllipse(rect, x1, y1, x2, y2);
        }
        float source[8];
        int32_t row, column;
        Tilemap_TileSourceQuad(source, &row, &column, t, w, *v.set, v.columns);
        return v.sprite->CollideTilemapEllipseMask(mask, cell, source, minX, minY, maxX, maxY);
    });
    return hit && Hit(handle, list);
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, const RValue& handle, CDS_List* list,
                           bool precise)
{
    TilemapView v;
    if (StartTilemap(handle, "Tilemap_CollisionLine() - could not find tileset for this map", &v) != START_OK)
        return false;
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const bool masked = precise && v.precise;
    const uint8_t* mask = masked ? v.sprite->GetMask(0) : nullptr;
    const bool hit = ForCellsInBox(v, x1, y1, x2, y2, [&](int32_t c, int32_t r, uint32_t t, uint32_t w) {
        float cell[8];
        CellQuad(v, c, r, cell);
        if (!masked) {
            const float rect[4] = {cell[0], cell[1], cell[2], cell[5]};
            return v.sprite->CollideTilemapLine(rect, x1, y1, x2, y2);
        }
        if (MissesBox(cell, x1, minY, x2, maxY))
            return false;
        // The line clipped to the cell's columns (a vertical line as it is).
        float sx = x1, sy = y1, ex = x2, ey = y2;
        if (x1 != x2) {
            const float left = cell[0], right = cell[2];
            if (x1 < left) {
                sx = left;
                sy = y1 + (left - x1) * (y2 - y1) / (x2 - x1);
            }
            if (x2 > right) {
                ey = (right - x2) * (y2 - sy) / (x2 - sx) + y2;
                ex = right;
            }
            if ((cell[1] > sy && cell[1] > ey) || (cell[5] <= sy && cell[5] <= ey))
                return false;
        }
        float source[8];
        int32_t row, column;
        Tilemap_TileSourceQuad(source, &row, &column, t, w, *v.set, v.columns);
        return v.sprite->CollideTilemapLineMask(mask, cell, source, sx, sy, ex, ey);
    });
    return hit && Hit(handle, list);
}

namespace {

// Self moved to (x, y) for the test, put back exactly (position, box and
// its dirty bit) when the scope ends.
class MovedInstance {
public:
    MovedInstance(CInstance* instance, float x, float y) : m_instance(instance)
    {
        if (instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
            instance->ComputeBoundingBox(true);
        m_x = instance->i_x;
        m_y = instance->i_y;
        std::memcpy(m_box, instance->i_bbox, sizeof(m_box));
        m_flags = instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY;
        instance->SetPosition(x, y);
        if (instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
            instance->ComputeBoundingBox(false);
    }
    ~MovedInstance()
    {
        m_instance->SetPosition(m_x, m_y);
        std::memcpy(m_instance->i_bbox, m_box, sizeof(m_box));
        m_instance->m_Instflags = (m_instance->m_Instflags & ~INSTANCE_FLAG_BBOX_DIRTY) | m_flags;
    }
    MovedInstance(const MovedInstance&) = delete;
    MovedInstance& operator=(const MovedInstance&) = delete;

private:
    CInstance* m_instance;
    float m_x = 0.0f, m_y = 0.0f;
    float m_box[4] = {};
    uint32_t m_flags = 0;
};

}  // namespace

bool Tilemap_InstancePlace(CInstance* instance, float x, float y, const RValue& handle, CDS_List* list, bool precise)
{
    if (!instance || !instance->IsInstance())
        return false;
    MovedInstance moved(instance, x, y);
    const CSprite* own = Sprite_Get(instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex);
    if (!own || own->frameCount <= 0)
        return false;
    TilemapView v;
    if (StartTilemap(handle, "Tilemap_InstancePlace() - could not find tileset for this map", &v) != START_OK)
        return false;
    const float* box = instance->i_bbox;
    const float mapRight = v.mx + v.tw * float(v.map->width);
    const float mapBottom = v.my + v.th * float(v.map->height);
    int32_t c0, r0;
    float cmax, rmax;
    if (!CellRange((std::max(box[0], v.mx) - v.mx) / v.tw, (std::min(box[2], mapRight) - v.mx) / v.tw,
                   v.map->width, &c0, &cmax) ||
        !CellRange((std::max(box[1], v.my) - v.my) / v.th, (std::min(box[3], mapBottom) - v.my) / v.th,
                   v.map->height, &r0, &rmax))
        return false;
    // The box must reach the map: the range above folds a box beside it
    // onto the edge cells.
    if (box[2] < v.mx || box[0] > mapRight || box[3] < v.my || box[1] > mapBottom)
        return false;
    const bool masked = precise && (v.precise || own->maskKind == SPRITE_COLLISION_PRECISE);
    const uint8_t* tileMask = masked ? v.sprite->GetMask(0) : nullptr;
    for (int32_t c = c0; float(c) <= cmax; ++c)
        for (int32_t r = r0; float(r) <= rmax; ++r) {
            uint32_t w;
            const uint32_t t = FrameTile(v, c, r, &w);
            if (t == 0)
                continue;
            float cell[8];
            CellQuad(v, c, r, cell);
            if (masked) {
                float source[8];
                int32_t row, column;
                Tilemap_TileSourceQuad(source, &row, &column, t, w, *v.set, v.columns);
                if (own->CollideTilemapInstance(instance->i_imageindex, box, instance->i_x, instance->i_y,
                                                instance->i_imagescalex, instance->i_imagescaley,
                                                instance->i_imageangle, cell, source, tileMask, v.sprite))
                    return Hit(handle, list);
                continue;
            }
            // Whole-pixel overlap of the box and the cell.
            if (std::floor(std::max(box[0], cell[0]) + 0.49999f) != std::floor(std::min(box[2], cell[2]) + 0.5f) &&
                std::floor(std::max(box[1], cell[1]) + 0.49999f) != std::floor(std::min(box[3], cell[5]) + 0.5f))
                return Hit(handle, list);
        }
    return false;
}
