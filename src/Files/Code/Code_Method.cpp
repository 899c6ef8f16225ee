/*
 * Builds method values, callable objects that pair a function with an optional bound self, and
 * reads them back or calls them. F_method settles the self first, then the function, taken from an
 * existing method's script or from an index; script records go through MethodForScript. Unbound
 * methods made from an index go into one shared hash table, so a repeated request finds the same
 * object, while one bound from an index is built anew. Method_GetIndex goes the other way by
 * searching the script table, and F_method_call passes copies of an array slice to the callee.
 */
#include "Files/Code/Code_Method.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <memory>

namespace {

// The cache of unbound methods: function index -> the method made for it.
// Robin-Hood open addressing; a bucket is {method, key, stored hash}, stored
// hash 0 empty. It doubles before an insert once count passes the grow mark,
// or already past the shrink mark while some insert walked more than 16
// steps. Every cached method is also in the root container, so it lives for
// the run. Main thread only.
struct MethodCacheBucket {
    ZRObjectBase* method;
    int32_t key;
    int32_t hash;
};
static_assert(sizeof(MethodCacheBucket) == 16);

struct MethodCache {
    // Zero until the first insert, then a power of two (8, 16, 32 and so on), which the mask of
    // capacity - 1 depends on.
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t growMark = 0;
    // The lower mark at which long walks may already trigger a doubling; nothing makes the table
    // smaller.
    int32_t shrinkMark = 0;
    // Longest walk of one insert since the last Init. A walk carries on through the entries it
    // displaces, so it can exceed a single entry's distance from home.
    int32_t longestProbe = 0;
    MethodCacheBucket* buckets = nullptr;

    static constexpr int32_t kInitialCapacity = 8;
    static constexpr int32_t kProbeLimit = 16;

    // Bit 31 is clear in every stored hash; a hash of 0 would read as an
    // empty bucket and stores as 1.
    static int32_t HashOf(int32_t key)
    {
        const uint32_t h = Hash_Int(key) & 0x7FFFFFFFu;
        return static_cast<int32_t>(h ? h : 1u);
    }
    // Steps from the hash's home slot forward to this slot, wrapping at the end. With capacity 8,
    // home 6 and slot 1 it is (8 + 1 - 6) & 7 = 3.
    int32_t Distance(int32_t slot, int32_t hash) const { return (capacity + slot - (hash & mask)) & mask; }

    bool Init(int32_t newCapacity)
    {
        // The block has to start zeroed, because a stored hash of 0 is what marks a bucket as
        // empty. Fields are written only after the allocation succeeded, so a failed Init leaves
        // the table as it was, which Insert relies on when growing.
        auto* block = static_cast<MethodCacheBucket*>(MemoryManager_Alloc(
            sizeof(MethodCacheBucket) * static_cast<uint64_t>(newCapacity), __FILE__, __LINE__, true));
        if (!block)
            return false;
        buckets = block;
        capacity = newCapacity;
        mask = newCapacity - 1;
        count = 0;
        // Both marks round down: capacity 8 gives 4 and 3, capacity 16 gives 9 and 6.
        growMark = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.6f);
        shrinkMark = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.4f);
        longestProbe = 0;
        return true;
    }

    void Free()
    {
        MemoryManager_Free(buckets);
        *this = MethodCache{};
    }

    ZRObjectBase* Find(int32_t key) const
    {
        if (!buckets)
            return nullptr;
        const int32_t h = HashOf(key);
        int32_t slot = h & mask;
        for (int32_t d = 0; d < capacity; ++d) {
            const MethodCacheBucket& b = buckets[slot];
            // An entry nearer its home than the steps walked so far ends the search: Place would
            // have put the wanted key here in its stead. This holds only as long as every entry
            // goes in through Place.
            if (b.hash == 0 || Distance(slot, b.hash) < d)
                return nullptr;
            if (b.hash == h && b.key == key)
                return b.method;
            slot = (slot + 1) & mask;
        }
        return nullptr;
    }

    // Placement into a block known to have an empty bucket.
    void Place(int32_t key, ZRObjectBase* method)
    {
        // Counted up front and taken back below if the key turns out to be present, so replacing a
        // method leaves count unchanged.
        ++count;
        MethodCacheBucket carried{method, key, HashOf(key)};
        int32_t slot = carried.hash & mask;
        int32_t d = 0;
        int32_t walked = 0;
        for (;;) {
            MethodCacheBucket& b = buckets[slot];
            if (b.hash == 0) {
                b = carried;
                break;
            }
            if (b.hash == carried.hash && b.key == carried.key) {
                b.method = carried.method;
                --count;
                break;
            }
            const int32_t resident = Distance(slot, b.hash);
            // The entry further from home keeps the bucket, and the one pushed out is carried on
            // from its own distance. For example, an entry 3 steps out evicts one that is 1 step
            // out, and the walk continues with d = 1, then 2.
            if (resident < d) {
                const MethodCacheBucket out = b;
                b = carried;
                carried = out;
                d = resident;
            }
            slot = (slot + 1) & mask;
            ++d;
            ++walked;
        }
        if (walked > longestProbe)
            longestProbe = walked;
    }

    // False (nothing entered) when memory ran out with no room left.
    bool Insert(int32_t key, ZRObjectBase* method)
    {
        if (!buckets && !Init(kInitialCapacity))
            return false;
        // Tested before the new entry goes in. At capacity 8 the sixth insert finds count 5 above
        // the mark of 4 and doubles to 16; if an earlier walk passed the probe limit, a count of 4
        // is enough.
        if (count > growMark || (longestProbe > kProbeLimit && count > shrinkMark)) {
            // A plain copy that still points at the old buckets. Init resets count and
            // longestProbe, Place builds both up again while rehashing into the new block, and
            // only then is the old block freed.
            MethodCache old = *this;
            if (Init(old.capacity * 2)) {
                for (int32_t i = 0; i < old.capacity; ++i)
                    if (old.buckets[i].hash > 0)
                        Place(old.buckets[i].key, old.buckets[i].method);
                MemoryManager_Free(old.buckets);
            } else {
                *this = old;
            }
        }
        // Every walk relies on an empty bucket to end.
        if (count >= capacity - 1 && !Find(key))
            return false;
        Place(key, method);
        return true;
    }
};

