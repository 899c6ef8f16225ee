// The world's particles: the pending group definition, the group slots,
// single particles, region deletes, flags, group statistics, drawing with a
// sprite and copying particle data into a buffer. Positions are room pixels
// here and metres in the particle system.
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// Buffer data types of the writes.
constexpr int32_t kBufferU32 = 5, kBufferS32 = 6, kBufferF32 = 8;
// Bits of the flags argument of WriteParticleData. Fields go out in ascending bit order whatever
// the combination, so flags 3 gives one flags word and two position floats, 12 bytes a particle.
constexpr uint32_t kDataFlags = 1, kDataPosition = 2, kDataVelocity = 4, kDataColour = 8, kDataCategory = 16;

// Red is the low byte of the packed colour, so 0x0000FF gives r = 255 and b = 0. Alpha is
// truncated, not rounded: 0.5 * 255 = 127.5 becomes 127. The mask wraps instead of clamping, so
// alpha is expected within 0 to 1.
LiquidFunParticleColor Colour(int32_t colour, float alpha)
{
    LiquidFunParticleColor c;
    c.r = uint8_t(colour & 0xFF);
    c.g = uint8_t((colour >> 8) & 0xFF);
    c.b = uint8_t((colour >> 16) & 0xFF);
    c.a = uint8_t(int32_t(alpha * 255.0f) & 0xFF);
    return c;
}

// The slot's emptied when the system drops a group on its own.
void GroupDestroyed(void* user, LiquidFunParticleGroup* group)
{
    // The user pointer is the world that Particles() registered together with this callback.
    auto* world = static_cast<CPhysicsWorld*>(user);
    // The slot becomes null but the array is not compacted, because scripts hold slot numbers and
    // the other groups must keep theirs. EndParticleGroup hands the hole out again.
    for (int32_t i = 0; i < world->particleGroupCount; ++i)
        if (world->particleGroups[i] == group)
            world->particleGroups[i] = nullptr;
}

// Zero is a wildcard on the particle's flags and on the requested category: a particle with no
// flags passes whatever type mask is given. Flags 6 against mask 4 share a bit and match; against
// mask 1 they do not.
bool Selected(uint32_t flags, int32_t userData, uint32_t typeMask, int32_t category)
{
    return (flags == 0 || (flags & typeMask) != 0) && (category == 0 || userData == category);
}

}  // namespace

LiquidFunParticleSystem* CPhysicsWorld::Particles()
{
    LiquidFunParticleSystem* system = LiquidFun_GetParticleSystem(m_pWorld);
    // Registered on each fetch, so a system obtained through here reports dropped groups to this
    // world before a caller can create one in it. The callback keeps this pointer, so the world
    // object must stay at its address.
    if (system)
        system->SetGroupDestroyed(GroupDestroyed, this);
    return system;
}

void CPhysicsWorld::FreeParticleGroupSlots()
{
    // Looks the system up directly and tests m_pWorld first, since Release also comes here when no
    // world was made. The particles must go while the slot array still exists, because
    // GroupDestroyed may write to it during the loop.
    if (LiquidFunParticleSystem* system = m_pWorld ? LiquidFun_FindParticleSystem(m_pWorld) : nullptr)
        for (int32_t i = 0; i < particleGroupCount; ++i)
            if (particleGroups[i])
                system->DestroyParticleGroupParticles(particleGroups[i]);
    // Count and pointers are reset so that a second call finds nothing to do: DestroyAll calls
    // this and then Release calls it again. A zero count also keeps GroupDestroyed away from the
    // freed array.
    particleGroupCount = 0;
    delete[] particleGroups;
    particleGroups = nullptr;
    delete pendingGroup.shape;
    pendingGroup.shape = nullptr;
}

