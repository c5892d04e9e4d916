// Sha256: SHA-256 of bytes given in pieces, from OpenSSL's EVP interface, and its hexadecimal text.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>

namespace qd::download {

// SHA-256 of bytes given in pieces (OpenSSL EVP). Raises std::runtime_error when the library fails.
class TSha256 {
public:
    static constexpr int kDigestSize = 32;
    using Digest = std::array<unsigned char, kDigestSize>;

    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Reset();
    void Update(const void* data, std::size_t size);
    Digest Final(); // the digest of everything given since the last Reset; then Reset

    // The SHA-256 of bytes, in one call.
    static Digest Of(const QByteArray& bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// 64 lower-case hexadecimal digits.
QString DigestHex(const TSha256::Digest& digest);

} // namespace qd::download
