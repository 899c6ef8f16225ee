// Zip archives for scripts: the ZRZipFile object that zip_create makes and
// zip_add_file fills, the zip_save pipeline (source loads through the async
// buffer loads, the archive built on a job worker with libzip over two
// engine buffers, the archive saved asynchronously, one event of kind 72),
// the unzip front ends and the record of one background unzip
// (AsyncZipJob), whose steps live with the unzip commands (Buffer_Unzip).
//
// Ownership: a zip object owns its entries' texts and every buffer a save
// made (source, archive and scratch buffers) until its next save or its
// destruction. While a save runs the object sits in the collector's root
// container and its archive and scratch buffers carry a use reference.
#pragma once

#include "Files/Code/Code_Object.h"

#include <atomic>
#include <cstdint>

struct RValue;
class CInstance;
class IBuffer;

struct ZipEntry {
    char* name;      // name in the archive, owned
    char* source;    // source file as the script gave it, owned
    int32_t buffer;  // source buffer of the last save, -1 none
};

// Object kind 28.
class ZRZipFile : public ZRObjectBase {
public:
    explicit ZRZipFile(int32_t compressionLevel);
    // Frees the entries and deletes every buffer the object still has.
    ~ZRZipFile() override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    bool AddEntry(const char* name, const char* source);

    int32_t saveId = -1;
    int32_t level = 0;  // kept, not consulted: entries are deflated at level 9
    int32_t entryCount = 0;
    std::atomic<int32_t> pendingLoads{0};
    std::atomic<uint8_t> saving{0};
    char* outputPath = nullptr;
    int32_t archiveBuffer = -1;
    int32_t scratchBuffer = -1;
    int32_t status = 0;  // 0, or -1 once a step of the running save failed
    int64_t group = 0;
    std::atomic<bool> cancelled{false};  // the game ended: steps stop
    std::atomic<int32_t> steps{0};       // job-manager steps queued or running
    ZipEntry* entries = nullptr;
    int32_t entryCapacity = 0;
};

// One background unzip, from the archive load to its one event.
struct AsyncZipFile {
    char* path;      // target path, owned
    int32_t buffer;  // -1 none
    int32_t flag;
};

struct AsyncZipJob {
    int32_t requestId;
    char* zipPath;
    char* destination;
    int32_t zipBuffer;
    std::atomic<int32_t> pendingSaves;
    int32_t status;
    int32_t fileCount;
    int32_t fileCapacity;
    int64_t group;
    AsyncZipFile* files;
    std::atomic<bool> cancelled;  // the game ended: steps stop
    std::atomic<int32_t> steps;   // job-manager steps queued or running

    // Copies of both paths, every handle -1.
    static AsyncZipJob* Create(const char* zipPath, const char* destination);
    // Frees the paths and deletes every buffer the job still names; the job
    // leaves the running list.
    static void Destroy(AsyncZipJob* job);
    // The new file's slot, or null when memory ran out.
    AsyncZipFile* AddFile(const char* path);
};

// ---- Archive I/O on engine buffers ----

// A libzip source whose archive is the archive buffer and whose temporary
// output (everything zip_close writes) is the scratch buffer; the commit
// copies the scratch bytes into the archive buffer. Null (with *error set)
// when libzip cannot make it. The handles are looked up at each call.
struct zip_source;
zip_source* ZipBuffer_CreateSource(int32_t archiveBuffer, int32_t scratchBuffer, int* error);

// ZIP records written and read at a buffer's position (little-endian, one
// byte at a time through the buffer's typed writes).
struct ZipDirEntry {
    uint16_t versionMadeBy, versionNeeded, flags, method;
    int64_t time;  // seconds since the epoch, local time in the record
    uint32_t crc, compressedSize, size;
    uint16_t diskNumber, internalAttributes;
    uint32_t externalAttributes, offset;
    char* name;  // owned by the reader's caller (MEM_FREE)
    uint16_t nameLength;
    uint8_t* extra;
    uint16_t extraLength;
    char* comment;
    uint16_t commentLength;
};
constexpr int32_t ZIPBUF_ER_SEEK = 4;
constexpr int32_t ZIPBUF_ER_READ = 5;
constexpr int32_t ZIPBUF_ER_MEMORY = 14;
constexpr int32_t ZIPBUF_ER_NOZIP = 19;

bool ZipBuffer_WriteU16(IBuffer* buffer, uint16_t value);
bool ZipBuffer_WriteU32(IBuffer* buffer, uint32_t value);
// 0, or -1 when a write failed.
int32_t ZipBuffer_WriteDirEntry(const ZipDirEntry* entry, IBuffer* buffer, bool local);
int32_t ZipBuffer_WriteCentralDirectory(const ZipDirEntry* entries, int32_t count, const char* comment,
                                        IBuffer* buffer);
// From the buffer (cursor null) or from *cursor, which moves on; *remaining
// (when given) must cover the whole record and is reduced by it. 0, or -1
// with *error set; the texts are freed again on failure.
int32_t ZipBuffer_ReadDirEntry(ZipDirEntry* out, IBuffer* buffer, const uint8_t** cursor, uint64_t* remaining,
                               bool local, int32_t* error);
void ZipBuffer_FreeDirEntry(ZipDirEntry* entry);
// zlib's CRC-32 of length bytes from start; false with *error set.
bool ZipBuffer_RangeCrc(IBuffer* buffer, uint32_t start, uint32_t length, uint32_t* crc, int32_t* error);

// MS-DOS time and date of a time stamp (local time), and back.
void Zip_ToDosTime(int64_t time, uint16_t* dosTime, uint16_t* dosDate);
int64_t Zip_FromDosTime(uint16_t dosTime, uint16_t dosDate);

// ---- The save pipeline (exposed for the async machinery and tests) ----

void ZipSave_BuildArchive(void* zip);
void ZipSave_WriteArchive(void* zip);

// ---- Running saves and unzips ----

// Ends every running zip save and background unzip (game end, restart,
// shutdown; main thread): their steps on the job workers run to their
// cancel checks, their queued loads and saves are deleted unrun, every
// buffer use they hold goes and each unzip record is freed. No event is
// posted and nothing more is written. Before HTTP_FreeAll, which would
// delete their requests without calling back.
void Zip_EndAll();
// Saves plus unzips still running.
int32_t Zip_RunningCount();
// Internal: the unzip steps' records join the running list.
void Zip_AddRunningUnzip(AsyncZipJob* job);

// ---- Built-ins ----

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_ZipUnzipAsync(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_ZipCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_ZipAddFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_ZipSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
