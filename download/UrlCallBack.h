// UrlCallBack: the binding-status callback of one transfer. It turns the URL service's data
// notifications into the manager's percentage and moving-average transfer rate, and turns the
// manager's abort flag into E_ABORT. It is reference counted: the worker's InterfaceRef keeps it
// alive for the transfer; it reaches the worker (not owned) through FOwner, and the rate meter's
// state lives in that worker.
#pragma once

#include "platform/BindStatus.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace qd::download {

class TKaDownloadManagerThreadHTTPS;

class TUrlCallBack final : public platform::IBindStatusCallback {
public:
    // A new callback held by one reference.
    static platform::InterfaceRef<TUrlCallBack> Create();

    void Init(TKaDownloadManagerThreadHTTPS* Owner);

    bool Excepted() const { return FExcepted; }
    QString ExceptStr() const { return FExceptStr; }
    const std::type_info* ExceptionType() const { return FExceptionType; }

    platform::HRESULT QueryInterface(const platform::Guid& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    platform::HRESULT OnStartBinding(std::uint32_t dwReserved, platform::IBinding* pib) override;
    platform::HRESULT GetPriority(std::int32_t* nPriority) override;
    platform::HRESULT OnLowResource(std::uint32_t reserved) override;
    platform::HRESULT OnProgress(std::uint32_t ulProgress, std::uint32_t ulProgressMax,
                                 std::uint32_t ulStatusCode, const char16_t* szStatusText) override;
    platform::HRESULT OnStopBinding(platform::HRESULT hresult, const char16_t* szError) override;
    platform::HRESULT GetBindInfo(std::uint32_t* grfBINDF, platform::BindInfo* bindinfo) override;
    platform::HRESULT OnDataAvailable(std::uint32_t grfBSCF, std::uint32_t dwSize,
                                      platform::FormatEtc* formatetc, platform::StgMedium* stgmed) override;
    platform::HRESULT OnObjectAvailable(const platform::Guid& iid, platform::IUnknown* punk) override;

private:
    TUrlCallBack() = default;
    ~TUrlCallBack() = default;

    void StorePercentage(std::uint32_t ulProgress, std::uint32_t ulProgressMax);
    void SampleRate(std::uint32_t ulProgress);
    void ChangeProgressUnit(std::uint32_t shift);

    std::atomic<std::uint32_t> refCount_{0};
    TKaDownloadManagerThreadHTTPS* FOwner = nullptr;
    bool FExcepted = false;
    QString FExceptStr;
    const std::type_info* FExceptionType = nullptr;
};

} // namespace qd::download
