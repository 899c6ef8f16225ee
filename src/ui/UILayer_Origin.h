// The origin names of UI layer nodes, as their data spells them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UIOriginName {
    std::string name;
    int32_t value;
};
// "TopLeft" 0 ... "BottomRight" 8, "Custom" 9.
// Owner ui; written only there.
extern const std::vector<UIOriginName> g_UIOriginNames;
// The value of a name, -1 when none matches (case-sensitive).
int32_t UIOrigin_FromName(const char* name);
