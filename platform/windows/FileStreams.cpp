#include "platform/FileStreams.h"

#include "platform/windows/WinHandle.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace qd::platform {
namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t AsValue(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

} // namespace

// Whatever held the name, a file or a symbolic link, is deleted first (DeleteFileW removes a link,
// never its target) and the file is then created new: CREATE_NEW fails on anything that took the name
// again in between, a link included, so the output never goes through a link planted at the name.
OutputFile::OutputFile(const QString& path) : handle_(-1) {
    const std::wstring name = WidePath(path);
    if (!DeleteFileW(name.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            error_ = static_cast<int>(code);
            return;
        }
    }
    handle_ = AsValue(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle_ < 0)
        error_ = static_cast<int>(GetLastError());
}

OutputFile::~OutputFile() {
    if (handle_ >= 0)
        CloseHandle(AsHandle(handle_));
}

bool OutputFile::isOpen() const {
    return handle_ >= 0;
}

bool OutputFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) {
            error_ = static_cast<int>(GetLastError());
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool OutputFile::truncateToZero() {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(handle_)))
        return true;
    error_ = static_cast<int>(GetLastError());
    return false;
}

bool OutputFile::close() {
    const HANDLE handle = AsHandle(handle_);
    handle_ = -1;
    if (CloseHandle(handle))
        return true;
    error_ = static_cast<int>(GetLastError());
    return false;
}

int OpenForReading(const QString& path, QFile& file) {
    if (path.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened (access denied).
    TWinHandle handle(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsValid())
        return static_cast<int>(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.Get()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    handle.Release(); // the descriptor owns it now
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return ERROR_READ_FAULT;
    }
    return 0;
}

int OpenForWriting(const QString& path, QFile& file) {
    if (path.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    TWinHandle handle(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsValid())
        return static_cast<int>(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.Get()), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    handle.Release(); // the descriptor owns it now
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return ERROR_WRITE_FAULT;
    }
    return 0;
}

// The C runtime opens the standard output in text mode, which would turn every "\n" into "\r\n".
bool OpenStandardOutput(QFile& file) {
    std::fflush(stdout);
    return _setmode(_fileno(stdout), _O_BINARY) != -1 && file.open(stdout, QIODevice::WriteOnly);
}

} // namespace qd::platform
