// Zip objects, the zip_save pipeline and the zip built-ins.
//
// zip_save's states (one event of kind 72 ends every save that queued a load):
//   loading    the source loads run on the async list; each completion
//              counts pendingLoads down, the last one starts the build
//   building   ZipSave_BuildArchive on a job worker: libzip over the archive
//              and scratch buffers, deflate level 9
//   writing    back on the main thread, the archive buffer is saved
//              asynchronously; its completion posts {id, status}
// A failure at any step posts {id, -1} and ends the save. Buffer use counts
// and the root container change on the main thread only: the worker hands
// its outcome back through a main-thread job.
//
// Running saves and unzips sit on a list until they end; Zip_EndAll ends
// them early. Each job-manager step counts itself in `steps` while queued
// or running (the count passes from a step to the one it queues) and stops
// at its cancel checks once the game has ended.
#include "Files/Buffer/Buffer_Zip.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Buffer/Buffer_Unzip.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Gathers entries in a script-visible zip object, archives them in the background with libzip, and
// offers blocking and background unzips. F_ZipSave queues a load per entry, and from there each
// callback or job passes the same ZRZipFile to the next until EndSave lets it go. While a save
// runs, the saving flag blocks edits, the root container keeps the object alive, and buffer use
// counts keep its buffers. The running lists let Zip_EndAll find unfinished work, cancel it, wait
// for its steps and then release what it holds.
constexpr int32_t kSaveLoadEvent = 72;

// The running list; worker steps remove unzips that fail, so it is locked.
std::mutex s_runningLock;
// Plain pointers that own nothing by themselves: the root container keeps a listed save alive, and
// AsyncZipJob::Destroy takes an unzip off its list before deleting it.
std::vector<ZRZipFile*> s_runningSaves;
std::vector<AsyncZipJob*> s_runningUnzips;

// Takes s_runningLock itself, so a caller must not already hold it. An item that is not listed is
// no error, which lets destructors call this without asking.
template <typename T>
void Unlist(std::vector<T*>& list, T* item)
{
    std::lock_guard<std::mutex> lock(s_runningLock);
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Every use left on a buffer that only the ended job and its deleted
// requests used.
void ReleaseUses(int32_t index)
{
    // Several uses may be left at once, so the count is zeroed instead of lowered by one.
    // DeleteBuffer can then free the buffer.
    if (IBuffer* b = Buffer_Get(index))
        b->refCount = 0;
}

// The map takes each value as key, number and text, where a null text goes with a number.
void PostResult(double id, double status)
{
    Async_PostEvent(CreateDsMap(2, "id", id, static_cast<const char*>(nullptr), "status", status,
                                static_cast<const char*>(nullptr)),
                    kSaveLoadEvent);
}

// Writes -1 back through the reference, so a second call on the same field does nothing. A buffer
// that still has uses outlives this call, though its owner forgets the index.
void DeleteBuffer(int32_t& index)
{
    if (index >= 0)
        Buffer_DeleteIfUnused(index);
    index = -1;
}

// Frees the value already there, so a built-in can store its failure result first and overwrite it
// on success.
void SetReal(RValue& result, double d)
{
    result.FreeValue();
    result = RValue::Real(d);
}

// The kind is checked before obj is read, and the object kind before the cast. That order matters
// because the union member and the derived type are valid just for those kinds.
ZRZipFile* ZipArg(RValue* args, int i)
{
    if (Value_Kind(&args[i]) != VALUE_OBJECT || !args[i].obj || args[i].obj->objectKind != OBJECT_KIND_ZIP_ARCHIVE)
        return nullptr;
    return static_cast<ZRZipFile*>(args[i].obj);
}

// Any other kind gives null, which the built-ins report as a wrong argument.
const char* TextArg(RValue* args, int i)
{
    return Value_Kind(&args[i]) == VALUE_STRING ? Arg_GetString(args, i) : nullptr;
}

// The end of a save, on the main thread.
void EndSave(ZRZipFile* zip, bool dropEntries)
{
    // Pass true while the save still holds its uses of the entry buffers. ZipSave_WriteArchive has
    // dropped them by the time it or its completion ends the save, and dropping again would take a
    // use that belongs to someone else.
    if (dropEntries)
        for (int32_t i = 0; i < zip->entryCount; ++i)
            Buffer_DropUse(zip->entries[i].buffer);
    zip->saving.store(0);
    Unlist(s_runningSaves, zip);
    // Comes last, because without the root container the collector may be free to take the object.
    GC_RemoveFromContainer(zip);
}

// For failures where the uses of both the archive and the scratch buffer are still held.
// ZipSave_WriteArchive ends its own failure by hand because it has already dropped the scratch
// use.
void FailSave(ZRZipFile* zip, bool dropEntries)
{
    zip->status = -1;
    PostResult(zip->saveId, -1);
    Buffer_DropUse(zip->archiveBuffer);
    Buffer_DropUse(zip->scratchBuffer);
    EndSave(zip, dropEntries);
}

int32_t ZipSave_OnArchiveWritten(HTTP_REQ_CONTEXT*, void* user, int32_t*)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(user);
    // The callback gets the request, not the zip. The zip travels as the user pointer of the
    // request's first entry.
    ZRZipFile* zip = r && r->entries ? static_cast<ZRZipFile*>(r->entries->user) : nullptr;
    if (!zip)
        return -1;
    bool failed = false;
    for (const AsyncSaveLoadEntry* e = r->entries; e; e = e->next) {
        // Drops the use that F_ZipSave took on the archive buffer, which had to last until the
        // write was over.
        if (Buffer_Get(e->buffer)) {
            Buffer_DropUse(e->buffer);
        } else {
            g_OutputConsole.Output("File %s written, but buffer %d no longer exists\n", e->fileName, e->buffer);
            failed = true;
        }
    }
    // Zero means failure in a request's status, whereas zero in the zip's own status means
    // success.
    if (r->status == 0) {
        // The use was dropped above when the buffer still exists.
        g_OutputConsole.Output("Couldn't write file: %s\n", r->entries->fileName);
        if (!Buffer_Get(r->entries->buffer))
            g_OutputConsole.Output("Couldn't write file: %s - buffer %d no longer exists\n", r->entries->fileName,
                                   r->entries->buffer);
        failed = true;
    }
    if (failed)
        zip->status = -1;
    PostResult(zip->saveId, zip->status);
    EndSave(zip, false);
    return -1;
}

