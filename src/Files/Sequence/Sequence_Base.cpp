/*
 * Stamps new sequence objects and enters them in the collector, then releases them either on the
 * main thread, with PreFree first, or on the sweep thread without it.
 */
#include "Files/Sequence/Sequence_Base.h"

int32_t Sequence_ChangeCounter = 1;

CSequenceBaseClass::CSequenceBaseClass(int32_t kind)
    : ZRObjectBase(0, VALUE_UNSET), changeStamp(Sequence_ChangeCounter), lastCheck(Sequence_ChangeCounter)
{
    ++Sequence_ChangeCounter;
    EnterCollector(kind);
}

void CSequenceBaseClass::Free(bool keepMap)
{
    PreFree();
    ReleaseMap(keepMap);
    delete this;
}

void CSequenceBaseClass::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ReleaseMapOnThread(keepMap, context);
    delete this;
}
