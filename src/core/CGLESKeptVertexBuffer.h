// A vertex buffer found once by its name and kept, with its liveness number,
// for the drawings that follow: while it lives no lookup by name is made. A
// buffer purged (or a new one made at its address) is looked up by the name
// again. The holder forgets it when it releases the name or takes another.
#pragma once

#include <cstdint>
#include <string>

class CGLESVertexBuffer;

class CGLESKeptVertexBuffer {
public:
    // The kept buffer, or the one registered under the name, kept from then
    // on; null when there is none.
    CGLESVertexBuffer *find(const std::string &name);
    // The kept buffer while it lives, else null; never looks up by name.
    CGLESVertexBuffer *kept() const;
    void forget();

private:
    CGLESVertexBuffer *_buffer = nullptr;
    int64_t _liveId = -1;
};