// Main-thread end of a failed build.
void ZipSave_BuildFailed(void* user)
{
    auto* zip = static_cast<ZRZipFile*>(user);
    // The worker left its step counted for this job to take off, so the count did not reach zero
    // between the two.
    zip->steps.fetch_sub(1);
    // A cancelled save is left to Zip_EndAll, which releases its buffers and posts no event.
    if (!zip->cancelled.load())
        FailSave(zip, true);
}

int32_t ZipSave_OnSourceLoaded(HTTP_REQ_CONTEXT*, void* user, int32_t*)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(user);
    if (!r)
        return -1;
    // The load's use of each source buffer now belongs to the save: it keeps
    // them alive until the archive is built.
    r->usesDropped = true;
    // Without entries there is no way back to the zip, so such a request can log its failure but
    // cannot count down.
    ZRZipFile* zip = r->entries ? static_cast<ZRZipFile*>(r->entries->user) : nullptr;
    bool failed = false;
    for (const AsyncSaveLoadEntry* e = r->entries; e; e = e->next)
        if (!Buffer_Get(e->buffer)) {
            g_OutputConsole.Output("Couldn't load file: %s, as buffer %d no longer exists\n", e->fileName, e->buffer);
            failed = true;
        }
    if (r->status == 0) {
        failed = true;
        if (!r->entries)
            g_OutputConsole.Output("Couldn't load file <unknown> to add to zip\n");
        else if (!zip || !zip->outputPath)
            g_OutputConsole.Output("Couldn't load file: %s to add to zip\n", r->entries->fileName);
        else
            g_OutputConsole.Output("Couldn't load file: %s to add to zip: %s\n", r->entries->fileName,
                                   zip->outputPath);
    }
    if (!zip)
        return -1;
    // The failure is just recorded here. Other loads may still be outstanding and name this zip,
    // so the save ends with the last completion.
    if (failed)
        zip->status = -1;
    // fetch_sub returns the value before the subtraction, hence the extra minus 1. Three loads
    // leave 2, 1 and then 0, and the completion that sees 0 goes on.
    if (zip->pendingLoads.fetch_sub(1) - 1 > 0)
        return -1;
    if (zip->status == 0 && g_pJobManager) {
        // Counted before the job is queued, because a worker may run it, and take its step off,
        // before AddJob returns. A refused job gives the step back.
        zip->steps.fetch_add(1);
        if (g_pJobManager->AddJob(ZipSave_BuildArchive, 0, zip, -1, nullptr, 0, false) >= 0)
            return -1;
        zip->steps.fetch_sub(1);
    }
    // Reached when a load failed or the build could not be queued. In the second case status is
    // still 0 and must not be posted as success.
    PostResult(zip->saveId, zip->status == 0 ? -1 : zip->status);
    zip->status = -1;
    Buffer_DropUse(zip->archiveBuffer);
    Buffer_DropUse(zip->scratchBuffer);
    EndSave(zip, true);
    return -1;
}

}  // namespace

