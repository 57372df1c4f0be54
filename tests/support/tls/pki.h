#pragma once
// A certificate authority made at test time, and server certificates issued
// by it, for the local TLS servers of the tests (HTTPS device API, relay).
// Keys are P-256, certificates SHA-256, valid from an hour ago for 30 days.

#include <memory>
#include <string>
#include <vector>

namespace zov_desktop::test::tls {

// A private folder from mkdtemp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A certificate with its private key, both PEM.
struct Identity {
  std::string cert_pem;
  std::string key_pem;
};

class Ca {
 public:
  explicit Ca(const std::string& common_name = "Kestova Test CA");
  ~Ca();
  Ca(Ca&&) noexcept;
  Ca& operator=(Ca&&) noexcept;

  const std::string& cert_pem() const;

  // A server certificate for `names`: each one that parses as an IP address
  // becomes an IP subject-alternative name, every other a DNS name.
  Identity issue(const std::vector<std::string>& names) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes OpenSSL in this process trust `ca` while it lives, through the
// standard SSL_CERT_FILE variable (read when a TLS context loads the default
// verify paths, so create it before the client). Restores the old value.
class TrustCa {
 public:
  explicit TrustCa(const Ca& ca);
  ~TrustCa();
  TrustCa(const TrustCa&) = delete;
  TrustCa& operator=(const TrustCa&) = delete;
  const std::string& file() const { return file_; }

 private:
  TempDir dir_;
  std::string file_;
  bool had_old_ = false;
  std::string old_;
};

}  // namespace zov_desktop::test::tls
