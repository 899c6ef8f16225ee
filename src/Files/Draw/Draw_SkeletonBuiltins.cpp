// The skeleton built-ins: animations and tracks, positions as fractions,
// event frames, skins, custom attachments, slot colours, bone maps, bounds,
// the slot query and the four skeleton draws. Each converts its arguments,
// finds the calling instance's skeleton (or a sprite's skeleton data) and
// calls one routine of the skeletal classes; without a skeleton it leaves
// its default result and changes nothing.
#include "Files/Draw/Draw_SkeletonBuiltins.h"

#include "Files/Animation/Animation_Bounds.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_Skin.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Skeletal/Skeletal.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The reference kind SpriteArg hands to Arg_GetRef when it turns a script value into a sprite
// index.
constexpr uint32_t kSpriteTag = 0x1000001;
// The colour given to attachments made without one of their own, paired with an alpha of 1.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Self can be an object that is not an instance, or have no object at all. Both give false, which
// keeps callers away from instance fields such as i_x and i_spriteindex.
bool IsInstance(CInstance* self)
{
    const ZRObjectBase* object = Instance_AsObject(self);
    return object && object->objectKind == OBJECT_KIND_INSTANCE;
}

// The caller's skeleton, after the instance-context check; null without one.
CSkeletonInstance* Own(CInstance* self)
{
    Arg_CheckInstanceSelf(self);
    // EnsureSkeleton is a member call, so the kind is tested here even though the context check
    // has just run. It may still return null, and callers must test for that.
    return IsInstance(self) ? self->EnsureSkeleton() : nullptr;
}

CSprite* SpriteArg(RValue* args, int i)
{
    const int32_t count = Sprite_GetCount();
    CSprite* const* slots = Sprite_GetSlots();
    const int32_t index = Arg_GetRef(args, i, kSpriteTag, count, reinterpret_cast<void* const*>(slots), false, false);
    // The index is checked against the slot count again before it is used. The result is null for
    // an index out of range and also for an empty slot, so callers test only the pointer.
    return index >= 0 && index < count ? slots[index] : nullptr;
}

CSkeletonSpriteData* SkeletonOf(CSprite* s)
{
    // A null sprite is accepted and gives null, which lets callers nest this around SpriteArg
    // without a test between. Both the kind and the data pointer must hold: a skeletal sprite
    // without data counts as having none.
    return s && s->kind == SPRITE_KIND_SKELETAL && s->skeletonData ? s->skeletonData : nullptr;
}

CDS_List* ListArg(RValue* args, int i)
{
    // A missing list is reported here once, so callers only skip their work on null and add no
    // message of their own.
    CDS_List* list = DsListPool.Get(Arg_GetInt32(args, i));
    if (!list)
        Error_Report("Data structure with index does not exist.");
    return list;
}

void SetString(RValue& result, const std::string& text)
{
    // The result may already hold a value, for example a string or an array, so it is released
    // before being overwritten.
    result.FreeValue();
    Value_MakeString(&result, text.c_str());
}

void SetReals(RValue& result, const std::vector<double>& values)
{
    result.FreeValue();
    // The length goes along with the data pointer. Both callers pass at least one value: the event
    // frames fall back to a single -1, and the bounds have four.
    Value_MakeRealArray(&result, int32_t(values.size()), values.data());
}

// Frame counts made from this follow the game speed, so the same animation has more frames when
// the game runs faster.
double Fps() { return g_MainFrameClock.GetFps(); }

// The track's animation length in frames at the game speed (unrounded
// rate), truncated; 0 without an entry.
int32_t LengthInFrames(const CSkeletonInstance& s, int32_t track)
{
    // The state can be null and the track comes straight from a script, so both are tested before
    // GetCurrent. An entry lasting 1.26 seconds at 60 frames a second gives 75.6, which becomes
    // 75.
    const spine::TrackEntry* e = s.state && track >= 0 ? s.state->GetCurrent(track) : nullptr;
    return e ? int32_t(double(e->Duration()) * Fps()) : 0;
}

// After a set that did not mix in: the image index, its pending advance
// and track 0's frame start again.
void Restart(CInstance* self, CSkeletonInstance& s)
{
    self->i_imageindex = 0;
    self->i_imagedelta = 0;
    s.SetTrackFrame(0, 0);
}

