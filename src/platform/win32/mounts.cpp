// The mounts on Windows: by default each DOS drive is the Windows drive of
// its letter, starting at that drive's current directory; --drive=X:DIR
// mounts a folder in its place. The table and the normal form of DOS paths
// are in drives.cpp; folders.cpp puts the host path together from them.
//
// A mounted folder is kept as its full path in UTF-8 ("C:\" for a drive's
// root, else without a trailing "\"); host paths are compared ignoring case,
// as Windows names them.
#include <string.h>
#include <wchar.h>

#include "platform/win32/win32_internal.h"

namespace {

enum { DOS_NAME_SIZE = 260 };

bool is_wide_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full path of a host folder or file, as the system makes it absolute;
// a trailing separator goes unless it ends a drive's root. 0, or -1.
int full_wide_path(const char* host_path, wchar_t* out, size_t size) {
    wchar_t given[WIDE_PATH_SIZE];
    if (utf8_to_wide(host_path, given, WIDE_PATH_SIZE) != 0) return -1;
    DWORD length = GetFullPathNameW(given, (DWORD)size, out, nullptr);
    if (length == 0 || length >= size) return -1;
    while (length > 3 && is_wide_separator(out[length - 1])) out[--length] = L'\0';
    return 0;
}

bool is_wide_directory(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the root's part of a path below it: a root ending in "\" ("C:\")
// is followed directly by the first name.
size_t root_prefix_length(const wchar_t* root) {
    size_t length = wcslen(root);
    return length > 0 && is_wide_separator(root[length - 1]) ? length - 1 : length;
}

bool wide_path_is_under(const wchar_t* root, const wchar_t* path) {
    size_t length = root_prefix_length(root);
    if (_wcsnicmp(path, root, length) != 0) return false;
    return path[length] == L'\0' || is_wide_separator(path[length]);
}

// The DOS directory of a host folder or file below the drive root, or -1
// when it does not lie there or a name cannot be written in code page 932.
int dos_directory_below(const wchar_t* root, const wchar_t* path, char* out, size_t size) {
    if (!wide_path_is_under(root, path)) return -1;
    const wchar_t* rest = path + root_prefix_length(root);
    out[0] = '\0';
    while (*rest != L'\0') {
        if (is_wide_separator(*rest)) {
            ++rest;
            continue;
        }
        size_t length = wcscspn(rest, L"\\/");
        char dos_name[DOS_NAME_SIZE];
        if (name_wide_to_cp932(rest, length, dos_name, sizeof dos_name) != 0) return -1;
        size_t used = strlen(out);
        size_t needed = used + (used > 0 ? 1 : 0) + strlen(dos_name);
        if (needed >= size) return -1;
        if (used > 0) text_append(out, size, "\\");
        text_append(out, size, dos_name);
        rest += length;
    }
    return 0;
}

// The host's current directory of the drive, when it lies below the mount.
void start_at_current_directory(int drive, const wchar_t* here) {
    wchar_t root[WIDE_PATH_SIZE];
    if (utf8_to_wide(mounted_host_folder(drive), root, WIDE_PATH_SIZE) != 0) return;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(root, here, below, sizeof below) != 0) return;
    drive_set_current_directory(drive, below);
}

// The current directory the system keeps for drive letter (the process's
// own for its current drive).
void start_at_drive_current_directory(int drive) {
    wchar_t relative[3] = {(wchar_t)(L'A' + drive), L':', L'\0'};
    wchar_t here[WIDE_PATH_SIZE];
    DWORD length = GetFullPathNameW(relative, WIDE_PATH_SIZE, here, nullptr);
    if (length == 0 || length >= WIDE_PATH_SIZE) return;
    start_at_current_directory(drive, here);
}

void mount_windows_drives(void) {
    DWORD present = GetLogicalDrives();
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        if ((present & (1u << drive)) == 0) continue;
        char root[4];
        text_format(root, sizeof root, "%c:\\", 'A' + drive);
        drive_set_mount(drive, root);
        // A: and B: are diskette drives: touching them would wait for a medium.
        if (drive >= 2) start_at_drive_current_directory(drive);
    }
}

