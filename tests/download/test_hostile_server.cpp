// The URL service against servers that answer something other than what was asked (a 206 to a plain
// request, an unasked content encoding, endless or huge bodies, a trickle, a redirect off https), and
// against local files that cannot be written. Real update servers on loopback, one of them over TLS
// with a certificate made for the test by the openssl tool.
#include "platform/UrlService.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

using namespace qd::platform;
using qd::test::ClearProxyVariables;
using qd::test::RandomBytes;
using qd::test::ReadAll;
using qd::test::UpdateServerProcess;
using qd::test::WriteFile;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// 256 KiB, the size of every file the servers hold.
constexpr int kFileSize = 256 * 1024;

// One server process and one random content set serve every test in the suite. Each test gets its
// own fixture instance, so its work folder, and with it out.bin, is fresh for each test.
class HostileServer : public ::testing::Test {
protected:
    // Proxy variables are cleared so loopback requests go straight to the server, and the URL
    // service is set up before any download. All names get the same bytes, so every successful
    // download compares against *content.
    static void SetUpTestSuite() {
        ClearProxyVariables();
        InitUrlService();
        folder = std::make_unique<QTemporaryDir>();
        content = std::make_unique<QByteArray>(RandomBytes(kFileSize, 7));
        for (const char* name : {"file.bin", "partial.bin", "gzip.bin", "br.bin", "identity.bin", "twice.bin",
                                 "endless.bin", "huge.bin", "trickle.bin"}) {
            WriteFile(folder->filePath(name), *content);
        }
        // /twice.bin gets two encoding faults, which become two header lines. /huge.bin announces
        // 10 GiB. /fail.bin has no file and only answers 500.
        server = std::make_unique<UpdateServerProcess>(folder->path(),
                                                       QStringList{"--quiet",
                                                                   "--fault",
                                                                   "/partial.bin=partial:3000",
                                                                   "--fault",
                                                                   "/gzip.bin=encoding:gzip",
                                                                   "--fault",
                                                                   "/br.bin=encoding:br",
                                                                   "--fault",
                                                                   "/identity.bin=encoding:identity",
                                                                   "--fault",
                                                                   "/twice.bin=encoding:gzip",
                                                                   "--fault",
                                                                   "/twice.bin=encoding:identity",
                                                                   "--fault",
                                                                   "/endless.bin=endless",
                                                                   "--fault",
                                                                   "/huge.bin=announce:10737418240",
                                                                   "--fault",
                                                                   "/trickle.bin=rate:8000",
                                                                   "--fault",
                                                                   "/fail.bin=status:500"});
        // A failed ASSERT here only ends this function, which is why SetUp checks the server again
        // for each test.
        ASSERT_TRUE(server->started()) << server->errorText().toStdString();
    }
    // The server is stopped before the folder it serves is removed.
    static void TearDownTestSuite() {
        server.reset();
        content.reset();
        folder.reset();
    }

    // Each test fails here instead of running against a server that never started.
    void SetUp() override { ASSERT_TRUE(server && server->started()); }

    QString Target() const { return work.filePath("out.bin"); }

    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<QByteArray> content;
    static std::unique_ptr<UpdateServerProcess> server;
    // A new folder is made for every test, so a file left by one test is never seen by another.
    QTemporaryDir work;
};

std::unique_ptr<QTemporaryDir> HostileServer::folder;
std::unique_ptr<QByteArray> HostileServer::content;
std::unique_ptr<UpdateServerProcess> HostileServer::server;

struct BodyCase {
    const char* path;
    HRESULT result;
    // An empty string here matches any error text, so cases expected to succeed pass the text
    // check.
    const char* why; // a part of the error text
};