// Shared body of the sprite lists; the last parameter is the member routine that fills the list.
// The result is set to -1 and stays so even when the list was filled, so a caller that needs to
// signal success must set it afterwards.
void SpriteList(RValue& result, RValue* args, const char* message, void (CSkeletonSpriteData::*list)(CDS_List*) const)
{
    result.FromReal(-1);
    CSkeletonSpriteData* data = SkeletonOf(SpriteArg(args, 0));
    if (!data) {
        Error_Report("%s", message);
        return;
    }
    // The list is looked up only after the sprite proved skeletal, so with both arguments bad only
    // the sprite is reported here.
    if (CDS_List* l = ListArg(args, 1))
        (data->*list)(l);
}

// Shared body of the four attachment makers. The result is -1 from the start and becomes 1 only
// after the attachment was added, so each early return below counts as a failure.
void Attach(RValue& result, CInstance* self, RValue* args, bool replace, bool coloured)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const char* name = Arg_GetString(args, 0);
    CSprite* sprite = SpriteArg(args, 1);
    const int32_t frame = Arg_GetInt32(args, 2);
    // A missing sprite or a negative frame ends the call without a message. The frame has no upper
    // limit here; it is passed on as given.
    if (!sprite || frame < 0)
        return;
    if (sprite->kind != SPRITE_KIND_BITMAP) {
        g_OutputConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                               Sprite_GetName(sprite->id));
        return;
    }
    // Arguments 8 and 9 exist only in the coloured forms. The plain ones end at index 7, so they
    // must not read further and take white and full alpha instead.
    const uint32_t colour = coloured ? Arg_GetUInt32(args, 8) : kWhite;
    const float alpha = coloured ? Arg_GetFloat(args, 9) : 1.0f;
    s->AddCustomAttachment(name, sprite, frame, Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                           Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), colour, alpha, replace);
    result.FromReal(1);
}

}  // namespace

// ---- Animations and tracks ----

void F_skeleton_animation_set(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result.FromReal(0);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // An animation loops unless the script passes a second argument that says otherwise.
    const bool loop = argc > 1 ? Arg_GetBool(args, 1) : true;
    // A true return means the new animation mixes in from the old one, so the instance's frame is
    // kept; restarting it then would cut into the mix.
    if (!s->SetAnimation(Arg_GetString(args, 0), loop, self))
        Restart(self, *s);
    result.FromReal(1);
}

void F_skeleton_animation_set_ext(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const int32_t track = Arg_GetInt32(args, 1);
    const bool loop = argc > 2 ? Arg_GetBool(args, 2) : true;
    // Restart resets the instance's image index and track 0. A set on track 2, say, must leave
    // them alone, or the base animation would jump back to its start.
    if (!s->SetAnimationOnTrack(Arg_GetString(args, 0), track, loop, self) && track == 0)
        Restart(self, *s);
    result.FromReal(1);
}

void F_skeleton_animation_get(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    // The track is optional and defaults to 0. Without a skeleton the script gets an empty string,
    // not a number.
    SetString(result, s ? s->GetTrackAnimation(argc > 0 ? Arg_GetInt32(args, 0) : 0) : std::string());
}

void F_skeleton_animation_mix(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // Nothing comes back from SetMix, so the 1 below tells only that the caller has a skeleton,
    // not that both animation names were found.
    s->SetMix(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetFloat(args, 2));
    result.FromReal(1);
}

void F_skeleton_animation_clear(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result.FromReal(0);
    // The second and third arguments are optional and are read only when the count covers them;
    // they default to false and 0. The result stays 0 whether or not a track was cleared.
    if (CSkeletonInstance* s = Own(self))
        s->ClearTrack(Arg_GetInt32(args, 0), argc > 1 && Arg_GetBool(args, 1), argc > 2 ? Arg_GetFloat(args, 2) : 0);
}

void F_skeleton_animation_get_duration(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(0);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->GetAnimationDuration(Arg_GetString(args, 0)));
}

void F_skeleton_animation_get_frames(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(0);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->GetAnimationFrameCount(Arg_GetString(args, 0)));
}

