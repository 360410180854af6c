// TLS settings from TLSOptions records, and real handshakes between OpenSSL servers and clients
// made from them. Every key and certificate is made here at run time, in a temporary directory.
#include "korvo/tls/context.h"
#include "korvo/tls/tls.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvo::tls {
namespace {

namespace fs = std::filesystem;
using core::v2::TLSOptions;
using Key = std::shared_ptr<EVP_PKEY>;

// ---- a small PKI, made at run time ----------------------------------------------------------

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// A certificate for `key` with the common name `cn` and, unless empty, the alternative names
// `san` ("DNS:localhost,IP:127.0.0.1"), signed by `issuer` (self-signed without one).
Certificate Issue(EVP_PKEY* key, const std::string& cn, const std::string& san, bool ca,
                  X509* issuer = nullptr, EVP_PKEY* issuer_key = nullptr) {
  // Static, so that each certificate made in this process gets its own serial number, even when
  // the issuer is the same.
  static long serial = 1;
  X509* x = X509_new();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Validity begins an hour ago and ends a day from now, so a certificate is already valid when
  // the handshakes run moments later.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  // A length of -1 makes OpenSSL measure the text up to its terminating zero. The name has to be
  // filled before the issuer is set, because a self-signed certificate copies it from here.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  // Marks the context as having no configuration database. It is an uninitialised local, so both
  // calls are needed before an extension is made from it.
  X509V3_set_ctx_nodb(&ctx);
  // The context must know the subject for "hash" below: the key identifier is computed from the
  // public key, which is why X509_set_pubkey comes earlier.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  // X509_add_ext stores a copy, so the extension made here is freed afterwards. The position -1
  // appends it.
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    EXPECT_NE(ext, nullptr) << value;
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  };
  // Only a certificate with CA:TRUE can act as an issuer in a chain. The leaf certificates are
  // marked as end points and may only sign data.
  add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  add(NID_subject_key_identifier, "hash");
  // Leaving the extension out makes a certificate that has nothing but a common name, which the
  // cn_only case relies on.
  if (!san.empty()) add(NID_subject_alt_name, san);
  // Signing comes last because the signature covers the extensions and names set before it.
  // Without an issuer key the certificate's own key signs.
  EXPECT_GT(X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_sha256()), 0);
  // Ownership passes to the shared pointer, whose deleter frees the certificate with the last
  // copy.
  return Certificate(x, X509_free);
}

// Takes the BIO's text and frees the BIO. The data pointer leads into the BIO's own memory, so the
// copy is made first, and the caller must not use the BIO again.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return Drain(bio);
}

std::string Pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return Drain(bio);
}

std::string Der(X509* cert) {
  // Starting from a null pointer makes i2d_X509 allocate the buffer itself. It must go back
  // through OPENSSL_free once it has been copied.
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

// DER bytes as a PEM block of `type`, with `headers` lines before the data.
std::string Block(const std::string& type, const std::string& der, const std::string& headers = "") {
  // The base64 filter sits on top of the memory BIO, so bytes written to the filter arrive in
  // memory as text lines.
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  BIO_push(b64, mem);
  // The encoder holds back an incomplete group of bytes, so the text in `mem` is whole only after
  // the flush that follows.
  BIO_write(b64, der.data(), static_cast<int>(der.size()));
  (void)BIO_flush(b64);
  char* data = nullptr;
  const long n = BIO_get_mem_data(mem, &data);
  std::string text(data, static_cast<size_t>(n));
  // Frees both BIOs of the chain, which is why the text was copied out before.
  BIO_free_all(b64);
  // Header lines need an empty line between them and the data, and `headers` must bring it along,
  // as "Comment: a header\n\n" does.
  return "-----BEGIN " + type + "-----\n" + headers + text + "-----END " + type + "-----\n";
}

std::string CommonName(X509* cert) {
  // The buffer starts empty, so a certificate without a common name gives an empty string.
  char cn[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  return cn;
}

std::vector<std::string> Names(const std::vector<Certificate>& certs) {
  std::vector<std::string> names;
  for (const Certificate& c : certs) names.push_back(CommonName(c.get()));
  return names;
}

// Keeps "no pool" apart from "a pool without certificates": the first stays nullopt and the second
// becomes an empty list.
std::optional<std::vector<std::string>> Names(const std::optional<CertPool>& pool) {
  if (!pool) return std::nullopt;
  return Names(pool->certificates);
}

// A host name of `octets` octets under "example", in labels of at most 63.
std::string NameOf(size_t octets) {
  // Labels are put in front until the length is reached. For 253 the name grows from 7 to 71, 135
  // and 199 octets, then a label of 53 and its dot complete it. A gap of exactly one octet would
  // give an empty label; the sizes used here end with 54 to 56 octets to fill.
  std::string name = "example";
  while (name.size() < octets) name.insert(0, std::string(std::min<size_t>(63, octets - name.size() - 1), 'a') + ".");
  return name;
}

// The files are made once and shared by the tests of this fixture, so a test must not change them;
// one that needs a variant makes its own copy under another name.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/korvo-tls-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Must be set before the first Write, which builds its path from it.
    dir_ = new fs::path(tmpl);

    // Two unrelated roots and an intermediate below the first. Trust in one root says nothing
    // about certificates under the other.
    const Key ca_key = NewKey(), ca2_key = NewKey(), inter_key = NewKey();
    const Certificate ca = Issue(ca_key.get(), "Test CA", "", true);
    const Certificate ca2 = Issue(ca2_key.get(), "Other CA", "", true);
    const Certificate inter = Issue(inter_key.get(), "Intermediate CA", "", true, ca.get(), ca_key.get());
    Write("ca.pem", Pem(ca.get()));
    Write("ca2.pem", Pem(ca2.get()));
    Write("intermediate.pem", Pem(inter.get()));
    Write("intermediate.key", Pem(inter_key.get()));

    // Key pairs: <name>.pem and <name>.key.
    auto pair = [](const std::string& name, const std::string& cn, const std::string& san, X509* issuer,
                   EVP_PKEY* issuer_key) {
      // Each pair gets a key of its own. The certificate and key are returned as well, because the
      // server's and the leaf's are written again in other forms below.
      const Key key = NewKey();
      const Certificate cert = Issue(key.get(), cn, san, false, issuer, issuer_key);
      Write(name + ".pem", Pem(cert.get()));
      Write(name + ".key", Pem(key.get()));
      return std::make_pair(cert, key);
    };
    const auto server = pair("server", "korvo test server", "DNS:localhost,IP:127.0.0.1", ca.get(), ca_key.get());
    pair("other_host", "other", "DNS:other.example", ca.get(), ca_key.get());
    // Carries the same names as the server's certificate but comes from the other root, so a
    // refusal can only be about the issuer.
    pair("rogue", "rogue", "DNS:localhost,IP:127.0.0.1", ca2.get(), ca2_key.get());
    // The host name stands only in the common name, with no alternative names at all.
    pair("cn_only", "localhost", "", ca.get(), ca_key.get());
    pair("wildcard", "wildcard", "DNS:*.example.test", ca.get(), ca_key.get());
    pair("partial_wildcard", "partial", "DNS:f*.example.test", ca.get(), ca_key.get());
    // One certificate whose names cover the host-name table: a plain name, a wildcard, an IDNA
    // A-label, a name of the greatest length and an IP address. Its common name is not repeated
    // among them.
    pair("names", "cn.example",
         "DNS:example.com,DNS:*.wild.example,DNS:xn--bcher-kva.example,DNS:" + NameOf(253) + ",IP:127.0.0.1",
         ca.get(), ca_key.get());
    // These are address spellings entered as DNS names, not as IP names, so that a check mixing up
    // the two kinds would show.
    pair("numeric_dns", "numeric", "DNS:127.0.0.1,DNS:127.1,DNS:2130706433,DNS:0x7f.0.0.1,DNS:example.123", ca.get(),
         ca_key.get());
    pair("client", "korvo test client", "", ca.get(), ca_key.get());
    pair("rogue_client", "rogue client", "", ca2.get(), ca2_key.get());
    // Signed by the intermediate, so a client that knows only the root needs the intermediate from
    // the server to complete the path.
    const auto leaf = pair("leaf", "leaf", "DNS:localhost", inter.get(), inter_key.get());
    // The leaf comes first: the private key is matched against the first certificate, and the rest
    // are sent as its chain. The root is not included.
    Write("chain.pem", Pem(leaf.first.get()) + Pem(inter.get()));

    Write("both.pem", Pem(server.first.get()) + Pem(server.second.get()));
    BIO* bio = BIO_new(BIO_s_mem());
    // The same key encrypted in two ways: here as PKCS #8, where the block's own label says so,
    // and below in the traditional form, where header lines inside the block say it. Loading has
    // to recognise both.
    PEM_write_bio_PKCS8PrivateKey(bio, server.second.get(), EVP_aes_256_cbc(), "secret", 6, nullptr, nullptr);
    Write("encrypted.key", Drain(bio));
    // Drain has already freed the first BIO, so a new one is needed for the second form.
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, server.second.get(), EVP_aes_256_cbc(),
                                         reinterpret_cast<const unsigned char*>("secret"), 6, nullptr, nullptr);
    Write("encrypted_legacy.key", Drain(bio));

    std::string damaged = Pem(server.first.get());
    // The BEGIN line takes 28 characters with its newline, so index 40 is the thirteenth character
    // of the first base64 line. The block's frame stays intact and only its data is broken.
    damaged[40] = '!';  // not base64
    Write("damaged.pem", damaged);
    // Valid base64 in a well-formed block, but the bytes are no certificate. This fails one stage
    // later than the damaged file.
    Write("bad_der.pem", Block("CERTIFICATE", "not a certificate"));
    Write("empty.pem", "");
    Write("garbage.pem", "this is no PEM file\n");
    std::string damaged_key = Pem(server.second.get());
    damaged_key[40] = '!';
    Write("damaged.key", damaged_key);

    // Two CAs among blocks that are passed over, each of which holds a certificate but for
    // what makes it unfit.
    const Key other = NewKey();
    // The temporary certificate lives until the end of the full expression, long enough for Der to
    // copy its bytes.
    const std::string headered = Der(Issue(other.get(), "Headered CA", "", true).get());
    const std::string trusted = Der(Issue(other.get(), "Trusted CA", "", true).get());
    // The length of 1 is needed: a string made from the literal alone would be empty and add no
    // byte after the certificate.
    const std::string trailing = Der(Issue(other.get(), "Trailing CA", "", true).get()) + std::string("\0", 1);
    // The second good CA stands behind the unfit blocks and the loose text, so finding it shows
    // that reading goes on after each of them. The unfinished block at the end must not cost the
    // certificates already found.
    Write("mixed_ca.pem", Pem(ca.get()) + damaged + Block("CERTIFICATE", "junk") + Pem(ca_key.get()) +
                              Block("CERTIFICATE", headered, "Comment: a header\n\n") +
                              Block("TRUSTED CERTIFICATE", trusted) + Block("CERTIFICATE", trailing) +
                              "text between blocks\n" + Pem(ca2.get()) + "-----BEGIN CERTIFICATE-----\nMIIB\n");
    // An empty directory. It stands for a path that opens but cannot be read as a file, and later
    // for a certificate directory without roots.
    fs::create_directory(*dir_ / "subdir");
    // The file is created first because resize_file works only on an existing one. It is then
    // extended to 16777217 bytes, one more than the limit allows.
    std::ofstream(*dir_ / "big.pem").close();
    fs::resize_file(*dir_ / "big.pem", (size_t{16} << 20) + 1);
    // Drops whatever the setup left in OpenSSL's error queue, which the TearDown of the first test
    // would otherwise report.
    ERR_clear_error();
  }

  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  // Runs after each test of the fixture and holds the code to a rule: no call may leave entries in
  // OpenSSL's error queue, because a later SSL_get_error on the same thread could take them for
  // its own.
  void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL errors left queued"; }

  static void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(*dir_ / name, std::ios::binary) << text;
  }

  static std::string P(const std::string& name) { return (*dir_ / name).string(); }

  static fs::path* dir_;
};

