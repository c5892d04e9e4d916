// quendrel-fetch: downloads one URL into one file with the program's download manager, polling
// it the way the installer download does (every 10 ms), with a one-line progress display on
// standard error and one result line on standard output.
#include "download/KaDownloadManager.h"
#include "platform/UrlService.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char* const kUsage =
    "Usage: quendrel-fetch [--abort-after-ms N] [--sha256 HEX] [--size N] URL FILE\n"
    "Downloads URL into FILE, showing progress on stderr. From N ms on, the download is\n"
    "aborted. With --sha256 (64 hexadecimal digits) and --size (bytes) the body is checked as it\n"
    "arrives, as the program checks an installer: a body that differs fails and no file is left.\n"
    "Prints 'JobDone=1 IsError=<0|1> Progress=<n> DownloadSpeed=<n>' and exits\n"
    "with 0 on success, 1 on a failed or aborted download, 2 on a usage error.\n";

// Accepts plain decimal text only. The first character must be a digit, so no sign or space is
// allowed, and the whole string must be used. errno must also show no overflow. For example, '500'
// passes, while '-1' and '5x' fail.
bool ParseCount(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0;
}

// Needs exactly 64 hex digits in either case. The digest stored is the 32 bytes they encode.
bool ParseSha256(const char* text, QByteArray& digest) {
    const QByteArray hex(text);
    if (hex.size() != 64 ||
        hex.toLower().toStdString().find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    digest = QByteArray::fromHex(hex);
    return true;
}

// "42% [Kb/s 512.00]" or "42% [Mb/s 1.50]".
std::string ProgressText(std::int32_t percent, std::int64_t speed) {
    // speed is in bytes per second. Below 1024 KB/s the text shows Kb/s, otherwise Mb/s. For
    // example, 1572864 is 1536 KB/s, which is shown as 'Mb/s 1.50'.
    const double kb = static_cast<double>(speed) / 1024.0;
    char text[96];
    if (kb < 1024.0)
        std::snprintf(text, sizeof text, "%3d%% Downloading [Kb/s %.2f]", percent, kb);
    else
        std::snprintf(text, sizeof text, "%3d%% Downloading [Mb/s %.2f]", percent, kb / 1024.0);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    long long abortAfterMs = -1;
    qd::download::TExpectedBody expected;
    int first = 1;
    // Options are read as name and value pairs while an argument starts with '--' and a value
    // follows it. An unknown option leaves ok false and ends with the usage text.
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        const char* option = argv[first];
        const char* value = argv[first + 1];
        long long number = 0;
        bool ok = false;
        if (std::strcmp(option, "--abort-after-ms") == 0) {
            ok = ParseCount(value, abortAfterMs);
        } else if (std::strcmp(option, "--size") == 0) {
            ok = ParseCount(value, number);
            // expected.Size is stored even when parsing fails, but in that case the program exits
            // with the usage text at once.
            expected.Size = number;
        } else if (std::strcmp(option, "--sha256") == 0) {
            ok = ParseSha256(value, expected.Sha256);
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Exactly URL and FILE must remain after the options.
    if (argc - first != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The URL service is set up before the download manager is built.
    qd::platform::InitUrlService();

    using Clock = std::chrono::steady_clock;
    qd::download::TKaDownloadManagerHTTPS manager;
    manager.StartDownload(QString::fromLocal8Bit(argv[first]), QString::fromLocal8Bit(argv[first + 1]),
                          expected);
    const auto started = Clock::now();
    std::string shown;
    // Polls every 10 ms. Once the abort time has passed, Abort is called on every poll until the
    // manager reports done.
    while (!manager.JobDone()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (abortAfterMs >= 0 && Clock::now() - started >= std::chrono::milliseconds(abortAfterMs))
            manager.Abort();
        const std::string text = ProgressText(manager.Progress(), manager.DownloadSpeed());
        // Redraws only when the text changes. The carriage return and the erase-to-end-of-line
        // sequence overwrite the line in place.
        if (text != shown) {
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
            shown = text;
        }
    }
    // A final redraw ending in a line feed leaves the last progress visible above the result line.
    std::fprintf(stderr, "\r%s\033[K\n", ProgressText(manager.Progress(), manager.DownloadSpeed()).c_str());
    if (manager.IsError())
        std::fprintf(stderr, "quendrel-fetch: %s\n", qPrintable(manager.ErrorText()));
    std::printf("JobDone=%d IsError=%d Progress=%d DownloadSpeed=%lld\n", manager.JobDone() ? 1 : 0,
                manager.IsError() ? 1 : 0, static_cast<int>(manager.Progress()),
                static_cast<long long>(manager.DownloadSpeed()));
    return manager.IsError() ? 1 : 0;
}
