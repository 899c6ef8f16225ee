/*
 * Gathers the headless entry points into one table, matched to UserBackend's fields by position.
 */
#include "Shim/User/null/User_NullBackend.h"

const UserBackend g_UserBackendNull = {
    "null",
    ShimUserNull_Probe,
    ShimUserNull_MessageBox,
    ShimUserNull_RunDialog,
    ShimUserNull_OpenDialog,
    ShimUserNull_ServiceDialog,
    ShimUserNull_CloseDialog,
    ShimUserNull_SetClipboardText,
    ShimUserNull_GetClipboardText,
};
