// UrlService: downloads one http or https URL into one local file, blocking the calling thread,
// and reports its progress to a binding-status callback (BindStatus.h) on that same thread.
// Built on libcurl: one easy handle per call, driven through the multi interface so that the
// callback hears from the transfer at least every heartbeat even while no data flows.
// The caller owns the callback; the service only calls it during the call.
#pragma once

#include "platform/BindStatus.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qd::platform {

// Initialises the transfer library once for the process. Call it from main before any other
// thread exists. The service calls it too, so forgetting it is safe, but not before threads.
void InitUrlService();

struct UrlTransferLimits {
    std::chrono::milliseconds connectTimeout{30000}; // a connection not made by then fails
    std::chrono::milliseconds stallTimeout{30000};   // fewer than stallBytes received for this long fails
    // A server that trickles a byte now and then is as stuck as a silent one: the transfer must
    // receive at least this many bytes in every stall period (or end).
    std::int64_t stallBytes = 1024;
    std::chrono::milliseconds heartbeat{100}; // longest silence towards the callback
    // Shortest time between two data notifications. Blocks often arrive in bursts a millisecond
    // apart; a rate measured over such a gap would read many times the real one.
    std::chrono::milliseconds dataInterval{50};
    long maxRedirects = 10;
    int maxResumes = 3; // range requests after a connection lost mid-body
    // Limits on the whole call, off when zero. A small file such as the catalogue has both; an
    // installer has neither: the stall limit ends a transfer that hangs, and the user watches it run.
    std::int64_t maxBytes = 0;                 // a body announced or received larger than this fails
    std::chrono::milliseconds totalTimeout{0}; // the call, resumes included, ends as failed past this
    // Certificate authorities to trust instead of the system's (a PEM file); empty for the system's.
    QString caFile;
};

// What happened, for diagnostics and tests; the result code alone says success or failure.
struct UrlTransferReport {
    QString errorText;           // empty on success
    long httpStatus = 0;         // status of the last response
    int resumes = 0;             // range requests made after lost connections
    int restarts = 0;            // resumes that the server answered with the whole body
    std::int64_t bytes = 0;      // bytes in the file at the end
    std::int64_t announced = -1; // size the server announced, -1 when it did not
    int localError = 0; // the system's error code when the local file could not be created or written, else 0
};

// A check of the body as it arrives (the download engine's size and SHA-256 check is one:
// download/IntegrityCheck.h). It sees every block before the block is written, with its place in the
// file (0 again after the transfer started over) and the announced size of the whole body (-1 when
// none was announced), and then the end of a complete body. Refusing either fails the transfer
// (E_FAIL) with Reason() as its error text, and a refused block is not written.
class IUrlBodyCheck {
public:
    virtual bool CheckBlock(std::int64_t offset, std::int64_t announced, const char* data,
                            std::size_t size) = 0;
    virtual bool CheckEnd(std::int64_t bytes) = 0;
    virtual std::string Reason() const = 0;

protected:
    ~IUrlBodyCheck() = default;
};

// Downloads url into fileName, a new file put at that name (CreateOutputFile: whatever was there
// is replaced, and a symbolic link there is never followed). caller and reserved are unused (pass nullptr
// and 0). Returns S_OK when the whole body is in the file; E_ABORT when the callback answered
// E_ABORT to any notification (the transfer stops at once); E_FAIL for every other failure:
// HTTP status >= 400, a refused or lost connection that cannot be resumed, a body shorter than
// announced, an unusable URL, a file that cannot be written, the connect, stall, size or time limit.
// The body must be the file itself, byte for byte: the request asks for no content encoding and a
// body that comes encoded all the same fails, as does a 206 that does not answer our own range
// request exactly. Once a transfer is on https, a redirect to any other scheme fails it.
// Data notifications (BINDSTATUS_DOWNLOADINGDATA) give the bytes in the file and the announced
// size, or the bytes so far when no size was announced. Files of 4 GiB and more are counted in
// units of 2^n bytes, announced beforehand with BINDSTATUS_PROGRESSUNIT. A body check, when given,
// sees the body on the calling thread (see IUrlBodyCheck).
HRESULT URLDownloadToFile(IUnknown* caller, const QString& url, const QString& fileName,
                          std::uint32_t reserved, IBindStatusCallback* callback);
HRESULT URLDownloadToFile(IUnknown* caller, const QString& url, const QString& fileName,
                          std::uint32_t reserved, IBindStatusCallback* callback,
                          const UrlTransferLimits& limits, UrlTransferReport* report = nullptr,
                          IUrlBodyCheck* check = nullptr);

// The service keeps no cache, so there is never a cached copy to remove; returns true.
// Every request asks intermediaries not to answer from their caches either.
bool DeleteUrlCacheEntry(const QString& url);

} // namespace qd::platform
