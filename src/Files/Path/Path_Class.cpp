/*
 * Turns a list of control points into a polyline of positions, each storing the distance run so
 * far, and answers queries along it. Edits change m_points and then call Compute, which refills
 * m_positions through AppendPosition and, for kind 1, Subdivide. GetPosition scales a fraction of
 * m_length to a distance, lets FindSpan pick the span and interpolates inside it; Draw samples the
 * path the same way. Both arrays grow by reallocation, so a pointer or reference into them lasts
 * only until the next change.
 */
#include "Files/Path/Path_Class.h"

#include "Files/Base/Base_ImageRead.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const PathPoint kNoPoint = {0.0f, 0.0f, 1.0f};

// Deeper subdivision than this is what SetPrecision refuses; a stored
// precision from the data file is clamped to it when the curve is built.
constexpr int32_t kMaxPrecision = 8;

// Speed is averaged along with x and y, so it blends smoothly along a curve.
PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

// Left squared to avoid a root: Subdivide compares it with 16, which means a distance of 4.
float Distance2(const PathPoint& a, const PathPoint& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

// Because this is noexcept, a null from the allocator makes the whole new expression null without
// running the constructor. Callers rely on that when they test the result.
void* CPath::operator new(std::size_t size) noexcept { return MEM_ALLOC(size); }
void CPath::operator delete(void* block) { MEM_FREE(block); }

CPath::~CPath()
{
    if (m_points)
        MEM_FREE(m_points);
    if (m_positions)
        MEM_FREE(m_positions);
}

bool CPath::ReservePoints(int32_t count)
{
    if (count <= m_pointCapacity)
        return true;
    // The result goes into a local first, so on failure m_points and its capacity stay as they
    // were.
    auto* points = static_cast<PathPoint*>(MEM_REALLOC(m_points, uint64_t(count) * sizeof(PathPoint)));
    if (!points)
        return false;
    m_points = points;
    m_pointCapacity = count;
    return true;
}

void CPath::Load(const uint8_t* record)
{
    m_kind = static_cast<int32_t>(Image_ReadU32(record + 4));
    m_closed = Image_ReadU32(record + 8) != 0;
    m_precision = static_cast<int32_t>(Image_ReadU32(record + 12));
    const int32_t count = static_cast<int32_t>(Image_ReadU32(record + 16));
    // Zeroed before reserving, so a failed reservation leaves an empty path instead of the old
    // points under the new settings.
    m_pointCount = 0;
    if (count > 0 && ReservePoints(count)) {
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* p = record + 20 + 12ull * i;
            // Copied bytewise because nothing guarantees that the record is aligned for floats.
            std::memcpy(&m_points[i].x, p, 4);
            std::memcpy(&m_points[i].y, p + 4, 4);
            std::memcpy(&m_points[i].speed, p + 8, 4);
        }
        m_pointCount = count;
    }
    Compute();
}

void CPath::Assign(const CPath& source)
{
    // Without this test, zeroing m_pointCount below would also empty the source.
    if (&source == this)
        return;
    m_kind = source.m_kind;
    m_closed = source.m_closed;
    m_precision = source.m_precision;
    m_pointCount = 0;
    if (source.m_pointCount > 0 && ReservePoints(source.m_pointCount)) {
        std::memcpy(m_points, source.m_points, uint64_t(source.m_pointCount) * sizeof(PathPoint));
        m_pointCount = source.m_pointCount;
    }
    Compute();
}

void CPath::Append(const CPath* source)
{
    if (!source || source->m_pointCount <= 0)
        return;
    // Read before growing: the source may be this path.
    const int32_t added = source->m_pointCount;
    // Summed in 64 bits so that two large counts cannot wrap before the limit is tested.
    const int64_t total = int64_t(m_pointCount) + added;
    if (total > INT32_MAX || !ReservePoints(int32_t(total)))
        return;
    // source->m_points is read after the reservation, so a path appended to itself copies from its
    // new block. With 3 points, 0..2 go to 3..5 and the ranges do not overlap.
    std::memcpy(m_points + m_pointCount, source->m_points, uint64_t(added) * sizeof(PathPoint));
    m_pointCount = int32_t(total);
    Compute();
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    const int32_t n = m_pointCount;
    InsertPoint(n, x, y, speed);
    return n;
}

