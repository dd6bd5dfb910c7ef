/*
 * Makes a P-256 key, wraps it in a self-signed X.509 certificate and writes both into one PEM
 * string; a second function turns such a string into the SHA-256 fingerprint for the SDP. Each
 * OpenSSL object is owned by a unique_ptr from its creation, so a failed step can return at once
 * without cleaning up.
 */
#include "dtls_certificate.h"

#include <cstdio>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace wrenfal::rtc {
namespace {

// A call lasts hours at most; the remote side checks the fingerprint, not the dates.
constexpr long validSeconds = 30L * 24 * 3600;
constexpr long backdatedSeconds = 24L * 3600; // clocks of the two sides may differ
constexpr int serialBits = 64;

// Turns an OpenSSL free function into a stateless deleter type.
template <auto Free> struct Freer {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Number = std::unique_ptr<BIGNUM, Freer<BN_free>>;

RtcError failed(const char* step) {
    return RtcError{std::string("cannot make the DTLS certificate: ") + step};
}

} // namespace

Result<std::string, RtcError> makeDtlsCertificate() {
    const Key key(EVP_EC_gen("P-256"));
    if (!key)
        return failed("no P-256 key");
    const Certificate certificate(X509_new());
    const Number serial(BN_new());
    if (!certificate || !serial || !BN_rand(serial.get(), serialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return failed("no serial number");
    // Points into the certificate, which keeps owning it.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The order matters: the subject is filled in before it is copied as the issuer, which makes
    // the certificate self-signed, and the signature comes last because it covers all the other
    // fields.
    if (!X509_set_version(certificate.get(), X509_VERSION_3) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -backdatedSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds) ||
        !X509_set_pubkey(certificate.get(), key.get()) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("wrenfal"), -1, -1, 0) ||
        !X509_set_issuer_name(certificate.get(), name) ||
        !X509_sign(certificate.get(), key.get(), EVP_sha256()))
        return failed("cannot sign");
    const Bio out(BIO_new(BIO_s_mem()));
    if (!out || !PEM_write_bio_X509(out.get(), certificate.get()) ||
        !PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return failed("cannot write PEM");
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length
    // before `out` goes.
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string fingerprintOf(const std::string& pem) {
    const Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const Certificate certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!certificate || !X509_digest(certificate.get(), EVP_sha256(), digest, &size))
        return {};
    std::string text = "sha-256 ";
    for (unsigned int i = 0; i < size; ++i) {
        // Two digits, a colon and the terminating zero: 0x0A becomes "0A:", or "0A" as the last
        // byte.
        char hex[4];
        std::snprintf(hex, sizeof hex, i + 1 < size ? "%02X:" : "%02X", digest[i]);
        text += hex;
    }
    return text;
}

} // namespace wrenfal::rtc
