// The decoded stream of a module: RunMode 2, a header flag of 0, then for each
// regular file of the folder (recursive, sorted by DOS name) its FileRecord
// header and its contents. Folders themselves are not stored: the format has
// no record for a directory, so an empty folder does not come back.
#include "pack/pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "frame/run_state.h"
#include "host.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

// L counts 13 header bytes, the name and its NUL, and is one byte wide.
const size_t NAME_LIMIT = 241;
// The program makes at most ten folder levels of a path, the target's own
// among them: with the target A: (or none) a file may lie ten folders deep,
// below C:\ nine, below C:\WORK eight. Deeper files could never be made.
const size_t FOLDER_LEVEL_LIMIT = 10;
const uint64_t SIZE_LIMIT = 0x7FFFFFFF;  // the size field is a signed 32-bit value

struct ModuleFile {
    fs::path host_path;
    std::string dos_name;   // code page 932, "\" between levels
    std::string sort_key;   // dos_name upper-cased: DOS does not tell cases apart
    uint64_t size = 0;
    uint8_t attributes = 0;
    uint16_t date = 0, time = 0;
};

std::string shown(const fs::path& path) { return "\"" + host::text_of(path) + "\""; }

// A character DOS does not allow in a name, looked for in the UTF-8 form: no
// byte of a multibyte UTF-8 character is below 80h, so none is mistaken.
bool has_forbidden_character(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) return true;
    return false;
}

bool dos_name_of(const fs::path& relative, std::string* dos_name, std::string* error) {
    std::string joined;
    size_t components = 0;
    for (const fs::path& part : relative) {
        components++;
        std::string component = host::text_of(part);
        if (has_forbidden_character(component)) {
            *error = shown(relative) + ": a name with a character DOS does not allow (< > : \" / \\ | ? * or a control character)";
            return false;
        }
        char converted[512];
        if (platform_name_to_dos(component.c_str(), converted, sizeof converted) != 0) {
            *error = shown(relative) + ": a name that code page 932 cannot hold unchanged";
            return false;
        }
        if (!joined.empty()) joined += '\\';
        joined += converted;
    }
    const size_t levels = components - 1;  // the folders the file lies in
    if (levels > FOLDER_LEVEL_LIMIT) {
        *error = shown(relative) + ": " + std::to_string(levels) +
                 " folders deep; the program makes at most 10 folder levels, the target's own among them";
        return false;
    }
    if (joined.size() > NAME_LIMIT) {
        *error = shown(relative) + ": the DOS name is " + std::to_string(joined.size()) +
                 " bytes; at most 241 fit in a file record";
        return false;
    }
    *dos_name = joined;
    return true;
}

// DOS packed date and time of a modification time in local time. DOS dates
// run from 1980 to 2107; times outside are pinned to the nearest end.
void dos_stamp_of(const host::LocalTime& local, uint16_t* date, uint16_t* time) {
    int year = local.year;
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
    *date = static_cast<uint16_t>(((year - 1980) << 9) | (local.month << 5) | local.day);
    int second = std::min(local.second, 59);
    *time = static_cast<uint16_t>((local.hour << 11) | (local.minute << 5) | (second / 2));
}

