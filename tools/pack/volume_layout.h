// What both volume writers share: the frame of a volume, the limits of a set
// and the companions' names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

const uint64_t FRAME_SIZE = 22;  // header 10 + trailer 12
const size_t MAX_SET_VOLUMES = 10;
// The program reads the message section through a window of this size and,
// once it has moved to a later volume, refills it from that volume's own
// (empty) section: in a set of several volumes all texts must fit at once.
const size_t MESSAGE_WINDOW = 9216;

struct SetSizes {
    uint64_t stub = 0;
    uint64_t message_section = 0;
    uint64_t data_section = 0;
    uint64_t max_volume = 0;    // 0: everything in one volume
    uint64_t longest_read = 0;  // the longest single read of the data section
};

// How much of the data section each volume carries, volume 1 first. False
// with *error for more than 10 volumes, a size too small to hold a volume, a
// block that would span three volumes, messages a set of several volumes
// cannot show, or a volume of 4 GiB.
bool plan_shares(const SetSizes& sizes, std::vector<uint64_t>* shares, std::string* error);

// The host names of volumes 2 to count beside OUT.EXE, from the program's own
// naming rule. False with *error when out_name cannot carry count volumes.
bool companion_names(const std::string& out_name, size_t count, std::vector<std::string>* names,
                     std::string* error);

}  // namespace pack
