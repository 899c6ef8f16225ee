// The ROOM chunk: room entries with their views, instance records, layers
// with their effects and elements, and the packed tile data. Every offset,
// count and text of the file is read through bounded reads; a bad one fails
// the load with the chunk and the offset.
//
// Entry layout (offsets within an entry; lists are a count and offsets):
//    0 name       4 caption    8 width     12 height    16 speed
//   20 persistent 24 2 words   32 creation code id     36 flags (bits 16-31 version)
//   40 backgrounds 44 views    48 instances 52 tiles   56 creation order
//   60 physics    64 4 words   80 gravity x 84 gravity y 88 pixels to metres
//   92 layers (version 2+)     96 sequences (version 3+)
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_TileData.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The layers at 92 and the sequences at 96 are left out, because older entries end before them;
// Room_LoadEntry checks for 96 and 100 bytes once the version is known.
constexpr uint32_t kEntryBytes = 92;  // through pixels to metres
// The last field read is the followed object at 52, so 52 + 4 = 56 bytes must be there.
constexpr uint32_t kViewBytes = 56;
constexpr uint32_t kInstanceBytes = 48;
// The head ends with the property count at 44. The effect properties follow at 48, and the data of
// the layer's kind comes after them.
constexpr uint32_t kLayerHeadBytes = 48;
constexpr uint32_t kPropertyBytes = 12;
constexpr int32_t kViewCount = 8;

// Reports a fault of the chunk at an image offset; its reads are bounded
// here, so the reader is used for the report alone.
constexpr ChunkReader kChunk{"ROOM", nullptr, 0};

// Null stays null, and a failed allocation gives null too. The length takes in the terminator, so
// "abc" needs 4 bytes; the block is not cleared because the copy overwrites all of it.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, not 1065353216.
float ToFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Bounded reads of the loaded image.
struct Image {
    // Not const, because ReadInstances writes code slots back into the loaded image through it.
    uint8_t* data;
    uint64_t size;
    int32_t formatVersion;
    float gameSpeed;

    // Subtracts instead of adding, so a huge length cannot wrap around and pass. With size 100,
    // offset 96 holds 4 bytes, offset 97 does not, and offset 100 holds only 0 bytes.
    bool Holds(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    // This and the two readers built on it check nothing: the range must have been accepted by
    // Holds, List or Item first.
    uint32_t U32(uint64_t offset) const { return Image_ReadU32(data + offset); }
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(uint64_t offset) const { return ToFloat(U32(offset)); }

    // A text by offset: 0 is none (true, null); false when it runs off.
    bool Text(uint32_t offset, const char** out) const
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        *out = Image_TextAt(offset, data, size);
        return *out != nullptr;
    }

    // A list at the offset: its count, with room for the count's offsets.
    bool List(uint32_t offset, uint32_t* count, const char* what) const
    {
        *count = 0;
        if (offset == 0)
            return true;
        // The count has to fit before it is read, and only then can it bound the offsets. A list
        // at 1000 with 5 items needs the bytes 1000 to 1023.
        if (!Holds(offset, 4))
            return kChunk.Fail(offset, "%s list lies outside the game data", what);
        *count = U32(offset);
        if (!Holds(uint64_t(offset) + 4, uint64_t(*count) * 4))
            return kChunk.Fail(offset, "%s list of %u items runs past the end of the game data", what, *count);
        return true;
    }
    // Offset of item i of a list that List accepted, with its record size.
    bool Item(uint32_t list, uint32_t i, uint32_t bytes, uint32_t* item, const char* what) const
    {
        *item = U32(uint64_t(list) + 4 + 4ull * i);
        // The index is not compared with the count, so callers must stay below it. A fault is
        // reported at the slot that holds the bad offset, not at its target: item 2 of a list at
        // 1000 is reported at 1012.
        if (!Holds(*item, bytes))
            return kChunk.Fail(uint64_t(list) + 4 + 4ull * i, "%s %u at %u lies outside the game data", what, i, *item);
        return true;
    }
};

