// The fx_ built-ins over effect objects and the layer built-ins that put
// effects on room layers. Every one checks its argument count first, then
// that its effect argument holds an effect; a report ends the call with
// the default result.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/ShaderEffects/Shader_Effects.h"

#include <vector>

namespace {

// Script calls come in here and are turned into calls on effect objects and room layers. Each
// built-in writes its default answer into the result before anything can fail, so an early return
// always leaves a defined value, and only a successful read or creation replaces it. The setters
// keep their -1 even when they succeed. The layer built-ins look up their layer in the current
// target room and keep two things in step: the effect value held by the layer and the room's own
// list of layers with effects.
constexpr uint32_t kLayerTag = 0x8000006;

// The match is exact, so surplus arguments are refused as well as missing ones. A caller must
// return on false, because the entries of args it would read next may not be there.
bool CountIs(int argc, int wanted, const char* builtin)
{
    if (argc == wanted)
        return true;
    Error_Report("%s() - wrong number of arguments", builtin);
    return false;
}

// The effect of argument 0, or null after the built-in's report.
EffectInstance* EffectArg(RValue* args, const char* text)
{
    EffectInstance* effect = EffectInstance_FromValue(args[0]);
    // The text is passed through "%s" so that a percent sign in it is printed and not read as a
    // format.
    if (!effect)
        Error_Report("%s", text);
    return effect;
}

// A layer of the target room by name (any case) or by handle or id.
CLayer* LayerArg(RValue* args, int i)
{
    // Without a target room both branches give null, so a layer from here also proves that the
    // room exists.
    CRoom* room = Layer_GetTargetRoom();
    if (args[i].Kind() == VALUE_STRING)
        return room ? room->GetLayerByName(Value_StringText(&args[i])) : nullptr;
    // Layer ids are not positions in a table, so there is no count to check against: 0 is passed,
    // the range check is skipped, and GetLayerById decides whether the id exists.
    const int32_t id = Arg_GetRef(args, i, kLayerTag, 0, nullptr, true, false);
    return room ? room->GetLayerById(id) : nullptr;
}

}  // namespace

void F_fx_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "fx_create"))
        return;
    if (EffectInstance* effect = EffectsManager::CreateEffect(Arg_GetString(args, 0)))
        result.AssignObject(effect);
}

void F_fx_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "fx_get_name"))
        return;
    if (EffectInstance* effect = EffectArg(args, "fx_get_name() - parameter should be an FX object");
        effect && effect->definition) {
        // The result already holds -1, so it is freed before the string is made in its place. An
        // effect without a definition keeps the -1.
        result.FreeValue();
        Value_MakeString(&result, effect->definition->name.c_str());
    }
}

void F_fx_get_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 2, "fx_get_parameter"))
        return;
    EffectInstance* effect = EffectArg(args, "fx_get_parameter() - first parameter should be an FX object");
    if (!effect)
        return;
    if (const RValue* value = effect->GetParameter(Arg_GetString(args, 1)))
        result = *value;
}

void F_fx_get_parameter_names(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "fx_get_parameter_names"))
        return;
    if (EffectInstance* effect = EffectArg(args, "fx_get_parameter_names() - parameter should be an FX object"))
        EffectsManager::GetParameterNames(effect, &result);
}

void F_fx_get_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "fx_get_parameters"))
        return;
    EffectInstance* effect = EffectArg(args, "fx_get_parameters() - parameter should be an FX object");
    if (!effect)
        return;
    // The values are gathered in a local and copied only on success, so a failed read leaves -1
    // and not a half-filled result.
    RValue values;
    if (effect->GetParameters(&values))
        result = values;
}

void F_fx_get_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The default is 0 here, not -1, so an invalid argument reads as "not single layer".
    result.AssignReal(0.0);
    if (!CountIs(argc, 1, "fx_get_single_layer"))
        return;
    EffectInstance* effect = EffectArg(args, "fx_get_single_layer() - parameter should be an FX object");
    if (!effect)
        return;
    // Arg_GetBool expects an argument list, so the member is passed as a list of one and read at
    // index 0. An absent member counts as false.
    if (RValue* member = effect->GetSingleLayer(); member && Arg_GetBool(member, 0))
        result.AssignReal(1.0);
}