// ---- The object ----

ZRZipFile::ZRZipFile(int32_t compressionLevel) : ZRObjectBase(0, VALUE_UNSET), level(compressionLevel)
{
    // Sets the object kind that ZipArg tests before it casts to ZRZipFile.
    EnterCollector(OBJECT_KIND_ZIP_ARCHIVE);
}

ZRZipFile::~ZRZipFile()
{
    // Normally finds nothing, since a save that ends unlists itself. It guards against a list
    // entry outliving the object.
    Unlist(s_runningSaves, this);
    for (int32_t i = 0; i < entryCount; ++i) {
        MEM_FREE(entries[i].name);
        MEM_FREE(entries[i].source);
        DeleteBuffer(entries[i].buffer);
    }
    MEM_FREE(entries);
    MEM_FREE(outputPath);
    DeleteBuffer(archiveBuffer);
    DeleteBuffer(scratchBuffer);
}

void ZRZipFile::Free(bool keepMap)
{
    PreFree();
    ZRObjectBase::FreeOnThread(keepMap, nullptr);  // variables released, then deleted
}

void ZRZipFile::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ZRObjectBase::FreeOnThread(keepMap, context);
}

// Capacity doubles from 4 to 8 to 16. Both texts are copied, so the caller keeps its own. Growth
// may move the array, which is why F_ZipAddFile refuses while a save may be reading it. On failure
// the existing entries stay as they were.
bool ZRZipFile::AddEntry(const char* name, const char* source)
{
    if (entryCount == entryCapacity) {
        const int32_t capacity = entryCapacity ? entryCapacity * 2 : 4;
        auto* grown = static_cast<ZipEntry*>(MEM_REALLOC(entries, sizeof(ZipEntry) * size_t(capacity)));
        if (!grown)
            return false;
        entries = grown;
        entryCapacity = capacity;
    }
    // The -1 says that no buffer exists yet; F_ZipSave creates one for each save.
    entries[entryCount++] = ZipEntry{String_Duplicate(name), String_Duplicate(source), -1};
    return true;
}

// ---- The background unzip's record ----

AsyncZipJob* AsyncZipJob::Create(const char* zipPath, const char* destination)
{
    // Missing paths become owned empty strings, so Destroy can free both fields without a special
    // case.
    auto* job = new AsyncZipJob();
    job->requestId = -1;
    job->zipPath = String_Duplicate(zipPath ? zipPath : "");
    job->destination = String_Duplicate(destination ? destination : "");
    job->zipBuffer = -1;
    job->pendingSaves.store(0);
    job->status = 0;
    job->fileCount = 0;
    job->fileCapacity = 0;
    job->group = 0;
    job->files = nullptr;
    job->cancelled.store(false);
    job->steps.store(0);
    return job;
}

// Unlists first, so Zip_EndAll cannot pick up a job that is being taken apart. It locks the
// running list through Unlist and must not be called with that lock held.
void AsyncZipJob::Destroy(AsyncZipJob* job)
{
    if (!job)
        return;
    Unlist(s_runningUnzips, job);
    MEM_FREE(job->zipPath);
    MEM_FREE(job->destination);
    // Buffers that still have uses survive DeleteBuffer, so Zip_EndAll zeroes the counts before it
    // comes here.
    for (int32_t i = 0; i < job->fileCount; ++i) {
        MEM_FREE(job->files[i].path);
        DeleteBuffer(job->files[i].buffer);
    }
    MEM_FREE(job->files);
    DeleteBuffer(job->zipBuffer);
    delete job;
}

