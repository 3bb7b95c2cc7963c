// The run-length coder of the data blocks and the scrambling of their payload.
//
// A payload is a sequence of runs, each opened by a control byte:
//   00cccccc              c literal bytes follow (0-63)
//   01cccccc b            b written c times (0-63)
//   100ccccc cccccccc     literal bytes follow (0-8,191)
//   110ccccc cccccccc b   b written that many times (0-8,191)
// encode_runs finds the shortest such sequence. A byte-by-byte dynamic
// programme over every split is exact but slow on the hundreds of megabytes
// of a module, so the search runs over the few places where a fill can begin
// or end; the exchange arguments below show that nothing shorter is missed.
//
// Let a parse alternate literal stretches (literal runs back to back) and
// fill blocks (fill runs back to back over one stretch of equal bytes).
//  - A stretch of m literal bytes costs m + H(m): its headers are fewest with
//    runs of 8,191 and one run for the rest, H(m) = 2 * (m / 8191) plus 1 for
//    a rest of 1 to 63 bytes or 2 for a longer rest. Two short runs never beat
//    one long run, so any other split costs as much or more.
//  - A fill block of f bytes costs F(f) = 3 * (f / 8191) plus 2 for a rest of
//    1 to 63 bytes or 3 for a longer rest, by the same argument.
//  - A fill block lies inside one maximal stretch of equal bytes (a segment).
//    Two blocks in one segment never beat one block over both (F is
//    subadditive and the bytes between would cost at least as much as
//    literals). Growing a block by one byte of its segment takes one byte
//    from a literal stretch, which saves at least 1, and costs at most 1,
//    except from a length of 8,191 * k, where it costs 2. So there is a
//    shortest parse whose blocks each cover a whole segment of at least two
//    bytes, or, for a segment of 8,191 * k + 1 bytes, all but its first or its
//    last byte. These are the candidates.
// best(b), the cost of the input up to the end b of a candidate block, is the
// cheapest previous end p (or the start) plus the stretch from p to the
// block's start a and the block itself; H grows with the distance a - p in
// steps, so the cheapest p is found among the least keys behind a few
// points (CheapestEnd below).
#include "pack/pack.h"

#include <cstring>
#include <vector>

