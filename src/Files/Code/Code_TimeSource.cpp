/*
 * Runs callbacks after a period of time or a number of frames, from three trees of sources that
 * own their children. Time gathered at the roots is handed down the trees first; a second walk
 * then fires the active sources that have reached their period and deletes those marked destroyed.
 * Sources made by TimeSource_Create are found through an id map, while call-later sources hang
 * under root 2 and are searched for there. Cancelling or destroying a source by id while its
 * callback runs only flags it, because the walk still uses it afterwards. TimeSource_Init must
 * come before any creation.
 */
#include "Files/Code/Code_TimeSource.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

constexpr const char* kUnknown = "Error: Index %d does not correspond to an existing time source\n";
constexpr const char* kStateless = "Error: Cannot change the state of a stateless built-in time source\n";
constexpr const char* kNoDestroy = "Error: Cannot destroy a built-in time source\n";
constexpr const char* kNoReset = "Error: Cannot reset a built-in time source\n";
constexpr const char* kFailed = "Error: Failed to create the time source\n";

// Each constructed source sets this to its own id plus one, so ids rise in order of creation. The
// children lists depend on that for their sorting.
int32_t s_nextId = 0;
// Bumped whenever a children list loses or gains a member, so that an
// update walking a list knows to find its place again.
uint64_t s_listChanges = 0;
// These own the trees: deleting a root deletes everything below it.
CTimeSource* s_roots[3] = {nullptr, nullptr, nullptr};
// Holds roots 0 and 1 and the sources made by TimeSource_Create. It owns nothing, so an id has to
// be erased when its source is destroyed. Root 2 and the call-later sources are not entered.
std::unordered_map<int32_t, CTimeSource*>* s_idMap = nullptr;

CTimeSource* Lookup(int32_t id)
{
    if (s_idMap) {
        auto found = s_idMap->find(id);
        if (found != s_idMap->end())
            return found->second;
    }
    g_DebugOutputConsole.Output(kUnknown, id);
    return nullptr;
}

CConfigurableTimeSource* AsConfigurable(CTimeSource* source)
{
    return source && source->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(source) : nullptr;
}

// Changes only the state of each member. Elapsed time and repetition counts below the source stay
// as they are.
void SetStateTree(CTimeSource* source, int32_t state)
{
    if (source->IsStateful() || source->kind == TIME_SOURCE_SELF_DESTRUCTING)
        static_cast<CStatefulTimeSource*>(source)->state = state;
    for (CTimeSource* child : source->children)
        SetStateTree(child, state);
}

void ReplaceStateTree(CTimeSource* source, int32_t from, int32_t to)
{
    if (source->IsStateful() || source->kind == TIME_SOURCE_SELF_DESTRUCTING) {
        auto* stateful = static_cast<CStatefulTimeSource*>(source);
        if (stateful->state == from)
            stateful->state = to;
    }
    for (CTimeSource* child : source->children)
        ReplaceStateTree(child, from, to);
}

// Ids 0 and 1 stay in the map because destroying the tree of a root empties the root but does not
// delete it.
void UnindexTree(CTimeSource* source)
{
    if (s_idMap && source->id != 0 && source->id != 1)
        s_idMap->erase(source->id);
    for (CTimeSource* child : source->children)
        UnindexTree(child);
}

// The callback-running flag, cleared also when the callback throws.
class RunningScope {
public:
    // The flag has to be down again even after a throw; otherwise later destroy calls would go on
    // deferring the deletion, and FindFiring would go on reporting the source.
    explicit RunningScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningScope() { m_flag = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& m_flag;
};

// What a failed or refused collector would leave: without a running
// collector nothing else reclaims an unrooted object.
void Unroot(ZRObjectBase* object, bool deleteWithoutCollector)
{
    if (!object)
        return;
    GC_RemoveFromContainer(object);
    if (deleteWithoutCollector && !g_GCActive)
        delete object;
}

// A proxy the source lets go of holds its method no longer: the collector
// may free the method while the proxy itself still waits to be swept.
void ReleaseProxy(TSCallback_GCProxy*& proxy)
{
    if (!proxy)
        return;
    // Cleared before the proxy is unrooted, so that a later Mark of the proxy does not push a
    // method that may already be gone.
    proxy->target = nullptr;
    Unroot(proxy, true);
    proxy = nullptr;
}

// Seconds are stored as whole microseconds and frames as a whole count: 0.5 seconds becomes
// 500000, and 2.7 frames becomes 2. The result is at least 1, which keeps the remainder in Fire
// from dividing by zero. Not-a-number gives 1 as well.
int64_t StoredPeriod(double period, int32_t units)
{
    if (std::isnan(period))
        return 1;
    const double stored = units == TIME_SOURCE_SECONDS ? std::max(period, 0.000001) * 1000000.0 : std::max(period, 1.0);
    // Converting a double beyond the 64-bit range to an integer is undefined in C++, so such
    // periods are held at a value just below the limit.
    if (stored > 9.223372036854775e18)
        return int64_t(0x7FFFFFFFFFFFFC00);
    return int64_t(stored);
}

}  // namespace

