// texturegroup_add and texturegroup_delete: a texture group of the run-time
// kind with one placeholder page per image file or buffer, and the sprites
// its definition (a struct or its JSON text) cuts from those pages.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns script arguments into a texture group, its placeholder pages and the sprites cut from
// them. Each texture argument yields one page, backed by a file path or a counted buffer, and
// pages come first because frames name them by position. The definition is then walked as a script
// object: a sprite's members are gathered into a SpriteDef, its frames become page entries, and
// the sprite gets masks, nine-slice and sequence in that order. One DefinitionParse carries the
// pages and messages through the call. Most complaints are printed and parsing goes on. Deletion
// finds the group by name.
constexpr float kUnset = FLT_MAX;
// Bounds the resolved path in FindTextureFile and, with 64 more bytes, the not-found message,
// which snprintf cuts short if a name is longer.
constexpr int32_t kPathSize = 1024;

// One call's parse: the group's pages and the messages printed so far.
struct DefinitionParse {
    // In the order of the textures argument, so a frame's "tp" is a position in this list and not
    // a page index.
    std::vector<int32_t> pages;
    // ParseDefinition copies this into failure straight after the message it wants to keep.
    std::string lastMessage;
    // Set by an unknown top-level key alone. The walk still goes on, so sprites in the same
    // definition are made even then.
    bool failed = false;
    // The unknown top-level key's message: members come in map order, so
    // the last message printed may be another sprite's.
    std::string failure;

    // Prints without raising a script error, so callers carry on with the values they have.
    void Message(const std::string& text)
    {
        g_OutputConsole.Output("%s\n", text.c_str());
        lastMessage = text;
    }
};

// Null text gives an empty pair of quotes, since building a std::string from null is undefined.
std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// A null object fails the test too, so code behind it may use v->obj without a check of its own.
bool IsStruct(const RValue* v) { return v->Kind() == VALUE_OBJECT && v->obj; }
// Looks at the kind alone: arr may still be null here, which is why Length tests it again.
bool IsArray(const RValue* v) { return v->Kind() == VALUE_ARRAY; }

// Visits the object's set members in its map's order.
void ForEachMember(ZRObjectBase* object, const std::function<void(const char*, RValue*)>& visit)
{
    // A null object, or one without a map, visits nothing.
    const VariableMap* map = object ? object->varMap : nullptr;
    // The order is that of the buckets, not of the definition's text, so no reader may count on
    // one key coming before another.
    for (int32_t b = 0; map && b < map->bucketCount; ++b) {
        const VariableMapBucket& bucket = map->buckets[b];
        // Skips free buckets and members without a value. The kind is masked because the field
        // carries other bits beside the kind.
        if (bucket.hash == 0 || !bucket.slot || (bucket.slot->kind & KIND_MASK) == VALUE_UNSET)
            continue;
        if (const char* name = Variable_GetName(bucket.key))
            visit(name, bucket.slot);
    }
}

// Zero for a value that is not an array and for a null array, so a loop bounded by it never
// reaches Item with a null arr.
int32_t Length(const RValue* v) { return IsArray(v) && v->arr ? v->arr->length : 0; }
// Has no check of its own: the caller keeps i within 0 and Length(v) - 1.
RValue* Item(const RValue* v, int32_t i) { return v->arr->ItemAt(i); }

// A real is taken as it is and other kinds go through the conversion; the result is narrowed to
// float, unlike ReadDouble's.
float ReadReal(const RValue* v) { return float(v->Kind() == VALUE_REAL ? v->real : Value_ToReal(v)); }
double ReadDouble(const RValue* v) { return v->Kind() == VALUE_REAL ? v->real : Value_ToReal(v); }

// An entry without a "frame" key stands at frame 0. hasText tells a missing "message" from one
// that is present but empty.
struct MessageDef {
    double frame = 0.0;
    bool hasText = false;
    std::string text;
};
struct FrameInfoDef {
    double frame = 0.0, duration = 0.0;
    int32_t imageIndex = 0;
};

