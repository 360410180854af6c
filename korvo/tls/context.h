// OpenSSL contexts and client connections made from TLS settings (korvo/tls/tls.h).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string_view>

#include "korvo/tls/tls.h"
#include "korvo/util/error.h"

namespace korvo::tls {

struct FreeSslCtx {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtx = std::unique_ptr<SSL_CTX, FreeSslCtx>;
using Ssl = std::unique_ptr<SSL, FreeSsl>;

// A server context with the settings of `config`: its key pair (at most one), the minimum
// version, the cipher suites and groups in their order, the server's suite order when
// preferred, and, when client certificates are required, verification of them against the
// client CA pool (or the system's default roots). With a single key pair the name index has
// nothing to choose between and is not consulted. Fails with more than one key pair or one
// without a certificate or key; with a group other than the four of tlsCurvePreferences
// (X25519, P-384, P-256, P-521), even one that OpenSSL knows; with a suite unknown to OpenSSL
// or missing from the TLS 1.2 list it makes of them (a TLS 1.3 suite among them); or when
// OpenSSL refuses a setting.
Result<SslCtx> NewServerContext(const Config& config);

// A client context with the settings of `config`: its key pair (at most one) for a server that
// asks, the minimum version, the cipher suites and groups in their order, and verification of
// the server's certificate against the root CA pool (or the system's default roots) unless
// insecure_skip_verify is set. Fails as NewServerContext does.
Result<SslCtx> NewClientContext(const Config& config);

// A client connection of `ctx` to the server `server_name`: an IP address, or a host name of
// labels of 1 to 63 letters, digits and hyphens, none beginning or ending with a hyphen, at most
// 253 octets in all, one final dot allowed (it is dropped before anything else, the length
// counted without it). Anything else is refused as an invalid server name: a leading dot or a
// wildcard, a label that begins or ends with a hyphen, a label longer than 63 octets, a name longer
// than 253, a last label of digits only, and an IPv4 address in another spelling than four decimal
// parts (127.1, 2130706433, 0x7f.0.0.1, 0177.0.0.1), which is no host name. A host name
// is sent to the server (SNI). Unless the context skips verification, the server's certificate
// must also name the server: a host name must match one of its DNS alternative names (a wildcard
// only as a whole leftmost label), an IP address one of its IP alternative names; the common name
// is never used. Without a server name a verifying connection is refused, since any certificate
// the CAs signed would pass. Attach a transport (SSL_set_bio, SSL_set_fd) and run the handshake
// with OpenSSL.
Result<Ssl> NewClientConnection(SSL_CTX* ctx, std::string_view server_name);

}  // namespace korvo::tls
