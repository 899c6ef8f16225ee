// LiquidFun's joints over Box2D 2.4.1, with LiquidFun's kind numbers and
// parameters. What 2.4 changed is made up for here:
//   - No rope joint: a rope is a Box2D distance joint with minimum length
//     the linear slop, maximum length L and stiffness 0, reported as kind 10.
//   - Stiffness and damping instead of frequency and damping ratio: distance,
//     wheel and weld joints keep LiquidFun's frequency (Hz) and damping ratio
//     and convert them (b2LinearStiffness, b2AngularStiffness) when they are
//     set and before every step, so that a mass change is followed. A
//     distance joint of frequency 0 is rigid (minimum = maximum = length).
//   - A gear joint left over one of its joints would read freed memory: a
//     joint's destruction (explicit or with a body) destroys the gears over
//     it first, saying goodbye for each.
//   - Assertions: limits need lower <= upper and a friction joint's maxima
//     must be at least 0; a failed check goes to the assertion handler and
//     the call is skipped.
// Main thread only, never while the world steps.
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include <cstdint>

enum LiquidFunJointType : int32_t {
    LIQUIDFUN_JOINT_UNKNOWN = 0,
    LIQUIDFUN_JOINT_REVOLUTE = 1,
    LIQUIDFUN_JOINT_PRISMATIC = 2,
    LIQUIDFUN_JOINT_DISTANCE = 3,
    LIQUIDFUN_JOINT_PULLEY = 4,
    LIQUIDFUN_JOINT_MOUSE = 5,
    LIQUIDFUN_JOINT_GEAR = 6,
    LIQUIDFUN_JOINT_WHEEL = 7,
    LIQUIDFUN_JOINT_WELD = 8,
    LIQUIDFUN_JOINT_FRICTION = 9,
    LIQUIDFUN_JOINT_ROPE = 10,
};

// LiquidFun's joint definition: the union of the kinds' fields with
// LiquidFun's defaults (metres, radians).
struct LiquidFunJointDef {
    LiquidFunJointType type = LIQUIDFUN_JOINT_UNKNOWN;
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    bool collideConnected = false;
    b2Vec2 localAnchorA{0.0f, 0.0f};
    b2Vec2 localAnchorB{0.0f, 0.0f};
    float referenceAngle = 0.0f;  // revolute, prismatic, weld
    // Revolute and prismatic limits and motors; the wheel's motor.
    bool enableLimit = false;
    float lower = 0.0f, upper = 0.0f;  // angles or translations
    bool enableMotor = false;
    float maxMotorTorque = 0.0f;
    float maxMotorForce = 0.0f;
    float motorSpeed = 0.0f;
    b2Vec2 localAxisA{1.0f, 0.0f};  // prismatic, wheel
    // Distance, wheel, weld springs.
    float length = 1.0f;
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
    // Pulley.
    b2Vec2 groundAnchorA{-1.0f, 1.0f}, groundAnchorB{1.0f, 1.0f};
    float lengthA = 0.0f, lengthB = 0.0f, ratio = 1.0f;
    // Gear.
    b2Joint* joint1 = nullptr;
    b2Joint* joint2 = nullptr;
    // Friction.
    float maxForce = 0.0f, maxTorque = 0.0f;
    // Rope.
    float maxLength = 0.0f;
};

// LiquidFun's initialisers: the kind, the bodies and what follows from the
// world points given. The wheel starts at frequency 2, damping ratio 0.7.
void LiquidFun_InitRevolute(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor);
void LiquidFun_InitPrismatic(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor, const b2Vec2& axis);
void LiquidFun_InitDistance(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchorA,
                            const b2Vec2& anchorB);
void LiquidFun_InitPulley(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& groundA, const b2Vec2& groundB,
                          const b2Vec2& anchorA, const b2Vec2& anchorB, float ratio);
void LiquidFun_InitWheel(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor, const b2Vec2& axis);
void LiquidFun_InitWeld(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor);
void LiquidFun_InitFriction(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor);
void LiquidFun_InitRope(LiquidFunJointDef* def, b2Body* a, b2Body* b);

