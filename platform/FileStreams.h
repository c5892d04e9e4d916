// FileStreams: the plain files that the URL service writes and the XML reader reads, opened the
// way the system wants (no inheritance by child processes, a folder refused for reading).
#pragma once

#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace qd::platform {

// A new, empty file put at path and open for writing; closed when dropped. Whatever held the name
// before, a file or a symbolic link, is removed first and never written through: the file is created
// exclusively and a link at the name is never followed (on Linux through CreateOutputFile).
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const;
    // The system's error code of the last failure (open, write, truncate or close).
    int lastError() const { return error_; }
    bool writeAll(const char* data, std::size_t size);
    bool truncateToZero();
    bool close();

private:
    std::intptr_t handle_; // the descriptor (Linux) or the file handle (Windows)
    int error_ = 0;
};

// Opens path for reading into file (unbuffered). Returns 0, or the system's error code; a folder
// is refused.
int OpenForReading(const QString& path, QFile& file);

// Opens path for writing into file, creating it or emptying the file already there (buffered).
// Returns 0, or the system's error code of the failure.
int OpenForWriting(const QString& path, QFile& file);

// Opens the standard output into file, for bytes written as they are (no newline translation).
bool OpenStandardOutput(QFile& file);

} // namespace qd::platform