bool describe_file(const fs::path& folder, const fs::path& host_path, ModuleFile* file, std::string* error) {
    fs::path relative = host_path.lexically_relative(folder);
    if (!dos_name_of(relative, &file->dos_name, error)) return false;
    file->sort_key = file->dos_name;
    text_upper_case(file->sort_key.data());
    file->host_path = host_path;

    uint64_t size = 0;
    host::LocalTime modified{};
    if (!host::file_size_and_time(host::text_of(host_path), &size, &modified)) {
        *error = shown(host_path) + ": " + system_reason(errno);
        return false;
    }
    if (size > SIZE_LIMIT) {
        *error = shown(host_path) + ": " + std::to_string(size) +
                 " bytes; a file of a module holds at most 2,147,483,647";
        return false;
    }
    file->size = size;
    dos_stamp_of(modified, &file->date, &file->time);
    if (platform_host_attributes(host::text_of(host_path).c_str(), &file->attributes) != 0) {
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
        // Asked of the host: a link is refused before the walk could enter it.
        host::EntryKind kind = host::entry_kind(host::text_of(entry.path()));
        if (kind == host::ENTRY_LINK) {
            *error = shown(entry.path()) + ": a symbolic link; a module holds only regular files";
            return false;
        }
        if (kind == host::ENTRY_FOLDER) continue;
        if (kind != host::ENTRY_FILE) {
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

// Reads the stream of a module piece by piece: the run mode and header flag,
// then each file's record followed by its contents straight from the file.
class FolderSource : public StreamSource {
public:
    explicit FolderSource(std::vector<ModuleFile> files) : files_(std::move(files)) {
        pending_ = {RUN_MODE_MODULE, 0, 0};  // header flag 0: no skipped table
    }
    ~FolderSource() override { close_file(); }

    uint64_t total_size() const {
        uint64_t total = 3;
        for (const ModuleFile& file : files_) total += 1 + 13 + file.dos_name.size() + 1 + file.size;
        return total;
    }

    bool read(uint8_t* buffer, size_t room, size_t* got, std::string* error) override {
        size_t filled = 0;
        while (filled < room) {
            if (pending_at_ < pending_.size()) {
                size_t count = std::min(room - filled, pending_.size() - pending_at_);
                std::memcpy(buffer + filled, pending_.data() + pending_at_, count);
                pending_at_ += count;
                filled += count;
            } else if (fd_ >= 0) {
                size_t count = static_cast<size_t>(std::min<uint64_t>(room - filled, left_));
                if (!read_contents(buffer + filled, count, error)) return false;
                filled += count;
                left_ -= count;
                if (left_ == 0 && !finish_file(error)) return false;
            } else if (next_ < files_.size()) {
                if (!start_file(error)) return false;
            } else {
                break;
            }
        }
        *got = filled;
        return true;
    }

private:
    std::string unreadable() const {
        return shown(files_[next_ - 1].host_path) + ": cannot be read whole (changed while packing?)";
    }

    bool start_file(std::string* error) {
        const ModuleFile& file = files_[next_++];
        pending_.clear();
        pending_at_ = 0;
        put_file_record(pending_, file);
        fd_ = host::open_for_reading(host::text_of(file.host_path));
        if (fd_ < 0) {
            *error = unreadable();
            return false;
        }
        left_ = file.size;
        // An empty file is checked at once: it must still be empty.
        return left_ != 0 || finish_file(error);
    }

    bool read_contents(uint8_t* buffer, size_t count, std::string* error) {
        while (count > 0) {
            long long n = host::read_some(fd_, buffer, count);
            if (n <= 0) {  // shorter than it was when listed, or unreadable
                *error = unreadable();
                return false;
            }
            buffer += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }

    // The file must end where it ended when it was listed.
    bool finish_file(std::string* error) {
        uint8_t probe;
        long long n = host::read_some(fd_, &probe, 1);
        close_file();
        if (n != 0) {
            *error = unreadable();
            return false;
        }
        return true;
    }

    void close_file() {
        if (fd_ >= 0) host::close_file(fd_);
        fd_ = -1;
    }

    std::vector<ModuleFile> files_;
    size_t next_ = 0;        // the next file to start
    Bytes pending_;          // header bytes not yet handed over
    size_t pending_at_ = 0;
    int fd_ = -1;            // the file whose contents are being read
    uint64_t left_ = 0;      // its bytes still to come
};

class MemorySource : public StreamSource {
public:
    explicit MemorySource(Bytes stream) : stream_(std::move(stream)) {}
    bool read(uint8_t* buffer, size_t room, size_t* got, std::string*) override {
        size_t count = std::min(room, stream_.size() - at_);
        std::memcpy(buffer, stream_.data() + at_, count);
        at_ += count;
        *got = count;
        return true;
    }

private:
    Bytes stream_;
    size_t at_ = 0;
};

std::unique_ptr<FolderSource> folder_source(const std::string& folder, std::string* error) {
    std::error_code failure;
    if (!fs::is_directory(host::path_of(folder), failure)) {
        *error = shown(host::path_of(folder)) + ": not a folder";
        return nullptr;
    }
    std::vector<ModuleFile> files;
    if (!collect_files(host::path_of(folder), &files, error)) return nullptr;
    return std::make_unique<FolderSource>(std::move(files));
}

}  // namespace

std::unique_ptr<StreamSource> module_source_of_folder(const std::string& folder, std::string* error) {
    return folder_source(folder, error);
}

std::unique_ptr<StreamSource> memory_source(Bytes stream) { return std::make_unique<MemorySource>(std::move(stream)); }

bool module_stream_from_folder(const std::string& folder, Bytes* stream, std::string* error) {
    std::unique_ptr<FolderSource> source = folder_source(folder, error);
    if (!source) return false;
    // The whole stream at once: grown file by file, it would be copied over
    // and over on the way to hundreds of megabytes.
    stream->resize(source->total_size());
    size_t got = 0;
    if (!source->read(stream->data(), stream->size(), &got, error)) return false;
    size_t more = 0;
    uint8_t probe;
    if (got != stream->size() || !source->read(&probe, 1, &more, error) || more != 0) {
        if (error->empty()) *error = shown(host::path_of(folder)) + ": changed while packing";
        return false;
    }
    return true;
}

}  // namespace pack
