// The tool's host on Windows: console control events in place of signals,
// descriptors of the C library over Win32 handles, wide names converted from
// and to UTF-8, and the system's own code page 932 converter.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "host.h"
#include "pack/pack.h"

namespace host {

namespace fs = std::filesystem;

const char NATIVE_SYSTEM[] = "windows";
const char NATIVE_PROGRAM[] = "reprodisk.exe";

namespace {

const UINT CP932 = 932;

// An interrupt waits here while a thread holds interrupts.
std::mutex interrupt_gate;
thread_local int held_depth = 0;

UINT console_code_page_before = 0;  // restored at the end; 0 when unchanged

// The errno value that stands for a Win32 error.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

void note_failure() { errno = errno_of(GetLastError()); }

std::wstring wide_of(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

// UTF-16 to UTF-8; strict refuses an unpaired surrogate, which otherwise
// becomes U+FFFD (no code page 932 name has one).
bool utf8_of(const wchar_t* wide, size_t length, bool strict, std::string* utf8) {
    utf8->clear();
    if (length == 0) return true;
    DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    int count = WideCharToMultiByte(CP_UTF8, flags, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (count <= 0) return false;
    utf8->resize(static_cast<size_t>(count));
    WideCharToMultiByte(CP_UTF8, flags, wide, static_cast<int>(length), utf8->data(), count, nullptr, nullptr);
    return true;
}

// Text from one code page to UTF-16; false for a byte sequence that is no
// character there. The one single byte that Windows's code page 932 takes
// and the C library's on Linux does not, 80h, is no character on either.
bool wide_from(UINT code_page, const std::string& text, std::wstring* wide) {
    wide->clear();
    if (code_page == CP932 && text.find('\x80') != std::string::npos) {
        for (size_t i = 0; i < text.size(); i++) {
            uint8_t byte = static_cast<uint8_t>(text[i]);
            if (byte == 0x80) return false;
            if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) i++;  // a lead byte and its trail
        }
    }
    if (text.empty()) return true;
    int count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
    if (count <= 0) return false;
    wide->resize(static_cast<size_t>(count));
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide->data(),
                        count);
    return true;
}

// A descriptor of the C library that owns handle; -1 (the handle closed)
// when none can be had.
int descriptor_of(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        note_failure();
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The tool's temporary files are opened so that an interrupt can remove them
// while they are open: they go when the process has ended.
const DWORD SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string random_suffix() {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator(std::random_device{}() ^ GetCurrentProcessId() ^
                                  static_cast<unsigned>(GetTickCount64()));
    std::string suffix;
    for (int i = 0; i < 6; i++) suffix += LETTERS[generator() % (sizeof LETTERS - 1)];
    return suffix;
}

void restore_console() {
    if (console_code_page_before != 0) SetConsoleOutputCP(console_code_page_before);
}

// Ends the process as a signal ends it on Linux: 128 + the signal that the
// event stands for (Ctrl+C and Ctrl+Break SIGINT, a closed console SIGHUP,
// the end of the session SIGTERM), without the C library's end.
BOOL WINAPI end_on_console_event(DWORD event) {
    UINT status;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        status = 128 + 2;
        break;
    case CTRL_CLOSE_EVENT:
        status = 128 + 1;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        status = 128 + 15;
        break;
    default:
        return FALSE;
    }
    interrupt_gate.lock();  // never given back: the process ends here
    pack::remove_temporary_files();
    restore_console();
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

}  // namespace

// Windows has no file-size limit that ends a process, and its threads share
// one heap; a console control event is the interrupt. The tool writes UTF-8:
// a console is told so while the tool runs.
void prepare_process() {
    SetConsoleCtrlHandler(end_on_console_event, TRUE);
    if (is_terminal(stdout) || is_terminal(stderr)) {
        UINT before = GetConsoleOutputCP();
        if (before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            console_code_page_before = before;
            std::atexit(restore_console);
        }
    }
}

// The console's events come on a thread of their own, which waits at the
// gate; the tool's other threads never take one.
void hold_interrupts() {
    if (held_depth++ == 0) interrupt_gate.lock();
}

void release_interrupts() {
    if (--held_depth == 0) interrupt_gate.unlock();
}

// The command line as the system keeps it, in UTF-16: the arguments main
// gets are in the ANSI code page, which cannot hold every name.
bool arguments(int, char**, std::vector<std::string>* args) {
    args->clear();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return false;
    bool ok = true;
    for (int i = 1; i < count && ok; i++) {
        std::string arg;
        ok = utf8_of(wide[i], wcslen(wide[i]), true, &arg);
        args->push_back(arg);
    }
    LocalFree(wide);
    return ok;
}

bool is_terminal(FILE* stream) {
    DWORD mode;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::string own_executable() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return "";
        if (length < name.size()) {
            std::string utf8;
            return utf8_of(name.data(), length, true, &utf8) ? utf8 : "";
        }
        name.resize(name.size() * 2);
    }
}

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

fs::path path_of(const std::string& utf8) { return fs::path(wide_of(utf8)); }

std::string text_of(const fs::path& path) {
    std::string utf8;
    utf8_of(path.native().data(), path.native().size(), false, &utf8);
    return utf8;
}

// WC_NO_BEST_FIT_CHARS: a character that code page 932 lacks is refused,
// never written as a look-alike.
bool convert_utf8_to_cp932(const std::string& utf8, std::string* cp932) {
    std::wstring wide;
    if (!wide_from(CP_UTF8, utf8, &wide)) return false;
    cp932->clear();
    if (wide.empty()) return true;
    if (wide.find(L'\x80') != std::wstring::npos) return false;  // 80h, as above
    BOOL used_default = FALSE;
    int count = WideCharToMultiByte(CP932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, &used_default);
    if (count <= 0 || used_default) return false;
    std::string converted(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), converted.data(),
                        count, nullptr, &used_default);
    if (used_default) return false;
    *cp932 = std::move(converted);
    return true;
}