// The top byte is the alpha and the low 24 bits are the colour: 0x80FF0000 gives blend 0xFF0000
// and alpha 128 / 255, about 0.502.
void SplitColour(uint32_t colour, uint32_t* blend, float* alpha)
{
    *blend = colour & 0xFFFFFFu;
    *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// Fills the first count views and asks for a camera for each. Views past the count are not
// touched, and a list offset of 0 succeeds with none read.
bool ReadViews(CRoom* room, const Image& img, uint32_t list)
{
    uint32_t count;
    if (!img.List(list, &count, "views"))
        return false;
    // A room has exactly eight views; more records are not read.
    if (count > kViewCount)
        count = kViewCount;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        if (!img.Item(list, i, kViewBytes, &at, "view"))
            return false;
        CRoomView& view = room->views[i];
        view.visible = img.I32(at) != 0;
        view.x = static_cast<float>(img.I32(at + 4));
        view.y = static_cast<float>(img.I32(at + 8));
        view.width = static_cast<float>(img.I32(at + 12));
        view.height = static_cast<float>(img.I32(at + 16));
        view.portX = img.I32(at + 20);
        view.portY = img.I32(at + 24);
        view.portWidth = img.I32(at + 28);
        view.portHeight = img.I32(at + 32);
        view.hBorder = img.I32(at + 36);
        view.vBorder = img.I32(at + 40);
        view.hSpeed = img.I32(at + 44);
        view.vSpeed = img.I32(at + 48);
        view.followedObject = img.I32(at + 52);
        view.angle = 0.0f;
        view.surfaceId = -1;
        // Comes last because it takes the values just stored in the view. The view keeps the id
        // alone, with -1 when there is no camera.
        const CCamera* camera = CCameraManager::CreateCameraFromView(
            view.x, view.y, view.width, view.height, float(view.hSpeed), float(view.vSpeed), float(view.hBorder),
            float(view.vBorder), view.followedObject);
        view.cameraId = camera ? camera->id : -1;
    }
    return true;
}

// The records' two code ids become code-table indices, in the image.
bool ReadInstances(CRoom* room, const Image& img, uint32_t entry)
{
    const uint32_t list = img.U32(entry + 48);
    uint32_t count;
    if (!img.List(list, &count, "instances"))
        return false;
    // An empty list is turned into no list: its offset in the image becomes 0, and the room gets
    // no definitions block.
    if (count == 0) {
        const uint32_t none = 0;
        std::memcpy(img.data + entry + 48, &none, 4);
        return true;
    }
    // An 8-byte head and one 8-byte pointer per record, so 3 records take 32 bytes. List has shown
    // that 4 bytes per item lie in the image, which keeps this size near twice the image at most.
    auto* definitions = static_cast<RoomInstanceDefinitions*>(MEM_ALLOC(8 + 8ull * count));
    if (!definitions)
        return kChunk.Fail(list, "%u instances: out of memory", count);
    definitions->count = count;
    // Handed to the room before the records are checked, so that a failing return below does not
    // lose the block.
    room->instanceDefinitions = definitions;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        if (!img.Item(list, i, kInstanceBytes, &at, "instance"))
            return false;
        // The words at 16 and 44 hold code ids on the way in and code-table slots afterwards. An
        // entry must pass here once per loaded image: a second pass would hand slots to Code_Add
        // as if they were ids.
        for (uint32_t field : {16u, 44u}) {
            const int32_t slot = Code_Add(img.I32(at + field), 0);
            std::memcpy(img.data + at + field, &slot, 4);
        }
        // The record is not copied, so the image has to outlive these definitions.
        definitions->records[i] = img.data + at;
    }
    return true;
}

