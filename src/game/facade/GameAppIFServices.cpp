// The process-wide services: the clock, the event hook and the game
// information, pause and the frame count, the game sounds and the game
// information view.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "game/render/GameApp2DView.h"
#include "game/base/GameAppResourseManager.h"
#include "scene/GLES2Node.h"

#include <atomic>
#include <mutex>
#include <string>

namespace GameAppIF {

namespace {

// Indexed by the integer value of GameAppSound, so the order must follow that enum. A file may
// serve several ids: target_se.wav stands at 2, 3 and 17, and each of these ids still gets a
// source of its own in EventState::sounds.
const char *const kSoundFiles[kGameAppSoundCount] = {
    "shift_se_00.wav",          "shift_se_00.wav",         "target_se.wav",       "target_se.wav",
    "lap_counter_passed.wav",   "lap_counter_besLapTtime.wav", "car_ready.wav",   "car_start.wav",
    "car_braek.wav",            "car_crash.wav",           "car_chase.wav",       "timeup_SE.wav",
    "soccer_ball_01.wav",       "football_goal_se_00.wav", "football_whistle.wav", "football_whistle_2.wav",
    "football_dash_00.wav",     "target_se.wav",           "gong_se_01.wav",      "gong_se_02.wav",
};
std::atomic<GameAppIFSoundHook> gSoundHook{nullptr};

} // namespace

double now() { return CMisc::GetMediaTime(); }

// ---- event hook and game information ----

void appSetEventCallback(GameAppIFEventCallback callback) { eventState().eventCallback.store(callback); }

// Sends an event to the shell's callback and returns its answer, or 0 when none is set or the
// event is held back for later.
int appNotifyEvent(unsigned int code, GLES2Node *node, void *data) {
    EventState &s = eventState();
    // Only events without data are held, because a held entry keeps just the code and the node,
    // and data may point at a caller's local, as in progressCallback. Once 16 are held, the next
    // one goes straight to the callback.
    if (code == kEventSelectionChanged && data == nullptr && s.inUpdate && t_worldDepth > 0 && s.heldEventCount < 16) {
        s.heldEvents[s.heldEventCount++] = {code, node};
        return 0;
    }
    // Loaded once, so that a callback cleared by another thread between the test and the call
    // can't lead to a call through null.
    GameAppIFEventCallback callback = s.eventCallback.load();
    return callback != nullptr ? callback(code, node, data) : 0;
}

// Codes add up as bits until appClearGameInfo: posting 1 and then 4 leaves 5. Value and text are
// replaced, and only when info is given.
void appPostGameInfo(int code, const GameAppIFGameInfo *info) {
    GameState &s = gameState();
    {
        std::lock_guard<std::mutex> guard(s.gameInfoLock);
        s.gameInfoBits |= code;
        if (info != nullptr) {
            s.gameInfoValue = info->value;
            s.gameInfoText = info->text;
        }
    }
    // Sent after the guard's block has ended: gameInfoLock isn't recursive, so a callback that
    // calls appGetGameInfo from here would otherwise deadlock.
    appNotifyEvent((unsigned int)code, nullptr, nullptr);
}

// Value, text and bits are copied under one lock, so they belong to the same moment. Pass null to
// read the bits alone.
int appGetGameInfo(GameAppIFGameInfo *info) {
    GameState &s = gameState();
    std::lock_guard<std::mutex> guard(s.gameInfoLock);
    if (info != nullptr) {
        info->value = s.gameInfoValue;
        info->text = s.gameInfoText;
    }
    return s.gameInfoBits;
}

void appClearGameInfo() {
    GameState &s = gameState();
    std::lock_guard<std::mutex> guard(s.gameInfoLock);
    s.gameInfoBits = 0;
    s.gameInfoValue = 0;
}

void progressCallback(void *node, float done, float total) {
    // A total of zero or less gives 0 instead of a division by zero; 30 of 120 gives 0.25. The
    // callback gets the address of this local, so it must not keep the pointer.
    float ratio = total > 0.0f ? done / total : 0.0f;
    appNotifyEvent(kEventProgress, static_cast<GLES2Node *>(node), &ratio);
}

// ---- pause and frames ----

void appSetPause(bool pause) { state().paused.store(pause); }

bool appIsPaused() { return state().paused.load(); }

uint64_t appGetFrameCount() { return state().frameCount.load(); }

int appGetOpenSkippedItemCount() { return documentState().openSkippedItems.load(); }

bool appIsLayoutDrawn() {
    const FacadeState &s = state();
    // False from the moment a new layout is placed until a frame has drawn it: 3 placed and 2
    // drawn is not yet drawn.
    return s.layoutsDrawn.load() == s.layoutsPlaced.load();
}

// ---- the game sounds ----

void setSoundHook(GameAppIFSoundHook hook) { gSoundHook.store(hook); }

// Returns what play answers, or false when the sound can't start or is already playing. The hook
// hears of every request, even one refused below, and runs before soundLock is taken.
bool appPlaySound(GameAppSound sound, const GLKVector3 *position) {
    if (GameAppIFSoundHook hook = gSoundHook.load()) {
        hook(sound, position);
    }
    const int id = static_cast<int>(sound);
    EventState &s = eventState();
    // Held from the lookup to the play call, so that releaseSoundSources can't delete the source
    // in between.
    std::lock_guard<std::mutex> guard(s.soundLock);
    if (!state().ready.load() || id < 0 || id >= kGameAppSoundCount) {
        return false;
    }
    // A reference into the table, so the source made below is kept for the next call. A failure
    // leaves the entry null and the next call tries again.
    OpenALSource *&source = s.sounds[id];
    if (source == nullptr) {
        OpenALManager *manager = OpenALManager::getInstance();
        std::string path;
        GameAppResourseManager::getSoundFilePath(kSoundFiles[id], path);
        if (manager == nullptr || path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
            return false;
        }
        const GLKVector3 at = position != nullptr ? *position : GLKVector3Make(0, 0, 0);
        source = manager->createSourceWithFile(path.c_str(), at.x, at.y, at.z);
        if (source == nullptr) {
            return false;
        }
    }
    if (source->isPlaying()) {
        // A playing sound is never restarted or moved.
        return false;
    }
    if (position != nullptr) {
        source->setPosition(position->x, position->y, position->z);
    }
    return source->play(false);
}

bool appPlayButtonSound() { return appPlaySound(GameAppSound::kButton, nullptr); }

// Entries go back to null, so a second release does nothing. A later appPlaySound would make the
// source anew unless ready has been cleared first.
void releaseSoundSources() {
    EventState &s = eventState();
    std::lock_guard<std::mutex> guard(s.soundLock);
    for (OpenALSource *&source : s.sounds) {
        delete source;
        source = nullptr;
    }
}

// ---- the game information view ----

void appPassLapCounter(BPRailwayTrain *train) {
    if (GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo)) view->passLapCounter(train);
}

void appShowMessage(const char *text, double seconds) { GameApp2DView::ShowMessage(text, seconds); }

bool appIsMessageVisible() { return GameApp2DView::IsMessageVisible(); }

void appSetScore(int left, int right) { GameApp2DView::SetScore(left, right); }

} // namespace GameAppIF
