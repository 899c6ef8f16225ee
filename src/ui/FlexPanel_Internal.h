// Shared by the flex-panel translation units only.
#pragma once

#include "ui/FlexPanel.h"

#include "Files/Code/Code_InfoStruct.h"

#include <cstdint>

// Style keys, in the order of FlexPanel_StyleKeys.inc.
enum FlexKey : int32_t {
    KEY_alignContent,
    KEY_alignItems,
    KEY_alignSelf,
    KEY_aspectRatio,
    KEY_display,
    KEY_flex,
    KEY_flexGrow,
    KEY_flexBasis,
    KEY_flexShrink,
    KEY_flexDirection,
    KEY_flexWrap,
    KEY_gapColumn,
    KEY_gapRow,
    KEY_rowGap,
    KEY_gap,
    KEY_justifyContent,
    KEY_direction,
    KEY_marginLeft,
    KEY_marginRight,
    KEY_marginTop,
    KEY_marginBottom,
    KEY_marginStart,
    KEY_marginEnd,
    KEY_marginHorizontal,
    KEY_marginVertical,
    KEY_margin,
    KEY_marginInline,
    KEY_paddingLeft,
    KEY_paddingRight,
    KEY_paddingTop,
    KEY_paddingBottom,
    KEY_paddingStart,
    KEY_paddingEnd,
    KEY_paddingHorizontal,
    KEY_paddingVertical,
    KEY_padding,
    KEY_borderLeft,
    KEY_borderRight,
    KEY_borderTop,
    KEY_borderBottom,
    KEY_borderStart,
    KEY_borderEnd,
    KEY_borderHorizontal,
    KEY_borderVertical,
    KEY_border,
    KEY_borderWidth,
    KEY_left,
    KEY_right,
    KEY_top,
    KEY_bottom,
    KEY_start,
    KEY_end,
    KEY_horizontal,
    KEY_vertical,
    KEY_position,
    KEY_positionType,
    KEY_minWidth,
    KEY_maxWidth,
    KEY_minHeight,
    KEY_maxHeight,
    KEY_width,
    KEY_height,
    KEY_nodes,
    KEY_name,
    KEY_data,
    KEY_hadOverflow,
    KEY_value,
    KEY_unit,
    KEY_layerElements,
    KEY_clipContent,
    FLEX_KEY_COUNT
};
static_assert(FLEX_KEY_COUNT == 70);

// The instance-variable id of a key (FlexPanel_InitStyleKeys ran).
int32_t FlexPanel_KeyId(FlexKey key);
void FlexPanel_MakeMeasureArray();
// A handle or a plain number: the kinds a node argument may have.
bool FlexPanel_IsHandleKind(const RValue& value);

// Member flags of the result structs, which Code_NewInfoStruct makes.
constexpr uint32_t FLEXPANEL_MEMBER_FLAGS = CODE_INFO_MEMBER_FLAGS;
