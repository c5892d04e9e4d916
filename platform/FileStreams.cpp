/*
 * Opens and writes the files used by downloads and by the XML reader through raw POSIX
 * descriptors, reporting failures as errno values. OutputFile takes its descriptor from
 * CreateOutputFile and records the error of its latest failure in error_. The open functions
 * create their descriptors with O_CLOEXEC and hand them to a QFile.
 */
#include "platform/FileStreams.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd::platform {

OutputFile::OutputFile(const QString& path) : handle_(CreateOutputFile(path)) {
    if (handle_ < 0)
        error_ = errno;
}

OutputFile::~OutputFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool OutputFile::isOpen() const {
    return handle_ >= 0;
}

bool OutputFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), data, size);
        // An interrupted write is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so it is recorded as EIO.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::truncateToZero() {
    const int fd = static_cast<int>(handle_);
    // ftruncate leaves the offset where it was, so it is moved back to 0 for the next write.
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0)
        return true;
    error_ = errno;
    return false;
}

bool OutputFile::close() {
    const int fd = static_cast<int>(handle_);
    // The handle is cleared first, so the destructor never closes the descriptor again, even when
    // close fails.
    handle_ = -1;
    if (::close(fd) == 0)
        return true;
    error_ = errno;
    return false;
}

int OpenForReading(const QString& path, QFile& file) {
    const QByteArray name = QFile::encodeName(path);
    // An empty encoded name gives ENOENT without calling open.
    if (name.isEmpty())
        return ENOENT;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info {};
    // Opening a directory read-only succeeds, so it is refused here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    // On success the QFile owns the descriptor and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

int OpenForWriting(const QString& path, QFile& file) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ENOENT;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

bool OpenStandardOutput(QFile& file) {
    // The QFile does not close stdout when it is dropped.
    return file.open(stdout, QIODevice::WriteOnly);
}

} // namespace qd::platform
