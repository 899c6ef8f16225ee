// The file built-ins: binary and text files in two tables of 32 slots (slot
// 0 never handed out), file and folder actions, the one-at-a-time search,
// the file-name built-ins, parameters, environment and load_csv, and the
// registration of the whole file module (ini, HTTP, JSON and zip too).
// Every open file is a LoadSaveFile: its content lives in memory and
// reaches the disk only at close. Main thread only.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_StringMake.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Csv.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_Files.h"
#include "Files/Function/Function_Http.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_FileQuery.h"
#include "Files/Buffer/Buffer_FileStream.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Files/Input/Input_Lifecycle.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Support/Support_Env.h"
#include "Files/Support/Support_Various.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Size of the path buffers built on the stack here; LoadSave calls get it as their limit, and
// names copied with snprintf are cut at one byte less.
constexpr int32_t kPathSize = LOADSAVE_MAX_NAME + 1024;

// One binary file. open is true only while handle is non-null. The slot owns path, and a closed
// slot may still hold one. mode is the script's number: 0 reads, 1 writes, 2 does both, as the
// byte routines test it.
struct BinarySlot {
    bool open;
    char* path;  // kept after a failed open until the slot is reused
    int32_t mode;
    LoadSaveFile* handle;
};

// TEXT_CLOSED has to stay 0: a value-initialised TextSlot, as File_ResetTables stores it, must
// count as free.
enum TextState : int32_t { TEXT_CLOSED = 0, TEXT_READING = 1, TEXT_WRITING = 2 };

// One text file. The slot owns name and handle, and both are set whenever state is not
// TEXT_CLOSED. A slot is opened either for reading or for writing, never for both.
struct TextSlot {
    int32_t state;
    char* name;
    LoadSaveFile* handle;
};

// Static storage starts zeroed, so even the first File_ResetTables, run before any open, finds
// closed slots and null pointers.
BinarySlot s_binary[FILE_SLOTS];
TextSlot s_text[FILE_SLOTS];
bool s_searching = false;
// The names the current search found, plus a cursor into them. s_searching says whether the list
// may be used; starting a new search throws away the old list.
FileFindList s_found;

void SetString(RValue& result, const char* text)
{
    // The old value is released before text is read, so text must not point into result. The
    // string made here is a copy, and null becomes "".
    result.FreeValue();
    Value_InitString(&result, text ? text : "");
}

// Takes over a memory-manager text.
void SetStringFree(RValue& result, char* text)
{
    // The text is copied first and freed after. Null is fine and gives "", which is how an
    // out-of-range parameter_string ends up as an empty string.
    SetString(result, text);
    MEM_FREE(text);
}

// Field by field: a value made on the stack and copied whole is read back
// before its two halves reach memory, a stall on every call.
void SetReal(RValue& result, double d)
{
    result.FreeValue();
    result.real = d;
    result.flags = 0;
    result.kind = VALUE_REAL;
}

void SetBool(RValue& result, bool b)
{
    result.FreeValue();
    result.real = b ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = VALUE_BOOL;
}

// The save-area path when the file is there, else the bundle path when it
// is there; false (out empty) otherwise.
bool ResolveExisting(const char* name, char* out)
{
    // Callers may ignore the return value and test out[0] instead, so it is cleared before
    // anything can fail.
    out[0] = 0;
    // The save area wins: a saved file hides a bundled one of the same name. The LoadSave name
    // calls return 0 on success, hence the comparison.
    if (LoadSave_SaveFileExists(name))
        return LoadSave_SaveFileName(out, kPathSize, name) == 0;
    if (LoadSave_BundleFileExists(name))
        return LoadSave_BundleFileName(out, kPathSize, name) == 0;
    return false;
}

int32_t FreeBinarySlot()
{
    // Hands out the lowest free slot, starting at 1. A slot whose last open failed counts as free
    // although it still holds a path.
    for (int32_t i = 1; i < FILE_SLOTS; ++i)
        if (!s_binary[i].open)
            return i;
    Error_Report("Cannot open another file (maximum exceeded).");
    return -1;
}