// One sprite's members before anything is built. The pointers lead into the definition itself, so
// it must stay alive until MakeSprite is done with them.
struct SpriteDef {
    int32_t width = -1, height = -1, xoffset = 0, yoffset = 0;
    // kUnset marks an edge that was not given. Zero or -1 could not do that, as both are valid
    // edges.
    float left = kUnset, top = kUnset, right = kUnset, bottom = kUnset;
    float speed = 30.0f;
    int32_t speedType = 0;
    bool rotated = false;
    // Negative means no kind was given; with no masks either, MakeMasks builds nothing.
    int32_t bboxKind = -1;
    std::vector<RValue*> frames, masks, messages, frameInfo;
    RValue* nineSlice = nullptr;
};

// Only gathers values and keeps nested structs and arrays for later. Frames cannot be parsed here,
// because their default size is the sprite's width and height, which may come later in map order.
void ReadSpriteKeys(DefinitionParse& parse, const char* sprite, ZRObjectBase* object, SpriteDef& def)
{
    ForEachMember(object, [&](const char* key, RValue* v) {
        const std::string k = key;
        // On a wrong type it prints and returns false, and the list it guards stays as it was.
        auto needArray = [&](const char* what) {
            if (IsArray(v))
                return true;
            parse.Message("sprite " + Quoted(sprite) + " " + what + " entry should be an array");
            return false;
        };
        if (k == "width") def.width = Value_ToInt32(v);
        else if (k == "height") def.height = Value_ToInt32(v);
        else if (k == "xoffset") def.xoffset = Value_ToInt32(v);
        else if (k == "yoffset") def.yoffset = Value_ToInt32(v);
        else if (k == "bbox_left") def.left = ReadReal(v);
        else if (k == "bbox_top") def.top = ReadReal(v);
        else if (k == "bbox_right") def.right = ReadReal(v);
        else if (k == "bbox_bottom") def.bottom = ReadReal(v);
        else if (k == "frame_speed") def.speed = ReadReal(v);
        else if (k == "frame_type") def.speedType = Value_ToInt32(v);
        else if (k == "rotated_bounds") def.rotated = Value_ToBool(v);
        else if (k == "bbox_kind") def.bboxKind = Value_ToInt32(v);
        else if (k == "frames") {
            // Elements that are not structs are dropped without a message and later ones move up:
            // struct, number, struct gives frames 0 and 1.
            if (needArray("frames"))
                for (int32_t i = 0; i < Length(v); ++i)
                    if (IsStruct(Item(v, i)))
                        def.frames.push_back(Item(v, i));
        } else if (k == "collision_mask") {
            // The array is one mask's bytes, so it goes in whole. "collision_masks" adds one entry
            // per mask to the same list.
            if (needArray("collision_mask"))
                def.masks.push_back(v);
        } else if (k == "collision_masks") {
            // An element that is not an array counts as an empty mask.
            if (needArray("collision_masks"))
                for (int32_t i = 0; i < Length(v); ++i)
                    def.masks.push_back(Item(v, i));
        } else if (k == "nineslice") {
            if (IsStruct(v))
                def.nineSlice = v;
            else
                parse.Message("sprite " + Quoted(sprite) + " nineslice entry should be a struct");
        } else if (k == "messages" || k == "frame_info") {
            if (needArray("messages"))
                for (int32_t i = 0; i < Length(v); ++i)
                    if (IsStruct(Item(v, i)))
                        (k == "messages" ? def.messages : def.frameInfo).push_back(Item(v, i));
        } else {
            // Not fatal, unlike an unknown key at the top level: the sprite is still made from the
            // keys that were understood.
            parse.Message("unknown sprite definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
        }
    });
}

// Builds one page entry: sizes start from the sprite's, the frame's keys override single fields,
// and the page is settled last.
TexturePageEntry ParseFrame(DefinitionParse& parse, const char* sprite, const SpriteDef& def, RValue* frame)
{
    TexturePageEntry e{};
    const auto w = int16_t(def.width), h = int16_t(def.height);
    // A frame with just x and y covers the whole sprite: for a 64 by 32 sprite the source, crop
    // and untrimmed sizes are all 64 by 32. A "w" of 60 then changes sourceWidth and leaves the
    // other two widths at 64.
    e.sourceWidth = e.cropWidth = e.untrimmedWidth = w;
    e.sourceHeight = e.cropHeight = e.untrimmedHeight = h;
    // A "tp" outside the list counts as given too, so such a frame keeps page -1 and does not fall
    // back to the first page.
    bool pageGiven = false;
    ForEachMember(frame->obj, [&](const char* key, RValue* v) {
        const std::string k = key;
        const auto value = int16_t(Value_ToInt32(v));
        if (k == "tp") {
            // Read again at 32 bits for the range test. In the 16-bit value above, 65536 would
            // wrap to 0 and pass as the first page.
            const int32_t tp = Value_ToInt32(v);
            pageGiven = true;
            // With two textures, 0 and 1 are accepted; 2 or -1 prints the message and leaves the
            // page at -1.
            if (tp >= 0 && size_t(tp) < parse.pages.size()) {
                e.texturePage = int16_t(parse.pages[size_t(tp)]);
            } else {
                e.texturePage = -1;
                parse.Message("frame texture " + std::to_string(tp) + " for sprite " + Quoted(sprite) +
                              " is outside the texture list");
            }
        } else if (k == "texture") {
            // Unlike "tp", this is a page index taken as it stands, not a position in parse.pages.
            // If a frame has both keys, the one visited last wins.
            pageGiven = true;
            e.texturePage = value;
        } else if (k == "x") e.x = value;
        else if (k == "y") e.y = value;
        else if (k == "w") e.sourceWidth = value;
        else if (k == "h") e.sourceHeight = value;
        else if (k == "x_offset") e.xOffset = value;
        else if (k == "y_offset") e.yOffset = value;
        else if (k == "crop_width") e.cropWidth = value;
        else if (k == "crop_height") e.cropHeight = value;
        else if (k == "original_width") e.untrimmedWidth = value;
        else if (k == "original_height") e.untrimmedHeight = value;
        else parse.Message("unknown frame definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
    });
    // Without either page key the frame uses the group's first page. An empty textures array
    // leaves no page to use, hence -1.
    if (!pageGiven) {
        if (parse.pages.empty()) {
            e.texturePage = -1;
            parse.Message("no texture for the frames of sprite " + Quoted(sprite));
        } else {
            e.texturePage = int16_t(parse.pages[0]);
        }
    }
    return e;
}

// Builds packed one-bit masks over the sprite's bounding box, copied from the definition or drawn
// from a shape. Needs the box and frameCount already set on the sprite.
void MakeMasks(DefinitionParse& parse, const char* sprite, const SpriteDef& def, CSprite* s)
{
    const int32_t k = def.bboxKind;
    if (k < 0 && def.masks.empty())
        return;
    const double l = s->bboxLeft, t = s->bboxTop, r = s->bboxRight, b = s->bboxBottom;
    // Edges are inclusive, hence the 1: left 0 and right 15 make 16 columns.
    const double columns = std::trunc(r - l + 1.0), rows = std::trunc(b - t + 1.0);
    // Written as a negated test so that NaN bounds are turned away too. The area limit comes
    // before the conversions to int32_t below.
    if (!(columns > 0.0 && rows > 0.0) || columns * rows > double(INT32_MAX))
        return;
    // Each row starts on a byte of its own: 10 columns take 2 bytes, so 10 by 10 pixels take 20.
    const int32_t rowBytes = (int32_t(columns) + 7) / 8;
    // Multiplied at 64 bits so that the range test sees the true product.
    const int64_t size64 = int64_t(rowBytes) * int64_t(rows);
    if (size64 <= 0 || size64 > INT32_MAX)
        return;
    const auto size = int32_t(size64);
    // One mask serves the whole sprite unless the definition lists two or more; then there is one
    // for each frame. A drawn shape is always a single mask.
    int32_t count = 1;
    if (k <= 0 && def.masks.size() >= 2)
        count = s->frameCount;
    if (count <= 0)
        return;
    auto* masks = static_cast<FrameMask*>(MEM_ALLOC(size_t(count) * sizeof(FrameMask)));
    if (!masks)
        return;
    for (int32_t i = 0; i < count; ++i) {
        // The size is set even if the bytes could not be allocated, so the loops below test bits
        // before they write.
        masks[i].size = size;
        masks[i].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
    }
    // Takes in a kind left at -1, so masks given without "bbox_kind" are still copied.
    if (k <= 0) {
        if (size_t(count) != def.masks.size())
            parse.Message("error unexpected number of masks for sprite " + Quoted(sprite) + " expected " +
                          std::to_string(count) + " got " + std::to_string(def.masks.size()));
        // Bounded by both counts, since a mismatch was only printed: 4 frames with 2 masks copies
        // 2, and 1 frame with 3 masks copies the first.
        for (int32_t i = 0; i < count && size_t(i) < def.masks.size(); ++i) {
            const RValue* array = def.masks[size_t(i)];
            const int32_t given = Length(array);
            // Extra values are dropped with a message, while a short array is accepted silently.
            // With 32 bytes expected and 40 given, 32 are copied.
            const int32_t copied = given < size ? given : size;
            if (given > size)
                parse.Message("error unexpected size of mask " + std::to_string(i) + " for sprite " + Quoted(sprite) +
                              " expected " + std::to_string(copied) + " got " + std::to_string(given));
            // Each element is one packed byte, not one pixel, and keeps its low 8 bits: 257 is
            // stored as 1.
            for (int32_t j = 0; masks[i].bits && j < copied; ++j)
                masks[i].bits[j] = uint8_t(Value_ToInt32(Item(array, j)));
        }
    } else if (k == 2 || k == 3) {
        // The half pixel takes the radius from the outer pixel's centre to its edge. For left 0
        // and right 15, cx is 7.5 and rx is 8, so pixel 0 lies at -0.9375 and can still fall
        // inside the ellipse.
        const double cx = (l + r) * 0.5, rx = (cx - l) + 0.5;
        const double cy = (t + b) * 0.5, ry = (cy - t) + 0.5;
        if (rx > 0.0 && ry > 0.0 && masks[0].bits)
            for (auto y = int32_t(std::trunc(t)); y <= int32_t(std::trunc(b)); ++y)
                for (auto x = int32_t(std::trunc(l)); x <= int32_t(std::trunc(r)); ++x) {
                    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                    // Kind 2 is an ellipse and kind 3 a diamond. With dx and dy both 0.6 the
                    // ellipse sum is 0.72, inside, while the diamond sum is 1.2, outside.
                    const bool inside = k == 2 ? dx * dx + dy * dy < 1.0 : std::fabs(dx) + std::fabs(dy) < 1.0;
                    // Rows and columns count from the box's corner, so byte 0 belongs to the box's
                    // top-left pixel and not to the sprite's.
                    const int64_t row = int64_t(y) - int64_t(std::trunc(t));
                    const int64_t column = int64_t(x) - int64_t(std::trunc(l));
                    // With 2 bytes a row, row 3 and column 10 give byte 3 * 2 + 1 = 7. The
                    // leftmost pixel is the highest bit, so column 10 sets bit 5.
                    const int64_t at = row * rowBytes + column / 8;
                    // Fractional bounds can make the loops run one row past the count: top 0.5 and
                    // bottom 3.4 count 3 rows but visit 0 to 3. The test against size keeps that
                    // last row from being written beyond the buffer.
                    if (inside && at >= 0 && at < size)
                        masks[0].bits[at] |= uint8_t(1u << (7 - column % 8));
                }
    } else if (k == 4) {
        parse.Message("error unable to set a spine collision for sprite " + Quoted(sprite));
    }
    s->masks = masks;
    s->maskCount = count;
    s->masksBuilt = true;
    // Tells whether masks are picked by frame; with a count of 1 there is just masks[0].
    s->perFrameMasks = count > 1;
}

// Attaches nine-slice data read from the struct; a struct without members leaves the sprite as it
// was.
void MakeNineSlice(DefinitionParse& parse, const char* sprite, RValue* def, CSprite* s)
{
    // A margin that is not given stays -1.
    int32_t left = -1, right = -1, top = -1, bottom = -1;
    // The index order is left, top, right, bottom, centre, which is not the order of the margins
    // above; slice->tileMode is filled in the same order.
    int32_t modes[NINESLICE_MODE_COUNT] = {0, 0, 0, 0, 0};
    bool any = false;
    ForEachMember(def->obj, [&](const char* key, RValue* v) {
        any = true;
        const std::string k = key;
        if (k == "left") left = Value_ToInt32(v);
        else if (k == "right") right = Value_ToInt32(v);
        else if (k == "top") top = Value_ToInt32(v);
        else if (k == "bottom") bottom = Value_ToInt32(v);
        else if (k == "tilemode_left") modes[0] = Value_ToInt32(v);
        else if (k == "tilemode_top") modes[1] = Value_ToInt32(v);
        else if (k == "tilemode_right") modes[2] = Value_ToInt32(v);
        else if (k == "tilemode_bottom") modes[3] = Value_ToInt32(v);
        else if (k == "tilemode_centre") modes[4] = Value_ToInt32(v);
        else parse.Message("unknown nineslice definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
    });
    if (!any)
        return;
    auto* slice = new CNineSliceData();
    slice->left = left;
    slice->top = top;
    slice->right = right;
    slice->bottom = bottom;
    // No key controls this: giving nine-slice members is what turns it on.
    slice->enabled = true;
    for (int32_t i = 0; i < NINESLICE_MODE_COUNT; ++i)
        slice->tileMode[i] = modes[i];
    s->SetNineSlice(slice);
}

// Gives the sprite a sequence when it has messages or its own frame timing. Reads speed, size,
// origin and frameCount from the sprite, so it has to run after those are set.
void MakeSequence(DefinitionParse& parse, const char* sprite, const SpriteDef& def, CSprite* s)
{
    std::vector<MessageDef> messages;
    for (RValue* entry : def.messages) {
        MessageDef m;
        ForEachMember(entry->obj, [&](const char* key, RValue* v) {
            const std::string k = key;
            if (k == "frame") {
                m.frame = ReadDouble(v);
            } else if (k == "message") {
                m.hasText = true;
                // The value is passed as a one-element argument list, so index 0 is the value
                // itself.
                m.text = Arg_GetString(v, 0);
            } else {
                parse.Message("unknown broadcast message definition key " + Quoted(key) + " for sprite " +
                              Quoted(sprite));
            }
        });
        messages.push_back(std::move(m));
    }
    std::vector<FrameInfoDef> infos;
    for (RValue* entry : def.frameInfo) {
        FrameInfoDef info;  // each entry from zero
        ForEachMember(entry->obj, [&](const char* key, RValue* v) {
            const std::string k = key;
            if (k == "frame") info.frame = ReadDouble(v);
            else if (k == "duration") info.duration = ReadDouble(v);
            else if (k == "image_index") info.imageIndex = Value_ToInt32(v);
            else parse.Message("unknown frame info definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
        });
        infos.push_back(info);
    }
    // A sprite with neither list gets no sequence at all.
    if (messages.empty() && infos.empty())
        return;

    auto* sequence = new CSequence();
    sequence->loopMode = 1;
    sequence->playbackSpeed = s->speed;
    sequence->playbackSpeedType = s->speedType;
    // Measured in frames: 8 images give a length of 8, even if the frame info entries add up to
    // something else.
    sequence->length = float(s->frameCount);
    sequence->xorigin = float(s->xOrigin);
    sequence->yorigin = float(s->yOrigin);
    sequence->volume = 1.0f;
    sequence->width = float(s->width);
    sequence->height = float(s->height);

    // A run of equal frames is one key with the run's texts.
    for (size_t i = 0; i < messages.size();) {
        // Only neighbours are joined: frames 0, 0, 3 make two runs, while 0, 3, 0 make three, as
        // the list is not sorted.
        size_t end = i;
        std::vector<std::string> texts;
        while (end < messages.size() && messages[end].frame == messages[i].frame) {
            if (messages[end].hasText)
                texts.push_back(messages[end].text);
            ++end;
        }
        // A run whose entries all lack a "message" adds no key.
        if (!texts.empty())
            Sequence_AddMessageKey(sequence, float(messages[i].frame), texts);
        i = end;
    }

    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    CKeyFrameStore* store = track ? track->GetKeyframeStore() : nullptr;
    if (!store)
        return;
    // A second keyframe at a frame already taken is refused by the store.
    auto addKey = [&](double frame, double length, int32_t image) {
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = image;
        key->channel = 0;
        // Each keyframe holds a single channel, number 0, which matches key->channel.
        KeyframeChannelMap channels(1);
        channels.Insert(0, key);
        store->AddKeyframe(float(frame), float(length), false, false, channels);
    };
    // Frame info replaces the default timing as a whole. Without it image k is shown at frame k
    // for one frame, so 3 images get keys at 0, 1 and 2.
    if (!infos.empty())
        for (const FrameInfoDef& info : infos)
            addKey(info.frame, info.duration, info.imageIndex);
    else
        for (int32_t k = 0; k < s->frameCount; ++k)
            addKey(k, 1.0, k);
    Sequence_AttachTrackToParent(sequence, track, true);
    s->SetSequence(sequence);  // roots it while the collector runs
}

// One sprite of the definition; its index, or -1 when none could be made.
int32_t MakeSprite(DefinitionParse& parse, const char* name, ZRObjectBase* object)
{
    SpriteDef def;
    // Must finish before ParseFrame runs, which takes default sizes from def.
    ReadSpriteKeys(parse, name, object, def);
    std::vector<TexturePageEntry> frames;
    for (RValue* frame : def.frames)
        frames.push_back(ParseFrame(parse, name, def, frame));

    if (def.left == kUnset)
        def.left = 0.0f;
    if (def.top == kUnset)
        def.top = 0.0f;
    // Edges are inclusive, so a width of 16 gives a right edge of 15.
    if (def.right == kUnset)
        def.right = float(def.width - 1);
    if (def.bottom == kUnset)
        def.bottom = float(def.height - 1);
    // Edges given the wrong way round are put in order, 20 and 4 becoming 4 and 20; MakeMasks
    // would otherwise count no columns.
    if (def.left > def.right)
        std::swap(def.left, def.right);
    if (def.top > def.bottom)
        std::swap(def.top, def.bottom);

    const int32_t id = Sprite_AddEmpty(name);
    CSprite* s = Sprite_Get(id);
    if (!s)
        return -1;
    s->width = def.width;
    s->height = def.height;
    s->xOrigin = def.xoffset;
    s->yOrigin = def.yoffset;
    // MakeMasks and MakeSequence both read this count, so it is set before either runs.
    s->frameCount = int32_t(frames.size());
    s->bboxLeft = def.left;
    s->bboxTop = def.top;
    s->bboxRight = def.right;
    s->bboxBottom = def.bottom;
    s->speed = def.speed;
    s->speedType = def.speedType;
    s->maskKind = def.rotated ? SPRITE_COLLISION_ROTATED_RECTANGLE : SPRITE_COLLISION_RECTANGLE;
    if (!frames.empty()) {
        // An array of pointers with a separate allocation behind each one, as the owned entry
        // count covers every slot.
        s->frameEntries =
            static_cast<TexturePageEntry**>(MEM_ALLOC(frames.size() * sizeof(TexturePageEntry*)));
        if (s->frameEntries) {
            for (size_t i = 0; i < frames.size(); ++i) {
                auto* e = static_cast<TexturePageEntry*>(MEM_ALLOC(sizeof(TexturePageEntry)));
                if (e)
                    *e = frames[i];
                // Stored even when null, so that later frames keep their index.
                s->frameEntries[i] = e;
            }
            s->frameEntryCount = s->ownedEntryCount = int32_t(frames.size());
        }
    }
    s->ownsEntries = true;
    // Comes after size, origin and bounds are in place.
    s->UpdateBoundingRadius();

    MakeMasks(parse, name, def, s);
    if (def.nineSlice)
        MakeNineSlice(parse, name, def.nineSlice, s);
    MakeSequence(parse, name, def, s);
    return id;
}

// False only for an unknown top-level key.
bool ParseDefinition(DefinitionParse& parse, RValue* definition, int32_t group)
{
    // A definition that is not a struct, such as JSON text holding an array, is accepted and makes
    // no sprites.
    if (!IsStruct(definition))
        return true;
    ForEachMember(definition->obj, [&](const char* key, RValue* v) {
        if (std::strcmp(key, "sprites") != 0) {
            parse.Message(std::string("unknown texture group style key ") + key);
            parse.failed = true;
            parse.failure = parse.lastMessage;
            // Leaves this one visit only; the remaining members are still walked.
            return;
        }
        if (!IsStruct(v))
            return;
        ForEachMember(v->obj, [&](const char* name, RValue* sprite) {
            if (!IsStruct(sprite)) {
                parse.Message("sprite definition for " + Quoted(name) + " must be a struct");
                return;
            }
            const int32_t id = MakeSprite(parse, name, sprite->obj);
            // The group is looked up again by index after each sprite is made, and a sprite that
            // could not be made is not listed.
            if (TextureGroup* g = TextureGroup_Get(group); g && id >= 0)
                g->sprites.push_back(id);
        });
    });
    return !parse.failed;
}

// A path for the texture file, from the save area first, then the bundle.
bool FindTextureFile(const char* name, std::string* path)
{
    char buffer[kPathSize];
    if (LoadSave_SaveFileExists(name) && LoadSave_SaveFileName(buffer, sizeof buffer, name) == 0) {
        *path = buffer;
        return true;
    }
    if (LoadSave_BundleFileExists(name) && LoadSave_BundleFileName(buffer, sizeof buffer, name) == 0) {
        *path = buffer;
        return true;
    }
    return false;
}

// A deleted group's counted buffer reference; a count already at zero is
// reported, not taken below it.
void ReleaseGroupBuffer(IBuffer* buffer)
{
    // From 1 the count goes to 0 quietly; from 0 it goes to -1, is reported and put back to 0. The
    // buffer itself is not freed here.
    if (--buffer->refCount < 0) {
        g_DebugOutputConsole.Output("Decrementing buffer ref count to less than zero\n");
        buffer->refCount = 0;
    }
}

// Hands out the buffer's own memory, not a copy, so the pointer is good only while the buffer
// keeps that memory.
const uint8_t* GroupBufferBytes(const IBuffer* buffer, uint32_t* size)
{
    *size = buffer->size;
    return buffer->data;
}

}  // namespace

// ReleaseGroupBuffer is the other half of the reference that F_texturegroup_add takes on each
// buffer.
void Draw_InstallTextureGroupBufferHooks() { TextureGroup_SetBufferHooks({ReleaseGroupBuffer, GroupBufferBytes}); }

void F_texturegroup_add(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (argc < 3) {
        Error_Report("texturegroup_add() - wrong number of arguments");
        return;
    }
    const std::string name = Arg_GetString(args, 0);
    // Tested before anything is made, so this error has nothing to undo.
    if (TextureGroup_FindByName(name.c_str())) {
        Error_Report("texturegroup_add(): error - texture group with name \"%s\" already exists\n", name.c_str());
        return;
    }
    // A single texture and an array of them become one list. An empty array is accepted and makes
    // a group without pages.
    std::vector<RValue*> textures;
    if (IsArray(&args[1])) {
        for (int32_t i = 0; i < Length(&args[1]); ++i)
            textures.push_back(Item(&args[1], i));
    } else {
        textures.push_back(&args[1]);
    }

    int32_t group = -1;
    TextureGroup* g = TextureGroup_Add(&group);
    g->name = name;
    g->kind = TEXTURE_GROUP_ADDED;
    // The three lists run parallel to textures: entry i has either a path or a buffer, and a page.
    // They start out blank so that abandon can delete a group filled only part of the way.
    g->files.assign(textures.size(), std::string());
    g->buffers.assign(textures.size(), nullptr);
    g->pages.assign(textures.size(), -1);

    // An error before the definition is read gives the half-made group
    // back (its name and buffer references) before it is raised.
    auto abandon = [group](const std::string& message) {
        TextureGroup_Delete(group);
        // Passed as an argument to "%s", so a percent sign in a file name is not read as a format.
        Error_Report("%s", message.c_str());
    };
    for (size_t i = 0; i < textures.size(); ++i) {
        RValue* texture = textures[i];
        if (texture->Kind() == VALUE_REF) {
            // The upper 32 bits say what the reference points to and the lower 32 are the index. A
            // reference of another type gives a null buffer and ends in the error below.
            const uint32_t tag = uint32_t(uint64_t(texture->v64) >> 32);
            IBuffer* buffer = tag == BUFFER_REF_TAG ? Buffer_Get(int32_t(uint32_t(texture->v64))) : nullptr;
            if (!buffer) {
                abandon("invalid buffer reference");
                return;
            }
            // Counted only once the lookup has succeeded, and stored at once, so deleting the
            // group can give it back.
            ++buffer->refCount;
            g->buffers[i] = buffer;
        } else {
            const char* file = Arg_GetString(texture, 0);
            std::string path;
            if (!FindTextureFile(file, &path)) {
                char message[kPathSize + 64];
                std::snprintf(message, sizeof message, "unable to find texture %s\n", file);
                abandon(message);
                return;
            }
            g->files[i] = path;
        }
        // Created without image data: the path or buffer stored above is what the contents come
        // from.
        const int32_t page = Texture_CreateFromImageData(nullptr, 0, false);
        if (TexturePage* p = Texture_GetPageIfInUse(page)) {
            p->group = group;
            p->fileIndex = -2;
        }
        g->pages[i] = page;
    }

    // Stays undefined when the caller passes a struct, so the FreeValue further down suits both
    // cases.
    RValue parsed = RValue::Undefined();
    RValue* definition = &args[2];
    // Anything but a struct is taken as JSON text.
    if (!IsStruct(definition)) {
        if (!JSON_Parse(&parsed, Arg_GetString(definition, 0))) {
            char message[512];
            std::snprintf(message, sizeof message, "json parsing error - %s", JSON_LastError());
            abandon(message);
            return;
        }
        definition = &parsed;
    }
    DefinitionParse parse;
    parse.pages = g->pages;
    const bool ok = ParseDefinition(parse, definition, group);
    // Not earlier: while sprites are being made, SpriteDef holds pointers into this value.
    parsed.FreeValue();
    // Unlike abandon, this leaves the group and the sprites made so far in place.
    if (!ok)
        Error_Report("%s", parse.failure.c_str());
}

void F_texturegroup_delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays false for a missing argument or an unknown name; otherwise the answer is the one
    // TextureGroup_Delete gives.
    result = RValue::Bool(false);
    if (argc < 1)
        return;
    int32_t index = -1;
    if (TextureGroup_FindByName(Arg_GetString(args, 0), &index))
        result = RValue::Bool(TextureGroup_Delete(index));
}