// ---- CTimeSource ----

CTimeSource::CTimeSource(int32_t sourceId, int32_t sourceKind) : kind(sourceKind), id(sourceId)
{
    s_nextId = sourceId + 1;
}

CTimeSource::~CTimeSource()
{
    for (CTimeSource* child : children)
        delete child;
    children.clear();
}

bool CTimeSource::RemoveChild(CTimeSource* child)
{
    // A root passed to itself means "delete all children". It pairs with GetParent, which returns
    // the root itself, so that TimeSource_DestroyTree can treat a root like any other source.
    if (child == this) {
        std::vector<CTimeSource*> all;
        // The list is emptied before the first delete, so nothing that looks at it meanwhile can
        // meet a deleted child.
        all.swap(children);
        ++s_listChanges;
        for (CTimeSource* source : all)
            delete source;
        return true;
    }
    if (std::find(children.begin(), children.end(), child) == children.end())
        return false;
    DeleteChild(child);
    return true;
}

CTimeSource* CTimeSource::GetParent() { return this; }

// A root only gathers time here. Several ticks may come before a pass, and TickChildren then hands
// the sum down as one tick.
void CTimeSource::Tick(int64_t elapsedTime) { pending += elapsedTime; }

CTimeSource* CTimeSource::FindFiring()
{
    for (CTimeSource* child : children)
        if (CTimeSource* firing = child->FindFiring())
            return firing;
    return nullptr;
}

// The base has no flag of its own, so marking a root marks just what is below it and the root
// survives.
void CTimeSource::MarkDestroyed()
{
    for (CTimeSource* child : children)
        child->MarkDestroyed();
}

void CTimeSource::TickChildren()
{
    for (CTimeSource* child : children)
        child->Tick(pending);
    pending = 0;
}

void CTimeSource::UpdateChildren()
{
    // The walk is over the members at the start: later ones have higher ids
    // than `last`. Callbacks may delete any member, so after a change the
    // walk finds its place again by id (the list stays in id order); until
    // then the positions hold.
    if (children.empty())
        return;
    const int32_t last = children.back()->id;
    uint64_t seen = s_listChanges;
    // This raw pointer and the end index hold only while s_listChanges stands still; an insertion
    // may move the storage and a removal shifts the positions.
    CTimeSource* const* items = children.data();
    size_t end = children.size();
    // Gives the position of the first member with a higher id. If the list is 3, 5, 7, 9 and the
    // callback of 5 gets 7 deleted, the list becomes 3, 5, 9 and after(5) is 2, which is where 9
    // now stands.
    auto after = [this](int32_t id) {
        return size_t(std::upper_bound(children.begin(), children.end(), id,
                                       [](int32_t value, const CTimeSource* s) { return value < s->id; }) -
                      children.begin());
    };
    for (size_t i = 0; i < end;) {
        CTimeSource* source = items[i];
        const int32_t current = source->id;
        if (source->kind >= TIME_SOURCE_CONFIGURABLE) {
            auto* configurable = static_cast<CConfigurableTimeSource*>(source);
            // Tested once per pass, so a source fires at most once in it, however many periods
            // have gone by.
            if (!configurable->destroyed && configurable->state == TIME_SOURCE_ACTIVE &&
                configurable->elapsed >= configurable->period)
                configurable->Fire();
            // Children come after their parent's callback and before the parent's deletion, which
            // would take them along.
            if (!configurable->children.empty())
                configurable->UpdateChildren();
            // Covers a source that has used up its repetitions as well as one destroyed from
            // inside a callback. The id was read into current beforehand, because the source can't
            // be asked for it after this.
            if (configurable->destroyed)
                DeleteChild(configurable);
        } else if (!source->children.empty()) {
            source->UpdateChildren();
        }
        // The counter is shared by all lists, so a change in another tree also leads to a new
        // search. That costs a little time but finds the same place.
        if (seen == s_listChanges) {
            ++i;
            continue;
        }
        seen = s_listChanges;
        items = children.data();
        i = after(current);
        end = after(last);
    }
}

