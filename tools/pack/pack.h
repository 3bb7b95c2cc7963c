// The container writer: turns a diskette image or a folder into a decoded
// stream, the stream into data blocks, and the blocks and message texts into
// volume files. Reading never happens here: reprodisk-tool reads sets through
// the program's own subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

// The host's reason for a failed call (an errno value) as a message says it:
// "no space left on device".
std::string system_reason(int error_number);

// One message record: tag "PROLOG", "EPILOG", "PAUSE" (or any other tag) and
// its text in code page 932 (for PAUSE usually "\n").
struct MessageText {
    std::string tag;
    std::string text;
};

// The shortest run-length encoding of size bytes (an optimal parse over the
// four run forms). Decodes back to exactly the input.
Bytes encode_runs(const uint8_t* data, size_t size);

// Adds key to every little-endian word (the odd last byte: the key's low byte);
// the inverse of the descrambling.
void scramble_words(uint16_t key, uint8_t* data, size_t size);

// One DataBlock (length, scrambled payload, CRC) for an already encoded payload
// of at most 16,384 bytes.
Bytes make_block(uint16_t key, const Bytes& encoded_payload);

// The blocks of size decoded bytes appended to out: each chunk as long as its
// shortest encoding fits 16,384 bytes. *longest_payload grows to the longest
// payload written.
void append_blocks(uint16_t key, const uint8_t* data, size_t size, Bytes& out, size_t* longest_payload);

// The stream is cut into blocks one group of this many bytes at a time, each
// group on its own: groups can then be coded side by side, and a group's last
// block ends at the group's end. Both writers cut alike, so they make the
// same bytes.
constexpr size_t BLOCK_GROUP_SIZE = 1 << 20;

// The whole data section of a decoded stream: key, second word, then blocks
// whose payloads and decoded sizes are each at most 16,384 bytes.
Bytes make_data_section(uint16_t key, const Bytes& decoded_stream);

// The message section: each record as tag, one blank, text, NUL. Fails (empty
// result, *error set) for a record over 256 bytes or a text with "%".
Bytes make_message_section(const std::vector<MessageText>& records, std::string* error);

// Parses the UTF-8 messages file format into records (code page 932 texts).
bool parse_messages_file(const std::string& utf8_text, std::vector<MessageText>* records,
                         std::string* error);

// The decoded stream of a raw diskette image: RunMode 1, header with the
// geometry from the image's boot sector, SectorRecords in track order.
bool image_stream_from_image(const Bytes& image, Bytes* stream, std::string* error);

// The decoded stream of a module: RunMode 2, header flag 0, one FileRecord
// and contents per file of the folder (sorted, recursive), names in DOS form.
bool module_stream_from_folder(const std::string& folder, Bytes* stream, std::string* error);

// The decoded stream handed over in pieces, so that it is never held whole.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Up to room bytes of the stream into buffer; *got is 0 only at the end.
    // False with *error when the input cannot be read.
    virtual bool read(uint8_t* buffer, size_t room, size_t* got, std::string* error) = 0;
};

// The decoded stream of a module read from the folder as it is asked for
// (the files are listed and checked here, read later). Null with *error
// for a folder a module cannot hold.
std::unique_ptr<StreamSource> module_source_of_folder(const std::string& folder, std::string* error);

// A decoded stream already in memory.
std::unique_ptr<StreamSource> memory_source(Bytes stream);

struct VolumeSetPlan {
    Bytes stub;                 // volume 1's prefix: the executable
    Bytes message_section;
    Bytes data_section;
    uint32_t stamp = 0;
    uint64_t max_volume_size = 0;  // 0: everything in one volume
};

// Splits the sections into volume files (volume 1 first), each with header,
// sections, trailer and both CRCs. Fails with *error for more than 10 volumes
// or a size too small to hold a volume.
bool make_volumes(const VolumeSetPlan& plan, std::vector<Bytes>* volumes, std::string* error);

// Writes the volumes as OUT.EXE and its companions beside it (names from the
// program's own naming rule). Fails with *error when the name cannot carry the
// count or a file cannot be written.
bool write_volume_set(const std::string& out_exe, const std::vector<Bytes>& volumes,
                      std::vector<std::string>* written, std::string* error);

// What write_streamed_set made: the files (volume 1 first) and their sizes.
struct WrittenSet {
    std::vector<std::string> paths;
    std::vector<uint64_t> sizes;
    uint64_t decoded_size = 0;
    uint64_t data_section_size = 0;
};

// The whole set written from a stream source: the stream is read, coded on
// two threads and written volume by volume as it goes, with memory bounded by
// a few groups. plan.data_section is not used. Each volume is first written
// under a temporary name beside OUT.EXE and renamed when all are complete, so
// a failure leaves no part of a set and replaces nothing. The same bytes as
// make_data_section, make_volumes and write_volume_set, with the same refusals.
bool write_streamed_set(const VolumeSetPlan& plan, uint16_t key, StreamSource& source, const std::string& out_exe,
                        WrittenSet* written, std::string* error);

// Temporary files: each file written under a temporary name is remembered
// until it is renamed into place or removed, so that an interrupt can remove
// it. remember_temporary_file is false when no slot is free (the file is then
// only removed by its writer).
bool remember_temporary_file(const std::string& path);
void forget_temporary_file(const std::string& path);
// Removes every file still remembered; safe to call while an interrupt ends
// the process.
void remove_temporary_files();

// While it lives, an interrupt waits (for a set being renamed into place,
// which must not end half renamed); threads started meanwhile never take one.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Text in UTF-8 and in code page 932, converted both ways. False when the
// input is not valid in its encoding or holds a character the other lacks.
// A text goes into code page 932 only when it comes back from there
// unchanged, so every host stores the same bytes for it.
bool utf8_to_cp932(const std::string& utf8, std::string* cp932);
bool cp932_to_utf8(const std::string& cp932, std::string* utf8);

}  // namespace pack
