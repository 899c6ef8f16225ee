/*
 * Queues buffer saves and loads as requests on the HTTP request list, which run and finish through
 * the callbacks set in MakeRequest. Buffer_SaveAsync and Buffer_LoadAsync turn a call into an
 * entry, which either joins the open group's pending list or becomes a request at once; the group
 * end turns the pending list into one request. AsyncSaveLoad_Work moves the bytes,
 * AsyncSaveLoad_Complete builds the result map, and Request_CleanUp frees everything. A save works
 * on a copy of the bytes, while a load holds a use of its buffer until completion or clean-up
 * gives it back.
 */
#include "Files/Buffer/Buffer_Async.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kBufferAsyncEventKind = 72;

// Pending entries of the open group, newest first.
AsyncSaveLoadEntry* s_pendingSaves = nullptr;
// At most one of the two lists is filled at a time, since a group may not mix saves and loads.
AsyncSaveLoadEntry* s_pendingLoads = nullptr;
// Owned copy; non-null is what marks a group as open, so an empty name still opens one.
char* s_groupName = nullptr;

// Stored group options; only "accountindex" is ever read back (reset by
// the group end).
struct GroupOptions {
    std::string subtitle, slotTitle, ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint;
    bool showDialog = false, ps5NoSpaceDialog = false, ps5RetryWhenNoSpace = false;
    int32_t savePadIndex = 0, saveSlotSize = 0, vitaOutOfSpace = 0, accountIndex = -1, psCreateBackup = 0;
};
GroupOptions s_options;

// Frees a whole list with its names and data. Pass dropBufferUses only for load entries whose uses
// are still held: saves never take one, and a second drop would release a use that belongs to
// someone else.
void FreeEntries(AsyncSaveLoadEntry* e, bool dropBufferUses)
{
    while (e) {
        AsyncSaveLoadEntry* next = e->next;
        if (dropBufferUses)
            if (IBuffer* b = Buffer_Get(e->buffer))
                --b->refCount;
        MEM_FREE(e->fileName);
        MEM_FREE(e->data);
        MEM_FREE(e);
        e = next;
    }
}

// Clears userData at the end, so a second call finds nothing to free. The address of this function
// also marks a request as one of ours, see AsyncSaveLoad_Get.
void Request_CleanUp(HTTP_REQ_CONTEXT* request)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(request->userData);
    if (!r)
        return;
    // A load that goes undelivered (shutdown) still lets go of its buffers.
    FreeEntries(r->entries, !r->save && !r->usesDropped);
    MEM_FREE(r->groupName);
    MEM_FREE(r);
    request->userData = nullptr;
}

// next, data and skip are not set here but are read later, so this relies on MEM_ALLOC giving
// zeroed memory. The file name is copied, so the caller's text may go away.
AsyncSaveLoadEntry* NewEntry(int32_t buffer, const char* fileName, int32_t size, int32_t offset, void* user)
{
    auto* e = static_cast<AsyncSaveLoadEntry*>(MEM_ALLOC(sizeof(AsyncSaveLoadEntry)));
    e->buffer = buffer;
    e->fileName = String_Duplicate(fileName ? fileName : "");
    e->size = size;
    e->offset = offset;
    e->user = user;
    return e;
}

// Takes over the entries, which Request_CleanUp frees, and copies the group name, so the group end
// can free its own.
int32_t MakeRequest(AsyncSaveLoadEntry* entries, const char* groupName, bool save, bool fromGroup,
                    AsyncSaveLoadComplete process, void* platform)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(MEM_ALLOC(sizeof(AsyncSaveLoadRequest)));
    r->entries = entries;
    // Without a group the files belong to the folder "default"; an empty name means no folder.
    r->groupName = String_Duplicate(groupName ? groupName : "default");
    r->save = save;
    // 1 is success; AsyncSaveLoad_Work sets 0 when a file fails.
    r->status = 1;
    r->error = 0;
    r->fromGroup = fromGroup;
    r->nameEmpty = r->groupName[0] == '\0';
    r->platform = platform;
    auto* request = new HTTP_REQ_CONTEXT();
    request->userData = r;
    request->perFrame = AsyncSaveLoad_Work;
    // A caller's own process replaces AsyncSaveLoad_Complete. If it leaves usesDropped unset,
    // Request_CleanUp gives the buffer uses back.
    request->process = process ? process : AsyncSaveLoad_Complete;
    request->cleanUp = Request_CleanUp;
    request->state = HTTP_STATE_RUNNING;
    // The request is filled in completely before it becomes visible in the shared list, so the
    // lock need only cover the push.
    MutexGuard lock(HTTP_Mutex());
    return HTTP_PushRequest(request);
}

