/*
 * Checks the Windows side of the platform layer: the per-user temporary folder and temporary-name
 * reservation, copy, replace and delete reporting Win32 codes through an out parameter, the
 * OutputFile and OpenForReading/OpenForWriting helpers, system error text, the machine name, the
 * tick counter, and StartExecutable with TProcessHandle. Every test works inside QTemporaryDir
 * folders, so none leaves files behind. ReadAll and WriteFileContents below are local QFile
 * helpers that let the tests compare whole contents.
 */
#include "platform/CpuArch.h"
#include "platform/FileStreams.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/Ticks.h"
#include "platform/windows/WinHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace qd::platform;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A read failure shows up as this marker in the mismatch output instead of as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteFileContents(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString SystemFolder() {
    wchar_t buffer[MAX_PATH] = {};
    // The return value is the length without the terminator, and it is 0 on failure, which yields
    // an empty string.
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    // Forward slashes so the result can be joined with "/cmd.exe".
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace

// The folder ends in its own subfolder and a slash, contains no '~' from a short 8.3 name, exists,
// and is the same path on a second call.
TEST(TempDirectory, IsTheUsersTemporaryFolderInLongForm) {
    QString error;
    const QString dir = UserTempDirectory(&error);
    ASSERT_FALSE(dir.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/quendrel/")));
    EXPECT_FALSE(dir.contains(QLatin1Char('~'))) << dir.toStdString();
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(UserTempDirectory(&error), dir);
}

TEST(TempDirectory, RefusesAFileAndAReparsePoint) {
    QTemporaryDir base;
    ASSERT_TRUE(WriteFileContents(base.path() + QStringLiteral("/quendrel"), "x"));
    QString error;
    // A plain file already sitting where the folder should go must be refused with an error text,
    // not used.
    EXPECT_TRUE(PrivateTempDirectoryIn(base.path(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("is not a folder"))) << error.toStdString();

    QTemporaryDir linked;
    QTemporaryDir target;
    const std::wstring link =
        (QDir::toNativeSeparators(linked.path()) + QStringLiteral("\\quendrel")).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target.path()).toStdWString();
    // Making a symbolic link can need a privilege the test account lacks, so this is a skip rather
    // than a failure.
    if (!CreateSymbolicLinkW(link.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        GTEST_SKIP() << "this system cannot make a symbolic link here (error " << GetLastError() << ")";
    }
    // Wine 8 makes the link (a Unix one) but reports it as a plain folder, to every caller.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    // The refusal below is only checked when the system itself reports the link's reparse
    // attribute.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "this system does not report its symbolic link as a reparse point";
    }
    error.clear();
    EXPECT_TRUE(PrivateTempDirectoryIn(linked.path(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("symbolic link"))) << error.toStdString();
}

// Each name is folder + prefix + six characters + ".tmp", for example 13 characters after the
// folder for "tmpXXXXXX.tmp". The file is created empty so the name is held, and two calls give
// different names.
TEST(ReserveTempFileName, MakesNewEmptyFilesWithTheRule) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString first = ReserveTempFileName(folder, QStringLiteral("tmp"));
    const QString second = ReserveTempFileName(folder, QStringLiteral("tmp"));
    for (const QString& name : {first, second}) {
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(name.startsWith(folder + QStringLiteral("tmp"))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".tmp")));
        EXPECT_EQ(name.size(), (folder + QStringLiteral("tmpXXXXXX.tmp")).size());
        EXPECT_EQ(QFileInfo(name).size(), 0);
    }
    EXPECT_NE(first, second);

    int code = 0;
    EXPECT_TRUE(
        ReserveTempFileName(folder + QStringLiteral("missing/"), QStringLiteral("tmp"), &code).isEmpty());
    // A missing folder gives an empty name, with the Win32 code in the out parameter.
    EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
}

TEST(DeleteAndCopy, FollowTheRules) {
    QTemporaryDir dir;
    const QString from = dir.path() + QStringLiteral("/from.bin");
    const QString to = dir.path() + QStringLiteral("/to.bin");
    QByteArray bytes(300000, '\0');
    // Bytes of i*7 modulo 256 over 300000 bytes, so a shifted or truncated copy cannot compare
    // equal.
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(WriteFileContents(from, bytes));

    int code = 0;
    EXPECT_TRUE(CopyFile(from, to, true, &code));
    EXPECT_EQ(ReadAll(to), bytes);
    // With the third argument true, an existing target is refused with ERROR_FILE_EXISTS. With
    // false, it is overwritten.
    EXPECT_FALSE(CopyFile(from, to, true, &code));
    EXPECT_EQ(code, ERROR_FILE_EXISTS);
    ASSERT_TRUE(WriteFileContents(to, "old"));
    EXPECT_TRUE(CopyFile(from, to, false, &code));
    EXPECT_EQ(ReadAll(to), bytes);
    // Copying a file onto itself is refused with ERROR_INVALID_PARAMETER and leaves the source
    // intact.
    EXPECT_FALSE(CopyFile(from, from, false, &code));
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadAll(from), bytes);
    EXPECT_FALSE(CopyFile(dir.path() + QStringLiteral("/none"), to, false, &code));
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    // No partial copies are left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    const QString next = dir.path() + QStringLiteral("/next.bin");
    ASSERT_TRUE(WriteFileContents(next, "next"));
    // ReplaceFile moves next over to: the content is taken over and next is gone. A second call
    // then fails because next is missing.
    EXPECT_TRUE(ReplaceFile(next, to, &code));
    EXPECT_EQ(ReadAll(to), QByteArray("next"));
    EXPECT_FALSE(QFileInfo::exists(next));
    EXPECT_FALSE(ReplaceFile(next, to, &code));
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(DeleteFile(to));
    EXPECT_FALSE(QFileInfo::exists(to));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(DeleteFile(to));
}

