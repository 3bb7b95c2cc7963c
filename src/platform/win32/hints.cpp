// Hints on standard error, in English, where people new to the program
// stumble over the DOS command line on a Windows host. They explain; they
// change nothing: the arguments go to the program as typed, so the console
// output, the questions and the exit status stay those of the DOS program.
#include <stdio.h>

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

}  // namespace

void platform_hint(const char* text) {
    fflush(stdout);
    fprintf(stderr, "reprodisk: hint: %s\n", text);
    fflush(stderr);
}

void hint_about_dos_arguments(char* const* arguments, int count, const char* const floppy_images[2]) {
    for (int i = 1; i < count; ++i) {
        if (is_switch(arguments[i])) continue;
        hint_about_empty_drive(arguments[i], floppy_images);
        return;
    }
}
