/*
 * Keeps the installed main object in an atomic pointer, readable from any thread; it is borrowed,
 * not owned.
 */
#include "frontend/common/FrontEndContext.h"

#include <atomic>

namespace ZORVA {

namespace {
std::atomic<FrontEndContext*> g_context{nullptr};
}

FrontEndContext* FrontEndContext::Instance() { return g_context.load(); }
void FrontEndContext::SetInstance(FrontEndContext* context) { g_context.store(context); }

}  // namespace ZORVA
