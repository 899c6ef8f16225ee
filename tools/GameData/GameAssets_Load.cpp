// The text descriptions: one record a line, words separated by blanks, "#"
// to the line's end a comment. Every number is checked for its range and
// every name that another record refers to must exist; indices are unique.
#include "GameAssets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace GameAssets {

namespace {

// One record with the place it came from. The file member holds the bare name, not the path, so
// messages read like "rooms.txt:12: ...". ReadLines stores a Line only when it has a word, which
// is why the loaders may read words[0] without a test.
struct Line {
    std::string file;
    int32_t number = 0;
    std::vector<std::string> words;
};

// Appends the non-blank lines of folder/name to lines. An empty file, or one of comments alone,
// gives no lines and still succeeds; a file that cannot be opened is an error.
bool ReadLines(const std::string& folder, const char* name, std::vector<Line>* lines, std::string* error)
{
    const std::string path = folder + "/" + name;
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string text;
    int32_t number = 0;
    while (std::getline(in, text)) {
        // Counted before blank and comment lines are dropped, so the number matches what an editor
        // shows.
        ++number;
        const size_t hash = text.find('#');
        // The cut is made before the split into words, so a "#" inside a word also starts a
        // comment: "ab#cd" leaves "ab". No name or colour can therefore contain one.
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        Line line{name, number, {}};
        for (std::string w; words >> w;)
            line.words.push_back(w);
        if (!line.words.empty())
            lines->push_back(std::move(line));
    }
    return true;
}

// Parses words of one line; the first failure is kept.
class Fields {
public:
    // Keeps references to the line and the error string, so both must outlive this object. The
    // loaders make one per line and ask ok() before they store or go on.
    Fields(const Line& line, std::string* error) : m_line(line), m_error(error) {}
    bool ok() const { return m_ok; }
    size_t size() const { return m_line.words.size(); }
    // Returns false so that a check can end in "|| Fail(...)". Later failures leave the message
    // alone, so a loader can read several fields in a row and test ok() once: the message then
    // names the leftmost bad field it read.
    bool Fail(const std::string& what)
    {
        if (m_ok)
            *m_error = m_line.file + ":" + std::to_string(m_line.number) + ": " + what;
        m_ok = false;
        return false;
    }
    // A minimum, not an exact count; extra words are left for the caller to look at. Word, Int,
    // Real and Colour index the words unchecked, so this has to succeed before they are used on
    // fixed positions.
    bool Need(size_t count)
    {
        return m_line.words.size() >= count || Fail("expected " + std::to_string(count) + " fields");
    }
    const std::string& Word(size_t i) { return m_line.words[i]; }
    // Reads a whole number in low..high, both included. A bad word gives low, so the caller
    // carries on with a harmless value until it tests ok().
    int64_t Int(size_t i, int64_t low, int64_t high)
    {
        const std::string& w = m_line.words[i];
        char* end = nullptr;
        // On overflow strtoll returns the largest or smallest value, which a range as wide as that
        // of flags would accept; errno tells the two cases apart, and it must be cleared first
        // because success does not reset it.
        errno = 0;
        // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is octal, 8.
        const long long v = std::strtoll(w.c_str(), &end, 0);
        if (w.empty() || *end || errno || v < low || v > high) {
            Fail("\"" + w + "\" is not a whole number in " + std::to_string(low) + ".." + std::to_string(high));
            return low;
        }
        return v;
    }
    double Real(size_t i, double low, double high)
    {
        const std::string& w = m_line.words[i];
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        // Written as a negated "in range" so that NaN, for which both comparisons are false, is
        // refused too. Overflow gives infinity, which lies outside any finite range.
        if (w.empty() || *end || !(v >= low && v <= high)) {
            Fail("\"" + w + "\" is not a number in " + std::to_string(low) + ".." + std::to_string(high));
            return low;
        }
        return v;
    }
    // Hexadecimal without a prefix, red in the high byte: "FF8000" gives 0xFF8000. Shorter forms
    // such as "F80" are refused by the length test.
    uint32_t Colour(size_t i)
    {
        const std::string& w = m_line.words[i];
        char* end = nullptr;
        const unsigned long v = std::strtoul(w.c_str(), &end, 16);
        if (w.size() != 6 || *end) {
            Fail("\"" + w + "\" is not a colour RRGGBB");
            return 0;
        }
        return uint32_t(v);
    }
    // "-" or an index in 0..high.
    int32_t OptionalIndex(size_t i, int64_t high) { return Word(i) == "-" ? -1 : int32_t(Int(i, 0, high)); }

private:
    const Line& m_line;
    std::string* m_error;
    bool m_ok = true;
};

// Besides limiting what a record may say, this bounds the filling of gaps in LoadSprites: one
// sprite with index 4095 makes a list of 4096 entries, no more.
constexpr int64_t kMaxIndex = 4095;
constexpr int64_t kMaxSize = 4096;
constexpr int64_t kMaxCoordinate = 1 << 20;

// Sorting puts equal indices side by side, so comparing neighbours finds every duplicate: 3, 1, 3
// becomes 1, 3, 3 and fails at the last pair. Records may thus stand in any order in their file.
template <typename T>
bool SortUnique(std::vector<T>& items, const char* file, std::string* error)
{
    std::sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.index < b.index; });
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i].index == items[i - 1].index) {
            *error = std::string(file) + ": index " + std::to_string(items[i].index) + " given twice";
            return false;
        }
    return true;
}

