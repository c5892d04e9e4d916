/*
 * Puts the program's file operations onto the wide-character Windows API: finding and checking a
 * private temporary folder, reserving unique temporary names, replacing one file by another, and
 * copying with a rename at the end. Failures come back either as a Windows error code through an
 * optional int pointer (Fail) or as readable text through an optional QString pointer (SetError);
 * a null pointer simply drops the detail. CreateNewFile is shared by ReserveTempFileName and
 * CopyFile, and both get an exclusively created file with a random name part. UserTempDirectory
 * resolves the system temp path and hands it to PrivateTempDirectoryIn, whose result ends in a
 * slash so that a prefix can be appended directly.
 */
#include "platform/Files.h"

#include "platform/SystemError.h"
#include "platform/windows/WinHandle.h"

#include <QDir>
#include <QRandomGenerator>

#include <vector>

namespace qd::platform {
namespace {

// A null errorText means the caller wants no text, and the call then does nothing.
void SetError(QString* errorText, const QString& text) {
    if (errorText) {
        *errorText = text;
    }
}

// Always returns false so callers can write return Fail(...); the code is stored only when
// errorCode is non-null.
bool Fail(int* errorCode, DWORD code) {
    if (errorCode) {
        *errorCode = static_cast<int>(code);
    }
    return false;
}

// A random part for a new file name: six letters and digits.
QString RandomPart() {
    // There are 62 symbols, so six picks give 62^6 names; sizeof also counts the terminating zero,
    // hence the minus one below, which makes bounded return 0 to 61.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < 6; ++i) {
        part += QLatin1Char(kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))]);
    }
    return part;
}

// Creates a new file named stem + random part + ending; the handle is open for writing.
TWinHandle CreateNewFile(const QString& stem, const QString& ending, QString* path, DWORD* error) {
    // CREATE_NEW fails instead of overwriting, and that is what makes the name unique. Only a name
    // collision earns another try, up to 100 of them, after which the last collision error is left
    // in *error.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = stem + RandomPart() + ending;
        // Share mode 0 means no other handle can open the file while this one is held.
        TWinHandle file(CreateFileW(WidePath(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsValid()) {
            *path = candidate;
            return file;
        }
        *error = GetLastError();
        // Any other error, such as a missing folder or denied access, is not retried and ends the
        // search at once with that code in *error.
        if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

// Checks that path is a real folder, not a reparse point (a symbolic link or a junction).
bool IsUsableDirectory(const QString& path, QString* errorText) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" cannot be used: %2")
                                .arg(path, SystemErrorMessage(static_cast<int>(GetLastError()))));
        return false;
    }
    // Tested before the folder attribute because a link or junction to a folder also carries
    // FILE_ATTRIBUTE_DIRECTORY and would otherwise pass.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        SetError(errorText,
                 QStringLiteral("The temporary folder \"%1\" is a symbolic link and is not used").arg(path));
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" is not a folder").arg(path));
        return false;
    }
    return true;
}

// The identity of an open file: its volume and its index on that volume.
bool SameFile(HANDLE a, HANDLE b) {
    // Both structures start zeroed, and && stops at the first failed query, so a handle that
    // cannot be queried never counts as the same file.
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Writes all of in to out; false with the error in *error on a read or write failure.
bool CopyContents(HANDLE in, HANDLE out, DWORD* error) {
    // A 64 KiB buffer, reused for every read.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            *error = GetLastError();
            return false;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) {
            return true;
        }
        // WriteFile may write less than it was asked to, so the rest of the chunk goes out in
        // further calls.
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            // A successful call that wrote nothing would otherwise loop here forever without
            // progress.
            if (!WriteFile(out, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
                *error = GetLastError();
                return false;
            }
            done += put;
        }
    }
}

} // namespace

