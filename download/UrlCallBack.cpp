/*
 * Handles the binding-status callback of one transfer. On each data notification it stores the
 * percentage done and a moving average of the rate in the owning worker. On a unit notification it
 * rescales the worker's last count. Once the worker's abort flag is set, every OnProgress answer
 * is E_ABORT. Exceptions from the meter are caught, recorded for the worker to read through
 * Excepted, ExceptStr and ExceptionType, and turned into an abort. Init must run before the first
 * notification, since OnProgress reads FOwner.
 */
#include "download/UrlCallBack.h"

#include "download/KaDownloadManager.h"

#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace qd::download {

using namespace qd::platform;

namespace {

// A percentage or rate with no defined value (a zero maximum): the meter's arithmetic fault.
class EZeroDivide : public std::runtime_error {
public:
    EZeroDivide() : std::runtime_error("Floating point division by zero") {}
};

// Nearest integer, an exact half to the even neighbour.
std::int64_t RoundHalfEven(long double value) {
    const long double floor = std::floor(value);
    const long double diff = value - floor;
    std::int64_t result = static_cast<std::int64_t>(floor);
    // Examples: 2.5 gives 2, 3.5 gives 4, 2.6 gives 3, and -0.5 (floor -1, an odd result) gives 0.
    if (diff > 0.5L || (diff == 0.5L && (result % 2 != 0)))
        ++result;
    return result;
}

} // namespace

InterfaceRef<TUrlCallBack> TUrlCallBack::Create() {
    // The count starts at 0, and the InterfaceRef's AddRef makes it 1.
    return InterfaceRef<TUrlCallBack>(new TUrlCallBack);
}

void TUrlCallBack::Init(TKaDownloadManagerThreadHTTPS* Owner) {
    FOwner = Owner;
}

HRESULT TUrlCallBack::QueryInterface(const Guid& iid, void** object) {
    if (!object)
        return E_NOINTERFACE;
    // Both identifiers yield the same pointer, and each successful query adds one reference that
    // the caller must release.
    if (iid == IID_IBindStatusCallback || iid == IID_IUnknown) {
        *object = static_cast<IBindStatusCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t TUrlCallBack::AddRef() {
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t TUrlCallBack::Release() {
    // acq_rel makes the other holders' writes visible to the thread that deletes.
    const std::uint32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT TUrlCallBack::OnStartBinding(std::uint32_t, IBinding*) {
    return S_OK;
}
HRESULT TUrlCallBack::GetPriority(std::int32_t*) {
    return E_NOTIMPL;
}
HRESULT TUrlCallBack::OnLowResource(std::uint32_t) {
    return S_OK;
}
HRESULT TUrlCallBack::OnStopBinding(HRESULT, const char16_t*) {
    return S_OK;
}
HRESULT TUrlCallBack::GetBindInfo(std::uint32_t*, BindInfo*) {
    return E_NOTIMPL;
}
HRESULT TUrlCallBack::OnDataAvailable(std::uint32_t, std::uint32_t, FormatEtc*, StgMedium*) {
    return E_NOTIMPL;
}
HRESULT TUrlCallBack::OnObjectAvailable(const Guid&, IUnknown*) {
    return E_NOTIMPL;
}

void TUrlCallBack::StorePercentage(std::uint32_t ulProgress, std::uint32_t ulProgressMax) {
    // A zero maximum throws, and OnProgress turns that into an abort.
    if (ulProgressMax == 0)
        throw EZeroDivide();
    // Example: 1 of 8 is 12.5, which rounds to 12; 1 of 3 gives 33.
    const long double percent = static_cast<long double>(ulProgress) / ulProgressMax * 100.0L;
    FOwner->Percentual->store(static_cast<std::int32_t>(RoundHalfEven(percent)), std::memory_order_relaxed);
}

void TUrlCallBack::SampleRate(std::uint32_t ulProgress) {
    TKaDownloadManagerThreadHTTPS& owner = *FOwner;
    const std::uint32_t elapsed = static_cast<std::uint32_t>(owner.Now() - std::uint64_t{owner.LastTicks});
    // The baseline is left unchanged, so no time is lost from the next interval.
    if (elapsed == 0)
        return; // the next sample measures over the longer interval
    // Example: shift 10, counts 500 to 600 over 200 ticks give 102400 bytes and a sample of
    // 102400*1000/200 = 512000.
    const std::int64_t bytes = (static_cast<std::int64_t>(ulProgress) - owner.LastWorkCount)
                               << owner.ProgressUnitShift;
    const std::int64_t sample = RoundHalfEven(static_cast<long double>(bytes * 1000) / elapsed);

    auto& history = owner.DownloadSpeeds;
    // Drops the oldest sample; the stored rate is the integer mean of all kSpeedSamples entries.
    for (int i = 0; i + 1 < TKaDownloadManagerThreadHTTPS::kSpeedSamples; ++i)
        history[i] = history[i + 1];
    history[TKaDownloadManagerThreadHTTPS::kSpeedSamples - 1] = sample;
    std::int64_t sum = 0;
    for (const std::int64_t value : history)
        sum += value;
    owner.DownloadSpeed->store(sum / TKaDownloadManagerThreadHTTPS::kSpeedSamples, std::memory_order_relaxed);

    // The baseline moves only after a sample is stored.
    owner.LastWorkCount = ulProgress;
    owner.LastTicks = static_cast<std::uint32_t>(owner.Now());
}

// Counts of files of 4 GiB and more arrive in bigger units; the last count follows the unit.
void TUrlCallBack::ChangeProgressUnit(std::uint32_t shift) {
    TKaDownloadManagerThreadHTTPS& owner = *FOwner;
    // The unit only grows and stays below 32 bits. Example: going from shift 0 to 4 turns a last
    // count of 4096 into 256, so the next difference is in the new unit.
    if (shift > owner.ProgressUnitShift && shift < 32) {
        owner.LastWorkCount >>= (shift - owner.ProgressUnitShift);
        owner.ProgressUnitShift = shift;
    }
}

HRESULT TUrlCallBack::OnProgress(std::uint32_t ulProgress, std::uint32_t ulProgressMax,
                                 std::uint32_t ulStatusCode, const char16_t* /*szStatusText*/) {
    HRESULT result = S_OK;
    if (ulStatusCode == BINDSTATUS_DOWNLOADINGDATA) {
        try {
            StorePercentage(ulProgress, ulProgressMax);
            SampleRate(ulProgress);
        } catch (const std::exception& e) {
            FOwner->AbortDownload->store(true, std::memory_order_relaxed);
            FExcepted = true;
            FExceptStr = QString::fromUtf8(e.what());
            // typeid of the caught reference gives the dynamic type, for example EZeroDivide.
            FExceptionType = &typeid(e);
        } catch (...) {
            FOwner->AbortDownload->store(true, std::memory_order_relaxed);
            FExcepted = true;
            FExceptStr = QStringLiteral("Unknown exception");
            FExceptionType = nullptr;
        }
    } else if (ulStatusCode == BINDSTATUS_PROGRESSUNIT) {
        ChangeProgressUnit(ulProgress);
    }
    // Checked for every status code, not just data notifications, so an abort is answered at the
    // next notification of any kind.
    if (FOwner->AbortDownload->load(std::memory_order_relaxed))
        result = E_ABORT;
    return result;
}

} // namespace qd::download