// The returned pointer is good until the next AddFile, because growth may move the array. Null
// means the array could not grow and nothing was added.
AsyncZipFile* AsyncZipJob::AddFile(const char* path)
{
    if (fileCount == fileCapacity) {
        const int32_t capacity = fileCapacity ? fileCapacity * 2 : 8;
        auto* grown = static_cast<AsyncZipFile*>(MEM_REALLOC(files, sizeof(AsyncZipFile) * size_t(capacity)));
        if (!grown)
            return nullptr;
        files = grown;
        fileCapacity = capacity;
    }
    files[fileCount] = AsyncZipFile{String_Duplicate(path), -1, 0};
    return &files[fileCount++];
}

// ---- The save pipeline ----

void ZipSave_BuildArchive(void* user)
{
    auto* zip = static_cast<ZRZipFile*>(user);
    if (zip->cancelled.load()) {
        // Must be the last touch of the zip on this path: once the count is zero, Zip_EndAll may
        // let the object go.
        zip->steps.fetch_sub(1);
        return;
    }
    if (!Buffer_Get(zip->archiveBuffer) || !Buffer_Get(zip->scratchBuffer)) {
        g_OutputConsole.Output("Couldn't save buffers for zip: %s\n", zip->outputPath);
        zip->status = -1;
    }
    if (zip->status == 0) {
        int code = 0;
        zip_source* target = ZipBuffer_CreateSource(zip->archiveBuffer, zip->scratchBuffer, &code);
        zip_error_t error;
        zip_error_init(&error);
        // Truncation makes libzip start from an empty archive whatever the target source holds.
        zip_t* archive = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
        zip_error_fini(&error);
        if (!archive) {
            // libzip takes over the source when the open succeeds; after a failed open it still
            // belongs to this function.
            if (target)
                zip_source_free(target);
            g_OutputConsole.Output("Couldn't start creation of zip: %s\n", zip->outputPath);
            zip->status = -1;
        } else {
            for (int32_t i = 0; i < zip->entryCount; ++i) {
                IBuffer* b = Buffer_Get(zip->entries[i].buffer);
                // An entry whose load could not be queued has buffer -1 and is left out of the
                // archive, while the others are still added.
                if (!b)
                    continue;
                // Over the buffer's bytes, which libzip does not free; its
                // time stamp is now.
                zip_source* source = zip_source_buffer(archive, b->data, b->usedSize, 0);
                if (!source)
                    continue;
                const zip_int64_t index = zip_file_add(archive, zip->entries[i].name, source, 0);
                if (index < 0) {
                    // As with the archive source, a failed add leaves the source with the caller,
                    // while a successful one hands it to the archive.
                    zip_source_free(source);
                    continue;
                }
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
            }
            // libzip reads and compresses the sources here, not in zip_file_add. The entry buffers
            // must therefore keep their uses until this call is over.
            if (zip_close(archive) < 0) {
                // A failed close leaves the archive open, and discarding it frees the handle and
                // its sources.
                zip_discard(archive);
                g_OutputConsole.Output("Couldn't finish creation of zip: %s\n", zip->outputPath);
                zip->status = -1;
            }
        }
    }
    // The build may have taken long, so the cancel flag is read again before any more work is
    // queued.
    if (zip->cancelled.load()) {
        zip->steps.fetch_sub(1);
        return;
    }
    if (zip->status == 0) {
        // Returns without lowering steps: the count passes to ZipSave_WriteArchive, so Zip_EndAll
        // keeps waiting across the change of thread.
        if (g_pJobManager->AddJob(ZipSave_WriteArchive, 0, zip, -1, nullptr, 0, true) >= 0)
            return;
        g_OutputConsole.Output("Unable to start job to write zip file %s\n", zip->outputPath);
        zip->status = -1;
    }
    if (g_pJobManager->AddJob(ZipSave_BuildFailed, 0, zip, -1, nullptr, 0, true) < 0) {
        FailSave(zip, true);  // nothing else would ever end it
        zip->steps.fetch_sub(1);
    }
}