QString PrivateTempDirectoryIn(const QString& base, QString* errorText) {
    // Example: "C:\Temp\\" becomes "C:/Temp" and then "C:/Temp/quendrel"; without the chop the
    // result would be "C:/Temp//quendrel".
    QString root = QDir::fromNativeSeparators(base);
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    const QString dir = root + QStringLiteral("/quendrel");
    // An existing folder is accepted and then checked like a new one, so a link or a plain file
    // already named quendrel is rejected by IsUsableDirectory.
    if (!CreateDirectoryW(WidePath(dir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        SetError(errorText, QStringLiteral("The temporary folder \"%1\" cannot be created: %2")
                                .arg(dir, SystemErrorMessage(static_cast<int>(GetLastError()))));
        return {};
    }
    if (!IsUsableDirectory(dir, errorText)) {
        return {};
    }
    // The trailing slash lets callers such as ReserveTempFileName append a file prefix directly.
    return dir + QLatin1Char('/');
}

QString UserTempDirectory(QString* errorText) {
    wchar_t shortPath[MAX_PATH + 1] = {};
    // GetTempPathW returns the length without the terminating zero when the path fits, or the size
    // it needs when it does not, so a value above MAX_PATH means the buffer was too small.
    const DWORD length = GetTempPathW(MAX_PATH + 1, shortPath);
    if (length == 0 || length > MAX_PATH) {
        SetError(errorText, QStringLiteral("The temporary folder cannot be found: %1")
                                .arg(SystemErrorMessage(static_cast<int>(GetLastError()))));
        return {};
    }
    // The long form of the path (no "PROGRA~1" parts); the short one when it has no long form.
    std::vector<wchar_t> longPath(32768);
    // A result of 0 (failure) or of at least the buffer size (did not fit) falls back to the short
    // path.
    const DWORD longLength =
        GetLongPathNameW(shortPath, longPath.data(), static_cast<DWORD>(longPath.size()));
    const QString path = longLength > 0 && longLength < longPath.size()
                             ? QString::fromWCharArray(longPath.data(), static_cast<qsizetype>(longLength))
                             : QString::fromWCharArray(shortPath, static_cast<qsizetype>(length));
    return PrivateTempDirectoryIn(path, errorText);
}

QString ReserveTempFileName(const QString& dir, const QString& prefix, int* errorCode) {
    QString path;
    // CreateNewFile sets this on every failure; the starting value is only a fallback.
    DWORD error = ERROR_FILE_EXISTS;
    TWinHandle file = CreateNewFile(dir + prefix, QStringLiteral(".tmp"), &path, &error);
    if (!file.IsValid()) {
        Fail(errorCode, error);
        return {};
    }
    // The empty file stays on disk to hold the name while its handle is closed. If closing fails,
    // the file is deleted so that no stray name is left behind.
    if (!file.Reset()) {
        Fail(errorCode, GetLastError());
        DeleteFileW(WidePath(path).c_str());
        return {};
    }
    return path;
}

bool DeleteFile(const QString& path) {
    return DeleteFileW(WidePath(path).c_str()) != 0;
}

bool ReplaceFile(const QString& from, const QString& to, int* errorCode) {
    // Without MOVEFILE_COPY_ALLOWED, a move between volumes fails rather than copying.
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    return Fail(errorCode, GetLastError());
}

bool CopyFile(const QString& from, const QString& to, bool failIfExists, int* errorCode) {
    // Read sharing only: other readers may open the source during the copy, but writers may not.
    TWinHandle in(CreateFileW(WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.IsValid()) {
        return Fail(errorCode, GetLastError());
    }
    // The target is opened only to read its identity, with every sharing mode, so that this works
    // even while others hold it open.
    TWinHandle existing(CreateFileW(WidePath(to).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing.IsValid()) {
        if (failIfExists) {
            return Fail(errorCode, ERROR_FILE_EXISTS);
        }
        // Copying a file onto itself, even through a second path or a link, is caught by comparing
        // volume and file index.
        if (SameFile(in.Get(), existing.Get())) {
            return Fail(errorCode, ERROR_INVALID_PARAMETER);
        }
        // Closed now, so that no handle to the target is held during the copy and the rename.
        existing.Reset();
    }
    // The copy goes to a new name beside the target and takes the target's name in one step when
    // complete; with failIfExists that step fails if the target has appeared meanwhile.
    QString partial;
    DWORD error = ERROR_FILE_EXISTS;
    // Example: the target "D:/out/a.bin" gives a name such as "D:/out/a.bin.partX7k2Qp", since the
    // ending passed is empty.
    TWinHandle out = CreateNewFile(to + QStringLiteral(".part"), QString(), &partial, &error);
    if (!out.IsValid()) {
        return Fail(errorCode, error);
    }
    bool ok = CopyContents(in.Get(), out.Get(), &error);
    // The source is closed as soon as reading is done.
    in.Reset();
    // The output is closed before the rename. A close failure only becomes the error when the copy
    // itself succeeded, so the first error is the one reported.
    if (!out.Reset() && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !MoveFileExW(WidePath(partial).c_str(), WidePath(to).c_str(),
                           failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        // Any failure removes the partial file and leaves the target as it was.
        DeleteFileW(WidePath(partial).c_str());
        return Fail(errorCode, error);
    }
    return true;
}

} // namespace qd::platform
