/*
 * Builds a throwaway certificate authority with the openssl tool, then moves the test process into
 * new mount and network namespaces whose certificate store holds only that authority. make_pair
 * runs three openssl steps per authority, and make_test_certificates calls it twice, recording
 * only the first authority. enter_private_network must come after it, since it copies that
 * authority into the store it mounts. PrivateNetworkEnvironment keeps its folder and certificates
 * in function-local statics, so the static accessors return what SetUp made and stay empty before
 * SetUp runs.
 */
#include "tests/support/loopback_tls.h"

#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/support/host_process.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Reads errno at once, so it must be called right after the failing call, before anything else can
// change errno.
std::optional<std::string> system_failure(const std::string& what) { return what + ": " + std::strerror(errno); }

bool openssl(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The tool runs in `folder`; on failure its output is read from tool.out there and reported as a
  // non-fatal failure naming the subcommand, e.g. "openssl x509 failed: ...".
  if (run_tool(argv, folder)) return true;
  ADD_FAILURE() << "openssl " << args.at(0) << " failed: " << read_text(folder / "tool.out");
  return false;
}

// An authority named `name`, and a server certificate for the loopback addresses signed by it.
bool make_pair(const fs::path& folder, const std::string& name, fs::path& server_certificate, fs::path& server_key,
               fs::path* authority_out) {
  const fs::path authority = folder / (name + "-ca.pem");
  const fs::path authority_key = folder / (name + "-ca.key");
  const fs::path request = folder / (name + "-server.csr");
  server_certificate = folder / (name + "-server.pem");
  server_key = folder / (name + "-server.key");
  const fs::path extensions = folder / (name + "-server.ext");
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n";
  // Chained with &&, so the first failing step stops the rest: a self-signed authority, a key and
  // signing request for the server, then that request signed by the authority. Each is valid for
  // two days.
  const bool made =
      openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
               "-subj", "/CN=Tolmerik test authority " + name, "-keyout", authority_key, "-out", authority},
              folder) &&
      openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
               "-keyout", server_key, "-out", request},
              folder) &&
      openssl({"x509", "-req", "-in", request, "-CA", authority, "-CAkey", authority_key, "-CAcreateserial", "-days",
               "2", "-extfile", extensions, "-out", server_certificate},
              folder);
  if (authority_out) *authority_out = authority;
  return made;
}

fs::path& environment_folder() {
  static fs::path folder;
  return folder;
}

TestCertificates& environment_certificates() {
  static TestCertificates certificates;
  return certificates;
}

}  // namespace

std::optional<TestCertificates> make_test_certificates(const fs::path& folder) {
  TestCertificates made;
  // The untrusted pair's authority goes to nullptr and is never recorded, so no store can be given
  // it. Either pair failing gives nullopt.
  if (!make_pair(folder, "trusted", made.server_certificate, made.server_key, &made.authority) ||
      !make_pair(folder, "untrusted", made.untrusted_certificate, made.untrusted_key, nullptr))
    return std::nullopt;
  return made;
}

std::optional<std::string> enter_private_network(const fs::path& authority) {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
    return system_failure("cannot make private namespaces (the network tests need root)");
  // Nothing mounted here may reach the rest of the system.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return system_failure("mount --make-rprivate /");

  // The datagram socket only serves as a handle for the interface ioctls; it is closed whether or
  // not they worked.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_failure("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the current flags first and writes them back with IFF_UP added, so lo's other flags stay
  // as they were; the comma operator runs the OR before the second ioctl.
  const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  ::close(fd);
  if (!up) return system_failure("cannot bring the loopback interface up");

  // The store: one bundle (the file libcurl and OpenSSL read), holding the test authority only.
  const fs::path store = authority.parent_path() / "system-store";
  fs::create_directories(store);
  // Overwriting lets a later call replace an older bundle. The bind mount below hides the real
  // /etc/ssl/certs only inside this mount namespace, because of the private propagation set above.
  fs::copy_file(authority, store / "ca-certificates.crt", fs::copy_options::overwrite_existing);
  if (::mount(store.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0)
    return system_failure("cannot mount the test store over /etc/ssl/certs");
  return std::nullopt;
}

void PrivateNetworkEnvironment::SetUp() {
  char pattern[] = "/tmp/tolmerik-network-XXXXXX";
  // mkdtemp fills in the XXXXXX of `pattern` in place, so the buffer then holds the new folder's
  // path. A failed ASSERT returns from SetUp, leaving the later steps undone.
  ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
  environment_folder() = pattern;
  auto certificates = make_test_certificates(environment_folder());
  ASSERT_TRUE(certificates);
  environment_certificates() = *certificates;
  const auto failure = enter_private_network(certificates->authority);
  ASSERT_FALSE(failure) << *failure;
}

void PrivateNetworkEnvironment::TearDown() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing during teardown.
  fs::remove_all(environment_folder(), ignored);
}

const fs::path& PrivateNetworkEnvironment::folder() { return environment_folder(); }
const TestCertificates& PrivateNetworkEnvironment::certificates() { return environment_certificates(); }

}  // namespace testing_support
