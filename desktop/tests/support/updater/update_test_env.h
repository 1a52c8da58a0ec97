// Real parts for the updater tests: a local HTTPS server with a test CA made
// at test time, minisign signatures made with the real `minisign` tool and
// with libsodium, installer and zip fixtures, and the recording `xdg-open`
// stand-in on PATH.
//
// Every object works in its own temporary folder and removes it when it goes;
// the server ends with the object (or with the test process, whichever comes
// first), so tests can run in parallel.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/json.h"
#include "framework/semver.h"
#include "framework/updater.h"

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline fs::path support_dir() { return fs::path(QUORL_SOURCE_DIR) / "desktop/tests/support/updater"; }

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes read_bytes(const fs::path& path) { return to_bytes(read_text(path)); }

inline void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}
inline std::string base64(std::string_view text) { return base64(to_bytes(text)); }

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  // The names of the folder's entries.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

// Runs a program found on PATH with the test's environment and waits for it;
// answers its exit code (-1 when it could not start or did not exit). Its
// standard output goes to `output` when given, else it is dropped.
inline int run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  if (output && pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipe_ends[1]);
    char buffer[256];
    for (ssize_t length; spawned == 0 && (length = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
      output->append(buffer, static_cast<std::size_t>(length));
    }
    close(pipe_ends[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair of the real minisign tool, and signatures made with it.
class MinisignKey {
 public:
  MinisignKey(const fs::path& folder, std::string_view name)
      : public_file_(folder / (std::string(name) + ".pub")),
        secret_file_(folder / (std::string(name) + ".key")) {
    if (run({"minisign", "-G", "-W", "-f", "-p", public_file_.string(), "-s", secret_file_.string()}) != 0) {
      throw std::runtime_error("minisign -G failed");
    }
  }
  // The configuration's form: base64 of the public-key file.
  std::string public_key() const { return base64(read_text(public_file_)); }
  // Base64 of the signature file for `file` ("ED", or "Ed" when legacy).
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> command{"minisign", "-S",           "-s", secret_file_.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (legacy) command.push_back("-l");
    if (run(command) != 0) throw std::runtime_error("minisign -S failed");
    return base64(read_text(signature));
  }

 private:
  fs::path public_file_, secret_file_;
};

// Minisign files made directly with libsodium, for what the tool will not
// make (an empty trusted comment, a key id that lies about its key).
class SodiumKey {
 public:
  SodiumKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  std::string public_key() const {
    Bytes line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    return base64("untrusted comment: sodium test key\n" + base64(line) + "\n");
  }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  std::string sign(std::span<const std::uint8_t> data, const std::string& trusted_comment, bool prehashed,
                   std::optional<std::array<std::uint8_t, 8>> claimed_key_id = std::nullopt) const {
    Bytes message(data.begin(), data.end());
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
    Bytes line{'E', prehashed ? std::uint8_t{'D'} : std::uint8_t{'d'}};
    const auto& id = claimed_key_id ? *claimed_key_id : key_id_;
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    Bytes global(signature.begin(), signature.end());
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
    crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(), secret_key_.data());
    return base64("untrusted comment: signature from a sodium test key\n" + base64(line) +
                  "\ntrusted comment: " + trusted_comment + "\n" + base64(global_signature) + "\n");
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

// A trusted comment as releases carry it.
inline std::string release_comment(std::string_view version, std::string_view file = "package") {
  return "timestamp:1700000000\tfile:" + std::string(file) + "\tversion:" + std::string(version);
}

// Installer fixtures: the leading bytes of their kind, then `size` bytes in all.
inline Bytes executable(std::size_t size = 4096) {
  Bytes bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  bytes[0] = 'M', bytes[1] = 'Z';
  return bytes;
}
inline Bytes installer_database(std::size_t size = 4096) {
  Bytes bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  const std::uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(magic), std::end(magic), bytes.begin());
  return bytes;
}

// A zip archive (made with libzip in `folder`) of the named entries.
inline Bytes zip_of(const fs::path& folder, const std::vector<std::pair<std::string, Bytes>>& entries) {
  if (entries.empty()) {  // libzip writes no file for an empty archive: its end record alone
    Bytes end_record(22, 0);
    end_record[0] = 'P', end_record[1] = 'K', end_record[2] = 5, end_record[3] = 6;
    return end_record;
  }
  const fs::path file = folder / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  Bytes bytes = read_bytes(file);
  fs::remove(file);
  return bytes;
}

// The local HTTPS server (update_server.py) with its test CA.
class UpdateServer {
 public:
  UpdateServer() {
    if (run({"sh", (support_dir() / "make_pki.sh").string(), (dir_ / "pki").string()}) != 0) {
      throw std::runtime_error("make_pki.sh failed");
    }
    serve(framework::Json::object());
    start();
  }
  ~UpdateServer() {
    close(stdin_);  // the server ends when its input closes
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  fs::path ca_file() const { return dir_ / "pki/ca.pem"; }
  fs::path other_ca_file() const { return dir_ / "pki/other-ca.pem"; }
  const TempDir& files() const { return dir_; }

  // Replaces what is served (see update_server.py for the form of a route).
  void serve(const framework::Json& routes) {
    const fs::path next = dir_ / "routes.json.next";
    std::ofstream(next) << routes.dump();
    fs::rename(next, dir_ / "routes.json");
  }
  // A file in the server's folder, for "body_file".
  fs::path put(std::string_view name, std::span<const std::uint8_t> bytes) const {
    write_bytes(dir_ / name, bytes);
    return dir_ / name;
  }
  // Every request so far: {"path", "accept"}.
  std::vector<framework::Json> requests() const {
    std::vector<framework::Json> lines;
    std::istringstream log(read_text(dir_ / "requests.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(framework::Json::parse(line));
    return lines;
  }

 private:
  void start() {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::vector<std::string> arguments{"/usr/bin/python3",
                                             (support_dir() / "update_server.py").string(),
                                             (dir_ / "pki/server.pem").string(),
                                             (dir_ / "pki/server.key").string(),
                                             (dir_ / "routes.json").string(),
                                             (dir_ / "requests.log").string()};
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    if (spawned != 0) throw std::runtime_error("could not start update_server.py");
    std::string line;
    pollfd ready{output[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 20'000) == 1 && read(output[0], &c, 1) == 1 && c != '\n') line += c;
    close(output[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("update_server.py did not report its port");
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// Puts the recording xdg-open first on PATH for the object's lifetime; what
// it was asked to open is kept in record().
class RecordingOpener {
 public:
  explicit RecordingOpener(int exit_status = 0) : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", ((support_dir() / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("UPDATER_TEST_RECORD", record_.path().c_str(), 1);
    setenv("UPDATER_TEST_OPEN_STATUS", std::to_string(exit_status).c_str(), 1);
  }
  ~RecordingOpener() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("UPDATER_TEST_RECORD");
    unsetenv("UPDATER_TEST_OPEN_STATUS");
  }
  bool opened() const { return fs::exists(record_ / "opened"); }
  // The arguments of every start, one per line.
  std::string arguments() const { return read_text(record_ / "arguments"); }
  Bytes opened_bytes() const { return read_bytes(record_ / "opened"); }

 private:
  std::string old_path_;
  TempDir record_;
};

// A release description with one package for every platform of this build.
inline framework::Json description(std::string_view version, const std::string& url,
                                   const std::string& signature) {
  return {{"version", version},
          {"notes", "test release"},
          {"pub_date", "2026-01-02T03:04:05Z"},
          {"platforms", {{"windows-x86_64", {{"signature", signature}, {"url", url}}}}}};
}

// A route that serves `value` as JSON.
inline framework::Json json_route(const framework::Json& value) {
  return {{"body", value.dump()}, {"headers", {{"Content-Type", "application/json"}}}};
}

// The updater entry of a configuration.
inline framework::Json updater_entry(const std::vector<std::string>& endpoints,
                                     const std::string& public_key) {
  return {{"endpoints", endpoints}, {"pubkey", public_key}, {"windows", {{"installMode", "passive"}}}};
}

inline constexpr const char* kRunningVersion = "0.2.9";

// Settings that trust only the server's test CA and write into `temp`.
inline framework::UpdaterSettings test_settings(const UpdateServer& server, const fs::path& temp) {
  framework::UpdaterSettings settings;
  settings.ca_file = server.ca_file();
  settings.current_version = *framework::SemVer::parse(kRunningVersion);
  settings.temp_dir = temp;
  return settings;
}

}  // namespace updater_test
