#include "korvo/tls/context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace korvo::tls {
namespace {

// `what`, with the reason OpenSSL gives for the failure when it gives one, in ReasonText's case.
Error OpenSslError(const std::string& what) {
  const unsigned long err = ERR_peek_last_error();
  const char* reason = err != 0 ? ERR_reason_error_string(err) : nullptr;
  ERR_clear_error();
  return Error::New(reason != nullptr ? what + ": " + ReasonText(reason) : what);
}

// A host name as a client may ask for one, as RFC 1123 has it: at most 253 octets, the final dot
// already dropped, in labels of 1 to 63 ASCII letters, digits and hyphens, none starting or ending
// with a hyphen (an IDNA A-label is one such label). OpenSSL's host check reads more into a name: a
// leading dot as "any subdomain of", a "*" as a wildcard; those belong in certificates, never in
// the name asked for. A name whose last label is all digits, or that reads as an IPv4 address in
// one of the older spellings (127.1, 2130706433, 0x7f.0.0.1, 0177.0.0.1), is no host name:
// resolvers would take it for that address.
bool IsHostName(const std::string& name) {
  constexpr size_t kMaxName = 253, kMaxLabel = 63;
  if (name.empty() || name.size() > kMaxName) return false;
  size_t label = 0;
  bool digits = true;  // so far in the current label
  char last = '.';
  for (const char c : name) {
    if (c == '.') {
      if (label == 0 || last == '-') return false;
      label = 0;
      digits = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c == '-' && label != 0)) {
      if (++label > kMaxLabel) return false;
      digits = digits && c >= '0' && c <= '9';
    } else {
      return false;
    }
    last = c;
  }
  in_addr address;
  return label != 0 && last != '-' && !digits && inet_aton(name.c_str(), &address) == 0;
}

std::string Hex16(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// The suites as OpenSSL's list, in their order; OpenSSL's resulting TLS 1.2 list is checked to
// be exactly those, since it passes over names it cannot use.
Error SetCipherSuites(SSL_CTX* ctx, std::span<const uint16_t> suites) {
  if (suites.empty()) return {};
  Ssl probe(SSL_new(ctx));
  if (!probe) return OpenSslError("cannot make a TLS connection");
  std::string names;
  for (const uint16_t id : suites) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    const SSL_CIPHER* cipher = SSL_CIPHER_find(probe.get(), bytes);
    if (cipher == nullptr) return Error::New("unknown cipher suite " + Hex16(id));
    if (!names.empty()) names += ':';
    names += SSL_CIPHER_get_name(cipher);
  }
  if (SSL_CTX_set_cipher_list(ctx, names.c_str()) != 1) return OpenSslError("cannot set the cipher suites");
  const STACK_OF(SSL_CIPHER)* set = SSL_CTX_get_ciphers(ctx);
  size_t next = 0;
  for (int i = 0; i < sk_SSL_CIPHER_num(set); ++i) {
    const uint16_t id = SSL_CIPHER_get_protocol_id(sk_SSL_CIPHER_value(set, i));
    if (id >> 8 == 0x13) continue;  // the TLS 1.3 suites, set apart
    if (next == suites.size() || suites[next] != id) break;
    ++next;
  }
  if (next != suites.size()) return Error::New("cipher suite " + Hex16(suites[next]) + " is not available");
  return {};
}

Error SetGroups(SSL_CTX* ctx, std::span<const uint16_t> groups) {
  if (groups.empty()) return {};
  std::string names;
  for (const uint16_t id : groups) {
    const char* name = id == 29 ? "X25519" : id == 24 ? "P-384" : id == 23 ? "P-256" : id == 25 ? "P-521" : nullptr;
    if (name == nullptr) return Error::New("unknown key-exchange group " + std::to_string(id));
    if (!names.empty()) names += ':';
    names += name;
  }
  if (SSL_CTX_set1_groups_list(ctx, names.c_str()) != 1) return OpenSslError("cannot set the key-exchange groups");
  return {};
}

Error UseKeyPair(SSL_CTX* ctx, const std::vector<KeyPair>& pairs) {
  if (pairs.empty()) return {};
  if (pairs.size() > 1) return Error::New("more than one key pair is not supported");
  const KeyPair& pair = pairs.front();
  if (pair.chain.empty() || !pair.private_key) return Error::New("a key pair needs a certificate and a private key");
  if (SSL_CTX_use_certificate(ctx, pair.chain.front().get()) != 1)
    return OpenSslError("cannot use the certificate");
  for (size_t i = 1; i < pair.chain.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(ctx, pair.chain[i].get()) != 1)
      return OpenSslError("cannot use the certificate chain");
  }
  if (SSL_CTX_use_PrivateKey(ctx, pair.private_key.get()) != 1) return OpenSslError("cannot use the private key");
  return {};
}