// Null when a check fails (a gear over joints that are not revolute or
// prismatic, limits out of order, negative friction maxima).
b2Joint* LiquidFun_CreateJoint(b2World* world, const LiquidFunJointDef& def);
// The gears over it first; no goodbye for the joint itself.
void LiquidFun_DestroyJoint(b2World* world, b2Joint* joint);
// Heard for each joint destroyed implicitly: with its body, or as a gear
// over a destroyed joint. Process-wide.
void LiquidFun_SetJointGoodbye(void (*goodbye)(b2Joint* joint));

LiquidFunJointType LiquidFun_GetJointType(const b2Joint* joint);
// World anchors and reactions (inverse time step).
b2Vec2 LiquidFun_GetAnchorA(const b2Joint* joint);
b2Vec2 LiquidFun_GetAnchorB(const b2Joint* joint);
b2Vec2 LiquidFun_GetReactionForce(const b2Joint* joint, float invDt);
float LiquidFun_GetReactionTorque(const b2Joint* joint, float invDt);

// Each answers 0 (or does nothing) for a kind that lacks the parameter.
// Motor: revolute, prismatic and wheel; setting wakes both bodies.
void LiquidFun_EnableMotor(b2Joint* joint, bool on);
float LiquidFun_GetMotorSpeed(const b2Joint* joint);
void LiquidFun_SetMotorSpeed(b2Joint* joint, float speed);
float LiquidFun_GetMotorTorque(const b2Joint* joint, float invDt);  // revolute, wheel
float LiquidFun_GetMaxMotorTorque(const b2Joint* joint);
void LiquidFun_SetMaxMotorTorque(b2Joint* joint, float torque);
float LiquidFun_GetMotorForce(const b2Joint* joint, float invDt);  // prismatic
float LiquidFun_GetMaxMotorForce(const b2Joint* joint);
void LiquidFun_SetMaxMotorForce(b2Joint* joint, float force);
float LiquidFun_GetJointAngle(const b2Joint* joint);       // revolute
float LiquidFun_GetReferenceAngle(const b2Joint* joint);   // revolute, prismatic, weld
float LiquidFun_GetJointTranslation(const b2Joint* joint);  // prismatic, wheel
float LiquidFun_GetJointSpeed(const b2Joint* joint);        // prismatic, wheel
// Distance length; pulley lengths A and B.
float LiquidFun_GetLength(const b2Joint* joint);
void LiquidFun_SetLength(b2Joint* joint, float length);
float LiquidFun_GetLengthA(const b2Joint* joint);
float LiquidFun_GetLengthB(const b2Joint* joint);
// Distance, wheel, weld.
float LiquidFun_GetFrequency(const b2Joint* joint);
void LiquidFun_SetFrequency(b2Joint* joint, float hz);
float LiquidFun_GetDampingRatio(const b2Joint* joint);
void LiquidFun_SetDampingRatio(b2Joint* joint, float ratio);
// Revolute limits: a change wakes both bodies and resets the limit impulse.
float LiquidFun_GetLowerLimit(const b2Joint* joint);
float LiquidFun_GetUpperLimit(const b2Joint* joint);
bool LiquidFun_IsLimitEnabled(const b2Joint* joint);
void LiquidFun_SetLimits(b2Joint* joint, float lower, float upper);
void LiquidFun_EnableLimit(b2Joint* joint, bool on);
// Rope.
float LiquidFun_GetMaxLength(const b2Joint* joint);
void LiquidFun_SetMaxLength(b2Joint* joint, float length);
// Friction.
float LiquidFun_GetMaxForce(const b2Joint* joint);
void LiquidFun_SetMaxForce(b2Joint* joint, float force);
float LiquidFun_GetMaxTorque(const b2Joint* joint);
void LiquidFun_SetMaxTorque(b2Joint* joint, float torque);

// ---- Used by the world code of this layer ----

// Springs converted for the current masses (before each step).
void LiquidFunJoint_RefreshSprings(b2World* world);
// The gears over the body's joints, before the body goes.
void LiquidFunJoint_BeforeBodyDestroyed(b2World* world, b2Body* body);
// Box2D's goodbye for a joint: the stand-in's record goes.
void LiquidFunJoint_Goodbye(b2Joint* joint);
// Every record of the world's joints, before the world goes.
void LiquidFunJoint_ReleaseWorld(b2World* world);
