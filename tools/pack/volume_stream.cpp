// The streaming writer of a volume set: the decoded stream is read one group
// at a time, groups are coded on two threads, and the coded groups go to the
// volume files in order as they come, with both CRCs computed on the way. No
// stage holds more than a few groups, and nothing is copied twice.
//
// The volumes are written under temporary names beside OUT.EXE and renamed
// only once the whole set is complete and checked, so a failure leaves
// neither a half-made set nor a lost earlier file.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host.h"
#include "pack/pack.h"
#include "pack/volume_layout.h"
#include "volumes/volumes.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

// Groups being read, coded or written at once: both coders stay busy while
// the oldest group is written and the next is read.
const size_t GROUPS_IN_FLIGHT = 4;
const unsigned CODER_THREADS = 2;
const size_t HEADER_COUNT_OFFSET = 5;  // CRC1 (4), number (1), count (1)
const uint64_t VOLUME_LIMIT = 0xFFFFFFFFull;

void put_u32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One group of the decoded stream and its coded blocks.
struct Group {
    Bytes decoded;
    size_t decoded_size = 0;
    Bytes encoded;
    size_t longest_payload = 0;
    bool done = false;
    std::exception_ptr failure;  // what stopped a helper thread coding it
};

// Codes groups on worker threads; the caller takes them back in its own
// order. Without threads (none could be started) a group is coded at once.
class GroupCoder {
public:
    GroupCoder(uint16_t key, unsigned threads) : key_(key) {
        // The threads start with the interrupts held, so that only the
        // calling thread takes them and removes the temporary files.
        InterruptsHeld held;
        try {
            workers_.reserve(threads);
            for (unsigned i = 0; i < threads; i++) workers_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // Fewer threads (or none: no memory, no thread) only make it slower.
        }
    }

    ~GroupCoder() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void submit(Group* group) {
        group->done = false;
        if (workers_.empty()) {
            code(group);
            group->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(group);
        }
        wake_.notify_one();
    }

    // Waits until the group is coded; what stopped its thread (memory that
    // ran short) is thrown here, in the caller's thread.
    void wait(Group* group) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [group] { return group->done; });
        }
        if (group->failure) {
            std::exception_ptr failure = group->failure;
            group->failure = nullptr;
            std::rethrow_exception(failure);
        }
    }

private:
    void code(Group* group) const {
        group->encoded.clear();
        // Coded, a group is about as long as it was: its room is taken once
        // rather than doubled on the way.
        group->encoded.reserve(group->decoded_size + group->decoded_size / 512 + 64);
        group->longest_payload = 0;
        append_blocks(key_, group->decoded.data(), group->decoded_size, group->encoded, &group->longest_payload);
    }

    void work() {
        for (;;) {
            Group* group;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                group = queue_.front();
                queue_.pop_front();
            }
            try {
                code(group);
            } catch (...) {
                group->failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                group->done = true;
            }
            finished_.notify_all();
        }
    }

    const uint16_t key_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Group*> queue_;
    bool stopping_ = false;
};

// One volume file under its temporary name.
struct PartFile {
    std::string temp_path;
    int fd = -1;
    uint64_t header_at = 0;  // where CRC1 is
    uint64_t size = 0;
    uint64_t message_size = 0;
    uint64_t data_size = 0;
    uint64_t data_room = 0;  // data bytes this volume takes at most
    uint32_t crc2 = 0;       // of every byte written so far
};

// Takes the data section in order and spreads it over the volume files as
// make_volumes would.
class VolumeSink {
public:
    VolumeSink(const VolumeSetPlan& plan, const std::string& out_exe) : plan_(plan), out_exe_(out_exe) {
        first_fixed_ = plan.stub.size() + FRAME_SIZE + plan.message_section.size();
    }

    ~VolumeSink() {
        for (PartFile& part : parts_) {
            if (part.fd >= 0) host::close_file(part.fd);
            if (committed_ || part.temp_path.empty()) continue;
            std::error_code ignored;
            fs::remove(host::path_of(part.temp_path), ignored);
            forget_temporary_file(part.temp_path);
        }
    }

    void note_longest_payload(size_t payload) { longest_read_ = std::max<uint64_t>(longest_read_, payload); }

    bool put(const uint8_t* data, size_t size, std::string* error) {
        data_total_ += size;
        while (size > 0) {
            if (parts_.empty() || parts_.back().data_size == parts_.back().data_room) {
                if (!next_volume(error)) return false;
            }
            if (counting_only_) return true;
            PartFile& part = parts_.back();
            size_t count = static_cast<size_t>(std::min<uint64_t>(size, part.data_room - part.data_size));
            if (part.size + count + 12 > VOLUME_LIMIT) {
                *error = "a volume would be 4 GiB or larger";
                return false;
            }
            if (!write_part(part, data, count, error)) return false;
            part.data_size += count;
            data += count;
            size -= count;
        }
        return true;
    }

