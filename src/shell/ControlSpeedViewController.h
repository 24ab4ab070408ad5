// The speed panel of the play area: start, stop and reverse buttons for the
// trains, the speed slider, and the speed meter that a half-second timer
// keeps up to date.
#pragma once

#include "shell/CNSSlider.h"

#include "platform/GLKMath.h"

#include <memory>
#include <vector>

namespace Gtk {
class Widget;
class Fixed;
}
class CNSButton;
class SpeedMaterView;

// The speed slider; it behaves as any slider.
class SpeedSliderView : public CNSSlider {
public:
    using CNSSlider::CNSSlider;
};

class ControlSpeedViewController {
public:
    ControlSpeedViewController();
    ~ControlSpeedViewController();
    ControlSpeedViewController(const ControlSpeedViewController &) = delete;
    ControlSpeedViewController &operator=(const ControlSpeedViewController &) = delete;

    // Registers the builder of the nib "ControlSpeedViewController".
    static void registerNib();

    Gtk::Widget &view();
    Gtk::Fixed &baseView() { return *_baseView; }
    SpeedMaterView *speedMaterView() { return _speedMaterView.get(); }
    SpeedSliderView *speedSliderView() { return _speedSliderView.get(); }
    Gtk::Widget &trainControlBaseView();
    CNSButton &trainBackButton() { return *_trainBackButton; }
    CNSButton &trainStartButton() { return *_trainStartButton; }
    CNSButton &trainStopButton() { return *_trainStopButton; }

    // Starts the repeating half-second refresh of the meter (once).
    void startUpdateTimer();
    bool hasUpdateTimer() const { return _timer; }
    void updateSpeedMater();
    void updateControl();
    // Puts the speed slider at the current train's speed ratio (outside
    // edit mode, and not while the user holds the slider).
    void updateSpeedSlider();

    void doTrainStart();
    void doTarainStop();
    void doTrainBack();
    void doTrainSpeed();
    void doTrainSpeedFinished();
    // True (after applying the slider) when a point, in the base view's
    // coordinates, lies on the speed slider.
    bool touchedItem(const std::vector<GLKVector2> &touches);
    // The base view fills the panel; the train buttons go to its top-right corner.
    void manuallayout();
    bool drawImageSpeedMater(double width, double height, const char *filePath);

private:
    bool _timer = false;
    std::unique_ptr<Gtk::Fixed> _baseView;
    std::unique_ptr<SpeedMaterView> _speedMaterView;
    std::unique_ptr<SpeedSliderView> _speedSliderView;
    std::unique_ptr<Gtk::Widget> _trainControlBaseView;
    std::unique_ptr<CNSButton> _trainBackButton, _trainStartButton, _trainStopButton;
    // The timer runs only while the controller lives.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
