/*
 * Fetches ICU's shared normalizers on first use and keeps a reference to each in a function-local
 * static, whose initialization C++ makes thread-safe. Each fetch goes through one check that
 * aborts the process on failure, so callers get a usable reference and have no error to handle.
 */
#include "Platform/Text/Normalizers.hpp"

#include <cstdio>
#include <cstdlib>

namespace sorvenix::platform::text::detail {

namespace {

const icu::Normalizer2& checked(const icu::Normalizer2* normalizer, UErrorCode status, const char* name) {
  if (U_FAILURE(status) || normalizer == nullptr) {
    std::fprintf(stderr, "ICU %s data unavailable: %s\n", name, u_errorName(status));
    std::abort();
  }
  return *normalizer;
}

}  // namespace

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2& instance = []() -> const icu::Normalizer2& {
    // ICU calls do nothing when handed a status that already holds a failure, so it must start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return checked(n, status, "NFC");
  }();
  return instance;
}

const icu::Normalizer2& nfdNormalizer() {
  static const icu::Normalizer2& instance = []() -> const icu::Normalizer2& {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return checked(n, status, "NFD");
  }();
  return instance;
}

const icu::Normalizer2& nfkdNormalizer() {
  static const icu::Normalizer2& instance = []() -> const icu::Normalizer2& {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
    return checked(n, status, "NFKD");
  }();
  return instance;
}

}  // namespace sorvenix::platform::text::detail
