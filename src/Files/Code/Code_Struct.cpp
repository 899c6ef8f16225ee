/*
 * Ties struct objects to the static structs of their constructors. Beginning a new raises a
 * counter that the constructor's entry lowers again, which is how a direct call is noticed. Static
 * structs are created on first request, kept on a script record or code object, and cached by
 * script position. Inheriting statics links one static struct to its parent as prototype and
 * copies no members.
 */
#include "Files/Code/Code_Struct.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/VM_Frame.h"
#include "Platform/Hash.h"

int32_t g_PendingNewCount = 0;

namespace {

// Script index -> its static struct (or null); static structs are rooted in
// the collector's root container, so the pointers stay valid for the run.
HashMap<int32_t, ZRObjectBase*>& StaticCache()
{
    static HashMap<int32_t, ZRObjectBase*> cache(8);
    return cache;
}

// Stores the new object in the caller's cell, so later calls return the same one. The name is
// applied only on creation; a struct already made through Function_GetStaticStruct is not renamed.
ZRObjectBase* EnsureStatic(ZRObjectBase** cell, const char* className)
{
    if (!*cell) {
        *cell = Method_CreatePrototypeObject();
        if (*cell && className)
            (*cell)->className = className;
    }
    return *cell;
}

}  // namespace

void Struct_BeginNew() { ++g_PendingNewCount; }

void Struct_ConstructorEnter(ZRObjectBase* structObject, ZRObjectBase* staticStruct)
{
    // A direct call leaves the counter where it is, so that it never goes
    // below 0 and a later new still finds its constructor expected.
    if (g_PendingNewCount <= 0)
        Error_Report("calling a constructor directly - constructors should only be called using new\n");
    else
        --g_PendingNewCount;
    if (!structObject)
        return;
    structObject->protoObject = staticStruct;
    // Tells the collector about the reference just stored; a null prototype needs no barrier.
    if (staticStruct)
        GC_WriteBarrier(structObject, staticStruct);
}

void Struct_SetClassName(ZRObjectBase* structObject, const char* name)
{
    // The first name sticks, as the flag set below makes later calls return here.
    if (!structObject || (structObject->objectFlags & OBJECT_FLAG_CLASS_NAME_FIXED))
        return;
    structObject->className = name;
    structObject->objectFlags |= OBJECT_FLAG_CLASS_NAME_FIXED;
}

ZRObjectBase* Function_GetStaticStruct(int32_t index)
{
    if (index < FUNCTION_SCRIPT_BASE)
        return nullptr;
    const int32_t scriptIndex = index - FUNCTION_SCRIPT_BASE;
    // A null result is remembered as well, so an index that once led to nothing keeps giving null
    // until the cache is cleared.
    if (ZRObjectBase** cached = StaticCache().FindValue(scriptIndex))
        return *cached;
    ZRObjectBase* found = nullptr;
    if (CScript* script = Script_GetByIndex(scriptIndex)) {
        found = EnsureStatic(&script->staticStruct, nullptr);
    } else {
        for (CCode* code = g_pFirstCode; code; code = code->next) {
            if (code->index == scriptIndex) {
                found = EnsureStatic(&code->staticStruct, nullptr);
                break;
            }
        }
    }
    StaticCache().Insert(scriptIndex, found);
    return found;
}

void Code_FunctionClearStaticStructCache()
{
    HashMap<int32_t, ZRObjectBase*> empty(8);
    StaticCache() = static_cast<HashMap<int32_t, ZRObjectBase*>&&>(empty);
}

void F_CopyStatic(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CCode* code = g_pVMExec ? g_pVMExec->code : nullptr;
    if (!code || argc < 1)
        return;
    ZRObjectBase* current = EnsureStatic(&code->staticStruct, code->name);
    // Function_GetStaticStruct reads the record's pointer before it tries any code object, so both
    // must name the same struct.
    if (CScript* record = Script_GetByIndex(code->index))
        record->staticStruct = current;

    int32_t parentIndex = Arg_GetInt32(args, 0);
    if (parentIndex >= FUNCTION_SCRIPT_BASE)
        parentIndex -= FUNCTION_SCRIPT_BASE;
    CScript* parent = Script_GetByIndex(parentIndex);
    ZRObjectBase* parentStatic = nullptr;
    // The running code creates its struct on the code object, so that one comes first; the
    // record's serves when there is none.
    if (parent)
        parentStatic = parent->code && parent->code->staticStruct ? parent->code->staticStruct : parent->staticStruct;
    // Linking a struct to itself would make its prototype chain endless.
    if (!current || !parentStatic || parentStatic == current)
        return;
    current->protoObject = parentStatic;
    GC_WriteBarrier(current, parentStatic);
}
