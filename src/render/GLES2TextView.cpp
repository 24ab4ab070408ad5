/*
 * Draws text from a font image laid out as a grid of cells, with the view's text items sharing one
 * vertex buffer. The items are the source and the buffer is derived from them: adding, removing or
 * resizing a text drops the buffer, and getVertexBuffer builds it anew from the items. Same-length
 * texts, placing and visibility are instead rewritten in the existing vertices, which relies on
 * the glyphs keeping the order and count of the last build. Per frame, updateGL advances the timed
 * items and then rewrites positions if _refresh is set; drawContents draws the result.
 */
#include "render/GLES2TextView.h"

#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESRect2D.h"
#include "render/GLES2ViewManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Two triangles without an index buffer. The tables in setGlyphTexCoords and setGlyphPosition list
// their corners in this same order and must change together.
constexpr int kVerticesPerGlyph = 6;

// Each break character ends a line by itself, so "\r\n" counts as two breaks with an empty line
// between them.
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Whether two texts of one length break their lines at the same places.
bool sameLineBreaks(const std::string &a, const std::string &b) {
    // Equal break positions mean that each character keeps its line and column, so new texture
    // coordinates alone are enough to show the new text.
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (isLineBreak(a[i]) != isLineBreak(b[i])) return false;
    }
    return true;
}

// Extent of n cells of size g with gaps of spacing · g between them.
// Whether two items place their glyphs alike (text aside).
bool sameLayout(const GLES2TextView::TextItem &a, const GLES2TextView::TextItem &b) {
    // Visibility belongs to the layout because it is stored in the vertices' depth, which the same
    // refresh writes. The kind, step and time mark are left out, as they move no glyph.
    return a.glyphWidth == b.glyphWidth && a.glyphHeight == b.glyphHeight && a.spacingX == b.spacingX &&
           a.spacingY == b.spacingY && a.alignH == b.alignH && a.alignV == b.alignV && a.marginLeft == b.marginLeft &&
           a.marginTop == b.marginTop && a.marginRight == b.marginRight && a.marginBottom == b.marginBottom &&
           a.visible == b.visible;
}

// Three cells of 10 with a spacing of 0.2 take 3 * 10 + 2 * 2 = 34; there is no gap after the last
// cell, and no cells give 0.
float spanOf(int n, float g, float spacing) { return n >= 1 ? n * g + (n - 1) * spacing * g : 0.0f; }

// Start of the block by an alignment inside [start, start + extent].
float blockStart(int alignment, float start, float extent, float length, float before, float after) {
    // For a start of 0, an extent of 320, a length of 100 and margins of 10, the results are 10,
    // 110 and 210. Centring ignores both margins, and an unknown alignment starts at the edge
    // without one.
    switch (alignment) {
    case 0: return start + before;
    case 1: return start + extent / 2.0f - length / 2.0f;
    case 2: return start + extent - after - length;
    default: return start;
    }
}
} // namespace

// Columns and rows are raised to at least 1 because getGlyphTexCoords divides by both.
GLES2TextView::GLES2TextView(int tag, const char *fontImagePath, const GLKVector2 *size, int alignH, int alignV,
                             int columns, GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom,
                             GLKVector2 cellSize, int rows, int firstCode)
    : GLES2View(tag, fontImagePath, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom),
      _cellSize(cellSize), _columns(columns > 0 ? columns : 1), _rows(rows > 0 ? rows : 1), _firstCode(firstCode) {}

GLES2TextView::~GLES2TextView() = default;

// ---- items ----

void GLES2TextView::insertTextItem(int id, const TextItem &item) {
    // The insertion is itself the condition of the check, so the check must be evaluated for the
    // item to be stored. An existing item of that id is left as it was.
    CMISC_REPORT_IF(!_items.emplace(id, item).second, "text item id already in use");
}

void GLES2TextView::eraseTextItem(int id) { CMISC_REPORT_IF(_items.erase(id) != 1, "no text item of the id"); }