void CPath::InsertPoint(int32_t n, float x, float y, float speed)
{
    // n equal to the count is allowed and appends. The margin of 6 keeps the capacity computed
    // below within int32_t.
    if (n < 0 || n > m_pointCount || m_pointCount > INT32_MAX - 6)
        return;
    // Grows by six slots at a time: a full path of 4 points gets room for 10, so the next five
    // inserts need no reallocation.
    if (m_pointCount == m_pointCapacity && !ReservePoints(m_pointCount + 1 + 5))
        return;
    // The ranges overlap, hence memmove. Inserting at 1 among 3 points shifts points 1 and 2 to 2
    // and 3.
    std::memmove(m_points + n + 1, m_points + n, uint64_t(m_pointCount - n) * sizeof(PathPoint));
    m_points[n] = {x, y, speed};
    ++m_pointCount;
    Compute();
}

bool CPath::SetPoints(const PathPoint* points, int32_t count)
{
    // Reserving comes before any change, which is what leaves the path intact on failure.
    if (count < 0 || !ReservePoints(count))
        return false;
    if (count > 0)
        std::memcpy(m_points, points, uint64_t(count) * sizeof(PathPoint));
    m_pointCount = count;
    Compute();
    return true;
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n >= m_pointCount)
        return;
    m_points[n] = {x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t n)
{
    if (n < 0 || n >= m_pointCount)
        return;
    std::memmove(m_points + n, m_points + n + 1, uint64_t(m_pointCount - n - 1) * sizeof(PathPoint));
    --m_pointCount;
    Compute();
}

// Kind, closedness and precision survive. The capacities must drop to 0 with the pointers, or the
// next reservation would take the missing block for a usable one.
void CPath::Clear()
{
    if (m_points)
        MEM_FREE(m_points);
    if (m_positions)
        MEM_FREE(m_positions);
    m_points = nullptr;
    m_positions = nullptr;
    m_pointCount = m_pointCapacity = 0;
    m_positionCount = m_positionCapacity = 0;
    m_length = 0.0f;
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == 1 ? 1 : 0;
    Compute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Compute();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = std::clamp(precision, 0, kMaxPrecision);
    Compute();
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < m_pointCount; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Compute();
}

// This is the middle of the extent and not the mean: x values 0, 0 and 10 give 5. With no points
// the starting limits cancel out and the result is (0, 0).
void CPath::CentreOfPoints(float* cx, float* cy) const
{
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        minX = std::min(minX, m_points[i].x);
        maxX = std::max(maxX, m_points[i].x);
        minY = std::min(minY, m_points[i].y);
        maxY = std::max(maxY, m_points[i].y);
    }
    *cx = (minX + maxX) * 0.5f;
    *cy = (minY + maxY) * 0.5f;
}

void CPath::Flip()
{
    float cx, cy;
    CentreOfPoints(&cx, &cy);
    // Reflects about the centre line: with cy 5, a y of 2 becomes 8.
    for (int32_t i = 0; i < m_pointCount; ++i)
        m_points[i].y = -(m_points[i].y - cy) + cy;
    Compute();
}

void CPath::Mirror()
{
    float cx, cy;
    CentreOfPoints(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i)
        m_points[i].x = -(m_points[i].x - cx) + cx;
    Compute();
}

// A positive angle turns anticlockwise where y grows downward: at 90 degrees the offset (10, 0)
// becomes (0, -10). The bounding box of the turned points can have another middle, so several
// small turns need not equal one large turn.
void CPath::Rotate(float degrees)
{
    float cx, cy;
    CentreOfPoints(&cx, &cy);
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // Both offsets are taken before either coordinate is written, since the new y also needs
        // the old x.
        const float x = m_points[i].x - cx;
        const float y = m_points[i].y - cy;
        m_points[i].x = c * x + s * y + cx;
        m_points[i].y = c * y - s * x + cy;
    }
    Compute();
}

void CPath::Rescale(float xs, float ys)
{
    float cx, cy;
    CentreOfPoints(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // A factor of -1 mirrors that axis and 0 collapses it onto the centre.
        m_points[i].x = xs * (m_points[i].x - cx) + cx;
        m_points[i].y = ys * (m_points[i].y - cy) + cy;
    }
    Compute();
}

