// AppFixture: a real update server on loopback serving a site folder, reached through http_proxy
// exactly as the program's fixed catalogue address would be, and a private TMPDIR, for end-to-end
// tests of the window.
#pragma once

#include "tests/support/UpdateServerProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class AppFixture {
public:
    AppFixture() : FTmpdir("TMPDIR", FTemp.path()) { QDir(FSite.path()).mkpath(QStringLiteral("updates")); }

    // Writes a file of the served site; path starts without '/'.
    void Serve(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {}) {
        const QString full = FSite.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        if (permissions) {
            file.setPermissions(permissions);
        }
    }
    void ServeCatalogue(const QByteArray& xml) {
        Serve(QStringLiteral("updates/Quendrel-9-Minor-0.xml"), xml);
    }

    // Starts the server with extra arguments (faults, rate limits) and points http_proxy at it.
    bool Start(const QStringList& serverArgs = {}) {
        QStringList args = serverArgs;
        args << QStringLiteral("--quiet");
        FServer = std::make_unique<qd::test::UpdateServerProcess>(FSite.path(), args);
        if (!FServer->started()) {
            return false;
        }
        FProxy = std::make_unique<qd::test::ScopedEnvironment>("http_proxy", FServer->proxyUrl());
        return true;
    }
    QString ServerError() const { return FServer ? FServer->errorText() : QString(); }

    // The program's private temporary folder under this fixture's TMPDIR.
    QString PrivateFolder() const { return FTemp.path() + QStringLiteral("/quendrel-%1/").arg(geteuid()); }
    QString SitePath(const QString& path) const { return FSite.filePath(path); }
    QString Scratch(const QString& name) const { return FScratch.filePath(name); }

private:
    QTemporaryDir FSite;
    QTemporaryDir FTemp;
    QTemporaryDir FScratch;
    qd::test::ScopedEnvironment FTmpdir;
    std::unique_ptr<qd::test::UpdateServerProcess> FServer;
    std::unique_ptr<qd::test::ScopedEnvironment> FProxy;
};

// A catalogue whose builds link to http://updates.quendrel.example/builds/<name>.
inline QByteArray CatalogueXml(const QByteArray& versions) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KalvarionUpdater><Quendrel>" + versions +
           "</Quendrel></KalvarionUpdater>\r\n";
}

inline QByteArray Edition(const char* kind, const char* cpu, const QByteArray& file) {
    return QByteArray("<") + kind + " CPU=\"" + cpu + "\" Link=\"http://updates.quendrel.example/builds/" +
           file + "\"/>";
}
