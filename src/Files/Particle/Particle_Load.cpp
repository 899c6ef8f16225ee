// The particle-system asset tables, the PSEM and PSYS readers and systems
// made from assets.
//
// Checks (all before a table changes): the table head and the offset table
// fit the chunk; every entry lies wholly in the image; a name is 0 or a
// NUL-terminated text inside the image; a PSYS emitter count is not
// negative, its list fits the image, and every position names an entry of
// the emitter-asset table as it will stand after the chunk.
#include "Files/Particle/Particle_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Particle/Particle_Internal.h"
#include "Files/Particle/Particle_Main.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A slot's position is the emitter number that system assets refer to. Null marks an empty slot,
// and the table owns the templates it holds.
std::vector<ParticleEmitter*> g_EmitterAssets;
// Null slots stay in place here too, so an asset's number never shifts while the table lives.
std::vector<ParticleSystemAsset*> g_SystemAssets;

// The last field read is the four bytes at offset 232, so an entry ends at 236.
constexpr uint64_t kPsemEntry = 236;
// The emitter count sits at offset 20 and its list starts right after it, at 24.
constexpr uint64_t kPsysHead = 24;

// Copies with malloc because the owners release names with free. Null stays null, which lets an
// asset go without a name.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

int32_t I32(const ChunkReader& r, uint64_t at) { return static_cast<int32_t>(r.U32(at)); }

