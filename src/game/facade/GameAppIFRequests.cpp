// The request queue: tickets, the queue and its drain on the drawing thread,
// the check and the dispatch of every request to its kind's handler, and the
// action run after a load.
#include "game/facade/GameAppIFInternal.h"

#include "game/document/GameAppDocument.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2LightNode.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

namespace GameAppIF {

namespace {

// True on the drawing thread while its frame drains the queue: a save run
// there hands its bytes to the document's writer. A save another thread
// runs at once writes the file before it returns.
thread_local bool t_draining = false;

} // namespace

bool isDraining() { return t_draining; }

// A new pending ticket; the caller holds the queue lock.
int makeTicketLocked(FacadeState &s) {
    int ticket = ++s.nextTicket;
    s.ticketResults[ticket] = 0;
    return ticket;
}

int makeTicket() {
    FacadeState &s = state();
    s.queueLock.lock();
    int ticket = makeTicketLocked(s);
    s.queueLock.unlock();
    return ticket;
}

void setTicketResult(int ticket, int result) {
    if (ticket == 0) {
        return;
    }
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    if (it != s.ticketResults.end()) {
        it->second = result;
    }
    s.queueLock.unlock();
}

int getTicketResult(int ticket) {
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    int result = it != s.ticketResults.end() ? it->second : -1;
    s.queueLock.unlock();
    return result;
}

// Queues a request that answers a new ticket; 0 when the queue refused it.
int queueWithTicket(GameAppIFRequest request, double delay) {
    request._ticket = makeTicket();
    if (!GameAppIF::addRequestQueue(request, delay)) {
        setTicketResult(request._ticket, -1);
        return 0;
    }
    return request._ticket;
}

bool queueRequest(const GameAppIFRequest &request, double delay) {
    return GameAppIF::addRequestQueue(request, delay);
}

bool queueOrRun(const GameAppIFRequest &request, bool queue) {
    return queue ? GameAppIF::addRequestQueue(request, 0.0) : GameAppIF::executeRequest(request);
}

// ---- the request queue ----

bool isValidRequest(const GameAppIFRequest &request) {
    if (!state().ready.load()) {
        return false;
    }
    return std::visit(
        [](const auto &kind) {
            if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, std::monostate>) {
                return false;
            } else if constexpr (requires { kind.isValid(); }) {
                return kind.isValid();
            } else {
                return true;
            }
        },
        request.kind());
}

bool addRequestQueue(const GameAppIFRequest &request, double delay) {
    if (!isValidRequest(request)) {
        return false;
    }
    FacadeState &s = state();
    if (!s.queueLock.lock()) {
        return false;
    }
    GameAppIFRequest copy = request;
    copy._enqueueTime = now();
    copy._delay = delay;
    copy._done = false;
    s.pendingRequests.push_back(std::move(copy));
    s.requestSeq.fetch_add(1);
    s.queueLock.unlock();
    return true;
}

void clearRequestQueue() {
    FacadeState &s = state();
    s.queueLock.lock();
    s.clearQueue = true;
    s.queueLock.unlock();
}

void executeRequestQueue() {
    FacadeState &s = state();
    DocumentState &d = documentState();
    std::vector<int> droppedTickets;
    s.queueLock.lock();
    if (!s.ready.load()) {
        s.clearQueue = true;
    }
    if (!s.pendingRequests.empty()) {
        if (s.clearQueue) {
            s.clearQueue = false;
            for (const auto &request : s.activeRequests) {
                droppedTickets.push_back(request._ticket);
                d.historyRun = std::max(d.historyRun, request._historyAsk);
            }
            for (const auto &request : s.pendingRequests) {
                droppedTickets.push_back(request._ticket);
                d.historyRun = std::max(d.historyRun, request._historyAsk);
            }
            s.activeRequests.clear();
            s.pendingRequests.clear();
        } else {
            for (auto &request : s.pendingRequests) {
                s.activeRequests.push_back(std::move(request));
            }
            s.pendingRequests.clear();
        }
    }
    s.takenSeq = s.requestSeq.load();
    s.queueLock.unlock();
    for (int ticket : droppedTickets) {
        setTicketResult(ticket, -1);
    }
    // Only the drawing thread touches the active list, under the world lock.
    if (s.activeRequests.empty()) {
        return;
    }
    double time = now();
    for (size_t i = 0; i < s.activeRequests.size(); ++i) {
        GameAppIFRequest &stored = s.activeRequests[i];
        if (!(stored._delay == 0.0 || stored._delay < time - stored._enqueueTime)) {
            continue;
        }
        // Undo and redo wait, active, until the step of an unfinished change
        // is written, so that they never step over it, until the layout a
        // reopen brought is in and set up, so that the next one starts from
        // it (and from the terrain tool it took over), and until the
        // snapshot they load is on disk, so that the frame never waits for
        // the writer (which may have a long save before it).
        if ((stored._type == eRequestType_undo || stored._type == eRequestType_redo) && d.document != nullptr &&
            (d.document->isStepUnwritten() || d.document->isSettling() ||
             d.document->isHistoryStepPending(stored._type == eRequestType_redo))) {
            continue;
        }
        GameAppIFRequest copy = stored;
        if (isValidRequest(copy)) {
            t_draining = true;
            bool result = executeRequest(copy);
            t_draining = false;
            // A handler may have queued more, but never into the active list.
            GameAppIFRequest &again = s.activeRequests[i];
            again._done = !(copy._type == eRequestType_writeCapture && !result);
        } else {
            // An open whose file went, a save or a capture without a path.
            setTicketResult(copy._ticket, -1);
            stored._done = true;
        }
        // The window's history figures follow the engine's again.
        d.historyRun = std::max(d.historyRun, copy._historyAsk);
    }
    s.activeRequests.erase(std::remove_if(s.activeRequests.begin(), s.activeRequests.end(),
                                          [](const GameAppIFRequest &r) { return r._done; }),
                           s.activeRequests.end());
}

