// The profiler: nested sections, opened with Profiler_Begin(category, id)
// and closed with Profiler_End, become a call tree keyed by (category, id)
// with calls and net microseconds per node. The frame loop marks each frame
// and its whole-frame section; the results leave as the "-profiledump" text
// report (periodically and at the end of the run) and as the debugger's
// profile reply, after which the statistics start again.
//
// Categories: 0 a built-in function (its function-table index), 1 a code
// object (its index), 6 an engine section (ProfilerSection below).
//
// Every caller tests Profiler_FrameActive before Begin or End and pairs each
// Begin with one End on the same path. The flag only becomes true at a frame
// start; disabling or pausing clears it at once, abandoning open sections.
// Main thread only, no locks.
#pragma once

#include <cstdint>

// Engine sections (category 6). Sections whose work has no bracket here keep
// their numbers. Names: Profiler_SectionName.
enum ProfilerSection : int32_t {
    PROFILER_HANDLE_COLLISION = 0,
    PROFILER_COLLISION_INSTANCE = 1,
    PROFILER_COMPUTE_BOUNDING_BOX = 2,
    PROFILER_PRECISE_COLLISION = 3,
    PROFILER_HANDLE_STEP = 4,
    PROFILER_HANDLE_INSTANCE_MOVEMENT = 5,
    PROFILER_PHYSICS_WORLD_UPDATE = 6,
    PROFILER_UPDATE_ACTIVE_LISTS = 7,
    PROFILER_HANDLE_ALARM = 8,
    PROFILER_HANDLE_MOUSE = 9,
    PROFILER_HANDLE_OTHER = 10,
    PROFILER_PARTICLE_UPDATE_ALL = 11,
    PROFILER_DRAW_ROOM = 12,
    PROFILER_DRAW_THE_ROOM = 13,
    PROFILER_GRAPHICS_FLUSH = 14,
    PROFILER_SPRITE_DRAW = 15,
    PROFILER_SPRITE_DRAW_SIMPLE = 16,
    PROFILER_SOUND_TICK = 17,
    PROFILER_PROCESS_MESSAGES = 18,
    PROFILER_MAINLOOP_PROCESS = 19,
    PROFILER_ROOM_SPEED_SYNC = 20,
    PROFILER_DO_A_STEP = 21,
    PROFILER_ROUND_TRIP = 22,
    PROFILER_PROFILE_CODE = 23,
    PROFILER_TICK_DEBUGGER = 24,
    PROFILER_START_FRAME = 25,
    PROFILER_END_FRAME = 26,
    PROFILER_SECTION_COUNT = 27,
};
constexpr int32_t PROFILER_CATEGORY_BUILTIN = 0;
constexpr int32_t PROFILER_CATEGORY_CODE = 1;
constexpr int32_t PROFILER_CATEGORY_ENGINE = 6;

// Null outside 0..26.
const char* Profiler_SectionName(int32_t id);

// The current frame is being profiled. Read-only outside the profiler.
extern bool Profiler_FrameActive;
// Microseconds the profiler spent inside Profiler_Begin during the last
// profiled frame; the frame pacer subtracts it while profiling.
extern int64_t Profiler_LastOverhead;

// Called once at the start of the run with the "-profiledump" file (null:
// none) and the seconds between periodic dumps (0 or less: only the final
// one). A dump file switches profiling on; a name without a directory goes
// to the save area.
void Profiler_Start(const char* dumpPath, int32_t dumpIntervalSeconds);
void Profiler_SetEnabled(bool enabled);
void Profiler_SetPaused(bool paused);
bool Profiler_IsPaused();

void Profiler_StartFrame();
void Profiler_EndFrame();
// Around the frame body; only while Profiler_FrameActive. Section (6, 21).
void Profiler_BeginFrameSection();
void Profiler_EndFrameSection();

void Profiler_Begin(int32_t category, int32_t id);
// On an empty stack nothing changes.
void Profiler_End();
// Sections open now (tests, the frame's balance checks).
int32_t Profiler_OpenSections();

// The debugger's profile reply, little-endian, written through write (the
// caller's buffer write at its position): s32 frames, and when frames were
// profiled and no frame is open, f32 frame ms, f32 step ms, f32 period ms,
// s32 node count, 20-byte node records (only with 2 or more nodes), u32 0.
// After a full reply the statistics start again; a lone 0 resets nothing.
using ProfilerReplyWrite = void (*)(void* context, const void* bytes, int32_t size);
void Profiler_WriteDebuggerReply(ProfilerReplyWrite write, void* context);

// Writes the final dump when a dump file was given (after the main loop).
void Profiler_DumpIfRequested();
void Profiler_Shutdown();

// What the dump reads of the rest of the runner, installed by start-up (the
// profiler sits below all of it). Every member may be null: a missing name
// prints "<?>", a missing file service fails the open.
struct ProfilerServices {
    const char* (*gameFilePath)();
    int32_t (*osType)();
    // Code objects: count and the (index, name) of each listed one.
    int32_t (*codeObjectCount)();
    void (*forEachCodeObject)(void (*visit)(int32_t index, const char* name));
    int32_t (*builtinCount)();
    const char* (*builtinName)(int32_t index);
    // Maps a bare file name into the save area (LoadSave_SaveFileName).
    void (*saveFileName)(char* out, int32_t size, const char* name);
    void* (*openFile)(const char* path, const char* mode);  // a std::FILE*
};
void Profiler_SetServices(const ProfilerServices& services);

// The raw microsecond clock (tests install a fake one; null restores the
// real clock).
using ProfilerClock = int64_t (*)();
void Profiler_SetClock(ProfilerClock clock);

// Called after Profiler_FrameActive changed. The graphics layer installs one
// that makes the draws' cached view stale, since their quick paths skip the
// sections. Default: nothing.
using ProfilerToggleHook = void (*)(bool on);
void Profiler_SetToggleHook(ProfilerToggleHook hook);

// Opens a section for the scope when the frame is profiled; closes it also
// when a script error unwinds.
class ProfilerScope {
public:
    ProfilerScope(int32_t category, int32_t id) : m_open(Profiler_FrameActive)
    {
        if (m_open)
            Profiler_Begin(category, id);
    }
    ~ProfilerScope()
    {
        // A section abandoned by a disable or pause mid-frame stays abandoned.
        if (m_open && Profiler_FrameActive)
            Profiler_End();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_open;
};
