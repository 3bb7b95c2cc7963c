// Linux: how an entry is opened for writing.
//
// Whatever a target folder already holds may have been put there by someone
// else, so a name is never written through:
// - a symbolic link at the name (pointing anywhere or nowhere) is not
//   followed: "wb" removes the link and creates the file in its place, as
//   careful extractors do; appending and stamping refuse it;
// - a regular file with more than one hard link is treated the same way, so
//   that the other name keeps its bytes, mode, times and attributes;
// - a file the run reads (the running program, a volume of its set) or has
//   open (the debug log) is never written under any name: the entry is
//   opened without truncating, compared by device and inode, and only then
//   truncated; a hard link to such a file is refused, not replaced;
// - a read-only file is refused, as DOS refuses it, even to root; the tool's
//   --force replaces it instead.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { PROTECTED_LIMIT = 16 };
enum : mode_t { WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH };

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// The files the run reads: the running program and the volumes of its set.
FileIdentity protected_files[PROTECTED_LIMIT];
int protected_count;
bool replace_read_only;

bool is_in_protected_table(const struct stat& info) {
    for (int i = 0; i < protected_count; ++i) {
        if (protected_files[i].device == info.st_dev && protected_files[i].inode == info.st_ino) return true;
    }
    return false;
}

void protect(const struct stat& info) {
    if (is_in_protected_table(info) || protected_count == PROTECTED_LIMIT) return;
    protected_files[protected_count++] = FileIdentity{info.st_dev, info.st_ino};
}

bool is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int open_flags_for(WriteOpen how, int access) {
    int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return how == WRITE_APPEND ? flags | O_APPEND : flags;
}

// A new file at the name, which must be free (a name put there meanwhile
// is left alone).
int create_entry(int folder, const char* name, WriteOpen how, int access, struct stat* identity) {
    int fd = openat(folder, name, open_flags_for(how, access) | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return -1;
    if (fstat(fd, identity) != 0) {
        int reason = errno;
        close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// The regular file entry (as found at the name) opened in place: still that
// very file, with no other link, then truncated for "wb".
int open_entry_in_place(int folder, const char* name, const struct stat& entry, WriteOpen how, int access,
                        struct stat* identity) {
    forget_kept_reader_of(entry);
    int fd = openat(folder, name, open_flags_for(how, access));
    if (fd < 0) return -1;
    int reason = fstat(fd, identity) != 0 ? errno : 0;
    if (reason == 0 && (!S_ISREG(identity->st_mode) || !is_same_file(*identity, entry) || identity->st_nlink != 1)) {
        reason = EAGAIN;  // not what was looked at a moment ago
    }
    if (reason == 0 && how == WRITE_REPLACE && ftruncate(fd, 0) != 0) reason = errno;
    if (reason != 0) {
        close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

}  // namespace

void writes_reset(void) {
    protected_count = 0;
    replace_read_only = false;
}

bool is_protected_file(const struct stat& info) {
    return is_in_protected_table(info) || stream_holds_file(info);
}

void protect_host_file(const char* host_path) {
    struct stat info;
    if (host_path != nullptr && stat(host_path, &info) == 0 && S_ISREG(info.st_mode)) protect(info);
}

int platform_protect_file(const char* dos_path) {
    ResolvedPath resolved;
    if (resolve_dos_path(dos_path, WALK_FOLLOWING, &resolved) != PATH_FOUND || resolved.is_nul_device ||
        resolved.is_root) {
        return -1;
    }
    struct stat info;
    if (fstatat(resolved.folder, resolved.name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return -1;
    protect(info);
    return 0;
}

void platform_set_replace_read_only(bool replace) { replace_read_only = replace; }

int in_place_refusal(const struct stat& entry) {
    if (S_ISLNK(entry.st_mode)) return ELOOP;
    if (!S_ISREG(entry.st_mode)) return S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
    if (is_protected_file(entry)) return ETXTBSY;
    if ((entry.st_mode & WRITE_BITS) == 0) return EACCES;
    if (entry.st_nlink > 1) return EMLINK;
    return 0;
}

int open_for_writing(const ResolvedPath& resolved, WriteOpen how, int access, struct stat* identity,
                     bool* created) {
    int folder = resolved.folder;
    const char* name = resolved.name;
    *created = false;
    // What the lookup saw at the name a moment ago serves as the look
    // before opening: the opened file is compared with it all the same.
    struct stat entry;
    int looked = 0;
    if (resolved.seen == ENTRY_SEEN) {
        entry = resolved.entry;
    } else if (resolved.seen == ENTRY_SEEN_MISSING) {
        errno = ENOENT;
        looked = -1;
    } else {
        looked = fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW);
    }
    if (looked != 0) {
        if (errno != ENOENT || how == WRITE_EXISTING) return -1;
        int fd = create_entry(folder, name, how, access, identity);
        *created = fd >= 0;
        return fd;
    }
    bool is_link = S_ISLNK(entry.st_mode);
    int refusal = 0;
    if (!is_link && !S_ISREG(entry.st_mode)) {
        refusal = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;  // a folder, a device, a pipe
    } else if (!is_link && is_protected_file(entry)) {
        refusal = ETXTBSY;
    }
    bool read_only = !is_link && (entry.st_mode & WRITE_BITS) == 0;
    if (refusal == 0 && read_only && !replace_read_only) refusal = EACCES;
    bool shared = !is_link && entry.st_nlink > 1;
    bool in_place = !is_link && !shared && !read_only;
    // Replaced: the entry goes, what it pointed to or shared keeps everything.
    if (refusal == 0 && !in_place && how != WRITE_REPLACE) refusal = is_link ? ELOOP : shared ? EMLINK : EACCES;
    if (refusal != 0) {
        errno = refusal;
        return -1;
    }
    if (in_place) return open_entry_in_place(folder, name, entry, how, access, identity);
    if (unlinkat(folder, name, 0) != 0) return -1;
    int fd = create_entry(folder, name, how, access, identity);
    *created = fd >= 0;
    return fd;
}

void refuse_busy(const char* host_path) {
    fflush(stdout);
    fprintf(stderr, "%s: %s is being written by another run; try again when it has finished\n",
            program_invocation_short_name, host_path);
    platform_exit(1);
}
