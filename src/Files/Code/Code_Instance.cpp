/*
 * Routes instance lookups through one installed table of function pointers, falling back to a
 * fixed answer when the table or the needed entry is null. Instance_SetServices swaps the table
 * and hands back the old one, so a caller can reinstall it later.
 */
#include "Files/Code/Code_Instance.h"

namespace {
const InstanceServices* s_services = nullptr;
}

const InstanceServices* Instance_SetServices(const InstanceServices* services)
{
    const InstanceServices* old = s_services;
    s_services = services;
    return old;
}

int32_t Instance_GetId(const ZRObjectBase* instance)
{
    // The instance is tested as well as the table and its entry, so getId is never called with
    // null.
    return s_services && s_services->getId && instance ? s_services->getId(instance) : INSTANCE_ID_NONE;
}

ZRObjectBase* Instance_FindByObjectOrId(int64_t number)
{
    return s_services && s_services->findByObjectOrId ? s_services->findByObjectOrId(number) : nullptr;
}

ZRObjectBase* Instance_FirstOfTarget(int32_t target, CInstance* self, CInstance* other)
{
    if (s_services && s_services->firstOfTarget)
        return s_services->firstOfTarget(target, self, other);
    // Without the instance tables only self and other can be named.
    if (target == -1)
        return Instance_AsObject(self);
    if (target == -2)
        return Instance_AsObject(other);
    return nullptr;
}

CInstance* Instance_IterateFirst(int32_t target, CInstance* self, CInstance* other)
{
    return s_services && s_services->fromTarget ? s_services->fromTarget(target, self, other) : nullptr;
}
