// Sequence elements of layers: the playing sequence's track tree walked
// with its evaluated nodes, each track drawn by its kind (sprites, texts,
// the instances and particle systems the sequence made, nested sequences)
// and clip masks drawn through the stencil. Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerSequenceElement;
struct GRCullRect;

// The element's playing sequence at its head, through the element's own
// transform. Nothing without a playing sequence, its nodes or its sequence.
void Draw_SequenceElement(const GRCullRect& cull, CLayer* layer, CLayerSequenceElement* element);

// Nesting depth of the clip masks being drawn (0 between elements).
int32_t Draw_SequenceClipDepth();
// Entries on the path of what is being drawn (0 between elements).
int32_t Draw_SequenceStackDepth();
