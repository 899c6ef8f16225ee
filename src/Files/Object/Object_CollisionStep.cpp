// The update's collision event step: pairs found from the collision-check
// list through the trees, then dispatched with the solid handling.
#include "Files/Code/Code_Settings.h"
#include "Files/Debug/Debug_Main.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstdlib>

namespace {

constexpr int32_t kCollisionEvent = 4;

struct CollisionPair {
    CInstance* first;
    CInstance* second;
};

// Keeps its storage from step to step.
struct PairList {
    CollisionPair* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Storage doubles when full: 64 pairs at first, then 128, 256 and so on. If realloc fails the
    // pair is dropped, and the old block stays usable because items is replaced only after
    // success.
    void Append(CInstance* a, CInstance* b)
    {
        if (count == capacity) {
            const int32_t grown = 2 * (capacity > 32 ? capacity : 32);
            auto* bigger = static_cast<CollisionPair*>(std::realloc(items, sizeof(CollisionPair) * size_t(grown)));
            if (!bigger)
                return;
            items = bigger;
            capacity = grown;
        }
        items[count++] = {a, b};
    }
};

PairList s_pairs;
// Number of the current search pass. An instance stamped with it has already searched in this
// step, so later searches leave it out and a pair is listed once, not as both (a, b) and (b, a).
uint32_t s_stepCounter = 0;

struct SearchContext {
    CInstance* self;
};

bool CollidesWith(const CInstance* a, const CInstance* b)
{
    return a->pObject && a->pObject->GetEvent(kCollisionEvent, b->i_objectindex) != nullptr;
}

// With several frames a precise mask can change shape while the instance stands still, so the step
// keeps such an instance on the check list. A mask sprite, when set, takes precedence over the
// drawn sprite.
bool AnimatedPreciseMask(const CInstance* d)
{
    if (!(d->m_Instflags & INSTANCE_FLAG_PRECISE))
        return false;
    const CSprite* sprite = Sprite_Get(d->i_maskindex >= 0 ? d->i_maskindex : d->i_spriteindex);
    return sprite && sprite->frameCount > 1;
}

// The path position goes back together with the coordinates, so that the two still agree when the
// path is next advanced.
void MoveBack(CInstance* i)
{
    i->SetPosition(i->i_xprevious, i->i_yprevious);
    if (i->pPath)
        i->SetPathPosition(i->pPath->i_pathpositionprevious);
}

// A dispatch once both instances collide: the solid handling around both
// events.
void CollideSolidAware(CInstance* a, CInstance* b)
{
    if (a->IsSolid() || b->IsSolid()) {
        MoveBack(a);
        MoveBack(b);
    }
    PerformEvent_Guarded(a, b, kCollisionEvent, b->i_objectindex);
    PerformEvent_Guarded(b, a, kCollisionEvent, a->i_objectindex);
    // Solidity is read again because the events may have changed it. With this option the undone
    // move is retried at the speeds the events left: from x 96 with hspeed 4 the instance tries
    // 100, and if the two overlap there both go back.
    if ((g_GameOptionFlags & GAME_OPTION_INTEGER_BOXES) && (a->IsSolid() || b->IsSolid())) {
        a->AdvancePath();
        b->AdvancePath();
        a->SetPosition(a->i_x + a->i_hspeed, a->i_y + a->i_vspeed);
        b->SetPosition(b->i_x + b->i_hspeed, b->i_y + b->i_vspeed);
        if (a->CollisionInstance(b, false)) {
            MoveBack(a);
            MoveBack(b);
        }
    }
}

void ManagedPair(void*, uint64_t key)
{
    // The key packs two object indices, one in each half: 0x0000000700000003 gives low 3 and high
    // 7.
    const int32_t low = int32_t(uint32_t(key & 0xFFFFFFFFu));
    const int32_t high = int32_t(uint32_t(key >> 32));
    CObject* first = Object_Lookup(low);
    CObject* second = Object_Lookup(high);
    // A pair without a managed object is left to the tree search.
    if (!first || !second || !((first->m_flags | second->m_flags) & OBJECT_MANAGED))
        return;
    for (CInstance* d = first->FirstInstance(); d; d = first->NextInstance(d)) {
        if (d->m_Instflags & COLLISION_DEAD_MASK)
            continue;
        for (CInstance* e = second->FirstInstance(); e; e = second->NextInstance(e)) {
            if (e->m_Instflags & COLLISION_DEAD_MASK)
                continue;
            if (d->CollisionInstance(e, true))
                CollideSolidAware(d, e);
        }
    }
}

}  // namespace

bool Collision_PairCallback(CInstance* entry, void* context)
{
    CInstance* d = static_cast<SearchContext*>(context)->self;
    if (entry == d || uint32_t(entry->i_collisionStamp) == s_stepCounter)
        return true;
    // An event in one direction is enough, since the dispatch tries both and a missing event does
    // nothing.
    if (CollidesWith(d, entry) || CollidesWith(entry, d))
        s_pairs.Append(d, entry);
    return true;
}

void Collision_DispatchPair(CInstance* a, CInstance* b)
{
    // The search compared boxes only, and the events of earlier pairs may have moved either
    // instance, so the pair is tested again.
    if (!a->CollisionInstance(b, false))
        return;
    if (a->IsDeactivated() || b->IsDeactivated())
        return;
    // The check list was emptied before dispatching began, so b waits there for the next step.
    Collision_AddToCheckList(b);
    CollideSolidAware(a, b);
}

void Collision_ProcessEvents()
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_COLLISION);
    s_pairs.count = 0;
    // Must precede the searches, which would otherwise compare against outdated boxes.
    Collision_FlushDirtyBounds();

    CInstanceLink& check = *Collision_CheckListHead();
    // Instances that stay listed wait here; putting them straight back on the check list would
    // keep the loop below from ending.
    CInstanceLink kept = {&kept, &kept, &kept};
    while (check.next != &check) {
        CInstanceLink* link = check.next;
        link->Unlink();
        CInstance* d = CInstance::FromLink(link, INSTANCE_LINK_COLLISION_CHECK);
        if (d->m_Instflags & COLLISION_DEAD_MASK)
            continue;
        const float* b = d->i_bbox;
        // The box corners can be in either order, and the search needs them sorted: b[0] = 10 and
        // b[2] = 4 give min 4 and max 10.
        const float min[2] = {b[0] < b[2] ? b[0] : b[2], b[1] < b[3] ? b[1] : b[3]};
        const float max[2] = {b[0] < b[2] ? b[2] : b[0], b[1] < b[3] ? b[3] : b[1]};
        SearchContext context = {d};
        Collision_GetTree(Collision_SpaceOf(d))->Search(min, max, Collision_PairCallback, &context);
        if (AnimatedPreciseMask(d))
            kept.Prepend(link);
        d->i_collisionStamp = int32_t(s_stepCounter);
    }
    // One increment outdates all the stamps of this pass, so none has to be cleared.
    ++s_stepCounter;
    while (kept.next != &kept) {
        CInstanceLink* link = kept.next;
        link->Unlink();
        check.Prepend(link);
    }

    // Events run only after the last search, because they can move instances and so change the
    // trees and lists being walked.
    for (int32_t i = 0; i < s_pairs.count; ++i)
        Collision_DispatchPair(s_pairs.items[i].first, s_pairs.items[i].second);

    if (ManagedInstanceMode)
        CollisionPairs_ForEach(ManagedPair, nullptr);
}

int32_t Collision_PairCount() { return s_pairs.count; }
