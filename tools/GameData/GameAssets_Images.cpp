// The sprites' shapes, drawn into RGBA with hard or soft edges (the ones
// with collision masks shaded inside outlines that fix their alpha), and
// the shelf packer that places frames and font atlases on texture pages.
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
    // Pixel (x, y) at the given alpha (0..1) and shade of the colour, unless
    // it holds a more opaque one.
    void Set(int32_t x, int32_t y, double alpha, double shade = 1.0)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || alpha <= 0.0)
            return;
        uint8_t* p = &m_pixels[(size_t(y) * size_t(m_w) + size_t(x)) * 4];
        const uint8_t a = uint8_t(std::lround(std::min(alpha, 1.0) * 255.0));
        if (a < p[3])
            return;
        p[0] = Shaded(m_r, shade);
        p[1] = Shaded(m_g, shade);
        p[2] = Shaded(m_b, shade);
        p[3] = a;
    }
    // Pixel (x, y) in a colour of its own (0xRRGGBB), whatever alpha it had.
    void Paint(int32_t x, int32_t y, uint32_t rgb, double alpha = 1.0)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h)
            return;
        uint8_t* p = &m_pixels[(size_t(y) * size_t(m_w) + size_t(x)) * 4];
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
        p[3] = uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    }
    // Pixel (x, y) in a shade of the colour, whatever alpha it had (a
    // pixel of the outline or the body drawn over a shadow).
    void Shade(int32_t x, int32_t y, double shade, double alpha = 1.0)
    {
        Paint(x, y, uint32_t(Shaded(m_r, shade)) << 16 | uint32_t(Shaded(m_g, shade)) << 8 | Shaded(m_b, shade),
              alpha);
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
    // Up to 1 darkens; above 1 goes on towards white (2: white).
    static uint8_t Shaded(uint8_t c, double shade)
    {
        const double v = shade <= 1.0 ? c * std::max(shade, 0.0) : c + (255.0 - c) * std::min(shade - 1.0, 1.0);
        return uint8_t(std::lround(v));
    }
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

// The pixels of a shape (whose centres a test in coordinates centred on
// the image, -1..1, accepts) and how deep each lies in it: 1 on its edge,
// 2 next to that, ... (8-neighbours; outside the image is outside).
class Outline {
public:
    template <typename F>
    Outline(int32_t w, int32_t h, F inside) : m_w(w), m_h(h), m_depth(size_t(w) * size_t(h), 0)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (inside(U(x), V(y)))
                    m_depth[Index(x, y)] = kDeep;
        for (int32_t d = 1; d < kDeep; ++d)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (m_depth[Index(x, y)] == kDeep && NextToDepth(x, y, d - 1))
                        m_depth[Index(x, y)] = d;
    }
    // 0 outside; kDeep well inside.
    int32_t Depth(int32_t x, int32_t y) const
    {
        return x < 0 || y < 0 || x >= m_w || y >= m_h ? 0 : m_depth[Index(x, y)];
    }
    double U(int32_t x) const { return (x + 0.5) / m_w * 2.0 - 1.0; }
    double V(int32_t y) const { return (y + 0.5) / m_h * 2.0 - 1.0; }
    static constexpr int32_t kDeep = 4;

private:
    size_t Index(int32_t x, int32_t y) const { return size_t(y) * size_t(m_w) + size_t(x); }
    bool NextToDepth(int32_t x, int32_t y, int32_t d) const
    {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (Depth(x + dx, y + dy) == d)
                    return true;
        return false;
    }
    int32_t m_w, m_h;
    std::vector<int32_t> m_depth;
};

// Every pixel of the outline in the shade the function gives it from its
// depth and place (u, v), opaque: the image's alpha, so its collision mask,
// is the outline's and nothing else.
template <typename F>
void Paint(Canvas& c, const Outline& o, F shade)
{
    for (int32_t y = 0; y < c.h(); ++y)
        for (int32_t x = 0; x < c.w(); ++x)
            if (const int32_t d = o.Depth(x, y))
                c.Shade(x, y, shade(d, o.U(x), o.V(y)));
}

