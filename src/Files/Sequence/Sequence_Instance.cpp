// Playing sequences and evaluation nodes: construction, marking, and the
// release of a playing sequence's audio when the collector frees it.
#include "Files/Sequence/Sequence_Instance.h"

#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_PlayProperties.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

namespace {

// The services are kept as pointers, not copied, so an installed struct must outlive its use here.
const SequenceAudioService* s_audio = nullptr;
const SequenceParticleService* s_particles = nullptr;
ZRObjectBase* (*s_findInstance)(int32_t id) = nullptr;
ZRObjectBase* g_pInstancePrototype = nullptr;
ZRObjectBase* g_pEvalNodePrototype = nullptr;

}  // namespace

void Sequence_SetAudioService(const SequenceAudioService* service) { s_audio = service; }
const SequenceAudioService* Sequence_GetAudioService() { return s_audio; }
void Sequence_SetParticleService(const SequenceParticleService* service) { s_particles = service; }
const SequenceParticleService* Sequence_GetParticleService() { return s_particles; }
void Sequence_DestroyParticleSystem(int32_t system)
{
    if (s_particles && s_particles->destroy)
        s_particles->destroy(system);
}
void Sequence_SetInstanceFinder(ZRObjectBase* (*find)(int32_t id)) { s_findInstance = find; }

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_INSTANCE)
{
    int32_t count = 0;
    const NativePropertyEntry* properties = SequenceInstance_PropertyTable(&count);
    InitNativeClass(&g_pInstancePrototype, "SequenceInstance", "SequenceInstancePrototype", properties, count);
}

bool CSequenceInstance::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseClass::Mark(markBits, slotCapacity))
        return false;
    // The sequence is held by index, not by pointer, so it has to be looked up to be marked; once
    // its slot is empty there is nothing to push.
    if (CSequence* sequence = SequenceManager::GetSequence(sequenceIndex))
        GC_PushMark(sequence, false);
    if (evalRoot)
        GC_PushMark(evalRoot, false);
    if (s_findInstance)
        instanceMap.map.ForEach([](const auto& e) {
            // An entry with id -1 only names an object to make later, so it has no instance to
            // keep alive.
            if (e.value.instanceId >= 0)
                if (ZRObjectBase* instance = s_findInstance(e.value.instanceId))
                    GC_PushMark(instance, false);
        });
    return true;
}

void CSequenceInstance::PreFree()
{
    // Voices and emitters are known here only by the ids in audioMap, whose destructor releases
    // just keys and storage. Without this call nothing here would stop the sounds when the object
    // is collected.
    SequenceInstance_FreeAudioEmitters(this);
    CSequenceBaseClass::PreFree();
}

void SequenceInstance_FreeAudioEmitters(CSequenceInstance* instance)
{
    if (!instance)
        return;
    if (s_audio)
        instance->audioMap.map.ForEach([](const auto& e) {
            // The voice is stopped before the emitter it may be playing on is freed.
            if (s_audio->soundStop)
                s_audio->soundStop(e.value.voice);
            if (s_audio->emitterExists && s_audio->emitterFree && s_audio->emitterExists(e.value.emitter) == 1)
                s_audio->emitterFree(e.value.emitter);
        });
    // Runs even without an audio service, and leaves no ids behind, so a second call finds nothing
    // to stop or free.
    instance->audioMap.Clear();
}

// ---- Evaluation nodes ----

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(OBJECT_KIND_TRACK_EVAL_NODE)
{
    Sequence_InitEvalNodeStruct(this);
    InitValues();
}

void Sequence_InitEvalNodeStruct(TrackEvalNode* node)
{
    if (!node)
        return;
    int32_t count = 0;
    const NativePropertyEntry* properties = SequenceEvalNode_PropertyTable(&count);
    node->InitNativeClass(&g_pEvalNodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", properties, count);
}

TrackEvalNode::~TrackEvalNode() { FreeTextEffects(); }

void TrackEvalNode::InitValues()
{
    // The old block must go before the values are reset, since the assignment sets textEffects to
    // null and would leak it. On construction the pointer is still null and the delete does
    // nothing.
    FreeTextEffects();
    values = TrackEvalValues{};
    values.textEffects = new TextEffectBlock();
}

void TrackEvalNode::FreeTextEffects()
{
    delete values.textEffects;
    // Nulled so that a later call, such as the one from the destructor, does not delete the block
    // twice.
    values.textEffects = nullptr;
}

bool TrackEvalNode::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseClass::Mark(markBits, slotCapacity))
        return false;
    if (track) {
        GC_PushMark(track, false);
    }
    if (values.sequence)
        GC_PushMark(values.sequence, false);
    // Siblings hang off next and children off firstChild, so pushing both from each node reaches
    // the whole tree from a playing sequence's evalRoot. The parent link also keeps the ancestors
    // of a node that is reached on its own, for example one a script got from the active tracks.
    if (next)
        GC_PushMark(next, false);
    if (parentNode)
        GC_PushMark(parentNode, false);
    if (firstChild)
        GC_PushMark(firstChild, false);
    return true;
}
