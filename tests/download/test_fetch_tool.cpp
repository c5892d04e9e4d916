// quendrel-fetch end to end: its result line and exit code against the update server.
#include "tests/support/UpdateServerProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The exit code stays -1 when the tool ran past the time limit or did not exit normally, so such a
// run never matches any exit code a test expects.
struct FetchResult {
    int exitCode = -1;
    QString output;
};

// Runs the tool built at QD_FETCH_PATH with the given arguments and captures only its standard
// output. After 15 s it kills the process and waits up to 5 s more, so the QProcess is not
// destroyed while the child still runs; the result then keeps exitCode -1 and empty output.
FetchResult Fetch(const QStringList& args) {
    QProcess process;
    // Standard error stays apart from standard output, so diagnostics cannot add lines to the
    // result line that the tests count and compare.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(QD_FETCH_PATH), args);
    FetchResult result;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // A crash gives -1 rather than whatever exitCode() reports for an abnormal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

TEST(QuendrelFetch, PrintsOneResultLineAndExitsWithTheOutcome) {
    QTemporaryDir folder;
    QFile file(folder.path() + "/a.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 400,000 bytes, the size checked on the downloaded copy below.
    file.write(QByteArray(400000, 'q'));
    file.close();
    // At 100,000 bytes a second, the 400,000-byte /slow.bin takes about 4 s, so the 300 ms abort
    // below lands in the middle of the transfer.
    qd::test::UpdateServerProcess server(folder.path(), {"--quiet", "--fault", "/slow.bin=rate:100000"});
    ASSERT_TRUE(server.started()) << server.errorText().toStdString();
    QFile::copy(folder.path() + "/a.bin", folder.path() + "/slow.bin");
    const QString target = folder.path() + "/out.bin";

    FetchResult ok = Fetch({server.url("/a.bin"), target});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_TRUE(ok.output.startsWith("JobDone=1 IsError=0 Progress=100 DownloadSpeed="))
        << ok.output.toStdString();
    // Exactly one line is printed, including the trailing newline.
    EXPECT_EQ(ok.output.count('\n'), 1);
    EXPECT_EQ(QFileInfo(target).size(), 400000);

    FetchResult missing = Fetch({server.url("/missing.bin"), target});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing file gives the whole line exactly: error flag set, zero progress and zero speed.
    EXPECT_EQ(missing.output, "JobDone=1 IsError=1 Progress=0 DownloadSpeed=0\n");

    FetchResult aborted = Fetch({"--abort-after-ms", "300", server.url("/slow.bin"), target});
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_TRUE(aborted.output.startsWith("JobDone=1 IsError=1 ")) << aborted.output.toStdString();

    // A wrong argument count exits with 2, apart from the 1 used for a failed transfer.
    EXPECT_EQ(Fetch({"only-one-argument"}).exitCode, 2);
}

TEST(QuendrelFetch, ChecksSizeAndSha256LikeTheProgram) {
    QTemporaryDir folder;
    QFile file(folder.path() + "/a.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(300000, 'h');
    file.write(bytes);
    file.close();
    // The fault makes the body of /bad.bin differ from its file, so a download with the correct
    // hash and size must be refused.
    qd::test::UpdateServerProcess server(folder.path(), {"--quiet", "--fault", "/bad.bin=corrupt:1000"});
    ASSERT_TRUE(server.started()) << server.errorText().toStdString();
    QFile::copy(folder.path() + "/a.bin", folder.path() + "/bad.bin");
    const QString target = folder.path() + "/out.bin";
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString size = QString::number(bytes.size());

    // The hash is given in upper case and still accepted, so hex case does not matter.
    FetchResult ok = Fetch({"--sha256", sha256.toUpper(), "--size", size, server.url("/a.bin"), target});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_TRUE(ok.output.startsWith("JobDone=1 IsError=0 Progress=100 ")) << ok.output.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), bytes.size());

    // Three refusals: a corrupted body, a size one byte over, and a hash of 64 'a' digits. Each
    // must exit with 1 and leave no file at the target, even though the successful fetch above
    // already wrote one there.
    for (const QStringList& args :
         {QStringList{"--sha256", sha256, "--size", size, server.url("/bad.bin")},
          QStringList{"--size", QString::number(bytes.size() + 1), server.url("/a.bin")},
          QStringList{"--sha256", QString(64, 'a'), server.url("/a.bin")}}) {
        FetchResult refused = Fetch(args + QStringList{target});
        EXPECT_EQ(refused.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(refused.output.startsWith("JobDone=1 IsError=1 ")) << refused.output.toStdString();
        EXPECT_FALSE(QFile::exists(target)) << args.join(' ').toStdString();
    }

    // Malformed options give the usage exit code 2: a hash that is too short, one with non-hex
    // digits, a negative size, a size with trailing letters, and an unknown option.
    for (const QStringList& args :
         {QStringList{"--sha256", "abc"}, QStringList{"--sha256", QString(64, 'g')},
          QStringList{"--size", "-1"}, QStringList{"--size", "12x"}, QStringList{"--colour", "red"}}) {
        EXPECT_EQ(Fetch(args + QStringList{server.url("/a.bin"), target}).exitCode, 2)
            << args.join(' ').toStdString();
    }
}

} // namespace
