// The debug overlay's script-built panels: views (library windows) holding
// sections (collapsing headers) holding controls, each control bound to a
// debug reference, a small path to a script variable that the control reads
// every frame and writes back when the widget changes.
//
// Handles: views, sections and controls go to scripts as pointer values.
// Every entry point looks a handle up in the set of live elements before it
// touches one, so a deleted or forged handle is simply not found.
// References are indices into the reference table; an index outside it
// makes a creating call create nothing and return null.
// Main thread only; button callbacks run later from the update's async pass.
#pragma once

#include <cstdint>

struct RValue;

// ---- Views, sections and controls (each answers the element made) ----
// A new view becomes current; a section of the current view becomes its
// current section; controls go to the current section, made as view
// "Default" and section "Default" when missing. Each sets the overlay's
// open bit and the debug-view window's bit of DebugOverlay_Flags.
void* DebugView_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
void* DebugView_AddSection(const char* name, bool open);
// A label may be null: the reference's name is used.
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
// alignment: 1 centre, 2 right, anything else left.
void* DebugView_AddTextSeparator(const char* text, int32_t ref, int32_t alignment);
// type: "d"/"i" 64-bit integer, "f"/"g"/"r" real, else string.
void* DebugView_AddTextInput(int32_t ref, const char* label, const char* type);
// step below 0: continuous.
void* DebugView_AddSlider(int32_t ref, double minimum, double maximum, const char* label, double step);
void* DebugView_AddSliderInt(int32_t ref, double minimum, double maximum, const char* label, double step);
// "a,b:5,c": entries split at ","; "label:n" numbers that entry n and the
// following ones count on from it (a 0, b 5, c 6).
void* DebugView_AddDropDownFromText(const char* label, int32_t ref, const char* entries);
// count labels and count values (copied).
void* DebugView_AddDropDownFromValues(const char* label, int32_t ref, int32_t count, const char* const* labels,
                                      const RValue* values);
void* DebugView_AddSameLine();

// False for a handle that names no element of that kind.
bool DebugView_DeleteView(void* view);
bool DebugView_ViewExists(void* view);
bool DebugView_SetView(void* view);
bool DebugView_DeleteSection(void* section);
bool DebugView_SectionExists(void* section);
bool DebugView_SetSection(void* section);
// Answers whether the handle was a control (the script function answers
// nothing).
bool DebugView_DeleteControl(void* control);
bool DebugView_ControlExists(void* control);

// ---- References ----
constexpr int32_t DEBUG_REF_NO_INDEX = INT32_MIN;
// target: the instance or struct (may be null: the reference never reads).
int32_t DebugRef_Create(const char* name, void* target, int32_t variableId, int32_t index);
int32_t DebugRef_CreateIndexed(const char* name, void* target, int32_t variableId, int32_t indexRef);
// An element of the parent's array.
int32_t DebugRef_CreateChild(int32_t parent, int32_t index);
// A member of the parent's struct, optionally indexed.
int32_t DebugRef_CreateChildIndexed(int32_t parent, int32_t variableId, int32_t index);
// The element of the parent's array that the key reference's value names.
int32_t DebugRef_CreateFromRefPair(int32_t parent, int32_t key);
// out receives a counted copy (release it); false when the path does not
// lead to a value or the target is gone.
bool DebugRef_Read(int32_t node, RValue* out);
bool DebugRef_Write(int32_t node, RValue* value);
// The reference's name (copied JSON's key, the default label); null outside.
const char* DebugRef_Name(int32_t node);
// The table's length (the handle checks of debug-reference values).
int32_t DebugRef_Count();

// ---- Drawing (the overlay's DebugView window) ----
// Every view in list order, inside a library frame.
void DebugView_DrawViews();
// One menu item per view, checked while visible (the overlay's "Views" menu).
void DebugView_ViewsMenu();

// Where buttons queue their callable for the next async pass (start-up
// installs the update's queue; without one a click does nothing).
void DebugView_SetCallbackQueue(void (*queue)(const RValue& callable));

// Frees every view and reference (the game's restart: they name its old
// instances and structs).
void DebugView_Reset();