void CPath::Reverse()
{
    const int32_t n = m_pointCount;
    if (n <= 1)
        return;
    // For 5 points i runs 0..2 and the middle one swaps with itself; for 4 it runs 0..1.
    for (int32_t i = 0; i <= (n - 1) / 2; ++i)
        std::swap(m_points[i], m_points[n - 1 - i]);
    Compute();
}

const PathPoint& CPath::GetPoint(int32_t n) const
{
    return n >= 0 && n < m_pointCount ? m_points[n] : kNoPoint;
}

// Stores the position with length 0; Compute fills in the distances once the line is complete.
// When memory cannot be had the position is left out and the count stays correct.
void CPath::AppendPosition(float x, float y, float speed)
{
    if (m_positionCount == m_positionCapacity) {
        if (m_positionCount > INT32_MAX - 11)
            return;
        const int32_t capacity = m_positionCount + 1 + 10;
        auto* positions =
            static_cast<PathPosition*>(MEM_REALLOC(m_positions, uint64_t(capacity) * sizeof(PathPosition)));
        if (!positions)
            return;
        m_positions = positions;
        m_positionCapacity = capacity;
    }
    m_positions[m_positionCount++] = {x, y, speed, 0.0f};
}

// Halves a quadratic Bezier curve from a to c with control point b. Its midpoint m is appended
// between the two recursive calls, so positions come out in path order; a and c themselves are not
// appended. For a (0, 0), b (10, 0), c (10, 10), m is (7.5, 2.5). Depth d yields at most 2^d - 1
// positions, 255 at depth 8.
void CPath::Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c)
{
    if (depth <= 0)
        return;
    const PathPoint m = {(a.x + 2.0f * b.x + c.x) * 0.25f, (a.y + 2.0f * b.y + c.y) * 0.25f,
                         (a.speed + 2.0f * b.speed + c.speed) * 0.25f};
    // A half is split further only while its end lies more than 4 units from the control point, so
    // short curves stop early.
    if (Distance2(a, b) > 16.0f)
        Subdivide(depth - 1, a, Mid(a, b), m);
    AppendPosition(m.x, m.y, m.speed);
    if (Distance2(c, b) > 16.0f)
        Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::Compute()
{
    // Only the count is reset; the buffer is reused by the next build.
    m_positionCount = 0;
    const int32_t n = m_pointCount;
    const PathPoint* p = m_points;
    if (m_kind != 1) {
        for (int32_t i = 0; i < n; ++i)
            AppendPosition(p[i].x, p[i].y, p[i].speed);
        if (m_closed && n >= 1)
            AppendPosition(p[0].x, p[0].y, p[0].speed);
    } else {
        // A stored precision is kept as read; the curve never goes deeper
        // than SetPrecision allows.
        const int32_t depth = std::clamp(m_precision, 0, kMaxPrecision);
        if (!m_closed) {
            if (n >= 1)
                AppendPosition(p[0].x, p[0].y, p[0].speed);
            // Each inner point is the control of a curve between the midpoints of its two
            // neighbouring segments, so the line bends towards it without having to touch it. Four
            // points give two curves. The first and last points are added separately, as the
            // curves stop at midpoints.
            for (int32_t i = 0; i + 2 < n; ++i)
                Subdivide(depth, Mid(p[i], p[i + 1]), p[i + 1], Mid(p[i + 1], p[i + 2]));
            if (n >= 1)
                AppendPosition(p[n - 1].x, p[n - 1].y, p[n - 1].speed);
        } else {
            // The indices wrap, giving one curve per point: with n 3 and i 2, b is p[0] and c is
            // p[1].
            for (int32_t i = 0; i < n; ++i) {
                const PathPoint& b = p[(i + 1) % n];
                const PathPoint& c = p[(i + 2) % n];
                Subdivide(depth, Mid(p[i], b), b, Mid(b, c));
            }
            // At precision 0 nothing was produced and nothing closes the loop.
            if (m_positionCount > 0) {
                const PathPosition first = m_positions[0];
                AppendPosition(first.x, first.y, first.speed);
            }
        }
    }
    // Running sum: positions (0, 0), (3, 4), (3, 10) get lengths 0, 5 and 11. FindSpan's binary
    // search depends on this order.
    float length = 0.0f;
    for (int32_t i = 0; i < m_positionCount; ++i) {
        if (i > 0) {
            const float dx = m_positions[i].x - m_positions[i - 1].x;
            const float dy = m_positions[i].y - m_positions[i - 1].y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        m_positions[i].length = length;
    }
    m_length = length;
}

int32_t CPath::FindSpan(float L) const
{
    const int32_t last = m_positionCount - 2;
    // Lengths never fall, so the first end beyond L is a binary search; a
    // NaN distance lies beyond no end.
    if (std::isnan(L))
        return last;
    const PathPosition* end = m_positions + m_positionCount;
    // Searching from the second position keeps the result at 0 or above. With lengths 0, 5, 11, a
    // distance of 4 gives span 0, 5 gives span 1, and 11 finds no end and gives the last span.
    // Spans of zero length are passed over where a later end lies beyond L.
    const PathPosition* found =
        std::upper_bound(static_cast<const PathPosition*>(m_positions) + 1, end, L, [](float l, const PathPosition& p) { return l < p.length; });
    return found == end ? last : int32_t(found - m_positions) - 1;
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    float px = 0.0f, py = 0.0f, ps = 100.0f;
    const int32_t count = m_positionCount;
    if (count > 0) {
        const PathPosition* p = m_positions;
        // NaN counts as the start.
        t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
        // The start, the end and paths of no length are answered directly, so the ends are exact
        // and free of rounding.
        if (count == 1 || m_length == 0.0f || t == 0.0f) {
            px = p[0].x, py = p[0].y, ps = p[0].speed;
        } else if (t == 1.0f) {
            px = p[count - 1].x, py = p[count - 1].y, ps = p[count - 1].speed;
        } else {
            // With lengths 0, 5, 11 and t 0.5, L is 5.5: span 1 is chosen and the point lies 0.5
            // of 6 along it.
            const float L = m_length * t;
            const int32_t b = FindSpan(L);
            const PathPosition& a = p[b];
            const PathPosition& c = p[b + 1];
            px = a.x, py = a.y, ps = a.speed;
            // Two equal lengths would divide by zero below; the span's first position then stands.
            if (a.length != c.length) {
                const float span = c.length - a.length;
                const float along = L - a.length;
                px = a.x + (c.x - a.x) * along / span;
                py = a.y + (c.y - a.y) * along / span;
                ps = a.speed + (c.speed - a.speed) * along / span;
            }
        }
    }
    if (x)
        *x = px;
    if (y)
        *y = py;
    if (speed)
        *speed = ps;
}

float CPath::GetX(float t) const
{
    float x;
    GetPosition(t, &x, nullptr, nullptr);
    return x;
}

float CPath::GetY(float t) const
{
    float y;
    GetPosition(t, nullptr, &y, nullptr);
    return y;
}

float CPath::GetSpeed(float t) const
{
    float speed;
    GetPosition(t, nullptr, nullptr, &speed);
    return speed;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    float x0, y0;
    GetPosition(0.0f, &x0, &y0, nullptr);
    const float ox = absolute ? x : x - x0;
    const float oy = absolute ? y : y - y0;
    // Ties to even; an absurd length is capped at a million vertices.
    const float quarter = std::nearbyint(m_length * 0.25f);
    // Negated so that a NaN length returns too. A length of 2 gives 0.5, rounds to 0 and draws
    // nothing; 7 gives 1.75 and 2 vertices.
    if (!(quarter >= 1.0f))
        return;
    // The cap is tested before the cast, because a float beyond int32_t has no defined conversion.
    int32_t n = quarter > 1e6f ? 1000000 : int32_t(quarter);
    if (m_closed)
        ++n;
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_LINESTRIP, nullptr, 16, n));
    if (!v)
        return;
    const float a = Draw_GetAlpha();
    const float alpha = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
    // Alpha goes into the top byte, rounded: 0.5 becomes 128. The clamp above keeps it within
    // 0..255.
    const uint32_t colour = (Draw_GetColour() & 0xFFFFFFu) | (uint32_t(alpha * 255.0f + 0.5f) << 24);
    const float z = GR_GetDepth();
    const float step = 1.0f / float(n);
    float t = 0.0f;
    for (int32_t k = 0; k < n; ++k, t += step) {
        float px, py;
        GetPosition(t, &px, &py, nullptr);
        v[k] = {px + ox, py + oy, z, colour};
    }
}