// Kind 0 number, 1 colour, 2 texture; a property whose value is missing or
// names an image file is skipped. Consecutive kept properties of one name
// (and kind) form one parameter.
bool ReadEffect(CLayer* layer, const Image& img, uint32_t record, uint32_t typeOffset, uint32_t propertyCount)
{
    const char* typeName;
    if (!img.Text(typeOffset, &typeName))
        return kChunk.Fail(record + 40, "layer effect type at %u lies outside the game data", typeOffset);
    auto* info = new LayerFxInfo();
    if (!info)
        return kChunk.Fail(record, "layer effect: out of memory");
    layer->fxInfo = info;
    info->typeName = CopyText(typeName);
    // Stays true unless the layer is of kind 6; ReadLayerData clears it for that kind later on.
    info->singleLayerOnly = true;

    struct Kept {
        int32_t kind;
        uint32_t name;
        const char* value;
    };
    // Sized for every property, as the number kept is not known yet. The values in it point into
    // the image, and each return from the property loop on has to free the array.
    Kept* kept = propertyCount ? static_cast<Kept*>(MEM_ALLOC(sizeof(Kept) * propertyCount)) : nullptr;
    if (propertyCount && !kept)
        return kChunk.Fail(record, "layer effect of %u properties: out of memory", propertyCount);
    uint32_t keptCount = 0;
    for (uint32_t p = 0; p < propertyCount; ++p) {
        // ReadLayer has already bounded the whole property array, so these reads need no check.
        // Property 2 starts at record + 48 + 24.
        const uint64_t at = uint64_t(record) + kLayerHeadBytes + uint64_t(kPropertyBytes) * p;
        const int32_t kind = img.I32(at);
        const uint32_t name = img.U32(at + 4);
        const uint32_t valueOffset = img.U32(at + 8);
        const char *nameText, *value;
        if (!img.Text(name, &nameText) || !img.Text(valueOffset, &value)) {
            MEM_FREE(kept);
            return kChunk.Fail(at, "layer effect property %u text lies outside the game data", p);
        }
        // A value offset of 0 gives null here. The limits on kind leave 2 as the only one that
        // reaches the default case of the switch below.
        if (!value || std::strstr(value, ".png") || std::strstr(value, ".jpg") || kind < 0 || kind > 2)
            continue;
        kept[keptCount++] = {kind, name, value};
    }
    uint32_t groups = 0;
    // The first pass counts the parameters to size their array. Names are compared by offset in
    // the image, not by text, and only with the neighbour before: names A, A, B, A of one kind
    // make 3 parameters.
    for (uint32_t k = 0; k < keptCount; ++k)
        if (k == 0 || kept[k].name != kept[k - 1].name || kept[k].kind != kept[k - 1].kind)
            ++groups;
    if (groups) {
        info->params = static_cast<LayerFxParam*>(MEM_ALLOC(sizeof(LayerFxParam) * groups));
        if (!info->params) {
            MEM_FREE(kept);
            return kChunk.Fail(record, "layer effect parameters: out of memory");
        }
        info->paramCount = int32_t(groups);
    }
    // The second pass must group by the same rule as the count above, or g would run past the
    // array. Each round takes the properties from k up to end, then k moves on to end.
    for (uint32_t k = 0, g = 0; k < keptCount; ++g) {
        uint32_t end = k + 1;
        while (end < keptCount && kept[end].name == kept[k].name && kept[end].kind == kept[k].kind)
            ++end;
        LayerFxParam& param = info->params[g];
        const char* nameText = nullptr;
        // The property loop accepted this offset already, so the result needs no check; null means
        // an offset of 0, and the parameter gets an empty name.
        img.Text(kept[k].name, &nameText);
        param.name = CopyText(nameText ? nameText : "");
        const uint32_t n = end - k;
        switch (kept[k].kind) {
        case 0: {
            param.valueType = LAYER_FX_FLOAT;
            param.valueCount = int32_t(n);
            auto* values = static_cast<float*>(MEM_ALLOC(4ull * n));
            // strtod stops at the first character it cannot use, so "1.5px" gives 1.5 and text
            // without a number gives 0.
            for (uint32_t i = 0; values && i < n; ++i)
                values[i] = static_cast<float>(std::strtod(kept[k + i].value, nullptr));
            param.values = values;
            break;
        }
        case 1: {
            param.valueType = LAYER_FX_FLOAT;
            // Four floats for each colour, so two colours make a count of 8.
            param.valueCount = int32_t(4 * n);
            // Zero-filled: a colour without "#" stays 0.
            auto* values = static_cast<float*>(MEM_ALLOC(16ull * n));
            for (uint32_t i = 0; values && i < n; ++i) {
                const char* text = kept[k + i].value;
                if (text[0] != '#')
                    continue;
                char hex[64];
                // strtoul takes the 0x prefix in base 16. "#FF8040C0" becomes the word 0xFF8040C0,
                // and the loop stores its lowest byte first: C0, 40, 80, FF, or about 0.753,
                // 0.251, 0.502 and 1.0.
                std::snprintf(hex, sizeof hex, "0x%s", text + 1);
                const uint32_t word = static_cast<uint32_t>(std::strtoul(hex, nullptr, 16));
                for (uint32_t b = 0; b < 4; ++b)
                    values[4 * i + b] = static_cast<float>((word >> (8 * b)) & 0xFF) / 255.0f;
            }
            param.values = values;
            break;
        }
        default: {
            param.valueType = LAYER_FX_TEXTURE;
            param.valueCount = int32_t(n);
            // The texture names are copied, as the parameter names are, so unlike the layer's name
            // they do not point into the image.
            auto** values = static_cast<char**>(MEM_ALLOC(sizeof(char*) * n));
            for (uint32_t i = 0; values && i < n; ++i)
                values[i] = CopyText(kept[k + i].value);
            param.values = values;
            break;
        }
        }
        k = end;
    }
    MEM_FREE(kept);
    return true;
}