// ---- The pending group ----

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category)
{
    // Fills in everything but the shape, which comes from the circle, box or polygon setters. The
    // definition is kept after EndParticleGroup, so whatever is not set again carries over to the
    // next group.
    const float s = pixelToMetreScale;
    PhysicsParticleGroupDef& d = pendingGroup;
    d.particleFlags = flags;
    d.groupFlags = groupFlags;
    d.x = x * s;
    d.y = y * s;
    // The sign flips because room angles run counter-clockwise on screen while y grows downwards:
    // 90 degrees becomes about -1.571 radians.
    d.angle = -angle * kPi / 180.0f;
    d.vx = vx * s;
    d.vy = vy * s;
    // Converted without the sign flip of the angle: 180 degrees a second becomes +pi, and the
    // getter's conversion turns that back into 180.
    d.angularVelocity = angularVelocity * kPi / 180.0f;
    const LiquidFunParticleColor c = Colour(colour, alpha);
    d.colour[0] = c.r;
    d.colour[1] = c.g;
    d.colour[2] = c.b;
    d.colour[3] = c.a;
    d.strength = strength;
    // Lets the system drop the group by itself; GroupDestroyed then empties its slot.
    d.destroyAutomatically = true;
    d.userData = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    // The pending definition owns a single shape, so the last of the circle, box and polygon calls
    // wins and the earlier shape is freed here.
    delete pendingGroup.shape;
    pendingGroup.shape = new LiquidFunShape();
    // A negative radius counts by its size: -16 pixels at a scale of 0.1 gives 1.6 metres.
    LiquidFun_SetCircle(pendingGroup.shape, std::fabs(radius * pixelToMetreScale));
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    delete pendingGroup.shape;
    pendingGroup.shape = new LiquidFunShape();
    // A zero half extent becomes one pixel, before scaling, so the box keeps an area to fill: 0 by
    // 8 makes a box 2 pixels wide and 16 high.
    const float w = halfWidth == 0.0f ? 1.0f : halfWidth, h = halfHeight == 0.0f ? 1.0f : halfHeight;
    LiquidFun_SetBox(pendingGroup.shape, w * pixelToMetreScale, h * pixelToMetreScale);
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    delete pendingGroup.shape;
    pendingGroup.shape = new LiquidFunShape();
    // Starts with no vertices; AddParticleGroupPoint collects them and EndParticleGroup builds the
    // real polygon.
    LiquidFun_SetEmptyPolygon(pendingGroup.shape);
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    LiquidFunShape* shape = pendingGroup.shape;
    // Points are silently dropped when no shape was started, when the pending shape is a circle or
    // box, or when the fixed vertex array is full.
    if (!shape || shape->type != LIQUIDFUN_SHAPE_POLYGON || shape->count >= LIQUIDFUN_MAX_POLYGON_VERTICES)
        return;
    // Scaled but not moved: the points are relative to the group's position, which the definition
    // carries separately.
    shape->vertices[shape->count++].Set(x * pixelToMetreScale, y * pixelToMetreScale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    // Returns the slot number that scripts use as the group's id, or -1 when there is no system,
    // no usable shape or no group. The pending shape is kept in all these cases.
    LiquidFunParticleSystem* system = Particles();
    LiquidFunShape* shape = pendingGroup.shape;
    if (!system || !shape)
        return -1;
    if (shape->type == LIQUIDFUN_SHAPE_POLYGON) {
        // Fewer than three points make no shape (and no assertion).
        if (shape->count < 3)
            return -1;
        // The points are copied out first because the same shape is both their source and the
        // target that LiquidFun_SetPolygon rebuilds.
        b2Vec2 points[LIQUIDFUN_MAX_POLYGON_VERTICES];
        const int32_t n = shape->count;
        std::copy(shape->vertices, shape->vertices + n, points);
        LiquidFun_SetPolygon(shape, points, n);
    }
    const PhysicsParticleGroupDef& d = pendingGroup;
    LiquidFunParticleGroupDef def;
    def.flags = d.particleFlags;
    def.groupFlags = d.groupFlags;
    def.position.Set(d.x, d.y);
    def.angle = d.angle;
    def.linearVelocity.Set(d.vx, d.vy);
    def.angularVelocity = d.angularVelocity;
    def.color = {d.colour[0], d.colour[1], d.colour[2], d.colour[3]};
    def.strength = d.strength;
    // Only lent to the definition: pendingGroup still owns the shape and frees it at the next
    // shape call or in FreeParticleGroupSlots.
    def.shape = shape;
    def.destroyAutomatically = d.destroyAutomatically;
    def.userData = d.userData;
    LiquidFunParticleGroup* group = system->CreateParticleGroup(def);
    if (!group)
        return -1;
    // The slot is searched for after the group exists, so a failed creation uses none up. The
    // lowest empty one is taken, which means that the number of a deleted group can come to name a
    // new one.
    int32_t slot = 0;
    while (slot < particleGroupCount && particleGroups[slot])
        ++slot;
    // With no hole left, slot equals the old count and so is the first new entry. With 3 slots in
    // use the array grows to (9 + 3) / 2 = 6, the group goes to slot 3, and 4 and 5 stay empty.
    if (slot == particleGroupCount) {
        // 0, 1, 3, 6, 10, ...
        const int32_t grown = (particleGroupCount * 3 + 3) / 2;
        // The trailing parentheses zero the array; the search above and ParticleGroup both read
        // null as an empty slot.
        auto* slots = new LiquidFunParticleGroup*[size_t(grown)]();
        std::copy(particleGroups, particleGroups + particleGroupCount, slots);
        delete[] particleGroups;
        particleGroups = slots;
        particleGroupCount = grown;
    }
    particleGroups[slot] = group;
    return slot;
}

// ---- Particles and groups ----

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      float alpha, int32_t category)
{
    // Returns the particle's index in the system, not a group slot. The particle is entered in no
    // slot, so FreeParticleGroupSlots does not reach it.
    LiquidFunParticleSystem* system = Particles();
    if (!system)
        return -1;
    const float s = pixelToMetreScale;
    LiquidFunParticleDef def;
    def.flags = flags;
    def.position.Set(x * s, y * s);
    def.velocity.Set(vx * s, vy * s);
    def.color = Colour(colour, alpha);
    def.userData = category;
    return system->CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    if (LiquidFunParticleSystem* system = Particles())
        system->DestroyParticle(index);
}

