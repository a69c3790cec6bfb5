/*
 * Creates a throwaway certificate authority and a server certificate for the local machine, and
 * writes both with the server's key as PEM files. make_cert fills in what the two certificates
 * share; write_certificates then adds issuer and extensions and signs last, since a signature
 * covers everything set before it. Functions that return a string report failure through it, and
 * an empty one means success. OpenSSL objects and files sit in unique_ptr, so early returns
 * release them.
 */
#include "certs.hpp"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace game_sim {

namespace {

// One deleter for all the handle types, chosen by overload. unique_ptr does not call it for null,
// so fclose never gets a null file.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

std::string ssl_error(const char* what) {
  std::string s = what;
  // Takes the oldest queued error. The queue is emptied afterwards, so a later message cannot pick
  // up a leftover from this failure.
  if (const auto e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    s += ": ";
    s += buf;
  }
  ERR_clear_error();
  return s;
}

bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" is computed from the subject's public key and "keyid" is read from the issuer, so both
  // certificates must already hold those parts.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it.
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate with a random serial, valid from an hour ago for ten years.
Cert make_cert(EVP_PKEY* key, const char* common_name) {
  Cert c(X509_new());
  if (!c) return nullptr;
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(c.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // With the top bit clear, the serial fits in 16 octets; otherwise its DER form would need a
  // leading zero octet.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  if (!bn) return nullptr;
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  // Starting an hour back tolerates a client whose clock runs a little behind.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 3650L * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("game-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return c;
}

// Pass either a certificate or a key, with null for the other. Writing to a temporary name and
// renaming keeps a half-written file from appearing under the final name.
std::string write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  const auto tmp = path.string() + ".tmp";
  std::unique_ptr<FILE, Free> f(std::fopen(tmp.c_str(), "wb"));
  if (!f) return "cannot write " + tmp;
  // Set while the file is still empty, before the key is written.
  if (key) ::fchmod(fileno(f.get()), 0600);
  const bool ok = cert ? PEM_write_X509(f.get(), cert) == 1
                       : PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr,
                                              nullptr) == 1;
  if (!ok) return ssl_error(("cannot write " + tmp).c_str());
  // Flushed explicitly because the deleter discards the result of fclose, and a full disk may show
  // only now.
  if (std::fflush(f.get()) != 0) return "cannot write " + tmp;
  f.reset();
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return "cannot rename " + tmp + ": " + ec.message();
  return {};
}

}  // namespace

std::string write_certificates(const std::filesystem::path& dir) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key srv_key(EVP_EC_gen("P-256"));
  if (!ca_key || !srv_key) return ssl_error("key generation failed");

  Cert ca = make_cert(ca_key.get(), "game-sim CA");
  if (!ca) return ssl_error("CA certificate failed");
  // Issuer and subject are the same, which makes this the self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  if (!add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash"))
    return ssl_error("CA extensions failed");
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) return ssl_error("CA signing failed");

  Cert srv = make_cert(srv_key.get(), "localhost");
  if (!srv) return ssl_error("server certificate failed");
  X509_set_issuer_name(srv.get(), X509_get_subject_name(ca.get()));
  // The authority key identifier takes the CA's subject key identifier, so the CA must have its
  // extensions by now.
  if (!add_ext(srv.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_ext(srv.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !add_ext(srv.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_ext(srv.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !add_ext(srv.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      !add_ext(srv.get(), ca.get(), NID_authority_key_identifier, "keyid:always"))
    return ssl_error("server extensions failed");
  // X509_sign returns the signature's size, so 0 means failure.
  if (X509_sign(srv.get(), ca_key.get(), EVP_sha256()) == 0)
    return ssl_error("server signing failed");

  // The three files belong together. The CA key is never written, so each run makes a new
  // authority, and clients need the ca.pem of the same run.
  if (auto e = write_pem(dir / "ca.pem", ca.get(), nullptr); !e.empty()) return e;
  if (auto e = write_pem(dir / "cert.pem", srv.get(), nullptr); !e.empty()) return e;
  if (auto e = write_pem(dir / "key.pem", nullptr, srv_key.get()); !e.empty()) return e;
  return {};
}

}  // namespace game_sim
