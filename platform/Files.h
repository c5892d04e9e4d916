// Files: the user's private temporary directory, unique temporary names, delete and copy.
// Every function works on plain paths; nothing here owns a file after it returns.
#pragma once

#include <QString>

namespace qd::platform {

// The user's temporary directory, ending with '/'. It is a folder private to the user below
// $TMPDIR (or /tmp), created with mode 0700 on first use. Returns an empty string and sets
// *errorText when the folder cannot be made or is not safe (not a directory, a symbolic link,
// owned by someone else, or open to other users).
QString UserTempDirectory(QString* errorText = nullptr);

// The same rule below an explicit base folder (used by UserTempDirectory and by tests).
QString PrivateTempDirectoryIn(const QString& base, QString* errorText = nullptr);

// Creates a new, unique, empty file named prefix + random part + ".tmp" in dir (which ends with
// '/') and returns its full path. On failure returns an empty string and sets *errorCode (errno).
QString ReserveTempFileName(const QString& dir, const QString& prefix, int* errorCode = nullptr);

// Deletes a file. Returns false when it could not be deleted (a missing file also gives false).
bool DeleteFile(const QString& path);

// Renames from over to (in the same folder), replacing an existing to in one step: a reader of to
// sees the old file or the new one, whole. On failure sets *errorCode (errno) when given.
bool ReplaceFile(const QString& from, const QString& to, int* errorCode = nullptr);

// Copies a file byte for byte. With failIfExists false an existing target is replaced, and only once
// the whole copy is written, so a failed copy leaves the old target as it was. Copying a file onto
// itself is refused (EINVAL). On failure sets *errorCode (errno) when given.
bool CopyFile(const QString& from, const QString& to, bool failIfExists, int* errorCode = nullptr);

} // namespace qd::platform
