// Linux: DOS paths onto host folder handles.
//
// A normalised DOS path is walked one component at a time from its drive's
// root, each folder opened relative to the handle of the one before it
// (openat), never again by a host path string that something put in its
// place since could lead elsewhere. A name is looked up as DOS would find it:
// the exact name first, then the first host name in byte order that matches
// ignoring the case of ASCII letters, among the names code page 932 can hold.
//
// The target. The operator names where a module goes; the folders on the way
// to it are the operator's to choose, symbolic links included (as with
// "tar -C"), and are followed. What lies below it may have been put there by
// anyone, and what is written there is the package's choice: below the
// target a folder is entered only when it is a folder of its own, never
// through a symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
// where the kernel has it, else openat with O_NOFOLLOW). Reading follows
// links everywhere: a volume file may well be one. Until the run names its
// target, each drive's root stands for it.
//
// While it writes, the run holds an exclusive lock (flock) on the target
// folder, taken the first time a guarded walk reaches it, so that a second
// run into the same folder is refused before it writes anything.
//
// Nothing stays open on a diskette drive (A: or B:) while the operator may
// be asked to change diskettes: a held folder would keep the medium from
// being taken out. Its folder handles, and the lock of a target there, are
// given up whenever the console shows something; the next write takes the
// lock again.
//
// Folder handles are remembered, a bounded set, the one used longest ago
// given up first: the program touches every folder of a file's path several
// times while it makes the folders, creates the file and sets its stamp, and
// reads its volume files a few bytes at a time. A remembered handle stays the
// folder it was opened on whatever happens to the names on its way; all of
// them are dropped whenever something outside the program may have changed
// the host folders (the operator at a prompt or an answer), and at a new
// mount, current directory or target; one that has been removed since is not
// used again.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { REMEMBERED_FOLDERS = 16 };
enum { FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC };

struct FolderHandle {
    uint32_t last_use;  // 0: the slot is free
    uint32_t serial;    // tells this folder from every other the slot has held
    int fd;             // O_PATH handle of the folder
    int drive;
    // Reached without a symbolic link below the target: a folder to write in.
    bool guarded;
    // A folder the program made, in which it has since created only names
    // without lower-case ASCII letters: a name matches one of them ignoring
    // case only in its upper-case form, so a missing name needs no listing.
    bool upper_case_names;
    char dos[DOS_PATH_LIMIT + 1];  // normalised folder below the drive's root, "" for the root
    // The folder's host path, read once when a failure there is accounted
    // for; "" until then.
    char host[HOST_PATH_SIZE];
};

FolderHandle remembered[REMEMBERED_FOLDERS];
uint32_t use_clock;
uint32_t last_serial;

struct WriteTarget {
    bool named;                    // a target on a mounted drive was named
    int drive;
    char dos[DOS_PATH_LIMIT + 1];  // its normalised folder below the drive's root
    bool lock_tried;               // the lock was taken, or cannot be had here
    bool locked;
    int lock_fd;                   // while locked: a descriptor of the folder
};
WriteTarget target;

// False once the kernel has said that it has no openat2.
bool kernel_has_openat2 = true;

bool has_lower_case_letter(const char* name) {
    for (; *name != '\0'; ++name) {
        if (*name >= 'a' && *name <= 'z') return true;
    }
    return false;
}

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

bool same_folder_path(const FolderHandle& entry, int drive, const char* dos, size_t length) {
    return entry.last_use != 0 && entry.drive == drive && strncmp(entry.dos, dos, length) == 0 &&
           entry.dos[length] == '\0';
}

void drop_folder(FolderHandle* entry) {
    if (entry->last_use != 0) close(entry->fd);
    entry->last_use = 0;
}

// A remembered folder is the folder it was opened on, wherever it has been
// moved since; one that has been removed is not found any more.
bool is_still_there(const FolderHandle* entry) {
    struct stat info;
    return fstat(entry->fd, &info) == 0 && info.st_nlink > 0;
}

