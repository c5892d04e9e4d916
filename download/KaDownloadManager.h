// KaDownloadManager: downloads one URL into one local file on a worker thread, so the GUI thread
// can poll from its own loop. The manager (TKaDownloadManagerHTTPS) owns the worker
// (TKaDownloadManagerThreadHTTPS) and the fields it publishes; the worker and its callback
// (UrlCallBack.h) write them through pointers handed over by StartDownload. There are no locks:
// every shared field is atomic, completion is published with release and read with acquire.
#pragma once

#include "download/IntegrityCheck.h"
#include "platform/Ticks.h"
#include "platform/UrlService.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qd::download {

// The thread error: "Cannot call Start on a running or suspended thread", "Thread creation error: %s".
class EThread : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKaDownloadManagerThreadHTTPS {
public:
    static constexpr int kSpeedSamples = 21;

    // A suspended worker: nothing runs until Start.
    TKaDownloadManagerThreadHTTPS(platform::TickSource ticks, platform::UrlTransferLimits limits);
    ~TKaDownloadManagerThreadHTTPS(); // waits for the thread to end
    TKaDownloadManagerThreadHTTPS(const TKaDownloadManagerThreadHTTPS&) = delete;
    TKaDownloadManagerThreadHTTPS& operator=(const TKaDownloadManagerThreadHTTPS&) = delete;

    // Runs Execute on a new thread. Raises EThread when already started or when the system
    // cannot create the thread.
    void Start();
    bool Started() const { return started_; }
    void Terminate() { terminated_.store(true, std::memory_order_relaxed); } // never read by Execute
    void WaitFor();

    // Points the shared pointers at the manager's fields (or a test's).
    void AttachFields(std::atomic<bool>* abortDownload, std::atomic<bool>* jobDone,
                      std::atomic<bool>* inError, std::atomic<std::int64_t>* downloadSpeed,
                      std::atomic<std::int32_t>* percentual);
    void SetTarget(const QString& url, const QString& fileName);
    // What the body must be (IntegrityCheck.h); nothing by default.
    void SetExpectedBody(const TExpectedBody& expected) { Expected = expected; }
    // Zeroes the rate history and LastTicks (before a start).
    void ClearRateHistory();
    // LastWorkCount := 0, LastTicks := now (right before the transfer request).
    void MarkTransferStart();

    const std::array<std::int64_t, kSpeedSamples>& RateHistory() const { return DownloadSpeeds; }
    std::int64_t LastWorkCountValue() const { return LastWorkCount; }
    std::uint32_t LastTicksValue() const { return LastTicks; }
    std::uint64_t Now() const { return ticks_(); }
    // The URL service's explanation of the last failure; read it after JobDone.
    QString ErrorText() const { return report_.errorText; }
    // True when the body was not what SetExpectedBody said (the file is deleted); read it after JobDone.
    bool IntegrityFailed() const { return integrityFailed_; }
    // The errno of a local file failure (the file could not be created or written), else 0.
    int LocalErrorCode() const { return report_.localError; }

    std::atomic<std::int32_t>* Percentual = nullptr;

private:
    friend class TUrlCallBack;

    void Execute();

    std::array<std::int64_t, kSpeedSamples> DownloadSpeeds{};
    std::int64_t LastWorkCount = 0;
    std::uint32_t LastTicks = 0;
    std::atomic<bool>* AbortDownload = nullptr;
    std::atomic<bool>* JobDone = nullptr;
    std::atomic<bool>* PInError = nullptr;
    QString URL;
    QString FileName;
    std::atomic<std::int64_t>* DownloadSpeed = nullptr;
    std::uint32_t ProgressUnitShift = 0; // counts are in units of 2^shift bytes (files of 4 GiB and more)
    TExpectedBody Expected;
    bool integrityFailed_ = false;

    platform::TickSource ticks_;
    platform::UrlTransferLimits limits_;
    platform::UrlTransferReport report_;
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
};

class TKaDownloadManagerHTTPS {
public:
    TKaDownloadManagerHTTPS();
    // Tests pass their own clock and short transfer limits.
    explicit TKaDownloadManagerHTTPS(platform::TickSource ticks,
                                     platform::UrlTransferLimits limits = platform::UrlTransferLimits{});
    // Waits for the worker; a transfer still running is asked to abort first.
    ~TKaDownloadManagerHTTPS();
    TKaDownloadManagerHTTPS(const TKaDownloadManagerHTTPS&) = delete;
    TKaDownloadManagerHTTPS& operator=(const TKaDownloadManagerHTTPS&) = delete;

    // Starts downloading URL into FileName and returns at once. Once per manager: a second call
    // raises EThread "Cannot call Start on a running or suspended thread" and changes nothing.
    // A body that is not what expected says fails the download and its file is deleted.
    void StartDownload(const QString& URL, const QString& FileName, const TExpectedBody& expected = {});
    void Abort();

    bool JobDone() const { return DownloadDone.load(std::memory_order_acquire); }
    bool IsError() const { return InError.load(std::memory_order_relaxed); } // final once JobDone
    std::int32_t Progress() const { return DownloadProgress.load(std::memory_order_relaxed); }
    std::int64_t DownloadSpeed() const { return Speed.load(std::memory_order_relaxed); }
    // Why the transfer failed, in the URL service's words (empty before JobDone or on success).
    QString ErrorText() const;
    // True when the download failed because the body was not the one expected (false before JobDone).
    bool IntegrityFailed() const;
    // After a failed transfer: the errno when the local file could not be created or written (a
    // full disk, a folder gone away), 0 when the failure was the network's or before JobDone.
    int LocalErrorCode() const;

private:
    std::unique_ptr<TKaDownloadManagerThreadHTTPS> DownloadManagerThread;
    std::atomic<std::int64_t> Speed{0};
    std::atomic<bool> DownloadDone{false};
    std::atomic<bool> AbortDownload{false};
    std::atomic<std::int32_t> DownloadProgress{0};
    std::atomic<bool> InError{false};

    platform::TickSource ticks_;
    platform::UrlTransferLimits limits_;
};

} // namespace qd::download
