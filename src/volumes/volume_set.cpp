// The volume set: volume 1 is the program file, volumes 2 to 10 are companion
// files beside it whose names follow from the program's own name. The set is
// opened once, its companions looked for, and moved on volume by volume as the
// data reader uses up each data section.
#include <string.h>

#include "frame/frame.h"
#include "volumes/volumes.h"

namespace {

enum : uint8_t { FIND_ATTRIBUTES = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM };
enum { BASE_NAME_LIMIT = 8 };

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A DOS path cut into the part before the base name (drive and directory),
// the base name, and nothing more: the extension is replaced anyway.
struct PathParts {
    char prefix[VOLUME_PATH_SIZE];
    char base[VOLUME_PATH_SIZE];
};

void split_path(const char* path, PathParts* parts) {
    const char* separator = text_last_backslash(path);
    const char* name = path;
    if (separator)
        name = separator + 1;
    else if (is_ascii_letter(path[0]) && path[1] == ':')
        name = path + 2;
    size_t prefix_length = size_t(name - path);
    memcpy(parts->prefix, path, prefix_length);
    parts->prefix[prefix_length] = '\0';

    // "." is never the second byte of a double-byte character, so the last
    // one in the name is the start of the extension.
    const char* dot = strrchr(name, '.');
    size_t base_length = dot ? size_t(dot - name) : strlen(name);
    memcpy(parts->base, name, base_length);
    parts->base[base_length] = '\0';
}

// drive + directory + stem [+ character] + "." + extension into entry; false
// when the result would not fit the entry.
bool compose_volume_path(char* entry, const PathParts* parts, const char* stem, char character,
                         const char* extension) {
    size_t length = strlen(parts->prefix) + strlen(stem) + (character ? 1 : 0) + 1 + strlen(extension);
    if (length >= VOLUME_PATH_SIZE) return false;
    if (character)
        text_format(entry, VOLUME_PATH_SIZE, "%s%s%c.%s", parts->prefix, stem, character, extension);
    else
        text_format(entry, VOLUME_PATH_SIZE, "%s%s.%s", parts->prefix, stem, extension);
    return true;
}

void replace_extension_with_exe(char* path) {
    char* name = const_cast<char*>(path_file_name(path));
    char* dot = strrchr(name, '.');
    if (dot) *dot = '\0';
    text_append(path, VOLUME_PATH_SIZE, ".EXE");
}

void release_partial_paths(void) {
    for (int k = 0; k < MAX_VOLUMES; k++) {
        memory_release(run.volume_paths[k]);
        run.volume_paths[k] = nullptr;
    }
}

void allocate_volume_paths(void) {
    for (int k = 0; k < run.volume_count; k++) {
        run.volume_paths[k] = static_cast<char*>(memory_allocate(VOLUME_PATH_SIZE));
        if (!run.volume_paths[k]) {
            release_partial_paths();
            stop_with_error(MSG_NO_MEMORY, nullptr);
        }
    }
}

// The names of volumes 2 to volume_count, each behind one blank: the list
// that the missing-volume texts show. It lives in io_buffer while the set is
// being opened.
char* build_volume_list(void) {
    char* list = reinterpret_cast<char*>(run.io_buffer);
    list[0] = '\0';
    for (int k = 1; k < run.volume_count; k++) {
        text_append(list, IO_BUFFER_SIZE, " ");
        text_append(list, IO_BUFFER_SIZE, run.volume_names[k]);
    }
    return list;
}

void log_input_files(const char* volume_list) {
    if (!run.debug_on) return;
    log_line(msg(MSG_INPUT_FILES));
    log_line(run.volume_names[0]);
    log_line(volume_list);
    log_line("\n");
}

// Step 12 of opening: each companion beside the program gets the program
// diskette's code. 0 = go on, -1 = a companion is missing and the program
// runs from a hard disk.
int look_for_companions(const char* volume_list) {
    DosFindResult found;
    for (int k = 2; k <= run.volume_count; k++) {
        if (dos_find_first(run.volume_paths[k - 1], FIND_ATTRIBUTES, &found) == 0) {
            run.volume_codes[k - 1] = run.volume_codes[0];
            platform_protect_file(run.volume_paths[k - 1]);
            continue;
        }
        if (run.program_drive > 1) return record_error(MSG_NEEDS_VOLUME_SAME_DIR, volume_list);
        // From a diskette the missing files may be on diskettes still to come.
        text_format(run.message_buffer, sizeof run.message_buffer, msg(MSG_NEEDS_VOLUME), volume_list);
        print_text(run.message_buffer);
        if (ask_yes_no(msg(MSG_CONTINUE_YN), "")) return 0;
        exit_program(1);
    }
    return 0;
}

// The program as built, run with a target, has no set behind it: its end
// reads as a damaged volume. The operator is told what is missing.
void hint_when_nothing_appended(const char* program_path) {
    if (platform_program_appended(program_path) == 0)
        platform_hint("no volume set is appended to this program; make one with reprodisk-tool pack");
}

}  // namespace

