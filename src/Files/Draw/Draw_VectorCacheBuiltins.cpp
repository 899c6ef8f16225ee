// The vector sprite cache's settings and statistics as scripts read and set
// them; the cache's policy is the sprite module's. Main thread only.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Sprite/Sprite_VectorCache.h"

namespace {

// Passes script values to the vector sprite cache and its figures back, keeping no state here.
// Setters convert their first argument and leave the result alone; getters free the old result
// before storing a new one, through this helper where the value is a 32-bit integer. Only the
// prune fraction is limited to a range on the way in.
void Int32(RValue& result, int32_t value)
{
    result.FreeValue();
    result = RValue::Int32(value);
}

}  // namespace

void F_vector_sprite_cache_limit(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VectorSpriteCache_SetLimit(Arg_GetInt32(args, 0));
}

void F_vector_sprite_cache_get_limit(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Int32(result, VectorSpriteCache_GetLimit());
}

void F_vector_sprite_cache_prune_fraction(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Limited to 0 through 1: 1.5 becomes 1, -0.2 becomes 0 and 0.25 passes unchanged.
    const double f = Arg_GetReal(args, 0);
    // NaN holds nothing useful: it counts as 0.
    VectorSpriteCache_SetPruneFraction(float(f >= 1.0 ? 1.0 : f > 0.0 ? f : 0.0));
}

void F_vector_sprite_cache_get_prune_fraction(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    result = RValue::Real(double(VectorSpriteCache_GetPruneFraction()));
}

void F_vector_sprite_cache_prune_age(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VectorSpriteCache_SetPruneAge(Arg_GetInt32(args, 0));
}

void F_vector_sprite_cache_get_prune_age(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Cast because the result helper takes a signed 32-bit value.
    Int32(result, int32_t(VectorSpriteCache_GetPruneAge()));
}

void F_vector_sprite_cache_get_used(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Int32(result, VectorSpriteCache_UsedBytes());
}

void F_vector_sprite_cache_get_max_used(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Int32(result, VectorSpriteCache_PeakBytes());
}

void F_vector_sprite_cache_get_oldest_entry_age(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    // Returned as a 64-bit integer, so it does not go through the Int32 helper.
    result = RValue::Int64(VectorSpriteCache_GetOldestEntryAge());
}
