// The run-length coder of the data blocks and the scrambling of their payload.
//
// A payload is a sequence of runs, each opened by a control byte:
//   00cccccc              c literal bytes follow (0-63)
//   01cccccc b            b written c times (0-63)
//   100ccccc cccccccc     literal bytes follow (0-8,191)
//   110ccccc cccccccc b   b written that many times (0-8,191)
// encode_runs finds the shortest such sequence with a dynamic programme over
// the input positions, so that incompressible data costs only its headers.
#include "pack/pack.h"

#include <deque>
#include <limits>

namespace pack {

namespace {

const size_t SHORT_RUN_MAX = 63;
const size_t LONG_RUN_MAX = 8191;

enum class RunKind : uint8_t { None, Literal, Fill };

// How the cheapest encoding of the first j bytes ends: its last run.
struct LastRun {
    RunKind kind = RunKind::None;
    size_t start = 0;
};

// Minimum of best[i] - i over a window of start positions that slides forward;
// the literal run from i to j costs (j - i) bytes plus its header.
class SlidingMinimum {
public:
    explicit SlidingMinimum(size_t width) : width_(width) {}
    void add(size_t position, long long value) {
        while (!entries_.empty() && entries_.back().value >= value) entries_.pop_back();
        entries_.push_back({position, value});
    }
    // Drops the starts more than width behind j.
    void advance_to(size_t j) {
        while (!entries_.empty() && entries_.front().position + width_ < j) entries_.pop_front();
    }
    bool empty() const { return entries_.empty(); }
    size_t best_position() const { return entries_.front().position; }
    long long best_value() const { return entries_.front().value; }

private:
    struct Entry {
        size_t position;
        long long value;
    };
    size_t width_;
    std::deque<Entry> entries_;
};

void put_literal_run(Bytes& out, const uint8_t* data, size_t start, size_t count) {
    if (count <= SHORT_RUN_MAX) {
        out.push_back(static_cast<uint8_t>(count));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (count >> 8)));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    }
    out.insert(out.end(), data + start, data + start + count);
}

void put_fill_run(Bytes& out, uint8_t value, size_t count) {
    if (count <= SHORT_RUN_MAX) {
        out.push_back(static_cast<uint8_t>(0x40 | count));
    } else {
        out.push_back(static_cast<uint8_t>(0xC0 | (count >> 8)));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    }
    out.push_back(value);
}

}  // namespace

Bytes encode_runs(const uint8_t* data, size_t size) {
    // best[j]: the fewest bytes that encode the first j input bytes. It never
    // decreases with j (dropping the last byte of the last run never costs
    // more), so the cheapest start of a fill run is the earliest one allowed.
    const long long unreachable = std::numeric_limits<long long>::max() / 4;
    std::vector<long long> best(size + 1, unreachable);
    std::vector<LastRun> last(size + 1);
    best[0] = 0;

    SlidingMinimum short_literals(SHORT_RUN_MAX);
    SlidingMinimum long_literals(LONG_RUN_MAX);
    size_t equal_run_start = 0;  // first position of the run of equal bytes ending at j

    for (size_t j = 1; j <= size; j++) {
        short_literals.add(j - 1, best[j - 1] - static_cast<long long>(j - 1));
        long_literals.add(j - 1, best[j - 1] - static_cast<long long>(j - 1));
        short_literals.advance_to(j);
        long_literals.advance_to(j);
        if (j >= 2 && data[j - 1] != data[j - 2]) equal_run_start = j - 1;

        const long long position = static_cast<long long>(j);
        long long cost = short_literals.best_value() + position + 1;
        LastRun choice{RunKind::Literal, short_literals.best_position()};
        long long long_cost = long_literals.best_value() + position + 2;
        if (long_cost < cost) {
            cost = long_cost;
            choice = {RunKind::Literal, long_literals.best_position()};
        }

        size_t fill_length = j - equal_run_start;
        if (fill_length >= 2) {
            size_t short_start = j - std::min(fill_length, SHORT_RUN_MAX);
            if (best[short_start] + 2 < cost) {
                cost = best[short_start] + 2;
                choice = {RunKind::Fill, short_start};
            }
            if (fill_length > SHORT_RUN_MAX) {
                size_t long_start = j - std::min(fill_length, LONG_RUN_MAX);
                if (best[long_start] + 3 < cost) {
                    cost = best[long_start] + 3;
                    choice = {RunKind::Fill, long_start};
                }
            }
        }
        best[j] = cost;
        last[j] = choice;
    }

    std::vector<std::pair<size_t, size_t>> runs;  // (start, end), back to front
    for (size_t j = size; j > 0; j = last[j].start) runs.push_back({last[j].start, j});

    Bytes out;
    out.reserve(static_cast<size_t>(best[size]));
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        size_t start = run->first, count = run->second - run->first;
        if (last[run->second].kind == RunKind::Fill)
            put_fill_run(out, data[start], count);
        else
            put_literal_run(out, data, start, count);
    }
    return out;
}

void scramble_words(uint16_t key, uint8_t* data, size_t size) {
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        uint16_t word = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        word = static_cast<uint16_t>(word + key);
        data[i] = static_cast<uint8_t>(word & 0xFF);
        data[i + 1] = static_cast<uint8_t>(word >> 8);
    }
    if (i < size) data[i] = static_cast<uint8_t>(data[i] + (key & 0xFF));
}

}  // namespace pack