// Logs the count and refuses groups that mix bundle and save-area files.
// A refused group's entries are released with their buffer uses: nothing
// else holds them, and the buffers could never be deleted otherwise.
int32_t MakeLoadRequest(AsyncSaveLoadEntry* entries, const char* groupName, bool fromGroup,
                        AsyncSaveLoadComplete process, void* platform)
{
    int32_t count = 0;
    for (const AsyncSaveLoadEntry* e = entries; e; e = e->next)
        ++count;
    int32_t bundle = 0;
    // A single file is not checked, so a lone load may come from the bundle.
    if (count > 1)
        for (const AsyncSaveLoadEntry* e = entries; e; e = e->next) {
            g_OutputConsole.Output("LOAD: checking file %s\n", e->fileName);
            if (LoadSave_BundleFileExists(e->fileName))
                bundle = 1;
        }
    g_OutputConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, bundle);
    if (bundle) {
        Error_Report("Do not mix buffer loads from bundle and savedata in one group.");
        FreeEntries(entries, true);
        return -1;
    }
    return MakeRequest(entries, groupName, false, fromGroup, process, platform);
}

// The length test comes first so that name[2] can be read. "C:\x" and "/tmp" are absolute; "C:x"
// and "a/b" are relative.
bool IsRelative(const char* name)
{
    if (std::strlen(name) < 3)
        return true;
    const bool drive = std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
                       (name[2] == '\\' || name[2] == '/');
    return !(drive || name[0] == '\\' || name[0] == '/' || std::strncmp(name, "\\\\?\\", 4) == 0);
}

// Save area first, then the bundle; null when neither has it.
void* ReadEither(const std::string& name, uint32_t* size)
{
    // A save file that exists but cannot be read still falls through to the bundle. The caller
    // frees the bytes.
    if (LoadSave_SaveFileExists(name.c_str()))
        if (void* bytes = LoadSave_ReadSaveFile(name.c_str(), size))
            return bytes;
    if (LoadSave_BundleFileExists(name.c_str()))
        return LoadSave_ReadBundleFile(name.c_str(), size);
    return nullptr;
}

// Gives back one use taken by Buffer_LoadAsync. Unlike FreeEntries it logs a missing buffer or a
// count below zero, but carries on in each case.
void DropUse(int32_t index)
{
    if (index < 0 || index >= Buffer_TableSize()) {
        g_OutputConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
        return;
    }
    IBuffer* b = Buffer_Get(index);
    if (!b) {
        g_OutputConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", index);
        return;
    }
    if (--b->refCount < 0)
        g_OutputConsole.Output("Decrementing buffer ref count to less than zero\n");
}

// The group name becomes a folder name in front of "/" and the file name, so separators in it
// would change the folder.
bool HasGroupBreakingChar(const char* name)
{
    return std::strpbrk(name, " \t\r\n\\/") != nullptr;
}

// "temprloc" may only widen the write sandbox to places already ours.
bool InsideOurFolders(const char* path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves links and ".." first, so that "save/../other" is compared as the place it really
    // names; the part of the path that does not exist yet is allowed.
    const fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec || !fs::path(path).is_absolute())
        return false;
    for (const char* root : {LoadSave_GetSaveDirectory(), LoadSave_GetTempDirectory()}) {
        if (!root || !*root)
            continue;
        const fs::path r = fs::weakly_canonical(fs::path(root), ec);
        if (ec)
            continue;
        // Compares whole path components: the root /home/u/save accepts /home/u/save/a but not
        // /home/u/saved. A root that ends in a slash has an empty last component, which the test
        // below lets pass.
        auto mismatch = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
        if (mismatch.first == r.end() || (std::next(mismatch.first) == r.end() && mismatch.first->empty()))
            return true;
    }
    return false;
}

