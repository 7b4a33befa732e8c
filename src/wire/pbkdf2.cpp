/*
 * Computes SHA-256, HMAC-SHA256 and PBKDF2 in plain C++. All of it rests on compress, which mixes
 * one 64-byte block into an eight-word state. Hasher cuts a message into such blocks and pads its
 * end; Keyed works the key in once and keeps the two resulting states, from which PBKDF2 starts
 * each of its many rounds. Calls share only constant tables.
 */
#include "wire/pbkdf2.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace asterism::wire::portable {

namespace {

// One constant for each round, fixed by the SHA-256 standard; changing any would change digests,
// and password hashes derived earlier would no longer match.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::size_t kBlock = 64;

using State = std::array<std::uint32_t, 8>;

// `n` must be 1 to 31, since at 0 the left shift by 32 would be undefined. The callers here pass 2
// to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(State& h, const unsigned char* block) {
    std::uint32_t w[64];
    // Words are read with the high byte first, whatever the host's byte order: 61 62 63 80 becomes
    // 0x61626380. The casts come before the shifts so that a high byte is not shifted into the
    // sign bit of an int.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 | std::uint32_t(block[4 * i + 2]) << 8 |
               std::uint32_t(block[4 * i + 3]);
    // Each further word mixes four earlier ones; w[16] comes from w[0], w[1], w[9] and w[14], so
    // the words must be filled in rising order.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each word takes its neighbour's old value before that neighbour is
        // overwritten. t1 and t2 are computed first because they need the old values too.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the old state, not put in its place, which chains each block to those
    // before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// A running hash: a state after some whole blocks, then the bytes not yet
// compressed.
struct Hasher {
    State h;
    unsigned char buffer[kBlock];
    std::size_t buffered = 0;
    std::uint64_t total = 0;  // bytes fed so far

    Hasher() { std::memcpy(h.data(), kInitial, sizeof kInitial); }
    // Resumes after `fed` bytes. The buffer starts empty, so `fed` must be a whole number of
    // blocks; it counts towards the length that finish writes.
    explicit Hasher(const State& s, std::uint64_t fed) : h(s), total(fed) {}

