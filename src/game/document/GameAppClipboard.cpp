/*
 * Holds a copied item as archived bytes, not as a node, so the original can change or go away
 * after the copy. copyNode archives the node and stores it through setData, which checks the item
 * header first; pasteNode takes the bytes through getData and builds a new node from them. The
 * lock covers only access to the bytes, not the archiving or building.
 */
#include "game/document/GameAppClipboard.h"

#include "game/document/GameAppDocument.h"

#include <cstdint>
#include <mutex>

namespace {

struct ClipboardState {
    std::mutex lock;
    std::string data;
};

// Never deleted, so it stays usable while other statics are destroyed at exit.
ClipboardState &clipboard() {
    static ClipboardState *s = new ClipboardState;
    return *s;
}

} // namespace

namespace GameAppClipboard {

// Looks only at the node's type; copyNode can still fail when the item is written.
bool canArchive(GLES2Node *node) {
    uint32_t tag = 0;
    return GameAppDocument::GetNodeItemType(node, tag);
}

bool isEmpty() {
    ClipboardState &s = clipboard();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.data.empty();
}

bool clear() {
    ClipboardState &s = clipboard();
    std::lock_guard<std::mutex> guard(s.lock);
    const bool held = !s.data.empty();
    s.data.clear();
    return held;
}

bool copyNode(GLES2Node *node) {
    std::string bytes;
    return GameAppDocument::ArchiveNodeItem(node, bytes) && setData(bytes);
}

bool setData(const std::string &bytes) {
    if (!GameAppDocument::GetNodeItemHeader(bytes, nullptr, nullptr)) {
        return false;
    }
    ClipboardState &s = clipboard();
    std::lock_guard<std::mutex> guard(s.lock);
    s.data = bytes;
    return true;
}

// When the clipboard is empty, out keeps what it held.
bool getData(std::string &out) {
    ClipboardState &s = clipboard();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.data.empty()) {
        return false;
    }
    out = s.data;
    return true;
}

bool pasteNode(GLES2Node **outNode) {
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    std::string bytes;
    if (!getData(bytes)) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppDocument::UnarchiveNodeItem(bytes, &node)) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = node;
    }
    return true;
}

bool getItemHeader(const std::string &bytes) { return GameAppDocument::GetNodeItemHeader(bytes, nullptr, nullptr); }

} // namespace GameAppClipboard
