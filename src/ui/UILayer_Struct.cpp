// The struct form of layer elements: the entries of a node struct's
// "layerElements" array, read into element data and written back.
//
// A reader stops at the first missing required key or bad anchor even when
// the error reporter returns instead of raising (a debugger evaluation);
// when it raises, the elements made so far are owned by a local list and go
// with it.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sprite/Sprite_Main.h"
#include "ui/FlexPanel_Internal.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Origin.h"

#include <memory>
#include <set>
#include <string>

namespace qf::uilayer {

namespace {

// Each asset tag serves both directions: the reader passes it to the argument check and the writer
// to SetRef, so the two must stay the same for a written struct to be read again. kInstanceTag is
// used for writing only, because the reader does not take over an instance id.
constexpr uint32_t kObjectTag = 0x1000000, kSpriteTag = 0x1000001, kFontTag = 0x1000006,
                   kSequenceTag = 0x1000009, kInstanceTag = 0x4000001;
constexpr uint32_t F = FLEXPANEL_MEMBER_FLAGS;

using KnownKeys = std::set<std::string>;

// A value of object kind with a null pointer does not count as a struct, so a caller that gets
// true may use v.obj without another test.
bool IsStruct(const RValue& v) { return v.Kind() == VALUE_OBJECT && v.obj; }

// Copies the member (a conversion may run script code that changes the map).
bool Member(ZRObjectBase* s, const char* key, RValue* out)
{
    // A null struct is allowed and has no members. ElementFromStruct relies on this when an array
    // entry is not a struct.
    if (!s)
        return false;
    const RValue* slot = s->FindSlotByName(key);
    // A slot that exists but is unset counts as absent, so optional keys fall back to their
    // defaults and required ones are reported.
    if (!slot || slot->Kind() == VALUE_UNSET)
        return false;
    *out = *slot;
    return true;
}

// Looks the key up, marks it as known and hands a local copy to convert. The result tells only
// whether the key was present: convert returns nothing, so a value it cannot use does not make
// this function return false.
template <typename Convert>
bool GetRequired(ZRObjectBase* s, KnownKeys& known, const char* key, Convert convert)
{
    RValue v;
    if (!Member(s, key, &v)) {
        Error_Report("Required key '%s' missing in flexpanel struct", key);
        return false;
    }
    known.insert(key);
    convert(&v);
    return true;
}

// A null text becomes an empty string, since assigning a null pointer to std::string is undefined.
// An empty text is accepted as present; only a missing or unset key gives false, and then out
// keeps its old value.
bool GetString(ZRObjectBase* s, KnownKeys& known, const char* key, std::string* out)
{
    return GetRequired(s, known, key, [out](RValue* v) {
        const char* text = Arg_GetString(v, 0);
        *out = text ? text : "";
    });
}

// The optional readers enter a key in known only when it is present. That is enough, because the
// later search for unknown properties looks only at members that are set.
int32_t GetInt(ZRObjectBase* s, KnownKeys& known, const char* key, int32_t fallback)
{
    RValue v;
    if (!Member(s, key, &v))
        return fallback;
    known.insert(key);
    return Arg_GetInt32(&v, 0);
}

float GetReal(ZRObjectBase* s, KnownKeys& known, const char* key, float fallback)
{
    RValue v;
    if (!Member(s, key, &v))
        return fallback;
    known.insert(key);
    return static_cast<float>(Arg_GetReal(&v, 0));
}

bool GetBool(ZRObjectBase* s, KnownKeys& known, const char* key, bool fallback)
{
    RValue v;
    if (!Member(s, key, &v))
        return fallback;
    known.insert(key);
    return Arg_GetBool(&v, 0);
}

// These two wrappers give the exists checks the plain function signature that Arg_GetRefChecked is
// called with below.
bool ObjectExists(int32_t index) { return Object_Exists(index); }
bool FontExists(int32_t index) { return Font_Exists(index); }

int32_t ObjectRef(RValue* v) { return Arg_GetRefChecked(v, 0, kObjectTag, ObjectExists, false, false); }
int32_t FontRef(RValue* v) { return Arg_GetRefChecked(v, 0, kFontTag, FontExists, false, false); }
// Sprites are checked against the slot count and the slot table instead of an exists function;
// SequenceRef has only a count to pass and gives null for the table.
int32_t SpriteRef(RValue* v)
{
    return Arg_GetRef(v, 0, kSpriteTag, Sprite_GetCount(), reinterpret_cast<void* const*>(Sprite_GetSlots()), false,
                      false);
}
int32_t SequenceRef(RValue* v) { return Arg_GetRef(v, 0, kSequenceTag, SequenceManager::SlotCount(), nullptr, false, false); }

// A new struct holding a copy of every member of source.
ZRObjectBase* CopyStruct(ZRObjectBase* source, RValue& result)
{
    ZRObjectBase* copy = Code_NewInfoStruct(result, nullptr, nullptr);
    // A null source, or one without a variable map, yields a new empty struct and not null.
    // InstanceElementData::ToStruct needs this for an element that has no variables of its own.
    if (!copy || !source || !source->varMap)
        return copy;
    const VariableMap* map = source->varMap;
    // The members are gathered first and written afterwards, so the walk over the source buckets
    // is over before the first SetValue. The copy goes one level deep: a struct held in a member
    // is not walked in turn.
    std::vector<std::pair<int32_t, RValue>> members;
    for (int32_t b = 0; b < map->bucketCount; ++b) {
        const VariableMapBucket& bucket = map->buckets[b];
        // Skips empty buckets (hash 0), the internal static-struct entry and unset members.
        // ElementFromStruct uses the same filter to decide which members count as properties.
        if (bucket.hash == 0 || !bucket.slot || bucket.key == STATIC_STRUCT_INIT_ID ||
            bucket.slot->Kind() == VALUE_UNSET)
            continue;
        members.emplace_back(bucket.key, *bucket.slot);
    }
    for (auto& m : members)
        copy->SetValue(m.first, &m.second, F);
    return copy;
}

// The pointer belongs to the g_UIOriginNames entry that matched first, so it is valid only as long
// as the table is left as it is. The caller must not free it.
const char* OriginName(int32_t anchor)
{
    for (const UIOriginName& entry : g_UIOriginNames)
        if (entry.value == anchor)
            return entry.name.c_str();
    // A number outside the table (only from data) places the element as
    // Custom does; it is written back under that name.
    return "Custom";
}

void SetRef(ZRObjectBase* s, const char* key, uint32_t tag, int32_t index)
{
    const RValue ref = RValue::Ref(tag, index);
    s->SetValueByName(key, &ref, F);
}

}  // namespace

// Turns an anchor name into its number. On an unknown name it reports, returns false and leaves
// out untouched, so the caller must check the result before it uses the number.
bool Origin_FromValue(RValue* value, int32_t* out)
{
    const char* text = Arg_GetString(value, 0);
    const int32_t origin = UIOrigin_FromName(text);
    if (origin < 0) {
        Error_Report("Invalid enum constant '%s' in flexpanel struct", text ? text : "");
        return false;
    }
    *out = origin;
    return true;
}

// Reads the keys shared by the element types; each of them is optional. The one failure is an
// anchor name that is not known, and it returns before the stretch and tile fields are read, so a
// caller must drop the half-filled data.
bool ElementFlexProperties::FromStruct(ZRObjectBase* s, std::set<std::string>& known)
{
    visible = GetBool(s, known, "flexVisible", true);
    // The anchor goes through Member and not through one of the getters, because it may be absent
    // but must still be able to fail when it is present and wrong.
    RValue anchorName;
    if (Member(s, "flexAnchor", &anchorName)) {
        known.insert("flexAnchor");
        if (!Origin_FromValue(&anchorName, &anchor))
            return false;
    } else {
        anchor = ORIGIN_TOP_LEFT;
    }
    stretchWidth = GetBool(s, known, "flexStretchWidth", false);
    stretchHeight = GetBool(s, known, "flexStretchHeight", false);
    tileHorizontal = GetBool(s, known, "flexTileHorizontal", false);
    tileVertical = GetBool(s, known, "flexTileVertical", false);
    keepAspect = GetBool(s, known, "flexStretchKeepAspect", false);
    return true;
}

// Writes the same keys that FromStruct reads. The anchor goes out as a name, not as a number,
// since the reader looks it up by name.
void ElementFlexProperties::ToStruct(ZRObjectBase* s) const
{
    s->SetBoolByName("flexVisible", visible, F);
    s->SetStringByName("flexAnchor", OriginName(anchor), F);
    s->SetBoolByName("flexStretchWidth", stretchWidth, F);
    s->SetBoolByName("flexStretchHeight", stretchHeight, F);
    s->SetBoolByName("flexTileHorizontal", tileHorizontal, F);
    s->SetBoolByName("flexTileVertical", tileVertical, F);
    s->SetBoolByName("flexStretchKeepAspect", keepAspect, F);
}

// Reads the shared keys, then the object reference, then the optional values, and copies the
// variables last. It fails on a bad anchor or a missing "instanceObjectIndex"; in both cases
// instanceVariables has not been set yet.
bool InstanceElementData::FromStruct(ZRObjectBase* s, std::set<std::string>& known)
{
    if (!flex.FromStruct(s, known))
        return false;
    order = GetInt(s, known, "elementOrder", 0);
    if (!GetRequired(s, known, "instanceObjectIndex", [this](RValue* v) { objectIndex = ObjectRef(v); }))
        return false;
    known.insert("instanceId");  // the instance always gets a new id
    // The writer puts "elementId" in the struct, so it is marked as known although its value is
    // not used. Without this, a struct that came from ToStruct would be reported for an unknown
    // property when it is read back.
    known.insert("elementId");
    instanceId = -1;
    RValue variables;
    // The struct is only noted here and copied at the end. A value that is not a struct is
    // reported, but when the reporter returns the element is still made, just without variables.
    bool haveVariables = false;
    if (Member(s, "instanceVariables", &variables)) {
        known.insert("instanceVariables");
        if (IsStruct(variables))
            haveVariables = true;
        else
            Error_Report("'instanceVariables' property in flexpanel element data must be a struct");
    }
    // Missing offsets become 0 and missing scales 1, so an entry with only its type and object
    // index is neither moved nor scaled.
    x = GetReal(s, known, "instanceOffsetX", 0);
    y = GetReal(s, known, "instanceOffsetY", 0);
    scaleX = GetReal(s, known, "instanceScaleX", 1);
    scaleY = GetReal(s, known, "instanceScaleY", 1);
    imageSpeed = GetReal(s, known, "instanceImageSpeed", 1);
    imageIndex = GetReal(s, known, "instanceImageIndex", 1);
    colour = static_cast<uint32_t>(GetInt(s, known, "instanceColour", 0));
    angle = GetReal(s, known, "instanceAngle", 0);
    // An element read from a struct has no code of its own; its variables come from
    // "instanceVariables" instead.
    preCreateCode = creationCode = -1;
    // Copied last: nothing after it can raise with the copy unrooted.
    if (haveVariables) {
        RValue copy;
        if (ZRObjectBase* c = CopyStruct(variables.obj, copy)) {
            // The element data holds the copy by a plain pointer, which the collector does not
            // follow, so the copy is put in the root container. Whoever discards the data must
            // take it out again, as ElementFromStruct does on failure.
            GC_AddToRootContainer(c);
            instanceVariables = c;
        }
    }
    return true;
}

// Writes what the data itself knows. The type, "instanceId" and "elementId" are added by
// UILayerInstance::ToStruct, which calls this.
void InstanceElementData::ToStruct(ZRObjectBase* s) const
{
    flex.ToStruct(s);
    s->SetIntByName("elementOrder", order, F);
    SetRef(s, "instanceObjectIndex", kObjectTag, objectIndex);
    RValue variables;
    // The caller gets a copy, so a script that adds or replaces members in the result does not
    // change the element's own variables. With no variables this starts as an empty struct.
    ZRObjectBase* v = CopyStruct(instanceVariables, variables);
    if (v && !instanceVariables) {
        // What the pre-creation code sets, run on the new struct.
        if (CCode* code = Code_Get(preCreateCode)) {
            RValue ignored;
            // The new struct is passed as both instance arguments, so the code's plain assignments
            // land in it and show up in "instanceVariables". The return value is not needed.
            Code_ExecuteOrReport(Code_ObjectAsInstance(v), Code_ObjectAsInstance(v), code, &ignored);
        }
    }
    s->SetValueByName("instanceVariables", &variables, F);
    s->SetRealByName("instanceOffsetX", x, F);
    s->SetRealByName("instanceOffsetY", y, F);
    s->SetRealByName("instanceScaleX", scaleX, F);
    s->SetRealByName("instanceScaleY", scaleY, F);
    s->SetRealByName("instanceImageSpeed", imageSpeed, F);
    s->SetRealByName("instanceImageIndex", imageIndex, F);
    // The cast to signed keeps the number within what GetInt reads as 32 bits: 0xFFFFFFFF is
    // written as -1, and reading -1 gives 0xFFFFFFFF again.
    s->SetRealByName("instanceColour", static_cast<int32_t>(colour), F);
    s->SetRealByName("instanceAngle", angle, F);
}

// Sequences and sprites share this data type. Nothing in it records which of the two it holds, so
// the pair of reader and writer must match: data read here belongs in a UILayerSequenceGraphic,
// whose ToStruct calls SequenceToStruct.
bool GraphicElementData::FromSequenceStruct(ZRObjectBase* s, std::set<std::string>& known)
{
    if (!flex.FromStruct(s, known))
        return false;
    order = GetInt(s, known, "elementOrder", 0);
    if (!GetRequired(s, known, "sequenceIndex", [this](RValue* v) { assetIndex = SequenceRef(v); }))
        return false;
    known.insert("elementId");
    // The struct has no key for the name, so it is left empty.
    name.clear();
    x = GetReal(s, known, "sequenceOffsetX", 0);
    y = GetReal(s, known, "sequenceOffsetY", 0);
    scaleX = GetReal(s, known, "sequenceScaleX", 1);
    scaleY = GetReal(s, known, "sequenceScaleY", 1);
    colour = static_cast<uint32_t>(GetInt(s, known, "sequenceColour", 0));
    imageSpeed = GetReal(s, known, "sequenceImageSpeed", 1);
    speedType = GetInt(s, known, "sequenceSpeedType", 0);
    // For a sequence imageIndex carries the head position; SequenceToStruct writes it back under
    // the same key.
    imageIndex = GetReal(s, known, "sequenceHeadPosition", 0);
    angle = GetReal(s, known, "sequenceAngle", 0);
    return true;
}

// The sprite counterpart of FromSequenceStruct, with its own key prefix. Here assetIndex is a
// sprite index and imageIndex the frame. A bad anchor or a missing "spriteIndex" stops it.
bool GraphicElementData::FromSpriteStruct(ZRObjectBase* s, std::set<std::string>& known)
{
    if (!flex.FromStruct(s, known))
        return false;
    order = GetInt(s, known, "elementOrder", 0);
    if (!GetRequired(s, known, "spriteIndex", [this](RValue* v) { assetIndex = SpriteRef(v); }))
        return false;
    known.insert("elementId");
    name.clear();
    x = GetReal(s, known, "spriteOffsetX", 0);
    y = GetReal(s, known, "spriteOffsetY", 0);
    scaleX = GetReal(s, known, "spriteScaleX", 1);
    scaleY = GetReal(s, known, "spriteScaleY", 1);
    // The default of -1 becomes 0xFFFFFFFF after the cast, that is, all colour bits set.
    colour = static_cast<uint32_t>(GetInt(s, known, "spriteColour", -1));
    imageSpeed = GetReal(s, known, "spriteImageSpeed", 1);
    speedType = GetInt(s, known, "spriteSpeedType", 0);
    imageIndex = GetReal(s, known, "spriteImageIndex", 0);
    angle = GetReal(s, known, "spriteAngle", 0);
    return true;
}

// Expects data that holds a sequence: assetIndex is tagged as a sequence without a check, so
// calling this on sprite data would give a reference to the wrong kind of asset.
void GraphicElementData::SequenceToStruct(ZRObjectBase* s) const
{
    flex.ToStruct(s);
    s->SetIntByName("elementOrder", order, F);
    SetRef(s, "sequenceIndex", kSequenceTag, assetIndex);
    s->SetRealByName("sequenceOffsetX", x, F);
    s->SetRealByName("sequenceOffsetY", y, F);
    s->SetRealByName("sequenceScaleX", scaleX, F);
    s->SetRealByName("sequenceScaleY", scaleY, F);
    s->SetRealByName("sequenceColour", static_cast<int32_t>(colour), F);
    s->SetRealByName("sequenceImageSpeed", imageSpeed, F);
    s->SetRealByName("sequenceSpeedType", speedType, F);
    s->SetRealByName("sequenceHeadPosition", imageIndex, F);
    s->SetRealByName("sequenceAngle", angle, F);
}

// The key names must match those in FromSpriteStruct letter for letter; a name that differs would
// be reported as unknown on reading, and the field would silently take its default.
void GraphicElementData::SpriteToStruct(ZRObjectBase* s) const
{
    flex.ToStruct(s);
    s->SetIntByName("elementOrder", order, F);
    SetRef(s, "spriteIndex", kSpriteTag, assetIndex);
    s->SetRealByName("spriteOffsetX", x, F);
    s->SetRealByName("spriteOffsetY", y, F);
    s->SetRealByName("spriteScaleX", scaleX, F);
    s->SetRealByName("spriteScaleY", scaleY, F);
    s->SetRealByName("spriteColour", static_cast<int32_t>(colour), F);
    s->SetRealByName("spriteImageSpeed", imageSpeed, F);
    s->SetRealByName("spriteSpeedType", speedType, F);
    s->SetRealByName("spriteImageIndex", imageIndex, F);
    s->SetRealByName("spriteAngle", angle, F);
}

// Text has two required keys, "textFontIndex" and "textText". The second is checked halfway
// through, so after a failure the earlier fields are already filled while the later ones are not.
bool TextElementData::FromStruct(ZRObjectBase* s, std::set<std::string>& known)
{
    if (!flex.FromStruct(s, known))
        return false;
    order = GetInt(s, known, "elementOrder", 0);
    if (!GetRequired(s, known, "textFontIndex", [this](RValue* v) { fontIndex = FontRef(v); }))
        return false;
    known.insert("elementId");
    name.clear();
    x = GetReal(s, known, "textOffsetX", 0);
    y = GetReal(s, known, "textOffsetY", 0);
    scaleX = GetReal(s, known, "textScaleX", 1);
    scaleY = GetReal(s, known, "textScaleY", 1);
    angle = GetReal(s, known, "textAngle", 0);
    colour = static_cast<uint32_t>(GetInt(s, known, "textColour", 0));
    originX = GetReal(s, known, "textOriginX", 0);
    originY = GetReal(s, known, "textOriginY", 0);
    origin = GetInt(s, known, "textOrigin", 0);
    if (!GetString(s, known, "textText", &text))
        return false;
    alignment = GetInt(s, known, "textAlignment", 0);
    characterSpacing = GetReal(s, known, "textCharacterSpacing", 0);
    lineSpacing = GetReal(s, known, "textLineSpacing", 0);
    paragraphSpacing = GetReal(s, known, "textParagraphSpacing", 0);
    frameWidth = GetReal(s, known, "textFrameWidth", 0);
    frameHeight = GetReal(s, known, "textFrameHeight", 0);
    wrap = GetBool(s, known, "textWrap", false);
    // The mode is reduced to a flag: 0 gives false and any other number true. A 2 therefore does
    // not survive a round trip and is written back as true.
    wrapMode = GetInt(s, known, "textWrapMode", 0) != 0;
    return true;
}

void TextElementData::ToStruct(ZRObjectBase* s) const
{
    flex.ToStruct(s);
    s->SetIntByName("elementOrder", order, F);
    SetRef(s, "textFontIndex", kFontTag, fontIndex);
    s->SetRealByName("textOffsetX", x, F);
    s->SetRealByName("textOffsetY", y, F);
    s->SetRealByName("textScaleX", scaleX, F);
    s->SetRealByName("textScaleY", scaleY, F);
    s->SetRealByName("textAngle", angle, F);
    s->SetRealByName("textColour", static_cast<int32_t>(colour), F);
    s->SetRealByName("textOriginX", originX, F);
    s->SetRealByName("textOriginY", originY, F);
    s->SetRealByName("textOrigin", origin, F);
    s->SetStringByName("textText", text.c_str(), F);
    s->SetRealByName("textAlignment", alignment, F);
    s->SetRealByName("textCharacterSpacing", characterSpacing, F);
    s->SetRealByName("textLineSpacing", lineSpacing, F);
    s->SetRealByName("textParagraphSpacing", paragraphSpacing, F);
    s->SetRealByName("textFrameWidth", frameWidth, F);
    s->SetRealByName("textFrameHeight", frameHeight, F);
    s->SetBoolByName("textWrap", wrap, F);
    s->SetBoolByName("textWrapMode", wrapMode, F);
}

// Builds the struct in result. The ids are written here from the element, not from its data, and
// the reader ignores both, so the struct can be passed back in to make a fresh element.
void UILayerInstance::ToStruct(RValue& result)
{
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    // This string selects the reader in ElementFromStruct, so the two places must use the same
    // spelling; the same holds for the other three types.
    s->SetStringByName("type", "Instance", F);
    data.ToStruct(s);
    SetRef(s, "instanceId", kInstanceTag, instanceId);
    s->SetIntByName("elementId", elementId, F);
}

void UILayerSequenceGraphic::ToStruct(RValue& result)
{
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    s->SetStringByName("type", "Sequence", F);
    s->SetIntByName("elementId", elementId, F);
    data.SequenceToStruct(s);
}

void UILayerSpriteGraphic::ToStruct(RValue& result)
{
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    s->SetStringByName("type", "Sprite", F);
    s->SetIntByName("elementId", elementId, F);
    data.SpriteToStruct(s);
}

void UILayerTextItem::ToStruct(RValue& result)
{
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    s->SetStringByName("type", "Text", F);
    s->SetIntByName("elementId", elementId, F);
    data.ToStruct(s);
}

namespace {

// One entry of "layerElements"; null when it makes no element.
std::unique_ptr<UILayerElement> ElementFromStruct(const RValue& entry, bool* stop)
{
    // A null s is let through on purpose. GetString fails on it with the same report as for a
    // struct without a "type", and the stop flag then ends the whole array.
    ZRObjectBase* s = IsStruct(entry) ? entry.obj : nullptr;
    KnownKeys known;
    std::string type;
    // A non-struct entry has no members: it reports the missing "type".
    if (!GetString(s, known, "type", &type)) {
        *stop = true;
        return nullptr;
    }
    std::unique_ptr<UILayerElement> element;
    bool ok = false;
    if (type == "Instance") {
        InstanceElementData d;
        // On success the rooted variables pass to the element with d, so they stay in the root
        // container. On failure no element will own them, and any copy already made is taken out
        // again.
        ok = d.FromStruct(s, known);
        if (ok)
            element = std::make_unique<UILayerInstance>(d);
        else if (d.instanceVariables)
            GC_RemoveFromContainer(d.instanceVariables);
    } else if (type == "Sequence") {
        GraphicElementData d;
        if ((ok = d.FromSequenceStruct(s, known)))
            element = std::make_unique<UILayerSequenceGraphic>(d);
    } else if (type == "Sprite") {
        GraphicElementData d;
        if ((ok = d.FromSpriteStruct(s, known)))
            element = std::make_unique<UILayerSpriteGraphic>(d);
    } else if (type == "Text") {
        TextElementData d;
        if ((ok = d.FromStruct(s, known)))
            element = std::make_unique<UILayerTextItem>(d);
    } else {
        // Unlike a missing type, an unknown one does not set stop: when the reporter returns, this
        // entry is skipped and the next one is read.
        Error_Report("Unknown layer element type '%s' in flexpanel element data", type.c_str());
        return nullptr;
    }
    // The reader has already reported the reason, so this only passes the stop on.
    if (!ok) {
        *stop = true;
        return nullptr;
    }
    // Looks for members that no getter asked for. known holds only the keys of the type that was
    // read, so a "textText" in a "Sprite" entry is reported. This has to come after the type's
    // reader, which fills known.
    if (s && s->varMap) {
        std::vector<int32_t> ids;
        const VariableMap* map = s->varMap;
        for (int32_t b = 0; b < map->bucketCount; ++b) {
            const VariableMapBucket& bucket = map->buckets[b];
            if (bucket.hash != 0 && bucket.slot && bucket.key != STATIC_STRUCT_INIT_ID &&
                bucket.slot->Kind() != VALUE_UNSET)
                ids.push_back(bucket.key);
        }
        // The ids were collected beforehand, so the bucket walk is finished before the first
        // report. Each unknown member gets its own report when the reporter returns.
        for (int32_t id : ids) {
            const char* name = Variable_GetName(id);
            if (name && !known.count(name)) {
                // The element is made; it is kept when the reporter returns.
                auto keep = std::move(element);
                Error_Report("Unknown property '%s' in flexpanel element data", name);
                element = std::move(keep);
            }
        }
    }
    return element;
}

}  // namespace

UILayerContainer::UILayerContainer(YGNodeRef node, const RValue* elements, bool clipContent)
    : m_node(node), m_clipContent(clipContent)
{
    // Null, a value that is not an array, or an array value without storage gives an empty
    // container and no error.
    if (!elements || elements->Kind() != VALUE_ARRAY || !elements->arr)
        return;
    // Held: a conversion may drop the struct's own reference to the array.
    RValue array = *elements;
    std::vector<std::unique_ptr<UILayerElement>> made;
    // The array pointer and length are read again on each pass, because script code run by a
    // conversion may have changed the array in the meantime.
    for (int32_t i = 0; array.arr && i < array.arr->length; ++i) {
        RValue entry = array.arr->items[i];
        bool stop = false;
        std::unique_ptr<UILayerElement> element = ElementFromStruct(entry, &stop);
        if (element)
            made.push_back(std::move(element));
        // The elements made before the stop are kept; only this entry and those after it are left
        // out.
        if (stop)
            break;
    }
    // Ownership moves to the raw pointers in m_elements only after the last entry. If the
    // constructor is left by an exception, its destructor does not run, so pointers stored earlier
    // would have leaked.
    for (auto& e : made)
        m_elements.push_back(e.release());
}

UILayerFlexPanel::UILayerFlexPanel(YGNodeRef node, const RValue* elements, bool clipContent)
    : UILayerContainer(node, elements, clipContent)
{
}

}  // namespace qf::uilayer
