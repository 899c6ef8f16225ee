// FenwaMusic: a playlist player over the audio built-ins. Its methods are
// bound to each player and call one another directly, not through the
// members, so replacing a member does not change what the others call.
//
// state  0 stopped, 1 playing, 2 paused (64-bit integers, as the script
//        stores them); next or previous leave a non-empty player playing.
#include "utilities/FenwaMusic.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Strings.h"

#include "Files/Code/Code_Internal.h"

namespace qfl {

namespace {

// The state moves together with current_track: _start_current sets a sound handle and kPlaying,
// stop sets kNoTrack and kStopped, and pause keeps the handle so that play can resume it. Calls to
// update then carry the player from one track to the next.
const RValue kStopped = RValue::Int64(0), kPlaying = RValue::Int64(1), kPaused = RValue::Int64(2);
// Marks that no sound handle is held. stop, volume and update test for it before they pass
// current_track to an audio built-in.
const RValue kNoTrack = RValue::Real(-1);

// Declares a local named frame, which the frame.Line calls further down a method need, so it comes
// first in the body. For play the name becomes "qfl_Script_play@FenwaMusic@FenwaMusic".
#define QFL_FRAME(method) CScriptFrame frame("qfl_Script_" #method "@FenwaMusic@FenwaMusic")

// Makes a new empty array on each call, so the playlist and the shuffle order never share one.
RValue NewArray()
{
    RValue a;
    F_NewQFLArray(a, nullptr, nullptr, 0, nullptr);
    return a;
}

// An array member's element count; 0 when it holds no array.
RValue Length(const RValue& v, CInstance* self, CInstance* other)
{
    // The result is a script number in both cases, so callers can compare it with Greater or Less
    // without checking the member first.
    if (!Truth(Call(fn_is_array, self, other, {&v})))
        return Real(0);
    return Call(fn_array_length, self, other, {&v});
}

// Returns a reference, so an assignment to M(...) writes into the struct itself. Callers copy the
// value into a local first when a built-in needs a pointer to it.
RValue& M(CInstance* self, const NameSlot& slot) { return Member(Self(self), slot); }

RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

// A method with no arguments, called directly.
RValue Invoke(RValue& (*method)(CInstance*, CInstance*, RValue&, int, RValue**), CInstance* self, CInstance* other)
{
    // argc is 0 and args is null here, so volume and load, which read an argument, would receive
    // none through this helper.
    RValue r = RValue::Undefined();
    method(self, other, r, 0, nullptr);
    return r;
}

}  // namespace

namespace fenwa {

// Returns a random permutation of the playlist indexes 0 to n - 1 and stores nothing itself; the
// caller puts it into shuffle_order and sets shuffle_index. An empty playlist gives an empty
// array.
RValue& _generate_shuffle_order(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_generate_shuffle_order);
    const RValue n = Length(M(self, var_playlist), self, other);
    RValue order = NewArray();
    frame.Line(3);
    for (RValue i = Real(0); Less(i, n); ++i)
        Call(fn_array_set, self, other, {&order, &i, &i});
    frame.Line(6);
    // A Fisher-Yates shuffle from the last slot down. irandom(i) includes i, so an entry may stay
    // where it is. With n = 3, [0,1,2] and j = 0 at i = 2 gives [2,1,0]; j = 1 at i = 1 leaves
    // that as it is. Slot 0 needs no step of its own.
    const RValue zero = Real(0);
    for (RValue i = n.SubInt(1); Greater(i, zero); --i) {
        const RValue j = Call(fn_irandom, self, other, {&i});
        // Both entries are read before either is written, or the first write would lose one of
        // them and the order would hold a duplicate.
        const RValue a = Call(fn_array_get, self, other, {&order, &i});
        const RValue b = Call(fn_array_get, self, other, {&order, &j});
        Call(fn_array_set, self, other, {&order, &i, &b});
        Call(fn_array_set, self, other, {&order, &j, &a});
    }
    result = order;
    return result;
}

// Gives the playlist index of the current track. In shuffle mode it goes through the order: with
// order [2,0,1] and shuffle_index 1 the result is 0. When the order is empty it falls back to
// current_track_id.
RValue& _get_current_index(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_get_current_index);
    if (Truth(M(self, var_shuffle_mode)) && Greater(Length(M(self, var_shuffle_order), self, other), Real(0))) {
        const RValue order = M(self, var_shuffle_order), index = M(self, var_shuffle_index);
        result = Call(fn_array_get, self, other, {&order, &index});
        return result;
    }
    result = M(self, var_current_track_id);
    return result;
}

