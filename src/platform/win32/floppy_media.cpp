// The medium in a virtual floppy drive on Windows: an image file, or a real
// diskette drive as the device "\\.\A:". A read-only image file, or a
// diskette whose tab is set, is a write-protected diskette.
//
// An image opened for writing is shared with no other writer for as long as
// it is in a drive: two runs writing one image would leave it half of each.
// One that another run has open for writing ends this run at once. The same
// image in both drives, or put in again, is this run's own: it shares the
// handle.
//
// A real drive is locked and dismounted while it is in use, and is read and
// written in whole sectors through a buffer aligned as the device wants.
#include "platform/win32/win32_internal.h"

#include <string.h>
#include <wchar.h>
#include <winioctl.h>

namespace {

enum : DWORD { ALIGNMENT = 4096 };

struct OpenMedium {
    HANDLE handle;         // null: the slot is free
    bool is_device;
    bool writing;
    FileIdentity identity;  // of an image file
    DWORD sector_size;     // of a device
};

// The media this run has open: both drives, and a medium put in before the
// one it replaces is taken out.
enum { OPEN_MEDIA = 4 };
OpenMedium open_media[OPEN_MEDIA];

// "\\.\A:" or "\\.\B:" (either slash, either case).
bool is_device_path(const wchar_t* path) {
    return (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') && path[2] == L'.' &&
           (path[3] == L'\\' || path[3] == L'/') && path[4] != L'\0' && path[5] == L':' && path[6] == L'\0';
}

OpenMedium* medium_of(intptr_t handle) {
    for (OpenMedium& medium : open_media) {
        if (medium.handle != nullptr && (intptr_t)medium.handle == handle) return &medium;
    }
    return nullptr;
}

OpenMedium* note_open_medium(HANDLE handle) {
    for (OpenMedium& medium : open_media) {
        if (medium.handle == nullptr) {
            memset(&medium, 0, sizeof medium);
            medium.handle = handle;
            return &medium;
        }
    }
    return nullptr;
}

// A new handle of the image when this run has it open already, for writing
// when writing is wanted; null otherwise.
HANDLE share_open_medium(const FileIdentity& identity, bool writing) {
    for (const OpenMedium& medium : open_media) {
        if (medium.handle == nullptr || medium.is_device || !same_file(medium.identity, identity)) continue;
        if (writing && !medium.writing) continue;
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), medium.handle, GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            return copy;
        }
    }
    return nullptr;
}

int open_image(const wchar_t* path, const char* image_path, FloppyMedium* out) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return -1;
    }
    bool write_protected = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    HANDLE probe = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    FileIdentity identity;
    bool known = identity_of_handle(probe, &identity);
    CloseHandle(probe);
    if (!known) return -1;
    HANDLE handle = share_open_medium(identity, !write_protected);
    bool writing = !write_protected;
    if (handle == nullptr && !write_protected) {
        handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION) refuse_busy(image_path);
            handle = nullptr;
            writing = false;
            write_protected = true;
        }
    }
    if (handle == nullptr) {
        handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) return -1;
    }
    OpenMedium* medium = note_open_medium(handle);
    if (medium == nullptr) {
        CloseHandle(handle);
        return -1;
    }
    medium->writing = writing;
    medium->identity = identity;
    out->handle = (intptr_t)handle;
    out->size = (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    out->write_protected = write_protected;
    return 0;
}

