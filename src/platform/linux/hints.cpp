// Hints on standard error, in English, where people new to the program
// stumble over the DOS command line on a Linux host. They explain; they change
// nothing: the arguments go to the program as typed, so the console output,
// the questions and the exit status stay those of the DOS program.
#include <stdio.h>
#include <string.h>

#include "platform/platform_internal.h"

namespace {

bool is_switch(const char* argument) { return argument[0] == '/' || argument[0] == '-'; }

// A target "A:" or "B:" (anything may follow) names a drive that needs a
// diskette or a folder on this host; with neither it answers "not ready".
void hint_about_empty_drive(const char* target, const char* const floppy_images[2]) {
    char letter = target[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
    if ((letter != 'A' && letter != 'B') || target[1] != ':') return;
    int drive = letter - 'A';
    if (floppy_images[drive] != nullptr || mounted_host_folder(drive) != nullptr) return;
    char text[200];
    text_format(text, sizeof text,
                "drive %c: holds neither a diskette nor a folder here: give --floppy=%c:IMAGE for a "
                "diskette image, or --drive=%c:DIR for a folder",
                letter, letter, letter);
    platform_hint(text);
}

// The DOS spelling of a host path through the mount of the longest host
// folder that holds it, names left as the host spells them; false when no
// drive holds it.
bool dos_spelling(const char* host_path, char* out, size_t size) {
    int best = -1;
    size_t best_length = 0;
    for (int drive = 0; drive < 26; ++drive) {
        const char* folder = mounted_host_folder(drive);
        if (folder == nullptr) continue;
        size_t length = strcmp(folder, "/") == 0 ? 0 : strlen(folder);
        if (strncmp(host_path, folder, length) != 0) continue;
        if (host_path[length] != '\0' && host_path[length] != '/') continue;
        if (best >= 0 && length <= best_length) continue;
        best = drive;
        best_length = length;
    }
    if (best < 0) return false;
    const char* rest = host_path + best_length;
    while (*rest == '/') ++rest;
    text_format(out, size, "%c:\\%s", 'A' + best, rest);
    for (char* c = out; *c != '\0'; ++c) {
        if (*c == '/') *c = '\\';
    }
    return true;
}

// "/data/out" is a switch to the DOS command line ("/d", accepted and
// ignored; "/home/..." is refused), never the folder the user meant.
void hint_about_unix_path(const char* argument) {
    if (argument[0] != '/' || strchr(argument + 1, '/') == nullptr) return;
    char spelled[300];
    char text[700];
    if (dos_spelling(argument, spelled, sizeof spelled)) {
        text_format(text, sizeof text,
                    "\"%s\" is read as a DOS switch, not as a path; DOS paths are written C:\\... "
                    "(C: is the host root unless --drive mounts it elsewhere): here %s",
                    argument, spelled);
    } else {
        text_format(text, sizeof text,
                    "\"%s\" is read as a DOS switch, not as a path; DOS paths are written C:\\... "
                    "(C: is the host root unless --drive mounts it elsewhere)",
                    argument);
    }
    platform_hint(text);
}

}  // namespace

void platform_hint(const char* text) {
    fflush(stdout);
    fprintf(stderr, "reprodisk: hint: %s\n", text);
    fflush(stderr);
}

void hint_about_dos_arguments(char* const* arguments, int count, const char* const floppy_images[2]) {
    bool target_seen = false;
    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i];
        hint_about_unix_path(argument);
        if (!target_seen && !is_switch(argument)) {
            target_seen = true;
            hint_about_empty_drive(argument, floppy_images);
        }
    }
}
