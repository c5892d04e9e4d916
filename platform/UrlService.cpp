/*
 * Downloads a URL into a file with libcurl and reports progress through an IBindStatusCallback.
 * URLDownloadToFile creates the output file and hands it to a Transfer, whose run drives one
 * attempt after another on a single multi handle. Each attempt configures a fresh easy handle
 * whose header and body callbacks feed header, headersComplete and body; these decide on redirects
 * and on the final response, write accepted blocks to the file and notify the callback, and
 * returning false from them ends the attempt. A connection lost after part of the body resumes
 * with a Range request at the file's end, while a whole body sent again truncates the file and
 * starts over. The counts and the first error text end up in a UrlTransferReport.
 */
#include "platform/UrlService.h"

#include "platform/FileStreams.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qd::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Large enough that each block of the body is written to the file with one system call.
constexpr long kReceiveBufferSize = 256 * 1024;
// Largest value of the 32-bit counts that OnProgress takes; notifyData shifts the counts until
// they fit below it.
constexpr std::uint64_t kMaxCount = 0xFFFFFFFFu;

// curl_global_init must run once before any libcurl handle is made; InitUrlService guards it with
// this flag.
std::once_flag g_initOnce;

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Case-insensitive prefix test; a text shorter than prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Strips spaces, tabs, CR and LF from both ends; header values arrive with their CRLF still
// attached.
std::string Trimmed(std::string text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

// Only plain decimal digits count, and at most 18 of them always fit in int64, so stoll never
// throws. Empty, signed, spaced or longer texts give -1, which callers treat as unknown.
std::int64_t ParseCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return -1;
    return std::stoll(text);
}

// The scheme of location resolved against base the way libcurl resolves a redirect; empty when
// either cannot be parsed.
std::string RedirectScheme(const std::string& base, const std::string& location) {
    // A throwaway URL handle: setting base first makes the second set resolve location relative to
    // it, the way a Location header is resolved.
    const UrlHandle url(curl_url());
    char* scheme = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
            CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
        return {};
    }
    std::string result(scheme);
    curl_free(scheme);
    return result;
}

