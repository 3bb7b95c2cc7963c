// The decoded stream of a module: RunMode 2, a header flag of 0, then for each
// regular file of the folder (recursive, sorted by DOS name) its FileRecord
// header and its contents. Folders themselves are not stored: the format has
// no record for a directory, so an empty folder does not come back.
#include "pack/pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "frame/run_state.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

// L counts 13 header bytes, the name and its NUL, and is one byte wide.
const size_t NAME_LIMIT = 241;
const uint64_t SIZE_LIMIT = 0x7FFFFFFF;  // the size field is a signed 32-bit value

struct ModuleFile {
    fs::path host_path;
    std::string dos_name;   // code page 932, "\" between levels
    std::string sort_key;   // dos_name upper-cased: DOS does not tell cases apart
    uint64_t size = 0;
    uint8_t attributes = 0;
    uint16_t date = 0, time = 0;
};

std::string shown(const fs::path& path) { return "\"" + path.string() + "\""; }

// A character DOS does not allow in a name, looked for in the UTF-8 form: no
// byte of a multibyte UTF-8 character is below 80h, so none is mistaken.
bool has_forbidden_character(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) return true;
    return false;
}

bool dos_name_of(const fs::path& relative, std::string* dos_name, std::string* error) {
    std::string joined;
    for (const fs::path& part : relative) {
        std::string component = part.string();
        if (has_forbidden_character(component)) {
            *error = shown(relative) + ": a name with a character DOS does not allow (< > : \" / \\ | ? * or a control character)";
            return false;
        }
        char converted[512];
        if (platform_name_to_dos(component.c_str(), converted, sizeof converted) != 0) {
            *error = shown(relative) + ": a name that code page 932 cannot hold";
            return false;
        }
        if (!joined.empty()) joined += '\\';
        joined += converted;
    }
    if (joined.size() > NAME_LIMIT) {
        *error = shown(relative) + ": the DOS name is " + std::to_string(joined.size()) +
                 " bytes; at most 241 fit in a file record";
        return false;
    }
    *dos_name = joined;
    return true;
}

// DOS packed date and time of a modification time, in local time. DOS dates
// run from 1980 to 2107; times outside are pinned to the nearest end.
void dos_stamp_of(time_t modified, uint16_t* date, uint16_t* time) {
    struct tm local;
    if (localtime_r(&modified, &local) == nullptr) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    int year = local.tm_year + 1900;
    if (year < 1980) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    int second = std::min(local.tm_sec, 59);
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
}

bool describe_file(const fs::path& folder, const fs::path& host_path, ModuleFile* file, std::string* error) {
    fs::path relative = host_path.lexically_relative(folder);
    if (!dos_name_of(relative, &file->dos_name, error)) return false;
    file->sort_key = file->dos_name;
    text_upper_case(file->sort_key.data());
    file->host_path = host_path;

    struct stat info;
    if (lstat(host_path.c_str(), &info) != 0) {
        *error = shown(host_path) + ": " + std::strerror(errno);
        return false;
    }
    if (uint64_t(info.st_size) > SIZE_LIMIT) {
        *error = shown(host_path) + ": " + std::to_string(info.st_size) +
                 " bytes; a file of a module holds at most 2,147,483,647";
        return false;
    }
    file->size = uint64_t(info.st_size);
    dos_stamp_of(info.st_mtime, &file->date, &file->time);
    if (platform_host_attributes(host_path.c_str(), &file->attributes) != 0) {
        *error = shown(host_path) + ": its attributes cannot be read";
        return false;
    }
    file->attributes &= DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
    return true;
}

bool collect_files(const fs::path& folder, std::vector<ModuleFile>* files, std::string* error) {
    std::error_code failure;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, failure);
    for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
        const fs::directory_entry& entry = *walk;
        fs::file_status status = entry.symlink_status(failure);
        if (failure) break;
        if (fs::is_symlink(status)) {
            *error = shown(entry.path()) + ": a symbolic link; a module holds only regular files";
            return false;
        }
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            *error = shown(entry.path()) + ": not a regular file";
            return false;
        }
        ModuleFile file;
        if (!describe_file(folder, entry.path(), &file, error)) return false;
        files->push_back(std::move(file));
    }
    if (failure) {
        *error = shown(folder) + ": " + failure.message();
        return false;
    }
    std::sort(files->begin(), files->end(),
              [](const ModuleFile& a, const ModuleFile& b) { return a.sort_key < b.sort_key; });
    for (size_t i = 1; i < files->size(); i++)
        if ((*files)[i].sort_key == (*files)[i - 1].sort_key) {
            *error = shown((*files)[i - 1].host_path) + " and " + shown((*files)[i].host_path) +
                     " have the same DOS name; one would overwrite the other";
            return false;
        }
    return true;
}

void put_file_record(Bytes& stream, const ModuleFile& file) {
    size_t length = 13 + file.dos_name.size() + 1;
    uint32_t size = static_cast<uint32_t>(file.size);
    stream.push_back(static_cast<uint8_t>(length));
    stream.push_back(file.attributes);
    for (int shift = 0; shift < 32; shift += 8) stream.push_back(static_cast<uint8_t>(size >> shift));
    stream.push_back(static_cast<uint8_t>(file.date & 0xFF));
    stream.push_back(static_cast<uint8_t>(file.date >> 8));
    stream.push_back(static_cast<uint8_t>(file.time & 0xFF));
    stream.push_back(static_cast<uint8_t>(file.time >> 8));
    stream.insert(stream.end(), 4, 0);  // reserved
    stream.insert(stream.end(), file.dos_name.begin(), file.dos_name.end());
    stream.push_back(0);
}

bool put_file_contents(Bytes& stream, const ModuleFile& file, std::string* error) {
    std::ifstream in(file.host_path, std::ios::binary);
    size_t start = stream.size();
    stream.resize(start + file.size);
    if (!in || !in.read(reinterpret_cast<char*>(stream.data() + start), std::streamsize(file.size)) ||
        in.peek() != std::ifstream::traits_type::eof()) {
        *error = shown(file.host_path) + ": cannot be read whole (changed while packing?)";
        return false;
    }
    return true;
}

}  // namespace

bool module_stream_from_folder(const std::string& folder, Bytes* stream, std::string* error) {
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        *error = shown(folder) + ": not a folder";
        return false;
    }
    std::vector<ModuleFile> files;
    if (!collect_files(fs::path(folder), &files, error)) return false;

    // The whole stream at once: grown file by file, it would be copied over
    // and over on the way to hundreds of megabytes.
    uint64_t total = 3;
    for (const ModuleFile& file : files) total += 1 + 13 + file.dos_name.size() + 1 + file.size;
    stream->clear();
    stream->reserve(total);
    stream->push_back(RUN_MODE_MODULE);
    stream->insert(stream->end(), {0, 0});  // header flag 0: no skipped table
    for (const ModuleFile& file : files) {
        put_file_record(*stream, file);
        if (!put_file_contents(*stream, file, error)) return false;
    }
    return true;
}

}  // namespace pack
