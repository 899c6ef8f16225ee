// The "SequenceInstance" class's eleven script properties: which sequence
// plays, the head, its direction and speed, the volume, and what a script
// may only read (paused, finished, the root nodes of the evaluation, the
// room element that plays it, the payload maps of the running event). The
// `sequence` write warns on the console instead of raising.
#include "Files/Sequence/Sequence_PlayProperties.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Record.h"

#include <iterator>
#include <vector>

using seqprop::AccessIndex;
using seqprop::RefuseIndex;
using seqprop::Written;

namespace {

CSequenceInstance* Me(CInstance* self)
{
    return seqprop::Self<CSequenceInstance>(self, OBJECT_KIND_SEQUENCE_INSTANCE);
}

template <typename F>
void GetScalar(RValue& result, CInstance* self, RValue** args, F read)
{
    CSequenceInstance* p = Me(self);
    if (p && !RefuseIndex(args, 0))
        result.AssignReal(read(p));
}
template <typename F>
void SetScalar(CInstance* self, RValue** args, F write)
{
    CSequenceInstance* p = Me(self);
    const RValue* value = Written(args);
    if (p && value && !RefuseIndex(args, 1))
        write(p, value);
}

// The sequence while its slot holds it; once destroyed, the index it had.
void GetSequence(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceInstance* p = Me(self);
    if (!p || RefuseIndex(args, 0))
        return;
    if (CSequence* sequence = SequenceManager::GetSequence(p->sequenceIndex))
        result.AssignObject(sequence);
    else
        result.AssignReal(p->sequenceIndex);
}

// Changes only which sequence plays: the head and the rest of the playback
// stay.
void SetSequence(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceInstance* p = Me(self);
    const RValue* value = Written(args);
    if (!p || !value || RefuseIndex(args, 1))
        return;
    CSequence* sequence = nullptr;
    int32_t index = -1;
    if (value->Kind() == VALUE_OBJECT) {
        if (!value->obj) {
            g_OutputConsole.Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (value->obj->objectKind != OBJECT_KIND_SEQUENCE) {
            g_OutputConsole.Output("sequence property - specified object is not a sequence\n");
            return;
        }
        sequence = static_cast<CSequence*>(value->obj);
        index = sequence->index;
    } else {
        index = Value_ToInt32(value);
        sequence = SequenceManager::GetSequence(index);
    }
    // A destroyed sequence object has left the table: nothing to play.
    if (!sequence || !SequenceManager::Contains(sequence)) {
        g_OutputConsole.Output("sequence property - specified sequence does not exist\n");
        return;
    }
    p->sequenceIndex = index;
    GC_WriteBarrier(p, sequence);
    g_OutputConsole.Output("setting sequence ID %d!!!\n", index);
}

void GetHeadPosition(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->headPosition; });
}
// Within 0 to the sequence's length (no upper bound without a live one);
// not a number is 0. The previous head moves with it, so nothing counts as
// passed.
void SetHeadPosition(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetScalar(self, args, [](CSequenceInstance* p, const RValue* v) {
        float head = float(Value_ToReal(v));
        if (!(head > 0.0f))
            head = 0.0f;
        if (const CSequence* sequence = SequenceManager::GetSequence(p->sequenceIndex))
            if (!(head < sequence->length))
                head = sequence->length;
        p->headPosition = p->lastHeadPosition = head;
    });
}

void GetHeadDirection(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->headDirection; });
}
// Only the sign counts; 0 and not a number keep the direction.
void SetHeadDirection(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetScalar(self, args, [](CSequenceInstance* p, const RValue* v) {
        const double direction = Value_ToReal(v);
        if (direction > 0.0)
            p->headDirection = 1.0f;
        else if (direction < 0.0)
            p->headDirection = -1.0f;
    });
}

void GetSpeedScale(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->speedScale; });
}
void SetSpeedScale(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetScalar(self, args, [](CSequenceInstance* p, const RValue* v) { p->speedScale = float(Value_ToReal(v)); });
}

void GetVolume(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->volume; });
}
// Not above 0 (not a number included) is 0; no upper limit.
void SetVolume(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetScalar(self, args, [](CSequenceInstance* p, const RValue* v) {
        const float volume = float(Value_ToReal(v));
        p->volume = volume > 0.0f ? volume : 0.0f;
    });
}

void GetPaused(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->paused ? 1.0 : 0.0; });
}
void GetFinished(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance* p) { return p->finished ? 1.0 : 0.0; });
}

// The root nodes of the last evaluation (none before the first).
void GetActiveTracks(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceInstance* p = Me(self);
    if (!p)
        return;
    std::vector<ZRObjectBase*> roots;
    for (TrackEvalNode* node = p->evalRoot; node; node = node->next)
        roots.push_back(node);
    seqprop::GetList(result, roots.data(), int32_t(roots.size()), AccessIndex(args, 0), seqprop::kIndexRangeText);
}

// The room's lookup keeps the cache while its element still plays this
// instance; a read that finds none clears it.
void GetElementId(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceInstance* p = Me(self);
    if (!p)
        return;
    result.AssignReal(-1.0);
    if (RefuseIndex(args, 0))
        return;
    const SequencePropertyRoomService* room = Sequence_GetPropertyRoomService();
    int32_t found = -1;
    if (!room || !room->findElement || !room->findElement(p->index, p->elementId, &found))
        return;
    p->elementId = found;
    result.AssignReal(found);
}

void GetAsyncLoad(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance*) { return g_AsyncLoadIndex; });
}
void GetEventData(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetScalar(result, self, args, [](CSequenceInstance*) { return g_EventDataMap; });
}

constexpr NativePropertyEntry kInstanceProperties[] = {
#include "Files/Sequence/Sequence_InstanceProperties.inc"
};
static_assert(std::size(kInstanceProperties) == 11);

}  // namespace

const NativePropertyEntry* SequenceInstance_PropertyTable(int32_t* count)
{
    *count = int32_t(std::size(kInstanceProperties));
    return kInstanceProperties;
}
