// The skeleton built-ins (Draw_SkeletonBuiltins.cpp), entered in the
// graphics registration table.
#pragma once

// Declares free functions that share one signature, so a single function pointer type can hold the
// address of each of them, which is what a registration table needs. They return void and hand
// values back through result, while args points to the script arguments and argc gives their
// number. Only pointers and references to the two types appear here, so forward declarations are
// enough and an including file does not pull in their definitions. Code that touches the members
// of an RValue or CInstance has to include the full definition itself.
class CInstance;
// The keyword matters: the Microsoft compiler encodes struct or class in a function's linked name,
// so a keyword here that differs from the type's definition can leave these functions unresolved
// at link time.
struct RValue;

// The parameter list is part of the linked name. A definition with other parameters, say a const
// args, would not clash with this line but become a separate overload, and an address taken
// through this header would then fail to link. Change declaration, definition and the table's
// pointer type together.
void F_skeleton_animation_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_set_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_mix(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get_duration(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get_frames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get_frame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// args is not const, so the signature does not stop a body from changing the caller's argument
// values.
void F_skeleton_animation_set_frame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get_position(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_set_position(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_is_finished(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_is_looping(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_get_event_frames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_animation_list(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_skin_list(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_bone_list(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_slot_list(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_slot_data(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Has the same type as the declaration above it, so the compiler cannot notice when the two are
// exchanged in a table entry.
void F_skeleton_slot_data_instance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_skin_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_skin_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_skin_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Further arguments do not show in the declaration: argc is the only count a body can check before
// it indexes args.
void F_skeleton_attachment_create_colour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_replace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_replace_colour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_attachment_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_slot_colour_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_slot_colour_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_slot_alpha_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_bone_data_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_bone_data_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_bone_state_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_bone_state_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_collision_draw_set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_get_num_bounds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_get_bounds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_get_minmax(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_skeleton_find_slot(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// result is a reference and must be bound to an existing RValue, whereas self and other are
// pointers, for which the type allows null.
void F_draw_skeleton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_draw_skeleton_time(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_draw_skeleton_instance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_draw_skeleton_collision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
