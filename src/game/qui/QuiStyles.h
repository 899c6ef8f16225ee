// QuiStyle: fonts, sprites, colours, sound, sizes, spacing, scroll settings
// and text-input symbols that the elements of a UI draw with. Built from a
// parameter struct or copied from another style.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
QFL_SCRIPT(QuiStyle);
QFL_SCRIPT(QuiStyles_GlobalScript);
// The default render_region_offset: left, right, top, bottom, all 0.
QFL_SCRIPT(QuiStyle_struct51);
// setRenderRegionOffset's: the default offset and one from an array's four
// items.
QFL_SCRIPT(QuiStyle_struct52);
QFL_SCRIPT(QuiStyle_struct53);

namespace quistyle {
#define QFL_STYLE_SETTER(name, position) QFL_SCRIPT(name);
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
}  // namespace quistyle
#undef QFL_SCRIPT

}  // namespace qfl
