// Downloads through the manager and the URL service against the update server on loopback.
#include "download/KaDownloadManager.h"
#include "platform/UrlService.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qd::download;
using namespace qd::platform;
using qd::test::ClearProxyVariables;
using qd::test::RandomBytes;
using qd::test::ReadAll;
using qd::test::UpdateServerProcess;
using qd::test::WriteFile;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// One mebibyte, 1,048,576 bytes: the size of every served file except burst.bin, which holds four
// copies.
constexpr int kFileSize = 1 << 20;

// Polls every 5 ms until the condition holds or the deadline passes. The condition is tested
// before the deadline, so one that already holds returns true at once.
bool WaitUntil(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    // Binding to port 0 on the loopback address lets the system pick a free port. getsockname
    // reads that port back, and closing the socket leaves nothing listening on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One server for the whole suite: each path below has its own behaviour.
class Download : public ::testing::Test {
protected:
    // Runs once before all tests: it writes the served files into a temporary site folder and
    // starts one server, whose --fault options give each path its behaviour.
    static void SetUpTestSuite() {
        // Proxy variables are cleared so that loopback requests go straight to the server;
        // HttpProxyIsHonoured sets one again, only for its own scope.
        ClearProxyVariables();
        InitUrlService();
        folder = std::make_unique<QTemporaryDir>();
        // Seeded random bytes give every file the same known content, so each download can be
        // compared byte for byte.
        content = new QByteArray(RandomBytes(kFileSize, 42));
        QDir(folder->path()).mkpath("site/updates");
        // Each of these names gets the same content. Whether it arrives whole depends on its
        // fault, and paths without one are served as written.
        for (const char* name : {"small.bin", "slow.bin", "stall.bin", "cut.bin", "cutalways.bin",
                                 "cutnovalid.bin", "cutnorange.bin", "chunked.bin", "fail.bin"}) {
            WriteFile(folder->path() + "/site/" + name, *content);
        }
        // At 2,000,000 bytes a second, the 4,194,304 bytes of burst.bin take about 2.1 s, longer
        // than the 1.8 s over which the rate test samples.
        WriteFile(folder->path() + "/site/burst.bin", content->repeated(4));
        WriteFile(folder->path() + "/site/trickle.bin", *content);
        WriteFile(folder->path() + "/site/updates/catalogue.xml", "<?xml version=\"1.0\"?><Catalogue/>\n");
        // moved.bin, loop.bin and missing.bin have no files. The first two are answered by
        // redirects, to small.bin and to itself, and missing.bin is not found.
        server = std::make_unique<UpdateServerProcess>(
            folder->path() + "/site",
            QStringList{"--quiet", "--fault", "/slow.bin=rate:200000", "--fault", "/burst.bin=rate:2000000",
                        "--fault", "/trickle.bin=rate:20", "--fault", "/stall.bin=stall", "--fault",
                        "/cutalways.bin=truncate:100000", "--fault", "/chunked.bin=chunked", "--fault",
                        "/fail.bin=status:500", "--fault", "/moved.bin=redirect:/small.bin", "--fault",
                        "/loop.bin=redirect:/loop.bin"});
        ASSERT_TRUE(server->started()) << server->errorText().toStdString();
    }
    // The server is stopped before its folder is removed.
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
        delete content;
        content = nullptr;
    }

    // Each test stops at once if the suite's server did not start.
    void SetUp() override { ASSERT_TRUE(server && server->started()); }

    // A server of its own for faults that change after the first request.
    static std::unique_ptr<UpdateServerProcess> ServerWithCuts() {
        // truncate-once faults behave differently after their first request, so each test that
        // relies on the first cut gets a new server; on this server moved.bin leads to cut.bin
        // instead of small.bin.
        auto own = std::make_unique<UpdateServerProcess>(
            folder->path() + "/site",
            QStringList{"--quiet", "--fault", "/cut.bin=truncate-once:300000", "--fault",
                        "/cutalways.bin=truncate:100000", "--fault", "/cutnovalid.bin=truncate-once:300000",
                        "--fault", "/cutnovalid.bin=novalidator", "--fault",
                        "/cutnorange.bin=truncate-once:300000", "--fault", "/cutnorange.bin=norange",
                        "--fault", "/chunked.bin=chunked", "--fault", "/moved.bin=redirect:/cut.bin"});
        EXPECT_TRUE(own->started()) << own->errorText().toStdString();
        return own;
    }

    // work is a new temporary folder for each test, so targets never carry over from one test to
    // the next.
    QString Target(const QString& name = "out.bin") const { return work.path() + "/" + name; }

    // Runs a manager to its end the way the installer download does.
    static bool Finish(TKaDownloadManagerHTTPS& manager, milliseconds timeout = milliseconds(10000)) {
        // Returns false if JobDone is not reached within the timeout, which every caller asserts.
        return WaitUntil([&] { return manager.JobDone(); }, timeout);
    }

    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<UpdateServerProcess> server;
    static QByteArray* content;
    QTemporaryDir work;
};