FolderHandle* recall_folder(int drive, const char* dos, size_t length) {
    for (FolderHandle& entry : remembered) {
        if (!same_folder_path(entry, drive, dos, length)) continue;
        entry.last_use = ++use_clock;
        return &entry;
    }
    return nullptr;
}

// Keeps fd (which the table owns from now on) as the folder dos[0, length),
// in place of what was remembered for it or else of the entry used longest ago.
FolderHandle* remember_folder(int drive, const char* dos, size_t length, int fd, bool guarded) {
    FolderHandle* slot = recall_folder(drive, dos, length);
    if (slot == nullptr) {
        slot = &remembered[0];
        for (FolderHandle& entry : remembered) {
            if (entry.last_use < slot->last_use) slot = &entry;
        }
    }
    drop_folder(slot);
    slot->last_use = ++use_clock;
    slot->serial = ++last_serial;
    slot->host[0] = '\0';
    slot->fd = fd;
    slot->drive = drive;
    slot->guarded = guarded;
    slot->upper_case_names = false;
    memcpy(slot->dos, dos, length);
    slot->dos[length] = '\0';
    return slot;
}

// Drops what is remembered below the folder dos (a folder just made there
// replaces whatever had been there before).
void forget_folders_below(int drive, const char* dos) {
    size_t length = strlen(dos);
    for (FolderHandle& entry : remembered) {
        if (entry.last_use == 0 || entry.drive != drive) continue;
        bool below = length == 0 ? entry.dos[0] != '\0'
                                 : strncmp(entry.dos, dos, length) == 0 && entry.dos[length] == '\\';
        if (below) drop_folder(&entry);
    }
}

// The host name within folder that the UTF-8 name stands for: the exact name,
// or else the first match in byte order ignoring ASCII case among the names
// that code page 932 can hold. 0 found (into found_name), 1 none. What the
// look at the exact name showed goes to *seen and *info when it settles the
// answer: the entry there, or no entry at all under any spelling.
int find_host_name(int folder, const char* name, bool upper_case_names, char* found_name, size_t size,
                   EntrySeen* seen, struct stat* info_out) {
    struct stat info;
    *seen = ENTRY_UNSEEN;
    bool exact_missing = false;
    if (strlen(name) < size) {
        if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            text_copy(found_name, size, name);
            *seen = ENTRY_SEEN;
            *info_out = info;
            return 0;
        }
        exact_missing = errno == ENOENT;
    }
    if (upper_case_names) {
        if (!has_lower_case_letter(name)) {
            if (exact_missing) *seen = ENTRY_SEEN_MISSING;
            return 1;
        }
        char upper[HOST_NAME_SIZE];
        text_copy(upper, sizeof upper, name);
        for (char* c = upper; *c != '\0'; ++c) {
            if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
        }
        if (strlen(upper) >= size || fstatat(folder, upper, &info, AT_SYMLINK_NOFOLLOW) != 0) return 1;
        text_copy(found_name, size, upper);
        *seen = ENTRY_SEEN;
        *info_out = info;
        return 0;
    }
    int listing_fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return 1;
    DIR* listing = fdopendir(listing_fd);
    if (listing == nullptr) {
        close(listing_fd);
        return 1;
    }
    bool found = false;
    char dos_form[DOS_PATH_LIMIT + 1];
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
    if (!found && exact_missing) *seen = ENTRY_SEEN_MISSING;
    return found ? 0 : 1;
}

// The folder name within parent, entered only when it is a folder of its
// own, not through a symbolic link: a handle, or -1.
int open_folder_beneath(int parent, const char* name) {
#ifdef SYS_openat2
    if (kernel_has_openat2) {
        struct open_how how;
        memset(&how, 0, sizeof how);
        how.flags = FOLDER_FLAGS;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, parent, name, &how, sizeof how);
        if (fd >= 0) return (int)fd;
        // An older kernel, or a sandbox that does not pass the call on.
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG) return -1;
        kernel_has_openat2 = false;
    }