LiquidFunParticleGroup* CPhysicsWorld::ParticleGroup(int32_t slot) const
{
    // The one range check for slot numbers coming from scripts. A number out of range and an
    // emptied slot both give null, so callers have a single case to test.
    return slot >= 0 && slot < particleGroupCount ? particleGroups[slot] : nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    LiquidFunParticleGroup* group = ParticleGroup(slot);
    if (!group)
        return;
    // Particles() needs no null test here, since a group in a slot was created by that system.
    Particles()->DestroyParticleGroupParticles(group);
    // Emptied at once instead of waiting for the system to drop the group, so the number no longer
    // reaches it. A later GroupDestroyed simply finds no match.
    particleGroups[slot] = nullptr;
}

void CPhysicsWorld::JoinParticleGroups(int32_t slotA, int32_t slotB)
{
    LiquidFunParticleGroup* a = ParticleGroup(slotA);
    LiquidFunParticleGroup* b = ParticleGroup(slotB);
    // The same slot given twice is refused along with empty ones, as a group cannot be joined to
    // itself.
    if (!a || !b || a == b)
        return;
    Particles()->JoinParticleGroups(a, b);
    // The first group takes over the second's particles and the second ceases to exist, so its
    // slot must not keep the pointer. The joined group stays under slotA.
    particleGroups[slotB] = nullptr;
}

int32_t CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    LiquidFunParticleSystem* system = Particles();
    if (!system)
        return 0;
    const float s = pixelToMetreScale;
    LiquidFunShape shape;
    LiquidFun_SetBox(&shape, halfWidth * s, halfHeight * s);
    // The shape is built around its own origin and the transform carries it to (x, y), unrotated.
    // The result is the number of particles destroyed.
    return system->DestroyParticlesInShape(shape, b2Transform(b2Vec2(x * s, y * s), b2Rot(0.0f)));
}

int32_t CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    LiquidFunParticleSystem* system = Particles();
    if (!system)
        return 0;
    const float s = pixelToMetreScale;
    LiquidFunShape shape;
    LiquidFun_SetCircle(&shape, radius * s);
    return system->DestroyParticlesInShape(shape, b2Transform(b2Vec2(x * s, y * s), b2Rot(0.0f)));
}

