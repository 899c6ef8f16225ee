// Atlas and skeleton-data loading, skins and the allocator hook. Both
// readers take outside text: every count, index, size and name is checked
// before use and a breach fails with an error text, never a crash.
#include "Shim/Skeletal/Skeletal.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace spine {

namespace {
// Turns atlas text and skeleton JSON into linked object graphs. The atlas parser checks the whole
// text into plain records, then builds pages and regions, calls the texture hook and settles the
// uvs. The JSON path runs one Reader over bones, slots, skins, events and animations in that
// order, because later steps look up names stored by earlier ones; the first failure ends the load
// and the half-built data is freed. Attachments keep borrowed pointers to atlas regions and pages,
// so the atlas must stay alive while they are used. The hooks and the axis flag are globals
// without a lock.
AllocFn g_alloc = nullptr;
FreeFn g_free = nullptr;
// The readers below do not look at this flag, so parsed coordinates are kept as written whichever
// way the axis points.
bool g_yDown = false;
CreateTextureFn g_createTexture = nullptr;
DisposeTextureFn g_disposeTexture = nullptr;

// A limit in bytes, shared by atlas fields, JSON string values and the object keys that become
// names.
constexpr size_t kMaxName = 255;
constexpr int32_t kMaxSide = 16384;
constexpr size_t kMaxPages = 256, kMaxRegions = 65536;
constexpr size_t kMaxBones = 4096, kMaxSlots = 4096, kMaxSkins = 4096;
constexpr size_t kMaxAnimations = 1024, kMaxEvents = 1024;
// 65536 vertices is the largest count whose last index, 65535, still fits the uint16_t of a mesh
// triangle; a higher limit would let indices wrap. ReadSkins also uses it to bound the attachments
// of one skin.
constexpr size_t kMaxVertices = 65536, kMaxKeys = 65536;
}  // namespace

// The hook counts only when both routines are set; with either one null, Alloc goes back to malloc
// and free.
void SetAllocator(AllocFn alloc, FreeFn release)
{
    g_alloc = alloc;
    g_free = release;
}

// Each block starts with the free routine it came with, so blocks made
// before the hook changed are still given back to their own allocator.
namespace {
// More than a pointer needs: stepping 16 bytes on keeps the 16-byte alignment of the underlying
// block for the object placed after the header.
constexpr size_t kHeader = 16;
void FreeMalloc(void* p) { std::free(p); }
}  // namespace

// Stores the release routine at the start of the block and returns the address just past the
// header, so a request for 100 bytes asks the allocator for 116. The result must go back through
// Free, since the allocator's own routine would be given an address inside the block. Failure
// throws std::bad_alloc; null is not returned.
void* Alloc(size_t size)
{
    // Without this, size + kHeader could wrap round and yield a tiny block for a huge request.
    if (size > SIZE_MAX - kHeader)
        throw std::bad_alloc();
    // The same test picks both routines, so the one stored in the header matches the allocator
    // used on the next line.
    FreeFn release = g_alloc && g_free ? g_free : &FreeMalloc;
    void* p = g_alloc && g_free ? g_alloc(size + kHeader) : std::malloc(size + kHeader);
    if (!p)
        throw std::bad_alloc();
    std::memcpy(p, &release, sizeof release);
    return static_cast<char*>(p) + kHeader;
}

// Steps back over the header to the true start of the block and calls the routine stored there,
// without looking at the current hooks. Null is ignored, as with free. Memory that did not come
// from Alloc has no header, and its bytes would be taken for a function pointer.
void Free(void* memory)
{
    if (!memory)
        return;
    void* block = static_cast<char*>(memory) - kHeader;
    FreeFn release;
    std::memcpy(&release, block, sizeof release);
    release(block);
}

void SetYDown(bool down) { g_yDown = down; }
bool YDown() { return g_yDown; }

// Either hook may be null and is then skipped. Hooks are read at the moment of use, so an atlas is
// disposed through whichever hook is set then, not the one set when it was parsed.
void SetTextureHooks(CreateTextureFn create, DisposeTextureFn dispose)
{
    g_createTexture = create;
    g_disposeTexture = dispose;
}

// ---- Atlas ----

Atlas::~Atlas()
{
    // The hook gets each page while the record is still alive, so it can reach rendererObject; the
    // page is deleted only afterwards.
    for (AtlasPage* page : pages) {
        if (g_disposeTexture)
            g_disposeTexture(page);
        delete page;
    }
    for (AtlasRegion* region : regions)
        delete region;
}

// Exact, case-sensitive match in the order the regions were added, so the first of two namesakes
// wins. It is a linear scan, run once for each region or mesh attachment made with an atlas.
AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (AtlasRegion* region : regions)
        if (region->name == name)
            return region;
    return nullptr;
}

// A given atlas takes ownership of the page; with a null atlas the page stays with the caller.
// Width and height start at 0, so they must be filled in before AtlasRegion_Create can work out
// uvs for this page.
AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name)
{
    auto* page = new AtlasPage();
    page->name = name ? name : "";
    page->atlas = atlas;
    if (atlas)
        atlas->pages.push_back(page);
    return page;
}

AtlasRegion* AtlasRegion_Create(AtlasPage* page, const char* name, int32_t x, int32_t y, int32_t width,
                                int32_t height)
{
    auto* region = new AtlasRegion();
    region->name = name ? name : "";
    region->page = page;
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
    if (page && page->width > 0 && page->height > 0) {
        const float pw = float(page->width), ph = float(page->height);
        region->u = float(x) / pw;
        region->v = float(y) / ph;
        region->u2 = float(x + width) / pw;
        region->v2 = float(y + height) / ph;
    }
    if (page && page->atlas)
        page->atlas->regions.push_back(region);
    return region;
}