template <typename T>
T* Take(ElementPool<T>& pool, uint32_t at)
{
    // The fault is reported here, so a caller that gets null just returns false.
    T* element = pool.Take();
    if (!element)
        kChunk.Fail(at, "layer element: out of memory");
    return element;
}

bool ReadAssets(CRoom* room, CLayer* layer, const Image& img, uint64_t at)
{
    // Five list offsets of 4 bytes each, in the order of kWhat.
    if (!img.Holds(at, 20))
        return kChunk.Fail(at, "asset lists past the end of the game data");
    // The highest offset a case below reads, plus 4: text reads up to 76, so it needs 80. A case
    // that reads further needs a larger number here, since Item checks no more than this.
    static const uint32_t kBytes[5] = {48, 44, 44, 36, 80};
    static const char* const kWhat[5] = {"tile", "sprite", "sequence", "particle system", "text"};
    for (uint32_t which = 0; which < 5; ++which) {
        const uint32_t list = img.U32(at + 4 * which);
        uint32_t count;
        if (!img.List(list, &count, kWhat[which]))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t r;
            if (!img.Item(list, i, kBytes[which], &r, kWhat[which]))
                return false;
            const char* name = nullptr;
            // A tile record has no name. Its first word is x, which must not be taken for a text
            // offset.
            if (which != 0 && !img.Text(img.U32(r), &name))
                return kChunk.Fail(r, "%s name lies outside the game data", kWhat[which]);
            CLayerElement* element = nullptr;
            switch (which) {
            case 0: {
                auto* e = Take(TileElementPool(), r);
                if (!e)
                    return false;
                e->tileVisible = true;
                e->x = float(img.I32(r));
                e->y = float(img.I32(r + 4));
                e->sprite = img.I32(r + 8);
                e->left = img.I32(r + 12);
                e->top = img.I32(r + 16);
                e->width = img.I32(r + 20);
                e->height = img.I32(r + 24);
                // The scale starts at 36; the words at 28 and 32 of a tile record are not read.
                e->xscale = img.F32(r + 36);
                e->yscale = img.F32(r + 40);
                SplitColour(img.U32(r + 44), &e->blend, &e->alpha);
                element = e;
                break;
            }
            case 1: {
                auto* e = Take(SpriteElementPool(), r);
                if (!e)
                    return false;
                e->SetSprite(img.I32(r + 4));
                e->x = float(img.I32(r + 8));
                e->y = float(img.I32(r + 12));
                e->xscale = img.F32(r + 16);
                e->yscale = img.F32(r + 20);
                SplitColour(img.U32(r + 24), &e->blend, &e->alpha);
                e->SetImageSpeed(img.F32(r + 28));
                e->SetSpeedType(img.I32(r + 32));
                e->SetImageIndex(img.F32(r + 36));
                e->angle = img.F32(r + 40);
                element = e;
                break;
            }
            case 2: {
                auto* e = Take(SequenceElementPool(), r);
                if (!e)
                    return false;
                e->sequence = img.I32(r + 4);
                e->x = float(img.I32(r + 8));
                e->y = float(img.I32(r + 12));
                e->xscale = img.F32(r + 16);
                e->yscale = img.F32(r + 20);
                SplitColour(img.U32(r + 24), &e->blend, &e->alpha);
                e->speedScale = img.F32(r + 28);
                e->speedType = img.I32(r + 32);
                e->headPosition = img.F32(r + 36);
                e->angle = img.F32(r + 40);
                element = e;
                break;
            }
            case 3: {
                auto* e = Take(ParticleElementPool(), r);
                if (!e)
                    return false;
                e->systemId = img.I32(r + 4);
                e->systemAsset = img.I32(r + 8);
                e->x = float(img.I32(r + 12));
                e->y = float(img.I32(r + 16));
                e->xscale = img.F32(r + 20);
                e->yscale = img.F32(r + 24);
                SplitColour(img.U32(r + 28), &e->blend, &e->alpha);
                e->angle = img.F32(r + 32);
                element = e;
                break;
            }
            default: {
                const char* text;
                // Resolved before Take, so that a bad offset is reported without an element having
                // left the pool.
                if (!img.Text(img.U32(r + 40), &text))
                    return kChunk.Fail(r + 40, "text element text lies outside the game data");
                auto* e = Take(TextElementPool(), r);
                if (!e)
                    return false;
                e->x = float(img.I32(r + 4));
                e->y = float(img.I32(r + 8));
                e->font = img.I32(r + 12);
                e->xscale = img.F32(r + 16);
                e->yscale = img.F32(r + 20);
                e->angle = img.F32(r + 24);
                SplitColour(img.U32(r + 28), &e->blend, &e->alpha);
                e->xorigin = img.F32(r + 32);
                e->yorigin = img.F32(r + 36);
                // Points into the image, and is null when the offset was 0.
                e->text = text;
                e->alignment = img.U32(r + 44);
                e->charSpacing = img.F32(r + 48);
                e->lineSpacing = img.F32(r + 52);
                e->paragraphSpacing = img.F32(r + 56);
                e->frameWidth = img.F32(r + 60);
                e->frameHeight = img.F32(r + 64);
                e->wrap = img.I32(r + 68) != 0;
                e->wrapMode = img.I32(r + 72);
                e->extra = img.U32(r + 76);
                element = e;
                break;
            }
            }
            // Shared by the five kinds, once the element is filled. The name points into the image
            // and stays null for tiles; ids are handed out kind by kind, in list order.
            element->name = name;
            element->id = LayerElement_NewId();
            room->LinkElement(layer, element, false);
        }
    }
    return true;
}