std::unique_ptr<QTemporaryDir> Download::folder;
std::unique_ptr<UpdateServerProcess> Download::server;
QByteArray* Download::content = nullptr;

TEST_F(Download, SucceedsWithTheFileIntact) {
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(server->url("/small.bin"), Target());
    ASSERT_TRUE(Finish(manager));
    EXPECT_FALSE(manager.IsError()) << manager.ErrorText().toStdString();
    EXPECT_EQ(manager.Progress(), 100);
    EXPECT_GE(manager.DownloadSpeed(), 0);
    EXPECT_TRUE(ReadAll(Target()) == *content);
}

struct FailureCase {
    const char* path;
    const char* why;
};

// Each failing path, then a closed port, an ftp URL and a string that is no URL, must end the job
// with IsError set rather than leave it running.
TEST_F(Download, FailuresEndWithIsError) {
    const FailureCase cases[] = {{"/missing.bin", "404"},
                                 {"/fail.bin", "500"},
                                 {"/cutalways.bin", "cut on every request"},
                                 {"/loop.bin", "endless redirects"}};
    for (const FailureCase& c : cases) {
        TKaDownloadManagerHTTPS manager;
        manager.StartDownload(server->url(c.path), Target());
        ASSERT_TRUE(Finish(manager)) << c.why;
        EXPECT_TRUE(manager.IsError()) << c.why;
    }
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(QStringLiteral("http://127.0.0.1:%1/small.bin").arg(ClosedPort()), Target());
    ASSERT_TRUE(Finish(manager));
    EXPECT_TRUE(manager.IsError()) << "closed port";
    for (const QString& url : {QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("not a url")}) {
        TKaDownloadManagerHTTPS other;
        other.StartDownload(url, Target());
        ASSERT_TRUE(Finish(other));
        EXPECT_TRUE(other.IsError()) << url.toStdString();
    }
}

struct ServiceCase {
    const char* path;
    HRESULT result;
    int resumes;
    int restarts;
};

TEST_F(Download, LostConnectionsResumeOnlyWhenTheFileStaysCorrect) {
    // The rows share one cuts server and run in order. cut.bin's single cut is used up in the
    // first row, so moved.bin, redirected to it in the last row, arrives whole with no resume.
    // cutnorange.bin's resume meets a server without range support and counts one restart from the
    // beginning. cutalways.bin is cut on every request and fails after three resumes.
    // cutnovalid.bin offers no validator and fails without resuming.
    const ServiceCase cases[] = {
        {"/cut.bin", S_OK, 1, 0},         {"/cutnorange.bin", S_OK, 1, 1},
        {"/cutalways.bin", E_FAIL, 3, 0}, {"/cutnovalid.bin", E_FAIL, 0, 0},
        {"/chunked.bin", S_OK, 0, 0},     {"/moved.bin", S_OK, 0, 0}}; // redirected to /cut.bin, cut no more
    const auto cuts = ServerWithCuts();
    for (const ServiceCase& c : cases) {
        UrlTransferReport report;
        // UrlTransferLimits{} gives the default limits; report receives the resume and restart
        // counts, the byte count and the error text.
        const HRESULT result =
            URLDownloadToFile(nullptr, cuts->url(c.path), Target(), 0, nullptr, UrlTransferLimits{}, &report);
        EXPECT_EQ(result, c.result) << c.path << ": " << report.errorText.toStdString();
        EXPECT_EQ(report.resumes, c.resumes) << c.path;
        EXPECT_EQ(report.restarts, c.restarts) << c.path;
        if (c.result == S_OK) {
            EXPECT_TRUE(ReadAll(Target()) == *content) << c.path;
            // On success the byte count covers the whole file.
            EXPECT_EQ(report.bytes, kFileSize) << c.path;
        }
    }
}