int32_t FreeTextSlot()
{
    for (int32_t i = 1; i < FILE_SLOTS; ++i)
        if (s_text[i].state == TEXT_CLOSED)
            return i;
    Error_Report("Cannot open another file (maximum exceeded).");
    return -1;
}

BinarySlot* OpenBinary(RValue* args)
{
    // Looks up the slot number in the first argument. On null the error is already reported, and
    // callers just return, leaving result as it stands.
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 1 || slot >= FILE_SLOTS || !s_binary[slot].open) {
        Error_Report("File is not opened.");
        return nullptr;
    }
    return &s_binary[slot];
}

TextSlot* TextIn(RValue* args, int32_t state, const char* message)
{
    // The state must match exactly, so a file opened for writing is refused by the reading
    // routines with the same message as a closed one, and the other way round.
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 1 || slot >= FILE_SLOTS || s_text[slot].state != state) {
        Error_Report("%s", message);
        return nullptr;
    }
    return &s_text[slot];
}

TextSlot* Reading(RValue* args) { return TextIn(args, TEXT_READING, "File is not opened for reading."); }
TextSlot* Writing(RValue* args) { return TextIn(args, TEXT_WRITING, "File not opened for writing."); }

// A reading handle's content, position and end.
struct Content {
    // A borrowed view into the handle's buffer, good only until that buffer changes or the file is
    // closed. Moving position here moves nothing in the file; the reading routines store the new
    // position in the buffer themselves.
    const uint8_t* data;
    uint32_t position;
    uint32_t size;
};
Content ContentOf(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    // Without data the size is given as 0, so scans bounded by size never touch the null pointer.
    return Content{b->data, b->position, b->data ? b->size : 0};
}

// ---- Binary files ----

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first so that each early return below reports failure as -1.
    SetReal(result, -1);
    const int32_t slot = FreeBinarySlot();
    if (slot < 0)
        return;
    const char* name = Arg_GetString(args, 0);
    const int32_t mode = Arg_GetInt32(args, 1);
    char path[kPathSize];
    // A name found in neither area becomes a save-area path. A writing mode can then create the
    // file there, while mode 0 fails at the open below.
    if (!ResolveExisting(name, path))
        LoadSave_SaveFileName(path, kPathSize, name);
    BinarySlot& s = s_binary[slot];
    // Frees the path a failed open or a failed rewrite may have left in this slot.
    MEM_FREE(s.path);
    s.path = String_Duplicate(path);
    // Reading creates no folders; the writing modes may name a folder that is not there yet.
    if (mode != 0)
        LoadSave_CreateDirectoriesForFile(path);
    s.handle = path[0] ? LoadSaveFile_Open(path, mode == 0 ? "rb" : (mode == 1 ? "wb" : "rw")) : nullptr;
    if (!s.handle) {
        g_OutputConsole.Output("Error opening binary file %s\n", name ? name : "");
        return;
    }
    // The slot is marked open only after the handle is known to be good. After a failure the next
    // call can pick the same slot again.
    s.mode = mode;
    s.open = true;
    SetReal(result, slot);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 1 || slot >= FILE_SLOTS || !s_binary[slot].open) {
        Error_Report("Trying to rewrite unopened file.");
        return;
    }
    BinarySlot& s = s_binary[slot];
    // The old handle is closed before the path is opened again. Content reaches the disk at close,
    // so closing it later would put the old bytes over the new file.
    LoadSaveFile_Close(s.handle);
    s.handle = LoadSaveFile_Open(s.path, "wb+");
    LoadSaveFile_Seek(s.handle, 0, 0);
    // From here on the slot takes writes only, even if it was opened in mode 2: file_bin_read_byte
    // accepts modes 0 and 2.
    s.mode = 1;
    // A handle that could not be made leaves nothing to read or write.
    s.open = s.handle != nullptr;
}