void ZipSave_WriteArchive(void* user)
{
    auto* zip = static_cast<ZRZipFile*>(user);
    // Lowered before the cancel check, because both ways out of this job end the step. On cancel
    // the buffer uses stay for Zip_EndAll to clear.
    zip->steps.fetch_sub(1);
    if (zip->cancelled.load())
        return;
    // The archive is closed and holds the compressed data, so the source bytes are no longer
    // needed.
    for (int32_t i = 0; i < zip->entryCount; ++i)
        Buffer_DropUse(zip->entries[i].buffer);
    Buffer_DropUse(zip->scratchBuffer);
    // The save copies the bytes now; the archive's use goes in its completion.
    if (Buffer_SaveAsync(zip->archiveBuffer, zip->outputPath, 0, -1, ZipSave_OnArchiveWritten, zip, nullptr, false,
                         nullptr) < 0) {
        // No completion will come for a save that was not queued, so the event, the archive's use
        // and the end of the save are handled here.
        zip->status = -1;
        PostResult(zip->saveId, -1);
        Buffer_DropUse(zip->archiveBuffer);
        EndSave(zip, false);
    }
}

// ---- Running saves and unzips ----

void Zip_AddRunningUnzip(AsyncZipJob* job)
{
    // Listing the job lets Zip_EndAll cancel it and wait for its steps.
    std::lock_guard<std::mutex> lock(s_runningLock);
    s_runningUnzips.push_back(job);
}

int32_t Zip_RunningCount()
{
    std::lock_guard<std::mutex> lock(s_runningLock);
    return int32_t(s_runningSaves.size() + s_runningUnzips.size());
}

// The order matters: flag everything as cancelled, wait for the steps, take over the lists, delete
// the requests, then release the buffers. Releasing earlier could pull memory from under a worker
// or a pending request.
void Zip_EndAll()
{
    auto stepsLeft = [] {
        std::lock_guard<std::mutex> lock(s_runningLock);
        bool busy = false;
        for (ZRZipFile* zip : s_runningSaves) {
            // Every pass flags the whole list again without stopping at the first busy item, so
            // work added between passes is cancelled too.
            zip->cancelled.store(true);
            busy = busy || zip->steps.load() > 0;
        }
        for (AsyncZipJob* job : s_runningUnzips) {
            job->cancelled.store(true);
            busy = busy || job->steps.load() > 0;
        }
        return busy;
    };
    // Worker steps run to a cancel check; main-thread ones are served here.
    while (stepsLeft()) {
        if (!g_pJobManager || g_pJobManager->shuttingDown.load())
            break;  // steps that never run: better kept than waited for
        g_pJobManager->Update(1000);
        std::this_thread::yield();
    }

    // The lists move into locals because AsyncZipJob::Destroy calls Unlist, which takes the same
    // lock and would otherwise edit the vector being walked.
    std::vector<ZRZipFile*> saves;
    std::vector<AsyncZipJob*> unzips;
    {
        std::lock_guard<std::mutex> lock(s_runningLock);
        saves.swap(s_runningSaves);
        unzips.swap(s_runningUnzips);
    }
    auto ended = [&](void* user) {
        return std::find(saves.begin(), saves.end(), user) != saves.end() ||
               std::find(unzips.begin(), unzips.end(), user) != unzips.end();
    };
    {
        // Held for the whole walk, so the request list does not change under the loop.
        MutexGuard lock(HTTP_Mutex());
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
            // Read before the request may be deleted, since r is no longer valid after that.
            HTTP_REQ_CONTEXT* next = r->next;
            const AsyncSaveLoadRequest* a = AsyncSaveLoad_Get(r);
            const bool ours = r->process == ZipSave_OnSourceLoaded || r->process == ZipSave_OnArchiveWritten ||
                              r->process == Unzip_OnZipLoaded || r->process == Unzip_OnFileSaved;
            // Both tests are needed: the callback shows that the user pointer is a zip or unzip
            // job, and the search shows that it is one being ended here.
            if (ours && a && a->entries && ended(a->entries->user))
                HTTP_UnlinkAndDelete(r);
            r = next;
        }
    }
    for (ZRZipFile* zip : saves) {
        if (zip->steps.load() > 0)
            continue;  // a step still names it: left to the collector's root
        ReleaseUses(zip->archiveBuffer);
        ReleaseUses(zip->scratchBuffer);
        for (int32_t i = 0; i < zip->entryCount; ++i)
            ReleaseUses(zip->entries[i].buffer);
        // The script gets no event for a save ended this way; status simply records the failure.
        zip->status = -1;
        zip->saving.store(0);
        GC_RemoveFromContainer(zip);
    }
    for (AsyncZipJob* job : unzips) {
        // A step that has not finished still names the job, so the job and its buffers are kept
        // rather than freed under it.
        if (job->steps.load() > 0)
            continue;
        ReleaseUses(job->zipBuffer);
        for (int32_t i = 0; i < job->fileCount; ++i)
            ReleaseUses(job->files[i].buffer);
        AsyncZipJob::Destroy(job);
    }
}

