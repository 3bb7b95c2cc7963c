// The system under reprodisk-tool and its container writer: what they need of
// the host beyond the platform layer's entry points. One file per host
// implements it (host/linux.cpp, host/win32.cpp); nothing else in tools/ knows
// which system it runs on.
//
// Paths and names are UTF-8 strings here, as everywhere in the tool. Failures
// leave an errno value in errno, which pack::system_reason puts into words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// --- the process

// The program that carries a set unless --for or --stub names another: its
// system's name for --for, and its file name beside reprodisk-tool.
extern const char NATIVE_SYSTEM[];
extern const char NATIVE_PROGRAM[];

// Sets up the process before any command: an interrupt (Ctrl+C, or a signal
// that ends a process) removes the temporary files and ends it with 128 +
// the number of the signal it stands for; a write past a file-size limit
// fails instead of ending it; threads take small stacks and share one heap.
void prepare_process();

// While held, an interrupt waits: a set being renamed into place must not
// end half renamed. Held by one thread at a time, and nests; threads started
// meanwhile never take an interrupt themselves.
void hold_interrupts();
void release_interrupts();

// The command line in UTF-8, the program's own name left out. False when an
// argument cannot be written in UTF-8.
bool arguments(int argc, char** argv, std::vector<std::string>* args);

// Whether stream is a terminal (a console), where progress lines belong.
bool is_terminal(FILE* stream);

// The path of the running executable; empty when the host cannot tell.
std::string own_executable();

int process_id();

// --- names and text

// A path from its UTF-8 spelling, and a path's UTF-8 spelling.
std::filesystem::path path_of(const std::string& utf8);
std::string text_of(const std::filesystem::path& path);
// The last component of path, and the path of name beside it (in the folder
// that holds path's last component), the folder spelled as path spells it.
inline std::string file_name_of(const std::string& path) { return text_of(path_of(path).filename()); }
inline std::string beside(const std::string& path, const std::string& name) {
    const std::string last = file_name_of(path);
    if (last.size() > path.size() || path.compare(path.size() - last.size(), last.size(), last) != 0)
        return text_of(path_of(path).parent_path() / path_of(name));
    return path.substr(0, path.size() - last.size()) + name;
}

// Text in UTF-8 and in code page 932, each character converted to its
// counterpart. False when the input is not valid in its encoding or holds a
// character the other lacks; nothing is mapped to a look-alike.
bool convert_utf8_to_cp932(const std::string& utf8, std::string* cp932);
bool convert_cp932_to_utf8(const std::string& cp932, std::string* utf8);

// --- files: descriptors of the C library, read and written whole

// Opens an existing file for reading; -1 when it cannot be opened.
int open_for_reading(const std::string& path);
// Creates path, or empties the file there, for writing; -1 on failure.
int open_for_writing(const std::string& path);
// Creates a file that did not exist, named prefix and six characters that
// make it unique, for reading and writing; -1 on failure. *path is its name.
int create_unique(const std::string& prefix, std::string* path);
// Reads up to size bytes (at offset); the count, 0 at the end, -1 on failure.
long long read_some(int fd, void* buffer, size_t size);
long long read_at(int fd, void* buffer, size_t size, uint64_t offset);
// Writes every byte (at offset); false on failure (a full disk is ENOSPC).
bool write_all(int fd, const void* buffer, size_t size);
bool write_all_at(int fd, const void* buffer, size_t size, uint64_t offset);
bool set_size(int fd, uint64_t size);
bool close_file(int fd);
// A new volume file takes the permissions a new file gets, and volume 1,
// the program, may be run where the host keeps that in the file.
bool set_new_file_permissions(int fd, bool runnable);
// Renames from to to, replacing a file there, in one step.
bool replace_file(const std::string& from, const std::string& to);
// Removes a file whose path is stored in a fixed slot; callable while an
// interrupt ends the process.
void remove_file_on_interrupt(const char* path);

// --- files: what the host knows of them

enum EntryKind { ENTRY_MISSING, ENTRY_FILE, ENTRY_FOLDER, ENTRY_LINK, ENTRY_OTHER };
// The entry at path itself, a link not followed.
EntryKind entry_kind(const std::string& path);

// What tells two names of one file apart from two files.
struct FileIdentity {
    uint64_t volume = 0, index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};
// The identity of the file path names, links followed; false when none.
bool file_identity(const std::string& path, FileIdentity* identity);

// Local date and time in the host's time zone.
struct LocalTime {
    int year, month, day, hour, minute, second;
};
// The size of the file at path and the local time it was last modified;
// false when the host cannot tell.
bool file_size_and_time(const std::string& path, uint64_t* size, LocalTime* modified);

// A fresh empty folder under the system's folder for temporary files; empty
// on failure.
std::string make_scratch_folder();

}  // namespace host
