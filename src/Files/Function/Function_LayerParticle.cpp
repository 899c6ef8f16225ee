// Particle-system element built-ins: lookup by name, the system the
// element holds and its asset, and one setter and one getter per transform
// and colour field. A missing element, one of another kind or a dead system
// leaves the default result; only a wrong count is reported.
#include "Files/Function/Function_LayerFamilies.h"

#include "Files/Function/Function_LayerInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <strings.h>

namespace {

// The two tags keep different ids apart: the first goes with the id of the system an element
// holds, the second with the id of the asset that system was made from. Each getter below must use
// the tag that fits its id.
constexpr uint32_t kSystemInstanceTag = 0x4000004;  // particle_system_instance
constexpr uint32_t kSystemResourceTag = 0x100000B;  // particle_system_resource

// On a mismatch the caller returns before it touches the arguments, leaving the -1 it has already
// stored.
bool Count(int argc, int n, const char* name)
{
    if (argc == n)
        return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// Compares the whole kind word, so an element marked for removal is not found even though it is
// still in its layer. The cast depends on this test. Null covers a missing room, a missing element
// and another kind alike.
CLayerParticleElement* ParticleElement(RValue* args)
{
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0);
    return e && e->kindWord == uint32_t(LAYER_ELEMENT_PARTICLE_SYSTEM) ? static_cast<CLayerParticleElement*>(e)
                                                                       : nullptr;
}

}  // namespace

void F_layer_particle_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_particle_get_id"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // The name is read only once a layer was found, so one null test covers both a missing layer
    // and a missing name.
    const char* name = layer ? Arg_GetString(args, 1) : nullptr;
    if (!name)
        return;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->name && strcasecmp(e->name, name) == 0) {
            // The first element with the name decides. If it is of another kind the answer stays
            // -1, even if a particle element of the same name follows.
            if (e->kindWord == uint32_t(LAYER_ELEMENT_PARTICLE_SYSTEM))
                result.AssignReal(e->id);
            return;
        }
}

void F_layer_particle_get_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_particle_get_instance"))
        return;
    const CLayerParticleElement* e = ParticleElement(args);
    // A missing element answers a reference holding -1, not the plain number. The id is handed out
    // without a check that its system still lives.
    result = RValue::Ref(kSystemInstanceTag, e ? e->systemId : -1);
}

void F_layer_particle_get_system(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_particle_get_system"))
        return;
    const CLayerParticleElement* e = ParticleElement(args);
    // An element can hold no system (-1), in which case the lookup is skipped, or the id of one
    // that is gone, in which case the lookup gives null. Both end as a resource reference holding
    // -1.
    const CParticleSystem* system = e && e->systemId != -1 ? ParticleSystem_Find(e->systemId) : nullptr;
    result = RValue::Ref(kSystemResourceTag, system ? system->asset : -1);
}

// FIELD(setter, getter, field, read, default): the setter stores
// read(args, 1); the getter answers the field, or the default.
#define QF_PARTICLE_FIELD(setter, getter, field, read, fallback)                    \
    void F_##setter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    {                                                                               \
        result.AssignReal(-1.0);                                                    \
        if (!Count(argc, 2, #setter))                                               \
            return;                                                                 \
        if (CLayerParticleElement* e = ParticleElement(args))                              \
            e->field = read(args, 1);                                               \
    }                                                                               \
    void F_##getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    {                                                                               \
        result.AssignReal(-1.0);                                                    \
        if (!Count(argc, 1, #getter))                                               \
            return;                                                                 \
        const CLayerParticleElement* e = ParticleElement(args);                            \
        result.AssignReal(e ? double(e->field) : double(fallback));                 \
    }

namespace {
// Takes the same arguments as Arg_GetFloat so that the field macro can use either as its reader.
// It has to be declared before the blend line below, where the macro expands to a call of it.
uint32_t ArgColour(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }
}  // namespace

// The last column answers for a missing element: 1 for the two scales and 0 for the rest. A wrong
// count gives -1 instead, so layer_particle_get_xscale answers 1 for an unknown id but -1 without
// arguments. The setters answer -1 even when the value was stored.
QF_PARTICLE_FIELD(layer_particle_x, layer_particle_get_x, x, Arg_GetFloat, 0)
QF_PARTICLE_FIELD(layer_particle_y, layer_particle_get_y, y, Arg_GetFloat, 0)
QF_PARTICLE_FIELD(layer_particle_xscale, layer_particle_get_xscale, xscale, Arg_GetFloat, 1)
QF_PARTICLE_FIELD(layer_particle_yscale, layer_particle_get_yscale, yscale, Arg_GetFloat, 1)
QF_PARTICLE_FIELD(layer_particle_angle, layer_particle_get_angle, angle, Arg_GetFloat, 0)
QF_PARTICLE_FIELD(layer_particle_blend, layer_particle_get_blend, blend, ArgColour, 0)
QF_PARTICLE_FIELD(layer_particle_alpha, layer_particle_get_alpha, alpha, Arg_GetFloat, 0)

#undef QF_PARTICLE_FIELD
