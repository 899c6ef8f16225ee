// The particle built-ins: thin readers over the particle operations, the
// struct that particle_add reads and the structs of the two info built-ins.
// An argument that fails its check has been reported; the built-in stops.
#include "Files/Particle/Particle_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_InfoStruct.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Particle/Particle_Effects.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Particle/Particle_Slots.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A reference holds its tag in the upper 32 bits and the index in the lower 32. The tag keeps a
// sprite 5 from being taken for a particle type 5.
constexpr uint32_t kSystemTag = 0x4000004;
constexpr uint32_t kEmitterTag = 0x4000008;
constexpr uint32_t kTypeTag = 0x4000010;
constexpr uint32_t kAssetTag = 0x100000B;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kLayerTag = 0x8000006;

// Gives each built-in the signature the function table expects. The parameters are marked as
// possibly unused because most built-ins need only some of them.
#define QF_PARTICLE_BUILTIN(name)                                                                              \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

void SetRef(RValue& result, uint32_t tag, int32_t index) { result = RValue::Ref(tag, index); }

bool SystemExists(int32_t id) { return ParticleSystem_Exists(id); }
// An empty slot counts as missing, as left behind by a particle_add that failed.
bool AssetExists(int32_t index) { return ParticleSystemAsset_Get(index) != nullptr; }

// -1 (reported) when the argument names no live system.
int32_t ArgSystem(RValue* args, int i)
{
    const int32_t id = Arg_GetRefChecked(args, i, kSystemTag, SystemExists, false, false);
    // The index is tested again after the read, so callers need only compare with 0 whatever the
    // reader gave back for a bad argument.
    return ParticleSystem_Exists(id) ? id : -1;
}

// The slot count and table are read at each call, since creating a type can change both. Callers
// take -1 as the sign to stop.
int32_t ArgType(RValue* args, int i)
{
    const int32_t type = Arg_GetRef(args, i, kTypeTag, ParticleType_SlotCount(),
                                    reinterpret_cast<void* const*>(ParticleType_Table()), false, false);
    return ParticleType_Exists(type) ? type : -1;
}

int32_t ArgEmitter(RValue* args, int i, int32_t system)
{
    // The valid range depends on the system, so that argument must be read first. Without a system
    // the count is 0 and no index passes.
    const CParticleSystem* s = ParticleSystem_Find(system);
    const int32_t count = s ? s->emitterCount : 0;
    const int32_t index = Arg_GetRef(args, i, kEmitterTag, count, nullptr, false, false);
    return index >= 0 && index < count ? index : -1;
}

int32_t ArgAsset(RValue* args, int i)
{
    const int32_t index = Arg_GetRefChecked(args, i, kAssetTag, AssetExists, false, false);
    return AssetExists(index) ? index : -1;
}

// A layer by name or id in the target room; -1 (reported) when missing.
int32_t ArgLayer(RValue* args, int i)
{
    // The target room is used here just as in Effect_LayerSystem and Effect_DepthLayer, so a layer
    // accepted by this check is looked up again in the same room.
    CRoom* room = Layer_GetTargetRoom();
    if ((args[i].kind & KIND_MASK) == VALUE_STRING) {
        const char* name = Arg_GetString(args, i);
        CLayer* layer = room ? room->GetLayerByName(name) : nullptr;
        if (!layer) {
            Error_Report("%s invalid argument %d layer name (%s) does not exist", Function_CurrentName(), i + 1,
                         name ? name : "");
            return -1;
        }
        return layer->id;
    }
    const int32_t id = Arg_GetRef(args, i, kLayerTag, 0, nullptr, true, false);
    if (!room || !room->GetLayerById(id)) {
        Error_Report("%s invalid argument %d layer ID (%d) does not exist", Function_CurrentName(), i + 1, id);
        return -1;
    }
    return id;
}

// ---- Types ----

QF_PARTICLE_BUILTIN(F_part_type_create) { SetRef(result, kTypeTag, ParticleType_Create()); }
QF_PARTICLE_BUILTIN(F_part_type_destroy)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_Destroy(t);
}
QF_PARTICLE_BUILTIN(F_part_type_exists)
{
    // Asking whether a type exists must not count as an error when it does not, so this goes round
    // ArgType and uses its own reader flags.
    result.AssignReal(ParticleType_Exists(Arg_GetRef(args, 0, kTypeTag, 0, nullptr, true, true)) ? 1.0 : 0.0);
}
QF_PARTICLE_BUILTIN(F_part_type_clear)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_Clear(t);
}
QF_PARTICLE_BUILTIN(F_part_type_shape)
{
    if (const int32_t t = ArgType(args, 0); t >= 0) {
        ParticleType_SetShape(t, Arg_GetInt32(args, 1));
        // A sprite set earlier is dropped so that it does not stay beside the new shape. This
        // happens here and not through a separate call, so code that calls ParticleType_SetShape
        // directly should not count on this line.
        ParticleType_Get(t)->sprite = -1;
    }
}
QF_PARTICLE_BUILTIN(F_part_type_sprite)
{
    const int32_t t = ArgType(args, 0);
    if (t < 0)
        return;
    const int32_t sprite = Arg_GetRef(args, 1, kSpriteTag, Sprite_GetCount(), nullptr, false, false);
    ParticleType_SetSprite(t, sprite, Arg_GetBool(args, 2), Arg_GetBool(args, 3), Arg_GetBool(args, 4));
}
QF_PARTICLE_BUILTIN(F_part_type_subimage)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetFrame(t, Arg_GetInt32(args, 1));
}

