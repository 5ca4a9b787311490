// A signed update served by the simulated update server, for the bridge's
// update tests: the files and the table go under the server's folder, the
// table is signed with a fixed key, and a check runs against a temporary
// install folder, its diagnostics kept.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "simulators/update_sim.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_updater.h"
#include "till_bridge/update_install.h"
#include "till_bridge/update_signature.h"

namespace halcyra::testing {

// The private key of the tests' releases: the bytes 1 to 32.
inline Ed25519PrivateKey TestPrivateKey() {
  Ed25519PrivateKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 1);
  return key;
}

inline std::string TestPublicKeyText() {
  const Ed25519PublicKey key = PublicKeyOf(TestPrivateKey());
  return HexText(key.data(), key.size());
}

// The gzip form of `data`.
inline std::string Gzip(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// One FILE element of SOURCE, TARGET and the digest of `served`.
inline std::string FileEntry(const std::string& source, const std::string& target,
                             const std::string& served, const std::string& extra = "") {
  return "<FILE><SOURCE>" + source + "</SOURCE><TARGET>" + target + "</TARGET><SHA256>" +
         Sha256Hex(served) + "</SHA256>" + extra + "</FILE>\n";
}

class ServedUpdate {
 public:
  explicit ServedUpdate(sim::UpdateServerOptions options = {}) {
    served_ = root_ / "served";
    update_folder_ = served_ + "/updates/halcyra";
    install_ = root_ / "install";
    platform::CreateFolders(update_folder_, 0700);
    platform::CreateFolders(install_, 0700);
    options.root = served_;
    server_.Start(options);
  }

  // The server's file `name` of the update folder.
  void Serve(const std::string& name, const std::string& data) {
    testsupport::WriteText(update_folder_ + "/" + name, data);
  }
  // "<TOC><UPDATE>...": `entries` inside an UPDATE above our id.
  static std::string Toc(const std::string& entries, int32_t version_id = 10405) {
    return "<?xml version=\"1.0\"?>\n<TOC>\n<UPDATE><VERSIONID>" + std::to_string(version_id) +
           "</VERSIONID>\n" + entries + "</UPDATE>\n</TOC>\n";
  }
  // Serves the table and its signature by the test key.
  void Publish(const std::string& toc) {
    Serve(kTocName, toc);
    Serve(kSignatureName, SignMessage(toc, TestPrivateKey()) + "\n");
  }

  UpdateSettings Settings() const {
    UpdateSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server_.Port();
    settings.from = "tests@example.com";
    settings.public_key = TestPublicKeyText();
    return settings;
  }
  UpdateContext Context() {
    UpdateContext context;
    context.install_folder = install_;
    context.own_version_id = 10404;
    context.diagnostic = [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(mutex_);
      said_.push_back(line);
    };
    context.close_down = [this] { closed_down_ = true; };
    return context;
  }
  UpdateOutcome Check() {
    BridgeUpdater updater(Settings(), Context());
    return updater.CheckForUpdate();
  }

  const std::string& install() const { return install_; }
  std::string Installed(const std::string& target) const {
    return testsupport::ReadText(install_ + "/" + target);
  }
  // What the install folder holds, its lock file left out.
  std::vector<std::string> InstallFolderNames() const {
    std::vector<std::string> names = testsupport::FilesIn(install_);
    std::erase(names, std::string(kInstallLockName));
    return names;
  }
  std::vector<std::string> Said() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return said_;
  }
  bool SaidSomething(const std::string& part) const {
    const std::vector<std::string> said = Said();
    return std::any_of(said.begin(), said.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  sim::UpdateServer& server() { return server_; }
  const std::string& folder() const { return update_folder_; }
  bool closed_down() const { return closed_down_; }

 private:
  testsupport::TempFolder root_{"bridge-update"};
  std::string served_;
  std::string update_folder_;
  std::string install_;
  sim::UpdateServer server_;
  mutable std::mutex mutex_;
  std::vector<std::string> said_;
  bool closed_down_ = false;
};

}  // namespace halcyra::testing
