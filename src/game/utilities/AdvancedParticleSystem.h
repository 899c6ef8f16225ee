// AdvancedParticleSystem: a particle system written as a script library.
// A system struct holds live particles and emitters, advances them at its
// own update rate (optionally by measured frame time) and draws them as
// sprites; types hold the settings particles are made from; emitters are
// regions that bursts fill. The game itself makes none of them.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

namespace qfl {

// Constructors (call through new).
RValue& advanced_part_system(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& advanced_part_type(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& particle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& advanced_part_emitter(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// Plain functions.
RValue& advanced_part_emitter_region(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& advanced_part_emitter_burst(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& advanced_part_particles_create(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& advanced_part_particles_burst(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// The file's global script: the eight functions under their global names.
RValue& AdvancedParticleSystem_GlobalScript(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// The global script's bindings in its order (tests pin the table).
struct ParticleGlobalBinding {
    const char* name;
    bool constructor;  // stored unbound; the others are bound to the script's self
};
int32_t AdvancedParticleSystem_BindingCount();
const ParticleGlobalBinding& AdvancedParticleSystem_Binding(int32_t index);

// The system's static methods, the type's setters and the particle's wiggle.
namespace aps {
#define QFL_SYSTEM_METHOD(name, position) \
    RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#define QFL_TYPE_SETTER(name, position, flag, ...) \
    RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#define QFL_GLOBAL(name, constructor)
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL
RValue& wiggle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
}  // namespace aps

}  // namespace qfl
