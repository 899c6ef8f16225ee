// The wallpaper's configuration and subscriptions: the definition builder,
// the two holders, the stored texts, the built-ins and variables, and the
// handling of the companion's messages. The link itself is
// Input_WallpaperLink.cpp.
#include "Files/Input/Input_Wallpaper.h"

#include <json-c/json.h>

#include <cstring>
#include <iterator>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Object/Object_Event.h"
#include "Platform/Platform_RunMode.h"

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// The holders ({"type", "value"}), each in the root container while stored.
ZRObjectBase* s_configHolder = nullptr;
// Null until a script first sets its subscriptions; data arriving before that is dropped without a
// report.
ZRObjectBase* s_subscriptionHolder = nullptr;
// Kept after sending so that it can be sent again when the companion reports a connection.
std::string s_definitionMessage;
// The values as the definition gave them. Updates from the companion do not change this text,
// which is what lets a reset return to it.
std::string s_configText;
std::string s_subscriptionsMessage;
WallpaperMouseHook s_mouseHook = nullptr;

// A new plain struct held in value (which must hold no reference).
ZRObjectBase* NewStruct(RValue* value)
{
    // The old contents are overwritten without being released, hence the demand for a value
    // without a reference.
    value->kind = VALUE_UNDEFINED;
    value->v64 = 0;
    ZRObjectBase* object = Value_MakeStruct(value);
    if (object == nullptr)
        return nullptr;
    value->flags = 0;
    Struct_GenericConstructor(*value, nullptr, nullptr, 0, nullptr);
    return object;
}

// A set own member, or null (unset members count as absent).
RValue* Member(ZRObjectBase* object, const char* name)
{
    RValue* slot = object->FindSlotByName(name);
    return slot != nullptr && slot->Kind() != VALUE_UNSET ? slot : nullptr;
}

const char* StringMember(ZRObjectBase* object, const char* name)
{
    // A member of another kind counts as absent, so a number given as a name is treated like no
    // name.
    RValue* slot = Member(object, name);
    return slot != nullptr && slot->Kind() == VALUE_STRING ? Value_StringText(slot) : nullptr;
}

ZRObjectBase* StructOf(RValue* value)
{
    // Accepts null so that it can wrap Member directly. Arrays have a kind of their own and give
    // null, but instances pass, so callers that want plain structs also test IsInstance.
    return value != nullptr && value->Kind() == VALUE_OBJECT ? value->obj : nullptr;
}

// Replaces a holder: the old one leaves the root container, the new one
// {"type": type, "value": value} enters it.
void ReplaceHolder(ZRObjectBase** holder, const char* type, ZRObjectBase* value)
{
    if (*holder != nullptr)
        GC_RemoveFromContainer(*holder);
    *holder = nullptr;
    // Holds the new struct while its members are set, until the root container has it. If creation
    // fails the holder stays null, which the readers and senders accept.
    RValue made;
    ZRObjectBase* object = NewStruct(&made);
    if (object == nullptr)
        return;
    object->SetStringByName("type", type, kMemberFlags);
    object->SetObjectByName("value", value, kMemberFlags);
    GC_AddToRootContainer(object);
    *holder = object;
}

std::string Print(json_object* tree)
{
    // The text belongs to the tree and goes with it, so it is copied into the result before the
    // caller releases the tree.
    const char* text = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN);
    return text ? text : "null";
}

std::string ValueJson(RValue* value)
{
    // The tree is owned here and released once its text is copied.
    json_object* tree = JSON_FromValue(nullptr, value);
    std::string text = Print(tree);
    json_object_put(tree);
    return text;
}

std::string ObjectJson(ZRObjectBase* object)
{
    RValue value;
    value.FromObject(object);
    value.flags = 0;
    std::string text = ValueJson(&value);
    value.MakeUnset();  // the object is not this value's to release
    return text;
}

void SendText(const std::string& text)
{
    // Without a link the text is dropped. The stored definition and subscriptions make up for that
    // when the connected message arrives.
    if (NetworkManager* link = Wallpaper_GetNetworkManager())
        link->Send(text.data(), int32_t(text.size()));
}

