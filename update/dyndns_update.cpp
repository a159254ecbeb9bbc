// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "update/dyndns_update.h"

#include "update/update_request.h"

namespace dyndesk::update {

// Copies the credentials into the client's authentication and sets handled, so the client answers
// the challenge with them.
void IdHTTPAuthorization(const std::string& username, const std::string& password,
                         net::Authentication& authentication, bool& handled) {
    authentication.username = username;
    authentication.password = password;
    handled = true;
}

std::string MajServer(const std::string& provider, const settings::ProviderSettings& settings,
                      const std::string& ip, const net::ChallengeHandler& onAuthorization,
                      const UpdateOptions& options) {
    // Every return starts with this prefix; for example, provider "OVH" gives "MajServer: OVH= ".
    std::string result = "MajServer: " + provider + "= ";
    const std::string& username = settings.UserName;
    const std::string& password = settings.Password;
    // If the server, user, password or ip is missing, the function returns at once, before any
    // client is built or anything is sent.
    if (settings.ServerName.empty() || username.empty() || password.empty() || ip.empty()) {
        return result + "Param\xC3\xA8tres error";
    }
    try {
        net::ClientOptions clientOptions;
        clientOptions.basic = net::Authentication{username, password};
        // The caller's handler is used when given. Otherwise a lambda binds IdHTTPAuthorization to
        // these credentials by reference, which stay valid because settings outlives the client.
        clientOptions.onAuthorization = onAuthorization;
        if (!clientOptions.onAuthorization) {
            clientOptions.onAuthorization = [&username, &password](net::Authentication& a,
                                                                   bool& h) {
                IdHTTPAuthorization(username, password, a, h);
            };
        }
        clientOptions.limits = options.limits;
        clientOptions.callName = "Update";
        clientOptions.connector = options.connector;
        net::HttpClient client(std::move(clientOptions));  // released on every path
        // Domains are tried in order 1 to 4 and empty ones are skipped; with only Domain1 and
        // Domain3 set, two GETs go out.
        for (const std::string* domain :
             {&settings.Domain1, &settings.Domain2, &settings.Domain3, &settings.Domain4}) {
            if (domain->empty()) continue;
            const UpdateUrl url =
                BuildUpdateUrl(settings.ServerName, options.defaultScheme, *domain, ip);
            // An unbuildable URL appends its error and stops the remaining domains; replies
            // already appended stay in the result.
            if (!url.url) {
                result += "Error: " + url.error;
                break;
            }
            const net::GetResult reply = client.Get(*url.url);
            if (reply.kind == net::GetResult::Kind::Ok) {
                result += reply.text;
                // Each good reply is followed by CR, so two successes read "<reply1>\r<reply2>\r"
                // after the prefix.
                result += '\r';
                continue;
            }
            // A failed GET appends the client's failure text and ends the loop without trying
            // later domains.
            result += net::FailureText(reply);
            break;
        }
    } catch (...) {
        // Any exception becomes its failure text appended to the result, so the function returns
        // instead of throwing.
        result += net::FailureText(net::CurrentExceptionFailure());
    }
    return result;
}

}  // namespace dyndesk::update
