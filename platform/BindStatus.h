// BindStatus: our own declaration of the binding-status callback interface that the URL service
// (UrlService.h) calls while it downloads, with its result codes and status codes.
// Objects behind these interfaces are reference counted: whoever holds an InterfaceRef keeps the
// object alive, and the object deletes itself when its count returns to zero.
#pragma once

#include <cstdint>
#include <utility>

namespace qd::platform {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline bool Failed(HRESULT hr) {
    return hr < 0;
}

// Status codes passed to OnProgress.
constexpr std::uint32_t BINDSTATUS_CONNECTING = 2;        // no response yet
constexpr std::uint32_t BINDSTATUS_REDIRECTING = 3;       // following a redirect
constexpr std::uint32_t BINDSTATUS_BEGINDOWNLOADDATA = 4; // the first body bytes arrived
constexpr std::uint32_t BINDSTATUS_DOWNLOADINGDATA = 5;   // a block of data arrived
constexpr std::uint32_t BINDSTATUS_ENDDOWNLOADDATA = 6;   // the whole body arrived
// Our service's own codes (outside the range above):
// nothing arrived for a while; sent at least every 250 ms so that an abort answer is seen promptly.
constexpr std::uint32_t BINDSTATUS_WAITINGFORDATA = 0x10000;
// The byte counts of the following notifications are in units of 2^ulProgress bytes (files of
// 4 GiB and more do not fit the 32-bit counts). Sent before the first such data notification.
constexpr std::uint32_t BINDSTATUS_PROGRESSUNIT = 0x10001;

struct Guid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

// {00000000-0000-0000-C000-000000000046}
constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}
constexpr Guid IID_IBindStatusCallback{
    0x79EAC9C1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// Records the interface mentions; our service never passes or reads their contents.
struct IBinding;
struct BindInfo;
struct FormatEtc;
struct StgMedium;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IBindStatusCallback : public IUnknown {
public:
    virtual HRESULT OnStartBinding(std::uint32_t dwReserved, IBinding* pib) = 0;
    virtual HRESULT GetPriority(std::int32_t* nPriority) = 0;
    virtual HRESULT OnLowResource(std::uint32_t reserved) = 0;
    virtual HRESULT OnProgress(std::uint32_t ulProgress, std::uint32_t ulProgressMax,
                               std::uint32_t ulStatusCode, const char16_t* szStatusText) = 0;
    virtual HRESULT OnStopBinding(HRESULT hresult, const char16_t* szError) = 0;
    virtual HRESULT GetBindInfo(std::uint32_t* grfBINDF, BindInfo* bindinfo) = 0;
    virtual HRESULT OnDataAvailable(std::uint32_t grfBSCF, std::uint32_t dwSize, FormatEtc* formatetc,
                                    StgMedium* stgmed) = 0;
    virtual HRESULT OnObjectAvailable(const Guid& iid, IUnknown* punk) = 0;

protected:
    ~IBindStatusCallback() = default;
};

// One counted reference to an interface: AddRef on taking, Release on dropping.
template <class T> class InterfaceRef {
public:
    InterfaceRef() = default;
    explicit InterfaceRef(T* object) : object_(object) {
        if (object_)
            object_->AddRef();
    }
    InterfaceRef(const InterfaceRef& other) : InterfaceRef(other.object_) {}
    InterfaceRef(InterfaceRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    InterfaceRef& operator=(InterfaceRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~InterfaceRef() { reset(); }

    void reset() {
        if (T* object = std::exchange(object_, nullptr))
            object->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace qd::platform