void CTimeSource::DeleteChild(CTimeSource* child)
{
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end())
        return;
    children.erase(found);
    ++s_listChanges;
    delete child;
}

CTimeSource* CTimeSource::FindById(int32_t sourceId)
{
    if (id == sourceId)
        return this;
    for (CTimeSource* child : children)
        if (CTimeSource* found = child->FindById(sourceId))
            return found;
    return nullptr;
}

// ---- CStatefulTimeSource ----

CStatefulTimeSource::CStatefulTimeSource(int32_t sourceId, int32_t sourceKind) : CTimeSource(sourceId, sourceKind) {}

void CStatefulTimeSource::Start() { SetStateTree(this, TIME_SOURCE_ACTIVE); }

// Only active members become paused; initial and stopped ones keep their state. ResumeTree turns
// every paused member active again, including one that had been paused on its own before.
void CStatefulTimeSource::PauseTree() { ReplaceStateTree(this, TIME_SOURCE_ACTIVE, TIME_SOURCE_PAUSED); }

void CStatefulTimeSource::ResumeTree() { ReplaceStateTree(this, TIME_SOURCE_PAUSED, TIME_SOURCE_ACTIVE); }

// ---- CConfigurableTimeSource ----

// A user source takes the counter's value; the base moves the counter on.
CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* owner)
    : CStatefulTimeSource(s_nextId, TIME_SOURCE_CONFIGURABLE), parent(owner)
{
}

CConfigurableTimeSource::~CConfigurableTimeSource()
{
    parent = nullptr;
    ReleaseProxy(proxy);
    ReleaseArguments();
}

// The pointer list refers to items inside the argument copy, so the two are dropped together. The
// copy is only taken out of the root container here, not deleted.
void CConfigurableTimeSource::ReleaseArguments()
{
    if (argumentList)
        MEM_FREE(argumentList);
    argumentList = nullptr;
    argumentCount = 0;
    if (argumentCopy) {
        ZRObjectBase* holder = reinterpret_cast<ZRObjectBase*>(argumentCopy->holder);
        GC_RemoveFromContainer(holder);
    }
    argumentCopy = nullptr;
}

bool CConfigurableTimeSource::RemoveChild(CTimeSource* child)
{
    if (std::find(children.begin(), children.end(), child) == children.end())
        return false;
    DeleteChild(child);
    return true;
}

void CConfigurableTimeSource::Tick(int64_t elapsedTime)
{
    pending = elapsedTime;
    // A frame-based source counts 1 for each tick, whatever time the tick carries. Children are
    // ticked even when this source is not active, since each one goes by its own state.
    if (state == TIME_SOURCE_ACTIVE)
        elapsed += units == TIME_SOURCE_SECONDS ? elapsedTime : 1;
    for (CTimeSource* child : children)
        child->Tick(elapsedTime);
    pending = 0;
}

CTimeSource* CConfigurableTimeSource::FindFiring()
{
    return running ? this : CTimeSource::FindFiring();
}

void CConfigurableTimeSource::MarkDestroyed()
{
    destroyed = true;
    CTimeSource::MarkDestroyed();
}

void CConfigurableTimeSource::Start()
{
    // Zero remaining means that the last run was completed, so a new one begins with all
    // repetitions. After a stop or a pause the count is not zero, and the source goes on with the
    // repetitions it had left.
    if (remaining == 0) {
        remaining = repetitions;
        elapsed = 0;
    }
    CStatefulTimeSource::Start();
}

