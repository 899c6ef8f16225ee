// The per-view fields of the current room as the built-in variables read
// and write them (view_xview[i] and the rest): the getters and setters of the
// variable table's view rows, which the view built-ins also call with the
// view number as the index. Indices outside 0..7 name view 0. Before the
// first room the getters give -1 (view_camera 0, view_surface_id a "surface"
// reference to -1) and the setters ignore the write. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

bool Variable_Get_view_visible(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_visible(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_xview(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_xview(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_yview(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_yview(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_wview(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_wview(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_hview(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_hview(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_xport(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_xport(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_yport(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_yport(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_wport(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_wport(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_hport(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_hport(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_angle(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_angle(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_hborder(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_hborder(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_vborder(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_vborder(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_hspeed(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_hspeed(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_vspeed(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_vspeed(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_object(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_object(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_surface_id(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_surface_id(CInstance* self, int32_t arrayIndex, RValue* value);
bool Variable_Get_view_camera(CInstance* self, int32_t arrayIndex, RValue* out);
bool Variable_Set_view_camera(CInstance* self, int32_t arrayIndex, RValue* value);
