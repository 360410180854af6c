// TLS settings for a server or a client, built from a TLSOptions record: the key pair and
// the trusted CA certificates are loaded from the PEM files the record names, and the
// protocol version, key-exchange groups and cipher suites are fixed for both sides.
// The settings are a plain value that says what a connection uses; korvo/tls/context.h turns
// them into OpenSSL contexts.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/api/core/v2/tls.pb.h"
#include "korvo/util/error.h"

namespace korvo::tls {

// The lowest protocol version either side accepts: TLS 1.2. No highest version is set.
inline constexpr uint16_t tlsMinimumVersion = 0x0303;
// Key-exchange groups by their TLS numbers, most preferred first: X25519, P-384, P-256, P-521.
inline constexpr std::array<uint16_t, 4> tlsCurvePreferences = {29, 24, 23, 25};
// Cipher suites of TLS 1.2 by their TLS numbers, most preferred first: ECDHE with ECDSA or RSA
// and AES-256-GCM, AES-128-GCM, then ChaCha20-Poly1305. (TLS 1.3 suites are not configurable.)
inline constexpr std::array<uint16_t, 6> tlsCipherSuites = {0xC02C, 0xC030, 0xC02B, 0xC02F, 0xCCA9, 0xCCA8};

// A parsed X.509 certificate. Certificates and keys are never changed once read, so copies of
// pools, key pairs and settings share them.
using Certificate = std::shared_ptr<X509>;

// A pool of trusted CA certificates, in the order they were read.
struct CertPool {
  std::vector<Certificate> certificates;
};

// A certificate chain, leaf first, and the private key matching the leaf.
struct KeyPair {
  std::vector<Certificate> chain;
  std::shared_ptr<EVP_PKEY> private_key;
};

// Which certificates a server asks of its clients.
enum class ClientAuth { kNoClientCert, kRequireAndVerifyClientCert };

// TLS settings. A default value is the TLS library's defaults throughout.
struct Config {
  // The key pairs a server presents, or that a client presents when asked.
  std::vector<KeyPair> certificates;
  // A server's key pairs by server name: each certificate's subject common name and DNS
  // alternative names, to its index in `certificates`.
  std::map<std::string, size_t> name_to_certificate;
  // The CAs that verify a server; without them the system's default roots do.
  std::optional<CertPool> root_cas;
  // The CAs that verify clients; without them the system's default roots do.
  std::optional<CertPool> client_cas;
  // A client accepts any server certificate, whatever signed it and whatever host it names.
  bool insecure_skip_verify = false;
  // Cipher suites by TLS number, most preferred first; empty: the TLS library's defaults.
  std::span<const uint16_t> cipher_suites;
  // A server picks the suite by its own order rather than the client's.
  bool prefer_server_cipher_suites = false;
  // Lowest protocol version (0x0303 is TLS 1.2); 0: the TLS library's default.
  uint16_t min_version = 0;
  // Key-exchange groups by TLS number, most preferred first; empty: the TLS library's defaults.
  std::span<const uint16_t> curve_preferences;
  ClientAuth client_auth = ClientAuth::kNoClientCert;
};

// Server settings from `options` (read through its getters, so an absent record builds like an
// empty one), in this order: the trusted CA file, when named, becomes the pool that verifies
// clients (a LoadCACerts error is returned unchanged); when both the certificate and the key
// file are named the key pair is loaded ("Error loading tls server certificate: %s"); the name
// index is built; the fixed version, groups and suites are set, with the server's suite order
// preferred; client_auth_type demands and verifies client certificates. insecure_skip_verify
// plays no part. On failure nothing is returned but the error.
Result<Config> ToServerTLSConfig(const core::v2::TLSOptions* options);
inline Result<Config> ToServerTLSConfig(const core::v2::TLSOptions& options) { return ToServerTLSConfig(&options); }

// Client settings from `options`: insecure_skip_verify is taken over; the trusted CA file, when
// named, becomes the pool that verifies servers (a LoadCACerts error is returned unchanged);
// when both the certificate and the key file are named the key pair is loaded ("Error loading
// tls client certificate: %s"); the fixed version, groups and suites are set. No name index,
// suite-order preference, client-certificate policy or server name; client_auth_type plays no
// part.
Result<Config> ToClientTLSConfig(const core::v2::TLSOptions* options);
inline Result<Config> ToClientTLSConfig(const core::v2::TLSOptions& options) { return ToClientTLSConfig(&options); }

// Every certificate of the PEM file at `path`: each "CERTIFICATE" block without headers whose
// contents parse as an X.509 certificate; other blocks and blocks that do not parse are passed
// over. Fails with "Error reading CA file: %s" when the file cannot be read and with "No
// certificates could be parsed out of %s" (the path) when it holds no certificate.
//
// Here and in LoadKeyPair a file is read whole, up to 16 MiB ("read <path>: file is larger than
// 16 MiB" past that, a device that never ends too), taking the file's size in memory and a 64 KiB
// chunk (what has no size, a device, up to 24 MiB: its string doubles as it grows); opening it
// never makes a terminal the process's controlling one.
Result<CertPool> LoadCACerts(std::string_view path);

// Reads the certificate chain (every certificate of `cert_file`, in order) and the private key
// (the first key of `key_file`), and checks that the key matches the first certificate. Unlike
// LoadCACerts, a damaged PEM block or a "CERTIFICATE" block without headers whose contents do
// not parse fails the load. An encrypted key is refused: no pass phrase is ever asked for.
Result<KeyPair> LoadKeyPair(std::string_view cert_file, std::string_view key_file);

namespace internal {

// LoadCACerts and LoadKeyPair on PEM text already read (for the fuzz targets).
CertPool ParseCACerts(std::string_view pem);
Result<KeyPair> ParseKeyPair(std::string_view cert_pem, std::string_view key_pem, std::string_view cert_file,
                             std::string_view key_file);

}  // namespace internal

}  // namespace korvo::tls
