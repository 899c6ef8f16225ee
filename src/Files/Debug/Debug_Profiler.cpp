/*
 * Measures nested sections as a call tree and reports the totals as a text dump or a binary reply
 * to the debugger. Beginning a section finds or adds its node under the current one and pushes an
 * open record; ending it pops the record and adds the elapsed time to that node. The frame
 * functions bracket this work and keep the frame, step and period totals. All of it shares one
 * state, and the tree grows over many frames until a start or a reply resets it. Profiler_Start
 * must run before any section begins, because it creates the root node.
 */
#include "Files/Debug/Debug_Profiler.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Shim/Kernel/Kernel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

bool Profiler_FrameActive = false;
int64_t Profiler_LastOverhead = 0;

namespace {

constexpr const char* kSectionNames[PROFILER_SECTION_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

constexpr const char* kPlatformNames[19] = {
    "Win32", "MacOSX", "PSP",   "iOS",  "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",     "XboxOne", "PS3",   "Xbox360",      "Windows UWP",
};

// Key: category in the top 4 bits, id in the low 28.
struct Node {
    uint32_t key;
    uint64_t calls;
    uint64_t total;  // net microseconds, each section added as its low 32 bits
    // Links are indices into the node table, since growing the table moves the nodes; -1 ends a
    // chain.
    int32_t firstChild;
    int32_t nextSibling;
};

struct OpenSection {
    int32_t category;
    int32_t id;
    int32_t node;
    int64_t start;  // net microseconds
};

// Capacities follow the record's rules: the stack grows by 10, the node
// table doubles when one slot is left.
struct Profiler {
    int64_t overhead = 0;  // spent in Begin this frame; stamps are raw - overhead
    std::vector<OpenSection> sections;
    std::vector<Node> nodes;
    bool started = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool dumpRequested = false;
    std::string dumpPath;
    int64_t lastDumpTime = 0;  // raw; 0 = none yet
    // The pointers are kept as the service hands them over, so the names must stay valid until the
    // list is dropped.
    std::vector<const char*> codeNames;
    bool codeNamesBuilt = false;
    int32_t dumpInterval = 0;
    int32_t frames = 0;
    int64_t frameStart = 0;  // raw; 0 when the previous frame was not profiled
    uint64_t frameTimeTotal = 0;
    uint64_t framePeriodTotal = 0;
    int64_t stepStart = 0;  // net
    uint64_t stepTimeTotal = 0;
    int32_t currentNode = 0;
};

Profiler s_profiler;
ProfilerServices s_services{};
ProfilerToggleHook s_toggle = nullptr;

int64_t CounterFrequency()
{
    LARGE_INTEGER f{};
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : int64_t(1000000);
}

// The performance counter in microseconds. Begin reads it twice and End
// once, so the common 10 MHz counter takes one division by a constant.
int64_t RealClock()
{
    static const int64_t frequency = CounterFrequency();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    if (frequency == 10000000)
        return count.QuadPart / 10;
    // Whole seconds and the remainder are scaled apart, so a large count does not overflow the
    // product.
    return count.QuadPart / frequency * 1000000 + count.QuadPart % frequency * 1000000 / frequency;
}

ProfilerClock s_clock = RealClock;

// The hook runs only on a real change, and after the flag has its new value.
void SetFrameActive(bool on)
{
    if (Profiler_FrameActive == on)
        return;
    Profiler_FrameActive = on;
    if (s_toggle)
        s_toggle(on);
}

void ResetTree(Profiler& p)
{
    p.sections.clear();
    p.nodes.clear();
    if (p.sections.capacity() < 10)
        p.sections.reserve(10);
    if (p.nodes.capacity() < 128)
        p.nodes.reserve(128);
    // Node 0 is the root: it stands for no section, and currentNode 0 means that none is open.
    p.nodes.push_back({0, 0, 0, -1, -1});
    p.currentNode = 0;
}

int32_t AppendNode(Profiler& p, uint32_t key)
{
    // With a capacity of 128, the table doubles to 256 when 127 nodes are in it.
    if (p.nodes.size() + 1 >= p.nodes.capacity())
        p.nodes.reserve(p.nodes.capacity() * 2);
    p.nodes.push_back({key, 0, 0, -1, -1});
    return int32_t(p.nodes.size() - 1);
}

void PushSection(Profiler& p, const OpenSection& s)
{
    if (p.sections.size() == p.sections.capacity())
        p.sections.reserve(p.sections.capacity() + 10);
    p.sections.push_back(s);
}

// The child of the current node with the key, appended when missing.
int32_t FindOrAddChild(Profiler& p, uint32_t key)
{
    Node* nodes = p.nodes.data();
    int32_t child = nodes[p.currentNode].firstChild;
    // Remembers the end of the chain, so a new child goes last and siblings stay in the order of
    // their first call.
    int32_t last = -1;
    while (child >= 0) {
        if (nodes[child].key == key)
            return child;
        last = child;
        child = nodes[child].nextSibling;
    }
    // Appending may move the table, which leaves the nodes pointer stale; the links below
    // therefore go through p.nodes again.
    const int32_t added = AppendNode(p, key);
    if (last < 0)
        p.nodes[size_t(p.currentNode)].firstChild = added;
    else
        p.nodes[size_t(last)].nextSibling = added;
    return added;
}

inline uint32_t KeyOf(int32_t category, int32_t id)
{
    // Category 2 with id 5 gives 0x20000005. Bits of the id above the low 28 are dropped.
    return (uint32_t(category) << 28) | (uint32_t(id) & 0x0FFFFFFFu);
}

void BeginAt(Profiler& p, int32_t category, int32_t id, int64_t t0)
{
    const int32_t node = FindOrAddChild(p, KeyOf(category, id));
    p.currentNode = node;
    PushSection(p, {category, id, node, 0});
    // The second reading charges the node search and the push to overhead instead of to the
    // section. With t0 = 1000, t1 = 1003 and no earlier overhead, start is 1000 and overhead
    // becomes 3; an end at 1050 then yields 1050 - 3 - 1000 = 47. The start must be taken before
    // overhead grows, or those 3 microseconds would be counted in the section.
    const int64_t t1 = s_clock();
    p.sections.back().start = t0 - p.overhead;
    p.overhead += t1 - t0;
}

void EndSection(Profiler& p)
{
    // Read first, so the work of closing is not counted in the section itself.
    const int64_t t = s_clock();
    // An end without an open section is ignored, for example when a new frame has dropped the open
    // ones.
    if (p.sections.empty())
        return;
    const OpenSection top = p.sections.back();
    p.sections.pop_back();
    const uint32_t elapsed = uint32_t(uint64_t((t - p.overhead) - top.start));
    Node& n = p.nodes[size_t(top.node)];
    n.calls += 1;
    n.total += elapsed;
    // The enclosing section becomes current again, or the root when none is left.
    p.currentNode = p.sections.empty() ? 0 : p.sections.back().node;
}

// ---- The dump ----

void PrintLine(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintLine(std::FILE* file, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Text is cut at 1022 characters; the newline is written separately, so even a cut line ends
    // properly.
    line[1022] = '\0';
    std::fputs(line, file);
    std::fputc('\n', file);
}

std::vector<const char*>* s_codeNamesBeingBuilt = nullptr;

void BuildCodeNames(Profiler& p)
{
    // Set even when no service is installed, so the names are gathered once per start.
    p.codeNamesBuilt = true;
    const int32_t count = s_services.codeObjectCount ? s_services.codeObjectCount() : 0;
    p.codeNames.assign(size_t(std::max(count, 0)), nullptr);
    if (!s_services.forEachCodeObject)
        return;
    s_codeNamesBeingBuilt = &p.codeNames;
    // The lambda captures nothing, so it reaches the list through the file-level pointer, which is
    // set only during this call.
    s_services.forEachCodeObject([](int32_t index, const char* name) {
        std::vector<const char*>& names = *s_codeNamesBeingBuilt;
        // Indices outside the announced count are skipped, and slots that get no name stay null
        // and print as "<?>".
        if (index >= 0 && size_t(index) < names.size())
            names[size_t(index)] = name;
    });
    s_codeNamesBeingBuilt = nullptr;
}

std::string EntryName(const Profiler& p, uint32_t key)
{
    const int32_t category = int32_t(key >> 28);
    const int32_t id = int32_t(key & 0x0FFFFFFFu);
    switch (category) {
    case PROFILER_CATEGORY_ENGINE: {
        char name[256];
        const char* section = Profiler_SectionName(id);
        std::snprintf(name, sizeof name, "[%s]", section ? section : "<?>");
        return name;
    }
    case PROFILER_CATEGORY_CODE:
        if (size_t(id) < p.codeNames.size() && p.codeNames[size_t(id)])
            return p.codeNames[size_t(id)];
        return "<?>";
    case PROFILER_CATEGORY_BUILTIN:
        if (s_services.builtinCount && s_services.builtinName && id < s_services.builtinCount()) {
            const char* name = s_services.builtinName(id);
            return name ? name : "<?>";
        }
        return "<?>";
    default:
        return "<?>";
    }
}

struct DumpEntry {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
};

// The totals are left as they are, so a later dump again covers everything since the last reset.
// The opened handle must be a C stream, because it is closed with fclose.
void WriteDump(Profiler& p)
{
    g_OutputConsole.Output("Dumping profile data to %s\n", p.dumpPath.c_str());
    auto* file = static_cast<std::FILE*>(s_services.openFile ? s_services.openFile(p.dumpPath.c_str(), "w") : nullptr);
    if (!file) {
        g_OutputConsole.Output("...FAILED to open file\n");
        return;
    }
    if (!p.codeNamesBuilt)
        BuildCodeNames(p);

    // Summed by key: the same call under two paths is one line.
    std::vector<DumpEntry> entries;
    // Starts at 1 to leave out the root. A key with 3 calls under one parent and 4 under another
    // becomes one entry with 7.
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        const Node& n = p.nodes[i];
        auto found = std::find_if(entries.begin(), entries.end(), [&](const DumpEntry& e) { return e.key == n.key; });
        if (found == entries.end())
            entries.push_back({n.key, n.calls, n.total});
        else {
            found->calls += n.calls;
            found->total += n.total;
        }
    }
    // Largest total first; entries with equal totals keep the order in which they were first
    // found.
    std::stable_sort(entries.begin(), entries.end(), [](const DumpEntry& a, const DumpEntry& b) { return a.total > b.total; });

    const char* game = s_services.gameFilePath ? s_services.gameFilePath() : nullptr;
    const int32_t os = s_services.osType ? s_services.osType() : 0;
    // PrintLine adds its own newline, so the one in the format leaves a blank line after the
    // title.
    PrintLine(file, "%s (%s)\n", game ? game : "", os >= 0 && os < 19 ? kPlatformNames[os] : "?");
    const float frameMs = float(double(p.frameTimeTotal) / 1000.0);
    const float stepMs = float(double(p.stepTimeTotal) / 1000.0);
    const float frames = float(p.frames);
    PrintLine(file, "%-30s %d", "Frame Count:", p.frames);
    PrintLine(file, "%-30s %d", "Frame total ms:", int32_t(frameMs));
    PrintLine(file, "%-30s %.2f", "Average frame time(ms):", double(frameMs / frames));
    PrintLine(file, "%-30s %.2f", "Average step time(ms):", double(stepMs / frames));
    PrintLine(file, "%s", "");
    PrintLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    // The multiplier is the single-precision 0.001 widened, as the report
    // has always computed it.
    const double milli = double(0.001f);
    for (const DumpEntry& e : entries) {
        // Totals are in microseconds: 50000 over 100 frames and 200 calls prints 0.500 per frame,
        // 0.250 per call and 2.000 calls per frame. A section's total includes the sections nested
        // in it, so the column may add up to more than the frame time.
        const float perFrame = float(double(e.total) / double(p.frames) * milli);
        const float perCall = float(double(e.total) / double(e.calls) * milli);
        const float callsPerFrame = float(double(e.calls) / double(p.frames));
        PrintLine(file, "%-50s %-12.3f %-12.3f %.3f", EntryName(p, e.key).c_str(), double(perFrame), double(perCall),
                  double(callsPerFrame));
    }
    std::fclose(file);
}

bool HasDirectory(const char* path)
{
    return std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
}

}  // namespace

const char* Profiler_SectionName(int32_t id)
{
    return id >= 0 && id < PROFILER_SECTION_COUNT ? kSectionNames[id] : nullptr;
}

// Without a path the profiler is started but not enabled, and waits for Profiler_SetEnabled. The
// services must be installed before this call if a bare file name is to be mapped.
void Profiler_Start(const char* dumpPath, int32_t dumpIntervalSeconds)
{
    CallLog_Record("Profiler_Start");
    Profiler& p = s_profiler;
    p.started = true;
    p.enabled = p.paused = p.inFrame = false;
    p.dumpRequested = dumpPath != nullptr;
    p.lastDumpTime = 0;
    p.codeNames.clear();
    p.codeNamesBuilt = false;
    p.dumpPath.clear();
    p.dumpInterval = dumpIntervalSeconds;
    p.frames = 0;
    p.frameTimeTotal = p.framePeriodTotal = p.stepTimeTotal = 0;
    p.frameStart = p.stepStart = 0;
    p.overhead = 0;
    ResetTree(p);
    SetFrameActive(false);
    if (p.dumpRequested) {
        p.enabled = true;
        // "profile.txt" goes through the service, while "out/profile.txt" is used as given.
        if (!HasDirectory(dumpPath) && s_services.saveFileName) {
            char mapped[1024] = {};
            s_services.saveFileName(mapped, int32_t(sizeof mapped), dumpPath);
            p.dumpPath = mapped;
        } else {
            p.dumpPath = dumpPath;
        }
    }
}

// Switching on takes effect at the next Profiler_StartFrame; switching off clears the active flag
// at once.
void Profiler_SetEnabled(bool enabled)
{
    s_profiler.enabled = enabled;
    if (!enabled)
        SetFrameActive(false);
}

void Profiler_SetPaused(bool paused)
{
    s_profiler.paused = paused;
    if (paused)
        SetFrameActive(false);
}

bool Profiler_IsPaused() { return s_profiler.paused; }

void Profiler_StartFrame()
{
    CallLog_Record("Profiler_StartFrame");
    Profiler& p = s_profiler;
    if (!p.enabled || p.paused) {
        SetFrameActive(false);
        // Forgetting the start keeps the unprofiled gap out of the period total.
        p.frameStart = 0;
        return;
    }
    SetFrameActive(true);
    // The finished frame's overhead is published before the counter restarts.
    Profiler_LastOverhead = p.overhead;
    p.inFrame = true;
    p.overhead = 0;
    // Sections left open by the last frame are dropped without being counted; the tree and its
    // totals stay.
    p.sections.clear();
    p.currentNode = 0;
    const int64_t t = s_clock();
    // The period runs from start to start in raw time, with the profiler's overhead included,
    // unlike the frame time.
    if (p.frameStart != 0)
        p.framePeriodTotal += uint64_t(t - p.frameStart);
    p.frameStart = t;
}

void Profiler_BeginFrameSection()
{
    CallLog_Record("Profiler_BeginFrameSection");
    Profiler& p = s_profiler;
    const int64_t t0 = s_clock();
    // Uses the same reading as the section, so the step and its node start at the same net time.
    p.stepStart = t0 - p.overhead;
    BeginAt(p, PROFILER_CATEGORY_ENGINE, PROFILER_DO_A_STEP, t0);
}

void Profiler_EndFrameSection()
{
    CallLog_Record("Profiler_EndFrameSection");
    Profiler& p = s_profiler;
    EndSection(p);
    // EndSection keeps its own reading to itself, so the clock is read again here.
    const int64_t step = s_clock() - p.overhead - p.stepStart;
    p.stepTimeTotal += uint64_t(step);
}

void Profiler_EndFrame()
{
    CallLog_Record("Profiler_EndFrame");
    Profiler& p = s_profiler;
    // Cleared even for an unprofiled frame, since a set flag makes the debugger reply come out
    // empty.
    p.inFrame = false;
    if (!Profiler_FrameActive)
        return;
    p.frames += 1;
    const int64_t t = s_clock();
    // Overhead was zero at the frame's start, so subtracting it gives net time: a start at 1000,
    // an end at 17000 and an overhead of 200 add 15800.
    p.frameTimeTotal += uint64_t(t - p.overhead - p.frameStart);
    if (p.dumpRequested && p.dumpInterval > 0) {
        // The first profiled frame end only starts the interval; the first timed dump comes later.
        if (p.lastDumpTime == 0)
            p.lastDumpTime = t;
        // A 32-bit product, as the option has always been read.
        const int32_t interval = int32_t(uint32_t(int64_t(p.dumpInterval) * 1000000));
        if (t - p.lastDumpTime > interval) {
            WriteDump(p);
            p.lastDumpTime = t;
        }
    }
}

// Does not look at Profiler_FrameActive itself. Each call needs a matching Profiler_End, or later
// sections are filed under this one.
void Profiler_Begin(int32_t category, int32_t id)
{
    Profiler& p = s_profiler;
    BeginAt(p, category, id, s_clock());
}

void Profiler_End() { EndSection(s_profiler); }

int32_t Profiler_OpenSections() { return int32_t(s_profiler.sections.size()); }

void Profiler_WriteDebuggerReply(ProfilerReplyWrite write, void* context)
{
    Profiler& p = s_profiler;
    auto s32 = [&](int32_t v) { write(context, &v, 4); };
    auto u32 = [&](uint32_t v) { write(context, &v, 4); };
    auto f32 = [&](float v) { write(context, &v, 4); };
    // A single zero word is the whole reply in the middle of a frame, before a profiled frame has
    // ended, or when not started.
    if (p.inFrame || p.frames == 0 || !p.started) {
        s32(0);
        return;
    }
    s32(p.frames);
    f32(float(double(p.frameTimeTotal) / 1000.0));
    f32(float(double(p.stepTimeTotal) / 1000.0));
    f32(float(double(p.framePeriodTotal) / 1000.0));
    // The count includes the root. When the root is alone, 1 is sent and no node records follow.
    s32(int32_t(p.nodes.size()));
    if (p.nodes.size() >= 2) {
        for (const Node& n : p.nodes) {
            // The key is sent in decimal form: category 2 with id 5 becomes 200005.
            u32((n.key & 0x0FFFFFFFu) + (n.key >> 28) * 100000u);
            // Calls and total are sent as their low 32 bits.
            u32(uint32_t(n.calls));
            u32(uint32_t(n.total));
            s32(n.firstChild);
            s32(n.nextSibling);
        }
    }
    u32(0);
    // The next reply covers only the frames after this one, and so does a later dump. frameStart
    // is kept, so the next period is still measured.
    p.frames = 0;
    p.frameTimeTotal = p.stepTimeTotal = p.framePeriodTotal = 0;
    ResetTree(p);
}

void Profiler_DumpIfRequested()
{
    CallLog_Record("Profiler_DumpIfRequested");
    Profiler& p = s_profiler;
    if (p.started && p.dumpRequested && !p.dumpPath.empty())
        WriteDump(p);
}

void Profiler_Shutdown()
{
    CallLog_Record("Profiler_Shutdown");
    Profiler& p = s_profiler;
    if (!p.started)
        return;
    p.started = p.enabled = false;
    p.inFrame = false;
    SetFrameActive(false);
    // Swapping with an empty vector gives the memory back, which clear would not do. The root node
    // goes too, so a new Profiler_Start is needed before sections can begin.
    std::vector<OpenSection>().swap(p.sections);
    std::vector<Node>().swap(p.nodes);
    std::vector<const char*>().swap(p.codeNames);
    p.codeNamesBuilt = false;
    std::string().swap(p.dumpPath);
    p.dumpRequested = false;
}

// The table is copied, and each slot is tested for null before it is called.
void Profiler_SetServices(const ProfilerServices& services) { s_services = services; }

// Null brings back the performance counter. Stamps already taken are not converted, so a switch
// while sections are open would mix two time scales.
void Profiler_SetClock(ProfilerClock clock) { s_clock = clock ? clock : RealClock; }

void Profiler_SetToggleHook(ProfilerToggleHook hook) { s_toggle = hook; }
