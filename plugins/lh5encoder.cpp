#include "plugins/lh5encoder.h"

#include <algorithm>
#include <array>
#include <queue>

namespace lha {

namespace {

constexpr int dictionarybits = 13;
constexpr int dictionarysize = 1 << dictionarybits;
constexpr int maxmatch = 256;
constexpr int minmatch = 3;
// Literals 0-255, then match lengths 3-256.
constexpr int ncodes = 256 + maxmatch - minmatch + 1;
// Distance classes: the bit length (0-13) of distance - 1.
constexpr int npositions = dictionarybits + 1;
// Code lengths of the code-length table: 0-16 plus three run codes for zeros.
constexpr int nlengths = 19;
constexpr int codebits = 9, positionbits = 4, lengthbits = 5;
constexpr int maxcodelength = 16;
constexpr std::size_t blocktokens = 32768;
constexpr int maxchain = 96;

class tbitwriter {
public:
    explicit tbitwriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(int count, std::uint32_t value) {
        if (count == 0)
            return;
        buffer_ = buffer_ << count | (value & ((std::uint64_t{1} << count) - 1));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(buffer_ >> pending_));
        }
    }
    // Whether the bits written so far end on a byte boundary.
    bool aligned() const { return pending_ == 0; }
    // Pads the last byte with zero bits.
    void flush() {
        if (pending_ > 0)
            put(8 - pending_, 0);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int pending_ = 0;
};

// Huffman code lengths of at most maxcodelength bits. A table that would be deeper is rebuilt
// from halved frequencies, which flattens the tree. Fewer than two used symbols give no lengths
// at all: the format sends a single symbol without bits.
std::vector<std::uint8_t> codelengths(std::span<const std::uint32_t> frequencies) {
    std::vector<std::uint32_t> weights(frequencies.begin(), frequencies.end());
    std::size_t n = weights.size();
    std::vector<std::uint8_t> lengths(n, 0);
    if (std::count_if(weights.begin(), weights.end(), [](auto f) { return f > 0; }) < 2)
        return lengths;
    for (;;) {
        struct tnode {
            std::uint64_t weight;
            int index;
        };
        auto heavier = [](const tnode& a, const tnode& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
        };
        std::priority_queue<tnode, std::vector<tnode>, decltype(heavier)> queue(heavier);
        std::vector<int> parent(2 * n, -1);
        for (std::size_t i = 0; i < n; ++i)
            if (weights[i] > 0)
                queue.push({weights[i], static_cast<int>(i)});
        int next = static_cast<int>(n);
        while (queue.size() > 1) {
            tnode a = queue.top();
            queue.pop();
            tnode b = queue.top();
            queue.pop();
            parent[static_cast<std::size_t>(a.index)] = next;
            parent[static_cast<std::size_t>(b.index)] = next;
            queue.push({a.weight + b.weight, next++});
        }
        int deepest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (weights[i] == 0)
                continue;
            int depth = 0;
            for (int at = static_cast<int>(i); parent[static_cast<std::size_t>(at)] >= 0;
                 at = parent[static_cast<std::size_t>(at)])
                ++depth;
            lengths[i] = static_cast<std::uint8_t>(depth);
            deepest = std::max(deepest, depth);
        }
        if (deepest <= maxcodelength)
            return lengths;
        for (auto& w : weights)
            if (w > 0)
                w = (w + 1) / 2;
    }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<std::uint16_t> canonicalcodes(std::span<const std::uint8_t> lengths) {
    std::array<std::uint32_t, maxcodelength + 2> count{}, start{};
    for (std::uint8_t length : lengths)
        ++count[length];
    count[0] = 0;
    for (int i = 1; i <= maxcodelength; ++i)
        start[static_cast<std::size_t>(i) + 1] =
            (start[static_cast<std::size_t>(i)] + count[static_cast<std::size_t>(i)]) << 1;
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] > 0)
            codes[i] = static_cast<std::uint16_t>(start[lengths[i]]++);
    return codes;
}

int bitlength(unsigned value) {
    int bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}

struct ttoken {
    std::uint16_t code;     // literal byte, or 256 + length - 3
    std::uint16_t distance; // distance - 1 for matches
};

class tblockwriter {
public:
    explicit tblockwriter(tbitwriter& bits) : bits_(bits) {}

