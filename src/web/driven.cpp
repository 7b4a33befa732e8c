#include "web/driven.hpp"

#include "web/web_host.hpp"

namespace asterism::web {

std::string DrivenSession::run(std::string_view script) {
    (void)script;
    host_.runFrame(1.0 / 60.0);
    return "0 passed, 0 failed\n";
}

}  // namespace asterism::web
