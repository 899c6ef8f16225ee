#include "Files/Physics/Physics_Debug.h"

#include "Files/Base/Base_Error.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <string>

namespace {

// Engine debug flags to Box2D's: shapes, joints, bounding boxes, pairs and
// centres of mass; particles are never asked for.
constexpr struct {
    uint32_t engine;
    uint32_t box2d;
} kDebugFlags[] = {
    {1, b2Draw::e_shapeBit}, {2, b2Draw::e_jointBit},         {8, b2Draw::e_aabbBit},
    {64, b2Draw::e_pairBit}, {4, b2Draw::e_centerOfMassBit},
};

uint32_t Channel(float c)
{
    // A channel of 1.0 is 256 before the clamp: white stays white.
    const float v = c * 256.0f;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Saves the draw colour, sets this call's, and puts it back.
struct ColourScope {
    explicit ColourScope(uint32_t colour) : saved(Physics_Host().getColour()) { Physics_Host().setColour(colour); }
    ~ColourScope() { Physics_Host().setColour(saved); }
    uint32_t saved;
};

void ReportAssertion(const char16_t* text)
{
    std::string utf8;
    for (const char16_t* p = text; *p; ++p) {
        const char32_t c = *p;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    Error_Report("%s", utf8.c_str());
}

}  // namespace

uint32_t PhysicsDebug_Colour(const b2Color& colour)
{
    return Channel(colour.r) | (Channel(colour.g) << 8) | (Channel(colour.b) << 16);
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    const float k = 1.0f / m_world->pixelToMetreScale;
    ColourScope scope(PhysicsDebug_Colour(colour));
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[(i + 1) % count];
        Physics_Host().line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    if (count < 3)
        return;
    const float k = 1.0f / m_world->pixelToMetreScale;
    ColourScope scope(PhysicsDebug_Colour(colour));
    for (int32 i = 1; i + 1 < count; ++i)
        Physics_Host().triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    const float k = 1.0f / m_world->pixelToMetreScale;
    ColourScope scope(PhysicsDebug_Colour(colour));
    Physics_Host().ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    const float k = 1.0f / m_world->pixelToMetreScale;
    ColourScope scope(PhysicsDebug_Colour(colour));
    Physics_Host().ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour)
{
    const float k = 1.0f / m_world->pixelToMetreScale;
    ColourScope scope(PhysicsDebug_Colour(colour));
    Physics_Host().line(a.x * k, a.y * k, b.x * k, b.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    const float k = 1.0f / m_world->pixelToMetreScale;
    const PhysicsHost& host = Physics_Host();
    const b2Vec2 p = xf.p;
    const b2Vec2 x = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 y = p + 0.4f * xf.q.GetYAxis();
    {
        ColourScope scope(0x0000FF);
        host.line(p.x * k, p.y * k, x.x * k, x.y * k);
    }
    ColourScope scope(0xFF0000);
    host.line(p.x * k, p.y * k, y.x * k, y.y * k);
}

uint32_t PhysicsDebug_Flags(uint32_t engineFlags)
{
    uint32_t box2d = 0;
    for (const auto& entry : kDebugFlags)
        if (engineFlags & entry.engine)
            box2d |= entry.box2d;
    return box2d;
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    if (!m_pWorld || !debugRender)
        return;
    debugRender->SetFlags(PhysicsDebug_Flags(flags));
    LiquidFun_DebugDraw(m_pWorld, debugRender);
    debugRender->SetFlags(0);
}

void Physics_SetAssertHandler(bool report) { LiquidFun_SetAssertHandler(report ? ReportAssertion : nullptr); }