// One body for the built-ins that take a type and four floats. The setter is a template argument,
// so each instance is a plain function that can stand in the table under its own name.
template <void (*Set)(int32_t, float, float, float, float)>
QF_PARTICLE_BUILTIN(TypeFour)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        Set(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}
constexpr BuiltinRoutine F_part_type_size = TypeFour<ParticleType_SetSize>;
constexpr BuiltinRoutine F_part_type_size_x = TypeFour<ParticleType_SetSizeX>;
constexpr BuiltinRoutine F_part_type_size_y = TypeFour<ParticleType_SetSizeY>;
constexpr BuiltinRoutine F_part_type_speed = TypeFour<ParticleType_SetSpeed>;
constexpr BuiltinRoutine F_part_type_direction = TypeFour<ParticleType_SetDirection>;

QF_PARTICLE_BUILTIN(F_part_type_scale)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetScale(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_life)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetLife(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_step)
{
    // The follow-up type is passed on without the existence test that ArgType makes, so an index
    // with no live type reaches the setter as it was given.
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetStep(t, Arg_GetInt32(args, 1), Arg_GetRef(args, 2, kTypeTag, 0, nullptr, true, false));
}
QF_PARTICLE_BUILTIN(F_part_type_death)
{
    // Like the step type, the death type is handed over without a test that it exists.
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetDeath(t, Arg_GetInt32(args, 1), Arg_GetRef(args, 2, kTypeTag, 0, nullptr, true, false));
}
QF_PARTICLE_BUILTIN(F_part_type_orientation)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetOrientation(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                    Arg_GetFloat(args, 4), Arg_GetBool(args, 5));
}
QF_PARTICLE_BUILTIN(F_part_type_gravity)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetGravity(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_colour_mix)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColourMix(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_colour_rgb)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColourRGB(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                  Arg_GetInt32(args, 4), Arg_GetInt32(args, 5), Arg_GetInt32(args, 6));
}
QF_PARTICLE_BUILTIN(F_part_type_colour_hsv)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColourHSV(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                  Arg_GetInt32(args, 4), Arg_GetInt32(args, 5), Arg_GetInt32(args, 6));
}
QF_PARTICLE_BUILTIN(F_part_type_colour1)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColour1(t, Arg_GetInt32(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_type_colour2)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColour2(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_colour3)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetColour3(t, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}
QF_PARTICLE_BUILTIN(F_part_type_alpha1)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetAlpha1(t, Arg_GetFloat(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_type_alpha2)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetAlpha2(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_type_alpha3)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetAlpha3(t, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}
QF_PARTICLE_BUILTIN(F_part_type_blend)
{
    if (const int32_t t = ArgType(args, 0); t >= 0)
        ParticleType_SetBlend(t, Arg_GetBool(args, 1));
}

// ---- Systems ----

// The asset argument of the creation built-ins: -2 when given and missing.
int32_t CreationAsset(RValue* args, int i)
{
    // Failure gives a negative value, which both callers take as the sign to return before any
    // system has been made and with the result left as it was.
    const int32_t asset = Arg_GetRefChecked(args, i, kAssetTag, AssetExists, false, false);
    if (AssetExists(asset))
        return asset;
    Error_Report("%s particle system resource %d does not exist", Function_CurrentName(), asset);
    return -2;
}

// With no argument the system is empty; with an asset it is built from it. Both forms are
// persistent and belong to no layer, which is what the -1 says.
QF_PARTICLE_BUILTIN(F_part_system_create)
{
    int32_t id;
    if (argc >= 1) {
        const int32_t asset = CreationAsset(args, 0);
        if (asset < 0)
            return;
        id = ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1);
    } else {
        id = ParticleSystem_Create(-1, true);
    }
    SetRef(result, kSystemTag, id);
}
QF_PARTICLE_BUILTIN(F_part_system_create_layer)
{
    if (argc < 1) {
        Error_Report("%s: Illegal argument count expected 1 got %d", Function_CurrentName(), argc);
        return;
    }
    // Layer and asset are both checked before anything is created, so a bad argument leaves no
    // half-made system behind.
    const int32_t layer = ArgLayer(args, 0);
    if (layer < 0)
        return;
    // The optional arguments go by position: persistence may be given without an asset, but an
    // asset needs the persistence argument before it.
    const bool persistent = argc >= 2 && Arg_GetBool(args, 1);
    int32_t id;
    if (argc >= 3) {
        const int32_t asset = CreationAsset(args, 2);
        if (asset < 0)
            return;
        id = ParticleSystem_CreateFromAsset(asset, layer, persistent, nullptr, -1);
    } else {
        id = ParticleSystem_Create(layer, persistent);
    }
    SetRef(result, kSystemTag, id);
}
QF_PARTICLE_BUILTIN(F_part_system_destroy)
{
    ParticleSystem_Destroy(Arg_GetRefChecked(args, 0, kSystemTag, nullptr, true, false));
}
QF_PARTICLE_BUILTIN(F_part_system_exists)
{
    result.AssignReal(ParticleSystem_Exists(Arg_GetRefChecked(args, 0, kSystemTag, nullptr, true, true)) ? 1.0 : 0.0);
}
QF_PARTICLE_BUILTIN(F_part_system_clear)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_Clear(s, true);
}
QF_PARTICLE_BUILTIN(F_part_system_draw_order)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetDrawOrder(s, Arg_GetBool(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_system_depth)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetDepth(s, Arg_GetFloat(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_system_colour)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetColour(s, Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_system_position)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetPosition(s, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_system_angle)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetAngle(s, Arg_GetFloat(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_system_automatic_update)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetAutomaticUpdate(s, Arg_GetBool(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_system_automatic_draw)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetAutomaticDraw(s, Arg_GetBool(args, 1));
}
QF_PARTICLE_BUILTIN(F_part_system_update)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_Update(s);
}
// Draws at once, under the transform that the script has set.
QF_PARTICLE_BUILTIN(F_part_system_drawit)
{
    const int32_t s = ArgSystem(args, 0);
    CParticleSystem* system = ParticleSystem_Find(s);
    if (!system)
        return;
    const Matrix44 saved = GR_GetMatrix(GR_MATRIX_WORLD);
    Matrix44 own, world;
    std::memcpy(own.m, system->matrix, sizeof own.m);
    // The system's own transform comes first in the product and the script's world matrix second,
    // so the system is placed in its own space and the result is then moved with whatever the
    // script is drawing.
    Matrix_MultiplySafe(&world, own, saved);
    GR_SetMatrix(GR_MATRIX_WORLD, world);
    ParticleSystem_Draw(system, 0xFFFFFF, 1.0f);
    // Without this the script's later drawing would be moved by the system's transform as well.
    GR_SetMatrix(GR_MATRIX_WORLD, saved);
}
QF_PARTICLE_BUILTIN(F_part_system_get_layer)
{
    const int32_t s = ArgSystem(args, 0);
    result.AssignReal(s >= 0 ? ParticleSystem_GetLayer(s) : -1);
}
QF_PARTICLE_BUILTIN(F_part_system_layer)
{
    const int32_t s = ArgSystem(args, 0);
    if (s < 0)
        return;
    if (const int32_t layer = ArgLayer(args, 1); layer >= 0)
        ParticleSystem_SetLayer(s, layer);
}
QF_PARTICLE_BUILTIN(F_part_system_global_space)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_SetGlobalSpace(s, Arg_GetBool(args, 1));
}

// ---- Particles and emitters ----

QF_PARTICLE_BUILTIN(F_part_particles_create)
{
    // The system is checked before the type and a failure returns at once, so one call reports the
    // first bad argument and creates nothing.
    const int32_t s = ArgSystem(args, 0);
    if (s < 0)
        return;
    const int32_t t = ArgType(args, 3);
    if (t < 0)
        return;
    ParticleSystem_CreateParticles(s, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), t, Arg_GetInt32(args, 4));
}
QF_PARTICLE_BUILTIN(F_part_particles_create_colour)
{
    const int32_t s = ArgSystem(args, 0);
    if (s < 0)
        return;
    // The colour comes before the count, as in the C++ call: argument 4 is the colour and 5 the
    // number.
    const int32_t t = ArgType(args, 3);
    if (t < 0)
        return;
    ParticleSystem_CreateParticlesColour(s, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), t, Arg_GetInt32(args, 4),
                                         Arg_GetInt32(args, 5));
}
QF_PARTICLE_BUILTIN(F_part_particles_burst)
{
    const int32_t s = ArgSystem(args, 0);
    if (s < 0)
        return;
    const int32_t asset = ArgAsset(args, 3);
    if (asset < 0)
        return;
    ParticleSystem_BurstAsset(s, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), asset);
}
QF_PARTICLE_BUILTIN(F_part_particles_clear)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleSystem_ClearParticles(s);
}
QF_PARTICLE_BUILTIN(F_part_particles_count)
{
    const int32_t s = ArgSystem(args, 0);
    // A missing system counts as holding no particles, so the script still gets a number.
    result.AssignReal(s >= 0 ? ParticleSystem_CountParticles(s) : 0);
}
QF_PARTICLE_BUILTIN(F_part_emitter_create)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        SetRef(result, kEmitterTag, ParticleEmitter_Create(s));
}
QF_PARTICLE_BUILTIN(F_part_emitter_destroy)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleEmitter_Destroy(s, Arg_GetRef(args, 1, kEmitterTag, 0, nullptr, true, false));
}
QF_PARTICLE_BUILTIN(F_part_emitter_destroy_all)
{
    if (const int32_t s = ArgSystem(args, 0); s >= 0)
        ParticleEmitter_DestroyAll(s);
}
QF_PARTICLE_BUILTIN(F_part_emitter_exists)
{
    const int32_t s = ArgSystem(args, 0);
    // The emitter is read with the lenient flags of the other exists built-ins. The system goes
    // through ArgSystem, so a dead system is still reported there while the answer is 0.
    const int32_t e = Arg_GetRef(args, 1, kEmitterTag, 0, nullptr, true, true);
    result.AssignReal(s >= 0 && ParticleEmitter_Exists(s, e) ? 1.0 : 0.0);
}

