// The root controller (QuiMain), the layout containers (QuiContainer,
// QuiPanel, QuiScrollPanel, QuiTabs, QuiWindow), the message box
// (QuiMessage) and the widgets (QuiBox, QuiText, QuiImage, QuiProgressBar,
// QuiButton, QuiToggleButton, QuiCheckbox, QuiComboBox, QuiImageButton,
// QuiInput, // QuiProgressRing, QuiSlider, QuiToggleSwitch, QuiSurface): each file's
// constructors, methods and global script.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

// What a QuiInput's input_mode accepts; any other value accepts nothing.
enum class QuiInputMode {
    // The numbers are written out so that adding or reordering a mode cannot shift the values of
    // those after it.
    any = 0,
    letters_digits_symbols = 1,  // letters, digits and "!?@#$%&_", never a space
    digits = 2,
    signed_integer = 3,  // digits and a leading "-", then normalised
    letters = 4,
    letters_digits = 5,
};

// Declares a function with the one signature that constructors, methods, event handlers and global
// scripts share. The caller owns result; the function fills it and returns a reference to that
// same slot. A definition has to repeat this parameter list exactly, since a different one would
// be a new overload and leave the declared function undefined at link time. The macro is undefined
// at the end of the header, so QuiTween.h can define its own under the same name in the same
// translation unit.
#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
// The struct literals' bodies: the button's icon (18), the combo box's list
// panel (19), the root's redraw rectangle (20) and dragging data (21), the
// message box's backdrop, panel, text and button parameters (22-25), the
// panel's resize handle (26), the ring's sprite position (27), the scroll
// panel's container (28), the tabs' header (54) and a tab's page (55), the
// window's header (63), its title (64) and its close and minimise buttons
// (65, 66).
QFL_SCRIPT(QuiButton_struct18);
QFL_SCRIPT(QuiComboBox_struct19);
QFL_SCRIPT(QuiMain_struct20);
QFL_SCRIPT(QuiMain_struct21);
QFL_SCRIPT(QuiMessage_struct22);
QFL_SCRIPT(QuiMessage_struct23);
QFL_SCRIPT(QuiMessage_struct24);
QFL_SCRIPT(QuiMessage_struct25);
QFL_SCRIPT(QuiPanel_struct26);
QFL_SCRIPT(QuiProgressRing_struct27);
QFL_SCRIPT(QuiScrollPanel_struct28);
QFL_SCRIPT(QuiTabs_struct54);
QFL_SCRIPT(QuiTab_struct55);
// Takes two arguments in a fixed order, the title and then the show-controls flag, as _initHeader
// passes them.
QFL_SCRIPT(QuiWindow_struct63);
QFL_SCRIPT(QuiWindowHeader_struct64);
// Its single argument is the button's colour, which the header reads from its style; the size and
// the label are constants in the body.
QFL_SCRIPT(QuiWindowHeader_struct65);
QFL_SCRIPT(QuiWindowHeader_struct66);
QFL_SCRIPT(QuiMain);
QFL_SCRIPT(QuiMain_GlobalScript);
namespace quimain {
// Turns each entry of QuiMain_Methods.inc into a declaration, so a method added to that list needs
// no further line here. The macro is undefined right after the include, which leaves the list free
// to be expanded elsewhere with another meaning.
#define QFL_MAIN_STATIC(name) QFL_SCRIPT(name);
#include "qui/QuiMain_Methods.inc"
#undef QFL_MAIN_STATIC
QFL_SCRIPT(update);
QFL_SCRIPT(render);
QFL_SCRIPT(onSizeUpdate);
QFL_SCRIPT(onDestroy);
}  // namespace quimain

QFL_SCRIPT(QuiContainer);
QFL_SCRIPT(QuiRow);
QFL_SCRIPT(QuiColumn);
QFL_SCRIPT(QuiAbsoluteContainer);
QFL_SCRIPT(QuiContainer_GlobalScript);
namespace quicontainer {
QFL_SCRIPT(onRowCreate);
QFL_SCRIPT(onColumnCreate);
QFL_SCRIPT(onAbsoluteCreate);
}  // namespace quicontainer