double Dist(double u, double v, double cu, double cv) { return std::sqrt((u - cu) * (u - cu) + (v - cv) * (v - cv)); }

// Light falls from the upper left: a dark rim, lit on its upper left edge,
// shaded on its lower right one.
constexpr double kRim = 0.28;
double Lit(int32_t depth, double u, double v, double body)
{
    if (depth == 1)
        return kRim;
    if (depth == 2)
        return u + v < -0.4 ? 1.35 : u + v > 0.4 ? body * 0.72 : body;
    return body;
}

// The player, seen from above, in its whole square (every pixel covered,
// as its mask is): a soft shadow, a rounded armoured body, shoulder pads,
// a helmet with a visor. The body's flat grey is the sprite's colour, so
// the hit's red tint and the dash's half alpha show on it whole.
void DrawPlayer(Canvas& c)
{
    const Outline square(c.w(), c.h(), [](double, double) { return true; });
    const Outline body(c.w(), c.h(), [](double u, double v) {
        return std::pow(u, 4) + std::pow(v, 4) <= std::pow(0.88, 4);
    });
    for (int32_t y = 0; y < c.h(); ++y)
        for (int32_t x = 0; x < c.w(); ++x) {
            const double u = square.U(x), v = square.V(y);
            const double r = std::max(std::fabs(u), std::fabs(v));
            c.Shade(x, y, 0.0, 0.5 - 0.3 * r);
        }
    Paint(c, body, [](int32_t d, double u, double v) { return Lit(d, u, v, 1.0); });
    for (double side : {-1.0, 1.0}) {
        const Outline pad(c.w(), c.h(), [side](double u, double v) { return Dist(u, v, side * 0.6, -0.05) <= 0.26; });
        Paint(c, pad, [](int32_t d, double u, double v) { return d == 1 ? kRim : Lit(d, u, v, 1.12); });
    }
    const Outline helmet(c.w(), c.h(), [](double u, double v) { return Dist(u, v, 0, 0) <= 0.42; });
    Paint(c, helmet, [](int32_t d, double u, double v) {
        if (d == 1)
            return kRim;
        return Dist(u, v, -0.14, -0.16) <= 0.1 ? 1.7 : Lit(d, u, v, 1.2);
    });
    for (int32_t y = 0; y < c.h(); ++y)
        for (int32_t x = 0; x < c.w(); ++x) {
            const double u = helmet.U(x), v = helmet.V(y);
            if (helmet.Depth(x, y) >= 2 && v >= 0.02 && v <= 0.2 && std::fabs(u) <= 0.3)
                c.Paint(x, y, v < 0.08 ? 0x9AE0FF : 0x3C8CC8);
        }
}

// An enemy: a round creature with a dark rim, light from the upper left
// and two eyes; light grey, so its tint colours it.
void DrawEnemy(Canvas& c)
{
    const Outline disc(c.w(), c.h(), [](double u, double v) { return Disc(u, v, 1.0); });
    Paint(c, disc, [](int32_t d, double u, double v) {
        if (d == 1)
            return kRim;
        if (Dist(u, v, -0.38, -0.45) <= 0.2)
            return 1.45;
        return u + v > 0.75 ? 0.74 : Lit(d, u, v, 1.0);
    });
    for (double side : {-1.0, 1.0}) {
        const Outline eye(c.w(), c.h(), [side](double u, double v) { return Dist(u, v, side * 0.33, -0.12) <= 0.25; });
        Paint(c, eye, [side](int32_t d, double u, double v) {
            return d == 1 ? kRim : Dist(u, v, side * 0.3, -0.06) <= 0.1 ? 0.1 : 2.0;
        });
    }
}