// Records whose code refers to them by index: no gaps.
template <typename T>
bool Dense(const std::vector<T>& items, const char* file, std::string* error)
{
    // Expects the list sorted and free of duplicates, so SortUnique runs first. The first position
    // that differs from its index is then the missing one: 0, 1, 3 fails at position 2 and reports
    // 2. Afterwards an index can be used directly as a position.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].index != int32_t(i)) {
            *error = std::string(file) + ": index " + std::to_string(i) + " is missing";
            return false;
        }
    return true;
}

// Keys may come in any order; one that is absent keeps the default from GameRecipe, and one given
// twice takes the later value.
bool LoadGame(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    for (const Line& line : lines) {
        Fields f(line, error);
        const std::string& key = line.words[0];
        if (key == "name" && f.Need(2))
            g->name = f.Word(1);
        else if (key == "display" && f.Need(2)) {
            // The text was already split at blanks, so the words are joined again with single
            // spaces; a run of several blanks in the file becomes one.
            g->displayName = f.Word(1);
            for (size_t i = 2; i < f.size(); ++i)
                g->displayName += " " + f.Word(i);
        } else if (key == "window" && f.Need(3)) {
            g->windowWidth = int32_t(f.Int(1, 1, kMaxSize));
            g->windowHeight = int32_t(f.Int(2, 1, kMaxSize));
        } else if (key == "speed" && f.Need(2))
            g->speed = int32_t(f.Int(1, 1, 1000));
        else if (key == "version" && f.Need(2))
            g->version = int32_t(f.Int(1, 14, 17));
        else if (key == "flags" && f.Need(2))
            g->flags = uint64_t(f.Int(1, 0, INT64_MAX));
        else if (key == "window_colour" && f.Need(2))
            g->windowColour = f.Colour(1);
        else if (f.ok())
            f.Fail("unknown key \"" + key + "\"");
        // A known key with too few fields makes its Need fail and falls through the rest of the
        // chain to here, with the message about the field count intact.
        if (!f.ok())
            return false;
    }
    return true;
}

// The names Draw has a branch for, plus "empty", which has none and stays transparent. A new shape
// has to be added in both places: Draw reports nothing for a name it does not know and returns a
// transparent image.
const std::set<std::string> kShapes = {"square", "ellipse", "diamond", "gun", "droplet", "splat", "ring",
                                       "scorch", "beam", "tick", "frame", "card", "fill", "panel", "icon-multi",
                                       "icon-star", "icon-dot", "icon-ring", "floor", "empty"};