QFL_SCRIPT(QuiBox);
QFL_SCRIPT(QuiBox_GlobalScript);
namespace quibox {
// Names such as setColor and draw recur from widget to widget with an identical signature. The
// namespace around each group is what keeps them separate functions; side by side in qfl they
// would all declare the same one.
QFL_SCRIPT(setColor);
QFL_SCRIPT(setAlpha);
QFL_SCRIPT(draw);
}  // namespace quibox

QFL_SCRIPT(QuiText);
QFL_SCRIPT(QuiText_GlobalScript);
namespace quitext {
QFL_SCRIPT(setText);
QFL_SCRIPT(setTextHalign);
QFL_SCRIPT(setTextValign);
QFL_SCRIPT(setScaleToFit);
QFL_SCRIPT(setOverflow);
QFL_SCRIPT(draw);
}  // namespace quitext

QFL_SCRIPT(QuiImage);
QFL_SCRIPT(QuiImage_GlobalScript);
namespace quiimage {
QFL_SCRIPT(setSprite);
QFL_SCRIPT(setSubimg);
QFL_SCRIPT(setColor);
QFL_SCRIPT(setAlpha);
QFL_SCRIPT(setMaintainAspect);
QFL_SCRIPT(_calcSpriteSize);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onValueUpdate);
QFL_SCRIPT(draw);
}  // namespace quiimage

QFL_SCRIPT(QuiProgressBar);
QFL_SCRIPT(QuiProgressBar_GlobalScript);
namespace quiprogressbar {
QFL_SCRIPT(setMinValue);
QFL_SCRIPT(setMaxValue);
QFL_SCRIPT(setDisplayValue);
QFL_SCRIPT(setRounding);
QFL_SCRIPT(setBarHeight);
QFL_SCRIPT(setColor);
QFL_SCRIPT(_calculateValue);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onValueUpdate);
QFL_SCRIPT(draw);
}  // namespace quiprogressbar

QFL_SCRIPT(QuiButton);
QFL_SCRIPT(QuiButton_GlobalScript);
namespace quibutton {
QFL_SCRIPT(setText);
QFL_SCRIPT(setColor);
QFL_SCRIPT(setIcon);
QFL_SCRIPT(_calcIconSize);
QFL_SCRIPT(_drawIcon);
QFL_SCRIPT(_drawIconAndText);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onClick);
QFL_SCRIPT(onSizeUpdate);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onReleased);
}  // namespace quibutton

QFL_SCRIPT(QuiPanel);
QFL_SCRIPT(QuiPanel_GlobalScript);
namespace quipanel {
QFL_SCRIPT(onResizerDragging);
QFL_SCRIPT(onResizerEnter);
QFL_SCRIPT(onResizerLeave);
QFL_SCRIPT(setAllowResize);
QFL_SCRIPT(_initResizer);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(draw);
}  // namespace quipanel

QFL_SCRIPT(quiShowMessage);
QFL_SCRIPT(QuiMessage_GlobalScript);
namespace quimessage {
QFL_SCRIPT(onClick);
}  // namespace quimessage

QFL_SCRIPT(QuiScrollPanel);
QFL_SCRIPT(QuiScrollPanel_GlobalScript);
namespace quiscrollpanel {
QFL_SCRIPT(_initScrollContainer);
QFL_SCRIPT(cleanScrollPanel);
QFL_SCRIPT(_applyScroll);
QFL_SCRIPT(getContainer);
QFL_SCRIPT(addContent);
QFL_SCRIPT(step);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onContentUpdate);
QFL_SCRIPT(onDestroy);
}  // namespace quiscrollpanel

