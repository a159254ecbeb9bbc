#include "platform/protect/user_seal.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr int kCreateAttempts = 8;

// The key in memory, wiped when it goes.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using Fd = UniqueFd;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The temporary files of a key's creation: "seal.key.<hex>.tmp" beside "seal.key".
std::string ScratchPrefix(const std::string& keyFile) {
    return BaseNameOf(keyFile) + ".";
}

enum class KeyState { Loaded, Missing, Linked, Unusable };

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Reads the key file: exactly kKeySize bytes of a regular file that belongs to this user, in a
// folder that is no symbolic link, and that is no symbolic link itself. A key that others may
// read or write is closed to them before it is used.
KeyState LoadKey(const std::string& keyFile, Key& key) {
    if (IsSymbolicLink(FolderOf(keyFile))) return KeyState::Linked;
    Fd fd(::open(keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return IsSymbolicLink(keyFile) ? KeyState::Linked : KeyState::Missing;
        return errno == ELOOP ? KeyState::Linked : KeyState::Unusable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(kKeySize)) {
        return KeyState::Unusable;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return KeyState::Unusable;
    size_t got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(fd.get(), key.bytes.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return KeyState::Unusable;
        got += static_cast<size_t>(n);
    }
    return KeyState::Loaded;
}

// The key's folder: made with mode 0700 when missing; an existing one must be a folder of this
// user, not a symbolic link, and is closed to everyone else.
KeyState EnsureKeyFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return KeyState::Unusable;
    if (IsSymbolicLink(folder)) return KeyState::Linked;
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno == ELOOP ? KeyState::Linked : KeyState::Unusable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return KeyState::Unusable;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return KeyState::Unusable;
    return KeyState::Loaded;
}

bool WriteKey(int fd, const Key& key) {
    size_t done = 0;
    while (done < kKeySize) {
        const ssize_t n = ::write(fd, key.bytes.data() + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
}

void SyncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

enum class CreateResult { Created, Exists, Failed };

// Makes a new key and puts it in place without ever replacing a key file that exists: the key is
// written in full to a private temporary file, then linked to the key file's name, which fails
// when another process got there first.
CreateResult CreateKey(const std::string& keyFile, Key& key, bool& cipherFailed,
                       const KeyCreationHooks& hooks) {
    if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1) {
        cipherFailed = true;
        return CreateResult::Failed;
    }
    const std::string folder = FolderOf(keyFile);
    std::optional<ScratchFile> temp = ScratchFile::Create(folder, ScratchPrefix(keyFile), 0600);
    if (!temp) return CreateResult::Failed;
    if (!WriteKey(temp->fd(), key) || !temp->CloseForWriting()) return CreateResult::Failed;
    if (hooks.beforeLink) hooks.beforeLink(temp->path());
    int linkError = 0;
    if (::link(temp->path().c_str(), keyFile.c_str()) != 0) linkError = errno;
    temp.reset();  // the temporary name goes; a linked key keeps its own
    if (linkError == EEXIST) return CreateResult::Exists;
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) {
        // A file system without hard links: create the key file itself, still never replacing one.
        Fd direct(
            ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (direct.get() < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
        if (!WriteKey(direct.get(), key) || !direct.Close()) {
            ::unlink(keyFile.c_str());
            return CreateResult::Failed;
        }
    } else if (linkError != 0) {
        return CreateResult::Failed;
    }
    SyncFolder(folder);
    return CreateResult::Created;
}

}  // namespace

std::string DefaultKeyFile() {
    long room = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(room > 0 ? static_cast<size_t>(room) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return "";
    }
    std::string home = found->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") home.clear();
    return home + "/.dyndesk/seal.key";
}

SealResult SealForUser(const std::string& keyFile, std::string_view plain,
                       const KeyCreationHooks& hooks) {
    SealResult result;
    if (keyFile.empty()) {
        result.failure = SealFailure::NoKeyLocation;
        return result;
    }
    if (plain.size() > static_cast<size_t>(INT_MAX) - 64) {
        result.failure = SealFailure::CipherFailed;
        return result;
    }
    result.failure = SealFailure::KeyUnavailable;
    const std::string folder = FolderOf(keyFile);
    const KeyState folderState = EnsureKeyFolder(folder);
    if (folderState != KeyState::Loaded) {
        if (folderState == KeyState::Linked) result.failure = SealFailure::KeyLinked;
        return result;
    }
    // A creation that died before its temporary file was removed left a copy of a key.
    RemoveStaleScratchFiles(folder, ScratchPrefix(keyFile));

    Key key;
    bool cipherFailed = false;
    bool loaded = false;
    for (int attempt = 0; attempt < kCreateAttempts && !loaded; ++attempt) {
        const KeyState state = LoadKey(keyFile, key);
        if (state == KeyState::Loaded) {
            loaded = true;
        } else if (state == KeyState::Linked) {
            result.failure = SealFailure::KeyLinked;
            return result;
        } else if (state == KeyState::Unusable) {
            return result;
        } else {
            const CreateResult created = CreateKey(keyFile, key, cipherFailed, hooks);
            if (created == CreateResult::Created) loaded = true;
            if (created == CreateResult::Failed) {
                if (cipherFailed) result.failure = SealFailure::CipherFailed;
                return result;
            }
        }
    }
    if (!loaded) return result;

    result.failure = SealFailure::CipherFailed;
    std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = kVersion;
    unsigned char* nonce = bytes + 1;
    unsigned char* cipherText = nonce + kNonceSize;
    unsigned char* tag = cipherText + plain.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return result;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes, 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) !=
            1) {
        return result;
    }
    result.sealed = std::move(out);
    return result;
}

std::optional<std::string> UnsealForUser(const std::string& keyFile, std::string_view sealed) {
    if (keyFile.empty() || sealed.size() < 1 + kNonceSize + kTagSize ||
        sealed.size() > static_cast<size_t>(INT_MAX) ||
        static_cast<unsigned char>(sealed[0]) != kVersion) {
        return std::nullopt;
    }
    Key key;
    if (LoadKey(keyFile, key) != KeyState::Loaded) return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipherText = nonce + kNonceSize;
    const size_t cipherSize = sealed.size() - 1 - kNonceSize - kTagSize;
    std::array<unsigned char, kTagSize> tag{};
    std::copy(cipherText + cipherSize, cipherText + cipherSize + kTagSize, tag.begin());

    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes, 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, cipherText, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace dyndesk::platform