bool executeRequest(const GameAppIFRequest &request) {
    return std::visit(
        [&request](const auto &kind) {
            if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, std::monostate>) {
                return false;
            } else {
                return kind.run(request._ticket);
            }
        },
        request.kind());
}

void setPostLoadAction(PostLoadAction action, GLES2ViewType viewType, int editFlag, double delay) {
    DocumentState &s = documentState();
    WorldLock lock;
    s.postLoadAction = action;
    s.postLoadViewType = viewType;
    s.postLoadEditFlag = editFlag;
    s.postLoadDelay = delay;
    // The actions after a save, an edit-mode change or an undo start their
    // timer at once: they must not wait for a later edit that makes a node.
    const bool startsAtOnce = action == PostLoadAction::kSaved || action == PostLoadAction::kEditMode ||
                              action == PostLoadAction::kHistoryStep;
    s.postLoadStart = startsAtOnce ? now() : 0.0;
}

void runPostLoadAction(bool nodesPending) {
    DocumentState &s = documentState();
    WorldLock lock;
    double time = now();
    if (s.postLoadAction != PostLoadAction::kNone && nodesPending && s.postLoadStart == 0.0) {
        s.postLoadStart = time;
        if (s.postLoadAction == PostLoadAction::kRestored) {
            setViewType(s.postLoadViewType);
        }
    }
    if (s.postLoadStart == 0.0 || time - s.postLoadStart <= s.postLoadDelay) {
        return;
    }
    GameAppDocument *document = s.document;
    switch (s.postLoadAction) {
    case PostLoadAction::kNewDocument:
        if (document != nullptr) {
            document->setModified(false);
        }
        break;
    case PostLoadAction::kOpened:
        BPRailwayTrain::updateConsists();
        if (document != nullptr) {
            document->setModified(false);
        }
        if (!appIsEditMode()) {
            appSetTrainsActive(true);
        }
        if (getWorld() != nullptr) {
            queueNightLight(GLES2LightNode::isMainLightDimmed(), true);
        }
        break;
    case PostLoadAction::kRestored:
        appSetTrainsActive(s.postLoadEditFlag == 0);
        setViewType(s.postLoadViewType);
        break;
    case PostLoadAction::kNone:
    case PostLoadAction::kSaved:
    case PostLoadAction::kEditMode:
    case PostLoadAction::kHistoryStep:
        // A save already cleared the flag, and a later edit stays modified;
        // an edit-mode change, undo or redo has nothing to finish.
        break;
    }
    s.postLoadAction = PostLoadAction::kNone;
    s.postLoadViewType = GLES2ViewType::kOverview;
    s.postLoadEditFlag = 0;
    s.postLoadDelay = 0.0;
    s.postLoadStart = 0.0;
}

void queueNightLight(bool night, bool keepModified) {
    if (!state().ready.load()) {
        return;
    }
    queueRequest(NightLightRequest{night});
    if (!keepModified) {
        WorldLock lock;
        if (GameAppDocument *document = documentState().document) {
            document->setModified(true);
        }
    }
}

} // namespace GameAppIF