int32_t CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t count)
{
    LiquidFunParticleSystem* system = Particles();
    // Points beyond the maximum are ignored rather than refused. The clamp has to come before the
    // loop, which fills a fixed array of that size.
    count = std::min(count, LIQUIDFUN_MAX_POLYGON_VERTICES);
    // Fewer than three points make no shape and delete nothing.
    if (!system || count < 3)
        return 0;
    b2Vec2 vertices[LIQUIDFUN_MAX_POLYGON_VERTICES];
    // The points are x, y pairs in one flat array, so 2 * count floats are read.
    for (int32_t i = 0; i < count; ++i)
        vertices[i].Set(points[2 * i] * pixelToMetreScale, points[2 * i + 1] * pixelToMetreScale);
    LiquidFunShape shape;
    LiquidFun_SetPolygon(&shape, vertices, count);
    // The vertices are already room positions turned into metres, hence the identity transform.
    return system->DestroyParticlesInShape(shape, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    if (LiquidFunParticleSystem* system = Particles())
        system->SetParticleFlags(index, flags);
}

void CPhysicsWorld::SetCategoryParticleFlags(int32_t category, uint32_t flags)
{
    LiquidFunParticleSystem* system = Particles();
    if (!system)
        return;
    const int32_t* user = system->GetUserDataBuffer();
    // Category 0 stands for every particle, as in Selected, but the current flags play no part in
    // the choice.
    for (int32_t i = 0; i < system->GetParticleCount(); ++i)
        if (category == 0 || user[i] == category)
            system->SetParticleFlags(i, flags);
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t slot, uint32_t flags)
{
    if (LiquidFunParticleGroup* g = ParticleGroup(slot))
        g->SetGroupFlags(flags);
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t slot)
{
    const LiquidFunParticleGroup* g = ParticleGroup(slot);
    // An empty slot reads as 0, the same as a group with no flags set.
    return g ? g->GetGroupFlags() : 0u;
}

// The expression is pasted in where the local g is in scope, so each use below must name the group
// g. An empty slot gives 0 without evaluating it.
#define PHYSICS_GROUP_GETTER(Name, expression)     \
    float CPhysicsWorld::Name(int32_t slot)        \
    {                                              \
        const LiquidFunParticleGroup* g = ParticleGroup(slot); \
        return g ? float(expression) : 0.0f;       \
    }
// Lengths and velocities are divided by the scale to get back to pixels: 1.6 metres at 0.1 is 16.
// Mass and inertia are returned in the system's own units.
PHYSICS_GROUP_GETTER(GetParticleGroupX, g->GetPosition().x / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupY, g->GetPosition().y / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupCentreX, g->GetCenter().x / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupCentreY, g->GetCenter().y / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupVelocityX, g->GetLinearVelocity().x / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupVelocityY, g->GetLinearVelocity().y / pixelToMetreScale)
PHYSICS_GROUP_GETTER(GetParticleGroupAngle, g->GetAngle() * 180.0f / kPi)
PHYSICS_GROUP_GETTER(GetParticleGroupAngularVelocity, g->GetAngularVelocity() * 180.0f / kPi)
PHYSICS_GROUP_GETTER(GetParticleGroupMass, g->GetMass())
PHYSICS_GROUP_GETTER(GetParticleGroupInertia, g->GetInertia())
#undef PHYSICS_GROUP_GETTER

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t slot)
{
    const LiquidFunParticleGroup* g = ParticleGroup(slot);
    return g ? g->GetParticleCount() : 0;
}

int32_t CPhysicsWorld::GetParticleCount()
{
    LiquidFunParticleSystem* system = Particles();
    return system ? system->GetParticleCount() : 0;
}

// ---- Drawing ----

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage)
{
    // Unit scale, no turn, and no shared colours, so each particle keeps its own.
    DrawParticleQuads(typeMask, category, sprite, subimage, 1.0f, 1.0f, 0.0f, nullptr);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                                     float xScale, float yScale, float angle, int32_t colour, float alpha)
{
    uint32_t corners[4];
    // Worked out once for the whole call; these four replace the particles' own colours.
    Physics_Host().cornerColours(uint32_t(colour), alpha, corners);
    DrawParticleQuads(typeMask, category, sprite, subimage, xScale, yScale, angle, corners);
}