void F_FileBinClose(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 1 || slot >= FILE_SLOTS || !s_binary[slot].open) {
        Error_Report("Trying to close unopened file.");
        return;
    }
    BinarySlot& s = s_binary[slot];
    // The result tells whether the close worked, 1 or 0; the slot is released either way.
    SetReal(result, LoadSaveFile_Close(s.handle) ? 1 : 0);
    s.handle = nullptr;
    MEM_FREE(s.path);
    // Nulled because the next file_bin_open on this slot frees whatever path it finds.
    s.path = nullptr;
    s.open = false;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (BinarySlot* s = OpenBinary(args))
        SetReal(result, LoadSaveFile_Tell(s->handle));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (BinarySlot* s = OpenBinary(args)) {
        // The size is measured by seeking to the end and reading the position, so the script's own
        // position is saved first and put back after. With the position at 3 in a 10-byte file,
        // this returns 10 and leaves 3.
        const int32_t at = LoadSaveFile_Tell(s->handle);
        LoadSaveFile_Seek(s->handle, 0, 2);
        SetReal(result, LoadSaveFile_Tell(s->handle));
        LoadSaveFile_Seek(s->handle, at, 0);
    }
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (BinarySlot* s = OpenBinary(args))
        LoadSaveFile_Seek(s->handle, Arg_GetInt32(args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    BinarySlot* s = OpenBinary(args);
    if (!s)
        return;
    // An error report below leaves the result at 0 and not at some earlier value.
    SetReal(result, 0);
    uint8_t byte = 0;
    // Only the used bytes are content: a grown buffer may hold more.
    IBuffer* b = s->handle->buffer;
    // The end test comes before the read. With 4 used bytes, position 3 still reads and position 4
    // reports the error without moving.
    if ((s->mode == 0 || s->mode == 2) && b->position < b->usedSize && LoadSaveFile_Read(&byte, 1, 1, s->handle) == 1)
        SetReal(result, byte);
    else
        Error_Report("Error reading byte.");
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BinarySlot* s = OpenBinary(args);
    // A slot opened for reading ignores the write silently, unlike the read routine, which reports
    // a wrong mode.
    if (!s || (s->mode != 1 && s->mode != 2))
        return;
    // Only the low eight bits are kept: 256 writes 0, 257 writes 1 and -1 writes 255.
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(args, 1));
    LoadSaveFile_Write(&byte, 1, 1, s->handle);
}

// ---- Text files ----

int32_t TakeTextSlot(LoadSaveFile* handle, int32_t state, const char* name)
{
    // Takes ownership of handle: it goes into a slot, or is closed here when the table is full.
    // name is copied, so callers may pass a stack buffer.
    const int32_t slot = FreeTextSlot();
    if (slot < 0) {
        LoadSaveFile_Close(handle);
        return -1;
    }
    TextSlot& t = s_text[slot];
    MEM_FREE(t.name);
    t.name = String_Duplicate(name);
    t.handle = handle;
    t.state = state;
    return slot;
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    // Only a real string is accepted; a number is not converted to text and leaves the result at
    // -1.
    if ((args[0].kind & KIND_MASK) != VALUE_STRING) {
        g_OutputConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    // Checked before anything is allocated. TakeTextSlot searches again and finds the same slot,
    // since nothing in between claims one.
    if (FreeTextSlot() < 0)
        return;
    const char* text = Value_StringText(&args[0]);
    // The content ends at the first zero byte of the string, and the terminator itself is not part
    // of it.
    const auto length = static_cast<int32_t>(std::strlen(text));
    // The handle is built by hand because no disk file stands behind it: the script's text becomes
    // the buffer, and the reading routines then work on it as on a loaded file.
    auto* file = static_cast<LoadSaveFile*>(MEM_ALLOC(sizeof(LoadSaveFile)));
    file->buffer = new Buffer_Standard(length, BUFFER_GROW, 1);
    if (length && file->buffer->data)
        std::memcpy(file->buffer->data, text, static_cast<size_t>(length));
    // The text was copied straight into the buffer, past its write calls, so the used size has to
    // be set by hand.
    file->buffer->usedSize = file->buffer->size;
    file->textMode = true;
    SetReal(result, TakeTextSlot(file, TEXT_READING, "FileFromString"));
}

void OpenTextFile(RValue& result, RValue* args, int32_t state, const char* mode, bool copyFromBundle)
{
    SetReal(result, -1);
    // A full table is refused before the disk is touched; otherwise folders could be made, or a
    // bundled file copied, for an open that fails anyway.
    if (FreeTextSlot() < 0)
        return;
    const char* name = Arg_GetString(args, 0);
    char path[kPathSize];
    bool found;
    if (state == TEXT_READING) {
        // Reading accepts either area. Writing, in the other branch, uses the save area only,
        // whether or not the file exists yet.
        found = ResolveExisting(name, path);
    } else {
        found = LoadSave_SaveFileName(path, kPathSize, name) == 0;
        // Appending to a file that exists only in the bundle first copies it into the save area,
        // so the new text follows the bundled content. A save file that already exists is used as
        // it is, and plain writing skips the copy.
        if (found && copyFromBundle && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
            uint32_t size = 0;
            void* bytes = LoadSave_ReadBundleFile(name, &size);
            if (bytes)
                LoadSave_WriteSaveFile(name, bytes, size);
            MEM_FREE(bytes);
        }
        if (found)
            LoadSave_CreateDirectoriesForFile(path);
    }
    LoadSaveFile* file = found ? LoadSaveFile_Open(path, mode) : nullptr;
    if (!file) {
        g_OutputConsole.Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    // The resolved path is stored, not the name the script passed. TakeTextSlot owns the handle
    // from here and closes it if it finds no slot.
    SetReal(result, TakeTextSlot(file, state, path));
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    OpenTextFile(result, args, TEXT_READING, "rt", false);
}
void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    OpenTextFile(result, args, TEXT_WRITING, "w", false);
}
void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    OpenTextFile(result, args, TEXT_WRITING, "a+", true);
}

