// A path: control points, each with a position and a speed factor (100 is
// normal speed), turned into a polyline of computed positions with the
// distance along the line at each. Every routine that changes points, kind,
// closedness or precision rebuilds the positions, so they always match the
// points. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PathPoint {
    float x;
    float y;
    float speed;
};

struct PathPosition {
    float x;
    float y;
    float speed;
    float length;  // distance from the first position
};

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // A path record of the data file: kind, closed, precision, P, then P
    // points. The caller has checked that 20 + 12·P bytes are there.
    void Load(const uint8_t* record);
    void Assign(const CPath& source);
    // Copies of the source's points after this path's own; the source may
    // be this path.
    void Append(const CPath* source);
    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t n, float x, float y, float speed);
    void ChangePoint(int32_t n, float x, float y, float speed);
    void DeletePoint(int32_t n);
    void Clear();
    // Replaces every point by count copies from points, computing the
    // positions once (planners write long paths); false when the points
    // cannot be held, the path then unchanged.
    bool SetPoints(const PathPoint* points, int32_t count);

    void SetKind(int32_t kind);  // 0 straight, 1 smooth; anything else is 0
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);  // clamped to [0, 8]

    // Whole-path edits; the transforms work about the middle of the points'
    // bounding box.
    void Shift(float dx, float dy);
    void Flip();
    void Mirror();
    void Rotate(float degrees);
    void Rescale(float xs, float ys);
    void Reverse();

    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    // As stored: a loaded path keeps the file's value.
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetNumber() const { return m_pointCount; }
    float GetLength() const { return m_length; }
    // The point, or a shared {0, 0, 1} for n outside [0, point count).
    const PathPoint& GetPoint(int32_t n) const;
    int32_t GetPositionCount() const { return m_positionCount; }
    const PathPosition* GetPositions() const { return m_positions; }

    // x, y and speed at a fraction of the length (clamped to [0, 1]); a path
    // without positions answers (0, 0) and speed 100.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;
    // The span that holds the distance L: the first i in 0 .. count-2 whose
    // next position lies beyond L, else count-2 (count >= 2).
    int32_t FindSpan(float L) const;

    // A line strip through the path in the current draw colour, alpha and
    // depth: at (x, y) when absolute, else moved to start at (x, y).
    void Draw(float x, float y, bool absolute) const;

    void Compute();

private:
    bool ReservePoints(int32_t count);
    void AppendPosition(float x, float y, float speed);
    void Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
    void CentreOfPoints(float* cx, float* cy) const;

    int32_t m_pointCapacity = 0;
    PathPoint* m_points = nullptr;
    int32_t m_positionCapacity = 0;
    PathPosition* m_positions = nullptr;
    int32_t m_pointCount = 0;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    int32_t m_positionCount = 0;
    float m_length = 0.0f;
};