// Nine fixed fields, then options in any order. On success the list has no gaps, so
// sprites[i].index == i, which LoadObjects relies on when it checks sprite numbers against the
// list's size.
bool LoadSprites(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    for (const Line& line : lines) {
        Fields f(line, error);
        if (!f.Need(9))
            return false;
        SpriteRecipe s;
        s.index = int32_t(f.Int(0, 0, kMaxIndex));
        s.name = f.Word(1);
        s.shape = f.Word(2);
        if (!kShapes.count(s.shape))
            f.Fail("unknown shape \"" + s.shape + "\"");
        s.width = int32_t(f.Int(3, 1, 1024));
        s.height = int32_t(f.Int(4, 1, 1024));
        s.frames = int32_t(f.Int(5, 1, 64));
        s.xOrigin = int32_t(f.Int(6, -kMaxSize, kMaxSize));
        s.yOrigin = int32_t(f.Int(7, -kMaxSize, kMaxSize));
        s.colour = f.Colour(8);
        // An option's value is taken with ++i, so the loop steps over it. "slice" or "tag" as the
        // last word has no value and ends up as an unknown option. The ok() test stops at the
        // first failure, also one from the fixed fields.
        for (size_t i = 9; f.ok() && i < f.size(); ++i) {
            if (f.Word(i) == "mask")
                s.mask = true;
            else if (f.Word(i) == "slice" && i + 1 < f.size())
                s.slice = int32_t(f.Int(++i, 1, std::min(s.width, s.height) / 2));
            else if (f.Word(i) == "tag" && i + 1 < f.size())
                s.tags.push_back(f.Word(++i));
            else
                f.Fail("unknown option \"" + f.Word(i) + "\"");
        }
        if (!f.ok())
            return false;
        g->sprites.push_back(s);
    }
    if (!SortUnique(g->sprites, "sprites.txt", error))
        return false;
    // Gaps are transparent single pixels: code names sprites by index.
    std::vector<SpriteRecipe> dense;
    for (const SpriteRecipe& s : g->sprites) {
        // With indices 0 and 3 in the file, sUnused1 and sUnused2 are added before sprite 3. This
        // needs the sorted, unique list from above; a duplicate would end up one position too far.
        while (int32_t(dense.size()) < s.index) {
            SpriteRecipe e;
            e.index = int32_t(dense.size());
            e.name = "sUnused" + std::to_string(e.index);
            e.shape = "empty";
            dense.push_back(e);
        }
        dense.push_back(s);
    }
    g->sprites = std::move(dense);
    return true;
}

const std::set<std::string> kRecipes = {"chime", "boom", "hum", "music", "click", "zap", "splat"};

bool LoadSounds(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    for (const Line& line : lines) {
        Fields f(line, error);
        if (!f.Need(6))
            return false;
        SoundRecipe s;
        s.index = int32_t(f.Int(0, 0, kMaxIndex));
        s.name = f.Word(1);
        s.recipe = f.Word(2);
        if (!kRecipes.count(s.recipe))
            f.Fail("unknown recipe \"" + s.recipe + "\"");
        s.channels = int32_t(f.Int(3, 1, 2));
        s.seconds = f.Real(4, 0.01, 600.0);
        s.gain = float(f.Real(5, 0.0, 1.0));
        if (!f.ok())
            return false;
        g->sounds.push_back(s);
    }
    // Unlike sprites, a gap here is an error, since no placeholder is made. The order matters:
    // Dense would misreport an unsorted list.
    return SortUnique(g->sounds, "sounds.txt", error) && Dense(g->sounds, "sounds.txt", error);
}

bool LoadFonts(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    for (const Line& line : lines) {
        Fields f(line, error);
        if (!f.Need(4))
            return false;
        FontRecipe r;
        r.index = int32_t(f.Int(0, 0, kMaxIndex));
        r.name = f.Word(1);
        r.face = f.Word(2);
        if (r.face != "sans" && r.face != "mono")
            f.Fail("unknown face \"" + r.face + "\"");
        r.pixels = int32_t(f.Int(3, 4, 128));
        if (!f.ok())
            return false;
        g->fonts.push_back(r);
    }
    return SortUnique(g->fonts, "fonts.txt", error) && Dense(g->fonts, "fonts.txt", error);
}

