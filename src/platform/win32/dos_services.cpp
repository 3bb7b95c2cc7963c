// The DOS file services over Windows: find first, make directory, handles
// with their date and time, attributes, and the date and time of day.
//
// Read-only, hidden, system and archive are the file's own attributes, the
// same bits as in DOS. Windows sets archive on every file it creates; the
// attributes set afterwards are exactly those asked for, so a file ends with
// the module's attributes and no more.
#include <errno.h>
#include <string.h>

#include "platform/win32/win32_internal.h"

namespace {

enum { HANDLE_COUNT = 20, FIRST_HANDLE = 5 };
enum : uint8_t {
    SETTABLE_ATTRIBUTES = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE,
    SHOWN_ATTRIBUTES = SETTABLE_ATTRIBUTES | DOS_ATTR_DIRECTORY,
};
enum : DWORD { SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE };

// The host handle of each DOS handle; null when the handle is free, so that
// the table is usable before the first reset.
HANDLE handles[HANDLE_COUNT];

uint8_t dos_attributes_of(DWORD attributes) { return (uint8_t)(attributes & SHOWN_ATTRIBUTES); }

// The host handle of an open DOS handle, or null.
HANDLE host_handle_of(int handle) {
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + HANDLE_COUNT) return nullptr;
    return handles[handle - FIRST_HANDLE];
}

// The DOS date and time, local time of the system's time zone, as the
// file time the system keeps (UTC). False for a date or time DOS cannot hold.
bool file_time_of(uint16_t dos_date, uint16_t dos_time, FILETIME* file_time) {
    SYSTEMTIME local = {};
    local.wYear = (WORD)(1980 + (dos_date >> 9));
    local.wMonth = (WORD)((dos_date >> 5) & 0x0F);
    local.wDay = (WORD)(dos_date & 0x1F);
    local.wHour = (WORD)(dos_time >> 11);
    local.wMinute = (WORD)((dos_time >> 5) & 0x3F);
    local.wSecond = (WORD)((dos_time & 0x1F) * 2);
    SYSTEMTIME universal;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal)) return false;
    return SystemTimeToFileTime(&universal, file_time) != 0;
}

}  // namespace

void handles_reset(void) {
    for (HANDLE& handle : handles) {
        if (handle != nullptr) CloseHandle(handle);
        handle = nullptr;
    }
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
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(resolved.host, GetFileExInfoStandard, &info)) return -1;
    uint8_t attributes = dos_attributes_of(info.dwFileAttributes);
    // Hidden, system and directory entries show only when the mask asks for them.
    uint8_t special = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    if ((special & ~attribute_mask) != 0) return -1;
    if (found != nullptr) {
        bool is_file = (attributes & DOS_ATTR_DIRECTORY) == 0;
        uint64_t size = is_file ? (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow : 0;
        found->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
        found->attributes = attributes;
    }
    return 0;
}

int dos_make_directory(const char* path) { return make_host_directory(path); }

