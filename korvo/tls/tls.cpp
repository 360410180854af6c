#include "korvo/tls/tls.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

namespace korvo::tls {
namespace {

using core::v2::TLSOptions;

// Certificate and key files are small; a larger one is refused rather than read into memory
// without bound (a path naming a device such as /dev/zero never ends).
constexpr size_t kMaxFileSize = size_t{16} << 20;

// The whole file at `path`; errors read "open <path>: <reason>" or "read <path>: <reason>". A
// terminal is never made the process's controlling one by the open. The file is read a chunk at a
// time into a buffer on the heap (nothing large on the caller's stack) and appended to the string,
// which for a regular file has room for the file's size from the start, so reading it copies
// nothing; what has no size (a device, a pipe) grows the string by doubling, up to the limit.
Result<std::string> ReadFile(std::string_view path) {
  const std::string name(path);
  if (name.find('\0') != std::string::npos) return FileError("open", path, EINVAL);
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno);
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, kMaxFileSize)));
  }
  constexpr size_t kChunk = 64 << 10;
  const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError("read", path, errno);
    if (n == 0) return data;
    if (data.size() + static_cast<size_t>(n) > kMaxFileSize) {
      return Error::New("read " + name + ": file is larger than 16 MiB");
    }
    data.append(chunk.get(), static_cast<size_t>(n));
  }
}

// The PEM blocks of a text, one at a time.
class PemBlocks {
 public:
  explicit PemBlocks(std::string_view text)
      : bio_(text.size() <= INT_MAX ? BIO_new_mem_buf(text.data(), static_cast<int>(text.size())) : nullptr) {}
  ~PemBlocks() {
    Clear();
    BIO_free(bio_);
  }
  PemBlocks(const PemBlocks&) = delete;
  PemBlocks& operator=(const PemBlocks&) = delete;

  enum class Next { kBlock, kDamaged, kEnd };

  // The next block; kDamaged for one that cannot be read (no end line, bad base64), after
  // which the blocks that follow it can still be read.
  Next Read() {
    Clear();
    if (bio_ == nullptr) return Next::kEnd;
    const size_t before = BIO_ctrl_pending(bio_);
    if (PEM_read_bio_ex(bio_, &name_, &header_, &data_, &length_, PEM_FLAG_EAY_COMPATIBLE) == 1) return Next::kBlock;
    const unsigned long err = ERR_peek_last_error();
    ERR_clear_error();
    const bool no_more = ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
    return no_more || BIO_ctrl_pending(bio_) >= before ? Next::kEnd : Next::kDamaged;
  }

  // Whether the block read is a certificate: type "CERTIFICATE" and no headers.
  bool IsCertificate() const { return std::string_view(name_) == "CERTIFICATE" && *header_ == '\0'; }

  // The block's contents as an X.509 certificate, all of them; null when they are not one.
  Certificate ParseCertificate() const {
    const unsigned char* p = data_;
    X509* x = d2i_X509(nullptr, &p, length_);
    if (x == nullptr || p != data_ + length_) {
      X509_free(x);
      ERR_clear_error();
      return nullptr;
    }
    return Certificate(x, X509_free);
  }

 private:
  void Clear() {
    OPENSSL_free(name_);
    OPENSSL_free(header_);
    OPENSSL_free(data_);
    name_ = header_ = nullptr;
    data_ = nullptr;
    length_ = 0;
  }

  BIO* bio_;
  char* name_ = nullptr;
  char* header_ = nullptr;
  unsigned char* data_ = nullptr;
  long length_ = 0;
};

// The pass-phrase callback of key reading: refuses, so that an encrypted key fails instead of
// prompting on a terminal, and notes that a pass phrase was wanted.
int RefusePassPhrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

std::string Utf8(const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  const int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) {
    ERR_clear_error();
    return "";
  }
  std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return text;
}

// Each key pair's leaf certificate by its subject common name (the last one, the most
// specific) and its DNS alternative names; a later key pair takes a name from an earlier one.
std::map<std::string, size_t> NameIndex(const std::vector<KeyPair>& pairs) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < pairs.size(); ++i) {
    X509* leaf = pairs[i].chain.front().get();
    const X509_NAME* subject = X509_get_subject_name(leaf);
    int last = -1;
    for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;) last = at;
    if (last >= 0) {
      const std::string cn = Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
      if (!cn.empty()) index[cn] = i;
    }
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
    for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, n);
      if (name->type == GEN_DNS) index[Utf8(name->d.dNSName)] = i;
    }
    GENERAL_NAMES_free(names);
    ERR_clear_error();
  }
  return index;
}

// The version, groups and suites both sides use.
void SetFixedValues(Config& config) {
  config.min_version = tlsMinimumVersion;
  config.curve_preferences = tlsCurvePreferences;
  config.cipher_suites = tlsCipherSuites;
}

