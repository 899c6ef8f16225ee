// Sequence layer elements at play: room start and stop of an element's
// playing sequence, pause and play, the release of the instances a
// sequence drives, and the element transform. SequenceManager's room work
// (AddRoomSequences, UpdateInstance, FreeInstanceResources) is defined
// beside these. Main thread only.
#pragma once

#include <cstdint>

struct CLayerSequenceElement;
struct Matrix44;
class CSequence;
class CSequenceInstance;

// Room start of a sequence element: a playing sequence set from the
// element (sequence, head, speed scale when the sequence exists), its index
// stored in the element, its create event run. False when none could be
// made.
bool SequenceInstance_StartElement(CLayerSequenceElement* element);
// Element removal: the clean-up event, then FreeInstanceResources; the
// element's instance index becomes -1.
void SequenceInstance_StopElement(CLayerSequenceElement* element);

// layer_sequence_pause: voices that run are paused and the driven
// instances released. An instance already paused is left alone.
void SequenceElement_Pause(CSequenceInstance* instance);
// layer_sequence_play: paused voices resume; the instances are driven again
// by the next evaluation.
void SequenceElement_Play(CSequenceInstance* instance);

// Every instance the playing sequence drives loses the driven flag and its
// owning playing sequence.
void SequenceInstance_ReleaseOwnedInstances(CSequenceInstance* instance);

// T(-origin) x S(scale) x Rz(angle) x T(layer offset + position), row
// vectors; the identity when all of them are neutral.
void SequenceElement_BuildTransform(const CLayerSequenceElement* element, const CSequence* sequence, Matrix44* out);
