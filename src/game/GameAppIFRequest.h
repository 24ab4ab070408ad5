// One request of the facade's queue: a plain value record that a shell
// action builds, the queue stamps and the drawing thread runs.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>
#include <string>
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

class GameAppIFRequest {
public:
    int _type = 0;
    std::string _path;
    std::string _path2;
    int _flag = 0;
    int _value1 = 0;
    int _value2 = 0;
    int _value3 = 0;
    float _real1 = 0.0f;
    float _real2 = 0.0f;
    float _viewWidth = 0.0f;
    float _viewHeight = 0.0f;
    std::vector<GLKVector2> _points; // pointer positions in view coordinates
    double _enqueueTime = 0.0;
    double _delay = 0.0;
    bool _done = false;
    // The ticket an open, save or capture request answers (0: none).
    int _ticket = 0;
    // The window's count of history asks when it queued this undo, redo or
    // edit-ending release (0: none): the window shows the history it
    // expects until the drawing thread has run the request.
    uint64_t _historyAsk = 0;
};