// The system and emitter arguments of the emitter built-ins; false when
// either failed.
bool ArgSystemEmitter(RValue* args, int32_t* s, int32_t* e)
{
    *s = ArgSystem(args, 0);
    // Stopping here matters, because ArgEmitter would otherwise measure the emitter against a
    // system that is not there and report a second error.
    if (*s < 0)
        return false;
    *e = ArgEmitter(args, 1, *s);
    return *e >= 0;
}

QF_PARTICLE_BUILTIN(F_part_emitter_enable)
{
    int32_t s, e;
    if (ArgSystemEmitter(args, &s, &e))
        ParticleEmitter_Enable(s, e, Arg_GetBool(args, 2));
}
QF_PARTICLE_BUILTIN(F_part_emitter_clear)
{
    int32_t s, e;
    if (ArgSystemEmitter(args, &s, &e))
        ParticleEmitter_Clear(s, e);
}
QF_PARTICLE_BUILTIN(F_part_emitter_region)
{
    int32_t s, e;
    if (ArgSystemEmitter(args, &s, &e))
        ParticleEmitter_SetRegion(s, e, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                  Arg_GetFloat(args, 5), Arg_GetInt32(args, 6), Arg_GetInt32(args, 7));
}
QF_PARTICLE_BUILTIN(F_part_emitter_burst)
{
    int32_t s, e;
    if (!ArgSystemEmitter(args, &s, &e))
        return;
    const int32_t t = ArgType(args, 2);
    // The number is cut towards zero, so 2.7 makes 2 particles and the fraction chance of the
    // emission code is not used. -4 stays a chance of one in four, while -0.5 becomes zero and
    // makes nothing.
    if (t >= 0)
        ParticleEmitter_Burst(s, e, t, std::trunc(Arg_GetFloat(args, 3)));
}
QF_PARTICLE_BUILTIN(F_part_emitter_stream)
{
    int32_t s, e;
    if (!ArgSystemEmitter(args, &s, &e))
        return;
    const int32_t t = ArgType(args, 2);
    // The cut is the same as for a burst, and the whole number is what the emitter stores.
    if (t >= 0)
        ParticleEmitter_SetStream(s, e, t, std::trunc(Arg_GetFloat(args, 3)));
}

