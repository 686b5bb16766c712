// Video plugins as packet sources of the internal video engine: the loaded plugins with the
// video capability are offered the file in list order, and the first that opens it reads it.
#pragma once

#include <cstdint>
#include <memory>

#include "include/qv_plugin.h"
#include "media/video_source.h"

namespace qv {

struct qvPluginInfo;

// Offers `name` to every loaded video plugin in list order: 0 with the first one's source,
// ERR_LOADVIDEO when none takes it (or every one that did described a video the engine cannot
// play), ERR_MEM.
int32_t OpenPluginVideoSource(const char* name, std::unique_ptr<qvVideoSource>* out);

// The source over one plugin's open video (taken over: closed with the source, also when null is
// answered). Null when the facts are refused (the video is closed then) or without memory.
std::unique_ptr<qvVideoSource> MakePluginVideoSource(const qvPluginInfo* plugin, void* video,
                                                     const qvVideoFileFacts& facts);

}  // namespace qv