TEST_F(Download, ResumedChunkedAndRedirectedDownloadsReachOneHundredPercent) {
    // A new cuts server, so cut.bin behind moved.bin is cut on its first request here; each path
    // must still reach 100 with the exact content.
    const auto cuts = ServerWithCuts();
    for (const char* path :
         {"/moved.bin", "/cutnorange.bin", "/chunked.bin"}) { // /moved.bin leads to /cut.bin
        TKaDownloadManagerHTTPS manager;
        manager.StartDownload(cuts->url(path), Target());
        ASSERT_TRUE(Finish(manager)) << path;
        EXPECT_FALSE(manager.IsError()) << path << ": " << manager.ErrorText().toStdString();
        EXPECT_EQ(manager.Progress(), 100) << path;
        EXPECT_TRUE(ReadAll(Target()) == *content) << path;
    }
}

TEST_F(Download, AbortStopsARunningTransfer) {
    TKaDownloadManagerHTTPS manager;
    // slow.bin arrives at 200,000 bytes a second, so 1 MiB takes over five seconds and is still
    // running when the abort comes.
    manager.StartDownload(server->url("/slow.bin"), Target());
    ASSERT_TRUE(WaitUntil([&] { return manager.Progress() > 0; }, milliseconds(5000)));
    const auto asked = Clock::now();
    manager.Abort();
    ASSERT_TRUE(Finish(manager, milliseconds(2000)));
    // Abort must be answered within one second and leave the job incomplete and in error.
    EXPECT_LT(Clock::now() - asked, milliseconds(1000));
    EXPECT_TRUE(manager.IsError());
    EXPECT_LT(manager.Progress(), 100);
}

TEST_F(Download, TheRateFollowsTheServersSendingRate) {
    // The server sends 2,000,000 bytes a second in bursts of 100,000 every 50 ms; once the 21
    // samples of the average are filled, the published rate stays near that, not near the speed of
    // one burst over loopback.
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(server->url("/burst.bin"), Target());
    const auto started = Clock::now();
    // The first 1.3 s let the average fill before any sample is taken; after that the rate is read
    // every 50 ms until 1.8 s have passed.
    ASSERT_TRUE(WaitUntil([&] { return Clock::now() - started > milliseconds(1300) || manager.JobDone(); },
                          milliseconds(3000)));
    std::vector<std::int64_t> rates;
    while (!manager.JobDone() && Clock::now() - started < milliseconds(1800)) {
        rates.push_back(manager.DownloadSpeed());
        std::this_thread::sleep_for(milliseconds(50));
    }
    // The transfer is aborted rather than left to finish, because only the samples matter.
    manager.Abort();
    ASSERT_TRUE(Finish(manager));
    ASSERT_FALSE(rates.empty());
    for (const std::int64_t rate : rates) {
        // Every sample must lie within a factor of two of 2,000,000.
        EXPECT_GT(rate, 1000000);
        EXPECT_LT(rate, 4000000);
    }
}

TEST_F(Download, AbortIsAnsweredWhileTheServerStalls) {
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(server->url("/stall.bin"), Target());
    std::this_thread::sleep_for(milliseconds(300)); // let the request reach the stalled server
    EXPECT_FALSE(manager.JobDone());
    const auto asked = Clock::now();
    // Abort must reach the transfer even while no data is arriving.
    manager.Abort();
    ASSERT_TRUE(Finish(manager, milliseconds(2000)));
    EXPECT_LT(Clock::now() - asked, milliseconds(1000));
    EXPECT_TRUE(manager.IsError());
}

