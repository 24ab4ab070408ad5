// The node clipboard: one process-wide byte string holding at most one
// archived item (a track piece, train car or structure) behind cut, copy and
// paste. Used from the main thread.
#pragma once

#include <string>

class GLES2Node;

namespace GameAppClipboard {

bool canArchive(GLES2Node *node);
bool isEmpty();
// Empties the clipboard; true when it held data.
bool clear();
bool copyNode(GLES2Node *node);
// Stores the bytes when their item header is valid; otherwise the clipboard
// keeps what it held.
bool setData(const std::string &bytes);
bool getData(std::string &out);
// A new node from a copy of the clipboard, which keeps its content.
bool pasteNode(GLES2Node **outNode);
bool getItemHeader(const std::string &bytes);

} // namespace GameAppClipboard
