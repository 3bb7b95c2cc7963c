// Volume files: the sections spread over the program file and its companions,
// each volume framed by its header and trailer and sealed with both CRCs.
#include "pack/pack.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host.h"
#include "pack/volume_layout.h"
#include "volumes/volumes.h"

namespace pack {

namespace {

void put_u32_at(Bytes& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_u32(Bytes& out, uint32_t value) {
    out.insert(out.end(), 4, 0);
    put_u32_at(out, out.size() - 4, value);
}

uint32_t crc_of(const uint8_t* data, size_t size, uint32_t crc) {
    // crc32_update takes a 32-bit count; volumes stay below 4 GiB.
    return crc32_update(data, static_cast<uint32_t>(size), crc);
}

Bytes make_volume(const Bytes& prefix, uint8_t number, uint8_t count, uint32_t stamp,
                  const uint8_t* message, size_t message_size, const uint8_t* data, size_t data_size) {
    Bytes volume;
    volume.reserve(prefix.size() + FRAME_SIZE + message_size + data_size);
    volume.insert(volume.end(), prefix.begin(), prefix.end());
    size_t header = volume.size();
    put_u32(volume, 0);  // CRC1, filled in below
    volume.push_back(number);
    volume.push_back(count);
    put_u32(volume, stamp);
    volume.insert(volume.end(), message, message + message_size);
    volume.insert(volume.end(), data, data + data_size);
    put_u32(volume, static_cast<uint32_t>(message_size));
    put_u32(volume, static_cast<uint32_t>(data_size));
    put_u32(volume, 0);  // CRC2

    uint32_t crc1 = crc_of(volume.data(), header, 0);
    put_u32_at(volume, header, crc1);
    uint32_t crc2 = crc_of(volume.data(), volume.size() - 4, 0);
    put_u32_at(volume, volume.size() - 4, crc2);
    return volume;
}

// The longest single read the program makes of a data section: a block's
// payload, its 4-byte CRC or a 2-byte field. 0 when the bytes are not a chain
// of blocks that ends exactly at the section's end (nothing can be said of
// them then).
uint64_t longest_data_read(const Bytes& section) {
    if (section.size() < 4) return 0;
    uint64_t longest = 4;
    size_t at = 4;
    while (at < section.size()) {
        if (section.size() - at < 2) return 0;
        uint64_t length = section[at] | section[at + 1] << 8;
        if (section.size() - at - 2 < length + 4) return 0;
        longest = std::max(longest, length);
        at += 2 + length + 4;
    }
    return longest;
}

}  // namespace

bool plan_shares(const SetSizes& sizes, std::vector<uint64_t>* shares, std::string* error) {
    const uint64_t first_fixed = sizes.stub + FRAME_SIZE + sizes.message_section;
    const uint64_t data_size = sizes.data_section;
    shares->clear();
    if (sizes.max_volume == 0 || first_fixed + data_size <= sizes.max_volume) {
        shares->push_back(data_size);
    } else {
        if (sizes.max_volume <= first_fixed || sizes.max_volume <= FRAME_SIZE) {
            *error = "a volume of " + std::to_string(sizes.max_volume) +
                     " bytes cannot hold the program (" + std::to_string(sizes.stub) +
                     " bytes), the messages and any data";
            return false;
        }
        uint64_t first_share = sizes.max_volume - first_fixed;
        uint64_t later_share = sizes.max_volume - FRAME_SIZE;
        uint64_t left = data_size - first_share;
        uint64_t later_count = (left + later_share - 1) / later_share;
        if (1 + later_count > MAX_SET_VOLUMES) {
            *error = "the set would need " + std::to_string(1 + later_count) +
                     " volumes of at most " + std::to_string(sizes.max_volume) +
                     " bytes; at most 10 are allowed";
            return false;
        }
        shares->push_back(first_share);
        for (; left > later_share; left -= later_share) shares->push_back(later_share);
        shares->push_back(left);
    }
    // One read of the program crosses at most one volume boundary: a read
    // that starts in one volume must end in the next, so every volume between
    // the first and the last holds at least the longest read.
    if (shares->size() > 2 && sizes.longest_read > (*shares)[1]) {
        *error = "volumes of at most " + std::to_string(sizes.max_volume) +
                 " bytes would split a data block of " + std::to_string(sizes.longest_read) +
                 " bytes over three volumes, which the program cannot read; use volumes of at least " +
                 std::to_string(sizes.longest_read + FRAME_SIZE) + " bytes";
        return false;
    }
    if (shares->size() > 1 && sizes.message_section > MESSAGE_WINDOW) {
        *error = "the messages take " + std::to_string(sizes.message_section) +
                 " bytes; a set of several volumes holds at most 9,216";
        return false;
    }
    if (first_fixed + (*shares)[0] > 0xFFFFFFFFull) {
        *error = "a volume would be 4 GiB or larger";
        return false;
    }
    return true;
}

bool make_volumes(const VolumeSetPlan& plan, std::vector<Bytes>* volumes, std::string* error) {
    const uint64_t message_size = plan.message_section.size();
    SetSizes sizes{plan.stub.size(), message_size, plan.data_section.size(), plan.max_volume_size, 0};
    // The longest read only matters when a volume lies between two others.
    if (plan.max_volume_size != 0) sizes.longest_read = longest_data_read(plan.data_section);
    std::vector<uint64_t> shares;
    if (!plan_shares(sizes, &shares, error)) return false;

    volumes->clear();
    const uint8_t count = static_cast<uint8_t>(shares.size());
    uint64_t offset = 0;
    for (size_t k = 0; k < shares.size(); k++) {
        bool first = k == 0;
        static const Bytes no_prefix;
        volumes->push_back(make_volume(first ? plan.stub : no_prefix, static_cast<uint8_t>(k + 1), count,
                                       plan.stamp, plan.message_section.data(), first ? message_size : 0,
                                       plan.data_section.data() + offset, shares[k]));
        offset += shares[k];
    }
    return true;
}

// The companions' names come from the program's own naming rule, applied to
// the file name of OUT.EXE in its DOS form.
std::string system_reason(int error_number) {
    // The reasons a file operation meets, worded alike on every host: the C
    // libraries' own texts differ from one system to the next.
    static const struct {
        int number;
        const char* text;
    } REASONS[] = {
        {EPERM, "Operation not permitted"},
        {ENOENT, "No such file or directory"},
        {EIO, "Input/output error"},
        {EBADF, "Bad file descriptor"},
        {ENOMEM, "Cannot allocate memory"},
        {EACCES, "Permission denied"},
        {EBUSY, "Device or resource busy"},
        {EEXIST, "File exists"},
        {ENOTDIR, "Not a directory"},
        {EISDIR, "Is a directory"},
        {EINVAL, "Invalid argument"},
        {ETXTBSY, "Text file busy"},
        {EFBIG, "File too large"},
        {ENOSPC, "No space left on device"},
        {EROFS, "Read-only file system"},
        {EMLINK, "Too many links"},
        {ENAMETOOLONG, "File name too long"},
        {ENOTEMPTY, "Directory not empty"},
        {ELOOP, "Too many levels of symbolic links"},
    };
    std::string reason;
    for (const auto& known : REASONS)
        if (known.number == error_number) reason = known.text;
    if (reason.empty()) reason = std::strerror(error_number);
    // The C library begins with a capital; within a message it is lower case,
    // unless it begins with a name in capitals ("I/O error").
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

bool companion_names(const std::string& out_name, size_t count, std::vector<std::string>* names,
                     std::string* error) {
    char dos_name[260];
    if (platform_name_to_dos(out_name.c_str(), dos_name, sizeof dos_name) != 0) {
        *error = "\"" + out_name + "\": a name that code page 932 cannot hold unchanged";
        return false;
    }
    char buffers[MAX_SET_VOLUMES][260] = {};
    char* table[MAX_SET_VOLUMES];
    for (size_t i = 0; i < MAX_SET_VOLUMES; i++) table[i] = buffers[i];
    text_copy(table[0], 260, dos_name);
    if (build_volume_names(table, "DAT", static_cast<int>(count)) != 0) {
        *error = "\"" + out_name + "\" cannot name a set of " + std::to_string(count) +
                 " volumes: the name before the extension has at most 8 characters, and an "
                 "8-character name ends in a digit d with d + " + std::to_string(count) + " <= 10";
        return false;
    }
    names->clear();
    for (size_t k = 1; k < count; k++) {
        char host_name[1024];
        if (platform_name_to_host(table[k], host_name, sizeof host_name) != 0) {
            *error = "the companion name of volume " + std::to_string(k + 1) + " cannot be converted";
            return false;
        }
        names->push_back(host_name);
    }
    return true;
}

bool write_file(const std::string& path, const Bytes& bytes, std::string* error) {
    std::ofstream out(host::path_of(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        *error = path + ": " + system_reason(errno);
        return false;
    }
    return true;
}

bool write_volume_set(const std::string& out_exe, const std::vector<Bytes>& volumes,
                      std::vector<std::string>* written, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<std::string> companions;
    if (!companion_names(host::file_name_of(out_exe), volumes.size(), &companions, error)) return false;

    std::vector<std::string> paths{out_exe};
    for (const std::string& name : companions) paths.push_back(host::beside(out_exe, name));
    written->clear();
    for (size_t k = 0; k < volumes.size(); k++) {
        if (!write_file(paths[k], volumes[k], error)) return false;
        written->push_back(paths[k]);
    }
    // Volume 1 is the program: it keeps the stub's permission to run.
    std::error_code ignored;
    fs::permissions(host::path_of(out_exe), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ignored);
    return true;
}

}  // namespace pack
