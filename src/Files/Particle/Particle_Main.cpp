// Particle types, systems and emitters: the three tables, the id cache of
// game-file ids, and the placement of systems on room layers across rooms.
#include "Files/Particle/Particle_Main.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Particle/Particle_Internal.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Slots.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the tables of particle types and particle systems, owns the emitters inside each system,
// and shows systems in a room through layer elements. Callers hold integer ids, and the setters
// look the id up on each call and do nothing when it is unknown. A system record stores its
// element's id while the element stores the system's id, so both sides have to change together. At
// a room change ParticleSystem_DetachFromRoom runs while the old room is still current and
// ParticleSystem_AttachToLayers once the new one is, with g_RememberedNames carrying layer names
// between them. Particle_ResetAll installs the hook through which a room's own elements get their
// systems.
std::vector<ParticleType*> g_Types;

// Direct ids index g_Direct; game-file ids (above PARTICLE_DIRECT_ID_LIMIT)
// sit in g_Sorted in ascending id order, with room g_SortedRoom that
// doubles from 2 when full and halves once a removal leaves a quarter.
std::vector<CParticleSystem*> g_Direct;
CParticleSystem** g_Sorted = nullptr;
int32_t g_SortedCount = 0;
int32_t g_SortedRoom = 0;
// Points at the record, not at a table position, so inserts and removals that shift g_Sorted leave
// it valid. It must be cleared before its record is freed.
CParticleSystem* g_Cached = nullptr;  // the last large id found

// Counts emitters with exists set, over all systems. A destroyed emitter that still lingers is
// already subtracted.
int32_t g_LiveEmitters = 0;
// System ids, not pointers, so an entry whose system is destroyed before the flush is skipped by
// the lookup.
std::vector<int32_t> g_PendingMoves;
// Owned strings indexed by ParticleSystem_AtSlot position, null where a system had no named layer
// to go back to.
std::vector<std::string*> g_RememberedNames;

// Refreshes the published slot counts from the tables. It has to follow each change of a table's
// length; emptying a slot in place changes neither count.
void UpdateSlotCounts()
{
    g_ParticleSystemSlots = ParticleSystem_TotalSlots();
    g_ParticleTypeSlots = static_cast<int32_t>(g_Types.size());
}

void SortedEnsureRoom()
{
    if (g_SortedRoom == 0) {
        g_SortedRoom = 2;
        g_Sorted = static_cast<CParticleSystem**>(std::calloc(2, sizeof(CParticleSystem*)));
    }
}

