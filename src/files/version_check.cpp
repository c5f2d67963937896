/*
 * Compares a release number fetched from the web site with the stored and the running one, and
 * asks about a newer one. checkVersion builds the address and waits on a ReleaseFetch, whose
 * worker runs fetchText; libcurl calls keepBody and progress from inside that transfer. The two
 * threads meet in a Shared record: its mutex covers the result and the done flag, while the atomic
 * stop flag reaches the transfer without it. Failures come back as text in FetchResult and end at
 * the log.
 */
#include "files/version_check.h"

#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <curl/curl.h>

#include "base/text.h"
#include "settings/settings.h"
#include "ui/prompt.h"

namespace cantorello {

namespace {

// A release file is a number: anything longer is not one.
constexpr size_t kMaxBody = 4096;

// State of one fetch, handed to both callbacks as their user pointer. `stop` must be set before
// the transfer starts, as progress reads through it unchecked.
struct Transfer {
    std::string body;
    bool tooLong = false;
    const std::atomic<bool> *stop = nullptr;
};

// One answer may come in several pieces. With 4000 bytes kept, a piece of 96 still fits and one of
// 97 is refused whole; taking fewer bytes than offered makes libcurl fail the transfer, and
// tooLong tells fetchText the reason.
size_t keepBody(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxBody) {
        transfer->tooLong = true;
        return 0;  // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// A nonzero return makes libcurl abort, which is how a set stop flag ends a running transfer.
int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->stop->load() ? 1 : 0;
}

std::once_flag curlStarted;

struct UrlParts {
    std::string scheme, host;
};

// libcurl splits the address itself, so no second set of URL rules is kept here. The strings it
// hands out are copied into UrlParts before they are freed; freeing a null one does nothing.
std::optional<UrlParts> partsOf(const std::string &url) {
    CURLU *handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<UrlParts> parts;
    char *scheme = nullptr, *host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        parts = UrlParts{scheme, host};
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return parts;
}

// This machine: "localhost" (which libcurl never asks a name server
// about), ::1, or an address of 127.0.0.0/8 written as one.
bool loopback(const std::string &host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

// Trimming lets a final line end pass: "63\n" gives 63. Six digits reach 999999 at most, which
// fits an int.
std::optional<int> parseRelease(std::string_view text) {
    text = base::trim_view(text);
    if (text.empty() || text.size() > 6) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;  // no sign: a release number
    return base::parse_int(text);
}

bool fetchAllowed(const std::string &url) {
    const std::optional<UrlParts> parts = partsOf(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && loopback(parts->host);
}

FetchResult fetchText(const std::string &url, std::chrono::milliseconds budget,
                      const std::atomic<bool> &stop) {
    FetchResult result;
    if (!fetchAllowed(url)) {
        result.error = "not an address the check fetches: " + url;
        return result;
    }
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *curl = curl_easy_init();
    if (!curl) {
        result.error = "no transfer";
        return result;
    }
    Transfer transfer;
    transfer.stop = &stop;
    const long ms = static_cast<long>(budget.count());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Plain HTTP only reaches this machine (fetchAllowed); a redirect may
    // only lead to HTTPS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no alarm signals
    // libcurl takes a total timeout of 0 as no limit, so only a positive budget bounds the fetch.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const std::string agent = "Cantorello/" + std::to_string(kReleaseMajor) + "." +
                              std::to_string(kReleaseMinor);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        result.error = transfer.tooLong ? "an answer of more than " + std::to_string(kMaxBody) + " bytes"
                                        : curl_easy_strerror(code);
        return result;
    }
    // Statuses of 400 and up have already failed through FAILONERROR; this catches others outside
    // 2xx, such as 304.
    if (status < 200 || status > 299) {
        result.error = "HTTP status " + std::to_string(status);
        return result;
    }
    result.ok = true;
    result.body = std::move(transfer.body);
    return result;
}

struct ReleaseFetch::Shared {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    FetchResult result;
    std::atomic<bool> stop{false};
};

ReleaseFetch::ReleaseFetch(std::string url, std::chrono::milliseconds budget)
    : shared_(std::make_shared<Shared>()), budget_(budget) {
    // The worker holds its own reference to Shared and its own url and budget, and does not touch
    // the object. The fetch runs unlocked; the mutex is taken only to hand over the result.
    worker_ = std::thread([shared = shared_, url = std::move(url), budget] {
        FetchResult result = fetchText(url, budget, shared->stop);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->done = true;
        shared->doneChanged.notify_all();
    });
}

ReleaseFetch::~ReleaseFetch() {
    shared_->stop = true;
    if (worker_.joinable()) worker_.join();
}

FetchResult ReleaseFetch::wait() {
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // The transfer keeps to the budget itself; the margin covers its
        // last steps.
        shared_->doneChanged.wait_for(lock, budget_ + std::chrono::milliseconds(300),
                                      [this] { return shared_->done; });
    }
    // Ends a transfer still running after the wait. Once the worker is joined nobody else writes
    // to Shared, so the result is read without the lock.
    shared_->stop = true;
    if (worker_.joinable()) worker_.join();
    FetchResult result = shared_->result;
    if (!shared_->done) result.error = "no answer in time";
    return result;
}

void checkVersion(SettingsStore &store, std::chrono::milliseconds budget,
                  const std::function<void(const std::string &)> &log) {
    const std::string site = websiteAddress(store);
    const std::string path = store.readText("/versionfile", kDefaultReleaseFile);
    // A path of the site, never a part of its host.
    std::string url = site;
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    const auto said = [&](const std::string &why) {
        if (log) log("version check: " + why);
    };
    if (!fetchAllowed(url)) return said("not an address the check fetches: " + url);
    ReleaseFetch fetch(url, budget);
    const FetchResult answer = fetch.wait();
    if (!answer.ok) return said(url + ": " + answer.error);
    const std::optional<int> release = parseRelease(answer.body);
    if (!release) return said(url + ": not a release number");
    // The old value is read before it is overwritten, and the new one is stored before the
    // question, so a refusal also counts as asked. Running 63 with 64 stored, an answer of 65
    // asks; the next check finds 65 stored and stays silent.
    const int before = store.readInt("/versionchecked", kReleaseMinor);
    store.writeInt("/versionchecked", *release);
    // Once per release, and never for the one running or an older one.
    if (*release <= before || *release <= kReleaseMinor) return;
    if (prompt().question("New version " + std::to_string(kReleaseMajor) + "." + std::to_string(*release) +
                              " available. Go to the web-page ?",
                          "update", PromptIcon::question))
        prompt().openUrl(site + kDownloadPage);
}

}  // namespace cantorello