// Each refusal comes from what the server sent, not from the local file, so localError must stay 0
// in every case.
TEST_F(HostileServer, OnlyTheFilesOwnBytesCountAsTheFile) {
    const BodyCase cases[] = {
        {"/partial.bin", E_FAIL, "206"},              // a prefix of the file, as if it were all of it
        {"/gzip.bin", E_FAIL, "encoded as \"gzip\""}, // an encoding that was not asked for
        {"/br.bin", E_FAIL, "encoded as \"br\""},
        {"/twice.bin", E_FAIL, "encoded as \"gzip, identity\""}, // two header lines, one list
        {"/identity.bin", S_OK, ""},                             // "identity" is the file itself
        {"/file.bin", S_OK, ""},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.path);
        UrlTransferReport report;
        EXPECT_EQ(URLDownloadToFile(nullptr, server->url(c.path), Target(), 0, nullptr, UrlTransferLimits{},
                                    &report),
                  c.result)
            << report.errorText.toStdString();
        EXPECT_TRUE(report.errorText.contains(QLatin1String(c.why))) << report.errorText.toStdString();
        if (c.result == S_OK) {
            EXPECT_TRUE(ReadAll(Target()) == *content);
        }
        EXPECT_EQ(report.localError, 0);
    }
}

struct SizeCase {
    const char* path;
    std::int64_t maxBytes;
    HRESULT result;
    // -1 means the test instead checks that more than one copy of the file arrived.
    std::int64_t mostBytes; // at most this many bytes reach the file
};

TEST_F(HostileServer, TheSizeLimitEndsEndlessAndHugeBodies) {
    // A maxBytes of 0 means no size limit. An announced length over the limit is refused before
    // any byte is written, while the endless chunked body is cut off once it reaches the limit.
    const SizeCase cases[] = {
        {"/endless.bin", 100000, E_FAIL, 100000},  // chunked, never ends
        {"/huge.bin", 100000, E_FAIL, 0},          // announces 10 GiB: refused before any byte
        {"/file.bin", kFileSize - 1, E_FAIL, 0},   // announced one byte over
        {"/file.bin", kFileSize, S_OK, kFileSize}, // exactly at the limit
        {"/endless.bin", 0, E_FAIL, -1},           // no limit: only the time limit below ends it
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.maxBytes));
        UrlTransferLimits limits;
        limits.maxBytes = c.maxBytes;
        // Cases with a size limit get 20 s, so the size limit is what ends them. The unlimited
        // case gets 300 ms, so the time limit ends the endless body quickly.
        limits.totalTimeout = milliseconds(c.maxBytes > 0 ? 20000 : 300);
        UrlTransferReport report;
        EXPECT_EQ(URLDownloadToFile(nullptr, server->url(c.path), Target(), 0, nullptr, limits, &report),
                  c.result)
            << report.errorText.toStdString();
        if (c.mostBytes >= 0) {
            EXPECT_LE(report.bytes, c.mostBytes);
            EXPECT_LE(QFileInfo(Target()).size(), c.mostBytes);
        } else {
            // More than kFileSize bytes proves that a maxBytes of 0 did not cap the transfer.
            EXPECT_GT(report.bytes, kFileSize) << "the endless body went on past one copy of the file";
        }
    }
}

TEST_F(HostileServer, TheTimeLimitEndsATrickleThatNeverStalls) {
    // 8,000 bytes a second keep well above 1,024 bytes per 300 ms stall period, and would take
    // half a minute for the file.
    UrlTransferLimits limits;
    // At 8,000 bytes a second, a 300 ms period sees about 2,400 bytes, which is above the
    // 1,024-byte stall threshold. Only the 900 ms total limit can end the transfer.
    limits.stallTimeout = milliseconds(300);
    limits.totalTimeout = milliseconds(900);
    UrlTransferReport report;
    const auto started = Clock::now();
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/trickle.bin"), Target(), 0, nullptr, limits, &report),
              E_FAIL);
    const auto took = Clock::now() - started;
    // The transfer must last at least the full 900 ms, so nothing ended it earlier. The 5 s bound
    // shows it did not run on to the end of the file.
    EXPECT_GE(took, milliseconds(900));
    EXPECT_LT(took, milliseconds(5000));
    EXPECT_TRUE(report.errorText.contains(QStringLiteral("longer than 900 ms")))
        << report.errorText.toStdString();
    // In 900 ms about 7,200 bytes arrive at this rate, so more than 2,048 shows the transfer was
    // still flowing when it was ended.
    EXPECT_GT(report.bytes, 2048) << "the trickle kept flowing: the stall limit was not what ended it";

    // The same limit leaves a fast transfer alone.
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/file.bin"), Target(), 0, nullptr, limits), S_OK);
}

