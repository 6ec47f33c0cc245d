// Han readings: the transliterated reading and the table of other ones.
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "SorvenixCore/spelling/HanLatin.hpp"
#include "SorvenixCore/spelling/HanReadingTable.hpp"
#include "SorvenixCore/spelling/Pinyin.hpp"

namespace sorvenix::core {

namespace {

// One row of the table below. An initializer with fewer than three readings leaves the remaining
// pointers null, which others() skips. A row adds at most three readings to the first one, so a
// character has at most four; with a fifth, SpelledNames::add would exceed its limit of 4
// spellings and keep only the first reading.
struct OtherReadings {
  const char* character;
  std::array<const char*, 3> readings;  // unused places are null
};

// Common characters with more than one pronunciation; ü is written v.
constexpr OtherReadings kOtherReadings[] = {
    {"乐", {"le", "yue"}},
    {"行", {"xing", "hang"}},
    {"重", {"zhong", "chong"}},
    {"长", {"chang", "zhang"}},
    {"调", {"tiao", "diao"}},
    {"传", {"chuan", "zhuan"}},
    {"数", {"shu", "shuo"}},
    {"还", {"hai", "huan"}},
    {"朝", {"chao", "zhao"}},
    {"都", {"dou", "du"}},
    {"觉", {"jue", "jiao"}},
    {"会", {"hui", "kuai"}},
    {"单", {"dan", "shan"}},
    {"率", {"lv", "shuai"}},
    {"藏", {"cang", "zang"}},
    {"曾", {"ceng", "zeng"}},
    {"差", {"cha", "chai"}},
    {"和", {"he", "huo"}},
    {"降", {"jiang", "xiang"}},
    {"角", {"jiao", "jue"}},
    {"解", {"jie", "xie"}},
    {"落", {"luo", "la"}},
    {"没", {"mei", "mo"}},
    {"什", {"shen", "shi"}},
    {"说", {"shuo", "shui"}},
    {"系", {"xi", "ji"}},
    {"着", {"zhe", "zhao", "zhuo"}},
    {"大", {"da", "dai"}},
    {"得", {"de", "dei"}},
    {"地", {"di", "de"}},
    {"的", {"de", "di"}},
    {"便", {"bian", "pian"}},
    {"薄", {"bo", "bao"}},
    {"参", {"can", "shen"}},
    {"称", {"cheng", "chen"}},
    {"弹", {"dan", "tan"}},
    {"度", {"du", "duo"}},
    {"给", {"gei", "ji"}},
    {"卡", {"ka", "qia"}},
    {"壳", {"ke", "qiao"}},
    {"了", {"le", "liao"}},
    {"绿", {"lv", "lu"}},
    {"模", {"mo", "mu"}},
    {"塞", {"sai", "se"}},
    {"色", {"se", "shai"}},
    {"识", {"shi", "zhi"}},
    {"宿", {"su", "xiu"}},
    {"提", {"ti", "di"}},
    {"校", {"xiao", "jiao"}},
    {"血", {"xue", "xie"}},
    {"约", {"yue", "yao"}},
    {"钥", {"yao", "yue"}},
    {"仔", {"zi", "zai"}},
    {"查", {"cha", "zha"}},
    {"厦", {"xia", "sha"}},
    {"区", {"qu", "ou"}},
    {"奇", {"qi", "ji"}},
    {"咖", {"ka", "ga"}},
    {"乘", {"cheng", "sheng"}},
    {"省", {"sheng", "xing"}},
    {"强", {"qiang", "jiang"}},
    {"柏", {"bai", "bo"}},
    {"堡", {"bao", "bu", "pu"}},
    {"佛", {"fo", "fu"}},
    {"核", {"he", "hu"}},
    {"圈", {"quan", "juan"}},
    {"属", {"shu", "zhu"}},
    {"拓", {"tuo", "ta"}},
    {"尾", {"wei", "yi"}},
    {"吓", {"xia", "he"}},
    {"叶", {"ye", "xie"}},
    {"择", {"ze", "zhai"}},
    {"扎", {"zha", "za"}},
    {"爪", {"zhua", "zhao"}},
    {"茄", {"qie", "jia"}},
    {"万", {"wan", "mo"}},
    {"炮", {"pao", "bao"}},
    {"屏", {"ping", "bing"}},
    {"泊", {"bo", "po"}},
    {"石", {"shi", "dan"}},
    {"似", {"si", "shi"}},
    {"看", {"kan"}},
    {"乾", {"qian", "gan"}},
    {"阿", {"a", "e"}},
    {"艾", {"ai", "yi"}},
};

// The first reading: from the generated table when the character is one code
// point it holds, else (several code points, not Han, bad UTF-8) from the live
// transliterator, which gives the same for what the table holds.
std::string firstReading(std::string_view character) {
  int32_t i = 0;
  UChar32 c = 0;
  const auto length = static_cast<int32_t>(character.size());
  // U8_NEXT reads a byte before it checks the length, so an empty character must be kept out.
  // Anything longer than one encoded code point cannot be in the table.
  if (length > 0 && length <= U8_MAX_LENGTH) {
    U8_NEXT(character.data(), i, length, c);
    // c is negative for malformed UTF-8, and i stops short of length when more code points follow:
    // "ab" leaves i at 1 of 2. Both cases fall through to the transliterator.
    if (c >= 0 && i == length) {
      // Tests presence, not content: an empty reading held by the table is returned as it is, and
      // readings() drops it.
      if (const auto reading = HanReadingTable::reading(static_cast<char32_t>(c))) return std::string(*reading);
    }
  }
  return HanLatin::reading(character);
}

}  // namespace

const std::unordered_map<std::string, std::vector<std::string>>& Pinyin::others() {
  // Initialization of a local static is thread-safe, so concurrent first callers wait for one
  // build and then share the same map.
  static const auto table = [] {
    std::unordered_map<std::string, std::vector<std::string>> made;
    for (const OtherReadings& row : kOtherReadings) {
      std::vector<std::string>& readings = made[row.character];
      for (const char* reading : row.readings) {
        if (reading != nullptr) readings.emplace_back(reading);
      }
    }
    return made;
  }();
  return table;
}

// Order matters: SpelledNames::add uses only the first reading once the product of choices would
// pass 4. With three characters of two readings each, the counts run 2, 4, then 8, so the third
// contributes just its first.
std::vector<std::string> Pinyin::readings(std::string_view character) {
  std::vector<std::string> readings;
  if (std::string first = firstReading(character); !first.empty()) {
    readings.push_back(std::move(first));
  }
  const auto& table = others();
  // The key is compared byte for byte, so a base character followed by a combining mark or
  // variation selector misses its row.
  if (auto row = table.find(std::string(character)); row != table.end()) {
    for (const std::string& other : row->second) {
      // The row usually repeats the first reading: if that is "le", the row {"le", "yue"} adds
      // only "yue".
      if (std::find(readings.begin(), readings.end(), other) == readings.end()) {
        readings.push_back(other);
      }
    }
  }
  // The result must not be empty, since a choice count of zero would wipe out every spelling of
  // the name in SpelledNames::add. Non-ASCII bytes returned here get no hanFlag in
  // Spelling::build.
  if (readings.empty()) readings.emplace_back(character);
  return readings;
}

}  // namespace sorvenix::core
