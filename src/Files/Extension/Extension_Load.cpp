// The EXTN reader. Layout (little-endian u32 words; an offset is a position
// in the image, a text reference the offset of a NUL-terminated text, 0
// none; a record offset of 0 leaves the default record):
//   chunk:    count N, N package offsets
//   package:  origin, name, version, fourth text, file list, option list
//   list:     count C, C record offsets
//   file:     file name, finalisation name, initialisation name, kind,
//             count F, F function offsets
//   function: name, id, call kind, return type, external name, count A,
//             A argument types (only the first 16 are kept)
//   An id above the chunk's byte length is refused (the call table spans
//   every id up to the highest).
//   option:   name, value (base64 text), kind
// Checks, all before anything is built: the offset table lies in the chunk;
// every record and list with all its words lies in the chunk; every text
// reference is a NUL-terminated text inside the image; counts are checked
// through the words they cover. The packages are then built from the
// checked image.
#include "Files/Extension/Extension_Load.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Extension/Extension_Package.h"

#include <vector>

namespace {

constexpr uint64_t kPackageWords = 6;
constexpr uint64_t kFileWords = 5;
constexpr uint64_t kFunctionWords = 6;
constexpr uint64_t kOptionWords = 3;

struct ExtnReader {
    ChunkReader r;
    uint64_t chunkStart;
    uint64_t chunkEnd;

    // `bytes` from offset inside the chunk.
    bool InChunk(uint64_t offset, uint64_t bytes) const
    {
        return offset >= chunkStart && offset <= chunkEnd && bytes <= chunkEnd - offset;
    }
    bool Record(uint64_t at, uint64_t offset, uint64_t words, const char* what) const
    {
        return InChunk(offset, 4 * words) || r.Fail(at, "%s record at %llu outside the chunk", what,
                                                     static_cast<unsigned long long>(offset));
    }
    bool Text(uint64_t at) const
    {
        const char* text;
        return r.String(at, &text);
    }
    // A list {count, count offsets} at the offset stored at `at`; 0 is empty.
    bool List(uint64_t at, uint64_t* count, uint64_t* first) const
    {
        const uint32_t offset = r.U32(at);
        *count = 0;
        *first = 0;
        if (offset == 0)
            return true;
        if (!InChunk(offset, 4))
            return r.Fail(at, "list at %u outside the chunk", offset);
        *count = r.U32(offset);
        if (!InChunk(offset + 4ull, 4 * *count))
            return r.Fail(offset, "list of %llu records past the end of the chunk", static_cast<unsigned long long>(*count));
        *first = offset + 4ull;
        return true;
    }

    bool CheckFunction(uint64_t at) const
    {
        const uint32_t offset = r.U32(at);
        if (offset == 0)
            return true;
        if (!Record(at, offset, kFunctionWords, "function"))
            return false;
        const uint64_t argc = r.U32(offset + 20ull);
        if (argc > INT32_MAX || !InChunk(offset + 24ull, 4 * argc))
            return r.Fail(offset + 20ull, "function of %llu argument types past the end of the chunk",
                          static_cast<unsigned long long>(argc));
        // The call table holds every id up to the highest: an id no data
        // file of this size can have would only cost memory.
        const int32_t id = static_cast<int32_t>(r.U32(offset + 4ull));
        if (id > 0 && static_cast<uint64_t>(id) >= chunkEnd - chunkStart)
            return r.Fail(offset + 4ull, "function id %d beyond the chunk's %llu bytes", id,
                          static_cast<unsigned long long>(chunkEnd - chunkStart));
        return Text(offset) && Text(offset + 16ull);
    }
    bool CheckFile(uint64_t at) const
    {
        const uint32_t offset = r.U32(at);
        if (offset == 0)
            return true;
        if (!Record(at, offset, kFileWords, "file") || !Text(offset) || !Text(offset + 4ull) || !Text(offset + 8ull))
            return false;
        const uint64_t count = r.U32(offset + 16ull);
        if (count > INT32_MAX || !InChunk(offset + 20ull, 4 * count))
            return r.Fail(offset + 16ull, "file of %llu functions past the end of the chunk",
                          static_cast<unsigned long long>(count));
        for (uint64_t k = 0; k < count; ++k)
            if (!CheckFunction(offset + 20ull + 4 * k))
                return false;
        return true;
    }
    bool CheckOption(uint64_t at) const
    {
        const uint32_t offset = r.U32(at);
        if (offset == 0)
            return true;
        return Record(at, offset, kOptionWords, "option") && Text(offset) && Text(offset + 4ull);
    }
    bool CheckPackage(uint64_t at) const
    {
        const uint32_t offset = r.U32(at);
        if (offset == 0)
            return true;
        if (!Record(at, offset, kPackageWords, "package"))
            return false;
        for (uint64_t t = 0; t < 4; ++t)
            if (!Text(offset + 4 * t))
                return false;
        uint64_t count, first;
        if (!List(offset + 16ull, &count, &first) || count > INT32_MAX)
            return false;
        for (uint64_t j = 0; j < count; ++j)
            if (!CheckFile(first + 4 * j))
                return false;
        if (!List(offset + 20ull, &count, &first) || count > INT32_MAX)
            return false;
        for (uint64_t j = 0; j < count; ++j)
            if (!CheckOption(first + 4 * j))
                return false;
        return true;
    }

