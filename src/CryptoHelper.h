#pragma once
// One-time initialisation of the cryptographic library (Botan) for the process.

namespace ZORVA {

class CryptoHelper {
public:
    // Initialises Botan once; its deinitialisation runs at process exit. A
    // failure is written to standard error and the next call tries again.
    static void Initialize();

    CryptoHelper() = delete;
};

}  // namespace ZORVA