MethodCache g_MethodCache;

void SetObjectResult(RValue& result, ZRObjectBase* object, uint32_t flags)
{
    result.FreeValue();
    result.v64 = 0;
    result.obj = object;
    result.flags = flags;
    result.kind = VALUE_OBJECT;
}

void BindSelf(CScriptRef* method, ZRObjectBase* self)
{
    // The previous self is released before its storage is overwritten. The write barrier comes
    // after the store, to tell the collector that the method now refers to self.
    method->boundSelf.FreeValue();
    method->boundSelf.v64 = 0;
    method->boundSelf.obj = self;
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_OBJECT;
    GC_WriteBarrier(method, self);
}

}  // namespace

ZRObjectBase* MethodCache_Find(int32_t index) { return g_MethodCache.Find(index); }

// Zero before the first insert and again after a clear.
int32_t MethodCache_Capacity() { return g_MethodCache.capacity; }

// Drops the table only; the methods themselves belong to the collector. The next insert starts
// again at the initial capacity.
void MethodCache_Clear() { g_MethodCache.Free(); }

namespace {

// A new method value over a script record.
ZRObjectBase* MethodForScript(CScript* script)
{
    // Null for a record without script code, which is then run through its compiled function.
    CCode* code = script->GetCode();
    RValue made;
    Value_MakeMethod(&made);
    auto* method = static_cast<CScriptRef*>(made.obj);
    if (!method)
        return nullptr;
    method->className = "method";
    // All methods made over one script share one static struct: the script's own if it has one,
    // else its code's, else a new one. It is written back to both places below, so the next method
    // finds it whichever is asked.
    ZRObjectBase* statics = script->staticStruct ? script->staticStruct : code ? code->staticStruct : nullptr;
    if (!statics) {
        statics = Method_CreatePrototypeObject();
        if (statics)
            statics->className = script->name;
    }
    script->staticStruct = statics;
    if (code)
        code->staticStruct = statics;
    ZRObjectBase* prototype = Method_GetPrototype();
    method->protoObject = prototype;
    if (prototype)
        GC_WriteBarrier(method, prototype);
    method->name = script->name;
    method->methodObject = statics;
    if (statics)
        GC_WriteBarrier(method, statics);
    // -1 is a record without an index word; any other negative word carries
    // the constructor mark.
    if (script->codeIndex < 0 && script->codeIndex != -1)
        method->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    // Only one of the two is set, and ScriptOf and Method_GetIndex depend on that choice to find
    // the record again.
    if (code)
        method->script = script;
    else if (script->compiled)
        method->compiledFunction = script->compiled->ScriptForm();
    return method;
}

// The reverse of MethodForScript. Null for methods over built-in or extension functions, which
// have no script record.
CScript* ScriptOf(const CScriptRef* method)
{
    if (method->script)
        return static_cast<CScript*>(method->script);
    if (method->compiledFunction)
        return Script_FindByFunction(reinterpret_cast<const void*>(method->compiledFunction));
    return nullptr;
}

}  // namespace

