/*
 * Checks a body block by block and at its end against the optional size, limit and SHA-256 of
 * TExpectedBody. Every failed check goes through Refuse, which keeps only the first reason; once
 * refused, each later call returns false at once. hashed_ records where the next block must start,
 * and a block at offset 0 restarts the hash.
 */
#include "download/IntegrityCheck.h"

#include <stdexcept>

namespace qd::download {

TIntegrityCheck::TIntegrityCheck(TExpectedBody expected) : expected_(std::move(expected)) {}

// Keeps the first reason, so Reason() names the earliest failure.
bool TIntegrityCheck::Refuse(std::string reason) {
    if (reason_.empty())
        reason_ = std::move(reason);
    return false;
}

bool TIntegrityCheck::CheckBlock(std::int64_t offset, std::int64_t announced, const char* data,
                                 std::size_t size) {
    if (Refused())
        return false;
    // An announced size of -1 means the server gave none, and is not checked.
    if (expected_.Size >= 0 && announced >= 0 && announced != expected_.Size)
        return Refuse("the server announced " + std::to_string(announced) + " bytes instead of " +
                      std::to_string(expected_.Size));
    // Either continues where the last block ended or starts over at 0: with hashed_ at 4096, a
    // block at 0 is taken and resets the hash, a block at 8192 is refused.
    if (offset != hashed_ && offset != 0)
        return Refuse("a block came for the wrong place");
    // Checked before the block is written: with Size 1000 and hashed_ 900, a 200-byte block ends
    // at 1100 and is refused.
    const std::int64_t end = offset + static_cast<std::int64_t>(size);
    if (expected_.Size >= 0 && end > expected_.Size)
        return Refuse("the body is longer than " + std::to_string(expected_.Size) + " bytes");
    if (expected_.Limit >= 0 && end > expected_.Limit)
        return Refuse("the body is longer than " + std::to_string(expected_.Limit) + " bytes");
    if (!expected_.Sha256.isEmpty()) {
        try { // never through the transfer library's frames
            if (offset != hashed_)
                hash_.Reset(); // the transfer started over
            hash_.Update(data, size);
        } catch (const std::exception& error) {
            return Refuse(error.what());
        }
    }
    // Moves on even without a hash to check, so CheckEnd can compare the final count.
    hashed_ = end;
    return true;
}

bool TIntegrityCheck::CheckEnd(std::int64_t bytes) {
    if (Refused())
        return false;
    if (expected_.Size >= 0 && bytes != expected_.Size)
        return Refuse("the body has " + std::to_string(bytes) + " bytes instead of " +
                      std::to_string(expected_.Size));
    // The reported total must be exactly where the last accepted block ended.
    if (bytes != hashed_)
        return Refuse("the body was not all seen");
    if (!expected_.Sha256.isEmpty()) {
        TSha256::Digest digest{};
        try {
            digest = hash_.Final();
        } catch (const std::exception& error) {
            return Refuse(error.what());
        }
        // Compares the raw 32-byte digest with the expected bytes; the reason gives both in hex.
        if (QByteArray(reinterpret_cast<const char*>(digest.data()), TSha256::kDigestSize) !=
            expected_.Sha256)
            return Refuse("the SHA-256 of the body is " + DigestHex(digest).toStdString() + " instead of " +
                          expected_.Sha256.toHex().toStdString());
    }
    return true;
}

} // namespace qd::download