fs::path* Tls::dir_ = nullptr;

// ---- the settings -------------------------------------------------------------------------

void ExpectFixedValues(const Config& c) {
  // 0x0303 is the protocol number of TLS 1.2.
  EXPECT_EQ(c.min_version, 0x0303);
  // The comparison includes the order, which is the order of preference. The handshake tests see
  // the same groups again as X25519, P-384, P-256 and P-521.
  EXPECT_EQ(std::vector<uint16_t>(c.curve_preferences.begin(), c.curve_preferences.end()),
            (std::vector<uint16_t>{29, 24, 23, 25}));
  EXPECT_EQ(std::vector<uint16_t>(c.cipher_suites.begin(), c.cipher_suites.end()),
            (std::vector<uint16_t>{0xC02C, 0xC030, 0xC02B, 0xC02F, 0xCCA9, 0xCCA8}));
  // The lists are the shared constants, only read.
  EXPECT_EQ(c.curve_preferences.data(), tlsCurvePreferences.data());
  // Equal addresses show that the settings refer to the shared list rather than hold a copy, so
  // whoever builds settings from another list must keep that list alive.
  EXPECT_EQ(c.cipher_suites.data(), tlsCipherSuites.data());
}

TEST(TlsSettings, AnEmptyOrAbsentRecordGivesTheFixedValuesOnly) {
  const TLSOptions empty;
  // A null record and an empty one have to give the same settings.
  for (const TLSOptions* options : {static_cast<const TLSOptions*>(nullptr), &empty}) {
    SCOPED_TRACE(options ? "empty" : "absent");
    const Result<Config> server = ToServerTLSConfig(options);
    ASSERT_TRUE(server.ok()) << server.error().message();
    EXPECT_TRUE(server->certificates.empty());
    EXPECT_TRUE(server->name_to_certificate.empty());
    // No CA file means no pool at all, not an empty one. The difference matters later: without a
    // pool the default roots are used, while an empty pool would trust nobody.
    EXPECT_FALSE(server->client_cas);
    EXPECT_FALSE(server->root_cas);
    EXPECT_FALSE(server->insecure_skip_verify);
    // The one value that differs between the two builders for an empty record: a server insists on
    // its own cipher order, a client does not.
    EXPECT_TRUE(server->prefer_server_cipher_suites);
    EXPECT_EQ(server->client_auth, ClientAuth::kNoClientCert);
    ExpectFixedValues(*server);

    const Result<Config> client = ToClientTLSConfig(options);
    ASSERT_TRUE(client.ok()) << client.error().message();
    EXPECT_TRUE(client->certificates.empty());
    EXPECT_TRUE(client->name_to_certificate.empty());
    EXPECT_FALSE(client->root_cas);
    EXPECT_FALSE(client->client_cas);
    EXPECT_FALSE(client->insecure_skip_verify);
    EXPECT_FALSE(client->prefer_server_cipher_suites);
    EXPECT_EQ(client->client_auth, ClientAuth::kNoClientCert);
    ExpectFixedValues(*client);
  }
}

