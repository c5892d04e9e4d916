/*
 * Puts this process's temporary files in a per-user folder under TMPDIR or /tmp and gives file
 * operations that never write through a name someone else can swap. PrivateTempDirectoryIn tries a
 * fixed folder named after the effective user id. When that name holds something unusable, it
 * makes a random-named folder and remembers it per base in a map guarded by g_fallbackMutex. Every
 * folder returned passes IsPrivateDirectory and ends with a slash, ready for ReserveTempFileName
 * to prepend. Errors come back as text through errorText or as errno through errorCode, and either
 * may be null.
 */
#include "platform/Files.h"

#include "platform/SystemError.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qd::platform {
namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

void SetError(QString* errorText, const QString& text) {
    if (errorText) {
        *errorText = text;
    }
}

// Checks that path is a real directory (not a link) owned by this user with mode 0700.
bool IsPrivateDirectory(const QString& path, QString* errorText) {
    struct stat st {};
    // lstat reports a link as itself rather than its target.
    if (lstat(Native(path).constData(), &st) != 0) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" cannot be used: %2")
                                .arg(path, SystemErrorMessage(errno)));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        SetError(errorText,
                 QStringLiteral("The temporary folder \"%1\" is a symbolic link and is not used").arg(path));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" is not a folder").arg(path));
        return false;
    }
    if (st.st_uid != geteuid()) {
        SetError(
            errorText,
            QStringLiteral("The temporary folder \"%1\" belongs to another user and is not used").arg(path));
        return false;
    }
    // Any group or other permission bit refuses the folder; for example 0755 leaves 0055 and is
    // reported as "0755".
    if ((st.st_mode & 0077) != 0) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" is open to other users (mode %2) "
                                           "and is not used")
                                .arg(path)
                                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return false;
    }
    return true;
}

} // namespace

namespace {

// The random-name folders this process fell back to, by base folder.
std::mutex g_fallbackMutex;
std::map<QString, QString>& FallbackFolders() {
    static std::map<QString, QString> folders;
    return folders;
}

// Makes a fresh private folder with a random name below root; empty on failure.
QString MakeFallbackDirectory(const QString& root, QString* errorText) {
    // mkdtemp replaces the XXXXXX and creates the folder with mode 0700.
    QByteArray pattern = Native(root + QStringLiteral("/quendrel-%1-XXXXXX").arg(geteuid()));
    if (!mkdtemp(pattern.data())) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" cannot be created: %2")
                                .arg(QFile::decodeName(pattern), SystemErrorMessage(errno)));
        return {};
    }
    const QString dir = QFile::decodeName(pattern);
    // The fallback must meet the same rules as the usual folder.
    return IsPrivateDirectory(dir, errorText) ? dir : QString();
}

} // namespace

QString PrivateTempDirectoryIn(const QString& base, QString* errorText) {
    QString root = base.isEmpty() ? QStringLiteral("/tmp") : base;
    // Trailing slashes are trimmed so that "/tmp//" and "/tmp" share one map key; size > 1 keeps
    // "/" itself.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    const std::lock_guard<std::mutex> lock(g_fallbackMutex);
    auto& fallbacks = FallbackFolders();
    const auto known = fallbacks.find(root);
    // A remembered fallback is reused only while it still passes; otherwise the usual name is
    // tried again.
    if (known != fallbacks.end() && IsPrivateDirectory(known->second, nullptr)) {
        return known->second + QLatin1Char('/');
    }
    const QString dir = root + QStringLiteral("/quendrel-%1").arg(geteuid());
    // EEXIST is accepted because whatever holds the name is checked next.
    if (mkdir(Native(dir).constData(), 0700) != 0 && errno != EEXIST) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" cannot be created: %2")
                                .arg(dir, SystemErrorMessage(errno)));
        return {};
    }
    // No error text is kept here; if the folder fails, the fallback's result replaces it.
    if (IsPrivateDirectory(dir, nullptr)) {
        return dir + QLatin1Char('/');
    }
    // Something we cannot use holds the usual name; it may have been put there by someone else.
    const QString fallback = MakeFallbackDirectory(root, errorText);
    if (fallback.isEmpty()) {
        return {};
    }
    fallbacks[root] = fallback;
    return fallback + QLatin1Char('/');
}