namespace {

// Accepts a field that is a whole decimal number within lo..hi and leaves *out untouched
// otherwise. Eleven characters are just enough for -2147483648; longer fields are refused before
// conversion.
bool ParseInt(const std::string& s, int32_t lo, int32_t hi, int32_t* out)
{
    if (s.empty() || s.size() > 11)
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12px" leaves end at the 'p' and is
    // refused.
    if (*end || v < lo || v > hi)
        return false;
    *out = int32_t(v);
    return true;
}

// Treats '\r' as a blank, so lines ending in CRLF need no special care. It stops at 16 fields; the
// longest valid record has 7, so an overlong line still comes back with too many fields to be
// accepted.
std::vector<std::string> SplitFields(const char* line, size_t length)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < length && fields.size() < 16) {
        while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        // Trailing blanks end in an empty run, which is dropped. Each field therefore holds at
        // least one character, which the f[0][0] test in Atlas_Create relies on.
        if (i > start)
            fields.emplace_back(line + start, i - start);
    }
    return fields;
}

}  // namespace

// The caller owns the result and returns it through Atlas_Dispose. A null text is refused, while a
// length of 0 gives an atlas without pages. The error pointer may be null when the caller does not
// want the text.
Atlas* Atlas_Create(const char* text, size_t length, const char* folder, void* rendererObject, std::string* error)
{
    auto fail = [&](size_t lineNo, const char* what) -> Atlas* {
        if (error) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "atlas line %zu: %s", lineNo, what);
            *error = buf;
        }
        return nullptr;
    };
    if (!text)
        return fail(0, "no text");
    // Check pass: nothing is made (and no hook called) for a bad text.
    struct PageLine {
        std::string path;
        int32_t w, h;
        bool pma;
    };
    struct RegionLine {
        std::string name;
        int32_t x, y, w, h;
        bool rotate;
        // An index rather than a pointer, because pageLines may move its elements as it grows; the
        // same index later picks the page from atlas->pages.
        size_t page;
    };
    std::vector<PageLine> pageLines;
    std::vector<RegionLine> regionLines;
    size_t lineNo = 0;
    for (size_t pos = 0; pos < length;) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
        // A last line without a newline runs to the end of the text.
        const size_t end = nl ? size_t(nl - text) : length;
        ++lineNo;
        // Names and paths are later passed on as C strings, where a NUL would cut them short. The
        // test comes before the comment check, so it covers '#' lines too.
        if (std::memchr(text + pos, '\0', end - pos))
            return fail(lineNo, "NUL byte");
        const auto f = SplitFields(text + pos, end - pos);
        // Moved on before the checks, so that a skipped line cannot be read again. For a last line
        // without a newline this gives length + 1, which ends the loop.
        pos = end + 1;
        if (f.empty() || f[0][0] == '#')
            continue;
        for (const std::string& field : f)
            if (field.size() > kMaxName)
                return fail(lineNo, "field too long");
        if (f[0] == "page") {
            PageLine p{};
            if (f.size() < 4 || f.size() > 5 || !ParseInt(f[2], 1, kMaxSide, &p.w) ||
                !ParseInt(f[3], 1, kMaxSide, &p.h))
                return fail(lineNo, "bad page");
            if (f.size() == 5 && f[4] != "pma")
                return fail(lineNo, "bad page flag");
            if (pageLines.size() >= kMaxPages)
                return fail(lineNo, "too many pages");
            p.path = f[1];
            p.pma = f.size() == 5;
            pageLines.push_back(p);
        } else if (f[0] == "region") {
            if (pageLines.empty())
                return fail(lineNo, "region before any page");
            RegionLine r{};
            const PageLine& page = pageLines.back();
            // The order of these calls matters: x and y are parsed first and then bound the width
            // and height. On a page 256 wide, x 200 leaves 1..56 for the width, so a region cannot
            // reach past its page and x + width cannot overflow.
            if (f.size() < 6 || f.size() > 7 || !ParseInt(f[2], 0, page.w - 1, &r.x) ||
                !ParseInt(f[3], 0, page.h - 1, &r.y) || !ParseInt(f[4], 1, page.w - r.x, &r.w) ||
                !ParseInt(f[5], 1, page.h - r.y, &r.h))
                return fail(lineNo, "bad region");
            if (f.size() == 7 && f[6] != "rotate")
                return fail(lineNo, "bad region flag");
            if (regionLines.size() >= kMaxRegions)
                return fail(lineNo, "too many regions");
            r.name = f[1];
            r.rotate = f.size() == 7;
            r.page = pageLines.size() - 1;
            regionLines.push_back(r);
        } else {
            return fail(lineNo, "unknown record");
        }
    }
    // An atlas without pages is sound: its skeleton draws nothing, and a
    // background load of it ends with nothing to load.
    auto* atlas = new Atlas();
    atlas->rendererObject = rendererObject;
    atlas->premultiplied = !pageLines.empty() && pageLines[0].pma;
    const std::string dir = folder ? folder : "";
    for (const PageLine& p : pageLines) {
        // Pages are added in the order of their lines, which is what makes RegionLine::page a
        // valid index into atlas->pages. Their sizes must be set before the next loop, since
        // AtlasRegion_Create divides by them.
        AtlasPage* page = AtlasPage_Create(atlas, p.path.c_str());
        page->width = p.w;
        page->height = p.h;
        page->pma = p.pma;
    }
    for (const RegionLine& r : regionLines) {
        AtlasRegion* region = AtlasRegion_Create(atlas->pages[r.page], r.name.c_str(), r.x, r.y, r.w, r.h);
        region->rotate = r.rotate;
    }
    // The hook may change a page's size to its image's; regions keep their
    // pixel rectangles and uvs follow.
    for (AtlasPage* page : atlas->pages) {
        // Folder and image path are joined as they stand, with no separator put between them, so
        // the folder must already end in one where it is needed.
        if (g_createTexture)
            g_createTexture(page, (dir + page->name).c_str());
    }
    for (AtlasRegion* region : atlas->regions) {
        const AtlasPage* page = region->page;
        // If the hook turns a declared width of 256 into 512, a region at x 128 goes from u 0.5 to
        // 0.25. A page left without a size keeps the uvs computed when the region was made.
        if (page->width > 0 && page->height > 0) {
            region->u = float(region->x) / float(page->width);
            region->v = float(region->y) / float(page->height);
            region->u2 = float(region->x + region->width) / float(page->width);
            region->v2 = float(region->y + region->height) / float(page->height);
        }
    }
    return atlas;
}

