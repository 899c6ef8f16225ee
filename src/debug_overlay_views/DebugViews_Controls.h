// The elements of the debug views: the reference node, the control base and
// its subclasses. Internal to the module and its tests; scripts reach them
// only through DebugViews.h.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <string>
#include <vector>

struct json_object;
class CWeakRef;

// One node of a reference path; nodes are numbered by their table index.
struct DebugRef {
    DebugRef* container = nullptr;  // read inside this node's value when set
    DebugRef* indexRef = nullptr;   // its value is the index when set
    CWeakRef* holder = nullptr;     // the target, for nodes without container
    int32_t variable = -1;          // -1 when the node indexes an array
    int32_t index = INT32_MIN;      // INT32_MIN: no index
    std::string name;
};
DebugRef* DebugRef_Get(int32_t node);
bool DebugRef_ReadNode(const DebugRef* ref, RValue* out);
bool DebugRef_WriteNode(const DebugRef* ref, RValue* value);

// Element kinds, for the handle set.
enum class DebugElementKind : uint8_t { View, Section, Control };

class DBGControl {
public:
    DBGControl(int32_t fullWidth, const char* label);
    virtual ~DBGControl() = default;
    DBGControl(const DBGControl&) = delete;
    DBGControl& operator=(const DBGControl&) = delete;

    virtual void Draw() = 0;
    virtual void SaveValue(json_object* object) { (void)object; }
    virtual void LoadValue(const char* key, json_object* value)
    {
        (void)key;
        (void)value;
    }

    DBGControl* next = nullptr;
    DBGControl* prev = nullptr;
    int32_t fullWidth;  // 1: one column of its own
    int32_t id;         // the library's widget id
    int32_t columns = 1;
    std::string label;
    class DBGSection* section = nullptr;  // owner of a control in a section
    // Where its widget was drawn last (x0, y0, x1, y1): tests click there.
    float widgetRect[4] = {};
    // "##%p": the widget's hidden label, made once (a frame draws hundreds).
    char hiddenLabel[24];
};

class DBGSection;

class DBGView : public DBGControl {
public:
    DBGView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
    ~DBGView() override;
    void Draw() override;

    bool visible;
    bool collapsed = false;
    int32_t x, y;  // -1, -1: placed by the library
    int32_t width, height;
    DBGSection* first = nullptr;
    DBGSection* last = nullptr;
    DBGSection* current = nullptr;
    DBGView* nextView = nullptr;
    DBGView* prevView = nullptr;
};

class DBGSection : public DBGControl {
public:
    DBGSection(const char* name, bool open);
    ~DBGSection() override;
    void Draw() override;
    void Copy();
    void Paste();

    int32_t openAtFirst;
    DBGControl* first = nullptr;
    DBGControl* last = nullptr;
    DBGView* view = nullptr;
    DBGSection* nextSection = nullptr;
    DBGSection* prevSection = nullptr;
};

// A control bound to one reference, with the shared Copy and Paste forms.
class DBGRefControl : public DBGControl {
public:
    DBGRefControl(int32_t fullWidth, const char* label, DebugRef* ref);
    void SaveValue(json_object* object) override;
    void LoadValue(const char* key, json_object* value) override;
    DebugRef* ref;
};

class DBGButton : public DBGControl {
public:
    DBGButton(const char* label, DebugRef* ref, int32_t width, int32_t height);
    void Draw() override;
    DebugRef* ref;
    int32_t width, height;
};

class DBGCheckBox : public DBGRefControl {
public:
    DBGCheckBox(const char* label, DebugRef* ref);
    void Draw() override;
    bool shown = false;
};

class DBGColour : public DBGRefControl {
public:
    DBGColour(const char* label, DebugRef* ref);
    void Draw() override;
};