TEST(FileStreams, WriteTruncateAndRefuseAFolder) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/out.bin");
    {
        OutputFile file(path);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.writeAll("abcdef", 6));
        // Reading back "xy" rather than six zero bytes followed by "xy" shows that writing after
        // truncateToZero starts again at offset 0.
        EXPECT_TRUE(file.truncateToZero());
        EXPECT_TRUE(file.writeAll("xy", 2));
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(ReadAll(path), QByteArray("xy"));
    QFile in;
    EXPECT_EQ(OpenForReading(path, in), 0);
    EXPECT_EQ(in.readAll(), QByteArray("xy"));
    QFile folder;
    // A folder cannot be opened for reading, so a nonzero code is returned.
    EXPECT_NE(OpenForReading(dir.path(), folder), 0);
    OutputFile missing(dir.path() + QStringLiteral("/no/such/file"));
    EXPECT_FALSE(missing.isOpen());
    // An OutputFile that failed to open keeps the Win32 code in lastError.
    EXPECT_EQ(missing.lastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileStreams, OpenForWritingCreatesOrEmptiesAndGivesTheSystemError) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/out.xml");
    // A longer text followed by a shorter one: reading "short" rather than "shortr first text"
    // proves the file is emptied on open, not overwritten in place.
    for (const QByteArray& text : {QByteArray("a longer first text"), QByteArray("short")}) {
        QFile file;
        ASSERT_EQ(OpenForWriting(path, file), 0);
        EXPECT_EQ(file.write(text), text.size());
        file.close();
        EXPECT_EQ(ReadAll(path), text);
    }
    QFile file;
    EXPECT_EQ(OpenForWriting(dir.path() + QStringLiteral("/missing/out.xml"), file), ERROR_PATH_NOT_FOUND);
    // A folder gives ERROR_ACCESS_DENIED, and the QFile is left closed.
    EXPECT_EQ(OpenForWriting(dir.path(), file), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(file.isOpen());
}

TEST(SystemError, GivesTheSystemsTextTrimmed) {
    const QString text = SystemErrorMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.isEmpty());
    // The text is trimmed of its trailing period and line break, and different codes give
    // different texts.
    EXPECT_FALSE(text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('\n'))) << text.toStdString();
    EXPECT_NE(text, SystemErrorMessage(ERROR_ACCESS_DENIED));
}

TEST(Machine, IsX64AndTicksMove) {
    EXPECT_EQ(NativeMachineName(), QStringLiteral("x86_64"));
    EXPECT_TRUE(IsX64MachineName(NativeMachineName()));
    const std::uint64_t start = TickCount64();
    std::uint64_t now = start;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits until the counter has moved on by at least 20, giving up after five seconds of
    // steady_clock time so that a stalled counter fails instead of hanging.
    while (now < start + 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = TickCount64();
    }
    EXPECT_GE(now, start + 20);
}

TEST(StartExecutable, OpensAProgramAndWaitsForItsEnd) {
    TProcessHandle process;
    ASSERT_EQ(
        StartExecutable(SystemFolder() + QStringLiteral("/cmd.exe"), QStringLiteral("/c exit 7"), process),
        0);
    ASSERT_TRUE(process.IsValid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An empty loop body: WaitFor(50) does the waiting, and the deadline caps it at 60 s.
    while (!process.WaitFor(50) && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(process.HasEnded());
    EXPECT_EQ(process.ExitStatus(), 7);
    EXPECT_TRUE(process.WaitFor(0));
}

TEST(StartExecutable, ReportsTheSystemsErrorCodes) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString file;
        int expected;
    };
    const Case cases[] = {
        {"missing file", dir.path() + QStringLiteral("/missing.exe"), ERROR_FILE_NOT_FOUND},
        {"empty name", QString(), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        TProcessHandle process;
        EXPECT_EQ(StartExecutable(c.file, QString(), process), c.expected) << c.what;
        EXPECT_FALSE(process.IsValid()) << c.what;
    }
}
