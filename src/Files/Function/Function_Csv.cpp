/*
 * Turns comma-separated text into a new ds_grid with string cells. Csv_LoadToGrid fetches the
 * bytes, and Csv_LoadFromMemory counts the lines, cuts the buffer at their ends, creates a grid
 * from the first line's columns and the line count, and fills it row by row. Counting and
 * splitting share one scanner and so agree on what a line is. Splitting and unquoting both write
 * into the buffer, so counting must come first and the text is used up afterwards.
 */
#include "Files/Function/Function_Csv.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

// One step of the line rule shared by counting and splitting. Returns the
// position after the character at i; *lineEnd is set when it ended a line
// with content, *lineStart when it began one.
struct LineScanner {
    const char* text;
    int32_t length;
    bool quoted = false;
    // True from a line's first character to the CR or LF that ends it. If it is still true at the
    // end of the text, the last line had no line end.
    bool content = false;

    int32_t Step(int32_t i, bool* lineStart, bool* lineEnd)
    {
        *lineStart = *lineEnd = false;
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote is skipped as a pair, so the section stays open; the bound keeps
                // the look ahead inside the text.
                if (i + 1 < length && text[i + 1] == '"')
                    return i + 2;
                quoted = false;
            }
            return i + 1;
        }
        if (c == '\r' || c == '\n') {
            // For CR LF, the CR ends the line and clears content, so the LF then finds nothing to
            // end and the pair counts once.
            if (content) {
                *lineEnd = true;
                content = false;
            }
            return i + 1;
        }
        if (!content) {
            *lineStart = true;
            content = true;
        }
        if (c == '"')
            quoted = true;
        return i + 1;
    }
};

// The text's length up to byteCount or its first zero byte.
int32_t TextLength(const char* text, int32_t byteCount)
{
    const void* zero = byteCount > 0 ? std::memchr(text, 0, static_cast<size_t>(byteCount)) : nullptr;
    return zero ? static_cast<int32_t>(static_cast<const char*>(zero) - text) : (byteCount > 0 ? byteCount : 0);
}

// Needs a zero-terminated line that still has its quotes, so it must run before StoreLine:
// a,"b,c",d gives 3.
int32_t CountColumns(const char* line)
{
    int32_t columns = 1;
    bool quoted = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            if (quoted && p[1] == '"')
                ++p;
            else
                quoted = !quoted;
        } else if (*p == ',' && !quoted) {
            ++columns;
        }
    }
    return columns;
}

// Walks one line, unquoting each field in place (the text only shrinks)
// and storing it.
void StoreLine(CDS_Grid* grid, int32_t row, char* line)
{
    int32_t column = 0;
    bool quoted = false;
    char* field = line;
    char* out = line;
    // out never gets ahead of p, so no unread character is overwritten. For "a""b",c the outer
    // quotes are dropped and the doubled one is written once: column 0 gets a"b and column 1 gets
    // c.
    for (char* p = line;; ++p) {
        const char c = *p;
        if (c == 0) {
            *out = 0;
            Csv_SetCell(grid, column, row, field);
            return;
        }
        if (c == '"') {
            if (quoted && p[1] == '"') {
                *out++ = '"';
                ++p;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            *out = 0;
            Csv_SetCell(grid, column++, row, field);
            // Past the width every later field is dropped anyway.
            if (column >= grid->width)
                return;
            field = out = p + 1;
        } else {
            *out++ = c;
        }
    }
}

}  // namespace

int32_t Csv_CountLines(const char* text, int32_t byteCount)
{
    if (!text)
        return 0;
    LineScanner scan{text, TextLength(text, byteCount)};
    int32_t lines = 0;
    bool start = false, end = false;
    for (int32_t i = 0; i < scan.length;) {
        i = scan.Step(i, &start, &end);
        lines += end;
    }
    // Adds a last line that has no line end: a, LF, b gives 1 + 1 = 2.
    return lines + (scan.content ? 1 : 0);
}

// lineCount must not exceed the lines present, as Csv_CountLines ensures; entries beyond the lines
// found are not filled in.
char** Csv_SplitLines(char* text, int32_t lineCount, int32_t byteCount)
{
    if (!text || lineCount < 1)
        return nullptr;
    LineScanner scan{text, TextLength(text, byteCount)};
    if (scan.length == 0)
        return nullptr;
    auto** starts = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(lineCount)));
    if (!starts)
        return nullptr;
    int32_t found = 0;
    bool start = false, end = false;
    for (int32_t i = 0; i < scan.length;) {
        const int32_t at = i;
        i = scan.Step(i, &start, &end);
        if (start) {
            // A further line beyond lineCount ends the scan before it could be written past the
            // array.
            if (found == lineCount)
                break;
            starts[found++] = text + at;
        }
        if (end)
            text[at] = 0;
    }
    return starts;
}

void Csv_SetCell(CDS_Grid* grid, int32_t column, int32_t row, const char* text)
{
    if (!grid || !text)
        return;
    RValue* cell = grid->Cell(column, row);
    if (!cell)
        return;
    cell->FreeValue();
    Value_InitString(cell, text);
}

int32_t Csv_LoadFromMemory(char* data, uint32_t size)
{
    if (!data)
        return -1;
    // Past 2 GB only that much is read: the grid could not hold more.
    int32_t length = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
    char* text = data;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first cell.
    if (length > 2 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    const int32_t rows = Csv_CountLines(text, length);
    char** lines = Csv_SplitLines(text, rows, length);
    // Text without any line gives 0 rows and so null here, before a grid is made.
    if (!lines)
        return -1;
    // The grid's own creation reports a size it refuses.
    const RValue handle = DsGrid_Create(CountColumns(lines[0]), rows);
    // The low half of the handle is the index in the pool.
    const auto index = static_cast<int32_t>(handle.v64 & 0xFFFFFFFF);
    if (CDS_Grid* grid = DsGridPool.Get(index))
        for (int32_t r = 0; r < rows; ++r)
            StoreLine(grid, r, lines[r]);
    MEM_FREE(lines);
    // Asks the pool, so a grid that was refused gives -1.
    return DsGridPool.Exists(index) ? index : -1;
}

int32_t Csv_LoadToGrid(const char* fileName)
{
    uint32_t size = 0;
    char* data = nullptr;
    // The save area is tried first, so a saved file hides one of the same name in the bundle.
    if (LoadSave_SaveFileExists(fileName))
        data = static_cast<char*>(LoadSave_ReadSaveFile(fileName, &size));
    else if (LoadSave_BundleFileExists(fileName))
        data = static_cast<char*>(LoadSave_ReadBundleFile(fileName, &size));
    const int32_t index = Csv_LoadFromMemory(data, size);
    MEM_FREE(data);
    return index;
}
