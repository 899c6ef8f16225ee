// The headless back end's entry points, gathered into g_UserBackendNull by
// User_Null.cpp. Internal to Shim/User.
#pragma once

#include "Shim/User/User_Backend.h"

bool ShimUserNull_Probe(char* why, size_t whySize);
int ShimUserNull_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, char* why, size_t whySize);
bool ShimUserNull_RunDialog(ShimDialog& dialog, char* why, size_t whySize);
bool ShimUserNull_OpenDialog(ShimDialog& dialog, char* why, size_t whySize);
void ShimUserNull_ServiceDialog(ShimDialog& dialog);
void ShimUserNull_CloseDialog(ShimDialog& dialog);
bool ShimUserNull_SetClipboardText(const char* utf8, char* why, size_t whySize);
bool ShimUserNull_GetClipboardText(std::string& text, bool& has, char* why, size_t whySize);