// Lowers the largest file this process may write, for one scope.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, and the old limits are saved for the destructor. SIGXFSZ is
    // ignored because its default action ends the process, which would take the whole test binary
    // down.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // The destructor restores the old limit and then the old signal handler, so later writes in
    // the test are no longer capped.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // Copying is deleted, so the saved limits are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// One report is reused: each call sets localError again, and the last check shows that a server
// failure resets it to 0.
TEST_F(HostileServer, LocalFileFailuresCarryTheSystemsErrorAndNetworkFailuresDoNot) {
    UrlTransferReport report;
    // The folder "gone" does not exist, so opening the local file fails with ENOENT.
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/file.bin"), work.filePath("gone/out.bin"), 0, nullptr,
                                UrlTransferLimits{}, &report),
              E_FAIL);
    EXPECT_EQ(report.localError, ENOENT) << report.errorText.toStdString();
    {
        // The cap is 64 KiB against a 256 KiB file, so a write fails with EFBIG. The inner scope
        // lifts the cap before the next download.
        const FileSizeLimit limit(64 * 1024);
        EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/file.bin"), Target(), 0, nullptr,
                                    UrlTransferLimits{}, &report),
                  E_FAIL);
    }
    EXPECT_EQ(report.localError, EFBIG) << report.errorText.toStdString();
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/fail.bin"), Target(), 0, nullptr, UrlTransferLimits{},
                                &report),
              E_FAIL);
    EXPECT_EQ(report.localError, 0) << report.errorText.toStdString();
}

// ---- redirects between http and https ----

// A self-signed certificate for 127.0.0.1 and localhost, made by the openssl tool.
bool MakeCertificate(const QString& dir, QString* error) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", dir + "/key.pem", "-out",
                   dir + "/cert.pem"});
    // If openssl cannot start, stderr is empty and errorString() explains why; a non-zero exit
    // leaves openssl's own message in stderr.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAllStandardError()) + openssl.errorString();
        return false;
    }
    return true;
}

class Redirects : public ::testing::Test {
protected:
    // Servers start in dependency order: secure needs plain's URL and mirror's port for its
    // redirects, and bouncer needs secure's URL.
    static void SetUpTestSuite() {
        ClearProxyVariables();
        InitUrlService();
        folder = std::make_unique<QTemporaryDir>();
        content = std::make_unique<QByteArray>(RandomBytes(kFileSize, 7));
        WriteFile(folder->filePath("file.bin"), *content);
        QString error;
        ASSERT_TRUE(MakeCertificate(folder->path(), &error)) << error.toStdString();
        const QStringList tls{"--quiet", "--tls", folder->filePath("cert.pem"), folder->filePath("key.pem")};
        // Each server starts after those it sends clients to.
        plain = std::make_unique<UpdateServerProcess>(folder->path(), QStringList{"--quiet"});
        ASSERT_TRUE(plain->started()) << plain->errorText().toStdString();
        mirror = std::make_unique<UpdateServerProcess>(folder->path(), tls);
        ASSERT_TRUE(mirror->started()) << mirror->errorText().toStdString();
        // /to-https.bin redirects to a relative path, which stays on the same https server.
        secure = std::make_unique<UpdateServerProcess>(
            folder->path(),
            tls + QStringList{"--fault", "/to-http.bin=redirect:" + plain->url("/file.bin"), "--fault",
                              "/to-https.bin=redirect:/file.bin", "--fault",
                              QStringLiteral("/to-mirror.bin=redirect:https://localhost:%1/file.bin")
                                  .arg(mirror->port())});
        ASSERT_TRUE(secure->started()) << secure->errorText().toStdString();
        bouncer = std::make_unique<UpdateServerProcess>(
            folder->path(),
            QStringList{"--quiet", "--fault", "/up-and-down.bin=redirect:" + secure->url("/to-http.bin"),
                        "--fault", "/up.bin=redirect:" + secure->url("/file.bin")});
        ASSERT_TRUE(bouncer->started()) << bouncer->errorText().toStdString();
    }
    // Servers stop in the reverse of their start order, before the folder holding their
    // certificate and files is removed.
    static void TearDownTestSuite() {
        bouncer.reset();
        secure.reset();
        mirror.reset();
        plain.reset();
        content.reset();
        folder.reset();
    }

