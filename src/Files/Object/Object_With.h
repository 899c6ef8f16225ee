// With-blocks of compiled code: which instances a target designates, in
// which order the body sees them, and what self and other are meanwhile.
//
//   WithRecord w;
//   if (With_Begin(&w, &self, &other, &target) > 0)
//       do { body } while (With_Next(&w, &self));
//   With_End(&w, &self, &other);
//
// The body sees the collected instances last first; an instance made in the
// body is not visited. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class CInstance;

// On the caller's stack; the list lives from With_Begin to With_End.
struct WithRecord {
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    CInstance** list = nullptr;    // terminator (null) first; owned
    CInstance** cursor = nullptr;  // the entry self came from
};

// Targets: -1 and -6 self, -2 other (self and other swap), -3 all active
// instances of the current room, -4 (and -9) noone, -5 global and -7 run
// nothing (-1 answered), -8 and other negatives 0, an object index its
// active instances, an instance id that instance when active, an object
// value that object. The count, or -1 when nothing runs; self and other
// change only when it is 1 or more. Other kinds report "invalid with
// reference" and answer 0.
int32_t With_Begin(WithRecord* record, CInstance** self, CInstance** other, const RValue* target);
// The next instance into self; false when the list is done.
inline bool With_Next(WithRecord* record, CInstance** self)
{
    if (!record->list || record->cursor == record->list)
        return false;
    CInstance* next = *--record->cursor;
    if (!next)
        return false;
    *self = next;
    return true;
}
// Frees the list and restores self and other.
void With_End(WithRecord* record, CInstance** self, CInstance** other);

// The active instances of an object and its descendants (its lists, the
// changed-object array and the pending set), each once, into the record;
// self becomes the last collected. The count collected.
int32_t With_CollectObjectInstances(WithRecord* record, CInstance** self, int32_t objectIndex);
// Puts the instance at the tail of the collection list (moving it there
// when it is on it already).
void Instance_MoveToWithListTail(CInstance* instance);

struct VMWithSet;
// The interpreter's collection (installed with the instance services): -3,
// an object index or an instance id, in collection order.
void With_CollectForBytecode(int32_t target, VMWithSet* out);
