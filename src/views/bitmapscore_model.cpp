/*
 * Turns a PNG header, a list of rectangles and mouse coordinates into what an image score shows.
 * checkPngFile judges a file from its first 24 bytes, fitImage sizes the image, and setScale
 * records the two ratios with which toImage and barUnder pass between image and window pixels.
 * setPosition, setNext and release share current_ and the rectangle table; lastShown_ and
 * lastNext_ remember the indexes already shown, so that a repeated one asks for no repaint. After
 * a change of scale or a new link they must be forgotten, or a repeated index would keep the old
 * bar.
 */
#include "views/bitmapscore_model.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "files/text_file.h"
#include "ui/prompt.h"

namespace cantorello {

ImageRect spannedRect(int x0, int y0, int x1, int y1) {
    ImageRect r;
    r.x = std::min(x0, x1);
    r.y = std::min(y0, y1);
    r.width = std::max(x0, x1) - r.x;
    r.height = std::max(y0, y1) - r.y;
    return r;
}

ImageSize fitImage(ImageSize image, ImageSize client) {
    if (image.width <= 0 || image.height <= 0 || client.width <= 0 || client.height <= 0) return {};
    // In 64 bits: a large scan times a wide screen passes the range of int.
    const long long w = image.width, h = image.height, cw = client.width, ch = client.height;
    // The height at full client width, cut to whole pixels. An image of 2000 x 1000 in a client of
    // 800 x 600 gives 400, which fits, so it shows at 800 x 400. In a client of 800 x 300 the 400
    // is too tall, so the height becomes 300 and the width 2000 * 300 / 1000 = 600.
    const long long fullWidthHeight = h * cw / w;
    // A very thin image keeps one pixel across rather than none.
    if (ch < fullWidthHeight) return {static_cast<int>(std::max(1LL, w * ch / h)), client.height};
    return {client.width, static_cast<int>(std::max(1LL, fullWidthHeight))};
}

ImageCheck checkPngFile(const std::string &path) {
    ImageCheck out;
    std::ifstream in(path, std::ios::binary);
    // The problem starts as unreadable, so this return already carries the right answer.
    if (!in) return out;
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char *>(head), sizeof head);
    // A short file puts the stream in a failed state, so the count is what tells how much arrived:
    // under 8 bytes is notPng, 8 to 23 bytes after a good signature is undecodable.
    const std::streamsize got = in.gcount();
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got < 8 || !std::equal(signature, signature + 8, head)) {
        out.problem = ImageCheck::Problem::notPng;
        return out;
    }
    // The first chunk is IHDR: its length, its name, then width and height.
    if (got < 24 || std::string(reinterpret_cast<char *>(head + 12), 4) != "IHDR") {
        out.problem = ImageCheck::Problem::undecodable;
        return out;
    }
    // PNG stores numbers with the high byte first: 00 00 03 20 reads as 800. The bytes are widened
    // before the shift because a byte of 0x80 or more shifted by 24 would not fit an int.
    auto big = [&](int at) {
        return (static_cast<unsigned long>(head[at]) << 24) | (static_cast<unsigned long>(head[at + 1]) << 16) |
               (static_cast<unsigned long>(head[at + 2]) << 8) | head[at + 3];
    };
    const unsigned long w = big(16), h = big(20);
    if (w == 0 || h == 0) {
        out.problem = ImageCheck::Problem::noPixels;
        return out;
    }
    // The INT_MAX tests come first so that the product of the two sides fits in 64 bits. 10000 x
    // 6000 is exactly the limit and passes.
    if (w > INT_MAX || h > INT_MAX || static_cast<long long>(w) * static_cast<long long>(h) > kMostImagePixels) {
        out.problem = ImageCheck::Problem::tooLarge;
        // The sides are held at INT_MAX so that the notice can still name a size.
        out.size = {static_cast<int>(std::min<unsigned long>(w, INT_MAX)),
                    static_cast<int>(std::min<unsigned long>(h, INT_MAX))};
        return out;
    }
    out.size = {static_cast<int>(w), static_cast<int>(h)};
    out.problem = ImageCheck::Problem::none;
    return out;
}

std::string imageNotice(const ImageCheck &check, const std::string &fileName) {
    using P = ImageCheck::Problem;
    switch (check.problem) {
    case P::none: return {};
    case P::unreadable: return "The image " + fileName + " cannot be read";
    case P::notPng: return fileName + " is not a PNG image";
    case P::noPixels: return "The image " + fileName + " has no pixels";
    case P::tooLarge:
        return "The image " + fileName + " is too large to show (" + std::to_string(check.size.width) +
               " x " + std::to_string(check.size.height) + " pixels)";
    case P::undecodable: return "The image " + fileName + " cannot be decoded";
    }
    return {};
}

