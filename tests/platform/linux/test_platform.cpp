/*
 * Tests the Linux platform layer against real files in throwaway folders. The per-user private
 * temporary folder is expected at quendrel-<euid> under a base, with mode 0700 and a trailing
 * separator. When that name is unusable, a fresh private fallback must be made, reused for the
 * rest of the run, and replaced if it is removed. Other tests cover temp file reservation, copying
 * and deleting with errno codes, the open helpers, system error text, x86_64 detection with its
 * test override, and the millisecond tick counter. Cases that chown to another user run only as
 * root.
 */
#include "platform/CpuArch.h"
#include "platform/FileStreams.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "platform/Ticks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qd::platform;

namespace {

// Example: with euid 1000 this gives <base>/quendrel-1000, without a trailing separator.
QString OwnDirName(const QString& base) {
    return base + QStringLiteral("/quendrel-%1").arg(geteuid());
}

// lstat looks at a link itself rather than its target. Its result is not checked, so a failed call
// leaves st zeroed and ModeOf returns 0. The 07777 mask keeps the setuid, setgid and sticky bits
// as well as the permissions.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// The folder must come back with a trailing '/' and mode exactly 0700. A base given with its own
// trailing '/' must lead to the same folder.
TEST(TempDirectory, IsCreatedPrivateAndEndsWithSeparator) {
    QTemporaryDir base;
    QString error;
    const QString dir = PrivateTempDirectoryIn(base.path(), &error);
    ASSERT_FALSE(dir.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
    EXPECT_EQ(dir, OwnDirName(base.path()) + QLatin1Char('/'));
    EXPECT_EQ(ModeOf(dir), 0700u);
    // A second call reuses the same folder.
    EXPECT_EQ(PrivateTempDirectoryIn(base.path() + QLatin1Char('/'), &error), dir);
}

// 02700 is 0700 plus setgid. The folder must still be accepted at the usual name rather than
// replaced by a fallback.
TEST(TempDirectory, AcceptsAPrivateFolderWithTheSetgidBit) {
    // Folders made below a setgid folder inherit the bit; it gives no one else any access.
    QTemporaryDir base;
    const QString dir = OwnDirName(base.path());
    ASSERT_TRUE(QDir().mkdir(dir));
    chmod(QFile::encodeName(dir), 02700);
    QString error;
    EXPECT_EQ(PrivateTempDirectoryIn(base.path(), &error), dir + QLatin1Char('/')) << error.toStdString();
}

// Owner, mode and target of whatever is at path, to see that the program left it alone.
struct Snapshot {
    uid_t owner = 0;
    mode_t mode = 0;
    QString linkTarget;
    bool operator==(const Snapshot&) const = default;
};

// Unlike ModeOf, st_mode is kept whole, file type included. symLinkTarget is empty for anything
// that is not a link, so a link that was swapped for a folder would also compare as different.
Snapshot SnapshotOf(const QString& path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return {st.st_uid, st.st_mode, QFileInfo(path).symLinkTarget()};
}

// Anything unusable at the usual name, whoever put it there, cannot keep the program from running:
// it gets a fresh private folder of its own and keeps to it for the rest of the run.
TEST(TempDirectory, AnUnusableUsualNameLeadsToAFreshPrivateFolder) {
    // prepare receives the usual name and the base. needsRoot marks cases that give ownership to
    // uid 4321, which needs root.
    struct Case {
        const char* what;
        std::function<void(const QString& dir, const QString& base)> prepare;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a folder of another user",
         [](const QString& dir, const QString&) {
             QDir().mkdir(dir);
             chmod(QFile::encodeName(dir), 0700);
             // An ASSERT in a lambda returns only from the lambda, and the case goes on with
             // whatever was left at the usual name.
             ASSERT_EQ(chown(QFile::encodeName(dir).constData(), 4321, 4321), 0);
         },
         true},
        {"a folder of another user open to all",
         [](const QString& dir, const QString&) {
             QDir().mkdir(dir);
             chmod(QFile::encodeName(dir), 01777);
             ASSERT_EQ(chown(QFile::encodeName(dir).constData(), 4321, 4321), 0);
         },
         true},
        {"a link of another user to a folder of ours",
         [](const QString& dir, const QString& base) {
             QDir().mkdir(base + "/elsewhere");
             chmod(QFile::encodeName(base + "/elsewhere"), 0700);
             // The link points to a private folder that belongs to us, but the link itself belongs
             // to another user, and it must still not be used.
             symlink(QFile::encodeName(base + "/elsewhere").constData(), QFile::encodeName(dir).constData());
             ASSERT_EQ(lchown(QFile::encodeName(dir).constData(), 4321, 4321), 0);
         },
         true},
        {"open to others",
         [](const QString& dir, const QString&) {
             QDir().mkdir(dir);
             chmod(QFile::encodeName(dir), 0777);
         }},
        {"group readable",
         [](const QString& dir, const QString&) {
             QDir().mkdir(dir);
             chmod(QFile::encodeName(dir), 0750);
         }},
        {"a symbolic link",
         [](const QString& dir, const QString& base) {
             QDir().mkdir(base + "/elsewhere");
             chmod(QFile::encodeName(base + "/elsewhere"), 0700);
             symlink(QFile::encodeName(base + "/elsewhere").constData(), QFile::encodeName(dir).constData());
         }},
        {"a plain file",
         [](const QString& dir, const QString&) {
             QFile f(dir);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root, these cases are reported on stderr and skipped, and the test still passes.
        if (c.needsRoot && geteuid() != 0) {
            std::cerr << "skipped without root: " << c.what << "\n";
            continue;
        }
        QTemporaryDir base;
        const QString usual = OwnDirName(base.path());
        c.prepare(usual, base.path());
        // Taken before the call, to show that the call neither removes, takes over, chmods nor
        // follows what is at the usual name.
        const Snapshot before = SnapshotOf(usual);

        QString error;
        const QString dir = PrivateTempDirectoryIn(base.path(), &error);
        ASSERT_FALSE(dir.isEmpty()) << error.toStdString();
        // A fallback is named after the usual name plus '-' and a suffix, so it lies beside the
        // usual name under the same base.
        EXPECT_TRUE(dir.startsWith(usual + QLatin1Char('-'))) << dir.toStdString();
        EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        // The 0777 mask leaves out setgid, which a fallback may inherit from its base.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(SnapshotOf(usual) == before) << "the thing at the usual name was changed";

        // The rest of the run uses the same folder, with or without a trailing separator.
        EXPECT_EQ(PrivateTempDirectoryIn(base.path() + QLatin1Char('/')), dir);
        // A fallback folder removed meanwhile is replaced by another fresh one.
        ASSERT_TRUE(QDir(dir).removeRecursively());
        // Once the fallback has been removed, the next call must make another fallback with a new
        // name, not reuse the old path and not go back to the usual name.
        const QString again = PrivateTempDirectoryIn(base.path());
        EXPECT_FALSE(again.isEmpty());
        EXPECT_NE(again, dir);
        EXPECT_TRUE(again.startsWith(usual + QLatin1Char('-')));
    }
}

// The base itself is not created. The error text must end with the system's message for ENOENT.
TEST(TempDirectory, AMissingBaseFolderIsReported) {
    QTemporaryDir base;
    QString error;
    EXPECT_TRUE(PrivateTempDirectoryIn(base.path() + QStringLiteral("/missing"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("cannot be created: No such file or directory")))
        << error.toStdString();
}

// TMPDIR is set to a throwaway base and restored afterwards, and UserTempDirectory must resolve to
// the private folder under it.
TEST(TempDirectory, UserTempDirectoryFollowsTmpdir) {
    QTemporaryDir base;
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    EXPECT_EQ(UserTempDirectory(), OwnDirName(base.path()) + QLatin1Char('/'));
    qputenv("TMPDIR", old);
}

// Each call creates an empty file whose name starts with the prefix, so two calls never give the
// same name. With a missing folder, the result is empty and code receives ENOENT.
TEST(TempFiles, ReservationMakesUniqueEmptyFiles) {
    QTemporaryDir base;
    const QString dir = base.path() + QLatin1Char('/');
    const QString a = ReserveTempFileName(dir, QStringLiteral("tmp"));
    const QString b = ReserveTempFileName(dir, QStringLiteral("tmp"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(dir + QStringLiteral("tmp")));
    EXPECT_TRUE(QFileInfo(a).exists());
    EXPECT_EQ(QFileInfo(a).size(), 0);

    int code = 0;
    EXPECT_TRUE(
        ReserveTempFileName(dir + QStringLiteral("missing/"), QStringLiteral("tmp"), &code).isEmpty());
    EXPECT_EQ(code, ENOENT);
}

// dst starts 100000 bytes longer than src. A copy that did not truncate would leave a tail of 'x',
// and readAll would then differ from data.
TEST(TempFiles, DeleteAndCopy) {
    QTemporaryDir base;
    const QString src = base.filePath("src.bin"), dst = base.filePath("dst.bin");
    QByteArray data(200000, '\0');
    for (int i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    QFile old(dst);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(300000, 'x'));
    old.close();

    int code = 0;
    // The third argument refuses an existing destination, with EEXIST.
    EXPECT_FALSE(CopyFile(src, dst, true, &code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_TRUE(CopyFile(src, dst, false));
    QFile copied(dst);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), data);
    copied.close();
    EXPECT_FALSE(CopyFile(base.filePath("none"), dst, false, &code));
    EXPECT_EQ(code, ENOENT);

    // A copy onto the source itself is refused and leaves the file whole.
    EXPECT_FALSE(CopyFile(src, src, false, &code));
    EXPECT_EQ(code, EINVAL);
    QFile same(src);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), data);
    same.close();
    // A copy into a missing folder fails and leaves nothing behind.
    EXPECT_FALSE(CopyFile(src, base.filePath("missing/dst.bin"), false, &code));
    EXPECT_EQ(code, ENOENT);
    // entryList sorts by name. Exactly these two files must remain, so the failed copies left no
    // partial or temporary file behind.
    const QStringList left = QDir(base.path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList({"dst.bin", "src.bin"}));

    // The second delete fails, because the file is already gone.
    EXPECT_TRUE(DeleteFile(src));
    EXPECT_FALSE(DeleteFile(src));
}

// Each failure returns its errno, and a folder gives EISDIR. The QFile must not be left open after
// a failure.
TEST(FileStreams, OpenForReadingGivesTheErrno) {
    QTemporaryDir base;
    QFile file;
    EXPECT_EQ(OpenForReading(base.filePath("missing.xml"), file), ENOENT);
    EXPECT_EQ(OpenForReading(base.path(), file), EISDIR);
    EXPECT_FALSE(file.isOpen());
}

// The shorter second text must replace the longer first one completely, which shows that opening
// empties an existing file.
TEST(FileStreams, OpenForWritingCreatesOrEmptiesAndGivesTheErrno) {
    QTemporaryDir base;
    const QString path = base.filePath("out.xml");
    for (const QByteArray& text : {QByteArray("a longer first text"), QByteArray("short")}) {
        QFile file;
        ASSERT_EQ(OpenForWriting(path, file), 0);
        EXPECT_EQ(file.write(text), text.size());
        file.close();
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), text);
    }
    QFile file;
    EXPECT_EQ(OpenForWriting(base.filePath("missing/out.xml"), file), ENOENT);
    EXPECT_EQ(OpenForWriting(base.path(), file), EISDIR);
    EXPECT_FALSE(file.isOpen());
}

// TrimMessageTail removes trailing periods and whitespace, and it stops at the first other
// character. "a. b . \t" keeps "a. b", and "..." becomes empty.
TEST(SystemErrors, MessagesLoseTrailingPunctuation) {
    EXPECT_EQ(SystemErrorMessage(ENOENT), QStringLiteral("No such file or directory"));
    EXPECT_EQ(SystemErrorMessage(EACCES), QStringLiteral("Permission denied"));
    EXPECT_EQ(TrimMessageTail(QStringLiteral("The system cannot find the file.\r\n")),
              QStringLiteral("The system cannot find the file"));
    EXPECT_EQ(TrimMessageTail(QStringLiteral("a. b . \t")), QStringLiteral("a. b"));
    EXPECT_EQ(TrimMessageTail(QStringLiteral("...")), QString());
}

// Only the exact lowercase name counts, so "X86_64" and the empty name are both refused. The
// override then fixes IsX64Machine's answer, whatever the machine is.
TEST(Architecture, OnlyX86_64CountsAsX64) {
    EXPECT_TRUE(IsX64MachineName(QStringLiteral("x86_64")));
    for (const char* other : {"aarch64", "i686", "i386", "armv7l", "riscv64", "", "X86_64"}) {
        EXPECT_FALSE(IsX64MachineName(QLatin1String(other))) << other;
    }
    EXPECT_EQ(IsX64Machine(), NativeMachineName() == QLatin1String("x86_64"));
    OverrideIsX64MachineForTesting(false);
    EXPECT_FALSE(IsX64Machine());
    OverrideIsX64MachineForTesting(true);
    EXPECT_TRUE(IsX64Machine());
}

// A 20 ms sleep must read as at least 19 ms, which allows for millisecond rounding at either end.
// The 2000 ms bound catches a clock in the wrong unit.
TEST(Ticks, AreMonotonicMilliseconds) {
    const auto a = TickCount64();
    usleep(20000);
    const auto b = TickCount64();
    EXPECT_GE(b - a, 19u);
    EXPECT_LT(b - a, 2000u);
}
