// The texts the flows put into the message log and onto the run button. They
// are held as UTF-8; each is the text its GBK original stands for, and the
// message id of its translation.
#pragma once

#include <string_view>

#include "control/file_kind.h"
#include "util/i18n.h"

namespace marvolt::messages {

// A text marked for the catalogue where it is defined here, and shown in
// the chosen language wherever it is used as text: the flows append and
// show these without looking them up themselves.
class ShownText {
 public:
  // Implicit, so that a table of texts reads as a table of literals.
  constexpr ShownText(const char* id) : id_(id) {}
  operator std::string_view() const { return Tr(std::string_view(id_)); }

 private:
  const char* id_;
};

// Before the opened path in the log.
inline constexpr ShownText kOpenedFile = N_("打开烧写文件");
inline constexpr ShownText kInvalidFile = N_("文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n");
// Before the device name in the log.
inline constexpr ShownText kDeviceIs = N_("文件对应的芯片为");
inline constexpr ShownText kSvfLoaded = N_("您加载的是SVF文件\r\n");
inline constexpr ShownText kXsvfLoaded = N_("您加载的是XSVF文件\r\n");
inline constexpr ShownText kCannotOpenFile = N_("无法打开文件\r\n");
inline constexpr ShownText kNoCable = N_("\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n");
inline constexpr std::string_view kLineEnd = "\r\n";

// The run button's caption before any file was opened.
inline constexpr ShownText kOpenFirstCaption = N_("请先打开文件");

// What a run is called depends on the kind of the opened file; kind other
// gets empty texts throughout.
struct RunTexts {
  ShownText runningCaption;
  ShownText startText;  // the outcome continues its line
  ShownText successText;
  ShownText failureText;
  ShownText idleCaption;
};

inline constexpr RunTexts kJedRun{
    N_("烧录中\r\n"),
    N_("烧写开始"),
    N_(",加密完成，烧写成功\r\n"),
    N_("-------------------------烧写失败-------------------------\r\n"),
    N_("烧录(F5)\r\n"),
};
inline constexpr RunTexts kSvfRun{
    N_("执行中\r\n"),     N_("执行开始"),
    N_("，执行成功\r\n"), N_("-------------------------执行失败-------------------------\r\n"),
    N_("执行(F5)\r\n"),
};
inline constexpr RunTexts kOtherRun{"", "", "", "", ""};

// A JED run without read protection: nothing was protected, so the log does
// not say so.
inline constexpr ShownText kUnprotectedSuccess = N_(",烧写成功\r\n");

// A line of its own after the failure text of a JED run whose script passed
// but did not leave the read protection in force.
inline constexpr ShownText kReadProtectNotSet = N_("read protection was not set: the device can still be read back");
inline constexpr ShownText kReadProtectUnknown =
    N_("read protection was not confirmed: the device's protect status could not be read after the run");

constexpr const RunTexts& RunTextsFor(FileKind kind) {
  switch (kind) {
    case FileKind::Jed:
      return kJedRun;
    case FileKind::Svf:
    case FileKind::Xsvf:
      return kSvfRun;
    case FileKind::Other:
      break;
  }
  return kOtherRun;
}

inline constexpr std::string_view kSuccessSound = "成功.wav";
inline constexpr std::string_view kFailureSound = "失败.wav";

}  // namespace marvolt::messages
