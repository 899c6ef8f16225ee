#include "Files/Path/Path_Main.h"

#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct PathTable {
    CPath** paths = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
PathTable s_paths;

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

}  // namespace

void* CPath::operator new(std::size_t size) noexcept { return MEM_ALLOC(size); }
void CPath::operator delete(void* block) { MEM_FREE(block); }

CPath::~CPath()
{
    if (m_control)
        MEM_FREE(m_control);
    if (m_line)
        MEM_FREE(m_line);
    if (m_distance)
        MEM_FREE(m_distance);
    if (name)
        MEM_FREE(const_cast<char*>(name));
}

bool CPath::SetPoints(const PathPoint* points, int32_t count)
{
    if (m_control)
        MEM_FREE(m_control);
    m_control = nullptr;
    m_controlCount = 0;
    if (count > 0 && points) {
        m_control = static_cast<PathPoint*>(MEM_ALLOC(uint64_t(count) * sizeof(PathPoint)));
        if (!m_control) {
            Compute();
            return false;
        }
        std::memcpy(m_control, points, uint64_t(count) * sizeof(PathPoint));
        m_controlCount = count;
    }
    Compute();
    return true;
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
    m_precision = precision < 1 ? 1 : (precision > 8 ? 8 : precision);
    Compute();
}

const PathPoint* CPath::GetPoint(int32_t index) const
{
    return index >= 0 && index < m_controlCount ? &m_control[index] : nullptr;
}

void CPath::AddLinePoint(float x, float y, float speed)
{
    if (m_lineCount == m_lineCapacity) {
        int32_t capacity = m_lineCapacity ? m_lineCapacity * 2 : 16;
        auto* line = static_cast<PathPoint*>(MEM_REALLOC(m_line, uint64_t(capacity) * sizeof(PathPoint)));
        if (!line)
            return;
        m_line = line;
        auto* distance = static_cast<float*>(MEM_REALLOC(m_distance, uint64_t(capacity) * sizeof(float)));
        if (!distance)
            return;
        m_distance = distance;
        m_lineCapacity = capacity;
    }
    m_line[m_lineCount++] = {x, y, speed};
}

// A quadratic curve from a to c pulled towards b, as 2^depth straight pieces
// (the end point itself is added by the next piece or by the caller).
void CPath::SmoothSegment(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c)
{
    int32_t pieces = 1 << depth;
    for (int32_t i = 0; i < pieces; ++i) {
        float t = float(i) / float(pieces);
        float u = 1.0f - t;
        AddLinePoint(u * u * a.x + 2.0f * u * t * b.x + t * t * c.x, u * u * a.y + 2.0f * u * t * b.y + t * t * c.y,
                     u * u * a.speed + 2.0f * u * t * b.speed + t * t * c.speed);
    }
}

void CPath::Compute()
{
    m_lineCount = 0;
    m_length = 0.0f;
    int32_t n = m_controlCount;
    if (n <= 0)
        return;
    const PathPoint* p = m_control;
    if (m_kind == 0 || n < 3) {
        for (int32_t i = 0; i < n; ++i)
            AddLinePoint(p[i].x, p[i].y, p[i].speed);
        if (m_closed && n > 1)
            AddLinePoint(p[0].x, p[0].y, p[0].speed);
    } else if (!m_closed) {
        PathPoint from = p[0];
        for (int32_t i = 1; i < n - 1; ++i) {
            PathPoint to = i == n - 2 ? p[n - 1] : Mid(p[i], p[i + 1]);
            SmoothSegment(m_precision, from, p[i], to);
            from = to;
        }
        AddLinePoint(p[n - 1].x, p[n - 1].y, p[n - 1].speed);
    } else {
        PathPoint start = Mid(p[n - 1], p[0]);
        PathPoint from = start;
        for (int32_t i = 0; i < n; ++i) {
            PathPoint to = Mid(p[i], p[(i + 1) % n]);
            SmoothSegment(m_precision, from, p[i], to);
            from = to;
        }
        AddLinePoint(start.x, start.y, start.speed);
    }
    if (m_lineCount == 0)
        return;
    m_distance[0] = 0.0f;
    for (int32_t i = 1; i < m_lineCount; ++i) {
        float dx = m_line[i].x - m_line[i - 1].x;
        float dy = m_line[i].y - m_line[i - 1].y;
        m_length += std::sqrt(dx * dx + dy * dy);
        m_distance[i] = m_length;
    }
}

void CPath::GetPosition(float fraction, float* x, float* y, float* speed) const
{
    float px = 0.0f, py = 0.0f, ps = 100.0f;
    if (m_lineCount == 1 || (m_lineCount > 1 && !(m_length > 0.0f))) {
        px = m_line[0].x;
        py = m_line[0].y;
        ps = m_line[0].speed;
    } else if (m_lineCount > 1) {
        float f = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
        if (std::isnan(fraction))
            f = 0.0f;
        float d = f * m_length;
        // The last point whose distance is at or before d.
        int32_t lo = 0, hi = m_lineCount - 1;
        while (hi - lo > 1) {
            int32_t mid = (lo + hi) / 2;
            if (m_distance[mid] <= d)
                lo = mid;
            else
                hi = mid;
        }
        float span = m_distance[hi] - m_distance[lo];
        float t = span > 0.0f ? (d - m_distance[lo]) / span : 0.0f;
        if (t > 1.0f)
            t = 1.0f;
        const PathPoint& a = m_line[lo];
        const PathPoint& b = m_line[hi];
        px = a.x + (b.x - a.x) * t;
        py = a.y + (b.y - a.y) * t;
        ps = a.speed + (b.speed - a.speed) * t;
    }
    if (x)
        *x = px;
    if (y)
        *y = py;
    if (speed)
        *speed = ps;
}

float CPath::GetX(float fraction) const
{
    float x;
    GetPosition(fraction, &x, nullptr, nullptr);
    return x;
}

float CPath::GetY(float fraction) const
{
    float y;
    GetPosition(fraction, nullptr, &y, nullptr);
    return y;
}

CPath* Path_Get(int32_t index) { return index >= 0 && index < s_paths.count ? s_paths.paths[index] : nullptr; }

int32_t Path_GetCount() { return s_paths.count; }

int32_t Path_Add(const char* name)
{
    if (s_paths.count == s_paths.capacity) {
        int64_t capacity = s_paths.capacity ? int64_t(s_paths.capacity) * 2 : 16;
        if (capacity > INT32_MAX)
            return -1;
        auto* paths = static_cast<CPath**>(MEM_REALLOC(s_paths.paths, uint64_t(capacity) * sizeof(CPath*)));
        if (!paths)
            return -1;
        s_paths.paths = paths;
        s_paths.capacity = int32_t(capacity);
    }
    CPath* path = new CPath();
    if (!path)
        return -1;
    int32_t index = s_paths.count;
    char generated[32];
    if (!name) {
        std::snprintf(generated, sizeof generated, "__newpath%d", index);
        name = generated;
    }
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, name, length + 1);
    path->name = copy;
    s_paths.paths[index] = path;
    s_paths.count = index + 1;
    return index;
}

void Path_Free()
{
    for (int32_t i = 0; i < s_paths.count; ++i)
        delete s_paths.paths[i];
    if (s_paths.paths)
        MEM_FREE(s_paths.paths);
    s_paths = PathTable();
}

void Path_InitTable() { Path_Free(); }
void Path_Init() { Path_Free(); }
