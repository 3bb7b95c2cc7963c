// Windows: DOS paths onto host paths.
//
// A normalised DOS path becomes the host path of its drive's folder and its
// components, each converted from code page 932 by the round-trip rule. The
// file system finds names ignoring case itself. Host paths are written in
// the "\\?\" form, so that a name such as "CON" or "A." is the file of that
// name, never a device or a name with the dot cut off.
//
// The target. The operator names where a module goes; the folders on the way
// to it are the operator's to choose, links included, and are followed. What
// lies below it may have been put there by anyone: below the target a folder
// is entered for writing only when it is a folder of its own, never a
// reparse point (a symbolic link or a junction). Reading follows links
// everywhere: a volume file may well be one. Until the run names its target,
// each drive's root stands for it.
//
// While it writes, the run holds a mutex named after the target folder's
// volume and file index, taken the first time a guarded walk reaches it, so
// that a second run into the same folder is refused before it writes
// anything. On a diskette drive (A: or B:) it is let go whenever the console
// shows something, as the operator may be asked to change diskettes; the
// next write takes it again.
#include <errno.h>
#include <string.h>
#include <wchar.h>

#include "platform/win32/win32_internal.h"

namespace {

struct WriteTarget {
    bool named;                    // a target on a mounted drive was named
    int drive;
    char dos[DOS_PATH_LIMIT + 1];  // its normalised folder below the drive's root
    bool lock_tried;               // the lock was taken, or cannot be had here
    HANDLE lock;                   // while held: the mutex, else null
};
WriteTarget target;

// Length of the folder that holds the last component of dos[0, length): up
// to its last separator that is not a trail byte, 0 when it has none.
size_t parent_length(const char* dos, size_t length) {
    size_t parent = 0;
    for (size_t i = 0; i < length; ++i) {
        if (dos[i] == '\\') {
            parent = i;
        } else if (cp932_is_lead_byte((uint8_t)dos[i]) && i + 1 < length) {
            ++i;
        }
    }
    return parent;
}

// The folder dos[0, length) of drive lies below the target (the target
// itself not included).
bool lies_below_target(int drive, const char* dos, size_t length) {
    if (!target.named || drive != target.drive) return length > 0;
    size_t target_length = strlen(target.dos);
    if (target_length == 0) return length > 0;
    return length > target_length && dos[target_length] == '\\' &&
           memcmp(dos, target.dos, target_length) == 0;
}

bool is_target_or_below(int drive, const char* dos, size_t length) {
    if (!target.named || drive != target.drive) return false;
    size_t target_length = strlen(target.dos);
    if (length == target_length && memcmp(dos, target.dos, length) == 0) return true;
    return lies_below_target(drive, dos, length);
}

bool is_folder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_own_folder(DWORD attributes) {
    return is_folder(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The host path of the folder dos[0, length) of drive into out. Null-free
// 0, or -1 when a folder on the way is missing or no folder, or, for a
// guarded walk, lies below the target behind a link.
int walk_to_folder(int drive, const char* dos, size_t length, PathWalk walk, wchar_t* out, size_t size) {
    char folder[DOS_PATH_LIMIT + 1];
    if (length >= sizeof folder) return -1;
    memcpy(folder, dos, length);
    folder[length] = '\0';
    if (host_path_below(drive, "", out, size) != 0 || !is_folder(GetFileAttributesW(out))) return -1;
    if (walk != WALK_GUARDED) {
        if (host_path_below(drive, folder, out, size) != 0) return -1;
        return is_folder(GetFileAttributesW(out)) ? 0 : -1;
    }
    // Component by component: those below the target must be folders of their own.
    size_t at = 0;
    while (at < length) {
        if (folder[at] == '\\') ++at;
        size_t end = at + component_length(folder + at);
        char saved = folder[end];
        folder[end] = '\0';
        int result = host_path_below(drive, folder, out, size);
        folder[end] = saved;
        if (result != 0) return -1;
        DWORD attributes = GetFileAttributesW(out);
        bool usable = lies_below_target(drive, dos, end) ? is_own_folder(attributes) : is_folder(attributes);
        if (!usable) return -1;
        at = end;
    }
    return 0;
}

void release_target_lock(void) {
    if (target.lock != nullptr) {
        ReleaseMutex(target.lock);
        CloseHandle(target.lock);
    }
    target.lock = nullptr;
    target.lock_tried = false;
}

// Appends digits hexadecimal digits of value.
void append_hex(wchar_t* text, size_t* used, uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text[(*used)++] = L"0123456789abcdef"[(value >> shift) & 0xF];
    }
}

// Takes the lock on the target folder, once it is there. A folder whose
// identity cannot be had is written without one; a folder another run holds
// ends this run.
void lock_target_folder(void) {
    if (target.lock_tried) return;
    wchar_t host[WIDE_PATH_SIZE];
    if (walk_to_folder(target.drive, target.dos, strlen(target.dos), WALK_GUARDED, host, WIDE_PATH_SIZE) != 0) {
        return;  // not made yet: locked when it is entered
    }
    target.lock_tried = true;
    HANDLE folder = CreateFileW(host, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return;
    FileIdentity identity;
    bool known = identity_of_handle(folder, &identity);
    CloseHandle(folder);
    if (!known) return;
    // The name: a fixed prefix and the identity in hexadecimal.
    wchar_t name[64] = L"Local\\reprodisk-target-";
    size_t used = wcslen(name);
    append_hex(name, &used, identity.volume, 8);
    name[used++] = L'-';
    append_hex(name, &used, identity.index, 16);
    name[used] = L'\0';
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return;
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        target.lock = mutex;
        return;
    }
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) {
        char operator_host[HOST_PATH_SIZE];
        operator_path(host, operator_host, sizeof operator_host);
        refuse_busy(operator_host);
    }
}

// walk_to_folder; a guarded walk that reaches the target locks it first.
int open_folder(int drive, const char* dos, size_t length, PathWalk walk, wchar_t* out, size_t size) {
    if (walk == WALK_GUARDED && is_target_or_below(drive, dos, length)) lock_target_folder();
    return walk_to_folder(drive, dos, length, walk, out, size);
}

bool is_nul_device_name(const char* name, size_t length) {
    char copy[4];
    if (length != 3) return false;
    memcpy(copy, name, 3);
    copy[3] = '\0';
    return name_equal_ignoring_ascii_case(copy, "NUL");
}

// Appends "\" and the code page 932 name to the host path. 0 or -1.
int append_name(wchar_t* host, size_t size, const char* name, size_t length) {
    size_t used = wcslen(host);
    if (used > 0 && host[used - 1] != L'\\') {
        if (used + 1 >= size) return -1;
        host[used++] = L'\\';
        host[used] = L'\0';
    }
    return name_cp932_to_wide(name, length, host + used, size - used);
}

}  // namespace

