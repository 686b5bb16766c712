#include "display/video_hooks.h"

#include <atomic>

namespace qv {
namespace {

bool NoVideo(const qvDisplay*) { return false; }
bool NoVideoAt(const qvDisplay*, int32_t, int32_t) { return false; }
void Nothing(qvDisplay*) {}

const qvVideoHooks kNone{NoVideo, NoVideoAt, Nothing, Nothing, Nothing, Nothing, Nothing};
// Read by the main thread's window paths too.
std::atomic<const qvVideoHooks*> gHooks{&kNone};

}  // namespace

void SetVideoHooks(const qvVideoHooks* hooks) { gHooks.store(hooks != nullptr ? hooks : &kNone); }

const qvVideoHooks& VideoHooks() { return *gHooks.load(); }

}  // namespace qv
