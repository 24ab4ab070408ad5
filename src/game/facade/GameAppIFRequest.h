// One request of the facade's queue: a value that a shell action builds, the
// queue stamps and the drawing thread runs. What a request carries is its
// kind, one small struct per request number below; each kind runs through
// its own handler (run) and, where the queue checks more than readiness,
// answers its own check (isValid). The handlers sit in
// GameAppIFDocumentRequests.cpp (documents, history, edit mode),
// GameAppIFViewRequests.cpp (renderer, view, lights, captures, pointer, game
// control) and GameAppIFWindowState.cpp (the window's calls).
#pragma once

#include "game/base/GameAppIFCodes.h"
#include "core/GLES2ShaderId.h"
#include "platform/GLKMath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

enum eRequestType {
    eRequestType_setupRenderer = 1,
    eRequestType_newDocument = 2,
    eRequestType_openDocument = 3,
    eRequestType_reopenDocument = 4,
    eRequestType_saveDocument = 5,
    eRequestType_undo = 6,
    eRequestType_redo = 7,
    eRequestType_editMode = 8,
    eRequestType_saveDocumentCopy = 9,
    eRequestType_restoreDocument = 10,
    eRequestType_prepareCapture = 11,
    eRequestType_writeCapture = 12,
    eRequestType_defaultShader = 13,
    eRequestType_viewType = 14,
    eRequestType_viewSize = 15,
    eRequestType_nightLight = 16,
    eRequestType_renderFlags = 17,
    eRequestType_lightParameter = 18,
    eRequestType_pointerDown = 19,
    eRequestType_pointerMove = 20,
    eRequestType_pointerUp = 21,
    eRequestType_gameControl = 22,
    // A call the window made, run on the drawing thread in its turn.
    eRequestType_windowCall = 23,
    // The pointer moved over the view with no button down.
    eRequestType_pointerHover = 24,
};

namespace GameAppIF {

// Every handler gets the ticket its request answers (0: none); most have none.

// ---- documents, history and edit mode ----

struct SetupRendererRequest {
    static constexpr eRequestType kType = eRequestType_setupRenderer;
    GLKVector2 viewSize; // pixels
    bool run(int ticket) const;
};

struct NewDocumentRequest {
    static constexpr eRequestType kType = eRequestType_newDocument;
    bool run(int ticket) const;
};

struct OpenDocumentRequest {
    static constexpr eRequestType kType = eRequestType_openDocument;
    std::string path;
    // The mode set once the layout is taken (none: the mode stays).
    std::optional<bool> editMode{};
    bool isValid() const; // names an existing file
    bool run(int ticket) const;
};

// The open layout's own file again, read from disk.
struct ReopenDocumentRequest {
    static constexpr eRequestType kType = eRequestType_reopenDocument;
    std::string path;
    bool isValid() const; // names an existing file
    bool run(int ticket) const;
};

struct SaveDocumentRequest {
    static constexpr eRequestType kType = eRequestType_saveDocument;
    std::string path;
    bool isValid() const; // not empty
    bool run(int ticket) const;
};

struct UndoRequest {
    static constexpr eRequestType kType = eRequestType_undo;
    bool run(int ticket) const;
};

struct RedoRequest {
    static constexpr eRequestType kType = eRequestType_redo;
    bool run(int ticket) const;
};

struct EditModeRequest {
    static constexpr eRequestType kType = eRequestType_editMode;
    bool on = false;
    bool run(int ticket) const;
};

// A copy of the layout; its path and modified flag stay as they are.
struct SaveDocumentCopyRequest {
    static constexpr eRequestType kType = eRequestType_saveDocumentCopy;
    std::string path;
    bool isValid() const; // not empty
    bool run(int ticket) const;
};

// The first existing of copyPath and path is loaded; path becomes the
// document's (none when empty) and the view type and edit flag are taken up
// once the layout's nodes are in.
struct RestoreDocumentRequest {
    static constexpr eRequestType kType = eRequestType_restoreDocument;
    GLES2ViewType viewType = GLES2ViewType::kOverview;
    int editFlag = 0;     // edit mode when not 0
    int modifiedFlag = 0; // the layout counts as modified when not 0
    std::string path;
    std::string copyPath;
    bool isValid() const; // copyPath not empty
    bool run(int ticket) const;
};

// ---- captures, the renderer, the view and the lights ----

// The screenshot the next draw takes, of width x height pixels.
struct PrepareCaptureRequest {
    static constexpr eRequestType kType = eRequestType_prepareCapture;
    int width = 0;
    int height = 0;
    bool isValid() const; // both at least 1
    bool run(int ticket) const;
};

// Writes the screenshot a prepare asked for, once the renderer has it (the
// request stays in the queue until then).
struct WriteCaptureRequest {
    static constexpr eRequestType kType = eRequestType_writeCapture;
    std::string path; // a PNG or JPEG file name
    bool isValid() const;
    bool run(int ticket) const;
};

struct DefaultShaderRequest {
    static constexpr eRequestType kType = eRequestType_defaultShader;
    GLES2ShaderId shaderId = GLES2ShaderId::kMinimum;
    bool isValid() const; // 0 to 2
    bool run(int ticket) const;
};

struct ViewTypeRequest {
    static constexpr eRequestType kType = eRequestType_viewType;
    GLES2ViewType viewType = GLES2ViewType::kOverview;
    bool run(int ticket) const;
};

struct ViewSizeRequest {
    static constexpr eRequestType kType = eRequestType_viewSize;
    bool force = false; // the view's buffers are made again at the new size
    float width = 0.0f;
    float height = 0.0f;
    bool run(int ticket) const;
};

struct NightLightRequest {
    static constexpr eRequestType kType = eRequestType_nightLight;
    bool night = false;
    bool run(int ticket) const;
};

struct RenderFlagsRequest {
    static constexpr eRequestType kType = eRequestType_renderFlags;
    int mask = 0; // bit n: render flag n
    bool run(int ticket) const;
};

// One parameter of the main light.
struct LightParameterRequest {
    static constexpr eRequestType kType = eRequestType_lightParameter;
    int index = 0;
    float value = 0.0f;
    bool run(int ticket) const;
};

// ---- the pointer ----

// Pointer positions in view coordinates, with the view's size.
struct PointerEvent {
    GLKVector2 viewSize;
    std::vector<GLKVector2> points;
};

struct PointerDownRequest {
    static constexpr eRequestType kType = eRequestType_pointerDown;
    PointerEvent pointer;
    // The window's press: its pick, and the button sound on a hit, happen
    // on the drawing thread.
    bool windowPress = false;
    bool run(int ticket) const;
};

struct PointerMoveRequest {
    static constexpr eRequestType kType = eRequestType_pointerMove;
    PointerEvent pointer;
    bool run(int ticket) const;
};

struct PointerUpRequest {
    static constexpr eRequestType kType = eRequestType_pointerUp;
    PointerEvent pointer;
    bool run(int ticket) const;
};

// Only the latest move runs: each carries its number, and the moves queued
// before the latest cost nothing when they come due.
struct PointerHoverRequest {
    static constexpr eRequestType kType = eRequestType_pointerHover;
    GLKVector2 viewSize;
    GLKVector2 point;
    int moveNumber = 0;
    bool run(int ticket) const;
};

// ---- game control and the window's calls ----

struct GameControlRequest {
    static constexpr eRequestType kType = eRequestType_gameControl;
    GameAppGameControl code = GameAppGameControl::kGameInfo;
    float value = 0.0f;
    float value2 = 0.0f;
    bool isValid() const; // codes 0 to kLastQueueable
    bool run(int ticket) const;
};

// A facade call the window made, bound to its arguments on the window's
// thread and run on the drawing thread in its turn; the request's copies
// share the one call.
struct WindowCallRequest {
    static constexpr eRequestType kType = eRequestType_windowCall;
    using Call = std::function<void(int ticket)>;
    std::shared_ptr<const Call> call;
    bool isValid() const; // holds a call
    bool run(int ticket) const;
};

} // namespace GameAppIF

