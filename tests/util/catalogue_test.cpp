// The English catalogue against the texts src/ marks (the template xgettext
// makes at build time): every text has its entry, no entry is left over, and
// every English text is free of Chinese and keeps its id's line ends.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string context;
  std::string id;
  std::string plural;
  std::vector<std::string> texts;  // msgstr, or msgstr[0], msgstr[1], ...
  bool fuzzy = false;
};

std::string Unquote(const std::string& line) {
  std::string text;
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\') {
      text += line[i];
      continue;
    }
    switch (line[++i]) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      default:
        text += line[i];
        break;
    }
  }
  return text;
}

// The entries of a PO file by context and id; the header (empty id) and
// obsolete entries left out.
std::map<std::pair<std::string, std::string>, Entry> ReadPo(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::map<std::pair<std::string, std::string>, Entry> entries;
  Entry entry;
  std::string* field = nullptr;
  bool fuzzy = false;
  const auto finish = [&] {
    if (!entry.id.empty()) entries[{entry.context, entry.id}] = entry;
    entry = Entry{};
    field = nullptr;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      finish();
      fuzzy = false;
      continue;
    }
    if (line.starts_with("#,")) fuzzy = line.find("fuzzy") != std::string::npos;
    if (line[0] == '#') continue;
    if (line.starts_with("msgctxt ")) {
      if (!entry.id.empty() || !entry.texts.empty()) finish();
      field = &entry.context;
    } else if (line.starts_with("msgid_plural ")) {
      field = &entry.plural;
    } else if (line.starts_with("msgid ")) {
      if (!entry.texts.empty()) finish();
      entry.fuzzy = fuzzy;
      field = &entry.id;
    } else if (line.starts_with("msgstr")) {
      field = &entry.texts.emplace_back();
    } else if (line[0] != '"' || field == nullptr) {
      ADD_FAILURE() << path << ": cannot read \"" << line << "\"";
      continue;
    }
    *field += Unquote(line);
  }
  finish();
  return entries;
}

// U+2E80 to U+9FFF (CJK), U+F900 to U+FAFF and U+FF00 to U+FFEF (full-width
// forms such as the Chinese comma) in UTF-8.
bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if ((b0 & 0xF0) != 0xE0) continue;
    const unsigned code = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0x3000 && code <= 0x303F)) {
      return true;
    }
  }
  return false;
}

std::string LeadingLineEnds(const std::string& text) { return text.substr(0, text.find_first_not_of("\r\n")); }
std::string TrailingLineEnds(const std::string& text) {
  const std::size_t last = text.find_last_not_of("\r\n");
  return last == std::string::npos ? text : text.substr(last + 1);
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text)
    shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return shown;
}

class EnglishCatalogue : public ::testing::Test {
 protected:
  std::map<std::pair<std::string, std::string>, Entry> marked_ = ReadPo(MARVOLT_POT);
  std::map<std::pair<std::string, std::string>, Entry> english_ = ReadPo(MARVOLT_SOURCE_DIR "/po/en.po");
};

TEST_F(EnglishCatalogue, HoldsEveryMarkedTextAndNothingElse) {
  ASSERT_FALSE(marked_.empty());
  for (const auto& [key, entry] : marked_) {
    const auto found = english_.find(key);
    if (found == english_.end()) {
      ADD_FAILURE() << "po/en.po lacks \"" << Shown(key.second) << "\""
                    << (key.first.empty() ? "" : " in context \"" + key.first + "\"");
    } else {
      EXPECT_FALSE(found->second.fuzzy) << "fuzzy: \"" << Shown(key.second) << "\"";
      EXPECT_EQ(found->second.plural, entry.plural) << Shown(key.second);
    }
  }
  for (const auto& [key, entry] : english_) {
    EXPECT_TRUE(marked_.count(key)) << "po/en.po has \"" << Shown(key.second) << "\", which src/ no longer marks";
  }
}

TEST_F(EnglishCatalogue, EnglishTextsHaveNoChineseAndKeepTheirLineEnds) {
  for (const auto& [key, entry] : english_) {
    for (std::size_t k = 0; k < entry.texts.size(); ++k) {
      // An empty text leaves the id (or its plural) as it stands.
      const std::string& id = k == 0 || entry.plural.empty() ? entry.id : entry.plural;
      const std::string& text = entry.texts[k].empty() ? id : entry.texts[k];
      EXPECT_FALSE(HasChinese(text)) << "\"" << Shown(id) << "\" is shown as \"" << Shown(text) << "\"";
      EXPECT_EQ(Shown(LeadingLineEnds(text)), Shown(LeadingLineEnds(id))) << "the start of \"" << Shown(text) << "\"";
      EXPECT_EQ(Shown(TrailingLineEnds(text)), Shown(TrailingLineEnds(id))) << "the end of \"" << Shown(text) << "\"";
    }
  }
}

}  // namespace
