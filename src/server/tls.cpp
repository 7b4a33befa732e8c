/*
 * Makes and loads the certificate and key used for HTTPS. ensure_self_signed() builds a key and
 * certificate in memory, signs the certificate once it is complete and writes both as PEM files.
 * Those files, or a pair from elsewhere, are then read by certificate_fingerprint() for display,
 * by server_tls_context() for the listening side and by pinned_client_context() as the client's
 * trust anchor. OpenSSL objects are held by Owned, so they are freed when a step throws, and
 * failures surface as std::runtime_error.
 */
#include "tls.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace asterism::server {

namespace fs = std::filesystem;

namespace {

// Takes the oldest error in this thread's OpenSSL queue and then empties it, so that leftovers are
// not reported as the cause of a later failure.
std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Sole owner of an OpenSSL object, with its free function fixed at compile time. Copying is
// deleted because two owners would free the same pointer twice; a null pointer is held without
// harm, so callers test `p` after construction.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* pointer) : p(pointer) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;
using Bio = Owned<BIO, BIO_free_all>;
using Number = Owned<BIGNUM, BN_free>;
using Extension = Owned<X509_EXTENSION, X509_EXTENSION_free>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("ensure_self_signed(): " + what + ": " + openssl_error());
}

// The memory returned belongs to the BIO and is not null-terminated, so it is copied by length
// while the BIO is still alive.
std::string text_of(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Creates `path` (it must not exist) with mode 0600 and writes `text`.
void write_private(const fs::path& path, const std::string& text) {
    // The mode is given at creation, so the file is at no moment readable by other users. O_EXCL
    // makes the call fail if anything has the name already, a symlink included, so nothing is
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("ensure_self_signed(): cannot create " + path.string() + ": " + std::strerror(errno));
    std::string_view rest(text);
    // write() may take only part of the data, so the loop goes on with what is left; an
    // interrupted call is simply repeated.
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is copied first because close() may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error("ensure_self_signed(): cannot write " + path.string() + ": " + why);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fsync(fd);
    ::close(fd);
}

// The names a phone may reach this machine by: localhost, the host name
// and every address of its interfaces.
std::string alternative_names() {
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    // One byte less than the buffer is offered to gethostname(), so the last byte stays zero and
    // the name is terminated even if it was cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        // The name goes into a comma-separated extension value, where a comma or colon would be
        // read as syntax. A host name with anything but letters, digits, '-' and '.' is therefore
        // left out.
        bool plain = true;
        for (const char* c = host; *c; ++c) {
            plain = plain && (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.');
        }
        if (plain && std::strcmp(host, "localhost") != 0) names += std::string(",DNS:") + host;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            // getifaddrs() lists interfaces without an address too, with a null pointer here.
            if (!a->ifa_addr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ifa_addr->sa_family == AF_INET) {
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;  // needs a zone; no browser takes it
                ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            } else {
                continue;
            }
            const std::string entry = std::string("IP:") + text;
            if (entry != "IP:127.0.0.1" && entry != "IP:::1" && names.find("," + entry) == std::string::npos) {
                names += "," + entry;
            }
        }
        ::freeifaddrs(list);
    }
    return names;
}

void add_extension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself. The context
    // also lets the value "hash" find the public key it must digest, so the key has to be set
    // before that extension is added.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // X509_add_ext() stores its own copy, so `extension` still frees the one made here; -1 appends
    // it at the end.
    if (!extension.p || X509_add_ext(certificate, extension.p, -1) != 1) fail("cannot add " + value);
}

}  // namespace

