// Weak-reference built-ins: making a weak reference to a struct or an
// instance, and asking whether targets still exist.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_String.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"

namespace {

// Null for everything but a weak reference. The kind is masked before the comparison, and the
// object pointer is tested before its objectKind is read, so an object value holding null is
// turned away too.
CWeakRef* AsWeakRef(const RValue* v)
{
    if ((v->kind & KIND_MASK) != VALUE_OBJECT || !v->obj || v->obj->objectKind != OBJECT_KIND_WEAK_REF)
        return nullptr;
    return static_cast<CWeakRef*>(v->obj);
}

}  // namespace

void F_weak_ref_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc != 1) {
        Error_Report("incorrect number of arguments to weak_ref_create");
        return;
    }
    ZRObjectBase* target = nullptr;
    // An object value is the target itself. Anything else is read as a number and resolved by the
    // instance iterator with self and other; only its first instance is taken, however many match.
    if ((args[0].kind & KIND_MASK) == VALUE_OBJECT && args[0].obj) {
        target = args[0].obj;
    } else {
        InstanceIterator it(Arg_GetInt32(args, 0), self, other, false);
        target = it.Current();
    }
    if (!target) {
        Error_Report("invalid argument passed to weak_ref_create");
        return;
    }
    // The link goes both ways: the reference gets its target, and the target registers the
    // reference. The alive tests below read only weak->target, so it has to be null once the
    // target is gone.
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    target->AddWeakRef(weak);
    result.FromObject(weak);
}

void F_weak_ref_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Error_Report("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // An argument that is not a weak reference leaves result as it came, neither true nor false.
    if (CWeakRef* weak = AsWeakRef(&args[0]))
        result.FromBool(weak->target != nullptr);
}

void F_weak_ref_any_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        Error_Report("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if ((args[0].kind & KIND_MASK) != VALUE_ARRAY) {
        Error_Report("first argument to weak_ref_any_alive is not an array");
        return;
    }
    ValueArray* record = args[0].arr;
    if (!record || !record->items) {
        Error_Report("array passed to weak_ref_any_alive is invalid");
        return;
    }
    // The range is worked out in 64 bits so that adding a 32-bit offset and length cannot
    // overflow.
    const int64_t L = record->length;
    const int64_t offset = argc > 1 ? Arg_GetInt32(args, 1) : 0;
    int64_t length = argc > 2 ? Arg_GetInt32(args, 2) : L;
    // A start at or past the end, which includes every empty array, returns without touching
    // result.
    const int64_t start = offset > 0 ? offset : 0;
    if (start >= L)
        return;
    // Unlike the array range rule, a negative offset shortens the run.
    if (offset < 0)
        length += offset;
    // Clips the run to the array: with 5 entries, offset 3 and length 4, 3 + 4 passes the end and
    // 2 entries are left. Offset -2 with length 5 starts at 0 and covers 3.
    const int64_t count = start + length < L ? length : L - start;
    if (count <= 0)
        return;
    bool any = false;
    bool allWeak = true;
    // There is no early exit on a live target, because a later entry that is no weak reference
    // still withholds the answer.
    for (int64_t k = 0; k < count; ++k) {
        CWeakRef* weak = AsWeakRef(&record->items[start + k]);
        if (!weak)
            allWeak = false;
        else if (weak->target)
            any = true;
    }
    if (allWeak)
        result.FromBool(any);
}
