// The effect-type table: the FEDS chunk, the JSON definition text and the
// lookup that makes a type on first demand.
//
// FEDS checks, before anything is read from an entry: the body lies in the
// image and holds its count word and count offsets; each entry's 8 bytes lie
// in the image; both texts are NUL-terminated inside the image (ChunkReader).
// A failure fails the load naming FEDS. An entry at offset 0, one without a
// name, and a definition without "type" are skipped with one console line.
#include "Files/ShaderEffects/Shader_Effects.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

// Definitions never move while registered: effects point at them.
std::map<std::string, std::unique_ptr<EffectDefinition>>& Definitions()
{
    // The table is allocated on first use and never deleted, so no destructor of it runs at exit.
    static auto* table = new std::map<std::string, std::unique_ptr<EffectDefinition>>();
    return *table;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A member that is present (set to anything but unset).
const RValue* Member(const ZRObjectBase* object, const char* key)
{
    // A slot that exists but is unset counts the same as no slot, so callers only have to test for
    // null.
    const RValue* slot = object->FindSlotByName(key);
    return slot && slot->Kind() != VALUE_UNSET ? slot : nullptr;
}

std::string Text(const ZRObjectBase* object, const char* key)
{
    const RValue* v = Member(object, key);
    // A missing member and one that is not a string both give an empty text. Parse therefore asks
    // Member about "type" separately to tell absent from unusable.
    return v && v->Kind() == VALUE_STRING ? std::string(Value_StringText(v)) : std::string();
}

bool IsStruct(const RValue* v)
{
    return v && v->Kind() == VALUE_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_STRUCT;
}

const ValueArray* ArrayOf(const RValue* v) { return v && v->Kind() == VALUE_ARRAY ? v->arr : nullptr; }

// One value of a parameter by its type; numbersOnly leaves bool and sampler
// values zero (min and max).
void ReadValue(const EffectParameter& p, const RValue* v, double* number, std::string* text, bool numbersOnly)
{
    switch (p.type) {
    // The value passes through a 32-bit float, so a written 0.1 is kept as the float nearest to it
    // and not as the double.
    case EFFECT_PARAM_FLOAT: *number = double(float(Value_ToReal(v))); break;
    case EFFECT_PARAM_INT: *number = double(Value_ToInt32(v)); break;
    case EFFECT_PARAM_BOOL:
        if (!numbersOnly)
            *number = Value_ToReal(v) != 0.0 ? 1.0 : 0.0;
        break;
    case EFFECT_PARAM_SAMPLER:
        // A sampler default that is not a string leaves its name empty, and the number beside it
        // stays 0.
        if (!numbersOnly && text && v->Kind() == VALUE_STRING)
            *text = Value_StringText(v);
        break;
    default: break;
    }
}

// A buffer of n values from an array member, or of one value from a plain
// one (elements 1, no array); false leaves it absent. Types without a value
// size get none.
bool ReadBuffer(const EffectParameter& p, const RValue* arrayKey, const RValue* plainKey, bool numbersOnly,
                std::vector<double>* numbers, std::vector<std::string>* texts)
{
    const int32_t n = p.ValueCount();
    // The range test relies on the four types being numbered 1 to 4 without a gap; an unknown type
    // name arrives as 0 and gets no buffer.
    if (p.type < EFFECT_PARAM_FLOAT || p.type > EFFECT_PARAM_SAMPLER || n < 0)
        return false;
    // The min and max calls pass no text vector, so texts may be touched only when this is true.
    const bool sampler = p.type == EFFECT_PARAM_SAMPLER && !numbersOnly;
    if (const ValueArray* a = ArrayOf(arrayKey)) {
        numbers->assign(size_t(n), 0.0);
        if (sampler)
            texts->assign(size_t(n), std::string());
        // Extra items are dropped and missing ones keep their zero or empty value. With elements 2
        // and arraysize 3, n is 6: an array of 4 items fills the first four values, one of 8 loses
        // its last two.
        const int32_t count = a->length < n ? a->length : n;
        for (int32_t i = 0; i < count; ++i)
            ReadValue(p, &a->items[i], &(*numbers)[size_t(i)], sampler ? &(*texts)[size_t(i)] : nullptr, numbersOnly);
        return true;
    }
    // A plain value serves only a lone element. With arraysize given as 1, or elements above 1,
    // the value must come as an array or the buffer stays absent.
    if (p.elements == 1 && p.arraySize == 0 && plainKey) {
        numbers->assign(1, 0.0);
        if (sampler)
            texts->assign(1, std::string());
        ReadValue(p, plainKey, &(*numbers)[0], sampler ? &(*texts)[0] : nullptr, numbersOnly);
        return true;
    }
    return false;
}

EffectParameter ReadParameter(const ZRObjectBase* s)
{
    EffectParameter p;
    p.name = Text(s, "name");
    p.displayName = Text(s, "displayname");
    if (const RValue* v = Member(s, "convertValueToTimeModulated"))
        p.timeModulation = float(Value_ToReal(v));
    const std::string type = Text(s, "type");
    p.type = type == "float" ? EFFECT_PARAM_FLOAT
             : type == "int" ? EFFECT_PARAM_INT
             : type == "bool" ? EFFECT_PARAM_BOOL
             : type == "sampler" ? EFFECT_PARAM_SAMPLER
                                 : 0;
    if (const RValue* v = Member(s, "elements"))
        p.elements = Value_ToInt32(v);
    if (const RValue* v = Member(s, "arraysize"))
        p.arraySize = Value_ToInt32(v);

    // ReadBuffer sizes and converts by type, elements and arraySize, so those three have to be
    // read before this point.
    const RValue* defaults = Member(s, "defaults");
    const RValue* fallback = Member(s, "default");
    // Either key may hold either form, but the preference differs: an array is taken from
    // "defaults" first, a plain value from "default" first. ReadBuffer tries the array before the
    // plain value.
    const RValue* arrayKey = ArrayOf(defaults) ? defaults : (ArrayOf(fallback) ? fallback : nullptr);
    const RValue* plainKey = fallback ? fallback : defaults;
    p.hasDefaults = ReadBuffer(p, arrayKey, plainKey, false, &p.defaults, &p.samplerDefaults);
    const RValue* min = Member(s, "min");
    const RValue* max = Member(s, "max");
    // The same member goes in as both keys, so a limit may be written as an array or as one plain
    // number.
    p.hasMin = ReadBuffer(p, min, min, true, &p.min, nullptr);
    p.hasMax = ReadBuffer(p, max, max, true, &p.max, nullptr);

    if (p.type == EFFECT_PARAM_SAMPLER) {
        const std::string options = Text(s, "options");
        size_t start = 0;
        // For "repeat|filter" (13 characters) the first bar is at 6, so start moves to 7; the
        // second piece then ends at 13 and start becomes 14, which ends the loop. Pieces must
        // match exactly: a space beside the bar makes a piece unknown, and it is ignored.
        while (start <= options.size()) {
            size_t bar = options.find('|', start);
            if (bar == std::string::npos)
                bar = options.size();
            const std::string piece = options.substr(start, bar - start);
            if (piece == "repeat")
                p.repeat = true;
            else if (piece == "filter")
                p.filter = true;
            start = bar + 1;
        }
    }
    return p;
}

// The parse behind ParseDefinition; hasType tells whether "type" was given.
void Parse(EffectDefinition* d, const char* text, bool* hasType)
{
    *hasType = false;
    RValue tree;
    // On a text that does not parse, the definition keeps its earlier contents and hasType stays
    // false.
    if (!JSON_Parse(&tree, text)) {
        Error_Report("JSON parse error");
        return;
    }
    if (!IsStruct(&tree)) {
        tree.FreeValue();
        return;
    }
    const ZRObjectBase* root = tree.obj;
    d->name = Text(root, "name");
    d->displayName = Text(root, "displayname");
    *hasType = Member(root, "type") != nullptr;
    const std::string type = Text(root, "type");
    // A "type" that is present but neither "filter" nor "effect" gives EFFECT_KIND_NONE while
    // hasType is true, so LoadFEDS still registers such an entry.
    d->kind = type == "filter" ? EFFECT_KIND_FILTER : type == "effect" ? EFFECT_KIND_SCRIPT : EFFECT_KIND_NONE;
    // A filter's shader is found by convention: the name "_filter_a" gives "_filter_a_shader". A
    // script effect without "scriptname" ends up with an empty target.
    d->target = d->kind == EFFECT_KIND_SCRIPT ? Text(root, "scriptname") : d->name + "_shader";
    d->params.clear();
    if (const ValueArray* a = ArrayOf(Member(root, "parameters"))) {
        d->params.reserve(size_t(a->length));
        for (int32_t i = 0; i < a->length; ++i) {
            const RValue* item = &a->items[i];
            // One bad item costs only itself; the parameters after it move up, so an index into
            // params need not match the index in the JSON array.
            if (!IsStruct(item)) {
                g_OutputConsole.Output("Malformed parameter in filter/effect %s\n", d->name.c_str());
                continue;
            }
            d->params.push_back(ReadParameter(item->obj));
        }
    }
    // Names, texts and numbers were all copied out, so the definition keeps nothing that points
    // into the tree.
    tree.FreeValue();
}

}  // namespace