void Atlas_Dispose(Atlas* atlas) { delete atlas; }

// ---- Skins ----

Skin::~Skin()
{
    // A skin from Skin_Create only shares attachments with the skins it was filled from; deleting
    // them here as well would free them twice.
    if (owns)
        for (Entry& e : entries)
            delete e.attachment;
}

// Keeps each pair of slot and name unique within the skin. An owning skin takes over the new
// attachment and deletes the one it replaces, so nothing may still point to the old one.
void Skin::SetAttachment(int32_t slot, const std::string& name, Attachment* attachment)
{
    for (Entry& e : entries)
        if (e.slot == slot && e.name == name) {
            // Setting the same pointer again must not delete it, or the entry would be left
            // pointing at freed memory.
            if (owns && e.attachment != attachment)
                delete e.attachment;
            e.attachment = attachment;
            return;
        }
    entries.push_back({slot, name, attachment});
}

Attachment* Skin::GetAttachment(int32_t slot, const std::string& name) const
{
    for (const Entry& e : entries)
        if (e.slot == slot && e.name == name)
            return e.attachment;
    return nullptr;
}

// Copies pointers, not attachments, so the added entries are good only while the skin that owns
// them lives. Where both skins have the same slot and name, the entry of other wins: adding A and
// then B lets B override A.
void Skin::AddSkin(const Skin& other)
{
    for (const Entry& e : other.entries) {
        bool found = false;
        for (Entry& mine : entries)
            if (mine.slot == e.slot && mine.name == e.name) {
                mine.attachment = e.attachment;
                found = true;
            }
        if (!found)
            entries.push_back(e);
    }
}

// Clears owns, which the Skin constructor leaves true; the JSON reader uses that constructor
// directly for skins that do own their attachments.
Skin* Skin_Create(const char* name)
{
    Skin* skin = new Skin(name ? name : "");
    skin->owns = false;
    return skin;
}

void Skin_Dispose(Skin* skin) { delete skin; }

// ---- Skeleton data ----

SkeletonData::~SkeletonData()
{
    // Links such as a bone's parent, a slot's bone or a clip's endSlot are borrowed, so each
    // object is freed once, through its own list. defaultSkin is also an element of skins and
    // needs no delete of its own.
    for (auto* b : bones)
        delete b;
    for (auto* s : slots)
        delete s;
    for (auto* s : skins)
        delete s;
    for (auto* e : events)
        delete e;
    for (auto* a : animations)
        delete a;
}

// Returns the first match in list order, or null. ReadBones and ReadSlots build their duplicate
// test on this: when a newly added item is not the first match for its own name, a namesake came
// before it.
template <class T>
static T* FindNamed(const std::vector<T*>& list, const std::string& name)
{
    for (T* item : list)
        if (item->name == name)
            return item;
    return nullptr;
}

BoneData* SkeletonData::FindBone(const std::string& name) const { return FindNamed(bones, name); }
SlotData* SkeletonData::FindSlot(const std::string& name) const { return FindNamed(slots, name); }
Skin* SkeletonData::FindSkin(const std::string& name) const { return FindNamed(skins, name); }
Animation* SkeletonData::FindAnimation(const std::string& name) const { return FindNamed(animations, name); }
EventData* SkeletonData::FindEvent(const std::string& name) const { return FindNamed(events, name); }

void SkeletonData_Dispose(SkeletonData* data) { delete data; }

// ---- Attachments ----

void RegionAttachment::SetRegion(AtlasRegion* r)
{
    // The renderer object is the atlas page itself, not the engine's texture record, which hangs
    // from the page. A null region clears both pointers, while the uvs keep their last values
    // because UpdateOffset writes them only for a region.
    region = r;
    rendererObject = r ? r->page : nullptr;
    UpdateOffset();
}

void RegionAttachment::UpdateOffset()
{
    // Corners are laid out round the centre, scaled, turned by the rotation in degrees and then
    // moved by x, y. With width and height 32, scale 1, rotation 90, x 10 and y 0, the first
    // corner (-16, -16) becomes (26, -16).
    const float hw = width * scaleX * 0.5f, hh = height * scaleY * 0.5f;
    const float rad = rotation * float(M_PI) / 180.0f;
    const float cs = std::cos(rad), sn = std::sin(rad);
    const float lx = -hw, ly = -hh, rx = hw, ry = hh;
    const float corners[8] = {lx, ly, lx, ry, rx, ry, rx, ly};
    for (int i = 0; i < 4; ++i) {
        const float px = corners[i * 2], py = corners[i * 2 + 1];
        offset[i * 2] = x + px * cs - py * sn;
        offset[i * 2 + 1] = y + px * sn + py * cs;
    }
    if (region) {
        // BL, TL, TR, BR in page uvs (v grows down the page).
        const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
        // Pair i here belongs to pair i of offset. Changing one order without the other would turn
        // or mirror the image.
        const float q[8] = {u, v2, u, v, u2, v, u2, v2};
        std::memcpy(uvs, q, sizeof q);
    }
}

// Maps each 0..1 pair into the region's rectangle on the page: with u 0.25 and u2 0.75, a value of
// 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5. Without a region the pairs pass through unchanged. It must
// run again whenever the region or regionUVs changes.
void MeshAttachment::UpdateUVs()
{
    uvs.resize(regionUVs.size());
    const float u = region ? region->u : 0, v = region ? region->v : 0;
    const float w = region ? region->u2 - u : 1, h = region ? region->v2 - v : 1;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        uvs[i] = u + regionUVs[i] * w;
        uvs[i + 1] = v + regionUVs[i + 1] * h;
    }
}