void CConfigurableTimeSource::Fire()
{
    // All bookkeeping is done before the callback, so the callback reads the new counts and may
    // restart its own source without having that undone afterwards. With 3 repetitions, remaining
    // goes 2, 1, 0 and the source ends on the third call; -1 is never counted down and repeats
    // without end.
    ++completed;
    if (remaining > 0)
        --remaining;
    if (remaining != 0) {
        // The overshoot carries into the next period.
        elapsed = elapsed < period ? elapsed - period : elapsed % period;
    } else {
        // Leaves exactly nothing to wait for, so GetTimeRemaining gives 0 for a finished source.
        elapsed = period;
        if (kind == TIME_SOURCE_SELF_DESTRUCTING)
            destroyed = true;
        else
            state = TIME_SOURCE_STOPPED;
    }
    RunningScope scope(running);
    CInstance* global = Code_ObjectAsInstance(g_pGlobalObject);
    RValue result;
    Function_CallValue(global, global, result, argumentCount, callback, argumentList);
}

void CConfigurableTimeSource::Configure(double newPeriod, int32_t newUnits, const RValue& newCallback,
                                        const RValue* arguments, int64_t newRepetitions, int32_t newExpiry)
{
    if (newUnits != TIME_SOURCE_SECONDS && newUnits != TIME_SOURCE_FRAMES) {
        Error_Report("Illegal time source unit type: %d", newUnits);
        g_DebugOutputConsole.Output("Error: Time source units were invalid and so the period could not be validated.\n");
        Error_Report("Illegal time source unit type: %d", newUnits);
    }
    // From here on anything other than seconds is handled as frames.
    const int32_t checkedUnits = newUnits == TIME_SOURCE_SECONDS ? TIME_SOURCE_SECONDS : TIME_SOURCE_FRAMES;
    if (checkedUnits == TIME_SOURCE_FRAMES) {
        if (newPeriod < 1.0)
            g_DebugOutputConsole.Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        else if (newPeriod != std::floor(newPeriod))
            g_DebugOutputConsole.Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    } else if (newPeriod < 0.000001) {
        g_DebugOutputConsole.Output(
            "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    }
    if (!Value_IsCallable(&newCallback))
        Error_Report("Time source callback must be a method or function");
    // A null pointer means that no arguments were given and is accepted. A value that is given
    // must be an array, and one with a length but no items is refused.
    const bool isArray = arguments && (arguments->kind & KIND_MASK) == VALUE_ARRAY;
    if (arguments && (!isArray || (arguments->arr && !arguments->arr->items && arguments->arr->length > 0)))
        Error_Report("Time source callback arguments must be an array");
    if (newRepetitions == 0 || newRepetitions < -1)
        Error_Report("Illegal time source repetition value: %d", int32_t(newRepetitions));
    if (newExpiry != 0 && newExpiry != 1)
        Error_Report("Illegal time source expiry type: %d", newExpiry);

    // Nothing is stored before this point, so if one of the reports above throws, the source keeps
    // its earlier settings.
    period = StoredPeriod(newPeriod, checkedUnits);
    units = checkedUnits;
    repetitions = newRepetitions;
    expiry = newExpiry;
    SetCallback(newCallback);
    ReleaseArguments();
    if (isArray && arguments->arr && arguments->arr->items) {
        ValueArray* copy = ValueArray_Copy(arguments->arr, 0, 0, ARRAY_WHOLE_RECORD);
        if (copy) {
            argumentCopy = copy;
            // argumentList will point into this copy, so the copy has to stay rooted for as long
            // as the list is in use.
            GC_AddToRootContainer(reinterpret_cast<ZRObjectBase*>(copy->holder));
            if (copy->length > 0) {
                argumentList = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * uint64_t(copy->length)));
                if (argumentList) {
                    for (int32_t i = 0; i < copy->length; ++i)
                        argumentList[i] = copy->ItemAt(i);
                    // Set only once the list exists. If its allocation fails, the callback is
                    // called with no arguments instead of with a null list and a count.
                    argumentCount = copy->length;
                }
            }
        }
    }
    // Also puts the children back to the initial state, but their elapsed time and counts are left
    // alone.
    SetStateTree(this, TIME_SOURCE_INITIAL);
    elapsed = 0;
    completed = 0;
    remaining = repetitions;
}

