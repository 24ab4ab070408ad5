// The shell's small building blocks: JPEG conversion, file checks, MIME
// types and the custom controls.
#include "shell/ShellTestSupport.h"

#include "shell/CNSButton.h"
#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/GameAppButton.h"
#include "shell/GameAppDelegate.h"
#include "shell/Misc.h"
#include "shell/libjpegUtil.h"

#include "core/CFileUtil.h"
#include "core/JpegImageUtil.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <set>
#include <vector>

namespace {

// Takes the file as raw bytes, zeros included, so the checks can index header fields and pixels by
// offset.
std::string utilitiesReadAll(const std::string &path) {
    std::string out;
    CFileUtil::ReadFileToString(path.c_str(), out);
    return out;
}

// Reads four bytes, lowest first: 28 00 00 00 in hex gives 40. The top byte is widened to uint32_t
// before the shift, as a value of 128 or more would not fit a signed int. The caller must know
// that at + 3 lies inside the string.
uint32_t le32(const std::string &s, size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// An 8 x 8 JPEG with four coloured quadrants.
std::string writeQuadrants(const ScratchFolder &folder) {
    // Rows run from the top down, three bytes a pixel without padding, 192 bytes in all.
    std::vector<unsigned char> rgb(8 * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char *p = &rgb[(y * 8 + x) * 3];
            // Red depends on the column, green on the row, and blue is high where just one of the
            // two is high. The top-left quadrant is thus (230, 200, 30) and the lower-left one
            // (230, 40, 220), so a flipped picture or swapped channels show up in a single pixel.
            p[0] = x < 4 ? 230 : 20;
            p[1] = y < 4 ? 200 : 40;
            p[2] = (x < 4) == (y < 4) ? 30 : 220;
        }
    std::string path = folder / "quadrants.jpg";
    // JPEG does not keep exact values, so the tests compare the decoded colours with wide limits.
    EXPECT_EQ(1, JpegImageUtil::SaveJpegFile(path.c_str(), 8, 8, 3, rgb.data(), 95));
    return path;
}

} // namespace

// Decodes one source into each format number and hands the bytes written to that case's own check.
TEST(Utilities, DecodeJpegWritesEachFormat) {
    ScratchFolder folder;
    const std::string jpeg = writeQuadrants(folder);
    struct Case {
        const char *name;
        int format;
        bool ok;
        std::function<void(const std::string &)> check;
    };
    const Case cases[] = {
        {"windows bmp", 0, true,
         [](const std::string &b) {
             // File header, 40-byte info header and eight rows of 24 bytes, 246 in all. A row is
             // already a multiple of four bytes, so no padding is added, and the pixels start at
             // 14 + 40 = 54.
             ASSERT_EQ(14u + 40 + 8 * 24, b.size());
             EXPECT_EQ("BM", b.substr(0, 2));
             // The info header begins with its own size, which tells the two BMP kinds apart: 40
             // here, 12 for OS/2.
             EXPECT_EQ(40u, le32(b, 14));
             EXPECT_EQ(24, uint8_t(b[28]));
             // The first stored row is the bottom one: its left pixel is the
             // lower-left quadrant (red high, green low, blue high), stored BGR.
             EXPECT_GT(uint8_t(b[54]), 150);
             EXPECT_LT(uint8_t(b[55]), 100);
             EXPECT_GT(uint8_t(b[56]), 150);
         }},
        {"os/2 bmp", 2, true,
         [](const std::string &b) {
             ASSERT_EQ(14u + 12 + 8 * 24, b.size());
             EXPECT_EQ("BM", b.substr(0, 2));
             EXPECT_EQ(12u, le32(b, 14));
             // The width takes only 16 bits in the short header.
             EXPECT_EQ(8, uint8_t(b[18]) | uint8_t(b[19]) << 8);
         }},
        {"ppm", 3, true,
         [](const std::string &b) {
             // The header is 11 bytes long, so the top-left pixel lies at offsets 11 to 13, in the
             // order red, green, blue.
             const std::string header = "P6\n8 8\n255\n";
             ASSERT_EQ(header.size() + 192, b.size());
             EXPECT_EQ(header, b.substr(0, header.size()));
             // Top-left pixel: red and green high, blue low.
             EXPECT_GT(uint8_t(b[header.size()]), 150);
             EXPECT_LT(uint8_t(b[header.size() + 2]), 100);
         }},
        {"targa", 5, true,
         [](const std::string &b) {
             ASSERT_EQ(18u + 192, b.size());
             // Type 2 is uncompressed true colour; byte 16 holds the bits per pixel.
             EXPECT_EQ(2, b[2]);
             EXPECT_EQ(24, b[16]);
         }},
        {"rle is not written", 4, false, [](const std::string &b) { EXPECT_TRUE(b.empty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The format number in the name keeps one case from reading another's output.
        const std::string out = folder / (std::string("out") + std::to_string(c.format));
        EXPECT_EQ(c.ok, libjpegUtil::decodeJpeg(jpeg.c_str(), out.c_str(), c.format, 256));
        // Holds for the refused format too: it leaves a file behind, which its check then finds
        // empty.
        ASSERT_TRUE(Misc::isExistFile(out.c_str()));
        c.check(utilitiesReadAll(out));
    }
}

TEST(Utilities, GifHasAtMostTheColoursAskedFor) {
    ScratchFolder folder;
    // A gradient with many colours.
    std::vector<unsigned char> rgb(32 * 32 * 3);
    for (int i = 0; i < 32 * 32; ++i) {
        // Red climbs from 0 to 248 across the columns and green does the same down the rows, which
        // gives 1024 different colours, far more than the 16 asked for.
        rgb[i * 3] = static_cast<unsigned char>((i % 32) * 8);
        rgb[i * 3 + 1] = static_cast<unsigned char>((i / 32) * 8);
        rgb[i * 3 + 2] = 128;
    }
    const std::string jpeg = folder / "gradient.jpg";
    ASSERT_EQ(1, JpegImageUtil::SaveJpegFile(jpeg.c_str(), 32, 32, 3, rgb.data(), 90));
    const std::string gif = folder / "gradient.gif";
    ASSERT_TRUE(libjpegUtil::decodeJpeg2Gif(jpeg.c_str(), gif.c_str(), 16));
    GError *error = nullptr;
    GdkPixbuf *image = gdk_pixbuf_new_from_file(gif.c_str(), &error);
    ASSERT_NE(nullptr, image) << (error ? error->message : "");
    EXPECT_EQ(32, gdk_pixbuf_get_width(image));
    std::set<uint32_t> colours;
    // Rows may be padded and pixels may carry an alpha byte, so both steps come from the image
    // rather than from its width.
    const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
    const guchar *pixels = gdk_pixbuf_get_pixels(image);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const guchar *p = pixels + y * stride + x * channels;
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    EXPECT_LE(colours.size(), 16u);
    // The lower limit catches a picture that collapsed into a few colours, which the upper one
    // would let through.
    EXPECT_GE(colours.size(), 8u);
    // The left column is dark red, the right one bright red.
    const guchar *left = pixels + 16 * stride, *right = pixels + 16 * stride + 31 * channels;
    // Both pixels come from row 16. Their reds were 0 and 248 in the source, and the limits leave
    // room for the nearest palette entry.
    EXPECT_LT(left[0], 80);
    EXPECT_GT(right[0], 170);
    // The pixel pointers belong to the image, so it is released only after the last read.
    g_object_unref(image);
}

TEST(Utilities, DecodeJpegReportsAMissingSource) {
    ScratchFolder folder;
    const std::string missing = folder / "missing.jpg";
    LogCapture::Start();
    EXPECT_FALSE(libjpegUtil::decodeJpeg(missing.c_str(), (folder / "out.bmp").c_str(), 0, 256));
    // The whole captured log must equal this one line, so a further message would fail the test as
    // well.
    EXPECT_EQ("decodeJpeg Error can't open " + missing + "\n", LogCapture::Stop());
    EXPECT_FALSE(libjpegUtil::decodeJpeg(nullptr, (folder / "out.bmp").c_str(), 0, 256));
    // A damaged file fails without ending the program.
    const std::string broken = folder.write("broken.jpg", std::string("\xff\xd8\xff\xe0garbage", 11));
    EXPECT_FALSE(libjpegUtil::decodeJpeg(broken.c_str(), (folder / "out2.bmp").c_str(), 0, 256));
}

TEST(Utilities, DecodeJpegSaysWhyItRefusesAFile) {
    ScratchFolder folder;
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"text", "this is not an image at all", "Not a JPEG file"},
        {"damaged header", std::string("\xff\xd8\xff\xe0garbage", 11), "JPEG datastream contains no image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so only the bytes differ between them.
        const std::string source = folder.write("refused.jpg", c.bytes);
        LogCapture::Start();
        EXPECT_FALSE(libjpegUtil::decodeJpeg(source.c_str(), (folder / "out.bmp").c_str(), 0, 256));
        // The reasons are libjpeg's own messages; the first is only the start of its text, which
        // goes on with the bytes found.
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/shell/libjpegUtil.cpp", c.reason));
    }
}

TEST(Utilities, FileChecksAndMimeTypes) {
    ScratchFolder folder;
    const std::string file = folder.write("a.tpe", "Rlwy");
    EXPECT_TRUE(Misc::isExistFile(file.c_str()));
    // A folder exists but is no file, and the other way round below, so neither check can stand in
    // for the other.
    EXPECT_FALSE(Misc::isExistFile(folder.path().c_str()));
    EXPECT_TRUE(Misc::isExistDir(folder.path().c_str()));
    EXPECT_FALSE(Misc::isExistDir(file.c_str()));
    // A folder gives an empty optional rather than a date.
    EXPECT_FALSE(Misc::fileModificationDate(folder.path().c_str()).has_value());
    EXPECT_TRUE(Misc::fileModificationDate(file.c_str()).has_value());
    EXPECT_EQ("application/x-tinplate-layout", Misc::getMIMEType("tpe"));
    EXPECT_EQ("application/x-tinplate-item", Misc::getMIMEType("itm"));
    EXPECT_EQ("application/x-tinplate-layout", Misc::getFileMIMEType(file.c_str()));
    const std::string moved = folder / "b.tpe";
    EXPECT_TRUE(Misc::moveFileFromPath(file.c_str(), moved.c_str()));
    EXPECT_FALSE(Misc::isExistFile(file.c_str()));
    EXPECT_TRUE(Misc::removeFile(moved.c_str()));
    // The file went in the line before, so removing it again must report failure.
    EXPECT_FALSE(Misc::removeFile(moved.c_str()));
    time_t fixed = 0;
    // The text depends on the time zone of the machine, so only its length is compared.
    EXPECT_EQ(19u, Misc::getLocalTimeStr(&fixed).size());
}

// Draws the slider into an image in memory and looks for its ticks there. The expected columns
// spread evenly from 10 to 210: five ticks lie 200 / 4 = 50 apart, and a single one, which has no
// neighbour to measure a step from, sits at 110.
TEST(Utilities, SliderTicksSitOnTheTrack) {
    struct Case {
        const char *name;
        int ticks;
        std::vector<int> at;
    };
    const Case cases[] = {
        {"five ticks", 5, {10, 60, 110, 160, 210}},
        {"one tick in the middle", 1, {110}},
        {"no tick", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CNSSlider slider(0, 1);
        slider.setNumberOfTickMarks(c.ticks);
        // A new image surface is fully transparent, so a pixel that nothing painted reads as 0.
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 220, 40);
        cairo_t *cr = cairo_create(surface);
        slider.drawRect(cr, 220, 40);
        cairo_destroy(cr);
        // Cairo must finish pending drawing before the pixels are read directly.
        cairo_surface_flush(surface);
        const unsigned char *data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Row 19 is inside the ticks (0.6 h - 10 .. 0.6 h) and above the track.
        std::vector<int> found;
        for (int x = 0; x < 220; ++x) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t *>(data + 19 * stride + x * 4);
            // Only opaque white counts, so a tick blurred over two columns would not be found.
            if (pixel == 0xffffffffu) found.push_back(x);
        }
        EXPECT_EQ(c.at, found);
        // The track is a white line from x 10 to 209 at rows 24 and 25.
        const uint32_t track = *reinterpret_cast<const uint32_t *>(data + 24 * stride + 100 * 4);
        const uint32_t outside = *reinterpret_cast<const uint32_t *>(data + 24 * stride + 5 * 4);
        EXPECT_EQ(0xffffffffu, track);
        // Column 5 lies left of the track's start at 10 and must stay unpainted.
        EXPECT_EQ(0u, outside);
        // The pixel data belongs to the surface, so this comes after the last read.
        cairo_surface_destroy(surface);
    }
}

// Drags a 100 by 50 panel in a 400 by 300 parent. Its origin can reach 400 - 100 = 300 across and
// 300 - 50 = 250 down, and no less than 0 either way.
TEST(Utilities, PanelViewIsHeldInsideItsParent) {
    Gtk::Fixed parent;
    parent.set_size_request(400, 300);
    CNSView view(100, 50);
    parent.put(view.widget(), 150, 100);
    struct Case {
        const char *name;
        double dx, dy;
        int x, y;
    };
    const Case cases[] = {
        {"moved inside", 20, -30, 170, 70},
        {"past the right edge", 500, 0, 300, 100},
        {"past the left and top", -500, -500, 0, 0},
        {"past the bottom", 0, 900, 150, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.setFrameOrigin(150, 100);
        // Only the distance from the press counts, not where the pointer is: a drag by (20, -30)
        // takes the origin from (150, 100) to (170, 70).
        view.mouseDown(1000, 1000);
        view.mouseDragged(1000 + c.dx, 1000 + c.dy);
        view.mouseUp();
        EXPECT_EQ(c.x, view.frameX());
        EXPECT_EQ(c.y, view.frameY());
    }
}

// The same drag of (20, 30) is sent in each case; it may move the panel only between a press and
// its release.
TEST(Utilities, PanelMovesOnlyWhileDraggedByItself) {
    Gtk::Fixed parent;
    parent.set_size_request(400, 300);
    CNSView view(100, 50);
    parent.put(view.widget(), 150, 100);
    struct Case {
        const char *name;
        bool press, release;
        int x, y;
    };
    const Case cases[] = {
        {"the pointer only passes over", false, false, 150, 100},
        {"after the release", true, true, 150, 100},
        {"held", true, false, 170, 130},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.setFrameOrigin(150, 100);
        if (c.press) view.mouseDown(1000, 1000);
        if (c.release) view.mouseUp();
        view.mouseDragged(1020, 1030);
        EXPECT_EQ(c.x, view.frameX());
        EXPECT_EQ(c.y, view.frameY());
        // Ends the drag that the held case leaves open.
        view.mouseUp();
    }
}

// The action runs on the press and again on the release, and the button's highlight tells the two
// apart.
TEST(Utilities, PressAndReleaseButtonSendsTwice) {
    Gtk::Window window;
    GameAppButton button;
    window.add(button.widget());
    window.show_all();
    std::vector<bool> highlighted;
    button.setAction([&](GameAppButton &b) { highlighted.push_back(b.isHighlighted()); });
    // Lets GTK handle the pending work of showing the window before the button's GDK window is
    // used below.
    ShellTestSupport::PumpPending();
    GdkEvent *press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    // Freeing the event drops a reference to its window, so the event needs one of its own; the
    // copy made for the release takes another.
    press->button.window = GDK_WINDOW(g_object_ref(button.widget().get_window()->gobj()));
    gtk_widget_event(button.widget().gobj(), press);
    GdkEvent *release = gdk_event_copy(press);
    release->type = GDK_BUTTON_RELEASE;
    gtk_widget_event(button.widget().gobj(), release);
    gdk_event_free(press);
    gdk_event_free(release);
    // Highlighted while pressed, and no longer so when the release sends the action.
    EXPECT_EQ((std::vector<bool>{true, false}), highlighted);
}

// The wanted size of 1550 by 800 is cut to the work area in each direction by itself: 1280 by 994
// gives 1280 by 800. It never falls below 590 by 240, and a work area of zero leaves the wanted
// size as it is.
TEST(Utilities, TheFirstWindowFitsTheMonitorsWorkArea) {
    struct Case {
        const char *name;
        int workWidth, workHeight;
        int width, height;
    } cases[] = {
        {"a large screen", 1920, 1050, 1550, 800},
        {"a 1280-wide screen", 1280, 994, 1280, 800},
        {"a small laptop", 1024, 576, 1024, 576},
        {"no monitor known", 0, 0, 1550, 800},
        {"smaller than the window can be", 400, 200, 590, 240},
    };
    for (const Case &c : cases) {
        int width = 0, height = 0;
        GameAppDelegate::initialWindowSize(c.workWidth, c.workHeight, width, height);
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

TEST(Utilities, ACheckBoxShowsItsImageAsAnIconAfterItsTitle) {
    // The camera-drag check box with its mode's image, as the side column has it.
    CNSButton box("Hand", CNSButton::kCheckBox);
    box.setBackgroundImageName("icon_button_world_rotate_01.png");
    ASSERT_TRUE(box.hasBackgroundImage());
    // Draws the check box into a picture without putting a window on the screen.
    Gtk::OffscreenWindow window;
    window.set_size_request(140, 30);
    window.add(box.widget());
    box.widget().show();
    window.show();
    // The picture is there only after the window has been drawn at its size, so events are run
    // until both hold.
    ShellTestSupport::PumpUntil([&] { return window.get_pixbuf() && window.get_allocated_width() >= 140; });
    ShellTestSupport::PumpPending();
    Glib::RefPtr<Gdk::Pixbuf> picture = window.get_pixbuf();
    ASSERT_TRUE(picture);
    // Saved before the colour checks, so the picture can be looked at when they fail.
    picture->save(std::string(TINPLATE_TEST_OUTPUT) + "HandCheckBox.png", "png");
    // The image's pale blue centre and dark arrow lie in the last square of
    // the box only: the title and the box before it stay clear of them.
    const int w = picture->get_width(), h = picture->get_height();
    // Dark pixels are counted only in the last square, since the title's letters can be dark as
    // well.
    int blueBefore = 0, blueAfter = 0, darkAfter = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const guint8 *p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
            const bool blue = p[2] > 200 && p[0] < 170 && p[2] > p[0] + 60;
            const bool dark = p[0] < 90 && p[1] < 100 && p[2] > p[0] + 15;
            // The last square is as wide as the picture is high: at 140 by 30 it starts at column
            // 110.
            if (x < w - h) {
                blueBefore += blue ? 1 : 0;
            } else {
                blueAfter += blue ? 1 : 0;
                darkAfter += dark ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(0, blueBefore);
    EXPECT_GT(blueAfter, 4);
    EXPECT_GT(darkAfter, 4);
    // Takes the box out while both still exist. The window is declared later and so destroyed
    // first, and a GTK container destroys the children it still holds.
    window.remove();
}