// The first position whose id is not below id.
int32_t SortedLowerBound(int32_t id)
{
    // Searches the half-open range lo to hi. With ids a < b < c, looking for b gives 1, for
    // something between b and c gives 2, and for anything above c gives 3, which is g_SortedCount
    // and not a readable position.
    int32_t lo = 0, hi = g_SortedCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (g_Sorted[mid]->id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Expects an id that is not in the table yet, which AllocSystem checks first. Room is made before
// the position is found and the tail shifted, because the shift writes one entry past the old end.
void SortedInsert(CParticleSystem* s)
{
    SortedEnsureRoom();
    if (g_SortedCount == g_SortedRoom) {
        g_SortedRoom *= 2;
        g_Sorted = static_cast<CParticleSystem**>(std::realloc(g_Sorted, sizeof(CParticleSystem*) * g_SortedRoom));
    }
    const int32_t at = SortedLowerBound(s->id);
    std::memmove(g_Sorted + at + 1, g_Sorted + at, sizeof(CParticleSystem*) * (g_SortedCount - at));
    g_Sorted[at] = s;
    ++g_SortedCount;
}

void SortedRemoveAt(int32_t at)
{
    std::memmove(g_Sorted + at, g_Sorted + at + 1, sizeof(CParticleSystem*) * (g_SortedCount - at - 1));
    --g_SortedCount;
    // With room for 8, the removal that leaves 2 entries halves the room to 4, and the one that
    // then leaves 1 halves it to 2. Room never drops below 2, so the doubling in SortedInsert
    // always has a nonzero value to start from.
    if (g_SortedCount > 0 && g_SortedCount <= g_SortedRoom / 4 && g_SortedRoom > 2) {
        g_SortedRoom /= 2;
        g_Sorted = static_cast<CParticleSystem**>(std::realloc(g_Sorted, sizeof(CParticleSystem*) * g_SortedRoom));
    }
}

void FreeParticles(ParticleEmitter* e)
{
    std::free(e->particles);
    e->particles = nullptr;
    // Capacity must drop to zero along with the pointer, since ParticleEmitter_Reserve trusts it
    // to decide whether the buffer is large enough.
    e->capacity = 0;
    e->count = 0;
}

// Walks every slot rather than only the existing emitters, because lingering ones still own
// particle buffers. All pointers into the emitter array are dead afterwards.
void FreeEmitters(CParticleSystem* s)
{
    for (int32_t i = 0; i < s->emitterSlots; ++i) {
        ParticleEmitter* e = &s->emitters[i];
        FreeParticles(e);
        std::free(e->name);
        // Destroyed emitters were subtracted in ParticleEmitter_Destroy, so counting them here
        // would subtract them twice.
        if (e->exists)
            --g_LiveEmitters;
    }
    std::free(s->emitters);
    s->emitters = nullptr;
    s->emitterSlots = 0;
    s->emitterCount = 0;
}

// Leaves id, element, destroyAtRoomEnd and the emitter fields alone, so ParticleSystem_Clear can
// use it on a system that stays in the table and in the room.
void SetSystemDefaults(CParticleSystem* s)
{
    s->asset = -1;
    s->oldToNew = true;
    s->depth = 0.0f;
    s->xOrigin = s->yOrigin = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = s->automaticDraw = true;
    s->colour = 0xFFFFFF;
    s->alpha = 1.0f;
    s->angle = 0.0f;
    s->globalSpace = false;
    // The zero fill followed by ones at 0, 5, 10 and 15 gives the 4 by 4 identity matrix.
    std::memset(s->matrix, 0, sizeof s->matrix);
    s->matrix[0] = s->matrix[5] = s->matrix[10] = s->matrix[15] = 1.0f;
}

// Binds only the element's side. The caller still has to place the element in a room and store the
// resulting id in the system. A null system gives an element bound to -1, for use before the
// system exists.
CLayerParticleElement* NewElementFor(CParticleSystem* s)
{
    CLayerParticleElement* e = LayerElement_NewParticleSystem();
    if (e)
        e->systemId = s ? s->id : -1;
    return e;
}

// Adds a fresh element bound to the system to the room's managed layer at
// the depth; the element id or -1.
int32_t AddAtDepth(CRoom* room, CParticleSystem* s, float depth)
{
    if (!room)
        return -1;
    CLayerParticleElement* e = NewElementFor(s);
    if (!e)
        return -1;
    // Only the layer lookup uses the truncated depth; the system keeps its float value.
    const int32_t id = room->AddElementAtDepth(Layer_TruncateToInt(depth), e, false, true);
    if (id < 0) {
        // An element that no layer accepted is still owned here, so it is handed back instead of
        // leaked.
        LayerElement_Return(e);
        return -1;
    }
    e->started = true;
    return id;
}

void DestroyElementOf(CParticleSystem* s)
{
    // With no current room there is nothing to look the element up in, and only the system's own
    // reference is dropped.
    if (s->element >= 0 && g_pCurrentRoom) {
        CLayerElement* e = g_pCurrentRoom->GetElementById(s->element);
        if (e && e->Kind() == LAYER_ELEMENT_PARTICLE_SYSTEM) {
            // Unbinds the element before it is destroyed, so that at no point during its removal
            // does it still name this system.
            static_cast<CLayerParticleElement*>(e)->systemId = -1;
            g_pCurrentRoom->DestroyElement(s->element, true, false, false);
        }
    }
    // Reset even when no element was found, so a stale id can't be looked up later and
    // ParticleSystem_AttachToLayers sees the system as unplaced.
    s->element = -1;
}

// Runs f on the type, or does nothing for an unknown index. The setters below rely on this instead
// of checking for themselves.
template <typename F>
void WithType(int32_t type, F f)
{
    if (ParticleType* t = ParticleType_Get(type))
        f(*t);
}

template <typename F>
void WithSystem(int32_t id, F f)
{
    if (CParticleSystem* s = ParticleSystem_Find(id))
        f(*s);
}

// Stricter than ParticleEmitter_Get, which also returns slots of destroyed emitters: f runs only
// while exists is set.
template <typename F>
void WithEmitter(int32_t system, int32_t index, F f)
{
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (e && e->exists)
        f(*e);
}

}  // namespace

// ---- Types ----

void ParticleType_SetDefaults(ParticleType* t)
{
    // The additive flag and the last three colour parameters survive the reset, so
    // ParticleType_Clear does not undo ParticleType_SetBlend. For a type fresh from calloc they
    // are simply zero.
    const bool additive = t->additive;
    int32_t kept[3];
    std::memcpy(kept, t->colourParams + 3, sizeof kept);
    std::memset(t, 0, sizeof *t);
    t->additive = additive;
    std::memcpy(t->colourParams + 3, kept, sizeof kept);
    t->sprite = -1;
    t->animate = true;
    t->xSizeMin = t->xSizeMax = t->ySizeMin = t->ySizeMax = 1.0f;
    t->xScale = t->yScale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->gravityDirection = 270.0f;
    t->colourParams[0] = t->colourParams[1] = t->colourParams[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is beyond
// the table. Null also means an empty slot inside the table.
ParticleType* ParticleType_Get(int32_t type)
{
    return static_cast<uint32_t>(type) < g_Types.size() ? g_Types[type] : nullptr;
}

// The array can hold nulls, and the pointer goes stale when ParticleType_Create grows the table or
// ParticleType_DestroyAll empties it.
ParticleType* const* ParticleType_Table() { return g_Types.data(); }

int32_t ParticleType_Create()
{
    // Takes the lowest empty slot and grows only when there is none, so the index of a destroyed
    // type is handed out again. With types 0 and 2 alive the next one is 1, then 3.
    size_t slot = 0;
    while (slot < g_Types.size() && g_Types[slot])
        ++slot;
    if (slot == g_Types.size())
        g_Types.push_back(nullptr);
    auto* t = static_cast<ParticleType*>(std::calloc(1, sizeof(ParticleType)));
    ParticleType_SetDefaults(t);
    g_Types[slot] = t;
    UpdateSlotCounts();
    return static_cast<int32_t>(slot);
}

void ParticleType_Destroy(int32_t type)
{
    ParticleType* t = ParticleType_Get(type);
    if (!t)
        return;
    std::free(t);
    // The slot stays as a hole so that the other types keep their indexes.
    g_Types[type] = nullptr;
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

void ParticleType_Clear(int32_t type) { WithType(type, [](ParticleType& t) { ParticleType_SetDefaults(&t); }); }

void ParticleType_DestroyAll()
{
    for (ParticleType* t : g_Types)
        std::free(t);
    g_Types.clear();
    g_Types.shrink_to_fit();
    // The type table is empty from here on, so the effects code is told that type indexes it may
    // hold no longer apply.
    Effect_MarkTypesStale();
    UpdateSlotCounts();
}

void ParticleType_CountLive(int32_t* live, int32_t* lastIndex, int32_t* slots)
{
    // An empty table reports a last index of -1. The slot count includes holes, so it can exceed
    // both the live count and the last index plus one.
    int32_t n = 0, last = -1;
    for (size_t i = 0; i < g_Types.size(); ++i)
        if (g_Types[i]) {
            ++n;
            last = static_cast<int32_t>(i);
        }
    *live = n;
    *lastIndex = last;
    *slots = static_cast<int32_t>(g_Types.size());
}

void ParticleType_SetShape(int32_t type, int32_t shape) { WithType(type, [&](ParticleType& t) { t.shape = shape; }); }

void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame)
{
    WithType(type, [&](ParticleType& t) {
        t.sprite = sprite;
        t.animate = animate;
        t.stretch = stretch;
        t.randomFrame = randomFrame;
    });
}

void ParticleType_SetFrame(int32_t type, int32_t frame) { WithType(type, [&](ParticleType& t) { t.frame = frame; }); }

void ParticleType_SetSizeX(int32_t type, float min, float max, float increment, float wiggle)
{
    WithType(type, [&](ParticleType& t) {
        t.xSizeMin = min;
        t.xSizeMax = max;
        t.xSizeIncrement = increment;
        t.xSizeWiggle = wiggle;
    });
}

void ParticleType_SetSizeY(int32_t type, float min, float max, float increment, float wiggle)
{
    WithType(type, [&](ParticleType& t) {
        t.ySizeMin = min;
        t.ySizeMax = max;
        t.ySizeIncrement = increment;
        t.ySizeWiggle = wiggle;
    });
}

void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle)
{
    ParticleType_SetSizeX(type, min, max, increment, wiggle);
    ParticleType_SetSizeY(type, min, max, increment, wiggle);
}

void ParticleType_SetScale(int32_t type, float x, float y)
{
    WithType(type, [&](ParticleType& t) {
        t.xScale = x;
        t.yScale = y;
    });
}

void ParticleType_SetLife(int32_t type, int32_t min, int32_t max)
{
    WithType(type, [&](ParticleType& t) {
        t.lifeMin = min;
        t.lifeMax = max;
    });
}

void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType)
{
    WithType(type, [&](ParticleType& t) {
        t.stepNumber = number;
        t.stepType = stepType;
    });
}

void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType)
{
    WithType(type, [&](ParticleType& t) {
        t.deathNumber = number;
        t.deathType = deathType;
    });
}