// The text must not be empty even for a clock or stopwatch, whose given text is replaced at once
// by their own. The id has to be unique, as both the map key and the name of the vertex range come
// from it.
bool GLES2TextView::addText(int id, const TextItem &given) {
    if (given.text.empty()) {
        return false;
    }
    CMISC_FAIL_IF_MSG(_items.count(id) != 0, "text item id already in use", false);
    TextItem item = given;
    item.id = id;
    char name[32];
    std::snprintf(name, sizeof(name), "textid_%d", id);
    item.rangeName = name;
    // Zero means elapsed time 0 for a stopwatch and "not started yet" for a timed text, which
    // takes its start from its first update.
    item.timeMark = 0.0;
    if (item.kind == kKindStopwatch) {
        item.step = 0.01;
        item.text = FormatTime(true, 0.0, 0.01);
    } else if (item.kind == kKindClock) {
        item.step = 1.0;
        item.text = getTimeOfDayString();
    } else if (item.kind == kKindPlain) {
        item.step = 0.0;
    }
    insertTextItem(id, item);
    _drawOrder.push_back(id);
    // The present buffer has no range for the new text, so it is dropped and built again with all
    // items in _drawOrder.
    releaseVertexBuffer();
    return true;
}

// Replaces the whole item but keeps its id and range name, since the vertices are found by that
// name. A timed text starts its period again and is shown, and a stopwatch goes back to zero, even
// if the given text is the same as before.
bool GLES2TextView::updateText(int id, const TextItem &given) {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    TextItem &stored = found->second;
    // The kind's own settings first, so that the glyphs show the final text.
    TextItem next = given;
    next.id = id;
    next.rangeName = stored.rangeName;
    next.timeMark = 0.0;
    if (next.kind == kKindTimed) {
        next.timeMark = CMisc::GetMediaTime();
        next.visible = true;
    } else if (next.kind == kKindStopwatch) {
        next.step = 0.01;
        next.text = FormatTime(true, 0.0, 0.01);
    } else if (next.kind == kKindClock) {
        next.step = 1.0;
        next.text = getTimeOfDayString();
    }
    if (next.text != stored.text) {
        // With the length unchanged the existing vertices can be reused and only their texture
        // coordinates are written. Any other length, or an empty text, needs a range of another
        // size and so a new buffer.
        if (!next.text.empty() && next.text.size() == stored.text.size()) {
            replaceTextGlyphs(stored.rangeName, next.text);
            // Glyphs that moved to another line are placed again at the next update.
            if (!sameLineBreaks(stored.text, next.text)) _refresh = true;
        } else {
            releaseVertexBuffer();
        }
    }
    // New metrics, alignment, margins or visibility: positions and depths are
    // written again at the next update.
    if (!sameLayout(stored, next)) {
        _refresh = true;
    }
    // Stored last, because the comparisons above need the old text and layout. A rebuild happens
    // later, in getVertexBuffer, and so sees the new item.
    stored = next;
    return true;
}

// The mark's meaning depends on the kind: elapsed seconds for a stopwatch, otherwise the media
// time from which the next change is measured. The glyphs are not touched here; a stopwatch shows
// the new time at a later tick.
bool GLES2TextView::setTextTime(int id, double seconds) {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    found->second.timeMark = seconds;
    return true;
}

// Goes through updateText and so has its effects: a timed text is shown again for a full period,
// while a clock or stopwatch puts its own text in place of the given one. An equal text does
// nothing, not even restart the period.
bool GLES2TextView::setText(int id, const std::string &text) {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    if (found->second.text != text) {
        TextItem item = found->second;
        item.text = text;
        updateText(id, item);
    }
    return true;
}

bool GLES2TextView::getText(int id, std::string *out) const {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    if (out != nullptr) {
        *out = found->second.text;
    }
    return true;
}

bool GLES2TextView::getTextItem(int id, TextItem *out) const {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    if (out != nullptr) {
        *out = found->second;
    }
    return true;
}

bool GLES2TextView::removeText(int id) {
    if (_items.count(id) == 0) {
        return false;
    }
    eraseTextItem(id);
    for (auto it = _drawOrder.begin(); it != _drawOrder.end();) {
        it = *it == id ? _drawOrder.erase(it) : it + 1;
    }
    // The later ranges would otherwise keep their old offsets, and a refresh, which walks the
    // vertices in order, would write them to the wrong glyphs.
    releaseVertexBuffer();
    return true;
}

