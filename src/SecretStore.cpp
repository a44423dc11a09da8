/*
 * Encrypts values under a key kept in a file and turns them back into plain text. Seal and Open
 * both get the key from LoadKey, which checks the file before reading it; only Seal lets it call
 * CreateKeyFile when the file is missing. The context is authenticated with the data but not
 * stored, so Open must be given the same one as Seal. Cipher failures arrive as exceptions, which
 * both turn into a logged false.
 */
#include "SecretStore.h"

#include <botan/aead.h>
#include <botan/hex.h>
#include <botan/system_rng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "CryptoHelper.h"
#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"

namespace ZORVA {

namespace {

constexpr const char* kCipher = "ChaCha20Poly1305";
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

void LogError(const std::string& message)
{
    Logger::Instance().Log(LogLevelError, "[SecretStore] %s", message.c_str());
}

bool WriteAll(int fd, const unsigned char* data, size_t length)
{
    // write may take only part of the data, so the loop moves on by what was taken; a call
    // interrupted by a signal is repeated.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

SecretStore::SecretStore(const std::string& keyPath) : keyPath_(keyPath) {}

SecretStore SecretStore::ForProgram(const std::string& appName)
{
    return SecretStore(JoinPath(GetConfDir(appName), kKeyFileName));
}

bool SecretStore::IsSealed(const std::string& value)
{
    return value.compare(0, std::strlen(kPrefix), kPrefix) == 0;
}

bool SecretStore::CreateKeyFile() const
{
    // The key is written whole into a private temporary file and linked into
    // place: two programs starting at once never see half a key, and the one
    // that loses the race uses the winner's key.
    std::string temp = keyPath_ + ".XXXXXX";
    // mkstemp replaces the XXXXXX in the string itself, so temp holds the real name afterwards.
    // The file lies beside the key file because link cannot cross file systems.
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        LogError("Cannot create a key file in " + ParentOf(keyPath_) + ": " + std::strerror(errno));
        return false;
    }
    bool written = false;
    try {
        unsigned char key[kKeyBytes];
        Botan::System_RNG rng;
        rng.randomize(key, sizeof key);
        // The data is flushed before the link is made, so that the final name does not appear
        // after a crash with its bytes missing.
        written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key, sizeof key) && ::fsync(fd) == 0;
        std::memset(key, 0, sizeof key);
    } catch (const std::exception& e) {
        LogError(std::string("No random key: ") + e.what());
    }
    ::close(fd);
    bool placed = false;
    if (written) {
        // Unlike rename, link never replaces an existing file. EEXIST therefore means that a key
        // file is already in place, and LoadKey goes on to read that one.
        if (::link(temp.c_str(), keyPath_.c_str()) == 0 || errno == EEXIST)
            placed = true;
        else
            LogError("Cannot place the key file " + keyPath_ + ": " + std::strerror(errno));
    }
    ::unlink(temp.c_str());
    if (placed) {
        // The link itself is made durable with its folder.
        const int dir = ::open(ParentOf(keyPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return placed;
}

bool SecretStore::LoadKey(bool create, std::vector<unsigned char>& key) const
{
    int fd = ::open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        if (!CreateKeyFile())
            return false;
        fd = ::open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        LogError("Cannot read the key file " + keyPath_ + ": " + std::strerror(errno));
        return false;
    }
    struct stat info {};
    // The checks use the open descriptor, so they apply to the very file that is read below, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        LogError("The key file " + keyPath_ + " is not a regular file");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        LogError("The key file " + keyPath_ + " belongs to another user; refused");
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        Logger::Instance().Log(LogLevelWarn, "[SecretStore] The key file %s was readable by others (mode %03o); made private",
                               keyPath_.c_str(), static_cast<unsigned>(info.st_mode & 0777));
        ::fchmod(fd, 0600);
    }
    // One spare byte reveals a file that is too long: a 32-byte file ends the loop at end of file
    // with total 32, while a longer one gives 33 and is refused.
    key.assign(kKeyBytes + 1, 0);
    ssize_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, key.data() + total, key.size() - static_cast<size_t>(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
        if (static_cast<size_t>(total) == key.size())
            break;
    }
    ::close(fd);
    if (static_cast<size_t>(total) != kKeyBytes) {
        std::fill(key.begin(), key.end(), 0);
        key.clear();
        LogError("The key file " + keyPath_ + " is damaged");
        return false;
    }
    key.resize(kKeyBytes);
    return true;
}

bool SecretStore::Seal(const std::string& plain, const std::string& context, std::string& sealed) const
{
    CryptoHelper::Initialize();
    std::vector<unsigned char> key;
    if (!LoadKey(true, key))
        return false;
    try {
        std::unique_ptr<Botan::AEAD_Mode> cipher = Botan::AEAD_Mode::create_or_throw(kCipher, Botan::ENCRYPTION);
        cipher->set_key(key.data(), key.size());
        std::fill(key.begin(), key.end(), 0);
        cipher->set_associated_data(reinterpret_cast<const uint8_t*>(context.data()), context.size());
        Botan::System_RNG rng;
        // ChaCha20Poly1305 must not use a nonce twice under one key, so each call draws a new one
        // and stores it in front of the ciphertext.
        Botan::secure_vector<uint8_t> nonce = rng.random_vec(kNonceBytes);
        cipher->start(nonce);
        Botan::secure_vector<uint8_t> buffer(plain.begin(), plain.end());
        // finish encrypts the buffer in place and appends the tag. A plain text of 5 bytes gives
        // 12 + 5 + 16 = 33 bytes, thus 66 hex digits and 70 characters with the prefix.
        cipher->finish(buffer);
        Botan::secure_vector<uint8_t> whole = nonce;
        whole.insert(whole.end(), buffer.begin(), buffer.end());
        sealed = std::string(kPrefix) + Botan::hex_encode(whole, false);
        return true;
    } catch (const std::exception& e) {
        std::fill(key.begin(), key.end(), 0);
        LogError(std::string("Cannot seal a value: ") + e.what());
        return false;
    }
}

bool SecretStore::Open(const std::string& value, const std::string& context, std::string& plain) const
{
    if (!IsSealed(value)) {
        // Written before values were sealed; the caller seals it again.
        const std::string old = UnscrambleString(value);
        // An empty result from a non-empty value is taken as failure; an empty value is accepted
        // and gives an empty plain.
        if (old.empty() && !value.empty()) {
            LogError("A stored value for " + context + " cannot be read");
            return false;
        }
        plain = old;
        return true;
    }
    CryptoHelper::Initialize();
    std::vector<unsigned char> key;
    // A newly made key could not open a value sealed earlier, so none is created here.
    if (!LoadKey(false, key))
        return false;
    try {
        const std::string hex = value.substr(std::strlen(kPrefix));
        std::vector<uint8_t> whole = Botan::hex_decode(hex);
        // Even an empty plain text leaves nonce and tag, 28 bytes; the check also keeps the
        // iterator arithmetic below in range.
        if (whole.size() < kNonceBytes + kTagBytes)
            throw std::runtime_error("too short");
        std::unique_ptr<Botan::AEAD_Mode> cipher = Botan::AEAD_Mode::create_or_throw(kCipher, Botan::DECRYPTION);
        cipher->set_key(key.data(), key.size());
        std::fill(key.begin(), key.end(), 0);
        cipher->set_associated_data(reinterpret_cast<const uint8_t*>(context.data()), context.size());
        cipher->start(whole.data(), kNonceBytes);
        Botan::secure_vector<uint8_t> buffer(whole.begin() + kNonceBytes, whole.end());
        // finish throws if the tag does not match data, key and context, so plain is assigned only
        // afterwards and keeps its old value on failure.
        cipher->finish(buffer);
        plain.assign(buffer.begin(), buffer.end());
        return true;
    } catch (const std::exception&) {
        std::fill(key.begin(), key.end(), 0);
        LogError("A sealed value for " + context + " does not open with this installation's key");
        return false;
    }
}

}  // namespace ZORVA
