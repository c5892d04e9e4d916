// SignedSite: what the end-to-end tests of the catalogue signature and the installer check serve:
// installer scripts that leave a marker when they run, editions with their Size and Sha256, catalogues
// with an Expires time, and .sig files made with the test keys of keys/ (or any key file).
#pragma once

#include "AppFixture.h"

#include "tools/catalogue-sign/CatalogueSigning.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace signed_site {

// A shell installer that writes its own path into marker, padded to size bytes.
inline QByteArray InstallerScript(const QString& marker, int size) {
    QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$0\" > '" + marker.toUtf8() + "'\nexit 0\n";
    script += QByteArray(std::max(0, size - int(script.size())), '#');
    return script;
}

// ' Size="…" Sha256="…"' of bytes.
inline QByteArray IntegrityAttributes(const QByteArray& bytes) {
    return " Size=\"" + QByteArray::number(bytes.size()) + "\" Sha256=\"" +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"";
}

// An edition linking to http://updates.quendrel.example/builds/<file>, with extra attributes.
inline QByteArray EditionWith(const char* kind, const char* cpu, const QByteArray& file,
                              const QByteArray& attributes) {
    return QByteArray("<") + kind + " CPU=\"" + cpu + "\" Link=\"http://updates.quendrel.example/builds/" +
           file + "\"" + attributes + "/>";
}

// A catalogue of versions whose document element carries rootAttributes.
inline QByteArray CatalogueWith(const QByteArray& rootAttributes, const QByteArray& versions) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KalvarionUpdater" + rootAttributes +
           "><Quendrel>" + versions + "</Quendrel></KalvarionUpdater>\r\n";
}

// ' Expires="…"' days from now (negative: in the past).
inline QByteArray ExpiresIn(int days) {
    return " Expires=\"" +
           QDateTime::currentDateTimeUtc()
               .addDays(days)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
               .toLatin1() +
           "\"";
}

inline QString TestKey(const char* name) {
    return QStringLiteral(QD_TEST_KEYS_DIR "/%1.pem").arg(QLatin1String(name));
}

// The text of a .sig file for bytes, signed with a PEM private key file.
inline QByteArray SignatureFileText(const QString& privateKey, const QByteArray& bytes) {
    QString error;
    const std::optional<QByteArray> signature = qd::signing::Sign(privateKey, bytes, &error);
    return signature ? qd::signing::SignatureFileText(*signature)
                     : QByteArray("signing failed: " + error.toUtf8());
}

inline QStringList ExeFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.exe")}, QDir::Files);
}

} // namespace signed_site
