// The common base of every sequence object (sequences, playing sequences,
// tracks, stores, keyframes, keys, curves, channels, points and evaluation
// nodes): its place in the collector and its change stamps.
//
// Change stamps: one global counter (Sequence_ChangeCounter, from 1) hands
// out stamps. A new object takes the counter's value as both its change
// stamp and its last check and raises the counter, so every stamp is below
// the counter. UpdateMax marks an object changed now; IsStaleFor(s) first
// brings a composite object's stamp up to date from its parts (Recompute,
// at most once per counter value) and then answers s < stamp, compared as
// signed 32-bit values. Main thread only; the counter takes no lock.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_StepInput.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

extern int32_t Sequence_ChangeCounter;


// A sample of a curve channel or of a parameter track's cache.
struct CurveSample {
    float x, y;
};

class CSequenceBaseClass : public ZRObjectBase {
public:
    // Registered with the collector (slot, generation for new objects) and
    // of the given kind; stamps from the counter, which rises by one.
    explicit CSequenceBaseClass(int32_t kind);

    // PreFree, the variables, then delete: the release on the main thread.
    void Free(bool keepMap) override;
    // The variables through the sweep thread's context, then delete. Touches
    // only the object's own memory: the tables were left in PreFree.
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    // Raises the change stamp to the newest stamp of the object's parts;
    // nothing in the base.
    virtual void Recompute() {}
    bool IsStaleFor(int32_t stamp)
    {
        if (lastCheck < Sequence_ChangeCounter) {
            Recompute();
            lastCheck = Sequence_ChangeCounter;
        }
        return stamp < changeStamp;
    }
    void UpdateMax() { changeStamp = Sequence_ChangeCounter++; }

    int32_t changeStamp;
    int32_t lastCheck;
};