void CConfigurableTimeSource::SetCallback(const RValue& value)
{
    ReleaseProxy(proxy);
    callback = RValue();
    if ((value.kind & KIND_MASK) == VALUE_OBJECT && value.obj) {
        // The proxy sits in the root container and marks the method for the collector, which keeps
        // it alive while this source refers to it. Callbacks that are not objects are stored as
        // they are.
        proxy = new TSCallback_GCProxy(value.obj);
        callback.FromObject(value.obj);
        return;
    }
    callback = value;
}

void CConfigurableTimeSource::StopTree()
{
    // A source that never started stays initial, and a finished one keeps its elapsed time.
    // Otherwise the current period is lost but the repetitions are not: stopped with 3 of 5 left,
    // a source starts again with a full period and 3 to go.
    if (state != TIME_SOURCE_INITIAL && remaining != 0) {
        state = TIME_SOURCE_STOPPED;
        elapsed = 0;
    }
    for (CTimeSource* child : children)
        if (auto* configurable = AsConfigurable(child))
            configurable->StopTree();
}

void CConfigurableTimeSource::Reset()
{
    SetStateTree(this, TIME_SOURCE_INITIAL);
    remaining = repetitions;
    elapsed = 0;
    completed = 0;
}

double CConfigurableTimeSource::GetPeriod() const
{
    return units == TIME_SOURCE_FRAMES ? double(period) : double(period) / 1000000.0;
}

double CConfigurableTimeSource::GetTimeRemaining() const
{
    // Elapsed time can pass the period between a tick and the firing, hence the floor of 0. A
    // period of 2000000 with 500000 elapsed reads as 1.5 seconds.
    const int64_t left = std::max<int64_t>(period - elapsed, 0);
    return units == TIME_SOURCE_FRAMES ? double(left) : double(left) / 1000000.0;
}

// ---- CSelfDestructingTimeSource ----

CSelfDestructingTimeSource::CSelfDestructingTimeSource(CTimeSource* owner) : CConfigurableTimeSource(owner)
{
    // The base constructor has already set the configurable kind, so it is replaced here. Fire
    // reads it to choose between destroying and stopping a finished source.
    kind = TIME_SOURCE_SELF_DESTRUCTING;
}

CSelfDestructingTimeSource::~CSelfDestructingTimeSource() = default;

void CSelfDestructingTimeSource::Fire() { CConfigurableTimeSource::Fire(); }

// ---- TSCallback_GCProxy ----

TSCallback_GCProxy::TSCallback_GCProxy(ZRObjectBase* method) : ZRObjectBase(0, VALUE_UNSET), target(method)
{
    EnterCollector(OBJECT_KIND_STRUCT);
    className = "TSCallback_GCProxy";
    GC_AddToRootContainer(this);
    GC_WriteBarrier(this, method);
}

TSCallback_GCProxy::~TSCallback_GCProxy() { target = nullptr; }

bool TSCallback_GCProxy::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    // The method is pushed only when the base call returns true.
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    if (marked && target)
        GC_PushMark(target, false);
    return marked;
}

void TSCallback_GCProxy::Free(bool keepMap) { ZRObjectBase::Free(keepMap); }

void TSCallback_GCProxy::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ZRObjectBase::FreeOnThread(keepMap, context);
}

// ---- Module functions ----

void TimeSource_Init()
{
    if (!s_roots[0])
        s_roots[0] = new CTimeSource(0, TIME_SOURCE_STATELESS_ROOT);
    if (!s_roots[1]) {
        auto* game = new CStatefulTimeSource(1, TIME_SOURCE_STATEFUL_ROOT);
        game->state = TIME_SOURCE_ACTIVE;
        s_roots[1] = game;
    }
    if (!s_roots[2])
        s_roots[2] = new CTimeSource(2, TIME_SOURCE_STATELESS_ROOT);
    if (!s_idMap) {
        s_idMap = new std::unordered_map<int32_t, CTimeSource*>();
        s_idMap->max_load_factor(1.0f);
        s_idMap->rehash(8);
        (*s_idMap)[0] = s_roots[0];
        (*s_idMap)[1] = s_roots[1];
    }
}

void TimeSource_Shutdown()
{
    for (CTimeSource*& root : s_roots) {
        delete root;
        root = nullptr;
    }
    delete s_idMap;
    s_idMap = nullptr;
}

