#include "Shim/User/User_Backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The one ordered choice table. The null back end is always last and always
// works, so a choice is always made.
const UserBackend* const kBackends[] = {&g_UserBackendSdl, &g_UserBackendNull};
constexpr size_t kBackendCount = sizeof kBackends / sizeof kBackends[0];

std::atomic<const char*> s_forced{nullptr};

const UserBackend* Backend_Find(const char* name)
{
    for (const UserBackend* backend : kBackends) {
        if (std::strcmp(backend->name, name) == 0)
            return backend;
    }
    return nullptr;
}

// Index into kBackends of the back end to try first.
size_t Backend_Choose(char* report, size_t size)
{
    if (report && size)
        report[0] = '\0';
    const char* forced = s_forced.load(std::memory_order_acquire);
    if (!forced || !*forced)
        forced = std::getenv("QF_USER_BACKEND");
    if (forced && *forced) {
        for (size_t i = 0; i < kBackendCount; ++i) {
            if (std::strcmp(kBackends[i]->name, forced) == 0)
                return i;
        }
        char why[160];
        std::snprintf(why, sizeof why, "no back end named \"%s\"", forced);
        ShimUser_ReportAdd(report, size, "forced", why);
    }
    for (size_t i = 0; i + 1 < kBackendCount; ++i) {
        char why[160] = "";
        if (kBackends[i]->probe(why, sizeof why))
            return i;
        ShimUser_ReportAdd(report, size, kBackends[i]->name, why);
    }
    return kBackendCount - 1;
}

}  // namespace

void ShimUser_ReportAdd(char* report, size_t size, const char* name, const char* why)
{
    if (!report || size == 0)
        return;
    size_t used = std::strlen(report);
    if (used + 1 >= size)
        return;
    std::snprintf(report + used, size - used, "%s%s: %s", used ? "; " : "", name, why);
}

UserBackendList ShimUser_Backends(char* report, size_t size)
{
    size_t first = Backend_Choose(report, size);
    return {kBackends + first, kBackendCount - first};
}

void ShimUser_ForceBackend(const char* name)
{
    // Only names from the table are kept, so the pointer stays valid.
    const UserBackend* backend = name ? Backend_Find(name) : nullptr;
    if (name && !backend)
        std::fprintf(stderr, "ShimUser_ForceBackend: no back end named \"%s\"\n", name);
    s_forced.store(backend ? backend->name : nullptr, std::memory_order_release);
}

UserBackendList ShimUser_AllBackends()
{
    return {kBackends, kBackendCount};
}

const char* ShimUser_ForcedBackend()
{
    const char* forced = s_forced.load(std::memory_order_acquire);
    if (!forced || !*forced)
        forced = std::getenv("QF_USER_BACKEND");
    return forced && *forced ? forced : nullptr;
}

const char* ShimUser_ChooseBackend(char* report, size_t size)
{
    return kBackends[Backend_Choose(report, size)]->name;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    static const char16_t kEmpty[] = u"";
    if (!text)
        text = kEmpty;
    if (!caption)
        caption = kEmpty;
    char report[512];
    for (size_t i = Backend_Choose(report, sizeof report); i < kBackendCount; ++i) {
        char why[256] = "";
        int result = kBackends[i]->messageBox(owner, text, caption, type, why, sizeof why);
        if (result >= 0)
            return result;
        // A box that could not be shown is an environment failure: say so
        // once per call and fall through to the next back end.
        ShimUser_ReportAdd(report, sizeof report, kBackends[i]->name, why);
        std::fprintf(stderr, "MessageBoxW: %s\n", report);
    }
    return 0;  // not reached: the null back end always answers
}

UserButtons ShimUser_ButtonsFor(UINT type)
{
    UserButtons b{};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        b = {2, {IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, 0, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        b = {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, 0, 0};
        break;
    case MB_YESNOCANCEL:
        b = {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 0, IDCANCEL};
        break;
    case MB_YESNO:
        b = {2, {IDYES, IDNO, 0}, {"Yes", "No", nullptr}, 0, 0};
        break;
    case MB_RETRYCANCEL:
        b = {2, {IDRETRY, IDCANCEL, 0}, {"Retry", "Cancel", nullptr}, 0, IDCANCEL};
        break;
    case MB_CANCELTRYCONTINUE:
        b = {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, {"Cancel", "Try Again", "Continue"}, 0, IDCANCEL};
        break;
    default:  // MB_OK and the undefined kinds
        b = {1, {IDOK, 0, 0}, {"OK", nullptr, nullptr}, 0, IDOK};
        break;
    }
    // A default button past the last one falls back to the first, as on Windows.
    int wanted = int((type & MB_DEFMASK) >> 8);
    b.defaultIndex = wanted < b.count ? wanted : 0;
    return b;
}
