// Comma-separated text files into new ds_grids of strings (load_csv).
//
// Line rule: outside quotes CR and LF end a line that has content and are
// otherwise ignored, so blank lines give no row; inside quotes everything is
// content, "" stays inside and a lone " leaves. The text ends at its end or
// its first zero byte. Field rule: commas outside quotes separate fields, a
// quote outside opens a section anywhere in a field and is dropped, ""
// inside stands for one quote. Nothing is trimmed.
#pragma once

#include <cstdint>

class CDS_Grid;

// The grid's index in the grid pool, or -1 when the file is in neither the
// save area nor the bundle, has no line with content, or no grid was made.
// One column per field of the first line; cells a line lacks keep real 0,
// fields past the width are dropped.
int32_t Csv_LoadToGrid(const char* fileName);
// The same over size bytes of a file's content followed by one zero byte,
// which the loader overwrites in place (the file readers' blocks have it).
int32_t Csv_LoadFromMemory(char* data, uint32_t size);
// Lines with content among the first byteCount bytes of text.
int32_t Csv_CountLines(const char* text, int32_t byteCount);
// Ends each line in place with a zero and answers the starts of the first
// lineCount lines (a memory-manager array the caller frees); null for an
// empty text or a count below 1.
char** Csv_SplitLines(char* text, int32_t lineCount, int32_t byteCount);
// A new string holding text in the cell; nothing for a null grid or text or
// a cell outside the grid.
void Csv_SetCell(CDS_Grid* grid, int32_t column, int32_t row, const char* text);