void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle)
{
    WithType(type, [&](ParticleType& t) {
        t.speedMin = min;
        t.speedMax = max;
        t.speedIncrement = increment;
        t.speedWiggle = wiggle;
    });
}

void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle)
{
    WithType(type, [&](ParticleType& t) {
        t.directionMin = min;
        t.directionMax = max;
        t.directionIncrement = increment;
        t.directionWiggle = wiggle;
    });
}

void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative)
{
    WithType(type, [&](ParticleType& t) {
        t.orientationMin = min;
        t.orientationMax = max;
        t.orientationIncrement = increment;
        t.orientationWiggle = wiggle;
        t.orientationRelative = relative;
    });
}

void ParticleType_SetGravity(int32_t type, float amount, float direction)
{
    WithType(type, [&](ParticleType& t) {
        t.gravityAmount = amount;
        t.gravityDirection = direction;
    });
}

namespace {
// Writes only as many parameters as are given and leaves the rest as they were: a one-colour call
// changes colourParams[0] alone, a range call fills 0 to 5. A longer list than six would need a
// larger array than these callers use.
void SetColours(int32_t type, int32_t mode, std::initializer_list<int32_t> values)
{
    WithType(type, [&](ParticleType& t) {
        t.colourMode = mode;
        int32_t i = 0;
        for (int32_t v : values)
            t.colourParams[i++] = v;
    });
}
}  // namespace

