// The mount table: DOS drives A to Z, each a host folder with its own current
// directory. By default each DOS drive is the Windows drive of its letter,
// starting at that drive's current directory; --drive=X:DIR mounts a folder
// in its place. A DOS path is made absolute and normalised within its drive
// here ("." and ".." resolved, never above the drive's root); folders.cpp
// puts the host path together from it.
//
// A mounted folder is kept as its full path in UTF-8 ("C:\" for a drive's
// root, else without a trailing "\"); host paths are compared ignoring case,
// as Windows names them.
#include <string.h>
#include <wchar.h>

#include "platform/win32/win32_internal.h"

namespace {

enum { DRIVE_COUNT = 26, DOS_NAME_SIZE = 260 };

struct DriveMount {
    bool mounted;
    char host[HOST_PATH_SIZE];         // full path of the folder, UTF-8
    char current[DOS_PATH_LIMIT + 1];  // current directory below the root, "" at the root
};

DriveMount drives[DRIVE_COUNT];
int current_drive;

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_wide_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

int drive_index_of_letter(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

// Splits off "X:" when the path begins with a drive; otherwise the current drive.
const char* split_drive(const char* dos_path, int* drive) {
    if (dos_path[0] != '\0' && dos_path[1] == ':' && drive_index_of_letter(dos_path[0]) >= 0) {
        *drive = drive_index_of_letter(dos_path[0]);
        return dos_path + 2;
    }
    *drive = current_drive;
    return dos_path;
}

// A component may hold no wildcard, no drive colon and no control byte;
// trail bytes of double-byte characters are taken as they are.
bool component_is_valid(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = (uint8_t)name[i];
        if (cp932_is_lead_byte(byte) && i + 1 < length) {
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == '*' || byte == '?' || byte == ':') return false;
    }
    return true;
}

// Removes the last component of a normalised directory; false at the root.
bool remove_last_component(char* directory) {
    if (directory[0] == '\0') return false;
    const char* last = text_last_backslash(directory);
    if (last == nullptr) {
        directory[0] = '\0';
    } else {
        directory[last - directory] = '\0';
    }
    return true;
}

// Appends the components of relative onto directory ("A\B", no leading "\").
// Fails on ".." above the root, a bad name, or a result longer than a DOS path.
int append_components(char* directory, size_t size, const char* relative) {
    const char* next = relative;
    while (*next != '\0') {
        if (is_separator(*next)) {
            ++next;
            continue;
        }
        size_t length = component_length(next);
        if (length == 1 && next[0] == '.') {
            // stays where it is
        } else if (length == 2 && next[0] == '.' && next[1] == '.') {
            if (!remove_last_component(directory)) return -1;
        } else {
            if (!component_is_valid(next, length)) return -1;
            size_t used = strlen(directory);
            size_t needed = used + (used > 0 ? 1 : 0) + length;
            if (needed >= size) return -1;
            if (used > 0) directory[used++] = '\\';
            memcpy(directory + used, next, length);
            directory[used + length] = '\0';
        }
        next += length;
    }
    return 0;
}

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
    DriveMount* mount = &drives[drive];
    mount->current[0] = '\0';
    wchar_t root[WIDE_PATH_SIZE];
    if (utf8_to_wide(mount->host, root, WIDE_PATH_SIZE) != 0) return;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(root, here, below, sizeof below) != 0) return;
    if (3 + strlen(below) > DOS_PATH_LIMIT) return;
    text_copy(mount->current, sizeof mount->current, below);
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
        DriveMount* mount = &drives[drive];
        mount->mounted = true;
        text_format(mount->host, sizeof mount->host, "%c:\\", 'A' + drive);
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
    if (drive >= 0 && drives[drive].mounted) current_drive = drive;
}

}  // namespace

const char HOST_DRIVE_OPTION_HELP[] =
    "  --drive=X:DIR        mount folder DIR as DOS drive X (by default each drive is the\n"
    "                       Windows drive of its letter)\n";
