// Files: the user's private temporary directory, unique temporary names, delete and copy.
// Every function works on plain paths; nothing here owns a file after it returns.
#pragma once

#include <QString>

namespace qd::platform {

// The user's temporary directory, ending with '/'. It is a folder private to the user below
// $TMPDIR (or /tmp): a real directory (not a symbolic link), owned by this user, mode 0700.
// Its usual name is "quendrel-<uid>", created on first use and kept between runs. Anyone can create
// that name first below a shared /tmp, so when something unusable already holds it (a folder of
// another user, a link, a file, a folder open to others), the process makes a fresh private folder
// "quendrel-<uid>-XXXXXX" with a random name instead and keeps to it for the rest of the run; the
// thing at the usual name is left alone. Returns an empty string and sets *errorText when no safe
// folder can be had at all (for instance a base folder that is missing or not writable).
QString UserTempDirectory(QString* errorText = nullptr);

// The same rule below an explicit base folder (used by UserTempDirectory and by tests).
QString PrivateTempDirectoryIn(const QString& base, QString* errorText = nullptr);

// Creates a new, unique, empty file named prefix + random part + ".tmp" in dir (which ends with
// '/') and returns its full path. On failure returns an empty string and sets *errorCode (errno).
QString ReserveTempFileName(const QString& dir, const QString& prefix, int* errorCode = nullptr);

// Puts a new, empty file at path, open for writing, and returns its descriptor, which the caller
// closes (it is not inherited by started programs). Whatever held the name before, a file or a
// symbolic link, is removed first and never written through: the file is created exclusively and a
// link at the name is never followed, so a link planted there cannot send the output elsewhere and
// a file planted there is never the one written. Returns -1 with errno set on failure (EEXIST when
// something took the name again between the removal and the creation, EISDIR for a folder).
// Linux only: OutputFile (FileStreams.h) is built on it there, and does the same itself on Windows.
int CreateOutputFile(const QString& path);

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
