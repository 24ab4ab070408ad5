// The clock and the calling thread's number, both from the platform layer.
#include "core/CMisc.h"

#include "platform/Platform.h"

double CMisc::GetMediaTime() { return Platform::MediaTime(); }

uint32_t CMisc::GetCurrentThreadId() { return Platform::CurrentThreadId(); }