const char HOST_FLOPPY_OPTION_HELP[] =
    "  --floppy=X:IMAGE     the diskette in floppy drive A or B: an image file, or a real\n"
    "                       diskette drive as \\\\.\\A:\n";

size_t component_length(const char* text) {
    size_t i = 0;
    while (text[i] != '\0' && !is_separator(text[i])) {
        if (cp932_is_lead_byte((uint8_t)text[i]) && text[i + 1] != '\0') ++i;
        ++i;
    }
    return i;
}

int normalise_dos_path(const char* dos_path, int* drive, char* directory, size_t size) {
    if (dos_path == nullptr) return -1;
    const char* rest = split_drive(dos_path, drive);
    if (*drive < 0 || !drives[*drive].mounted) return -1;
    if (is_separator(rest[0])) {
        directory[0] = '\0';
    } else {
        text_copy(directory, size, drives[*drive].current);
    }
    if (append_components(directory, size, rest) != 0) return -1;
    // "X:\" and the directory must fit a DOS path.
    if (3 + strlen(directory) > DOS_PATH_LIMIT) return -1;
    return 0;
}

void mounts_reset(void) {
    forget_resolved_paths();
    memset(drives, 0, sizeof drives);
    current_drive = 2;
    mount_windows_drives();
    start_at_process_current_drive();
}

const char* mounted_host_folder(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT || !drives[drive].mounted) return nullptr;
    return drives[drive].host;
}

int platform_mount(char drive_letter, const char* host_directory) {
    int drive = drive_index_of_letter(drive_letter);
    if (drive < 0 || host_directory == nullptr || host_directory[0] == '\0') return -1;
    wchar_t full[WIDE_PATH_SIZE];
    if (full_wide_path(host_directory, full, WIDE_PATH_SIZE) != 0 || !is_wide_directory(full)) return -1;
    char utf8[HOST_PATH_SIZE];
    if (wide_to_utf8(full, utf8, sizeof utf8) != 0) return -1;
    forget_remembered_host_state();
    DriveMount* mount = &drives[drive];
    mount->mounted = true;
    text_copy(mount->host, sizeof mount->host, utf8);
    mount->current[0] = '\0';
    // A folder mounted as C: starts at the process's current directory when
    // that lies inside it, as the root does on Linux.
    if (drive == 2) {
        wchar_t here[WIDE_PATH_SIZE];
        DWORD length = GetCurrentDirectoryW(WIDE_PATH_SIZE, here);
        if (length > 0 && length < WIDE_PATH_SIZE) start_at_current_directory(drive, here);
    }
    return 0;
}

int platform_set_current(const char* dos_path) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    if (normalise_dos_path(dos_path, &drive, directory, sizeof directory) != 0) return -1;
    if (!host_folder_exists(drive, directory)) return -1;
    forget_remembered_host_state();
    current_drive = drive;
    text_copy(drives[drive].current, sizeof drives[drive].current, directory);
    return 0;
}

int dos_current_drive(void) { return current_drive; }

int dos_absolute_path(const char* path, char* out, size_t size) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    if (out == nullptr || size == 0) return -1;
    if (normalise_dos_path(path, &drive, directory, sizeof directory) != 0) return -1;
    size_t wanted = 3 + strlen(directory);
    if (wanted >= size) return -1;
    text_format(out, size, "%c:\\%s", 'A' + drive, directory);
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
        if (!drives[drive].mounted || utf8_to_wide(drives[drive].host, root, WIDE_PATH_SIZE) != 0) continue;
        size_t length = root_prefix_length(root);
        if (best >= 0 && length <= best_length) continue;
        if (!wide_path_is_under(root, full)) continue;
        best = drive;
        best_length = length;
    }
    if (best < 0) return -1;
    char below[DOS_PATH_LIMIT + 1];
    if (utf8_to_wide(drives[best].host, root, WIDE_PATH_SIZE) != 0 ||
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
