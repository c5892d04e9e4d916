// update-server: a small HTTP server that serves one folder on 127.0.0.1 for tests and benchmarks.
// It stands in for the catalogue host when used as an HTTP proxy (it answers absolute-URI
// requests from the same folder), supports Range/If-Range, a sending-rate limit and faults
// injected per path. It prints "port N" as its first line on stdout when it is ready, and stops
// cleanly on SIGTERM or SIGINT.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kHelp = R"(Usage: update-server [options] FOLDER

Serves the files below FOLDER over HTTP on 127.0.0.1 and prints "port N" on stdout when ready.
Requests in origin form (GET /updates/x.xml) and in absolute form, as sent to an HTTP proxy
(GET http://any.host/updates/x.xml), are both served from FOLDER, so with
http_proxy=http://127.0.0.1:N the server stands in for any host.
Files are sent with Content-Length, a strong ETag and Last-Modified; a single "Range: bytes=S-[E]"
is answered with 206 unless an If-Range that does not match the ETag (or Last-Modified) came along.

Options:
  --port N            listen on port N (default 0: any free port)
  --tls CERT KEY      serve https with this certificate and private key (PEM files)
  --rate BYTES        send at most BYTES bytes per second (every path)
  --fault PATH=KIND   misbehave for requests of PATH (the path without query; repeatable,
                      several kinds for one path add up). KIND is one of:
      status:CODE       answer CODE with a short text body
      stall             send the headers, then nothing until the client leaves or 60 s pass
      truncate:N        close the connection after N body bytes, every time
      truncate-once:N   close after N body bytes on the first request of PATH only
      corrupt:N         change the byte at offset N of the file (when a response carries it)
      chunked           no Content-Length: chunked transfer encoding, no range support
      redirect:TARGET   answer 302 with Location TARGET
      norange           ignore Range and If-Range: always the whole body with 200
      novalidator       send neither ETag nor Last-Modified
      rate:BYTES        send this path at most BYTES bytes per second
      partial:N         answer every request, ranged or not, with 206 and the first N bytes
      encoding:NAME     label the body "Content-Encoding: NAME" (one header line per use); the bytes
                        are sent as they are
      endless           a chunked body that repeats the file and never ends
      announce:BYTES    announce a Content-Length of BYTES and repeat the file until the client leaves
      overlap           two clients at once: the first request holds its last byte until a later
                        request of PATH has sent half the file; later requests then send nothing
                        more until the client leaves or 60 s pass
  --quiet             do not log requests on stderr
  --help              show this text
Stops on SIGTERM or SIGINT.
)";

// Each file read and each body write is at most 1 MiB, the size of a response's buffer.
constexpr std::size_t kChunk = 1024 * 1024;

// Set by main after a stop signal. Senders and Pause poll it, so long bodies, stalls and waits end
// when the server shuts down.
std::atomic<bool> g_stopping{false};

// One per faulted path, collecting every kind given for it. A value of -1, 0, false or empty means
// that kind is off. Its atomics are shared by concurrent requests of the path, which is why it
// lives behind a unique_ptr.
struct Fault {
    int status = 0;
    bool stall = false;
    long long truncateAfter = -1;
    bool truncateOnce = false;
    long long corruptAt = -1;
    bool chunked = false;
    std::string redirect;
    bool noRange = false;
    bool noValidator = false;
    long long rate = 0;
    // Counts the requests of this path; fetch_add gives each request its number, 0 for the first.
    std::atomic<int> requests{0};
    long long partial = -1;
    std::vector<std::string> encodings;
    bool endless = false;
    long long announce = -1;
    bool overlap = false;
    std::atomic<long long> laterSent{0}; // overlap: body bytes a later request has sent
};

// The parsed command line. faults is keyed by the exact path without its query.
struct Options {
    int port = 0;
    std::string tlsCert;
    std::string tlsKey;
    long long rate = 0;
    bool quiet = false;
    std::string folder;
    std::map<std::string, std::unique_ptr<Fault>> faults;
};

// Digits only, and at most 18 of them, so stoll cannot overflow. Empty text, signs and spaces all
// fail.
bool ParseNumber(const std::string& text, long long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return false;
    value = std::stoll(text);
    return true;
}