// The boss: a cut stone of four facets lit from the upper left, ridges
// between them, a dark rim, and in its middle a socket with a bright eye.
void DrawBoss(Canvas& c)
{
    const Outline diamond(c.w(), c.h(), [](double u, double v) { return std::fabs(u) + std::fabs(v) <= 1.0; });
    Paint(c, diamond, [](int32_t d, double u, double v) {
        if (d <= 2)
            return kRim;
        if (std::fabs(u) < 0.035 || std::fabs(v) < 0.035)
            return 0.5;
        return u < 0 ? (v < 0 ? 1.3 : 1.0) : (v < 0 ? 0.85 : 0.66);
    });
    const Outline core(c.w(), c.h(), [](double u, double v) { return std::fabs(u) + std::fabs(v) <= 0.4; });
    Paint(c, core, [](int32_t d, double u, double v) {
        if (d == 1)
            return kRim;
        const double r = Dist(u, v, 0, 0);
        return r <= 0.07 ? 0.1 : r <= 0.2 ? 2.0 : 0.45;
    });
}

// A gun from the side, muzzle to the right: a barrel lit along its top,
// a port and a darker muzzle, a grip with ridges, all in a dark rim; light
// grey, so the rarity tint colours it.
void DrawGun(Canvas& c)
{
    const int32_t w = c.w(), h = c.h(), grip0 = w / 6, grip1 = w / 6 + std::max(2, w / 5);
    const Outline gun(w, h, [w, h, grip0, grip1](double u, double v) {
        const double x = (u + 1.0) / 2.0 * w, y = (v + 1.0) / 2.0 * h;
        return y < h / 2 || (x >= grip0 && x < grip1);
    });
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t d = gun.Depth(x, y);
            if (!d)
                continue;
            double shade = 1.0;
            if (d == 1)
                shade = kRim;
            else if (y >= h / 2)
                shade = y % 2 ? 0.6 : 0.85;
            else if (x >= w - 4)
                shade = 0.62;
            else if (y == 1)
                shade = 1.5;
            else if (y == h / 2 - 2 && x >= grip1)
                shade = 0.78;
            else if (y == 2 && x >= w / 2 + 2 && x < w / 2 + 6)
                shade = 0.4;
            c.Shade(x, y, shade);
        }
}

// A small round shot: a hot white core in a rim of the colour.
void DrawShot(Canvas& c)
{
    const Outline disc(c.w(), c.h(), [](double u, double v) { return Disc(u, v, 1.0); });
    Paint(c, disc, [](int32_t d, double, double) { return d == 1 ? 0.7 : 1.75; });
}

// A grenade: a round body lit from the upper left in a dark rim, a band
// across it and a bright pin on the band, so its spin shows.
void DrawGrenade(Canvas& c)
{
    const Outline disc(c.w(), c.h(), [](double u, double v) { return Disc(u, v, 1.0); });
    Paint(c, disc, [](int32_t d, double u, double v) {
        if (d == 1)
            return kRim;
        if (std::fabs(v) <= 0.17)
            return u > 0.3 && u < 0.7 ? 1.8 : 0.5;
        return Dist(u, v, -0.35, -0.4) <= 0.2 ? 1.5 : 1.0;
    });
}

// A gem of four facets lit from the upper left in a dark rim.
void DrawGem(Canvas& c)
{
    const Outline diamond(c.w(), c.h(), [](double u, double v) { return std::fabs(u) + std::fabs(v) <= 1.0; });
    Paint(c, diamond, [](int32_t d, double u, double v) {
        if (d == 1)
            return kRim;
        if (std::fabs(u) + std::fabs(v) <= 0.35)
            return 1.6;
        return u < 0 ? (v < 0 ? 1.35 : 1.0) : (v < 0 ? 0.85 : 0.66);
    });
}

}  // namespace