// Needs the finished sprite list, since sprite and mask are checked against its size. Parents are
// names and are looked up only after all lines are read, so a child may stand before its parent.
bool LoadObjects(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    for (const Line& line : lines) {
        Fields f(line, error);
        if (!f.Need(7))
            return false;
        ObjectRecipe o;
        o.index = int32_t(f.Int(0, 0, kMaxIndex));
        o.name = f.Word(1);
        // With no sprites the upper limit is -1, so no number passes and "-" is the one accepted
        // value.
        o.sprite = f.OptionalIndex(2, int64_t(g->sprites.size()) - 1);
        o.visible = f.Int(3, 0, 1) != 0;
        o.parent = f.Word(4) == "-" ? "" : f.Word(4);
        o.mask = f.OptionalIndex(5, int64_t(g->sprites.size()) - 1);
        o.depth = int32_t(f.Int(6, -kMaxCoordinate, kMaxCoordinate));
        if (!f.ok())
            return false;
        g->objects.push_back(o);
    }
    if (!SortUnique(g->objects, "objects.txt", error) || !Dense(g->objects, "objects.txt", error))
        return false;
    for (const ObjectRecipe& o : g->objects) {
        if (o.parent.empty())
            continue;
        const auto p = std::find_if(g->objects.begin(), g->objects.end(),
                                    [&](const ObjectRecipe& q) { return q.name == o.parent; });
        // Also refuses an object that names itself, the shortest possible loop; longer ones are
        // found below.
        if (p == g->objects.end() || p->index == o.index) {
            *error = "objects.txt: " + o.name + "'s parent \"" + o.parent + "\" is not another object";
            return false;
        }
    }
    // A parent chain that comes back to itself would hang the event look-up.
    for (const ObjectRecipe& o : g->objects) {
        std::string at = o.parent;
        for (size_t steps = 0; !at.empty(); ++steps) {
            // A chain without a loop has fewer links than there are objects, so passing that count
            // proves a repeat. For two objects that are each other's parent, steps reaches 3,
            // which is more than 2, and the load fails. The object named in the message may merely
            // lead into the loop.
            if (steps > g->objects.size()) {
                *error = "objects.txt: " + o.name + "'s parents form a loop";
                return false;
            }
            // The result is used without a test against end() because the loop before this one has
            // shown that each parent's name exists.
            at = std::find_if(g->objects.begin(), g->objects.end(),
                              [&](const ObjectRecipe& q) { return q.name == at; })->parent;
        }
    }
    return true;
}

