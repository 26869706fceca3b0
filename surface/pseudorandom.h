#pragma once

#include <cstdint>
#include <span>

// The runtime's pseudo-random generator that the viewer's animations and the applet pictures'
// scrambling rely on: seed := seed × 134775813 + 1 (mod 2^32); a value in 0..n−1 is the high 32
// bits of the 64-bit product seed × n, taken after stepping the seed. Each user keeps its own
// instance, so that reseeding in one place never disturbs another.
class tpseudorandom {
public:
    explicit tpseudorandom(std::uint32_t seed = 0) : seed_(seed) {}
    void seed(std::uint32_t value) { seed_ = value; }
    // Seeds from the clock.
    void randomize();
    std::uint32_t seedvalue() const { return seed_; }
    // Uniform in 0..n−1 (0 when n is 0).
    std::uint32_t next(std::uint32_t n) {
        step();
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * n) >> 32);
    }
    // Uniform in [0, 1).
    double nextreal() {
        step();
        return static_cast<double>(seed_) / 4294967296.0;
    }

private:
    void step() { seed_ = seed_ * 134775813u + 1u; }
    std::uint32_t seed_;
};

// Undoes the keyless scrambling of applet pictures and sounds: the bytes are XOR-ed one by one
// with successive values in 0..255 of a generator seeded with the stream's length in bytes.
// Scrambling is the same operation.
void unscramble(std::span<std::uint8_t> bytes);
