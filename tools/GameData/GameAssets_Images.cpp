// The sprites' shapes, drawn into RGBA with hard or soft edges, and the
// shelf packer that places frames and font atlases on texture pages.
#include "GameAssets.h"

#include <algorithm>
#include <cmath>

namespace GameAssets {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed hash of (seed, i): splat outlines that never change between builds.
double Hash01(uint32_t seed, uint32_t i)
{
    uint32_t h = seed * 0x9E3779B1u ^ (i + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h) / 4294967296.0;
}

class Canvas {
public:
    Canvas(int32_t w, int32_t h, uint32_t colour) : m_w(w), m_h(h), m_pixels(size_t(w) * size_t(h) * 4, 0)
    {
        m_r = uint8_t(colour >> 16);
        m_g = uint8_t(colour >> 8);
        m_b = uint8_t(colour);
    }
    // Pixel (x, y) at the given alpha (0..1) and brightness (0..1 of the colour).
    void Set(int32_t x, int32_t y, double alpha, double shade = 1.0)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || alpha <= 0.0)
            return;
        uint8_t* p = &m_pixels[(size_t(y) * size_t(m_w) + size_t(x)) * 4];
        const uint8_t a = uint8_t(std::lround(std::min(alpha, 1.0) * 255.0));
        if (a < p[3])
            return;
        p[0] = uint8_t(std::lround(m_r * shade));
        p[1] = uint8_t(std::lround(m_g * shade));
        p[2] = uint8_t(std::lround(m_b * shade));
        p[3] = a;
    }
    // Every pixel whose centre the test (in coordinates centred on the
    // image, scaled to -1..1) accepts.
    template <typename F>
    void Fill(F inside, double shade = 1.0)
    {
        for (int32_t y = 0; y < m_h; ++y)
            for (int32_t x = 0; x < m_w; ++x) {
                const double u = (x + 0.5) / m_w * 2.0 - 1.0, v = (y + 0.5) / m_h * 2.0 - 1.0;
                const double a = inside(u, v);
                if (a > 0.0)
                    Set(x, y, a, shade);
            }
    }
    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double alpha = 1.0, double shade = 1.0)
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                Set(x, y, alpha, shade);
    }
    std::vector<uint8_t> Take() { return std::move(m_pixels); }
    int32_t w() const { return m_w; }
    int32_t h() const { return m_h; }

private:
    int32_t m_w, m_h;
    uint8_t m_r = 255, m_g = 255, m_b = 255;
    std::vector<uint8_t> m_pixels;
};

double Disc(double u, double v, double r) { return u * u + v * v <= r * r ? 1.0 : 0.0; }

// The level's floor, drawn to be stretched over the room by a whole factor:
// square tiles of kFloorTile pixels in the colour's shades (each tile a
// little lighter or darker, a dark joint on its top and left edges, every
// fifth joint lighter, for reading distance), and a bright border round the
// whole image, the room's edge.
constexpr int32_t kFloorTile = 25, kFloorMajor = 5, kFloorBorder = 3;
std::vector<uint8_t> DrawFloor(const SpriteRecipe& s)
{
    std::vector<uint8_t> rgba(size_t(s.width) * size_t(s.height) * 4);
    const double base[3] = {double(s.colour >> 16 & 0xFF), double(s.colour >> 8 & 0xFF), double(s.colour & 0xFF)};
    const uint32_t edge = 0xD8A040, edgeInner = 0x3A2A10;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(s.width) + size_t(x)) * 4];
            p[3] = 255;
            const int32_t fromEdge = std::min({x, y, s.width - 1 - x, s.height - 1 - y});
            if (fromEdge <= kFloorBorder) {
                const uint32_t c = fromEdge < kFloorBorder ? edge : edgeInner;
                p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
                continue;
            }
            const int32_t tx = x / kFloorTile, ty = y / kFloorTile;
            double shade = 0.9 + 0.2 * Hash01(uint32_t(s.index), uint32_t(ty * 4096 + tx));
            if (x % kFloorTile == 0 || y % kFloorTile == 0)
                shade = (tx % kFloorMajor == 0 && x % kFloorTile == 0) || (ty % kFloorMajor == 0 && y % kFloorTile == 0)
                            ? 1.45
                            : 0.6;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::lround(std::min(255.0, base[c] * shade)));
        }
    return rgba;
}

}  // namespace

