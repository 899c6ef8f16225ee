/*
 * Builds a table of plain function pointers whose entries answer neutrally, and keeps the one
 * table that is in force for the process. The physics code fetches it through Physics_Host() at
 * the point of use, so it can call upward without including the layers above. Physics_SetHost
 * assigns into the same object, so a reference taken earlier sees the new entries.
 */
#include "Files/Physics/Physics_Host.h"

#include "Files/Physics/Physics_World.h"

PhysicsHost Physics_DefaultHost()
{
    PhysicsHost h;
    h.objectIndex = [](const CInstance*) { return -1; };
    h.flags = [](const CInstance*) { return 0u; };
    h.placement = [](const CInstance*, float* x, float* y, float* angle) { *x = *y = *angle = 0.0f; };
    h.place = [](CInstance*, float, float, float) {};
    h.physics = [](const CInstance*) -> CPhysicsObject* { return nullptr; };
    h.setPhysics = [](CInstance*, CPhysicsObject*) {};
    h.performCollision = [](CInstance*, CInstance*) {};
    h.firstActive = []() -> CInstance* { return nullptr; };
    h.nextActive = [](CInstance*) -> CInstance* { return nullptr; };
    h.hasPath = [](const CInstance*) { return false; };
    h.advancePath = [](CInstance*) { return false; };
    h.performPathEnd = [](CInstance*) {};
    h.objectParent = [](int32_t) { return -1; };
    h.objectName = [](int32_t) { return "<undefined>"; };
    h.collisionPairs = [](int32_t* count) -> const int32_t* {
        *count = 0;
        return nullptr;
    };
    h.currentWorld = []() -> CPhysicsWorld* { return nullptr; };
    h.hasRoom = []() { return false; };
    // Ownership passes to the host with this call. With no room to keep the world, the default
    // empties and frees it at once, so the caller must not use the pointer afterwards.
    h.adoptWorld = [](CPhysicsWorld* world) {
        world->DestroyAll();
        delete world;
    };
    h.gameSpeed = []() { return 60; };
    h.instanceId = [](const CInstance*) { return -1; };
    h.forEachTarget = [](int32_t, CInstance*, CInstance*, bool (*)(CInstance*, void*), void*) {};
    h.firstOfObject = [](int32_t) -> CInstance* { return nullptr; };
    h.findInstance = [](int32_t) -> CInstance* { return nullptr; };
    h.findBuffer = [](int32_t) -> void* { return nullptr; };
    h.bufferWrite = [](void*, int32_t, double) {};
    h.bufferTell = [](void*) { return 0u; };
    h.bufferSeek = [](void*, uint32_t) {};
    h.bufferWriteRun = [](void*, int32_t, double, const uint32_t*, int32_t) { return false; };
    h.spriteArg = [](RValue*, int) { return -1; };
    h.spriteFrame = [](int32_t, int32_t*, PhysicsSpriteFrame*) { return false; };
    h.allocVertices = [](void*, int32_t) -> void* { return nullptr; };
    h.maxBatchVertices = []() { return 1000; };
    h.drawDepth = []() { return 0.0f; };
    h.cornerIdentification = []() { return false; };
    // Alpha is clamped, scaled to 0..255 and truncated, then put above the low 24 colour bits: 0.5
    // gives 127, so colour 0xFFFFFF becomes 0x7FFFFFFF at all four corners.
    h.cornerColours = [](uint32_t colour, float alpha, uint32_t out[4]) {
        const uint32_t a = alpha <= 0.0f ? 0u : alpha >= 1.0f ? 255u : uint32_t(alpha * 255.0f);
        out[0] = out[1] = out[2] = out[3] = (a << 24) | (colour & 0xFFFFFFu);
    };
    h.getColour = []() { return 0xFFFFFFu; };
    h.setColour = [](uint32_t) {};
    h.line = [](float, float, float, float) {};
    h.triangle = [](float, float, float, float, float, float) {};
    h.ellipse = [](float, float, float, float, bool) {};
    return h;
}

namespace {

// The function-local static is built on first use, so a caller running during static
// initialisation still gets a filled table.
PhysicsHost& Host()
{
    static PhysicsHost host = Physics_DefaultHost();
    return host;
}

}  // namespace

const PhysicsHost& Physics_Host() { return Host(); }

void Physics_SetHost(const PhysicsHost& host) { Host() = host; }
