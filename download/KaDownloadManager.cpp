/*
 * The manager creates its worker on the first StartDownload, resets the atomics it owns, hands the
 * worker pointers to them and starts its thread. The worker's Execute runs the blocking URL
 * download with a status callback and an optional integrity check, then stores JobDone with
 * release. The manager reads the worker's plain result fields only once JobDone loads true with
 * acquire, which makes those writes visible. Destruction aborts an unfinished transfer and joins
 * the thread.
 */
#include "download/KaDownloadManager.h"

#include "download/UrlCallBack.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <system_error>

namespace qd::download {

using namespace qd::platform;

// ---- worker ----

TKaDownloadManagerThreadHTTPS::TKaDownloadManagerThreadHTTPS(TickSource ticks, UrlTransferLimits limits)
    : ticks_(ticks ? std::move(ticks) : TickSource(&TickCount64)), limits_(limits) {}

// Joins a thread that is still joinable; destroying a joinable std::thread would call
// std::terminate.
TKaDownloadManagerThreadHTTPS::~TKaDownloadManagerThreadHTTPS() {
    WaitFor();
}

// started_ is never cleared, so a worker runs once. It is set only after the thread was created,
// so a failed creation leaves the worker unstarted.
void TKaDownloadManagerThreadHTTPS::Start() {
    if (started_)
        throw EThread("Cannot call Start on a running or suspended thread");
    try {
        // Captures this, so the worker must outlive the thread; both destructors join before it
        // goes.
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error& e) {
        throw EThread(QStringLiteral("Thread creation error: %1")
                          .arg(SystemErrorMessage(e.code().value()))
                          .toStdString());
    }
    started_ = true;
}

void TKaDownloadManagerThreadHTTPS::WaitFor() {
    if (thread_.joinable())
        thread_.join();
}

// Plain pointers, not owned; they must be set before Start, as Execute stores into PInError and
// JobDone without checking them.
void TKaDownloadManagerThreadHTTPS::AttachFields(std::atomic<bool>* abortDownload, std::atomic<bool>* jobDone,
                                                 std::atomic<bool>* inError,
                                                 std::atomic<std::int64_t>* downloadSpeed,
                                                 std::atomic<std::int32_t>* percentual) {
    PInError = inError;
    DownloadSpeed = downloadSpeed;
    JobDone = jobDone;
    AbortDownload = abortDownload;
    Percentual = percentual;
}

void TKaDownloadManagerThreadHTTPS::SetTarget(const QString& url, const QString& fileName) {
    URL = url;
    FileName = fileName;
}

void TKaDownloadManagerThreadHTTPS::ClearRateHistory() {
    DownloadSpeeds.fill(0);
    LastTicks = 0;
}

void TKaDownloadManagerThreadHTTPS::MarkTransferStart() {
    LastWorkCount = 0;
    // The tick count is cut to 32 bits to fit LastTicks.
    LastTicks = static_cast<std::uint32_t>(ticks_());
    ProgressUnitShift = 0;
}

// Deletes any earlier file first, then hands the callback over to an IBindStatusCallback reference
// and drops the typed one. The integrity check exists only when Expected gives something;
// otherwise the download gets null.
void TKaDownloadManagerThreadHTTPS::Execute() {
    InterfaceRef<IBindStatusCallback> callback;
    try {
        platform::DeleteFile(FileName);
        InterfaceRef<TUrlCallBack> created = TUrlCallBack::Create();
        created->Init(this);
        callback = InterfaceRef<IBindStatusCallback>(created.get());
        created.reset();
        std::unique_ptr<TIntegrityCheck> check;
        if (Expected.Any())
            check = std::make_unique<TIntegrityCheck>(Expected);
        MarkTransferStart();
        DeleteUrlCacheEntry(URL);
        const HRESULT result =
            URLDownloadToFile(nullptr, URL, FileName, 0, callback.get(), limits_, &report_, check.get());
        if (Failed(result))
            PInError->store(true, std::memory_order_relaxed);
        // A refused body has its file deleted; integrityFailed_ is written before the release
        // store of JobDone, so readers see it once JobDone is true.
        if (check && check->Refused()) {
            integrityFailed_ = true; // published with JobDone
            platform::DeleteFile(FileName);
        }
    } catch (...) {
        PInError->store(true, std::memory_order_relaxed);
    }
    // Release pairs with the acquire load in JobDone(), publishing every field written above.
    JobDone->store(true, std::memory_order_release);
    callback.reset();
}

// ---- manager ----

TKaDownloadManagerHTTPS::TKaDownloadManagerHTTPS() : TKaDownloadManagerHTTPS(TickSource(&TickCount64)) {}

TKaDownloadManagerHTTPS::TKaDownloadManagerHTTPS(TickSource ticks, UrlTransferLimits limits)
    : ticks_(std::move(ticks)), limits_(limits) {}

// Asks a started, unfinished transfer to abort before joining; an unstarted or finished worker is
// joined straight away.
TKaDownloadManagerHTTPS::~TKaDownloadManagerHTTPS() {
    if (DownloadManagerThread) {
        if (DownloadManagerThread->Started() && !JobDone())
            Abort();
        DownloadManagerThread->Terminate();
        DownloadManagerThread->WaitFor();
        DownloadManagerThread.reset();
    }
}

// The worker is created once and kept; after its first start Started() stays true, so a second
// call throws before any shared field changes. The flags are reset and attached before Start, and
// creating the thread makes these writes visible to it.
void TKaDownloadManagerHTTPS::StartDownload(const QString& URL, const QString& FileName,
                                            const TExpectedBody& expected) {
    if (!DownloadManagerThread)
        DownloadManagerThread = std::make_unique<TKaDownloadManagerThreadHTTPS>(ticks_, limits_);
    TKaDownloadManagerThreadHTTPS& worker = *DownloadManagerThread;
    // A started worker is running or finished: refuse before touching fields it may be using.
    if (worker.Started())
        throw EThread("Cannot call Start on a running or suspended thread");
    worker.ClearRateHistory();
    DownloadDone.store(false, std::memory_order_relaxed);
    AbortDownload.store(false, std::memory_order_relaxed);
    InError.store(false, std::memory_order_relaxed);
    worker.AttachFields(&AbortDownload, &DownloadDone, &InError, &Speed, &DownloadProgress);
    worker.SetTarget(URL, FileName);
    worker.SetExpectedBody(expected);
    worker.Start();
}

void TKaDownloadManagerHTTPS::Abort() {
    // Relaxed: only the flag's own value is shared, and the worker side reads it while the
    // transfer runs.
    AbortDownload.store(true, std::memory_order_relaxed);
}

QString TKaDownloadManagerHTTPS::ErrorText() const {
    // Empty while the job runs, so the worker's report is never read while it may still be
    // written.
    return DownloadManagerThread && JobDone() ? DownloadManagerThread->ErrorText() : QString();
}

bool TKaDownloadManagerHTTPS::IntegrityFailed() const {
    return DownloadManagerThread && JobDone() && DownloadManagerThread->IntegrityFailed();
}

int TKaDownloadManagerHTTPS::LocalErrorCode() const {
    return DownloadManagerThread && JobDone() ? DownloadManagerThread->LocalErrorCode() : 0;
}

} // namespace qd::download