bool GLES2TextView::isTextVisible(int id) const {
    auto found = _items.find(id);
    return found != _items.end() && found->second.visible;
}

bool GLES2TextView::setTextVisible(int id, bool visible) {
    auto found = _items.find(id);
    if (found == _items.end()) {
        return false;
    }
    if (found->second.visible != visible) {
        // The flag is set before the vertices are written: if the upload fails and the buffer is
        // dropped, the rebuild takes the visibility from the item.
        found->second.visible = visible;
        setTextRangeVisible(found->second.rangeName, visible);
    }
    return true;
}

// ---- measuring and placing ----

void GLES2TextView::measureText(const std::string &text, const TextItem &metrics, int *columns, int *lines,
                                GLKVector2 *size, std::vector<std::string> *lineList) const {
    int longest = 0;
    int count = 0;
    size_t start = 0;
    if (lineList != nullptr) {
        lineList->clear();
    }
    auto endLine = [&](size_t end) {
        longest = std::max(longest, (int)(end - start));
        count++;
        if (lineList != nullptr) {
            lineList->push_back(text.substr(start, end - start));
        }
    };
    for (size_t i = 0; i < text.size(); i++) {
        if (isLineBreak(text[i])) {
            endLine(i);
            start = i + 1;
        }
    }
    // A break at the very end opens no further line, so "ab\n" counts one line and an empty text
    // none.
    if (start < text.size()) {
        endLine(text.size());
    }
    if (columns != nullptr) {
        *columns = longest;
    }
    if (lines != nullptr) {
        *lines = count;
    }
    if (size != nullptr) {
        *size = GLKVector2Make(spanOf(longest, metrics.glyphWidth, metrics.spacingX),
                               spanOf(count, metrics.glyphHeight, metrics.spacingY));
    }
}

// Gives the block's corners as left, top, right, bottom, with y growing downwards like the view's
// rectangle; getGlyphRect does the turn to GL's direction.
GLKVector4 GLES2TextView::placeBlock(const TextItem &item, GLKVector2 size) const {
    GLKVector4 view = getRect();
    float x0 = blockStart(item.alignH, view.x, view.z - view.x, size.x, item.marginLeft, item.marginRight);
    float y0 = blockStart(item.alignV, view.y, view.w - view.y, size.y, item.marginTop, item.marginBottom);
    return GLKVector4Make(x0, y0, x0 + size.x, y0 + size.y);
}

// Aligns each line within the block, so shorter lines are centred or set to the right on their
// own. In a block from x = 100 to 134, a line of one glyph 10 wide starts at 112 when centred and
// at 124 when set to the right.
GLKVector4 GLES2TextView::getGlyphRect(GLKVector4 block, const TextItem &metrics, int alignH, const std::string &line,
                                       int column, int lineIndex) const {
    float gw = metrics.glyphWidth;
    float gh = metrics.glyphHeight;
    float width = spanOf((int)line.size(), gw, metrics.spacingX);
    float x = block.x;
    if (alignH == 1) {
        x = block.x + (block.z - block.x) / 2.0f - width / 2.0f;
    } else if (alignH == 2) {
        x = block.z - width;
    }
    float left = x + column * gw + column * metrics.spacingX * gw;
    float top = block.y + lineIndex * gh + lineIndex * metrics.spacingY * gh;
    float height = getScreenSize().y;
    // Turns y to grow upwards: at a screen height of 480, a glyph 16 high whose top is 10 below
    // the upper edge spans 470 to 454. The upper edge comes first, which pairs it with the smaller
    // t in setGlyph.
    return GLKVector4Make(left, height - top, left + gw, height - top - gh);
}

