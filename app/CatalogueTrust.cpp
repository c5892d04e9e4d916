/*
 * Decides whether a downloaded catalogue may be used, by checking a detached Ed25519 signature and
 * an expiry time. FetchAndVerifyCatalogue fetches the .sig file, reads both files and passes them
 * to VerifyCatalogueSignature. That function parses the signature and tries each trusted key in
 * turn. CheckCatalogueExpiry judges the Expires value separately, and callers run it once the
 * signature is trusted. CatalogueRefusalText turns any non-Trusted verdict into the text of an
 * error box.
 */
#include "app/CatalogueTrust.h"

#include "app/Catalogue.h"
#include "app/SmallFetch.h"
#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

namespace qd::app {
namespace {

// Raw Ed25519 public keys are 32 bytes and signatures 64 bytes; any other size is rejected before
// OpenSSL is called.
constexpr int kPublicKeySize = 32;
constexpr int kSignatureSize = 64;
// A .sig file is 89 bytes at most; a server that sends more is not sending a signature.
constexpr std::int64_t kSignatureFileLimit = 1024;

// These deleters let unique_ptr free OpenSSL objects on every return path.
struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Gives nothing, rather than empty bytes, when the file cannot be opened, so a missing file can be
// told apart from an empty one.
std::optional<QByteArray> ReadWholeFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

std::optional<QByteArray> DecodeBase64(const QByteArray& text) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must give back exactly the input, which rejects missing padding, embedded
    // whitespace and other non-canonical text that the decoder alone might accept.
    if (!decoded || decoded.decoded.toBase64() != text) {
        return std::nullopt;
    }
    return decoded.decoded;
}

bool VerifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, PKeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        static_cast<std::size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    // Ed25519 is set up with no digest and then checked in one pass with EVP_DigestVerify, as
    // OpenSSL requires for this key type.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<std::size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<std::size_t>(message.size())) == 1;
}

std::optional<QByteArray> ParseSignatureFile(const QByteArray& text) {
    // Strips only one trailing LF; a CRLF ending leaves the CR in place, and the base64 check
    // rejects it.
    const QByteArray base64 = text.endsWith('\n') ? text.chopped(1) : text;
    const std::optional<QByteArray> signature = DecodeBase64(base64);
    if (!signature || signature->size() != kSignatureSize) {
        return std::nullopt;
    }
    return signature;
}

TCatalogueVerdict VerifyCatalogueSignature(const QByteArray& catalogue,
                                           const std::optional<QByteArray>& signatureFile,
                                           const QStringList& keys) {
    if (!signatureFile) {
        return TCatalogueVerdict::NoSignature;
    }
    const std::optional<QByteArray> signature = ParseSignatureFile(*signatureFile);
    if (!signature) {
        return TCatalogueVerdict::BadSignature;
    }
    // Keys are tried in order and the first one that verifies wins; a key text that does not
    // decode is skipped.
    for (const QString& text : keys) {
        const std::optional<QByteArray> key = DecodeBase64(text.toLatin1());
        if (key && VerifyEd25519(*key, catalogue, *signature)) {
            return TCatalogueVerdict::Trusted;
        }
    }
    return TCatalogueVerdict::BadSignature;
}

TCatalogueVerdict CheckCatalogueExpiry(const QString& expires, std::int64_t now) {
    std::int64_t end = 0;
    if (!ParseCatalogueTime(expires, &end)) {
        return TCatalogueVerdict::Undated;
    }
    // The comparison is strict, so an Expires equal to now already counts as Expired.
    return end > now ? TCatalogueVerdict::Trusted : TCatalogueVerdict::Expired;
}

QString CatalogueRefusalText(TCatalogueVerdict verdict, const QString& expires) {
    QString why;
    switch (verdict) {
    case TCatalogueVerdict::Trusted:
        return {};
    case TCatalogueVerdict::NoSignature:
        why = QStringLiteral("No signature was found for it.");
        break;
    case TCatalogueVerdict::BadSignature:
        why = QStringLiteral("Its signature does not match any trusted key.");
        break;
    case TCatalogueVerdict::Expired:
        // expires is the raw value passed in, so the message quotes it exactly as the catalogue
        // wrote it.
        why = QStringLiteral("It is past its expiry time, %1.").arg(expires);
        break;
    case TCatalogueVerdict::Undated:
        why = QStringLiteral("It has no expiry time.");
        break;
    }
    return QStringLiteral("The build catalogue could not be verified.\n") + why;
}

TCatalogueVerdict FetchAndVerifyCatalogue(const QString& fileName, const QString& signatureUrl,
                                          const QString& signatureName, const QStringList& keys,
                                          QByteArray* bytes) {
    // The old signature is deleted first, so after a failed fetch no earlier .sig file stays
    // beside the catalogue.
    platform::DeleteFile(signatureName);
    platform::UrlTransferLimits limits = SmallFileLimits();
    // The shared small-file limits apply, except that the byte cap is lowered to
    // kSignatureFileLimit.
    limits.maxBytes = kSignatureFileLimit;
    TSmallFetch fetched = FetchSmallFile(signatureUrl, QFileInfo(signatureName).path() + QLatin1Char('/'),
                                         QStringLiteral("Update.xml.sig-"), limits, 10);
    // The signature is read from this run's fetched file before that file is published under the
    // shared name.
    const std::optional<QByteArray> signature =
        fetched.File.IsEmpty() ? std::nullopt : ReadWholeFile(fetched.File.Path());
    if (!fetched.File.IsEmpty()) {
        fetched.File.PublishAs(signatureName); // left for whoever looks afterwards
    }
    const std::optional<QByteArray> catalogue = ReadWholeFile(fileName);
    *bytes = catalogue.value_or(QByteArray());
    if (!catalogue) {
        // An unreadable catalogue has no bytes a signature could match, so it counts as
        // BadSignature even when a signature was fetched.
        return TCatalogueVerdict::BadSignature;
    }
    return VerifyCatalogueSignature(*catalogue, signature, keys);
}

} // namespace qd::app
