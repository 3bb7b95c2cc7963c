// The tool's host on Linux: signals, descriptors, iconv.
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host.h"
#include "pack/pack.h"

namespace host {

namespace fs = std::filesystem;

const char NATIVE_SYSTEM[] = "linux";
const char NATIVE_PROGRAM[] = "reprodisk";

namespace {

// Room for the coder threads' stacks: they call no deep recursion and keep
// no large arrays on the stack.
const size_t HELPER_THREAD_STACK = 256 * 1024;

// The signals that interrupt the tool: they remove the temporary files.
const int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

thread_local int held_depth = 0;
thread_local sigset_t mask_before_hold;

void end_on_interrupt(int signal) {
    pack::remove_temporary_files();
    _exit(128 + signal);
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPT_SIGNALS) sigaddset(&set, signal);
    return set;
}

bool convert(const char* from, const char* to, const std::string& in, std::string* out) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    char buffer[4096];
    char* input = const_cast<char*>(in.data());
    size_t input_left = in.size();
    bool ok = true;
    while (input_left > 0) {
        char* output = buffer;
        size_t output_left = sizeof buffer;
        size_t done = iconv(converter, &input, &input_left, &output, &output_left);
        result.append(buffer, static_cast<size_t>(output - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* output = buffer;
        size_t output_left = sizeof buffer;
        if (iconv(converter, nullptr, nullptr, &output, &output_left) == static_cast<size_t>(-1)) ok = false;
        result.append(buffer, static_cast<size_t>(output - buffer));
    }
    iconv_close(converter);
    if (ok) *out = std::move(result);
    return ok;
}

}  // namespace

void prepare_process() {
    // Every thread allocates from the one heap: an arena of its own would
    // reserve 64 MiB of address space per thread, and the coder threads'
    // allocations are few and small.
    mallopt(M_ARENA_MAX, 1);
    // A thread's stack is reserved whole; the default follows ulimit -s
    // (often 8 MiB), far more than a coder thread takes.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, HELPER_THREAD_STACK);
        pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    // A write past the file-size limit then fails with EFBIG, and the
    // command says which file could not be written.
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction action = {};
    action.sa_handler = end_on_interrupt;
    action.sa_mask = interrupt_signals();
    for (int interrupt : INTERRUPT_SIGNALS) {
        struct sigaction previous;
        // An interrupt ignored by whoever started the tool stays ignored.
        if (sigaction(interrupt, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(interrupt, &action, nullptr);
    }
}

// Blocking the signals in the calling thread: a thread started meanwhile
// inherits the mask and keeps it, so only the main thread ever takes one.
void hold_interrupts() {
    if (held_depth++ > 0) return;
    sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_interrupts() {
    if (--held_depth > 0) return;
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

bool arguments(int argc, char** argv, std::vector<std::string>* args) {
    args->assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    return true;
}

bool is_terminal(FILE* stream) { return isatty(fileno(stream)); }

std::string own_executable() {
    std::error_code failure;
    fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : self.string();
}

int process_id() { return static_cast<int>(getpid()); }

// Linux names are bytes: the UTF-8 spelling is the path itself.
fs::path path_of(const std::string& utf8) { return fs::path(utf8); }
std::string text_of(const fs::path& path) { return path.string(); }

bool convert_utf8_to_cp932(const std::string& utf8, std::string* cp932) {
    return convert("UTF-8", "CP932", utf8, cp932);
}

bool convert_cp932_to_utf8(const std::string& cp932, std::string* utf8) {
    return convert("CP932", "UTF-8", cp932, utf8);
}

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_for_writing(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int create_unique(const std::string& prefix, std::string* path) {
    std::string pattern = prefix + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) *path = pattern;
    return fd;
}

long long read_some(int fd, void* buffer, size_t size) {
    ssize_t n;
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

long long read_at(int fd, void* buffer, size_t size, uint64_t offset) {
    ssize_t n;
    do n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

bool write_all(int fd, const void* buffer, size_t size) {
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all_at(int fd, const void* buffer, size_t size, uint64_t offset) {
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool set_size(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool close_file(int fd) { return ::close(fd) == 0; }

// mkostemp makes a file only its owner may read: a volume gets what any new
// file gets under the umask.
bool set_new_file_permissions(int fd, bool runnable) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = (0666 & ~mask) | (runnable ? 0111 : 0);
    return ::fchmod(fd, mode) == 0;
}

bool replace_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void remove_file_on_interrupt(const char* path) { ::unlink(path); }

EntryKind entry_kind(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return ENTRY_MISSING;
    if (S_ISREG(info.st_mode)) return ENTRY_FILE;
    if (S_ISDIR(info.st_mode)) return ENTRY_FOLDER;
    if (S_ISLNK(info.st_mode)) return ENTRY_LINK;
    return ENTRY_OTHER;
}

bool file_identity(const std::string& path, FileIdentity* identity) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    identity->volume = static_cast<uint64_t>(info.st_dev);
    identity->index = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool file_size_and_time(const std::string& path, uint64_t* size, LocalTime* modified) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    struct tm local;
    // A time the C library cannot place is taken as before every DOS date.
    if (localtime_r(&info.st_mtime, &local) == nullptr) {
        *modified = LocalTime{0, 1, 1, 0, 0, 0};
        return true;
    }
    *modified = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

std::string make_scratch_folder() {
    std::error_code failure;
    std::string pattern = (fs::temp_directory_path(failure) / "reprodisk-tool-XXXXXX").string();
    if (failure) {
        errno = failure.value();
        return "";
    }
    return ::mkdtemp(pattern.data()) == nullptr ? "" : pattern;
}

}  // namespace host
