// The DOS file services over the host: find first, make directory, handles
// with their date and time, attributes, and the date and time of day.
//
// Read-only is the write permission bits. Hidden, system and archive live in
// the FAT attribute byte on a vfat mount, and elsewhere in the extended
// attribute "user.dos.attributes" (one byte, the DOS attribute byte); a file
// system that keeps neither simply loses them.
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { HANDLE_COUNT = 20, FIRST_HANDLE = 5 };
enum : uint8_t { KEPT_ATTRIBUTES = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE };
enum : mode_t { WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH };

const char ATTRIBUTE_XATTR[] = "user.dos.attributes";
const long VFAT_MAGIC = 0x4d44;  // MSDOS_SUPER_MAGIC

// Host descriptor + 1 per DOS handle; 0 when the handle is free, so that the
// table is usable before the first reset.
int handle_fds[HANDLE_COUNT];
// The handle holds the descriptor that streams.cpp keeps of the last file
// written, and gives it back when closed.
bool handle_borrowed[HANDLE_COUNT];

// Whether files of device are on a vfat mount: asked of the host once per
// device until the mounts change.
struct VfatAnswer {
    bool known;
    dev_t device;
    bool vfat;
};
VfatAnswer last_vfat_answer;

bool is_read_only(const struct stat& info) { return (info.st_mode & WRITE_BITS) == 0; }

bool on_vfat(int fd) {
    struct statfs info;
    return fstatfs(fd, &info) == 0 && (long)info.f_type == VFAT_MAGIC;
}

bool device_is_vfat(int fd, dev_t device) {
    if (!last_vfat_answer.known || last_vfat_answer.device != device) {
        last_vfat_answer = VfatAnswer{true, device, on_vfat(fd)};
    }
    return last_vfat_answer.vfat;
}

// Hidden, system and archive as the host keeps them for the open file.
uint8_t kept_attributes_of(int fd) {
    if (on_vfat(fd)) {
        uint32_t fat_attributes = 0;
        if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat_attributes) == 0) {
            return (uint8_t)(fat_attributes & KEPT_ATTRIBUTES);
        }
        return 0;
    }
    uint8_t stored = 0;
    if (fgetxattr(fd, ATTRIBUTE_XATTR, &stored, 1) == 1) return (uint8_t)(stored & KEPT_ATTRIBUTES);
    return 0;
}

// Stores hidden, system and archive where the host can keep them. Never a
// failure: a file system without either keeps the file as it can. A file the
// program has just made outside a vfat mount has none of them stored, which
// reads back as none: nothing to store when none is set.
void keep_attributes(int fd, const struct stat& info, uint8_t attributes, bool made_file) {
    bool vfat = device_is_vfat(fd, info.st_dev);
    if (!vfat && made_file && (attributes & KEPT_ATTRIBUTES) == 0) return;
    if (vfat) {
        uint32_t fat_attributes = 0;
        if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat_attributes) != 0) return;
        fat_attributes = (fat_attributes & ~(uint32_t)KEPT_ATTRIBUTES) | (attributes & KEPT_ATTRIBUTES);
        ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat_attributes);
        return;
    }
    fsetxattr(fd, ATTRIBUTE_XATTR, &attributes, 1, 0);
}

uint8_t attributes_of(int fd, const struct stat& info) {
    uint8_t attributes = kept_attributes_of(fd);
    if (is_read_only(info)) attributes |= DOS_ATTR_READ_ONLY;
    if (S_ISDIR(info.st_mode)) attributes |= DOS_ATTR_DIRECTORY;
    return attributes;
}

// Attributes of an open file; -1 when it cannot be examined.
int attributes_of_open_file(int fd, uint8_t* attributes, struct stat* info) {
    if (fstat(fd, info) != 0) return -1;
    *attributes = attributes_of(fd, *info);
    return 0;
}

// Attributes of the entry name in folder, following a symbolic link as a
// reader does; -1 when it cannot be opened or examined. Only files and
// folders are opened: a device or a pipe has no DOS attributes to give.
int entry_attributes(int folder, const char* name, uint8_t* attributes, struct stat* info) {
    if (fstatat(folder, name, info, 0) != 0) return -1;
    if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) return -1;
    int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = attributes_of_open_file(fd, attributes, info);
    close(fd);
    return result;
}

