// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/single_byte.h"
#include "settings/settings_file.h"

// DecodePassword must take any stored value without a fault and give valid text of at most as
// many characters as the value's base64 can hold; a short input taken as a password must come
// back from EncodePassword and DecodePassword as its Windows-1252 form, and not under another
// context.
namespace {

using dyndesk::settings::DecodePassword;
using dyndesk::settings::EncodePassword;

// A key of this run's own, in a temporary folder removed at exit.
struct RunKey {
    std::filesystem::path folder;
    std::string keyFile;
    RunKey() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-seal-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        keyFile = (folder / "key" / "seal.key").string();
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;
    ~RunKey() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const RunKey& Key() {
    static const RunKey key;
    return key;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string& keyFile = Key().keyFile;

    const dyndesk::settings::PasswordContext context{"OVH", "srv.example", "alice"};
    const std::string password = DecodePassword(keyFile, input, context);
    const std::string bytes = dyndesk::text::Utf8ToCp1252(password);
    Check(dyndesk::text::Cp1252ToUtf8(bytes) == password);  // valid text, nothing lost
    Check(bytes.size() <= size / 4 * 3 + 2);

    if (size <= 64) {
        const std::string expected =
            dyndesk::text::Cp1252ToUtf8(dyndesk::text::Utf8ToCp1252(input));
        const std::string stored = EncodePassword(keyFile, input, context);
        Check(DecodePassword(keyFile, stored, context) == expected);
        // Sealed for another server, it does not unseal: it reads as its plain form.
        Check(DecodePassword(keyFile, stored, {"OVH", "srv.example.", "alice"}) != expected ||
              expected.empty());
    }
    return 0;
}
