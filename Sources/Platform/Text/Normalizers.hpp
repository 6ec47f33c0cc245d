// Internal to the Text layer: ICU's normalizers.
//
// Normalizer2 instances are immutable singletons owned by ICU and safe to
// share between threads. Failing to load one means ICU's data is missing,
// which no caller can recover from: the process stops with a message.
#pragma once

#include <unicode/normalizer2.h>

namespace sorvenix::platform::text::detail {

const icu::Normalizer2& nfcNormalizer();
const icu::Normalizer2& nfdNormalizer();
const icu::Normalizer2& nfkdNormalizer();

}  // namespace sorvenix::platform::text::detail
