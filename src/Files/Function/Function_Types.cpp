/*
 * Answers questions about the kind of a script value, converts values to a wanted kind, names
 * their types and rebuilds handles from text. The simple tests go through KindWordIs and SetBool,
 * and each test checks argc first, so a missing argument gives false instead of a read past args.
 * instanceof and is_instanceof both branch on objectKind and then turn to class names, which the
 * first returns and the second compares. Nothing is kept between calls, so the built-ins can run
 * in any order.
 */
#include "Files/Function/Function_Types.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Load.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kScriptPrefix[] = "qfl_Script_";
constexpr char kLiteralPrefix[] = "___struct___";

// Releases what the result held before the bool replaces it, so an old string or array reference
// is not just overwritten.
void SetBool(RValue& result, bool b)
{
    result.FreeValue();
    result.FromBool(b);
}

// Compares the raw kind field, not Kind(), and gives false when there is no argument.
bool KindWordIs(const RValue* args, int argc, uint32_t kind) { return argc >= 1 && args[0].kind == kind; }

const char* WithoutScriptPrefix(const char* name)
{
    // sizeof counts the terminating zero, so n is 11 here. "qfl_Script_Foo" gives "Foo", as a
    // pointer into the same text; nothing is allocated, and the result lives only as long as name.
    const size_t n = sizeof kScriptPrefix - 1;
    return std::strncmp(name, kScriptPrefix, n) == 0 ? name + n : name;
}

// The script a method value stands for, or null.
CScript* ScriptOfMethod(const CScriptRef* method)
{
    // A direct script pointer wins; the search by compiled function address is used only when that
    // pointer is null.
    if (method->script)
        return static_cast<CScript*>(method->script);
    if (method->compiledFunction)
        return Script_FindByFunction(reinterpret_cast<const void*>(method->compiledFunction));
    return nullptr;
}

}  // namespace

// ---- Type tests ----

void F_is_bool(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_BOOL)); }
void F_is_real(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_REAL)); }
void F_is_string(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBool(r, KindWordIs(args, argc, VALUE_STRING));
}
void F_is_array(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_ARRAY)); }
void F_is_ptr(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_PTR)); }
void F_is_undefined(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBool(r, KindWordIs(args, argc, VALUE_UNDEFINED));
}
void F_is_int32(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_INT32)); }
void F_is_int64(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetBool(r, KindWordIs(args, argc, VALUE_INT64)); }

void F_is_numeric(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument becomes VALUE_UNSET, which is none of the accepted kinds. Bools and
    // handles count as numeric, pointers do not.
    const uint32_t k = argc >= 1 ? args[0].Kind() : VALUE_UNSET;
    SetBool(r, k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF);
}

void F_is_handle(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBool(r, argc >= 1 && args[0].Kind() == VALUE_REF);
}

void F_is_struct(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // Everything of the object kind except an instance passes, so methods, weak references and
    // accessor pairs are structs here too.
    SetBool(r, argc >= 1 && args[0].kind == VALUE_OBJECT && args[0].obj &&
                   args[0].obj->objectKind != OBJECT_KIND_INSTANCE);
}

void F_is_method(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // A null object is never followed: not a method.
    SetBool(r, argc >= 1 && args[0].kind == VALUE_OBJECT && args[0].obj && JS_IsCallable(&args[0]));
}

void F_is_callable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // No object kind is demanded, unlike in is_method; Value_IsCallable alone decides.
    SetBool(r, argc >= 1 && Value_IsCallable(&args[0]));
}

void F_is_nan(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetBool(r, false);
        return;
    }
    switch (args[0].kind) {
    case VALUE_STRING: {
        const char* text = args[0].str ? args[0].str->text : nullptr;
        double parsed = 0.0;
        // Text is NaN when it does not parse as a real: "12" gives false, "abc" gives true, and so
        // does a string without text.
        SetBool(r, !text || !String_TryParseReal(text, &parsed));
        return;
    }
    // These kinds answer true without trying a conversion.
    case VALUE_ARRAY:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT: SetBool(r, true); return;
    default: break;
    }
    // The conversion may raise an error for a kind it cannot turn into a real. Reports are
    // suppressed during the call and the pending flag is put back afterwards, so a mere test
    // leaves no error behind and hides none that was already pending.
    const bool savedPending = g_ErrorPending;
    double x = 0.0;
    {
        ErrorSuppressScope quiet;
        x = Arg_GetReal(args, 0);
    }
    Error_SetPending(savedPending);
    SetBool(r, std::isnan(x));
}