// Faults of servers that answer something other than what was asked.
bool AddHostileFault(Fault& fault, const std::string& name, const std::string& arg) {
    // Each kind checks its own argument: partial needs a positive count, encoding a non-empty
    // name, and endless and overlap no argument at all. An unknown name returns false.
    long long number = 0;
    if (name == "partial" && ParseNumber(arg, number) && number > 0) {
        fault.partial = number;
    } else if (name == "encoding" && !arg.empty()) {
        fault.encodings.push_back(arg);
    } else if (name == "endless" && arg.empty()) {
        fault.endless = true;
    } else if (name == "announce" && ParseNumber(arg, number)) {
        fault.announce = number;
    } else if (name == "overlap" && arg.empty()) {
        fault.overlap = true;
    } else {
        return false;
    }
    return true;
}

// A spec must start with '/' and contain '='. The part before '=' is the path, and the rest is
// 'name' or 'name:arg'. Repeated specs for one path fill the same Fault.
bool AddFault(Options& options, const std::string& spec) {
    const std::size_t eq = spec.find('=');
    if (eq == std::string::npos || eq == 0 || spec[0] != '/')
        return false;
    // operator[] creates an empty slot for a new path, and the Fault is made on its first use.
    std::unique_ptr<Fault>& slot = options.faults[spec.substr(0, eq)];
    if (!slot)
        slot = std::make_unique<Fault>();
    Fault& fault = *slot;
    const std::string kind = spec.substr(eq + 1);
    const std::size_t colon = kind.find(':');
    const std::string name = kind.substr(0, colon);
    // Without a colon the argument is empty, which is what the argument-less kinds require.
    const std::string arg = colon == std::string::npos ? std::string() : kind.substr(colon + 1);
    long long number = 0;
    if (name == "status" && ParseNumber(arg, number) && number >= 100 && number <= 599) {
        fault.status = static_cast<int>(number);
    } else if (name == "stall" && arg.empty()) {
        fault.stall = true;
    } else if ((name == "truncate" || name == "truncate-once") && ParseNumber(arg, number)) {
        fault.truncateAfter = number;
        fault.truncateOnce = name == "truncate-once";
    } else if (name == "corrupt" && ParseNumber(arg, number)) {
        fault.corruptAt = number;
    } else if (name == "chunked" && arg.empty()) {
        fault.chunked = true;
    } else if (name == "redirect" && !arg.empty()) {
        fault.redirect = arg;
    } else if (name == "norange" && arg.empty()) {
        fault.noRange = true;
    } else if (name == "novalidator" && arg.empty()) {
        fault.noValidator = true;
    } else if (name == "rate" && ParseNumber(arg, number) && number > 0) {
        fault.rate = number;
    } else if (!AddHostileFault(fault, name, arg)) {
        return false;
    }
    return true;
}

// Returns 0 to run, 1 for a usage error, 2 after --help.
int ParseOptions(int argc, char** argv, Options& options) {
    // Options may come before or after the folder. The first argument without a leading dash is
    // the folder, and a second one is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 2;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--port" && hasValue && ParseNumber(argv[i + 1], number) && number < 65536) {
            options.port = static_cast<int>(number);
            ++i;
        } else if (arg == "--tls" && i + 2 < argc) {
            options.tlsCert = argv[i + 1];
            options.tlsKey = argv[i + 2];
            i += 2;
        } else if (arg == "--rate" && hasValue && ParseNumber(argv[i + 1], number) && number > 0) {
            options.rate = number;
            ++i;
        } else if (arg == "--fault" && hasValue && AddFault(options, argv[i + 1])) {
            ++i;
        } else if (!arg.empty() && arg[0] != '-' && options.folder.empty()) {
            options.folder = arg;
        } else {
            std::fprintf(stderr, "update-server: bad argument '%s'\n%s", arg.c_str(), kHelp);
            return 1;
        }
    }
    if (options.folder.empty()) {
        std::fputs(kHelp, stderr);
        return 1;
    }
    return 0;
}

// "http://host:port/a/b" -> "/a/b"; origin-form paths stay as they are.
std::string OriginPath(const std::string& target) {
    const std::size_t scheme = target.find("://");
    if (target.empty() || target[0] == '/' || scheme == std::string::npos)
        return target;
    const std::size_t slash = target.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : target.substr(slash);
}

