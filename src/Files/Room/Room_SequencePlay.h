// Sequence layer elements at play: room start and stop of an element's
// playing sequence, pause and play, the release of the instances a
// sequence drives, and the element transform. SequenceManager's room work
// (AddRoomSequences, UpdateInstance, FreeInstanceResources) is defined
// beside these. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct CRoom;
struct CLayerSequenceElement;
struct Matrix44;
struct TrackEvalValues;
class CSequence;
class CSequenceInstance;
class CSequenceBaseTrack;
class TrackEvalNode;
class ZRObjectBase;

// Room start of a sequence element: a playing sequence set from the
// element (sequence, head, speed scale when the sequence exists), its index
// stored in the element, its create event run. False when none could be
// made.
bool SequenceInstance_StartElement(CLayerSequenceElement* element);
// Element removal: the clean-up event, then FreeInstanceResources; the
// element's instance index becomes -1.
void SequenceInstance_StopElement(CLayerSequenceElement* element);

// The room step's walk: UpdateInstance of every sequence element of `ids`,
// a copy of the room's started list, that the room still holds.
void SequenceElements_StepStarted(CRoom* room, const std::vector<uint32_t>& ids);

// layer_sequence_pause: voices that run are paused and the driven
// instances released. An instance already paused is left alone.
void SequenceElement_Pause(CSequenceInstance* instance);
// layer_sequence_play: paused voices resume; the instances are driven again
// by the next evaluation.
void SequenceElement_Play(CSequenceInstance* instance);

// The instance keys of a playing sequence's track tree (sub-tracks and
// nested sequences too), each by its path on the active stack, which the
// caller has the sequence pushed on: keys of the object `object` (-3: every
// key) are overridden by `replacement` (below 10000 an object to make,
// else an existing instance, not owned), destroying the owned instance they
// had; every other key without an instance gets one of its object at
// (0, 0) on layer `layerId` (depth 0 for -1), owned by the playing
// sequence.
void Sequence_UpdateInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack, int32_t object,
                                   int32_t replacement, int32_t layerId);

// Every instance the playing sequence drives loses the driven flag and its
// owning playing sequence.
void SequenceInstance_ReleaseOwnedInstances(CSequenceInstance* instance);

// Installs what the script properties of nodes and playing sequences need
// of rooms: the node transform and the lookup of the current room's
// sequence element that plays an instance (Sequence_PlayProperties.h).
void SequenceElement_InstallPropertyService();

// T(-origin) x S(scale) x Rz(angle) x T(layer offset + position), row
// vectors; the identity when all of them are neutral.
void SequenceElement_BuildTransform(const CLayerSequenceElement* element, const CSequence* sequence, Matrix44* out);

// ---- Track evaluation (Room_SequenceEval.cpp) ----

// Evaluates a sibling list of tracks at the head into the node list at the
// slot (nodes made as needed and matched by position), the accumulated
// matrix carrying the transforms down; the owner is the playing sequence
// at the top and the parent node below. Each track kind then does its
// work: sprites, texts, nested sequences, instances, particle systems and
// sounds. A node whose head did not move keeps its values unless forced.
void Sequence_EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, ZRObjectBase* owner, Matrix44* accumulated,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head, float previous,
                             float direction, bool force);
// A playing sequence's step evaluation, with the sequence on the evaluation
// path: its track list evaluated into the instance's node tree at the
// instance's head (from its last head, in its direction) under the
// element's transform, which it may change on the way and puts back.
void Room_SequenceEvaluateInstance(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                               Matrix44* transform);
// What UpdateInstance evaluates a playing sequence's tracks with:
// Room_SequenceEvaluateInstance unless replaced (null puts it back), so that
// the room step can be timed without the evaluation. Returns the one
// replaced.
using SequenceTracksEvaluator = decltype(&Room_SequenceEvaluateInstance);
SequenceTracksEvaluator SequenceEval_SetTracksEvaluator(SequenceTracksEvaluator evaluator);
// A node's values from the track's parameter sub-tracks at the head;
// inherited: the kinds the parent leaves to the node.
void Sequence_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalValues& values,
                                 uint32_t inherited);
// node = node x T(-origin) x S(scale) x Rz(rotation) x T(x, y), row vectors.
void Sequence_ApplyNodeTransform(Matrix44* node, float x, float y, float scaleX, float scaleY, float rotation,
                                 float originX, float originY);

// How text tracks measure a text (the drawing's measure, installed at
// start-up); without one a text measures 0 x 0.
using SequenceTextMeasure = void (*)(const char* text, int32_t font, float charSpacing, float lineSpacing,
                                     float paragraphSpacing, float* width, float* height);
void SequenceEval_SetTextMeasure(SequenceTextMeasure measure);
// The sound emitters of the audio tracks, made on a playing sequence's
// first update: every audio key with a sound (those of nested sequences
// too) gets the audio map entry of its path with a new emitter.
void SequenceInstance_CreateAudioEmitters(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack);

// ---- Sequence events in the frame (Room_SequenceEvents.cpp) ----

// Broadcasts every entry of the sequence (sprite) message list, each text
// with its own payload map: the current room's playing sequences, then the
// instances whose object has the broadcast event. Entries appended during
// the dispatch are dispatched too; the list is not emptied.
void Sequence_DispatchSequenceMessages();
void Sequence_DispatchSpriteEvents();