void ParticleType_SetColour1(int32_t type, int32_t c1) { SetColours(type, 0, {c1}); }
void ParticleType_SetColour2(int32_t type, int32_t c1, int32_t c2) { SetColours(type, 1, {c1, c2}); }
void ParticleType_SetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3) { SetColours(type, 2, {c1, c2, c3}); }
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax)
{
    SetColours(type, 3, {rMin, rMax, gMin, gMax, bMin, bMax});
}
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax)
{
    SetColours(type, 4, {hMin, hMax, sMin, sMax, vMin, vMax});
}
void ParticleType_SetColourMix(int32_t type, int32_t c1, int32_t c2) { SetColours(type, 5, {c1, c2}); }

void ParticleType_SetAlpha1(int32_t type, float a) { ParticleType_SetAlpha3(type, a, a, a); }
// The middle value is the average of the ends, so two-point alpha becomes the three-point form:
// 1.0 and 0.5 give 1.0, 0.75 and 0.5.
void ParticleType_SetAlpha2(int32_t type, float a1, float a2) { ParticleType_SetAlpha3(type, a1, (a1 + a2) / 2.0f, a2); }
void ParticleType_SetAlpha3(int32_t type, float a1, float a2, float a3)
{
    WithType(type, [&](ParticleType& t) {
        t.alpha1 = a1;
        t.alpha2 = a2;
        t.alpha3 = a3;
    });
}
void ParticleType_SetBlend(int32_t type, bool additive)
{
    WithType(type, [&](ParticleType& t) { t.additive = additive; });
}

// ---- The system table ----

