/*
 * Turns a stretch of a track piece into the bars of a truss. Samples taken at even time steps give
 * bottom points on the path and top points straight above them; both rows are then shifted
 * sideways along the binormal, once for each side. The shifted points are gathered into chords,
 * which are swept as continuous tubes, and into point pairs, which become single bars. The panel
 * count check and the builder share one rounding rule, so both work with even counts.
 */
#include "game/track/GameAppTrussBridgeFrame.h"

#include "game/track/GameAppTrackNode.h"

#include "geometry/CGLESGeometryFrame.h"
#include "railway/BPRailwayPathPipe.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kBarSides = 4;
constexpr float kQuarterTurn = 1.5707964f;

// Rounds down to an even count: 5.9 gives 4 and 1.9 gives 0. Non-finite, non-positive and huge
// ratios give 0 before the cast, which could not hold them.
int evenPanels(float ratio) {
    if (!std::isfinite(ratio) || ratio <= 0.0f || ratio > 1.0e6f) return 0;
    int n = (int)ratio;
    if (n % 2 != 0) n--;
    return n;
}

} // namespace

void getDefaultTrussDimensions(GameAppTrussDimensions &out) {
    const float w = BPRailwayPathPipe::trackWidth();
    out.width = 2.5f * w;
    out.panel_length = 1.5f * w;
    out.end_height = w;
    out.top_height = 3.5f * w;
    out.min_panel_count = 2;
    out.bar_thickness = 0.225f * w;
    out.texture_scale = GLKVector2Make(0.9f * w, 6.0f * w);
}

bool getTrussPanelCount(const GameAppTrackNode *piece, const GameAppTrussDimensions *record, float *ratio) {
    if (piece == nullptr) return false;
    const float panel = record != nullptr ? record->panel_length : 1.5f * BPRailwayPathPipe::trackWidth();
    // The raw ratio is handed out even when the count comes to 0; a null piece leaves it
    // unwritten.
    const float r = panel > 0.0f ? piece->getPathLength() / panel : 0.0f;
    if (ratio != nullptr) *ratio = r;
    return evenPanels(r) > 0;
}

void buildTrussBridgeFrame(GameAppTrackNode *piece, int style, const GameAppTrussDimensions &record,
                           CGLESVertexBuffer *buffer, float t0, float t1) {
    // Written as !(t0 < t1) so that a NaN time is refused too.
    if (piece == nullptr || buffer == nullptr || !(t0 < t1) || !piece->isValidPath()) return;
    const float T = piece->getEndTime();
    const float L = piece->getPathLength();
    if (!(T > 0.0f) || !(record.panel_length > 0.0f)) return;
    const float span = (t1 - t0) / T * L;
    if (!(span > (float)record.min_panel_count * record.panel_length)) return;
    // Rounding down stretches the panels: a span of 8 with panel length 1.5 gives 5.33, so 4
    // panels of 2 each.
    const int n = evenPanels(span / record.panel_length);
    if (n <= 0) return;

    std::vector<float> times;
    for (int k = 0; k <= n; k++) {
        const float t = t0 + (float)k * (t1 - t0) / (float)n;
        // Rounding or a t1 beyond the end can carry a sample past T; the row then closes exactly
        // on T.
        if (t > T) {
            times.push_back(T);
            break;
        }
        times.push_back(t);
    }
    const size_t m = times.size();
    const GLKVector3 P = piece->getPosition();
    std::vector<GLKVector3> bottom(m), top(m), binormal(m);
    for (size_t i = 0; i < m; i++) {
        const float t = times[i];
        binormal[i] = piece->getTimeBinormal(t);
        bottom[i] = GLKVector3Add(piece->getTimePosition(t), P);
        float height = i == 0 || i + 1 == m ? 0.0f : record.top_height;
        // The arch follows the whole piece, not t0..t1. With end height 1 and top height 3.5 it is
        // 1 at both ends, about 2.77 at a quarter and 3.5 in the middle.
        if (style == 2) {
            const float half = T * 0.5f;
            const float s = std::sin(kQuarterTurn - std::fabs(t - half) / half * kQuarterTurn);
            height = record.top_height - (record.top_height - record.end_height) * (1.0f - s);
        }
        top[i] = GLKVector3Make(bottom[i].x, bottom[i].y + height, bottom[i].z);
    }

    const float radius = 0.5f * record.bar_thickness;
    const GLKVector2 whole = GLKVector2Make(1.0f, 1.0f);
    std::vector<GLKVector3> topChord, bottomChord, diagonals, posts, braces;
    for (float factor : {-0.5f, 0.5f}) {
        const float o = record.width * factor;
        auto side = [&](const GLKVector3 &p, size_t i) {
            return GLKVector3Add(p, GLKVector3MultiplyScalar(binormal[i], o));
        };
        topChord.clear();
        bottomChord.clear();
        diagonals.clear();
        posts.clear();
        for (size_t i = 0; i < m; i++) {
            const GLKVector3 b = side(bottom[i], i);
            const GLKVector3 t = side(top[i], i);
            const bool inner = i > 0 && i + 1 < m;
            // The end points get no top chord and no post. With 4 panels the diagonals run bottom
            // 0, top 1, bottom 2, top 3, bottom 4, so an even count brings the last one down to
            // the bottom chord.
            if (inner) topChord.push_back(t);
            bottomChord.push_back(b);
            if (i + 1 < m) {
                if (i % 2 == 0) {
                    diagonals.push_back(b);
                    diagonals.push_back(side(top[i + 1], i + 1));
                } else {
                    diagonals.push_back(t);
                    diagonals.push_back(side(bottom[i + 1], i + 1));
                }
            }
            if (inner) {
                posts.push_back(t);
                posts.push_back(b);
                // One pass is enough, since each brace spans the full width to the other side.
                if (factor < 0.0f && i % 2 == 1 && t.y - b.y > record.width) {
                    braces.push_back(t);
                    braces.push_back(GLKVector3Add(t, GLKVector3MultiplyScalar(binormal[i], record.width)));
                }
            }
        }
        for (const std::vector<GLKVector3> *chord : {&topChord, &bottomChord}) {
            // Two panels leave a top chord of one point: nothing to sweep.
            if (chord->size() < 2) continue;
            CGLESGeometryFrame::addPolylineTubeVertices(buffer, chord, kBarSides, false, nullptr, radius,
                                                        record.texture_scale, whole, whole);
        }
        CGLESGeometryFrame::addPolylineBarVertices(buffer, &diagonals, kBarSides, false, nullptr, radius,
                                                   record.texture_scale, whole, whole);
        CGLESGeometryFrame::addPolylineBarVertices(buffer, &posts, kBarSides, false, nullptr, radius,
                                                   record.texture_scale, whole, whole);
    }
    if (!braces.empty()) {
        CGLESGeometryFrame::addPolylineBarVertices(buffer, &braces, kBarSides, false, nullptr, radius,
                                                   record.texture_scale, whole, whole);
    }
}