QString UserTempDirectory(QString* errorText) {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, giving /tmp.
    return PrivateTempDirectoryIn(env && *env ? QFile::decodeName(env) : QString(), errorText);
}

QString ReserveTempFileName(const QString& dir, const QString& prefix, int* errorCode) {
    // A suffix length of 4 keeps ".tmp" after the random part; for example dir "/tmp/q/" and
    // prefix "dl" give "/tmp/q/dlA1b2C3.tmp".
    QByteArray pattern = Native(dir + prefix) + "XXXXXX.tmp";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
        if (errorCode) {
            *errorCode = errno;
        }
        return {};
    }
    // The empty file stays on disk, holding the name for the caller.
    close(fd);
    return QFile::decodeName(pattern);
}

int CreateOutputFile(const QString& path) {
    const QByteArray name = Native(path);
    // After the unlink, O_EXCL with O_NOFOLLOW makes open fail rather than write through anything
    // that reappears at the name; -1 is returned with errno set.
    if (unlink(name.constData()) != 0 && errno != ENOENT) {
        return -1;
    }
    return open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool DeleteFile(const QString& path) {
    return unlink(Native(path).constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to, int* errorCode) {
    if (rename(Native(from).constData(), Native(to).constData()) == 0) {
        return true;
    }
    if (errorCode) {
        *errorCode = errno;
    }
    return false;
}

namespace {

// Writes all of in to out; false with errno set on a read or write error.
bool CopyContents(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero means end of file and returns true; a negative count returns false with errno
            // set.
            return got == 0;
        }
        // Partial writes continue from where they stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            done += put;
        }
    }
}

bool Fail(int* errorCode, int code) {
    if (errorCode) {
        *errorCode = code;
    }
    return false;
}

} // namespace

bool CopyFile(const QString& from, const QString& to, bool failIfExists, int* errorCode) {
    const int in = open(Native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return Fail(errorCode, errno);
    }
    struct stat source {};
    struct stat target {};
    // The target checks run only when both stat calls succeed; stat follows links.
    if (fstat(in, &source) == 0 && stat(Native(to).constData(), &target) == 0) {
        if (failIfExists) {
            close(in);
            return Fail(errorCode, EEXIST);
        }
        // Refuses copying a file onto itself, even through another name or a link.
        if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
            close(in);
            return Fail(errorCode, EINVAL);
        }
    }
    // The copy goes to a new name beside the target and replaces it in one step when complete.
    QByteArray partial = Native(to) + ".partXXXXXX";
    // The partial file lies beside the target, so the final rename stays within one file system.
    const int out = mkstemp(partial.data());
    if (out < 0) {
        const int code = errno;
        close(in);
        return Fail(errorCode, code);
    }
    // mkstemp creates the file with mode 0600, which is widened here.
    fchmod(out, 0644);
    bool ok = CopyContents(in, out);
    int code = ok ? 0 : errno;
    close(in);
    // A close error counts only if the copy succeeded, so the first error is kept.
    if (close(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok) {
        // link fails with EEXIST if the target appeared meanwhile, while rename replaces it.
        const bool placed = failIfExists ? link(partial.constData(), Native(to).constData()) == 0
                                         : rename(partial.constData(), Native(to).constData()) == 0;
        if (!placed) {
            ok = false;
            code = errno;
        }
    }
    // After link, the partial name is a second name to remove; after a failure it is leftover;
    // after rename it is already gone.
    if (!ok || failIfExists) {
        unlink(partial.constData());
    }
    return ok || Fail(errorCode, code);
}

} // namespace qd::platform
