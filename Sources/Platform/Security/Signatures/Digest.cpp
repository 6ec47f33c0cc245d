/*
 * Computes SHA-256 in one go for bytes in memory and piece by piece for an open file. Both ways
 * start with startSha256 and end with finish, which may be called once per context.
 */
#include "Platform/Security/Signatures/Digest.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace sorvenix::platform::security {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Null when OpenSSL can't allocate or set up the context; both callers test for that before
// feeding it.
DigestContext startSha256() {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return context;
}

std::string finish(EVP_MD_CTX* context) {
  // Sized for the largest digest OpenSSL knows, then cut to the length it reports.
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned length = 0;
  EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(digest.data()), &length);
  digest.resize(length);
  return digest;
}

}  // namespace

std::string sha256(std::string_view bytes) {
  DigestContext context = startSha256();
  if (!context) return {};
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return finish(context.get());
}

std::optional<std::string> sha256OfFile(int fd) {
  DigestContext context = startSha256();
  if (!context) {
    // The header promises errno on failure, and OpenSSL reports its errors elsewhere.
    errno = ENOMEM;
    return std::nullopt;
  }
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    // pread may return less than asked, so the offset moves by what was really read; 0 marks the
    // end.
    offset += n;
  }
  return finish(context.get());
}

}  // namespace sorvenix::platform::security