// Makes an attachment with no more than its name, path and region; the caller owns it and reads
// the geometry afterwards. An empty path falls back to the name as the lookup key. Region and mesh
// attachments must find their region when the loader has an atlas, and get none when it has not.
// Boxes and clips use no image, so they skip the lookup.
Attachment* AttachmentLoader::Create(AttachmentType type, const std::string& name, const std::string& path,
                                     std::string* error)
{
    const std::string& key = path.empty() ? name : path;
    switch (type) {
    case AttachmentType::Region: {
        auto* a = new RegionAttachment();
        a->name = name;
        a->path = key;
        if (atlas) {
            AtlasRegion* r = atlas->FindRegion(key);
            if (!r) {
                if (error)
                    *error = "region not found in atlas: " + key;
                delete a;
                return nullptr;
            }
            // Size, scale and position are not known yet, so the corners and uvs are left alone;
            // the JSON reader calls UpdateOffset once it has the fields.
            a->region = r;
            a->rendererObject = r->page;
        }
        return a;
    }
    case AttachmentType::Mesh: {
        auto* a = new MeshAttachment();
        a->name = name;
        a->path = key;
        if (atlas) {
            AtlasRegion* r = atlas->FindRegion(key);
            if (!r) {
                if (error)
                    *error = "region not found in atlas: " + key;
                delete a;
                return nullptr;
            }
            // The page uvs are still empty at this point; UpdateUVs has to follow once regionUVs
            // is filled.
            a->region = r;
            a->rendererObject = r->page;
        }
        return a;
    }
    case AttachmentType::BoundingBox: {
        auto* a = new BoundingBoxAttachment();
        a->name = name;
        return a;
    }
    case AttachmentType::Clipping: {
        auto* a = new ClippingAttachment();
        a->name = name;
        return a;
    }
    }
    // Reached only for a value outside the enumerators. No error text is set here, so
    // ReadAttachment supplies its own.
    return nullptr;
}

AttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas)
{
    auto* loader = new AttachmentLoader();
    loader->atlas = atlas;
    return loader;
}

void AttachmentLoader_Dispose(AttachmentLoader* loader) { delete loader; }

SkeletonJson::~SkeletonJson()
{
    // A loader put in with ownsLoader false stays with whoever made it.
    if (ownsLoader)
        delete loader;
}

// Makes a reader that owns its loader but only borrows the atlas. With a null atlas, region and
// mesh attachments are made without a region instead of failing.
SkeletonJson* SkeletonJson_Create(Atlas* atlas)
{
    auto* json = new SkeletonJson();
    json->loader = AtlasAttachmentLoader_Create(atlas);
    json->ownsLoader = true;
    return json;
}

void SkeletonJson_Dispose(SkeletonJson* json) { delete json; }

// ---- JSON reader ----

namespace {

// Lets unique_ptr drop the reference to the parsed tree. Everything the Reader fetches from the
// tree is borrowed and ends with it.
struct JsonFree {
    void operator()(json_object* o) const { json_object_put(o); }
};

// Holds the error of one load. The field helpers return true with a default when a field is absent
// and false with a text when it is wrong, so calls can be chained with && and stop at the first
// bad field. New objects are handed to SkeletonData or a unique_ptr at once, so an early return
// leaves them to be freed there.
struct Reader {
    std::string error;
    // Keeps the first text, which is closest to the cause. It returns false so that callers can
    // report and leave in one statement.
    bool Fail(const std::string& what)
    {
        if (error.empty())
            error = what;
        return false;
    }

    // Gives null when o is null, is not an object or lacks the key. json-c also represents a JSON
    // null as a null pointer, so callers cannot tell that from an absent key.
    static json_object* Get(json_object* o, const char* key)
    {
        json_object* v = nullptr;
        return o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v) ? v : nullptr;
    }

    bool Number(json_object* o, const char* key, float def, float* out)
    {
        json_object* v = Get(o, key);
        if (!v || json_object_is_type(v, json_type_null)) {
            *out = def;
            return true;
        }
        if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
            return Fail(std::string("'") + key + "' is not a number");
        const double d = json_object_get_double(v);
        // The limit also keeps the later casts to int32_t in range, as 1e9 is below 2147483647.
        // NaN and infinity are stopped here too.
        if (!std::isfinite(d) || std::fabs(d) > 1e9)
            return Fail(std::string("'") + key + "' is out of range");
        *out = float(d);
        return true;
    }

    // Absent gives def; present must be a string of bounded length.
    bool String(json_object* o, const char* key, const char* def, std::string* out, bool required = false)
    {
        json_object* v = Get(o, key);
        // A JSON null counts as absent, which is how an attachment key with a null name comes out
        // empty and hides the slot.
        if (!v || json_object_is_type(v, json_type_null)) {
            if (required)
                return Fail(std::string("missing '") + key + "'");
            *out = def;
            return true;
        }
        if (!json_object_is_type(v, json_type_string))
            return Fail(std::string("'") + key + "' is not a string");
        // Uses the length json-c stores rather than strlen, so a NUL written as an escape inside
        // the string does not cut it short.
        const int len = json_object_get_string_len(v);
        if (len < 0 || size_t(len) > kMaxName)
            return Fail(std::string("'") + key + "' is too long");
        out->assign(json_object_get_string(v), size_t(len));
        return true;
    }

    // Reads two hex digits a channel, in either case: "FF8000" without alpha gives 1, 128 / 255 =
    // 0.502 and 0, with alpha left at 1. The length must be exactly 8 or 6, so a leading '#' is
    // refused. *out is written only on success.
    bool ParseColor(const std::string& hex, bool alpha, Color* out)
    {
        const size_t n = alpha ? 8 : 6;
        if (hex.size() != n)
            return Fail("bad colour '" + hex + "'");
        float c[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < n / 2; ++i) {
            int v = 0;
            for (size_t k = 0; k < 2; ++k) {
                const char ch = hex[i * 2 + k];
                int d = ch >= '0' && ch <= '9' ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
                if (d < 0)
                    return Fail("bad colour '" + hex + "'");
                v = v * 16 + d;
            }
            c[i] = float(v) / 255.0f;
        }
        *out = {c[0], c[1], c[2], c[3]};
        return true;
    }

