// What the facade's own files share: the state by concern
// (GameAppIFState.h), the window's queued calls and the helpers of the
// request queue. Only the GameAppIF*.cpp files include it.
#pragma once

#include "game/facade/GameAppIFState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

class BPRailwayTrack;
class BPRailwayTrain;
class GLES2Node;

namespace GameAppIF {

// Where a new car goes (either may be null): behind the selected train (the
// given node when it is a car), and the selected track (the given node when
// it is a track, else the selected piece, else the current track) for when
// there is no train.
void findNewCarPlace(GLES2Node *selected, BPRailwayTrain *&front, BPRailwayTrack *&track);

// How deep this thread is inside the world lock.
extern thread_local int t_worldDepth;

// True on the window's thread: a thread that neither runs the frames nor
// holds the world lock. Such a caller queues what changes the world and reads
// the published record; the drawing thread (and a test that runs the frames
// itself) works on the world directly.
bool fromWindow();
void noteFrameThread();

// The negative game controls are queries that answer into the caller's record.
inline bool isGameControlQuery(GameAppGameControl code) { return static_cast<int>(code) < 0; }

// The window's ask: the value it asked for, shown until the request is taken in.
template <class T> void ask(Shown<T> &field, T value) {
    field.value = value;
    field.askedSeq = state().requestSeq.load();
}

// The drawing thread's copy, unless the window asked after the last drain.
template <class T> void settle(Shown<T> &field, T live, uint64_t taken) {
    if (field.askedSeq <= taken) {
        field.value = live;
    }
}

// Reads the published record under its lock.
template <class F> auto readShown(F &&read) {
    ShownState &shown = shownState();
    std::lock_guard<std::mutex> guard(shown.lock);
    return read(shown);
}

// The window's ask for edit mode on or off, and the tab that goes with it.
void askEditMode(bool on);

// Edit mode with a world, as the window last saw or asked for it.
bool shownEditReady();
// Queues the window's undo, redo or edit-ending release and shows at once
// the history it leaves; false when the queue refused it.
bool queueHistoryAsk(GameAppIFRequest request, double delay);

void publishState();

constexpr double kPostLoadDelay = 0.1;
constexpr double kRestoreDelay = 1.0;
constexpr double kWheelCommitDelay = 0.5;

bool isCaptureExtension(const std::string &path);
// In editing the water shows exactly while the terrain's wire frame is off
// (the wire frame hides it); outside editing it always shows.
void showWaterAsTheWireframeLeavesIt(bool editing);
// Asks the renderer for a capture of width x height, drawn as in play: the
// water the terrain's wire frame hides in editing shows in it.
void requestCapture(GameAppBPRenderer *renderer, int width, int height);
// A new pending ticket; the caller holds the queue lock.
int makeTicketLocked(FacadeState &s);
int makeTicket();
void setTicketResult(int ticket, int result);
int getTicketResult(int ticket);
// Queues a request that answers a new ticket; 0 when the queue refused it.
int queueWithTicket(GameAppIFRequest request, double delay);
bool queueRequest(const GameAppIFRequest &request, double delay = 0.0);
bool queueOrRun(const GameAppIFRequest &request, bool queue);

// A call for the drawing thread to run in its turn; it gets the ticket its
// request answers (0: none).
inline WindowCallRequest windowCall(WindowCallRequest::Call call) {
    return WindowCallRequest{std::make_shared<const WindowCallRequest::Call>(std::move(call))};
}

// Queues the facade function `call` with `args` for the drawing thread, which
// runs it after what was queued before it. The arguments are kept by value
// until then, so no pointer travels (it would outlive what it points to): a
// call that needs one passes a callable that keeps its own copy of the data.
template <class F, class... Args> bool queueCall(F call, Args... args) {
    static_assert((!std::is_pointer_v<Args> && ...), "a queued call keeps its arguments by value");
    return queueRequest(
        windowCall([call = std::move(call), ... args = std::move(args)](int) { std::invoke(call, args...); }));
}

// True on the drawing thread while its frame runs the queued requests.
bool isDraining();
// Takes in the writes the document's writer finished: the document is marked
// saved and the ticket answered only now (drawing thread, world lock).
void takeSaveAnswers();
bool runEditMode(bool on);

bool isEditReady();
void markModified();
GLES2Node *liveSelectedNode();

} // namespace GameAppIF
