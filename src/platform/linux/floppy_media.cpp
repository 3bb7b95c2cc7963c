// The medium in a virtual floppy drive on Linux: an image file, or a block
// device such as /dev/fd0. Read-only permission bits, or a device that the
// kernel keeps read-only, make a write-protected diskette.
//
// A medium opened for writing is locked (flock) against every other run for
// as long as it is in a drive: two runs writing one image would leave it
// half of each. One held by another run ends this run at once. The same
// medium in both drives, or put in again, is this run's own: it shares the
// descriptor that holds the lock.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_internal.h"

namespace {

bool is_medium(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode); }

// The descriptors of the media this run has open: both drives, and a medium
// put in before the one it replaces is taken out.
enum { OPEN_MEDIA = 4 };
int open_media[OPEN_MEDIA] = {-1, -1, -1, -1};

// A new descriptor of the medium when this run has it open already, for
// writing when writing is wanted; -1 otherwise.
int share_open_medium(const struct stat& info, bool writing) {
    for (int fd : open_media) {
        struct stat held;
        if (fd < 0 || fstat(fd, &held) != 0) continue;
        if (held.st_dev != info.st_dev || held.st_ino != info.st_ino) continue;
        if (writing && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) continue;
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

void note_open_medium(int fd) {
    for (int& slot : open_media) {
        if (slot < 0) {
            slot = fd;
            return;
        }
    }
}

// Opens the medium at image_path; -1 when it cannot be opened.
int open_medium_file(const char* image_path, const struct stat& info, bool* write_protected) {
    int fd = share_open_medium(info, !*write_protected);
    if (fd >= 0) return fd;
    fd = open(image_path, (*write_protected ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 && !*write_protected) {
        fd = open(image_path, O_RDONLY | O_CLOEXEC);
        *write_protected = true;
    }
    if (fd < 0 || *write_protected) return fd;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        refuse_busy(image_path);
    }
    return fd;
}

}  // namespace

bool floppy_medium_exists(const char* image_path) {
    struct stat info;
    return stat(image_path, &info) == 0 && is_medium(info);
}

int floppy_medium_open(const char* image_path, FloppyMedium* medium) {
    struct stat info;
    if (stat(image_path, &info) != 0 || !is_medium(info)) return -1;
    bool is_device = S_ISBLK(info.st_mode);
    bool write_protected = !is_device && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    int fd = open_medium_file(image_path, info, &write_protected);
    if (fd < 0) return -1;
    uint64_t size = (uint64_t)info.st_size;
    if (is_device) {
        int read_only = 0;
        if (ioctl(fd, BLKGETSIZE64, &size) != 0) {
            close(fd);
            return -1;
        }
        if (ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0) write_protected = true;
    }
    note_open_medium(fd);
    medium->handle = fd;
    medium->size = size;
    medium->write_protected = write_protected;
    return 0;
}

int64_t floppy_medium_read(intptr_t handle, void* buffer, size_t count, uint64_t offset) {
    return pread((int)handle, buffer, count, (off_t)offset);
}

int64_t floppy_medium_write(intptr_t handle, const void* buffer, size_t count, uint64_t offset) {
    return pwrite((int)handle, buffer, count, (off_t)offset);
}

void floppy_medium_close(intptr_t handle) {
    for (int& slot : open_media) {
        if (slot == (int)handle) slot = -1;
    }
    close((int)handle);
}