    // Success with *out null means the array is absent, so callers must test *out before using it.
    bool Array(json_object* o, const char* key, size_t limit, json_object** out)
    {
        json_object* v = Get(o, key);
        *out = nullptr;
        if (!v || json_object_is_type(v, json_type_null))
            return true;
        if (!json_object_is_type(v, json_type_array))
            return Fail(std::string("'") + key + "' is not an array");
        if (json_object_array_length(v) > limit)
            return Fail(std::string("'") + key + "' has too many entries");
        *out = v;
        return true;
    }

    bool Floats(json_object* o, const char* key, std::vector<float>* out)
    {
        json_object* arr = nullptr;
        // The limit counts numbers, not pairs: twice kMaxVertices admits 65536 x, y pairs. Mesh
        // uvs and triangle indices are read under the same limit.
        if (!Array(o, key, kMaxVertices * 2, &arr))
            return false;
        out->clear();
        if (!arr)
            return true;
        const size_t n = json_object_array_length(arr);
        out->reserve(n);
        for (size_t i = 0; i < n; ++i) {
            json_object* v = json_object_array_get_idx(arr, i);
            // A null entry in the array arrives as a null pointer, which json-c reports as
            // json_type_null, so it is refused here like a string would be.
            if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
                return Fail(std::string("'") + key + "' holds a non-number");
            const double d = json_object_get_double(v);
            if (!std::isfinite(d) || std::fabs(d) > 1e9)
                return Fail(std::string("'") + key + "' holds a value out of range");
            out->push_back(float(d));
        }
        return true;
    }

