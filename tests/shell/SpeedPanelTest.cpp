// The speed panel: the needle's direction, the meter's picture, and the
// slider and buttons driving the current train through the facade.
#include "shell/ShellFacadeFixture.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/CNSButton.h"
#include "shell/ControlSpeedViewController.h"
#include "shell/ShellScheduler.h"
#include "shell/SpeedMaterView.h"

#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <clocale>

#include <cmath>
#include <gtest/gtest.h>
#include <gtkmm.h>

// The needle falls from 213 degrees at rest to -57 at top speed, a sweep of 270 in proportion to
// the speed's size: 2.5 of 10 gives 213 - 67.5 = 145.5.
TEST(Speed, NeedleForSpeedAndTopSpeed) {
    struct Case {
        float speed, top, angle;
    };
    // The sign of the speed does not count, and a speed over the top stays at -57. With a top
    // speed of 0 the ratio has no value: a moving train reads full, a standing one 213.
    const Case cases[] = {
        {0, 10, 213}, {5, 10, 78},  {-5, 10, 78},  {10, 10, -57}, {-10, 10, -57},
        {20, 10, -57}, {3, 0, -57}, {-3, 0, -57}, {0, 0, 213},   {2.5f, 10, 145.5f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(c.angle, SpeedMaterView::handAngle(c.speed, c.top)) << c.speed << " / " << c.top;
}

extern "C" int _nl_msg_cat_cntr; // bumped so the C library reads LANGUAGE again

namespace {

// The meter is drawn into a memory surface, so these tests compare its pixels without a window
// being shown. Tests call runningTrain() before they build the panel.
class SpeedPanel : public ShellFacadeTest {
protected:
    // A locomotive on a straight piece, in play mode, running at 10 with top speed 10.
    GameAppTrainNode *runningTrain() {
        setEditMode(true);
        GameAppTrainNode *loco = nullptr;
        {
            // The lock ends with this block, before frameAfter and the return to play mode.
            GameAppIF::WorldLock lock;
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
            world()->addNode(piece);
            loco = GLES2Object::create<GameAppTrainNode>(1, piece, nullptr, GLKVector3Make(0, 0, 0));
            world()->addNode(loco);
        }
        frameAfter(0.02);
        setEditMode(false);
        // Speeds are set only once play mode is on, under a lock held until the return.
        GameAppIF::WorldLock lock;
        loco->setTargetSpeed(10.0f);
        loco->setSpeed(10.0f);
        return loco;
    }

    // Sets the slider as the user's drag does (its action runs).
    static void drag(CNSSlider &slider, double value) { gtk_range_set_value(GTK_RANGE(slider.widget().gobj()), value); }

    // The meter drawn over white on a 100 x 100 surface, as RGB rows from the top.
    static std::vector<uint8_t> drawMeter(SpeedMaterView &meter) {
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
        cairo_t *cr = cairo_create(surface);
        // White under the meter makes whatever it paints show as darker, and leaves 255 everywhere
        // when it paints nothing.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        meter.drawRect(cr, 0, 0, 100, 100);
        cairo_destroy(cr);
        // Cairo asks for a flush before the pixels are read directly.
        cairo_surface_flush(surface);
        std::vector<uint8_t> rgb(100 * 100 * 3);
        const unsigned char *data = cairo_image_surface_get_data(surface);
        // The stride is in bytes and belongs to cairo, so rows are stepped by it and not by width
        // * 4.
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                // An RGB24 pixel is a 32-bit word in the machine's byte order; reading it whole
                // keeps the shifts right on either order.
                const uint32_t p = *reinterpret_cast<const uint32_t *>(data + y * stride + x * 4);
                uint8_t *o = &rgb[(y * 100 + x) * 3];
                o[0] = (p >> 16) & 0xff;
                o[1] = (p >> 8) & 0xff;
                o[2] = p & 0xff;
            }
        // The data belongs to the surface, which may go only after the copy.
        cairo_surface_destroy(surface);
        return rgb;
    }

    // The darkest grey near the points of a ray from the centre (degrees
    // counter-clockwise from +x, y upwards) between two radii.
    static int darkestAlong(const std::vector<uint8_t> &rgb, double degrees, double from, double to) {
        int darkest = 255;
        const double a = degrees * M_PI / 180.0;
        for (double r = from; r <= to; r += 1.0) {
            const int x = static_cast<int>(std::lround(50 + r * std::cos(a)));
            // Picture rows run downwards, hence the minus: 90 degrees at radius 40 is x 50, y 10.
            // Nothing checks the bounds, so radii must stay below 50; callers go up to 46.
            const int y = static_cast<int>(std::lround(50 - r * std::sin(a)));
            const uint8_t *p = &rgb[(y * 100 + x) * 3];
            darkest = std::min(darkest, (p[0] + p[1] + p[2]) / 3);
        }
        return darkest;
    }
};

} // namespace

TEST_F(SpeedPanel, SliderDrivesTheTrainAndTheNeedleFollows) {
    GameAppTrainNode *loco = runningTrain();
    ControlSpeedViewController panel;
    SpeedSliderView *slider = panel.speedSliderView();
    ASSERT_NE(nullptr, slider);
    SpeedMaterView *meter = panel.speedMaterView();
    ASSERT_NE(nullptr, meter);

    // Half the range is ratio 0.5, so the needle belongs at 213 - 135 = 78 degrees.
    drag(*slider, (slider->minValue() + slider->maxValue()) / 2);
    EXPECT_FLOAT_EQ(0.5f, loco->getSpeedRatio());
    EXPECT_NEAR(78.0f, meter->calcHandAngle(), 1.0f) << "half the top speed";

    drag(*slider, slider->maxValue());
    EXPECT_FLOAT_EQ(1.0f, loco->getSpeedRatio()) << "the maximum is ratio 1 whatever the range";
    EXPECT_NEAR(-57.0f, meter->calcHandAngle(), 1.0f);
    drag(*slider, slider->minValue());
    EXPECT_FLOAT_EQ(0.0f, loco->getSpeedRatio());

    // The buttons: stop, then start and reverse set the train going again.
    panel.trainStopButton().performClick();
    EXPECT_FALSE(loco->isRunning());
    panel.trainStartButton().performClick();
    EXPECT_TRUE(loco->isRunning());
    panel.trainBackButton().performClick();
    EXPECT_TRUE(loco->isRunning());

    // In edit mode the facade refuses the train codes: the ratio stays.
    setEditMode(true);
    // The drag to the minimum left the ratio at 0, so a drag that got through to the train would
    // show as 1 here.
    drag(*slider, slider->maxValue());
    EXPECT_FLOAT_EQ(0.0f, loco->getSpeedRatio());
}

TEST_F(SpeedPanel, MeterShowsTheNeedleAndIsBlankInEditMode) {
    runningTrain();
    ControlSpeedViewController panel;
    // Halfway puts the needle at 78 degrees, 33 away from the nearest of the rays that must stay
    // light.
    drag(*panel.speedSliderView(), (panel.speedSliderView()->minValue() + panel.speedSliderView()->maxValue()) / 2);
    SpeedMaterView &meter = *panel.speedMaterView();
    const std::vector<uint8_t> rgb = drawMeter(meter);
    WriteTestPng("SpeedMater.png", rgb, 100, 100);
    // Between the hub and the scale only the needle is dark.
    EXPECT_LT(darkestAlong(rgb, 78, 10, 36), 150) << "the needle";
    for (double other : {0.0, 45.0, 135.0, 213.0, 300.0})
        EXPECT_GT(darkestAlong(rgb, other, 10, 30), 200) << "no needle at " << other;
    // The darkest value over 61 rays is kept for each half, the lower ray mirroring the upper one.
    // The needle's sweep runs from 213, the same direction as -147, over the top to -57, so the
    // lower rays from -60 to -120 fall in its gap.
    int scaleTop = 255, scaleBottom = 255;
    for (double degrees = 60; degrees <= 120; degrees += 1) {
        scaleTop = std::min(scaleTop, darkestAlong(rgb, degrees, 42, 46));
        scaleBottom = std::min(scaleBottom, darkestAlong(rgb, -degrees, 42, 46));
    }
    EXPECT_LT(scaleTop, 100) << "the scale over the upper half";
    EXPECT_GT(scaleBottom, 100) << "no scale under the lower half";

    // The train and the meter stay as they were; only the mode differs from the first picture.
    setEditMode(true);
    const std::vector<uint8_t> blank = drawMeter(meter);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](uint8_t v) { return v == 255; })) << "nothing in edit mode";
}