class GameAppIFRequest {
public:
    // The kinds in the order of their numbers: a kind's index is its number.
    using Kind =
        std::variant<std::monostate, GameAppIF::SetupRendererRequest, GameAppIF::NewDocumentRequest,
                     GameAppIF::OpenDocumentRequest, GameAppIF::ReopenDocumentRequest, GameAppIF::SaveDocumentRequest,
                     GameAppIF::UndoRequest, GameAppIF::RedoRequest, GameAppIF::EditModeRequest,
                     GameAppIF::SaveDocumentCopyRequest, GameAppIF::RestoreDocumentRequest,
                     GameAppIF::PrepareCaptureRequest, GameAppIF::WriteCaptureRequest, GameAppIF::DefaultShaderRequest,
                     GameAppIF::ViewTypeRequest, GameAppIF::ViewSizeRequest, GameAppIF::NightLightRequest,
                     GameAppIF::RenderFlagsRequest, GameAppIF::LightParameterRequest, GameAppIF::PointerDownRequest,
                     GameAppIF::PointerMoveRequest, GameAppIF::PointerUpRequest, GameAppIF::GameControlRequest,
                     GameAppIF::WindowCallRequest, GameAppIF::PointerHoverRequest>;

    // The request's number (eRequestType), fixed by its kind; 0 for none.
    // It reads as an int.
    class Type {
    public:
        constexpr operator int() const { return _value; }

    private:
        friend class GameAppIFRequest;
        int _value = 0;
    };

    GameAppIFRequest() = default;
    template <class K>
    requires requires { K::kType; }
    GameAppIFRequest(K kind) : _kind(std::move(kind)) {
        static_assert(std::is_same_v<std::variant_alternative_t<K::kType, Kind>, K>, "a kind's index is its number");
        _type._value = K::kType;
    }

    const Kind &kind() const { return _kind; }
    // The kind when it is K, else null.
    template <class K> const K *as() const { return std::get_if<K>(&_kind); }

    Type _type;
    // The queue's own fields, common to every kind: the time it was queued,
    // how long it waits, and whether it is done.
    double _enqueueTime = 0.0;
    double _delay = 0.0;
    bool _done = false;
    // The ticket an open, save, capture or import answers (0: none).
    int _ticket = 0;
    // The window's count of history asks when it queued this undo, redo or
    // edit-ending release (0: none): the window shows the history it
    // expects until the drawing thread has run the request.
    uint64_t _historyAsk = 0;

private:
    Kind _kind;
};