void F_is_infinity(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetBool(r, false);
        return;
    }
    // Same save, suppress and restore as in is_nan, but without a switch on the kind: strings and
    // objects also go through Arg_GetReal.
    const bool savedPending = g_ErrorPending;
    double x = 0.0;
    {
        ErrorSuppressScope quiet;
        x = Arg_GetReal(args, 0);
    }
    Error_SetPending(savedPending);
    SetBool(r, std::isinf(x));
}

// ---- Type names ----

void F_typeof(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    if (args[0].Kind() == VALUE_UNSET) {
        Error_Report("typeof : argument is unset");
        return;
    }
    // An object value without an object is a struct that names nothing.
    const char* name = args[0].Kind() == VALUE_OBJECT && !args[0].obj ? "struct" : Value_KindName(&args[0]);
    Value_MakeString(&r, name);
}

void F_instanceof(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.FreeValue();
    // Undefined is set first, so each plain return below answers undefined.
    r = RValue::Undefined();
    if (argc != 1) {
        Error_Report("too many arguments to instanceof");
        return;
    }
    if (args[0].Kind() != VALUE_OBJECT || !args[0].obj)
        return;
    ZRObjectBase* object = args[0].obj;
    switch (object->objectKind) {
    case OBJECT_KIND_INSTANCE: Value_MakeString(&r, "instance"); return;
    case OBJECT_KIND_ACCESSOR_PAIR: Value_MakeString(&r, "accessor"); return;
    case OBJECT_KIND_METHOD: Value_MakeString(&r, "function"); return;
    case OBJECT_KIND_WEAK_REF: Value_MakeString(&r, "weakref"); return;
    case OBJECT_KIND_STRUCT: break;
    default: return;
    }
    // The prototype's class name is preferred; the object's own name serves only when the
    // prototype is missing or unnamed.
    const char* name = object->protoObject && object->protoObject->className ? object->protoObject->className
                                                                             : object->className;
    if (!name) {
        Value_MakeString(&r, object == g_pGlobalObject ? "global" : "<unknown>");
        return;
    }
    // The script prefix must go first, because the literal test looks only at the start of the
    // name: "qfl_Script____struct___5" becomes "___struct___5" and then "struct".
    name = WithoutScriptPrefix(name);
    if (std::strncmp(name, kLiteralPrefix, sizeof kLiteralPrefix - 1) == 0)
        name = "struct";
    Value_MakeString(&r, name);
}

void F_is_instanceof(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // False is the standing answer; only a match below changes it.
    SetBool(r, false);
    if (argc < 2)
        return;
    const char* wanted = nullptr;
    // The wanted type comes as a method object or as a function index; both end as a name in
    // wanted, compared by exact text.
    if (args[1].Kind() == VALUE_OBJECT) {
        ZRObjectBase* object = args[1].obj;
        if (!object || object->objectKind != OBJECT_KIND_METHOD)
            return;
        CScript* script = ScriptOfMethod(static_cast<CScriptRef*>(object));
        if (!script)
            return;
        wanted = script->name;
    } else {
        const int32_t i = Arg_GetInt32(args, 1);
        if (i == -1)
            return;
        // The low 24 bits are the index, and a built-in with that index is tried first. With i =
        // 0x1000005, j is 5; if no built-in has index 5, the set bit 24 ends the search with
        // false.
        const int32_t j = i & 0xFFFFFF;
        if (const BuiltinFunction* builtin = Code_FunctionGetBuiltin(j)) {
            wanted = builtin->name;
        } else {
            if (i & 0x1000000)
                return;
            // Indices below FUNCTION_SCRIPT_BASE are code indices; from the base up they count
            // scripts, so base + 3 is script 3.
            CScript* script = j < FUNCTION_SCRIPT_BASE ? Script_FindByCodeIndex(j) : Script_GetByIndex(j - FUNCTION_SCRIPT_BASE);
            if (!script)
                return;
            wanted = script->name;
        }
    }
    if (!wanted || args[0].Kind() != VALUE_OBJECT || !args[0].obj)
        return;
    ZRObjectBase* x = args[0].obj;
    switch (x->objectKind) {
    case OBJECT_KIND_STRUCT: {
        // A prototype without a class name matches nothing; the walk is
        // bounded so a looped chain ends.
        int32_t steps = 1 << 16;
        // The walk starts at the prototype, so the struct's own className is not compared. A match
        // at any depth is enough, which lets a struct match the classes its prototype inherits
        // from. At most 65536 prototypes are visited.
        for (ZRObjectBase* p = x->protoObject; p && steps-- > 0; p = p->protoObject)
            if (p->className && std::strcmp(p->className, wanted) == 0) {
                SetBool(r, true);
                return;
            }
        return;
    }
    case OBJECT_KIND_INSTANCE: {
        // Only the name of the instance's own object is compared; parent objects are not visited.
        const CObject* object = reinterpret_cast<CInstance*>(x)->pObject;
        SetBool(r, object && object->m_pName && std::strcmp(object->m_pName, wanted) == 0);
        return;
    }
    // These three kinds have fixed names, the same words that instanceof returns for them.
    case OBJECT_KIND_ACCESSOR_PAIR: SetBool(r, std::strcmp(wanted, "accessor") == 0); return;
    case OBJECT_KIND_METHOD: SetBool(r, std::strcmp(wanted, "function") == 0); return;
    case OBJECT_KIND_WEAK_REF: SetBool(r, std::strcmp(wanted, "weakref") == 0); return;
    default: return;
    }
}

