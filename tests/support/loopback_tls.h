// For network tests on Linux: a throwaway certificate authority, and a process that sees a world
// of its own: a network namespace with nothing but its loopback interface, and a mount namespace
// in which the system's certificate store (/etc/ssl/certs) holds only that authority. Children
// the process starts inherit both, so the host's own TLS code trusts the test server through the
// system's store, as it trusts real servers, while nothing can reach any other address.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

struct TestCertificates {
  std::filesystem::path authority;  // the throwaway authority's certificate (PEM)
  // A server certificate for 127.0.0.1 and ::1 signed by it, and its key.
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
  // The same, signed by another authority that no store holds.
  std::filesystem::path untrusted_certificate;
  std::filesystem::path untrusted_key;
};

// Made with the openssl tool in `folder`; nothing when the tool failed (the error is reported).
std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& folder);

// Moves this process into fresh mount and network namespaces (it must still be single-threaded,
// and needs root), brings the loopback interface up and puts a store holding only `authority`
// over /etc/ssl/certs. The error text when that failed.
std::optional<std::string> enter_private_network(const std::filesystem::path& authority);

// A gtest environment doing both before the first test: register it from the test file with
// ::testing::AddGlobalTestEnvironment. Its folder holds the certificates and whatever else the
// tests want to keep for the run.
class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static const std::filesystem::path& folder();
  static const TestCertificates& certificates();
};

}  // namespace testing_support