// Splits the path at '/' and refuses any segment that is exactly '..', and any NUL byte. For
// example, '/a/../b' fails but '/a/..b' passes. The path is checked before it is appended to the
// folder.
bool SafePath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    std::size_t start = 1;
    // The loop runs one step past the last '/', so the final segment is checked, including an
    // empty one.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return path.find('\0') == std::string::npos;
}

// Formats the date in the fixed GMT form HTTP dates use. gmtime_r keeps concurrent requests from
// sharing static state.
std::string HttpDate(std::time_t when) {
    char text[64];
    std::tm tm{};
    gmtime_r(&when, &tm);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Sleeps in short steps; false when the server is stopping.
bool Pause(std::chrono::milliseconds total) {
    // Checks the stop flag every 10 ms, so a stop ends even a long rate-limit wait within about
    // that time.
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
        if (g_stopping.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !g_stopping.load();
}

// Owns one read-only descriptor. The sender copies held by the provider lambdas share it through
// shared_ptr, so the file stays open until the last copy is gone.
class OpenFile {
public:
    // O_CLOEXEC keeps the descriptor from being inherited by any program this process executes.
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Sends [begin, end) of a file: big reads, optional rate limit, optional cut, optional stall.
struct BodySender {
    // A sender is copied into each provider lambda. The file and buffer are shared between the
    // copies, while positions and limits belong to each copy.
    std::shared_ptr<OpenFile> file;
    std::shared_ptr<std::vector<char>> buffer;
    long long begin = 0;
    long long end = 0;
    long long rate = 0;
    long long cutAfter = -1;  // body bytes of this response before closing
    long long corruptAt = -1; // file offset of a byte to change on its way
    bool stall = false;
    Fault* overlap = nullptr; // the overlap fault, with this response's request number
    int request = 0;

    // Writes from position (relative to begin); false ends the connection.
    bool send(long long position, httplib::DataSink& sink, bool chunked) {
        // Overlap holding comes first, so it also applies to a response that stalls or is cut.
        if (overlap && !holdForOverlap(position))
            return false;
        // A stall sends no body bytes and ends the connection after at most 60 s, or sooner on
        // shutdown.
        if (stall) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline && Pause(std::chrono::milliseconds(50))) {
            }
            return false;
        }
        // position counts from begin, so end - begin - position bytes remain; the write is capped
        // at the buffer size.
        long long want = std::min<long long>(end - begin - position, static_cast<long long>(buffer->size()));
        if (rate > 0)
            want = std::min<long long>(want, std::max<long long>(1, rate / 20));
        if (cutAfter >= 0) {
            // At the cut point, false closes the connection mid-body. Before it, the write is
            // shortened to end exactly at cutAfter. For example, with cutAfter 100 at position 80,
            // 20 bytes are sent.
            if (position >= cutAfter)
                return false;
            want = std::min(want, cutAfter - position);
        }
        // When nothing is left, a chunked body is finished with done(). A sized body is complete
        // once its length has been written.
        if (want <= 0) {
            if (chunked)
                sink.done();
            return true;
        }
        // Shortens the write so it stops at the overlap limit; holdForOverlap then waits on the
        // next call.
        if (overlap)
            want = std::min(want, overlapLimit() - position);
        const ssize_t got =
            ::pread(file->fd(), buffer->data(), static_cast<std::size_t>(want), begin + position);
        if (got <= 0 || g_stopping.load())
            return false;
        // corruptAt is a file offset and at is its index in this block. For example, corruptAt
        // 1000 in a block starting at 900 changes buffer byte 100.
        const long long at = corruptAt - (begin + position);
        // The XOR with a non-zero constant always changes the byte. It changes only the copy in
        // memory, never the file.
        if (at >= 0 && at < got)
            (*buffer)[static_cast<std::size_t>(at)] ^= 0x5A;
        if (!sink.write(buffer->data(), static_cast<std::size_t>(got)))
            return false;
        // A later request publishes how far it has got, so the first request can see when half the
        // file has gone out.
        if (overlap && request > 0)
            overlap->laterSent.store(position + got);
        // Pauses as long as the bytes take at the rate. For example, 50 bytes at 1000 bytes per
        // second give 50 ms.
        if (rate > 0 && !Pause(std::chrono::milliseconds(got * 1000 / rate)))
            return false;
        return true;
    }

    // overlap: the first request may send all but its last byte, later ones half the file.
    long long overlapLimit() const {
        // For example, a 10-byte body lets request 0 send 9 bytes and later requests 5. A 1-byte
        // body lets request 0 send 1 byte and later requests 0.
        const long long size = end - begin;
        return request == 0 ? std::max<long long>(1, size - 1) : size / 2;
    }
    // Waits at the limit: the first request until a later one has sent its half (at most 60 s),
    // later ones until the client leaves or 60 s pass. False ends the connection.
    bool holdForOverlap(long long position) {
        const long long size = end - begin;
        // A position below the limit goes on without waiting. So does a first request that has
        // already sent everything.
        if (position < overlapLimit() || (request == 0 && position >= size))
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && Pause(std::chrono::milliseconds(20))) {
            if (request == 0 && overlap->laterSent.load() >= size / 2) {
                overlap = nullptr; // the rest goes out as usual
                return true;
            }
        }
        // A 60 s timeout or a shutdown ends the connection. A later request always ends up here,
        // because only request 0 clears overlap.
        return false;
    }
};