void F_skeleton_animation_get_frame(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // The skeleton is updated from the instance before its track time is read, because the time
    // could otherwise lag behind the instance's image index. The position and finished queries do
    // the same.
    s->UpdateFromInstance(self);
    result.FromReal(s->GetTrackTime(Arg_GetInt32(args, 0)));
}

void F_skeleton_animation_set_frame(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(0);
    // The frame may be fractional and is passed on unchecked, unlike in the position setter, which
    // works out a whole frame within the animation.
    if (CSkeletonInstance* s = Own(self))
        s->SetTrackFrame(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_skeleton_animation_get_position(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const int32_t track = Arg_GetInt32(args, 0);
    s->UpdateFromInstance(self);
    // Zero covers a track without an entry and also an animation shorter than one frame. Leaving
    // here keeps the -1 and avoids a division by zero below.
    const int32_t n = LengthInFrames(*s, track);
    if (n == 0)
        return;
    // The time is in frames and is cut to a whole one before dividing, so the position moves in
    // steps: frame 22.7 of 45 gives 22 / 45, about 0.489. The next line holds the result within 0
    // to 1.
    const double t = double(int32_t(s->GetTrackTime(track))) / double(n);
    result.FromReal(t < 0 ? 0.0 : t > 1 ? 1.0 : t);
}

void F_skeleton_animation_set_position(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(0);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const int32_t track = Arg_GetInt32(args, 0);
    const double p = Arg_GetReal(args, 1);
    // Only the fractional part counts, so positions wrap: 2.5 acts as 0.5, and 1.0 becomes 0, the
    // start of the animation and not its end. A negative one counts back from the end: -0.25
    // leaves -0.25, and adding 1 gives 0.75.
    double fraction = p - std::trunc(p);
    if (fraction < 0)
        fraction += 1;
    const int32_t n = LengthInFrames(*s, track);
    if (n == 0)
        return;
    // With 45 frames and a fraction of 0.5 this is 22.5, cut to frame 22.
    int32_t frame = int32_t(double(n) * fraction);
    // The upper limit still matters after the wrap: a tiny negative fraction plus 1 rounds to
    // exactly 1.0, which would give frame n, one past the last.
    frame = frame < 0 ? 0 : frame > n - 1 ? n - 1 : frame;
    s->SetTrackFrame(track, float(frame));
}

void F_skeleton_animation_is_finished(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromBool(false);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // The update runs before the test so that an animation that reached its end by the instance's
    // current frame is seen as finished.
    s->UpdateFromInstance(self);
    result.FromBool(s->IsAnimationFinished(Arg_GetInt32(args, 0)));
}

void F_skeleton_animation_is_looping(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromBool(false);
    if (CSkeletonInstance* s = Own(self))
        result.FromBool(s->IsAnimationLooping(Arg_GetInt32(args, 0)));
}

void F_skeleton_animation_get_event_frames(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    std::vector<double> frames;
    if (s)
        for (float f : s->GetEventFrames(Arg_GetString(args, 0), Arg_GetString(args, 1)))
            frames.push_back(f);
    // Scripts get an array in every case. A missing skeleton and an animation without matching
    // events both give the one element -1, so a reader must test for it before using the frames.
    if (frames.empty())
        frames.push_back(-1);
    SetReals(result, frames);
}

// ---- Sprite lists ----

void F_skeleton_animation_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The data comes from the sprite argument, so no calling instance with a skeleton is needed.
    // The names go into the list, and the script sees -1 either way.
    SpriteList(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSpriteData::ListAnimations);
}

void F_skeleton_skin_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSpriteData::ListSkins);
}

void F_skeleton_bone_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSpriteData::ListBones);
}

void F_skeleton_slot_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSpriteData::ListSlots);
}

void F_skeleton_slot_data(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SpriteList(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSpriteData::GetSlotData);
    // SpriteList leaves -1 on success too, so both arguments are resolved a second time to tell
    // whether it had what it needed. The pool is asked directly, not through ListArg, so that a
    // missing list is not reported twice.
    if (SkeletonOf(SpriteArg(args, 0)) && DsListPool.Get(Arg_GetInt32(args, 1)))
        result.FromReal(1);
}