#endif
    return openat(parent, name, FOLDER_FLAGS | O_NOFOLLOW);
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

FolderHandle* open_root(int drive) {
    FolderHandle* root = recall_folder(drive, "", 0);
    if (root != nullptr && is_still_there(root)) return root;
    const char* host = mounted_host_folder(drive);
    if (host == nullptr) return nullptr;
    int fd = open(host, FOLDER_FLAGS);
    if (fd < 0) return nullptr;
    return remember_folder(drive, "", 0, fd, true);
}

// The handle of the folder dos[0, length) of drive: remembered, or walked
// from the nearest remembered folder on its way, the drive's root at the
// latest. Null when a folder on the way is missing or no folder, or, for a
// guarded walk, lies below the target behind a symbolic link.
FolderHandle* walk_to_folder(int drive, const char* dos, size_t length, PathWalk walk) {
    size_t start = length;
    FolderHandle* current = nullptr;
    for (;;) {
        current = recall_folder(drive, dos, start);
        if (current != nullptr && !is_still_there(current)) {
            drop_folder(current);
            current = nullptr;
        }
        if (current != nullptr && (walk == WALK_FOLLOWING || current->guarded)) break;
        current = nullptr;
        if (start == 0) break;
        start = parent_length(dos, start);
    }
    if (current == nullptr) current = open_root(drive);
    if (current == nullptr) return nullptr;

    size_t at = start;
    while (at < length) {
        if (dos[at] == '\\') ++at;  // the separator behind a remembered folder
        size_t end = at + component_length(dos + at);
        char wanted[HOST_NAME_SIZE];
        char host_name[HOST_NAME_SIZE];
        if (name_cp932_to_utf8(dos + at, end - at, wanted, sizeof wanted) != 0) return nullptr;
        EntrySeen seen;
        struct stat info;
        if (find_host_name(current->fd, wanted, current->upper_case_names, host_name, sizeof host_name, &seen,
                           &info) != 0) {
            return nullptr;
        }
        bool guarded = current->guarded;
        int fd = -1;
        if (lies_below_target(drive, dos, end)) {
            fd = open_folder_beneath(current->fd, host_name);
            if (fd < 0 && walk == WALK_FOLLOWING) {
                fd = openat(current->fd, host_name, FOLDER_FLAGS);
                guarded = false;
            }
        } else {
            fd = openat(current->fd, host_name, FOLDER_FLAGS);
        }
        if (fd < 0) return nullptr;
        current = remember_folder(drive, dos, end, fd, guarded);
        at = end;
    }
    return current;
}

void release_target_lock(void) {
    if (target.locked) close(target.lock_fd);
    target.locked = false;
    target.lock_tried = false;
}

// The target as a host path, for the operator: the drive's folder and the
// target's names in UTF-8.
void target_host_path(char* out, size_t size) {
    const char* root = mounted_host_folder(target.drive);
    char below[HOST_PATH_SIZE] = "";
    if (name_cp932_to_utf8(target.dos, strlen(target.dos), below, sizeof below) != 0) {
        text_copy(below, sizeof below, target.dos);
    }
    for (char* c = below; *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';
    }
    bool at_root = root == nullptr || strcmp(root, "/") == 0;
    text_format(out, size, "%s%s%s", at_root ? "" : root, below[0] != '\0' || at_root ? "/" : "", below);
}

// Takes the lock on the target folder, once it is there. A folder this run
// may enter but not read, or a file system without locks, is written without
// one; a folder another run holds ends this run.
void lock_target_folder(void) {
    if (target.lock_tried) return;
    FolderHandle* folder = walk_to_folder(target.drive, target.dos, strlen(target.dos), WALK_GUARDED);
    if (folder == nullptr) return;  // not made yet: locked when it is entered
    target.lock_tried = true;
    int fd = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        if (busy) {
            char host_path[HOST_PATH_SIZE];
            target_host_path(host_path, sizeof host_path);
            refuse_busy(host_path);
        }
        return;
    }
    target.locked = true;
    target.lock_fd = fd;
}

