// The pages decoded ahead: what the performance reaches next is ready
// without the window decoding it (and said to be, for its bitmaps), pages
// replaced never show an image of the pages before, and a damaged page is
// no image.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <wx/image.h>
#include <wx/mstream.h>

#include "views/page_images.h"

using namespace cantorello;

namespace {

// A PNG of one colour; the red value tells the pages apart.
std::string pagePng(unsigned char red) {
    wxImage image(60, 40);
    image.SetRGB(wxRect(0, 0, 60, 40), red, 10, 20);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, wxBITMAP_TYPE_PNG)) return {};
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

bool readySoon(page_images &images, int page) {
    for (int i = 0; i < 2000 && !images.ready(page); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return images.ready(page);
}

}  // namespace

TEST(PageImages, ThePagesAskedForAreDecodedAheadAndReplacedPagesNeverShow) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    page_images images;
    std::atomic<int> told{0};  // the window posts itself the bitmaps on each
    images.setOnDecoded([&told] { ++told; });
    images.setPages({pagePng(1), pagePng(2), pagePng(3), "not a png"});
    EXPECT_FALSE(images.ready(1));
    images.prefetch({1, 2});
    ASSERT_TRUE(readySoon(images, 1));
    ASSERT_TRUE(readySoon(images, 2));
    EXPECT_EQ(told, 2);
    images.makeBitmaps();
    EXPECT_EQ(images.bitmap(1).GetWidth(), 60);
    EXPECT_FALSE(images.ready(0)) << "only what was asked for";
    EXPECT_EQ(images.image(2).GetRed(5, 5), 3);
    // Not decoded ahead: decoded when asked, the same picture.
    EXPECT_EQ(images.image(0).GetRed(5, 5), 1);
    EXPECT_FALSE(images.image(3).IsOk()) << "a damaged page";
    EXPECT_FALSE(images.image(4).IsOk()) << "no such page";
    // What is no longer ahead is let go.
    images.prefetch({2});
    EXPECT_FALSE(images.ready(1));
    EXPECT_TRUE(images.ready(2));

    // New pages while the old ones are on their way: only the new ones.
    images.prefetch({0, 1});
    images.setPages({pagePng(7), pagePng(8)});
    images.prefetch({1});
    ASSERT_TRUE(readySoon(images, 1));
    EXPECT_EQ(images.image(1).GetRed(5, 5), 8);
    EXPECT_EQ(images.image(0).GetRed(5, 5), 7);
}
