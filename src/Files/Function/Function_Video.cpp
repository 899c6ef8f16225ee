// The video built-ins over the player (Input_Video.h). video_draw answers
// [status, surface, -1], the surface as a surface reference; without a
// player the queries answer as if nothing were open (status 0, volume 1).
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_PlatformInternal.h"
#include "Files/Input/Input_Video.h"

namespace {

// First argument of the reference video_draw puts in its second element; the surface number goes
// in as the other half.
constexpr uint32_t kSurfaceRef = 0x8000004;

// Whatever result held is released before the number is written over it; the query built-ins below
// answer through here.
void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

// For built-ins that only act on the player: the script gets undefined, and the old value is
// released first as in SetReal.
void SetUndefined(RValue& result)
{
    result.FreeValue();
    result = RValue::Undefined();
}

}  // namespace

void F_video_open(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A null path becomes an empty string, so Video_Open is never handed a null pointer.
    const char* path = Arg_GetString(args, 0);
    Video_Open(path ? path : "");
    SetUndefined(result);
}

void F_video_close(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Close();
    SetUndefined(result);
}

void F_video_draw(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Both start at -1, so an output that Video_Draw leaves unset reaches the script as -1.
    int32_t status = -1, surface = -1;
    Video_Draw(&status, &surface);
    // The new array becomes the result. If it cannot be made there is nothing to fill in, hence
    // the early return.
    ValueArray* array = Value_MakeArrayOfLength(&result, 3);
    if (!array)
        return;
    // Status 0 with surface 5, for example, gives [0, reference to 5, -1].
    array->items[0] = RValue::Real(double(status));
    array->items[1] = RValue::Ref(kSurfaceRef, surface);
    array->items[2] = RValue::Real(-1.0);
}

void F_video_set_volume(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The number is handed on as given; no range is applied here.
    Video_SetVolume(Arg_GetReal(args, 0));
    SetUndefined(result);
}

void F_video_pause(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Pause();
    SetUndefined(result);
}

void F_video_resume(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Resume();
    SetUndefined(result);
}

void F_video_enable_loop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Script truth rule for reals: 0.5 or less turns looping off, anything above, such as 1, turns
    // it on.
    Video_EnableLoop(Arg_GetReal(args, 0) > 0.5);
    SetUndefined(result);
}

void F_video_seek_to(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Video_SeekTo(Arg_GetReal(args, 0));
    SetUndefined(result);
}

void F_video_get_duration(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Video_GetDuration());
}

void F_video_get_position(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Video_GetPosition());
}

void F_video_get_status(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, double(Video_GetStatus()));
}

// Frames are always handed over as RGBA.
void F_video_get_format(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0.0); }

void F_video_is_looping(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Answers the real 1 or 0, not a boolean value.
    SetReal(result, Video_IsLooping() ? 1.0 : 0.0);
}

void F_video_get_volume(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Video_GetVolume()); }
