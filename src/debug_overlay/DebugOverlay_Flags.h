// The library flags the overlay's windows pass, by name. Flag numbers move
// between Dear ImGui releases; these are the names, and kOverlayFlagTable
// pins what the packaged library (1.86) makes of them.
#pragma once

#include "Shim/ImGui/ImGui.h"
#include "Shim/ImPlot/ImPlot.h"

#include <cstdint>

// Conditions of first-use sizes and positions.
constexpr ImGuiCond kCondAlways = ImGuiCond_Always;
constexpr ImGuiCond kCondOnce = ImGuiCond_Once;
constexpr ImGuiCond kCondFirstUseEver = ImGuiCond_FirstUseEver;

// The console's input field: Enter answers true, and the completion,
// history and every-frame callbacks; while the completion popup is open,
// typing overwrites.
constexpr ImGuiInputTextFlags kConsoleInputFlags = ImGuiInputTextFlags_EnterReturnsTrue |
                                                   ImGuiInputTextFlags_CallbackCompletion |
                                                   ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
constexpr ImGuiInputTextFlags kConsolePopupInputFlags = ImGuiInputTextFlags_AlwaysOverwrite;

// The completion popup below the console's input. It must not take the
// focus when it appears: the input would lose it, and with it the Enter,
// Up and Down that choose from the popup.
constexpr ImGuiWindowFlags kCompletionPopupFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                                   ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNavInputs |
                                                   ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// The texture groups' table.
constexpr ImGuiTableFlags kTextureGroupTableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                                    ImGuiTableFlags_Hideable | ImGuiTableFlags_BordersOuterH |
                                                    ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                                    ImGuiTableFlags_SizingFixedFit;

// A debug view section's header leaves room for its Copy and Paste buttons.
constexpr ImGuiTreeNodeFlags kSectionHeaderFlags = ImGuiTreeNodeFlags_AllowItemOverlap;
constexpr ImGuiTreeNodeFlags kHeaderOpenFlags = ImGuiTreeNodeFlags_DefaultOpen;

// Plot axes: the scrolling FPS plot, and the memory and collector histories.
constexpr ImPlotAxisFlags kScrollingAxisFlags = ImPlotAxisFlags_NoHighlight;
constexpr ImPlotAxisFlags kHistoryAxisFlags = ImPlotAxisFlags_NoHighlight | ImPlotAxisFlags_AutoFit;

struct OverlayFlagEntry {
    const char* name;
    int32_t value;
};
constexpr OverlayFlagEntry kOverlayFlagTable[] = {
    {"cond always", kCondAlways},
    {"cond once", kCondOnce},
    {"cond first use ever", kCondFirstUseEver},
    {"console input", kConsoleInputFlags},
    {"console popup input", kConsolePopupInputFlags},
    {"completion popup", kCompletionPopupFlags},
    {"texture group table", kTextureGroupTableFlags},
    {"section header", kSectionHeaderFlags},
    {"header open", kHeaderOpenFlags},
    {"scrolling axes", kScrollingAxisFlags},
    {"history axes", kHistoryAxisFlags},
};