CParticleSystem* ParticleSystem_Find(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (id <= PARTICLE_DIRECT_ID_LIMIT)
        return static_cast<size_t>(id) < g_Direct.size() ? g_Direct[id] : nullptr;
    // Checked only for large ids; the direct table is already a plain index. A failed search
    // leaves the cache as it was.
    if (g_Cached && g_Cached->id == id)
        return g_Cached;
    int32_t lo = 0, hi = g_SortedCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t at = g_Sorted[mid]->id;
        if (at == id)
            return g_Cached = g_Sorted[mid];
        if (at < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool ParticleSystem_Exists(int32_t id) { return ParticleSystem_Find(id) != nullptr; }

// Counts table positions, including empty direct slots, not living systems.
// ParticleSystem_CountLive gives the latter.
int32_t ParticleSystem_TotalSlots() { return static_cast<int32_t>(g_Direct.size()) + g_SortedCount; }

// Joins both tables into one range for iteration. With 3 direct slots and 2 sorted systems, slots
// 0 to 2 are direct and may be null, 3 and 4 are sorted, and 5 gives null. Inserting or removing a
// large id shifts the slots after it, and growing the direct table shifts all sorted ones.
CParticleSystem* ParticleSystem_AtSlot(int32_t slot)
{
    const int32_t direct = static_cast<int32_t>(g_Direct.size());
    if (slot < 0)
        return nullptr;
    if (slot < direct)
        return g_Direct[slot];
    return slot - direct < g_SortedCount ? g_Sorted[slot - direct] : nullptr;
}

int32_t ParticleSystem_SortedCapacity() { return g_SortedRoom; }

namespace {

// A zero-filled record with the id, entered in its table; null when a
// game-file id is taken already.
CParticleSystem* AllocSystem(int32_t id)
{
    // The id -1 asks for a free one, while anything lower is refused. A direct id that is already
    // in use also fails, a few lines on.
    if (id < -1)
        return nullptr;
    if (id > PARTICLE_DIRECT_ID_LIMIT && ParticleSystem_Find(id))
        return nullptr;
    if (id >= 0 && id <= PARTICLE_DIRECT_ID_LIMIT) {
        // An explicit id beyond the end opens null slots below it. Creating id 5 in an empty table
        // makes six slots, and later requests for a free id fill 0 to 4 first.
        if (static_cast<size_t>(id) >= g_Direct.size())
            g_Direct.resize(static_cast<size_t>(id) + 1, nullptr);
        else if (g_Direct[id])
            return nullptr;
    }
    auto* s = static_cast<CParticleSystem*>(std::calloc(1, sizeof(CParticleSystem)));
    if (id == -1) {
        size_t slot = 0;
        while (slot < g_Direct.size() && g_Direct[slot])
            ++slot;
        if (slot == g_Direct.size())
            g_Direct.push_back(nullptr);
        id = static_cast<int32_t>(slot);
    }
    s->id = id;
    // The zero fill would read as element id 0, so the unplaced state has to be written out.
    s->element = -1;
    if (id <= PARTICLE_DIRECT_ID_LIMIT)
        g_Direct[id] = s;
    else
        SortedInsert(s);
    SetSystemDefaults(s);
    UpdateSlotCounts();
    return s;
}

// The element placement of creation: the element, its id and the layer's
// depth when a layer was named; false for no room or layer.
bool PlaceNewElement(int32_t layerId, CLayerParticleElement** out, CRoom** room, CLayer** layer)
{
    *layer = nullptr;
    *room = g_pCurrentRoom;
    // The system does not exist yet, so the element is made unbound and
    // ParticleSystem_CreateWithElement fills in its systemId once the record is there.
    if (layerId == -1) {
        *out = NewElementFor(nullptr);
        if (!*out || !g_pCurrentRoom || g_pCurrentRoom->AddElementAtDepth(0, *out, false, true) < 0) {
            if (*out)
                LayerElement_Return(*out);
            return false;
        }
        return true;
    }
    CRoom* target = Layer_GetTargetRoom();
    if (!target)
        return false;
    CLayer* l = target->GetLayerById(layerId);
    if (!l)
        return false;
    *out = NewElementFor(nullptr);
    if (!*out)
        return false;
    int32_t id;
    // When the target is another room the element still goes into the current one, at depth 0. No
    // layer is reported in that case, so the system keeps its default depth of 0, which matches.
    if (target != g_pCurrentRoom)
        id = g_pCurrentRoom ? g_pCurrentRoom->AddElementAtDepth(0, *out, false, true) : -1;
    else
        id = target->AddElementToLayer(l, *out, false);
    if (id < 0) {
        LayerElement_Return(*out);
        return false;
    }
    *layer = target == g_pCurrentRoom ? l : nullptr;
    return true;
}

}  // namespace

// Creates a system bound to the given element, or to a new one placed first. Placement comes
// before allocation, so a missing room or layer fails without using up an id. Returns the system
// id, or -1.
int32_t ParticleSystem_CreateWithElement(int32_t layerId, bool persistent, CLayerParticleElement* given, int32_t id)
{
    CLayerParticleElement* e = given;
    CRoom* room = nullptr;
    CLayer* layer = nullptr;
    if (!e && !PlaceNewElement(layerId, &e, &room, &layer))
        return -1;
    CParticleSystem* s = AllocSystem(id);
    if (!s) {
        // Only an element placed by this call is removed again. A given one belongs to its caller
        // and is left untouched.
        if (!given && g_pCurrentRoom)
            g_pCurrentRoom->DestroyElement(e->id, true, false, false);
        return -1;
    }
    e->started = true;
    e->systemId = s->id;
    s->element = e->id;
    s->destroyAtRoomEnd = !persistent;
    // A given element's layer takes the place of layerId, so the depth follows where the element
    // really sits.
    if (given && given->layer)
        layer = given->layer;
    if (layer && (given || layerId != -1))
        s->depth = static_cast<float>(layer->depth);
    return s->id;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent, int32_t id)
{
    return ParticleSystem_CreateWithElement(layerId, persistent, nullptr, id);
}

// Drops all emitters with their particles and restores the defaults; the id and the persistence
// setting stay. With reattach, the system is also moved to depth 0 to agree with the depth just
// reset.
void ParticleSystem_Clear(int32_t id, bool reattach)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    FreeEmitters(s);
    SetSystemDefaults(s);
    if (!reattach || !g_pCurrentRoom)
        return;
    CLayer* layer = nullptr;
    CLayerElement* e = s->element >= 0 ? g_pCurrentRoom->GetElementById(s->element, &layer) : nullptr;
    // Already on a layer at depth 0, so the element can stay where it is, even if that is one of
    // the room's own layers.
    if (e && layer && layer->depth == 0)
        return;
    DestroyElementOf(s);
    s->element = AddAtDepth(g_pCurrentRoom, s, 0.0f);
}

void ParticleSystem_Destroy(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    ParticleSystem_Clear(id, false);
    DestroyElementOf(s);
    // This has to come after ParticleSystem_Clear, whose lookup can put this very record back into
    // the cache, and before the free, or the next lookup would read freed memory.
    if (s == g_Cached)
        g_Cached = nullptr;
    if (id <= PARTICLE_DIRECT_ID_LIMIT) {
        // The direct table keeps its length, so other ids and loops over it, such as the one in
        // ParticleSystem_DestroyAll, are not disturbed.
        g_Direct[id] = nullptr;
    } else {
        const int32_t at = SortedLowerBound(id);
        if (at < g_SortedCount && g_Sorted[at] == s)
            SortedRemoveAt(at);
    }
    std::free(s);
    UpdateSlotCounts();
}

void ParticleSystem_DestroyAll()
{
    for (size_t i = 0; i < g_Direct.size(); ++i)
        if (g_Direct[i])
            ParticleSystem_Destroy(static_cast<int32_t>(i));
    // Removing from the end means no entries have to be shifted. The id is passed by value, so it
    // outlives the record that held it.
    while (g_SortedCount > 0)
        ParticleSystem_Destroy(g_Sorted[g_SortedCount - 1]->id);
    std::free(g_Sorted);
    g_Sorted = nullptr;
    g_SortedRoom = 0;
    // Leaves an empty table with room for 2 behind, the same state that SortedInsert would set up.
    SortedEnsureRoom();
    g_Direct.clear();
    g_Direct.shrink_to_fit();
    g_Cached = nullptr;
    g_PendingMoves.clear();
    Effect_ForgetSystems();
    UpdateSlotCounts();
}

void ParticleSystem_SetDepth(int32_t id, float depth)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    // The new depth is readable at once, but the element stays on its old layer until
    // ParticleSystem_FlushDepthMoves.
    s->depth = depth;
    ParticleSystem_QueueDepthMove(id);
}