// Starts the current track and records its handle. It does not stop a sound that is already
// playing, and it overwrites the old handle, so callers get here only from the stopped state or
// right after stop. With an empty playlist the state stays as it was.
RValue& _start_current(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_start_current);
    if (!Greater(Length(M(self, var_playlist), self, other), Real(0)))
        return Done(result);
    frame.Line(3);
    const RValue index = Invoke(_get_current_index, self, other);
    const RValue list = M(self, var_playlist);
    const RValue sound = Call(fn_array_get, self, other, {&list, &index});
    // The sound does not loop, because update relies on it ending to move on. The gain is read at
    // this point, so a volume set while stopped or paused applies from here.
    const RValue priority = Real(1), loop = RValue::Bool(false), gain = M(self, var_current_volume);
    M(self, var_current_track) = Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop, &gain});
    M(self, var_state) = kPlaying;
    return Done(result);
}

// Resumes a paused track or starts the current one when stopped. When the state is already
// kPlaying neither branch runs, so a second call does not start a second copy of the sound.
RValue& play(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(play);
    if (!Greater(Length(M(self, var_playlist), self, other), Real(0)))
        return Done(result);
    frame.Line(3);
    // Resuming uses the kept handle, so the track goes on from where it was paused instead of
    // starting again.
    if (Equal(M(self, var_state), kPaused)) {
        const RValue track = M(self, var_current_track);
        Call(fn_audio_resume_sound, self, other, {&track});
        M(self, var_state) = kPlaying;
        return Done(result);
    }
    // stop leaves the track indexes alone, so play after stop starts the same track from its
    // beginning.
    if (Equal(M(self, var_state), kStopped))
        Invoke(_start_current, self, other);
    return Done(result);
}

// Acts only while playing. The handle stays in current_track, and the kPaused state makes update
// leave the track alone until play resumes it.
RValue& pause(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(pause);
    if (Equal(M(self, var_state), kPlaying)) {
        const RValue track = M(self, var_current_track);
        Call(fn_audio_pause_sound, self, other, {&track});
        M(self, var_state) = kPaused;
    }
    return Done(result);
}

// Ends the sound and forgets its handle, but keeps the position in the playlist. next, previous
// and clear call it first, while current_track still names the sound to stop.
RValue& stop(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(stop);
    if (NotEqual(M(self, var_current_track), kNoTrack)) {
        const RValue track = M(self, var_current_track);
        Call(fn_audio_stop_sound, self, other, {&track});
    }
    // Both resets run even when there was no track, so the player ends up stopped whatever state
    // it was in.
    M(self, var_current_track) = kNoTrack;
    M(self, var_state) = kStopped;
    return Done(result);
}