void F_FileTextClose(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    if (slot < 1 || slot >= FILE_SLOTS) {
        Error_Report("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& t = s_text[slot];
    // Closing a closed slot is no error: it returns 0, and only a slot number outside 1 to 31 is
    // reported.
    if (t.state == TEXT_CLOSED) {
        SetReal(result, 0);
        return;
    }
    MEM_FREE(t.name);
    t.name = nullptr;
    SetReal(result, LoadSaveFile_Close(t.handle) ? 1 : 0);
    t.handle = nullptr;
    t.state = TEXT_CLOSED;
}

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TextSlot* t = Reading(args);
    if (!t)
        return;
    Content c = ContentOf(t->handle);
    // Reads up to the line end but does not step over it. In "ab\r\ncd" the first call returns
    // "ab" and stops at position 2, on the '\r'. A second call returns "" and stays there;
    // file_text_readln is what moves on to the next line.
    uint32_t end = c.position;
    while (end < c.size && c.data[end] != '\r' && c.data[end] != '\n')
        ++end;
    result.FreeValue();
    if (end > c.position) {
        const uint32_t n = end - c.position;
        char* text = static_cast<char*>(MEM_ALLOC_NOZERO(n + 1));
        std::memcpy(text, c.data + c.position, n);
        text[n] = 0;
        // The string takes over the buffer, so there is no MEM_FREE here. The extra byte allocated
        // above holds the terminator, which n leaves out.
        Value_MakeStringAdopt(&result, text, n);
    } else {
        Value_InitString(&result, "");
    }
    if (end > c.position)
        t->handle->buffer->position = end;
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TextSlot* t = Reading(args);
    if (!t)
        return;
    // Stays 0 when the read stores no number.
    double value = 0;
    LoadSaveFile_ReadReal(t->handle, &value);
    SetReal(result, value);
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TextSlot* t = Reading(args);
    if (!t)
        return;
    Content c = ContentOf(t->handle);
    result.FreeValue();
    // At the end of the content the result is "" and the position stays. An empty line looks
    // different, since it returns its own "\n".
    if (c.position >= c.size) {
        Value_InitString(&result, "");
        return;
    }
    const void* lf = std::memchr(c.data + c.position, '\n', c.size - c.position);
    // The line is returned together with its line end. "ab\r\ncd" gives "ab\r\n" and moves to 4,
    // then "cd", which has no '\n' and so runs to the end at 6.
    const uint32_t end = lf ? static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - c.data) + 1 : c.size;
    Value_MakeStringBytes(&result, reinterpret_cast<const char*>(c.data + c.position), end - c.position);
    t->handle->buffer->position = end;
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // LoadSaveFile_Eof read in place: a reading loop asks once a line.
    if (TextSlot* t = Reading(args))
        SetReal(result, !t->handle || t->handle->buffer->position >= t->handle->buffer->size ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (TextSlot* t = Reading(args))
        SetReal(result, LoadSaveFile_Eol(t->handle) ? 1 : 0);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (TextSlot* t = Writing(args))
        LoadSaveFile_WriteText(t->handle, Arg_GetString(args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    TextSlot* t = Writing(args);
    if (!t)
        return;
    char text[64];
    // %g keeps six significant digits, and the trailing space separates the number from the next
    // one: 3.14159265 is written as "3.14159 " and 1234567 as "1.23457e+06 ".
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(args, 1));
    LoadSaveFile_WriteText(t->handle, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (TextSlot* t = Writing(args))
        LoadSaveFile_WriteText(t->handle, "\n");
}

// ---- Files, folders and search ----

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    SetReal(result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // Only save-area files can be deleted. For a file that exists only in the bundle this is
    // false, although file_exists returns 1 for it.
    SetBool(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name));
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetBool(result, false);
    const char* from = Arg_GetString(args, 0);
    if (!LoadSave_SaveFileExists(from))
        return;
    char oldPath[kPathSize], newPath[kPathSize];
    // The first name is turned into a path before the second argument is read, because reading the
    // second text may invalidate the first.
    if (LoadSave_SaveFileName(oldPath, kPathSize, from) != 0 ||
        LoadSave_SaveFileName(newPath, kPathSize, Arg_GetString(args, 1)) != 0)
        return;
    // A rename never replaces a file that is already there.
    if (File_Exists(newPath) || Directory_Exists(newPath))
        return;
    SetBool(result, File_Rename(oldPath, newPath) == 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result is 0 for a finished copy and -1 for everything else.
    SetReal(result, -1);
    const char* source = Arg_GetString(args, 0);
    char sourceCopy[kPathSize];
    // The source name is needed again after the second argument has been read, so it is copied
    // here.
    std::snprintf(sourceCopy, sizeof sourceCopy, "%s", source ? source : "");
    const char* destination = Arg_GetString(args, 1);
    char sourcePath[kPathSize], destinationPath[kPathSize];
    // The return value is not needed: a source found in neither area leaves sourcePath empty, and
    // the open below is skipped.
    ResolveExisting(sourceCopy, sourcePath);
    if (LoadSave_SaveFileName(destinationPath, kPathSize, destination) == 0)
        LoadSave_CreateDirectoriesForFile(destinationPath);
    std::FILE* in = sourcePath[0] ? File_OpenUTF8(sourcePath, "rb") : nullptr;
    void* bundled = nullptr;
    uint32_t bundledSize = 0;
    // The fallback for a source that could not be opened as a plain file: its bytes are fetched
    // whole from the bundle. So either in or bundled is held, never both, and each way out
    // releases the one that is.
    if (!in) {
        bundled = LoadSave_ReadBundleFile(sourceCopy, &bundledSize);
        if (!bundled) {
            g_OutputConsole.Output("Unable to open source file %s\n", sourceCopy);
            return;
        }
    }
    // The copy replaces the destination only once whole.
    LoadSaveReplacement out(destinationPath);
    // The empty write shows whether the destination can be written before any source bytes are
    // moved. It also gives an empty source its write before the commit.
    if (!destinationPath[0] || !out.Write(nullptr, 0)) {
        g_OutputConsole.Output("Unable to open destination file %s\n", destination ? destination : "");
        if (in)
            std::fclose(in);
        MEM_FREE(bundled);
        return;
    }
    bool read = true;
    if (in) {
        char chunk[4096];
        size_t n;
        // fread returns 0 both at the end and on an error, so ferror has to be asked afterwards,
        // while the stream is still open.
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && out.Write(chunk, n)) {
        }
        read = !std::ferror(in);
        std::fclose(in);
    } else if (bundledSize) {
        out.Write(bundled, bundledSize);
    }
    MEM_FREE(bundled);
    // A source that could not be read whole leaves the destination alone.
    if (read && out.Commit())
        SetReal(result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    char path[kPathSize];
    bool exists = LoadSave_SaveFileName(path, kPathSize, name) == 0 && Directory_Exists(path);
    // The same buffer is reused for the bundle path, which is tried only when the save area has no
    // such folder.
    if (!exists)
        exists = LoadSave_BundleFileName(path, kPathSize, name) == 0 && Directory_Exists(path);
    SetReal(result, exists ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char path[kPathSize];
    bool made = false;
    if (LoadSave_SaveFileName(path, kPathSize, Arg_GetString(args, 0)) == 0) {
        Directory_Create(path);
        // The answer comes from looking afterwards, not from the create call, so a folder that was
        // already there also gives true.
        made = Directory_Exists(path);
    }
    SetBool(result, made);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    char path[kPathSize];
    // An empty name is dropped before it can be turned into a path and handed to
    // Directory_Destroy.
    if (name && *name && LoadSave_SaveFileName(path, kPathSize, name) == 0)
        Directory_Destroy(path);
}

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The earlier search ends here even when the new one finds nothing, so scripts need no
    // file_find_close between two searches.
    s_searching = false;
    FileFindList_Clear(&s_found);
    const char* pattern = Arg_GetString(args, 0);
    char copy[kPathSize];
    // The pattern is copied before the second argument is read below.
    std::snprintf(copy, sizeof copy, "%s", pattern ? pattern : "");
    File_FindFiles(&s_found, copy, Arg_GetInt32(args, 1));
    s_found.cursor = 0;
    s_searching = s_found.count > 0;
    SetString(result, s_searching ? s_found.names[0] : "");
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!s_searching) {
        SetString(result, "");
        return;
    }
    ++s_found.cursor;
    // Past the last name each further call returns "". With 2 names, file_find_first gives index
    // 0, the next call index 1, and the call after that "". The search stays open until it is
    // closed or another one starts.
    SetString(result, s_found.cursor < s_found.count ? s_found.names[s_found.cursor] : "");
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (s_searching) {
        FileFindList_Clear(&s_found);
        s_searching = false;
    }
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t mask = Arg_GetInt32(args, 1);
    SetReal(result, Win_GetFileAttributes(Arg_GetString(args, 0)) & mask);
}

// ---- File names ----

// The folder part of the name's full path (save area, else bundle) without
// its separator; "" when the file is in neither.
char* DirectoryOfResolved(const char* name)
{
    char path[kPathSize];
    // The caller frees the text, so "" is allocated too instead of being returned as a literal.
    if (!ResolveExisting(name, path))
        return String_Duplicate("");
    return Filename_GetDirectory(path, false);
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetStringFree(result, Filename_GetName(Arg_GetString(args, 0)));
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (!name) {
        Error_Report("null string passed to filename_path");
        return;
    }
    if (!*name) {
        SetString(result, "");
        return;
    }
    char* folder = Filename_GetDirectory(name, true);
    // A name without a folder of its own gets the folder where the file is actually found, or ""
    // when it is in neither area.
    if (!*folder) {
        MEM_FREE(folder);
        folder = DirectoryOfResolved(name);
    }
    const size_t n = std::strlen(folder);
    // The result ends in a separator unless it is empty; either slash counts, and a backslash is
    // added when both are missing. "saves" has length 5, so 7 bytes are allocated for it, the
    // separator and the terminator.
    if (n && folder[n - 1] != '\\' && folder[n - 1] != '/') {
        char* withSeparator = static_cast<char*>(MEM_ALLOC_NOZERO(n + 2));
        std::memcpy(withSeparator, folder, n);
        withSeparator[n] = '\\';
        withSeparator[n + 1] = 0;
        MEM_FREE(folder);
        folder = withSeparator;
    }
    SetStringFree(result, folder);
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (!name) {
        Error_Report("null string passed to filename_dir");
        return;
    }
    char* folder = Filename_GetDirectory(name, false);
    if (!*folder) {
        MEM_FREE(folder);
        folder = DirectoryOfResolved(name);
    }
    const size_t n = std::strlen(folder);
    // Cuts one trailing separator, so "a\\" becomes "a", but a lone separator has length 1 and is
    // kept because it is the whole folder.
    if (n >= 2 && (folder[n - 1] == '\\' || folder[n - 1] == '/'))
        folder[n - 1] = 0;
    SetStringFree(result, folder);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetStringFree(result, Filename_GetDrive(Arg_GetString(args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetStringFree(result, Filename_GetExtension(Arg_GetString(args, 0)));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* nameArg = Arg_GetString(args, 0);
    // Both texts may come from the nursery: the first is copied before the
    // second is read.
    char* name = String_Duplicate(nameArg ? nameArg : "");
    const char* extArg = Arg_GetString(args, 1);
    const char* ext = extArg ? extArg : "";
    const char* dot = std::strrchr(name, '.');
    // Everything before the last dot is kept, or the whole name when it has no dot. "a.txt" with
    // ".bak" keeps 1 character and gives "a.bak"; an empty extension leaves just "a".
    const size_t keep = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    // A dot is supplied only when the name has none and the extension is neither empty nor starts
    // with one, so "a" with "bak" also gives "a.bak".
    const bool addDot = !dot && *ext && *ext != '.';
    const size_t extLength = std::strlen(ext);
    // The two extra bytes are for the added dot and the terminator.
    char* text = static_cast<char*>(MEM_ALLOC_NOZERO(keep + extLength + 2));
    std::memcpy(text, name, keep);
    size_t at = keep;
    if (addDot)
        text[at++] = '.';
    std::memcpy(text + at, ext, extLength + 1);
    MEM_FREE(name);
    SetStringFree(result, text);
}

// ---- Parameters, environment, CSV ----

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Parameter_Count()); }

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetStringFree(result, Parameter_GetString(Arg_GetInt32(args, 0)));
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A lookup that returns null reaches the script as "".
    SetStringFree(result, Platform_GetEnvUTF8(Arg_GetString(args, 0)));
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    if ((args[0].kind & KIND_MASK) != VALUE_STRING) {
        Error_Report("load_csv - parameter should be a filename");
        // A wrong argument type still yields a grid reference, with index -1, so the result has
        // the same kind either way.
        result = RValue::Ref(DS_TAG_GRID, -1);
        return;
    }
    result = RValue::Ref(DS_TAG_GRID, Csv_LoadToGrid(Value_StringText(&args[0])));
}

}  // namespace

int32_t Parameter_Count() { return CommandLine_GetArgumentCount(); }

char* Parameter_GetString(int32_t index)
{
    // The index is checked on both sides before the lookup. A negative index gives null, as does
    // one equal to the argument count.
    const char* text = index >= 0 && index < CommandLine_GetArgumentCount() ? CommandLine_GetArgument(index) : nullptr;
    return text ? String_Duplicate(text) : nullptr;
}

void File_CloseAll()
{
    for (BinarySlot& s : s_binary) {
        // The handle is tested, not open: a slot whose open failed has no handle but may still own
        // a path, which is freed just below.
        if (s.handle)
            LoadSaveFile_Close(s.handle);
        MEM_FREE(s.path);
        s = BinarySlot{};
    }
    // Text slots stay as they are: an unclosed text file is never written.
}

namespace {

// Dropped, not written: clearing a table is not a close.
void DropHandle(LoadSaveFile* file)
{
    if (!file)
        return;
    // With no name and the writing mark cleared, the close only releases memory and puts nothing
    // on the disk.
    MEM_FREE(file->name);
    file->name = nullptr;
    file->writing = 0;
    LoadSaveFile_Close(file);
}

}  // namespace

void File_ResetTables()
{
    for (BinarySlot& s : s_binary) {
        DropHandle(s.handle);
        MEM_FREE(s.path);
        s = BinarySlot{};
    }
    for (TextSlot& t : s_text) {
        DropHandle(t.handle);
        MEM_FREE(t.name);
        t = TextSlot{};
    }
    FileFindList_Clear(&s_found);
    s_searching = false;
}

void File_RegisterFunctions()
{
    // Runs first, so registering a second time also starts with closed slots and no search, and
    // drops the content of files still open.
    File_ResetTables();
    Function_Add("file_bin_open", F_FileBinOpen, 2, false);
    Function_Add("file_bin_rewrite", F_FileBinRewrite, 1, false);
    Function_Add("file_bin_close", F_FileBinClose, 1, false);
    Function_Add("file_bin_position", F_FileBinPosition, 1, false);
    Function_Add("file_bin_size", F_FileBinSize, 1, false);
    Function_Add("file_bin_seek", F_FileBinSeek, 2, false);
    Function_Add("file_bin_read_byte", F_FileBinReadByte, 1, false);
    Function_Add("file_bin_write_byte", F_FileBinWriteByte, 2, false);

    Function_Add("file_text_open_from_string", F_FileTextOpenFromString, 1, false);
    Function_Add("file_text_open_read", F_FileTextOpenRead, 1, false);
    Function_Add("file_text_open_write", F_FileTextOpenWrite, 1, false);
    Function_Add("file_text_open_append", F_FileTextOpenAppend, 1, false);
    Function_Add("file_text_close", F_FileTextClose, 1, false);
    Function_Add("file_text_read_string", F_FileTextReadString, 1, false);
    Function_Add("file_text_read_real", F_FileTextReadReal, 1, false);
    Function_Add("file_text_readln", F_FileTextReadln, 1, false);
    Function_Add("file_text_eof", F_FileTextEof, 1, false);
    Function_Add("file_text_eoln", F_FileTextEoln, 1, false);
    Function_Add("file_text_write_string", F_FileTextWriteString, 2, false);
    Function_Add("file_text_write_real", F_FileTextWriteReal, 2, false);
    Function_Add("file_text_writeln", F_FileTextWriteln, 1, false);

    Function_Add("file_exists", F_FileExists, 1, false);
    Function_Add("file_delete", F_FileDelete, 1, false);
    Function_Add("file_rename", F_FileRename, 2, false);
    Function_Add("file_copy", F_FileCopy, 2, false);
    Function_Add("directory_exists", F_DirectoryExists, 1, false);
    Function_Add("directory_create", F_DirectoryCreate, 1, false);
    Function_Add("directory_destroy", F_DirectoryDestroy, 1, false);
    Function_Add("file_find_first", F_FileFindFirst, 2, false);
    Function_Add("file_find_next", F_FileFindNext, 0, false);
    Function_Add("file_find_close", F_FileFindClose, 0, false);
    Function_Add("file_attributes", F_FileAttributes, 2, false);

    Function_Add("filename_name", F_FilenameName, 1, false);
    Function_Add("filename_path", F_FilenamePath, 1, false);
    Function_Add("filename_dir", F_FilenameDir, 1, false);
    Function_Add("filename_drive", F_FilenameDrive, 1, false);
    Function_Add("filename_ext", F_FilenameExt, 1, false);
    Function_Add("filename_change_ext", F_FilenameChangeExt, 2, false);

    Function_Add("parameter_count", F_ParameterCount, 0, false);
    Function_Add("parameter_string", F_ParameterString, 1, false);
    Function_Add("environment_get_variable", F_EnvironmentGetVariable, 1, false);

    Ini_RegisterFunctions();

    HTTP_RegisterFunctions();

    Function_Add("json_encode", F_JsonEncode, -1, false);
    Function_Add("json_decode", F_JsonDecode, 1, false);
    Function_Add("json_stringify", F_JsonStringify, -1, false);
    Function_Add("json_parse", F_JsonParse, 1, false);

    Function_Add("zip_unzip", F_ZipUnzip, 2, false);
    Function_Add("zip_unzip_async", F_ZipUnzipAsync, 2, false);
    Function_Add("zip_create", F_ZipCreate, -1, false);
    Function_Add("zip_add_file", F_ZipAddFile, 3, false);
    Function_Add("zip_save", F_ZipSave, 2, false);

    Function_Add("load_csv", F_LoadCsv, 1, true);
}