bool ReadLayerData(CRoom* room, CLayer* layer, const Image& img, uint32_t record, int32_t type, uint64_t at)
{
    // The data begins at the first byte after the effect properties. The record gives no length
    // for it, so each kind with data checks its own range. Kinds without data succeed and add no
    // element.
    switch (type) {
    case 1: {
        if (!img.Holds(at, 40))
            return kChunk.Fail(at, "background layer data past the end of the game data");
        auto* e = Take(BackgroundElementPool(), uint32_t(at));
        if (!e)
            return false;
        auto* s = new LayerBackgroundData();
        e->settings = s;
        s->visible = img.I32(at) != 0;
        s->foreground = img.I32(at + 4) != 0;
        s->SetSprite(img.I32(at + 8));
        s->htiled = img.I32(at + 12) != 0;
        s->vtiled = img.I32(at + 16) != 0;
        s->stretch = img.I32(at + 20) != 0;
        SplitColour(img.U32(at + 24), &s->blend, &s->alpha);
        s->SetImageIndex(img.F32(at + 28));
        s->SetImageSpeed(img.F32(at + 32));
        s->SetSpeedType(img.I32(at + 36));
        // The record has no name of its own, so the element shares the layer's pointer.
        e->name = layer->name;
        e->id = LayerElement_NewId();
        room->LinkElement(layer, e, false);
        return true;
    }
    case 2: {
        if (!img.Holds(at, 4))
            return kChunk.Fail(at, "instance layer data past the end of the game data");
        const uint32_t count = img.U32(at);
        // The product is taken in 64 bits; in 32 bits a count of 0x40000000 would come to 0 and
        // pass.
        if (!img.Holds(at + 4, 4ull * count))
            return kChunk.Fail(at, "instance layer of %u ids runs past the end of the game data", count);
        for (uint32_t i = 0; i < count; ++i) {
            auto* e = Take(InstanceElementPool(), uint32_t(at));
            if (!e)
                return false;
            // The layer stores ids alone; the instance records themselves come in through
            // ReadInstances.
            e->instanceId = img.I32(at + 4 + 4ull * i);
            e->id = LayerElement_NewId();
            room->LinkElement(layer, e, false);
        }
        return true;
    }
    case 3: return ReadAssets(room, layer, img, at);
    case 4: {
        if (!img.Holds(at, 12))
            return kChunk.Fail(at, "tilemap layer data past the end of the game data");
        const int32_t tileSet = img.I32(at);
        // A layer without a tile set succeeds and gets no element. The test stands before the size
        // checks, so the dimensions of such a layer are not looked at.
        if (tileSet < 0)
            return true;
        const int32_t width = img.I32(at + 4);
        const int32_t height = img.I32(at + 8);
        // Both sides are 64-bit, so the product cannot overflow. The limit is 268435456 cells:
        // 16384 x 16384 just passes, and one more row fails.
        if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28))
            return kChunk.Fail(at + 4, "tilemap of %d x %d cells", width, height);
        // Data that is only partly there decodes short, with the mismatch
        // line; none at all is a damaged file.
        if (int64_t(width) * height > 0 && at + 12 >= img.size)
            return kChunk.Fail(at + 12, "tilemap of %d x %d cells has its data past the end of the game data", width, height);
        auto* e = Take(TilemapElementPool(), uint32_t(at));
        if (!e)
            return false;
        e->tileSet = tileSet;
        e->width = width;
        e->height = height;
        e->name = layer->name;
        // The cells stay packed in the image. The record does not give their packed length, so
        // everything up to the end of the image serves as the bound. Holds accepted the 12 bytes
        // above, so the subtraction below cannot wrap.
        e->packedCells = img.data + at + 12;
        e->packedBytes = static_cast<uint32_t>(img.size - (at + 12) > UINT32_MAX ? UINT32_MAX : img.size - (at + 12));
        e->id = LayerElement_NewId();
        room->LinkElement(layer, e, false);
        return true;
    }
    case 6:
        // Depends on ReadLayer reading the effect before the layer data. A kind 6 layer without an
        // effect is accepted.
        if (layer->fxInfo)
            layer->fxInfo->singleLayerOnly = false;
        return true;
    default: (void)record; return true;  // 5 and unknown kinds: no data
    }
}