// Casting a float outside the int32_t range is undefined in C++, so NaN becomes 0 and large values
// are clamped. Otherwise the fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
int32_t TruncInt(float v)
{
    if (!(v == v))
        return 0;
    // As a float this constant rounds to 2147483648, so whatever passes the test fits an int32_t.
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// The offset table of either chunk: false (reported) when it leaves the body.
bool ReadHead(const ChunkReader& r, const uint8_t* body, uint32_t length, std::vector<uint32_t>* offsets)
{
    // The order matters: the subtraction only makes sense once the body is known not to start
    // before the image.
    if (!r.image || body < r.image || !r.Holds(uint64_t(body - r.image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - r.image);
    if (length < 8)
        return r.Fail(base, "body of %u bytes has no entry count", length);
    const uint32_t count = r.U32(base + 4);
    // The product is taken in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32.
    // The subtraction cannot go below zero after the length check above. A body of 20 bytes has
    // room for 3 entries.
    if (4ull * count > length - 8ull)
        return r.Fail(base + 4, "%u entries need more than the body's %u bytes", count, length);
    offsets->resize(count);
    for (uint32_t i = 0; i < count; ++i)
        (*offsets)[i] = r.U32(base + 8 + 4ull * i);
    return true;
}

}  // namespace

int32_t ParticleEmitterAsset_Count() { return static_cast<int32_t>(g_EmitterAssets.size()); }

ParticleEmitter* ParticleEmitterAsset_Get(int32_t index)
{
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    return static_cast<uint32_t>(index) < g_EmitterAssets.size() ? g_EmitterAssets[index] : nullptr;
}

// Takes the first empty slot and grows the table only when there is none, so the number of a freed
// emitter can come back for a new one. The table owns the template from here on.
int32_t ParticleEmitterAsset_Add(ParticleEmitter* templ)
{
    for (size_t i = 0; i < g_EmitterAssets.size(); ++i)
        if (!g_EmitterAssets[i]) {
            g_EmitterAssets[i] = templ;
            return static_cast<int32_t>(i);
        }
    g_EmitterAssets.push_back(templ);
    return static_cast<int32_t>(g_EmitterAssets.size() - 1);
}

// Releases the template's own memory only. The particle type it names is left alone, because types
// are destroyed through the list of the system asset that owns them.
void ParticleEmitter_FreeTemplate(ParticleEmitter* e)
{
    if (!e)
        return;
    std::free(e->name);
    std::free(e->particles);
    std::free(e);
}

void ParticleEmitterAsset_Free(int32_t index)
{
    if (ParticleEmitter* e = ParticleEmitterAsset_Get(index)) {
        ParticleEmitter_FreeTemplate(e);
        // The slot is emptied, not erased, so the positions stored in other assets' emitter lists
        // still match.
        g_EmitterAssets[index] = nullptr;
    }
}

int32_t ParticleSystemAsset_Count() { return static_cast<int32_t>(g_SystemAssets.size()); }

ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index)
{
    return static_cast<uint32_t>(index) < g_SystemAssets.size() ? g_SystemAssets[index] : nullptr;
}

// Always adds at the end, even when empty slots exist, and writes the new position into the asset.
int32_t ParticleSystemAsset_Append(ParticleSystemAsset* asset)
{
    g_SystemAssets.push_back(asset);
    const int32_t index = static_cast<int32_t>(g_SystemAssets.size() - 1);
    if (asset)
        asset->index = index;
    return index;
}

void ParticleSystemAsset_Set(int32_t index, ParticleSystemAsset* asset)
{
    // Only an existing, empty slot can be filled. Otherwise nothing is stored and the asset stays
    // with the caller.
    if (static_cast<uint32_t>(index) >= g_SystemAssets.size() || g_SystemAssets[index])
        return;
    g_SystemAssets[index] = asset;
    if (asset)
        asset->index = index;
}

void ParticleSystemAsset_Delete(int32_t index)
{
    ParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    if (!a)
        return;
    g_SystemAssets[index] = nullptr;
    std::free(a->name);
    // Only owned emitters and types go. The emitters list merely refers to table positions, and an
    // asset loaded from PSYS has owned counts of zero, so its emitters outlive it.
    for (int32_t i = 0; i < a->ownedEmitterCount; ++i)
        ParticleEmitterAsset_Free(a->ownedEmitters[i]);
    for (int32_t i = 0; i < a->ownedTypeCount; ++i)
        ParticleType_Destroy(a->ownedTypes[i]);
    std::free(a->ownedEmitters);
    std::free(a->ownedTypes);
    std::free(a->emitters);
    std::free(a);
}

void ParticleAssets_FreeAll()
{
    // Systems go first because they free their owned emitters through the emitter table. Those
    // slots are null by the time the loop below reaches them, so no template is freed twice.
    for (size_t i = 0; i < g_SystemAssets.size(); ++i)
        ParticleSystemAsset_Delete(static_cast<int32_t>(i));
    g_SystemAssets.clear();
    for (ParticleEmitter* e : g_EmitterAssets)
        ParticleEmitter_FreeTemplate(e);
    g_EmitterAssets.clear();
}

// Works in two passes: the first checks every entry, the second builds types and templates and
// appends them. A bad entry therefore leaves the table as it was.
bool Particle_LoadPSEMChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    ChunkLog_Record("PSEM", body, length, image);
    const ChunkReader r{"PSEM", image, imageSize};
    std::vector<uint32_t> offsets;
    if (!ReadHead(r, body, length, &offsets))
        return false;
    for (uint32_t at : offsets) {
        if (at == 0)
            continue;
        if (!r.Holds(at, kPsemEntry))
            return r.Fail(at, "emitter entry of %llu bytes lies outside the game data",
                          static_cast<unsigned long long>(kPsemEntry));
        const char* name;
        if (!r.String(at, &name))
            return false;
    }
    for (uint32_t at : offsets) {
        if (at == 0) {
            // An offset of 0 still takes a slot, so later entries keep the positions that PSYS
            // lists use.
            g_EmitterAssets.push_back(nullptr);
            continue;
        }
        // Each entry carries its type's settings inline, so it gets a type of its own, tied to the
        // template by e->type below.
        const int32_t type = ParticleType_Create();
        ParticleType* t = ParticleType_Get(type);
        t->sprite = I32(r, at + 72);
        t->shape = I32(r, at + 76);
        // The file holds the frame as a float, as it does the two lifetimes further down.
        t->frame = TruncInt(r.F32(at + 80));
        t->animate = r.U32(at + 84) != 0;
        t->stretch = r.U32(at + 88) != 0;
        t->randomFrame = r.U32(at + 92) != 0;
        t->colourMode = 2;
        for (int32_t c = 0; c < 3; ++c)
            t->colourParams[c] = I32(r, at + 96 + 4 * c);
        // The alphas come from the top byte of the same three words that were stored whole as
        // colours. A top byte of 0x80 gives 128 / 255, about 0.502.
        t->alpha1 = float(r.U32(at + 96) >> 24) / 255.0f;
        t->alpha2 = float(r.U32(at + 100) >> 24) / 255.0f;
        t->alpha3 = float(r.U32(at + 104) >> 24) / 255.0f;
        t->additive = r.U32(at + 108) != 0;
        t->lifeMin = TruncInt(r.F32(at + 112));
        t->lifeMax = TruncInt(r.F32(at + 116));
        t->xScale = r.F32(at + 120);
        t->yScale = r.F32(at + 124);
        t->xSizeMin = r.F32(at + 128);
        t->xSizeMax = r.F32(at + 132);
        t->ySizeMin = r.F32(at + 136);
        t->ySizeMax = r.F32(at + 140);
        t->xSizeIncrement = r.F32(at + 144);
        t->ySizeIncrement = r.F32(at + 148);
        t->xSizeWiggle = r.F32(at + 152);
        t->ySizeWiggle = r.F32(at + 156);
        t->speedMin = r.F32(at + 160);
        t->speedMax = r.F32(at + 164);
        t->speedIncrement = r.F32(at + 168);
        t->speedWiggle = r.F32(at + 172);
        t->gravityAmount = r.F32(at + 176);
        t->gravityDirection = r.F32(at + 180);
        t->directionMin = r.F32(at + 184);
        t->directionMax = r.F32(at + 188);
        t->directionIncrement = r.F32(at + 192);
        t->directionWiggle = r.F32(at + 196);
        t->orientationMin = r.F32(at + 200);
        t->orientationMax = r.F32(at + 204);
        t->orientationIncrement = r.F32(at + 208);
        t->orientationWiggle = r.F32(at + 212);
        t->orientationRelative = r.U32(at + 216) != 0;
        t->deathType = I32(r, at + 220);
        t->deathNumber = I32(r, at + 224);
        t->stepType = I32(r, at + 228);
        t->stepNumber = I32(r, at + 232);

        // Zeroed memory leaves the particles pointer null, so ParticleEmitter_FreeTemplate can
        // free it unconditionally.
        auto* e = static_cast<ParticleEmitter*>(std::calloc(1, sizeof(ParticleEmitter)));
        const char* name = nullptr;
        r.String(at, &name);
        // An entry without a name gets an empty one.
        e->name = CopyText(name ? name : "");
        e->enabled = r.U32(at + 4) != 0;
        e->mode = I32(r, at + 8);
        e->number = r.F32(at + 12);
        e->relative = r.U32(at + 16) != 0;
        e->delayMin = r.F32(at + 20);
        e->delayMax = r.F32(at + 24);
        e->delayUnit = I32(r, at + 28);
        e->intervalMin = r.F32(at + 32);
        e->intervalMax = r.F32(at + 36);
        e->intervalUnit = I32(r, at + 40);
        e->distribution = I32(r, at + 44);
        e->shape = I32(r, at + 48);
        // The entry gives a centre and a size, while the emitter wants edges. A centre x of 100
        // with width 40 becomes xMin 80 and xMax 120.
        const float cx = r.F32(at + 52), cy = r.F32(at + 56);
        const float w = r.F32(at + 60), h = r.F32(at + 64);
        e->xMin = cx - w * 0.5f;
        e->yMin = cy - h * 0.5f;
        e->xMax = cx + w * 0.5f;
        e->yMax = cy + h * 0.5f;
        e->type = type;
        g_EmitterAssets.push_back(e);
    }
    return true;
}

