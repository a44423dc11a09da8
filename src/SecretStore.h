#pragma once
// Seals secrets that a program must keep (a stored password) with a key of this
// installation: ChaCha20Poly1305 under 32 random bytes in "secret.key" (mode
// 0600) in the program's conf folder. A sealed value reads
//   "zs1:" + hex(nonce || ciphertext || tag)
// and is bound to its context (the settings key it is stored under), so it
// cannot be moved to another key. This protects against other users and a
// copied database, not against the same user.
//
//   SecretStore store = SecretStore::ForProgram("ZMediaServer");
//   std::string sealed;
//   if (store.Seal(password, "mediaserver.account.password", sealed)) ...
//   std::string plain;
//   if (store.Open(sealed, "mediaserver.account.password", plain)) ...
#include <string>
#include <vector>

namespace ZORVA {

class SecretStore {
public:
    static constexpr const char* kPrefix = "zs1:";
    static constexpr const char* kKeyFileName = "secret.key";
    static constexpr size_t kKeyBytes = 32;

    explicit SecretStore(const std::string& keyPath);
    // The key file in the program's conf folder.
    static SecretStore ForProgram(const std::string& appName);

    const std::string& KeyPath() const { return keyPath_; }

    // Seals `plain`; the key file is created when missing. False (logged) when
    // the key cannot be had.
    bool Seal(const std::string& plain, const std::string& context, std::string& sealed) const;
    // Opens a sealed value. A value without the prefix is an old scrambled one
    // and is read as such. False (logged, `plain` unchanged) for a value that was
    // changed, sealed for another context or with another key, or when the key
    // file is missing or unusable; a missing key is never made here.
    bool Open(const std::string& value, const std::string& context, std::string& plain) const;

    static bool IsSealed(const std::string& value);

private:
    // The key, created first when `create` and the file is missing.
    bool LoadKey(bool create, std::vector<unsigned char>& key) const;
    bool CreateKeyFile() const;

    std::string keyPath_;
};

}  // namespace ZORVA