// walk_to_folder; a guarded walk that reaches the target locks it first.
FolderHandle* open_folder(int drive, const char* dos, size_t length, PathWalk walk) {
    if (walk == WALK_GUARDED && is_target_or_below(drive, dos, length)) lock_target_folder();
    return walk_to_folder(drive, dos, length, walk);
}

bool is_nul_device_name(const char* name, size_t length) {
    char copy[4];
    if (length != 3) return false;
    memcpy(copy, name, 3);
    copy[3] = '\0';
    return name_equal_ignoring_ascii_case(copy, "NUL");
}

// resolve_dos_path, and the normalised form of the path in *drive and
// directory, and the remembered folder that holds it in *holder.
PathLookup resolve_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved, int* drive,
                        char* directory, size_t directory_size, FolderHandle** holder) {
    resolved->folder = -1;
    resolved->name[0] = '\0';
    resolved->is_nul_device = false;
    resolved->is_root = false;
    resolved->seen = ENTRY_UNSEEN;
    *holder = nullptr;
    if (normalise_dos_path(dos_path, drive, directory, directory_size) != 0) return PATH_FAILED;
    size_t length = strlen(directory);
    size_t folder_length = parent_length(directory, length);
    const char* last = directory + folder_length + (folder_length > 0 ? 1 : 0);
    size_t last_length = strlen(last);
    bool names_nul_device = length > 0 && is_nul_device_name(last, last_length);
    if (walk == WALK_FINDING) walk = names_nul_device ? WALK_GUARDED : WALK_FOLLOWING;
    FolderHandle* folder = open_folder(*drive, directory, length == 0 ? 0 : folder_length, walk);
    if (folder == nullptr) return PATH_FAILED;
    resolved->folder = folder->fd;
    *holder = folder;
    if (length == 0) {
        resolved->is_root = true;
        return PATH_FOUND;
    }
    if (names_nul_device) {
        resolved->is_nul_device = true;
        return PATH_FOUND;
    }
    char wanted[HOST_NAME_SIZE];
    if (name_cp932_to_utf8(last, last_length, wanted, sizeof wanted) != 0) return PATH_FAILED;
    if (find_host_name(folder->fd, wanted, folder->upper_case_names, resolved->name, sizeof resolved->name,
                       &resolved->seen, &resolved->entry) == 0) {
        return PATH_FOUND;
    }
    // The caller may create the name as spelled.
    text_copy(resolved->name, sizeof resolved->name, wanted);
    if (folder->upper_case_names && has_lower_case_letter(wanted)) folder->upper_case_names = false;
    return PATH_LAST_MISSING;
}

}  // namespace

void forget_resolved_paths(void) {
    for (FolderHandle& entry : remembered) drop_folder(&entry);
    use_clock = 0;
}

void folders_reset(void) {
    forget_resolved_paths();
    release_target_lock();
    target.named = false;
}

void platform_set_target(const char* dos_path) {
    release_target_lock();
    forget_resolved_paths();
    target.named = normalise_dos_path(dos_path != nullptr ? dos_path : "", &target.drive, target.dos,
                                      sizeof target.dos) == 0;
}

void forget_diskette_folders(void) {
    for (FolderHandle& entry : remembered) {
        if (entry.drive <= 1) drop_folder(&entry);
    }
    if (target.named && target.drive <= 1) release_target_lock();
}

PathLookup resolve_dos_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    FolderHandle* holder = nullptr;
    return resolve_path(dos_path, walk, resolved, &drive, directory, sizeof directory, &holder);
}