namespace pack {

namespace {

const size_t SHORT_RUN_MAX = 63;
const size_t LONG_RUN_MAX = 8191;

// Bytes of a fill block of f bytes.
size_t fill_cost(size_t f) {
    size_t rest = f % LONG_RUN_MAX;
    return 3 * (f / LONG_RUN_MAX) + (rest == 0 ? 0 : rest <= SHORT_RUN_MAX ? 2 : 3);
}

// The distances a - p over which H stays the same: [low, high].
struct HeaderStep {
    size_t low, high, headers;
};

// Distance 0 costs nothing; then, for each k, 8,191k + 1 to 8,191k + 63 cost
// 2k + 1 and 8,191k + 64 to 8,191(k + 1) cost 2k + 2.
std::vector<HeaderStep> header_steps(size_t longest) {
    std::vector<HeaderStep> steps = {{0, 0, 0}};
    for (size_t k = 0; LONG_RUN_MAX * k + 1 <= longest; k++) {
        size_t base = LONG_RUN_MAX * k;
        steps.push_back({base + 1, base + SHORT_RUN_MAX, 2 * k + 1});
        if (base + SHORT_RUN_MAX + 1 <= longest) steps.push_back({base + SHORT_RUN_MAX + 1, base + LONG_RUN_MAX, 2 * k + 2});
    }
    return steps;
}

// A place where the cost so far is known: the start, or the end of a
// candidate fill block.
struct KnownEnd {
    size_t position;
    long long cost;     // fewest bytes encoding the input up to position
    size_t from;        // index of the end the stretch before the block starts at
    size_t fill_start;  // where the block's fill begins (position for the start)
};

// The cheapest known end to start the literal stretch before a block at a:
// the minimum over the ends p <= a of key(p) + H(a - p), where key(p) is
// cost(p) - p. H grows with the distance in steps, so that minimum is the
// least, over the steps, of the step's headers plus the least key among the
// ends no farther from a than the step's far edge (a nearer end counted with
// too many headers there is counted right in its own step). The least key
// behind a point is kept by one stack of the ends whose key is below every
// later end's, in order of position; each step keeps a pointer to the first
// of them no farther than its edge, which only moves forward as the queries
// do.
class CheapestEnd {
public:
    void reset(const std::vector<HeaderStep>& steps) {
        stack_.clear();
        edges_.clear();
        for (const HeaderStep& step : steps) edges_.push_back({step.high, step.headers, 0});
    }
    void add(const KnownEnd& end, size_t index) {
        long long key = end.cost - static_cast<long long>(end.position);
        while (!stack_.empty() && stack_.back().key >= key) stack_.pop_back();
        stack_.push_back({end.position, key, index});
        size_t last = stack_.size() - 1;
        for (Edge& edge : edges_)
            if (edge.next > last) edge.next = last;
    }
    // The least cost up to a over the known ends (all at or before a), with
    // the index of that end; -1 when none is near enough.
    long long cheapest(size_t a, size_t* from) {
        long long best = -1;
        for (Edge& edge : edges_) {
            while (edge.next < stack_.size() && stack_[edge.next].position + edge.far < a) edge.next++;
            if (edge.next == stack_.size()) continue;
            const Kept& kept = stack_[edge.next];
            long long cost = kept.key + static_cast<long long>(a + edge.headers);
            if (best < 0 || cost < best) {
                best = cost;
                *from = kept.index;
            }
        }
        return best;
    }

private:
    struct Kept {
        size_t position;
        long long key;
        size_t index;  // into the known ends
    };
    struct Edge {
        size_t far;      // the step's greatest distance
        size_t headers;  // its header bytes
        size_t next;     // first kept end no farther than far from the last query
    };
    std::vector<Kept> stack_;
    std::vector<Edge> edges_;
};

// The first i at or after from with data[i] == data[i + 1], or size when
// there is none: eight neighbour pairs are compared at a time, since most
// bytes of real data differ from the next.
size_t next_equal_pair(const uint8_t* data, size_t from, size_t size) {
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    size_t i = from;
    for (; i + 9 <= size; i += 8) {
        uint64_t here, next;
        std::memcpy(&here, data + i, 8);
        std::memcpy(&next, data + i + 1, 8);
        uint64_t difference = here ^ next;
        // A byte of difference is zero where a pair is equal; the lowest
        // flagged byte is exact (borrows only reach bytes above it).
        uint64_t zero_bytes = (difference - ones) & ~difference & highs;
        if (zero_bytes != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + static_cast<size_t>(__builtin_ctzll(zero_bytes) / 8);
#else
            break;
#endif
        }
    }
    for (; i + 1 < size; i++)
        if (data[i] == data[i + 1]) return i;
    return size;
}

// Length of the segment of equal bytes that begins at i (at most size - i).
size_t segment_length(const uint8_t* data, size_t i, size_t size) {
    const uint8_t value = data[i];
    const uint64_t pattern = 0x0101010101010101ull * value;
    size_t j = i + 1;
    for (; j + 8 <= size; j += 8) {
        uint64_t word;
        std::memcpy(&word, data + j, 8);
        if (word != pattern) break;
    }
    while (j < size && data[j] == value) j++;
    return j - i;
}

void put_literal_run(Bytes& out, const uint8_t* data, size_t count) {
    if (count <= SHORT_RUN_MAX) {
        out.push_back(static_cast<uint8_t>(count));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (count >> 8)));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    }
    out.insert(out.end(), data, data + count);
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

// A literal stretch as runs of 8,191 and one run for the rest.
void put_literal_stretch(Bytes& out, const uint8_t* data, size_t count) {
    for (; count >= LONG_RUN_MAX; count -= LONG_RUN_MAX, data += LONG_RUN_MAX) put_literal_run(out, data, LONG_RUN_MAX);
    if (count > 0) put_literal_run(out, data, count);
}

void put_fill_block(Bytes& out, uint8_t value, size_t count) {
    for (; count >= LONG_RUN_MAX; count -= LONG_RUN_MAX) put_fill_run(out, value, LONG_RUN_MAX);
    if (count > 0) put_fill_run(out, value, count);
}

}  // namespace

