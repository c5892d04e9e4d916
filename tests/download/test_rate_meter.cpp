// The binding callback's percentage, rate meter and abort answers, driven with a clock of our own.
#include "download/KaDownloadManager.h"
#include "download/UrlCallBack.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qd::download;
using namespace qd::platform;

namespace {

// A worker that never runs, wired to fields of the test, and a callback on it.
class RateMeter : public ::testing::Test {
protected:
    // The worker reads its clock through this lambda, so a test sets the time simply by assigning
    // now. Its outputs are pointed at this fixture's atomics, the rate history is cleared, and the
    // start is marked at tick 0 before the callback is bound to the worker.
    RateMeter() : worker([this] { return now; }, UrlTransferLimits{}) {
        worker.AttachFields(&abort, &done, &inError, &speed, &percent);
        worker.ClearRateHistory();
        worker.MarkTransferStart();
        callback = TUrlCallBack::Create();
        callback->Init(&worker);
    }

    // Data sends a BINDSTATUS_DOWNLOADINGDATA notification. The status-code test below shows that
    // other statuses change neither speed nor percent.
    HRESULT Data(std::uint32_t progress, std::uint32_t max) {
        return callback->OnProgress(progress, max, BINDSTATUS_DOWNLOADINGDATA, nullptr);
    }

