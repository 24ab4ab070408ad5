// Trains and the game controls: the trains' run switch, the game control
// codes and commands, the player's controls and the free track end under
// the pointer.
#include "game/facade/GameAppIFInternal.h"

#include "game/render/GameApp2DView.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/world/GameAppBPWorldScene.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayTrain.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"

#include <vector>

namespace GameAppIF {

// ---- trains and game control ----

void appSetTrainsActive(bool on) {
    // The queued call comes back into this same function on the drawing thread, where fromWindow()
    // is false, and so goes on to the part under the lock.
    if (fromWindow()) {
        queueCall(appSetTrainsActive, on);
        return;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    // Trains start only with a renderer, outside edit mode and with on set. Every other
    // combination takes the stop branch, so a call with true during editing stops the trains
    // rather than being ignored.
    if (renderer != nullptr && !renderer->isEditMode() && on) {
        BPRailwayTrain::driveAllForward();
    } else {
        BPRailwayTrain::stopAll();
    }
}

// Both entry points test this before they look at the thread, so these codes go through the queue
// even when the drawing thread asks. Their answer is then whether the queue took them.
bool isQueuedGameControl(GameAppGameControl code) {
    switch (code) {
    case GameAppGameControl::kLapRace:
    case GameAppGameControl::kLapRaceStop:
    case GameAppGameControl::kLapRaceCountdown:
    // appGameControlCommand has no case for kQueued7 to kQueued10, so a run of one there ends in
    // its default and answers false.
    case GameAppGameControl::kQueued7:
    case GameAppGameControl::kQueued8:
    case GameAppGameControl::kQueued9:
    case GameAppGameControl::kQueued10: return true;
    default: return false;
    }
}

// Only the code and the two numbers travel. The caller's record is not kept, so it may be gone by
// the time the request runs, and nothing can be written back to it.
bool queueGameControlValue(GameAppGameControl code, float value, float value2, double delay) {
    return queueRequest(GameControlRequest{code, value, value2}, delay);
}

// The record lives on this stack frame, so whatever a query writes into it is dropped and only the
// bool comes back. A caller that wants a query's answer has to use appGameControl with its own
// record.
bool runGameControlValue(GameAppGameControl code, float value, float value2) {
    GameAppIFGameControlRecord record;
    // For kGameInfo any nonzero value counts as on, so -3.5 is handed over as 1.0 and 0 stays 0.
    // Other codes keep their value as given.
    record.value = code == GameAppGameControl::kGameInfo ? (value != 0.0f ? 1.0f : 0.0f) : value;
    record.value2 = value2;
    return appGameControlCommand(code, &record);
}

bool appGameControlValue(GameAppGameControl code, float value) {
    if (isQueuedGameControl(code)) {
        return queueGameControlValue(code, value, 0.0f, 0.0);
    }
    // The always-queued codes have left by now. A query goes on even from the window's thread,
    // because queued it would have no one to answer.
    if (fromWindow() && !isGameControlQuery(code)) {
        // Codes 0, 1, 5, 6 and 11 to 15 answer false whatever they do.
        queueGameControlValue(code, value, 0.0f, 0.0);
        return false;
    }
    WorldLock lock;
    return runGameControlValue(code, value, 0.0f);
}

// A null record is allowed for codes that are not queries and reads as zeros, both when queued
// here and when run in appGameControlCommand. A query with a null record answers false.
bool appGameControl(GameAppGameControl code, GameAppIFGameControlRecord *record) {
    if (isQueuedGameControl(code) || (fromWindow() && !isGameControlQuery(code))) {
        const bool queued = queueGameControlValue(code, record != nullptr ? record->value : 0.0f,
                                                  record != nullptr ? record->value2 : 0.0f, 0.0);
        // Codes that run at once answer false whatever they do.
        return isQueuedGameControl(code) && queued;
    }
    // The negative codes hand their answer back in the record: they read the
    // scene under the world lock, from any thread.
    WorldLock lock;
    return appGameControlCommand(code, record);
}

static void startLapRace(GameAppGameControl code) {
    // The counters and the game info are cleared before any test, so this happens for all three
    // codes, even when the world, the renderer or the lap counters are absent.
    GameAppLapCounterTrackNode::resetAllLapCounters();
    appClearGameInfo();
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (world == nullptr || renderer == nullptr) {
        return;
    }
    // Starting and counting down both need a lap counter on the layout; stopping does not look at
    // this.
    const bool counters = GameAppLapCounterTrackNode::getFirstLapCounter() != nullptr;
    switch (code) {
    case GameAppGameControl::kLapRace:
        // The countdown is switched off ahead of the counter test, so a layout without lap
        // counters also loses a countdown that is showing.
        GameApp2DView::SetCountdown(false, 10, 0.5);
        if (!counters) {
            GameApp2DView::ShowLapTime(false);
            return;
        }
        GameApp2DView::ShowLapTime(true);
        GameAppTrainNode::startAllTrains();
        renderer->setViewType(renderer->getDefaultViewType());
        break;
    case GameAppGameControl::kLapRaceStop:
        // Stopping leaves the view type and the follow camera as they are; only the start and the
        // countdown change the view.
        GameApp2DView::SetCountdown(false, 10, 0.5);
        GameApp2DView::ShowLapTime(false);
        GameAppTrainNode::stopAllTrains();
        break;
    case GameAppGameControl::kLapRaceCountdown:
        if (!counters) {
            return;
        }
        GameAppTrainNode::prepareAllTrains();
        GameApp2DView::SetCountdown(true, 4, 1.0);
        GameApp2DView::ShowLapTime(true);
        GameAppTrainNode::prepareAllTrains();
        renderer->setFollowCamera(true);
        renderer->setViewType(GLES2ViewType::kChase);
        // The ready sound needs a current train, while the countdown and the chase view have been
        // set up without one.
        if (GameAppTrainNode::getCurrentTrain() != nullptr) {
            appPlaySound(GameAppSound::kCarReady, nullptr);
        }
        break;
    default:
        break;
    }
}

// The answer tells whether the code is one that reports back, not whether something was done:
// kGameInfo and kOverlayMargin do their work and still answer false. It takes no lock itself; the
// callers above hold the world lock around it, and a new caller must do the same.
bool appGameControlCommand(GameAppGameControl code, GameAppIFGameControlRecord *record) {
    if (isGameControlQuery(code)) {
        if (record == nullptr) {
            return false;
        }
        switch (code) {
        case GameAppGameControl::kGroundTextureName:
            record->text = GameAppTextureNode::getCurrentGroundTextureName();
            return true;
        case GameAppGameControl::kSkyTextureName:
            record->text = GameAppTextureNode::getCurrentTextureName(GameAppTextureNode::kCategorySky);
            return true;
        case GameAppGameControl::kGroundTextureIndex:
            // The record carries numbers as float, so indexes and settings are converted on the
            // way out and the caller converts them back.
            record->value = (float)GameAppTextureNode::getCurrentGroundTextureIndex();
            return true;
        case GameAppGameControl::kSkyTextureIndex:
            record->value = (float)GameAppTextureNode::getCurrentSkyTextureIndex();
            return true;
        case GameAppGameControl::kSceneSetting:
            record->value = (float)GameAppBPWorldScene::getSceneSetting(0);
            return true;
        case GameAppGameControl::kZero:
            record->value = 0.0f;
            return true;
        case GameAppGameControl::kSceneSetting2:
            record->value = (float)GameAppBPWorldScene::getSceneSetting(1);
            return true;
        default:
            return false;
        }
    }
    switch (code) {
    case GameAppGameControl::kGameInfo:
        // A null record hides the view, the same as a value of 0.
        GameApp2DView::SetViewVisible(GameApp2DView::kTagGameInfo, record != nullptr && record->value != 0.0f);
        GameApp2DView::ShowMessage("", 10.0);
        return false;
    case GameAppGameControl::kOverlayMargin: {
        // The overlay's top margin, in points of the screen scale.
        const float v = record != nullptr ? record->value : 0.0f;
        // A value above 1 is the margin itself, a value above 0 up to 1 picks 74, and 0, a
        // negative value or a null record gives 10. So 50 stays 50, while 1 gives 74; at a screen
        // scale of 2 that margin is set as 148.
        const float points = v > 1.0f ? v : (v > 0.0f ? 74.0f : 10.0f);
        GameApp2DView::SetAllViewsMarginY(GLES2Renderer::GetScreenScale() * points);
        GLES2ViewManager::UpdateViewSizeByRenderer(state().renderer);
        return false;
    }
    case GameAppGameControl::kLapRace:
    case GameAppGameControl::kLapRaceStop:
    case GameAppGameControl::kLapRaceCountdown:
        startLapRace(code);
        // True even when startLapRace turned back early for want of a world, a renderer or a lap
        // counter.
        return true;
    default:
        // The negative codes read the scene and texture settings; the rest do nothing.
        return false;
    }
}


// The answer is the end's index plus one: 1 for end 0, 2 for end 1, and 0 when no free end was
// hit. Callers must take off the one before they use it as an end index.
int appHitTestFreeTrackEnd(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (!state().ready.load() || renderer == nullptr || world == nullptr || points.empty()) {
        return 0;
    }
    GLES2Node *node = nullptr;
    GLKVector3 point = GLKVector3Make(0, 0, 0);
    // The hit test fills in both the node and the point on it; the point is needed further down to
    // choose between two free ends.
    if (!renderer->hitTestTouches(viewSize, points, world, &node, &point)) {
        return 0;
    }
    // A hit on anything but a track gives null here and counts as no hit.
    auto *track = dynamic_cast<GameAppTrackNode *>(node);
    if (track == nullptr) {
        return 0;
    }
    const bool free0 = track->isEndFree(0);
    const bool free1 = track->isEndFree(1);
    if (!free0 && !free1) {
        return 0;
    }
    // With one end free there is nothing to choose, so that end is the answer however far from it
    // the pointer landed.
    if (free0 != free1) {
        return free0 ? 1 : 2;
    }
    BPRailwayEndFrame end0, end1;
    // Both positions are needed for the comparison, so one that cannot be had makes the whole
    // answer 0.
    if (!track->getEndFrame(0, end0) || !track->getEndFrame(1, end1)) {
        return 0;
    }
    const float d0 = GLKVector3Distance(point, end0.position);
    const float d1 = GLKVector3Distance(point, end1.position);
    // The nearer end wins and a tie goes to end 1. Distances of 3 to end 0 and 5 to end 1 answer
    // 1, while 4 and 4 answer 2.
    return d1 > d0 ? 1 : 2;
}

namespace {

// A train command the window gave, run on the drawing thread with a value of
// its own.
bool queueUserControl(GameAppUserControl code, float value) {
    // The number is copied into the call, and the address handed on is that of the local copy made
    // when it runs, so the caller's pointer is not used after this returns. The answer of the
    // later run is dropped; the bool only says whether the queue took it.
    return queueCall([code, value] {
        float in = value;
        appUserControl(code, &in);
    });
}

} // namespace

// The pointer is an input for kSpeedRatio and an output for the speeds and the consist count; the
// other codes ignore it. Null is accepted for every code, and then nothing is read or written.
bool appUserControl(GameAppUserControl code, float *value) {
    if (fromWindow()) {
        // Speeds and counts come from the published record; commands are
        // queued and answer what the drawing thread will find.
        struct Seen {
            bool play;
            int consists;
            float speed, target;
        };
        // All four values are read under one hold of the lock, so the mode, the count and the
        // speeds belong together.
        const Seen seen = readShown([](ShownState &v) {
            return Seen{v.hasRenderer && !v.editMode.value, v.consists, v.speed, v.targetSpeed};
        });
        if (!state().ready.load() || !seen.play) {
            return false;
        }
        switch (code) {
        // The arrow codes do nothing here or on the drawing thread; true only says that the
        // player's controls are in force.
        case GameAppUserControl::kArrowUp:
        case GameAppUserControl::kArrowDown: return true;
        case GameAppUserControl::kCurrentSpeed:
        case GameAppUserControl::kTargetSpeed:
            if (value != nullptr) {
                *value = code == GameAppUserControl::kCurrentSpeed ? seen.speed : seen.target;
            }
            return true;
        case GameAppUserControl::kForward:
        case GameAppUserControl::kBackward:
        case GameAppUserControl::kStop: return queueUserControl(code, 0.0f);
        case GameAppUserControl::kSpeedRatio:
            // Without a value there is nothing to set, so nothing is queued and the answer is
            // still true, as on the drawing thread.
            return value == nullptr || queueUserControl(code, *value);
        case GameAppUserControl::kConsistCount:
            if (value != nullptr) {
                *value = (float)seen.consists;
            }
            return true;
        case GameAppUserControl::kNextTrain:
            // With fewer than two consists there is no other train to go to, so the window gets
            // false at once and nothing is queued.
            return seen.consists >= 2 && queueUserControl(code, 0.0f);
        default:
            return false;
        }
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    // Queued commands arrive here too, and the mode may have changed since the window looked, so
    // readiness and edit mode are tested again before anything moves.
    if (!state().ready.load() || renderer == nullptr || renderer->isEditMode()) {
        return false;
    }
    switch (code) {
    case GameAppUserControl::kArrowUp:
    case GameAppUserControl::kArrowDown: return true;
    case GameAppUserControl::kCurrentSpeed:
    case GameAppUserControl::kTargetSpeed: {
        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        if (value != nullptr) {
            *value = current == nullptr ? 0.0f
                                        : (code == GameAppUserControl::kCurrentSpeed ? current->getSignedSpeed()
                                                                                     : current->getTargetSpeed());
        }
        return true;
    }
    // The drive, stop and speed ratio commands act on all trains, while the speeds above are read
    // from the current train alone.
    case GameAppUserControl::kForward: GameAppTrainNode::driveAllTrainsForward(); return true;
    case GameAppUserControl::kBackward: GameAppTrainNode::driveAllTrainsBackward(); return true;
    case GameAppUserControl::kStop: GameAppTrainNode::stopAllTrains(); return true;
    case GameAppUserControl::kSpeedRatio:
        if (value != nullptr) {
            GameAppTrainNode::setAllTrainsSpeedRatio(*value);
        }
        return true;
    case GameAppUserControl::kConsistCount: {
        std::vector<GameAppTrainNode *> consists;
        GameAppTrainNode::collectConsists(consists);
        if (value != nullptr) {
            *value = (float)consists.size();
        }
        return true;
    }
    case GameAppUserControl::kNextTrain: return GameAppTrainNode::selectNextTrain();
    default:
        return false;
    }
}

} // namespace GameAppIF