void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2)
        return;

    // 1. The bound self.
    ZRObjectBase* bound = nullptr;
    const uint32_t selfKind = args[0].kind & KIND_MASK;
    if (selfKind == VALUE_OBJECT) {
        bound = args[0].obj;
    } else if (selfKind != VALUE_UNDEFINED) {
        // Any other kind is read as an instance id or target, and the first matching instance
        // becomes the self. A target of -16 that finds nothing carries on unbound instead of
        // raising the error.
        const int32_t target = Arg_GetInt32(args, 0);
        bound = Instance_FirstOfTarget(target, self, other);
        if (!bound && target != -16) {
            Error_Report("Unable to find instance for id %d", target);
            return;
        }
    }

    // 2. A method object: rebuilt from its script, else handed back as it is.
    if ((args[1].kind & KIND_MASK) == VALUE_OBJECT) {
        ZRObjectBase* method = args[1].obj;
        if (!method || method->objectKind != OBJECT_KIND_METHOD)
            return;
        CScript* script = ScriptOf(static_cast<CScriptRef*>(method));
        if (!script) {
            SetObjectResult(result, method, 1);
            return;
        }
        // A new object is made, so the method passed in keeps its own binding. With an undefined
        // self the new one is unbound.
        ZRObjectBase* made = MethodForScript(script);
        if (!made)
            return;
        SetObjectResult(result, made, 1);
        if (bound)
            BindSelf(static_cast<CScriptRef*>(made), bound);
        return;
    }

    // 3. A function index.
    const int32_t i = Arg_GetInt32(args, 1);
    // The tables are looked up with the low 24 bits, while the cache is keyed by the whole index,
    // both here and at the insert below.
    const int32_t j = i & 0xFFFFFF;
    if (!bound) {
        // Only unbound requests may use the cache, as a cached method is shared by everyone who
        // asks for that index.
        if (ZRObjectBase* cached = MethodCache_Find(i)) {
            SetObjectResult(result, cached, 1);
            return;
        }
    }
    if (i == -1)
        return;
    ZRObjectBase* made = nullptr;
    // Built-ins are tried first. Below the script base the number is a code index; from there on
    // it is a script position, so base + 3 asks for script 3. An extension id also reaches the
    // script lookup first and falls through when no script has that position: 500002 then names
    // extension function 2.
    if (const BuiltinFunction* builtin = Code_FunctionGetBuiltin(j)) {
        made = Function_CreateNative(builtin->routine, builtin->argc, false);
    } else if (i & 0x1000000) {
        return;
    } else if (CScript* script = j < FUNCTION_SCRIPT_BASE ? Script_FindByCodeIndex(j)
                                                          : Script_GetByIndex(j - FUNCTION_SCRIPT_BASE)) {
        made = MethodForScript(script);
    } else if (j >= FUNCTION_EXTENSION_BASE) {
        // Extension ids start at 0, so 500000 names the first function.
        CScriptRef* function = Function_CreateNative(nullptr, 0, false);
        if (function) {
            function->extensionFunction = j - FUNCTION_EXTENSION_BASE;
            function->name = Extension_GetFunctionName(j - FUNCTION_EXTENSION_BASE);
        }
        made = function;
    } else {
        // An index nothing answers to gives a null object, whereas -1 leaves the result untouched.
        SetObjectResult(result, nullptr, 1);
        return;
    }
    if (!made)
        return;
    SetObjectResult(result, made, 1);
    if (bound) {
        BindSelf(static_cast<CScriptRef*>(made), bound);
    } else {
        g_MethodCache.Insert(i, made);
        // The bucket is a bare pointer, so the root container is what keeps the method alive.
        GC_AddToRootContainer(made);
    }
}

