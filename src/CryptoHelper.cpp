#include "CryptoHelper.h"

#include <botan/init.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>

namespace ZORVA {

namespace {

// Guarded by g_initMutex: the media manager and the tools may start it from
// different threads.
std::mutex g_initMutex;
bool g_initialized = false;

void DeinitializeBotan() {
    Botan::LibraryInitializer::deinitialize();
}

}  // namespace

void CryptoHelper::Initialize() {
    std::lock_guard<std::mutex> lock(g_initMutex);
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