class DBGSlider : public DBGRefControl {
public:
    DBGSlider(const char* label, DebugRef* ref, double minimum, double maximum, double step);
    void Draw() override;
    // The value a stepped slider's position stands for.
    double PositionValue(int32_t position) const;
    int32_t PositionCount() const;
    double minimum, maximum, step;  // step below 0: continuous
    // The stepped slider's shown text (a library format: '%' doubled) and
    // the value it was made for, kept while the value stays.
    double shownValue = 0.0;
    char shownText[64] = {};
};

class DBGSliderInt : public DBGSlider {
public:
    DBGSliderInt(const char* label, DebugRef* ref, double minimum, double maximum, double step);
    void Draw() override;
    double PositionValue(int32_t position) const;
};

class DBGDropDown : public DBGRefControl {
public:
    DBGDropDown(const char* label, DebugRef* ref);
    ~DBGDropDown() override;
    void Draw() override;
    // The entry shown for the current value: the first that matches, else 0.
    int32_t CurrentEntry(const RValue* value) const;
    // Writes entry i's number (as a real) or value.
    bool Choose(int32_t entry);

    int32_t count = 0;
    std::vector<std::string> labels;
    std::vector<int64_t> numbers;  // entries from a text
    std::vector<RValue> values;    // entries from arrays (counted copies)
};

class DBGText : public DBGControl {
public:
    DBGText(const char* label, DebugRef* ref);
    void Draw() override;
    DebugRef* ref;  // null: the label
};

class DBGTextSeparator : public DBGControl {
public:
    DBGTextSeparator(const char* label, DebugRef* ref, float alignment);
    void Draw() override;
    DebugRef* ref;
    float alignment;  // 0 left, 0.5 centre, 1 right
};

class DBGTextInput : public DBGRefControl {
public:
    enum Kind : int32_t { KIND_STRING = 1, KIND_INT64 = 2, KIND_REAL = 3 };
    DBGTextInput(const char* label, DebugRef* ref, const char* type);
    void Draw() override;
    // Writes the text converted by the kind.
    bool Commit(const char* text);
    char buffer[1024] = {};
    int32_t bufferSize = 1024;
    int32_t kind;
};

class DBGWatch : public DBGRefControl {
public:
    DBGWatch(const char* label, DebugRef* ref);
    void Draw() override;
    void SaveValue(json_object*) override {}
    void LoadValue(const char*, json_object*) override {}
};

class DBGSameLine : public DBGControl {
public:
    DBGSameLine();
    void Draw() override;
};

class DBGSprite : public DBGControl {
public:
    DBGSprite(const char* label, DebugRef* spriteRef, DebugRef* frameRef, int32_t width, int32_t height);
    void Draw() override;
    void SaveValue(json_object* object) override;
    void LoadValue(const char* key, json_object* value) override;
    DebugRef* spriteRef;
    DebugRef* frameRef;
    int32_t width, height;  // 0 or less: from the frame
};

class DBGSpriteButton : public DBGSprite {
public:
    DBGSpriteButton(const char* label, DebugRef* callable, DebugRef* spriteRef, DebugRef* frameRef, int32_t width,
                    int32_t height, int32_t x, int32_t y, int32_t subWidth, int32_t subHeight, uint32_t background,
                    uint32_t tint);
    void Draw() override;
    DebugRef* callable;
    int32_t x, y, subWidth, subHeight;
    uint32_t background, tint;  // red in the low byte
};

// One console line of the log window's history; draws nothing.
class LogText : public DBGControl {
public:
    explicit LogText(const char* text);
    void Draw() override {}
    std::string text;
};

// The next control id (process-wide, from 0).
int32_t DebugView_NextControlId();
// Queues a callable through the installed queue.
void DebugView_QueueCallback(const RValue& callable);
// The text of a value as the controls show it ("Unable to evaluate" when
// the reference does not read).
std::string DebugView_ValueText(const DebugRef* ref, bool* readable = nullptr);
// The views list (tests).
DBGView* DebugView_FirstView();
DBGView* DebugView_CurrentView();
// Frees every reference (the restart).
void DebugRefs_Free();
