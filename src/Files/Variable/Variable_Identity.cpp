// Identity, flag, alarm, depth and layer variables. Depth writes wait in the
// depth-change list for the deferred pass; layer writes move the instance at
// once. The flags that other subsystems keep (collision index, sequences,
// rollback, layers) are only reported.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Variable/Variable_Instance.h"

namespace {

inline bool OutBit(RValue* out, const CInstance* self, uint32_t bit)
{
    return Code_VariableOutReal(out, (self->m_Instflags & bit) ? 1.0 : 0.0);
}
inline void SetFlag(CInstance* self, uint32_t flag, bool on)
{
    if (on)
        self->m_Instflags |= flag;
    else
        self->m_Instflags &= ~flag;
}
// Indices outside 0..11, the no-index marker and negatives among them, name
// alarm 0.
inline int32_t AlarmIndex(int32_t arrayIndex)
{
    return static_cast<uint32_t>(arrayIndex) > uint32_t(INSTANCE_ALARM_COUNT - 1) ? 0 : arrayIndex;
}
// The instance's layer in the current room when it is placed on one.
CLayer* PlacedLayer(const CInstance* self)
{
    if (!(self->m_Instflags & INSTANCE_FLAG_ON_LAYER) || g_pCurrentRoom == nullptr)
        return nullptr;
    return g_pCurrentRoom->GetLayerById(self->i_layer);
}

}  // namespace

// A struct (any self that is not an instance) has no id: reading past its
// record would not be safe.
bool Variable_Get_id(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr || Instance_AsObject(self)->objectKind != OBJECT_KIND_INSTANCE)
        return Code_VariableOutReal(out, -1.0);
    return Code_VariableOutRef(out, REF_TAG_INSTANCE, self->i_id);
}

bool Variable_Get_object_index(CInstance* self, int32_t, RValue* out)
{
    return Code_VariableOutRef(out, REF_TAG_OBJECT, self->i_objectindex);
}

bool Variable_Get_alarm(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return Code_VariableOutReal(out, self->GetAlarm(AlarmIndex(arrayIndex)));
}
bool Variable_Set_alarm(CInstance* self, int32_t arrayIndex, RValue* value)
{
    self->SetAlarm(AlarmIndex(arrayIndex), Code_VariableTruncated(Code_VariableToReal(value)));
    return true;
}

bool Variable_Get_solid(CInstance* self, int32_t, RValue* out) { return OutBit(out, self, INSTANCE_FLAG_SOLID); }
// Cleared, the instance stays in its tree when every instance is tracked or
// its object is (collision events, queries).
bool Variable_Set_solid(CInstance* self, int32_t, RValue* value)
{
    if (Code_VariableTestNonzero(value)) {
        self->m_Instflags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        Collision_MarkInstanceDirty(self);
        return true;
    }
    self->m_Instflags &= ~INSTANCE_FLAG_SOLID;
    const CObject* object = self->pObject;
    const bool tracked = object && (object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2)) != 0;
    if (!g_CollisionKeepAll && !tracked)
        Collision_RemoveInstance(self);
    return true;
}

bool Variable_Get_visible(CInstance* self, int32_t, RValue* out) { return OutBit(out, self, INSTANCE_FLAG_VISIBLE); }
bool Variable_Set_visible(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_FLAG_VISIBLE, Code_VariableTestNonzero(value));
    return true;
}
bool Variable_Get_persistent(CInstance* self, int32_t, RValue* out)
{
    return OutBit(out, self, INSTANCE_FLAG_PERSISTENT);
}
bool Variable_Set_persistent(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_FLAG_PERSISTENT, Code_VariableTestNonzero(value));
    return true;
}
bool Variable_Get_managed(CInstance* self, int32_t, RValue* out) { return OutBit(out, self, INSTANCE_FLAG_MANAGED); }
bool Variable_Get_in_collision_tree(CInstance* self, int32_t, RValue* out)
{
    return OutBit(out, self, INSTANCE_FLAG_IN_COLLISION_TREE);
}
bool Variable_Get_collision_space(CInstance* self, int32_t, RValue* out)
{
    const uint32_t flags = self->m_Instflags;
    return Code_VariableOutReal(out, (flags & INSTANCE_FLAG_ON_UI_LAYER_4) ? 2.0 : (flags & INSTANCE_FLAG_ON_UI_LAYER) ? 1.0 : 0.0);
}
bool Variable_Get_in_sequence(CInstance* self, int32_t, RValue* out)
{
    return OutBit(out, self, INSTANCE_FLAG_SEQUENCE_DRIVEN);
}
bool Variable_Get_drawn_by_sequence(CInstance* self, int32_t, RValue* out)
{
    return OutBit(out, self, INSTANCE_FLAG_DRAWN_BY_SEQUENCE);
}
bool Variable_Set_drawn_by_sequence(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_FLAG_DRAWN_BY_SEQUENCE, Code_VariableTestBoolean(value));
    return true;
}
bool Variable_Get_sequence_instance(CInstance* self, int32_t, RValue* out)
{
    if (self->sequenceInstance == nullptr)
        return Code_VariableOutUndefined(out);
    out->FromObject(self->sequenceInstance);
    out->flags = 0;
    return true;
}

bool Variable_Get_depth(CInstance* self, int32_t, RValue* out) { return Code_VariableOutReal(out, self->i_depth); }
// The instance stays on its layer until the deferred pass moves it to the
// layer of its new depth.
bool Variable_Set_depth(CInstance* self, int32_t, RValue* value)
{
    if (self->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER)
        Error_Report("Can't set depth on instance on ui layers");
    const float depth = Code_VariableToSingle(value);
    if (depth == self->i_depth)
        return true;
    self->i_depth = depth;
    Object_QueueLayerChange(self);
    return true;
}

// -1 on no layer, on a layer the room does not have, and on a layer made
// for a depth.
bool Variable_Get_layer(CInstance* self, int32_t, RValue* out)
{
    const CLayer* layer = PlacedLayer(self);
    return Code_VariableOutRef(out, VARIABLE_REF_LAYER, layer && !layer->managed ? layer->id : -1);
}
// Moves at once; an id that names no layer is kept, with the instance on no
// layer.
bool Variable_Set_layer(CInstance* self, int32_t, RValue* value)
{
    const int32_t id = Arg_GetRef(value, 0, VARIABLE_REF_LAYER, 0, nullptr, true, false);
    CRoom* room = g_pCurrentRoom;
    if (room != nullptr)
        room->RemoveInstanceFromLayer(self);
    self->i_layer = id;
    if (room != nullptr)
        if (CLayer* layer = room->GetLayerById(id))
            room->AddInstanceToLayer(layer, self, 0);
    return true;
}

bool Variable_Get_on_ui_layer(CInstance* self, int32_t, RValue* out)
{
    const CLayer* layer = PlacedLayer(self);
    return Code_VariableOutReal(out, layer && (layer->kind == LAYER_KIND_UI || layer->kind == LAYER_KIND_UI_GUI) ? 1.0 : 0.0);
}
