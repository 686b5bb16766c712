// The platform's video files as a packet source of the internal video engine: whatever the
// system's FFmpeg plays, read through the player's own files (a file inside the applet needs no
// copy). Its packets are pictures already decoded in showing order and compressed sound.
#pragma once

#include <cstdint>
#include <memory>

#include "media/video_source.h"

namespace qv {

// The format name that scripts read for these videos.
inline constexpr char kPlatformVideoFormatName[] = "DirectShow movie";

// 0; ERR_READFILE when the file does not open; ERR_LOADVIDEO when it has no video stream the
// platform decodes or its pictures do not fit (the name is the error's text); ERR_DIRECTSHOW
// with the failing stage as the error's number; ERR_MEM.
int32_t OpenPlatformVideoSource(const char* name, std::unique_ptr<qvVideoSource>* out);

}  // namespace qv
