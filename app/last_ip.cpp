#include "app/last_ip.h"

namespace dyndesk::app {

std::string& LastIp() {
    static std::string lastIp;
    return lastIp;
}

}  // namespace dyndesk::app