// Shared by delay and interval, which differ only in the setter. The unit is checked before the
// setter runs, so a bad unit leaves the old timer untouched.
template <void (*Set)(int32_t, int32_t, float, float, int32_t)>
QF_PARTICLE_BUILTIN(EmitterTimer)
{
    int32_t s, e;
    if (!ArgSystemEmitter(args, &s, &e))
        return;
    const int32_t unit = Arg_GetInt32(args, 4);
    if (unit != TIMER_UNIT_SECONDS && unit != TIMER_UNIT_FRAMES) {
        // Arguments are counted from 1 in messages, so args[4] is reported as 5.
        Error_Report("%s invalid argument %d expecting a time source unit", Function_CurrentName(), 5);
        return;
    }
    Set(s, e, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), unit);
}
constexpr BuiltinRoutine F_part_emitter_delay = EmitterTimer<ParticleEmitter_SetDelay>;
constexpr BuiltinRoutine F_part_emitter_interval = EmitterTimer<ParticleEmitter_SetInterval>;

QF_PARTICLE_BUILTIN(F_part_emitter_relative)
{
    int32_t s, e;
    if (ArgSystemEmitter(args, &s, &e))
        ParticleEmitter_SetRelative(s, e, Arg_GetBool(args, 2));
}

}  // namespace

// ---- particle_add, particle_delete, particle_exists ----

namespace {

// The emitter template needs a copy of its own, as the text it is made from belongs to the
// script's struct. No text gives a null pointer, not an empty copy.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Reads the keys of one struct; every refusal is reported with the key's
// path and leaves ok false.
struct KeyReader {
    // The flag ok is sticky: once a key has failed, later reads do nothing, so one call reports
    // the first problem only. Callers can list their keys in a row and test ok once at the end. A
    // key that is missing leaves its target alone, so the defaults must be in place beforehand.
    ZRObjectBase* object;
    std::string path;  // "", "emitters[3]." or "emitters[3].parttype."
    bool ok = true;

    const RValue* Get(const char* key) const
    {
        // A slot that is there but unset is treated like a missing key, so the default stays in
        // force.
        const RValue* v = object->FindSlotByName(key);
        return v && (v->kind & KIND_MASK) != VALUE_UNSET ? v : nullptr;
    }
    bool Fail(const char* key, const char* what, const RValue* v)
    {
        Error_Report("%s %s%s invalid type (%s) needs to be %s", Function_CurrentName(), path.c_str(), key,
                     Value_KindName(v), what);
        ok = false;
        // The result is false in every case so that Number can report and give up in one
        // statement.
        return false;
    }
    bool Number(const char* key, double* out)
    {
        const RValue* v = Get(key);
        if (!ok || !v)
            return false;
        // Only reals pass: a bool or a string is refused here, not converted.
        if ((v->kind & KIND_MASK) != VALUE_REAL)
            return Fail(key, "a number", v);
        *out = v->real;
        return true;
    }
    void Float(const char* key, float* out)
    {
        double d;
        // The target is written only after a good read, so a missing or refused key does not
        // overwrite the default.
        if (Number(key, &d))
            *out = static_cast<float>(d);
    }
    void Int(const char* key, int32_t* out)
    {
        double d;
        // Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2.
        if (Number(key, &d))
            *out = static_cast<int32_t>(std::trunc(d));
    }
    void Flag(const char* key, bool* out)
    {
        const RValue* v = Get(key);
        if (!ok || !v)
            return;
        // Numbers are taken as well as bools, and both kinds are read through the same real field:
        // 0 is false, anything else true.
        const uint32_t k = v->kind & KIND_MASK;
        if (k != VALUE_BOOL && k != VALUE_REAL) {
            Fail(key, "a bool", v);
            return;
        }
        *out = v->real != 0.0;
    }
    // An integer key that must lie in [lo, hi].
    void Choice(const char* key, int32_t lo, int32_t hi, const char* constant, int32_t* out)
    {
        // Starting from the present value lets a missing key go through the same range test as a
        // given one. The default itself must therefore lie within the range.
        int32_t value = *out;
        Int(key, &value);
        // A key of the wrong type has been reported by now, so the range message is not added to
        // it.
        if (!ok)
            return;
        if (value < lo || value > hi) {
            Error_Report("%s %s%s invalid value (%d) needs to be a valid %s constant", Function_CurrentName(),
                         path.c_str(), key, value, constant);
            ok = false;
            return;
        }
        *out = value;
    }
    // A reference key of the tag (a plain number is taken as the index).
    void Ref(const char* key, uint32_t tag, const char* what, int32_t* out)
    {
        const RValue* v = Get(key);
        if (!ok || !v)
            return;
        const uint32_t k = v->kind & KIND_MASK;
        // Both halves are checked apart: the tag must match exactly, and a reference to another
        // kind of thing falls through to Fail. Whether the index names something alive is not
        // tested here.
        if (k == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(v->v64) >> 32) == tag)
            *out = static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
        else if (k == VALUE_REAL)
            *out = static_cast<int32_t>(std::trunc(v->real));
        else
            Fail(key, what, v);
    }
};

