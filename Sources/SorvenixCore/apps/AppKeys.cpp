// Building the keys of an application: names, readings, initials and the
// typo test's words.
#include <algorithm>
#include <unordered_set>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/apps/AppKeys.hpp"
#include "SorvenixCore/spelling/Pinyin.hpp"

namespace sorvenix::core {

namespace {

// Each name with Han characters has at most this many readings, so names with
// many characters of several readings stay cheap.
constexpr std::size_t kMaxAppNameSpellings = 8;

using platform::text::isASCII;

bool hasHan(const std::vector<AppKeys::Token>& words) {
  return std::any_of(words.begin(), words.end(), [](const AppKeys::Token& w) { return w.han.has_value(); });
}

// Collects the keys of one application, remembering which names it has.
class KeysBuilder {
 public:
  explicit KeysBuilder(AppKeys& keys) : keys_(keys) {}

  void addSource(std::string_view text) {
    const std::vector<AppKeys::Token> tokens = AppKeys::tokens(text);
    AppKeys::Name name;
    for (const AppKeys::Token& token : tokens) {
      name.bytes += token.text;
      for (std::size_t i = 0; i < token.text.size(); ++i) name.starts.push_back(i == 0 && token.startsWord);
    }
    if (name.bytes.empty() || !seen_.insert(name.bytes).second) return;
    keys_.wordList.push_back(name.bytes);
    keys_.names.push_back(std::move(name));

    const std::vector<AppKeys::Token> words = AppKeys::words(tokens);
    for (const AppKeys::Token& word : words) {
      if (!word.han && word.text.size() > 3 && isASCII(word.text)) keys_.wordList.push_back(word.text);
    }
    const bool han = hasHan(words);
    if (words.size() < 2 && !han) return;
    for (const std::vector<std::string>& parts : AppKeys::spellings(words)) addSpelling(words, parts, han);
  }

 private:
  // One reading of a name's words: a spelled name when the name has Han
  // characters, and its initials.
  void addSpelling(const std::vector<AppKeys::Token>& words, const std::vector<std::string>& parts, bool han) {
    AppKeys::Name joined;
    joined.spelled = true;
    std::string firsts;
    std::string mixed;
    for (std::size_t w = 0; w < parts.size(); ++w) {
      const std::string& part = parts[w];
      joined.bytes += part;
      for (std::size_t i = 0; i < part.size(); ++i) joined.starts.push_back(i == 0);
      if (part.empty()) continue;  // readings and words have bytes; kept safe all the same
      firsts += part.front();
      if (words[w].han) {
        mixed += part.front();
      } else {
        mixed += part;
      }
    }
    if (han && seen_.insert(joined.bytes).second) {
      keys_.wordList.push_back(joined.bytes);
      keys_.names.push_back(std::move(joined));
    }
    addInitials(firsts);
    if (han) addInitials(mixed);
  }

  void addInitials(const std::string& candidate) {
    if (candidate.size() < 2 || !isASCII(candidate)) return;
    if (std::find(keys_.initials.begin(), keys_.initials.end(), candidate) != keys_.initials.end()) return;
    keys_.initials.push_back(candidate);
  }

  AppKeys& keys_;
  std::unordered_set<std::string> seen_;  // bytes of the names so far, spelled or not
};

}  // namespace

AppKeys::AppKeys(std::string path, std::string_view stem, std::span<const std::string> aliases)
    : path(std::move(path)) {
  KeysBuilder builder(*this);
  builder.addSource(stem);
  for (const std::string& alias : aliases) builder.addSource(alias);
}

std::vector<std::vector<std::string>> AppKeys::spellings(const std::vector<Token>& words) {
  std::vector<std::vector<std::string>> forms(1);
  for (const Token& word : words) {
    std::vector<std::string> options = word.han ? Pinyin::readings(*word.han) : std::vector<std::string>{word.text};
    if (options.size() * forms.size() > kMaxAppNameSpellings) options.resize(1);
    std::vector<std::vector<std::string>> extended;
    extended.reserve(forms.size() * options.size());
    for (const std::vector<std::string>& form : forms) {
      for (const std::string& option : options) {
        extended.push_back(form);
        extended.back().push_back(option);
      }
    }
    forms = std::move(extended);
  }
  return forms;
}

}  // namespace sorvenix::core
