// The page images of an engraved score, decoded from their PNG bytes. A
// page turn must not decode on the window's thread (about 16 ms a page of
// 1000 x 800): the pages the performance reaches next are decoded ahead on
// a thread of this class, and the window takes them when it draws. Only the
// window's thread calls the public functions and touches a decoded image.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>

namespace cantorello {

class page_images {
public:
    page_images();
    ~page_images();  // the thread is stopped and joined
    page_images(const page_images &) = delete;
    page_images &operator=(const page_images &) = delete;

    // New pages (PNG bytes, page 0 first): what was decoded before goes.
    void setPages(std::vector<std::string> pages);
    // Decodes these pages ahead, in this order, and forgets the decoded
    // pages not among them.
    void prefetch(const std::vector<int> &pages);
    // The page decoded: taken from what was decoded ahead, else decoded
    // now. Invalid for a page that does not exist or does not decode.
    wxImage image(int page);
    // The same as a bitmap to draw, made once.
    wxBitmap bitmap(int page);
    // Makes the bitmaps of the pages decoded ahead so far, so that a turn
    // finds them made.
    void makeBitmaps();
    // Called on the decoding thread each time a page is decoded ahead: the
    // window posts itself a makeBitmaps().
    void setOnDecoded(std::function<void()> onDecoded);
    // Whether the page is decoded already (what came from the thread
    // counted).
    bool ready(int page);

private:
    void run(std::stop_token stop);
    void takeDecoded();
    static std::unique_ptr<wxImage> decode(const std::string &bytes);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Shared with the thread, under the lock.
    std::vector<std::shared_ptr<const std::string>> bytes_;
    std::uint64_t generation_ = 0;
    std::deque<int> todo_;
    std::vector<std::pair<int, std::unique_ptr<wxImage>>> decoded_;
    std::function<void()> onDecoded_;
    // The window's own.
    std::map<int, wxImage> ready_;
    std::map<int, wxBitmap> bitmaps_;
    std::jthread thread_;
};

}  // namespace cantorello