void ParticleSystem_QueueDepthMove(int32_t id)
{
    // One entry per system is enough, because the move reads the depth at flush time: setting 5
    // and then 9 before the flush gives a single move to 9.
    for (int32_t queued : g_PendingMoves)
        if (queued == id)
            return;
    if (g_PendingMoves.capacity() < 32)
        g_PendingMoves.reserve(32);
    g_PendingMoves.push_back(id);
}

void ParticleSystem_DropDepthMoves() { g_PendingMoves.clear(); }

int32_t ParticleSystem_PendingMoves() { return static_cast<int32_t>(g_PendingMoves.size()); }

void ParticleSystem_FlushDepthMoves()
{
    for (size_t i = 0; i < g_PendingMoves.size(); ++i)
        ParticleSystem_MoveToDepthLayer(g_PendingMoves[i]);
    g_PendingMoves.clear();
}

void ParticleSystem_MoveToDepthLayer(int32_t id)
{
    CallLog_Record("ParticleSystem_MoveToDepthLayer");
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    // Always makes a new element instead of moving the old one, so an element id obtained earlier
    // no longer refers to this system. Without a current room the system ends up with element -1.
    DestroyElementOf(s);
    s->element = AddAtDepth(g_pCurrentRoom, s, s->depth);
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    // The old element goes before the target is checked, so with no target room the system is left
    // without one.
    DestroyElementOf(s);
    CRoom* target = Layer_GetTargetRoom();
    if (!target)
        return;
    CLayer* layer = target->GetLayerById(layerId);
    // A layer can be used only when it belongs to the current room, as element ids are looked up
    // there. An unknown layer, another target room or a failed insertion falls through to
    // placement at the system's present depth.
    if (layer && target == g_pCurrentRoom) {
        CLayerParticleElement* e = NewElementFor(s);
        if (!e)
            return;
        const int32_t element = target->AddElementToLayer(layer, e, false);
        if (element >= 0) {
            e->started = true;
            s->element = element;
            s->depth = static_cast<float>(layer->depth);
            return;
        }
        LayerElement_Return(e);
    }
    s->element = AddAtDepth(g_pCurrentRoom, s, s->depth);
}

int32_t ParticleSystem_GetLayer(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s || s->element < 0 || !g_pCurrentRoom)
        return -1;
    CLayer* layer = nullptr;
    if (!g_pCurrentRoom->GetElementById(s->element, &layer) || !layer)
        return -1;
    return layer->id;
}

void ParticleSystem_SetPosition(int32_t id, float x, float y)
{
    WithSystem(id, [&](CParticleSystem& s) {
        s.x = x;
        s.y = y;
    });
}
void ParticleSystem_SetAngle(int32_t id, float degrees) { WithSystem(id, [&](CParticleSystem& s) { s.angle = degrees; }); }
void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha)
{
    WithSystem(id, [&](CParticleSystem& s) {
        s.colour = colour;
        s.alpha = alpha;
    });
}
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew)
{
    WithSystem(id, [&](CParticleSystem& s) { s.oldToNew = oldToNew; });
}
void ParticleSystem_SetGlobalSpace(int32_t id, bool on) { WithSystem(id, [&](CParticleSystem& s) { s.globalSpace = on; }); }
void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on)
{
    WithSystem(id, [&](CParticleSystem& s) { s.automaticUpdate = on; });
}
void ParticleSystem_SetAutomaticDraw(int32_t id, bool on)
{
    WithSystem(id, [&](CParticleSystem& s) { s.automaticDraw = on; });
}
// Reads a full 16 floats from the caller and copies them.
void ParticleSystem_SetMatrix(int32_t id, const float matrix[16])
{
    WithSystem(id, [&](CParticleSystem& s) { std::memcpy(s.matrix, matrix, sizeof s.matrix); });
}

// Empties the particle buffers but keeps the emitters and their settings, so enabled emitters can
// go on filling them.
void ParticleSystem_ClearParticles(int32_t id)
{
    WithSystem(id, [](CParticleSystem& s) {
        for (int32_t i = 0; i < s.emitterSlots; ++i)
            FreeParticles(&s.emitters[i]);
    });
}

// Counts lingering emitters too, since their particles are still in the system. An unknown id
// gives 0.
int32_t ParticleSystem_CountParticles(int32_t id)
{
    int32_t n = 0;
    WithSystem(id, [&](CParticleSystem& s) {
        for (int32_t i = 0; i < s.emitterSlots; ++i)
            n += s.emitters[i].count;
    });
    return n;
}

