// The program's process on Windows: its file (the running executable, as
// the system names it), its name for messages, and its command line, read
// as UTF-16 from the system and handed on as UTF-8, as the host's paths are
// throughout the layer.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform/win32/win32_internal.h"

namespace {

char program_name[64] = "reprodisk";

// The command line in UTF-8; lives until the process ends.
char** utf8_arguments;

}  // namespace

int host_program_file(const char* program, char* out, size_t size) {
    wchar_t full[WIDE_PATH_SIZE];
    if (program != nullptr) {
        wchar_t given[WIDE_PATH_SIZE];
        if (utf8_to_wide(program, given, WIDE_PATH_SIZE) != 0) return -1;
        DWORD length = GetFullPathNameW(given, WIDE_PATH_SIZE, full, nullptr);
        if (length == 0 || length >= WIDE_PATH_SIZE) return -1;
        DWORD attributes = GetFileAttributesW(full);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    } else {
        DWORD length = GetModuleFileNameW(nullptr, full, WIDE_PATH_SIZE);
        if (length == 0 || length >= WIDE_PATH_SIZE) return -1;
    }
    return wide_to_utf8(full, out, size);
}

void host_process_start(void) {
    // No dialog box when a diskette drive holds no medium: the call fails
    // and the program answers "not ready" as it would under DOS.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

const char* host_program_name(void) {
    // Asked of the system once, by whichever executable runs the layer.
    static bool known = false;
    if (known) return program_name;
    known = true;
    wchar_t path[WIDE_PATH_SIZE];
    DWORD length = GetModuleFileNameW(nullptr, path, WIDE_PATH_SIZE);
    if (length == 0 || length >= WIDE_PATH_SIZE) return program_name;
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/') name = c + 1;
    }
    char utf8[HOST_PATH_SIZE];
    if (wide_to_utf8(name, utf8, sizeof utf8) != 0) return program_name;
    size_t stem = strlen(utf8);
    if (stem > 4 && _stricmp(utf8 + stem - 4, ".exe") == 0) utf8[stem - 4] = '\0';
    text_copy(program_name, sizeof program_name, utf8);
    return program_name;
}

namespace {

// True when argv is the C library's command line of the process (a copy
// of it: the start-up code hands main its own), not one a caller made up.
bool is_process_command_line(int argc, char** argv) {
    if (argc != __argc || __argv == nullptr) return false;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr || __argv[i] == nullptr || strcmp(argv[i], __argv[i]) != 0) return false;
    }
    return true;
}

}  // namespace

void host_arguments(int* argc, char*** argv) {
    // Only the process's own command line is read anew: one made up by a
    // caller (the tests start the platform with theirs) stays as it is.
    if (!is_process_command_line(*argc, *argv)) return;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    free(utf8_arguments);
    utf8_arguments = static_cast<char**>(calloc((size_t)count + 1, sizeof(char*)));
    if (utf8_arguments == nullptr) {
        LocalFree(wide);
        return;
    }
    for (int i = 0; i < count; ++i) {
        size_t size = wcslen(wide[i]) * 3 + 1;
        utf8_arguments[i] = static_cast<char*>(malloc(size));
        // An argument that is not valid UTF-16 cannot be a name: it stays
        // empty, and names nothing.
        if (utf8_arguments[i] == nullptr || wide_to_utf8(wide[i], utf8_arguments[i], size) != 0) {
            if (utf8_arguments[i] == nullptr) utf8_arguments[i] = const_cast<char*>("");
            else utf8_arguments[i][0] = '\0';
        }
    }
    LocalFree(wide);
    *argc = count;
    *argv = utf8_arguments;
}