// The drive of the process's current directory, when it is one mounted.
void start_at_process_current_drive(void) {
    wchar_t here[WIDE_PATH_SIZE];
    DWORD length = GetCurrentDirectoryW(WIDE_PATH_SIZE, here);
    if (length == 0 || length >= WIDE_PATH_SIZE || here[1] != L':') return;
    int drive = drive_index_of_letter((char)(here[0] < 0x80 ? here[0] : 0));
    if (drive >= 0 && drive_is_mounted(drive)) set_current_drive(drive);
}

}  // namespace

const char HOST_DRIVE_OPTION_HELP[] =
    "  --drive=X:DIR        mount folder DIR as DOS drive X (by default each drive is the\n"
    "                       Windows drive of its letter)\n";
const char HOST_FLOPPY_OPTION_HELP[] =
    "  --floppy=X:IMAGE     the diskette in floppy drive A or B: an image file, or a real\n"
    "                       diskette drive as \\\\.\\A:\n";

void mounts_reset(void) {
    forget_resolved_paths();
    drives_clear();
    mount_windows_drives();
    start_at_process_current_drive();
}

int platform_mount(char drive_letter, const char* host_directory) {
    int drive = drive_index_of_letter(drive_letter);
    if (drive < 0 || host_directory == nullptr || host_directory[0] == '\0') return -1;
    wchar_t full[WIDE_PATH_SIZE];
    if (full_wide_path(host_directory, full, WIDE_PATH_SIZE) != 0 || !is_wide_directory(full)) return -1;
    char utf8[HOST_PATH_SIZE];
    if (wide_to_utf8(full, utf8, sizeof utf8) != 0) return -1;
    forget_remembered_host_state();
    drive_set_mount(drive, utf8);
    // A folder mounted as C: starts at the process's current directory when
    // that lies inside it, as the root does on Linux.
    if (drive == 2) {
        wchar_t here[WIDE_PATH_SIZE];
        DWORD length = GetCurrentDirectoryW(WIDE_PATH_SIZE, here);
        if (length > 0 && length < WIDE_PATH_SIZE) start_at_current_directory(drive, here);
    }
    return 0;
}

int platform_dos_path(const char* host_path, char* out, size_t size) {
    if (host_path == nullptr || out == nullptr || size == 0) return -1;
    wchar_t full[WIDE_PATH_SIZE];
    if (full_wide_path(host_path, full, WIDE_PATH_SIZE) != 0) return -1;
    if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return -1;
    int best = -1;
    size_t best_length = 0;
    wchar_t root[WIDE_PATH_SIZE];
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        const char* host = mounted_host_folder(drive);
        if (host == nullptr || utf8_to_wide(host, root, WIDE_PATH_SIZE) != 0) continue;
        size_t length = root_prefix_length(root);
        if (best >= 0 && length <= best_length) continue;
        if (!wide_path_is_under(root, full)) continue;
        best = drive;
        best_length = length;
    }
    if (best < 0) return -1;
    char below[DOS_PATH_LIMIT + 1];
    if (utf8_to_wide(mounted_host_folder(best), root, WIDE_PATH_SIZE) != 0 ||
        dos_directory_below(root, full, below, sizeof below) != 0) {
        return -1;
    }
    size_t wanted = 3 + strlen(below);
    if (wanted > DOS_PATH_LIMIT || wanted >= size) return -1;
    text_format(out, size, "%c:\\%s", 'A' + best, below);
    return 0;
}

int host_path_below(int drive, const char* directory, wchar_t* out, size_t size) {
    const char* root = mounted_host_folder(drive);
    if (root == nullptr || size < 8) return -1;
    // "\\?\" before a drive's path, "\\?\UNC" before a share's "\server\share".
    bool share = root[0] == '\\' && root[1] == '\\';
    wcscpy(out, share ? L"\\\\?\\UNC" : L"\\\\?\\");
    size_t used = wcslen(out);
    if (utf8_to_wide(share ? root + 1 : root, out + used, size - used) != 0) return -1;
    used = wcslen(out);
    const char* next = directory;
    while (*next != '\0') {
        if (*next == '\\') {
            ++next;
            continue;
        }
        size_t length = component_length(next);
        if (used > 0 && out[used - 1] != L'\\') {
            if (used + 1 >= size) return -1;
            out[used++] = L'\\';
            out[used] = L'\0';
        }
        if (name_cp932_to_wide(next, length, out + used, size - used) != 0) return -1;
        used = wcslen(out);
        next += length;
    }
    return 0;
}
