// Asset lookups across the asset tables, by asset kind.
#pragma once

#include <cstdint>

// Asset kinds: the low bits of an asset reference's tag, and the kind
// numbers of asset keys.
enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILESET = 13,
};

struct RValue;

// The name of the asset of that kind and index; null for a negative index,
// an asset that does not exist, or a kind without names. Kind 5 names
// scripts from 100000 and built-ins below. The text belongs to its table.
const char* Asset_GetName(int32_t index, int32_t kind);

// The index of the first asset with that exact name, searching objects,
// sprites, sounds, tile sets, paths, fonts, timelines, scripts (short
// names), built-ins (not for "@@" names), rooms, shaders, sequences,
// animation curves and particle systems in that order; its kind in *kind.
// -1 with *kind untouched when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);

// A ref whose tag lies in 0x1000000..0x100000D: its index, the kind in
// *kind. Else -1 with *kind untouched.
int32_t Asset_FromRef(const RValue* value, int32_t* kind);

// "object", "sprite", ... ; "unknown" for 12 and kinds outside the table.
const char* AssetType_Name(int32_t kind);

// The texts of a tag argument (a string, or an array's string elements) in
// a block from the memory manager that the caller frees, or null with a
// console line naming the built-in and the 1-based parameter. The texts
// are the argument's own.
const char** Tags_FromArgument(RValue* args, int i, const char* name, int32_t* count);

// asset_has_tags (all) and asset_has_any_tag.
bool Asset_HasTags(RValue* args, bool all, int argc, const char* builtin);

// Whether a handle of that reference tag and index names something that
// exists: assets through their tables, data structures through their pools,
// instances up to the last id given (or -4, no instance), debug references,
// particle systems and types, buffers, vertex buffers and formats and
// surfaces by their slot counts, time sources by their table; other kinds
// always. "Below" tests are signed, so a negative index passes them: the
// lookups that later use such a handle check their ranges.
bool Handle_Exists(uint32_t tag, int32_t index);

// Gives the value core (Code_Names.h) the names of objects, rooms, events
// and assets and the handle check above. Start-up calls it before any
// script runs.
void Asset_InstallNameProvider();

class CInstance;

// script_execute (callable, args...) and script_execute_ext (callable,
// [array, [offset, [count]]]): call a method value, function index or script
// reference with the caller's self and other, a constructor included.
// script_execute passes its arguments in place; the debug overlay calls it
// directly.
void F_script_execute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_script_execute_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// script_exists, script_get_name, asset_get_ids, asset_get_index,
// asset_get_type.
void F_script_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_script_get_name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_asset_get_ids(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_asset_get_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_asset_get_type(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

class CSequence;
class CAnimCurve;
// A sequence from a script value: an object of kind 8, a name, or a
// sequence reference or index (a bad one reported). Null when none.
CSequence* Sequence_GetFromValue(RValue* value);
// A curve from a script value: an object of kind 11, or a curve reference
// or index (a bad one reported). Null when none.
CAnimCurve* AnimCurve_GetFromValue(RValue* value);

// tileset_get_name and tileset_get_info (the layer family registers them).
void F_tileset_get_name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_tileset_get_info(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_tileset_get_texture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_tileset_get_uvs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