    void add(const unsigned char* p, std::size_t n) {
        total += n;
        while (n > 0) {
            // `buffered` is below kBlock here, so each pass takes at least one byte. Feeding 100
            // bytes to an empty buffer compresses 64 and keeps 36.
            const std::size_t take = std::min(n, kBlock - buffered);
            std::memcpy(buffer + buffered, p, take);
            buffered += take, p += take, n -= take;
            if (buffered == kBlock) {
                compress(h, buffer);
                buffered = 0;
            }
        }
    }
    void add(std::string_view s) { add(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

    Digest finish() {
        // Taken before the padding, because add counts padding bytes in `total` as well.
        const std::uint64_t bits = total * 8;
        const unsigned char one = 0x80;
        add(&one, 1);
        static constexpr unsigned char zeros[kBlock] = {};
        // Zeros run until 8 bytes of a block are left for the length. With 4 bytes buffered, (120
        // - 4) % 64 gives 52 zeros; with 60 buffered it gives 60, which spill into another block.
        add(zeros, (kBlock + kBlock - 8 - buffered) % kBlock);
        unsigned char length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        // These 8 bytes fill the block, so add compresses it and `h` is final. The padding is now
        // part of the state, so the hasher cannot be fed or finished again.
        add(length, 8);
        Digest out;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[std::size_t(4 * i + j)] = static_cast<unsigned char>(h[std::size_t(i)] >> (24 - 8 * j));
        return out;
    }
};

// HMAC's two keyed starting points: the states after the inner and outer
// padded key blocks. Every MAC under the key starts from them.
struct Keyed {
    State inner, outer;

    explicit Keyed(std::string_view key) {
        unsigned char block[kBlock] = {};
        // A key of 65 bytes or more is replaced by its 32-byte digest; a shorter one keeps the
        // zeros after it.
        if (key.size() > kBlock) {
            Digest d = sha256(key);
            std::memcpy(block, d.data(), d.size());
        } else {
            std::memcpy(block, key.data(), key.size());
        }
        unsigned char pad[kBlock];
        for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
        inner = Hasher().h;
        // The pad is exactly one block, so it is compressed without padding; the MAC methods count
        // its 64 bytes in the length later.
        compress(inner, pad);
        for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
        outer = Hasher().h;
        compress(outer, pad);
        volatile unsigned char* v = block;
        for (std::size_t i = 0; i < kBlock; ++i) v[i] = 0;
    }

    // The MAC of a 32-byte message (each PBKDF2 round after the first): the
    // message and its padding fill one block, so each half is one
    // compression of a block prepared in place.
    Digest macOfDigest(const Digest& message) const {
        unsigned char block[kBlock] = {};
        // The padding is set once, outside the loop: each pass overwrites only the first 32 bytes,
        // and both halves hash the same length.
        block[kSha256Bytes] = 0x80;
        // The length: one key block and 32 bytes, in bits (768 = 0x300).
        block[kBlock - 2] = 0x03;
        Digest d = message;
        // The order is fixed: the first pass leaves the inner digest in `d`, and the second hashes
        // it from the outer state.
        for (const State* start : {&inner, &outer}) {
            std::memcpy(block, d.data(), d.size());
            State h = *start;
            compress(h, block);
            for (std::size_t i = 0; i < 8; ++i)
                for (std::size_t j = 0; j < 4; ++j) d[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
        }
        return d;
    }

    Digest mac(const unsigned char* message, std::size_t n) const {
        // kBlock stands for the padded key block already in the state; without it the length in
        // the padding, and so the MAC, would be wrong.
        Hasher in(inner, kBlock);
        in.add(message, n);
        const Digest inside = in.finish();
        Hasher out(outer, kBlock);
        out.add(inside.data(), inside.size());
        return out.finish();
    }
};

}  // namespace

Digest sha256(std::string_view data) {
    Hasher h;
    h.add(data);
    return h.finish();
}

Digest hmacSha256(std::string_view key, std::string_view message) {
    return Keyed(key).mac(reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

std::string pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length) {
    // Without this check 0 would give the same result as 1, since the first round runs before the
    // loop.
    if (iterations == 0) throw std::invalid_argument("pbkdf2HmacSha256(): at least one iteration is needed");
    if (length == 0) throw std::invalid_argument("pbkdf2HmacSha256(): at least one byte must be derived");
    const Keyed prf(password);
    std::string out;
    out.reserve(length);
    std::string first(salt);
    // Makes room for the four-byte block number after the salt; only these bytes change from block
    // to block.
    first.resize(salt.size() + 4);
    // Block numbers start at 1. Each block yields 32 bytes and costs all the iterations, so 40
    // bytes take two blocks, the second cut to 8 bytes.
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        // U1 = PRF(P, S || INT(i)); T = U1 ^ U2 ^ ... ^ Uc.
        for (int j = 0; j < 4; ++j) first[salt.size() + std::size_t(j)] = static_cast<char>(block >> (24 - 8 * j));
        Digest u = prf.mac(reinterpret_cast<const unsigned char*>(first.data()), first.size());
        Digest t = u;
        // Starts at 1 because the first round is already in `t`. Each round is fed the previous
        // `u`, not the running XOR.
        for (std::uint32_t i = 1; i < iterations; ++i) {
            u = prf.macOfDigest(u);
            for (std::size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
        }
        out.append(reinterpret_cast<const char*>(t.data()), std::min(t.size(), length - out.size()));
    }
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Different lengths return at once, so the constant time holds for inputs of equal length.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Collects differing bits without stopping early, so the number of steps depends on the length
    // and not on where the bytes differ.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace asterism::wire::portable