GLKVector4 GLES2TextView::getGlyphTexCoords(unsigned char code) const {
    unsigned index = (unsigned)code - (unsigned)_firstCode;
    // Codes before the first one or past the grid show cell 0. The signed comparison is needed
    // because the subtraction above wraps round for smaller codes.
    if ((int)code < _firstCode || index >= (unsigned)(_columns * _rows)) {
        index = 0;
    }
    float column = (float)(index % (unsigned)_columns);
    float row = (float)(index / (unsigned)_columns);
    // With a first code of 32, 16 columns and 8 rows, 'A' (65) has index 33, so column 1 and row
    // 2: s runs from 1/16 to 2/16 and t from 2.05/8 to 3/8. The upper twentieth of the cell is
    // left out.
    return GLKVector4Make(column / _columns, row / _rows + 0.05f / _rows, (column + 1.0f) / _columns,
                          (row + 1.0f) / _rows);
}

// ---- glyph vertices: (x0, y0) (x0, y1) (x1, y0) (x1, y0) (x0, y1) (x1, y1) ----

void GLES2TextView::setGlyphTexCoords(CGLESVertexBuffer::Vertex *glyph, float s0, float t0, float s1, float t1) const {
    const float st[kVerticesPerGlyph][2] = {{s0, t0}, {s0, t1}, {s1, t0}, {s1, t0}, {s0, t1}, {s1, t1}};
    for (int i = 0; i < kVerticesPerGlyph; i++) {
        glyph[i].texcoord[0] = st[i][0];
        glyph[i].texcoord[1] = st[i][1];
    }
}

void GLES2TextView::setGlyphPosition(CGLESVertexBuffer::Vertex *glyph, float x0, float y0, float x1, float y1,
                                     float z) const {
    const float xy[kVerticesPerGlyph][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < kVerticesPerGlyph; i++) {
        glyph[i].position[0] = xy[i][0];
        glyph[i].position[1] = xy[i][1];
        glyph[i].position[2] = z;
    }
}

// Hiding changes only the depth, so the range keeps its size and showing the text again needs no
// new layout.
void GLES2TextView::setGlyphDepth(CGLESVertexBuffer::Vertex *glyph, float z) const {
    for (int i = 0; i < kVerticesPerGlyph; i++) {
        glyph[i].position[2] = z;
    }
}

void GLES2TextView::setGlyph(CGLESVertexBuffer::Vertex *glyph, GLKVector4 rect, float z, GLKVector4 texCoords) const {
    setGlyphPosition(glyph, rect.x, rect.y, rect.z, rect.w, z);
    setGlyphTexCoords(glyph, texCoords.x, texCoords.y, texCoords.z, texCoords.w);
}

// ---- the vertex buffer ----

CGLESVertexBuffer *GLES2TextView::ownBuffer() const {
    if (getVertexBufferName().empty() || _buffer == nullptr ||
        !CGLESVertexBufferManager::IsLiveVertexBuffer(_buffer, _bufferLiveId)) {
        return nullptr;
    }
    return _buffer;
}

void GLES2TextView::releaseVertexBuffer() {
    GLES2View::releaseVertexBuffer();
    _buffer = nullptr;
    _bufferLiveId = -1;
}

