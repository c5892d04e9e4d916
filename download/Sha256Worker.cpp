/*
 * Splits a byte stream into fixed-size chunks that a lazily started thread hashes in order while
 * the caller fills the next chunk. A chunk moves from current_ to queue_ to hashed_, then back
 * through spare_ for reuse. current_ and spare_ are touched only by the calling thread; the rest
 * is shared under mutex_. Reset and Final always call Drain first, because hash_ is the caller's
 * only when no chunk is queued or being hashed.
 */
#include "download/Sha256Worker.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qd::download {

TSha256Worker::TSha256Worker(std::size_t chunk, std::size_t depth)
    : chunkSize_(std::max<std::size_t>(chunk, 1)), depth_(std::max<std::size_t>(depth, 1)) {
    current_.reserve(chunkSize_);
}

TSha256Worker::~TSha256Worker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void TSha256Worker::Update(const char* data, std::size_t size) {
    while (size > 0) {
        // With chunk 4 and 3 bytes held, a 6-byte piece takes 1 and hands over, takes 4 and hands
        // over, then keeps the last byte.
        const std::size_t room = chunkSize_ - current_.size();
        const std::size_t take = std::min(room, size);
        current_.insert(current_.end(), data, data + take);
        data += take;
        size -= take;
        if (current_.size() == chunkSize_)
            HandOver();
    }
}

void TSha256Worker::HandOver() {
    Chunk next;
    {
        std::unique_lock lock(mutex_);
        // Blocks while depth_ chunks wait, which bounds memory; a stored failure also wakes it, so
        // the error is raised instead of waiting.
        done_.wait(lock, [this] { return queue_.size() < depth_ || !failure_.empty(); });
        ThrowIfFailed();
        queue_.push_back(std::move(current_));
        // hashed_ is shared with the thread, so it is emptied into spare_ only under the mutex.
        for (Chunk& chunk : hashed_)
            spare_.push_back(std::move(chunk));
        hashed_.clear();
    }
    work_.notify_one();
    // The thread starts on the first full chunk only.
    if (!thread_.joinable())
        thread_ = std::thread(&TSha256Worker::Run, this);
    if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
    }
    // clear keeps the capacity of a reused chunk.
    next.clear();
    next.reserve(chunkSize_);
    current_ = std::move(next);
}

void TSha256Worker::Drain() {
    std::unique_lock lock(mutex_);
    // busy_ matters because the thread pops a chunk before hashing it, so an empty queue alone
    // does not mean hash_ is free.
    done_.wait(lock, [this] { return (queue_.empty() && !busy_) || !failure_.empty(); });
    ThrowIfFailed();
}

void TSha256Worker::ThrowIfFailed() const {
    if (!failure_.empty())
        throw std::runtime_error(failure_);
}

void TSha256Worker::Reset() {
    Drain();
    current_.clear();
    hash_.Reset();
}

TSha256::Digest TSha256Worker::Final() {
    Drain();
    // The tail, shorter than a chunk, is hashed on the caller's thread after draining.
    hash_.Update(current_.data(), current_.size());
    current_.clear();
    return hash_.Final();
}

void TSha256Worker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // The lock is released while hashing so that the caller can queue more chunks meanwhile.
        lock.unlock();
        std::string failure;
        try {
            hash_.Update(chunk.data(), chunk.size());
        } catch (const std::exception& error) {
            failure = error.what();
        }
        lock.lock();
        busy_ = false;
        // Only the first failure is kept.
        if (!failure.empty() && failure_.empty())
            failure_ = std::move(failure);
        hashed_.push_back(std::move(chunk));
        done_.notify_one();
    }
}

} // namespace qd::download
