// Track proxies: one pipe laid along a whole line of track pieces, drawn and
// collided with in place of the pieces. This holds the program-wide switches
// (proxies on, proxy drawing on) and the hooks the pieces call when lines
// change; no proxy is made yet, so the hooks answer "none".
#pragma once

class BPRailwayTrack;
class GLES2World;

class BPRailwayTrackProxy {
public:
    static void setProxyEnabled(bool flag);
    static bool isProxyEnabled();
    static void setProxyDrawing(bool flag);
    static bool isProxyDrawing();

    static int getProxyCount();
    static BPRailwayTrackProxy *findProxyOfTrack(BPRailwayTrack *track, bool deferred);
    static BPRailwayTrackProxy *ensureProxyOfLine(GLES2World *world, BPRailwayTrack *first, bool deferred);
    static bool createProxy(GLES2World *world, BPRailwayTrack *first, bool deferred);
    static bool removeProxyOfTrack(GLES2World *world, BPRailwayTrack *track, bool removeOnly);
    static void recreateProxyOfLine(GLES2World *world, BPRailwayTrack *track, bool deferred);
    static void mergeProxiesOnLink(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, bool deferred);
    static void replaceProxies(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, BPRailwayTrack *c, bool flag,
                               bool recreate);
    static BPRailwayTrackProxy *refreshProxyOfTrack(BPRailwayTrack *track, bool deferred);
    static void clearProxies(GLES2World *world, bool removeOnly);
};