// Switches shuffle mode on or off without touching the sound that is playing. Each switch to on
// builds a new order; switching off leaves the old order stored, but _get_current_index no longer
// reads it.
RValue& shuffle(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(shuffle);
    M(self, var_shuffle_mode) = RValue::Bool(!Truth(M(self, var_shuffle_mode)));
    if (!Truth(M(self, var_shuffle_mode)))
        return Done(result);
    frame.Line(4);
    M(self, var_shuffle_order) = Invoke(_generate_shuffle_order, self, other);
    // Position 0 is the fallback if the search below finds no entry for current_track_id.
    M(self, var_shuffle_index) = Real(0);
    if (Greater(Length(M(self, var_playlist), self, other), Real(0))) {
        const RValue order = M(self, var_shuffle_order);
        const RValue n = Length(order, self, other);
        // The current track stays current in the new order.
        for (RValue i = Real(0); Less(i, n); ++i) {
            const RValue entry = Call(fn_array_get, self, other, {&order, &i});
            if (Equal(entry, M(self, var_current_track_id))) {
                // With order [2,0,1] and current_track_id 0, the match is at position 1, so the
                // next call to next moves to position 2, which is track 1.
                M(self, var_shuffle_index) = i;
                break;
            }
        }
    }
    return Done(result);
}

// Moves on one track and starts it, wrapping at the end. stop has to come first, because
// _start_current replaces the handle and the old sound could then no longer be stopped. With an
// empty playlist the player just ends up stopped.
RValue& next(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(next);
    Invoke(stop, self, other);
    if (!Greater(Length(M(self, var_playlist), self, other), Real(0)))
        return Done(result);
    frame.Line(4);
    if (Truth(M(self, var_shuffle_mode))) {
        // Shuffle mode moves only shuffle_index. With three entries, going from 2 to 3 reaches the
        // length, so a new order is drawn and play starts at its position 0.
        M(self, var_shuffle_index) = M(self, var_shuffle_index).AddInt(1);
        if (GreaterEqual(M(self, var_shuffle_index), Length(M(self, var_shuffle_order), self, other))) {
            M(self, var_shuffle_order) = Invoke(_generate_shuffle_order, self, other);
            M(self, var_shuffle_index) = Real(0);
        }
    } else {
        frame.Line(10);
        // Without shuffle the playlist repeats: with three tracks, 2 becomes 3 and wraps to 0. A
        // single track wraps to itself and starts again.
        M(self, var_current_track_id) = M(self, var_current_track_id).AddInt(1);
        if (GreaterEqual(M(self, var_current_track_id), Length(M(self, var_playlist), self, other)))
            M(self, var_current_track_id) = Real(0);
    }
    Invoke(_start_current, self, other);
    return Done(result);
}

// Moves back one track and starts it, with the same early stop as next.
RValue& previous(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(previous);
    Invoke(stop, self, other);
    if (!Greater(Length(M(self, var_playlist), self, other), Real(0)))
        return Done(result);
    frame.Line(4);
    const RValue zero = Real(0);
    if (Truth(M(self, var_shuffle_mode))) {
        // Going back from position 0 gives -1, which wraps to the last entry of the same order.
        // Unlike next, wrapping here does not draw a new order.
        M(self, var_shuffle_index) = M(self, var_shuffle_index).SubInt(1);
        if (Less(M(self, var_shuffle_index), zero))
            M(self, var_shuffle_index) = Length(M(self, var_shuffle_order), self, other).SubInt(1);
    } else {
        // With three tracks, 0 becomes -1 and wraps to 2.
        M(self, var_current_track_id) = M(self, var_current_track_id).SubInt(1);
        if (Less(M(self, var_current_track_id), zero))
            M(self, var_current_track_id) = Length(M(self, var_playlist), self, other).SubInt(1);
    }
    Invoke(_start_current, self, other);
    return Done(result);
}

// Stores the volume held between 0 and 1, so 1.5 becomes 1 and -0.2 becomes 0, and passes it on to
// a track that is playing.
RValue& volume(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(volume);
    const double v = Arg(argc, args, 0).AsReal();
    const double low = 0 > v ? 0 : v;
    M(self, var_current_volume) = Real(1 < low ? 1 : low);
    frame.Line(2);
    // A paused track keeps its gain; the next track that starts takes it.
    if (NotEqual(M(self, var_current_track), kNoTrack) && Equal(M(self, var_state), kPlaying)) {
        // A fade time of 0 makes the new gain apply at once.
        const RValue track = M(self, var_current_track), gain = M(self, var_current_volume), time = Real(0);
        Call(fn_audio_sound_gain, self, other, {&track, &gain, &time});
    }
    return Done(result);
}

