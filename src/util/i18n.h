// The texts a person reads go through GNU gettext, text domain "marvolt".
// The message ids are the program's original texts; po/en.po turns them
// into English. Which one a process shows is chosen once, at start, from the
// environment (see ChooseLanguage), and applied to the C library's locale,
// which gettext reads.
#pragma once

#include <functional>
#include <string_view>

namespace marvolt {

inline constexpr const char* kTextDomain = "marvolt";

// Marks a text for the catalogue where it is defined; it is looked up where
// it is shown (with Tr).
#define N_(text) text

// The text in the chosen language. `msgid` is a literal or a marked text.
const char* Tr(const char* msgid) __attribute__((format_arg(1)));
// The same text in a context that tells two uses of one text apart.
const char* TrC(const char* context, const char* msgid) __attribute__((format_arg(2)));
// A text that depends on a count ("1 fuse differs", "2 fuses differ").
const char* TrN(const char* singular, const char* plural, unsigned long count) __attribute__((format_arg(1)))
__attribute__((format_arg(2)));
// For texts held as string views (they must end where a literal ends).
inline std::string_view Tr(std::string_view msgid) { return Tr(msgid.data()); }

enum class Language {
  Original,  // the message ids as they stand
  English,
};

// The first non-empty of LANGUAGE, LC_ALL, LC_MESSAGES and LANG decides,
// whether or not that locale is installed: none, C, C.UTF-8, POSIX or zh*
// give the original texts, anything else English. `getenv` stands for the
// environment.
Language ChooseLanguage(const std::function<const char*(const char*)>& getenv);

// Chooses from the process's environment and applies it: binds the text
// domain to the catalogues (installed beside the program, or in the build
// tree) in UTF-8, and sets the locale's messages category and LANGUAGE so
// that gettext gives what was chosen. Call it at start, and again after
// anything that calls setlocale(LC_ALL, "") (QApplication does).
Language SetUpMessages();

}  // namespace marvolt