// Frees what the result holds before overwriting it, so a function can set a default first and the
// real value later.
void SetReal(RValue& result, double d)
{
    result.FreeValue();
    result = RValue::Real(d);
}

int32_t BufferIndexArg(RValue* args, int i)
{
    return Arg_GetRef(args, i, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
}

}  // namespace

bool Buffer_AsyncGroupActive() { return s_groupName != nullptr; }

// Copies the bytes at the time of the call, so later changes to the buffer, or its deletion, do
// not affect the save. Returns -1 on an error and also when the entry joins the open group; the
// group end then gives the request's id.
int32_t Buffer_SaveAsync(int32_t buffer, const char* fileName, int32_t offset, int32_t size,
                         AsyncSaveLoadComplete process, void* user, void* platform, bool joinGroup,
                         const char* groupName)
{
    if (joinGroup && s_pendingLoads) {
        Error_Report("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (!b) {
        Error_Report("Illegal Buffer Index %d", buffer);
        return -1;
    }
    const uint32_t used = b->usedSize;
    // Clamps the range to the used bytes. With 100 used, offset 40 and size 80 give start 40 and
    // count 60, as does size -1; offset 150 gives start 100 and count 0, an empty file.
    const uint32_t start = offset < 0 ? 0 : (uint32_t(offset) > used ? used : uint32_t(offset));
    uint32_t count = used - start;
    if (size >= 0 && uint32_t(size) <= used - start)
        count = uint32_t(size);
    AsyncSaveLoadEntry* e = NewEntry(buffer, fileName, int32_t(count), int32_t(start), user);
    e->data = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(count ? count : 1));
    if (count)
        std::memcpy(e->data, b->data + start, count);
    // With joinGroup set but no group open, the save becomes a request of its own.
    if (joinGroup && s_groupName) {
        e->next = s_pendingSaves;
        s_pendingSaves = e;
        return -1;
    }
    return MakeRequest(e, groupName, true, false, process, platform);
}