// Sends the file over and over from the start, for endless and announce:BYTES; never ends on its own.
struct RepeatSender {
    std::shared_ptr<OpenFile> file;
    std::shared_ptr<std::vector<char>> buffer;
    long long size = 0;
    long long rate = 0;

    bool send(long long position, httplib::DataSink& sink) {
        // position grows without bound, and position % size picks the file offset. Each write
        // stops at the end of the file, so the next call starts again from offset 0. serveHostile
        // makes sure size is above zero before this runs.
        long long want = std::min<long long>(size - position % size, static_cast<long long>(buffer->size()));
        if (rate > 0)
            want = std::min<long long>(want, std::max<long long>(1, rate / 20));
        const ssize_t got =
            ::pread(file->fd(), buffer->data(), static_cast<std::size_t>(want), position % size);
        if (got <= 0 || g_stopping.load() || !sink.write(buffer->data(), static_cast<std::size_t>(got)))
            return false;
        // Pauses for the bytes sent at the rate, as BodySender::send does.
        return rate <= 0 || Pause(std::chrono::milliseconds(got * 1000 / rate));
    }
};

// Range "bytes=S-" or "bytes=S-E": false when absent or not of that form.
bool ParseRange(const std::string& header, long long size, long long& first, long long& last) {
    // A comma means several ranges, and that form returns false, so the whole body is sent with
    // 200. A suffix range such as 'bytes=-500' also fails, because the start must be digits.
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos)
        return false;
    const std::string spec = header.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos || !ParseNumber(spec.substr(0, dash), first))
        return false;
    // An open end, or an end past the file, is clamped to the last byte. For example,
    // 'bytes=100-999' on a 500-byte file gives 100 to 499.
    last = size - 1;
    const std::string tail = spec.substr(dash + 1);
    long long end = 0;
    if (!tail.empty()) {
        if (!ParseNumber(tail, end) || end < first)
            return false;
        last = std::min(last, end);
    }
    return true;
}

class UpdateServer {
public:
    // Without a certificate the server speaks plain HTTP. With one, SSLServer loads the PEM files,
    // and main checks is_valid before listening.
    explicit UpdateServer(Options& options)
        : options_(options),
          server_(options.tlsCert.empty() ? std::make_unique<httplib::Server>()
                                          : std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(),
                                                                                 options.tlsKey.c_str())) {
        // One handler for every GET path; serve does all routing, range handling and fault
        // handling.
        server_->Get(R"(.*)",
                     [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        if (!options_.quiet) {
            server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
                std::fprintf(stderr, "update-server: %s %s %d\n", req.method.c_str(), req.target.c_str(),
                             res.status);
            });
        }
    }

    httplib::Server& server() { return *server_; }