const char* path_file_name(const char* path) {
    const char* separator = text_last_backslash(path);
    return separator ? separator + 1 : path;
}

int build_volume_names(char** table, const char* extension, int count) {
    if (count <= 0) return 0;
    if (count > MAX_VOLUMES) return 1;
    PathParts parts;
    split_path(table[0], &parts);
    size_t base_length = strlen(parts.base);
    if (base_length > BASE_NAME_LIMIT) return 1;

    char stem[BASE_NAME_LIMIT + 1];
    char own_character = 0;
    char sequence = '1';
    memcpy(stem, parts.base, base_length + 1);
    if (base_length == BASE_NAME_LIMIT) {
        uint8_t last = uint8_t(parts.base[BASE_NAME_LIMIT - 1]);
        if (last < '0' || last - '0' + count > 10) return 1;
        stem[BASE_NAME_LIMIT - 1] = '\0';
        own_character = char(last);
        sequence = char(last + 1);
    }

    for (int k = 2; k <= count; k++, sequence++)
        if (!compose_volume_path(table[k - 1], &parts, stem, sequence, extension)) return 1;
    if (!compose_volume_path(table[0], &parts, stem, own_character, extension)) return 1;
    for (int k = 0; k < count; k++) text_upper_case(table[k]);
    return 0;
}

int open_volume_set(const char* program_path) {
    if (!run.io_buffer) run.io_buffer = static_cast<uint8_t*>(memory_allocate(IO_BUFFER_SIZE));
    if (!run.io_buffer) stop_with_error(MSG_NO_MEMORY, nullptr);
    run.current_volume = 1;
    text_format(run.description_buffer, sizeof run.description_buffer, msg(MSG_PROGRAM_DISKETTE),
                path_file_name(program_path));
    run.volume_codes[0] = '0';
    if (validate_volume(program_path) != 0) {
        hint_when_nothing_appended(program_path);
        stop_run(run.message_buffer);
    }
    // A set of no volumes, or of more than the names can carry, is no set.
    if (run.volume_count == 0 || run.volume_count > MAX_VOLUMES) stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);

    allocate_volume_paths();
    text_copy(run.volume_paths[0], VOLUME_PATH_SIZE, program_path);
    if (build_volume_names(run.volume_paths, "DAT", run.volume_count) != 0)
        stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
    replace_extension_with_exe(run.volume_paths[0]);

    for (int k = 0; k < run.volume_count; k++)
        text_copy(run.volume_names[k], sizeof run.volume_names[k], path_file_name(run.volume_paths[k]));
    const char* volume_list = build_volume_list();
    log_input_files(volume_list);
    return look_for_companions(volume_list);
}

int next_volume(void) {
    if (run.current_volume >= run.volume_count) return 1;
    run.current_volume++;
    int k = run.current_volume;
    text_format(run.description_buffer, sizeof run.description_buffer, msg(MSG_VOLUME_DISKETTE),
                run.volume_names[k - 1]);
    if (run.volume_codes[k - 1] == 0) {
        // The diskette now in the drive may hold this volume as well; if not,
        // it is on the next diskette of the set.
        uint8_t previous = run.volume_codes[k - 2];
        bool here = file_on_drive(run.program_drive, run.volume_names[k - 1]);
        run.volume_codes[k - 1] = here ? previous : uint8_t(previous + 1);
    }
    if (validate_volume(run.volume_paths[k - 1]) != 0) stop_run(run.message_buffer);
    return 0;
}

int file_on_drive(uint8_t drive, const char* name) {
    char path[VOLUME_PATH_SIZE + 4];
    text_format(path, sizeof path, "%c:%s", 'A' + drive, name);
    DosFindResult found;
    return dos_find_first(path, FIND_ATTRIBUTES, &found) == 0 ? 1 : 0;
}

void release_volume_paths(void) {
    for (int k = 0; k < run.volume_count && k < MAX_VOLUMES; k++) {
        memory_release(run.volume_paths[k]);
        run.volume_paths[k] = nullptr;
    }
}