// True when a Content-Encoding list names no coding but "identity" (or nothing at all).
bool OnlyIdentity(const std::string& codings) {
    // Walks the comma-separated list entry by entry; the loop runs while start <= size, so the
    // last entry is checked too. Empty entries are skipped: "identity, " gives true, "identity,
    // gzip" gives false.
    std::size_t start = 0;
    while (start <= codings.size()) {
        std::size_t end = codings.find(',', start);
        if (end == std::string::npos)
            end = codings.size();
        const std::string coding = Trimmed(codings.substr(start, end - start));
        if (!coding.empty() && strcasecmp(coding.c_str(), "identity") != 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool IsHttps(const std::string& urlOrScheme) {
    return StartsWithNoCase(urlOrScheme, "https") &&
           (urlOrScheme.size() == 5 || urlOrScheme.compare(5, 3, "://") == 0);
}

// The state of one call: the file, the counts, the callback and what the responses said.
class Transfer {
public:
    // Keeps references to limits and file, so both must outlive the Transfer; check may be null.
    Transfer(IBindStatusCallback* callback, const UrlTransferLimits& limits, OutputFile& file,
             IUrlBodyCheck* check)
        : callback_(callback), limits_(limits), file_(file), check_(check) {}

    HRESULT run(const std::string& url, UrlTransferReport& report);

private:
    // Done: libcurl finished without error; Aborted: the callback answered E_ABORT; Failed:
    // anything else, with error_ set.
    enum class Outcome { Done, Aborted, Failed };

    // Per-response header facts, reset at every status line.
    struct Response {
        long status = 0;
        // -1 when the header is absent or not a plain count, as ParseCount returns.
        std::int64_t contentLength = -1;
        std::int64_t rangeStart = -1;
        std::int64_t rangeTotal = -1;
        std::string etag;
        std::string lastModified;
        std::string location;
        std::string contentEncoding;
    };

    // libcurl calls these static trampolines with self set through HEADERDATA and WRITEDATA;
    // returning anything but size*count, here 0, makes libcurl stop the transfer with an error.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->header(std::string(data, size * count)) ? size * count : 0;
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->body(data, size * count) ? size * count : 0;
    }

    bool header(const std::string& line);
    bool headersComplete();
    bool acceptRedirect();
    bool acceptFinalResponse();
    std::string tooLarge(std::int64_t announced) const {
        return "the server announced " + std::to_string(announced) + " bytes, more than the limit of " +
               std::to_string(limits_.maxBytes);
    }
    bool refuse(const std::string& text) {
        error_ = text;
        return false;
    }
    bool body(const char* data, std::size_t size);
    bool notify(std::uint32_t status);
    bool notifyData();
    Outcome attempt(CURLM* multi, const std::string& url, CURLcode& code);
    bool configure(CURL* easy, const std::string& url, curl_slist* headers);
    HeaderList requestHeaders() const;
    bool canResume(CURLcode code) const;
    // Keeps the first error text, so a reason given inside a callback survives the generic write
    // error libcurl reports afterwards.
    Outcome fail(const std::string& text) {
        if (error_.empty())
            error_ = text;
        return Outcome::Failed;
    }

    IBindStatusCallback* callback_;
    const UrlTransferLimits& limits_;
    OutputFile& file_;
    IUrlBodyCheck* check_; // may be null

    std::int64_t received_ = 0; // bytes of the body in the file
    std::int64_t total_ = -1;   // announced size of the whole body
    std::int64_t offset_ = 0;   // where the running attempt starts
    std::string validator_;     // ETag or Last-Modified of the first response
    unsigned unitShift_ = 0;    // counts reported in units of 2^unitShift_ bytes
    Response response_;
    bool finalHeaders_ = false; // the final (non-redirect) response's headers are in
    bool bodyBegun_ = false;
    bool aborted_ = false;
    int resumes_ = 0;
    int restarts_ = 0;
    Clock::time_point lastByte_;    // when the transfer last made progress (see stallBytes)
    std::int64_t progressMark_ = 0; // received_ at that moment
    Clock::time_point lastNotify_;
    Clock::time_point lastDataNotify_;
    std::int64_t notifiedBytes_ = -1; // received_ at the last data notification
    std::string error_;
    std::string effectiveUrl_; // where the redirects of the last attempt led
    bool onHttps_ = false;     // a response came over https: every later hop must too
    CURL* easy_ = nullptr;     // the running attempt's handle (owned by attempt)
    Clock::time_point started_;
    // libcurl writes its detailed message here through CURLOPT_ERRORBUFFER; attempt clears it
    // before each request.
    char curlError_[CURL_ERROR_SIZE] = {};
};

// Reports received_ and the total in the current unit; with no announced total the received count
// doubles as the maximum. Any E_ABORT answer sets aborted_ for good, and every later notify then
// returns false. Each call also resets lastNotify_, from which the heartbeat in attempt measures.
bool Transfer::notify(std::uint32_t status) {
    lastNotify_ = Clock::now();
    const std::uint64_t count = static_cast<std::uint64_t>(received_) >> unitShift_;
    const std::int64_t max = total_ >= 0 ? total_ : received_;
    const std::uint64_t maxCount = static_cast<std::uint64_t>(max) >> unitShift_;
    if (callback_ &&
        callback_->OnProgress(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(maxCount), status,
                              nullptr) == E_ABORT) {
        aborted_ = true;
    }
    return !aborted_;
}

// Example: with 6,000,000,000 bytes announced the shift becomes 1, so the 3,000,000,000 units fit
// in 32 bits; the new unit is announced with BINDSTATUS_PROGRESSUNIT before any count that uses
// it. A total_ of -1 never wins the max, so received_ alone decides then.
bool Transfer::notifyData() {
    // The interface counts in 32 bits; beyond that, both counts go down by the same power of two.
    const std::uint64_t largest = static_cast<std::uint64_t>(std::max(received_, total_));
    unsigned shift = unitShift_;
    while ((largest >> shift) > kMaxCount)
        ++shift;
    if (shift != unitShift_) {
        unitShift_ = shift;
        lastNotify_ = Clock::now();
        if (callback_ && callback_->OnProgress(shift, 0, BINDSTATUS_PROGRESSUNIT, nullptr) == E_ABORT)
            aborted_ = true;
        if (aborted_)
            return false;
    }
    lastDataNotify_ = Clock::now();
    notifiedBytes_ = received_;
    return notify(BINDSTATUS_DOWNLOADINGDATA);
}

// Called by libcurl for every header line, including status lines and the blank line ending each
// response, of redirects and interim responses as well.
bool Transfer::header(const std::string& line) {
    if (StartsWithNoCase(line, "HTTP/")) {
        // A status line begins a new response, so facts from a redirect or an interim response
        // never carry over.
        response_ = Response{};
        const std::size_t space = line.find(' ');
        // "HTTP/1.1 206 Partial Content" gives 206; a line without a space leaves the status at 0.
        if (space != std::string::npos)
            response_.status = std::strtol(line.c_str() + space + 1, nullptr, 10);
        return true;
    }
    if (line == "\r\n" || line == "\n")
        return headersComplete();
    // Other lines without a colon are passed over.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return true;
    const std::string name = line.substr(0, colon);
    const std::string value = Trimmed(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        response_.contentLength = ParseCount(value);
    } else if (strcasecmp(name.c_str(), "ETag") == 0) {
        response_.etag = value;
    } else if (strcasecmp(name.c_str(), "Last-Modified") == 0) {
        response_.lastModified = value;
    } else if (strcasecmp(name.c_str(), "Location") == 0) {
        response_.location = value;
    } else if (strcasecmp(name.c_str(), "Content-Encoding") == 0) {
        // Several header lines make one list.
        response_.contentEncoding += (response_.contentEncoding.empty() ? "" : ", ") + value;
    } else if (strcasecmp(name.c_str(), "Content-Range") == 0) {
        // "bytes START-END/TOTAL"
        const std::size_t dash = value.find('-');
        const std::size_t slash = value.find('/');
        if (StartsWithNoCase(value, "bytes ") && dash != std::string::npos && slash != std::string::npos) {
            response_.rangeStart = ParseCount(value.substr(6, dash - 6));
            response_.rangeTotal = ParseCount(value.substr(slash + 1));
        }
    }
    return true;
}

bool Transfer::headersComplete() {
    char* current = nullptr;
    // Once any response arrives over https, onHttps_ stays set for the rest of the transfer,
    // resumes included, and configure and acceptRedirect then hold every later hop to https.
    if (easy_ && curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current &&
        IsHttps(current)) {
        onHttps_ = true;
    }
    const long status = response_.status;
    // For a 3xx the target is checked before libcurl follows it; a false return makes libcurl
    // abort instead of following.
    if (status >= 300 && status < 400)
        return acceptRedirect() && notify(BINDSTATUS_REDIRECTING);
    if (status < 200 || status >= 400)
        return true; // interim responses; errors are failed by the transfer itself
    // From here the body belongs to this response; canResume and the heartbeat's status both rely
    // on this flag.
    finalHeaders_ = true;
    return acceptFinalResponse();
}

// A redirect that would leave https is refused before libcurl follows it; any host is fine.
bool Transfer::acceptRedirect() {
    // Plain http chains, and redirects without a Location that libcurl cannot follow, need no
    // check.
    if (!onHttps_ || response_.location.empty())
        return true;
    char* current = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current)
        return refuse("cannot tell where a redirect leads");
    if (!IsHttps(RedirectScheme(current, response_.location)))
        return refuse("a redirect from https to " + response_.location + " is refused");
    return true;
}

// Decides what the body of the final response means for the file: a first response, a resumed
// part (206 from the right offset) or the whole body again (200, read from the start). A body that
// is not the file's own bytes, or larger than the limit, is refused before it is written.
bool Transfer::acceptFinalResponse() {
    const long status = response_.status;
    // Accept-Encoding asked for identity; any other coding would make counts and ranges refer to
    // bytes other than the file's own.
    if (!OnlyIdentity(response_.contentEncoding))
        return refuse("the body came encoded as \"" + response_.contentEncoding +
                      "\", which was not asked for");
    if (status == 206) {
        if (offset_ == 0)
            return refuse("the server sent part of the file (206) when all of it was asked for");
        // Example: resuming at offset_ 1000 with total_ 5000 needs "bytes 1000-.../5000"; with no
        // total known, any total beyond 1000 is taken.
        const bool rightPart = response_.rangeStart == offset_ &&
                               (total_ < 0 ? response_.rangeTotal > offset_ : response_.rangeTotal == total_);
        if (!rightPart)
            return refuse("the server resumed at the wrong place");
        total_ = response_.rangeTotal;
        // A maxBytes of 0 or less means no limit.
        return total_ <= limits_.maxBytes || limits_.maxBytes <= 0 || refuse(tooLarge(total_));
    }
    // A 200 while resuming means the server ignored the range or If-Range did not match, so the
    // bytes already in the file cannot be kept.
    if (offset_ > 0) {
        // The server sent the whole body again: start the file over.
        ++restarts_;
        offset_ = 0;
        received_ = 0;
        progressMark_ = 0;
        if (!file_.truncateToZero()) {
            error_ = "cannot rewrite the file";
            return false;
        }
    }
    // An unknown length leaves total_ at -1; the limit is then enforced block by block in body.
    total_ = response_.contentLength;
    if (limits_.maxBytes > 0 && total_ > limits_.maxBytes)
        return refuse(tooLarge(total_));
    // If-Range accepts only a strong ETag, so a weak one ("W/...") falls back to Last-Modified;
    // with neither, validator_ stays empty and canResume never allows a resume.
    const bool strongEtag = !response_.etag.empty() && !StartsWithNoCase(response_.etag, "W/");
    validator_ = strongEtag ? response_.etag : response_.lastModified;
    return true;
}

bool Transfer::body(const char* data, std::size_t size) {
    // The check sees each block before it is written, with its offset in the body and the
    // announced total, so a rejected block never reaches the file.
    if (check_ && !check_->CheckBlock(received_, total_, data, size)) {
        error_ = check_->Reason();
        return false;
    }
    if (limits_.maxBytes > 0 && received_ + static_cast<std::int64_t>(size) > limits_.maxBytes)
        return refuse("the body is larger than the limit of " + std::to_string(limits_.maxBytes) + " bytes");
    // Blocks arrive as large as the receive buffer, so they go to the file as they are.
    if (!file_.writeAll(data, size)) {
        error_ = "cannot write the file: " + SystemErrorMessage(file_.lastError()).toStdString();
        return false;
    }
    received_ += static_cast<std::int64_t>(size);
    // Progress counts only in steps of stallBytes: with stallBytes 1024 and 500-byte blocks,
    // lastByte_ moves at 1500 bytes, not at 500 or 1000, so a slower trickle still counts as a
    // stall.
    if (received_ - progressMark_ >= limits_.stallBytes) {
        lastByte_ = Clock::now();
        progressMark_ = received_;
    }
    // bodyBegun_ is never reset, so only the first block of the whole transfer sends
    // BEGINDOWNLOADDATA, followed at once by its counts.
    if (!bodyBegun_) {
        bodyBegun_ = true;
        if (!notify(BINDSTATUS_BEGINDOWNLOADDATA))
            return false;
        return notifyData();
    }
    // Later blocks are reported together, at most once per data interval; the rest of the time the
    // heartbeat keeps answering aborts.
    if (Clock::now() - lastDataNotify_ < limits_.dataInterval)
        return true;
    return notifyData();
}

// Each append returns the list head, or null on failure; headers owns the head from the first
// append, so on any failure the partial list is freed and an empty handle returned, which attempt
// treats as a failed setup.
HeaderList Transfer::requestHeaders() const {
    curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
    HeaderList headers(list);
    if (list)
        list = curl_slist_append(list, "Pragma: no-cache");
    // The file's own bytes: counts, ranges and checks all work on them, and installers and the
    // catalogue gain little from compression.
    if (list)
        list = curl_slist_append(list, "Accept-Encoding: identity");
    // If-Range makes the server send the rest only while the validator still matches, and the
    // whole body otherwise, which acceptFinalResponse handles.
    if (list && offset_ > 0)
        list = curl_slist_append(list, ("If-Range: " + validator_).c_str());
    return list ? std::move(headers) : HeaderList();
}

// Any option libcurl refuses makes the whole setup fail instead of running with only part of it.
bool Transfer::configure(CURL* easy, const std::string& url, curl_slist* headers) {
    const long connectMs = static_cast<long>(limits_.connectTimeout.count());
    // An open-ended range: offset_ 1000 gives "1000-", asking for byte 1000 to the end.
    const std::string range = std::to_string(offset_) + "-";
    // libcurl itself refuses to leave https too; the header check above catches the chains that
    // reach https through a redirect and gives the reason.
    const char* redirectProtocols = onHttps_ || IsHttps(url) ? "https" : "http,https";
    // FAILONERROR makes a status of 400 or more end the attempt as an error, NOSIGNAL keeps
    // libcurl's timeouts from using signals, and peer and host verification are both required.
    const bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError_) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits_.maxRedirects) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuendrelDownloader") == CURLE_OK;
    if (!ok)
        return false;
    // Without caFile, libcurl uses its own default certificate store.
    if (!limits_.caFile.isEmpty() &&
        curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(limits_.caFile).constData()) != CURLE_OK) {
        return false;
    }
    return offset_ == 0 || curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str()) == CURLE_OK;
}