namespace {

// The leading decimal number of a field as C's atoi reads it (blanks, a
// sign, digits), 0 when there is none; out-of-range values are held at the
// ends of int.
int leadingNumber(const std::string &field) {
    char *end = nullptr;
    long v = std::strtol(field.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no number, as in "abc"; "12abc" gives 12.
    if (end == field.c_str()) return 0;
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

std::vector<std::string> splitFields(const std::string &line) {
    // Starting with one empty field makes n semicolons give n + 1 fields. "1;2;3;4" has four, but
    // "1;2;3;4;" has five, and read() then does not take its numbers.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ';') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// A list beside an image holds a few hundred short lines; one far larger is
// not a list and reads as one that cannot be opened.
constexpr std::uintmax_t kLargestList = 16 * 1024 * 1024;

}  // namespace

ImageRect chord_rectangles::slot(int index) const {
    if (index < 0 || index >= kSlots) return {};
    return rects_[static_cast<size_t>(index)];
}

void chord_rectangles::read(const std::vector<std::string> &lines) {
    count_ = 0;
    for (size_t n = 1; n < lines.size() && count_ < kSlots; ++n) {
        std::vector<std::string> fields = splitFields(lines[n]);
        ImageRect &r = rects_[static_cast<size_t>(count_)];
        if (fields.size() == 4)
            r = {leadingNumber(fields[0]), leadingNumber(fields[1]), leadingNumber(fields[2]),
                 leadingNumber(fields[3])};
        // Skipping leaves count_ at 0, so the next line is written over slot 0. Once slot 0 is
        // kept, a later all-zero line does take a slot.
        if (count_ == 0 && rects_[0].isZero()) continue;
        ++count_;
    }
}

bool chord_rectangles::readFile(const std::string &path) {
    // Emptied before anything can fail, so that a return of false does not leave the count of a
    // list read earlier.
    count_ = 0;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return true;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kLargestList) return false;
    auto lines = readLines(path);
    if (!lines) return false;
    read(*lines);
    return true;
}

std::vector<std::string> chord_rectangles::lines() const {
    std::vector<std::string> out{kHeader};
    for (int i = 0; i < count_; ++i) {
        const ImageRect &r = rects_[static_cast<size_t>(i)];
        out.push_back(std::to_string(r.x) + ";" + std::to_string(r.y) + ";" + std::to_string(r.width) +
                      ";" + std::to_string(r.height));
    }
    return out;
}

bool chord_rectangles::writeFile(const std::string &path) const { return writeLinesCrlf(path, lines()); }

int chord_rectangles::choose(int x, int y) const {
    // The click's square, 10 x 10 image pixels from the click.
    const long long left = x, top = y, right = left + 10, bottom = top + 10;
    for (int i = 0; i < count_; ++i) {
        const ImageRect &r = rects_[static_cast<size_t>(i)];
        const long long l = std::max<long long>(left, r.x), t = std::max<long long>(top, r.y);
        // The sums are made in 64 bits because x + width may pass the range of int.
        const long long rr = std::min<long long>(right, static_cast<long long>(r.x) + r.width);
        const long long b = std::min<long long>(bottom, static_cast<long long>(r.y) + r.height);
        // The comparison is strict, so rectangles that merely touch do not overlap, nor does one
        // without area. A click at (100, 50) covers 100 to 110 across: a rectangle starting at x =
        // 105 can be hit, one ending at x = 100 cannot.
        if (rr > l && b > t) return i;
    }
    constexpr long long kFarthest = 100000;
    int best = -1;
    long long bestDistance = kFarthest;
    for (int i = 0; i < count_; ++i) {
        const ImageRect &r = rects_[static_cast<size_t>(i)];
        const long long dx = static_cast<long long>(r.x) - left, dy = static_cast<long long>(r.y) - top;
        // No root is taken, so the limit of 100000 lets a corner be at most 316 pixels away along
        // either axis (316 squared is 99856, 317 squared is 100489). An offset of 30 and 40 gives
        // 1600.
        const long long d = std::max(dx * dx, dy * dy);
        // Being strict, this keeps the lowest slot among equally near ones.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

bool chord_rectangles::link(int index, const ImageRect &r) {
    if (index < 0 || index >= kSlots) return false;
    rects_[static_cast<size_t>(index)] = r;
    // Linking past the end also counts the slots between: with a count of 2, linking slot 5 makes
    // it 6, and lines() then writes slots 2 to 4 as well.
    count_ = std::max(count_, index + 1);
    return true;
}

std::optional<ImageRect> barUnder(const chord_rectangles &rects, int index, double scaleX,
                                  double scaleY) {
    if (index < 0 || index >= chord_rectangles::kSlots) return std::nullopt;
    const ImageRect r = rects.slot(index);
    if (!r.hasArea()) return std::nullopt;
    // Each product is cut on its own, as the image is drawn.
    auto cut = [](double v) {
        // Clamped before the cast, since converting a double outside the range of int is
        // undefined.
        return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    };
    // With y = 33, height = 15 and a scale of 0.5, the bar's top is 16 + 7 = 23, where cutting the
    // sum once would give 24.
    return ImageRect{cut(r.x * scaleX), cut(r.y * scaleY) + cut(r.height * scaleY), cut(r.width * scaleX),
                     kBarHeight};
}

// The bars themselves are not recomputed here: they keep the old scale's pixels until a position
// is set again.
void bitmapscore_model::setScale(double scaleX, double scaleY) {
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    forgetShown();
}

void bitmapscore_model::toImage(int x, int y, int &imageX, int &imageY) const {
    auto cut = [](double v) {
        return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    };
    // A scale that is not positive leaves the coordinate as it is instead of dividing by zero. At
    // a scale of 0.5, window pixel 100 is image pixel 200.
    imageX = scaleX_ > 0 ? cut(x / scaleX_) : x;
    imageY = scaleY_ > 0 ? cut(y / scaleY_) : y;
}

bool bitmapscore_model::setPosition(int index) {
    // Set before the early return because release() may have moved current_ without touching
    // lastShown_. After a click chooses slot 4, setPosition(4) therefore still returns true and
    // moves the bar.
    current_ = index;
    if (index == lastShown_) return false;
    if (auto bar = barUnder(rects, index, scaleX_, scaleY_)) bar_ = *bar;
    lastShown_ = index;
    // The next chord's bar gives way to the current one's.
    lastNext_ = kNothingShown;
    // The next bar depends on current_, so it is worked out again even for an unchanged next_;
    // resetting lastNext_ is what gets past the early return in setNext. The result can be
    // dropped, as a repaint is already reported.
    setNext(next_);
    return true;
}

bool bitmapscore_model::setNext(int index) {
    next_ = index;
    if (index == lastNext_) return false;
    lastNext_ = index;
    ImageRect previous = nextBar_;
    nextBar_ = {};
    if (index != current_)
        if (auto bar = barUnder(rects, index, scaleX_, scaleY_)) nextBar_ = *bar;
    // Compares bars, not indexes: moving between two chords without rectangles changes nothing to
    // paint.
    return nextBar_ != previous;
}

bitmapscore_model::Release bitmapscore_model::release(const ImageRect &selection,
                                                      const std::string &listFile) {
    Release out;
    // Both sides must be under 5 pixels to make a click, so a flat drag of 40 x 2 still links.
    if ((selection.width < 5 && selection.height < 5) || current_ == -1) {
        out.slot = rects.choose(selection.x, selection.y);
        if (out.slot >= 0) {
            out.kind = Release::Kind::chose;
            // Moved at once, so a rectangle drawn next is linked to the chosen chord even if no
            // position has arrived since.
            current_ = out.slot;
        }
        return out;
    }
    if (current_ < 0 || current_ >= chord_rectangles::kSlots) {
        out.kind = Release::Kind::refused;
        return out;
    }
    if (askLink_) {
        int answer = prompt().buttons(kLinkQuestion, kLinkCaption, {"Always link", "Link now", "Cancel"},
                                      false, PromptIcon::question);
        // Answer 0 links and stops the question for the life of this object, 1 links this once,
        // and any other answer cancels with the table unchanged.
        if (answer == 0) {
            askLink_ = false;
        } else if (answer != 1) {
            out.kind = Release::Kind::cancelled;
            return out;
        }
    }
    rects.link(current_, selection);
    out.kind = Release::Kind::linked;
    out.slot = current_;
    // The link stays in the table even when the list cannot be written; writeFailed tells the
    // caller.
    out.writeFailed = !rects.writeFile(listFile);
    // The new rectangle's bar shows at the next position.
    forgetShown();
    return out;
}

}  // namespace cantorello
