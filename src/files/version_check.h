// The check for a newer release, made when the performer leaves through
// Exit: the web site's release file holds the latest release's minor number
// in decimal ("63" for 3.63), fetched over HTTPS on a worker thread within
// a few seconds. Nothing is said when the site cannot be reached, answers
// late or sends something else.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace cantorello {

class SettingsStore;

// This program's release, major.minor (the project's version).
inline constexpr int kReleaseMajor = CANTORELLO_VERSION_MAJOR;
inline constexpr int kReleaseMinor = CANTORELLO_VERSION_MINOR;

// The path of the release file on the web site ("/website"), the setting
// "/versionfile".
inline constexpr const char *kDefaultReleaseFile = "/version.txt";
// The site's pages the program opens.
inline constexpr const char *kDownloadPage = "/en/download/";

inline constexpr std::chrono::milliseconds kVersionCheckBudget{3000};

// The release number of a release file: decimal digits (at most six),
// optionally with white space around them; nothing otherwise.
std::optional<int> parseRelease(std::string_view text);

// Whether the check may fetch this address: HTTPS anywhere, plain HTTP only
// from this machine (a server on a loopback address).
bool fetchAllowed(const std::string &url);

struct FetchResult {
    bool ok = false;    // a whole 2xx answer came
    std::string body;   // at most a few kilobytes
    std::string error;  // why not, when not
};
// A GET of `url` on the calling thread; given up after `budget`, or soon
// after `stop` is set.
FetchResult fetchText(const std::string &url, std::chrono::milliseconds budget,
                      const std::atomic<bool> &stop);

// fetchText on a worker thread of its own. wait() (or the destructor) stops
// the worker and joins it, so nothing outlives the object.
class ReleaseFetch {
public:
    ReleaseFetch(std::string url, std::chrono::milliseconds budget);
    ~ReleaseFetch();
    ReleaseFetch(const ReleaseFetch &) = delete;
    ReleaseFetch &operator=(const ReleaseFetch &) = delete;

    // Waits for the answer, at most the budget: what came, or why not.
    FetchResult wait();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds budget_;
    std::thread worker_;
};

// The whole check: fetches the release file within `budget`; a release
// number read is stored in "/versionchecked", and a number above the one
// stored before and above this program's own asks once whether to open the
// download page. `log` (when set) hears why nothing was read.
void checkVersion(SettingsStore &store, std::chrono::milliseconds budget = kVersionCheckBudget,
                  const std::function<void(const std::string &)> &log = {});

}  // namespace cantorello