Bytes encode_runs(const uint8_t* data, size_t size) {
    // Kept from one call to the next: a module codes thousands of chunks
    // on each thread.
    thread_local std::vector<KnownEnd> ends;
    thread_local CheapestEnd cheapest;
    const std::vector<HeaderStep> steps = header_steps(size);
    cheapest.reset(steps);
    ends.clear();
    ends.push_back({0, 0, 0, 0});
    cheapest.add(ends.back(), 0);
    // The cheapest way to reach a block starting at a: index of the end it
    // follows and the cost up to a.
    auto cheapest_before = [&](size_t a, size_t* from) { return cheapest.cheapest(a, from); };

    struct Candidate {
        size_t start, end;
    };
    for (size_t i = next_equal_pair(data, 0, size); i < size; i = next_equal_pair(data, i, size)) {
        size_t length = segment_length(data, i, size);
        {
            // The whole segment; for 8,191k + 1 bytes also all but its last,
            // then all but its first byte (the queries come in order of the
            // block's start).
            Candidate candidates[3] = {{i, i + length}, {i, i + length - 1}, {i + 1, i + length}};
            size_t count = length % LONG_RUN_MAX == 1 ? 3 : 1;
            KnownEnd found[3];
            for (size_t c = 0; c < count; c++) {
                size_t from = 0;
                long long before = cheapest_before(candidates[c].start, &from);
                long long cost = before + static_cast<long long>(fill_cost(candidates[c].end - candidates[c].start));
                found[c] = {candidates[c].end, cost, from, candidates[c].start};
            }
            // The known ends stay in order of position.
            if (count == 3) {
                ends.push_back(found[1]);
                cheapest.add(ends.back(), ends.size() - 1);
                ends.push_back(found[0].cost <= found[2].cost ? found[0] : found[2]);
            } else {
                ends.push_back(found[0]);
            }
            cheapest.add(ends.back(), ends.size() - 1);
        }
        i += length;
    }

    size_t last = 0;
    cheapest_before(size, &last);

    // Back from the end: the blocks of the shortest parse, then forward.
    std::vector<size_t> chain;
    for (size_t k = last; k != 0; k = ends[k].from) chain.push_back(k);
    Bytes out;
    out.reserve(size + size / 64 + 16);
    size_t position = 0;
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
        const KnownEnd& end = ends[*k];
        put_literal_stretch(out, data + position, end.fill_start - position);
        put_fill_block(out, data[end.fill_start], end.position - end.fill_start);
        position = end.position;
    }
    put_literal_stretch(out, data + position, size - position);
    return out;
}

void scramble_words(uint16_t key, uint8_t* data, size_t size) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Words loaded as they are stored: the compiler adds eight at a time.
    for (; i + 1 < size; i += 2) {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        word = static_cast<uint16_t>(word + key);
        std::memcpy(data + i, &word, 2);
    }
#endif
    for (; i + 1 < size; i += 2) {
        uint16_t word = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        word = static_cast<uint16_t>(word + key);
        data[i] = static_cast<uint8_t>(word & 0xFF);
        data[i + 1] = static_cast<uint8_t>(word >> 8);
    }
    if (i < size) data[i] = static_cast<uint8_t>(data[i] + (key & 0xFF));
}

}  // namespace pack