// One request and its response, driven until it ends, fails, stalls or is aborted.
Transfer::Outcome Transfer::attempt(CURLM* multi, const std::string& url, CURLcode& code) {
    // Per-attempt state is reset here, while received_, total_ and validator_ carry over to a
    // resumed request.
    code = CURLE_OK;
    curlError_[0] = '\0';
    finalHeaders_ = false;
    response_ = Response{};
    EasyHandle easy(curl_easy_init());
    HeaderList headers = requestHeaders();
    if (!easy || !headers || !configure(easy.get(), url, headers.get()))
        return fail("cannot set up the transfer");
    if (curl_multi_add_handle(multi, easy.get()) != CURLM_OK)
        return fail("cannot start the transfer");
    easy_ = easy.get();

    // Stall timing starts afresh with each attempt, measured from the bytes already held.
    lastByte_ = Clock::now();
    progressMark_ = received_;
    int running = 1;
    bool stalled = false;
    bool overtime = false;
    bool broken = false;
    // Each round lets libcurl work, then checks stall, overall time and heartbeat, then waits for
    // socket activity.
    while (running > 0 && !aborted_) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            broken = true;
            break;
        }
        if (running == 0 || aborted_)
            break;
        const Clock::time_point now = Clock::now();
        if (now - lastByte_ >= limits_.stallTimeout) {
            stalled = true;
            break;
        }
        // started_ is set once in run, so totalTimeout covers all attempts together; 0 or less
        // means no overall limit.
        if (limits_.totalTimeout.count() > 0 && now - started_ >= limits_.totalTimeout) {
            overtime = true;
            break;
        }
        // The heartbeat lets the callback abort while no data flows; its status tells whether the
        // final headers are in.
        if (now - lastNotify_ >= limits_.heartbeat &&
            !notify(finalHeaders_ ? BINDSTATUS_WAITINGFORDATA : BINDSTATUS_CONNECTING)) {
            break;
        }
        // Example: a 250 ms heartbeat waits at most 100 ms and a 0 ms one waits 1 ms, so the loop
        // never spins without waiting.
        const auto wait =
            std::min<std::chrono::milliseconds>(limits_.heartbeat, std::chrono::milliseconds(100));
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, wait.count())), nullptr) !=
            CURLM_OK) {
            broken = true;
            break;
        }
    }
    int queued = 0;
    // Only the DONE message for this attempt's handle gives its result; the queue is drained
    // either way.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            code = message->data.result;
    }
    long status = 0;
    // libcurl's own record of the last response code replaces the one parsed from the status line
    // whenever it has one.
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0)
        response_.status = status;
    char* effective = nullptr;
    // The last URL after redirects, kept so that a resume asks it directly.
    if (curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        effectiveUrl_ = effective;
    if (curl_multi_remove_handle(multi, easy.get()) != CURLM_OK)
        broken = true;
    easy_ = nullptr;

    // An abort wins over every other ending; after it, library failure, stall, timeout, an
    // unfinished run and libcurl's code are checked in turn, and fail keeps any text a callback
    // already gave.
    if (aborted_)
        return Outcome::Aborted;
    if (broken)
        return fail("the transfer library failed");
    if (stalled)
        return fail("fewer than " + std::to_string(limits_.stallBytes) + " bytes received in " +
                    std::to_string(limits_.stallTimeout.count()) + " ms");
    if (overtime)
        return fail("the transfer took longer than " + std::to_string(limits_.totalTimeout.count()) + " ms");
    if (running > 0)
        return fail("the transfer did not end");
    if (code != CURLE_OK)
        return fail(curlError_[0] ? curlError_ : curl_easy_strerror(code));
    return Outcome::Done;
}