private:
    // Exact match on the path without its query, so a query string does not change which fault
    // applies.
    Fault* faultFor(const std::string& path) {
        auto it = options_.faults.find(path);
        return it == options_.faults.end() ? nullptr : it->second.get();
    }

    // The order matters. A fault status or redirect answers before the file is looked up. Then
    // come 404 and 403, the validators, the sender settings, hostile faults, chunked bodies, and
    // last the range handling for a sized body.
    void serve(const httplib::Request& req, httplib::Response& res) {
        // The range is answered here, not by the library.
        const std::string rangeHeader = req.get_header_value("Range");
        // The library's parsed ranges are dropped, so only the range logic below shapes the
        // response.
        const_cast<httplib::Request&>(req).ranges.clear();

        const std::string path = OriginPath(req.path);
        Fault* fault = faultFor(path);
        // Every request of a faulted path takes a number, even one then answered with a status or
        // redirect. Those answers count toward truncate-once and overlap.
        const int request = fault ? fault->requests.fetch_add(1) : 0;
        if (fault && fault->status) {
            res.status = fault->status;
            res.set_content("status " + std::to_string(fault->status) + "\n", "text/plain");
            return;
        }
        if (fault && !fault->redirect.empty()) {
            res.set_redirect(fault->redirect, 302);
            return;
        }
        struct stat info {};
        // main strips the folder's trailing slashes and path starts with '/', so the two join with
        // a single slash.
        const std::string file = options_.folder + path;
        // Directories and other non-regular files get 404, just as missing files do.
        if (!SafePath(path) || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        auto opened = std::make_shared<OpenFile>(file);
        if (opened->fd() < 0) {
            res.status = 403;
            res.set_content("cannot read\n", "text/plain");
            return;
        }
        const long long size = info.st_size;
        char etag[64];
        // A strong ETag built from the size and the modification time in nanoseconds, both written
        // in hex. For example, a 255-byte file gives a tag starting '"ff-'.
        std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                          static_cast<unsigned long long>(info.st_mtim.tv_nsec));
        const std::string lastModified = HttpDate(info.st_mtim.tv_sec);
        // novalidator drops both headers, and with them range support, because rangeAllowed
        // requires validators.
        const bool validators = !(fault && fault->noValidator);
        if (validators) {
            res.set_header("ETag", etag);
            res.set_header("Last-Modified", lastModified);
        }

        BodySender sender;
        sender.file = opened;
        sender.buffer = std::make_shared<std::vector<char>>(kChunk);
        sender.begin = 0;
        sender.end = size;
        // A path's own rate takes precedence over --rate.
        sender.rate = fault && fault->rate ? fault->rate : options_.rate;
        sender.stall = fault && fault->stall;
        sender.corruptAt = fault ? fault->corruptAt : -1;
        // truncate cuts every response of the path; truncate-once cuts only the first request,
        // number 0.
        if (fault && fault->truncateAfter >= 0 && (!fault->truncateOnce || request == 0))
            sender.cutAfter = fault->truncateAfter;

        if (fault && fault->overlap) {
            sender.overlap = fault;
            sender.request = request;
        }
        // Hostile faults and chunked bodies answer before Range is looked at.
        if (fault && serveHostile(*fault, sender, size, res))
            return;
        if (fault && fault->chunked) {
            res.set_chunked_content_provider(
                "application/octet-stream", [sender](std::size_t offset, httplib::DataSink& sink) mutable {
                    return sender.send(static_cast<long long>(offset), sink, true);
                });
            return;
        }

        const std::string ifRange = req.get_header_value("If-Range");
        // A range applies only when validators are on and If-Range is absent or exactly matches
        // the ETag or Last-Modified. A mismatch gives the whole body with 200.
        const bool rangeAllowed = !(fault && fault->noRange) && validators &&
                                  (ifRange.empty() || ifRange == etag || ifRange == lastModified);
        long long first = 0;
        long long last = 0;
        if (rangeAllowed && ParseRange(rangeHeader, size, first, last)) {
            if (first >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            res.status = 206;
            // For example, 'bytes=100-' on a 500-byte file gives 'bytes 100-499/500' and sends
            // offsets 100 to 499.
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                "/" + std::to_string(size));
            sender.begin = first;
            sender.end = last + 1;
        } else {
            res.status = 200;
        }
        res.set_header("Accept-Ranges", "bytes");
        // The content length is the chosen span. The library's offset counts from the start of the
        // span, just as send's position does.
        res.set_content_provider(static_cast<std::size_t>(sender.end - sender.begin),
                                 "application/octet-stream",
                                 [sender](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                                     return sender.send(static_cast<long long>(offset), sink, false);
                                 });
    }

    // Answers for the faults of servers that send something other than what was asked; false when
    // the response is left to the usual path.
    static bool serveHostile(const Fault& fault, const BodySender& sender, long long size,
                             httplib::Response& res) {
        // Only headers are added: each encoding gives one header line, and the body bytes go out
        // unchanged.
        for (const std::string& encoding : fault.encodings)
            res.set_header("Content-Encoding", encoding);
        if (fault.partial > 0) {
            // Sends the first min(size, partial) bytes. For example, partial 100 on a 40-byte file
            // sends 0 to 39. Content-Range still states the true size.
            const long long last = std::min(size, fault.partial) - 1;
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-" + std::to_string(last) + "/" + std::to_string(size));
            // The part is a copy with a shorter end, so the cut, corrupt, rate, stall and overlap
            // settings still apply to it.
            BodySender part = sender;
            part.end = last + 1;
            res.set_content_provider(
                static_cast<std::size_t>(last + 1), "application/octet-stream",
                [part](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                    return part.send(static_cast<long long>(offset), sink, false);
                });
            return true;
        }
        if (!fault.endless && fault.announce < 0)
            return false;
        // An empty file cannot be repeated, because RepeatSender takes the position modulo size.
        if (size <= 0) {
            res.status = 500;
            res.set_content("nothing to repeat\n", "text/plain");
            return true;
        }
        // Reuses the open file, the buffer and the chosen rate. The cut, corrupt, stall and
        // overlap settings are not carried over.
        RepeatSender repeat{sender.file, sender.buffer, size, sender.rate};
        if (fault.endless) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [repeat](std::size_t offset, httplib::DataSink& sink) mutable {
                                                 return repeat.send(static_cast<long long>(offset), sink);
                                             });
        } else {
            // announce states fault.announce bytes as the length. RepeatSender keeps sending the
            // file over and over, and stops only when the client leaves, a read or write fails, or
            // the server stops.
            res.set_content_provider(
                static_cast<std::size_t>(fault.announce), "application/octet-stream",
                [repeat](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                    return repeat.send(static_cast<long long>(offset), sink);
                });
        }
        return true;
    }

    // Refers to main's Options, which outlive the server. The faults' request counters are updated
    // through it.
    Options& options_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    // --help makes ParseOptions return 2 and the program exit 0 here; a usage error exits 1.
    if (parsed != 0)
        return parsed == 2 ? 0 : 1;
    std::error_code error;
    if (!std::filesystem::is_directory(options.folder, error)) {
        std::fprintf(stderr, "update-server: '%s' is not a folder\n", options.folder.c_str());
        return 1;
    }
    // Trailing slashes are removed but a lone '/' is kept, so folder and path join with one slash.
    while (options.folder.size() > 1 && options.folder.back() == '/')
        options.folder.pop_back();

    // Signals are taken by sigwait below; every thread created from here on has them blocked.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored, so a client that leaves mid-body causes a failed write rather than
    // ending the process. SIGTERM and SIGINT are blocked before the listener thread starts, so
    // that thread inherits the mask and sigwait below receives the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    UpdateServer server(options);
    httplib::Server& http = server.server();
    // Fails when the TLS certificate or key could not be loaded.
    if (!http.is_valid()) {
        std::fprintf(stderr, "update-server: cannot use the certificate '%s' and key '%s'\n",
                     options.tlsCert.c_str(), options.tlsKey.c_str());
        return 1;
    }
    int port = options.port;
    // Port 0 asks the system for a free port and returns its number. An explicit port that cannot
    // be bound is recorded as -1.
    if (port == 0) {
        port = http.bind_to_any_port("127.0.0.1");
    } else if (!http.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "update-server: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // Listening runs on its own thread, so the main thread can wait up to 10 s for is_running and
    // then announce the port.
    std::thread listener([&http] { http.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!http.is_running()) {
        std::fprintf(stderr, "update-server: the server did not start\n");
        http.stop();
        listener.join();
        return 1;
    }
    // Flushed at once, so a test reading stdout through a pipe sees 'port N' as soon as requests
    // can be served.
    std::printf("port %d\n", port);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The flag is set before stop, so senders in pause, stall or overlap loops end their
    // connections. This lets stop and join finish.
    g_stopping.store(true);
    http.stop();
    listener.join();
    return 0;
}