std::vector<uint8_t> Draw(const SpriteRecipe& s, int32_t frame)
{
    if (s.shape == "floor")
        return DrawFloor(s);
    Canvas c(s.width, s.height, s.colour);
    const std::string& k = s.shape;
    if (k == "square") {
        c.Rect(0, 0, c.w(), c.h());
        // A darker notch on the right edge shows where angle 0 points.
        c.Rect(c.w() * 3 / 4, c.h() * 3 / 8, c.w(), c.h() * 5 / 8, 1.0, 0.6);
    } else if (k == "ellipse") {
        c.Fill([](double u, double v) { return Disc(u, v, 1.0); });
    } else if (k == "diamond") {
        c.Fill([](double u, double v) { return std::fabs(u) + std::fabs(v) <= 1.0 ? 1.0 : 0.0; });
        c.Fill([](double u, double v) { return std::fabs(u) + std::fabs(v) <= 0.4 ? 1.0 : 0.0; }, 0.7);
    } else if (k == "gun") {
        c.Rect(0, 0, c.w(), c.h() / 2);
        c.Rect(c.w() / 6, c.h() / 2, c.w() / 6 + std::max(2, c.w() / 5), c.h(), 1.0, 0.8);
    } else if (k == "droplet") {
        // Shrinks over its frames.
        const double r = 1.0 - 0.1 * frame;
        c.Fill([r](double u, double v) { return Disc(u, v, r); });
    } else if (k == "splat") {
        // A blob of lobes, a different outline per frame, light so tints show.
        const uint32_t seed = uint32_t(s.index * 64 + frame);
        double lobes[9];
        for (int32_t i = 0; i < 9; ++i)
            lobes[i] = 0.45 + 0.5 * Hash01(seed, uint32_t(i));
        c.Fill([&](double u, double v) {
            const double a = std::atan2(v, u) / (2.0 * kPi) * 9.0;
            const int32_t i = int32_t(std::floor(a)) % 9;
            const double t = a - std::floor(a);
            const double r = lobes[(i + 9) % 9] * (1.0 - t) + lobes[(i + 10) % 9] * t;
            return Disc(u, v, r);
        });
    } else if (k == "ring") {
        const double inner = std::max(0.25, 1.0 - 2.5 / std::min(s.width, s.height) * 2.0);
        c.Fill([inner](double u, double v) {
            const double d = u * u + v * v;
            return d <= 1.0 && d >= inner * inner ? 1.0 : 0.0;
        });
    } else if (k == "scorch") {
        // Dark with a soft edge: drawn at white, it leaves a burn.
        c.Fill([](double u, double v) {
            const double d = std::sqrt(u * u + v * v);
            return d >= 1.0 ? 0.0 : 0.85 * (1.0 - d * d);
        });
    } else if (k == "beam") {
        c.Fill([](double, double v) { return 1.0 - v * v; });
    } else if (k == "tick") {
        // A bar across the radial direction (angle 0 points right): four
        // of them, each turned a quarter further, frame a point.
        c.Rect(c.w() / 2 - 1, 0, c.w() / 2 + 1, c.h());
    } else if (k == "frame") {
        const int32_t t = 2;
        c.Rect(0, 0, c.w(), t);
        c.Rect(0, c.h() - t, c.w(), c.h());
        c.Rect(0, 0, t, c.h());
        c.Rect(c.w() - t, 0, c.w(), c.h());
    } else if (k == "card") {
        c.Fill([](double u, double v) { return std::fabs(u) <= 0.7 && std::fabs(v) <= 0.9 ? 1.0 : 0.0; });
        c.Fill([](double u, double v) { return Disc(u, v + 0.2, 0.35); }, 0.6);
    } else if (k == "fill") {
        c.Rect(0, 0, c.w(), c.h());
    } else if (k == "panel") {
        // Opaque white: panels and buttons show their colour as given. A
        // see-through middle would be taken twice where they are drawn
        // into a cached surface (its colour and its alpha) and then drawn.
        c.Rect(0, 0, c.w(), c.h());
    } else if (k == "icon-multi") {
        c.Fill([](double u, double v) {
            return Disc(u + 0.5, v - 0.3, 0.25) + Disc(u, v + 0.3, 0.25) + Disc(u - 0.5, v - 0.3, 0.25);
        });
    } else if (k == "icon-star") {
        c.Fill([](double u, double v) {
            const double a = std::atan2(v, u), d = std::sqrt(u * u + v * v);
            return d <= 0.45 + 0.45 * std::fabs(std::cos(2.5 * a)) ? 1.0 : 0.0;
        });
    } else if (k == "icon-dot") {
        c.Fill([](double u, double v) { return Disc(u, v, 0.45); });
    } else if (k == "icon-ring") {
        c.Fill([](double u, double v) {
            const double d = u * u + v * v;
            return (d <= 0.81 && d >= 0.49) || d <= 0.09 ? 1.0 : 0.0;
        });
    }
    // "empty": transparent.
    return c.Take();
}

int32_t Pack(std::vector<PackItem>& items, int32_t pageSize, std::vector<int32_t>* pageGroups)
{
    constexpr int32_t kBorder = 2;
    // Tallest first within a group keeps shelves tight; ties by input order.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (items[a].group != items[b].group)
            return items[a].group < items[b].group;
        return items[a].height > items[b].height;
    });
    struct Open {
        int32_t group, page, x, y, shelf;
    };
    std::vector<Open> open;  // one page being filled per group
    pageGroups->clear();
    for (size_t i : order) {
        PackItem& it = items[i];
        const int32_t w = std::min(it.width + kBorder, pageSize), h = std::min(it.height + kBorder, pageSize);
        auto at = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.group == it.group; });
        if (at == open.end()) {
            pageGroups->push_back(it.group);
            open.push_back({it.group, int32_t(pageGroups->size()) - 1, kBorder, kBorder, 0});
            at = open.end() - 1;
        }
        if (at->x + w > pageSize) {
            at->x = kBorder;
            at->y += at->shelf;
            at->shelf = 0;
        }
        if (at->y + h > pageSize) {
            pageGroups->push_back(it.group);
            *at = {it.group, int32_t(pageGroups->size()) - 1, kBorder, kBorder, 0};
        }
        it.page = at->page;
        it.x = at->x;
        it.y = at->y;
        at->x += w;
        at->shelf = std::max(at->shelf, h);
    }
    return int32_t(pageGroups->size());
}

}  // namespace GameAssets