// ---- Built-ins ----

void F_ZipCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t level = 0;
    if (argc > 0) {
        level = Arg_GetInt32(args, 0);
        // The unsigned cast checks both ends at once: -1 becomes 4294967295, which is above 9 just
        // as 10 is.
        if (uint32_t(level) > 9) {
            g_OutputConsole.Output(
                "zip_create() - compression level must be between 0 and 9 but specified value was %d - reverting to "
                "default\n",
                level);
            level = 0;
        }
    }
    auto* zip = new ZRZipFile(level);
    if (!zip) {
        SetReal(result, -1);
        return;
    }
    result.FreeValue();
    result.FromObject(zip);
}

void F_ZipAddFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stored first so that each early return below already reports failure.
    SetReal(result, -1);
    if (argc < 3) {
        Error_Report("zip_add_file() - wrong number of arguments passed to function");
        return;
    }
    ZRZipFile* zip = ZipArg(args, 0);
    if (!zip) {
        Error_Report("zip_add_file() - first argument should be zip file object");
        return;
    }
    const char* name = TextArg(args, 1);
    if (!name) {
        Error_Report("zip_add_file() - second argument should be path to destination location in zip file");
        return;
    }
    // Both texts may come from the nursery: the first is copied before the
    // second is read.
    char* nameCopy = String_Duplicate(name);
    const char* source = TextArg(args, 2);
    if (!source) {
        MEM_FREE(nameCopy);
        Error_Report("zip_add_file() - third argument should be path to source file");
        return;
    }
    // The build worker walks the entries without a lock, so the array must not grow or move during
    // a save.
    if (zip->saving.load()) {
        MEM_FREE(nameCopy);
        Error_Report("zip_add_file() - can't add new file as specified zip file is currently being saved");
        return;
    }
    const bool added = zip->AddEntry(nameCopy, source);
    MEM_FREE(nameCopy);
    SetReal(result, added ? 0 : -1);
}

