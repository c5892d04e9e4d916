// UpdateServerProcess: runs the update-server tool on a folder for the lifetime of the object.
// The constructor starts it and waits (bounded) for its "port N" line; the destructor stops it
// (SIGTERM, then SIGKILL) and reaps it. Use baseUrl() for direct requests, or proxyUrl() as
// http_proxy so that requests for any host (the catalogue host) are served from the folder.
// ScopedEnvironment sets an environment variable for a scope and restores it afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace qd::test {

class UpdateServerProcess {
public:
    // Extra arguments go before the folder, e.g. {"--fault", "/a.bin=status:500", "--quiet"}.
    // The path of the server defaults to the one built with the project.
    explicit UpdateServerProcess(const QString& folder, const QStringList& extraArgs = {},
                                 int startTimeoutMs = 10000, const QString& serverPath = QString());
    ~UpdateServerProcess();
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;

    bool started() const { return port_ > 0; }
    QString errorText() const { return error_; } // why it did not start
    int port() const { return port_; }
    QString baseUrl() const; // "http://127.0.0.1:PORT", or "https://..." when started with --tls
    QString proxyUrl() const { return baseUrl(); }
    QString url(const QString& path) const { return baseUrl() + path; } // path starts with '/'
    // Stops the server now (also done by the destructor); true when it exited by itself.
    bool stop();

    static QString defaultServerPath();

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    bool tls_ = false;
    QString error_;
};

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value); // an empty value unsets it
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

} // namespace qd::test
