// The one process-wide callback.
#include "core/CMisc.h"

#include <atomic>

namespace {
std::atomic<CMiscGlobalCallback> g_globalCallback{nullptr};
} // namespace

void CMisc::SetGlobalCallback(CMiscGlobalCallback callback) { g_globalCallback.store(callback); }

void CMisc::CallGlobalCallback(void *context, float value, float total) {
    // Loaded once into a local, so that a SetGlobalCallback(nullptr) on another thread cannot slip
    // in between the test and the call.
    CMiscGlobalCallback fn = g_globalCallback.load();
    if (fn) fn(context, value, total);
}
