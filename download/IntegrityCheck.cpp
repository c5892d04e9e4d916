#include "download/IntegrityCheck.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qd::download {

struct TSha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

TSha256::TSha256() : context_(std::make_unique<Context>()) {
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
    if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1)
        throw std::runtime_error("SHA-256: the library failed");
}

TSha256::Digest TSha256::Final() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256: the library failed");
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

TIntegrityCheck::TIntegrityCheck(TExpectedBody expected) : expected_(std::move(expected)) {}

bool TIntegrityCheck::Refuse(std::string reason) {
    if (reason_.empty())
        reason_ = std::move(reason);
    return false;
}

bool TIntegrityCheck::CheckBlock(std::int64_t offset, std::int64_t announced, const char* data,
                                 std::size_t size) {
    if (Refused())
        return false;
    if (expected_.Size >= 0 && announced >= 0 && announced != expected_.Size)
        return Refuse("the server announced " + std::to_string(announced) + " bytes instead of " +
                      std::to_string(expected_.Size));
    if (offset != hashed_) {
        if (offset != 0)
            return Refuse("a block came for the wrong place");
        hash_.Reset(); // the transfer started over
        hashed_ = 0;
    }
    const std::int64_t end = offset + static_cast<std::int64_t>(size);
    if (expected_.Size >= 0 && end > expected_.Size)
        return Refuse("the body is longer than " + std::to_string(expected_.Size) + " bytes");
    if (expected_.Limit >= 0 && end > expected_.Limit)
        return Refuse("the body is longer than " + std::to_string(expected_.Limit) + " bytes");
    if (!expected_.Sha256.isEmpty()) {
        try {
            hash_.Update(data, size);
        } catch (const std::exception& error) { // never through the transfer library's frames
            return Refuse(error.what());
        }
    }
    hashed_ = end;
    return true;
}

bool TIntegrityCheck::CheckEnd(std::int64_t bytes) {
    if (Refused())
        return false;
    if (expected_.Size >= 0 && bytes != expected_.Size)
        return Refuse("the body has " + std::to_string(bytes) + " bytes instead of " +
                      std::to_string(expected_.Size));
    if (bytes != hashed_)
        return Refuse("the body was not all seen");
    if (!expected_.Sha256.isEmpty()) {
        const TSha256::Digest digest = hash_.Final();
        if (QByteArray(reinterpret_cast<const char*>(digest.data()), TSha256::kDigestSize) !=
            expected_.Sha256)
            return Refuse("the SHA-256 of the body is " + DigestHex(digest).toStdString() + " instead of " +
                          expected_.Sha256.toHex().toStdString());
    }
    return true;
}

} // namespace qd::download
