// The path table: paths that instances follow, as straight or smooth lines
// through points that each carry a speed factor (100 is normal speed).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PathPoint {
    float x;
    float y;
    float speed;
};

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // Replaces the control points and recomputes the line; false when the
    // memory ran out (the path is then empty).
    bool SetPoints(const PathPoint* points, int32_t count);
    void SetKind(int32_t kind);          // 0 straight, 1 smooth
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);  // 1..8, smooth paths only

    float GetLength() const { return m_length; }
    // The point and speed factor at a fraction of the length (clamped to
    // [0, 1]); a path without points answers (0, 0) and speed 100.
    void GetPosition(float fraction, float* x, float* y, float* speed) const;
    float GetX(float fraction) const;
    float GetY(float fraction) const;
    int32_t GetPointCount() const { return m_controlCount; }
    const PathPoint* GetPoint(int32_t index) const;

    const char* name = nullptr;  // owned copy

private:
    void Compute();
    void AddLinePoint(float x, float y, float speed);
    void SmoothSegment(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);

    PathPoint* m_control = nullptr;
    int32_t m_controlCount = 0;
    // The line actually walked, with the distance from the start at each point.
    PathPoint* m_line = nullptr;
    float* m_distance = nullptr;
    int32_t m_lineCount = 0;
    int32_t m_lineCapacity = 0;
    float m_length = 0.0f;
    int32_t m_kind = 0;
    int32_t m_precision = 4;
    bool m_closed = false;
};

// Null outside the table or for an empty slot.
CPath* Path_Get(int32_t index);
int32_t Path_GetCount();
// Appends a path (named by a copy of name, or "__newpath" and the index);
// answers its index, -1 when the table cannot grow.
int32_t Path_Add(const char* name);
// Start-up and load resets: the table empty.
void Path_InitTable();
void Path_Init();
// Frees every path and the table.
void Path_Free();
