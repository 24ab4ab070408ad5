/*
 * Builds the panel's widgets in one Gtk::Fixed and turns user input into GameAppIF calls. Button
 * and slider actions are wired in the constructor; each handler sends its command and then asks
 * the meter for a redraw. The slider runs both ways: doTrainSpeed maps its position to a ratio for
 * the game, and updateSpeedSlider maps the game's ratio back to a position. The half-second timer
 * only redraws the meter and never moves the slider.
 */
#include "shell/ControlSpeedViewController.h"

#include "shell/CNSButton.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"
#include "shell/ShellText.h"
#include "shell/SpeedMaterView.h"

#include "game/facade/GameAppIF.h"

#include <algorithm>

namespace {

// The meter takes 100 x 100 at the left and the slider starts at y 106, which leaves 34 of the 140
// height for it.
constexpr int kPanelWidth = 220, kPanelHeight = 140;
constexpr int kMeterSize = 100;

} // namespace

ControlSpeedViewController::ControlSpeedViewController()
    : _baseView(std::make_unique<Gtk::Fixed>()), _speedMaterView(std::make_unique<SpeedMaterView>(kMeterSize, kMeterSize)),
      _speedSliderView(std::make_unique<SpeedSliderView>(0, 10)),
      _trainBackButton(std::make_unique<CNSButton>(ShellText::Key("Reverse"))),
      _trainStartButton(std::make_unique<CNSButton>(ShellText::Key("Start"))),
      _trainStopButton(std::make_unique<CNSButton>(ShellText::Key("Stop"))) {
    _baseView->set_size_request(kPanelWidth, kPanelHeight);
    _baseView->put(_speedMaterView->widget(), 0, 0);
    auto buttons = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    buttons->pack_start(_trainStartButton->widget(), Gtk::PACK_SHRINK);
    buttons->pack_start(_trainStopButton->widget(), Gtk::PACK_SHRINK);
    buttons->pack_start(_trainBackButton->widget(), Gtk::PACK_SHRINK);
    // The column gets what the meter and a gap of 10 leave: 220 - 100 - 10 = 110 wide, placed at x
    // 110.
    buttons->set_size_request(kPanelWidth - kMeterSize - 10, kMeterSize);
    // The move empties the local pointer, so the column is reached through the member from here
    // on.
    _trainControlBaseView = std::move(buttons);
    _baseView->put(*_trainControlBaseView, kMeterSize + 10, 0);
    _speedSliderView->widget().set_size_request(kPanelWidth, -1);
    _baseView->put(_speedSliderView->widget(), 0, kMeterSize + 6);

    _trainStartButton->setAction([this](CNSButton &) { doTrainStart(); });
    _trainStopButton->setAction([this](CNSButton &) { doTarainStop(); });
    _trainBackButton->setAction([this](CNSButton &) { doTrainBack(); });
    _speedSliderView->setAction([this](CNSSlider &) { doTrainSpeed(); });
    _baseView->show_all();
}

ControlSpeedViewController::~ControlSpeedViewController() = default;

void ControlSpeedViewController::registerNib() {
    // Each run of the builder makes a fresh controller, and the nib object shares its ownership.
    Misc::registerNib("ControlSpeedViewController", [] {
        auto controller = std::make_shared<ControlSpeedViewController>();
        return std::vector<Misc::NibObject>{{"ControlSpeedViewController", controller}};
    });
}

Gtk::Widget &ControlSpeedViewController::view() { return *_baseView; }

Gtk::Widget &ControlSpeedViewController::trainControlBaseView() { return *_trainControlBaseView; }

void ControlSpeedViewController::startUpdateTimer() {
    // The flag is not cleared again, so later calls add no second timer.
    if (_timer) return;
    _timer = true;
    ShellScheduler::shared().every(0.5, [this] { updateSpeedMater(); }, _alive);
}

void ControlSpeedViewController::updateSpeedMater() { updateControl(); }

void ControlSpeedViewController::updateControl() {
    if (_speedMaterView) _speedMaterView->setNeedsDisplay(true);
}

