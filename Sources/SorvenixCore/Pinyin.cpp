// Han readings: the transliterator's reading and the table of other ones.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

#include "SorvenixCore/Pinyin.hpp"

namespace sorvenix::core {

namespace {

// One row of the table below. A row with fewer than three readings leaves the rest null through
// aggregate initialization, and others() skips those places.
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

// The transliterator of the calling thread, or null when ICU cannot make one.
// Only the first one in the process is slow (ICU compiles the rules once and
// caches them).
icu::Transliterator* hanLatin() {
  // A failed creation is kept as well: the thread does not try again, and its readings then come
  // from the table or the character itself.
  thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return transliterator.get();
}

// The transliterated reading reduced to a-z: decomposed, lowered, tone marks
// and everything else dropped, and u with a diaeresis written v.
std::string transliteratedReading(std::string_view character) {
  icu::Transliterator* transliterator = hanLatin();
  if (transliterator == nullptr) return {};
  // The length is passed along because a string_view need not end in a null byte.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
  transliterator->transliterate(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return {};
  // Decomposing splits each accented letter into its base letter and combining marks, so the loop
  // below can keep the one and drop the others. The NFD instance belongs to ICU and is not freed
  // here.
  text = nfd->normalize(text, status);
  if (U_FAILURE(status)) return {};
  text.toLower(icu::Locale::getRoot());

  std::string reading;
  // True only directly after a u was appended, so reading is not empty whenever the flag is set.
  bool afterKeptU = false;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    // A character outside the basic plane takes two UTF-16 units, so the step depends on the
    // character.
    i += U16_LENGTH(c);
    if (c >= 'a' && c <= 'z') {
      reading.push_back(static_cast<char>(c));
      afterKeptU = c == 'u';
      continue;
    }
    // For "lǜ" the loop sees l, u, the diaeresis and the grave accent: "lu" becomes "lv" at the
    // diaeresis, and the accent is dropped. A diaeresis after another letter changes nothing.
    if (c == 0x0308 && afterKeptU) reading.back() = 'v';
    afterKeptU = false;
  }
  return reading;
}

}  // namespace

// Built on the first call, which the language makes safe from several threads, and not changed
// afterwards, so the reference can be read without a lock.
const std::unordered_map<std::string, std::vector<std::string>>& Pinyin::others() {
  static const auto table = [] {
    std::unordered_map<std::string, std::vector<std::string>> made;
    for (const OtherReadings& row : kOtherReadings) {
      // Should a character have two rows, the readings of the second are appended to those of the
      // first.
      std::vector<std::string>& readings = made[row.character];
      for (const char* reading : row.readings) {
        if (reading != nullptr) readings.emplace_back(reading);
      }
    }
    return made;
  }();
  return table;
}

// The transliterator's reading comes first, then the table's in row order without repeats. For 乐 a
// transliterated "le" gives "le", "yue", while "yue" would give "yue", "le". The order matters to
// AppKeys::spellings, which keeps only the first option of a word once the combinations would pass
// 8.
std::vector<std::string> Pinyin::readings(std::string_view character) {
  std::vector<std::string> readings;
  if (std::string first = transliteratedReading(character); !first.empty()) {
    readings.push_back(std::move(first));
  }
  const auto& table = others();
  if (auto row = table.find(std::string(character)); row != table.end()) {
    for (const std::string& other : row->second) {
      if (std::find(readings.begin(), readings.end(), other) == readings.end()) {
        readings.push_back(other);
      }
    }
  }
  // The result has at least one entry. A character without any reading stands for itself; an empty
  // list would make AppKeys::spellings lose every combination built so far.
  if (readings.empty()) readings.emplace_back(character);
  return readings;
}

}  // namespace sorvenix::core