void F_skeleton_slot_data_instance(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // Here the list is argument 0, since the skeleton is the caller's own and no sprite is passed.
    if (CDS_List* l = ListArg(args, 0)) {
        s->GetSlotData(l);
        result.FromReal(1);
    }
}

// ---- Skins ----

void F_skeleton_skin_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // An object is tried as a skin first, so skins made by skeleton_skin_create can be set
    // directly. An object that is no skin falls through to the lookup by name.
    if (args[0].Kind() == VALUE_OBJECT)
        if (CSkeletonSkin* skin = SkeletonSkin_FromObject(args[0].obj)) {
            s->SetSkinObject(skin);
            return;
        }
    s->SetSkinByName(Arg_GetString(args, 0));
    result.FromReal(1);
}

void F_skeleton_skin_get(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* s = Own(self);
    SetString(result, s ? s->GetSkin() : std::string());
}

void F_skeleton_skin_create(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // The kind is tested before the arr member is read, and a null array is refused as well. The
    // result is left untouched on this path.
    if (args[1].Kind() != VALUE_ARRAY || !args[1].arr) {
        Error_Report("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", Value_KindName(&args[1]));
        return;
    }
    const ValueArray* a = args[1].arr;
    std::vector<std::string> names;
    for (int32_t i = 0; i < a->length; ++i) {
        const RValue& item = a->items[i];
        if (item.Kind() != VALUE_STRING) {
            Error_Report("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                         Value_KindName(&item));
            // A bad element is reported and left out, and the rest still count: an array of "a", 5
            // and "b" makes the skin from "a" and "b".
            continue;
        }
        names.emplace_back(Value_StringText(&item));
    }
    // The pointers are collected only once names is complete. Adding to that vector can move its
    // strings, and pointers taken earlier would then dangle. Both vectors must outlive the
    // CreateSkin call.
    std::vector<const char*> texts;
    for (const std::string& n : names)
        texts.push_back(n.c_str());
    CSkeletonSkin* skin = s->CreateSkin(Arg_GetString(args, 0), texts.data(), int32_t(texts.size()));
    // A failed creation gives null, and the result is then left as it was, so it holds no object.
    if (skin)
        result.AssignObject(skin);
}

// ---- Attachments ----

void F_skeleton_attachment_create(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The first flag asks for replacing an attachment of the same name, the second tells whether a
    // colour and an alpha follow the five placement numbers. The four makers differ in these two
    // alone.
    Attach(result, self, args, false, false);
}

void F_skeleton_attachment_create_colour(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Attach(result, self, args, false, true);
}

void F_skeleton_attachment_replace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Attach(result, self, args, true, false);
}

void F_skeleton_attachment_replace_colour(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Attach(result, self, args, true, true);
}

void F_skeleton_attachment_destroy(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const char* name = Arg_GetString(args, 0);
    // Destroying an unknown name only writes to the console and the game goes on. The null test is
    // for the %s, which must not be given a null pointer.
    if (!s->DestroyAttachment(name))
        g_OutputConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                               name ? name : "");
}

void F_skeleton_attachment_exists(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    if (CSkeletonInstance* s = Own(self))
        result.FromBool(s->HasCustomAttachment(Arg_GetString(args, 0)));
}

void F_skeleton_attachment_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    SetString(result, s ? s->GetAttachment(Arg_GetString(args, 0)) : std::string());
}

void F_skeleton_attachment_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const char* slot = Arg_GetString(args, 0);
    std::string name;
    // The second argument takes three forms: a string names an attachment, the real number -1
    // empties the slot, and anything else is resolved as a sprite.
    if (args[1].Kind() == VALUE_STRING) {
        name = Value_StringText(&args[1]);
    } else if (args[1].Kind() == VALUE_REAL && args[1].real == -1) {
        // Emptied: no name.
    } else {
        CSprite* sprite = SpriteArg(args, 1);
        if (!sprite)
            return;
        // The sprite's own name serves as the attachment name, which is how a later call with the
        // same sprite finds the one already made. It is placed at the sprite's origin, with scales
        // of 1 and no rotation.
        name = Sprite_GetName(sprite->id);
        // Made once from frame 0; later calls find it.
        if (!s->FindAttachment(slot, name.c_str(), false))
            s->AddCustomAttachment(name.c_str(), sprite, 0, float(sprite->xOrigin), float(sprite->yOrigin), 1, 1, 0,
                                   kWhite, 1, false);
    }
    // An empty name becomes null, so passing "" empties the slot just as -1 does. This comes last
    // because a sprite's attachment must exist before it can be set by name.
    s->SetAttachment(slot, name.empty() ? nullptr : name.c_str(), false);
    result.FromReal(1);
}