// shared: the four corner colours of every particle, or null for each
// particle's own colour.
void CPhysicsWorld::DrawParticleQuads(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                                      float xScale, float yScale, float angle, const uint32_t* shared)
{
    LiquidFunParticleSystem* system = Particles();
    const PhysicsHost& host = Physics_Host();
    PhysicsSpriteFrame frame;
    if (!system || !host.spriteFrame(sprite, &subimage, &frame))
        return;
    const int32_t n = system->GetParticleCount();
    const uint32_t* flags = system->GetFlagsBuffer();
    const int32_t* user = system->GetUserDataBuffer();
    int32_t matching = 0;
    // Counts first, because the vertex total decides how much each batch asks for. This pass and
    // the drawing loop must use the same test, or remaining would no longer match the quads
    // written.
    for (int32_t i = 0; i < n; ++i)
        matching += Selected(flags[i], user[i], typeMask, category);
    if (!matching)
        return;

    // Corners relative to the particle: top-left, top-right, bottom-right,
    // bottom-left, turned counter-clockwise on screen by the angle.
    float cx[4], cy[4];
    // The frame's offsets are scaled before the turn. A left of -8 and a width of 16 at xScale 2
    // give -16 and 16; a negative scale mirrors the sprite.
    const float l = frame.left * xScale, t = frame.top * yScale;
    const float r = l + frame.width * xScale, b = t + frame.height * yScale;
    const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
    // The angle is in radians. Below the threshold the corners are used exactly as they are.
    const bool turn = std::fabs(angle) >= 0.001f;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 4; ++k) {
        // With y pointing down, a quarter turn takes (1, 0) to (0, -1), which is upwards on
        // screen.
        cx[k] = turn ? xs[k] * c + ys[k] * s : xs[k];
        cy[k] = turn ? -xs[k] * s + ys[k] * c : ys[k];
    }
    const float us[4] = {frame.u0, frame.u1, frame.u1, frame.u0}, vs[4] = {frame.v0, frame.v0, frame.v1, frame.v1};
    const bool cornerId = !shared && host.cornerIdentification();
    const float z = host.drawDepth();
    const float inverseScale = 1.0f / pixelToMetreScale;
    const b2Vec2* positions = system->GetPositionBuffer();
    const LiquidFunParticleColor* colours = system->GetColorBuffer();
    int32_t batch = host.maxBatchVertices();
    // Rounded down to whole quads of six vertices so that none straddles two allocations, but at
    // least one quad: a limit of 1000 becomes 996.
    batch -= batch % 6;
    batch = std::max(batch, 6);

    // Written straight into the host's vertex memory through a cast, so field order and size are a
    // contract with the renderer. The assertion below catches padding.
    struct Vertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    static_assert(sizeof(Vertex) == 24);
    int32_t remaining = matching * 6;
    Vertex* out = nullptr;
    int32_t room = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!Selected(flags[i], user[i], typeMask, category))
            continue;
        // Asks for the next batch once the last is full. 400 particles need 2400 vertices, taken
        // as 996, 996 and 408, so no allocation is left partly filled.
        if (room == 0) {
            room = std::min(remaining, batch);
            out = static_cast<Vertex*>(host.allocVertices(frame.texture, room));
            if (!out)
                return;
        }
        uint32_t k[4];
        if (shared) {
            std::memcpy(k, shared, sizeof k);
        } else {
            const LiquidFunParticleColor& pc = colours[i];
            // Alpha is in the top byte and red in the lowest: r 255, g 128, b 0, a 255 gives
            // 0xFF0080FF.
            const uint32_t own = uint32_t(pc.a) << 24 | uint32_t(pc.b) << 16 | uint32_t(pc.g) << 8 | pc.r;
            k[0] = k[1] = k[2] = k[3] = own;
            if (cornerId) {
                // The corner number goes into the lowest bits of red (bit 0) and blue (bit 16):
                // neither, red, blue, then both for corners 0 to 3. A channel changes by at most
                // one step.
                k[0] &= ~0x010001u;
                k[1] = (k[1] & ~0x010001u) | 0x000001u;
                k[2] = (k[2] & ~0x010001u) | 0x010000u;
                k[3] |= 0x010001u;
            }
        }
        const float px = positions[i].x * inverseScale, py = positions[i].y * inverseScale;
        Vertex q[4];
        for (int m = 0; m < 4; ++m)
            q[m] = {us[m], vs[m], k[m], px + cx[m], py + cy[m], z};
        // Two triangles, corners 0-1-2 and 2-3-0, sharing the diagonal.
        out[0] = q[0];
        out[1] = q[1];
        out[2] = q[2];
        out[3] = q[2];
        out[4] = q[3];
        out[5] = q[0];
        out += 6;
        room -= 6;
        remaining -= 6;
    }
}

// ---- Particle data ----

