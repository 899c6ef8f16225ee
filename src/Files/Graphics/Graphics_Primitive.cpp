/*
 * Appends each rectangle call's arguments to a list while the call log is on; with the log off a
 * call returns at once and leaves nothing behind.
 */
#include "Files/Graphics/Graphics_Primitive.h"

#include "Files/Base/Base_CallLog.h"

std::vector<DrawRectangleRecord>& Draw_RectangleRecords()
{
    static std::vector<DrawRectangleRecord> records;
    return records;
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline)
{
    if (!g_CallLogOn)
        return;
    CallLog_Record("Draw_RectangleColour");
    Draw_RectangleRecords().push_back({x1, y1, x2, y2, {c1, c2, c3, c4}, outline});
}
