#include "railway/BPRailwayTrackProxy.h"

#include <atomic>

namespace {

std::atomic<bool> g_proxy_enabled{true};
std::atomic<bool> g_proxy_drawing{true};

} // namespace

void BPRailwayTrackProxy::setProxyEnabled(bool flag) { g_proxy_enabled = flag; }

bool BPRailwayTrackProxy::isProxyEnabled() { return g_proxy_enabled; }

void BPRailwayTrackProxy::setProxyDrawing(bool flag) { g_proxy_drawing = flag; }

bool BPRailwayTrackProxy::isProxyDrawing() { return g_proxy_drawing; }

int BPRailwayTrackProxy::getProxyCount() { return 0; }

BPRailwayTrackProxy *BPRailwayTrackProxy::findProxyOfTrack(BPRailwayTrack *, bool) { return nullptr; }

BPRailwayTrackProxy *BPRailwayTrackProxy::ensureProxyOfLine(GLES2World *, BPRailwayTrack *, bool) { return nullptr; }

bool BPRailwayTrackProxy::createProxy(GLES2World *, BPRailwayTrack *, bool) { return false; }

bool BPRailwayTrackProxy::removeProxyOfTrack(GLES2World *, BPRailwayTrack *, bool) { return false; }

void BPRailwayTrackProxy::recreateProxyOfLine(GLES2World *, BPRailwayTrack *, bool) {}

void BPRailwayTrackProxy::mergeProxiesOnLink(GLES2World *, BPRailwayTrack *, BPRailwayTrack *, bool) {}

void BPRailwayTrackProxy::replaceProxies(GLES2World *, BPRailwayTrack *, BPRailwayTrack *, BPRailwayTrack *, bool,
                                         bool) {}

BPRailwayTrackProxy *BPRailwayTrackProxy::refreshProxyOfTrack(BPRailwayTrack *, bool) { return nullptr; }

void BPRailwayTrackProxy::clearProxies(GLES2World *, bool) {}