int dos_open_handle(const char* path, int access_mode) {
    if (access_mode < 0 || access_mode > 2) return -1;
    bool reading_only = access_mode == 0;
    ResolvedPath resolved;
    PathWalk walk = reading_only ? WALK_FOLLOWING : WALK_GUARDED;
    if (resolve_dos_path(path, walk, &resolved) != PATH_FOUND || resolved.is_nul_device || resolved.is_root) {
        return -1;
    }
    int slot = 0;
    while (slot < HANDLE_COUNT && handles[slot] != nullptr) ++slot;
    if (slot == HANDLE_COUNT) return -1;  // too many open files
    HANDLE handle = INVALID_HANDLE_VALUE;
    int reason = 0;
    if (reading_only) {
        handle = CreateFileW(resolved.host, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) reason = errno_of_system_error(GetLastError());
        BY_HANDLE_FILE_INFORMATION info;
        if (handle != INVALID_HANDLE_VALUE &&
            (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
            reason = EINVAL;
        }
    } else {
        // A read-only file refuses writing; a link is not written through.
        FileIdentity identity;
        handle = open_for_writing(resolved.host, WRITE_EXISTING, access_mode == 2, &identity);
        if (handle == INVALID_HANDLE_VALUE) reason = errno;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        note_wide_failure(resolved.host, reason);
        return -1;
    }
    handles[slot] = handle;
    return FIRST_HANDLE + slot;
}

int dos_set_file_time(int handle, uint16_t dos_date, uint16_t dos_time) {
    HANDLE host = host_handle_of(handle);
    if (host == nullptr) return -1;
    FILETIME written;
    if (!file_time_of(dos_date, dos_time, &written)) return -1;
    // DOS keeps no access or creation time: those stay as they are.
    return SetFileTime(host, nullptr, nullptr, &written) ? 0 : -1;
}

int dos_close_handle(int handle) {
    HANDLE host = host_handle_of(handle);
    if (host == nullptr) return -1;
    handles[handle - FIRST_HANDLE] = nullptr;
    return CloseHandle(host) ? 0 : -1;
}

int dos_set_attributes(const char* path, uint8_t attributes) {
    // As under DOS, the volume and directory bits cannot be set this way.
    if ((attributes & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) != 0) return -1;
    ResolvedPath resolved;
    if (resolve_dos_path(path, WALK_GUARDED, &resolved) != PATH_FOUND || resolved.is_nul_device ||
        resolved.is_root) {
        return -1;
    }
    // The entry itself: never what a link at the name points to, never a
    // file that another name shares, nor one the run reads.
    HANDLE handle = CreateFileW(resolved.host, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        note_wide_failure(resolved.host, errno_of_system_error(GetLastError()));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    FileIdentity identity;
    int refusal = 0;
    if (!GetFileInformationByHandle(handle, &info) || !identity_of_handle(handle, &identity)) {
        refusal = EIO;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = ELOOP;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && info.nNumberOfLinks != 1) {
        refusal = EMLINK;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && is_protected_file(identity)) {
        refusal = ETXTBSY;
    }
    FILE_BASIC_INFO basic;
    if (refusal == 0 && !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) refusal = EIO;
    if (refusal == 0) {
        forget_kept_reader_of(identity);
        DWORD kept = basic.FileAttributes & ~(DWORD)SETTABLE_ATTRIBUTES & ~(DWORD)FILE_ATTRIBUTE_NORMAL;
        DWORD wanted = kept | (attributes & SETTABLE_ATTRIBUTES);
        basic.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
        // The times stay as they are.
        basic.CreationTime.QuadPart = 0;
        basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = 0;
        basic.ChangeTime.QuadPart = 0;
        if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
            refusal = errno_of_system_error(GetLastError());
        }
    }
    CloseHandle(handle);
    if (refusal != 0) {
        note_wide_failure(resolved.host, refusal);
        return -1;
    }
    return 0;
}

int platform_host_attributes(const char* host_path, uint8_t* attributes) {
    wchar_t wide[WIDE_PATH_SIZE];
    if (host_path == nullptr || attributes == nullptr || utf8_to_wide(host_path, wide, WIDE_PATH_SIZE) != 0) return -1;
    DWORD found = GetFileAttributesW(wide);
    if (found == INVALID_FILE_ATTRIBUTES) return -1;
    *attributes = dos_attributes_of(found);
    return 0;
}

void dos_get_date(DosDate* date) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    date->year = now.wYear;
    date->month = (uint8_t)now.wMonth;
    date->day = (uint8_t)now.wDay;
}

void dos_get_time(DosTime* time_of_day) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    time_of_day->hour = (uint8_t)now.wHour;
    time_of_day->minute = (uint8_t)now.wMinute;
    time_of_day->second = (uint8_t)now.wSecond;
    time_of_day->hundredths = (uint8_t)(now.wMilliseconds / 10);
}