    // Milliseconds as seen by the worker. It is 64-bit, while the elapsed time is taken on 32
    // bits, as the wrap test shows.
    std::uint64_t now = 0;
    std::atomic<bool> abort{false}, done{false}, inError{false};
    std::atomic<std::int64_t> speed{0};
    std::atomic<std::int32_t> percent{0};
    TKaDownloadManagerThreadHTTPS worker;
    InterfaceRef<TUrlCallBack> callback;
};

// 2100 bytes in the 1000 ms since tick 0 gives a sample of 2100 B/s in slot 20, the newest slot.
// The other twenty slots are zero, so speed = 2100 / 21 = 100. percent = 2100 * 100 / 4200 = 50.
TEST_F(RateMeter, FirstSampleIsAveragedOverTwentyOne) {
    now = 1000;
    EXPECT_EQ(Data(2100, 4200), S_OK);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(worker.RateHistory()[20], 2100);
    EXPECT_EQ(worker.RateHistory()[19], 0);
    EXPECT_EQ(worker.LastWorkCountValue(), 2100);
    EXPECT_EQ(worker.LastTicksValue(), 1000u);
}

// Twenty-one samples of 21000 bytes per 1000 ms fill the whole history, so the average is 21000.
// The next sample, 42000, pushes one 21000 out at slot 0 and enters at slot 20.
TEST_F(RateMeter, TwentyOneEqualSamplesGiveTheRateAndTheNextReplacesTheOldest) {
    std::uint32_t bytes = 0;
    for (int i = 0; i < 21; ++i) {
        now += 1000;
        bytes += 21000;
        Data(bytes, 100000000);
    }
    EXPECT_EQ(speed, 21000);
    now += 1000;
    bytes += 42000;
    Data(bytes, 100000000);
    EXPECT_EQ(worker.RateHistory()[0], 21000);
    EXPECT_EQ(worker.RateHistory()[20], 42000);
    EXPECT_EQ(speed, 22000); // (20 * 21000 + 42000) / 21
}

// Example: the first sample is 1000 B in 500 ms, which is 2000 B/s. The second notification comes
// at the same tick, so only percent changes. The third sample is taken from the held count of
// 1000, giving 2000 B in 1000 ms, also 2000 B/s. The first sample has by then moved to slot 19.
TEST_F(RateMeter, NotificationsAtTheSameTickUpdateOnlyThePercentage) {
    now = 500;
    Data(1000, 4000);
    const std::int64_t first = speed;
    Data(2000, 4000); // the clock has not moved
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(speed, first);
    EXPECT_EQ(worker.LastWorkCountValue(), 1000);
    now = 1500; // measured from the first notification: 2000 more bytes in 1000 ms... plus the held 1000
    Data(3000, 4000);
    EXPECT_EQ(worker.RateHistory()[20], 2000);
    EXPECT_EQ(worker.RateHistory()[19], 2000);
}

struct PercentCase {
    std::uint32_t progress, max;
    std::int32_t expected;
};

// percent = progress * 100 / max, with halves rounded to even: 1/8 is 12.5 → 12, 3/8 is 37.5 → 38,
// 5/8 is 62.5 → 62, 1/200 is 0.5 → 0 and 3/200 is 1.5 → 2. Nothing is clamped: 16/8 gives 200, and
// the largest case expects its product narrowed to int32.
TEST_F(RateMeter, PercentageRoundsHalfToEvenAndIsNotClamped) {
    const std::vector<PercentCase> cases{
        {1, 8, 12},  {3, 8, 38},   {5, 8, 62},
        {1, 3, 33},  {2, 3, 67},   {8, 8, 100},
        {0, 8, 0},   {16, 8, 200}, {4294967295u, 1, static_cast<std::int32_t>(429496729500LL)},
        {1, 200, 0}, {3, 200, 2}};
    for (const PercentCase& c : cases) {
        // Each case gets its own tick.
        now += 1;
        Data(c.progress, c.max);
        EXPECT_EQ(percent, c.expected) << c.progress << "/" << c.max;
    }
}

struct SampleCase {
    std::uint64_t elapsed;
    std::uint32_t bytes;
    std::int64_t sample;
};

// sample = bytes * 1000 / elapsed, with halves rounded to even. 1, 3, 5 and 7 bytes in 2000 ms are
// 0.5, 1.5, 2.5 and 3.5, which give 0, 2, 2 and 4. 1 byte in 3 ms gives 333. The largest uint32 in
// 1 ms needs 64 bits.
TEST(RateMeterSamples, RoundHalfToEven) {
    const std::vector<SampleCase> cases{{2000, 1, 0}, {2000, 3, 2}, {2000, 5, 2},
                                        {2000, 7, 4}, {3, 1, 333},  {1, 4294967295u, 4294967295000LL}};
    for (const SampleCase& c : cases) {
        std::uint64_t now = 0;
        std::atomic<bool> abort{false}, done{false}, inError{false};
        std::atomic<std::int64_t> speed{0};
        std::atomic<std::int32_t> percent{0};
        // A new worker and callback are made per case, so that every sample is the first one,
        // measured from tick 0.
        TKaDownloadManagerThreadHTTPS worker([&now] { return now; }, UrlTransferLimits{});
        worker.AttachFields(&abort, &done, &inError, &speed, &percent);
        worker.ClearRateHistory();
        worker.MarkTransferStart();
        InterfaceRef<TUrlCallBack> callback = TUrlCallBack::Create();
        callback->Init(&worker);
        now = c.elapsed;
        // max is nonzero here, because a zero max aborts the transfer.
        callback->OnProgress(c.bytes, 4294967295u, BINDSTATUS_DOWNLOADINGDATA, nullptr);
        EXPECT_EQ(worker.RateHistory()[20], c.sample) << c.bytes << " in " << c.elapsed;
    }
}

// The count falls from 21000 to 0, so the new sample is -21000. The history sum is then 21000 -
// 21000, which averages to 0.
TEST_F(RateMeter, CountStartingAgainGivesANegativeSample) {
    now = 1000;
    Data(21000, 50000);
    now = 2000;
    Data(0, 50000);
    EXPECT_EQ(worker.RateHistory()[20], -21000);
    EXPECT_EQ(speed, 0); // (21000 - 21000) / 21
}

// The first sample is 1 B/s. The second is -1 B in 1 ms, which is -1000 B/s. The sum is -999, and
// -999 / 21 is truncated to -47, not floored to -48.
TEST_F(RateMeter, NegativeAverageTruncatesTowardZero) {
    now = 1000;
    Data(1, 100); // 1 B in 1000 ms: 1 B/s
    now = 1001;
    Data(0, 100);          // -1 B in 1 ms: -1000 B/s
    EXPECT_EQ(speed, -47); // -999 / 21 = -47.57
}

// Only the low 32 bits of the clock count. 0x64 - 0xFFFFFF00 modulo 2^32 is 0x164, which is 356
// ms. 356 bytes in 356 ms is 1000 B/s.
TEST_F(RateMeter, ElapsedTimeWrapsAtThirtyTwoBits) {
    now = 0x1FFFFFF00ull; // low 32 bits 0xFFFFFF00
    Data(0, 100);         // first sample (from tick 0, elapsed 0xFFFFFF00) sets LastTicks
    EXPECT_EQ(worker.LastTicksValue(), 0xFFFFFF00u);
    now = 0x200000064ull; // 0x164 = 356 ms later, across the wrap
    Data(356, 1000);
    EXPECT_EQ(worker.RateHistory()[20], 1000);
}

// With max at zero, the callback answers E_ABORT, sets the abort flag and records an exception,
// and it leaves percent, speed and the held count untouched.
TEST_F(RateMeter, ZeroMaximumAbortsTheTransfer) {
    now = 1000;
    EXPECT_EQ(Data(10, 0), E_ABORT);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(callback->Excepted());
    EXPECT_FALSE(callback->ExceptStr().isEmpty());
    EXPECT_NE(callback->ExceptionType(), nullptr);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(worker.LastWorkCountValue(), 0);
}

// While the transfer is not aborted, these statuses answer S_OK and change no output, not even
// LastTicks. Once abort is set, each listed status answers E_ABORT, including DOWNLOADINGDATA (5).
TEST_F(RateMeter, OtherStatusCodesChangeNothingUnlessAborted) {
    for (std::uint32_t status : {1u, 2u, 3u, 4u, 6u, 13u, BINDSTATUS_WAITINGFORDATA}) {
        now += 1000;
        EXPECT_EQ(callback->OnProgress(50, 100, status, u"text"), S_OK) << status;
    }
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(worker.LastTicksValue(), 0u);
    abort = true;
    for (std::uint32_t status : {2u, 5u, 6u, BINDSTATUS_WAITINGFORDATA})
        EXPECT_EQ(callback->OnProgress(50, 100, status, nullptr), E_ABORT) << status;
}

// After the unit notice with progress 2, the held count of 1 MiB reads 1 << 18, a quarter of it.
// The next count of (3 << 20) >> 2 is 3 MiB in those units. That is 2 MiB more in 1000 ms, which
// gives 2 << 20 B/s. percent is 3/1024 of 100, which rounds to 0.
TEST_F(RateMeter, UnitChangeKeepsTheRateInBytes) {
    now = 1000;
    Data(1u << 20, 1u << 30);
    callback->OnProgress(2, 0, BINDSTATUS_PROGRESSUNIT, nullptr);
    EXPECT_EQ(worker.LastWorkCountValue(), 1 << 18);
    now = 2000;
    Data((3u << 20) >> 2, 1u << 28); // 2 MiB more in 1 s, counted in 4-byte units
    EXPECT_EQ(worker.RateHistory()[20], 2 << 20);
    EXPECT_EQ(percent, 0);
}

// Methods that answer E_NOTIMPL leave their out-parameters as they were. Each successful
// QueryInterface takes a reference, so Release drops back to 1, the reference held by the
// InterfaceRef. An unknown GUID answers E_NOINTERFACE and sets object to nullptr. The last lines
// pin the numeric values of the constants.
TEST(UrlCallBack, AnswersTheFixedResultsAndCountsReferences) {
    InterfaceRef<TUrlCallBack> callback = TUrlCallBack::Create();
    std::int32_t priority = 7;
    std::uint32_t flags = 9;
    EXPECT_EQ(callback->OnStartBinding(0, nullptr), S_OK);
    EXPECT_EQ(callback->GetPriority(&priority), E_NOTIMPL);
    EXPECT_EQ(priority, 7);
    EXPECT_EQ(callback->OnLowResource(0), S_OK);
    EXPECT_EQ(callback->OnStopBinding(E_ABORT, nullptr), S_OK);
    EXPECT_EQ(callback->GetBindInfo(&flags, nullptr), E_NOTIMPL);
    EXPECT_EQ(flags, 9u);
    EXPECT_EQ(callback->OnDataAvailable(0, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback->OnObjectAvailable(IID_IUnknown, nullptr), E_NOTIMPL);

    void* object = nullptr;
    EXPECT_EQ(callback->QueryInterface(IID_IBindStatusCallback, &object), S_OK);
    EXPECT_EQ(object, static_cast<IBindStatusCallback*>(callback.get()));
    EXPECT_EQ(callback->Release(), 1u);
    EXPECT_EQ(callback->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(callback->Release(), 1u);
    const Guid other{0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(callback->QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(E_NOINTERFACE, static_cast<HRESULT>(0x80004002u));
    EXPECT_EQ(E_ABORT, static_cast<HRESULT>(0x80004004u));
    EXPECT_EQ(E_NOTIMPL, static_cast<HRESULT>(0x80004001u));
    EXPECT_EQ(BINDSTATUS_DOWNLOADINGDATA, 5u);
}

// A manager that was never started reads as not done, not in error, with zero progress and speed.
// Its destructor must then run without any job.
TEST(KaDownloadManager, NewManagerReadsZeroAndFreesWithoutStart) {
    TKaDownloadManagerHTTPS manager;
    EXPECT_FALSE(manager.JobDone());
    EXPECT_FALSE(manager.IsError());
    EXPECT_EQ(manager.Progress(), 0);
    EXPECT_EQ(manager.DownloadSpeed(), 0);
}

} // namespace
