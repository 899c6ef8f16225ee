// Extracting zip archives into a folder of the save area, at once or as an
// asynchronous request that ends in one save/load event (kind 72). Callers
// pass both paths already mapped by the file layer; every target is mapped
// again by the save-area writer. Entries whose target would leave the
// destination (a ".." part, an absolute or drive name) are skipped with a
// console line: archives are outside input. Main thread, except the extract
// step, which runs on a job worker.
#pragma once

#include <cstdint>

struct AsyncZipJob;
struct HTTP_REQ_CONTEXT;

// The entry's target path (destination "/" name) stays inside destination.
bool Unzip_IsEntryPathSafe(const char* destination, const char* name, const char* targetPath);

// The number of entries in the archive, 0 when it cannot be opened. With a
// name buffer, the target path of each written entry goes into the next of
// its nameCount slots of nameStride bytes (cut to fit, NUL-terminated).
int32_t Command_Unzip(const char* zipPath, const char* destination, int32_t nameCount, int32_t nameStride,
                      char* names);
// The archive load's request id, or -1.
int32_t Command_UnzipAsync(const char* zipPath, const char* destination);

int32_t Unzip_OnZipLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncLoad);
void Unzip_ExtractJob(void* job);
void Unzip_WriteFiles(void* job);
int32_t Unzip_OnFileSaved(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncLoad);
