#include "CryptoHelper.h"

#include <botan/init.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace ZORVA {

namespace {

bool g_initialized = false;

void DeinitializeBotan() {
    Botan::LibraryInitializer::deinitialize();
}

}  // namespace

void CryptoHelper::Initialize() {
    if (g_initialized) return;
    try {
        Botan::LibraryInitializer::initialize("");
        std::atexit(DeinitializeBotan);
        g_initialized = true;
    } catch (const std::exception& e) {
        std::cerr << "Exception caught when initializing Boton library:\n" << e.what() << std::endl;
    }
}

}  // namespace ZORVA