// Only a connection lost mid-body is resumed, and only when the final headers were seen, some
// bytes are held, a validator exists and resumes remain; HTTP errors, refusals and timeouts end
// the transfer.
bool Transfer::canResume(CURLcode code) const {
    const bool lostConnection = code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                                code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR;
    return lostConnection && finalHeaders_ && received_ > 0 && !validator_.empty() &&
           resumes_ < limits_.maxResumes;
}

HRESULT Transfer::run(const std::string& url, UrlTransferReport& report) {
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        report.errorText = "cannot start the transfer";
        return E_FAIL;
    }
    // started_ and lastNotify_ are set once here, before the first attempt.
    started_ = Clock::now();
    lastNotify_ = started_;
    if (!notify(BINDSTATUS_CONNECTING))
        return E_ABORT;
    std::string target = url;
    HRESULT result = E_FAIL;
    for (;;) {
        CURLcode code = CURLE_OK;
        const Outcome outcome = attempt(multi.get(), target, code);
        if (outcome == Outcome::Aborted) {
            error_ = "aborted";
            result = E_ABORT;
            break;
        }
        if (outcome == Outcome::Done) {
            // Example: 5000 bytes announced but 4000 held after a clean end is reported as a
            // failure.
            if (total_ >= 0 && received_ != total_) {
                error_ = "the body is shorter than announced";
                break;
            }
            if (check_ && !check_->CheckEnd(received_)) {
                error_ = check_->Reason();
                break;
            }
            // The last blocks may not have been reported yet.
            const bool reported = notifiedBytes_ == received_ || notifyData();
            result = reported && notify(BINDSTATUS_ENDDOWNLOADDATA) ? S_OK : E_ABORT;
            break;
        }
        if (!canResume(code))
            break;
        // Resume where the file ends, on the address the redirects led to.
        error_.clear();
        ++resumes_;
        // The next request asks from the file's current end, with If-Range carrying the first
        // response's validator.
        offset_ = received_;
        if (!effectiveUrl_.empty())
            target = effectiveUrl_;
    }
    // A failure that left no text is reported as "failed".
    report.errorText =
        result == S_OK ? QString() : QString::fromStdString(error_.empty() ? "failed" : error_);
    report.httpStatus = response_.status;
    report.resumes = resumes_;
    report.restarts = restarts_;
    report.bytes = received_;
    report.announced = total_;
    // On success the file error is cleared; on failure the file's last error is passed on, which
    // is 0 when the file was not the cause.
    report.localError = result == S_OK ? 0 : file_.lastError();
    return result;
}

} // namespace

