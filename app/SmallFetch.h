// SmallFetch: fetches a small file (the catalogue, and any file fetched beside it) with a size limit
// and a whole-fetch time limit into a new file of this run's own in a private folder, while the GUI
// thread keeps processing messages. A second copy of the program fetches into names of its own, so
// each run reads only what it fetched itself, whole. TOwnFile owns that name: the file is deleted
// with the object unless it has been published under its shared name.
#pragma once

#include "platform/UrlService.h"

#include <QString>

#include <functional>

namespace qd::app {

// The limits of a small fetch: 16 MiB, 60 s for the whole fetch; the connect and stall limits are
// the transfer's usual ones.
platform::UrlTransferLimits SmallFileLimits();

class TOwnFile {
public:
    TOwnFile() = default;
    explicit TOwnFile(QString path) : FPath(std::move(path)) {}
    ~TOwnFile(); // deletes the file unless it was published
    TOwnFile(TOwnFile&& other) noexcept;
    TOwnFile& operator=(TOwnFile&& other) noexcept;
    TOwnFile(const TOwnFile&) = delete;
    TOwnFile& operator=(const TOwnFile&) = delete;

    bool IsEmpty() const { return FPath.isEmpty(); }
    const QString& Path() const { return FPath; }
    // Renames the file over sharedPath (same folder), replacing it in one step, so that a reader of
    // sharedPath sees either the old file or this one, whole. The object then owns nothing. False,
    // with the file still owned, when the rename fails.
    bool PublishAs(const QString& sharedPath);

private:
    QString FPath;
};

struct TSmallFetch {
    TOwnFile File;     // the fetched file; empty when the fetch failed
    QString ErrorText; // why it failed, in the transfer's words
};

// Downloads url into a new file named prefix + a random part + ".tmp" in folder (ending with '/'),
// with its own download manager, polling it every pollMs with messages processed between polls.
// On any failure, the size and time limits included, the partial file is deleted. The fetch is
// aborted, and fails, once abortWhen (when given, asked at every poll) answers true.
TSmallFetch FetchSmallFile(const QString& url, const QString& folder, const QString& prefix,
                           const platform::UrlTransferLimits& limits, int pollMs = 100,
                           const std::function<bool()>& abortWhen = {});

} // namespace qd::app
