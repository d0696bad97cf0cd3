#include "cli/console_view.h"

#include <filesystem>
#include <system_error>

#include "cli/support.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

std::optional<ChosenFile> ConsoleView::ChooseFileToOpen() {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(file_, error);
  if (error) full = file_;
  return ChosenFile{full.string(), TitleOfPath(file_)};
}

void ConsoleView::SetLogText(const std::string& text) {
  // The log only ever grows, so what was printed stays a prefix of it.
  if (text.size() < printed_) printed_ = 0;
  const std::size_t end = text.rfind("\r\n");
  if (end == std::string::npos || end + 2 <= printed_) return;
  if (beforePrint_) beforePrint_();
  std::size_t from = printed_;
  while (from < end + 2) {
    const std::size_t lineEnd = text.find("\r\n", from);
    out_.write(text.data() + from, static_cast<std::streamsize>(lineEnd - from));
    out_.put('\n');
    from = lineEnd + 2;
  }
  StillWriting(out_, signals_);
  printed_ = end + 2;
}

bool ConsoleView::WaitForHeldScript(const std::string& stagedPath) {
  if (beforePrint_) beforePrint_();
  err_ << Format(Tr("waiting for another run that uses %s\n"), stagedPath.c_str()) << std::flush;
  return true;
}

}  // namespace marvolt::cli
