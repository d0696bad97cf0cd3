#include "util/i18n.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace marvolt {

namespace {

// gettext's separator between a context and its message id.
constexpr char kContextSeparator = '\004';

bool IsOriginal(std::string_view name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("zh");
}

// The catalogue of English beside an installed program (../share/locale from
// its folder), or else the build tree's, or else where installing puts it.
std::filesystem::path FindCatalogues() {
  const auto has = [](const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::exists(dir / "en" / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), error);
  };
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "locale";
    if (has(beside)) return beside;
  }
#ifdef MARVOLT_BUILD_LOCALE_DIR
  if (has(MARVOLT_BUILD_LOCALE_DIR)) return MARVOLT_BUILD_LOCALE_DIR;
#endif
#ifdef MARVOLT_LOCALE_DIR
  return MARVOLT_LOCALE_DIR;
#else
  return {};
#endif
}

}  // namespace

// An empty id would look up the catalogue's header.
const char* Tr(const char* msgid) { return *msgid == '\0' ? msgid : dgettext(kTextDomain, msgid); }

const char* TrC(const char* context, const char* msgid) {
  if (*msgid == '\0') return msgid;
  std::string key = context;
  key += kContextSeparator;
  key += msgid;
  const char* found = dgettext(kTextDomain, key.c_str());
  // Not translated: gettext hands back the key, which lives no longer than here.
  return found == key.c_str() ? msgid : found;
}

const char* TrN(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kTextDomain, singular, plural, count);
}

Language ChooseLanguage(const std::function<const char*(const char*)>& getenv) {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    return IsOriginal(value) ? Language::Original : Language::English;
  }
  return Language::Original;
}

Language SetUpMessages() {
  const Language language = ChooseLanguage([](const char* name) { return std::getenv(name); });
  bindtextdomain(kTextDomain, FindCatalogues().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  if (language == Language::English) {
    // gettext follows LANGUAGE only outside the C locale, and C.UTF-8 is
    // always there; the user's own locale may not be generated.
    setenv("LANGUAGE", "en", 1);
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) std::setlocale(LC_MESSAGES, "en_US.UTF-8");
  } else {
    // The C locale translates nothing, whatever LANGUAGE says.
    std::setlocale(LC_MESSAGES, "C");
  }
  return language;
}

}  // namespace marvolt