// The type must come with its defaults filled in, since keys that are absent keep them. The fields
// read before a failure stay changed, so the caller has to discard the type when this gives false.
bool ReadType(KeyReader& r, ParticleType* t)
{
    r.Ref("sprite", kSpriteTag, "a sprite ref", &t->sprite);
    r.Int("frame", &t->frame);
    r.Flag("animate", &t->animate);
    r.Flag("stretch", &t->stretch);
    r.Flag("random", &t->randomFrame);
    r.Choice("shape", 0, 13, "particle shape", &t->shape);
    r.Float("size_xmin", &t->xSizeMin);
    r.Float("size_xmax", &t->xSizeMax);
    r.Float("size_ymin", &t->ySizeMin);
    r.Float("size_ymax", &t->ySizeMax);
    r.Float("size_xincr", &t->xSizeIncrement);
    r.Float("size_yincr", &t->ySizeIncrement);
    r.Float("size_xwiggle", &t->xSizeWiggle);
    r.Float("size_ywiggle", &t->ySizeWiggle);
    r.Float("xscale", &t->xScale);
    r.Float("yscale", &t->yScale);
    r.Int("life_min", &t->lifeMin);
    r.Int("life_max", &t->lifeMax);
    r.Ref("death_type", kTypeTag, "a particle type ref", &t->deathType);
    r.Int("death_number", &t->deathNumber);
    r.Ref("step_type", kTypeTag, "a particle type ref", &t->stepType);
    r.Int("step_number", &t->stepNumber);
    r.Float("speed_min", &t->speedMin);
    r.Float("speed_max", &t->speedMax);
    r.Float("speed_incr", &t->speedIncrement);
    r.Float("speed_wiggle", &t->speedWiggle);
    r.Float("dir_min", &t->directionMin);
    r.Float("dir_max", &t->directionMax);
    r.Float("dir_incr", &t->directionIncrement);
    r.Float("dir_wiggle", &t->directionWiggle);
    r.Float("grav_amount", &t->gravityAmount);
    r.Float("grav_dir", &t->gravityDirection);
    r.Float("ang_min", &t->orientationMin);
    r.Float("ang_max", &t->orientationMax);
    r.Float("ang_incr", &t->orientationIncrement);
    r.Float("ang_wiggle", &t->orientationWiggle);
    r.Flag("ang_relative", &t->orientationRelative);
    // The mode is fixed to the one that goes with three colours, and only three colour keys are
    // read. A color_mode key in the struct has no influence.
    t->colourMode = 2;
    r.Int("color1", &t->colourParams[0]);
    r.Int("color2", &t->colourParams[1]);
    r.Int("color3", &t->colourParams[2]);
    r.Float("alpha1", &t->alpha1);
    r.Float("alpha2", &t->alpha2);
    r.Float("alpha3", &t->alpha3);
    r.Flag("additive", &t->additive);
    return r.ok;
}

// What particle_add has made so far, freed when it fails.
struct AssetBuild {
    // Keeps track of ownership while the struct is being read. Only types made from inline structs
    // are listed, never types the script passed by reference, so a failure does not destroy
    // something that the script still uses.
    ParticleSystemAsset* asset;
    std::vector<int32_t> emitters;  // emitter-asset indices, owned
    std::vector<int32_t> types;     // owned types

    void Abandon()
    {
        // The emitters go before the types, as they refer to them by index.
        for (int32_t e : emitters)
            ParticleEmitterAsset_Free(e);
        for (int32_t t : types)
            ParticleType_Destroy(t);
        std::free(asset->name);
        std::free(asset);
    }
};

bool ReadEmitter(const RValue* item, int32_t i, AssetBuild& build)
{
    const std::string path = "emitters[" + std::to_string(i) + "].";
    if ((item->kind & KIND_MASK) != VALUE_OBJECT || !item->obj) {
        Error_Report("%s emitters[%d] invalid type (%s) needs to be a struct", Function_CurrentName(), i,
                     Value_KindName(item));
        return false;
    }
    // Zeroed memory comes first and the defaults on top, so a field without a default is still 0
    // or null. Until the template is registered at the end this function owns it, and each failing
    // path must free it.
    auto* e = static_cast<ParticleEmitter*>(std::calloc(1, sizeof(ParticleEmitter)));
    ParticleEmitter_InitDefaults(e);
    // The path is put in front of key names in messages, so a bad key in the fourth emitter is
    // reported as emitters[3].number.
    KeyReader r{item->obj, path};
    if (const RValue* name = r.Get("name")) {
        if ((name->kind & KIND_MASK) != VALUE_STRING) {
            Error_Report("%s emitters[%d].name invalid type (%s) needs to be a string", Function_CurrentName(), i,
                         Value_KindName(name));
            ParticleEmitter_FreeTemplate(e);
            return false;
        }
        e->name = CopyText(Value_StringText(name));
    }
    r.Choice("mode", -1, 1, "particle emitter mode", &e->mode);
    r.Float("number", &e->number);
    r.Flag("relative", &e->relative);
    r.Number("delay_min", &e->delayMin);
    r.Number("delay_max", &e->delayMax);
    r.Choice("delay_unit", 0, 1, "time source unit", &e->delayUnit);
    r.Number("interval_min", &e->intervalMin);
    r.Number("interval_max", &e->intervalMax);
    r.Choice("interval_unit", 0, 1, "time source unit", &e->intervalUnit);
    r.Float("xmin", &e->xMin);
    r.Float("xmax", &e->xMax);
    r.Float("ymin", &e->yMin);
    r.Float("ymax", &e->yMax);
    r.Choice("distribution", 0, 2, "particle emitter distribution", &e->distribution);
    r.Choice("shape", 0, 3, "particle emitter shape", &e->shape);
    r.Flag("enabled", &e->enabled);
    // After an earlier failure the part type is not even looked at, so no type is created in vain.
    if (const RValue* pt = r.ok ? r.Get("parttype") : nullptr) {
        const uint32_t k = pt->kind & KIND_MASK;
        if (k == VALUE_REF) {
            // A reference shares an existing type. It is not added to the build's types, so the
            // asset will not own it.
            if (static_cast<uint32_t>(static_cast<uint64_t>(pt->v64) >> 32) == kTypeTag)
                e->type = static_cast<int32_t>(pt->v64 & 0xFFFFFFFF);
            else
                r.Fail("parttype", "a particle type ref", pt);
        } else if (k == VALUE_OBJECT && pt->obj) {
            const int32_t type = ParticleType_Create();
            // The type is listed before its struct is read. If a key in it then fails, Abandon
            // finds the type and destroys it.
            build.types.push_back(type);
            KeyReader tr{pt->obj, path + "parttype."};
            // The nested reader has a flag of its own, so its failure must be carried over to stop
            // the emitter too.
            if (!ReadType(tr, ParticleType_Get(type)))
                r.ok = false;
            e->type = type;
        } else {
            r.Fail("parttype", "a particle type ref or a struct", pt);
        }
    }
    if (!r.ok) {
        ParticleEmitter_FreeTemplate(e);
        return false;
    }
    // From here the template is known by its index, and on a later failure Abandon frees it
    // through the list. Adding it to the list before this point would have it freed twice.
    build.emitters.push_back(ParticleEmitterAsset_Add(e));
    return true;
}

