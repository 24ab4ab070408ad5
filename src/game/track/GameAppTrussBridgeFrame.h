// The steel frame of a truss bridge over a track piece: on each side a
// bottom and a top chord, posts and zig-zag diagonals, and cross braces over
// the top where the truss is taller than wide. Style 1 has a straight top
// chord, style 2 an arched one.
#pragma once

#include "platform/GLKMath.h"

class CGLESVertexBuffer;
class GameAppTrackNode;

struct GameAppTrussDimensions {
    float width = 0.0f;        // between the two sides
    float panel_length = 0.0f; // along the track
    float end_height = 0.0f;   // the arch's height at the piece's ends (style 2)
    float top_height = 0.0f;
    int min_panel_count = 2;
    float bar_thickness = 0.0f;
    GLKVector2 texture_scale = {{1.0f, 1.0f}};
};

// The dimensions for the current rail parameters.
void getDefaultTrussDimensions(GameAppTrussDimensions &out);
// The even panel count for the piece's length (record or the default panel
// length); ratio gets length / panel length. True when it is above 0.
bool getTrussPanelCount(const GameAppTrackNode *piece, const GameAppTrussDimensions *record, float *ratio);
// Appends the frame over t0..t1 of the piece into the open buffer.
void buildTrussBridgeFrame(GameAppTrackNode *piece, int style, const GameAppTrussDimensions &record,
                           CGLESVertexBuffer *buffer, float t0, float t1);