void EffectsManager::ParseDefinition(EffectDefinition* definition, const char* text)
{
    bool hasType = false;
    if (definition)
        Parse(definition, text, &hasType);
}

void EffectsManager::RegisterDefinition(const char* name, EffectDefinition&& definition)
{
    if (!name)
        return;
    // The key is the name passed in, which may differ from the name inside the definition.
    // Registering a name again destroys the definition held before, and pointers to it end here.
    Definitions()[name] = std::make_unique<EffectDefinition>(std::move(definition));
}

const EffectDefinition* EffectsManager::GetDefinition(const char* name)
{
    if (!name)
        return nullptr;
    auto& table = Definitions();
    if (const auto found = table.find(name); found != table.end())
        return found->second.get();
    EffectDefinition made;
    const std::string infoName = std::string(name) + "_info";
    // For a type "_filter_a" this looks for a global variable "_filter_a_info" holding the JSON
    // text. It is read only on the first demand, since the result is registered below.
    const RValue* info = g_pGlobalObject ? g_pGlobalObject->FindSlotByName(infoName.c_str()) : nullptr;
    if (info && info->Kind() == VALUE_STRING) {
        const char* text = Value_StringText(info);
        g_OutputConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", name, text);
        bool hasType = false;
        // hasType is not looked at here: a text that fails to parse is registered with
        // EFFECT_KIND_NONE, so later lookups find that entry and do not parse again.
        Parse(&made, text, &hasType);
    } else {
        // A type nobody declared: a script effect or a filter by its name.
        made.name = made.displayName = name;
        // "_effect_a" becomes a script effect whose script has the same name; any other name, such
        // as "_filter_a", becomes a filter with the shader "_filter_a_shader". Neither declares
        // parameters.
        if (StartsWith(name, "effect_") || StartsWith(name, "_effect_")) {
            made.kind = EFFECT_KIND_SCRIPT;
            made.target = name;
        } else {
            made.kind = EFFECT_KIND_FILTER;
            made.target = std::string(name) + "_shader";
        }
    }
    RegisterDefinition(name, std::move(made));
    // The definition was moved into the table, so the pointer must come from there and not from
    // the local.
    return table.find(name)->second.get();
}