QFL_SCRIPT(QuiTabs);
QFL_SCRIPT(QuiTab);
QFL_SCRIPT(QuiTabs_GlobalScript);
namespace quitabs {
QFL_SCRIPT(setTabHeight);
QFL_SCRIPT(setTabIndent);
QFL_SCRIPT(_initHeader);
QFL_SCRIPT(_initTabs);
QFL_SCRIPT(addTabs);
QFL_SCRIPT(switchTab);
QFL_SCRIPT(tabDeactivateAll);
QFL_SCRIPT(removeTab);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onShow);
QFL_SCRIPT(onDestroy);
QFL_SCRIPT(_initContainer);
QFL_SCRIPT(setActiveState);
QFL_SCRIPT(tabActivate);
QFL_SCRIPT(tabDeactivate);
QFL_SCRIPT(getContainer);
QFL_SCRIPT(addContent);
// This namespace serves two constructors, so the tab's drawing function cannot also be called
// draw: the same name and parameters would merely redeclare the one above. The quiwindow and
// quicombobox groups tell headerDraw and itemDraw apart from draw for the same reason.
QFL_SCRIPT(tabDraw);
QFL_SCRIPT(onTabCreate);
QFL_SCRIPT(onTabClick);
QFL_SCRIPT(onTabDestroy);
}  // namespace quitabs

// Runs the QuiPanel constructor first and then replaces some of the members on the new struct. The
// header and the body do not exist when it returns; the create handler or one of the _init methods
// makes them.
QFL_SCRIPT(QuiWindow);
// Built on QuiBase. It is usable without a window: parent_window starts undefined, and the press
// and drag handlers then do nothing.
QFL_SCRIPT(QuiWindowHeader);
// Publishes both constructors as globals. It has to run before the first window is built, because
// _initHeader looks QuiWindowHeader up by its global name.
QFL_SCRIPT(QuiWindow_GlobalScript);
namespace quiwindow {
// (title): stores the title, updates the header's text if there is a header, and returns the
// window for chaining.
QFL_SCRIPT(setTitle);
QFL_SCRIPT(showControls);
// This and _initWindowContainer do their work once; a later call finds the stored part and
// returns, so callers need not check first.
QFL_SCRIPT(_initHeader);
QFL_SCRIPT(_initWindowContainer);
QFL_SCRIPT(toggleWindow);
QFL_SCRIPT(closeWindow);
QFL_SCRIPT(getContainer);
// (content): puts the content in the body, not in the window itself, and makes the body first if
// needed.
QFL_SCRIPT(addContent);
QFL_SCRIPT(draw);
// (window): a create handler, which takes the window from its argument and not from self.
QFL_SCRIPT(onCreate);
// From here to the end of the namespace the functions belong to QuiWindowHeader.
QFL_SCRIPT(_initTitle);
// (button): both click handlers find the window through the button's parent and that parent's
// parent_window, so the button has to be a direct child of the header.
QFL_SCRIPT(onMinimiseClick);
QFL_SCRIPT(onCloseClick);
QFL_SCRIPT(_initControlButtons);
QFL_SCRIPT(headerDraw);
QFL_SCRIPT(onHeaderCreate);
QFL_SCRIPT(onHeaderPressed);
// (header, data): data carries the proposed corner in new_x and new_y.
QFL_SCRIPT(onHeaderDragging);
}  // namespace quiwindow
QFL_SCRIPT(QuiToggleButton);
QFL_SCRIPT(QuiToggleButton_GlobalScript);
namespace quitogglebutton {
QFL_SCRIPT(onClick);
QFL_SCRIPT(draw);
}  // namespace quitogglebutton

QFL_SCRIPT(QuiCheckbox);
QFL_SCRIPT(QuiCheckbox_GlobalScript);
namespace quicheckbox {
QFL_SCRIPT(setText);
QFL_SCRIPT(draw);
QFL_SCRIPT(onClick);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onReleased);
}  // namespace quicheckbox