void forget_resolved_paths(void) {
    // Nothing is held open between lookups: every lookup asks the system anew.
}

void folders_reset(void) {
    release_target_lock();
    target.named = false;
}

void platform_set_target(const char* dos_path) {
    release_target_lock();
    target.named = normalise_dos_path(dos_path != nullptr ? dos_path : "", &target.drive, target.dos,
                                      sizeof target.dos) == 0;
}

void forget_diskette_folders(void) {
    if (target.named && target.drive <= 1) release_target_lock();
}

PathLookup resolve_dos_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved) {
    resolved->host[0] = L'\0';
    resolved->is_nul_device = false;
    resolved->is_root = false;
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    if (normalise_dos_path(dos_path, &drive, directory, sizeof directory) != 0) return PATH_FAILED;
    size_t length = strlen(directory);
    size_t folder_length = parent_length(directory, length);
    const char* last = directory + folder_length + (folder_length > 0 ? 1 : 0);
    size_t last_length = strlen(last);
    bool names_nul_device = length > 0 && is_nul_device_name(last, last_length);
    if (walk == WALK_FINDING) walk = names_nul_device ? WALK_GUARDED : WALK_FOLLOWING;
    if (open_folder(drive, directory, length == 0 ? 0 : folder_length, walk, resolved->host, WIDE_PATH_SIZE) != 0) {
        return PATH_FAILED;
    }
    if (length == 0) {
        resolved->is_root = true;
        return PATH_FOUND;
    }
    if (names_nul_device) {
        resolved->is_nul_device = true;
        return PATH_FOUND;
    }
    if (append_name(resolved->host, WIDE_PATH_SIZE, last, last_length) != 0) return PATH_FAILED;
    if (GetFileAttributesW(resolved->host) != INVALID_FILE_ATTRIBUTES) return PATH_FOUND;
    DWORD error = GetLastError();
    // A link that leads nowhere is an entry all the same: writing replaces it.
    WIN32_FIND_DATAW entry;
    HANDLE finding = FindFirstFileW(resolved->host, &entry);
    if (finding != INVALID_HANDLE_VALUE) {
        FindClose(finding);
        return PATH_FOUND;
    }
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PATH_LAST_MISSING : PATH_FAILED;
}

bool host_folder_exists(int drive, const char* directory) {
    wchar_t host[WIDE_PATH_SIZE];
    return walk_to_folder(drive, directory, strlen(directory), WALK_FOLLOWING, host, WIDE_PATH_SIZE) == 0;
}

int make_host_directory(const char* dos_path) {
    ResolvedPath resolved;
    PathLookup lookup = resolve_dos_path(dos_path, WALK_GUARDED, &resolved);
    if (lookup == PATH_FOUND && !resolved.is_root && !resolved.is_nul_device) {
        note_wide_failure(resolved.host, EEXIST);
    }
    if (lookup != PATH_LAST_MISSING) return -1;
    if (!CreateDirectoryW(resolved.host, nullptr)) {
        note_wide_failure(resolved.host, errno_of_system_error(GetLastError()));
        return -1;
    }
    return 0;
}

void operator_path(const wchar_t* host_path, char* out, size_t size) {
    // "\\?\UNC\server\share" is "\\server\share"; "\\?\C:\..." is "C:\...".
    wchar_t shown[WIDE_PATH_SIZE];
    const wchar_t* from = host_path;
    size_t used = 0;
    if (wcsncmp(host_path, L"\\\\?\\UNC\\", 8) == 0) {
        shown[used++] = L'\\';
        from = host_path + 7;
    } else if (wcsncmp(host_path, L"\\\\?\\", 4) == 0) {
        from = host_path + 4;
    }
    while (*from != L'\0' && used + 1 < WIDE_PATH_SIZE) shown[used++] = *from++;
    shown[used] = L'\0';
    if (wide_to_utf8(shown, out, size) != 0 && size > 0) out[0] = '\0';
}

void note_wide_failure(const wchar_t* host_path, int error) {
    char host[HOST_PATH_SIZE];
    operator_path(host_path, host, sizeof host);
    note_host_failure(host, error);
}
