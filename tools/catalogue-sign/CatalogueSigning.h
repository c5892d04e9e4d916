// CatalogueSigning: the publisher's side of the catalogue signature (tools/catalogue-sign and the
// tests): Ed25519 key pairs, detached signatures of a catalogue's exact bytes, and the Size and Sha256
// attributes of an installer. All of it through OpenSSL's EVP interface.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qd::signing {

// Writes a new Ed25519 key pair: the private key in PEM (PKCS #8) to a new file of mode 0600 (an
// existing file is never replaced), and the public key as the one line of base64 text that
// QUENDREL_CATALOGUE_KEYS takes. False, with *error set, on failure.
bool GenerateKeyPair(const QString& privatePath, const QString& publicPath, QString* error);

// The base64 text of the raw public key of a PEM private key file, or nothing (*error set).
std::optional<QByteArray> PublicKeyOf(const QString& privatePath, QString* error);

// The Ed25519 signature (64 bytes) of message by the PEM private key file, or nothing (*error set).
std::optional<QByteArray> Sign(const QString& privatePath, const QByteArray& message, QString* error);

// The text of a .sig file for a signature: its base64 text and one line feed.
QByteArray SignatureFileText(const QByteArray& signature);

// The attribute text 'Size="<bytes>" Sha256="<64 lower-case hex digits>"' of a file, or nothing.
std::optional<QString> HashAttributes(const QString& path, QString* error);

} // namespace qd::signing
