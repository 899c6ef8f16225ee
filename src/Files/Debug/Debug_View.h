// The debug overlay's script-built panels: views holding sections, sections
// holding controls, each control bound to a debug reference. Until the
// overlay draws its windows this is a recording overlay: every call is kept
// with its arguments as texts, and every view, section and control answers a
// handle of its own. Handles are never dereferenced: the lookups only answer
// whether they know one, so a number a script forged finds nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DebugViewCall {
    std::string routine;
    std::vector<std::string> args;
    void* handle;  // the item made, or null
};

// Views; a new view becomes the one new sections go into.
void* DebugView_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
// A section of the current view; it becomes the one new controls go into.
void* DebugView_AddSection(const char* name, bool open);
// Controls of the current section. refs index the reference table; a label
// may be null (none).
void* DebugView_AddButton(const char* label, int32_t ref, int32_t width, int32_t height);
void* DebugView_AddSpriteButton(int32_t ref, int32_t spriteRef, int32_t imageRef, int32_t width, int32_t height,
                                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                                uint32_t background, int32_t tint);
void* DebugView_AddSprite(int32_t spriteRef, int32_t imageRef, const char* label, int32_t width, int32_t height);
void* DebugView_AddCheckBox(int32_t ref, const char* label);
void* DebugView_AddColour(int32_t ref, const char* label);
void* DebugView_AddWatch(int32_t ref, const char* label);
// A fixed text (ref -1) or the text of a reference (text null).
void* DebugView_AddText(const char* text, int32_t ref);
void* DebugView_AddTextSeparator(const char* text, int32_t ref, int32_t alignment);
void* DebugView_AddTextInput(int32_t ref, const char* label, const char* type);
void* DebugView_AddSlider(int32_t ref, double minimum, double maximum, const char* label, double step);
void* DebugView_AddSliderInt(int32_t ref, double minimum, double maximum, const char* label, double step);
// Entries as one text ("a:1,b:2" and the like), or count labels with
// count values (the values are the caller's; the recording keeps the labels).
void* DebugView_AddDropDownFromText(const char* label, int32_t ref, const char* entries);
void* DebugView_AddDropDownFromValues(const char* label, int32_t ref, int32_t count, const char* const* labels,
                                      const void* values);
void* DebugView_AddSameLine();

// True when the handle named an item of that kind (a deleted view takes its
// sections and controls, a deleted section its controls).
bool DebugView_DeleteView(void* view);
bool DebugView_ViewExists(void* view);
bool DebugView_SetView(void* view);
bool DebugView_DeleteSection(void* section);
bool DebugView_SectionExists(void* section);
bool DebugView_SetSection(void* section);
bool DebugView_DeleteControl(void* control);
bool DebugView_ControlExists(void* control);

// The reference table: each call answers the new reference's index.
// noIndex is the index of a reference to a whole variable.
constexpr int32_t DEBUG_REF_NO_INDEX = INT32_MIN;
int32_t DebugRef_Create(const char* name, void* target, int32_t variableId, int32_t index);
int32_t DebugRef_CreateIndexed(const char* name, void* target, int32_t variableId, int32_t indexRef);
int32_t DebugRef_CreateChild(int32_t parent, int32_t index);
int32_t DebugRef_CreateChildIndexed(int32_t parent, int32_t variableId, int32_t index);
int32_t DebugRef_CreateFromRefPair(int32_t parent, int32_t key);

// Whether the overlay and its debug-views window were switched on by a view,
// section or control.
bool DebugOverlay_ViewsShown();

// The calls recorded so far; Reset forgets them and every item and
// reference (tests, game restart).
const std::vector<DebugViewCall>& DebugView_Calls();
void DebugView_Reset();
