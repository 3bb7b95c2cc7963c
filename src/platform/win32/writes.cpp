// Windows: how an entry is opened for writing.
//
// Whatever a target folder already holds may have been put there by someone
// else, so a name is never written through:
// - a link at the name (a reparse point, leading anywhere or nowhere) is not
//   followed: "wb" removes the link and creates the file in its place, as
//   careful extractors do; appending and stamping refuse it;
// - a file with more than one hard link is treated the same way, so that the
//   other name keeps its bytes, times and attributes;
// - a file the run reads (the running program, a volume of its set) or has
//   open (the debug log) is never written under any name: the entry is
//   opened without truncating, compared by volume and file index, and only
//   then truncated; a hard link to such a file is refused, not replaced;
// - a read-only file is refused, as DOS refuses it; the tool's --force
//   replaces it instead.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/win32/win32_internal.h"

namespace {

enum { PROTECTED_LIMIT = 16 };
enum : DWORD {
    SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
    ENTRY_FLAGS = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
};

// The files the run reads: the running program and the volumes of its set.
FileIdentity protected_files[PROTECTED_LIMIT];
int protected_count;
bool replace_read_only;

bool is_in_protected_table(const FileIdentity& identity) {
    for (int i = 0; i < protected_count; ++i) {
        if (same_file(protected_files[i], identity)) return true;
    }
    return false;
}

void protect(const FileIdentity& identity) {
    if (is_in_protected_table(identity) || protected_count == PROTECTED_LIMIT) return;
    protected_files[protected_count++] = identity;
}

// What the entry at the name is, the name itself examined, never what a
// link there leads to. False when there is no such entry (the system's
// error code left standing).
struct EntryInfo {
    DWORD attributes;
    DWORD links;
    FileIdentity identity;
};
bool examine_entry(const wchar_t* host_path, EntryInfo* entry) {
    HANDLE handle = CreateFileW(host_path, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, ENTRY_FLAGS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (!known) {
        SetLastError(error);
        return false;
    }
    entry->attributes = info.dwFileAttributes;
    entry->links = info.nNumberOfLinks;
    entry->identity.volume = info.dwVolumeSerialNumber;
    entry->identity.index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

DWORD access_for(bool read_too) { return GENERIC_WRITE | (read_too ? GENERIC_READ : 0); }

// A new file at the name, which must be free (a name put there meanwhile is
// left alone).
HANDLE create_entry(const wchar_t* host_path, bool read_too, FileIdentity* identity) {
    HANDLE handle = CreateFileW(host_path, access_for(read_too), FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_system_error(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (!identity_of_handle(handle, identity)) {
        CloseHandle(handle);
        errno = EIO;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// The regular file entry (as examined at the name) opened in place: still
// that very file, with no other link, then truncated for "wb".
HANDLE open_entry_in_place(const wchar_t* host_path, const EntryInfo& entry, WriteOpen how, bool read_too,
                           FileIdentity* identity) {
    forget_kept_reader_of(entry.identity);
    HANDLE handle = CreateFileW(host_path, access_for(read_too), FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_system_error(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int reason = 0;
    if (!GetFileInformationByHandle(handle, &info)) {
        reason = EIO;
    } else {
        identity->volume = info.dwVolumeSerialNumber;
        identity->index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
        bool plain = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (!plain || !same_file(*identity, entry.identity) || info.nNumberOfLinks != 1) {
            reason = EAGAIN;  // not what was looked at a moment ago
        }
    }
    if (reason == 0 && how == WRITE_REPLACE && !SetEndOfFile(handle)) reason = errno_of_system_error(GetLastError());
    if (reason != 0) {
        CloseHandle(handle);
        errno = reason;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Removes the entry itself (a link, a name of a shared file, a read-only
// file): what it led to or shared keeps everything, its attributes included.
bool remove_entry(const wchar_t* host_path, const EntryInfo& entry) {
    HANDLE handle = CreateFileW(host_path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, ENTRY_FLAGS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool read_only = (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    FILE_BASIC_INFO basic;
    bool have_basic = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    if (read_only && have_basic) {
        // A read-only file cannot be removed; its other names get the
        // attribute back below.
        FILE_BASIC_INFO writable = basic;
        writable.FileAttributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
        if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    DWORD error = GetLastError();
    if (read_only && have_basic && (entry.links > 1 || !removed)) {
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    CloseHandle(handle);
    if (!removed) SetLastError(error);
    return removed;
}

}  // namespace

bool identity_of_handle(HANDLE handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.index == b.index; }

void writes_reset(void) {
    protected_count = 0;
    replace_read_only = false;
}

bool is_protected_file(const FileIdentity& identity) {
    return is_in_protected_table(identity) || stream_holds_file(identity);
}

void protect_host_file(const char* host_path) {
    wchar_t wide[WIDE_PATH_SIZE];
    if (host_path == nullptr || utf8_to_wide(host_path, wide, WIDE_PATH_SIZE) != 0) return;
    HANDLE handle = CreateFileW(wide, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    FileIdentity identity;
    if (identity_of_handle(handle, &identity)) protect(identity);
    CloseHandle(handle);
}

int platform_protect_file(const char* dos_path) {
    ResolvedPath resolved;
    if (resolve_dos_path(dos_path, WALK_FOLLOWING, &resolved) != PATH_FOUND || resolved.is_nul_device ||
        resolved.is_root) {
        return -1;
    }
    HANDLE handle = CreateFileW(resolved.host, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    bool is_file = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    FileIdentity identity;
    bool known = is_file && identity_of_handle(handle, &identity);
    CloseHandle(handle);
    if (!known) return -1;
    protect(identity);
    return 0;
}

void platform_set_replace_read_only(bool replace) { replace_read_only = replace; }

HANDLE open_for_writing(const wchar_t* host_path, WriteOpen how, bool read_too, FileIdentity* identity) {
    EntryInfo entry;
    if (!examine_entry(host_path, &entry)) {
        DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || how == WRITE_EXISTING) {
            errno = errno_of_system_error(error);
            return INVALID_HANDLE_VALUE;
        }
        return create_entry(host_path, read_too, identity);
    }
    bool is_link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    int refusal = 0;
    if (!is_link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refusal = EISDIR;
    } else if (!is_link && is_protected_file(entry.identity)) {
        refusal = ETXTBSY;
    }
    bool read_only = !is_link && (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (refusal == 0 && read_only && !replace_read_only) refusal = EACCES;
    bool shared = !is_link && entry.links > 1;
    bool in_place = !is_link && !shared && !read_only;
    // Replaced: the entry goes, what it pointed to or shared keeps everything.
    if (refusal == 0 && !in_place && how != WRITE_REPLACE) refusal = is_link ? ELOOP : shared ? EMLINK : EACCES;
    if (refusal != 0) {
        errno = refusal;
        return INVALID_HANDLE_VALUE;
    }
    if (in_place) return open_entry_in_place(host_path, entry, how, read_too, identity);
    if (!remove_entry(host_path, entry)) {
        errno = errno_of_system_error(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    return create_entry(host_path, read_too, identity);
}

void refuse_busy(const char* host_path) {
    fflush(stdout);
    fprintf(stderr, "%s: %s is being written by another run; try again when it has finished\n", host_program_name(),
            host_path);
    platform_exit(1);
}
