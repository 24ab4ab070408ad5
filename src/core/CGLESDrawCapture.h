// A hook over the vertex buffers' draws on the GL thread. While one is set,
// every draw of a CGLESVertexBuffer is shown to it before it reaches GL, and
// it may hold the draw back: the shadow pass learns this way what each node
// draws and leaves out what the map it kept from earlier frames holds.
#pragma once

#include <cstdint>

class CGLESDrawCapture {
public:
    // Which of the buffer's draw calls it is, with its arguments.
    enum class Call : int32_t { kArraysVAO, kArrays, kElementsVAO, kElements, kRuns, kArraysRangeVAO, kArraysRange };
    struct Draw {
        // The buffer's contents as uploaded: a number no other upload of any
        // buffer has had.
        uint64_t contents = 0;
        Call call = Call::kArraysVAO;
        int32_t mode = 0;
        int64_t first = 0;
        int64_t count = 0;
        // kRuns only: runs pairs of first vertex and count.
        const int32_t *firsts = nullptr;
        const int32_t *counts = nullptr;
        int32_t runs = 0;
    };

    virtual ~CGLESDrawCapture() = default;
    // True lets the draw go on to GL; false holds it back.
    virtual bool takeDraw(const Draw &draw) = 0;

    // The hook of this thread (none by default).
    static CGLESDrawCapture *Current() { return _current; }
    static void SetCurrent(CGLESDrawCapture *capture) { _current = capture; }

private:
    static thread_local CGLESDrawCapture *_current;
};
