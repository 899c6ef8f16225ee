// __StickersConfig: the library's build-time configuration. The script file
// has no run-time code; a branch on one of these is decided at build time.
#pragma once

namespace qfl::stickers {

inline constexpr bool kAutoPrecache = true;     // __STICKERS_AUTO_PRECACHE
inline constexpr bool kStoreImageData = false;  // __STICKERS_STORE_IMAGE_DATA
inline constexpr bool kAllowExport = false;     // __STICKERS_ALLOW_EXPORT

inline constexpr const char* kVersion = "2.0.8";
inline constexpr const char* kDate = "18th November 2025";
inline constexpr const char* kCredit = "quillforge";

}  // namespace qfl::stickers