mode_t current_umask(void) {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

int open_mode_for(int access_mode) {
    switch (access_mode) {
        case 0: return O_RDONLY;
        case 1: return O_WRONLY;
        case 2: return O_RDWR;
        default: return -1;
    }
}

// The host descriptor of an open DOS handle, or -1.
int host_fd_of(int handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + HANDLE_COUNT) return -1;
    return handle_fds[handle - FIRST_HANDLE] - 1;
}

}  // namespace

void handles_reset(void) {
    for (int i = 0; i < HANDLE_COUNT; ++i) {
        if (handle_fds[i] > 0) close(handle_fds[i] - 1);
        handle_fds[i] = 0;
        handle_borrowed[i] = false;
    }
    last_vfat_answer.known = false;
}

int dos_find_first(const char* path, uint8_t attribute_mask, DosFindResult* found) {
    ResolvedPath resolved;
    if (resolve_dos_path(path, WALK_FINDING, &resolved) != PATH_FOUND) return -1;
    if (resolved.is_nul_device) {
        // The NUL device shows in every existing directory.
        if (found != nullptr) *found = DosFindResult{0, 0};
        return 0;
    }
    if (resolved.is_root) return -1;  // the root has no entry of its own
    struct stat info;
    uint8_t attributes = 0;
    if (entry_attributes(resolved.folder, resolved.name, &attributes, &info) != 0) return -1;
    // Hidden, system and directory entries show only when the mask asks for them.
    uint8_t special = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    if ((special & ~attribute_mask) != 0) return -1;
    if (found != nullptr) {
        uint64_t size = S_ISREG(info.st_mode) ? (uint64_t)info.st_size : 0;
        found->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
        found->attributes = attributes;
    }
    return 0;
}

int dos_make_directory(const char* path) { return make_host_directory(path); }

int dos_open_handle(const char* path, int access_mode) {
    int flags = open_mode_for(access_mode);
    if (flags < 0) return -1;
    int slot = 0;
    while (slot < HANDLE_COUNT && handle_fds[slot] != 0) ++slot;
    if (slot == HANDLE_COUNT) return -1;  // too many open files
    struct stat info;
    if (flags != O_RDONLY) {
        // The file just written, still open underneath: taken when opening
        // it would find nothing to refuse.
        int kept = recall_kept_writer(path, &info);
        if (kept >= 0 && in_place_refusal(info) == 0) {
            forget_kept_reader_of(info);
            lend_kept_writer();
            handle_fds[slot] = kept + 1;
            handle_borrowed[slot] = true;
            return FIRST_HANDLE + slot;
        }
    }
    ResolvedPath resolved;
    PathWalk walk = flags == O_RDONLY ? WALK_FOLLOWING : WALK_GUARDED;
    if (resolve_dos_path(path, walk, &resolved) != PATH_FOUND || resolved.is_nul_device || resolved.is_root) {
        return -1;
    }
    int fd = -1;
    if (flags == O_RDONLY) {
        fd = openat(resolved.folder, resolved.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(fd);
            fd = -1;
            errno = EINVAL;
        }
    } else {
        // A read-only file refuses writing even where the host would allow
        // it (a process running as root opens it anyway); a link is not
        // written through.
        bool created = false;
        fd = open_for_writing(resolved, WRITE_EXISTING, flags, &info, &created);
    }
    if (fd < 0) {
        note_entry_failure(resolved.folder, resolved.name, errno);
        return -1;
    }
    handle_fds[slot] = fd + 1;
    handle_borrowed[slot] = false;
    return FIRST_HANDLE + slot;
}

int dos_set_file_time(int handle, uint16_t dos_date, uint16_t dos_time) {
    int fd = host_fd_of(handle);
    if (fd < 0) return -1;
    struct tm local = {};
    local.tm_year = 80 + (dos_date >> 9);
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;
    time_t stamp = mktime(&local);
    if (stamp == (time_t)-1) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // DOS keeps no access time
    times[1].tv_sec = stamp;
    times[1].tv_nsec = 0;
    return futimens(fd, times) == 0 ? 0 : -1;
}

