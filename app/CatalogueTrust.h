// CatalogueTrust: whether the build catalogue may be used. With trusted keys (fixed when building:
// QUENDREL_CATALOGUE_KEYS) the catalogue must carry a detached Ed25519 signature of its exact bytes
// by one of them, fetched from its address with ".sig" appended, and a future Expires time.
// Signatures are checked with OpenSSL's EVP interface.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qd::app {

// The public keys this build trusts: the standard base64 texts of raw 32-byte Ed25519 keys, from the
// CMake cache variable QUENDREL_CATALOGUE_KEYS; empty when the build trusts none. Defined alone in
// CatalogueKeys.cpp, so that a test executable can link its own definition (tests/app/keys/).
QStringList TrustedCatalogueKeys();

// The bytes of standard base64 text with padding, accepted only when encoding them gives back exactly
// that text; nothing for any other text.
std::optional<QByteArray> DecodeBase64(const QByteArray& text);

// True when signature is a valid Ed25519 signature (64 bytes) of message by publicKey (32 raw bytes).
bool VerifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// The signature in the text of a .sig file: the base64 text of 64 bytes, optionally followed by one
// line feed; nothing for any other text.
std::optional<QByteArray> ParseSignatureFile(const QByteArray& text);

enum class TCatalogueVerdict {
    Trusted,      // signed by a trusted key and not expired
    NoSignature,  // no signature could be fetched
    BadSignature, // the signature is not one of a trusted key for these bytes
    Expired,      // signed, but its Expires time has passed
    Undated,      // signed, but without an Expires time of the right form
};

// The signature verdict for catalogue bytes: NoSignature without a signature file, BadSignature when
// the file is unreadable or verifies with none of keys (base64 texts; malformed ones are ignored),
// else Trusted.
TCatalogueVerdict VerifyCatalogueSignature(const QByteArray& catalogue,
                                           const std::optional<QByteArray>& signatureFile,
                                           const QStringList& keys);

// The expiry verdict for a signed catalogue's Expires value at time now (seconds since 1970 UTC):
// Undated for an empty or malformed value, Expired when it is not later than now, else Trusted.
TCatalogueVerdict CheckCatalogueExpiry(const QString& expires, std::int64_t now);

// The error box text for a refused catalogue: "The build catalogue could not be verified." and a
// second line that says why.
QString CatalogueRefusalText(TCatalogueVerdict verdict, const QString& expires = QString());

// Reads the catalogue file, fetches its signature from signatureUrl (a small fetch into a file of this
// run's own, pumping messages while it waits, then published as signatureName beside the catalogue)
// and verifies the signature. *bytes receives the catalogue bytes that were checked.
TCatalogueVerdict FetchAndVerifyCatalogue(const QString& fileName, const QString& signatureUrl,
                                          const QString& signatureName, const QStringList& keys,
                                          QByteArray* bytes);

} // namespace qd::app