// ---- Conversions ----

void F_real(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // The number is worked out before r is released, so the argument is still whole if both share
    // storage. A real skips the conversion, and a missing argument gives 0.
    const double x = argc < 1 ? 0.0 : args[0].kind == VALUE_REAL ? args[0].real : Value_ToReal(&args[0]);
    r.FreeValue();
    r.FromReal(x);
}

void F_bool(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool b = argc >= 1 && Value_ToBool(&args[0]);
    r.FreeValue();
    r.FromBool(b);
}

void F_int64(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    const int64_t n = argc >= 1 ? Value_ToInt64(&args[0]) : 0;
    r.FreeValue();
    r.FromInt64(n);
}

void F_ptr(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    const intptr_t p = argc >= 1 ? Value_ToPtr(&args[0]) : 0;
    r.FreeValue();
    // Clearing v64 first leaves no old bits beside a pointer narrower than 64 bits.
    r.v64 = 0;
    r.ptr = reinterpret_cast<void*>(p);
    r.flags = 0;
    r.kind = VALUE_PTR;
}

// ---- Handles ----

void F_handle_parse(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.FreeValue();
    // Undefined stays the answer for text that cannot be split or whose type name is unknown.
    r = RValue::Undefined();
    if (argc < 1)
        return;
    const char* t = Arg_GetString(args, 0);
    if (!t || std::strncmp(t, "ref ", 4) != 0)
        return;
    const std::string copy(t);
    // The search starts just past "ref ". For "ref T 12 x" the blank is at 5, the type name is
    // "T", and the rest, "12 x", is cut to "12" below.
    const size_t blank = copy.find(' ', 4);
    if (blank == std::string::npos)
        return;
    const std::string typeName = copy.substr(4, blank - 4);
    const int64_t tag = RefType_FromName(typeName.c_str());
    if (tag < 0)
        return;
    std::string indexText = copy.substr(blank + 1);
    const size_t end = indexText.find(' ');
    if (end != std::string::npos)
        indexText.resize(end);
    // atoi gives 0 both for "0" and for text that is no number, so the first character tells the
    // two apart. Only the second case goes on to the lookup by asset name, and only for tags whose
    // top byte is 1.
    int32_t index = std::atoi(indexText.c_str());
    const char first = indexText.empty() ? 0 : indexText[0];
    const bool numeric = (first >= '0' && first <= '9') || first == '+' || first == '-';
    if (index == 0 && !numeric && (static_cast<uint32_t>(tag) >> 24) == 0x01) {
        int32_t kind = 0;
        index = Asset_FindByName(indexText.c_str(), &kind);
    }
    const bool exists = Handle_Exists(static_cast<uint32_t>(tag), index);
    // A well-formed handle to something that does not exist still comes back as a reference, with
    // index -4 for an instance tag and -1 for other tags.
    const int32_t stored = exists ? index : static_cast<uint32_t>(tag) == REF_TAG_INSTANCE ? -4 : -1;
    r = RValue::Ref(static_cast<uint32_t>(tag), stored);
}
