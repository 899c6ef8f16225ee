// What the layer, tilemap and element built-ins share: the layer and
// element arguments resolved in the target room, the count check, element
// making and destroying. Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
struct CRoom;
struct CLayer;
struct CLayerElement;
struct CLayerTilemapElement;

constexpr uint32_t kLayerRefTag = 0x8000006;

// The layer named (a string, case-insensitive, the first in layer order)
// or given by id or `layer` reference in the room; null when not found or
// without a room. Other values raise the typed-argument error.
CLayer* LayerBuiltin_Layer(CRoom* room, RValue* args, int i);
// The element whose id argument i names in the room (null when none).
CLayerElement* LayerBuiltin_Element(CRoom* room, RValue* args, int i);
// Raises message and answers false when argc is not n.
bool LayerBuiltin_Count(int argc, int n, const char* message);
// Links a new element into the layer of the target room with the next
// element id and starts it when that room is the current one; its id.
int32_t LayerBuiltin_AddElement(CRoom* room, CLayer* layer, CLayerElement* element);
// The destroy of the element built-ins: at once in another room, marked
// and queued in the current one. Any kind.
void LayerBuiltin_DestroyElement(CRoom* room, int32_t id);

// Gives a tilemap whose cells are still the game file's packed ones (or
// lie in the file) a copy of its own; false when memory ran out.
bool LayerBuiltin_UnpackTilemap(CLayerTilemapElement* map);