bool ReadLayer(CRoom* room, const Image& img, uint32_t record)
{
    // The property array and the name are checked before a layer is taken, so these failures leave
    // nothing to undo.
    const uint32_t propertyCount = img.U32(record + 44);
    if (!img.Holds(uint64_t(record) + kLayerHeadBytes, uint64_t(propertyCount) * kPropertyBytes))
        return kChunk.Fail(record + 44, "layer of %u effect properties runs past the end of the game data", propertyCount);
    const char* name;
    if (!img.Text(img.U32(record), &name))
        return kChunk.Fail(record, "layer name lies outside the game data");
    CLayer* layer = Layer_Take();
    if (!layer)
        return kChunk.Fail(record, "layer: out of memory");
    layer->name = name;  // points into the file
    layer->id = img.I32(record + 4);
    layer->depth = img.I32(record + 12);
    layer->xOffset = img.F32(record + 16);
    layer->yOffset = img.F32(record + 20);
    layer->hSpeed = img.F32(record + 24);
    layer->vSpeed = img.F32(record + 28);
    layer->visible = img.I32(record + 32) != 0;
    layer->effectEnabled = layer->effectEnabledRequested = img.I32(record + 36) != 0;
    // Linked first, so that a failure below leaves it to the room to free.
    room->InsertLayer(layer);
    Layer_RaiseIdFloor(layer->id);
    const uint32_t effectType = img.U32(record + 40);
    // With an effect type of 0 the properties are not parsed, though their count still shifts the
    // data that follows.
    if (effectType != 0 && !ReadEffect(layer, img, record, effectType, propertyCount))
        return false;
    // With 3 properties the data starts at record + 48 + 36, which is record + 84.
    const uint64_t data = uint64_t(record) + kLayerHeadBytes + uint64_t(kPropertyBytes) * propertyCount;
    return ReadLayerData(room, layer, img, record, img.I32(record + 8), data);
}

}  // namespace