void CPhysicsWorld::WriteParticleData(void* buffer, uint32_t flags, int32_t first, int32_t end)
{
    LiquidFunParticleSystem* system = Particles();
    if (!system || !buffer)
        return;
    const int32_t n = system->GetParticleCount();
    // The range is half open, first included and end not. An empty system is turned away here too,
    // since first 0 is then not below n.
    if (first < 0 || first >= n || end < first || end > n)
        return;
    const PhysicsHost& host = Physics_Host();
    // Remembered so that both ways of writing can return the buffer to where it stood, ready for
    // reading the data.
    const uint32_t start = host.bufferTell(buffer);
    const float inverseScale = 1.0f / pixelToMetreScale;
    const uint32_t* f = system->GetFlagsBuffer();
    const b2Vec2* p = system->GetPositionBuffer();
    const b2Vec2* v = system->GetVelocityBuffer();
    const LiquidFunParticleColor* c = system->GetColorBuffer();
    const int32_t* u = system->GetUserDataBuffer();
    auto colourWord = [c](int32_t i) {
        // Red and blue sit the other way round from the draw colour: r 255, g 128, b 0, a 255
        // gives 0xFFFF8000. The two packings are not interchangeable.
        return uint32_t(c[i].a) << 24 | uint32_t(c[i].r) << 16 | uint32_t(c[i].g) << 8 | c[i].b;
    };
    // Every field is 4 bytes: staged as words and handed over as one run
    // where the buffer takes it so, else written field by field.
    static std::vector<uint32_t> words;
    // The static vector keeps its memory between calls, so the words of the last call must be
    // cleared.
    words.clear();
    auto put = [](float x) {
        uint32_t w;
        std::memcpy(&w, &x, 4);
        words.push_back(w);
    };
    for (int32_t i = first; i < end; ++i) {
        if (flags & kDataFlags)
            words.push_back(f[i]);
        if (flags & kDataPosition) {
            put(p[i].x * inverseScale);
            put(p[i].y * inverseScale);
        }
        if (flags & kDataVelocity) {
            put(v[i].x * inverseScale);
            put(v[i].y * inverseScale);
        }
        if (flags & kDataColour)
            words.push_back(colourWord(i));
        if (flags & kDataCategory)
            words.push_back(uint32_t(u[i]));
    }
    // Happens for first == end or when flags holds none of the known bits; words[0] is read below
    // and has to exist.
    if (words.empty())
        return;
    // The type of the first field written, in the order above.
    const int32_t firstType = (flags & kDataFlags)                      ? kBufferU32
                              : (flags & (kDataPosition | kDataVelocity)) ? kBufferF32
                              : (flags & kDataColour)                     ? kBufferU32
                                                                          : kBufferS32;
    // The first field is passed as a typed value and the rest as raw words. A double holds any
    // 32-bit integer or float exactly.
    double firstValue = 0.0;
    if (firstType == kBufferF32) {
        float x;
        std::memcpy(&x, &words[0], 4);
        firstValue = x;
    } else {
        // The cast back to signed restores a negative category: 0xFFFFFFFF becomes -1.
        firstValue = firstType == kBufferU32 ? double(words[0]) : double(int32_t(words[0]));
    }
    if (host.bufferWriteRun(buffer, firstType, firstValue, words.data() + 1, int32_t(words.size()) - 1)) {
        host.bufferSeek(buffer, start);
        return;
    }
    // Starts again from the first particle, so it counts on a refused run having written nothing.
    // Order and types must match the staging loop above, or the layout would depend on the kind of
    // buffer.
    for (int32_t i = first; i < end; ++i) {
        if (flags & kDataFlags)
            host.bufferWrite(buffer, kBufferU32, f[i]);
        if (flags & kDataPosition) {
            host.bufferWrite(buffer, kBufferF32, p[i].x * inverseScale);
            host.bufferWrite(buffer, kBufferF32, p[i].y * inverseScale);
        }
        if (flags & kDataVelocity) {
            host.bufferWrite(buffer, kBufferF32, v[i].x * inverseScale);
            host.bufferWrite(buffer, kBufferF32, v[i].y * inverseScale);
        }
        if (flags & kDataColour)
            host.bufferWrite(buffer, kBufferU32, colourWord(i));
        if (flags & kDataCategory)
            host.bufferWrite(buffer, kBufferS32, u[i]);
    }
    host.bufferSeek(buffer, start);
}

void CPhysicsWorld::WriteAllParticleData(void* buffer, uint32_t flags)
{
    WriteParticleData(buffer, flags, 0, GetParticleCount());
}

void CPhysicsWorld::WriteGroupParticleData(int32_t slot, void* buffer, uint32_t flags)
{
    const LiquidFunParticleGroup* g = ParticleGroup(slot);
    // A group's particles lie next to each other in the system's buffers, so index 40 with 10
    // particles is the range 40 to 50, end excluded.
    if (g && g->GetParticleCount() > 0)
        WriteParticleData(buffer, flags, g->GetBufferIndex(), g->GetBufferIndex() + g->GetParticleCount());
}

void CPhysicsWorld::WriteOneParticleData(int32_t index, void* buffer, uint32_t flags)
{
    // A range of one; an index that is negative or past the last particle fails the range check
    // there.
    WriteParticleData(buffer, flags, index, index + 1);
}