int dos_close_handle(int handle) {
    int fd = host_fd_of(handle);
    if (fd < 0) return -1;
    handle_fds[handle - FIRST_HANDLE] = 0;
    if (handle_borrowed[handle - FIRST_HANDLE]) {
        handle_borrowed[handle - FIRST_HANDLE] = false;
        take_back_kept_writer(fd);
        return 0;
    }
    int result = close(fd);
    return result == 0 ? 0 : -1;
}

namespace {

// Sets the DOS attributes on the open entry info: read-only as the write
// permission bits, the others where the host keeps them. 0, or an errno value.
int change_attributes(int fd, const struct stat& info, uint8_t attributes, bool made_file) {
    forget_kept_reader_of(info);
    mode_t mode = info.st_mode & 07777;
    bool was_read_only = is_read_only(info);
    bool read_only = (attributes & DOS_ATTR_READ_ONLY) != 0;
    mode_t final_mode = mode;
    if (read_only) final_mode = mode & ~WRITE_BITS;
    else if (was_read_only) final_mode = mode | (WRITE_BITS & ~current_umask()) | S_IWUSR;
    // The extended attribute is stored while the owner may write the file.
    int result = was_read_only ? fchmod(fd, mode | S_IWUSR) : 0;
    if (result == 0) keep_attributes(fd, info, attributes, made_file);
    if (result == 0 && (final_mode != mode || was_read_only)) result = fchmod(fd, final_mode);
    return result == 0 ? 0 : errno;
}

// Why the entry may not have its attributes set (an errno value), or 0.
int attributes_refusal(const struct stat& info) {
    if (S_ISREG(info.st_mode) && info.st_nlink != 1) return EMLINK;
    if (S_ISREG(info.st_mode) && is_protected_file(info)) return ETXTBSY;
    return 0;
}

}  // namespace

int dos_set_attributes(const char* path, uint8_t attributes) {
    // As under DOS, the volume and directory bits cannot be set this way.
    if ((attributes & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) != 0) return -1;
    struct stat info;
    // The file just written, still open underneath, while the name holds it.
    int kept = recall_kept_writer(path, &info);
    if (kept >= 0 && S_ISREG(info.st_mode) && attributes_refusal(info) == 0) {
        int error = change_attributes(kept, info, attributes, kept_writer_made_file());
        if (error != 0) note_descriptor_failure(kept, error);
        return error == 0 ? 0 : -1;
    }
    ResolvedPath resolved;
    if (resolve_dos_path(path, WALK_GUARDED, &resolved) != PATH_FOUND || resolved.is_nul_device ||
        resolved.is_root) {
        return -1;
    }
    // The entry itself: never what a link at the name points to, never a
    // file that another name shares, nor one the run reads.
    int fd = openat(resolved.folder, resolved.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        note_entry_failure(resolved.folder, resolved.name, errno);
        return -1;
    }
    int refusal = fstat(fd, &info) != 0 ? errno : attributes_refusal(info);
    if (refusal == 0) refusal = change_attributes(fd, info, attributes, false);
    if (refusal != 0) note_entry_failure(resolved.folder, resolved.name, refusal);
    close(fd);
    return refusal == 0 ? 0 : -1;
}

int platform_host_attributes(const char* host_path, uint8_t* attributes) {
    if (host_path == nullptr || attributes == nullptr) return -1;
    int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    int result = attributes_of_open_file(fd, attributes, &info);
    close(fd);
    return result;
}

void dos_get_date(DosDate* date) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    date->year = (uint16_t)(local.tm_year + 1900);
    date->month = (uint8_t)(local.tm_mon + 1);
    date->day = (uint8_t)local.tm_mday;
}

void dos_get_time(DosTime* time_of_day) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    time_of_day->hour = (uint8_t)local.tm_hour;
    time_of_day->minute = (uint8_t)local.tm_min;
    time_of_day->second = (uint8_t)local.tm_sec;
    time_of_day->hundredths = (uint8_t)(now.tv_nsec / 10000000);
}
