#include "settings/providers.h"

namespace dyndesk::settings {

std::string GetProviderName(int index) {
    switch (index) {
        case 0:
            return "OVH";
        case 1:
            return "EURODNS";
        default:
            return "";
    }
}

}  // namespace dyndesk::settings
