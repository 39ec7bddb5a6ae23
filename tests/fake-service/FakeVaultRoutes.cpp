// Control routes for the vault's tests: a second installation of the same account.
//   POST /_fake/share_accounts?device_token=D  {"from": "<device token>"}
//       copies the accounts (login, sealed vault key, records) of installation "from" into the
//       world of D, so that another installation of the same user finds them
#include "FakeService.h"

namespace fake {

void FakeService::mountVaultControl(httplib::Server& server) {
    server.Post("/_fake/share_accounts", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = json::parse(request.body, nullptr, false);
        const std::string from = body.is_object() ? body.value("from", std::string()) : std::string();
        const std::string to = request.get_param_value("device_token");
        if (from.empty() || to.empty() || from == to) {
            response.status = 400;
            return;
        }
        const auto accounts = worlds_.with(from, [](World& world) { return world.accounts; });
        worlds_.with(to, [&](World& world) {
            for (const auto& [email, account] : accounts) world.accounts[email] = account;
            return 0;
        });
        response.set_content(json{{"shared", accounts.size()}}.dump(), "application/json");
    });
}

}  // namespace fake
