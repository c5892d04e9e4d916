// Sha256Worker: SHA-256 of a stream of bytes, computed on a thread of its own so that hashing
// overlaps receiving and writing. Update copies the bytes into the current chunk; a full chunk goes
// to the hashing thread, and at most `depth` chunks wait for it, so memory stays bounded and a fast
// sender is slowed to the hash's pace. A stream shorter than one chunk never starts the thread.
// The worker owns its chunks and its thread; the thread is joined in the destructor.
#pragma once

#include "download/Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qd::download {

class TSha256Worker {
public:
    static constexpr std::size_t kDefaultChunk = 1 << 20;
    static constexpr std::size_t kDefaultDepth = 4;

    explicit TSha256Worker(std::size_t chunk = kDefaultChunk, std::size_t depth = kDefaultDepth);
    ~TSha256Worker();
    TSha256Worker(const TSha256Worker&) = delete;
    TSha256Worker& operator=(const TSha256Worker&) = delete;

    // Adds bytes to the stream. Raises std::runtime_error when the library failed on earlier bytes.
    void Update(const char* data, std::size_t size);
    // Forgets the stream so far (the transfer started over).
    void Reset();
    // The digest of the whole stream, once every chunk is hashed; then starts a new stream.
    // Raises std::runtime_error when the library failed.
    TSha256::Digest Final();

private:
    using Chunk = std::vector<char>;

    void HandOver();            // the current chunk to the thread
    void Drain();               // waits until the thread has hashed every chunk it was given
    void ThrowIfFailed() const; // on the calling thread, with the mutex held
    void Run();                 // the hashing thread

    const std::size_t chunkSize_;
    const std::size_t depth_;
    Chunk current_;            // filled by Update on the calling thread
    std::vector<Chunk> spare_; // hashed chunks, kept for reuse (calling thread only)

    mutable std::mutex mutex_;
    std::condition_variable work_; // a chunk is queued, or the thread must stop
    std::condition_variable done_; // a chunk is hashed
    std::deque<Chunk> queue_;      // chunks waiting for the thread
    std::vector<Chunk> hashed_;    // chunks the thread has finished with
    bool busy_ = false;            // the thread holds a chunk out of the queue
    bool stop_ = false;
    std::string failure_; // the library's error, from the thread

    TSha256 hash_; // the thread's while it runs; the caller's once drained
    std::thread thread_;
};

} // namespace qd::download