TEST_F(Download, SilentAndTricklingServersHitTheStallLimit) {
    // 20 bytes a second never add up to the 1,024 bytes a stall period asks for.
    for (const char* path : {"/stall.bin", "/trickle.bin"}) {
        SCOPED_TRACE(path);
        // A stall limit of 600 ms; trickle.bin sends only about 12 bytes in that time.
        UrlTransferLimits limits;
        limits.stallTimeout = milliseconds(600);
        // TickCount64 is passed as the manager's clock, together with the shortened limits.
        TKaDownloadManagerHTTPS manager(TickCount64, limits);
        const auto started = Clock::now();
        manager.StartDownload(server->url(path), Target());
        ASSERT_TRUE(Finish(manager, milliseconds(5000)));
        EXPECT_TRUE(manager.IsError());
        // The failure comes no earlier than one stall period, and its text names that period.
        EXPECT_GE(Clock::now() - started, milliseconds(600));
        EXPECT_TRUE(manager.ErrorText().contains(QStringLiteral("bytes received in 600 ms")))
            << manager.ErrorText().toStdString();
    }
}

// Records the notifications of one transfer.
class Recorder final : public IBindStatusCallback {
public:
    // The recorder lives on the stack, so its reference counts are fixed values, and it offers no
    // other interface.
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnStartBinding(std::uint32_t, IBinding*) override { return S_OK; }
    HRESULT GetPriority(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT OnLowResource(std::uint32_t) override { return S_OK; }
    // Records the time of every notification and the longest gap between two. Only data
    // notifications update the progress and the count, and once one has been seen every call
    // returns E_ABORT if abortAfterData is set.
    HRESULT OnProgress(std::uint32_t progress, std::uint32_t max, std::uint32_t status,
                       const char16_t*) override {
        const auto now = Clock::now();
        if (!times.empty())
            longestGap = std::max(longestGap, std::chrono::duration_cast<milliseconds>(now - times.back()));
        times.push_back(now);
        if (status == BINDSTATUS_DOWNLOADINGDATA) {
            lastProgress = progress;
            lastMax = max;
            ++data;
        }
        return abortAfterData && data > 0 ? E_ABORT : S_OK;
    }
    HRESULT OnStopBinding(HRESULT, const char16_t*) override { return S_OK; }
    HRESULT GetBindInfo(std::uint32_t*, BindInfo*) override { return E_NOTIMPL; }
    HRESULT OnDataAvailable(std::uint32_t, std::uint32_t, FormatEtc*, StgMedium*) override {
        return E_NOTIMPL;
    }
    HRESULT OnObjectAvailable(const Guid&, IUnknown*) override { return E_NOTIMPL; }

    // Sorts the gaps and takes the one at index size * 9 / 10: with 20 gaps that is index 18, the
    // second longest, so only the single longest gap is ignored.
    milliseconds NinetiethPercentileGap() const {
        std::vector<milliseconds> gaps;
        for (std::size_t i = 1; i < times.size(); ++i)
            gaps.push_back(std::chrono::duration_cast<milliseconds>(times[i] - times[i - 1]));
        if (gaps.empty())
            return milliseconds(0);
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() * 9 / 10];
    }

    std::vector<Clock::time_point> times;
    milliseconds longestGap{0};
    std::uint32_t lastProgress = 0, lastMax = 0;
    int data = 0;
    bool abortAfterData = false;
};

// stall.bin sends nothing, so with an 800 ms limit the transfer fails, yet the callback must have
// been called at least four times while it waited.
TEST_F(Download, TheCallbackHearsFromAStalledTransferOftenAndCountsAreConsistent) {
    Recorder stalled;
    UrlTransferLimits limits;
    limits.stallTimeout = milliseconds(800);
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/stall.bin"), Target(), 0, &stalled, limits), E_FAIL);
    EXPECT_GE(stalled.times.size(), 4u);
    // Nearly every gap is well under 250 ms; a single one may stretch when the machine is busy and
    // the worker thread waits for a core, but never to libcurl's own second.
    EXPECT_LT(stalled.NinetiethPercentileGap(), milliseconds(250));
    EXPECT_LT(stalled.longestGap, milliseconds(500));

    Recorder chunked;
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/chunked.bin"), Target(), 0, &chunked), S_OK);
    // A chunked reply announces no length, yet at the end both the progress and its maximum equal
    // the file's size.
    EXPECT_EQ(chunked.lastProgress, static_cast<std::uint32_t>(kFileSize));
    EXPECT_EQ(chunked.lastMax, static_cast<std::uint32_t>(kFileSize));

    Recorder aborting;
    aborting.abortAfterData = true;
    // The callback's E_ABORT after the first data notification ends the transfer with E_ABORT, and
    // no further data notification follows.
    EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/slow.bin"), Target(), 0, &aborting), E_ABORT);
    EXPECT_EQ(aborting.data, 1);
}

