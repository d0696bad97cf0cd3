#include "util/i18n.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace marvolt {
namespace {

struct LanguageCase {
  std::map<std::string, std::string> environment;
  Language expected;
};

class ChooseLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ChooseLanguageTest, FirstNonEmptyVariableDecides) {
  const auto& environment = GetParam().environment;
  const Language language = ChooseLanguage([&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(language, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ChooseLanguageTest,
    ::testing::Values(LanguageCase{{}, Language::Original}, LanguageCase{{{"LANG", "C"}}, Language::Original},
                      LanguageCase{{{"LANG", "C.UTF-8"}}, Language::Original},
                      LanguageCase{{{"LANG", "C.utf8"}}, Language::Original},
                      LanguageCase{{{"LANG", "POSIX"}}, Language::Original},
                      LanguageCase{{{"LANG", "zh_CN.UTF-8"}}, Language::Original},
                      LanguageCase{{{"LANG", "en_US.UTF-8"}}, Language::English},
                      // Not generated on this machine: chosen all the same.
                      LanguageCase{{{"LC_ALL", "de_DE.UTF-8"}}, Language::English},
                      LanguageCase{{{"LANGUAGE", "en"}}, Language::English},
                      // Empty values do not count; the first one set does, not a later one.
                      LanguageCase{{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, Language::English},
                      LanguageCase{{{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, Language::Original},
                      LanguageCase{{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, Language::Original},
                      LanguageCase{{{"LC_MESSAGES", "sv_SE.UTF-8"}, {"LANG", "C"}}, Language::English}));

}  // namespace
}  // namespace marvolt