    // Gives each bone its place in data->bones as its index and looks for the parent only among
    // the bones read so far. Parents therefore come before their children and no cycle can form,
    // so a single forward pass over the list meets each parent first.
    bool ReadBones(json_object* root, SkeletonData* data)
    {
        json_object* arr = nullptr;
        if (!Array(root, "bones", kMaxBones, &arr))
            return false;
        if (!arr || json_object_array_length(arr) == 0)
            return Fail("no bones");
        for (size_t i = 0; i < json_object_array_length(arr); ++i) {
            json_object* b = json_object_array_get_idx(arr, i);
            auto* bd = new BoneData();
            // Added before any field is read, so that data frees the bone on each of the failures
            // below.
            data->bones.push_back(bd);
            bd->index = int32_t(i);
            std::string parent, mode;
            if (!String(b, "name", "", &bd->name, true) || !String(b, "parent", "", &parent) ||
                !Number(b, "length", 0, &bd->length) || !Number(b, "x", 0, &bd->x) || !Number(b, "y", 0, &bd->y) ||
                !Number(b, "rotation", 0, &bd->rotation) || !Number(b, "scaleX", 1, &bd->scaleX) ||
                !Number(b, "scaleY", 1, &bd->scaleY) || !Number(b, "shearX", 0, &bd->shearX) ||
                !Number(b, "shearY", 0, &bd->shearY) || !String(b, "transform", "normal", &mode))
                return false;
            if (data->bones.size() > 1 && data->FindBone(bd->name) != bd)
                return Fail("duplicate bone: " + bd->name);
            if (!parent.empty()) {
                bd->parent = data->FindBone(parent);
                // The bone is already in the list, so one that names itself as parent finds itself
                // and has to be refused. The first bone therefore fails with any parent name, and
                // the last branch refuses later bones without one, which leaves exactly one root.
                if (!bd->parent || bd->parent == bd)
                    return Fail("parent bone not found: " + parent);
            } else if (i > 0) {
                return Fail("bone without parent: " + bd->name);
            }
            // The order must match TransformMode, since the position is cast straight to the enum:
            // "noScale" at 3 becomes NoScale.
            static const char* const modes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                                "noScaleOrReflection"};
            bool known = false;
            for (int m = 0; m < 5; ++m)
                if (mode == modes[m]) {
                    bd->transformMode = TransformMode(m);
                    known = true;
                }
            if (!known)
                return Fail("unknown transform mode: " + mode);
        }
        return true;
    }

    // Needs the bones to be read already. Slots are optional, and a slot's index is its place in
    // data->slots, the number that skin entries and timelines store. The setup attachment is kept
    // as a name and not checked, since the skins are read later.
    bool ReadSlots(json_object* root, SkeletonData* data)
    {
        json_object* arr = nullptr;
        if (!Array(root, "slots", kMaxSlots, &arr))
            return false;
        const size_t n = arr ? json_object_array_length(arr) : 0;
        for (size_t i = 0; i < n; ++i) {
            json_object* s = json_object_array_get_idx(arr, i);
            auto* sd = new SlotData();
            data->slots.push_back(sd);
            sd->index = int32_t(i);
            std::string bone, color, dark, blend;
            if (!String(s, "name", "", &sd->name, true) || !String(s, "bone", "", &bone, true) ||
                !String(s, "attachment", "", &sd->attachmentName) || !String(s, "color", "", &color) ||
                !String(s, "dark", "", &dark) || !String(s, "blend", "normal", &blend))
                return false;
            if (data->FindSlot(sd->name) != sd)
                return Fail("duplicate slot: " + sd->name);
            sd->bone = data->FindBone(bone);
            if (!sd->bone)
                return Fail("slot bone not found: " + bone);
            if (!color.empty() && !ParseColor(color, true, &sd->color))
                return false;
            // hasDark, not the colour value, tells whether there is a dark colour: "000000" sets
            // it, an absent field does not.
            if (!dark.empty()) {
                if (!ParseColor(dark, false, &sd->dark))
                    return false;
                sd->dark.a = 1;
                sd->hasDark = true;
            }
            // Same rule as for the transform modes: the position in this list is cast to
            // BlendMode.
            static const char* const blends[] = {"normal", "additive", "multiply", "screen"};
            bool known = false;
            for (int m = 0; m < 4; ++m)
                if (blend == blends[m]) {
                    sd->blendMode = BlendMode(m);
                    known = true;
                }
            if (!known)
                return Fail("unknown blend mode: " + blend);
        }
        return true;
    }

    // Maps the type text to a kind, lets the loader make the object and bind its region, then
    // reads the fields of that kind. The caller owns the result; null means failure with the error
    // set. The end slot of a clip is only noted by name in ends, for ReadSkins to look up.
    Attachment* ReadAttachment(json_object* a, const std::string& name, int32_t slot, SkeletonData* data,
                               AttachmentLoader* loader, std::vector<std::pair<ClippingAttachment*, std::string>>* ends)
    {
        if (!json_object_is_type(a, json_type_object)) {
            Fail("attachment is not an object: " + name);
            return nullptr;
        }
        std::string type, path;
        if (!String(a, "type", "region", &type) || !String(a, "path", "", &path))
            return nullptr;
        AttachmentType kind;
        if (type == "region")
            kind = AttachmentType::Region;
        else if (type == "boundingbox")
            kind = AttachmentType::BoundingBox;
        else if (type == "mesh")
            kind = AttachmentType::Mesh;
        else if (type == "clipping")
            kind = AttachmentType::Clipping;
        else {
            Fail("unknown attachment type: " + type);
            return nullptr;
        }
        std::string why;
        // Owns the attachment while its fields are read, so each early return deletes it; the
        // release at the end hands it over.
        std::unique_ptr<Attachment> made(loader->Create(kind, name, path, &why));
        if (!made) {
            Fail(why.empty() ? "attachment not made: " + name : why);
            return nullptr;
        }
        std::string color;
        switch (kind) {
        case AttachmentType::Region: {
            auto* r = static_cast<RegionAttachment*>(made.get());
            if (!Number(a, "x", 0, &r->x) || !Number(a, "y", 0, &r->y) || !Number(a, "rotation", 0, &r->rotation) ||
                !Number(a, "scaleX", 1, &r->scaleX) || !Number(a, "scaleY", 1, &r->scaleY) ||
                !Number(a, "width", 32, &r->width) || !Number(a, "height", 32, &r->height) ||
                !String(a, "color", "", &color))
                return nullptr;
            if (!color.empty() && !ParseColor(color, true, &r->color))
                return nullptr;
            // Has to come after the fields, as the corners depend on size, scale, rotation and
            // position together.
            r->UpdateOffset();
            break;
        }
        case AttachmentType::BoundingBox:
        case AttachmentType::Clipping:
        case AttachmentType::Mesh: {
            // All three kinds derive from VertexAttachment, so the cast holds for each of them;
            // the parts that differ are read below by kind.
            auto* v = static_cast<VertexAttachment*>(made.get());
            if (!Floats(a, "vertices", &v->vertices))
                return nullptr;
            // Six numbers make three pairs, the smallest polygon. Four are too few and seven leave
            // half a pair.
            if (v->vertices.size() % 2 || v->vertices.size() < 6) {
                Fail("attachment needs three or more vertex pairs: " + name);
                return nullptr;
            }
            if (kind == AttachmentType::Mesh) {
                auto* m = static_cast<MeshAttachment*>(made.get());
                // Indices are read as floats first. A float holds whole numbers up to 16777216
                // exactly, far above the largest index, so no valid index changes on the way.
                std::vector<float> tris;
                if (!Floats(a, "uvs", &m->regionUVs) || !Floats(a, "triangles", &tris) ||
                    !String(a, "color", "", &color))
                    return nullptr;
                // Both arrays hold pairs, so equal lengths mean one uv pair for each vertex.
                if (m->regionUVs.size() != m->vertices.size()) {
                    Fail("mesh uvs do not match its vertices: " + name);
                    return nullptr;
                }
                if (tris.empty() || tris.size() % 3) {
                    Fail("mesh triangles are not in threes: " + name);
                    return nullptr;
                }
                const size_t count = m->vertices.size() / 2;
                for (float t : tris) {
                    // With 4 vertices, 3 passes while 4, -1 and 1.5 fail. Since count is at most
                    // 65536, an accepted index always fits the uint16_t below.
                    if (t < 0 || t != std::floor(t) || t >= float(count)) {
                        Fail("mesh triangle index out of range: " + name);
                        return nullptr;
                    }
                    m->triangles.push_back(uint16_t(t));
                }
                if (!color.empty() && !ParseColor(color, true, &m->color))
                    return nullptr;
                // Relies on the region bound by the loader and on regionUVs read above.
                m->UpdateUVs();
            }
            if (kind == AttachmentType::Clipping) {
                std::string end;
                if (!String(a, "end", "", &end))
                    return nullptr;
                // A clip that names no end slot keeps endSlot null.
                if (!end.empty())
                    ends->push_back({static_cast<ClippingAttachment*>(made.get()), end});
            }
            break;
        }
        }
        (void)slot;
        (void)data;
        return made.release();
    }

    // Reads each skin's attachments under slot and attachment name, then resolves the end slots of
    // all clips in one go. Skins are optional. Slots must be read before, because the entries
    // store slot indices.
    bool ReadSkins(json_object* root, SkeletonData* data, AttachmentLoader* loader)
    {
        json_object* arr = nullptr;
        if (!Array(root, "skins", kMaxSkins, &arr))
            return false;
        // The clip pointers are borrowed from attachments that the skins own by the time this list
        // is used.
        std::vector<std::pair<ClippingAttachment*, std::string>> ends;
        const size_t n = arr ? json_object_array_length(arr) : 0;
        for (size_t i = 0; i < n; ++i) {
            json_object* s = json_object_array_get_idx(arr, i);
            std::string name;
            if (!String(s, "name", "", &name, true))
                return false;
            // Tested before the new skin is added, unlike bones and slots, so here any match at
            // all is a duplicate.
            if (data->FindSkin(name))
                return Fail("duplicate skin: " + name);
            auto* skin = new Skin(name);
            data->skins.push_back(skin);
            // Only this exact name fills defaultSkin, which serves as the fallback for attachments
            // the current skin lacks; without such a skin it stays null.
            if (name == "default")
                data->defaultSkin = skin;
            json_object* atts = Get(s, "attachments");
            if (!atts)
                continue;
            if (!json_object_is_type(atts, json_type_object))
                return Fail("skin attachments is not an object: " + name);
            // Counts over all slots of one skin, not per slot, so it bounds the whole entry list
            // that SetAttachment scans on each call.
            size_t total = 0;
            json_object_object_foreach(atts, slotName, slotMap)
            {
                SlotData* slot = data->FindSlot(slotName);
                if (!slot)
                    return Fail(std::string("skin slot not found: ") + slotName);
                if (!json_object_is_type(slotMap, json_type_object))
                    return Fail(std::string("skin slot is not an object: ") + slotName);
                json_object_object_foreach(slotMap, attName, att)
                {
                    if (std::strlen(attName) > kMaxName)
                        return Fail("attachment name too long");
                    if (++total > kMaxVertices)
                        return Fail("too many attachments in skin: " + name);
                    Attachment* a = ReadAttachment(att, attName, slot->index, data, loader, &ends);
                    if (!a)
                        return false;
                    // The skin owns the attachment from here on.
                    skin->SetAttachment(slot->index, attName, a);
                }
            }
        }
        for (auto& [clip, end] : ends) {
            clip->endSlot = data->FindSlot(end);
            if (!clip->endSlot)
                return Fail("clipping end slot not found: " + end);
        }
        return true;
    }

    // Stores each event with its default values, which single animation keys may override. It has
    // to run before ReadAnimations, where event keys are tied to these records.
    bool ReadEvents(json_object* root, SkeletonData* data)
    {
        json_object* ev = Get(root, "events");
        if (!ev || json_object_is_type(ev, json_type_null))
            return true;
        if (!json_object_is_type(ev, json_type_object))
            return Fail("'events' is not an object");
        json_object_object_foreach(ev, name, e)
        {
            if (data->events.size() >= kMaxEvents)
                return Fail("too many events");
            if (std::strlen(name) > kMaxName)
                return Fail("event name too long");
            auto* ed = new EventData();
            data->events.push_back(ed);
            ed->name = name;
            float iv = 0;
            if (!Number(e, "int", 0, &iv) || !Number(e, "float", 0, &ed->floatValue) ||
                !String(e, "string", "", &ed->stringValue))
                return false;
            // The cast drops the fraction, so 2.9 becomes 2.
            ed->intValue = int32_t(iv);
        }
        return true;
    }

    // Keys of one timeline: ascending, non-negative times; the animation's
    // duration grows to the last.
    bool ReadKeys(json_object* keys, Timeline* t, int32_t width, const char* const fields[2], float def,
                  Animation* anim, SkeletonData* data)
    {
        if (!json_object_is_type(keys, json_type_array))
            return Fail("timeline is not an array in " + anim->name);
        const size_t n = json_object_array_length(keys);
        if (n == 0 || n > kMaxKeys)
            return Fail("timeline key count out of range in " + anim->name);
        // Starting below 0 lets a first key at time 0 pass. Equal times are allowed: 0, 0.5, 0.5
        // is accepted, while 0.5, 0.2 fails.
        float last = -1;
        for (size_t k = 0; k < n; ++k) {
            json_object* key = json_object_array_get_idx(keys, k);
            if (!json_object_is_type(key, json_type_object))
                return Fail("key is not an object in " + anim->name);
            float time = 0;
            if (!Number(key, "time", 0, &time))
                return false;
            if (time < 0 || time < last)
                return Fail("key times not ascending in " + anim->name);
            last = time;
            t->times.push_back(time);
            anim->duration = std::max(anim->duration, time);
            // The kind decides what a key adds: one name, four colour floats, one event, or width
            // floats named by fields. The amount is the same for each key of a timeline, so entry
            // k of times matches name or event k, or the values starting at k times the count per
            // key.
            if (t->kind == Timeline::Attachment) {
                std::string name;
                if (!String(key, "name", "", &name))
                    return false;
                t->names.push_back(name);
            } else if (t->kind == Timeline::Colour) {
                std::string hex;
                Color c;
                if (!String(key, "color", "ffffffff", &hex) || !ParseColor(hex, true, &c))
                    return false;
                t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
            } else if (t->kind == Timeline::Events) {
                Event e;
                std::string name;
                if (!String(key, "name", "", &name, true))
                    return false;
                // The event objects are allocated one by one, so this pointer stays good when
                // data->events grows and lasts as long as the skeleton data.
                e.data = data->FindEvent(name);
                if (!e.data)
                    return Fail("event not found: " + name);
                e.time = time;
                // The event's own values serve as defaults: with an int of 5 on the event, a key
                // without "int" gets 5 and a key with 7 gets 7.
                float iv = float(e.data->intValue);
                if (!Number(key, "int", iv, &iv) || !Number(key, "float", e.data->floatValue, &e.floatValue) ||
                    !String(key, "string", e.data->stringValue.c_str(), &e.stringValue))
                    return false;
                e.intValue = int32_t(iv);
                t->events.push_back(e);
            } else {
                // Only the first width names are read, so the null second entry passed for rotate
                // keys is not touched.
                for (int32_t w = 0; w < width; ++w) {
                    float v = 0;
                    if (!Number(key, fields[w], def, &v))
                        return false;
                    t->values.push_back(v);
                }
            }
        }
        return true;
    }

    // Comes last because timelines store bone and slot indices and event pointers. Each section of
    // an animation is optional; one without any timelines is kept with a duration of 0.
    bool ReadAnimations(json_object* root, SkeletonData* data)
    {
        json_object* anims = Get(root, "animations");
        if (!anims || json_object_is_type(anims, json_type_null))
            return true;
        if (!json_object_is_type(anims, json_type_object))
            return Fail("'animations' is not an object");
        static const char* const angle[2] = {"angle", nullptr};
        static const char* const xy[2] = {"x", "y"};
        json_object_object_foreach(anims, animName, a)
        {
            if (data->animations.size() >= kMaxAnimations)
                return Fail("too many animations");
            if (std::strlen(animName) > kMaxName)
                return Fail("animation name too long");
            if (!json_object_is_type(a, json_type_object))
                return Fail(std::string("animation is not an object: ") + animName);
            auto* anim = new Animation();
            data->animations.push_back(anim);
            anim->name = animName;
            if (json_object* bones = Get(a, "bones")) {
                if (!json_object_is_type(bones, json_type_object))
                    return Fail("animation bones is not an object");
                json_object_object_foreach(bones, boneName, tls)
                {
                    BoneData* bone = data->FindBone(boneName);
                    if (!bone)
                        return Fail(std::string("animation bone not found: ") + boneName);
                    if (!json_object_is_type(tls, json_type_object))
                        return Fail("bone timelines is not an object");
                    json_object_object_foreach(tls, kindName, keys)
                    {
                        Timeline t;
                        t.index = bone->index;
                        const std::string kind = kindName;
                        // The value a missing x, y or angle takes: 0 leaves rotation, translation
                        // and shear neutral, but a scale needs 1.
                        float def = 0;
                        if (kind == "rotate")
                            t.kind = Timeline::Rotate;
                        else if (kind == "translate")
                            t.kind = Timeline::Translate;
                        else if (kind == "scale")
                            t.kind = Timeline::Scale, def = 1;
                        else if (kind == "shear")
                            t.kind = Timeline::Shear;
                        else
                            return Fail("unknown bone timeline: " + kind);
                        if (!ReadKeys(keys, &t, t.kind == Timeline::Rotate ? 1 : 2,
                                      t.kind == Timeline::Rotate ? angle : xy, def, anim, data))
                            return false;
                        anim->timelines.push_back(std::move(t));
                    }
                }
            }
            if (json_object* slots = Get(a, "slots")) {
                if (!json_object_is_type(slots, json_type_object))
                    return Fail("animation slots is not an object");
                json_object_object_foreach(slots, slotName, tls)
                {
                    SlotData* slot = data->FindSlot(slotName);
                    if (!slot)
                        return Fail(std::string("animation slot not found: ") + slotName);
                    if (!json_object_is_type(tls, json_type_object))
                        return Fail("slot timelines is not an object");
                    json_object_object_foreach(tls, kindName, keys)
                    {
                        Timeline t;
                        t.index = slot->index;
                        const std::string kind = kindName;
                        if (kind == "attachment")
                            t.kind = Timeline::Attachment;
                        else if (kind == "color")
                            t.kind = Timeline::Colour;
                        else
                            return Fail("unknown slot timeline: " + kind);
                        // The width and field names have no effect here, since attachment and
                        // colour keys take their own branches in ReadKeys.
                        if (!ReadKeys(keys, &t, 0, xy, 0, anim, data))
                            return false;
                        anim->timelines.push_back(std::move(t));
                    }
                }
            }
            if (json_object* events = Get(a, "events")) {
                // One timeline holds all event keys of the animation. Its index stays 0 and means
                // nothing, as events belong to no bone or slot.
                Timeline t;
                t.kind = Timeline::Events;
                if (!ReadKeys(events, &t, 0, xy, 0, anim, data))
                    return false;
                anim->timelines.push_back(std::move(t));
            }
        }
        return true;
    }
};

}  // namespace

