// Unzip commands. The background unzip runs as:
//   load       Buffer_LoadAsync of the archive into a grow buffer
//   extract    Unzip_ExtractJob on a job worker: one buffer per safe entry
//   write      Unzip_WriteFiles on the main-thread worker: one async save
//              per entry; the last completion posts {id, status}
// Every failure posts {id, -1} once and destroys the job.
#include "Files/Buffer/Buffer_Unzip.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kSaveLoadEvent = 72;
// Longest joined path accepted, in bytes without the closing zero: 1023 passes, 1024 is refused.
constexpr size_t kMaxTarget = 1023;
// Buffers hold at most this many bytes.
constexpr uint64_t kMaxEntrySize = 0x7FFFFFFF;

void PostResult(int32_t id, int32_t status)
{
    Async_PostEvent(CreateDsMap(2, "id", double(id), static_cast<const char*>(nullptr), "status", double(status),
                                static_cast<const char*>(nullptr)),
                    kSaveLoadEvent);
}

// False when the name is refused; the target is left in out either way.
bool BuildTarget(std::string& out, const char* destination, const char* name)
{
    // Destination "out" and name "a/b.txt" give "out/a/b.txt". It is built before the checks so
    // that callers can print a refused target.
    out = std::string(destination) + "/" + name;
    return out.size() <= kMaxTarget && Unzip_IsEntryPathSafe(destination, name, out.c_str());
}

// The entry's bytes in a new memory-manager block; grown as the data
// arrives, so a size the directory merely claims allocates nothing. Null
// for an unreadable entry (*length then 0).
uint8_t* ReadEntry(zip_t* archive, zip_uint64_t index, uint64_t size, uint32_t* length)
{
    *length = 0;
    // Lengths go on as 32-bit values, so a larger entry is refused before anything is opened.
    if (size > kMaxEntrySize)
        return nullptr;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return nullptr;
    // The first block holds at most 1 MiB. An entry of 3 MiB grows through 1, 2 and then 3 MiB,
    // each step taken only once the bytes before it have really arrived. The extra byte keeps the
    // request above zero.
    uint64_t capacity = size < (1u << 20) ? size : (1u << 20);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(size_t(capacity) + 1));
    uint64_t got = 0;
    bool failed = block == nullptr;
    while (!failed && got < size) {
        if (got == capacity) {
            capacity = capacity * 2 < size ? capacity * 2 : size;
            auto* grown = static_cast<uint8_t*>(MEM_REALLOC(block, size_t(capacity) + 1));
            if (!grown) {
                // block still holds the earlier pointer here, and the shared failure path below
                // frees it.
                failed = true;
                break;
            }
            block = grown;
        }
        const zip_int64_t n = zip_fread(file, block + got, capacity - got);
        // Zero is the end of the data and a negative count is an error; both just leave the loop,
        // and the length check below tells whether the entry is complete.
        if (n <= 0)
            break;
        got += uint64_t(n);
    }
    zip_fclose(file);
    // An entry shorter than its stated size is refused whole, so callers never get a partly filled
    // block.
    if (!failed && got < size) {
        std::puts("read underflow detected");
        failed = true;
    }
    if (failed) {
        MEM_FREE(block);
        return nullptr;
    }
    *length = uint32_t(got);
    return block;
}