// Tries the kept pointer, then the manager by name, and builds the buffer last. The call that
// builds it returns null, so drawContents draws nothing then; a later call gets the buffer through
// ownBuffer.
CGLESVertexBuffer *GLES2TextView::getVertexBuffer() {
    if (CGLESVertexBuffer *buffer = ownBuffer()) {
        return buffer;
    }
    if (getVertexBufferName().empty()) {
        std::string name;
        makeUniqueName("GLES2TextView", name);
        setVertexBufferName(name);
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(getVertexBufferName());
    if (buffer != nullptr) {
        _buffer = buffer;
        _bufferLiveId = CGLESVertexBufferManager::GetLiveVertexBufferId(buffer);
        return buffer;
    }
    createVertexBuffer();
    return nullptr;
}

// The one walk over the glyphs, shared by building and refreshing so that both meet them in the
// same order: items by _drawOrder, then lines, then characters. Items without text are passed over
// and line breaks yield no glyph. When begin returns false, the item is skipped and end is not
// called.
template <class Begin, class Glyph, class End>
void GLES2TextView::layoutGlyphs(Begin &&begin, Glyph &&glyph, End &&end) const {
    std::vector<std::string> lines;
    for (int id : _drawOrder) {
        auto found = _items.find(id);
        if (found == _items.end() || found->second.text.empty()) {
            continue;
        }
        const TextItem &item = found->second;
        GLKVector2 size;
        measureText(item.text, item, nullptr, nullptr, &size, &lines);
        GLKVector4 block = placeBlock(item, size);
        if (!begin(item)) {
            continue;
        }
        for (size_t l = 0; l < lines.size(); l++) {
            for (size_t c = 0; c < lines[l].size(); c++) {
                glyph(item, getGlyphRect(block, item, item.alignH, lines[l], (int)c, (int)l), lines[l][c]);
            }
        }
        end();
    }
}

bool GLES2TextView::createVertexBuffer() {
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(getVertexBufferName(), CGLESVertexBuffer::FORMAT_CODE, true, 1);
    if (buffer == nullptr) {
        return false;
    }
    _buffer = buffer;
    _bufferLiveId = CGLESVertexBufferManager::GetLiveVertexBufferId(buffer);
    layoutGlyphs([buffer](const TextItem &item) { return buffer->beginRange(item.rangeName, GL_TRIANGLES); },
                 [this, buffer](const TextItem &, GLKVector4 r, char code) {
                     GLKVector4 st = getGlyphTexCoords((unsigned char)code);
                     CGLESRect2D::addQuadVertices(buffer, r.x, r.y, r.z, r.w, st.x, st.y, st.z, st.w);
                 },
                 [buffer]() { buffer->endRange(); });
    CGLESVertexBufferManager::GenerateVBO(buffer);
    // The quads are built without regard to visibility, so hidden items get their depth here.
    // Should an upload fail and drop the buffer, the remaining calls find none and return.
    for (auto &entry : _items) {
        setTextRangeVisible(entry.second.rangeName, entry.second.visible);
    }
    return false;
}

// Returns the range's first vertex in the buffer's memory, or null if the buffer is gone, cannot
// be changed, or has no such range within its bounds. The outputs are set only on success, and the
// pointer must not be used after uploadOrRelease, which may drop the buffer.
CGLESVertexBuffer::Vertex *GLES2TextView::rangeGlyphs(const std::string &rangeName, int64_t *count,
                                                      CGLESVertexBuffer **owner) const {
    CGLESVertexBuffer *buffer = ownBuffer();
    if (buffer == nullptr || !buffer->isModifiable()) {
        return nullptr;
    }
    int64_t total = 0;
    auto *memory = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&total, nullptr));
    int mode = 0;
    int64_t first = 0;
    int64_t n = 0;
    if (memory == nullptr || !buffer->getRangeInfo(rangeName, &mode, &first, &n) || first < 0 || n < 0 ||
        first + n > total) {
        return nullptr;
    }
    *count = n;
    *owner = buffer;
    return memory + first;
}

// A failed upload costs only the buffer: it is built again from the items when next asked for.
void GLES2TextView::uploadOrRelease(CGLESVertexBuffer *buffer) {
    if (!buffer->updateVertexBufferMem()) {
        releaseVertexBuffer();
    }
}

void GLES2TextView::setTextRangeVisible(const std::string &rangeName, bool visible) {
    int64_t count = 0;
    CGLESVertexBuffer *buffer = nullptr;
    CGLESVertexBuffer::Vertex *glyphs = rangeGlyphs(rangeName, &count, &buffer);
    if (glyphs == nullptr) {
        return;
    }
    CMISC_REPORT_IF(count % kVerticesPerGlyph != 0, "glyph vertices not whole glyphs");
    for (int64_t i = 0; i + kVerticesPerGlyph <= count; i += kVerticesPerGlyph) {
        setGlyphDepth(glyphs + i, visible ? 0.0f : kHiddenZ);
    }
    uploadOrRelease(buffer);
}

