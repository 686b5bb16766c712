// The list of packet sources a video file is offered to: the video plugins in list order, then
// the player's own CDXL reader.
#include "media/video_source.h"

#include "base/errors.h"
#include "core/vfile.h"
#include "media/cdxl_source.h"
#include "media/plugin_video_source.h"

namespace qv {

bool VideoPictureFits(int32_t width, int32_t height) {
  constexpr int64_t kMaxPictureBytes = int64_t{1} << 31;
  return width > 0 && height > 0 && int64_t{width} * height * 4 <= kMaxPictureBytes;
}

int32_t OpenVideoSource(const char* name, std::unique_ptr<qvVideoSource>* out) {
  out->reset();
  SetErrorString(name);
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return ERR_READFILE;
  CloseFileQ(file);
  int32_t code = OpenPluginVideoSource(name, out);
  if (code == ERR_LOADVIDEO) {
    code = OpenCdxlSource(name, out);
    if (code != 0 && code != ERR_MEM) code = ERR_LOADVIDEO;
  }
  // The file's name stays the error's text, whatever the reader stored.
  SetErrorString(name);
  if (code == 0 && !VideoPictureFits((*out)->facts().width, (*out)->facts().height)) {
    out->reset();
    return ERR_LOADVIDEO;
  }
  return code;
}

}  // namespace qv