std::vector<uint8_t> Draw(const SpriteRecipe& s, int32_t frame)
{
    if (s.shape == "floor")
        return DrawFloor(s);
    Canvas c(s.width, s.height, s.colour);
    const std::string& k = s.shape;
    if (k == "player") {
        DrawPlayer(c);
    } else if (k == "enemy") {
        DrawEnemy(c);
    } else if (k == "boss") {
        DrawBoss(c);
    } else if (k == "shot") {
        DrawShot(c);
    } else if (k == "grenade") {
        DrawGrenade(c);
    } else if (k == "gem") {
        DrawGem(c);
    } else if (k == "gun") {
        DrawGun(c);
    } else if (k == "droplet") {
        // Shrinks over its frames; darker at its rim, a glint at its upper left.
        const double r = 1.0 - 0.1 * frame;
        c.Fill([r](double u, double v) { return Disc(u, v, r); }, 0.8);
        c.Fill([r](double u, double v) { return Disc(u, v, r - 0.3); });
        c.Fill([r](double u, double v) { return Dist(u, v, -0.3 * r, -0.3 * r) <= 0.22 * r ? 1.0 : 0.0; }, 1.6);
    } else if (k == "splat") {
        // A blob of lobes with drops thrown round it, a different outline
        // per frame, light so tints show: a darker rim, a lighter pool in
        // its middle.
        const uint32_t seed = uint32_t(s.index * 64 + frame);
        double lobes[9];
        for (int32_t i = 0; i < 9; ++i)
            lobes[i] = 0.45 + 0.5 * Hash01(seed, uint32_t(i));
        auto edge = [&lobes](double u, double v) {
            const double a = std::atan2(v, u) / (2.0 * kPi) * 9.0;
            const int32_t i = int32_t(std::floor(a)) % 9;
            const double t = a - std::floor(a);
            return lobes[(i + 9) % 9] * (1.0 - t) + lobes[(i + 10) % 9] * t;
        };
        const double rim = 3.0 / std::min(s.width, s.height) * 2.0;
        c.Fill([&](double u, double v) { return Disc(u, v, edge(u, v)); }, 0.78);
        c.Fill([&](double u, double v) { return Disc(u, v, edge(u, v) - rim); }, 0.95);
        c.Fill([&](double u, double v) { return Disc(u, v, 0.5 * edge(u, v)); }, 1.12);
        for (uint32_t i = 0; i < 5; ++i) {
            const double a = Hash01(seed, 20 + i) * 2.0 * kPi, d = 0.6 + 0.3 * Hash01(seed, 30 + i);
            const double r = 0.06 + 0.06 * Hash01(seed, 40 + i);
            c.Fill([&](double u, double v) { return Dist(u, v, d * std::cos(a), d * std::sin(a)) <= r ? 0.9 : 0.0; },
                   0.85);
        }
    } else if (k == "ring") {    } else if (k == "ring") {
        const double inner = std::max(0.25, 1.0 - 2.5 / std::min(s.width, s.height) * 2.0);
        c.Fill([inner](double u, double v) {
            const double d = u * u + v * v;
            return d <= 1.0 && d >= inner * inner ? 1.0 : 0.0;
        });
    } else if (k == "scorch") {
        // Dark, darkest in its middle, with a ragged soft edge and streaks
        // thrown outwards: drawn at white, it leaves a burn.
        double streaks[16];
        for (int32_t i = 0; i < 16; ++i)
            streaks[i] = 0.55 + 0.45 * Hash01(uint32_t(s.index), uint32_t(i));
        for (int32_t y = 0; y < c.h(); ++y)
            for (int32_t x = 0; x < c.w(); ++x) {
                const double u = (x + 0.5) / c.w() * 2.0 - 1.0, v = (y + 0.5) / c.h() * 2.0 - 1.0;
                const double d = std::sqrt(u * u + v * v), a = std::atan2(v, u) / (2.0 * kPi) * 16.0;
                const int32_t i = int32_t(std::floor(a));
                const double t = a - std::floor(a);
                const double reach = streaks[(i + 16) % 16] * (1.0 - t) + streaks[(i + 17) % 16] * t;
                const double r = std::min(d / reach, 1.0), core = std::max(0.0, 1.0 - d * d / 0.25);
                const double alpha = std::max((0.85 - 0.25 * r) * (1.0 - r * r * r), 0.97 * core);
                c.Set(x, y, alpha, 0.55 + 0.45 * std::min(1.0, d / 0.6));
            }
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
