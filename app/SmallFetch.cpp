/*
 * Fetches a small file into a freshly reserved temporary name owned by a TOwnFile, which deletes
 * it on destruction unless it has been published by a replacing rename. FetchSmallFile creates the
 * owner first, then drives its own download manager in a poll loop that processes messages and can
 * abort; on error the owner goes out of scope and removes the partial file, on success ownership
 * moves into the result.
 */
#include "app/SmallFetch.h"

#include "download/KaDownloadManager.h"
#include "platform/Files.h"
#include "platform/MessagePump.h"
#include "platform/SystemError.h"
#include "platform/Ticks.h"

#include <memory>
#include <utility>

namespace qd::app {

platform::UrlTransferLimits SmallFileLimits() {
    platform::UrlTransferLimits limits;
    limits.maxBytes = std::int64_t{16} * 1024 * 1024;
    limits.totalTimeout = std::chrono::seconds(60);
    return limits;
}

TOwnFile::~TOwnFile() {
    if (!FPath.isEmpty()) {
        platform::DeleteFile(FPath);
    }
}

TOwnFile::TOwnFile(TOwnFile&& other) noexcept : FPath(std::exchange(other.FPath, QString())) {}

TOwnFile& TOwnFile::operator=(TOwnFile&& other) noexcept {
    if (this != &other) {
        // Moving the current path into a temporary deletes this object's old file when that
        // temporary is destroyed, before the other path is taken.
        TOwnFile old(std::move(*this));
        FPath = std::exchange(other.FPath, QString());
    }
    return *this;
}

bool TOwnFile::PublishAs(const QString& sharedPath) {
    if (FPath.isEmpty() || !platform::ReplaceFile(FPath, sharedPath)) {
        return false;
    }
    // Clearing the path stops the destructor from deleting the file now published under the shared
    // name.
    FPath.clear();
    return true;
}

TSmallFetch FetchSmallFile(const QString& url, const QString& folder, const QString& prefix,
                           const platform::UrlTransferLimits& limits, int pollMs,
                           const std::function<bool()>& abortWhen) {
    TSmallFetch result;
    int code = 0;
    TOwnFile own(platform::ReserveTempFileName(folder, prefix, &code));
    if (own.IsEmpty()) {
        result.ErrorText = platform::SystemErrorMessage(code);
        return result;
    }
    auto manager = std::make_unique<download::TKaDownloadManagerHTTPS>(
        platform::TickSource(&platform::TickCount64), limits);
    manager->StartDownload(url, own.Path());
    while (!manager->JobDone()) {
        platform::SleepThenProcessMessages(pollMs, [&] {
            if (abortWhen && abortWhen()) {
                manager->Abort();
            }
        });
    }
    if (manager->IsError()) {
        result.ErrorText = manager->ErrorText();
        return result; // own deletes the partial file
    }
    result.File = std::move(own);
    return result;
}

} // namespace qd::app