    // Checks the set as make_volumes does, seals and renames the volumes.
    bool finish(WrittenSet* written, std::string* error) {
        SetSizes sizes{plan_.stub.size(), plan_.message_section.size(), data_total_, plan_.max_volume_size,
                       plan_.max_volume_size == 0 ? 0 : std::max<uint64_t>(4, longest_read_)};
        std::vector<uint64_t> shares;
        if (!plan_shares(sizes, &shares, error)) return false;
        if (counting_only_ || shares.size() != parts_.size()) {
            *error = "the volumes were split unlike their plan";
            return false;
        }
        std::vector<std::string> companions;
        if (!companion_names(host::file_name_of(out_exe_), parts_.size(), &companions, error)) return false;
        if (!close_volume(parts_.back(), error)) return false;
        if (parts_.size() > 1 && !seal_with_count(error)) return false;

        std::vector<std::string> paths{out_exe_};
        for (const std::string& name : companions) paths.push_back(host::beside(out_exe_, name));
        for (size_t k = 0; k < parts_.size(); k++) {
            // Volume 1 is the program: it can be run.
            if (!host::set_new_file_permissions(parts_[k].fd, k == 0) || !host::close_file(parts_[k].fd)) {
                parts_[k].fd = -1;
                return system_failure(k, error);
            }
            parts_[k].fd = -1;
        }
        // The companions first: OUT.EXE appears only when its set is whole.
        // An interrupt waits until the last rename: a set half renamed would
        // mix the new companions with the earlier OUT.EXE.
        InterruptsHeld held;
        for (size_t k = parts_.size(); k-- > 0;) {
            if (!host::replace_file(parts_[k].temp_path, paths[k])) {
                *error = paths[k] + ": " + system_reason(errno);
                return false;
            }
            forget_temporary_file(parts_[k].temp_path);
            parts_[k].temp_path.clear();
        }
        committed_ = true;
        written->paths = paths;
        written->sizes.clear();
        for (const PartFile& part : parts_) written->sizes.push_back(part.size);
        written->data_section_size = data_total_;
        return true;
    }

private:
    // The volume file that the host refused to write, under the name it gets
    // when the set is whole, and the host's reason.
    bool system_failure(size_t k, std::string* error) const {
        int reason = errno;
        *error = volume_name(k) + ": " + system_reason(reason);
        return false;
    }

    std::string volume_name(size_t k) const {
        if (k == 0) return out_exe_;
        std::vector<std::string> companions;
        std::string ignored;
        if (companion_names(host::file_name_of(out_exe_), k + 1, &companions, &ignored) && companions.size() >= k)
            return host::beside(out_exe_, companions[k - 1]);
        return out_exe_ + " (volume " + std::to_string(k + 1) + ")";
    }

    bool write_part(PartFile& part, const uint8_t* data, size_t size, std::string* error) {
        part.crc2 = crc32_update(data, static_cast<uint32_t>(size), part.crc2);
        part.size += size;
        if (!host::write_all(part.fd, data, size)) return system_failure(parts_.size() - 1, error);
        return true;
    }

    // Closes the volume being written and opens the next. Past ten volumes
    // the set is only counted, for finish to refuse it with its size.
    bool next_volume(std::string* error) {
        if (!parts_.empty()) {
            if (parts_.size() == 1 &&
                (plan_.max_volume_size <= first_fixed_ || plan_.max_volume_size <= FRAME_SIZE)) {
                std::vector<uint64_t> shares;
                SetSizes sizes{plan_.stub.size(), plan_.message_section.size(), data_total_, plan_.max_volume_size, 0};
                if (plan_shares(sizes, &shares, error)) *error = "a volume cannot hold the program";
                return false;  // the size is refused
            }
            if (parts_.size() == MAX_SET_VOLUMES) {
                counting_only_ = true;
                return true;
            }
            if (!close_volume(parts_.back(), error)) return false;
        }
        return open_volume(error);
    }

