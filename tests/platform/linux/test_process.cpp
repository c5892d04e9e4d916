/*
 * Checks the Linux process starter, where StartExecutable takes a file and one parameter string,
 * splits the string as SplitArguments does, starts the file and fills a TProcessHandle that the
 * tests poll with WaitFor and read with ExitStatus, HasEnded and Pid. The ProcessTest fixture
 * writes shell scripts with an installer-like ".exe" name into a temporary folder per test. Each
 * script records what it saw into out.txt, which the test reads back once the child has ended.
 * Start failures come back as errno values that SystemErrorMessage turns into text. The tests also
 * check the file's mode afterwards, the descriptors the child inherits, and that ended children
 * are reaped.
 */
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qd::platform;

namespace {

// Each test gets its own fixture, so each gets a fresh Dir and its files vanish with it.
class ProcessTest : public ::testing::Test {
protected:
    // Writes a file named like a downloaded installer with the given mode.
    QString WriteFile(const QString& name, const QByteArray& content, mode_t mode = 0600) {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // chmod runs after the write and sets the mode exactly, with no umask applied. The default
        // 0600 leaves the file without any execute bit, so a passing test shows that
        // StartExecutable added one.
        chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    // Every script has the same name, so a test writes at most one. The "#!/bin/sh" line makes the
    // kernel hand the file to sh.
    QString Script(const QByteArray& body) {
        return WriteFile(QStringLiteral("tmpAB12.exe"), "#!/bin/sh\n" + body + "\n");
    }
    // Scripts embed this path in their body through QFile::encodeName, inside double quotes, so
    // the shell sees it as one word.
    QString Out() const { return Dir.filePath(QStringLiteral("out.txt")); }
    QByteArray ReadOut() const {
        QFile file(Out());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Polls in 50 ms steps and gives up after timeoutMs, so a child that hangs fails the assertion
    // instead of hanging the suite. The clock is checked only after a WaitFor that returned false,
    // so the wait can overrun by up to one step.
    static bool WaitEnded(TProcessHandle& process, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!process.WaitFor(50)) {
            if (clock.elapsed() > timeoutMs) {
                return false;
            }
        }
        return true;
    }
    // waitid with WNOHANG on a child that is still running, or a zombie not yet collected, returns
    // 0. It fails with ECHILD only once no such child is left, meaning the handle has already
    // collected its status.
    static bool IsReaped(pid_t pid) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == -1 && errno == ECHILD;
    }

    QTemporaryDir Dir;
};

} // namespace

