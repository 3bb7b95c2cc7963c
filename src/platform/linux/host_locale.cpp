// The codeset of the operator's locale (LC_ALL, LC_CTYPE, LANG), asked of the
// C library without leaving the program's own locale changed.
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include "platform/platform_internal.h"

namespace {

// True when the locale's codeset is one of names (a null-terminated list),
// ignoring case.
bool locale_codeset_is(const char* const* names) {
    const char* previous = setlocale(LC_CTYPE, nullptr);
    char saved[256];
    text_copy(saved, sizeof saved, previous != nullptr ? previous : "C");
    bool matches = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        for (; codeset != nullptr && *names != nullptr; ++names) {
            if (strcasecmp(codeset, *names) == 0) matches = true;
        }
    }
    setlocale(LC_CTYPE, saved);
    return matches;
}

}  // namespace

bool host_locale_is_utf8(void) {
    static const char* const names[] = {"UTF-8", "utf8", nullptr};
    return locale_codeset_is(names);
}

bool host_locale_is_cp932(void) {
    static const char* const names[] = {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI", nullptr};
    return locale_codeset_is(names);
}