// The unit under the needle is the user's language's ("km/h" in Japanese, as
// the meters there read): drawn where the English one stands.
TEST_F(SpeedPanel, MeterLabelIsTranslated) {
    runningTrain();
    ControlSpeedViewController panel;
    SpeedMaterView &meter = *panel.speedMaterView();
    // A null locale only asks for the current one. The name is copied because a later setlocale
    // may overwrite the returned text.
    const std::string previous = setlocale(LC_MESSAGES, nullptr);
    // gettext ignores LANGUAGE while the message locale is plain "C", so another one has to be set
    // for the two languages to take effect.
    ASSERT_NE(nullptr, setlocale(LC_MESSAGES, "C.UTF-8"));
    std::vector<uint8_t> english, japanese;
    {
        ScopedEnv language("LANGUAGE", "en");
        ++_nl_msg_cat_cntr;
        english = drawMeter(meter);
    }
    {
        ScopedEnv language("LANGUAGE", "ja");
        ++_nl_msg_cat_cntr;
        japanese = drawMeter(meter);
    }
    // One more bump after both scopes have ended, so that later lookups do not reuse a translation
    // cached for Japanese.
    ++_nl_msg_cat_cntr;
    setlocale(LC_MESSAGES, previous.c_str());
    WriteTestPng("SpeedMaterJapanese.png", japanese, 100, 100);
    // The label's band, below the hub: the two labels differ there only.
    int differing = 0;
    // No frame runs between the two drawings, so needle and scale must match byte for byte; only
    // rows 70 to 89, 20 or more below the centre, may differ.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * 100 + x) * 3 + c;
                if (english[i] == japanese[i]) continue;
                EXPECT_TRUE(y >= 70 && y < 90) << x << "," << y;
                ++differing;
            }
    // Without a translation both pictures would be equal and the loop above would pass without
    // checking anything.
    EXPECT_GT(differing, 0);
}

