// make test-float: the integer binary32 of the progress figures against the
// processor and the C library, everywhere it can be used:
//   - the share of one track for every sectors per track from 1 to 255 and
//     every total of sectors from there to 65,535, against the share as the
//     writer figured it in floating point (double division, stored as float);
//   - every binary32 value from 0 to 101 through "%f" and "%.0f", against
//     printf of the float.
// Prints what it checked and the first differences; exit status 1 on any.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "binary32_reference.h"

namespace {

const int THREADS = 2;
const int REPORT_LIMIT = 10;

std::atomic<long> differences{0};
std::atomic<int> checked_slices{0};

void report(const char* what) {
    if (differences.fetch_add(1) < REPORT_LIMIT) std::printf("  differs: %s\n", what);
}

// Every pair; also counts where a float-only division (then times 100)
// would have given another value, to show why the figures are not done so.
void check_every_share() {
    long pairs = 0, float_only_differs = 0;
    for (uint32_t per_track = 1; per_track <= 255; per_track++) {
        for (uint32_t total = per_track; total <= 65535; total++) {
            pairs++;
            float expected = hardware_share(per_track, total);
            Binary32 share = binary32_from_ratio(per_track * 100u, total);
            if (share.bits != bits_of(expected)) {
                char what[96];
                std::snprintf(what, sizeof what, "share of %u in %u: %08x, not %08x", per_track, total,
                              share.bits, bits_of(expected));
                report(what);
            }
            volatile float quotient = (float)per_track / (float)total;
            if (bits_of(quotient * 100.0f) != bits_of(expected)) float_only_differs++;
        }
    }
    std::printf("shares: %ld pairs checked (a float-only division differs in %ld)\n", pairs,
                float_only_differs);
    std::fflush(stdout);
}

void check_texts(uint32_t first, uint32_t last) {
    char ours[BINARY32_TEXT_SIZE], reference[BINARY32_TEXT_SIZE + 8];
    for (uint32_t bits = first;; bits++) {
        double value = float_of(bits);
        for (int decimals : {6, 0}) {
            binary32_fixed_text(Binary32{bits}, decimals, ours, sizeof ours);
            std::snprintf(reference, sizeof reference, decimals == 6 ? "%f" : "%.0f", value);
            if (std::strcmp(ours, reference) != 0) {
                char what[256];
                std::snprintf(what, sizeof what, "%08x to %d decimals: \"%s\", not \"%s\"", bits, decimals,
                              ours, reference);
                report(what);
            }
        }
        if (bits == last) break;
    }
    checked_slices.fetch_add(1);
}

// In slices taken by the threads in turn, so that the progress can be told.
void check_every_text() {
    const uint32_t last = bits_of(101.0f);
    const int SLICES = 64;
    const uint32_t slice = last / SLICES + 1;
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int s; (s = next.fetch_add(1)) < SLICES;) {
            uint32_t first = uint32_t(s) * slice;
            check_texts(first, s == SLICES - 1 ? last : first + slice - 1);
            std::printf("texts: %d of %d slices\n", checked_slices.load(), SLICES);
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; t++) workers.emplace_back(worker);
    for (std::thread& thread : workers) thread.join();
    std::printf("texts: every value from 0 to 101 (%u values) through \"%%f\" and \"%%.0f\"\n", last + 1);
}

}  // namespace

int main() {
    check_every_share();
    check_every_text();
    long found = differences.load();
    if (found == 0)
        std::printf("binary32: all equal\n");
    else
        std::printf("binary32: %ld differences\n", found);
    return found == 0 ? 0 : 1;
}