void F_ZipSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    // Checked before anything is changed, so a refused call leaves the zip and its last result
    // alone.
    if (Buffer_AsyncGroupActive()) {
        Error_Report("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return;
    }
    if (argc != 2) {
        Error_Report("zip_save() - wrong number of arguments passed to function");
        return;
    }
    ZRZipFile* zip = ZipArg(args, 0);
    if (!zip) {
        Error_Report("zip_save() - first argument should be zip file object");
        return;
    }
    const char* output = TextArg(args, 1);
    if (!output) {
        Error_Report("zip_save() - second argument should be output path");
        return;
    }
    if (zip->saving.load()) {
        Error_Report("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
        return;
    }
    zip->group = 0;
    // From here until EndSave, callbacks and jobs hold the zip by plain pointer, and a script may
    // drop its own reference at any time.
    GC_AddToRootContainer(zip);
    MEM_FREE(zip->outputPath);
    zip->outputPath = String_Duplicate(output);
    zip->saving.store(1);
    // Clears the result of an earlier failed save, so the same zip object can be saved again.
    zip->status = 0;
    // The last save's buffers stay on the object after it ends and are released here, or in the
    // destructor if no other save follows.
    DeleteBuffer(zip->archiveBuffer);
    DeleteBuffer(zip->scratchBuffer);
    zip->archiveBuffer = Buffer_Create(0, BUFFER_GROW, 1);
    zip->scratchBuffer = Buffer_Create(0, BUFFER_GROW, 1);
    if (zip->archiveBuffer < 0 || zip->scratchBuffer < 0) {
        // Either index may be -1 here, which DeleteBuffer skips, so the one buffer that was
        // created is still given back.
        DeleteBuffer(zip->archiveBuffer);
        DeleteBuffer(zip->scratchBuffer);
        zip->saving.store(0);
        GC_RemoveFromContainer(zip);
        Error_Report("zip_save() - couldn't create buffer for output zip");
        return;
    }
    for (int32_t i = 0; i < zip->entryCount; ++i)
        DeleteBuffer(zip->entries[i].buffer);
    // One use each for the save itself. The scratch use goes once the archive is built, the
    // archive use once it is written.
    Buffer_Get(zip->archiveBuffer)->refCount++;
    Buffer_Get(zip->scratchBuffer)->refCount++;
    // Starts at the full count, not raised load by load, so an early completion cannot bring it to
    // zero while others are still being queued. With three entries and one refused load, it goes
    // from 3 to 2.
    zip->pendingLoads.store(zip->entryCount);
    // The save id is the first queued load's: the id the event carries.
    int32_t firstId = -1;
    for (int32_t i = 0; i < zip->entryCount; ++i) {
        ZipEntry& e = zip->entries[i];
        e.buffer = Buffer_Create(0, BUFFER_GROW, 1);
        const int32_t id = e.buffer < 0 ? -1
                                        : Buffer_LoadAsync(e.buffer, e.source, 0, -1, ZipSave_OnSourceLoaded, zip,
                                                           nullptr, false, nullptr);
        if (id < 0) {
            zip->pendingLoads.fetch_sub(1);
            // Also resets the index to -1, the mark by which ZipSave_BuildArchive passes over the
            // entry.
            DeleteBuffer(e.buffer);
            continue;
        }
        if (firstId < 0)
            firstId = id;
    }
    if (firstId >= 0) {
        zip->saveId = firstId;
        // Cleared before the zip is listed, so a cancel flagged by Zip_EndAll afterwards is not
        // wiped.
        zip->cancelled.store(false);
        std::lock_guard<std::mutex> lock(s_runningLock);
        s_runningSaves.push_back(zip);
        SetReal(result, firstId);
        return;
    }
    // No load was queued, which includes a zip without entries. No event follows: the script just
    // gets the -1 stored at the start.
    zip->saving.store(0);
    Buffer_DropUse(zip->archiveBuffer);
    Buffer_DropUse(zip->scratchBuffer);
    GC_RemoveFromContainer(zip);
}

namespace {

// The source: the save area when the file is there, else the bundle when it
// is there, else the save area. Empty when refused.
bool ResolveSource(char* out, int32_t size, const char* name)
{
    if (LoadSave_SaveFileExists(name) || !LoadSave_BundleFileExists(name))
        return LoadSave_SaveFileName(out, size, name) == 0 && out[0];
    return LoadSave_BundleFileName(out, size, name) == 0 && out[0];
}

}  // namespace

// Blocks until the unzip is done and passes on the result of Command_Unzip. Failures before that
// give 0, unlike the background form, which gives -1.
void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const char* source = Arg_GetString(args, 0);
    char zipPath[LOADSAVE_MAX_NAME + 1];
    // The source becomes a path on the stack before the folder argument is read, so it does not
    // depend on the first text staying valid.
    if (!source || !ResolveSource(zipPath, sizeof zipPath, source))
        return;
    const char* folder = Arg_GetString(args, 1);
    char destination[LOADSAVE_MAX_NAME + 1];
    // The destination is resolved in the save area alone, while the source may also come from the
    // bundle.
    if (!folder || LoadSave_SaveFileName(destination, sizeof destination, folder) != 0 || !destination[0])
        return;
    SetReal(result, Command_Unzip(zipPath, destination, 0, 0, nullptr));
}

void F_ZipUnzipAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const char* source = Arg_GetString(args, 0);
    char zipPath[LOADSAVE_MAX_NAME + 1];
    if (!source || !ResolveSource(zipPath, sizeof zipPath, source))
        return;
    const char* folder = Arg_GetString(args, 1);
    char destination[LOADSAVE_MAX_NAME + 1];
    if (!folder || LoadSave_SaveFileName(destination, sizeof destination, folder) != 0 || !destination[0])
        return;
    // Both paths are arrays in this frame and end with the call, whereas the unzip goes on after
    // it.
    SetReal(result, Command_UnzipAsync(zipPath, destination));
}
