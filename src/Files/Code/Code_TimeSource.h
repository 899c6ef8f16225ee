// Time sources: timers that scripts build into trees under three built-in
// roots. Each source counts microseconds or frames and, when its period has
// passed, calls a script callback with stored arguments a fixed or
// unlimited number of times. The frame step feeds real time to roots 0
// (global) and 2 (call_later's parent); the update's time-source pass feeds
// game time to root 1 (the game root, which can be paused), advances every
// tree and fires what is due. Main thread only.
//
// States of a stateful source:
//   initial --start--> active <--pause/resume--> paused
//   active --last repetition fired, or stop--> stopped --start--> active
//   any --reset or reconfigure--> initial
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <vector>

struct ValueArray;

enum TimeSourceKind : int32_t {
    TIME_SOURCE_STATELESS_ROOT = 0,
    TIME_SOURCE_STATEFUL_ROOT = 1,
    TIME_SOURCE_CONFIGURABLE = 2,
    TIME_SOURCE_SELF_DESTRUCTING = 3,
};
enum TimeSourceState : int32_t {
    TIME_SOURCE_INITIAL = 0,
    TIME_SOURCE_ACTIVE = 1,
    TIME_SOURCE_PAUSED = 2,
    TIME_SOURCE_STOPPED = 3,
};
enum TimeSourceUnits : int32_t {
    TIME_SOURCE_SECONDS = 0,
    TIME_SOURCE_FRAMES = 1,
};

// A stateless root (kinds 0). Children are owned, in creation order, which
// is also ascending id order (ids only grow while the roots exist).
class CTimeSource {
public:
    CTimeSource(int32_t sourceId, int32_t sourceKind);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // A root given itself deletes all its children; otherwise the child is
    // searched and deleted. False when it is not a child.
    virtual bool RemoveChild(CTimeSource* child);
    // A root is its own parent.
    virtual CTimeSource* GetParent();
    virtual void Tick(int64_t elapsed);
    // The source in this subtree whose callback is running, or null.
    virtual CTimeSource* FindFiring();
    // A root marks only its descendants.
    virtual void MarkDestroyed();

    void TickChildren();
    // Fires what is due in every subtree; children added meanwhile wait for
    // the next update.
    void UpdateChildren();
    // Takes it off the live list (the order of the rest kept) and deletes it
    // with its subtree.
    void DeleteChild(CTimeSource* child);
    // Depth first; null when absent.
    CTimeSource* FindById(int32_t id);
    bool IsConfigurable() const { return kind >= TIME_SOURCE_CONFIGURABLE; }
    bool IsStateful() const { return kind == TIME_SOURCE_STATEFUL_ROOT || kind == TIME_SOURCE_CONFIGURABLE; }

    int64_t pending = 0;  // microseconds handed here and not yet passed on
    std::vector<CTimeSource*> children;
    int32_t kind;
    int32_t id;
};

// The game root (kind 1).
class CStatefulTimeSource : public CTimeSource {
public:
    CStatefulTimeSource(int32_t sourceId, int32_t sourceKind);
    // Active for this source and every descendant.
    virtual void Start();
    void PauseTree();
    void ResumeTree();

    int32_t state = TIME_SOURCE_INITIAL;
};

class TSCallback_GCProxy;

// A user source (kind 2).
class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    explicit CConfigurableTimeSource(CTimeSource* owner);
    ~CConfigurableTimeSource() override;

    bool RemoveChild(CTimeSource* child) override;
    CTimeSource* GetParent() override { return parent; }
    void Tick(int64_t elapsed) override;
    CTimeSource* FindFiring() override;
    void MarkDestroyed() override;
    void Start() override;
    virtual void Fire();

    // Checks and stores a configuration (creation and reconfigure); bad
    // values go through the error reporter, which may throw.
    void Configure(double period, int32_t units, const RValue& callback, const RValue* arguments,
                   int64_t repetitions, int32_t expiry);
    void SetCallback(const RValue& value);
    void StopTree();
    // Initial for this source and every descendant, counts refilled.
    void Reset();
    double GetPeriod() const;
    double GetTimeRemaining() const;

    int64_t elapsed = 0;
    int64_t period = 1;
    bool destroyed = false;
    CTimeSource* parent;
    TSCallback_GCProxy* proxy = nullptr;
    RValue callback;
    ValueArray* argumentCopy = nullptr;  // rooted while held
    RValue** argumentList = nullptr;     // memory-manager block, owned
    int32_t argumentCount = 0;
    int32_t units = TIME_SOURCE_SECONDS;
    int64_t repetitions = 1;
    int64_t remaining = 1;
    int64_t completed = 0;
    int32_t expiry = 1;
    bool running = false;

protected:
    void ReleaseArguments();
};

// A call_later source (kind 3): active at once, marked destroyed instead of
// stopped when its last repetition fires.
class CSelfDestructingTimeSource : public CConfigurableTimeSource {
public:
    explicit CSelfDestructingTimeSource(CTimeSource* owner);
    ~CSelfDestructingTimeSource() override;
    void Fire() override;
};

// Keeps a callback's method object alive while its source exists: rooted,
// and its marking also marks the method.
class TSCallback_GCProxy : public ZRObjectBase {
public:
    explicit TSCallback_GCProxy(ZRObjectBase* method);
    ~TSCallback_GCProxy() override;
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    ZRObjectBase* target;
};

// ---- Module functions ----
// Each looks the id up first; an unknown id writes "Error: Index %d does not
// correspond to an existing time source\n" to the debug console and gives
// the result noted.

// The three roots (when missing) and the id map with roots 0 and 1; the id
// counter then stands at 3.
void TimeSource_Init();
// Deletes the roots with their trees and the map.
void TimeSource_Shutdown();
// The frame step's feed: roots 0 and 2 accumulate real time (us).
void TimeSource_TickRoot(int32_t root, int64_t elapsed);
// A root's pending time; 0 for one that does not exist.
int64_t TimeSource_GetPending(int32_t root);
// The update's pass (Event_TimeSourcePass calls it) with the frame's
// delta time in microseconds.
void TimeSource_UpdatePass(int64_t gameDelta);
// Game end: every call_later source goes.
void TimeSource_DestroyCallLaterSources();
// Read-only lookup of any source, roots included (null: none); tests and the
// built-ins' children list.
CTimeSource* TimeSource_Find(int32_t id);
CTimeSource* TimeSource_Root(int32_t root);

// -1 on failure.
int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue& callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiry);
void TimeSource_Destroy(int32_t id);
void TimeSource_DestroyTree(int32_t id);
void TimeSource_Start(int32_t id);
void TimeSource_Pause(int32_t id);
void TimeSource_Resume(int32_t id);
void TimeSource_Stop(int32_t id);
void TimeSource_Reset(int32_t id);
void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback,
                            const RValue* arguments, int64_t repetitions, int32_t expiry);
// -1 for unknown ids and for kinds without the value.
int32_t TimeSource_GetParent(int32_t id);
double TimeSource_GetPeriod(int32_t id);
int64_t TimeSource_GetRepsCompleted(int32_t id);
int64_t TimeSource_GetRepsRemaining(int32_t id);
int32_t TimeSource_GetState(int32_t id);
double TimeSource_GetTimeRemaining(int32_t id);
int32_t TimeSource_GetUnits(int32_t id);
// Null for an unknown id.
const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id);
bool TimeSource_Exists(int32_t id);
int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool repeat);
void TimeSource_CallCancel(int32_t id);
// User sources, for the resource report.
int32_t TimeSource_GetCount();