bool EntrySize(zip_t* archive, zip_uint64_t index, uint64_t* size)
{
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks which fields it filled in; without the size bit st.size means nothing, so the
    // entry counts as having no known size.
    if (zip_stat_index(archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return false;
    *size = st.size;
    return true;
}

// An ended game hears nothing more of it.
void FailJob(AsyncZipJob* job)
{
    // The job is destroyed in either case; cancelling only suppresses the event. Callers must not
    // touch the job after this.
    if (!job->cancelled.load())
        PostResult(job->requestId, -1);
    AsyncZipJob::Destroy(job);
}

// The last finished save ends the job.
void CountDownSave(AsyncZipJob* job)
{
    // fetch_sub answers the count before the subtraction, so exactly one caller sees zero left,
    // even when saves finish on different threads. That caller posts the event and destroys the
    // job, so no one may use the job after its own countdown.
    if (job->pendingSaves.fetch_sub(1) - 1 != 0)
        return;
    PostResult(job->requestId, job->status);
    AsyncZipJob::Destroy(job);
}

}  // namespace

// Works on the text alone and never asks the file system. With destination "out", the name "../x"
// gives "out/../x" and is refused at its first part, while "a..b/x" passes because only a part
// that is exactly ".." counts.
bool Unzip_IsEntryPathSafe(const char* destination, const char* name, const char* target)
{
    const size_t d = std::strlen(destination);
    const size_t t = std::strlen(target);
    // The target must be longer than the destination, which also keeps target[d] inside the
    // string. The separator stops "out" from matching "outside/x".
    if (t <= d || (target[d] != '/' && target[d] != '\\'))
        return false;
    // The prefix is compared without regard to ASCII case; the unsigned char casts are needed
    // because tolower is undefined for negative values.
    for (size_t i = 0; i < d; ++i)
        if (std::tolower(static_cast<unsigned char>(target[i])) != std::tolower(static_cast<unsigned char>(destination[i])))
            return false;
    // Absolute and drive names would be joined harmlessly here, but a name
    // that asks to leave the folder is not one to trust with the rest.
    if (name && (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')))
        return false;
    // Walks the parts behind the destination; both slashes separate, so "a\..\b" is caught as well
    // as "a/../b".
    const char* part = target + d + 1;
    while (true) {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!*end)
            return true;
        part = end + 1;
    }
}

// Answers the number of entries in the archive, not the number of files written: skipped and
// failed entries count too. Zero also stands for an archive that did not open. Runs entirely on
// the calling thread.
int32_t Command_Unzip(const char* zipPath, const char* destination, int32_t nameCount, int32_t nameStride,
                      char* names)
{
    int error = 0;
    zip_t* archive = zipPath && destination ? zip_open(zipPath, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        g_OutputConsole.Output("Unable to open %s for decompression\n", zipPath ? zipPath : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    int32_t written = 0;
    std::string target;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name)
            continue;
        if (!BuildTarget(target, destination, name)) {
            g_OutputConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", target.c_str());
            continue;
        }
        uint64_t size = 0;
        // An entry with no bytes, such as a plain folder entry, makes no file.
        if (!EntrySize(archive, zip_uint64_t(i), &size) || size == 0)
            continue;
        uint32_t length = 0;
        uint8_t* block = ReadEntry(archive, zip_uint64_t(i), size, &length);
        // A null block short-circuits the test, so a failed read is reported just like a failed
        // write.
        if (!block || !LoadSave_WriteSaveFile(target.c_str(), block, length)) {
            g_OutputConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
        } else if (names && written < nameCount && nameStride > 0) {
            // names is one flat array of nameCount slots of nameStride bytes: with a stride of 256
            // the third name starts at byte 512. Only files written take a slot, so there are no
            // gaps, and a longer path is cut to fit with its closing zero.
            std::snprintf(names + size_t(written) * size_t(nameStride), size_t(nameStride), "%s", target.c_str());
            ++written;
        }
        MEM_FREE(block);
    }
    // The archive was only read, so it is closed without any attempt to write changes back.
    zip_discard(archive);
    return int32_t(count < 0 ? 0 : count);
}

int32_t Command_UnzipAsync(const char* zipPath, const char* destination)
{
    if (Buffer_AsyncGroupActive()) {
        Error_Report("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return -1;
    }
    AsyncZipJob* job = AsyncZipJob::Create(zipPath, destination);
    job->zipBuffer = Buffer_Create(0, BUFFER_GROW, 1);
    // Without an archive buffer no load is started, and the -1 shares the cleanup below with a
    // load that could not start.
    const int32_t id = job->zipBuffer < 0 ? -1
                                          : Buffer_LoadAsync(job->zipBuffer, zipPath, 0, -1, Unzip_OnZipLoaded, job,
                                                             nullptr, false, nullptr);
    // No event is posted for a job that never started; the negative id is the caller's only sign.
    if (id < 0)
        AsyncZipJob::Destroy(job);
    else
        Zip_AddRunningUnzip(job);
    return id;
}

int32_t Unzip_OnZipLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t*)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(user);
    // The job travels as the user pointer of the request's first entry, not as the callback's own
    // user argument.
    AsyncZipJob* job = r && r->entries ? static_cast<AsyncZipJob*>(r->entries->user) : nullptr;
    if (!job)
        return -1;
    // The load's use of the archive buffer passes to the job.
    r->usesDropped = true;
    bool failed = false;
    // A nonzero status means the load succeeded; zero is the failure case, here and in
    // Unzip_OnFileSaved.
    if (r->status != 0) {
        for (const AsyncSaveLoadEntry* e = r->entries; e; e = e->next) {
            if (!Buffer_Get(e->buffer)) {
                g_OutputConsole.Output("Couldn't load zip file: %s, as buffer %d no longer exists\n", e->fileName,
                                       e->buffer);
                failed = true;
                continue;
            }
            job->requestId = request->id;
            job->zipBuffer = e->buffer;
            job->pendingSaves.store(0);
            // Counted before the job is queued, because a worker may run and give the step back
            // before AddJob returns. A refused job takes the step back here.
            job->steps.fetch_add(1);
            if (!g_pJobManager || g_pJobManager->AddJob(Unzip_ExtractJob, 0, job, -1, nullptr, 0, false) < 0) {
                job->steps.fetch_sub(1);
                failed = true;
            }
        }
        // Once queued, the job belongs to the worker and may already be gone, so nothing below may
        // run.
        if (!failed)
            return -1;
    } else {
        g_OutputConsole.Output("Couldn't load zip file: %s\n", r->entries->fileName);
        if (!Buffer_Get(r->entries->buffer))
            g_OutputConsole.Output("Couldn't load zip file: %s, as buffer %d no longer exists\n",
                                   r->entries->fileName, r->entries->buffer);
    }
    job->requestId = request->id;
    // usesDropped left the load's use to this job, so it must be given back here before the buffer
    // can count as unused.
    if (Buffer_Get(job->zipBuffer))
        Buffer_DropUse(job->zipBuffer);
    FailJob(job);  // deletes the archive buffer
    return -1;
}

void Unzip_ExtractJob(void* user)
{
    auto* job = static_cast<AsyncZipJob*>(user);
    // A cancelled job only gives its step back and is not destroyed here.
    if (job->cancelled.load()) {
        job->steps.fetch_sub(1);
        return;
    }
    IBuffer* zipBuffer = Buffer_Get(job->zipBuffer);
    if (!zipBuffer) {
        FailJob(job);
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads straight from the buffer's memory and does not free it (the 0), so the buffer
    // must outlive the archive. usedSize is passed because a grow buffer may have room beyond its
    // data.
    zip_source_t* source = zip_source_buffer_create(zipBuffer->data, zipBuffer->usedSize, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // Only a successful open takes over the source; after a failed one it is still ours to
        // free.
        if (source)
            zip_source_free(source);
        Buffer_DropUse(job->zipBuffer);
        Buffer_DeleteIfUnused(job->zipBuffer);
        job->zipBuffer = -1;
        g_OutputConsole.Output("Unable to open %s for decompression\n", job->zipPath);
        FailJob(job);
        return;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::string target;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name)
            continue;
        if (!BuildTarget(target, job->destination, name)) {
            g_OutputConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", target.c_str());
            continue;
        }
        uint64_t size = 0;
        if (!EntrySize(archive, zip_uint64_t(i), &size) || size == 0)
            continue;
        // The file is listed before its data is read, so an entry that fails to unpack still has a
        // record in the job for Unzip_WriteFiles to go through.
        AsyncZipFile* file = job->AddFile(target.c_str());
        if (!file) {
            job->status = -1;
            continue;
        }
        uint32_t length = 0;
        uint8_t* block = ReadEntry(archive, zip_uint64_t(i), size, &length);
        // The new buffer takes over the block without a copy and owns it from then on. If no
        // buffer was made, the block is still ours and is freed below.
        const int32_t buffer = block ? Buffer_CreateFromMemory(block, int32_t(length), true, BUFFER_GROW, 1) : -1;
        if (buffer < 0) {
            MEM_FREE(block);
            g_OutputConsole.Output("Couldn't allocate buffer for file %s in zip %s\n", name, job->zipPath);
            continue;
        }
        file->buffer = buffer;
        // This use keeps the buffer alive until Unzip_OnFileSaved drops it.
        Buffer_Get(buffer)->refCount++;
    }
    zip_discard(archive);
    // Follows zip_discard because the archive reads from this memory. The use is dropped first,
    // since Buffer_DeleteIfUnused keeps a buffer that still has users.
    Buffer_DropUse(job->zipBuffer);
    Buffer_DeleteIfUnused(job->zipBuffer);
    // The freed slot can be handed to another buffer at once, so the old index must not be kept.
    job->zipBuffer = -1;
    if (job->cancelled.load()) {
        job->steps.fetch_sub(1);
        return;
    }
    // The step counted in Unzip_OnZipLoaded passes on to Unzip_WriteFiles, which gives it back as
    // it starts.
    if (g_pJobManager->AddJob(Unzip_WriteFiles, 0, job, -1, nullptr, 0, true) < 0) {
        g_OutputConsole.Output("Unable to start job to write files from zip %s\n", job->zipPath);
        FailJob(job);
    }
}

void Unzip_WriteFiles(void* user)
{
    auto* job = static_cast<AsyncZipJob*>(user);
    job->steps.fetch_sub(1);
    if (job->cancelled.load())
        return;
    // One count for this routine itself, so that an archive with nothing to
    // write, or saves that fail to start, still end the job with its event.
    job->pendingSaves.store(job->fileCount + 1);
    // With three files the count starts at 4. Even if all three saves finish while this loop runs,
    // one count is left, so the job and its file list stay valid until the last countdown.
    for (int32_t i = 0; i < job->fileCount; ++i) {
        const AsyncZipFile& file = job->files[i];
        if (file.buffer < 0 || Buffer_SaveAsync(file.buffer, file.path, 0, -1, Unzip_OnFileSaved, job, nullptr,
                                                false, nullptr) < 0) {
            // A file without a buffer or a save that did not start gets no completion call, so its
            // count is taken off here.
            job->status = -1;
            CountDownSave(job);
        }
    }
    // Gives up the routine's own count; the job may be destroyed by this call, so it has to come
    // last.
    CountDownSave(job);
}

int32_t Unzip_OnFileSaved(HTTP_REQ_CONTEXT*, void* user, int32_t*)
{
    auto* r = static_cast<AsyncSaveLoadRequest*>(user);
    AsyncZipJob* job = r && r->entries ? static_cast<AsyncZipJob*>(r->entries->user) : nullptr;
    if (!job)
        return -1;
    bool failed = false;
    if (r->status != 0) {
        for (const AsyncSaveLoadEntry* e = r->entries; e; e = e->next) {
            if (Buffer_Get(e->buffer)) {
                // Gives back the use taken in Unzip_ExtractJob.
                Buffer_DropUse(e->buffer);
            } else {
                g_OutputConsole.Output("File %s written, but buffer %d no longer exists\n", e->fileName, e->buffer);
                failed = true;
            }
        }
    } else {
        g_OutputConsole.Output("Couldn't write file: %s\n", r->entries->fileName);
        if (Buffer_Get(r->entries->buffer))
            Buffer_DropUse(r->entries->buffer);
        else
            g_OutputConsole.Output("Couldn't write file: %s - buffer %d no longer exists\n", r->entries->fileName,
                                   r->entries->buffer);
        failed = true;
    }
    // The status is only ever lowered, so one failed file makes the whole unzip report -1. It is
    // set before the countdown, which may post it and destroy the job.
    if (failed)
        job->status = -1;
    CountDownSave(job);
    return -1;
}
