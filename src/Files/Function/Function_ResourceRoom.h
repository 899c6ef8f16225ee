// The room resource built-ins: room definitions made, copied and edited
// from script, and room_get_info's description of a room.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

#define QF_ROOM_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
QF_ROOM_BUILTIN(room_add)
QF_ROOM_BUILTIN(room_duplicate)
QF_ROOM_BUILTIN(room_assign)
QF_ROOM_BUILTIN(room_exists)
QF_ROOM_BUILTIN(room_get_name)
QF_ROOM_BUILTIN(room_get_camera)
QF_ROOM_BUILTIN(room_set_camera)
QF_ROOM_BUILTIN(room_get_viewport)
QF_ROOM_BUILTIN(room_set_viewport)
QF_ROOM_BUILTIN(room_set_view_enabled)
QF_ROOM_BUILTIN(room_set_persistent)
QF_ROOM_BUILTIN(room_set_width)
QF_ROOM_BUILTIN(room_set_height)
QF_ROOM_BUILTIN(room_instance_add)
QF_ROOM_BUILTIN(room_instance_clear)
QF_ROOM_BUILTIN(room_get_info)
#undef QF_ROOM_BUILTIN

// The "tiles" array of a tilemap: width x height values of kind int64, row
// by row. Packed cells (in the game data file) are decoded up to the cells
// and the bytes given; plain cells are copied. Cells the data does not
// reach read 0. Malformed packed data, or more cells than an array holds,
// is reported once with the room and layer names; false then.
bool RoomInfo_MakeTiles(RValue* target, const uint8_t* packed, uint64_t available, const uint32_t* cells,
                        int64_t width, int64_t height, const char* roomName, const char* layerName);
