// The overlay's windows that draw: FPS, Log (with the console), Audio,
// Memory, Texture Groups, Texture, FlexPanel and DebugView. Start-up calls
// DebugOverlayWindows_Install, which gives the overlay frame their maker and
// the debug views the update's callback queue. Main thread only, except
// that the log text is read under its lock.
#pragma once

#include "debug_overlay/DebugOverlay_Windows.h"

#include <cstdint>
#include <string>
#include <vector>

class LogText;
struct YGNode;

void DebugOverlayWindows_Install();
// The maker the overlay frame calls, window index 0..7.
QFDebugWindowBase* DebugOverlayWindows_Make(int32_t index);

// A fixed-capacity ring of (x, y) points: appends until full, then
// overwrites from the write position.
struct ScrollingSeries {
    int32_t capacity = 2000;
    int32_t offset = 0;
    std::vector<float> xs, ys;
    ScrollingSeries();
    void Add(float x, float y);
    int32_t Count() const { return int32_t(xs.size()); }
};

class QFFPSWindow : public QFDebugWindowBase {
public:
    QFFPSWindow();
    void Draw() override;
    std::vector<ScrollingSeries> series;
    int32_t seriesCount = 0;
    int32_t colormap = -1;
    double yMaximum = 0.0;
    float time = 0.0f;
    float history = 10.0f;
    bool stacked = false;
    int32_t skipFrames = 5;
};

struct ZRAL_SourceDebugInfo;
class QFAudioWindow : public QFDebugWindowBase {
public:
    QFAudioWindow();
    void Draw() override;
    // Called with each source record before its row (tests; null: nothing).
    void (*onRecord)(const ZRAL_SourceDebugInfo& record) = nullptr;
};
// Whether the Audio window switched the engine's debug mode on.
bool DebugOverlayWindows_AudioDebugModeOn();

class QFMemoryView : public QFDebugWindowBase {
public:
    QFMemoryView();
    void Draw() override;
    std::vector<double> allocated, freed;  // megabytes
    std::vector<uint32_t> touched, collected;
    int32_t draws = 0;
};

class QFTextureGroupView : public QFDebugWindowBase {
public:
    QFTextureGroupView();
    void Draw() override;
    std::vector<uint8_t> prefetch;
};

class QFTextureView : public QFDebugWindowBase {
public:
    QFTextureView();
    void Draw() override;
    int32_t textureIndex = 0;
    bool gridEnable = true;
    bool drawAlphaEnable = false;
    bool tooltipZoomEnable = true;
    float dark[3] = {0.125f, 0.125f, 0.125f};
    float light[3] = {0.5f, 0.5f, 0.5f};
    int32_t zoom = 1;
};

class QFFlexPanelView : public QFDebugWindowBase {
public:
    QFFlexPanelView();
    ~QFFlexPanelView() override;
    void Draw() override;
    // Parses the source into the root (the pending parse of Draw).
    void Parse();
    char source[16384];
    int32_t bufferSize = 16384;
    YGNode* root = nullptr;
    std::string error;  // empty: fine
    bool needsParse = true;
    // Nodes drawn in the last frame with their palette colour (tests).
    std::vector<uint32_t> drawnColours;
};
// The palette of the FlexPanel window's nodes, alpha in the top byte.
extern const uint32_t kFlexPanelPalette[14];

class QFLogWindow : public QFDebugWindowBase {
public:
    QFLogWindow();
    ~QFLogWindow() override;
    void Draw() override;
    void DrawPopup();
    // Enter on the input (tests call it with the input filled).
    void Submit();
    // The input callbacks' work, without the library's callback record.
    void Complete(std::string& text, int32_t& cursor);
    void History(std::string& text, bool up);
    void RebuildCandidates(const std::string& word);

    bool scrollToBottom = true;
    bool reclaimFocus = true;
    char input[1024] = {};
    bool popupOpen = false;
    bool popupMoved = false;
    int32_t chosen = -1;
    int32_t selected = -1;
    int32_t lastWordLength = -1;
    std::vector<std::string> candidates;
    LogText* oldest = nullptr;
    LogText* newest = nullptr;
    LogText* cursor = nullptr;
};

class QFDebugViewControl : public QFDebugWindowBase {
public:
    QFDebugViewControl();
    void Draw() override;
};

// ---- Console ----
// Splits line at white space in place; answers the word count (at most
// maxWords).
int32_t DebugConsole_Tokenise(char* line, char** words, int32_t maxWords);
// Runs the words as a command: a function with arguments, else a built-in
// variable's value, else the unknown-command error; the text goes to the
// main console unless quiet. Answers the text printed.
std::string DebugConsole_Execute(int32_t count, char** words, bool quiet);