// Checks everything before it appends, as the PSEM reader does. The PSEM chunk has to be loaded
// first, or any listed emitter position fails the range check.
bool Particle_LoadPSYSChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    ChunkLog_Record("PSYS", body, length, image);
    const ChunkReader r{"PSYS", image, imageSize};
    std::vector<uint32_t> offsets;
    if (!ReadHead(r, body, length, &offsets))
        return false;
    const uint64_t emitterAssets = g_EmitterAssets.size();
    for (uint32_t at : offsets) {
        if (at == 0)
            continue;
        if (!r.Holds(at, kPsysHead))
            return r.Fail(at, "system entry lies outside the game data");
        const char* name;
        if (!r.String(at, &name))
            return false;
        const int32_t n = I32(r, at + 20);
        // The sign is tested before the count is widened to unsigned, where a negative value would
        // turn enormous.
        if (n < 0 || !r.Holds(at + kPsysHead, 4ull * uint64_t(n)))
            return r.Fail(at + 20, "emitter count %d does not fit the game data", n);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t position = I32(r, at + kPsysHead + 4ull * i);
            // Only the range is tested. A position that names an empty slot passes and is skipped
            // when a system is made.
            if (position < 0 || uint64_t(position) >= emitterAssets)
                return r.Fail(at + kPsysHead + 4ull * i, "emitter position %d outside the %llu emitters", position,
                              static_cast<unsigned long long>(emitterAssets));
        }
    }
    for (uint32_t at : offsets) {
        if (at == 0) {
            g_SystemAssets.push_back(nullptr);
            continue;
        }
        auto* a = static_cast<ParticleSystemAsset*>(std::calloc(1, sizeof(ParticleSystemAsset)));
        const char* name = nullptr;
        r.String(at, &name);
        // A missing name stays null here, unlike an emitter's, which becomes empty text.
        a->name = CopyText(name);
        a->xOrigin = I32(r, at + 4);
        a->yOrigin = I32(r, at + 8);
        a->drawOrder = I32(r, at + 12);
        a->globalSpace = r.U32(at + 16) != 0;
        a->emitterCount = I32(r, at + 20);
        // With no emitters the list stays null from calloc.
        if (a->emitterCount > 0) {
            a->emitters = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(a->emitterCount)));
            for (int32_t i = 0; i < a->emitterCount; ++i)
                a->emitters[i] = I32(r, at + kPsysHead + 4ull * i);
        }
        ParticleSystemAsset_Append(a);
    }
    return true;
}

