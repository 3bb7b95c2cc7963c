// Faults injected on purpose (--fault=...), so that every recovery path of
// the program can be driven from outside:
//   write:C.H:SS[:N]  the first N writes of track C.H answer status SS (hex)
//   verify:C.H        the next read of track C.H after a write has a byte changed
//   swap:K:IMAGE      at the K-th diskette prompt the unit gets IMAGE instead
//   diskfull:BYTES    file writes stop once BYTES bytes in all were written
#include <string.h>

#include "platform/platform_internal.h"

namespace {

enum { FAULT_LIMIT = 32, IMAGE_PATH_SIZE = 4096 };

enum FaultKind : uint8_t { FAULT_WRITE = 1, FAULT_VERIFY, FAULT_SWAP };

struct Fault {
    FaultKind kind;
    uint8_t cylinder, head;
    uint8_t status;            // write: the status answered
    uint32_t remaining;        // write: writes still to fail; verify/swap: 1 until used
    bool armed;                // verify: the track was written since
    uint32_t prompt_number;    // swap
    char image[IMAGE_PATH_SIZE];  // swap
};

Fault faults[FAULT_LIMIT];
int fault_count;
bool diskfull_set;
uint64_t diskfull_limit;
uint64_t bytes_written;

// Parses decimal digits up to the end or stop; false when there are none or
// the value exceeds limit. *end is set past the digits.
bool parse_decimal(const char* text, uint64_t limit, uint64_t* value, const char** end) {
    uint64_t result = 0;
    const char* next = text;
    while (*next >= '0' && *next <= '9') {
        result = result * 10 + (uint64_t)(*next - '0');
        if (result > limit) return false;
        ++next;
    }
    if (next == text) return false;
    *value = result;
    *end = next;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "C.H" with both parts 0 to 255.
bool parse_track(const char* text, uint8_t* cylinder, uint8_t* head, const char** end) {
    uint64_t c = 0, h = 0;
    const char* next = text;
    if (!parse_decimal(next, 255, &c, &next) || *next != '.') return false;
    if (!parse_decimal(next + 1, 255, &h, &next)) return false;
    *cylinder = (uint8_t)c;
    *head = (uint8_t)h;
    *end = next;
    return true;
}

int parse_write_fault(const char* text, Fault* fault) {
    const char* next = text;
    if (!parse_track(next, &fault->cylinder, &fault->head, &next) || *next != ':') return -1;
    ++next;
    int status = 0, digits = 0;
    for (; hex_digit(*next) >= 0 && digits < 3; ++next, ++digits) status = status * 16 + hex_digit(*next);
    // A status of 00h would be a write that "succeeds" having written nothing.
    if (digits == 0 || digits > 2 || status == 0) return -1;
    fault->status = (uint8_t)status;
    fault->remaining = 1;
    if (*next == ':') {
        uint64_t count = 0;
        if (!parse_decimal(next + 1, 0xFFFFFFFFu, &count, &next) || count == 0) return -1;
        fault->remaining = (uint32_t)count;
    }
    if (*next != '\0') return -1;
    fault->kind = FAULT_WRITE;
    return 0;
}

int parse_verify_fault(const char* text, Fault* fault) {
    const char* next = text;
    if (!parse_track(next, &fault->cylinder, &fault->head, &next) || *next != '\0') return -1;
    fault->kind = FAULT_VERIFY;
    fault->remaining = 1;
    return 0;
}

int parse_swap_fault(const char* text, Fault* fault) {
    uint64_t number = 0;
    const char* next = text;
    if (!parse_decimal(next, 0xFFFFFFFFu, &number, &next) || number == 0 || *next != ':') return -1;
    const char* image = next + 1;
    if (image[0] == '\0' || strlen(image) >= sizeof fault->image) return -1;
    if (!floppy_medium_exists(image)) return -1;
    fault->kind = FAULT_SWAP;
    fault->prompt_number = (uint32_t)number;
    fault->remaining = 1;
    text_copy(fault->image, sizeof fault->image, image);
    return 0;
}

int parse_diskfull_fault(const char* text) {
    uint64_t limit = 0;
    const char* next = text;
    if (!parse_decimal(next, 0xFFFFFFFFFFFFull, &limit, &next) || *next != '\0') return -1;
    diskfull_set = true;
    diskfull_limit = limit;
    return 0;
}

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

void faults_reset(void) {
    memset(faults, 0, sizeof faults);
    fault_count = 0;
    diskfull_set = false;
    diskfull_limit = 0;
    bytes_written = 0;
}

int platform_add_fault(const char* fault_text) {
    if (fault_text == nullptr) return -1;
    if (starts_with(fault_text, "diskfull:")) return parse_diskfull_fault(fault_text + 9);
    if (fault_count == FAULT_LIMIT) return -1;
    Fault fault = {};
    int result = -1;
    if (starts_with(fault_text, "write:")) {
        result = parse_write_fault(fault_text + 6, &fault);
    } else if (starts_with(fault_text, "verify:")) {
        result = parse_verify_fault(fault_text + 7, &fault);
    } else if (starts_with(fault_text, "swap:")) {
        result = parse_swap_fault(fault_text + 5, &fault);
    }
    if (result != 0) return -1;
    faults[fault_count++] = fault;
    return 0;
}

uint32_t fault_writable_bytes(uint32_t count) {
    if (!diskfull_set) return count;
    if (bytes_written >= diskfull_limit) return 0;
    uint64_t room = diskfull_limit - bytes_written;
    return room < count ? (uint32_t)room : count;
}

void fault_count_written(uint32_t count) { bytes_written += count; }

uint8_t fault_write_status(uint8_t cylinder, uint8_t head) {
    for (int i = 0; i < fault_count; ++i) {
        Fault* fault = &faults[i];
        if (fault->kind != FAULT_WRITE || fault->remaining == 0) continue;
        if (fault->cylinder != cylinder || fault->head != head) continue;
        --fault->remaining;
        return fault->status;
    }
    return 0;
}

void fault_track_written(uint8_t cylinder, uint8_t head) {
    for (int i = 0; i < fault_count; ++i) {
        Fault* fault = &faults[i];
        if (fault->kind == FAULT_VERIFY && fault->remaining > 0 && fault->cylinder == cylinder &&
            fault->head == head) {
            fault->armed = true;
        }
    }
}

bool fault_corrupt_read(uint8_t cylinder, uint8_t head) {
    for (int i = 0; i < fault_count; ++i) {
        Fault* fault = &faults[i];
        if (fault->kind == FAULT_VERIFY && fault->remaining > 0 && fault->armed &&
            fault->cylinder == cylinder && fault->head == head) {
            fault->remaining = 0;
            return true;
        }
    }
    return false;
}

const char* fault_swap_image(uint32_t prompt_number) {
    for (int i = 0; i < fault_count; ++i) {
        Fault* fault = &faults[i];
        if (fault->kind == FAULT_SWAP && fault->remaining > 0 && fault->prompt_number == prompt_number) {
            fault->remaining = 0;
            return fault->image;
        }
    }
    return nullptr;
}
