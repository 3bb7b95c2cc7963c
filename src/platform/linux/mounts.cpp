// The mounts on Linux: which host folder each DOS drive is (C: is / unless
// mounted elsewhere, starting at the current directory), and the DOS path of
// a host path. The table and the normal form of DOS paths are in drives.cpp;
// the folders of the host are walked one component at a time by folders.cpp.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { DOS_NAME_SIZE = 260 };

bool is_directory(const char* host_path) {
    struct stat info;
    return stat(host_path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The DOS directory of a host folder below the drive root host_root, or -1
// when it does not lie there or a name cannot be written in code page 932.
bool host_path_is_under(const char* host_root, const char* host_path) {
    size_t root_length = strcmp(host_root, "/") == 0 ? 0 : strlen(host_root);
    if (strncmp(host_path, host_root, root_length) != 0) return false;
    char after = host_path[root_length];
    return after == '\0' || after == '/';
}

int dos_directory_below(const char* host_root, const char* host_folder, char* out, size_t size) {
    if (!host_path_is_under(host_root, host_folder)) return -1;
    const char* rest = host_folder + (strcmp(host_root, "/") == 0 ? 0 : strlen(host_root));
    out[0] = '\0';
    while (*rest != '\0') {
        if (*rest == '/') {
            ++rest;
            continue;
        }
        size_t length = strcspn(rest, "/");
        char dos_name[DOS_NAME_SIZE];
        if (name_utf8_to_cp932(rest, length, dos_name, sizeof dos_name) != 0) return -1;
        size_t used = strlen(out);
        size_t needed = used + (used > 0 ? 1 : 0) + strlen(dos_name);
        if (needed >= size) return -1;
        if (used > 0) text_append(out, size, "\\");
        text_append(out, size, dos_name);
        rest += length;
    }
    return 0;
}

void start_at_host_current_directory(int drive) {
    char here[HOST_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr) return;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(mounted_host_folder(drive), here, below, sizeof below) != 0) return;
    drive_set_current_directory(drive, below);
}

}  // namespace

const char HOST_DRIVE_OPTION_HELP[] =
    "  --drive=X:DIR        mount host directory DIR as DOS drive X (C: is / by default)\n";
const char HOST_FLOPPY_OPTION_HELP[] =
    "  --floppy=X:IMAGE     the diskette in floppy drive A or B: an image file or a block device\n";

void mounts_reset(void) {
    forget_resolved_paths();
    drives_clear();
    platform_mount('C', "/");
}

int platform_mount(char drive_letter, const char* host_directory) {
    int drive = drive_index_of_letter(drive_letter);
    if (drive < 0 || host_directory == nullptr || host_directory[0] == '\0') return -1;
    char real[PATH_MAX];
    if (realpath(host_directory, real) == nullptr || !is_directory(real)) return -1;
    if (strlen(real) >= HOST_PATH_SIZE) return -1;
    forget_remembered_host_state();
    drive_set_mount(drive, real);
    if (drive == 2) start_at_host_current_directory(drive);
    return 0;
}

int platform_dos_path(const char* host_path, char* out, size_t size) {
    if (host_path == nullptr || out == nullptr || size == 0) return -1;
    char real[PATH_MAX];
    if (realpath(host_path, real) == nullptr) return -1;
    int best = -1;
    size_t best_length = 0;
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        const char* root = mounted_host_folder(drive);
        if (root == nullptr) continue;
        size_t length = strlen(root);
        if (best >= 0 && length <= best_length) continue;
        if (!host_path_is_under(root, real)) continue;
        best = drive;
        best_length = length;
    }
    if (best < 0) return -1;
    char below[DOS_PATH_LIMIT + 1];
    if (dos_directory_below(mounted_host_folder(best), real, below, sizeof below) != 0) return -1;
    size_t wanted = 3 + strlen(below);
    if (wanted > DOS_PATH_LIMIT || wanted >= size) return -1;
    text_format(out, size, "%c:\\%s", 'A' + best, below);
    return 0;
}