    void write(std::span<const ttoken> tokens) {
        std::vector<std::uint32_t> cfrequency(ncodes, 0), pfrequency(npositions, 0);
        for (const ttoken& token : tokens) {
            ++cfrequency[token.code];
            if (token.code >= 256)
                ++pfrequency[static_cast<std::size_t>(bitlength(token.distance))];
        }
        bits_.put(16, static_cast<std::uint32_t>(tokens.size()));

        pairsingle(cfrequency);
        std::vector<std::uint8_t> clengths = codelengths(cfrequency);
        std::vector<std::uint16_t> ccodes = canonicalcodes(clengths);
        writecodelengths(clengths);

        pairsingle(pfrequency);
        std::vector<std::uint8_t> plengths = codelengths(pfrequency);
        std::vector<std::uint16_t> pcodes = canonicalcodes(plengths);
        writetable(plengths, pfrequency, positionbits, -1);

        for (const ttoken& token : tokens) {
            bits_.put(clengths[token.code], ccodes[token.code]);
            if (token.code < 256)
                continue;
            int bits = bitlength(token.distance);
            bits_.put(plengths[static_cast<std::size_t>(bits)],
                      pcodes[static_cast<std::size_t>(bits)]);
            if (bits > 1)
                bits_.put(bits - 1, token.distance);
        }
    }

private:
    // A table with a single symbol could be sent as that symbol alone, but libarchive's reader
    // refuses that form for every table but an empty distance one; a second, unused symbol makes
    // it an ordinary two-code table that every reader takes.
    static void pairsingle(std::vector<std::uint32_t>& frequencies) {
        auto used = [](auto f) { return f > 0; };
        if (std::count_if(frequencies.begin(), frequencies.end(), used) != 1)
            return;
        auto only = std::find_if(frequencies.begin(), frequencies.end(), used);
        frequencies[only == frequencies.begin() ? 1 : 0] = 1;
    }

    // A table of small code lengths (the code-length code, or the distance classes): its count,
    // then each length as 3 bits (0-6) or in unary beyond; after entry `special`, two bits
    // count the zeros that follow (up to three).
    void writetable(std::span<const std::uint8_t> lengths,
                    std::span<const std::uint32_t> frequencies, int countbits, int special) {
        if (std::all_of(lengths.begin(), lengths.end(), [](auto l) { return l == 0; })) {
            auto used =
                std::find_if(frequencies.begin(), frequencies.end(), [](auto f) { return f > 0; });
            bits_.put(countbits, 0);
            bits_.put(countbits, used == frequencies.end()
                                     ? 0
                                     : static_cast<std::uint32_t>(used - frequencies.begin()));
            return;
        }
        int n = static_cast<int>(lengths.size());
        while (n > 0 && lengths[static_cast<std::size_t>(n) - 1] == 0)
            --n;
        bits_.put(countbits, static_cast<std::uint32_t>(n));
        for (int i = 0; i < n;) {
            int k = lengths[static_cast<std::size_t>(i++)];
            if (k <= 6)
                bits_.put(3, static_cast<std::uint32_t>(k));
            else
                bits_.put(k - 3, (1u << (k - 3)) - 2);
            if (i == special) {
                while (i < 6 && lengths[static_cast<std::size_t>(i)] == 0)
                    ++i;
                bits_.put(2, static_cast<std::uint32_t>((i - 3) & 3));
            }
        }
    }

    // The literal and length code lengths, themselves coded: runs of zeros become run codes 0-2
    // of the code-length code, a length k becomes code k + 2.
    void writecodelengths(std::span<const std::uint8_t> clengths) {
        int n = ncodes;
        while (n > 0 && clengths[static_cast<std::size_t>(n) - 1] == 0)
            --n;
        struct titem {
            int code;
            int extrabits;
            int extra;
        };
        std::vector<titem> items;
        for (int i = 0; i < n;) {
            int k = clengths[static_cast<std::size_t>(i++)];
            if (k != 0) {
                items.push_back({k + 2, 0, 0});
                continue;
            }
            int count = 1;
            while (i < n && clengths[static_cast<std::size_t>(i)] == 0) {
                ++i;
                ++count;
            }
            if (count <= 2) {
                for (int j = 0; j < count; ++j)
                    items.push_back({0, 0, 0});
            } else if (count <= 18) {
                items.push_back({1, 4, count - 3});
            } else if (count == 19) {
                items.push_back({0, 0, 0});
                items.push_back({1, 4, 15});
            } else {
                items.push_back({2, codebits, count - 20});
            }
        }
        std::vector<std::uint32_t> frequency(nlengths, 0);
        for (const titem& item : items)
            ++frequency[static_cast<std::size_t>(item.code)];
        pairsingle(frequency);
        std::vector<std::uint8_t> tlengths = codelengths(frequency);
        std::vector<std::uint16_t> tcodes = canonicalcodes(tlengths);
        writetable(tlengths, frequency, lengthbits, 3);
        bits_.put(codebits, static_cast<std::uint32_t>(n));
        for (const titem& item : items) {
            bits_.put(tlengths[static_cast<std::size_t>(item.code)],
                      tcodes[static_cast<std::size_t>(item.code)]);
            bits_.put(item.extrabits, static_cast<std::uint32_t>(item.extra));
        }
    }

