/*
 * Wraps an OpenSSL EVP digest context so that callers can hash bytes in pieces. Construction
 * allocates the context and starts it. Update feeds the context, and Final reads the 32 bytes and
 * restarts it for the next stream. Every library failure becomes std::runtime_error.
 */
#include "download/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qd::download {

struct TSha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

TSha256::TSha256() : context_(std::make_unique<Context>()) {
    // EVP_MD_CTX_new gives null when allocation fails; this is checked before Reset hands the
    // context to the library.
    if (!context_->ctx)
        throw std::runtime_error("SHA-256: out of memory");
    Reset();
}

TSha256::~TSha256() = default;

void TSha256::Reset() {
    if (EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256: the library cannot start a digest");
}

void TSha256::Update(const void* data, std::size_t size) {
    // A zero-length piece never reaches the library, whatever data points to.
    if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1)
        throw std::runtime_error("SHA-256: the library failed");
}

TSha256::Digest TSha256::Final() {
    Digest digest{};
    unsigned int length = 0;
    // A result shorter than 32 bytes counts as a failure.
    if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256: the library failed");
    // Restarting here lets the same object hash the next stream without a separate Reset.
    Reset();
    return digest;
}

TSha256::Digest TSha256::Of(const QByteArray& bytes) {
    TSha256 hash;
    hash.Update(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return hash.Final();
}

QString DigestHex(const TSha256::Digest& digest) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size()))
            .toHex());
}

} // namespace qd::download
