// The browser build's own SHA-256, HMAC and PBKDF2 (the offline login's
// verifier): published vectors, and OpenSSL (which native builds link for
// the in-process backend) over inputs around the block boundaries.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "wire/encoding.hpp"
#include "wire/pbkdf2.hpp"

namespace asterism::wire::portable {
namespace {

std::string hex(const Digest& d) { return wire::toHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }

TEST(Sha256, PublishedVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(sha256(c.message)), c.digest) << c.message.size() << " bytes";
}

TEST(HmacSha256, PublishedVectors) {
    // RFC 4231 cases 1, 2 and 6 (a key longer than a block is hashed first).
    EXPECT_EQ(hex(hmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(hmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Pbkdf2HmacSha256, PublishedVectors) {
    using namespace std::string_literals;
    struct Case {
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* key;
    };
    const Case cases[] = {
        // RFC 7914 §11.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // The usual PBKDF2-HMAC-SHA256 vectors: more than one block, a
        // partial last block, NUL bytes in both inputs.
        {"password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {"pass\0word"s, "sa\0lt"s, 4096, 16, "89b69d0516f829893c696226650a8687"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " " + std::to_string(c.iterations));
        EXPECT_EQ(wire::toHex(pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)), c.key);
    }
    EXPECT_THROW((void)pbkdf2HmacSha256("p", "s", 0, 32), std::invalid_argument);
    EXPECT_THROW((void)pbkdf2HmacSha256("p", "s", 1, 0), std::invalid_argument);
}

TEST(Pbkdf2HmacSha256, AgreesWithOpenSslAroundTheBlockBoundaries) {
    // Passwords and salts on both sides of 55/56/64 bytes (the padding and
    // the key's own hashing), lengths that end mid-block.
    for (std::size_t pw : {0u, 1u, 31u, 55u, 56u, 63u, 64u, 65u, 119u, 200u}) {
        for (std::size_t salt : {0u, 16u, 51u, 52u, 60u, 64u, 130u}) {
            std::string p(pw, '\0'), s(salt, '\0');
            for (std::size_t i = 0; i < pw; ++i) p[i] = char(i * 7 + 3);
            for (std::size_t i = 0; i < salt; ++i) s[i] = char(i * 13 + 1);
            const std::size_t length = 1 + (pw + salt) % 70;
            const std::uint32_t iterations = 1 + std::uint32_t(pw % 3);
            std::string want(length, '\0');
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(p.data(), int(p.size()), reinterpret_cast<const unsigned char*>(s.data()), int(s.size()),
                                        int(iterations), EVP_sha256(), int(length),
                                        reinterpret_cast<unsigned char*>(want.data())),
                      1);
            EXPECT_EQ(wire::toHex(pbkdf2HmacSha256(p, s, iterations, length)), wire::toHex(want)) << pw << "/" << salt;

            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            HMAC(EVP_sha256(), p.data(), int(p.size()), reinterpret_cast<const unsigned char*>(s.data()), s.size(), mac, &size);
            EXPECT_EQ(hex(hmacSha256(p, s)), wire::toHex(std::string_view(reinterpret_cast<const char*>(mac), size)))
                << pw << "/" << salt;
        }
    }
}

TEST(CryptoHelpers, HexAndComparison) {
    const std::optional<std::string> bytes = wire::fromHex("00ff7A");
    EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(wire::toHex(bytes.value_or("")), "00ff7a");
    EXPECT_EQ(wire::fromHex("abc"), std::nullopt) << "odd length";
    EXPECT_EQ(wire::fromHex("zz"), std::nullopt) << "not a digit";
    EXPECT_TRUE(constantTimeEqual("same", "same"));
    EXPECT_FALSE(constantTimeEqual("same", "samE"));
    EXPECT_FALSE(constantTimeEqual("same", "sam"));
}

}  // namespace
}  // namespace asterism::wire::portable