// The trusted CA file and the key pair of `options`, in that order, into `config`.
Error LoadFiles(const TLSOptions* options, std::optional<CertPool>& pool, Config& config,
                const char* key_pair_error) {
  if (const std::string& ca = TLSOptions::GetTrustedCAFile(options); !ca.empty()) {
    Result<CertPool> loaded = LoadCACerts(ca);
    if (!loaded.ok()) return loaded.error();
    pool = std::move(*loaded);
  }
  const std::string& cert = TLSOptions::GetCertFile(options);
  const std::string& key = TLSOptions::GetKeyFile(options);
  if (!cert.empty() && !key.empty()) {
    Result<KeyPair> pair = LoadKeyPair(cert, key);
    if (!pair.ok()) return Error::New(key_pair_error + pair.error().message());
    config.certificates.push_back(std::move(*pair));
  }
  return {};
}

}  // namespace

CertPool internal::ParseCACerts(std::string_view pem) {
  CertPool pool;
  PemBlocks blocks(pem);
  for (PemBlocks::Next next; (next = blocks.Read()) != PemBlocks::Next::kEnd;) {
    if (next != PemBlocks::Next::kBlock || !blocks.IsCertificate()) continue;
    if (Certificate cert = blocks.ParseCertificate()) pool.certificates.push_back(std::move(cert));
  }
  return pool;
}

Result<CertPool> LoadCACerts(std::string_view path) {
  Result<std::string> pem = ReadFile(path);
  if (!pem.ok()) return Error::New("Error reading CA file: " + pem.error().message());
  CertPool pool = internal::ParseCACerts(*pem);
  if (pool.certificates.empty()) return Error::New("No certificates could be parsed out of " + std::string(path));
  return pool;
}

Result<KeyPair> internal::ParseKeyPair(std::string_view cert_pem, std::string_view key_pem,
                                       std::string_view cert_file, std::string_view key_file) {
  KeyPair pair;
  PemBlocks blocks(cert_pem);
  for (PemBlocks::Next next; (next = blocks.Read()) != PemBlocks::Next::kEnd;) {
    if (next == PemBlocks::Next::kDamaged) return Error::New(std::string(cert_file) + " holds damaged PEM data");
    if (!blocks.IsCertificate()) continue;
    Certificate cert = blocks.ParseCertificate();
    if (!cert) return Error::New("a certificate in " + std::string(cert_file) + " cannot be parsed");
    pair.chain.push_back(std::move(cert));
  }
  if (pair.chain.empty()) return Error::New("no certificate found in " + std::string(cert_file));

  EVP_PKEY* key = nullptr;
  bool asked = false;
  if (key_pem.size() <= INT_MAX) {
    BIO* bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, RefusePassPhrase, &asked) : nullptr;
    BIO_free(bio);
  }
  ERR_clear_error();
  if (key == nullptr) {
    return Error::New(asked ? "the private key in " + std::string(key_file) +
                                  " is encrypted; pass phrases are not supported"
                            : "no private key could be read from " + std::string(key_file));
  }
  pair.private_key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
  if (X509_check_private_key(pair.chain.front().get(), key) != 1) {
    ERR_clear_error();
    return Error::New("the private key in " + std::string(key_file) + " does not match the certificate in " +
                      std::string(cert_file));
  }
  return pair;
}

Result<KeyPair> LoadKeyPair(std::string_view cert_file, std::string_view key_file) {
  Result<std::string> cert_pem = ReadFile(cert_file);
  if (!cert_pem.ok()) return cert_pem.error();
  Result<std::string> key_pem = ReadFile(key_file);
  if (!key_pem.ok()) return key_pem.error();
  Result<KeyPair> pair = internal::ParseKeyPair(*cert_pem, *key_pem, cert_file, key_file);
  OPENSSL_cleanse(key_pem->data(), key_pem->size());
  return pair;
}

Result<Config> ToServerTLSConfig(const TLSOptions* options) {
  Config config;
  if (Error err = LoadFiles(options, config.client_cas, config, "Error loading tls server certificate: ")) return err;
  config.name_to_certificate = NameIndex(config.certificates);
  SetFixedValues(config);
  config.prefer_server_cipher_suites = true;
  if (TLSOptions::GetClientAuthType(options)) config.client_auth = ClientAuth::kRequireAndVerifyClientCert;
  return config;
}

Result<Config> ToClientTLSConfig(const TLSOptions* options) {
  Config config;
  config.insecure_skip_verify = TLSOptions::GetInsecureSkipVerify(options);
  if (Error err = LoadFiles(options, config.root_cas, config, "Error loading tls client certificate: ")) return err;
  SetFixedValues(config);
  return config;
}

}  // namespace korvo::tls
