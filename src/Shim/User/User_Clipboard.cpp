// Global memory blocks and the clipboard. The clipboard's rules (one opener,
// who owns which block when) are kept here; the back ends only store and
// fetch the text.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Shim/User/User_Backend.h"

namespace {

constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorNotLocked = 158;

// A block's header; the bytes follow it. A fixed block's handle is its
// bytes' address, a movable one's the header's.
struct GlobalBlock {
    // The byte count asked for, without the header; SetClipboardData relies on it to bound its
    // search for the NUL.
    SIZE_T size;
    UINT flags;
    // Counted for movable blocks; a fixed block stays at 0.
    DWORD locks;
};

// Adding 1 to the header pointer steps over the whole header, so the result is the first byte
// after it.
unsigned char* Block_Bytes(GlobalBlock* block) { return reinterpret_cast<unsigned char*>(block + 1); }

struct GlobalTable {
    std::mutex lock;
    // Maps each handle given out to its header. For a fixed block key and value differ, since the
    // handle points past the header, so the header must be reached through this map and not by a
    // cast.
    std::unordered_map<HGLOBAL, GlobalBlock*> live;
};

GlobalTable& Globals()
{
    // Allocated once and not deleted, so the table stays usable while other static objects are
    // being destroyed at exit.
    static GlobalTable* table = new GlobalTable();
    return *table;
}

// Call with the table locked.
GlobalBlock* Block_Find(GlobalTable& table, HGLOBAL memory)
{
    // The handle is compared as a key and not dereferenced, so a freed or made-up one gives null
    // instead of a read of dead memory.
    auto found = table.live.find(memory);
    return found == table.live.end() ? nullptr : found->second;
}

struct ClipboardState {
    std::mutex lock;
    bool open = false;
    // Set by OpenClipboard and kept for the session, so it means something only while open is
    // true.
    UserBackendList backends{};
    // Blocks the clipboard holds: the ones given to SetClipboardData (the
    // giver may read them until the clipboard closes) and the one handed
    // out by GetClipboardData. All are freed when the clipboard closes.
    std::vector<HGLOBAL> held;
};

ClipboardState& Clipboard()
{
    static ClipboardState* state = new ClipboardState();
    return *state;
}

void Clipboard_FreeHeld(ClipboardState& state)
{
    // Takes the table's lock inside GlobalFree while the caller holds the clipboard's. The order
    // is clipboard first, table second; the Global calls take no clipboard lock, so the two cannot
    // deadlock.
    for (HGLOBAL block : state.held)
        GlobalFree(block);
    state.held.clear();
}

// Runs op on the chosen back end, then on the later ones while it fails.
template <typename Op>
bool Clipboard_Try(ClipboardState& state, const char* call, Op op)
{
    // Collects every failure of this call, so the line printed after the second failure names the
    // first back end's reason as well.
    char report[512] = "";
    for (size_t i = 0; i < state.backends.count; ++i) {
        const UserBackend* backend = state.backends.first[i];
        char why[256] = "";
        if (op(*backend, why, sizeof why))
            return true;
        ShimUser_ReportAdd(report, sizeof report, backend->name, why);
        std::fprintf(stderr, "%s: %s\n", call, report);
    }
    return false;
}

// UTF-16 to UTF-8 and back, for CF_UNICODETEXT; unpaired surrogates give
// U+FFFD.
void PutUtf8(std::string& out, uint32_t c)
{
    // The lead byte carries the high bits and each following byte six more. U+20AC takes the
    // three-byte form: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* units, size_t count)
{
    std::string out;
    // Three bytes a unit is the most needed: a single unit gives up to three, and a surrogate pair
    // gives four for two units.
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // The i + 1 test comes before the read of the next unit, so a high surrogate at the very
        // end is not paired with what lies past the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i below
            // skips the low half, which would otherwise be replaced by U+FFFD.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        PutUtf8(out, c);
    }
    return out;
}

// Ill-formed bytes become U+FFFD, one per byte.
std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        // Sequence length from the lead byte; 0 marks a byte that cannot start one, such as a
        // stray continuation byte.
        int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // Checked before the loop reads p[i], so a sequence cut off by the end of the text is
        // refused without reading past it.
        bool ok = n > 0 && end - p >= n;
        for (int i = 1; ok && i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += char16_t(0xFFFD);
            // Moves on by one byte, not n, so that a good character right after a broken lead byte
            // is still decoded.
            ++p;
            continue;
        }
        p += n;
        if (c >= 0x10000) {
            // The reverse of the joining in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, giving
            // D800 + 0x3D and DC00 + 0x200.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool TextFormat(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

}  // namespace

// ---- Global memory ----

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // The ceiling of 2^40 bytes also keeps the addition of the header size below from wrapping
    // round.
    if (bytes > (SIZE_T(1) << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(GlobalBlock) + bytes)
                                        : std::malloc(sizeof(GlobalBlock) + bytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GlobalBlock* block = static_cast<GlobalBlock*>(raw);
    block->size = bytes;
    block->flags = flags;
    block->locks = 0;
    // The flag picks which address serves as the handle. GlobalLock returns the bytes for both
    // kinds, so callers that lock first need not care.
    HGLOBAL handle = (flags & GMEM_MOVEABLE) ? static_cast<HGLOBAL>(block) : static_cast<HGLOBAL>(Block_Bytes(block));
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> hold(table.lock);
    table.live[handle] = block;
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> hold(table.lock);
    GlobalBlock* block = Block_Find(table, memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (block->flags & GMEM_MOVEABLE)
        ++block->locks;
    return Block_Bytes(block);
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> hold(table.lock);
    GlobalBlock* block = Block_Find(table, memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(block->flags & GMEM_MOVEABLE))
        return TRUE;  // fixed blocks are never locked
    if (block->locks == 0) {
        SetLastError(kErrorNotLocked);
        return FALSE;
    }
    // The last unlock answers FALSE with ERROR_SUCCESS, as on Windows. After two locks the calls
    // give TRUE, then FALSE with success, then FALSE with kErrorNotLocked.
    if (--block->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> hold(table.lock);
    GlobalBlock* block = Block_Find(table, memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (!memory)
        return nullptr;
    GlobalTable& table = Globals();
    std::lock_guard<std::mutex> hold(table.lock);
    // Looked up directly, not through Block_Find, because the iterator is needed for the erase.
    auto found = table.live.find(memory);
    if (found == table.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Giving the handle back signals failure; null means freed.
        return memory;
    }
    std::free(found->second);
    table.live.erase(found);
    return nullptr;
}

// ---- Clipboard ----

BOOL OpenClipboard(HWND)
{
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    // A second open is refused even from the same caller, and the window passed in plays no part.
    if (state.open) {
        SetLastError(kErrorAccessDenied);
        return FALSE;
    }
    // The back end is chosen once per opening, so that what a session sets
    // it also reads.
    state.backends = ShimUser_Backends(nullptr, 0);
    state.open = true;
    return TRUE;
}

BOOL EmptyClipboard()
{
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // Blocks already held are left alone here; CloseClipboard frees them.
    bool done = Clipboard_Try(state, "EmptyClipboard", [](const UserBackend& backend, char* why, size_t size) {
        return backend.setClipboardText(nullptr, why, size);
    });
    return done ? TRUE : FALSE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!TextFormat(format) || !memory) {
        // No other formats, and no delayed rendering (a null block).
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Fails for a handle that is not a live block, with the last error already set by GlobalLock.
    const void* locked = GlobalLock(memory);
    if (!locked)
        return nullptr;
    // The text runs to its NUL, or to the block's end when it has none.
    SIZE_T size = GlobalSize(memory);
    std::string text;
    if (format == CF_TEXT) {
        const char* bytes = static_cast<const char*>(locked);
        text.assign(bytes, strnlen(bytes, size));
    } else {
        const char16_t* units = static_cast<const char16_t*>(locked);
        // Rounds down, so an odd trailing byte is not read as half a unit.
        const size_t most = size / sizeof(char16_t);
        size_t count = 0;
        while (count < most && units[count] != 0)
            ++count;
        text = Utf16ToUtf8(units, count);
    }
    // The text has been copied by now, so the lock is dropped before the back ends run.
    GlobalUnlock(memory);
    bool done = Clipboard_Try(state, "SetClipboardData", [&text](const UserBackend& backend, char* why, size_t size) {
        return backend.setClipboardText(text.c_str(), why, size);
    });
    // On failure the block is not added to held and stays the caller's to free.
    if (!done)
        return nullptr;
    // The same block may be set twice in a session. Listed twice, it would be freed twice at
    // closing, and by then the address could belong to another thread's new block.
    if (std::find(state.held.begin(), state.held.end(), memory) == state.held.end())
        state.held.push_back(memory);
    return memory;
}

HANDLE GetClipboardData(UINT format)
{
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!TextFormat(format)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::string text;
    bool has = false;
    bool done = Clipboard_Try(state, "GetClipboardData", [&](const UserBackend& backend, char* why, size_t size) {
        return backend.getClipboardText(text, has, why, size);
    });
    // Failure and an empty clipboard both give null; has tells them apart only in here.
    if (!done || !has)
        return nullptr;
    HGLOBAL block;
    if (format == CF_TEXT) {
        block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        if (!block)
            return nullptr;
        std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    } else {
        const std::u16string units = Utf8ToUtf16(text);
        // Counts the terminating NUL: "Hi" takes (2 + 1) * 2 = 6 bytes.
        const size_t bytes = (units.size() + 1) * sizeof(char16_t);
        block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!block)
            return nullptr;
        std::memcpy(GlobalLock(block), units.c_str(), bytes);
    }
    GlobalUnlock(block);
    // The clipboard keeps ownership, so the caller must copy the text before CloseClipboard. Each
    // call makes a new block.
    state.held.push_back(block);
    return block;
}

BOOL CloseClipboard()
{
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // Runs while the clipboard still counts as open and its lock is held, so no new session can
    // add blocks to the list being freed.
    Clipboard_FreeHeld(state);
    state.open = false;
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (!TextFormat(format))
        return FALSE;
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> hold(state.lock);
    // An open clipboard keeps its back end; otherwise the current choice.
    const UserBackendList backends = state.open ? state.backends : ShimUser_Backends(nullptr, 0);
    // The first back end that answers decides, even when it answers that there is no text. Either
    // text format will do, as GetClipboardData converts.
    for (size_t i = 0; i < backends.count; ++i) {
        std::string text;
        bool has = false;
        char why[256] = "";
        if (backends.first[i]->getClipboardText(text, has, why, sizeof why))
            return has ? TRUE : FALSE;
    }
    return FALSE;
}
