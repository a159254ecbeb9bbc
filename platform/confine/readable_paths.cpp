// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/readable_paths.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "platform/openssl/owned.h"

namespace dyndesk::confine {
namespace {

namespace fs = std::filesystem;
using PathSet = std::set<std::string>;

constexpr const char* kResolverFiles[] = {
    "/etc/hosts",    "/etc/resolv.conf", "/etc/nsswitch.conf", "/etc/host.conf",
    "/etc/gai.conf", "/etc/services",    "/etc/ld.so.cache",   "/dev/urandom",
};

constexpr const char* kLibraryFolders[] = {
    "/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib",
};

// The path with every symbolic link resolved; empty when it does not exist.
std::string Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

void Add(const fs::path& path, PathSet& out) {
    std::string real = Canonical(path);
    if (!real.empty()) out.insert(std::move(real));
}

// A variable as OpenSSL reads it (not for a set-user-ID program), else the default.
std::string OpenSslPath(const char* variable, const char* fallback) {
    const char* value = secure_getenv(variable);
    return value ? value : fallback;
}

// A certificate folder, and the files its entries' links lead to: each target file alone,
// never its folder, and never a folder a link leads to.
void AddCertFolder(const fs::path& folder, PathSet& out) {
    if (Canonical(folder).empty() || !fs::is_directory(folder)) return;
    Add(folder, out);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_symlink(kind) && it->is_regular_file(kind)) Add(it->path(), out);
    }
}

// Each folder of a ':'-separated list, as OpenSSL walks them.
void AddCertFolders(std::string_view list, PathSet& out) {
    while (true) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (!folder.empty()) AddCertFolder(fs::path(folder), out);
        if (colon == std::string_view::npos) return;
        list.remove_prefix(colon + 1);
    }
}

void AddOpenSslConfig(PathSet& out) {
    // OPENSSL_CONF, else the built-in path
    const openssl::MemoryPtr<char> file(CONF_get1_default_config_file());
    if (file) Add(fs::path(file.get()), out);
}

}  // namespace

// The user's home folder from the password database; empty when none.
std::string HomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

namespace {

// True when reading beneath `path` would reach into `home`: the home folder or a folder above
// it, as a certificate folder or a link target named "/" or "/home" would be.
bool Covers(const std::string& path, const std::string& home) {
    if (home.empty()) return false;
    if (path == "/") return true;
    return home == path || (home.size() > path.size() && home.compare(0, path.size(), path) == 0 &&
                            home[path.size()] == '/');
}

}  // namespace

std::vector<std::string> ReadablePaths() {
    return ReadablePathsOutside(HomeFolder());
}

std::vector<std::string> ReadablePathsOutside(const std::string& homeFolder) {
    PathSet paths;
    Add(OpenSslPath(X509_get_default_cert_file_env(), X509_get_default_cert_file()), paths);
    AddCertFolders(OpenSslPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()),
                   paths);
    AddOpenSslConfig(paths);
    for (const char* file : kResolverFiles) Add(file, paths);
    for (const char* folder : kLibraryFolders) Add(folder, paths);
    const std::string home = Canonical(homeFolder);
    std::erase_if(paths, [&home](const std::string& path) { return Covers(path, home); });
    return {paths.begin(), paths.end()};
}

}  // namespace dyndesk::confine
