// Directory creation: before a file of a module is created, every directory on
// its path is made to exist, the outermost first. A directory is recognised by
// the null device, which DOS shows in every existing directory and nowhere else.
#include <string.h>

#include "files/files.h"
#include "frame/frame.h"

enum {
    MAX_DIRECTORY_LEVELS = 10,  // entries examined, the root entry included
    DIRECTORY_PATH_SIZE = 260,  // room for any directory part of a 259-character path
    FIND_ALL_FILES = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
};

// The directory part of a path cut into its pieces. The separators of the
// copy are overwritten with zero bytes, so each entry is a text of its own.
struct DirectoryComponents {
    char drive[3];                            // "A:" or empty
    char directory[DIRECTORY_PATH_SIZE];      // the pieces, zero-separated
    const char* entries[MAX_DIRECTORY_LEVELS];  // "" first for a path from the root
    int count;
};

// Bytes of the character that starts at text: a lead byte takes the next byte
// with it, so the second byte of a double-byte character is never a separator.
static size_t character_length(const char* text) {
    return (cp932_is_lead_byte((uint8_t)text[0]) && text[1] != '\0') ? 2 : 1;
}

// Drive part and directory part (everything up to and including the last
// separator). The file name behind it plays no part here. Returns -1 when the
// directory part does not fit the buffer.
static int split_directory_part(const char* path, DirectoryComponents* parts) {
    parts->drive[0] = '\0';
    if (path[0] != '\0' && path[1] == ':') {  // ':' is never a second byte
        memcpy(parts->drive, path, 2);
        parts->drive[2] = '\0';
        path += 2;
    }
    const char* last = text_last_backslash(path);
    size_t length = last ? (size_t)(last - path) + 1 : 0;
    if (length >= sizeof parts->directory) return -1;
    memcpy(parts->directory, path, length);
    parts->directory[length] = '\0';
    return 0;
}

// Cuts the directory part at its separators. Several separators in a row count
// as one; a leading one stands for the root and gives the empty entry 0. Only
// the first MAX_DIRECTORY_LEVELS entries are kept.
static void list_components(DirectoryComponents* parts) {
    char* cursor = parts->directory;
    parts->count = 0;
    if (*cursor == '\\') parts->entries[parts->count++] = "";
    while (*cursor != '\0' && parts->count < MAX_DIRECTORY_LEVELS) {
        while (*cursor == '\\') *cursor++ = '\0';
        if (*cursor == '\0') break;
        parts->entries[parts->count++] = cursor;
        while (*cursor != '\0' && *cursor != '\\') cursor += character_length(cursor);
        if (*cursor == '\\') *cursor++ = '\0';  // ends the entry, even the last one kept
    }
}

// True when the directory drive + directory exists, found through its NUL device.
static bool directory_exists(const char* drive, const char* directory) {
    char test_path[DIRECTORY_PATH_SIZE + 8];
    text_format(test_path, sizeof test_path, "%s%s\\NUL", drive, directory);
    DosFindResult found;
    return dos_find_first(test_path, FIND_ALL_FILES, &found) == 0;
}

void make_directories(const char* path) {
    DirectoryComponents parts;
    if (split_directory_part(path, &parts) != 0) stop_with_error(MSG_MKDIR_FAILED, path);
    list_components(&parts);

    char accumulated[DIRECTORY_PATH_SIZE];
    char creation_path[DIRECTORY_PATH_SIZE + 2];
    accumulated[0] = '\0';
    for (int i = 0; i < parts.count; ++i) {
        // The levels are pieces of the directory part joined by single
        // separators, so they never outgrow it.
        if (i == 0) {
            text_copy(accumulated, sizeof accumulated, parts.entries[0]);
        } else {
            text_append(accumulated, sizeof accumulated, "\\");
            text_append(accumulated, sizeof accumulated, parts.entries[i]);
        }
        if (directory_exists(parts.drive, accumulated)) continue;
        text_format(creation_path, sizeof creation_path, "%s%s", parts.drive, accumulated);
        if (dos_make_directory(creation_path) != 0) stop_with_error(MSG_MKDIR_FAILED, creation_path);
    }
}