// Makes a live system from an asset and returns its number, or -1 when the asset or the new system
// cannot be found. Settings are copied per emitter, but the particle types are shared with the
// templates.
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent,
                                       CLayerParticleElement* element, int32_t id)
{
    const ParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (!a)
        return -1;
    // A given element takes the place of the layer, so the layer is passed as -1.
    const int32_t system = ParticleSystem_CreateWithElement(element ? -1 : layerId, persistent, element, id);
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s)
        return -1;
    s->asset = asset;
    s->xOrigin = static_cast<float>(a->xOrigin);
    s->yOrigin = static_cast<float>(a->yOrigin);
    // Zero means oldest first; any other draw order turns the flag off.
    s->oldToNew = a->drawOrder == 0;
    s->globalSpace = a->globalSpace;
    // Runs from the last listed emitter to the first, so a list of three is created in the order
    // 2, 1, 0. Streams and bursts start in that order too.
    for (int32_t k = a->emitterCount - 1; k >= 0; --k) {
        const ParticleEmitter* t = ParticleEmitterAsset_Get(a->emitters[k]);
        if (!t)
            continue;
        const int32_t index = ParticleEmitter_Create(system);
        ParticleEmitter* e = ParticleEmitter_Get(system, index);
        // The system gets its own copy, so freeing the template does not leave this name dangling.
        e->name = CopyText(t->name);
        e->enabled = t->enabled;
        e->mode = t->mode;
        e->number = t->number;
        e->relative = t->relative;
        e->distribution = t->distribution;
        e->shape = t->shape;
        e->xMin = t->xMin;
        e->yMin = t->yMin;
        e->xMax = t->xMax;
        e->yMax = t->yMax;
        e->type = t->type;
        e->delayUnit = t->delayUnit;
        e->delayMax = t->delayMax;
        e->delayMin = t->delayMin;
        // The call receives nothing but the emitter, so the delay unit and limits must be in place
        // before it. The same holds for the interval fields and ParticleEmitter_PickInterval.
        ParticleEmitter_PickTimerValue(e);
        e->intervalUnit = t->intervalUnit;
        e->intervalMax = t->intervalMax;
        e->intervalMin = t->intervalMin;
        ParticleEmitter_PickInterval(e);
        // A disabled emitter is still created with all its settings; it just starts no stream or
        // burst here.
        if (!e->enabled)
            continue;
        if (e->mode == EMITTER_MODE_STREAM)
            ParticleEmitter_SetStream(system, index, e->type, e->number);
        else if (e->delayRemaining <= 0.0)
            ParticleEmitter_Burst(system, index, e->type, e->number);
    }
    return system;
}
