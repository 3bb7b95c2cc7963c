// The mount table: DOS drives A to Z, each a host folder with its own current
// directory. A DOS path is first made absolute and normalised within its drive
// ("." and ".." resolved, never above the drive's root), then looked up on the
// host one component at a time: the exact name first, then the first host
// name in byte order that matches ignoring the case of ASCII letters.
//
// Lookups are remembered. The program reads its volume file a few bytes at a
// time and touches every folder of a file's path several times while it makes
// the folders, creates the file and sets its stamp; walking and listing the
// host folders for each of those calls cost more than the bytes themselves.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_internal.h"

namespace {

enum { DRIVE_COUNT = 26, DOS_NAME_SIZE = 260 };

struct DriveMount {
    bool mounted;
    char host[HOST_PATH_SIZE];         // real path of the folder; "/" or no trailing "/"
    char current[DOS_PATH_LIMIT + 1];  // current directory below the root, "" at the root
};

DriveMount drives[DRIVE_COUNT];
int current_drive;

// A DOS path whose every component was found or that the program created,
// and the host path it maps to. The program itself only creates names that
// matched nothing and never renames one, so what it does never changes how a
// remembered path resolves. A remembered entry that has gone since is no
// harm: every use of a resolved path goes to the host by that path, which
// then fails as it would for a path that was never found; making a directory,
// the one use that wants a path to be missing, looks its path up afresh.
// Whatever else could change how a path resolves (a mount, the current
// directory, the operator at a prompt, who may swap diskettes or files on the
// host) forgets them all.
enum { REMEMBERED_PATHS = 32, REMEMBERED_HOST_SIZE = 1024 };
struct RememberedPath {
    uint32_t last_use;             // 0: the slot is free
    int drive;
    // A folder the program made, in which it has since created only names
    // without lower-case ASCII letters: a name matches one of them ignoring
    // case only in its upper-case form, so a missing name needs no listing.
    bool upper_case_names;
    char dos[DOS_PATH_LIMIT + 1];  // normalised path below the drive's root
    char host[REMEMBERED_HOST_SIZE];
};

RememberedPath remembered[REMEMBERED_PATHS];
uint32_t use_clock;

RememberedPath* recall_path(int drive, const char* dos, size_t length) {
    for (RememberedPath& entry : remembered) {
        if (entry.last_use == 0 || entry.drive != drive) continue;
        if (strncmp(entry.dos, dos, length) != 0 || entry.dos[length] != '\0') continue;
        entry.last_use = ++use_clock;
        return &entry;
    }
    return nullptr;
}

// Keeps a resolution in the slot used longest ago. A host path too long for
// a slot is simply not kept (null).
RememberedPath* remember_path(int drive, const char* dos, size_t length, const char* host) {
    if (length > DOS_PATH_LIMIT || strlen(host) >= REMEMBERED_HOST_SIZE) return nullptr;
    RememberedPath* slot = recall_path(drive, dos, length);
    if (slot == nullptr) {
        slot = &remembered[0];
        for (RememberedPath& entry : remembered) {
            if (entry.last_use < slot->last_use) slot = &entry;
        }
    }
    slot->last_use = ++use_clock;
    slot->drive = drive;
    slot->upper_case_names = false;
    memcpy(slot->dos, dos, length);
    slot->dos[length] = '\0';
    text_copy(slot->host, sizeof slot->host, host);
    return slot;
}

bool has_lower_case_letter(const char* name) {
    for (; *name != '\0'; ++name) {
        if (*name >= 'a' && *name <= 'z') return true;
    }
    return false;
}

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

// Length of the next component of text, up to a separator that is not a trail byte.
size_t component_length(const char* text) {
    size_t i = 0;
    while (text[i] != '\0' && !is_separator(text[i])) {
        if (cp932_is_lead_byte((uint8_t)text[i]) && text[i + 1] != '\0') ++i;
        ++i;
    }
    return i;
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

// Drive and directory path below the root of a DOS path; 0 or -1.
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

int join_host_path(char* out, size_t size, const char* folder, const char* name) {
    bool at_root = strcmp(folder, "/") == 0;
    int stored = text_format(out, size, "%s%s%s", folder, at_root ? "" : "/", name);
    size_t wanted = strlen(folder) + (at_root ? 0 : 1) + strlen(name);
    return (size_t)stored == wanted ? 0 : -1;
}

bool host_entry_exists(const char* host_path) {
    struct stat info;
    return lstat(host_path, &info) == 0;
}

// The host name within folder that the UTF-8 name stands for: the exact name,
// or else the first match in byte order ignoring ASCII case among the names
// that code page 932 can hold. 0 found (into found_name), 1 none, -1 error.
int find_host_name(const char* folder, const char* name, char* found_name, size_t size) {
    char candidate[HOST_PATH_SIZE];
    if (join_host_path(candidate, sizeof candidate, folder, name) != 0) return -1;
    if (host_entry_exists(candidate)) {
        text_copy(found_name, size, name);
        return 0;
    }
    DIR* listing = opendir(folder);
    if (listing == nullptr) return 1;
    bool found = false;
    char dos_form[DOS_NAME_SIZE];
    for (struct dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
        const char* host_name = entry->d_name;
        if (!name_equal_ignoring_ascii_case(host_name, name)) continue;
        if (name_utf8_to_cp932(host_name, strlen(host_name), dos_form, sizeof dos_form) != 0) continue;
        if (strlen(host_name) >= size) continue;
        if (!found || strcmp(host_name, found_name) < 0) {
            text_copy(found_name, size, host_name);
            found = true;
        }
    }
    closedir(listing);
    return found ? 0 : 1;
}

// find_host_name in a folder whose names have no lower-case ASCII letter:
// the exact name, else its upper-case form, is the only name that can match.
int find_upper_case_host_name(const char* folder, const char* name, char* found_name, size_t size) {
    char candidate[HOST_PATH_SIZE];
    if (join_host_path(candidate, sizeof candidate, folder, name) != 0) return -1;
    if (host_entry_exists(candidate)) {
        text_copy(found_name, size, name);
        return 0;
    }
    if (!has_lower_case_letter(name)) return 1;
    char upper[HOST_PATH_SIZE];
    text_copy(upper, sizeof upper, name);
    for (char* c = upper; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
    }
    if (strlen(upper) >= size) return 1;
    if (join_host_path(candidate, sizeof candidate, folder, upper) != 0) return -1;
    if (!host_entry_exists(candidate)) return 1;
    text_copy(found_name, size, upper);
    return 0;
}

bool is_nul_device_name(const char* name, size_t length) {
    char copy[4];
    if (length != 3) return false;
    memcpy(copy, name, 3);
    copy[3] = '\0';
    return name_equal_ignoring_ascii_case(copy, "NUL");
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

// Walks the components of directory from next up to stop on the host, from
// folder on; each must be found. 0, or -1.
int walk_components(const char* next, const char* stop, char* folder, size_t size) {
    while (next < stop) {
        size_t length = component_length(next);
        char wanted[HOST_PATH_SIZE];
        if (name_cp932_to_utf8(next, length, wanted, sizeof wanted) != 0) return -1;
        char host_name[HOST_PATH_SIZE];
        if (find_host_name(folder, wanted, host_name, sizeof host_name) != 0) return -1;
        char joined[HOST_PATH_SIZE];
        if (join_host_path(joined, sizeof joined, folder, host_name) != 0) return -1;
        text_copy(folder, size, joined);
        next += length;
        if (*next == '\\') ++next;  // past the "\" of the normalised form
    }
    return 0;
}

// The host path of the directory part (the first length bytes) of a
// normalised path: remembered, or walked and remembered. 0, or -1 when a
// component is missing. *entry is where it is remembered, or null.
int resolve_folder(int drive, const char* directory, size_t length, char* folder, size_t size,
                   RememberedPath** entry) {
    *entry = recall_path(drive, directory, length);
    if (*entry != nullptr) {
        text_copy(folder, size, (*entry)->host);
        return 0;
    }
    text_copy(folder, size, drives[drive].host);
    if (walk_components(directory, directory + length, folder, size) != 0) return -1;
    *entry = remember_path(drive, directory, length, folder);
    return 0;
}

// resolve_dos_path, and the normalised form of the path in *drive and
// directory. With recall_whole false the path itself is looked up afresh (its
// folder may still be remembered); what is found is remembered either way.
PathLookup resolve_path(const char* dos_path, ResolvedPath* resolved, bool recall_whole, int* drive,
                        char* directory, size_t directory_size) {
    resolved->host[0] = '\0';
    resolved->is_nul_device = false;
    resolved->is_root = false;
    if (normalise_dos_path(dos_path, drive, directory, directory_size) != 0) return PATH_FAILED;
    if (directory[0] == '\0') {
        resolved->is_root = true;
        text_copy(resolved->host, sizeof resolved->host, drives[*drive].host);
        return PATH_FOUND;
    }
    size_t length = strlen(directory);
    const RememberedPath* known = recall_whole ? recall_path(*drive, directory, length) : nullptr;
    if (known != nullptr) {
        text_copy(resolved->host, sizeof resolved->host, known->host);
        return PATH_FOUND;
    }

    // The folder that holds the last component, then the component itself.
    const char* separator = text_last_backslash(directory);
    const char* last = separator != nullptr ? separator + 1 : directory;
    size_t folder_length = separator != nullptr ? (size_t)(separator - directory) : 0;
    char folder[HOST_PATH_SIZE];
    RememberedPath* folder_entry = nullptr;
    if (resolve_folder(*drive, directory, folder_length, folder, sizeof folder, &folder_entry) != 0) {
        return PATH_FAILED;
    }
    size_t last_length = strlen(last);
    if (is_nul_device_name(last, last_length)) {
        if (!is_directory(folder)) return PATH_FAILED;
        resolved->is_nul_device = true;
        text_copy(resolved->host, sizeof resolved->host, folder);
        return PATH_FOUND;
    }
    char wanted[HOST_PATH_SIZE];
    if (name_cp932_to_utf8(last, last_length, wanted, sizeof wanted) != 0) return PATH_FAILED;
    char host_name[HOST_PATH_SIZE];
    bool upper_case_names = folder_entry != nullptr && folder_entry->upper_case_names;
    int found = upper_case_names ? find_upper_case_host_name(folder, wanted, host_name, sizeof host_name)
                                 : find_host_name(folder, wanted, host_name, sizeof host_name);
    if (found < 0) return PATH_FAILED;
    if (join_host_path(resolved->host, sizeof resolved->host, folder, found == 0 ? host_name : wanted) != 0) {
        resolved->host[0] = '\0';
        return PATH_FAILED;
    }
    if (found > 0) {
        // The caller may create the name as spelled.
        if (upper_case_names && has_lower_case_letter(wanted)) folder_entry->upper_case_names = false;
        return PATH_LAST_MISSING;
    }
    remember_path(*drive, directory, length, resolved->host);
    return PATH_FOUND;
}

}  // namespace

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
    forget_resolved_paths();
    forget_kept_reader();
    forget_read_ahead();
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
    ResolvedPath resolved;
    char absolute[DOS_PATH_LIMIT + 1];
    text_format(absolute, sizeof absolute, "%c:\\%s", 'A' + drive, directory);
    if (resolve_dos_path(absolute, &resolved) != PATH_FOUND || resolved.is_nul_device) return -1;
    if (!is_directory(resolved.host)) return -1;
    forget_resolved_paths();
    forget_kept_reader();
    forget_read_ahead();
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

void forget_resolved_paths(void) {
    memset(remembered, 0, sizeof remembered);
    use_clock = 0;
}

void remember_created_path(const char* dos_path, const char* host_path) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    if (normalise_dos_path(dos_path, &drive, directory, sizeof directory) != 0) return;
    if (directory[0] == '\0') return;
    remember_path(drive, directory, strlen(directory), host_path);
}

PathLookup resolve_dos_path(const char* dos_path, ResolvedPath* resolved) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    return resolve_path(dos_path, resolved, true, &drive, directory, sizeof directory);
}

int make_host_directory(const char* dos_path) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    ResolvedPath resolved;
    PathLookup lookup = resolve_path(dos_path, &resolved, false, &drive, directory, sizeof directory);
    if (lookup == PATH_FOUND) note_host_failure(resolved.host, EEXIST);
    if (lookup != PATH_LAST_MISSING) return -1;
    forget_kept_reader_of(resolved.host);
    if (mkdir(resolved.host, 0777) != 0) {
        note_host_failure(resolved.host, errno);
        return -1;
    }
    // Empty, and from now on only the program adds names to it.
    RememberedPath* made = remember_path(drive, directory, strlen(directory), resolved.host);
    if (made != nullptr) made->upper_case_names = true;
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