void SendHolder(ZRObjectBase* holder)
{
    // Sends the whole holder, for example {"type":"config","value":{"speed":2}}.
    if (holder != nullptr)
        SendText(ObjectJson(holder));
}

// Reports of what the companion sent: outside input, so never a script
// exception that would end the game; the link stays up.
void ReportPeer(const char* text) { Error_ReportWithContext(text, false, true); }

// The update shared by configuration and desktop data: the holder's value
// replaced by the received struct as a whole, then the event.
void UpdateHolder(ZRObjectBase* holder, RValue* value, int32_t event, const char* notObject)
{
    // Tested before the received value, so an update that nobody asked for is ignored rather than
    // reported.
    if (holder == nullptr)
        return;
    if (StructOf(value) == nullptr) {
        ReportPeer(notObject);
        return;
    }
    if (StructOf(Member(holder, "value")) == nullptr)
        return;
    // Nothing is merged: if {"a":1,"b":2} is held and {"a":5} arrives, b is gone. The event
    // follows the store so that its handlers read the new struct.
    holder->SetValueByName("value", value, kMemberFlags);
    PerformEvent_All(EVENT_OTHER, event);
}

constexpr char kNotObject[] = "Error in RudaDededudez config update. Expected object as argument.";

void ConfigUpdate(RValue* value) { UpdateHolder(s_configHolder, value, WALLPAPER_EVENT_CONFIG, kNotObject); }

void ConfigReset()
{
    RValue parsed;
    // Parsing afresh gives each reset a struct of its own, so later changes to the held one cannot
    // reach the stored values.
    if (!JSON_Parse(&parsed, s_configText.empty() ? nullptr : s_configText.c_str())) {
        ReportPeer("JSON parse error of RudaDededudez config update.");
        return;
    }
    ConfigUpdate(&parsed);
    // Sent after the update, so the companion gets the restored values together with whatever the
    // event's handlers changed in them.
    SendHolder(s_configHolder);
}

// Builds target's members from a definition array; false (reported) on
// the first bad member.
bool BuildConfig(ZRObjectBase* target, RValue* array)
{
    // Walks the definition recursively, one struct per section. An array holding a section "s"
    // whose children hold "a" with value 1 gives {"s":{"a":1}}.
    ValueArray* items = array->arr;
    const int32_t count = items != nullptr ? items->Length() : 0;
    for (int32_t i = 0; i < count; ++i) {
        ZRObjectBase* member = StructOf(items->ItemAt(i));
        if (member == nullptr || member->IsInstance()) {
            Error_Report("Error in RudaDededudez config definition. Array members should be objects.");
            return false;
        }
        const char* type = StringMember(member, "type");
        const char* name = StringMember(member, "name");
        RValue* value = Member(member, "value");
        RValue* children = Member(member, "children");
        // A section without children falls through to the ordinary case and is stored only if it
        // has a name and a value.
        if (type != nullptr && std::strcmp(type, "section") == 0 && children != nullptr) {
            if (children->Kind() != VALUE_ARRAY) {
                Error_Report("Error in RudaDededudez config definition. Expected array in children property in section.");
                return false;
            }
            RValue section;
            ZRObjectBase* sectionObject = NewStruct(&section);
            // A failure inside a nested section ends the build at each level above it.
            if (sectionObject == nullptr || !BuildConfig(sectionObject, children))
                return false;
            // An unnamed section has still been checked in full, but its members end up nowhere.
            if (name != nullptr)
                target->SetObjectByName(name, sectionObject, kMemberFlags);
            continue;
        }
        // Entries without a name or a value are skipped without an error, so a definition can hold
        // items that carry no setting.
        if (name == nullptr || value == nullptr)
            continue;
        switch (value->Kind()) {
        // Booleans become reals here, so the config does not keep the difference between the two.
        case VALUE_REAL:
        case VALUE_BOOL:
            target->SetRealByName(name, value->AsReal(), kMemberFlags);
            break;
        case VALUE_STRING:
            target->SetStringByName(name, Value_StringText(value), kMemberFlags);
            break;
        case VALUE_INT32: {
            const RValue copy = RValue::Int32(value->v32);
            target->SetValueByName(name, &copy, kMemberFlags);
            break;
        }
        // Kept as a 64-bit integer, since a real cannot hold every integer beyond 2 to the power
        // 53.
        case VALUE_INT64:
            target->SetInt64ByName(name, value->v64, kMemberFlags);
            break;
        // Arrays, structs and undefined end up here and fail the whole definition.
        default:
            Error_Report("Error in RudaDededudez config definition. Unsupported value of property '%s' of kind '%i'.",
                         name, int(value->Kind()));
            return false;
        }
    }
    return true;
}