    bool open_volume(std::string* error) {
        const size_t k = parts_.size();
        std::string temp_prefix =
            host::beside(out_exe_, "." + host::file_name_of(out_exe_) + "." + std::to_string(k + 1) + ".");
        PartFile part;
        {
            // Made and remembered at once: an interrupt between would leave it.
            InterruptsHeld held;
            part.fd = host::create_unique(temp_prefix, &part.temp_path);
            if (part.fd >= 0) remember_temporary_file(part.temp_path);
        }
        if (part.fd < 0) return system_failure(k, error);
        if (k == 0) {
            part.data_room = plan_.max_volume_size == 0             ? UINT64_MAX
                             : plan_.max_volume_size > first_fixed_ ? plan_.max_volume_size - first_fixed_
                                                                    : 0;
        } else {
            part.data_room = plan_.max_volume_size - FRAME_SIZE;
        }
        parts_.push_back(part);
        PartFile& opened = parts_.back();

        const Bytes& prefix = k == 0 ? plan_.stub : no_prefix_;
        opened.header_at = prefix.size();
        uint8_t header[10];
        // CRC1 covers the prefix; the count is 1 until the set is known to
        // need more (seal_with_count puts it right).
        put_u32(header, crc32_update(prefix.data(), static_cast<uint32_t>(prefix.size()), 0));
        header[4] = static_cast<uint8_t>(k + 1);
        header[HEADER_COUNT_OFFSET] = 1;
        put_u32(header + 6, plan_.stamp);
        if (!write_part(opened, prefix.data(), prefix.size(), error) || !write_part(opened, header, 10, error))
            return false;
        if (k == 0) {
            opened.message_size = plan_.message_section.size();
            if (!write_part(opened, plan_.message_section.data(), plan_.message_section.size(), error)) return false;
        }
        return true;
    }

    bool close_volume(PartFile& part, std::string* error) {
        uint8_t trailer[12];
        put_u32(trailer, static_cast<uint32_t>(part.message_size));
        put_u32(trailer + 4, static_cast<uint32_t>(part.data_size));
        if (!write_part(part, trailer, 8, error)) return false;
        put_u32(trailer + 8, part.crc2);
        return write_part(part, trailer + 8, 4, error);
    }

    // A set of several volumes: the count goes into every header and each
    // CRC2 is computed again over the volume as it now reads.
    bool seal_with_count(std::string* error) {
        const uint8_t count = static_cast<uint8_t>(parts_.size());
        Bytes buffer(1 << 20);
        for (size_t k = 0; k < parts_.size(); k++) {
            PartFile& part = parts_[k];
            if (!host::write_all_at(part.fd, &count, 1, part.header_at + HEADER_COUNT_OFFSET))
                return system_failure(k, error);
            uint32_t crc = 0;
            for (uint64_t at = 0; at < part.size - 4;) {
                size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), part.size - 4 - at));
                long long n = host::read_at(part.fd, buffer.data(), want, at);
                if (n <= 0) {
                    if (n == 0) errno = EIO;
                    return system_failure(k, error);
                }
                crc = crc32_update(buffer.data(), static_cast<uint32_t>(n), crc);
                at += static_cast<uint64_t>(n);
            }
            uint8_t sealed[4];
            put_u32(sealed, crc);
            if (!host::write_all_at(part.fd, sealed, 4, part.size - 4)) return system_failure(k, error);
        }
        return true;
    }

    const VolumeSetPlan& plan_;
    const std::string out_exe_;
    const Bytes no_prefix_;
    uint64_t first_fixed_ = 0;
    std::vector<PartFile> parts_;
    uint64_t data_total_ = 0;
    uint64_t longest_read_ = 0;
    bool counting_only_ = false;
    bool committed_ = false;
};

}  // namespace

bool write_streamed_set(const VolumeSetPlan& plan, uint16_t key, StreamSource& source, const std::string& out_exe,
                        WrittenSet* written, std::string* error) {
    VolumeSink sink(plan, out_exe);
    // The key and the second leading word, never used.
    const uint8_t lead[4] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8), 0, 0};
    if (!sink.put(lead, sizeof lead, error)) return false;

    // The groups outlive the coder, which may still be coding one when an
    // error ends the work early.
    std::vector<Group> groups(GROUPS_IN_FLIGHT);
    std::vector<Group*> idle;
    for (Group& group : groups) idle.push_back(&group);
    std::deque<Group*> in_flight;
    GroupCoder coder(key, CODER_THREADS);

    auto write_oldest = [&]() {
        Group* group = in_flight.front();
        coder.wait(group);
        in_flight.pop_front();
        idle.push_back(group);
        sink.note_longest_payload(group->longest_payload);
        return sink.put(group->encoded.data(), group->encoded.size(), error);
    };

    uint64_t decoded_total = 0;
    for (bool ended = false; !ended;) {
        if (idle.empty() && !write_oldest()) return false;
        Group* group = idle.back();
        group->decoded.resize(BLOCK_GROUP_SIZE);
        size_t filled = 0;
        while (filled < BLOCK_GROUP_SIZE) {
            size_t got = 0;
            if (!source.read(group->decoded.data() + filled, BLOCK_GROUP_SIZE - filled, &got, error)) return false;
            if (got == 0) {
                ended = true;
                break;
            }
            filled += got;
        }
        if (filled == 0) break;
        idle.pop_back();
        group->decoded_size = filled;
        decoded_total += filled;
        coder.submit(group);
        in_flight.push_back(group);
    }
    while (!in_flight.empty())
        if (!write_oldest()) return false;
    written->decoded_size = decoded_total;
    return sink.finish(written, error);
}

}  // namespace pack