// Works in two stages: the whole struct is read into a private build, and only if all of it was
// good is the asset put into the table. A script therefore sees either a complete asset or none.
QF_PARTICLE_BUILTIN(F_particle_add)
{
    if (argc != 1) {
        Error_Report("%s: Illegal argument count expected 1 got %d", Function_CurrentName(), argc);
        return;
    }
    if ((args[0].kind & KIND_MASK) != VALUE_OBJECT || !args[0].obj) {
        Error_Report("%s argument 0 invalid type (%s) needs to be a struct", Function_CurrentName(),
                     Value_KindName(&args[0]));
        return;
    }
    AssetBuild build{static_cast<ParticleSystemAsset*>(std::calloc(1, sizeof(ParticleSystemAsset))), {}, {}};
    // The slot is reserved empty so that the asset can carry its index while it is being built. A
    // failed call uses up that index, and later assets get higher ones.
    const int32_t index = ParticleSystemAsset_Append(nullptr);
    build.asset->index = index;
    KeyReader r{args[0].obj, ""};
    r.Int("xorigin", &build.asset->xOrigin);
    r.Int("yorigin", &build.asset->yOrigin);
    bool oldToNew = true;
    r.Flag("oldtonew", &oldToNew);
    // The stored order is the reverse of the flag: 0 stands for old to new and 1 for new to old.
    // AssetInfo turns it back with the same rule.
    build.asset->drawOrder = oldToNew ? 0 : 1;
    r.Flag("global_space", &build.asset->globalSpace);
    if (const RValue* list = r.ok ? r.Get("emitters") : nullptr) {
        if ((list->kind & KIND_MASK) != VALUE_ARRAY || !list->arr) {
            Error_Report("%s emitters invalid type (%s) needs to be an array", Function_CurrentName(),
                         Value_KindName(list));
            r.ok = false;
        } else {
            // The flag is part of the loop condition, so the first bad emitter ends the reading;
            // the good ones before it are in the build and are freed by Abandon.
            for (int32_t i = 0; r.ok && i < list->arr->Length(); ++i)
                r.ok = ReadEmitter(list->arr->ItemAt(i), i, build);
        }
    }
    if (!r.ok) {
        build.Abandon();  // the slot stays empty
        return;
    }
    ParticleSystemAsset* a = build.asset;
    // Moves a list from the build into the plain array and count that the asset uses. An empty
    // list leaves the pointer null and the count 0, as set by calloc.
    const auto copy = [](const std::vector<int32_t>& v, int32_t** out, int32_t* n) {
        *n = static_cast<int32_t>(v.size());
        if (v.empty())
            return;
        *out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * v.size()));
        std::memcpy(*out, v.data(), sizeof(int32_t) * v.size());
    };
    copy(build.emitters, &a->emitters, &a->emitterCount);
    // The same indices are stored twice, once as the emitters to play and once as the emitters to
    // free. Each gets its own array so that the two can be released separately.
    copy(build.emitters, &a->ownedEmitters, &a->ownedEmitterCount);
    copy(build.types, &a->ownedTypes, &a->ownedTypeCount);
    // The asset passes to the table here, after all its lists are complete. Abandon must not be
    // called from this point on, as the asset is no longer the build's to free.
    ParticleSystemAsset_Set(index, a);
    SetRef(result, kAssetTag, index);
}

QF_PARTICLE_BUILTIN(F_particle_delete)
{
    ParticleSystemAsset_Delete(Arg_GetRefChecked(args, 0, kAssetTag, AssetExists, false, false));
}

QF_PARTICLE_BUILTIN(F_particle_exists)
{
    // Passing no check function and the lenient flags lets a dead index come through, so that it
    // gives false as the answer.
    result.AssignBool(AssetExists(Arg_GetRefChecked(args, 0, kAssetTag, nullptr, true, true)));
}

// ---- Info structs ----