// The old file at the target is removed even though the request fails with 404, so stale content
// cannot pass for a download.
TEST_F(Download, AnExistingTargetIsDeletedEvenWhenTheTransferFails) {
    WriteFile(Target(), "old content");
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(server->url("/missing.bin"), Target());
    ASSERT_TRUE(Finish(manager));
    EXPECT_TRUE(manager.IsError());
    EXPECT_NE(ReadAll(Target()), QByteArray("old content"));
}

// Whatever was planted at the target's name, the download goes into a new file of its own there:
// a link is never followed and a file that shares its data with another is never written.
TEST_F(Download, APlantedLinkAtTheTargetIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        std::function<int(const QByteArray& target, const QByteArray& victim)> plant;
        bool victimExists;
    };
    const Case cases[] = {
        {"a symbolic link to a file",
         [](auto& t, auto& v) { return ::symlink(v.constData(), t.constData()); }, true},
        {"a symbolic link to no file yet",
         [](auto& t, auto& v) { return ::symlink(v.constData(), t.constData()); }, false},
        {"a hard link to a file", [](auto& t, auto& v) { return ::link(v.constData(), t.constData()); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so a link planted in one case cannot reach another.
        QTemporaryDir own;
        const QString victim = own.filePath("victim.txt");
        const QString target = own.filePath("out.bin");
        if (c.victimExists) {
            WriteFile(victim, "the user's own file");
        }
        // plant returns 0 on success, as symlink and link themselves do.
        ASSERT_EQ(c.plant(QFile::encodeName(target), QFile::encodeName(victim)), 0);

        // The service itself, without the manager's removal of the old file first: a link can be
        // planted after any removal, so the opening of the file is what must resist it.
        EXPECT_EQ(URLDownloadToFile(nullptr, server->url("/small.bin"), target, 0, nullptr), S_OK);

        // Afterwards the target is a regular file holding the download, and the victim either
        // keeps its content or, for a dangling link, is never created.
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_TRUE(ReadAll(target) == *content);
        if (c.victimExists) {
            EXPECT_TRUE(ReadAll(victim) == "the user's own file");
        } else {
            EXPECT_FALSE(QFileInfo::exists(victim));
        }
    }
}

// A second StartDownload while the first transfer runs throws EThread and starts nothing, so
// other.bin never appears, and the first download still finishes without error.
TEST_F(Download, ASecondStartRaisesAndChangesNothing) {
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload(server->url("/small.bin"), Target());
    try {
        manager.StartDownload(server->url("/missing.bin"), Target("other.bin"));
        FAIL() << "no exception";
    } catch (const EThread& e) {
        EXPECT_STREQ(e.what(), "Cannot call Start on a running or suspended thread");
    }
    ASSERT_TRUE(Finish(manager));
    EXPECT_FALSE(manager.IsError());
    EXPECT_FALSE(QFile::exists(Target("other.bin")));
    // A manager runs only once: starting it again after it has finished also throws.
    EXPECT_THROW(manager.StartDownload(server->url("/small.bin"), Target()), EThread);
}

// stall.bin keeps the transfer waiting, so the destructor must end it itself; the whole block must
// take under 1.5 s.
TEST_F(Download, FreeingARunningManagerEndsItsTransfer) {
    const auto started = Clock::now();
    {
        TKaDownloadManagerHTTPS manager;
        manager.StartDownload(server->url("/stall.bin"), Target());
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_LT(Clock::now() - started, milliseconds(1500));
}

TEST_F(Download, HttpProxyIsHonoured) {
    // The proxy variable points at the test server's proxy for this test only. The URL's host is
    // not the loopback address, so the catalogue can arrive only through that proxy, which answers
    // from the site folder.
    qd::test::ScopedEnvironment proxy("http_proxy", server->proxyUrl());
    TKaDownloadManagerHTTPS manager;
    manager.StartDownload("http://updates.quendrel.example/updates/catalogue.xml", Target("Update.xml"));
    ASSERT_TRUE(Finish(manager));
    EXPECT_FALSE(manager.IsError()) << manager.ErrorText().toStdString();
    EXPECT_EQ(ReadAll(Target("Update.xml")), QByteArray("<?xml version=\"1.0\"?><Catalogue/>\n"));
}

} // namespace
