// Start and end of the process: the host options are taken out of the
// command line (each begins with "--"), the platform is set up from them, and
// what remains becomes the DOS command line, with the program's DOS path as
// argument 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform_internal.h"

namespace {

enum : uint32_t { DEFAULT_MEMORY = 589824 };

// The usage text, around the lines of --drive and --floppy, which say what
// the host has.
const char USAGE[] =
    "Usage: reprodisk [HOST OPTIONS] [TARGET] [/debug] [/n]\n"
    "\n"
    "Reproduces the diskette or the files that this program carries.\n"
    "TARGET is a drive such as A: for a diskette, or a drive or directory for files.\n"
    "\n"
    "Host options (before the DOS command line), as --name=value or --name value:\n";
const char USAGE_CD[] = "  --cd=X:\\PATH         current drive and directory\n";
const char USAGE_AFTER_FLOPPY[] =
    "  --floppy-drives=N    diskette drives in the machine, 1 or 2 (default 2)\n"
    "  --program=PATH       volume 1 is PATH instead of this executable\n"
    "  --memory=BYTES       conventional memory for the program (default 589824)\n"
    "  --console=MODE       auto, cp932 or utf-8 (default auto)\n"
    "  --fault=FAULT        inject a fault: write:C.H:SS[:N], verify:C.H, swap:K:IMAGE,\n"
    "                       diskfull:BYTES (repeatable)\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "  --                   end of the host options\n";

// What the options ask for that must wait until every drive is mounted.
struct StartRequest {
    const char* current;      // --cd
    const char* program;      // --program
    const char* floppy[2];    // --floppy for A: and B:
    int console_mode;
};

[[noreturn]] void fail_start(const char* reason, const char* detail) {
    fprintf(stderr, "reprodisk: %s%s\n", reason, detail);
    platform_exit(1);
}

// The options that take a value: "--name=value", or "--name value" as
// getopt_long reads them.
const char* const VALUED_OPTIONS[] = {
    "--drive", "--cd", "--floppy", "--floppy-drives", "--program", "--memory", "--console", "--fault",
};

bool takes_separate_value(const char* option) {
    for (const char* name : VALUED_OPTIONS) {
        if (strcmp(option, name) == 0) return true;
    }
    return false;
}

// The value of "--name=value", or of "--name" followed by separate_value;
// null when option is not that option.
const char* option_value(const char* option, const char* name, const char* separate_value) {
    if (separate_value != nullptr) return strcmp(option, name) == 0 ? separate_value : nullptr;
    size_t length = strlen(name);
    if (strncmp(option, name, length) != 0 || option[length] != '=') return nullptr;
    return option + length + 1;
}

bool parse_memory(const char* text, uint32_t* bytes) {
    if (text[0] == '\0') return false;
    uint64_t value = 0;
    for (const char* next = text; *next != '\0'; ++next) {
        if (*next < '0' || *next > '9') return false;
        value = value * 10 + (uint64_t)(*next - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    *bytes = (uint32_t)value;
    return true;
}

int console_mode_named(const char* name) {
    if (strcmp(name, "auto") == 0) return PLATFORM_CONSOLE_AUTO;
    if (strcmp(name, "cp932") == 0) return PLATFORM_CONSOLE_CP932;
    if (strcmp(name, "utf-8") == 0) return PLATFORM_CONSOLE_UTF8;
    return -1;
}

// "X:REST" with X a drive letter: the drive's index into *drive, REST returned.
const char* split_drive_option(const char* value, int* drive) {
    char letter = value[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || value[1] != ':') return nullptr;
    *drive = letter - 'A';
    return value + 2;
}

void apply_drive_option(const char* value) {
    int drive = 0;
    const char* directory = split_drive_option(value, &drive);
    if (directory == nullptr || directory[0] == '\0') fail_start("--drive wants X:DIR, not ", value);
    if (platform_mount((char)('A' + drive), directory) != 0) {
        fail_start("cannot mount a directory that does not exist: ", directory);
    }
}

void note_floppy_option(const char* value, StartRequest* request) {
    int drive = 0;
    const char* image = split_drive_option(value, &drive);
    if (image == nullptr || image[0] == '\0' || drive > 1) {
        fail_start("--floppy wants A:IMAGE or B:IMAGE, not ", value);
    }
    request->floppy[drive] = image;
}

// One host option, its value inside it or (separate_value) the argument
// behind it; unknown or malformed options end the start.
void take_host_option(const char* option, const char* separate_value, StartRequest* request) {
    const char* value = nullptr;
    uint32_t bytes = 0;
    if (strcmp(option, "--help") == 0) {
        fputs(USAGE, stdout);
        fputs(HOST_DRIVE_OPTION_HELP, stdout);
        fputs(USAGE_CD, stdout);
        fputs(HOST_FLOPPY_OPTION_HELP, stdout);
        fputs(USAGE_AFTER_FLOPPY, stdout);
        fflush(stdout);
        platform_exit(0);
    } else if (strcmp(option, "--version") == 0) {
        printf("reprodisk 1.0.0\n");
        fflush(stdout);
        platform_exit(0);
    } else if ((value = option_value(option, "--drive", separate_value)) != nullptr) {
        apply_drive_option(value);
    } else if ((value = option_value(option, "--cd", separate_value)) != nullptr) {
        request->current = value;
    } else if ((value = option_value(option, "--floppy", separate_value)) != nullptr) {
        note_floppy_option(value, request);
    } else if ((value = option_value(option, "--floppy-drives", separate_value)) != nullptr) {
        if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0) {
            fail_start("--floppy-drives wants 1 or 2, not ", value);
        }
        platform_set_floppy_drives(value[0] - '0');
    } else if ((value = option_value(option, "--program", separate_value)) != nullptr) {
        if (value[0] == '\0') fail_start("--program wants a path", "");
        request->program = value;
    } else if ((value = option_value(option, "--memory", separate_value)) != nullptr) {
        if (!parse_memory(value, &bytes)) fail_start("--memory wants a number of bytes, not ", value);
        platform_set_memory_budget(bytes);
    } else if ((value = option_value(option, "--console", separate_value)) != nullptr) {
        request->console_mode = console_mode_named(value);
        if (request->console_mode < 0) fail_start("--console wants auto, cp932 or utf-8, not ", value);
    } else if ((value = option_value(option, "--fault", separate_value)) != nullptr) {
        if (platform_add_fault(value) != 0) fail_start("not a fault this program knows: ", value);
    } else {
        fail_start("unknown option ", option);
    }
}

void apply_start_request(const StartRequest* request) {
    platform_set_console(request->console_mode);
    if (request->current != nullptr && platform_set_current(request->current) != 0) {
        fail_start("--cd names no directory on a mounted drive: ", request->current);
    }
    for (uint8_t unit = 0; unit < 2; ++unit) {
        const char* image = request->floppy[unit];
        if (image != nullptr && platform_set_floppy(unit, image) != 0) {
            fail_start("cannot use this as a diskette (no image file or block device): ", image);
        }
    }
}

// Argument 0: the DOS path of the program file through the mounts.
char* program_dos_path(const char* program) {
    static char dos_path[DOS_PATH_LIMIT + 1];
    char real[HOST_PATH_SIZE];
    if (host_program_file(program, real, sizeof real) != 0) {
        fail_start("cannot find the program file ", program != nullptr ? program : "(the running executable)");
    }
    if (platform_dos_path(real, dos_path, sizeof dos_path) != 0) {
        fail_start("the program file has no DOS path (it lies on no mounted drive, its DOS path "
                   "is longer than 259 bytes, or a name has no code page 932 form): ",
                   real);
    }
    return dos_path;
}

// Nothing the run writes may land on the program it runs or the one it
// reads as volume 1.
void protect_program_files(const char* program) {
    char real[HOST_PATH_SIZE];
    if (host_program_file(nullptr, real, sizeof real) == 0) protect_host_file(real);
    if (program != nullptr && host_program_file(program, real, sizeof real) == 0) protect_host_file(real);
}

// The DOS command line lives until the process ends; a later start (the
// tests start many times) replaces it. The arguments as the host gave them
// stay beside it for the hints, which speak of them as typed.
char** start_arguments;
char** dos_arguments;
char* converted_arguments;

// The DOS arguments 1 to count - 1 in code page 932. The host passes them as
// UTF-8, as it names its files, whatever standard output is; only under a
// locale whose codeset is code page 932 are they its bytes already. An
// argument that does not come back unchanged from code page 932 would name
// another place (a "¥" would become the separator 5Ch), so it is refused
// before anything is asked or written.
void convert_dos_arguments(char* const* arguments, int count) {
    bool bytes_are_cp932 = host_locale_is_cp932();
    dos_arguments = static_cast<char**>(calloc((size_t)count + 1, sizeof(char*)));
    if (dos_arguments == nullptr) fail_start("out of memory", "");
    size_t room = 0;
    for (int i = 1; i < count; ++i) room += strlen(arguments[i]) * 3 + 1;
    converted_arguments = static_cast<char*>(malloc(room + 1));
    if (converted_arguments == nullptr) fail_start("out of memory", "");
    char* next = converted_arguments;
    for (int i = 1; i < count; ++i) {
        size_t length = strlen(arguments[i]);
        size_t size = length * 3 + 1;
        int converted = bytes_are_cp932 ? name_cp932_to_utf8(arguments[i], length, next, size)
                                        : name_utf8_to_cp932(arguments[i], length, next, size);
        if (converted != 0) {
            fail_start(bytes_are_cp932 ? "an argument that is not code page 932 text: "
                                       : "an argument that code page 932 cannot hold unchanged: ",
                       arguments[i]);
        }
        if (bytes_are_cp932) memcpy(next, arguments[i], length + 1);
        dos_arguments[i] = next;
        next += strlen(next) + 1;
    }
}

}  // namespace

void platform_reset(void) {
    stream_close_all();
    handles_reset();
    folders_reset();
    writes_reset();
    mounts_reset();
    floppy_reset();
    memory_reset();
    faults_reset();
    console_reset();
    host_failures_reset();
}


void platform_start(int argc, char** argv, int* dos_argc, char*** dos_argv) {
    host_process_start();
    host_arguments(&argc, &argv);
    platform_reset();
    StartRequest request = {};
    request.console_mode = PLATFORM_CONSOLE_AUTO;
    free(start_arguments);
    free(dos_arguments);
    free(converted_arguments);
    dos_arguments = nullptr;
    converted_arguments = nullptr;
    start_arguments = static_cast<char**>(calloc((size_t)argc + 2, sizeof(char*)));
    if (start_arguments == nullptr) fail_start("out of memory", "");
    char** arguments = start_arguments;
    int count = 1;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_ended && strcmp(argv[i], "--") == 0) {
            options_ended = true;
        } else if (!options_ended && strncmp(argv[i], "--", 2) == 0) {
            const char* option = argv[i];
            const char* separate_value = nullptr;
            if (takes_separate_value(option)) {
                if (i + 1 >= argc) fail_start(option, " wants a value");
                separate_value = argv[++i];
            }
            take_host_option(option, separate_value, &request);
        } else {
            arguments[count++] = argv[i];
        }
    }
    apply_start_request(&request);
    convert_dos_arguments(arguments, count);
    hint_about_dos_arguments(arguments, count, request.floppy);
    dos_arguments[0] = program_dos_path(request.program);
    protect_program_files(request.program);
    *dos_argc = count;
    *dos_argv = dos_arguments;
}