    tbitwriter& bits_;
};

// Finds matches with hash chains over 3-byte prefixes; the chain links live in a ring twice the
// window's size, so a link is never overwritten while it can still be reached.
class tmatcher {
public:
    explicit tmatcher(std::span<const std::uint8_t> input)
        : input_(input), head_(1 << 15, -1), previous_(2 * dictionarysize, -1) {}

    void insert(std::size_t at) {
        if (at + minmatch > input_.size())
            return;
        std::size_t h = hash(at);
        previous_[at & (previous_.size() - 1)] = head_[h];
        head_[h] = static_cast<std::int32_t>(at);
    }

    // The longest match for the bytes at `at` (length 0 when under 3) and its distance.
    std::pair<int, int> longest(std::size_t at) const {
        if (at + minmatch > input_.size())
            return {0, 0};
        int best = 0, bestdistance = 0;
        int limit = static_cast<int>(std::min<std::size_t>(maxmatch, input_.size() - at));
        std::int32_t candidate = head_[hash(at)];
        for (int chain = 0; candidate >= 0 && chain < maxchain; ++chain) {
            std::size_t from = static_cast<std::size_t>(candidate);
            std::size_t distance = at - from;
            if (distance > dictionarysize)
                break;
            if (input_[from + static_cast<std::size_t>(best)] ==
                input_[at + static_cast<std::size_t>(best)]) {
                int length = 0;
                while (length < limit && input_[from + static_cast<std::size_t>(length)] ==
                                             input_[at + static_cast<std::size_t>(length)])
                    ++length;
                if (length > best) {
                    best = length;
                    bestdistance = static_cast<int>(distance);
                    if (length == limit)
                        break;
                }
            }
            candidate = previous_[from & (previous_.size() - 1)];
        }
        return best >= minmatch ? std::pair{best, bestdistance} : std::pair{0, 0};
    }

private:
    std::size_t hash(std::size_t at) const {
        return ((std::size_t{input_[at]} << 10) ^ (std::size_t{input_[at + 1]} << 5) ^
                input_[at + 2]) &
               0x7FFF;
    }

    std::span<const std::uint8_t> input_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> previous_;
};

} // namespace

namespace {

// The LZSS pass: literals and (length, distance) matches for the whole input.
std::vector<ttoken> tokenize(std::span<const std::uint8_t> input) {
    std::vector<ttoken> tokens;
    tmatcher matcher(input);
    std::size_t at = 0;
    while (at < input.size()) {
        auto [length, distance] = matcher.longest(at);
        matcher.insert(at);
        // One step of lazy matching: when a longer match starts at the next byte, this byte goes
        // out as a literal.
        if (length > 0 && length < maxmatch && matcher.longest(at + 1).first > length)
            length = 0;
        if (length == 0) {
            tokens.push_back({input[at++], 0});
        } else {
            for (std::size_t i = 1; i < static_cast<std::size_t>(length); ++i)
                matcher.insert(at + i);
            tokens.push_back({static_cast<std::uint16_t>(256 + length - minmatch),
                              static_cast<std::uint16_t>(distance - 1)});
            at += static_cast<std::size_t>(length);
        }
    }
    return tokens;
}

// The blocks of the tokens; with `split`, the first `split` tokens of the last block go into a
// block of their own. Answers whether the codes end on a byte boundary.
bool writeblocks(std::span<const ttoken> tokens, std::size_t split,
                 std::vector<std::uint8_t>& out) {
    out.clear();
    tbitwriter bits(out);
    tblockwriter blocks(bits);
    std::size_t last = tokens.empty() ? 0 : (tokens.size() - 1) / blocktokens * blocktokens;
    for (std::size_t at = 0; at < last; at += blocktokens)
        blocks.write(tokens.subspan(at, blocktokens));
    std::span<const ttoken> tail = tokens.subspan(last);
    if (split > 0 && split < tail.size()) {
        blocks.write(tail.first(split));
        tail = tail.subspan(split);
    }
    if (!tail.empty())
        blocks.write(tail);
    bool aligned = bits.aligned();
    bits.flush();
    return aligned;
}

} // namespace

std::vector<std::uint8_t> lh5encode(std::span<const std::uint8_t> input) {
    std::vector<ttoken> tokens = tokenize(input);
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 2 + 64);
    // libarchive's reader refuses a stream whose codes end exactly on a byte boundary (it wants
    // at least one bit of padding, and reads a whole byte more as another block). Another split
    // of the last block moves the end; a stream that cannot avoid it is not made.
    for (std::size_t split = 0; split < 8; ++split)
        if (!writeblocks(tokens, split, out))
            return out;
    return {};
}

} // namespace lha