    QString Target() const { return work.filePath("out.bin"); }

    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<QByteArray> content;
    static std::unique_ptr<UpdateServerProcess> plain, mirror, secure, bouncer;
    QTemporaryDir work;
};

std::unique_ptr<QTemporaryDir> Redirects::folder;
std::unique_ptr<QByteArray> Redirects::content;
std::unique_ptr<UpdateServerProcess> Redirects::plain;
std::unique_ptr<UpdateServerProcess> Redirects::mirror;
std::unique_ptr<UpdateServerProcess> Redirects::secure;
std::unique_ptr<UpdateServerProcess> Redirects::bouncer;

struct RedirectCase {
    const char* why;
    // This points at the static unique_ptr rather than at the server, so the case table can be
    // written before the pointer is read. It is dereferenced at the call.
    const std::unique_ptr<UpdateServerProcess>* server;
    const char* path;
    HRESULT result;
};

// A redirect from https down to http is refused wherever it occurs in the chain. Redirects from
// http up to https, and from https to https on any host, are followed.
TEST_F(Redirects, OnceOnHttpsATransferStaysOnHttps) {
    const RedirectCase cases[] = {
        {"https to http", &Redirects::secure, "/to-http.bin", E_FAIL},
        {"http to https to http", &Redirects::bouncer, "/up-and-down.bin", E_FAIL},
        {"https to https on the same host", &Redirects::secure, "/to-https.bin", S_OK},
        {"https to https on another host", &Redirects::secure, "/to-mirror.bin", S_OK},
        {"http to https", &Redirects::bouncer, "/up.bin", S_OK},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.why);
        UrlTransferLimits limits;
        // The test certificate is trusted only through caFile. The last test shows that without it
        // the https server is rejected.
        limits.caFile = folder->filePath("cert.pem");
        UrlTransferReport report;
        EXPECT_EQ(URLDownloadToFile(nullptr, (*c.server)->url(c.path), Target(), 0, nullptr, limits, &report),
                  c.result)
            << report.errorText.toStdString();
        if (c.result == S_OK) {
            EXPECT_TRUE(ReadAll(Target()) == *content);
        } else {
            EXPECT_TRUE(report.errorText.contains(QStringLiteral("is refused")))
                << report.errorText.toStdString();
            // A refused redirect writes nothing to the file.
            EXPECT_EQ(report.bytes, 0);
        }
    }
}

TEST_F(Redirects, AnUntrustedCertificateFails) {
    UrlTransferReport report;
    // With default limits the self-signed certificate is not trusted, so the TLS connection fails
    // before any byte of the body arrives.
    EXPECT_EQ(URLDownloadToFile(nullptr, secure->url("/file.bin"), Target(), 0, nullptr, UrlTransferLimits{},
                                &report),
              E_FAIL);
    EXPECT_EQ(report.bytes, 0);
}

} // namespace
