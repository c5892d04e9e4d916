// The size and SHA-256 check of whole downloads, through the manager and the URL service against the
// update server (the hash and the check's rules alone: test_integrity_rules).
#include "download/IntegrityCheck.h"
#include "download/KaDownloadManager.h"
#include "platform/UrlService.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateServerProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace qd::download;
using namespace qd::platform;
using qd::test::ClearProxyVariables;
using qd::test::RandomBytes;
using qd::test::ReadAll;
using qd::test::UpdateServerProcess;

namespace {

// kFileSize is 1 MiB (1048576 bytes), and the expected error texts in the transfer cases spell
// that number out, so changing it means changing those strings as well.
constexpr int kFileSize = 1 << 20;
// The byte offset that the server's corrupt fault is told to alter in /corrupt.bin; it must stay
// below kFileSize for that byte to exist in the body.
constexpr int kCorruptAt = 500000;

// Digest gives TSha256's digest as a QByteArray of kDigestSize raw bytes, which is the form
// TExpectedBody::Sha256 is given in these tests.
QByteArray Digest(const QByteArray& bytes) {
    const TSha256::Digest digest = TSha256::Of(bytes);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), TSha256::kDigestSize);
}

// ---- whole transfers ----

class IntegrityTransfer : public ::testing::Test {
protected:
    // Runs once for the whole suite. Proxy variables are cleared before the URL service starts.
    // Every file except long.bin holds the same random bytes (seed 7), so one digest of content
    // fits each of them. long.bin has kFileSize extra 'x' bytes after them. The fault arguments
    // are read by the server process, and the table in the second transfer test shows what each
    // one leads to.
    static void SetUpTestSuite() {
        ClearProxyVariables();
        InitUrlService();
        folder = std::make_unique<QTemporaryDir>();
        content = std::make_unique<QByteArray>(RandomBytes(kFileSize, 7));
        for (const char* name : {"file.bin", "corrupt.bin", "chunked.bin", "cut.bin", "cutnorange.bin"})
            Write(name, *content);
        Write("long.bin", *content + QByteArray(kFileSize, 'x'));
        server = std::make_unique<UpdateServerProcess>(
            folder->path(),
            QStringList{"--quiet", "--fault", QStringLiteral("/corrupt.bin=corrupt:%1").arg(kCorruptAt),
                        "--fault", "/chunked.bin=chunked", "--fault", "/long.bin=chunked", "--fault",
                        "/cut.bin=truncate-once:300000", "--fault", "/cutnorange.bin=truncate-once:300000",
                        "--fault", "/cutnorange.bin=norange"});
        // The server's own error text is printed if it could not start, because every test here
        // needs it.
        ASSERT_TRUE(server->started()) << server->errorText().toStdString();
    }
    // The server serves files out of folder, so it is stopped before that folder is removed.
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
        content.reset();
    }
    // The ASSERTs here return only from Write, not from SetUpTestSuite.
    static void Write(const char* name, const QByteArray& bytes) {
        QFile file(folder->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The digest is always that of content. A size other than kFileSize therefore makes an
    // expectation that no served file meets, which is how the size-mismatch cases are built.
    static TExpectedBody Expected(std::int64_t size = kFileSize) {
        TExpectedBody expected;
        expected.Size = size;
        expected.Sha256 = Digest(*content);
        return expected;
    }
    // work is a per-test member, so each test gets a fresh folder. Within one test, every case
    // overwrites the same out.bin.
    QString Target() const { return work.filePath(QStringLiteral("out.bin")); }

    // These are shared by every test in the suite. They are held by unique_ptr so that
    // SetUpTestSuite can build them after the URL service is initialised, and TearDownTestSuite
    // can free them in a chosen order.
    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<QByteArray> content;
    static std::unique_ptr<UpdateServerProcess> server;
    QTemporaryDir work;
};

std::unique_ptr<QTemporaryDir> IntegrityTransfer::folder;
std::unique_ptr<QByteArray> IntegrityTransfer::content;
std::unique_ptr<UpdateServerProcess> IntegrityTransfer::server;

// The fault is checked first, with no integrity check attached: the body must keep its length and
// differ from content in exactly one byte, the one at kCorruptAt.
TEST_F(IntegrityTransfer, TheCorruptFaultChangesExactlyOneByte) {
    ASSERT_EQ(URLDownloadToFile(nullptr, server->url("/corrupt.bin"), Target(), 0, nullptr), S_OK);
    const QByteArray got = ReadAll(Target());
    ASSERT_EQ(got.size(), content->size());
    int differences = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        differences += got[i] != content->at(i) ? 1 : 0;
    EXPECT_EQ(differences, 1);
    EXPECT_NE(got[kCorruptAt], content->at(kCorruptAt));
}

struct TransferCase {
    const char* path;
    std::int64_t size;
    HRESULT result;
    int resumes, restarts;
    // This is compared with report.bytes and with the size of the output file, to show that a
    // refused body stops being written.
    std::int64_t mostBytes; // the file never grows past this
    // A fragment of report.errorText. The empty string is contained in any text, so successful
    // cases pass this test trivially.
    const char* reason;
};

TEST_F(IntegrityTransfer, TheCheckFollowsResumesAndRestartsAndRefusesOtherBodies) {
    // Example: /file.bin checked against 1048577 bytes. The server announces 1048576, so the check
    // refuses before any byte is kept, and mostBytes is 0. /long.bin is sent chunked with no
    // announced size, so the refusal comes only once the body passes 1048576 bytes.
    const TransferCase cases[] = {
        {"/file.bin", kFileSize, S_OK, 0, 0, kFileSize, ""},
        {"/chunked.bin", kFileSize, S_OK, 0, 0, kFileSize, ""},
        {"/cut.bin", kFileSize, S_OK, 1, 0, kFileSize, ""},        // resumed with 206: the hash goes on
        {"/cutnorange.bin", kFileSize, S_OK, 1, 1, kFileSize, ""}, // answered 200: the hash starts again
        {"/corrupt.bin", kFileSize, E_FAIL, 0, 0, kFileSize, "SHA-256 of the body"},
        {"/file.bin", kFileSize + 1, E_FAIL, 0, 0, 0, "announced 1048576 bytes instead of 1048577"},
        {"/file.bin", kFileSize - 1, E_FAIL, 0, 0, 0, "announced 1048576 bytes instead of 1048575"},
        {"/long.bin", kFileSize, E_FAIL, 0, 0, kFileSize, "longer than 1048576 bytes"},
        {"/chunked.bin", kFileSize + 1, E_FAIL, 0, 0, kFileSize, "1048576 bytes instead of 1048577"},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " size " + std::to_string(c.size));
        // A fresh check is made for each case, because once a check has refused it keeps refusing.
        TIntegrityCheck check(Expected(c.size));
        UrlTransferReport report;
        const HRESULT result = URLDownloadToFile(nullptr, server->url(c.path), Target(), 0, nullptr,
                                                 UrlTransferLimits{}, &report, &check);
        EXPECT_EQ(result, c.result) << report.errorText.toStdString();
        EXPECT_EQ(report.resumes, c.resumes);
        EXPECT_EQ(report.restarts, c.restarts);
        EXPECT_LE(report.bytes, c.mostBytes);
        EXPECT_LE(QFileInfo(Target()).size(), c.mostBytes);
        // Refused is expected exactly when the result is a failure, so each failure in the table
        // has to come from the check and not from the transfer.
        EXPECT_EQ(check.Refused(), c.result != S_OK);
        EXPECT_TRUE(report.errorText.contains(QString::fromLatin1(c.reason)))
            << report.errorText.toStdString();
        if (c.result == S_OK) {
            EXPECT_TRUE(ReadAll(Target()) == *content);
        }
    }
}

