// The medium in a virtual floppy drive on Linux: an image file, or a block
// device such as /dev/fd0. Read-only permission bits, or a device that the
// kernel keeps read-only, make a write-protected diskette.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_internal.h"

namespace {

bool is_medium(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode); }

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
    int fd = open(image_path, (write_protected ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 && !write_protected) {
        fd = open(image_path, O_RDONLY | O_CLOEXEC);
        write_protected = true;
    }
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

void floppy_medium_close(intptr_t handle) { close((int)handle); }