void ParticleSystem_CountLive(int32_t* live, int32_t* lastIndex, int32_t* slots)
{
    int32_t n = 0, last = -1;
    const int32_t total = ParticleSystem_TotalSlots();
    for (int32_t i = 0; i < total; ++i)
        if (ParticleSystem_AtSlot(i)) {
            ++n;
            last = i;
        }
    *live = n;
    *lastIndex = last;
    *slots = total;
}

// ---- Rooms ----

void ParticleSystem_DetachFromRoom()
{
    CallLog_Record("ParticleSystem_DetachFromRoom");
    Effect_ForgetLayers();
    for (std::string* name : g_RememberedNames)
        delete name;
    // Sized by the slots present before the loop, which only destroys systems, so the positions
    // reached stay within range.
    g_RememberedNames.assign(static_cast<size_t>(ParticleSystem_TotalSlots()), nullptr);
    for (int32_t slot = 0; slot < ParticleSystem_TotalSlots();) {
        CParticleSystem* s = ParticleSystem_AtSlot(slot);
        if (!s) {
            ++slot;
            continue;
        }
        CLayer* layer = nullptr;
        CLayerElement* e = (g_pCurrentRoom && s->element >= 0) ? g_pCurrentRoom->GetElementById(s->element, &layer)
                                                               : nullptr;
        // Clearing both references first makes the DestroyElementOf call inside
        // ParticleSystem_Destroy find nothing to remove.
        if (s->destroyAtRoomEnd) {
            if (e && layer && !layer->managed) {
                // The room's own layer keeps the element and frees it.
                static_cast<CLayerParticleElement*>(e)->systemId = -1;
                s->element = -1;
            }
            // Read before the destroy, which frees the record.
            const bool sorted = s->id > PARTICLE_DIRECT_ID_LIMIT;
            ParticleSystem_Destroy(s->id);
            if (!sorted)
                ++slot;  // a sorted removal closes up: visit the same position again
            continue;
        }
        DestroyElementOf(s);
        // Managed and unnamed layers leave no name, so those systems return by depth. Since a
        // sorted removal revisits the same position, a survivor's name is stored at its final
        // slot: if sorted slots 3 and 4 hold A and B and A is destroyed, B is saved at 3.
        if (layer && layer->name && !layer->managed && static_cast<size_t>(slot) < g_RememberedNames.size())
            g_RememberedNames[slot] = new std::string(layer->name);
        ++slot;
    }
}

void ParticleSystem_AttachToLayers()
{
    CallLog_Record("ParticleSystem_AttachToLayers");
    // Systems created since the detach can have added slots; the new entries are null and mean
    // placement by depth.
    g_RememberedNames.resize(static_cast<size_t>(ParticleSystem_TotalSlots()), nullptr);
    for (int32_t slot = 0; slot < ParticleSystem_TotalSlots(); ++slot) {
        CParticleSystem* s = ParticleSystem_AtSlot(slot);
        // A system that already has an element is left alone, so it does not get a second one.
        if (!s || s->element >= 0 || !g_pCurrentRoom)
            continue;
        if (const std::string* name = g_RememberedNames[slot]) {
            CLayer* layer = g_pCurrentRoom->GetLayerByName(name->c_str());
            // A room without a layer of that name gets one at the system's depth, so the system
            // returns under the same name. An existing layer is used whatever its depth, and
            // s->depth is not changed.
            if (!layer)
                layer = g_pCurrentRoom->CreateLayer(Layer_TruncateToInt(s->depth), name->c_str());
            CLayerParticleElement* e = NewElementFor(s);
            if (e && layer) {
                const int32_t id = g_pCurrentRoom->AddElementToLayer(layer, e, false);
                if (id >= 0) {
                    e->started = true;
                    s->element = id;
                    continue;
                }
            }
            if (e)
                LayerElement_Return(e);
        }
        s->element = AddAtDepth(g_pCurrentRoom, s, s->depth);
    }
    for (std::string* name : g_RememberedNames)
        delete name;
    g_RememberedNames.clear();
}

void ParticleSystem_StartElement(CLayer* layer, CLayerParticleElement* element)
{
    CallLog_Record("ParticleSystem_StartElement");
    // An element whose system already exists needs nothing more. An unbound element holds -1,
    // which never matches, and goes on to be created from its asset.
    if (!element || ParticleSystem_Find(element->systemId))
        return;
    if (!ParticleSystemAsset_Get(element->systemAsset))
        return;
    (void)layer;
    // Hands over the element itself, so the system binds to the one the room already has, and
    // marks the system as not persistent.
    ParticleSystem_CreateFromAsset(element->systemAsset, -1, false, element, element->systemId);
}

// ---- Emitters ----

ParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t index)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s || index < 0 || index >= s->emitterSlots)
        return nullptr;
    return &s->emitters[index];
}

int32_t ParticleEmitter_LiveCount() { return g_LiveEmitters; }