int32_t Method_GetIndex(const RValue* method)
{
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || method->obj->objectKind != OBJECT_KIND_METHOD)
        return -1;
    const auto* m = static_cast<const CScriptRef*>(method->obj);
    if (m->script || m->compiledFunction) {
        // Searched from the last record down, so the later one wins where two share a compiled
        // function. Records with code are matched by identity, the others by function address.
        for (int32_t p = Script_Count() - 1; p >= 0; --p) {
            const CScript* s = Script_GetByIndex(p);
            if (!s)
                continue;
            if (s->GetCode() ? s == m->script
                             : s->compiled && reinterpret_cast<const void*>(s->compiled->function) ==
                                                  reinterpret_cast<const void*>(m->compiledFunction))
                return FUNCTION_SCRIPT_BASE + p;
        }
    }
    if (m->builtinRoutine)
        return Code_FunctionFindByRoutine(m->builtinRoutine);
    return -1;
}

void F_method_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsCallable(&args[0]))
        return;
    result.FreeValue();
    // The reference carries -1 when no script or built-in matches.
    result = RValue::Ref(REF_TAG_SCRIPT, Method_GetIndex(&args[0]));
}

void F_method_get_self(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Callable values need not be objects, so the kind is checked as well before the cast.
    if (argc < 1 || !JS_IsCallable(&args[0]) || args[0].Kind() != VALUE_OBJECT)
        return;
    const auto* m = static_cast<const CScriptRef*>(args[0].obj);
    if (m->boundSelf.Kind() != VALUE_OBJECT || !m->boundSelf.obj)
        return;
    ZRObjectBase* bound = m->boundSelf.obj;
    result.FreeValue();
    // An instance is returned as a reference by id, any other bound object as the object itself.
    if (bound->objectKind == OBJECT_KIND_INSTANCE) {
        result = RValue::Ref(REF_TAG_INSTANCE, Instance_GetId(bound));
        return;
    }
    SetObjectResult(result, bound, 0);
}

void F_method_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        Error_Report("method_call : wrong number of arguments");
        return;
    }
    const ValueArray* array = nullptr;
    int32_t length = 0;
    if (argc >= 2) {
        if (args[1].kind != VALUE_ARRAY) {
            Error_Report("method_call : argument 1 must be an array");
            return;
        }
        array = args[1].arr;
        // A null array counts as empty, which keeps the copy loop below from touching it.
        length = array ? array->length : 0;
    }
    int32_t o = argc >= 3 ? Arg_GetInt32(args, 2) : 0;
    int32_t n = argc >= 4 ? Arg_GetInt32(args, 3) : length;
    // A negative offset counts from the end: with length 5, -2 becomes 3, while -7 becomes -2 and
    // then 0.
    if (o < 0)
        o += length;
    if (o < 0)
        o = 0;  // still before the array: from its start
    const int32_t start = o < length ? o : length;
    int32_t step = 1;
    if (n < 0) {
        step = -1;
        // A negative count walks backward from start, which is included. From start 4, -2 takes
        // items 4 and 3; -10 would pass the front, so it is cut to start + 1 = 5 items, 4 down to
        // 0.
        n = start + n >= 0 ? -n : start + 1;
    } else if (static_cast<int64_t>(start) + n > length) {
        n = length - start;
    }
    // Never read outside the array: a backward walk from the end stops at it.
    int32_t count = 0;
    for (int32_t k = 0, e = start; k < n && e >= 0 && e < length; ++k, e += step)
        ++count;

    // The callee may resize the array it was handed: its arguments are
    // counted copies in a block of their own.
    // Longer lists live in blocks that are freed however the call ends (a
    // script error unwinds through here).
    RValue inlineValues[8];
    RValue* inlinePointers[8];
    std::unique_ptr<RValue[]> heapValues;
    std::unique_ptr<RValue*[]> heapPointers;
    RValue* values = inlineValues;
    RValue** pointers = inlinePointers;
    // Up to 8 arguments fit the stack arrays and need no allocation.
    if (count > 8) {
        heapValues.reset(new RValue[static_cast<size_t>(count)]);
        heapPointers.reset(new RValue*[static_cast<size_t>(count)]);
        values = heapValues.get();
        pointers = heapPointers.get();
    }
    for (int32_t k = 0; k < count; ++k) {
        values[k] = array->items[start + k * step];
        // The call takes an array of pointers, so each one is aimed at its copy, not at the
        // array's own item.
        pointers[k] = &values[k];
    }
    const RValue callee = args[0];
    Function_CallValue(self, other, result, count, callee, count > 0 ? pointers : nullptr);
}