void TimeSource_TickRoot(int32_t root, int64_t elapsedTime)
{
    if (root >= 0 && root < 3 && s_roots[root])
        s_roots[root]->Tick(elapsedTime);
}

int64_t TimeSource_GetPending(int32_t root)
{
    return root >= 0 && root < 3 && s_roots[root] ? s_roots[root]->pending : 0;
}

// All three trees receive their time before the first callback runs, so a source created in a
// callback starts counting in the next pass. Roots 0 and 2 hand down what TimeSource_TickRoot
// gathered, while root 1 also gets gameDelta here.
void TimeSource_UpdatePass(int64_t gameDelta)
{
    // A missing root is passed over; the others still run.
    if (s_roots[0])
        s_roots[0]->TickChildren();
    if (s_roots[2])
        s_roots[2]->TickChildren();
    if (s_roots[1]) {
        s_roots[1]->Tick(gameDelta);
        s_roots[1]->TickChildren();
    }
    // A callback may shut the sources down (a restart does it between
    // frames, but nothing stops a native callback).
    for (int32_t root : {0, 2, 1})
        if (s_roots[root])
            s_roots[root]->UpdateChildren();
}

void TimeSource_DestroyCallLaterSources()
{
    if (s_roots[2])
        s_roots[2]->RemoveChild(s_roots[2]);
}

CTimeSource* TimeSource_Find(int32_t id)
{
    if (s_idMap) {
        auto found = s_idMap->find(id);
        if (found != s_idMap->end())
            return found->second;
    }
    // Reaches root 2 and the call-later sources, which the map does not hold. Unlike Lookup, a
    // miss prints nothing.
    return s_roots[2] ? s_roots[2]->FindById(id) : nullptr;
}

CTimeSource* TimeSource_Root(int32_t root) { return root >= 0 && root < 3 ? s_roots[root] : nullptr; }

int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue& callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    CTimeSource* parent = Lookup(parentId);
    if (!parent)
        return -1;
    // Owned here until it is configured: if Configure throws, the source is freed and no list or
    // map has seen it.
    std::unique_ptr<CConfigurableTimeSource> source(new CConfigurableTimeSource(parent));
    if (!source) {
        g_DebugOutputConsole.Output(kFailed);
        return -1;
    }
    source->Configure(period, units, callback, arguments, repetitions, expiry);
    CConfigurableTimeSource* made = source.release();
    // Appending keeps the list in id order, because the new id is higher than those given out
    // before. The change must be counted, since a callback may create a source while the list is
    // being walked.
    parent->children.push_back(made);
    ++s_listChanges;
    (*s_idMap)[made->id] = made;
    return made->id;
}

void TimeSource_Destroy(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    if (!source) {
        // Lookup has already reported an unknown id, so the second message is kept for ids that
        // exist but belong to a built-in source.
        if (s_idMap && s_idMap->count(id))
            g_DebugOutputConsole.Output(kNoDestroy);
        return;
    }
    if (!source->children.empty()) {
        g_DebugOutputConsole.Output(
            "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n", id);
        return;
    }
    // The id is gone at once, even if the source itself lives on until its callback has returned
    // and UpdateChildren deletes it.
    s_idMap->erase(id);
    if (source->running)
        source->destroyed = true;
    else if (source->parent)
        source->parent->RemoveChild(source);
}

void TimeSource_DestroyTree(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    UnindexTree(source);
    // One running callback anywhere in the tree defers the deletion of the whole tree, because the
    // walk is still inside it. The ids have been taken out of the map either way.
    if (source->FindFiring())
        source->MarkDestroyed();
    else if (CTimeSource* parent = source->GetParent())
        parent->RemoveChild(source);
}

void TimeSource_Start(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (source->IsStateful())
        static_cast<CStatefulTimeSource*>(source)->Start();
    else
        g_DebugOutputConsole.Output(kStateless);
}

void TimeSource_Pause(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (source->IsStateful())
        static_cast<CStatefulTimeSource*>(source)->PauseTree();
    else
        g_DebugOutputConsole.Output(kStateless);
}

void TimeSource_Resume(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (source->IsStateful())
        static_cast<CStatefulTimeSource*>(source)->ResumeTree();
    else
        g_DebugOutputConsole.Output(kStateless);
}

