// catalogue-sign: signs the build catalogue for release and checks it as the program would.
//   keygen PRIVATE PUBLIC   a new Ed25519 key pair (PRIVATE: PEM, mode 0600, never replaced;
//                           PUBLIC: the base64 line that QUENDREL_CATALOGUE_KEYS takes)
//   sign PRIVATE CATALOGUE  writes CATALOGUE.sig, the detached signature of the file's exact bytes
//   verify PUBLIC CATALOGUE checks CATALOGUE.sig and the Expires time; exit 0 or 1, one line why
//   hash FILE               prints the Size="…" Sha256="…" attributes of an installer
// Exit codes: 0 done, 1 failed, 2 usage error. The private key is never printed.
#include "app/Catalogue.h"
#include "app/CatalogueTrust.h"
#include "tools/catalogue-sign/CatalogueSigning.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <memory>
#include <optional>

namespace {

// Printed to standard error, with exit code 2, whenever main matches no command with its exact
// argument count.
const char* const kUsage = "usage: catalogue-sign keygen PRIVATE PUBLIC\n"
                           "       catalogue-sign sign PRIVATE CATALOGUE\n"
                           "       catalogue-sign verify PUBLIC CATALOGUE\n"
                           "       catalogue-sign hash FILE\n";

// Each function-local static is built on first use and kept for the whole process, so all output
// shares one stream per descriptor.
QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}
QTextStream& Err() {
    static QTextStream err(stderr);
    return err;
}

// Prefixes the tool name to the message and returns 1, the exit code for a failed step.
int Failed(const QString& text) {
    Err() << "catalogue-sign: " << text << "\n";
    return 1;
}

// error defaults to null, so a caller can treat a missing file as an empty optional without
// building a message.
std::optional<QByteArray> ReadFile(const QString& path, QString* error = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        }
        return std::nullopt;
    }
    return file.readAll();
}

int Keygen(const QString& privatePath, const QString& publicPath) {
    QString error;
    if (!qd::signing::GenerateKeyPair(privatePath, publicPath, &error)) {
        return Failed(error);
    }
    Out() << "catalogue-sign: wrote the private key " << privatePath << " and the public key " << publicPath
          << "\n";
    return 0;
}

// Signs the exact bytes read from the catalogue file, unchanged. Verify checks the signature
// against those same raw bytes.
int Sign(const QString& privatePath, const QString& cataloguePath) {
    QString error;
    const std::optional<QByteArray> catalogue = ReadFile(cataloguePath, &error);
    if (!catalogue) {
        return Failed(error);
    }
    const std::optional<QByteArray> signature = qd::signing::Sign(privatePath, *catalogue, &error);
    if (!signature) {
        return Failed(error);
    }
    // The signature is written next to the catalogue as CATALOGUE.sig, and QSaveFile's commit
    // replaces it whole.
    QSaveFile file(cataloguePath + QStringLiteral(".sig"));
    const QByteArray text = qd::signing::SignatureFileText(*signature);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return Failed(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    }
    Out() << "catalogue-sign: wrote " << file.fileName() << "\n";
    return 0;
}

// Trust is decided in two steps. The signature must first verify against the given key, then the
// catalogue's Expires time must not have passed. The switch maps each verdict to exit 0 or to one
// failure line.
int Verify(const QString& publicPath, const QString& cataloguePath) {
    using namespace qd::app;
    QString error;
    const std::optional<QByteArray> publicText = ReadFile(publicPath, &error);
    if (!publicText) {
        return Failed(error);
    }
    // Only one trailing line feed is removed, matching the single line feed GenerateKeyPair writes
    // after the base64 text.
    const QByteArray key = publicText->endsWith('\n') ? publicText->chopped(1) : *publicText;
    const std::optional<QByteArray> raw = DecodeBase64(key);
    // The decoded key must be the 32 raw bytes of an Ed25519 public key, so an empty key file is
    // refused here too.
    if (!raw || raw->size() != 32) {
        return Failed(QStringLiteral("%1: not the base64 text of an Ed25519 public key").arg(publicPath));
    }
    const std::optional<QByteArray> catalogue = ReadFile(cataloguePath, &error);
    if (!catalogue) {
        return Failed(error);
    }
    const QString signaturePath = cataloguePath + QStringLiteral(".sig");
    // No error pointer is passed, so a missing .sig file simply becomes an empty optional.
    // VerifyCatalogueSignature receives it and decides the verdict.
    const std::optional<QByteArray> signature = ReadFile(signaturePath);
    // The key is passed as a one-element list holding its base64 text.
    TCatalogueVerdict verdict = VerifyCatalogueSignature(*catalogue, signature, {QString::fromLatin1(key)});
    QString expires;
    if (verdict == TCatalogueVerdict::Trusted) {
        auto table = std::make_unique<TKAUpdateSWTable>();
        std::int32_t count = 0;
        // The catalogue is parsed only once the signature is trusted, and only to read its Expires
        // value. The filled table and count are then discarded.
        FillCatalogueFromBytes(*catalogue, QStringLiteral("Quendrel"), *table, count, &expires);
        // The current time in seconds since the epoch decides the second step. It can turn Trusted
        // into Expired or Undated.
        verdict = CheckCatalogueExpiry(expires, QDateTime::currentSecsSinceEpoch());
    }
    switch (verdict) {
    case TCatalogueVerdict::Trusted:
        Out() << cataloguePath << ": the signature verifies; the catalogue expires " << expires << "\n";
        return 0;
    case TCatalogueVerdict::NoSignature:
        return Failed(QStringLiteral("%1: no signature file %2").arg(cataloguePath, signaturePath));
    case TCatalogueVerdict::BadSignature:
        return Failed(QStringLiteral("%1: the signature does not match the key").arg(cataloguePath));
    case TCatalogueVerdict::Expired:
        return Failed(QStringLiteral("%1: signed, but past its expiry time %2").arg(cataloguePath, expires));
    case TCatalogueVerdict::Undated:
        return Failed(QStringLiteral("%1: signed, but without an Expires time").arg(cataloguePath));
    }
    // Reached only for a verdict outside the listed cases, which counts as a failure.
    return 1;
}

int Hash(const QString& path) {
    QString error;
    const std::optional<QString> attributes = qd::signing::HashAttributes(path, &error);
    if (!attributes) {
        return Failed(error);
    }
    Out() << *attributes << "\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args.value(0) is the command. value() gives an empty
    // string when no arguments were given at all.
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    // Each command needs exactly its own number of arguments. Anything else, extra arguments
    // included, falls through to the usage text.
    if (command == QLatin1String("keygen") && args.size() == 3) {
        return Keygen(args.at(1), args.at(2));
    }
    if (command == QLatin1String("sign") && args.size() == 3) {
        return Sign(args.at(1), args.at(2));
    }
    if (command == QLatin1String("verify") && args.size() == 3) {
        return Verify(args.at(1), args.at(2));
    }
    if (command == QLatin1String("hash") && args.size() == 2) {
        return Hash(args.at(1));
    }
    Err() << kUsage;
    return 2;
}