// Appends one sound or an array of sounds to the playlist. It does not start playback; a stopped
// player waits for play.
RValue& load(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(load);
    RValue tracks = Arg(argc, args, 0);
    // A single sound is wrapped in a one-element array, so that the concatenation below joins two
    // arrays.
    if (!Truth(Call(fn_is_array, self, other, {&tracks}))) {
        RValue one;
        RValue element = tracks;
        F_NewQFLArray(one, nullptr, nullptr, 1, &element);
        tracks = one;
    }
    frame.Line(3);
    const RValue list = M(self, var_playlist);
    // New tracks go at the end, so the indexes of the existing ones stay valid and
    // current_track_id needs no change.
    M(self, var_playlist) = Call(fn_array_concat, self, other, {&list, &tracks});
    // The old order holds no indexes for the added tracks, so it is rebuilt over the longer list.
    // The sound that is playing goes on; the position starts again at 0.
    if (Truth(M(self, var_shuffle_mode))) {
        M(self, var_shuffle_order) = Invoke(_generate_shuffle_order, self, other);
        M(self, var_shuffle_index) = Real(0);
    }
    return Done(result);
}

// Detects the end of a track by polling, so it must be called regularly for the playlist to
// advance. The state test keeps a paused or stopped player from being moved on.
RValue& update(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(update);
    if (Equal(M(self, var_state), kPlaying) && NotEqual(M(self, var_current_track), kNoTrack)) {
        const RValue track = M(self, var_current_track);
        if (!Truth(Call(fn_audio_is_playing, self, other, {&track})))
            Invoke(next, self, other);
    }
    return Done(result);
}

// Empties the player but keeps the shuffle mode and the volume. After it play does nothing until
// load adds tracks.
RValue& clear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(clear);
    Invoke(stop, self, other);
    // The indexes and the order are reset along with the list, since they would point at tracks
    // that are gone.
    M(self, var_playlist) = NewArray();
    M(self, var_current_track_id) = Real(0);
    M(self, var_shuffle_order) = NewArray();
    M(self, var_shuffle_index) = Real(0);
    return Done(result);
}

RValue& print_list(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(print_list);
    const RValue prefix = str::FenwaMusic_listPrefix;
    const RValue list = M(self, var_playlist);
    const RValue line = prefix + Call(fn_string, self, other, {&list});
    Call(fn_show_debug_message, self, other, {&line});
    return Done(result);
}

}  // namespace fenwa

// Sets up an empty, stopped player at full volume. Nothing sounds until tracks are loaded and play
// is called.
RValue& FenwaMusic(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_FenwaMusic");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "FenwaMusic", statics);
    ZRObjectBase* player = Self(self);
    frame.Line(2);
    SetMember(player, var_playlist, NewArray());
    SetMember(player, var_current_track_id, Real(0));
    SetMember(player, var_current_track, kNoTrack);
    SetMember(player, var_state, kStopped);
    SetMember(player, var_shuffle_mode, RValue::Bool(false));
    SetMember(player, var_shuffle_order, NewArray());
    SetMember(player, var_shuffle_index, Real(0));
    SetMember(player, var_current_volume, Real(1));
    frame.Line(12);
// Each name in the list gives both the member and the function in fenwa. Binding to player means
// that a method taken out of the struct still acts on this player.
#define QFL_METHOD(name) SetMember(player, var_##name, MethodValue(fenwa::name, player));
#include "utilities/FenwaMusic_Methods.inc"
#undef QFL_METHOD
    return result;
}

RValue& FenwaMusic_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_FenwaMusic");
    // The constructor is stored unbound, as each new struct has to become its self.
    SetGlobal(var_FenwaMusic, MethodValue(FenwaMusic, nullptr, true));
    return result;
}

}  // namespace qfl
