// The mount table: DOS drives A to Z, each a host folder with its own current
// directory. A DOS path is made absolute and normalised within its drive here
// ("." and ".." resolved, never above the drive's root); the folders of the
// host are then walked one component at a time by folders.cpp.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { DRIVE_COUNT = 26, DOS_NAME_SIZE = 260 };

struct DriveMount {
    bool mounted;
    char host[HOST_PATH_SIZE];         // real path of the folder; "/" or no trailing "/"
    char current[DOS_PATH_LIMIT + 1];  // current directory below the root, "" at the root
};

DriveMount drives[DRIVE_COUNT];
int current_drive;

bool is_separator(char c) { return c == '\\' || c == '/'; }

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


bool is_directory(const char* host_path) {
    struct stat info;
    return stat(host_path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The DOS directory of a host folder below the drive root host_root, or -1
// when it does not lie there or a name cannot be written in code page 932.
bool host_path_is_under(const char* host_root, const char* host_path) {
    size_t root_length = strcmp(host_root, "/") == 0 ? 0 : strlen(host_root);
    if (strncmp(host_path, host_root, root_length) != 0) return false;
    char after = host_path[root_length];
    return after == '\0' || after == '/';
}

int dos_directory_below(const char* host_root, const char* host_folder, char* out, size_t size) {
    if (!host_path_is_under(host_root, host_folder)) return -1;
    const char* rest = host_folder + (strcmp(host_root, "/") == 0 ? 0 : strlen(host_root));
    out[0] = '\0';
    while (*rest != '\0') {
        if (*rest == '/') {
            ++rest;
            continue;
        }
        size_t length = strcspn(rest, "/");
        char dos_name[DOS_NAME_SIZE];
        if (name_utf8_to_cp932(rest, length, dos_name, sizeof dos_name) != 0) return -1;
        size_t used = strlen(out);
        size_t needed = used + (used > 0 ? 1 : 0) + strlen(dos_name);
        if (needed >= size) return -1;
        if (used > 0) text_append(out, size, "\\");
        text_append(out, size, dos_name);
        rest += length;
    }
    return 0;
}

void start_at_host_current_directory(DriveMount* mount) {
    mount->current[0] = '\0';
    char here[HOST_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr) return;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(mount->host, here, below, sizeof below) != 0) return;
    if (3 + strlen(below) > DOS_PATH_LIMIT) return;
    text_copy(mount->current, sizeof mount->current, below);
}

}  // namespace

const char HOST_DRIVE_OPTION_HELP[] =
    "  --drive=X:DIR        mount host directory DIR as DOS drive X (C: is / by default)\n";
const char HOST_FLOPPY_OPTION_HELP[] =
    "  --floppy=X:IMAGE     the diskette in floppy drive A or B: an image file or a block device\n";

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
    platform_mount('C', "/");
}

const char* mounted_host_folder(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT || !drives[drive].mounted) return nullptr;
    return drives[drive].host;
}

int platform_mount(char drive_letter, const char* host_directory) {
    int drive = drive_index_of_letter(drive_letter);
    if (drive < 0 || host_directory == nullptr || host_directory[0] == '\0') return -1;
    char real[PATH_MAX];
    if (realpath(host_directory, real) == nullptr || !is_directory(real)) return -1;
    if (strlen(real) >= HOST_PATH_SIZE) return -1;
    forget_remembered_host_state();
    DriveMount* mount = &drives[drive];
    mount->mounted = true;
    text_copy(mount->host, sizeof mount->host, real);
    mount->current[0] = '\0';
    if (drive == 2) start_at_host_current_directory(mount);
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
    char real[PATH_MAX];
    if (realpath(host_path, real) == nullptr) return -1;
    int best = -1;
    size_t best_length = 0;
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        if (!drives[drive].mounted) continue;
        size_t length = strlen(drives[drive].host);
        if (best >= 0 && length <= best_length) continue;
        if (!host_path_is_under(drives[drive].host, real)) continue;
        best = drive;
        best_length = length;
    }
    if (best < 0) return -1;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(drives[best].host, real, below, sizeof below) != 0) return -1;
    size_t wanted = 3 + strlen(below);
    if (wanted > DOS_PATH_LIMIT || wanted >= size) return -1;
    text_format(out, size, "%c:\\%s", 'A' + best, below);
    return 0;
}