// Peers are verified against `pool` (every certificate of it a trust anchor, as a pool of trusted
// CAs means) or, without one, the system's default roots.
Error TrustPool(SSL_CTX* ctx, const std::optional<CertPool>& pool) {
  if (!pool) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return OpenSslError("cannot use the default roots");
    return {};
  }
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const Certificate& cert : pool->certificates) {
    if (X509_STORE_add_cert(store, cert.get()) != 1) return OpenSslError("cannot trust a CA certificate");
  }
  X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_PARTIAL_CHAIN);
  return {};
}

// A context of `method` with what servers and clients set alike.
Result<SslCtx> NewContext(const SSL_METHOD* method, const Config& config) {
  SslCtx ctx(SSL_CTX_new(method));
  if (!ctx) return OpenSslError("cannot make a TLS context");
  // A peer gets exactly the configured chain, never one completed from the trusted pool.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_NO_AUTO_CHAIN);
  if (config.min_version != 0 && SSL_CTX_set_min_proto_version(ctx.get(), config.min_version) != 1)
    return OpenSslError("cannot set the minimum TLS version " + Hex16(config.min_version));
  if (Error err = SetCipherSuites(ctx.get(), config.cipher_suites)) return err;
  if (Error err = SetGroups(ctx.get(), config.curve_preferences)) return err;
  if (Error err = UseKeyPair(ctx.get(), config.certificates)) return err;
  return ctx;
}

}  // namespace

Result<SslCtx> NewServerContext(const Config& config) {
  Result<SslCtx> ctx = NewContext(TLS_server_method(), config);
  if (!ctx.ok()) return ctx;
  SSL_CTX* c = ctx->get();
  if (config.prefer_server_cipher_suites) SSL_CTX_set_options(c, SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Sessions resumed with a verified client certificate need a context of their own.
  static constexpr unsigned char kSessionContext[] = "korvo";
  if (SSL_CTX_set_session_id_context(c, kSessionContext, sizeof kSessionContext - 1) != 1)
    return OpenSslError("cannot set the session context");
  if (config.client_auth == ClientAuth::kRequireAndVerifyClientCert) {
    if (Error err = TrustPool(c, config.client_cas)) return err;
    if (config.client_cas) {
      for (const Certificate& cert : config.client_cas->certificates) {  // the CAs a client may choose by
        if (SSL_CTX_add_client_CA(c, cert.get()) != 1) return OpenSslError("cannot name a client CA");
      }
    }
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return ctx;
}

Result<SslCtx> NewClientContext(const Config& config) {
  Result<SslCtx> ctx = NewContext(TLS_client_method(), config);
  if (!ctx.ok()) return ctx;
  if (config.insecure_skip_verify) {
    SSL_CTX_set_verify(ctx->get(), SSL_VERIFY_NONE, nullptr);
    return ctx;
  }
  if (Error err = TrustPool(ctx->get(), config.root_cas)) return err;
  SSL_CTX_set_verify(ctx->get(), SSL_VERIFY_PEER, nullptr);
  return ctx;
}

Result<Ssl> NewClientConnection(SSL_CTX* ctx, std::string_view server_name) {
  // A fully qualified name's final dot is dropped first: what is left is an address, checked
  // against the certificate's IP names only and never sent as a name, or a host name.
  std::string name(server_name);
  if (name.ends_with('.')) name.pop_back();
  unsigned char address[16];
  const bool ip = name.find('\0') == std::string::npos && (inet_pton(AF_INET, name.c_str(), address) == 1 ||
                                                             inet_pton(AF_INET6, name.c_str(), address) == 1);
  if (!server_name.empty() && !ip && !IsHostName(name)) return Error::New("invalid server name " + Quote(server_name));
  Ssl ssl(SSL_new(ctx));
  if (!ssl) return OpenSslError("cannot make a TLS connection");
  SSL_set_connect_state(ssl.get());
  if (!name.empty() && !ip && SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1)
    return OpenSslError("cannot send the server name " + Quote(name));
  if ((SSL_get_verify_mode(ssl.get()) & SSL_VERIFY_PEER) == 0) return ssl;
  if (name.empty()) return Error::New("a server name is needed to verify the server's certificate");
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                     : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  if (set != 1) return OpenSslError("cannot check the server name " + Quote(name));
  return ssl;
}

}  // namespace korvo::tls
