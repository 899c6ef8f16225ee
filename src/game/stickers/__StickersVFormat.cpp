// __StickersVFormat: the library's one vertex format (position 3D, colour,
// texture coordinates; 24 bytes), built on the first call and kept.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// Makes the vertex format once and hands the same value to later callers. The first call finds no
// _format on the static struct, runs the builder and stores its result there; later calls only
// read it back.
RValue& VFormat_MakeFormat(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_VFormat_format));
    Call(fn_vertex_format_begin, self, other);
    // The order of the adds fixes the layout: 12 bytes of position, 4 of colour and 8 of texture
    // coordinates. Vertices must be written in that order.
    Call(fn_vertex_format_add_position_3d, self, other);
    Call(fn_vertex_format_add_color, self, other);
    Call(fn_vertex_format_add_texcoord, self, other);
    result = Call(fn_vertex_format_end, self, other);
    return result;
}

RValue& __StickersVFormat(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_VFormat));
    static ZRObjectBase* statics = nullptr;
    ZRObjectBase* own = StaticStruct(statics);
    if (!own->FindSlot(var__format.id))
        SetMember(own, var__format, InvokeAs(VFormat_MakeFormat, self, other));
    result = Member(own, var__format);
    return result;
}

RValue& VFormat_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_VFormat_Global, var___StickersVFormat, __StickersVFormat, false, self, result);
}

}  // namespace qfl
