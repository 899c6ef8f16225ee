// The desktop back end's entry points, gathered into g_UserBackendSdl by
// User_Sdl.cpp. Internal to Shim/User.
#pragma once

#include "Shim/User/User_Backend.h"

bool ShimUserSdl_Probe(char* why, size_t whySize);
int ShimUserSdl_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, char* why, size_t whySize);
bool ShimUserSdl_RunDialog(ShimDialog& dialog, char* why, size_t whySize);
bool ShimUserSdl_OpenDialog(ShimDialog& dialog, char* why, size_t whySize);
void ShimUserSdl_ServiceDialog(ShimDialog& dialog);
void ShimUserSdl_CloseDialog(ShimDialog& dialog);
// An event of an open modeless dialog's window goes to it: true when the
// window id is one of theirs (the window pump then drops it).
union SDL_Event;
bool ShimUserSdl_DialogEvent(SDL_Event& event, uint32_t windowId);
bool ShimUserSdl_SetClipboardText(const char* utf8, char* why, size_t whySize);
bool ShimUserSdl_GetClipboardText(std::string& text, bool& has, char* why, size_t whySize);

// SDL's video subsystem, started on first use and kept for the process: the
// clipboard's text lives only as long as it does. False with why on failure.
bool ShimUserSdl_EnsureVideo(char* why, size_t whySize);
// An SDL_malloc'ed UTF-8 copy (free with SDL_free); never null.
char* ShimUserSdl_ToUtf8(LPCWSTR text);

// SDL_OpenURL: the desktop's opener started with the URL as its only
// argument (no shell).
bool ShimUserSdl_OpenURL(const char* url);
// SDL_GetDisplayDPI of display 0 (starting the video subsystem); false
// when it gives none.
bool ShimUserSdl_GetDisplayDpi(float* dpiX, float* dpiY);