// Returns true in both cases; having nothing to give is answered with undefined. Otherwise out
// refers to the held struct itself, so members a script changes through it are part of the next
// send.
bool AnswerHolderValue(ZRObjectBase* holder, RValue* out)
{
    out->FreeValue();
    ZRObjectBase* value = holder != nullptr ? StructOf(Member(holder, "value")) : nullptr;
    if (value == nullptr) {
        out->v64 = 0;
        out->kind = VALUE_UNDEFINED;
        return true;
    }
    out->flags = 0;
    out->FromObject(value);
    return true;
}

}  // namespace

void F_WallpaperSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Undefined();
    if (argc < 1 || args[0].Kind() != VALUE_ARRAY) {
        Error_Report("Error in RudaDededudez config definition. Expected array.");
        return;
    }
    // The config is built completely before anything is stored, so a bad definition leaves the
    // previous message, holder and text in force.
    RValue config;
    ZRObjectBase* configObject = NewStruct(&config);
    if (configObject == nullptr || !BuildConfig(configObject, &args[0])) {
        // The half-built struct is the collector's once config goes.
        Error_Report("Error parsing RudaDededudez initial config.");
        return;
    }
    json_object* message = json_object_new_object();
    json_object_object_add(message, "type", json_object_new_string("config_definition"));
    // The message takes ownership of what is added to it, so the single put below releases the
    // whole tree. The definition goes out as the script wrote it, including entries BuildConfig
    // skips.
    json_object_object_add(message, "value", JSON_FromValue(nullptr, &args[0]));
    s_definitionMessage = Print(message);
    json_object_put(message);
    ReplaceHolder(&s_configHolder, "config", configObject);
    // Taken before the event, so changes made by its handlers do not become part of what a reset
    // restores.
    s_configText = ObjectJson(configObject);
    PerformEvent_All(EVENT_OTHER, WALLPAPER_EVENT_CONFIG);
    // Outside wallpaper mode the config and its event still work; only the sending is left out.
    if (g_Wallpaper) {
        SendText(s_definitionMessage);
        SendHolder(s_configHolder);
    }
}

void F_WallpaperSetSubscriptions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Undefined();
    if (!g_Wallpaper || argc < 1)
        return;
    std::vector<std::string> names;
    // Anything but an array counts as an empty list, which is still stored and sent.
    ValueArray* items = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
    const int32_t count = items != nullptr ? items->Length() : 0;
    for (int32_t i = 0; i < count; ++i) {
        RValue* item = items->ItemAt(i);
        // Leaves before the hook, the stored message and the holder are touched, so the earlier
        // subscriptions stay in force.
        if (item->Kind() != VALUE_STRING) {
            Error_Report("Error in RudaDededudez subscriptions definition. Array members should be strings.");
            return;
        }
        names.emplace_back(Value_StringText(item));
    }
    bool mouse = false;
    for (const std::string& name : names)
        mouse = mouse || name == "desktop_mouse";
    // Called on each change with true or false, so dropping desktop_mouse from the list also tells
    // the hook.
    if (s_mouseHook != nullptr)
        s_mouseHook(mouse);

    // For one name the result is
    // {"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["desktop_mouse"]}}.
    json_object* list = json_object_new_array();
    for (const std::string& name : names)
        json_object_array_add(list, json_object_new_string(name.c_str()));
    json_object* value = json_object_new_object();
    json_object_object_add(value, "subscriber", json_object_new_string("win_runner"));
    json_object_object_add(value, "subscriptions", list);
    json_object* message = json_object_new_object();
    json_object_object_add(message, "type", json_object_new_string("subscriptions"));
    json_object_object_add(message, "value", value);
    s_subscriptionsMessage = Print(message);
    json_object_put(message);

    // Each call starts with an empty data struct, discarding data from earlier subscriptions. It
    // is in place before the message is sent, so an answer finds a holder.
    RValue data;
    if (ZRObjectBase* dataObject = NewStruct(&data))
        ReplaceHolder(&s_subscriptionHolder, "subscription_data", dataObject);
    SendText(s_subscriptionsMessage);
}

