// The decisions of the image score without a window: the chord rectangles
// of a scanned chart and their list file, which rectangle a click chooses,
// linking a drawn rectangle to the current chord, the image's fit into the
// view and the bars under the current and the next chord's rectangles.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cantorello {

// A rectangle as its top-left corner, width and height.
struct ImageRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ImageRect &) const = default;
    bool hasArea() const { return width > 0 && height > 0; }
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
};

// The rectangle between two corners given in any order.
ImageRect spannedRect(int x0, int y0, int x1, int y1);

struct ImageSize {
    int width = 0, height = 0;
    bool operator==(const ImageSize &) const = default;
};

// The size an image of `image` pixels is shown at in a client area: the full
// width, or the full height when the image at full width would be taller
// than the client; never less than one pixel across. Zero sides (an image
// without pixels, a hidden view) give a zero size, never a division by zero.
ImageSize fitImage(ImageSize image, ImageSize client);

// What the first bytes of a file say about it as a PNG image.
struct ImageCheck {
    enum class Problem { none, unreadable, notPng, noPixels, tooLarge, undecodable };
    Problem problem = Problem::unreadable;
    ImageSize size;  // from the header, when it has one
};
// The most pixels an image may have to be decoded (a page scanned at 600 dpi
// has about 35 million); larger ones are refused from their header alone.
constexpr long long kMostImagePixels = 60'000'000;
// The header only: a PNG that passes may still fail to decode (undecodable).
ImageCheck checkPngFile(const std::string &path);
// The notice the view shows instead of an image with that problem.
std::string imageNotice(const ImageCheck &check, const std::string &fileName);

// The rectangles linked to the chords of the grid, slot n for the chord of
// index n, in image pixels, and the list file that keeps them beside the
// image: a header line, then "x;y;width;height" per slot, CRLF line ends.
class chord_rectangles {
public:
    static constexpr int kSlots = 200;
    static constexpr const char *kHeader = "list of rectangles CantorelloV3";

    int count() const { return count_; }
    // Slot `index` (empty outside the table).
    ImageRect slot(int index) const;

    // The list's lines (the first, the header, is ignored whatever it holds).
    // Every further line takes the next slot, except that leading all-zero
    // slots are not kept; a line without exactly four fields leaves its slot
    // as it was. Lines past the last slot are ignored.
    void read(const std::vector<std::string> &lines);
    // False when the file exists but cannot be read; a missing file reads as
    // an empty list.
    bool readFile(const std::string &path);
    std::vector<std::string> lines() const;
    bool writeFile(const std::string &path) const;

    // The slot a click at (x, y) chooses, or -1: its 10 x 10 square's first
    // overlapping slot, else the slot whose top-left corner is nearest (by
    // the larger squared distance along x or y), if below 100000.
    int choose(int x, int y) const;
    // Slot `index` := r; false (and nothing changes) outside the table.
    bool link(int index, const ImageRect &r);

private:
    std::array<ImageRect, kSlots> rects_{};
    int count_ = 0;
};

// The bar under slot `index`'s rectangle, in window pixels, at the given
// scale; nothing when the slot is outside the table or has no area.
std::optional<ImageRect> barUnder(const chord_rectangles &rects, int index, double scaleX,
                                  double scaleY);
constexpr int kBarHeight = 5;

// The image view's state between the engine's positions and the mouse: the
// current chord, the bars to paint and what a release of the button does.
class bitmapscore_model {
public:
    chord_rectangles rects;

    // A new scaling (or a reread list): the next position is shown again.
    void setScale(double scaleX, double scaleY);
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }
    void forgetShown() { lastShown_ = lastNext_ = kNothingShown; }
    // A window point in image pixels.
    void toImage(int x, int y, int &imageX, int &imageY) const;

    // The chord of `index` is current: true when it was not the one shown, so
    // the bars must be painted again. The bar moves under the chord's
    // rectangle; with no rectangle there (or an index outside the table) it
    // stays where it was.
    bool setPosition(int index);
    // The chord that comes next, marked lighter for reading ahead; true when
    // its bar changed. Without a rectangle (or the same one as the current
    // chord's) it has no bar.
    bool setNext(int index);
    int current() const { return current_; }
    int next() const { return next_; }
    const ImageRect &bar() const { return bar_; }
    const ImageRect &nextBar() const { return nextBar_; }

    // A button release over the rectangle `selection` (image pixels).
    struct Release {
        enum class Kind { nothing, chose, linked, refused, cancelled };
        Kind kind = Kind::nothing;
        int slot = -1;     // chosen or linked
        bool writeFailed = false;
    };
    // A small selection, or any while no chord is current, is a click that
    // chooses a slot (the caller moves the chord module there). Otherwise the
    // selection is linked to the current chord, after the "Score link"
    // question while `askLink` holds, and the list is written to `listFile`.
    Release release(const ImageRect &selection, const std::string &listFile);
    bool askLink() const { return askLink_; }

    // The question before a link and its answers.
    static constexpr const char *kLinkQuestion = "link this rectangle to the current chord ?";
    static constexpr const char *kLinkCaption = "Score link";

private:
    static constexpr int kNothingShown = -2;  // no index is -2, not even "no chord"

    double scaleX_ = 1.0, scaleY_ = 1.0;
    int current_ = -1;
    int next_ = -1;
    int lastShown_ = kNothingShown, lastNext_ = kNothingShown;
    ImageRect bar_, nextBar_;
    bool askLink_ = true;
};

}  // namespace cantorello