bool ensure_self_signed(const fs::path& certificate_file, const fs::path& key_file) {
    std::error_code ec;
    const bool have_certificate = fs::exists(certificate_file, ec), have_key = fs::exists(key_file, ec);
    // An existing pair is kept as it is, without reading it or checking its dates.
    if (have_certificate && have_key) return false;
    if (have_certificate != have_key) {
        throw std::runtime_error("ensure_self_signed(): " + (have_certificate ? certificate_file : key_file).string() +
                                 " is there but " + (have_certificate ? key_file : certificate_file).string() +
                                 " is not; remove it to have a new pair made, or put its partner back");
    }
    Key key(EVP_EC_gen("P-256"));
    if (!key.p) fail("cannot make a P-256 key");
    Certificate certificate(X509_new());
    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    if (!certificate.p || X509_set_version(certificate.p, 2) != 1) fail("cannot make a certificate");
    Number serial(BN_new());
    // At most 127 random bits leave the top bit of 16 bytes clear, so the serial number is
    // positive and encodes in no more than 16 bytes.
    if (!serial.p || BN_rand(serial.p, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.p, X509_get_serialNumber(certificate.p))) {
        fail("cannot draw a serial number");
    }
    // Starting an hour in the past lets a device whose clock is somewhat slow accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(certificate.p), -3600);
    // 825 days: the longest some phones accept for a server certificate.
    X509_gmtime_adj(X509_getm_notAfter(certificate.p), 825L * 24 * 3600);
    if (X509_set_pubkey(certificate.p, key.p) != 1) fail("cannot set the public key");
    // This points into the certificate, so the entries added below change its subject directly and
    // nothing has to be freed.
    X509_NAME* name = X509_get_subject_name(certificate.p);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("asterism"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("asterism serve, self-signed"), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs; the call copies
    // it, so the subject must be complete by now.
    X509_set_issuer_name(certificate.p, name);
    add_extension(certificate.p, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate.p, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate.p, NID_ext_key_usage, "serverAuth");
    add_extension(certificate.p, NID_subject_alt_name, alternative_names());
    add_extension(certificate.p, NID_subject_key_identifier, "hash");
    // The signature covers all the fields set above, so any change to the certificate has to come
    // before this line. X509_sign() returns the signature's size, and 0 on failure.
    if (X509_sign(certificate.p, key.p, EVP_sha256()) == 0) fail("cannot sign the certificate");

    // Both PEM texts are made in memory first, so an encoding failure leaves no file behind.
    Bio key_text(BIO_new(BIO_s_mem())), certificate_text(BIO_new(BIO_s_mem()));
    if (!key_text.p || !certificate_text.p ||
        PEM_write_bio_PrivateKey(key_text.p, key.p, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certificate_text.p, certificate.p) != 1) {
        fail("cannot write PEM");
    }
    std::string key_pem = text_of(key_text.p);
    write_private(key_file, key_pem);
    // Overwrites this copy of the private key before the string gives its memory back.
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    write_private(certificate_file, text_of(certificate_text.p));
    return true;
}

std::string certificate_fingerprint(const fs::path& certificate_file) {
    Bio file(BIO_new_file(certificate_file.c_str(), "r"));
    if (!file.p) throw std::runtime_error("certificate_fingerprint(): cannot read " + certificate_file.string());
    Certificate certificate(PEM_read_bio_X509(file.p, nullptr, nullptr, nullptr));
    if (!certificate.p) {
        throw std::runtime_error("certificate_fingerprint(): " + certificate_file.string() +
                                 " holds no PEM certificate: " + openssl_error());
    }
    // Sized for the largest digest OpenSSL has; SHA-256 fills 32 bytes and `length` reports that.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate.p, EVP_sha256(), digest, &length) != 1) {
        throw std::runtime_error("certificate_fingerprint(): " + openssl_error());
    }
    std::string out;
    char byte[4];
    for (unsigned int i = 0; i < length; ++i) {
        // Every byte but the first gets a leading colon: 0xAB, 0x05 becomes "AB:05". The longest
        // piece, a colon and two digits, fills the 4-byte buffer with its terminator. A SHA-256
        // digest gives 95 characters.
        std::snprintf(byte, sizeof byte, i ? ":%02X" : "%02X", digest[i]);
        out += byte;
    }
    return out;
}

std::shared_ptr<boost::asio::ssl::context> server_tls_context(const fs::path& certificate, const fs::path& key) {
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    // The tls_server method negotiates the version, so the lower bound has to be set separately.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::single_dh_use);
    boost::system::error_code ec;
    // The file must hold the server's own certificate first, followed by any intermediates. It is
    // loaded before the key so that OpenSSL can compare the two when the key arrives.
    context->use_certificate_chain_file(certificate.string(), ec);
    if (ec) {
        throw std::runtime_error("server_tls_context(): " + certificate.string() +
                                 " is not a PEM certificate chain: " + ec.message());
    }
    context->use_private_key_file(key.string(), boost::asio::ssl::context::pem, ec);
    if (ec) {
        throw std::runtime_error("server_tls_context(): the key " + key.string() + " does not belong to " + certificate.string() +
                                 " or is not a PEM key (" + ec.message() + ")");
    }
    // Confirms that the key in use has a matching certificate, which also covers a key of a
    // different type from the certificate's.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw std::runtime_error("server_tls_context(): the key " + key.string() + " does not belong to " + certificate.string());
    }
    return context;
}

std::shared_ptr<boost::asio::ssl::context> pinned_client_context(const fs::path& certificate) {
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    boost::system::error_code ec;
    // This file is the only source of trust: the system's default certificate authorities are not
    // loaded into the context.
    context->load_verify_file(certificate.string(), ec);
    if (ec) {
        throw std::runtime_error("pinned_client_context(): cannot read the server's certificate " + certificate.string() + ": " +
                                 ec.message());
    }
    // The certificate itself is the trust anchor, whoever signed it.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context->native_handle()), X509_V_FLAG_PARTIAL_CHAIN);
    // On a client, verify_peer makes the handshake fail when the server's certificate does not
    // verify against that anchor.
    context->set_verify_mode(boost::asio::ssl::verify_peer);
    return context;
}

}  // namespace asterism::server