void F_fx_set_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc < 3) {
        Error_Report("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* effect = EffectArg(args, "fx_set_parameter() - first parameter should be an FX object");
    if (!effect)
        return;
    const char* name = Arg_GetString(args, 1);
    // A single value is handed over as it is, so an array given by the script arrives whole and is
    // not wrapped in another array.
    if (argc == 3) {
        effect->SetParameter(name, args[2]);
        return;
    }
    // Several values are packed into one array, counted from 0. With argc 4, args[2] goes to
    // element 0 and args[3] to element 1.
    RValue values;
    Value_MakeArray(&values);
    for (int i = 2; i < argc; ++i)
        ValueArray_Put(&values, &args[i], nullptr, i - 2);
    effect->SetParameter(name, values);
}

void F_fx_set_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 2, "fx_set_parameters"))
        return;
    EffectInstance* effect = EffectArg(args, "fx_set_parameters() - first parameter should be an FX object");
    if (!effect)
        return;
    // The kind is tested before obj is read, since obj has meaning only for an object value; a
    // null object gets the same report.
    if (args[1].Kind() != VALUE_OBJECT || !args[1].obj) {
        Error_Report("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    effect->SetParameters(args[1].obj);
}

void F_fx_set_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 2, "fx_set_single_layer"))
        return;
    EffectInstance* effect = EffectArg(args, "fx_set_single_layer() - first parameter should be an FX object");
    if (!effect)
        return;
    // The raw-data setter takes a pointer and a count, so the flag is narrowed to one byte of 0 or
    // 1 and passed with a count of 1.
    const uint8_t on = Arg_GetBool(args, 1) ? 1 : 0;
    effect->SetParameterFromData(kEffectSingleLayerMember, EFFECT_PARAM_BOOL, 1, &on);
}

void F_layer_set_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 2, "layer_set_fx"))
        return;
    // The effect is checked before the layer is looked up, so a bad second argument leaves the
    // layer's present effect alone.
    if (!EffectInstance_FromValue(args[1])) {
        Error_Report("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    if (CLayer* layer = LayerArg(args, 0)) {
        Layer_SetFX(layer, args[1]);
        // The room needs no null test, because LayerArg finds a layer only when there is a target
        // room.
        Layer_GetTargetRoom()->AddFxLayer(layer->id);
    }
}

void F_layer_get_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "layer_get_fx"))
        return;
    // The layer's value may hold no effect, as after layer_clear_fx, and then the answer stays -1.
    if (const CLayer* layer = LayerArg(args, 0); layer && EffectInstance_FromValue(layer->effect))
        result = layer->effect;
}

void F_layer_clear_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 1, "layer_clear_fx"))
        return;
    if (CLayer* layer = LayerArg(args, 0)) {
        // Undefined takes the effect's place, and the room's list then drops the id, undoing both
        // steps of layer_set_fx.
        Layer_SetFX(layer, RValue::Undefined());
        Layer_GetTargetRoom()->RemoveFxLayer(layer->id);
    }
}

void F_layer_enable_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountIs(argc, 2, "layer_enable_fx"))
        return;
    // Only the requested state changes. The effect stays on the layer, so it can be switched back
    // on without being set again.
    if (CLayer* layer = LayerArg(args, 0))
        layer->effectEnabledRequested = Arg_GetBool(args, 1);
}

void F_layer_fx_is_enabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // An unknown layer answers 1. The flag is also separate from the effect, so a layer without
    // one can answer 1 too.
    result.AssignReal(1.0);
    if (!CountIs(argc, 1, "layer_fx_is_enabled"))
        return;
    if (const CLayer* layer = LayerArg(args, 0))
        result.AssignReal(layer->effectEnabledRequested ? 1.0 : 0.0);
}