int32_t Buffer_LoadAsync(int32_t buffer, const char* fileName, int32_t offset, int32_t size,
                         AsyncSaveLoadComplete process, void* user, void* platform, bool joinGroup,
                         const char* groupName)
{
    if (s_pendingSaves) {
        Error_Report("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (!b) {
        Error_Report("Illegal Buffer Index %d", buffer);
        return -1;
    }
    // Holds the buffer while the load is pending. The use is given back by AsyncSaveLoad_Complete,
    // by Request_CleanUp for a load never delivered, or by FreeEntries when a group is refused or
    // reset.
    ++b->refCount;
    AsyncSaveLoadEntry* e = NewEntry(buffer, fileName, size, offset, user);
    if (joinGroup && s_groupName) {
        e->next = s_pendingLoads;
        s_pendingLoads = e;
        return -1;
    }
    return MakeLoadRequest(e, groupName, false, process, platform);
}

// The request list is shared with other kinds of request, whose userData has another type. The
// cleanUp pointer tells ours apart before the cast; others give null.
AsyncSaveLoadRequest* AsyncSaveLoad_Get(HTTP_REQ_CONTEXT* request)
{
    return request && request->cleanUp == Request_CleanUp ? static_cast<AsyncSaveLoadRequest*>(request->userData)
                                                          : nullptr;
}

// Handles every entry in one call and then marks the request finished, which makes a further call
// do nothing. One failed file sets the status of the whole request to 0, but the remaining files
// are still processed.
void AsyncSaveLoad_Work(HTTP_REQ_CONTEXT* request)
{
    AsyncSaveLoadRequest* r = AsyncSaveLoad_Get(request);
    if (!r || request->state == HTTP_STATE_FINISHED)
        return;
    char folder[2048];
    // Only tests that the group name maps to a save-area folder; the mapped path itself is not
    // used. If it fails, files go by their plain names.
    const bool groupOk = r->groupName[0] && LoadSave_SaveFileName(folder, sizeof(folder), r->groupName) == 0 &&
                         folder[0];
    for (AsyncSaveLoadEntry* e = r->entries; e; e = e->next) {
        // The group folder inside the save area; the writer maps it again.
        const std::string grouped = groupOk && IsRelative(e->fileName)
                                        ? std::string(r->groupName) + "/" + e->fileName
                                        : std::string(e->fileName);
        if (r->save) {
            if (!LoadSave_WriteSaveFile(grouped.c_str(), e->data, uint32_t(e->size)))
                r->status = 0;
            continue;
        }
        // A skipped load entry is not read and does not count as a failure; its buffer use is
        // still given back later.
        if (e->skip)
            continue;
        uint32_t length = 0;
        // For "a.txt" in group "g" the search order is g/a.txt in the save area, g/a.txt in the
        // bundle, then a.txt in each of the two.
        void* bytes = ReadEither(grouped, &length);
        if (!bytes)
            bytes = ReadEither(e->fileName, &length);
        if (!bytes) {
            r->status = 0;
            continue;
        }
        // The entry keeps an index, not a pointer, so the buffer is looked up again and may be
        // gone; the bytes read are freed either way.
        if (IBuffer* b = Buffer_Get(e->buffer)) {
            // A negative size or one beyond the file means the whole file: for 200 bytes, sizes -1
            // and 500 give 200, while 50 gives 50. Size 0 copies nothing and still succeeds.
            const int32_t n = e->size < 0 || uint32_t(e->size) > length ? int32_t(length) : e->size;
            if (n > 0)
                Buffer_CopyMemoryIn(b, static_cast<const uint8_t*>(bytes), int32_t(length), 0, n,
                                    e->offset < 0 ? 0 : e->offset, true, false, false);
        }
        MEM_FREE(bytes);
    }
    // Set last, when the status is final.
    request->state = HTTP_STATE_FINISHED;
}

// Builds the map with "id", "status" and "error" and returns the event kind to raise. Without
// request data the status is 0.
int32_t AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncLoad)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(user);
    if (r && !r->save && !r->usesDropped) {
        for (const AsyncSaveLoadEntry* e = r->entries; e; e = e->next)
            DropUse(e->buffer);
        // Keeps Request_CleanUp, which runs later on the same data, from dropping the uses a
        // second time.
        r->usesDropped = true;
    }
    *asyncLoad = CreateDsMap(3, "id", double(request->id), static_cast<const char*>(nullptr), "status",
                             double(r ? r->status : 0), static_cast<const char*>(nullptr), "error",
                             double(r ? r->error : 0), static_cast<const char*>(nullptr));
    return kBufferAsyncEventKind;
}

// Discards the open group with its pending entries and options. Requests already pushed are not
// touched; they own their entries.
void Buffer_AsyncReset()
{
    // Saves hold no buffer use, loads do, hence the different flags.
    FreeEntries(s_pendingSaves, false);
    FreeEntries(s_pendingLoads, true);
    s_pendingSaves = s_pendingLoads = nullptr;
    MEM_FREE(s_groupName);
    s_groupName = nullptr;
    s_options = GroupOptions{};
}

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = BufferIndexArg(args, 0);
    // Joins the open group if there is one, and the script then gets -1 here and the id from the
    // group end. Outside a group the save starts at once and its id is the result.
    SetReal(result, Buffer_SaveAsync(index, Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                     nullptr, nullptr, nullptr, true, nullptr));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = BufferIndexArg(args, 0);
    SetReal(result, Buffer_LoadAsync(index, Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                     nullptr, nullptr, nullptr, true, nullptr));
}