PathLookup resolve_dos_path_remembering(const char* dos_path, PathWalk walk, ResolvedPath* resolved,
                                        EntryMemo* memo) {
    FolderHandle* holder = nullptr;
    memo->valid = false;
    PathLookup lookup = resolve_path(dos_path, walk, resolved, &memo->drive, memo->dos, sizeof memo->dos, &holder);
    if (lookup == PATH_FAILED || resolved->is_nul_device || resolved->is_root || walk == WALK_FINDING) return lookup;
    // Only a name that stands for itself: a name found in another case
    // would have to be looked for again in the whole folder.
    size_t length = strlen(memo->dos);
    size_t folder_length = parent_length(memo->dos, length);
    const char* last = memo->dos + folder_length + (folder_length > 0 ? 1 : 0);
    char spelled[HOST_NAME_SIZE];
    if (name_cp932_to_utf8(last, strlen(last), spelled, sizeof spelled) != 0) return lookup;
    if (strcmp(spelled, resolved->name) != 0) return lookup;
    memo->walk = walk;
    memo->folder_serial = holder->serial;
    memo->folder = holder->fd;
    text_copy(memo->name, sizeof memo->name, resolved->name);
    memo->valid = true;
    return lookup;
}

bool entry_memo_recalls(const EntryMemo& memo, const char* dos_path, PathWalk walk) {
    if (!memo.valid || memo.walk != walk) return false;
    const FolderHandle* folder = nullptr;
    for (const FolderHandle& entry : remembered) {
        if (entry.last_use != 0 && entry.serial == memo.folder_serial) folder = &entry;
    }
    if (folder == nullptr) return false;
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    if (normalise_dos_path(dos_path, &drive, directory, sizeof directory) != 0) return false;
    return drive == memo.drive && strcmp(directory, memo.dos) == 0;
}

void host_path_of_entry(int folder, const char* name, char* out, size_t size) {
    FolderHandle* held = nullptr;
    for (FolderHandle& entry : remembered) {
        if (entry.last_use != 0 && entry.fd == folder) held = &entry;
    }
    char link[32];
    char path[HOST_PATH_SIZE];
    if (held != nullptr && held->host[0] != '\0') {
        text_copy(path, sizeof path, held->host);
    } else {
        text_format(link, sizeof link, "/proc/self/fd/%d", folder);
        ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        if (held != nullptr) text_copy(held->host, sizeof held->host, path);
    }
    bool at_root = strcmp(path, "/") == 0;
    if (name[0] == '\0') {
        text_copy(out, size, path);
    } else {
        text_format(out, size, "%s/%s", at_root ? "" : path, name);
    }
}

void note_entry_failure(int folder, const char* name, int error) {
    char host_path[HOST_PATH_SIZE];
    host_path_of_entry(folder, name, host_path, sizeof host_path);
    note_host_failure(host_path, error);
}

void note_descriptor_failure(int fd, int error) { note_entry_failure(fd, "", error); }

bool host_folder_exists(int drive, const char* directory) {
    return walk_to_folder(drive, directory, strlen(directory), WALK_FOLLOWING) != nullptr;
}

int make_host_directory(const char* dos_path) {
    int drive = 0;
    char directory[DOS_PATH_LIMIT + 1];
    ResolvedPath resolved;
    FolderHandle* holder = nullptr;
    PathLookup lookup = resolve_path(dos_path, WALK_GUARDED, &resolved, &drive, directory, sizeof directory, &holder);
    if (lookup == PATH_FOUND && !resolved.is_root) note_entry_failure(resolved.folder, resolved.name, EEXIST);
    if (lookup != PATH_LAST_MISSING) return -1;
    if (mkdirat(resolved.folder, resolved.name, 0777) != 0) {
        note_entry_failure(resolved.folder, resolved.name, errno);
        return -1;
    }
    bool guarded = holder->guarded;
    forget_folders_below(drive, directory);
    // Empty, and from now on only the program adds names to it. Not kept
    // when something else has been put in its place already.
    int fd = open_folder_beneath(resolved.folder, resolved.name);
    if (fd >= 0) {
        FolderHandle* made = remember_folder(drive, directory, strlen(directory), fd, guarded);
        made->upper_case_names = true;
    }
    return 0;
}