// Lines depend on those before them: views and layers go to the latest "room", instances to that
// room's latest layer. Moving a line can therefore change its owner. Sorting waits until the end,
// since back() has to mean the room read last.
bool LoadRooms(const std::vector<Line>& lines, GameRecipe* g, std::string* error)
{
    std::set<std::string> objects;
    for (const ObjectRecipe& o : g->objects)
        objects.insert(o.name);
    for (const Line& line : lines) {
        Fields f(line, error);
        const std::string& key = line.words[0];
        // Fetched again for each line, because adding a room can move the vector's elements and
        // leave an older pointer dangling.
        RoomRecipe* room = g->rooms.empty() ? nullptr : &g->rooms.back();
        if (key == "room" && f.Need(6)) {
            RoomRecipe r;
            r.index = int32_t(f.Int(1, 0, kMaxIndex));
            r.name = f.Word(2);
            r.width = int32_t(f.Int(3, 1, kMaxCoordinate));
            r.height = int32_t(f.Int(4, 1, kMaxCoordinate));
            r.colour = f.Colour(5);
            g->rooms.push_back(r);
        } else if (key == "order") {
            for (size_t i = 1; i < f.size(); ++i)
                g->roomOrder.push_back(int32_t(f.Int(i, 0, kMaxIndex)));
        } else if (!room) {
            f.Fail("\"" + key + "\" before the first room");
        } else if (key == "view" && f.Need(6)) {
            ViewRecipe v;
            v.index = int32_t(f.Int(1, 0, 7));
            v.x = int32_t(f.Int(2, -kMaxCoordinate, kMaxCoordinate));
            v.y = int32_t(f.Int(3, -kMaxCoordinate, kMaxCoordinate));
            v.width = int32_t(f.Int(4, 1, kMaxSize));
            v.height = int32_t(f.Int(5, 1, kMaxSize));
            room->views.push_back(v);
        } else if (key == "layer" && f.Need(4)) {
            LayerRecipe l;
            l.name = f.Word(1);
            l.kind = f.Word(2);
            if (l.kind != "instances" && l.kind != "background")
                f.Fail("unknown layer kind \"" + l.kind + "\"");
            l.depth = int32_t(f.Int(3, -kMaxCoordinate, kMaxCoordinate));
            // A background may name its sprite, then "stretch".
            if (f.size() > 4) {
                if (l.kind != "background")
                    f.Fail("only a background layer names a sprite");
                l.sprite = f.Word(4);
                if (f.size() > 5 && f.Word(5) == "stretch")
                    l.stretch = true;
                else if (f.size() > 5)
                    f.Fail("unknown background option \"" + f.Word(5) + "\"");
            }
            room->layers.push_back(l);
        } else if (key == "instance" && f.Need(4)) {
            // The layer is checked first because back() on an empty list is undefined. The braces
            // evaluate from left to right, so a bad x is reported before a bad y.
            if (room->layers.empty() || room->layers.back().kind != "instances")
                f.Fail("an instance outside an instance layer");
            else if (!objects.count(f.Word(1)))
                f.Fail("unknown object \"" + f.Word(1) + "\"");
            else
                room->layers.back().instances.push_back({f.Word(1),
                                                         int32_t(f.Int(2, -kMaxCoordinate, kMaxCoordinate)),
                                                         int32_t(f.Int(3, -kMaxCoordinate, kMaxCoordinate))});
        } else if (f.ok()) {
            f.Fail("unknown key \"" + key + "\"");
        }
        if (!f.ok())
            return false;
    }
    if (!SortUnique(g->rooms, "rooms.txt", error) || !Dense(g->rooms, "rooms.txt", error))
        return false;
    // The rooms are dense by now, so comparing with their count is enough to show that a room
    // exists. The numbers were stored without their lines, so this message has no line number.
    for (int32_t r : g->roomOrder)
        if (r >= int32_t(g->rooms.size())) {
            *error = "rooms.txt: the order names room " + std::to_string(r) + ", which does not exist";
            return false;
        }
    return true;
}

}  // namespace

// Starts from a fresh recipe, so nothing of an earlier load remains. All six files must be
// present. It stops at the first failure, and game then holds whatever was read up to there, so
// its contents count only when this returns true.
bool Load(const std::string& folder, GameRecipe* game, std::string* error)
{
    *game = GameRecipe{};
    struct Step {
        const char* file;
        bool (*load)(const std::vector<Line>&, GameRecipe*, std::string*);
    };
    // Sprites before objects, objects before rooms: later files refer back.
    const Step steps[] = {{"game.txt", LoadGame},       {"sprites.txt", LoadSprites}, {"sounds.txt", LoadSounds},
                          {"fonts.txt", LoadFonts},     {"objects.txt", LoadObjects}, {"rooms.txt", LoadRooms}};
    for (const Step& s : steps) {
        // A new list per file, since ReadLines appends; a shared one would hand the previous
        // file's records to the next loader.
        std::vector<Line> lines;
        if (!ReadLines(folder, s.file, &lines, error) || !s.load(lines, game, error))
            return false;
    }
    return true;
}

}  // namespace GameAssets