// Parses the text into a json-c tree and copies what it needs, so nothing in the result points
// into the tree or the text. The caller owns the data and frees it with SkeletonData_Dispose. The
// error text is cleared at the start, so it speaks of the latest call only.
SkeletonData* SkeletonJson_ReadData(SkeletonJson* json, const char* text, size_t length)
{
    if (!json)
        return nullptr;
    json->error.clear();
    // The tokener takes the length as an int, hence the upper limit.
    if (!text || length == 0 || length > size_t(INT32_MAX)) {
        json->error = "no skeleton text";
        return nullptr;
    }
    // 64 is the deepest nesting the tokener accepts; deeper text ends in a parse error.
    json_tokener* tok = json_tokener_new_ex(64);
    if (!tok) {
        json->error = "out of memory";
        return nullptr;
    }
    std::unique_ptr<json_object, JsonFree> root(json_tokener_parse_ex(tok, text, int(length)));
    // Fetched before the tokener is freed, because the error state lives inside it.
    const json_tokener_error jerr = json_tokener_get_error(tok);
    json_tokener_free(tok);
    // Text that breaks off midway gives no root and a "continue" status rather than a syntax
    // error, and is refused here as well.
    if (!root || jerr != json_tokener_success) {
        json->error = std::string("skeleton JSON: ") + json_tokener_error_desc(jerr);
        return nullptr;
    }
    if (!json_object_is_type(root.get(), json_type_object)) {
        json->error = "skeleton JSON is not an object";
        return nullptr;
    }
    Reader r;
    auto data = std::make_unique<SkeletonData>();
    json_object* info = Reader::Get(root.get(), "skeleton");
    // Without a "skeleton" object info is null, and Number then gives 0 for both sizes.
    bool ok = r.Number(info, "width", 0, &data->width) && r.Number(info, "height", 0, &data->height) &&
              r.ReadBones(root.get(), data.get()) && r.ReadSlots(root.get(), data.get()) &&
              r.ReadSkins(root.get(), data.get(), json->loader) && r.ReadEvents(root.get(), data.get()) &&
              r.ReadAnimations(root.get(), data.get());
    // data still owns everything at this point, so returning frees all that was read, down to the
    // attachments in the skins.
    if (!ok) {
        json->error = r.error.empty() ? "bad skeleton" : r.error;
        return nullptr;
    }
    return data.release();
}

}  // namespace spine