// Members by name, their slots found (or added) on each write.
int32_t SlotOf(const char* key) { return Variable_Instance_FindOrAdd(key); }
using Info = CodeInfoWriter<const char*, SlotOf>;

// The key names match those in ReadType, so a script can change the struct and use it as a
// parttype for particle_add. A field added to one should be added to the other. If the type is
// gone, value is left as the caller set it up.
void TypeInfo(RValue& value, int32_t index, CInstance* self, CInstance* other)
{
    const ParticleType* t = ParticleType_Get(index);
    ZRObjectBase* object = t ? Code_NewInfoStruct(value, self, other) : nullptr;
    if (!object)
        return;
    const Info s{object};
    s.Ref("ind", kTypeTag, index);
    s.Ref("sprite", kSpriteTag, t->sprite);
    s.Real("frame", t->frame);
    s.Bool("animate", t->animate);
    s.Bool("stretch", t->stretch);
    s.Bool("random", t->randomFrame);
    s.Real("shape", t->shape);
    s.Real("size_xmin", t->xSizeMin);
    s.Real("size_xmax", t->xSizeMax);
    s.Real("size_ymin", t->ySizeMin);
    s.Real("size_ymax", t->ySizeMax);
    s.Real("size_xincr", t->xSizeIncrement);
    s.Real("size_yincr", t->ySizeIncrement);
    s.Real("size_xwiggle", t->xSizeWiggle);
    s.Real("size_ywiggle", t->ySizeWiggle);
    s.Real("xscale", t->xScale);
    s.Real("yscale", t->yScale);
    s.Real("life_min", t->lifeMin);
    s.Real("life_max", t->lifeMax);
    s.Ref("death_type", kTypeTag, t->deathType);
    s.Real("death_number", t->deathNumber);
    s.Ref("step_type", kTypeTag, t->stepType);
    s.Real("step_number", t->stepNumber);
    s.Real("speed_min", t->speedMin);
    s.Real("speed_max", t->speedMax);
    s.Real("speed_incr", t->speedIncrement);
    s.Real("speed_wiggle", t->speedWiggle);
    s.Real("dir_min", t->directionMin);
    s.Real("dir_max", t->directionMax);
    s.Real("dir_incr", t->directionIncrement);
    s.Real("dir_wiggle", t->directionWiggle);
    s.Real("grav_amount", t->gravityAmount);
    s.Real("grav_dir", t->gravityDirection);
    s.Real("ang_min", t->orientationMin);
    s.Real("ang_max", t->orientationMax);
    s.Real("ang_incr", t->orientationIncrement);
    s.Real("ang_wiggle", t->orientationWiggle);
    s.Bool("ang_relative", t->orientationRelative);
    s.Real("color_mode", t->colourMode);
    static constexpr const char* kColours[] = {"color1", "color2", "color3", "color4", "color5", "color6"};
    // All six parameters are written whatever the mode. What they mean depends on color_mode, as
    // the modes take from one to six values.
    for (int32_t c = 0; c < 6; ++c)
        s.Real(kColours[c], t->colourParams[c]);
    s.Real("alpha1", t->alpha1);
    s.Real("alpha2", t->alpha2);
    s.Real("alpha3", t->alpha3);
    s.Bool("additive", t->additive);
}

// The struct's ind is the place in the list it is written to, not the index of an emitter asset.
// The flag ofSystem changes how an idle emitter is shown.
void EmitterInfo(RValue& value, int32_t position, const ParticleEmitter& e, bool ofSystem, CInstance* self,
                 CInstance* other)
{
    ZRObjectBase* object = Code_NewInfoStruct(value, self, other);
    if (!object)
        return;
    const Info s{object};
    s.Ref("ind", kEmitterTag, position);
    s.String("name", e.name);
    s.Real("mode", e.mode);
    s.Real("number", e.number);
    s.Bool("relative", e.relative);
    s.Real("delay_min", e.delayMin);
    s.Real("delay_max", e.delayMax);
    s.Real("delay_unit", e.delayUnit);
    s.Real("interval_min", e.intervalMin);
    s.Real("interval_max", e.intervalMax);
    s.Real("interval_unit", e.intervalUnit);
    s.Real("xmin", e.xMin);
    s.Real("xmax", e.xMax);
    s.Real("ymin", e.yMin);
    s.Real("ymax", e.yMax);
    s.Real("distribution", e.distribution);
    s.Real("shape", e.shape);
    s.Bool("enabled", e.enabled);
    // An emitter of a live system with number 0 streams nothing, so its type is shown as
    // undefined. An asset's emitter keeps its type there even with number 0. A type that no longer
    // exists is undefined in both cases.
    if (!ParticleType_Exists(e.type) || (ofSystem && e.number == 0.0f)) {
        s.Undefined("parttype");
        return;
    }
    RValue type;
    TypeInfo(type, e.type, self, other);
    s.Take("parttype", type);
}

// Stores the value in the array and then releases the caller's hold on it. The value ends up
// unset, so it can go out of scope or be filled again without a second release.
void Append(RValue& array, int32_t index, RValue& value)
{
    Value_SetElement(&array, &value, nullptr, index);
    value.FreeValue();
    value.MakeUnset();
}

