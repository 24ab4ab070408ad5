// An overlay view that draws text items from a bitmap font: one image holds
// the glyphs of consecutive character codes in a grid of cells (row 0 at the
// top). Each item has an id, its own glyph size, spacing, alignment and
// margins inside the view, a visibility flag and a kind that can make it a
// clock, a stopwatch, a countdown, a timed message or a blinking text.
//
// All glyphs of all items live in one vertex buffer of the view (six vertices
// per character, one range "textid_<id>" per item). A text change of the same
// length rewrites only the texture coordinates of its glyphs; hiding and
// showing move the glyphs in depth (200 is outside the overlay's depth range);
// other changes release the buffer, which is rebuilt at the next draw. Glyph
// positions are in overlay units with y up, so there is no per-view scaling.
#pragma once

#include "core/CGLESVertexBuffer.h"
#include "render/GLES2View.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GLES2TextView : public GLES2View {
public:
    enum { kKindPlain = 0, kKindClock = 1, kKindStopwatch = 2, kKindCountdown = 3, kKindTimed = 4, kKindBlink = 5 };

    // Depth of the glyphs of a hidden item.
    static constexpr float kHiddenZ = 200.0f;

    struct TextItem {
        int id = 0;
        float glyphWidth = 0.0f;
        float glyphHeight = 0.0f;
        // Fractions of the glyph width and height added between characters and lines.
        float spacingX = 0.0f;
        float spacingY = 0.0f;
        // 0 start plus margin, 1 centred, 2 end minus margin; the horizontal
        // value also aligns each line inside the block.
        int alignH = 0;
        int alignV = 0;
        float marginLeft = 0.0f;
        float marginTop = 0.0f;
        float marginRight = 0.0f;
        float marginBottom = 0.0f;
        // "\n" and "\r" break lines.
        std::string text;
        int kind = kKindPlain;
        bool visible = true;
        double timeMark = 0.0;
        double step = 0.0;
        std::string rangeName;
    };

    GLES2TextView(int tag, const char *fontImagePath, const GLKVector2 *size, int alignH, int alignV, int columns,
                  GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom, GLKVector2 cellSize,
                  int rows, int firstCode);
    ~GLES2TextView() override;

    const char *getClassName() const override { return "GLES2TextView"; }

    void updateGL(GLES2Renderer *renderer, double seconds) override;
    void updateLayout() override;
    GLKMatrix4 getModelMatrix() const override { return GLKMatrix4Identity; }
    CGLESVertexBuffer *getVertexBuffer() override;
    bool createVertexBuffer() override;
    void releaseVertexBuffer() override;
    void refreshVertexBuffer() override;
    void drawContents(GLES2Renderer *renderer) override;

    // ---- virtual operations, in slot order ----
    // False for an unknown id.
    virtual bool setText(int id, const std::string &text);
    virtual bool getText(int id, std::string *out) const;
    virtual bool clearText(int id) { return setText(id, std::string()); }
    // False for an empty text or an id in use.
    virtual bool addText(int id, const TextItem &item);
    virtual bool updateText(int id, const TextItem &item);
    virtual bool getTextItem(int id, TextItem *out) const;
    virtual bool removeText(int id);
    virtual bool isTextVisible(int id) const;
    virtual bool setTextVisible(int id, bool visible);
    // Columns of the longest line, number of lines, block size and the lines.
    virtual void measureText(const std::string &text, const TextItem &metrics, int *columns, int *lines,
                             GLKVector2 *size, std::vector<std::string> *lineList) const;
    // In GL coordinates (y up): x0, y0 (top), x1, y1 (bottom).
    virtual GLKVector4 getGlyphRect(GLKVector4 block, const TextItem &metrics, int alignH, const std::string &line,
                                    int column, int lineIndex) const;
    // s0, t0, s1, t1; a code outside the atlas gives the first (blank) cell.
    virtual GLKVector4 getGlyphTexCoords(unsigned char code) const;
    virtual void setGlyphTexCoords(CGLESVertexBuffer::Vertex *glyph, float s0, float t0, float s1, float t1) const;
    virtual void setGlyphPosition(CGLESVertexBuffer::Vertex *glyph, float x0, float y0, float x1, float y1,
                                  float z) const;
    virtual void setGlyphDepth(CGLESVertexBuffer::Vertex *glyph, float z) const;
    virtual void setGlyph(CGLESVertexBuffer::Vertex *glyph, GLKVector4 rect, float z, GLKVector4 texCoords) const;
    virtual void setTextRangeVisible(const std::string &rangeName, bool visible);
    virtual void replaceTextGlyphs(const std::string &rangeName, const std::string &text);
    virtual std::string getTimeOfDayString() const;
    virtual void updateTexts(double seconds);
    virtual void updateTextItem(int id, TextItem &item, double seconds);
    virtual void insertTextItem(int id, const TextItem &item);
    virtual void eraseTextItem(int id);

    // "hh:mm:ss f" with as many fraction digits as the step asks (1, 0.1,
    // 0.01, 0.001; smaller steps count as 0.01); dashes for negative seconds;
    // without hours the first field is left out.
    static std::string FormatTime(bool withHours, double seconds, double step);

    // ---- plain accessors ----
    int getColumns() const { return _columns; }
    int getRows() const { return _rows; }
    int getFirstCode() const { return _firstCode; }
    GLKVector2 getCellSize() const { return _cellSize; }
    bool needsRefresh() const { return _refresh; }
    const std::vector<int> &getDrawOrder() const { return _drawOrder; }
    // Sets an item's time (a stopwatch's elapsed seconds) without touching
    // its text; false for an unknown id.
    bool setTextTime(int id, double seconds);

private:
    // The item's block inside the view's rectangle, overlay coordinates.
    GLKVector4 placeBlock(const TextItem &item, GLKVector2 size) const;
    // Walks the glyphs of every item with text in draw order: begin(item)
    // (false skips the item), glyph(item, GL rectangle, character), end().
    template <class Begin, class Glyph, class End> void layoutGlyphs(Begin &&begin, Glyph &&glyph, End &&end) const;
    // The view's own buffer while it lives, else null.
    CGLESVertexBuffer *ownBuffer() const;
    // The glyph vertices of a named range, when the buffer keeps its memory.
    CGLESVertexBuffer::Vertex *rangeGlyphs(const std::string &rangeName, int64_t *count,
                                           CGLESVertexBuffer **owner) const;
    // Uploads the rewritten memory; a failed upload releases the buffer.
    void uploadOrRelease(CGLESVertexBuffer *buffer);

    GLKVector2 _cellSize;
    int _columns;
    int _rows;
    int _firstCode;
    bool _refresh = false;
    std::vector<int> _drawOrder;
    std::map<int, TextItem> _items;
    CGLESVertexBuffer *_buffer = nullptr;
    int64_t _bufferLiveId = -1;
};
