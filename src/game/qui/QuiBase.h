// QuiBase: the UI element every control, container and the root controller
// is built on. The constructor fills the element's members, its flex node
// and its bound functions; the static methods live in its static struct.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
QFL_SCRIPT(QuiBase);
QFL_SCRIPT(QuiBase_GlobalScript);
// The constructor's struct literals: render_region_offset, the node's
// creation struct (name, data), view_region and prev_view_region.
QFL_SCRIPT(QuiBase_struct8);
QFL_SCRIPT(QuiBase_struct9);
QFL_SCRIPT(QuiBase_struct11);
QFL_SCRIPT(QuiBase_struct12);
// bindVariable's binding struct (source, variable).
QFL_SCRIPT(QuiBase_struct15);
// setRenderRegionOffset's literals: the default offset and the one made
// from an array (left, right, top, bottom).
QFL_SCRIPT(QuiBase_struct16);
QFL_SCRIPT(QuiBase_struct17);

namespace quibase {
// The static methods, and the functions bound to each element by their
// source names.
#define QFL_STATIC(name, position) QFL_SCRIPT(name);
#define QFL_BOUND(member, function)
#define QFL_NESTED(function, name) QFL_SCRIPT(function);
#include "qui/QuiBase_Methods.inc"
#undef QFL_STATIC
#undef QFL_BOUND
#undef QFL_NESTED
}  // namespace quibase
#undef QFL_SCRIPT

}  // namespace qfl