void SystemInfo(RValue& result, const CParticleSystem& sys, CInstance* self, CInstance* other)
{
    ZRObjectBase* object = Code_NewInfoStruct(result, self, other);
    if (!object)
        return;
    const Info s{object};
    // The system keeps only the index of its asset, so the name is looked up at the time of
    // asking. A system without a live asset gets an empty name.
    const ParticleSystemAsset* asset = ParticleSystemAsset_Get(sys.asset);
    s.String("name", asset ? asset->name : "");
    s.Real("xorigin", sys.xOrigin);
    s.Real("yorigin", sys.yOrigin);
    s.Real("xdraw", sys.x);
    s.Real("ydraw", sys.y);
    s.Bool("oldtonew", sys.oldToNew);
    s.Bool("global_space", sys.globalSpace);
    s.Real("angle", sys.angle);
    s.Real("color", sys.colour);
    RValue list;
    Value_MakeArray(&list);
    // Every slot is listed, disabled ones too, so that the position in the array is also the
    // emitter index that the other built-ins expect.
    for (int32_t i = 0; i < sys.emitterSlots; ++i) {
        RValue item;
        EmitterInfo(item, i, sys.emitters[i], true, self, other);
        Append(list, i, item);
    }
    s.Take("emitters", list);
}

void AssetInfo(RValue& result, const ParticleSystemAsset& a, CInstance* self, CInstance* other)
{
    ZRObjectBase* object = Code_NewInfoStruct(result, self, other);
    if (!object)
        return;
    const Info s{object};
    s.String("name", a.name);
    s.Real("xorigin", a.xOrigin);
    s.Real("yorigin", a.yOrigin);
    // An asset has no place in a room. The zeros are there so that scripts can read the same
    // position keys from an asset's struct as from a system's.
    s.Real("xdraw", 0);
    s.Real("ydraw", 0);
    s.Bool("oldtonew", a.drawOrder == 0);
    s.Bool("global_space", a.globalSpace);
    RValue list;
    Value_MakeArray(&list);
    int32_t n = 0;
    // The list runs backwards, in the order in which BurstAsset plays it. Missing emitters are
    // skipped and n counts only those written, so the array has no gaps: with 7, a missing one and
    // 9 stored, 9 is at 0 and 7 at 1.
    for (int32_t k = a.emitterCount - 1; k >= 0; --k) {
        const ParticleEmitter* e = ParticleEmitterAsset_Get(a.emitters[k]);
        if (!e)
            continue;
        RValue item;
        EmitterInfo(item, n, *e, false, self, other);
        Append(list, n++, item);
    }
    s.Take("emitters", list);
}

QF_PARTICLE_BUILTIN(F_part_system_get_info)
{
    const int32_t id = ArgSystem(args, 0);
    if (const CParticleSystem* s = ParticleSystem_Find(id))
        SystemInfo(result, *s, self, other);
}

QF_PARTICLE_BUILTIN(F_particle_get_info)
{
    const RValue& v = args[0];
    // The tag decides whether a live system or an asset is described. It is tested before
    // ArgAsset, which would report a system reference as a wrong argument. A system that no longer
    // exists leaves the result untouched.
    if ((v.kind & KIND_MASK) == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) == kSystemTag) {
        if (const CParticleSystem* s = ParticleSystem_Find(static_cast<int32_t>(v.v64 & 0xFFFFFFFF)))
            SystemInfo(result, *s, self, other);
        return;
    }
    if (const ParticleSystemAsset* a = ParticleSystemAsset_Get(ArgAsset(args, 0)))
        AssetInfo(result, *a, self, other);
}

// ---- Effects ----

void CreateShared(RValue* args, bool above)
{
    int32_t id = above ? Effect_AboveSystem() : Effect_BelowSystem();
    // A shared system destroyed by a script is made again by the ensure
    // step; the id is read after it so the particles reach the new system.
    Effect_EnsureSystems();
    id = above ? Effect_AboveSystem() : Effect_BelowSystem();
    Effect_Create(id, Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetInt32(args, 3),
                  Arg_GetInt32(args, 4));
}

QF_PARTICLE_BUILTIN(F_effect_create_below) { CreateShared(args, false); }
QF_PARTICLE_BUILTIN(F_effect_create_above) { CreateShared(args, true); }

// The layer or depth takes argument 0, so the effect's own arguments start at 1, one place later
// than for the shared systems.
void CreateOnLayer(RValue* args, int32_t layer)
{
    const int32_t system = Effect_LayerSystem(layer);
    if (system < 0)
        return;
    Effect_Create(system, Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetInt32(args, 4),
                  Arg_GetInt32(args, 5));
}

QF_PARTICLE_BUILTIN(F_effect_create_layer)
{
    // ArgLayer has already named the bad argument; this adds a second message before giving up.
    const int32_t layer = ArgLayer(args, 0);
    if (layer < 0) {
        Error_Report("Specified layer does not exist");
        return;
    }
    CreateOnLayer(args, layer);
}

QF_PARTICLE_BUILTIN(F_effect_create_depth)
{
    const float depth = Arg_GetFloat(args, 0);
    // The depth is cut to a whole number first, so depths such as 100.2 and 100.7 end up on the
    // same layer. The layer is made when there is none, and with it, in the next step, its effect
    // system.
    const int32_t layer = Effect_DepthLayer(Layer_TruncateToInt(depth));
    if (layer >= 0)
        CreateOnLayer(args, layer);
}

QF_PARTICLE_BUILTIN(F_effect_clear) { Effect_Clear(); }

#undef QF_PARTICLE_BUILTIN

// The entries name the routines above, most of which exist only in this unnamed namespace, so the
// list has to be included at this place, after the last of them.
constexpr BuiltinTableEntry kParticleBuiltins[] = {
#include "Files/Particle/Particle_Functions.inc"
};
// Catches an entry lost from or added to the list by accident; a deliberate change must adjust the
// number too.
static_assert(std::size(kParticleBuiltins) == 80, "the particle family registers 80 names");

}  // namespace

// The only function here that is visible from outside. Until it has run, none of these names is in
// the function table.
void Particle_RegisterFunctions() { Code_FunctionAddTable(kParticleBuiltins, std::size(kParticleBuiltins)); }
