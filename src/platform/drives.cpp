// The DOS drives over host folders, which every hosted build shares: the
// table of mounted drives with their current directories, the current drive,
// and the normal form of a DOS path ("." and ".." resolved within its drive,
// never above the drive's root). Each host's mounts.cpp says which host
// folder a drive is and finds the DOS path of a host path.
#include <string.h>

#include "platform/platform_internal.h"

namespace {

struct DriveMount {
    bool mounted;
    char host[HOST_PATH_SIZE];         // the host folder, as the host layer gives it
    char current[DOS_PATH_LIMIT + 1];  // current directory below the root, "" at the root
};

DriveMount drives[DRIVE_COUNT];
int current_drive;

bool is_separator(char c) { return c == '\\' || c == '/'; }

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

}  // namespace

int drive_index_of_letter(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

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

const char* mounted_host_folder(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT || !drives[drive].mounted) return nullptr;
    return drives[drive].host;
}

bool drive_is_mounted(int drive) { return mounted_host_folder(drive) != nullptr; }

void drives_clear(void) {
    memset(drives, 0, sizeof drives);
    current_drive = 2;
}

void drive_set_mount(int drive, const char* host_folder) {
    DriveMount* mount = &drives[drive];
    mount->mounted = true;
    text_copy(mount->host, sizeof mount->host, host_folder);
    mount->current[0] = '\0';
}

void drive_set_current_directory(int drive, const char* directory) {
    if (3 + strlen(directory) > DOS_PATH_LIMIT) return;
    text_copy(drives[drive].current, sizeof drives[drive].current, directory);
}

void set_current_drive(int drive) { current_drive = drive; }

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
