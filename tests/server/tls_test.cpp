/*
 * Tests the making and reading of the server's TLS certificate and key. ensure_self_signed creates
 * the pair when there is none and reports whether it did; the contexts and the fingerprint are
 * then built from the files on disk. Faults are expected as std::runtime_error naming the file at
 * issue.
 */
#include "tls.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace asterism::server {
namespace {

using testing::mode_of;
using testing::TempDir;

TEST(Tls, ASelfSignedPairIsMadeOnceAndPrivately) {
    TempDir dir;
    const auto certificate = dir / "cert.pem", key = dir / "key.pem";
    ASSERT_TRUE(ensure_self_signed(certificate, key));
    EXPECT_EQ(mode_of(certificate), 0600u);
    EXPECT_EQ(mode_of(key), 0600u);
    const std::string fingerprint = certificate_fingerprint(certificate);
    EXPECT_FALSE(ensure_self_signed(certificate, key)) << "an existing pair is kept";
    // The same fingerprint shows that the second call left the certificate alone; a client that
    // pinned it would refuse a new one.
    EXPECT_EQ(certificate_fingerprint(certificate), fingerprint);
    EXPECT_NO_THROW(server_tls_context(certificate, key));
    EXPECT_NO_THROW(pinned_client_context(certificate));
}

TEST(Tls, BrokenOrMismatchedFilesAreNamed) {
    TempDir dir;
    ASSERT_TRUE(ensure_self_signed(dir / "a.pem", dir / "a.key"));
    ASSERT_TRUE(ensure_self_signed(dir / "b.pem", dir / "b.key"));
    // Catches std::runtime_error only; an exception of another type escapes and fails the test.
    const auto fault_of = [](auto&& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(fault_of([&] { server_tls_context(dir / "a.pem", dir / "b.key"); }).find("does not belong to"), std::string::npos);
    EXPECT_NE(fault_of([&] { server_tls_context(dir / "missing.pem", dir / "a.key"); }).find("missing.pem"), std::string::npos);
    // With half a pair left, the call must refuse and name the absent key instead of replacing the
    // certificate.
    std::filesystem::remove(dir / "b.key");
    EXPECT_NE(fault_of([&] { ensure_self_signed(dir / "b.pem", dir / "b.key"); }).find("b.key"), std::string::npos);
    EXPECT_NE(fault_of([&] { certificate_fingerprint(dir / "a.key"); }).find("no PEM certificate"), std::string::npos);
}

}  // namespace
}  // namespace asterism::server