    const char* TextAt(uint64_t at) const
    {
        const char* text = nullptr;
        r.String(at, &text);
        return text;
    }

    void BuildFunction(CExtensionFunction* f, uint32_t offset) const
    {
        f->SetName(TextAt(offset));
        f->SetId(static_cast<int32_t>(r.U32(offset + 4ull)));
        f->SetCallKind(static_cast<int32_t>(r.U32(offset + 8ull)));
        f->SetReturnType(static_cast<int32_t>(r.U32(offset + 12ull)));
        f->SetExternalName(TextAt(offset + 16ull));
        const int32_t argc = static_cast<int32_t>(r.U32(offset + 20ull));
        f->SetArgCount(argc);
        for (int32_t p = 0; p < argc && p < EXTENSION_MAX_ARGS; ++p)
            f->SetArgType(p, static_cast<int32_t>(r.U32(offset + 24ull + 4ull * static_cast<uint64_t>(p))));
    }
    void BuildFile(CExtensionFile* file, uint32_t offset) const
    {
        file->SetFileName(TextAt(offset));
        file->SetFinalName(TextAt(offset + 4ull));
        file->SetInitName(TextAt(offset + 8ull));
        file->SetKind(static_cast<int32_t>(r.U32(offset + 12ull)));
        const int32_t count = static_cast<int32_t>(r.U32(offset + 16ull));
        file->SetFunctionCount(count);
        for (int32_t k = 0; k < count; ++k)
            if (const uint32_t at = r.U32(offset + 20ull + 4ull * static_cast<uint64_t>(k)))
                BuildFunction(file->GetFunction(k), at);
    }
    CExtensionPackage* BuildPackage(uint32_t offset) const
    {
        auto* package = new CExtensionPackage();
        package->SetOriginName(TextAt(offset));
        package->SetName(TextAt(offset + 4ull));
        package->SetVersion(TextAt(offset + 8ull));
        package->SetFourthText(TextAt(offset + 12ull));
        uint64_t count, first;
        List(offset + 16ull, &count, &first);
        package->SetFileCount(static_cast<int32_t>(count));
        for (uint64_t j = 0; j < count; ++j)
            if (const uint32_t at = r.U32(first + 4 * j))
                BuildFile(package->GetFile(static_cast<int32_t>(j)), at);
        List(offset + 20ull, &count, &first);
        package->SetOptionCount(static_cast<int32_t>(count));
        for (uint64_t j = 0; j < count; ++j) {
            if (const uint32_t at = r.U32(first + 4 * j)) {
                CExtensionOption* option = package->GetOption(static_cast<int32_t>(j));
                option->SetName(TextAt(at));
                option->SetValue(TextAt(at + 4ull));
                option->SetKind(static_cast<int32_t>(r.U32(at + 8ull)));
            }
        }
        return package;
    }
};

}  // namespace

bool Extension_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    Extension_ClearPackages();
    if (!body || !image || body < image || static_cast<uint64_t>(body - image) > imageSize ||
        length > imageSize - static_cast<uint64_t>(body - image))
        return false;
    const uint64_t start = static_cast<uint64_t>(body - image);
    const ExtnReader x{{"EXTN", image, imageSize}, start, start + length};
    if (length < 4)
        return x.r.Fail(start, "chunk of %u bytes has no package count", length);
    const uint64_t count = x.r.U32(start);
    if (count > INT32_MAX || !x.InChunk(start + 4, 4 * count))
        return x.r.Fail(start, "table of %llu packages past the end of the chunk", static_cast<unsigned long long>(count));
    for (uint64_t i = 0; i < count; ++i)
        if (!x.CheckPackage(start + 4 + 4 * i))
            return false;
    Extension_SetPackageCount(static_cast<int32_t>(count));
    for (uint64_t i = 0; i < count; ++i)
        if (const uint32_t offset = x.r.U32(start + 4 + 4 * i))
            Extension_SetPackage(static_cast<int32_t>(i), x.BuildPackage(offset));
    return true;
}