TEST_F(SpeedPanel, RefreshTimerStartsOnceAndEndsWithThePanel) {
    ShellScheduler &scheduler = ShellScheduler::shared();
    // The scheduler is shared, so counts are compared with what was already pending.
    const size_t before = scheduler.pendingCount();
    {
        ControlSpeedViewController panel;
        EXPECT_FALSE(panel.hasUpdateTimer());
        panel.startUpdateTimer();
        // The second start must not add another entry.
        panel.startUpdateTimer();
        EXPECT_TRUE(panel.hasUpdateTimer());
        EXPECT_EQ(before + 1, scheduler.pendingCount()) << "one timer";
        for (int beat = 1; beat <= 3; ++beat) {
            frameAfter(0.5);
            scheduler.runDue();
            EXPECT_EQ(before + 1, scheduler.pendingCount()) << "it repeats, beat " << beat;
        }
    }
    // The count is read after one more beat, so a timer that drops out only when it next falls due
    // passes too.
    frameAfter(0.5);
    scheduler.runDue();
    EXPECT_EQ(before, scheduler.pendingCount()) << "gone with the panel";
}

TEST(Speed, MeterSnapshotIsAWhitePngOfTheRectangle) {
    ScopedTracing tracing;
    SpeedMaterView meter(100, 100);
    ScratchFolder folder;
    const std::string path = folder / "meter.png";
    LogCapture::Start();
    EXPECT_TRUE(meter.drawImageRect(100, 60, path.c_str()));
    const std::string log = LogCapture::Stop();
    auto picture = Gdk::Pixbuf::create_from_file(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(100, picture->get_width()) << "at scale 1";
    EXPECT_EQ(60, picture->get_height());
    // The pixel in the middle, row 30 and column 50. Rows may be padded and pixels may carry
    // alpha, so both steps come from the picture.
    const guint8 *p = picture->get_pixels() + 30 * picture->get_rowstride() + 50 * picture->get_n_channels();
    // No channel exceeds 255, so this sum is reached only by pure white.
    EXPECT_EQ(255 * 3, p[0] + p[1] + p[2]);
    EXPECT_NE(std::string::npos, log.find("newImgRect[100.000000,60.000000]\n"));
    EXPECT_NE(std::string::npos, log.find("filepath[" + path + "] status[YES]\n"));

    // The folder "missing" is not created, so the write fails. The capture starts anew, so the
    // first call's lines cannot satisfy this check.
    LogCapture::Start();
    EXPECT_FALSE(meter.drawImageRect(10, 10, (folder / "missing/meter.png").c_str()));
    EXPECT_NE(std::string::npos, LogCapture::Stop().find("status[NO]\n"));
}
