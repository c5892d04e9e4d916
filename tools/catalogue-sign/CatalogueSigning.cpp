/*
 * Holds the publisher's signing steps on top of OpenSSL's EVP layer. A key is either made fresh by
 * GenerateKeyPair or read from a PEM file by ReadPrivateKey, which refuses anything but Ed25519.
 * RawPublicKey turns a key into base64 text of its 32-byte public part. Sign reads the key again
 * on every call and signs the whole message in one EVP_DigestSign pass. Every OpenSSL object sits
 * in a unique_ptr with its matching free function, so each early return releases it. Failures go
 * through Fail, which fills the optional error text.
 */
#include "tools/catalogue-sign/CatalogueSigning.h"

#include "download/IntegrityCheck.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qd::signing {
namespace {

// Each deleter calls the matching OpenSSL free function, so std::unique_ptr releases keys,
// contexts and BIOs on every return path.
struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Stores text only when the caller passed an error pointer, and returns false so bool functions
// can end with 'return Fail(...)'.
bool Fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

PKey ReadPrivateKey(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    const QByteArray pem = file.readAll();
    // The memory BIO reads the PEM bytes from pem, which lives until the end of the function. A
    // null BIO gives a null key and so the 'not an Ed25519' message below.
    const Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Checks the key type as well as the parse, so a readable RSA or EC key in PEM is refused
    // here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        Fail(error, QStringLiteral("%1: not an Ed25519 private key in PEM").arg(path));
        return nullptr;
    }
    return key;
}

std::optional<QByteArray> RawPublicKey(EVP_PKEY* key) {
    // Ed25519 public keys are exactly 32 bytes. length goes in as the buffer size and comes back
    // as the count written, and any other count is a failure.
    QByteArray raw(32, '\0');
    std::size_t length = static_cast<std::size_t>(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != 32) {
        return std::nullopt;
    }
    // 32 raw bytes become 44 base64 characters, the last one '=' padding.
    return raw.toBase64();
}

} // namespace

bool GenerateKeyPair(const QString& privatePath, const QString& publicPath, QString* error) {
    // A null library context and property query use OpenSSL's defaults. The public text is derived
    // before any file is touched, so a key that cannot give one fails early.
    const PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const std::optional<QByteArray> publicText = key ? RawPublicKey(key.get()) : std::nullopt;
    if (!publicText) {
        return Fail(error, QStringLiteral("the library cannot make an Ed25519 key"));
    }
    // PKCS #8 PEM in memory, then into a new file that is private from its creation on.
    const Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase arguments write the key unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return Fail(error, QStringLiteral("the library cannot write the private key"));
    }
    char* pem = nullptr;
    // BIO_get_mem_data points pem into the BIO's own buffer, so pem is valid only while bio lives.
    const long pemSize = BIO_get_mem_data(bio.get(), &pem);
    if (pemSize <= 0 || !pem) {
        return Fail(error, QStringLiteral("the library cannot write the private key"));
    }
    QFile privateFile(privatePath);
    // NewOnly makes open fail when the file already exists, and the owner-only permissions apply
    // from creation. An existing key is therefore never overwritten.
    if (!privateFile.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Fail(error, QStringLiteral("%1: %2").arg(privatePath, privateFile.errorString()));
    }
    if (privateFile.write(pem, pemSize) != pemSize || !privateFile.flush()) {
        // A short write or failed flush removes the partial file, so a later keygen to the same
        // path is not blocked by NewOnly.
        privateFile.remove();
        return Fail(error, QStringLiteral("%1: cannot write the private key").arg(privatePath));
    }
    privateFile.close();
    // QSaveFile writes to a temporary file and renames it on commit, so a public key file is
    // replaced whole or not at all.
    QSaveFile publicFile(publicPath);
    if (!publicFile.open(QIODevice::WriteOnly) ||
        publicFile.write(*publicText + '\n') != publicText->size() + 1 || !publicFile.commit()) {
        return Fail(error, QStringLiteral("%1: %2").arg(publicPath, publicFile.errorString()));
    }
    return true;
}

std::optional<QByteArray> PublicKeyOf(const QString& privatePath, QString* error) {
    const PKey key = ReadPrivateKey(privatePath, error);
    if (!key) {
        return std::nullopt;
    }
    return RawPublicKey(key.get());
}

std::optional<QByteArray> Sign(const QString& privatePath, const QByteArray& message, QString* error) {
    const PKey key = ReadPrivateKey(privatePath, error);
    if (!key) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    // Ed25519 signatures are 64 bytes. The null digest passed to EVP_DigestSignInit is how Ed25519
    // is used, because it hashes the message itself.
    QByteArray signature(64, '\0');
    std::size_t length = static_cast<std::size_t>(signature.size());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<std::size_t>(message.size())) != 1 ||
        length != 64) {
        Fail(error, QStringLiteral("the library cannot sign"));
        return std::nullopt;
    }
    return signature;
}

// 64 bytes give 88 base64 characters, so a .sig file is 89 bytes long.
QByteArray SignatureFileText(const QByteArray& signature) {
    return signature.toBase64() + '\n';
}

std::optional<QString> HashAttributes(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    download::TSha256 hash;
    qint64 size = 0;
    // Reads in 1 MiB blocks, so a large installer is hashed without loading it whole.
    QByteArray block(1 << 20, '\0');
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        // A negative count is a read error; zero is the end of the file.
        if (got < 0) {
            Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        hash.Update(block.constData(), static_cast<std::size_t>(got));
        size += got;
    }
    // size is the count of bytes that were actually hashed, so both attributes describe the same
    // read.
    return QStringLiteral("Size=\"%1\" Sha256=\"%2\"").arg(size).arg(download::DigestHex(hash.Final()));
}

} // namespace qd::signing