TEST_F(Tls, BuildersFillTheSettingsFromTheRecord) {
  using Pool = std::optional<std::vector<std::string>>;
  struct Want {
    std::vector<std::vector<std::string>> certificates;  // each key pair's chain by common name
    // Maps a name to its key pair's position in the certificates. The common name and the DNS
    // names are entered, the IP address is not. Only the server's settings fill it, so the
    // client's expectations leave it empty.
    std::map<std::string, size_t> index;
    // The same CA file ends up in different places: a client verifies servers with it as roots, a
    // server verifies clients with it as client_cas. The other field stays without a pool.
    Pool roots, client_cas;
    bool insecure = false;
    ClientAuth auth = ClientAuth::kNoClientCert;
  };
  struct Case {
    std::string name;
    TLSOptions options;
    // One record gives two expectations. InsecureSkipVerify shows only in the client's settings
    // and ClientAuthType only in the server's.
    Want server, client;
  } cases[] = {
      {"everything",
       {.CertFile = P("server.pem"), .KeyFile = P("server.key"), .TrustedCAFile = P("ca.pem")},
       {.certificates = {{"korvo test server"}},
        .index = {{"korvo test server", 0}, {"localhost", 0}},
        .client_cas = Pool({"Test CA"})},
       {.certificates = {{"korvo test server"}}, .roots = Pool({"Test CA"})}},
      // Without the key file nothing is loaded, and neither file is opened: they do not exist.
      {"certificate without key", {.CertFile = P("missing.pem")}, {}, {}},
      {"key without certificate", {.KeyFile = P("missing.key")}, {}, {}},
      {"client certificates demanded without a pool of their own",
       {.ClientAuthType = true},
       {.auth = ClientAuth::kRequireAndVerifyClientCert},
       {}},
      {"skipping verification is for clients only",
       {.CertFile = P("server.pem"), .KeyFile = P("server.key"), .InsecureSkipVerify = true},
       {.certificates = {{"korvo test server"}}, .index = {{"korvo test server", 0}, {"localhost", 0}}},
       {.certificates = {{"korvo test server"}}, .insecure = true}},
      {"a chain, and a CA file with other blocks",
       {.CertFile = P("chain.pem"), .KeyFile = P("leaf.key"), .TrustedCAFile = P("mixed_ca.pem"),
        .ClientAuthType = true},
       {.certificates = {{"leaf", "Intermediate CA"}},
        .index = {{"leaf", 0}, {"localhost", 0}},
        .client_cas = Pool({"Test CA", "Other CA"}),
        .auth = ClientAuth::kRequireAndVerifyClientCert},
       {.certificates = {{"leaf", "Intermediate CA"}}, .roots = Pool({"Test CA", "Other CA"})}},
      {"certificate and key in one file",
       {.CertFile = P("both.pem"), .KeyFile = P("both.pem")},
       {.certificates = {{"korvo test server"}}, .index = {{"korvo test server", 0}, {"localhost", 0}}},
       {.certificates = {{"korvo test server"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Config> server = ToServerTLSConfig(c.options);
    ASSERT_TRUE(server.ok()) << server.error().message();
    const Result<Config> client = ToClientTLSConfig(c.options);
    ASSERT_TRUE(client.ok()) << client.error().message();
    // The tuples hold references, so both settings go through the same checks without being
    // copied. They stay valid because the results outlive the loop.
    for (const auto& [config, want, is_server] :
         {std::tuple<const Config&, const Want&, bool>{*server, c.server, true}, {*client, c.client, false}}) {
      SCOPED_TRACE(is_server ? "server" : "client");
      std::vector<std::vector<std::string>> chains;
      for (const KeyPair& pair : config.certificates) {
        chains.push_back(Names(pair.chain));
        // Stops before the next line, which hands the key to OpenSSL.
        ASSERT_TRUE(pair.private_key);
        // The key has to belong to the first certificate of the chain, not merely to one of them.
        EXPECT_EQ(X509_check_private_key(pair.chain.front().get(), pair.private_key.get()), 1);
      }
      EXPECT_EQ(chains, want.certificates);
      EXPECT_EQ(config.name_to_certificate, want.index);
      EXPECT_EQ(Names(config.root_cas), want.roots);
      EXPECT_EQ(Names(config.client_cas), want.client_cas);
      EXPECT_EQ(config.insecure_skip_verify, want.insecure);
      EXPECT_EQ(config.client_auth, want.auth);
      EXPECT_EQ(config.prefer_server_cipher_suites, is_server);
      ExpectFixedValues(config);
    }
  }
}

// Loading twice gives separate objects with equal contents, so settings made by one call share no
// certificate or key with those of another.
TEST_F(Tls, EachCallLoadsItsOwnPoolAndKeyPair) {
  const TLSOptions options{.CertFile = P("server.pem"), .KeyFile = P("server.key"), .TrustedCAFile = P("ca.pem")};
  const Result<Config> a = ToServerTLSConfig(options), b = ToServerTLSConfig(options);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->certificates[0].chain[0].get(), b->certificates[0].chain[0].get());
  EXPECT_NE(a->certificates[0].private_key.get(), b->certificates[0].private_key.get());
  EXPECT_NE(a->client_cas->certificates[0].get(), b->client_cas->certificates[0].get());
  // X509_cmp gives 0 for equal certificates, which rules out that the pointers differ because
  // different files were read.
  EXPECT_EQ(X509_cmp(a->client_cas->certificates[0].get(), b->client_cas->certificates[0].get()), 0);
}

TEST_F(Tls, LoadCACerts) {
  struct Case {
    std::string path;
    std::vector<std::string> pool;
    // Empty for a path that loads. Otherwise the message shows the stage that failed: "open",
    // "read", or a file that was read but held no usable certificate.
    std::string error;
  };
  // A vector rather than an array, because one more case is added below only when the process is
  // not root. The name with a zero byte must be refused as a whole; cut at the zero it would ask
  // for a file called "ca".
  std::vector<Case> cases = {
      {P("ca.pem"), {"Test CA"}, ""},
      // Passed over: a damaged block, a block that is no certificate, a private key, a certificate
      // with headers, a "TRUSTED CERTIFICATE", one with bytes after it, an unfinished block.
      {P("mixed_ca.pem"), {"Test CA", "Other CA"}, ""},
      {P("chain.pem"), {"leaf", "Intermediate CA"}, ""},
      {P("server.key"), {}, "No certificates could be parsed out of " + P("server.key")},
      {P("empty.pem"), {}, "No certificates could be parsed out of " + P("empty.pem")},
      {P("garbage.pem"), {}, "No certificates could be parsed out of " + P("garbage.pem")},
      {P("damaged.pem"), {}, "No certificates could be parsed out of " + P("damaged.pem")},
      {P("bad_der.pem"), {}, "No certificates could be parsed out of " + P("bad_der.pem")},
      {P("missing.pem"), {}, "Error reading CA file: open " + P("missing.pem") + ": no such file or directory"},
      {P("ca.pem") + "/x", {}, "Error reading CA file: open " + P("ca.pem") + "/x: not a directory"},
      {P("subdir"), {}, "Error reading CA file: read " + P("subdir") + ": is a directory"},
      {P("big.pem"), {}, "Error reading CA file: read " + P("big.pem") + ": file is larger than 16 MiB"},
      {std::string("ca\0.pem", 7), {},
       "Error reading CA file: open " + std::string("ca\0.pem", 7) + ": invalid argument"},
  };
  if (geteuid() != 0) {  // permissions do not hold back root
    // Works on a copy, since taking the permissions from ca.pem itself would break the other tests
    // that read it.
    fs::copy_file(P("ca.pem"), P("unreadable.pem"), fs::copy_options::overwrite_existing);
    fs::permissions(P("unreadable.pem"), fs::perms::none);
    cases.push_back({P("unreadable.pem"), {}, "Error reading CA file: open " + P("unreadable.pem") +
                                                  ": permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<CertPool> pool = LoadCACerts(c.path);
    // A result that succeeded gives an empty message, so this one comparison covers both outcomes.
    EXPECT_EQ(pool.error().message(), c.error);
    if (pool.ok()) {
      EXPECT_EQ(Names(pool->certificates), c.pool);
    }
  }
}

// Files are read with no buffer on the caller's stack: a thread with a 32 KiB stack loads them.
TEST_F(Tls, FilesLoadOnASmallStack) {
  // Carries the paths into the thread and the results back. It lives on this test's stack, so the
  // thread has to be joined before the test may end or read the results.
  struct Job {
    std::string ca, big;
    std::vector<std::string> pool;
    std::string error;
  } job{P("ca.pem"), P("big.pem"), {}, ""};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 32 << 10 is 32768 bytes. A read buffer of 64 KiB in a local variable would not fit.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 32 << 10), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes, and all it needs comes through `arg`.
  const int created = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        const Result<CertPool> pool = LoadCACerts(j->ca);
        if (pool.ok()) j->pool = Names(pool->certificates);
        // The second load reads on until the limit is passed, so the small stack is tried on the
        // longest read as well as on a short one.
        j->error = LoadCACerts(j->big).error().message();
        return nullptr;
      },
      &job);
  // The thread no longer needs the attributes once it has been created. Destroying them before the
  // assertion releases them when creation failed, too.
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  // Also orders the memory accesses: after the join, what the thread wrote to `job` may be read
  // without a lock.
  pthread_join(thread, nullptr);
  EXPECT_EQ(job.pool, std::vector<std::string>{"Test CA"});
  EXPECT_EQ(job.error, "Error reading CA file: read " + P("big.pem") + ": file is larger than 16 MiB");
}

TEST_F(Tls, FailuresReturnTheErrorAndNoSettings) {
  struct Case {
    TLSOptions options;
    std::string error;  // a key-pair error without the builder's prefix
    // Decides whether the builder's prefix is expected. Errors about the CA file are passed on
    // without one.
    bool key_pair = true;
  } cases[] = {
      {{.CertFile = P("missing.pem"), .KeyFile = P("server.key")},
       "open " + P("missing.pem") + ": no such file or directory"},
      {{.CertFile = P("server.pem"), .KeyFile = P("missing.key")},
       "open " + P("missing.key") + ": no such file or directory"},
      {{.CertFile = P("subdir"), .KeyFile = P("server.key")}, "read " + P("subdir") + ": is a directory"},
      {{.CertFile = P("empty.pem"), .KeyFile = P("server.key")}, "no certificate found in " + P("empty.pem")},
      {{.CertFile = P("garbage.pem"), .KeyFile = P("server.key")}, "no certificate found in " + P("garbage.pem")},
      {{.CertFile = P("server.key"), .KeyFile = P("server.key")}, "no certificate found in " + P("server.key")},
      {{.CertFile = P("damaged.pem"), .KeyFile = P("server.key")}, P("damaged.pem") + " holds damaged PEM data"},
      {{.CertFile = P("bad_der.pem"), .KeyFile = P("server.key")},
       "a certificate in " + P("bad_der.pem") + " cannot be parsed"},
      {{.CertFile = P("server.pem"), .KeyFile = P("empty.pem")}, "no private key could be read from " + P("empty.pem")},
      {{.CertFile = P("server.pem"), .KeyFile = P("server.pem")},
       "no private key could be read from " + P("server.pem")},
      {{.CertFile = P("server.pem"), .KeyFile = P("damaged.key")},
       "no private key could be read from " + P("damaged.key")},
      {{.CertFile = P("server.pem"), .KeyFile = P("encrypted.key")},
       "the private key in " + P("encrypted.key") + " is encrypted; pass phrases are not supported"},
      {{.CertFile = P("server.pem"), .KeyFile = P("encrypted_legacy.key")},
       "the private key in " + P("encrypted_legacy.key") + " is encrypted; pass phrases are not supported"},
      {{.CertFile = P("server.pem"), .KeyFile = P("client.key")},
       "the private key in " + P("client.key") + " does not match the certificate in " + P("server.pem")},
      // The key must match the first certificate of the chain.
      {{.CertFile = P("chain.pem"), .KeyFile = P("intermediate.key")},
       "the private key in " + P("intermediate.key") + " does not match the certificate in " + P("chain.pem")},
      // A pool loaded before the key pair fails does not reach the caller either.
      {{.CertFile = P("server.pem"), .KeyFile = P("client.key"), .TrustedCAFile = P("ca.pem")},
       "the private key in " + P("client.key") + " does not match the certificate in " + P("server.pem")},
      // The CA file comes first: its error is the one reported when the key pair is bad too.
      {{.CertFile = P("missing.pem"), .KeyFile = P("missing.key"), .TrustedCAFile = P("missing_ca.pem")},
       "Error reading CA file: open " + P("missing_ca.pem") + ": no such file or directory", false},
      {{.CertFile = P("missing.pem"), .KeyFile = P("missing.key"), .TrustedCAFile = P("server.key")},
       "No certificates could be parsed out of " + P("server.key"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Both builders load the same files and must fail for the same reason. Only the prefix tells
    // server from client.
    for (bool server : {true, false}) {
      const Result<Config> config = server ? ToServerTLSConfig(c.options) : ToClientTLSConfig(c.options);
      // Has to stop here on success, since there would be no error to compare.
      ASSERT_FALSE(config.ok());
      const std::string prefix = !c.key_pair ? ""
                                 : server    ? "Error loading tls server certificate: "
                                             : "Error loading tls client certificate: ";
      EXPECT_EQ(config.error().message(), prefix + c.error);  // and no settings: a failed result holds none
    }
  }
}

// ---- OpenSSL contexts and handshakes ------------------------------------------------------

SslCtx ServerContext(const TLSOptions& options) {
  // The settings are destroyed on return while the context lives on, so the context must keep by
  // itself whatever it needs of them.
  const Result<Config> config = ToServerTLSConfig(options);
  EXPECT_TRUE(config.ok()) << config.error().message();
  // A failure has been recorded by now. The null context tells the caller to stop, and callers
  // have to check for it.
  if (!config.ok()) return nullptr;
  Result<SslCtx> ctx = NewServerContext(*config);
  EXPECT_TRUE(ctx.ok()) << ctx.error().message();
  return ctx.ok() ? std::move(*ctx) : nullptr;
}

// The client's counterpart of ServerContext, with the same rule: null means that a failure was
// recorded.
SslCtx ClientContext(const TLSOptions& options) {
  const Result<Config> config = ToClientTLSConfig(options);
  EXPECT_TRUE(config.ok()) << config.error().message();
  if (!config.ok()) return nullptr;
  Result<SslCtx> ctx = NewClientContext(*config);
  EXPECT_TRUE(ctx.ok()) << ctx.error().message();
  return ctx.ok() ? std::move(*ctx) : nullptr;
}

// Names the side whose own handshake step gave the first fatal error. The other side would
// afterwards see no more than the alert.
enum class Fails { kNeither, kClient, kServer };

// The verdicts are filled in after each handshake, while the version, cipher and groups are filled
// in only when it succeeds.
struct Outcome {
  Fails fails = Fails::kNeither;
  long client_verify = X509_V_OK;  // the client's verdict on the server's certificate
  // OK does not prove that a certificate was seen: when the client sends none, the verdict stays
  // OK and the server fails all the same.
  long server_verify = X509_V_OK;  // the server's verdict on the client's certificate
  std::string version;
  uint16_t cipher = 0;
  int group = 0;                  // the key-exchange group, as an OpenSSL NID
  std::vector<int> client_groups;  // the groups the client offered, as the server saw them
};

// Runs the handshake between `client` and a new connection of `server_ctx` in memory, then
// sends data both ways.
Outcome Handshake(SSL_CTX* server_ctx, SSL* client) {
  Ssl server(SSL_new(server_ctx));
  // Only the server's role is set here. The client's connection must come with its role already
  // chosen, because SSL_do_handshake refuses to run without one.
  SSL_set_accept_state(server.get());
  BIO *client_bio = nullptr, *server_bio = nullptr;
  // What is written to one BIO of the pair can be read from the other, so no socket or thread is
  // needed. A size of 0 selects OpenSSL's default buffer.
  EXPECT_EQ(BIO_new_bio_pair(&client_bio, 0, &server_bio, 0), 1);
  // One BIO serves for reading and writing, and the connection takes ownership of it. Nothing is
  // left for this function to free.
  SSL_set_bio(client, client_bio, client_bio);
  SSL_set_bio(server.get(), server_bio, server_bio);

  // Drives one side as far as it can go. True means carry on, either finished or waiting for the
  // peer; false means a fatal error.
  auto step = [](SSL* ssl, bool& done) {
    const int r = SSL_do_handshake(ssl);
    // Sets the flag and returns true in one statement.
    if (r == 1) return done = true;
    // SSL_get_error also looks at the thread's error queue, so it has to follow the handshake call
    // directly.
    const int e = SSL_get_error(ssl, r);
    // In memory nothing blocks: a side that wants more data returns at once, and the peer's turn
    // supplies it.
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
  };
  Outcome out;
  bool client_done = false, server_done = false;
  // The limit keeps a stalled handshake from looping forever. If it is used up and neither side
  // has failed, the check for both being done reports it.
  for (int round = 0; round < 50 && !(client_done && server_done); ++round) {
    // The client goes first because it sends the first message. In TLS 1.3 it can finish before
    // the server has judged its certificate, so the loop goes on until the server is done as well.
    if (!client_done && !step(client, client_done)) {
      out.fails = Fails::kClient;
      break;
    }
    if (!server_done && !step(server.get(), server_done)) {
      out.fails = Fails::kServer;
      break;
    }
  }
  // Read after a failure too, because the verdict tells why a certificate was refused.
  out.client_verify = SSL_get_verify_result(client);
  out.server_verify = SSL_get_verify_result(server.get());
  if (out.fails == Fails::kNeither) {
    EXPECT_TRUE(client_done && server_done);
    char buffer[8] = {};
    // Sends data each way, which shows that both sides derived matching keys and not just that the
    // handshake calls returned. The buffer is compared by length, as no terminating zero is sent.
    EXPECT_EQ(SSL_write(client, "ping", 4), 4);
    EXPECT_EQ(SSL_read(server.get(), buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(SSL_write(server.get(), "pong", 4), 4);
    EXPECT_EQ(SSL_read(client, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    out.version = SSL_get_version(client);
    // The two-byte number from the protocol, such as 0xC02C, so that it can be compared with the
    // values in the settings.
    out.cipher = SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(client));
    out.group = SSL_get_negotiated_group(client);
    // Asked with a null pointer, the call returns only the count. The vector is sized by it before
    // the second call fills it. The server is asked because it holds the client's offer.
    out.client_groups.resize(static_cast<size_t>(SSL_get1_groups(server.get(), nullptr)));
    SSL_get1_groups(server.get(), out.client_groups.data());
  }
  // A handshake that is meant to fail leaves errors in the queue, and the fixture's TearDown would
  // count them as a fault.
  ERR_clear_error();
  return out;
}

// The handshake between a server and a client made from these options, the client connecting
// to `host`.
Outcome Handshake(const TLSOptions& server_options, const TLSOptions& client_options, const std::string& host) {
  const SslCtx server = ServerContext(server_options);
  const SslCtx client_ctx = ClientContext(client_options);
  // The verdict of -1 matches no expectation in the tables that use this function, so a case
  // expecting a client failure cannot pass by accident when the setup broke.
  if (!server || !client_ctx) return {.fails = Fails::kClient, .client_verify = -1};
  Result<Ssl> client = NewClientConnection(client_ctx.get(), host);
  EXPECT_TRUE(client.ok()) << client.error().message();
  if (!client.ok()) return {.fails = Fails::kClient, .client_verify = -1};
  return Handshake(server.get(), client->get());
}

TEST_F(Tls, Handshakes) {
  const TLSOptions server{.CertFile = P("server.pem"), .KeyFile = P("server.key")};
  // A client that trusts the test CA and presents no certificate. Most cases vary the server or
  // the host against it.
  const TLSOptions trusting{.TrustedCAFile = P("ca.pem")};
  auto serving = [](const std::string& name) {
    return TLSOptions{.CertFile = P(name + ".pem"), .KeyFile = P(name + ".key")};
  };
  // A server that demands a client certificate and checks it against the test CA.
  const TLSOptions demanding{.CertFile = P("server.pem"), .KeyFile = P("server.key"), .TrustedCAFile = P("ca.pem"),
                             .ClientAuthType = true};
  // A client that trusts the test CA and also shows the named certificate, for the demanding
  // server to judge.
  auto presenting = [](const std::string& name) {
    return TLSOptions{.CertFile = P(name + ".pem"), .KeyFile = P(name + ".key"), .TrustedCAFile = P("ca.pem")};
  };
  struct Case {
    std::string name;
    TLSOptions server, client;
    std::string host;
    Fails fails;
    // Both verdicts default to OK, so a row names a code only for the side that finds something
    // wrong. A row that fails with both at OK fails for another reason than a bad certificate,
    // such as a missing one.
    long client_verify = X509_V_OK, server_verify = X509_V_OK;
  } cases[] = {
      {"the CA signed the server's certificate for its name", server, trusting, "localhost", Fails::kNeither},
      {"host names are matched regardless of case", server, trusting, "LocalHost", Fails::kNeither},
      {"an IP address among the alternative names", server, trusting, "127.0.0.1", Fails::kNeither},
      {"a certificate naming another host", serving("other_host"), trusting, "localhost", Fails::kClient,
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"a host the certificate does not name", server, trusting, "example.org", Fails::kClient,
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"an IP address the certificate does not name", server, trusting, "127.0.0.2", Fails::kClient,
       X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"a common name alone names no host", serving("cn_only"), trusting, "localhost", Fails::kClient,
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"a wildcard covers one whole label", serving("wildcard"), trusting, "a.example.test", Fails::kNeither},
      {"a wildcard covers no more than one label", serving("wildcard"), trusting, "a.b.example.test",
       Fails::kClient, X509_V_ERR_HOSTNAME_MISMATCH},
      {"no partial-label wildcards", serving("partial_wildcard"), trusting, "foo.example.test", Fails::kClient,
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"a certificate another CA signed", serving("rogue"), trusting, "localhost", Fails::kClient,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"a client trusting another CA", server, {.TrustedCAFile = P("ca2.pem")}, "localhost", Fails::kClient,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"the system's roots do not know the test CA", server, {}, "localhost", Fails::kClient,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      // Skipping verification, the client notes what it found wrong and goes on (without a
      // pool of its own, no issuer is known).
      {"skipping verification accepts another CA's certificate", serving("rogue"), {.InsecureSkipVerify = true},
       "localhost", Fails::kNeither, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"skipping verification accepts another host", serving("other_host"),
       {.TrustedCAFile = P("ca.pem"), .InsecureSkipVerify = true}, "localhost", Fails::kNeither,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"the server sends its chain to the root", {.CertFile = P("chain.pem"), .KeyFile = P("leaf.key")}, trusting,
       "localhost", Fails::kNeither},
      {"every certificate of the pool is trusted", {.CertFile = P("chain.pem"), .KeyFile = P("leaf.key")},
       {.TrustedCAFile = P("intermediate.pem")}, "localhost", Fails::kNeither},
      {"without its chain the leaf does not reach the root", {.CertFile = P("leaf.pem"), .KeyFile = P("leaf.key")},
       trusting, "localhost", Fails::kClient, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"a server without a certificate", {}, trusting, "localhost", Fails::kServer},
      {"a client certificate the CA signed", demanding, presenting("client"), "localhost", Fails::kNeither},
      {"no client certificate", demanding, trusting, "localhost", Fails::kServer},
      {"a client certificate another CA signed", demanding, presenting("rogue_client"), "localhost", Fails::kServer,
       X509_V_OK, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"client certificates checked against the system's roots without a pool",
       {.CertFile = P("server.pem"), .KeyFile = P("server.key"), .ClientAuthType = true}, presenting("client"),
       "localhost", Fails::kServer, X509_V_OK, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"client_auth_type plays no part in a client", server,
       {.TrustedCAFile = P("ca.pem"), .ClientAuthType = true}, "localhost", Fails::kNeither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Handshake(c.server, c.client, c.host);
    EXPECT_EQ(out.fails, c.fails);
    // The code is checked as well as the failing side, so that a case meant to fail on the host
    // name cannot pass because of an unknown issuer.
    EXPECT_EQ(out.client_verify, c.client_verify);
    EXPECT_EQ(out.server_verify, c.server_verify);
    if (c.fails == Fails::kNeither) {
      EXPECT_EQ(out.version, "TLSv1.3");  // no highest version is set
    }
  }
}

// The name a client asks for is a host name or an IP address, never a pattern: what the host
// check would read as one is refused before any handshake.
TEST_F(Tls, ServerNamesAreHostNamesOrAddresses) {
  // One certificate answers for the whole table, so the outcomes differ only by the name the
  // client asks for.
  const SslCtx server = ServerContext({.CertFile = P("names.pem"), .KeyFile = P("names.key")});
  const SslCtx client = ClientContext({.TrustedCAFile = P("ca.pem")});
  // The loop uses both contexts without a further check, so the test ends here if either is null.
  ASSERT_TRUE(server && client);
  constexpr long kRefused = -1;  // refused before the handshake as an invalid server name
  struct Case {
    // The final dot is dropped before the length counts: NameOf(253) with a dot is 254 octets and
    // accepted, while NameOf(254) without one is refused. An accepted name may still fail to match
    // the certificate, which is a different outcome from being refused.
    std::string name;
    long client_verify;
  } cases[] = {
      {"example.com", X509_V_OK},
      {"EXAMPLE.Com", X509_V_OK},
      {"example.com.", X509_V_OK},  // fully qualified: the final dot is dropped
      {"a.wild.example", X509_V_OK},
      {"A-1.wild.example.", X509_V_OK},
      {"xn--bcher-kva.example", X509_V_OK},  // an IDNA A-label, as it is
      {"a-b.wild.example", X509_V_OK},  // labels start with a letter or a digit and may hold hyphens
      {"1a.wild.example", X509_V_OK},
      {std::string(63, 'a') + ".wild.example", X509_V_OK},  // a label has at most 63 octets
      {NameOf(253), X509_V_OK},                              // a name at most 253
      {NameOf(253) + ".", X509_V_OK},
      {"127.0.0.1", X509_V_OK},
      {"127.0.0.1.", X509_V_OK},  // an address, fully qualified: checked against the IP names
      {"a.b.wild.example", X509_V_ERR_HOSTNAME_MISMATCH},  // a wildcard covers one label
      {"wild.example", X509_V_ERR_HOSTNAME_MISMATCH},
      {"cn.example", X509_V_ERR_HOSTNAME_MISMATCH},  // the common name is never used
      {"com", X509_V_ERR_HOSTNAME_MISMATCH},
      {"127.0.0.2", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"::1", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {".com", kRefused},  // OpenSSL would read a leading dot as "any subdomain of"
      {".wild.example", kRefused},
      {"*.wild.example", kRefused},
      {"x*.wild.example", kRefused},
      {"example.com..", kRefused},
      {".", kRefused},
      {"a..example.com", kRefused},
      {"exa mple.com", kRefused},
      {"under_score.example", kRefused},
      {"b\xC3\xBC" "cher.example", kRefused},  // IDNA U-labels are not taken: only A-labels
      {"[::1]", kRefused},
      {std::string("127.0.0.1\0", 10), kRefused},
      {"example.com:443", kRefused},
      {"-a.example", kRefused},
      {"a-.example", kRefused},
      {"a.-wild.example", kRefused},
      {"example-.", kRefused},
      {"-", kRefused},
      {std::string(64, 'a') + ".wild.example", kRefused},
      {NameOf(254), kRefused},
      {NameOf(254) + ".", kRefused},
      {NameOf(255), kRefused},
      // A last label of digits, or an IPv4 address in an older spelling: no host name.
      {"127.1", kRefused},
      {"2130706433", kRefused},
      {"0x7f.0.0.1", kRefused},
      {"0177.0.0.1", kRefused},
      {"0x7f000001", kRefused},
      {"127.0.0.1.1", kRefused},
      {"example.123", kRefused},
      {"example.123.", kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Ssl> ssl = NewClientConnection(client.get(), c.name);
    if (c.client_verify == kRefused) {
      ASSERT_FALSE(ssl.ok());
      // The name is quoted in the message, which must hold also for names with zero or non-ASCII
      // bytes.
      EXPECT_EQ(ssl.error().message(), "invalid server name " + Quote(c.name));
      continue;
    }
    ASSERT_TRUE(ssl.ok()) << ssl.error().message();
    // A connection serves one handshake, so a new one is made for each name while the two contexts
    // are reused.
    const Outcome out = Handshake(server.get(), ssl->get());
    EXPECT_EQ(out.client_verify, c.client_verify);
    // The server has no objection in any of these cases, so a name that does not match has to show
    // up as the client's failure.
    EXPECT_EQ(out.fails, c.client_verify == X509_V_OK ? Fails::kNeither : Fails::kClient);
  }
  // An empty name gets a message of its own instead of being reported as an invalid one.
  EXPECT_EQ(NewClientConnection(client.get(), "").error().message(),
            "a server name is needed to verify the server's certificate");

  // A certificate whose DNS names are spelled as addresses names no address (and the table above
  // refuses those spellings as host names).
  const SslCtx numeric = ServerContext({.CertFile = P("numeric_dns.pem"), .KeyFile = P("numeric_dns.key")});
  ASSERT_TRUE(numeric);
  for (const char* name : {"127.0.0.1", "127.0.0.1."}) {
    SCOPED_TRACE(name);
    Result<Ssl> ssl = NewClientConnection(client.get(), name);
    ASSERT_TRUE(ssl.ok()) << ssl.error().message();
    // The client looks for an IP name, and the certificate has the same text only as a DNS name.
    // The mismatch is therefore one of addresses, with or without the final dot.
    EXPECT_EQ(Handshake(numeric.get(), ssl->get()).client_verify, X509_V_ERR_IP_ADDRESS_MISMATCH);
  }
}

// Without a pool of their own, both sides verify against OpenSSL's default roots, which the
// SSL_CERT_FILE and SSL_CERT_DIR variables name; here the test CA is made the only root.
TEST_F(Tls, WithoutAPoolTheDefaultRootsVerify) {
  // The variables are set before the contexts are made, because OpenSSL consults them when it
  // loads its default roots. Handshake builds both contexts while they are in force.
  ASSERT_EQ(setenv("SSL_CERT_FILE", P("ca.pem").c_str(), 1), 0);
  // Points at an empty directory, so the system's certificate directory adds no roots besides the
  // test CA.
  ASSERT_EQ(setenv("SSL_CERT_DIR", P("subdir").c_str(), 1), 0);
  const TLSOptions demanding{.CertFile = P("server.pem"), .KeyFile = P("server.key"), .ClientAuthType = true};
  // Neither side has a pool here, so success needs the default roots twice: once for the server's
  // certificate and once for the client's.
  const Outcome ok = Handshake(demanding, {.CertFile = P("client.pem"), .KeyFile = P("client.key")}, "localhost");
  const Outcome rogue = Handshake({.CertFile = P("rogue.pem"), .KeyFile = P("rogue.key")}, {}, "localhost");
  // Unset before the results are judged, so later tests meet OpenSSL's usual roots again.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(ok.fails, Fails::kNeither);
  EXPECT_EQ(rogue.fails, Fails::kClient);
  EXPECT_EQ(rogue.client_verify, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST_F(Tls, ContextsCarryTheSettings) {
  const SslCtx server = ServerContext({.CertFile = P("server.pem"), .KeyFile = P("server.key")});
  // Has no certificate of its own. A context can be made like this, although a handshake with such
  // a server would fail.
  const SslCtx demanding = ServerContext({.TrustedCAFile = P("ca.pem"), .ClientAuthType = true});
  const SslCtx client = ClientContext({.TrustedCAFile = P("ca.pem")});
  const SslCtx insecure = ClientContext({.InsecureSkipVerify = true});
  ASSERT_TRUE(server && demanding && client && insecure);
  for (SSL_CTX* ctx : {server.get(), demanding.get(), client.get(), insecure.get()}) {
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
    // 0 means that no highest version is set, so a newer protocol than the minimum can be chosen.
    EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), 0);
    std::vector<uint16_t> suites;  // of TLS 1.2; the TLS 1.3 ones are OpenSSL's own
    const STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      const uint16_t id = SSL_CIPHER_get_protocol_id(sk_SSL_CIPHER_value(ciphers, i));
      // The shift leaves the high byte: 0x1301 gives 0x13 and is dropped, 0xC02C gives 0xC0 and is
      // kept. The remaining list is compared in order.
      if (id >> 8 != 0x13) suites.push_back(id);
    }
    EXPECT_EQ(suites, std::vector<uint16_t>(tlsCipherSuites.begin(), tlsCipherSuites.end()));
  }
  // This option makes the server choose by its own order instead of the client's.
  EXPECT_NE(SSL_CTX_get_options(server.get()) & SSL_OP_CIPHER_SERVER_PREFERENCE, 0u);
  EXPECT_EQ(SSL_CTX_get_options(client.get()) & SSL_OP_CIPHER_SERVER_PREFERENCE, 0u);
  EXPECT_EQ(SSL_CTX_get_verify_mode(server.get()), SSL_VERIFY_NONE);
  // Both flags are needed: SSL_VERIFY_PEER alone asks for a certificate but lets a client in that
  // sends none.
  EXPECT_EQ(SSL_CTX_get_verify_mode(demanding.get()), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT);
  EXPECT_EQ(SSL_CTX_get_verify_mode(client.get()), SSL_VERIFY_PEER);
  // On a client this mode still runs the verification and records the verdict, but the handshake
  // goes on whatever it is.
  EXPECT_EQ(SSL_CTX_get_verify_mode(insecure.get()), SSL_VERIFY_NONE);

  // The client offers the four groups in order, and the server takes its first.
  Result<Ssl> ssl = NewClientConnection(client.get(), "localhost");
  ASSERT_TRUE(ssl.ok());
  const Outcome out = Handshake(server.get(), ssl->get());
  ASSERT_EQ(out.fails, Fails::kNeither);
  // The same order as the numbers 29, 24, 23 and 25 in the settings, here as OpenSSL's
  // identifiers.
  EXPECT_EQ(out.client_groups, (std::vector<int>{NID_X25519, NID_secp384r1, NID_X9_62_prime256v1, NID_secp521r1}));
  EXPECT_EQ(out.group, NID_X25519);
}

// A TLS 1.2 client of the test CA offering `suites` (OpenSSL's names) or `groups`, as it likes.
Outcome Tls12Handshake(SSL_CTX* server, SSL_CTX* client_ctx, const char* suites, const char* groups) {
  Result<Ssl> client = NewClientConnection(client_ctx, "localhost");
  EXPECT_TRUE(client.ok());
  // The failure has been recorded by the line above. The early return only avoids using a
  // connection that does not exist.
  if (!client.ok()) return {.fails = Fails::kClient};
  // The cap is set on this connection, so the shared context is unchanged. TLS 1.2 is needed
  // because the suite list does not govern TLS 1.3.
  SSL_set_max_proto_version(client->get(), TLS1_2_VERSION);
  // A null list leaves what the connection took from its context, so a case can vary the suites
  // and the groups separately.
  if (suites != nullptr) {
    EXPECT_EQ(SSL_set_cipher_list(client->get(), suites), 1);
  }
  if (groups != nullptr) {
    EXPECT_EQ(SSL_set1_groups_list(client->get(), groups), 1);
  }
  return Handshake(server, client->get());
}

TEST_F(Tls, ServersKeepToTheFixedSuitesAndGroupsInTheirOwnOrder) {
  const TLSOptions options{.CertFile = P("server.pem"), .KeyFile = P("server.key")};
  const SslCtx server = ServerContext(options);
  const SslCtx client = ClientContext({.TrustedCAFile = P("ca.pem")});
  ASSERT_TRUE(server && client);
  // The same key pair with OpenSSL's defaults, to show that each refusal comes from the settings.
  Result<Config> loose = ToServerTLSConfig(options);
  ASSERT_TRUE(loose.ok());
  // Takes over only the key pair and names no suites or groups, so the context made from it falls
  // back on OpenSSL's own.
  Config defaults{.certificates = loose->certificates};
  Result<SslCtx> plain = NewServerContext(defaults);
  ASSERT_TRUE(plain.ok());
  // The variable is used again for a second variant. `plain` was made from the earlier values and
  // is not affected.
  defaults = *loose;
  // Differs from the real settings in this one flag, so a different choice of suite can only come
  // from it.
  defaults.prefer_server_cipher_suites = false;
  Result<SslCtx> client_order = NewServerContext(defaults);
  ASSERT_TRUE(client_order.ok());

  // The server's three ECDSA suites in the opposite order. RSA suites would be no use here, since
  // the server's key is an elliptic-curve key. The server's first choice is 0xC02C, the client's
  // is 0xCCA9.
  const char* reversed = "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384";
  struct Case {
    std::string name;
    // A plain pointer: the contexts belong to the variables above, which outlive the table.
    SSL_CTX* server;
    const char* suites;
    const char* groups;
    Fails fails;
    uint16_t cipher = 0;
    // 0 means that the case says nothing about the group, and the comparison is skipped.
    int group = 0;
  } cases[] = {
      {"the client's own settings", server.get(), nullptr, nullptr, Fails::kNeither, 0xC02C, NID_X25519},
      {"the server's order wins", server.get(), reversed, nullptr, Fails::kNeither, 0xC02C},
      {"the client's order without the preference", client_order->get(), reversed, nullptr, Fails::kNeither, 0xCCA9},
      {"a suite outside the list", server.get(), "ECDHE-ECDSA-AES128-SHA", nullptr, Fails::kServer},
      {"the same suite with OpenSSL's defaults", plain->get(), "ECDHE-ECDSA-AES128-SHA", nullptr, Fails::kNeither,
       0xC009},
      {"a group outside the list is passed over", server.get(), nullptr, "X448:P-256", Fails::kNeither, 0xC02C,
       NID_X9_62_prime256v1},
      {"the same group with OpenSSL's defaults", plain->get(), nullptr, "X448:P-256", Fails::kNeither, 0xC02C,
       NID_X448},
      {"no group in common", server.get(), nullptr, "X448", Fails::kServer},
  };
  // A client of OpenSSL's defaults offers what each case says; the first case uses the client
  // made from the settings.
  const SslCtx free_client(SSL_CTX_new(TLS_client_method()));
  // This client is not made from the settings, so it has to be told about the test CA itself.
  // Without it, verification would fail before suites or groups could be compared.
  ASSERT_EQ(SSL_CTX_load_verify_file(free_client.get(), P("ca.pem").c_str()), 1);
  SSL_CTX_set_verify(free_client.get(), SSL_VERIFY_PEER, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that names suites or groups needs the client with OpenSSL's defaults. With neither,
    // the client made from the settings is used.
    SSL_CTX* client_ctx = c.suites != nullptr || c.groups != nullptr ? free_client.get() : client.get();
    // Both versions of a refused offer run through the same function, so "ECDHE-ECDSA-AES128-SHA"
    // failing on one server and giving 0xC009 on the other can only come from the servers'
    // settings.
    const Outcome out = Tls12Handshake(c.server, client_ctx, c.suites, c.groups);
    EXPECT_EQ(out.fails, c.fails);
    if (c.fails == Fails::kNeither) {
      EXPECT_EQ(out.version, "TLSv1.2");
      EXPECT_EQ(out.cipher, c.cipher);
      if (c.group != 0) {
        EXPECT_EQ(out.group, c.group);
      }
    }
  }
}

TEST_F(Tls, AdapterRefusesWhatItCannotApply) {
  // Each list starts with a value that is accepted, so the error shows that the later entries are
  // checked too. The arrays are static because the settings only refer to them.
  static constexpr uint16_t kUnknownSuite[] = {0xC02C, 0xFAFA};
  static constexpr uint16_t kTls13Suite[] = {0xC02C, 0x1301};
  static constexpr uint16_t kUnknownGroup[] = {29, 99};
  const Result<Config> loaded = ToServerTLSConfig({.CertFile = P("server.pem"), .KeyFile = P("server.key")});
  ASSERT_TRUE(loaded.ok());
  // Refers into `loaded`, which has to live as long as the table is being built. The pair itself
  // is sound, so the cases fail by how it is used.
  const KeyPair& pair = loaded->certificates[0];
  struct Case {
    Config config;
    std::string error;
  } cases[] = {
      {{.cipher_suites = kUnknownSuite}, "unknown cipher suite 0xFAFA"},
      {{.cipher_suites = kTls13Suite}, "cipher suite 0x1301 is not available"},  // TLS 1.3 suites are OpenSSL's
      {{.curve_preferences = kUnknownGroup}, "unknown key-exchange group 99"},
      {{.certificates = {pair, pair}}, "more than one key pair is not supported"},
      {{.certificates = {KeyPair{.chain = pair.chain}}}, "a key pair needs a certificate and a private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(NewServerContext(c.config).error().message(), c.error);
    // Server and client contexts have to refuse the same settings with the same words.
    EXPECT_EQ(NewClientContext(c.config).error().message(), c.error);
  }
}

TEST_F(Tls, ClientConnectionsNeedAServerNameToVerify) {
  const SslCtx verifying = ClientContext({.TrustedCAFile = P("ca.pem")});
  const SslCtx insecure = ClientContext({.InsecureSkipVerify = true});
  ASSERT_TRUE(verifying && insecure);
  EXPECT_EQ(NewClientConnection(verifying.get(), "").error().message(),
            "a server name is needed to verify the server's certificate");
  // The length of 10 keeps the zero byte and the text after it. The message shows that byte as
  // \x00, so the whole name is visible instead of ending at "local".
  EXPECT_EQ(NewClientConnection(verifying.get(), std::string("local\0host", 10)).error().message(),
            R"(invalid server name "local\x00host")");
  // Skipping verification needs no name; a DNS name is sent, an IP address is not.
  struct Case {
    // Tells a verifying client from one that skips verification. Only the second accepts an empty
    // name.
    SSL_CTX* ctx;
    std::string name;
    // The name expected in the server name extension, or null when none is sent. A final dot is
    // dropped first, so "localhost." goes out as "localhost" and "127.0.0.1." still counts as an
    // address.
    const char* sent;
  } cases[] = {
      {insecure.get(), "", nullptr},
      {insecure.get(), "localhost", "localhost"},
      {verifying.get(), "localhost", "localhost"},
      {verifying.get(), "localhost.", "localhost"},
      {verifying.get(), "127.0.0.1", nullptr},
      {verifying.get(), "127.0.0.1.", nullptr},
      {verifying.get(), "::1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Ssl> ssl = NewClientConnection(c.ctx, c.name);
    ASSERT_TRUE(ssl.ok()) << ssl.error().message();
    // Read before any handshake, so it is the name the connection is set to send.
    const char* sent = SSL_get_servername(ssl->get(), TLSEXT_NAMETYPE_host_name);
    // Null is turned into "(none)" on both sides, since comparing or printing a string made from a
    // null pointer is undefined.
    EXPECT_EQ(sent == nullptr ? std::string("(none)") : sent, c.sent == nullptr ? "(none)" : c.sent);
  }
}

}  // namespace
}  // namespace korvo::tls