// Blanks separate arguments and double quotes group them. Inside quotes, a run of three quotes
// yields one literal quote, so "say """hi""" now" becomes the single argument say "hi" now. An
// empty or all-blank string gives an empty list.
TEST(SplitArguments, FollowsBlanksAndQuotes) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"/S", {"/S"}},
        {"  a   b ", {"a", "b"}},
        {R"(alpha "b c" d)", {"alpha", "b c", "d"}},
        {R"("say """hi""" now")", {R"(say "hi" now)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitArguments(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST_F(ProcessTest, PrivateScriptWithExeEndingIsMadeExecutableAndRuns) {
    // The script prints its argument count and its first two arguments, then exits with 3. The
    // string alpha "b c" must arrive as two arguments, giving "2:alpha:b c", and the 3 must come
    // back through ExitStatus.
    const QString path = Script("echo \"$#:$1:$2\" > \"" + QFile::encodeName(Out()) + "\"\nexit 3");
    TProcessHandle process;
    ASSERT_EQ(StartExecutable(path, QStringLiteral(R"(alpha "b c")"), process), 0);
    ASSERT_TRUE(WaitEnded(process));
    EXPECT_EQ(ReadOut(), "2:alpha:b c\n");
    EXPECT_EQ(process.ExitStatus(), 3);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // The mode went from 0600 to 0700: execute was added for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProcessTest, EmptyParametersGiveNoArguments) {
    const QString path = Script("echo \"$#\" > \"" + QFile::encodeName(Out()) + "\"");
    TProcessHandle process;
    // An empty parameter string must give zero arguments, not one empty argument, so "$#" prints
    // 0.
    ASSERT_EQ(StartExecutable(path, QString(), process), 0);
    ASSERT_TRUE(WaitEnded(process));
    EXPECT_EQ(ReadOut(), "0\n");
}

TEST_F(ProcessTest, NativeProgramRuns) {
    QFile program(QStringLiteral("/bin/true"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // The bytes of /bin/true, stored with an ".exe" name and mode 0600, show that a native binary
    // starts despite its name and mode.
    const QString path = WriteFile(QStringLiteral("tmpCD34.exe"), program.readAll());
    TProcessHandle process;
    ASSERT_EQ(StartExecutable(path, QString(), process), 0);
    ASSERT_TRUE(WaitEnded(process));
    EXPECT_EQ(process.ExitStatus(), 0);
}

TEST_F(ProcessTest, ChildGetsNullInputAndNoneOfOurDescriptors) {
    // A descriptor of ours without close-on-exec must not reach the child.
    const int leaked = open("/dev/null", O_RDONLY);
    // A number of 3 or more lies past stdin, stdout and stderr, so finding it in the child could
    // only come from inheritance. open here sets no O_CLOEXEC.
    ASSERT_GE(leaked, 3);
    const QByteArray out = QFile::encodeName(Out());
    // The script writes the target of its fd 0, then appends "leaked" only if the descriptor
    // number exists in the child, so the only passing output is "/dev/null".
    const QString path = Script("readlink /proc/$$/fd/0 > \"" + out + "\"\n[ -e /proc/$$/fd/" +
                                QByteArray::number(leaked) + " ] && echo leaked >> \"" + out + "\"");
    TProcessHandle process;
    const int error = StartExecutable(path, QString(), process);
    // Closed before any assertion, so a failing test does not leave it open for the tests that
    // follow.
    close(leaked);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(WaitEnded(process));
    EXPECT_EQ(ReadOut(), "/dev/null\n");
}

TEST_F(ProcessTest, StartErrorsCarryTheSystemCode) {
    const struct {
        const char* what;
        const char* name;
        QByteArray content;
        int expected;
        const char* message;
    } cases[] = {
        {"missing file", "tmpNO00.exe", {}, ENOENT, "No such file or directory"},
        {"garbage bytes", "tmpGA01.exe", QByteArray("\x01\x02garbage\xff", 11), ENOEXEC, "Exec format error"},
        {"empty file", "tmpEM02.exe", QByteArray(), ENOEXEC, "Exec format error"},
        {"#! line ending in CR LF", "tmpCR03.exe", "#!/bin/sh\r\nexit 0\r\n", ENOENT,
         "No such file or directory"},
        {"missing interpreter", "tmpIN04.exe", "#!/no/such/shell\n", ENOENT, "No such file or directory"},
    };
    // The "#!" line ending in CR LF names the interpreter "/bin/sh\r", which does not exist, hence
    // ENOENT like the missing interpreter.
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // Only the ENOENT case with empty content is left unwritten, which is the missing file.
        // "empty file" expects ENOEXEC and is therefore written with no bytes.
        const QString path =
            c.expected == ENOENT && c.content.isEmpty() ? Dir.filePath(name) : WriteFile(name, c.content);
        TProcessHandle process;
        const int error = StartExecutable(path, QString(), process);
        EXPECT_EQ(error, c.expected) << c.what;
        EXPECT_EQ(SystemErrorMessage(error).toStdString(), c.message) << c.what;
        // A failed start must leave the handle invalid.
        EXPECT_FALSE(process.IsValid()) << c.what;
    }
}

TEST_F(ProcessTest, FileStillOpenForWritingIsBusy) {
    const QString path = Dir.filePath(QStringLiteral("tmpWR05.exe"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    // flush puts the script on disk while this process keeps the file open for writing, which is
    // what makes exec fail with ETXTBSY. The same path starts once the file is closed.
    file.flush();
    TProcessHandle process;
    EXPECT_EQ(StartExecutable(path, QString(), process), ETXTBSY);
    file.close();
    EXPECT_EQ(StartExecutable(path, QString(), process), 0);
    EXPECT_TRUE(WaitEnded(process));
}

TEST_F(ProcessTest, WaitTimesOutWhileRunningAndReapsAtTheEnd) {
    const QString path = Script("sleep 0.3");
    TProcessHandle process;
    ASSERT_EQ(StartExecutable(path, QString(), process), 0);
    const pid_t pid = process.Pid();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(process.WaitFor(50));
    // 45 rather than 50 allows for timer granularity, while still showing that WaitFor really
    // waited instead of returning at once.
    EXPECT_GE(clock.elapsed(), 45);
    EXPECT_FALSE(process.HasEnded());
    ASSERT_TRUE(WaitEnded(process));
    // After the end, WaitFor(0) keeps returning true, and IsReaped shows the handle collected the
    // child's status.
    EXPECT_TRUE(process.WaitFor(0));
    EXPECT_TRUE(IsReaped(pid));
}

TEST_F(ProcessTest, DroppingARunningHandleNeitherBlocksNorLeavesAZombie) {
    const QString path = Script("sleep 0.3");
    pid_t pid = -1;
    QElapsedTimer clock;
    {
        TProcessHandle process;
        ASSERT_EQ(StartExecutable(path, QString(), process), 0);
        pid = process.Pid();
        clock.start();
    }
    // The handle's destructor must return well before the 0.3 s script ends.
    EXPECT_LT(clock.elapsed(), 100);
    // The process runs on and is reaped once it ends: its /proc entry goes away.
    const QString procEntry = QStringLiteral("/proc/%1").arg(pid);
    // A zombie keeps its /proc entry, so the entry going away means someone collected the child.
    // The loop gives up after 10 s.
    while (QFile::exists(procEntry) && clock.elapsed() < 10000) {
        QThread::msleep(10);
    }
    EXPECT_FALSE(QFile::exists(procEntry));
}

TEST_F(ProcessTest, MovedHandleKeepsTheProcess) {
    const QString path = Script("exit 5");
    TProcessHandle first;
    ASSERT_EQ(StartExecutable(path, QString(), first), 0);
    TProcessHandle second = std::move(first);
    // Moving leaves the source invalid, and the exit code 5 is read through the target.
    EXPECT_FALSE(first.IsValid());
    ASSERT_TRUE(WaitEnded(second));
    EXPECT_EQ(second.ExitStatus(), 5);
}