// For each case, a manager's job is polled every 5 ms for up to 20 s. The ASSERT fails if the job
// is still running at the deadline.
TEST_F(IntegrityTransfer, TheManagerDeletesABodyThatFailsItsCheck) {
    struct Case {
        const char* path;
        std::int64_t size;
        bool ok;
    };
    for (const Case& c : {Case{"/file.bin", kFileSize, true}, Case{"/corrupt.bin", kFileSize, false},
                          Case{"/long.bin", kFileSize, false}, Case{"/file.bin", kFileSize + 5, false}}) {
        SCOPED_TRACE(c.path);
        TKaDownloadManagerHTTPS manager;
        // StartDownload returns before the job ends, which is why the loop below waits on JobDone.
        manager.StartDownload(server->url(c.path), Target(), Expected(c.size));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!manager.JobDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(manager.JobDone());
        EXPECT_EQ(manager.IsError(), !c.ok) << manager.ErrorText().toStdString();
        EXPECT_EQ(manager.IntegrityFailed(), !c.ok);
        // A body that fails its check must be gone from Target, and a body that passes must remain
        // there.
        EXPECT_EQ(QFile::exists(Target()), c.ok);
    }
    // A failure of another kind is not an integrity failure.
    TKaDownloadManagerHTTPS missing;
    // /missing.bin was never written into folder, so this transfer fails. It is an error, but
    // IntegrityFailed must stay false.
    missing.StartDownload(server->url("/missing.bin"), Target(), Expected());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!missing.JobDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(missing.JobDone());
    EXPECT_TRUE(missing.IsError());
    EXPECT_FALSE(missing.IntegrityFailed());
}

} // namespace
