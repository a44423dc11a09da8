/*
 * Gives built-in plug-ins their defaults: starting succeeds at once, stopping does nothing and the
 * priority is 0, until a subclass overrides them.
 */
#include "database/Plugin.h"

namespace ZORVA {

bool MediaManagerPlugin::Start() { return true; }

void MediaManagerPlugin::Stop() {}

const std::string& MediaManagerPlugin::GetName() {
    static const std::string name("MediaManagerPlugin");
    return name;
}

const std::string& MediaManagerPlugin::GetLocation() {
    static const std::string location("__buildin__");
    return location;
}

int MediaManagerPlugin::GetPriority() { return 0; }

}  // namespace ZORVA