// This destroys each definition, so no effect or filter host may use its definition pointer
// afterwards.
void EffectsManager::ClearDefinitions() { Definitions().clear(); }

bool EffectsManager::LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"FEDS", image, imageSize};
    // The order comparison comes before the subtraction, because a body below the image would turn
    // into a huge unsigned offset.
    if (!image || !body || body < image || !r.Holds(uint64_t(body - image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 8)
        return r.Fail(base, "body of %u bytes has no entry count", length);
    const uint32_t count = r.U32(base + 4);
    // The product is taken in 64 bits, as a large count times 4 could wrap in 32 bits and pass. A
    // body of 20 bytes has room for (20 - 8) / 4 = 3 offsets, so a count of 4 fails.
    if (uint64_t(count) * 4 > uint64_t(length) - 8)
        return r.Fail(base + 4, "%u entries need more than the body's %u bytes", count, length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = base + 8 + 4ull * i;
        const uint32_t entry = r.U32(slot);
        if (entry == 0) {
            g_OutputConsole.Output("FEDS entry %u has no record; skipped\n", i);
            continue;
        }
        // Entry offsets count from the start of the image, not of the body. A failure here ends
        // the load, but entries registered before it stay in the table.
        if (!r.Holds(entry, 8))
            return r.Fail(slot, "entry %u at %u lies outside the game data", i, entry);
        const char* name = nullptr;
        const char* text = nullptr;
        if (!r.String(entry, &name) || !r.String(uint64_t(entry) + 4, &text))
            return false;
        if (!name) {
            g_OutputConsole.Output("FEDS entry %u has no name; skipped\n", i);
            continue;
        }
        EffectDefinition definition;
        bool hasType = false;
        Parse(&definition, text, &hasType);
        // A text that is not JSON, or whose root is not a struct, also lands here and is skipped
        // without failing the load.
        if (!hasType) {
            g_OutputConsole.Output("FEDS entry %u (%s) has no type; skipped\n", i, name);
            continue;
        }
        // When two entries share a name, the later one replaces the earlier.
        RegisterDefinition(name, std::move(definition));
    }
    return true;
}