// A real diskette drive. Not testable without one; kept to what the device
// needs: its geometry, a lock, whole sectors.
int open_device(const wchar_t* path, FloppyMedium* out) {
    bool write_protected = false;
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        write_protected = true;
        handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_NO_BUFFERING, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return -1;
    }
    DISK_GEOMETRY geometry;
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                         nullptr) ||
        geometry.BytesPerSector == 0 || geometry.BytesPerSector > ALIGNMENT) {
        CloseHandle(handle);
        return -1;
    }
    DeviceIoControl(handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    DeviceIoControl(handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    if (!write_protected && !DeviceIoControl(handle, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
        GetLastError() == ERROR_WRITE_PROTECT) {
        write_protected = true;
    }
    OpenMedium* medium = note_open_medium(handle);
    if (medium == nullptr) {
        CloseHandle(handle);
        return -1;
    }
    medium->is_device = true;
    medium->writing = !write_protected;
    medium->sector_size = geometry.BytesPerSector;
    out->handle = (intptr_t)handle;
    out->size = (uint64_t)geometry.Cylinders.QuadPart * geometry.TracksPerCylinder * geometry.SectorsPerTrack *
                geometry.BytesPerSector;
    out->write_protected = write_protected;
    return 0;
}

bool transfer(HANDLE handle, void* bytes, DWORD count, uint64_t offset, bool writing, DWORD* done) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    *done = 0;
    return writing ? WriteFile(handle, bytes, count, done, &at) != 0 : ReadFile(handle, bytes, count, done, &at) != 0;
}

// A device read or write: the whole sectors around [offset, offset + count)
// through an aligned buffer; a write reads the sectors it changes in part
// first. The bytes moved, or -1.
int64_t device_transfer(const OpenMedium& medium, void* bytes, size_t count, uint64_t offset, bool writing) {
    uint64_t sector = medium.sector_size;
    uint64_t first = offset / sector * sector;
    uint64_t end = (offset + count + sector - 1) / sector * sector;
    if (end - first > 0x7FFFFFFF) return -1;
    DWORD span = (DWORD)(end - first);
    uint8_t* buffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, span, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (buffer == nullptr) return -1;
    DWORD done = 0;
    int64_t result = -1;
    bool partial = first != offset || end != offset + count;
    if (!writing || !partial || (transfer(medium.handle, buffer, span, first, false, &done) && done == span)) {
        if (writing) {
            memcpy(buffer + (offset - first), bytes, count);
            if (transfer(medium.handle, buffer, span, first, true, &done) && done == span) result = (int64_t)count;
        } else if (transfer(medium.handle, buffer, span, first, false, &done)) {
            uint64_t got = done > offset - first ? done - (offset - first) : 0;
            size_t moved = got < count ? (size_t)got : count;
            memcpy(bytes, buffer + (offset - first), moved);
            result = (int64_t)moved;
        }
    }
    VirtualFree(buffer, 0, MEM_RELEASE);
    return result;
}

int64_t file_transfer(HANDLE handle, void* bytes, size_t count, uint64_t offset, bool writing) {
    if (count > 0x7FFFFFFF) return -1;
    DWORD done = 0;
    if (!transfer(handle, bytes, (DWORD)count, offset, writing, &done)) {
        return !writing && GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return done;
}

}  // namespace

bool floppy_medium_exists(const char* image_path) {
    wchar_t path[WIDE_PATH_SIZE];
    if (image_path == nullptr || utf8_to_wide(image_path, path, WIDE_PATH_SIZE) != 0) return false;
    if (is_device_path(path)) {
        wchar_t root[4] = {path[4], L':', L'\\', L'\0'};
        return GetDriveTypeW(root) == DRIVE_REMOVABLE;
    }
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int floppy_medium_open(const char* image_path, FloppyMedium* medium) {
    wchar_t path[WIDE_PATH_SIZE];
    if (image_path == nullptr || utf8_to_wide(image_path, path, WIDE_PATH_SIZE) != 0) return -1;
    return is_device_path(path) ? open_device(path, medium) : open_image(path, image_path, medium);
}

int64_t floppy_medium_read(intptr_t handle, void* buffer, size_t count, uint64_t offset) {
    const OpenMedium* medium = medium_of(handle);
    if (medium == nullptr) return -1;
    if (medium->is_device) return device_transfer(*medium, buffer, count, offset, false);
    return file_transfer(medium->handle, buffer, count, offset, false);
}

int64_t floppy_medium_write(intptr_t handle, const void* buffer, size_t count, uint64_t offset) {
    const OpenMedium* medium = medium_of(handle);
    if (medium == nullptr) return -1;
    void* bytes = const_cast<void*>(buffer);  // only read from when writing
    if (medium->is_device) return device_transfer(*medium, bytes, count, offset, true);
    return file_transfer(medium->handle, bytes, count, offset, true);
}

void floppy_medium_close(intptr_t handle) {
    OpenMedium* medium = medium_of(handle);
    if (medium == nullptr) return;
    if (medium->is_device) {
        DWORD returned = 0;
        DeviceIoControl(medium->handle, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    CloseHandle(medium->handle);
    medium->handle = nullptr;
}
