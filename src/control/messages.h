// The texts the flows put into the message log and onto the run button. They
// are held as UTF-8; each is the text its GBK original stands for.
#pragma once

#include <string_view>

#include "control/file_kind.h"

namespace marvolt::messages {

inline constexpr std::string_view kOpenedFile = "打开烧写文件";
inline constexpr std::string_view kInvalidFile = "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n";
inline constexpr std::string_view kDeviceIs = "文件对应的芯片为";
inline constexpr std::string_view kSvfLoaded = "您加载的是SVF文件\r\n";
inline constexpr std::string_view kCannotOpenFile = "无法打开文件\r\n";
inline constexpr std::string_view kNoCable = "\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n";
inline constexpr std::string_view kLineEnd = "\r\n";

// The run button's caption before any file was opened.
inline constexpr std::string_view kOpenFirstCaption = "请先打开文件";

// What a run is called depends on the kind of the opened file; kind other
// gets empty texts throughout.
struct RunTexts {
  std::string_view runningCaption;
  std::string_view startText;
  std::string_view successText;
  std::string_view failureText;
  std::string_view idleCaption;
};

inline constexpr RunTexts kJedRun{
    "烧录中\r\n",
    "烧写开始",
    ",加密完成，烧写成功\r\n",
    "-------------------------烧写失败-------------------------\r\n",
    "烧录(F5)\r\n",
};
inline constexpr RunTexts kSvfRun{
    "执行中\r\n",
    "执行开始",
    "，执行成功\r\n",
    "-------------------------执行失败-------------------------\r\n",
    "执行(F5)\r\n",
};
inline constexpr RunTexts kOtherRun{"", "", "", "", ""};

// A JED run without read protection: nothing was protected, so the log does
// not say so.
inline constexpr std::string_view kUnprotectedSuccess = ",烧写成功\r\n";

constexpr const RunTexts& RunTextsFor(FileKind kind) {
  switch (kind) {
    case FileKind::Jed:
      return kJedRun;
    case FileKind::Svf:
      return kSvfRun;
    case FileKind::Other:
      break;
  }
  return kOtherRun;
}

inline constexpr std::string_view kSuccessSound = "成功.wav";
inline constexpr std::string_view kFailureSound = "失败.wav";

}  // namespace marvolt::messages
