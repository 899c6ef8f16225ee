#include "Files/Extension/Extension_Package.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Option values are kept as their texts until the data reader decodes the
// typed forms.
struct Package {
    std::string name;
    std::string version;
    std::vector<std::pair<std::string, std::string>> options;
};

std::vector<Package>& Packages()
{
    static std::vector<Package> packages;
    return packages;
}

const Package* Get(int32_t index)
{
    const auto& packages = Packages();
    return index >= 0 && static_cast<size_t>(index) < packages.size() ? &packages[static_cast<size_t>(index)] : nullptr;
}

void Undefined(RValue* result)
{
    result->v64 = 0;
    result->kind = VALUE_UNDEFINED;
}

const std::string* FindOption(const Package& p, const char* name)
{
    for (const auto& o : p.options)
        if (o.first == name)
            return &o.second;
    return nullptr;
}

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Texts handed to native code stay alive until the next call with that name.
std::vector<std::string>& KeptTexts()
{
    static std::vector<std::string> kept;
    return kept;
}

const char* Keep(const char* text)
{
    auto& kept = KeptTexts();
    for (const std::string& k : kept)
        if (k == text)
            return k.c_str();
    kept.emplace_back(text);
    return kept.back().c_str();
}

}  // namespace

int32_t Extension_AddPackage(const char* name, const char* version)
{
    Packages().push_back({name ? name : "", version ? version : "", {}});
    return static_cast<int32_t>(Packages().size() - 1);
}

void Extension_AddPackageOption(int32_t package, const char* name, const char* value)
{
    if (package >= 0 && static_cast<size_t>(package) < Packages().size())
        Packages()[static_cast<size_t>(package)].options.emplace_back(name ? name : "", value ? value : "");
}

void Extension_ClearPackages() { Packages().clear(); }

int32_t Extension_FindPackage(const char* name)
{
    if (!name)
        return -1;
    const auto& packages = Packages();
    for (size_t i = 0; i < packages.size(); ++i)
        if (packages[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

bool Extension_PackageExists(int32_t package) { return Get(package) != nullptr; }

void Extension_GetVersion(int32_t package, RValue* result)
{
    const Package* p = Get(package);
    if (p)
        Value_InitString(result, p->version.c_str());
    else
        Undefined(result);
}

void Extension_GetOptions(int32_t package, ZRObjectBase* into)
{
    const Package* p = Get(package);
    if (!p || !into)
        return;
    for (const auto& o : p->options) {
        RValue value;
        Value_InitString(&value, FindOption(*p, o.first.c_str())->c_str());
        into->SetValueByName(o.first.c_str(), &value, kMemberFlags);
        value.FreeValue();
    }
}

void Extension_GetOptionCount(int32_t package, RValue* result)
{
    const Package* p = Get(package);
    if (p)
        result->FromReal(static_cast<double>(p->options.size()));
    else
        Undefined(result);
}

void Extension_GetOptionNames(int32_t package, RValue* result)
{
    const Package* p = Get(package);
    if (!p) {
        Undefined(result);
        return;
    }
    Value_MakeArray(result);
    int32_t i = 0;
    for (const auto& o : p->options) {
        RValue name;
        Value_InitString(&name, o.first.c_str());
        ValueArray_Put(result, &name, nullptr, i++);
        name.FreeValue();
    }
}

void Extension_GetPackageOption(int32_t package, const char* option, RValue* result)
{
    const Package* p = Get(package);
    const std::string* value = p && option ? FindOption(*p, option) : nullptr;
    if (value)
        Value_InitString(result, value->c_str());
    else
        Undefined(result);
}

void Extension_GetOptionValue(RValue* result, const char* package, const char* option)
{
    Extension_GetPackageOption(Extension_FindPackage(package), option, result);
}

double Extension_GetOptionReal(const char* package, const char* option)
{
    RValue value;
    Extension_GetOptionValue(&value, package, option);
    // Only a number option has a real payload to give; others read as 0.
    const double real = (value.kind & KIND_MASK) == VALUE_REAL ? value.real : 0.0;
    value.FreeValue();
    return real;
}

const char* Extension_GetOptionString(const char* package, const char* option)
{
    RValue value;
    Extension_GetOptionValue(&value, package, option);
    const char* text = Keep(Arg_GetString(&value, 0));
    value.FreeValue();
    return text;
}

const char* Extension_GetVersionString(const char* package)
{
    RValue value;
    Extension_GetVersion(Extension_FindPackage(package), &value);
    const char* text = Keep(Arg_GetString(&value, 0));
    value.FreeValue();
    return text;
}
