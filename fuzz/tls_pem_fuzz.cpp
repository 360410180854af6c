// PEM reading from arbitrary text: the whole input as a CA file, and, split at its first NUL
// byte, a certificate file and a key file. Nothing may crash or leak, every certificate read is
// present, a key pair read is whole, and no OpenSSL error is left queued.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "korvo/tls/tls.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvo::tls;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view cert = input.substr(0, split);
  const std::string_view key = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  for (const Certificate& c : internal::ParseCACerts(input).certificates)
    if (!c) Fail("an absent certificate in the pool");
  const korvo::Result<KeyPair> pair = internal::ParseKeyPair(cert, key, "cert.pem", "key.pem");
  if (pair.ok() && (pair->chain.empty() || !pair->private_key)) Fail("a key pair without its parts");
  if (ERR_peek_error() != 0) Fail("OpenSSL errors left queued");
  return 0;
}