void TimeSource_Stop(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (CConfigurableTimeSource* configurable = AsConfigurable(source))
        configurable->StopTree();
    else
        g_DebugOutputConsole.Output("Error: Cannot stop a built-in time source\n");
}

void TimeSource_Reset(int32_t id)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (CConfigurableTimeSource* configurable = AsConfigurable(source))
        configurable->Reset();
    else
        g_DebugOutputConsole.Output(kNoReset);
}

void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback,
                            const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    CTimeSource* source = Lookup(id);
    if (!source)
        return;
    if (CConfigurableTimeSource* configurable = AsConfigurable(source))
        configurable->Configure(period, units, callback, arguments, repetitions, expiry);
    else
        g_DebugOutputConsole.Output(kNoReset);
}

// Gives -1 for an unknown id and also for a root, which has no parent here.
int32_t TimeSource_GetParent(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source && source->parent ? source->parent->id : -1;
}

double TimeSource_GetPeriod(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source ? source->GetPeriod() : -1.0;
}

int64_t TimeSource_GetRepsCompleted(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source ? source->completed : -1;
}

// A result of -1 has two meanings: endless repetition, or an id that names no configurable source.
int64_t TimeSource_GetRepsRemaining(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source ? source->remaining : -1;
}

int32_t TimeSource_GetState(int32_t id)
{
    CTimeSource* source = Lookup(id);
    return source && source->IsStateful() ? static_cast<CStatefulTimeSource*>(source)->state : -1;
}

double TimeSource_GetTimeRemaining(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source ? source->GetTimeRemaining() : -1.0;
}

int32_t TimeSource_GetUnits(int32_t id)
{
    CConfigurableTimeSource* source = AsConfigurable(Lookup(id));
    return source ? source->units : -1;
}

// Returns the live list, not a copy. Creating or destroying children changes it, and it ends with
// its source.
const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id)
{
    CTimeSource* source = Lookup(id);
    return source ? &source->children : nullptr;
}

bool TimeSource_Exists(int32_t id) { return s_idMap && s_idMap->count(id) != 0; }

int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool repeat)
{
    CTimeSource* parent = s_roots[2];
    if (!parent) {
        g_DebugOutputConsole.Output("Error: Failed to find the self-destructing time source parent\n");
        return -1;
    }
    std::unique_ptr<CSelfDestructingTimeSource> source(new CSelfDestructingTimeSource(parent));
    if (!source) {
        g_DebugOutputConsole.Output(kFailed);
        return -1;
    }
    // Configure leaves the source in its initial state, so it is made active by hand on the next
    // line; a call-later source needs no start call.
    source->Configure(period, units, callback, nullptr, repeat ? -1 : 1, 1);
    source->state = TIME_SOURCE_ACTIVE;
    CSelfDestructingTimeSource* made = source.release();
    parent->children.push_back(made);
    ++s_listChanges;
    // The id is not entered in the map, so TimeSource_Exists says false for it and
    // TimeSource_Destroy reports it as unknown. TimeSource_CallCancel is the way to end it early.
    return made->id;
}

void TimeSource_CallCancel(int32_t id)
{
    CTimeSource* source = s_roots[2] ? s_roots[2]->FindById(id) : nullptr;
    if (!source) {
        g_DebugOutputConsole.Output(kUnknown, id);
        return;
    }
    CConfigurableTimeSource* configurable = AsConfigurable(source);
    // Id 2 ends up here, because the search in root 2 begins with the root itself.
    if (!configurable) {
        g_DebugOutputConsole.Output(kNoDestroy);
        return;
    }
    if (configurable->running)
        configurable->destroyed = true;
    else if (configurable->parent)
        configurable->parent->RemoveChild(configurable);
}

int32_t TimeSource_GetCount()
{
    // A call-later source cancelled in its own callback is still counted until the walk deletes
    // it, whereas a user source leaves the count as soon as its id is erased.
    const int32_t calls = s_roots[2] ? int32_t(s_roots[2]->children.size()) : 0;
    // The two roots in the id map are not user sources; before they exist
    // there is nothing to take off.
    return calls + (s_idMap ? int32_t(s_idMap->size()) - 2 : 0);
}