// Writes texture coordinates only, so positions and visibility stay. The text must fill the range
// exactly: a range of 48 vertices takes 8 characters, breaks not counted, and any other number
// leaves the old glyphs.
void GLES2TextView::replaceTextGlyphs(const std::string &rangeName, const std::string &text) {
    int64_t count = 0;
    CGLESVertexBuffer *buffer = nullptr;
    CGLESVertexBuffer::Vertex *glyphs = rangeGlyphs(rangeName, &count, &buffer);
    // Line breaks take no glyph.
    int64_t characters = 0;
    for (char c : text) {
        characters += isLineBreak(c) ? 0 : 1;
    }
    if (glyphs == nullptr || count != characters * kVerticesPerGlyph) {
        return;
    }
    for (char c : text) {
        if (isLineBreak(c)) {
            continue;
        }
        GLKVector4 st = getGlyphTexCoords((unsigned char)c);
        setGlyphTexCoords(glyphs, st.x, st.y, st.z, st.w);
        glyphs += kVerticesPerGlyph;
    }
    uploadOrRelease(buffer);
}

void GLES2TextView::refreshVertexBuffer() {
    CGLESVertexBuffer *buffer = ownBuffer();
    if (buffer == nullptr || !buffer->isValidVBO() || !buffer->isKeepVertexBufferMem()) {
        return;
    }
    // Cleared only once the buffer can be written; until then the request stays and updateGL tries
    // again each frame.
    _refresh = false;
    int64_t total = 0;
    auto *glyph = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&total, nullptr));
    CGLESVertexBuffer::Vertex *end = glyph + total;
    layoutGlyphs([](const TextItem &) { return true; },
                 [this, &glyph, end](const TextItem &item, GLKVector4 r, char) {
                     // The glyphs are matched to the vertices purely by order, from the first item
                     // on, so the end is checked before each one is written.
                     if (glyph + kVerticesPerGlyph <= end) {
                         setGlyphPosition(glyph, r.x, r.y, r.z, r.w, item.visible ? 0.0f : kHiddenZ);
                         glyph += kVerticesPerGlyph;
                     }
                 },
                 []() {});
    uploadOrRelease(buffer);
}

// ---- frame ----

void GLES2TextView::updateLayout() {
    setRect(GLKVector4Make(0.0f, 0.0f, 0.0f, 0.0f));
    GLES2View::updateLayout();
    refreshVertexBuffer();
    // Set after the refresh, which clears it, so that the next updateGL places the glyphs once
    // more.
    _refresh = true;
}

void GLES2TextView::updateGL(GLES2Renderer *, double seconds) {
    updateTexts(seconds);
    if (_refresh) {
        refreshVertexBuffer();
    }
}

void GLES2TextView::updateTexts(double seconds) {
    // An item's update may release the buffer or hide the item, never add or
    // remove one, so the order list is stable here.
    for (int id : _drawOrder) {
        auto found = _items.find(id);
        if (found != _items.end()) {
            updateTextItem(id, found->second, seconds);
        }
    }
}

