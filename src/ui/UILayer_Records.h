// The UILR chunk's records as they lie in the file (little-endian; every
// offset is an absolute file offset, 0 = none; booleans are 32-bit words,
// non-zero true; x and y of elements are stored as integers).
//
// Chunk body: u32 count, count x u32 offsets of top-level node records.
// Node record: u32 type (0 layer, 1 panel, 3..6 elements), u32 properties
// offset, u32 child count, child count x u32 child offsets (0 = skip).
// Element records start with their type and two unread words; they are not
// node records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::uilayer {

enum UILRRecordType : uint32_t {
    UILR_LAYER = 0,
    UILR_PANEL = 1,
    UILR_INSTANCE = 3,
    UILR_SEQUENCE = 4,
    UILR_SPRITE = 5,
    UILR_TEXT = 6,
};

struct UILRLength {
    float value;
    int32_t unit;
};

// Bytes 12..75 of a layer's properties, 136..199 of a panel's.
struct UILRContainer {
    int32_t alignItems, flexDirection, flexWrap, alignContent;
    float rowGap, columnGap;
    UILRLength paddingLeft, paddingRight, paddingTop, paddingBottom;
    int32_t justifyContent, direction;
};

struct UILRLayerProps {
    uint32_t name;  // required
    int32_t kind;   // 0 is invalid
    uint32_t visible;
    UILRContainer container;
};

// The edges run left, right, top, bottom.
struct UILRPanelProps {
    uint32_t name;  // 0 = unnamed
    UILRLength width, height, minWidth, minHeight, maxWidth, maxHeight, left, right, top, bottom;
    uint32_t clipContent;
    int32_t positionType, alignSelf;
    UILRLength marginLeft, marginRight, marginTop, marginBottom;
    float flexGrow, flexShrink;
    UILRContainer container;
};

struct UILRElementFlex {
    uint32_t visible;
    int32_t anchor;
    uint32_t stretchWidth, stretchHeight, tileHorizontal, tileVertical, keepAspect;
};

struct UILRInstance {
    uint32_t type, unread[2];
    int32_t x, y, objectIndex, instanceId, creationCode;
    float scaleX, scaleY, imageSpeed;
    int32_t imageIndex;
    uint32_t colour;
    float angle;
    int32_t preCreationCode;
    UILRElementFlex flex;
};

// Sequence (4) and sprite (5).
struct UILRGraphic {
    uint32_t type, unread[2];
    uint32_t name;
    int32_t assetIndex, x, y;
    float scaleX, scaleY;
    uint32_t colour;
    float speed;
    int32_t speedType;
    float imageIndex, angle;
    UILRElementFlex flex;
};

struct UILRText {
    uint32_t type, unread[2];
    uint32_t name;
    int32_t x, y, fontIndex;
    float scaleX, scaleY, angle;
    uint32_t colour;
    float originX, originY;
    uint32_t text;  // required
    int32_t alignment;
    float characterSpacing, lineSpacing, paragraphSpacing, frameWidth, frameHeight;
    uint32_t wrap, wrapMode;
    int32_t origin;
    UILRElementFlex flex;
};

static_assert(sizeof(UILRContainer) == 64);
static_assert(sizeof(UILRLayerProps) == 76 && offsetof(UILRLayerProps, container) == 12);
static_assert(offsetof(UILRLayerProps, container.rowGap) == 28 && offsetof(UILRLayerProps, container.paddingLeft) == 36 &&
              offsetof(UILRLayerProps, container.justifyContent) == 68 &&
              offsetof(UILRLayerProps, container.direction) == 72);
static_assert(sizeof(UILRPanelProps) == 200);
static_assert(offsetof(UILRPanelProps, width) == 4 && offsetof(UILRPanelProps, left) == 52 &&
              offsetof(UILRPanelProps, right) == 60 && offsetof(UILRPanelProps, bottom) == 76 &&
              offsetof(UILRPanelProps, clipContent) == 84 && offsetof(UILRPanelProps, positionType) == 88 &&
              offsetof(UILRPanelProps, marginLeft) == 96 && offsetof(UILRPanelProps, flexGrow) == 128 &&
              offsetof(UILRPanelProps, container) == 136);
static_assert(sizeof(UILRInstance) == 88);
static_assert(offsetof(UILRInstance, x) == 12 && offsetof(UILRInstance, creationCode) == 28 &&
              offsetof(UILRInstance, colour) == 48 && offsetof(UILRInstance, preCreationCode) == 56 &&
              offsetof(UILRInstance, flex) == 60 && offsetof(UILRInstance, flex.keepAspect) == 84);
static_assert(sizeof(UILRGraphic) == 84);
static_assert(offsetof(UILRGraphic, name) == 12 && offsetof(UILRGraphic, colour) == 36 &&
              offsetof(UILRGraphic, speedType) == 44 && offsetof(UILRGraphic, flex) == 56 &&
              offsetof(UILRGraphic, flex.stretchWidth) == 64);
static_assert(sizeof(UILRText) == 120);
static_assert(offsetof(UILRText, fontIndex) == 24 && offsetof(UILRText, text) == 52 &&
              offsetof(UILRText, frameHeight) == 76 && offsetof(UILRText, wrapMode) == 84 &&
              offsetof(UILRText, origin) == 88 && offsetof(UILRText, flex) == 92 &&
              offsetof(UILRText, flex.stretchWidth) == 100);

}  // namespace qf::uilayer