QFL_SCRIPT(QuiImageButton);
QFL_SCRIPT(QuiImageButton_GlobalScript);
namespace quiimagebutton {
QFL_SCRIPT(draw);
QFL_SCRIPT(onClick);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onReleased);
}  // namespace quiimagebutton
QFL_SCRIPT(QuiInput);
QFL_SCRIPT(QuiInput_GlobalScript);
namespace quiinput {
QFL_SCRIPT(setText);
QFL_SCRIPT(setPlaceholder);
QFL_SCRIPT(setMasked);
QFL_SCRIPT(setMaxLength);
QFL_SCRIPT(setInputMode);
QFL_SCRIPT(setExcludedChars);
QFL_SCRIPT(setAllowedChars);
QFL_SCRIPT(setIncorrect);
QFL_SCRIPT(getReal);
QFL_SCRIPT(_limit_value);
QFL_SCRIPT(_filter_input);
QFL_SCRIPT(_is_char_allowed);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onFocusSet);
QFL_SCRIPT(onFocusRemove);
QFL_SCRIPT(onKeyboardInput);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onMouseEnterRedraw);
QFL_SCRIPT(onMouseLeaveRedraw);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onDestroy);
QFL_SCRIPT(onCursorTick);
}  // namespace quiinput

QFL_SCRIPT(QuiProgressRing);
QFL_SCRIPT(QuiProgressRing_GlobalScript);
namespace quiprogressring {
QFL_SCRIPT(_calcSpritePos);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onPositionUpdate);
QFL_SCRIPT(onSizeUpdate);
QFL_SCRIPT(onDestroy);
}  // namespace quiprogressring

QFL_SCRIPT(QuiSlider);
QFL_SCRIPT(QuiSlider_GlobalScript);
namespace quislider {
QFL_SCRIPT(_initKnobWidth);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onMouseWheel);
QFL_SCRIPT(onDragging);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onReleased);
}  // namespace quislider
QFL_SCRIPT(QuiToggleSwitch);
QFL_SCRIPT(QuiToggleSwitch_GlobalScript);
namespace quitoggleswitch {
QFL_SCRIPT(setText);
QFL_SCRIPT(_updateSlider);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onClick);
QFL_SCRIPT(onSizeUpdate);
QFL_SCRIPT(onValueUpdate);
QFL_SCRIPT(onMouseEnter);
QFL_SCRIPT(onMouseLeave);
QFL_SCRIPT(onPressed);
QFL_SCRIPT(onReleased);
}  // namespace quitoggleswitch

QFL_SCRIPT(QuiSurface);
QFL_SCRIPT(QuiSurface_GlobalScript);
namespace quisurface {
QFL_SCRIPT(setSurface);
QFL_SCRIPT(setColor);
QFL_SCRIPT(setAlpha);
QFL_SCRIPT(setMaintainAspect);
QFL_SCRIPT(updateSurface);
QFL_SCRIPT(_calcSurfaceSize);
QFL_SCRIPT(onValueUpdate);
QFL_SCRIPT(draw);
}  // namespace quisurface
QFL_SCRIPT(QuiComboBox);
QFL_SCRIPT(QuiComboBoxItem);
QFL_SCRIPT(QuiComboBox_GlobalScript);
namespace quicombobox {
QFL_SCRIPT(setPlaceholder);
QFL_SCRIPT(_initComboBoxPanel);
QFL_SCRIPT(_initItems);
QFL_SCRIPT(toggle);
QFL_SCRIPT(addItems);
QFL_SCRIPT(removeItem);
QFL_SCRIPT(draw);
QFL_SCRIPT(onCreate);
QFL_SCRIPT(onClick);
QFL_SCRIPT(onHide);
QFL_SCRIPT(onFocusRemove);
QFL_SCRIPT(onDestroy);
QFL_SCRIPT(chooseItem);
QFL_SCRIPT(itemDraw);
QFL_SCRIPT(onItemClick);
}  // namespace quicombobox
#undef QFL_SCRIPT

}  // namespace qfl
