/*
 * Decodes PNG pages on a thread of its own and keeps them as images and bitmaps for drawing.
 * prefetch queues page numbers, run decodes them and leaves the images in decoded_, and
 * takeDecoded moves them into ready_, from which the bitmaps are made. The mutex guards what both
 * threads touch. setPages raises a generation count, by which run recognises an image of pages
 * already replaced.
 */
#include "views/page_images.h"

#include <algorithm>

#include <wx/log.h>
#include <wx/mstream.h>

namespace cantorello {

// thread_ is the last member, so the mutex, the queue and the maps exist before run starts.
page_images::page_images() : thread_([this](std::stop_token stop) { run(stop); }) {}

page_images::~page_images() {
    // A decode under way is finished first and may still call onDecoded_, so what that callback
    // uses must live until the join returns.
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

std::unique_ptr<wxImage> page_images::decode(const std::string &bytes) {
    if (bytes.empty()) return nullptr;
    // A damaged image is a line in the log of the caller, not a box here.
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    auto image = std::make_unique<wxImage>();
    if (!image->LoadFile(in, wxBITMAP_TYPE_PNG) || !image->IsOk()) return nullptr;
    return image;
}

void page_images::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        wake_.wait(lock, stop, [this] { return !todo_.empty(); });
        // The wait also returns on a stop, when the queue may be empty and front() must not be
        // called.
        if (stop.stop_requested()) break;
        const int page = todo_.front();
        todo_.pop_front();
        if (page < 0 || page >= static_cast<int>(bytes_.size())) continue;
        // The shared pointer keeps the bytes alive while the lock is released, even if setPages
        // drops them from bytes_ meanwhile.
        const std::shared_ptr<const std::string> bytes = bytes_[static_cast<size_t>(page)];
        const std::uint64_t generation = generation_;
        lock.unlock();
        std::unique_ptr<wxImage> image = decode(*bytes);
        lock.lock();
        // An image of pages replaced meanwhile is dropped here: nobody else
        // ever saw it.
        if (generation == generation_ && image) {
            decoded_.emplace_back(page, std::move(image));
            if (onDecoded_) {
                // A copy is called with the lock released, so the window's thread can use this
                // class, or replace the callback, while it runs.
                const std::function<void()> told = onDecoded_;
                lock.unlock();
                told();
                lock.lock();
            }
        }
    }
}

void page_images::setPages(std::vector<std::string> pages) {
    // Takes the old images out of the shared list, so that they are freed after the lock is
    // released.
    std::vector<std::pair<int, std::unique_ptr<wxImage>>> old;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        bytes_.clear();
        for (std::string &p : pages) bytes_.push_back(std::make_shared<const std::string>(std::move(p)));
        todo_.clear();
        old.swap(decoded_);
    }
    ready_.clear();
    bitmaps_.clear();
}

void page_images::setOnDecoded(std::function<void()> onDecoded) {
    std::lock_guard lock(mutex_);
    onDecoded_ = std::move(onDecoded);
}

void page_images::takeDecoded() {
    std::vector<std::pair<int, std::unique_ptr<wxImage>>> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(decoded_);
    }
    // emplace keeps an image already there, so a page decoded both ahead and on demand stays as it
    // first came.
    for (auto &[page, image] : taken) ready_.emplace(page, *image);
}

void page_images::prefetch(const std::vector<int> &pages) {
    // Taken first, so that pages just decoded are not queued again. With 2 and 3 decoded,
    // prefetch({3, 4}) forgets 2, keeps 3 and queues 4.
    takeDecoded();
    auto keep = [&pages](auto &map) {
        for (auto it = map.begin(); it != map.end();)
            it = std::find(pages.begin(), pages.end(), it->first) == pages.end() ? map.erase(it) : std::next(it);
    };
    keep(ready_);
    keep(bitmaps_);
    {
        std::lock_guard lock(mutex_);
        todo_.clear();
        for (int p : pages)
            if (!ready_.count(p) && p >= 0 && p < static_cast<int>(bytes_.size())) todo_.push_back(p);
    }
    wake_.notify_all();
}

bool page_images::ready(int page) {
    takeDecoded();
    return ready_.count(page) > 0;
}

wxImage page_images::image(int page) {
    takeDecoded();
    if (auto it = ready_.find(page); it != ready_.end()) return it->second;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard lock(mutex_);
        if (page < 0 || page >= static_cast<int>(bytes_.size())) return wxImage();
        bytes = bytes_[static_cast<size_t>(page)];
    }
    // Decodes on the calling thread, outside the lock. A failure is not remembered, so the next
    // call tries again.
    std::unique_ptr<wxImage> image = decode(*bytes);
    if (!image) return wxImage();
    return ready_.emplace(page, *image).first->second;
}

wxBitmap page_images::bitmap(int page) {
    if (auto it = bitmaps_.find(page); it != bitmaps_.end()) return it->second;
    const wxImage decoded = image(page);
    if (!decoded.IsOk()) return wxBitmap();
    return bitmaps_.emplace(page, wxBitmap(decoded)).first->second;
}

void page_images::makeBitmaps() {
    takeDecoded();
    for (const auto &[page, decoded] : ready_)
        if (!bitmaps_.count(page)) bitmaps_.emplace(page, wxBitmap(decoded));
}

}  // namespace cantorello