// Sets name to null without freeing it, so callers must free the old one first. The exists flag
// and the particle buffer with its counts are not touched.
void ParticleEmitter_InitDefaults(ParticleEmitter* e)
{
    e->lingering = false;
    e->name = nullptr;
    e->enabled = true;
    e->mode = EMITTER_MODE_UNSET;
    e->number = 0.0f;
    e->relative = false;
    e->delayMin = e->delayMax = e->delayRemaining = 0.0;
    e->delayUnit = TIMER_UNIT_FRAMES;
    e->intervalMin = e->intervalMax = e->intervalRemaining = 0.0;
    e->intervalUnit = TIMER_UNIT_FRAMES;
    e->xMin = e->xMax = e->yMin = e->yMax = 0.0f;
    e->distribution = 0;
    e->shape = 0;
    e->type = 0;
}

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s)
        return -1;
    int32_t index = 0;
    // A lingering slot still holds particles of a destroyed emitter, so it is passed over rather
    // than given to a new one.
    while (index < s->emitterSlots && (s->emitters[index].exists || s->emitters[index].lingering))
        ++index;
    if (index == s->emitterSlots) {
        s->emitters = static_cast<ParticleEmitter*>(std::realloc(s->emitters, sizeof(ParticleEmitter) * (index + 1)));
        // realloc leaves the added slot with arbitrary bytes. Zeroing it makes the free of name
        // below harmless and starts the slot with no particle buffer.
        std::memset(&s->emitters[index], 0, sizeof(ParticleEmitter));
        s->emitterSlots = s->emitterCount = index + 1;
    }
    ParticleEmitter* e = &s->emitters[index];
    std::free(e->name);
    e->exists = true;
    ParticleEmitter_InitDefaults(e);
    ++g_LiveEmitters;
    return index;
}

void ParticleEmitter_Destroy(int32_t system, int32_t index)
{
    // The exists check in WithEmitter makes a second destroy do nothing, which keeps
    // g_LiveEmitters right. The particles stay, and lingering holds the slot for them.
    WithEmitter(system, index, [](ParticleEmitter& e) {
        std::free(e.name);
        e.name = nullptr;
        e.exists = false;
        e.lingering = true;
        --g_LiveEmitters;
    });
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s)
        return;
    for (int32_t i = s->emitterSlots - 1; i >= 0; --i)
        ParticleEmitter_Destroy(system, i);
}

bool ParticleEmitter_Exists(int32_t system, int32_t index)
{
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    return e && e->exists;
}

void ParticleEmitter_Clear(int32_t system, int32_t index)
{
    WithEmitter(system, index, [](ParticleEmitter& e) {
        std::free(e.name);
        ParticleEmitter_InitDefaults(&e);
    });
}

void ParticleEmitter_Enable(int32_t system, int32_t index, bool on)
{
    WithEmitter(system, index, [&](ParticleEmitter& e) { e.enabled = on; });
}

void ParticleEmitter_SetRelative(int32_t system, int32_t index, bool on)
{
    WithEmitter(system, index, [&](ParticleEmitter& e) { e.relative = on; });
}

void ParticleEmitter_SetRegion(int32_t system, int32_t index, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution)
{
    WithEmitter(system, index, [&](ParticleEmitter& e) {
        e.xMin = xMin;
        e.xMax = xMax;
        e.yMin = yMin;
        e.yMax = yMax;
        e.shape = shape;
        e.distribution = distribution;
    });
}

// Keeps capacity strictly above wanted, with 100 to spare on each growth: capacity 101 and wanted
// 100 changes nothing, while wanted 101 grows it to 201. Pointers into the old buffer are invalid
// after a growth, and count is left to the caller.
void ParticleEmitter_Reserve(ParticleEmitter* e, int32_t wanted)
{
    if (wanted < e->capacity)
        return;
    const int32_t room = wanted + 100;
    e->particles = static_cast<Particle*>(std::realloc(e->particles, sizeof(Particle) * static_cast<size_t>(room)));
    // Only the added part is cleared; existing particles were carried over by realloc. For an
    // emitter without a buffer, capacity is 0 and the whole block is zeroed.
    std::memset(e->particles + e->capacity, 0, sizeof(Particle) * static_cast<size_t>(room - e->capacity));
    e->capacity = room;
}

// ---- Start-up and shutdown ----

void Particle_ResetAll()
{
    CallLog_Record("Particle_ResetAll");
    // Installed before the tables are emptied, so that rooms started afterwards can create the
    // systems for their own elements.
    Room_SetParticleElementStartHook(ParticleSystem_StartElement);
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

// Unlike Particle_ResetAll, this also drops the loaded assets, so asset lookups and the systems
// built from them need a new load first.
void Particle_FreeLoaded()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    ParticleAssets_FreeAll();
}

void Particle_Shutdown()
{
    CallLog_Record("Particle_Shutdown");
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    ParticleAssets_FreeAll();
    Particle_FreeShapeTextures();
    // Names still held here come from a detach that no attach followed; they are owned pointers,
    // so clearing the vector alone would leak them.
    for (std::string* name : g_RememberedNames)
        delete name;
    g_RememberedNames.clear();
}