void ControlSpeedViewController::updateSpeedSlider() {
    // Moving the slider while the user holds it would pull it out of the user's hand, so a grab
    // leaves it alone.
    if (!_speedSliderView || _speedSliderView->widget().has_grab() || GameAppIF::appIsEditMode()) return;
    const float ratio = GameAppIF::appGetCurrentTrainSpeedRatio();
    // A negative ratio leaves the slider where it stands.
    if (ratio < 0.0f) return;
    const double minimum = _speedSliderView->minValue(), maximum = _speedSliderView->maxValue();
    // Ratios above 1 stop at the maximum. With bounds 0 and 10, a ratio of 0.25 gives 2.5 and a
    // ratio of 1.3 gives 10.
    _speedSliderView->setDoubleValue(minimum + (maximum - minimum) * std::min(1.0f, ratio));
}

void ControlSpeedViewController::doTrainStart() {
    GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr);
    updateControl();
}

void ControlSpeedViewController::doTarainStop() {
    GameAppIF::appUserControl(GameAppUserControl::kStop, nullptr);
    updateControl();
}

void ControlSpeedViewController::doTrainBack() {
    GameAppIF::appUserControl(GameAppUserControl::kBackward, nullptr);
    updateControl();
}

void ControlSpeedViewController::doTrainSpeed() {
    if (!_speedSliderView) return;
    const double minimum = _speedSliderView->minValue(), maximum = _speedSliderView->maxValue();
    // An empty range would divide by zero below; written this way the test also turns away NaN
    // bounds.
    if (!(maximum > minimum)) return;
    // The inverse of the mapping in updateSpeedSlider: with bounds 0 and 10, a position of 2.5
    // gives 0.25.
    float ratio = static_cast<float>((_speedSliderView->doubleValue() - minimum) / (maximum - minimum));
    GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio);
    updateControl();
}

void ControlSpeedViewController::doTrainSpeedFinished() {
    // The value was applied while the slider moved.
}

bool ControlSpeedViewController::touchedItem(const std::vector<GLKVector2> &touches) {
    if (!_speedSliderView) return false;
    Gtk::Widget &slider = _speedSliderView->widget();
    // The slider's place inside the Gtk::Fixed is in the same coordinates as the touches.
    const double x = _baseView->child_property_x(slider).get_value(), y = _baseView->child_property_y(slider).get_value();
    int w = slider.get_allocated_width(), h = slider.get_allocated_height();
    // GTK reports a size of 1 x 1 until a widget has been laid out, so the requested size stands
    // in; an unset request is -1 and loses to the allocated value.
    if (w <= 1 || h <= 1) {
        int rw = -1, rh = -1;
        slider.get_size_request(rw, rh);
        w = std::max(w, rw);
        h = std::max(h, rh);
    }
    for (const GLKVector2 &touch : touches) {
        // The left and top edges count as inside, the right and bottom ones do not: with x 0 and w
        // 220, 219 hits and 220 misses. The first hit ends the search, so the slider is applied
        // once however many touches lie on it.
        if (touch.x >= x && touch.x < x + w && touch.y >= y && touch.y < y + h) {
            doTrainSpeed();
            return true;
        }
    }
    return false;
}

void ControlSpeedViewController::manuallayout() {
    Gtk::Widget *parent = _baseView->get_parent();
    if (parent) {
        const int w = parent->get_allocated_width(), h = parent->get_allocated_height();
        // A parent not yet laid out is skipped, and the earlier size request stays in force.
        if (w > 1 && h > 1) _baseView->set_size_request(w, h);
    }
    int bw = -1, bh = -1, cw = -1, ch = -1;
    // Requested sizes are read, not allocated ones, so the size set just above counts at once. A
    // base 300 wide and a column of 110 put the column at x 190; a column wider than the base goes
    // to x 0.
    _baseView->get_size_request(bw, bh);
    _trainControlBaseView->get_size_request(cw, ch);
    // y grows downwards here: the top edge is y 0.
    _baseView->move(*_trainControlBaseView, std::max(0, bw - cw), 0);
}

bool ControlSpeedViewController::drawImageSpeedMater(double width, double height, const char *filePath) {
    return _speedMaterView && _speedMaterView->drawImageRect(width, height, filePath);
}
