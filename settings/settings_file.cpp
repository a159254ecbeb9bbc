#include "settings/settings_file.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/codepage/cp1252.h"
#include "platform/profile/private_profile.h"
#include "platform/protect/user_seal.h"
#include "settings/providers.h"

namespace dyndesk::settings {
namespace {

using dyndesk::platform::Cp1252ToUtf8;
using dyndesk::platform::ProfileFile;
using dyndesk::platform::Utf8ToCp1252;

// The keys of a provider's section, in the order in which they are read and written.
struct KeyField {
    const char* key;
    std::string ProviderSettings::*field;
};
constexpr std::array<KeyField, 7> kKeys = {{
    {"ServerName", &ProviderSettings::ServerName},
    {"UserName", &ProviderSettings::UserName},
    {"Password", &ProviderSettings::Password},
    {"Domain1", &ProviderSettings::Domain1},
    {"Domain2", &ProviderSettings::Domain2},
    {"Domain3", &ProviderSettings::Domain3},
    {"Domain4", &ProviderSettings::Domain4},
}};

// The running executable's full path, whatever its length.
std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) break;
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            // An executable replaced while it runs (an upgrade) is reported with this mark;
            // the settings belong to the name it was started by.
            constexpr std::string_view kDeleted = " (deleted)";
            struct stat st {};
            if (path.ends_with(kDeleted) && ::lstat(path.c_str(), &st) != 0) {
                path.resize(path.size() - kDeleted.size());
            }
            return path;
        }
        path.resize(path.size() * 2);
    }
    // Without /proc: the name the program was started by, made absolute.
    // The auxiliary vector hands the name over as an integer.
    const auto* started =
        reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (started == nullptr) return "";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(started, error);
    return error ? std::string(started) : absolute.lexically_normal().string();
}

[[noreturn]] void ThrowRefused(const std::string& confFile) {
    throw SettingsWriteError("Impossible d'écrire dans " + confFile);
}

// Sets one key of a section named in the file's code page; a refused write fails the operation.
void Write(const ProfileFile& file, const std::string& section, const char* key,
           const std::string& value) {
    if (!file.WriteString(section, key, Utf8ToCp1252(value))) ThrowRefused(file.Path());
}

}  // namespace

SettingsLocation DefaultLocation() {
    return SettingsLocation{GetConfFileName(), dyndesk::platform::DefaultKeyFile()};
}

std::string ConfFileNameFor(std::string_view exePath) {
    const size_t last = exePath.find_last_of("./");
    if (last != std::string_view::npos && exePath[last] == '.') exePath = exePath.substr(0, last);
    return std::string(exePath) + ".ini";
}

std::string GetConfFileName() {
    return ConfFileNameFor(ExecutablePath());
}

bool ConfFileExists(const std::string& confFile) {
    struct stat st {};
    return !confFile.empty() && ::stat(confFile.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void ReadServerConf(const SettingsLocation& where, const std::string& provider,
                    ProviderSettings& settings) {
    const ProfileFile file(where.confFile);
    if (!ConfFileExists(where.confFile)) return;
    const std::string section = Utf8ToCp1252(provider);
    for (const KeyField& k : kKeys) {
        std::string value = Cp1252ToUtf8(file.ReadString(section, k.key, ""));
        if (k.field == &ProviderSettings::Password) value = DecodePassword(where.keyFile, value);
        settings.*k.field = std::move(value);
    }
}

void WriteServerConf(const SettingsLocation& where, const std::string& provider,
                     const ProviderSettings& settings,
                     const dyndesk::platform::ProfileReplaceHooks& hooks) {
    const ProfileFile file(where.confFile);
    const std::string storedPassword = EncodePassword(where.keyFile, settings.Password);
    const std::string section = Utf8ToCp1252(provider);
    std::array<std::string, kKeys.size()> values;
    std::array<dyndesk::platform::ProfileEntry, kKeys.size()> entries;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const bool isPassword = kKeys[i].field == &ProviderSettings::Password;
        values[i] = Utf8ToCp1252(isPassword ? storedPassword : settings.*kKeys[i].field);
        entries[i] = {kKeys[i].key, values[i]};
    }
    if (!file.WriteStrings(section, entries, hooks)) ThrowRefused(file.Path());
}

void CreateDefaultConf(const SettingsLocation& where) {
    const ProfileFile file(where.confFile);
    for (int index = 0; index < kProviderCount; ++index) {
        const std::string section = GetProviderName(index);
        for (const KeyField& k : kKeys) Write(file, section, k.key, "");
    }
}

}  // namespace dyndesk::settings