void GLES2TextView::updateTextItem(int id, TextItem &item, double dt) {
    // A step of zero switches an item's updates off; plain texts are added that way and a finished
    // countdown ends that way.
    if (dt <= 0.0 || item.step <= 0.0) {
        return;
    }
    double now = CMisc::GetMediaTime();
    switch (item.kind) {
    case kKindClock:
        // Changes when a whole step has been passed, not after a full step: with a step of 1,
        // going from 12.4 to 12.9 does nothing and 13.1 renews the text. The time of day always
        // has eight characters, so its glyphs can be replaced in place.
        if ((int64_t)(now / item.step) != (int64_t)(item.timeMark / item.step)) {
            item.timeMark = now;
            item.text = getTimeOfDayString();
            replaceTextGlyphs(item.rangeName, item.text);
        }
        break;
    case kKindStopwatch: {
        double next = item.timeMark + dt;
        if ((int64_t)(next / item.step) != (int64_t)(item.timeMark / item.step)) {
            item.text = FormatTime(true, item.timeMark, item.step);
            replaceTextGlyphs(item.rangeName, item.text);
        }
        item.timeMark = next;
        break;
    }
    case kKindCountdown:
        if (now > item.timeMark + item.step) {
            // Text that is not a number reads as 0 and, like a count that has run out, ends the
            // countdown with its last text still shown.
            long n = std::strtol(item.text.c_str(), nullptr, 10);
            if (n < 1) {
                item.timeMark = 0.0;
                item.step = 0.0;
            } else {
                char digits[32];
                // Padding with spaces to the old length keeps the number of glyphs: "10" becomes "
                // 9", which still fits the range of two.
                std::snprintf(digits, sizeof(digits), "%*ld", (int)std::min<size_t>(item.text.size(), 20), n - 1);
                item.text = digits;
                replaceTextGlyphs(item.rangeName, item.text);
                item.timeMark = now;
            }
        }
        break;
    case kKindTimed:
        if (item.visible) {
            if (item.timeMark == 0.0) {
                item.timeMark = now;
            }
            if (now > item.timeMark + item.step) {
                // Hidden first, so that this branch is not entered again. The emptied text then
                // gets no range in the next buffer, but the item stays and updateText can bring it
                // back.
                setTextVisible(id, false);
                item.text.clear();
                releaseVertexBuffer();
            }
        }
        break;
    case kKindBlink:
        if (now > item.timeMark + item.step) {
            setTextVisible(id, !item.visible);
            item.timeMark = now;
        }
        break;
    default: break;
    }
}

std::string GLES2TextView::getTimeOfDayString() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// 3725.25 seconds at a step of 0.01 give "01:02:05 25", the fraction being 372525 % 100; without
// hours the first three characters are cut, leaving "02:05 25". Negative times show dashes in the
// same pattern.
std::string GLES2TextView::FormatTime(bool withHours, double seconds, double step) {
    // No step counts as hundredths; finer steps than thousandths as thousandths.
    if (!(step > 0.0)) {
        step = 0.01;
    }
    step = std::max(step, 0.001);
    char text[64];
    if (seconds >= 0.0) {
        int64_t perSecond = std::llround(1.0 / step);
        int fraction = perSecond > 0 ? (int)((int64_t)(seconds * (1.0 / step)) % perSecond) : 0;
        int64_t s = (int64_t)seconds;
        int hours = (int)(s / 3600);
        int minutes = (int)((s / 60) % 60);
        int secs = (int)(s % 60);
        if (step >= 1.0) {
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, secs);
        } else if (step >= 0.1) {
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d %01d", hours, minutes, secs, fraction);
        } else if (step >= 0.01) {
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d %02d", hours, minutes, secs, fraction);
        } else {
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d %03d", hours, minutes, secs, fraction);
        }
    } else {
        const char *dashes = step >= 1.0    ? "--:--:--"
                             : step >= 0.1  ? "--:--:-- 0"
                             : step >= 0.01 ? "--:--:-- 00"
                                            : "--:--:-- 000";
        std::snprintf(text, sizeof(text), "%s", dashes);
    }
    return withHours ? std::string(text) : std::string(text + 3);
}

// ---- drawing ----

void GLES2TextView::drawContents(GLES2Renderer *) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (gl == nullptr || buffer == nullptr) {
        return;
    }
    gl->pushMatrix();
    GLKVector2 offset = getShadowOffset();
    // The shadow is the same buffer drawn first and shifted, so the text comes out on top of it.
    // The offset counts y downwards, hence the minus: (2, 3) moves the shadow 2 to the right and 3
    // down.
    if (offset.x != 0.0f || offset.y != 0.0f) {
        GLKVector4 shadow = getShadowColor();
        gl->translate(offset.x, -offset.y, 0.0f);
        gl->glColor4f(shadow.r, shadow.g, shadow.b, shadow.a);
        gl->updateShaderUniforms();
        buffer->draw(GL_TRIANGLES);
        gl->translate(-offset.x, offset.y, 0.0f);
    }
    GLKVector4 colour = getColor();
    gl->glColor4f(colour.r, colour.g, colour.b, colour.a);
    // Needed again before this draw, as both the colour and the matrix have changed since the
    // shadow.
    gl->updateShaderUniforms();
    buffer->draw(GL_TRIANGLES);
    gl->popMatrix();
}