// Opens a group; the saves or loads that follow are gathered until the group end. A refused name
// leaves no group open.
void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (s_groupName) {
        Error_Report("only one buffer group at a time");
        return;
    }
    const char* name = Arg_GetString(args, 0);
    if (!name || HasGroupBreakingChar(name)) {
        Error_Report("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_groupName = String_Duplicate(name);
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The result stays -1 on the error paths below.
    SetReal(result, -1);
    if (!s_groupName) {
        Error_Report("no matching buffer_group_begin");
        return;
    }
    int32_t id = -1;
    if (s_pendingLoads) {
        AsyncSaveLoadEntry* entries = s_pendingLoads;
        // The list is detached before the call because the entries change owner: MakeLoadRequest
        // passes them to the request or, when it refuses the group, frees them.
        s_pendingLoads = nullptr;
        id = MakeLoadRequest(entries, s_groupName, true, nullptr, nullptr);
    } else if (s_pendingSaves) {
        AsyncSaveLoadEntry* entries = s_pendingSaves;
        s_pendingSaves = nullptr;
        id = MakeRequest(entries, s_groupName, true, true, nullptr, nullptr);
    } else {
        // The group stays open here, so files can still be added and the end called again.
        Error_Report("no content in group to save");
        return;
    }
    s_options.accountIndex = -1;
    // The request holds its own copy of the name, so this one can go.
    MEM_FREE(s_groupName);
    s_groupName = nullptr;
    SetReal(result, id);
}

// Stores one named option, whether or not a group is open. Names must match exactly, including
// case. The result is 1 for the text options and "showdialog" and stays 0 for the others, known or
// unknown, so 0 does not mean that the option was refused.
void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const char* option = Arg_GetString(args, 0);
    if (!option)
        return;
    const std::string name = option;
    struct TextOption {
        const char* name;
        std::string* slot;
    } const textOptions[] = {
        {"subtitle", &s_options.subtitle},           {"ps4_titleid", &s_options.ps4TitleId},
        {"ps4_fingerprint", &s_options.ps4Fingerprint}, {"ps5_titleid", &s_options.ps5TitleId},
        {"ps5_fingerprint", &s_options.ps5Fingerprint}, {"slottitle", &s_options.slotTitle},
    };
    for (const TextOption& t : textOptions)
        if (name == t.name) {
            const char* value = Arg_GetString(args, 1);
            t.slot->assign(value ? value : "");
            SetReal(result, 1);
            return;
        }
    if (name == "showdialog") {
        s_options.showDialog = Value_ToBool(&args[1]);
        SetReal(result, 1);
        return;
    }
    if (name == "temprloc") {
        const char* path = Arg_GetString(args, 1);
        // The path must be absolute and lie within the save or temporary folder. It is added in
        // resolved form, the same form that was checked; a null or outside path is only logged.
        if (path && InsideOurFolders(path))
            FileAllowList_Add(FILE_ALLOW_SAVE, std::filesystem::weakly_canonical(path).string().c_str(), true);
        else
            g_OutputConsole.Output("temprloc \"%s\" ignored: outside the save area and the temporary folder\n",
                                   path ? path : "");
        return;
    }
    struct IntOption {
        const char* name;
        int32_t* slot;
    } const intOptions[] = {
        {"savepadindex", &s_options.savePadIndex},          {"saveslotsize", &s_options.saveSlotSize},
        {"vita_outofspace_msg", &s_options.vitaOutOfSpace}, {"accountindex", &s_options.accountIndex},
        {"ps_create_backup", &s_options.psCreateBackup},
    };
    for (const IntOption& o : intOptions)
        if (name == o.name) {
            *o.slot = Arg_GetInt32(args, 1);
            return;
        }
    if (name == "ps5_nospace_dialog" || name == "ps5_retrysavewhennospace") {
        (name == "ps5_nospace_dialog" ? s_options.ps5NoSpaceDialog : s_options.ps5RetryWhenNoSpace) =
            Value_ToBool(&args[1]);
        return;
    }
    g_OutputConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
}