// ---- Slots ----

void F_skeleton_slot_colour_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    const char* slot = Arg_GetString(args, 0);
    // Colour and alpha are stored by separate calls, so the alpha of the slot comes from argument
    // 2 and not from the top byte of the colour.
    s->SetSlotColour(slot, Arg_GetUInt32(args, 1));
    s->SetSlotAlpha(slot, Arg_GetFloat(args, 2));
    result.FromReal(1);
}

void F_skeleton_slot_colour_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonInstance* s = Own(self);
    if (!s)
        return;
    // The colour is held in 64 bits so that a negative answer stays apart from a 32-bit colour
    // with its top bit set. The negative case is reported as 4294967295, which a script cannot
    // tell from a slot of that very colour.
    const int64_t colour = s->GetSlotColour(Arg_GetString(args, 0));
    result.FromReal(double(colour < 0 ? int64_t(0xFFFFFFFFll) : colour));
}

void F_skeleton_slot_alpha_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->GetSlotAlpha(Arg_GetString(args, 0)));
}

// ---- Bones (the maps are taken under the data-structure lock) ----

void F_skeleton_bone_data_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    // Three answers are possible: -1 without a skeleton, 0 when the routine fails and 1 when it
    // succeeds. The other bone built-ins answer the same way.
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->GetBoneData(Arg_GetString(args, 0), Arg_GetInt32(args, 1)) ? 1 : 0);
}

void F_skeleton_bone_data_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->SetBoneData(Arg_GetString(args, 0), Arg_GetInt32(args, 1)) ? 1 : 0);
}

void F_skeleton_bone_state_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    // The state routines also take the calling instance, which the data routines do without.
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->GetBoneState(self, Arg_GetString(args, 0), Arg_GetInt32(args, 1)) ? 1 : 0);
}

void F_skeleton_bone_state_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(s->SetBoneState(self, Arg_GetString(args, 0), Arg_GetInt32(args, 1)) ? 1 : 0);
}

// ---- Bounds and slots at a point ----

void F_skeleton_collision_draw_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    if (CSkeletonInstance* s = Own(self)) {
        // The switch is kept on the skeleton, so one call lasts beyond the current draw and need
        // not be repeated each frame.
        s->drawCollision = Arg_GetBool(args, 0);
        result.FromReal(1);
    }
}

void F_skeleton_get_num_bounds(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result.FromReal(0);
    if (CSkeletonInstance* s = Own(self))
        result.FromReal(Skeleton_GetNumBounds(*s));
}

void F_skeleton_get_bounds(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSkeletonInstance* s = Own(self);
    std::string name;
    std::vector<float> points;
    // The test of s comes first, so without a skeleton the index argument is not even read, and
    // name and points stay empty.
    const bool found = s && Skeleton_GetBounds(*s, Arg_GetInt32(args, 0), &name, &points);
    result.FreeValue();
    Value_MakeArray(&result);
    RValue v;
    // The points are stored flat as x, y, x, y, so their number is half the size: 8 floats are 4
    // points, and the array ends up with 10 elements. When nothing is found it is just 0 and an
    // empty name.
    v.FromReal(found ? double(points.size() / 2) : 0.0);
    Value_SetElement(&result, &v, nullptr, 0);
    RValue text;
    // The value is put in a defined state before a string is made in it, and it is freed again
    // once the element is set.
    text.MakeUnset();
    Value_MakeString(&text, name.c_str());
    Value_SetElement(&result, &text, nullptr, 1);
    text.FreeValue();
    // Point 0 goes to elements 2 and 3, point 1 (i = 2) to 4 and 5, after the count and the name.
    // The bound on i + 1 keeps an odd trailing float from being read as half a point.
    for (size_t i = 0; found && i + 1 < points.size(); i += 2) {
        RValue x, y;
        // The box points are relative to the instance, so its position is added to each. This is
        // reached only when found is true, which means self is a real instance.
        x.FromReal(double(points[i]) + self->i_x);
        y.FromReal(double(points[i + 1]) + self->i_y);
        Value_SetElement(&result, &x, nullptr, int32_t(2 + i));
        Value_SetElement(&result, &y, nullptr, int32_t(3 + i));
    }
}