void Wallpaper_HandleMessage(const char* text, int32_t)
{
    // The length argument is not used, so the text must end with a zero.
    RValue packet;
    if (!JSON_Parse(&packet, text)) {
        ReportPeer("JSON parse error of packet.");
        return;
    }
    ZRObjectBase* object = StructOf(&packet);
    if (object == nullptr || object->IsInstance()) {
        ReportPeer("Unsupported structure of packet.");
        return;
    }
    const char* type = StringMember(object, "type");
    // A packet without a text type is ignored, as is one whose type matches no branch below.
    if (type == nullptr)
        return;
    // The value stays reachable through packet while it is handled.
    RValue* value = Member(object, "value");
    if (std::strcmp(type, "config_update") == 0) {
        ConfigUpdate(value);
    } else if (std::strcmp(type, "config_reset") == 0) {
        ConfigReset();
    } else if (std::strcmp(type, "connected") == 0) {
        // The value is optional here, whereas config_update without one is reported. It is applied
        // first, so the holder sent back below already contains it.
        if (value != nullptr)
            ConfigUpdate(value);
        // Replays what was set before the link was up: definition, then current values, then
        // subscriptions.
        if (!s_definitionMessage.empty())
            SendText(s_definitionMessage);
        SendHolder(s_configHolder);
        if (!s_subscriptionsMessage.empty())
            SendText(s_subscriptionsMessage);
    } else if (std::strcmp(type, "subscription_data") == 0) {
        UpdateHolder(s_subscriptionHolder, value, WALLPAPER_EVENT_SUBSCRIPTION, kNotObject);
    }
}

bool Wallpaper_GetConfig(CInstance*, int32_t, RValue* out) { return AnswerHolderValue(s_configHolder, out); }

bool Wallpaper_GetSubscriptionData(CInstance*, int32_t, RValue* out)
{
    return AnswerHolderValue(s_subscriptionHolder, out);
}

void Wallpaper_RegisterVariables()
{
    struct Row {
        const char* name;
        BuiltinVariableGetter getter;
    };
    static constexpr Row kRows[] = {
        {"wallpaper_config", Wallpaper_GetConfig},
        {"wallpaper_subscription_data", Wallpaper_GetSubscriptionData},
    };
    // A failed row shows its message and the loop goes on with the next one.
    for (const Row& row : kRows)
        if (!Code_VariableBuiltinAdd(row.name, row.getter, nullptr))
            GR_MessageBoxUTF8("INTERNAL ERROR: Adding too many variables");
}

// The hook is not called on installation, so it must be in place before a script subscribes. Null
// turns it off.
void Wallpaper_SetMouseHook(WallpaperMouseHook hook) { s_mouseHook = hook; }

// These return references to the stored texts, so a caller that needs the present text after
// another set or a reset must copy it.
const std::string& Wallpaper_DefinitionMessage() { return s_definitionMessage; }
const std::string& Wallpaper_ConfigText() { return s_configText; }
const std::string& Wallpaper_SubscriptionsMessage() { return s_subscriptionsMessage; }

void Wallpaper_Reset()
{
    // The holders leave the root container before the pointers are dropped, since nothing here
    // could remove them afterwards. The mouse hook stays installed.
    for (ZRObjectBase** holder : {&s_configHolder, &s_subscriptionHolder}) {
        if (*holder != nullptr)
            GC_RemoveFromContainer(*holder);
        *holder = nullptr;
    }
    s_definitionMessage.clear();
    s_configText.clear();
    s_subscriptionsMessage.clear();
    Wallpaper_DestroyNetworkManager();
}