// A null room or a list offset of 0 succeeds with nothing built. After a failure the layers read
// so far stay linked in the room, so false can come with a partly built room.
bool CRoom_BuildLayersFromChunk(CRoom* room, const Image& img, uint32_t list)
{
    if (!room || list == 0)
        return true;
    // Has to come before the first layer or element is taken. It runs again for each room that has
    // a layer list.
    LayerPools_Init();
    uint32_t count;
    if (!img.List(list, &count, "layers"))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record;
        if (!img.Item(list, i, kLayerHeadBytes, &record, "layer") || !ReadLayer(room, img, record))
            return false;
    }
    return true;
}

bool Room_LoadEntry(CRoom* room, uint8_t* image, uint64_t imageSize, uint32_t entry, int32_t formatVersion,
                    float gameSpeed)
{
    const Image img{image, imageSize, formatVersion, gameSpeed};
    // Covers the fixed fields up to the one at 88, which is why the reads below go unchecked until
    // the layers offset.
    if (!img.Holds(entry, kEntryBytes))
        return kChunk.Fail(entry, "room entry lies outside the game data");
    room->Clear();
    // Both pointers lead into the image, so it must stay loaded while the room uses them. The name
    // and the caption are copied instead.
    room->definitionEntry = image + entry;
    room->definitionBase = image;

    const char *name, *caption;
    if (!img.Text(img.U32(entry), &name))
        return kChunk.Fail(entry, "room name lies outside the game data");
    if (!img.Text(img.U32(entry + 4), &caption))
        return kChunk.Fail(entry + 4, "room caption lies outside the game data");
    room->name = CopyText(name ? name : "");
    room->caption = CopyText(caption ? caption : "");
    room->width = img.I32(entry + 8);
    room->height = img.I32(entry + 12);
    room->speed = img.I32(entry + 16);
    room->persistent = img.I32(entry + 20) != 0;

    const int32_t codeId = img.I32(entry + 32);
    // An id of -1 means no creation code. When Code_Get gives null the room is left without code,
    // and the load goes on.
    if (codeId != -1)
        if (CCode* code = Code_Get(Code_Add(codeId, 0))) {
            room->creationCode = code;
            room->creationCodeText = CopyText("");
        }

    const uint32_t flags = img.U32(entry + 36);
    room->viewsEnabled = (flags & 1) != 0;
    room->clearViewportBackground = (flags & 2) != 0;
    // This bit has the opposite sense to the two above: setting it turns the clearing off. Flags
    // of 0x00030001 give views on, viewport clearing off, display buffer clearing on and version
    // 3.
    room->clearDisplayBuffer = (flags & 4) == 0;
    // Read as a signed 16-bit number, so 0xFFFF in the top half is version -1 and the entry is
    // handled as one without layers.
    const int32_t version = static_cast<int16_t>(flags >> 16);

    if (formatVersion > 5) {
        room->physics = img.I32(entry + 60) != 0;
        room->gravityX = Layer_TruncateToInt(img.F32(entry + 80));
        room->gravityY = Layer_TruncateToInt(img.F32(entry + 84));
        room->pixelsToMetres = img.F32(entry + 88);
        if (room->physics) {
            auto* world = new CPhysicsWorld();
            world->Init(room->pixelsToMetres, Layer_TruncateToInt(gameSpeed));  // a damaged speed saturates
            // The world gets the gravity from the room's own fields, already truncated, so the two
            // agree.
            world->SetGravity(float(room->gravityX), float(room->gravityY));
            room->physicsWorld = world;
            room->ownsPhysicsWorld = true;
        }
    }

    uint32_t count;
    if (!img.List(img.U32(entry + 40), &count, "backgrounds"))
        return false;
    // Such a list is reported, but its records are not read. The tiles list below is handled the
    // same way.
    if (count)
        Error_Report("Background found");
    if (!ReadViews(room, img, img.U32(entry + 44)) || !ReadInstances(room, img, entry))
        return false;
    if (!img.List(img.U32(entry + 52), &count, "tiles"))
        return false;
    if (count)
        Error_Report("Room tiles found\n");

    if (version >= 4) {
        const uint32_t order = img.U32(entry + 56);
        if (order != 0) {
            // The list holds the ids themselves, not offsets to records. List still fits, because
            // both take 4 bytes an item.
            if (!img.List(order, &count, "creation order"))
                return false;
            for (uint32_t i = 0; i < count; ++i)
                room->AddCreationOrderId(img.I32(uint64_t(order) + 4 + 4ull * i), int32_t(count));
        }
    }
    // Entries before version 2 have no layers field, so nothing at 92 or beyond may be read for
    // them.
    if (version < 2)
        return true;
    if (!img.Holds(entry, 96))
        return kChunk.Fail(entry + 92, "room entry of version %d lies outside the game data", version);
    if (!CRoom_BuildLayersFromChunk(room, img, img.U32(entry + 92)))
        return false;
    if (version >= 3) {
        // Version 3 adds one more word. It is checked apart from the layers offset, since a
        // version 2 entry may end at 96 bytes.
        if (!img.Holds(entry, 100))
            return kChunk.Fail(entry + 96, "room entry of version %d lies outside the game data", version);
        const uint32_t sequences = img.U32(entry + 96);
        if (!img.List(sequences, &count, "sequences"))
            return false;
        // Called even without a list, with null. Otherwise the pointer leads to the count word,
        // not to the first offset.
        SequenceManager::AddRoomSequences(room, sequences ? image + sequences : nullptr);
    }
    return true;
}

int32_t TileData_Decompress(const uint8_t* data, uint64_t available, uint32_t* target, int32_t expected)
{
    // A negative count becomes 0, so the target takes no cells whatever the data holds.
    if (expected < 0)
        expected = 0;
    // The walk decodes the runs and the two callbacks store them: a repeated run arrives whole,
    // copied words one at a time. Header 0x84 with the word 7 fills 5 cells with 7; header 0x03
    // stores the next 3 words.
    const TileRunTotals totals = TileData_WalkRuns(
        data, available, expected, [target](int64_t at, int64_t count, uint32_t word) { std::fill_n(target + at, count, word); },
        [target](int64_t at, uint32_t word) { target[at] = word; });
    // A run past the last cell stops there (nothing is written past it).
    if (totals.requested != expected)
        g_OutputConsole.Output("size mismatch got %d expected %d - sz=%d\n", static_cast<int32_t>(totals.requested),
                               expected, static_cast<int32_t>(available - totals.consumed));
    return static_cast<int32_t>(totals.written);
}
