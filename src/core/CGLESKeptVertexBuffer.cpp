/*
 * Caches one buffer pointer with its live id and hands it out only while the manager confirms
 * both.
 */
#include "core/CGLESKeptVertexBuffer.h"

#include "core/CGLESVertexBufferManager.h"

CGLESVertexBuffer *CGLESKeptVertexBuffer::find(const std::string &name) {
    if (CGLESVertexBuffer *buffer = kept()) return buffer;
    _buffer = name.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(name);
    _liveId = CGLESVertexBufferManager::GetLiveVertexBufferId(_buffer);
    // Dropping the pointer here makes the next find() search by name again.
    if (_liveId < 0) _buffer = nullptr;
    return _buffer;
}

CGLESVertexBuffer *CGLESKeptVertexBuffer::kept() const {
    if (_buffer == nullptr || !CGLESVertexBufferManager::IsLiveVertexBuffer(_buffer, _liveId)) return nullptr;
    return _buffer;
}

void CGLESKeptVertexBuffer::forget() {
    _buffer = nullptr;
    _liveId = -1;
}
