// IntegrityCheck: checks a downloaded body against the size and the SHA-256 that the catalogue gives
// for it, on the bytes as they arrive (on the worker thread, with no second pass over the file).
// The URL service feeds it every block before writing it (platform::IUrlBodyCheck); the size rules
// hold before the block is written, and the hash runs beside the transfer on a thread of its own.
#pragma once

#include "download/Sha256Worker.h"
#include "platform/UrlService.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace qd::download {

// What a body must be. Each part applies only when given.
struct TExpectedBody {
    std::int64_t Size = -1;  // its exact length in bytes
    QByteArray Sha256;       // its SHA-256, 32 bytes
    std::int64_t Limit = -1; // the most bytes it may have (for a body whose size is not known)

    bool Any() const { return Size >= 0 || !Sha256.isEmpty() || Limit >= 0; }
};

class TIntegrityCheck final : public platform::IUrlBodyCheck {
public:
    explicit TIntegrityCheck(TExpectedBody expected);

    // A block at offset: the same place where the last one ended continues the hash, offset 0 starts
    // it again (the transfer started over). Refuses a body announced with a different size than Size,
    // and a block that would take the body past Size or Limit.
    bool CheckBlock(std::int64_t offset, std::int64_t announced, const char* data, std::size_t size) override;
    // Refuses a complete body of another length than Size or with another hash than Sha256.
    bool CheckEnd(std::int64_t bytes) override;
    std::string Reason() const override { return reason_; }

    // True once the body was refused.
    bool Refused() const { return !reason_.empty(); }

private:
    bool Refuse(std::string reason);

    TExpectedBody expected_;
    TSha256Worker hash_;
    std::int64_t hashed_ = 0; // bytes given to the hash since it last started
    std::string reason_;
};

} // namespace qd::download