void F_skeleton_get_minmax(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* s = Own(self);
    float box[4] = {0, 0, 0, 0};
    std::vector<double> values(4, 0.0);
    // The box is ordered x, y, x, y, so the instance's x is added to elements 0 and 2 and its y to
    // 1 and 3. Without a box the script gets four zeros with no position added.
    if (s && Skeleton_GetMinMax(*s, &box[0], &box[1], &box[2], &box[3]))
        values = {box[0] + self->i_x, box[1] + self->i_y, box[2] + self->i_x, box[3] + self->i_y};
    SetReals(result, values);
}

void F_skeleton_find_slot(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Arg_CheckInstanceSelf(self);
    // The list is resolved before the instance is tested, so a bad list is reported even when the
    // caller is no instance. The answer goes into the list and the result is not touched.
    CDS_List* list = ListArg(args, 2);
    if (list && IsInstance(self))
        CSkeletonInstance::FindSlotsAtPoint(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), list);
}

// ---- Drawing ----

void F_draw_skeleton(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The result stays -1 after a successful draw too, so it tells a script nothing about success.
    // The other three skeleton draws do the same.
    result.FromReal(-1);
    CSprite* sprite = SpriteArg(args, 0);
    CSkeletonSpriteData* data = SkeletonOf(sprite);
    if (!data)
        return;
    // The caller's own skeleton when it shows this sprite, else a temporary.
    CInstance* owner = IsInstance(self) && self->i_spriteindex == sprite->id ? self : nullptr;
    // The sprite cannot be null here, because SkeletonOf gave data for it. The owner can be, and
    // then the draw does not use the caller's skeleton.
    data->Draw(Arg_GetString(args, 1), Arg_GetString(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
               Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
               Arg_GetUInt32(args, 9), Arg_GetFloat(args, 10), owner, sprite);
}

void F_draw_skeleton_time(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    CSkeletonSpriteData* data = SkeletonOf(SpriteArg(args, 0));
    if (!data)
        return;
    // Neither an owner nor the sprite is passed, so this draw does not depend on the calling
    // instance.
    data->DrawTime(Arg_GetString(args, 1), Arg_GetString(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                   Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                   Arg_GetUInt32(args, 9), Arg_GetFloat(args, 10));
}

void F_draw_skeleton_instance(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    const int32_t id = Arg_GetInt32(args, 0);
    // Negative numbers are turned away before the map is asked, so special instance values below
    // zero are not resolved here but reported as not found.
    CInstance* inst = id >= 0 ? InstanceMap_Find(id) : nullptr;
    if (!inst) {
        g_OutputConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // The target is another instance than the caller may be, so its skeleton is asked for directly
    // and not through Own. The two failures have separate messages.
    CSkeletonInstance* s = inst->EnsureSkeleton();
    if (!s) {
        g_OutputConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The data comes from the sprite the target shows now. If that sprite has no skeleton data,
    // nothing is drawn and no message is written.
    CSkeletonSpriteData* data = SkeletonOf(Sprite_Get(inst->i_spriteindex));
    if (!data)
        return;
    data->DrawInstance(*s, Arg_GetString(args, 1), Arg_GetString(args, 2), Arg_GetFloat(args, 3),
                       Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7),
                       Arg_GetFloat(args, 8), Arg_GetUInt32(args, 9), Arg_GetFloat(args, 10));
}

void F_draw_skeleton_collision(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    // The sprite is kept in its own variable because DrawCollision needs it as well as the data
    // found through it.
    CSprite* sprite = SpriteArg(args, 0);
    CSkeletonSpriteData* data = SkeletonOf(sprite);
    if (!data)
        return;
    // The outlines take the current drawing colour; the colour argument is
    // read and not used.
    data->DrawCollision(Arg_GetString(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                        Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), sprite);
}