bool convert_cp932_to_utf8(const std::string& cp932, std::string* utf8) {
    std::wstring wide;
    std::string converted;
    if (!wide_from(CP932, cp932, &wide) || !utf8_of(wide.data(), wide.size(), true, &converted)) return false;
    *utf8 = std::move(converted);
    return true;
}

int open_for_reading(const std::string& path) {
    HANDLE handle = CreateFileW(wide_of(path).c_str(), GENERIC_READ, SHARING, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return descriptor_of(handle, _O_RDONLY);
}

int open_for_writing(const std::string& path) {
    HANDLE handle = CreateFileW(wide_of(path).c_str(), GENERIC_WRITE, SHARING, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return descriptor_of(handle, _O_WRONLY);
}

int create_unique(const std::string& prefix, std::string* path) {
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string candidate = prefix + random_suffix();
        HANDLE handle = CreateFileW(wide_of(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, SHARING, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        int fd = descriptor_of(handle, _O_RDWR);
        if (fd >= 0) *path = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// One read or write of at most a gigabyte, at offset when one is given.
const size_t LARGEST_TRANSFER = 1u << 30;

long long read_handle(int fd, void* buffer, size_t size, const uint64_t* offset) {
    OVERLAPPED at{};
    if (offset != nullptr) {
        at.Offset = static_cast<DWORD>(*offset);
        at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    if (!ReadFile(handle_of(fd), buffer, want, &got, offset != nullptr ? &at : nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        errno = errno_of(error);
        return -1;
    }
    return got;
}

bool write_handle(int fd, const void* buffer, size_t size, const uint64_t* offset) {
    const char* bytes = static_cast<const char*>(buffer);
    uint64_t position = offset != nullptr ? *offset : 0;
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD written = 0;
        DWORD count = static_cast<DWORD>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
        if (!WriteFile(handle_of(fd), bytes, count, &written, offset != nullptr ? &at : nullptr)) {
            note_failure();
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        position += written;
        size -= written;
    }
    return true;
}

}  // namespace

long long read_some(int fd, void* buffer, size_t size) { return read_handle(fd, buffer, size, nullptr); }

long long read_at(int fd, void* buffer, size_t size, uint64_t offset) {
    return read_handle(fd, buffer, size, &offset);
}

bool write_all(int fd, const void* buffer, size_t size) { return write_handle(fd, buffer, size, nullptr); }

bool write_all_at(int fd, const void* buffer, size_t size, uint64_t offset) {
    return write_handle(fd, buffer, size, &offset);
}

bool set_size(int fd, uint64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    HANDLE handle = handle_of(fd);
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        note_failure();
        return false;
    }
    return true;
}

bool close_file(int fd) { return _close(fd) == 0; }

// Whether a file may be run is no property of the file on Windows, and a new
// file takes the folder's access rights.
bool set_new_file_permissions(int, bool) { return true; }

// A read-only file is replaced as a rename replaces it on Linux: the rename
// takes the place of the name, whatever the file there allowed. Should the
// rename still fail, the file keeps its attribute.
bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring source = wide_of(from), target = wide_of(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        error = GetLastError();
        SetFileAttributesW(target.c_str(), attributes);
    }
    errno = errno_of(error);
    return false;
}

// Runs on the console event's own thread: converting the name takes no
// memory from the heap.
void remove_file_on_interrupt(const char* path) {
    wchar_t wide[4096];
    int count = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    if (count > 0) DeleteFileW(wide);
}

// A reparse point is a link (a symbolic link or a junction), whatever it
// leads to.
EntryKind entry_kind(const std::string& path) {
    DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ENTRY_MISSING;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ENTRY_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ENTRY_FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return ENTRY_OTHER;
    return ENTRY_FILE;
}

bool file_identity(const std::string& path, FileIdentity* identity) {
    HANDLE handle = CreateFileW(wide_of(path).c_str(), 0, SHARING, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        note_failure();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(handle, &information);
    if (!known) note_failure();
    CloseHandle(handle);
    if (!known) return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

// The local time under the rules of the time zone for that date (summer
// time as it was then, not as it is now).
bool file_size_and_time(const std::string& path, uint64_t* size, LocalTime* modified) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_of(path).c_str(), GetFileExInfoStandard, &data)) {
        note_failure();
        return false;
    }
    *size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
        *modified = LocalTime{0, 1, 1, 0, 0, 0};  // before every DOS date
        return true;
    }
    *modified = LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    return true;
}

std::string make_scratch_folder() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return "";
    }
    std::string folder_base;
    utf8_of(base, length, false, &folder_base);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string folder = folder_base + "reprodisk-tool-" + random_suffix();
        if (CreateDirectoryW(wide_of(folder).c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    note_failure();
    return "";
}

}  // namespace host