// Runs curl_global_init at most once, however often and from however many threads this is called;
// URLDownloadToFile calls it itself.
void InitUrlService() {
    std::call_once(g_initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HRESULT URLDownloadToFile(IUnknown* caller, const QString& url, const QString& fileName,
                          std::uint32_t reserved, IBindStatusCallback* callback) {
    // Default limits, no report and no body check.
    return URLDownloadToFile(caller, url, fileName, reserved, callback, UrlTransferLimits{});
}

HRESULT URLDownloadToFile(IUnknown* /*caller*/, const QString& url, const QString& fileName,
                          std::uint32_t /*reserved*/, IBindStatusCallback* callback,
                          const UrlTransferLimits& limits, UrlTransferReport* report, IUrlBodyCheck* check) {
    InitUrlService();
    // Without a caller's report a local one collects the results, so the code below always writes
    // to out.
    UrlTransferReport local;
    UrlTransferReport& out = report ? *report : local;
    out = UrlTransferReport{};
    // The file is created before any network work, so a path that cannot be written fails without
    // sending a request.
    OutputFile file(fileName);
    if (!file.isOpen()) {
        out.localError = file.lastError();
        out.errorText = QStringLiteral("cannot create the file: %1").arg(SystemErrorMessage(out.localError));
        return E_FAIL;
    }
    Transfer transfer(callback, limits, file, check);
    // TolerantMode accepts text such as spaces, and toEncoded percent-encodes it, "a b" becoming
    // "a%20b"; text that QUrl rejects goes to libcurl as it is.
    const QUrl parsed(url, QUrl::TolerantMode);
    const std::string target = parsed.isValid() ? parsed.toEncoded().toStdString() : url.toStdString();
    HRESULT result = transfer.run(target, out);
    // A failed close turns a success into E_FAIL but does not replace the report of a transfer
    // that had already failed.
    if (!file.close() && result == S_OK) {
        out.localError = file.lastError();
        out.errorText = QStringLiteral("cannot write the file: %1").arg(SystemErrorMessage(out.localError));
        result = E_FAIL;
    }
    return result;
}

// Returns true without doing anything; the transfers here write straight to the file and keep no
// cache.
bool DeleteUrlCacheEntry(const QString& /*url*/) {
    return true;
}

} // namespace qd::platform
