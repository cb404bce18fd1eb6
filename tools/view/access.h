// Who may talk to the server of `kiv view`. Any local user, and any web page
// the user's browser has open, can reach a port on the loopback address, so
// the server answers only requests that show a secret it printed (the token
// of the address, traded once for a cookie) and that name this server in
// their Host (against DNS rebinding) and Origin (against other pages).
#pragma once

#include <cstdint>
#include <string>

namespace kiv::tool::view {

// 128 random bits from the operating system as 32 lowercase hex digits.
// Throws std::runtime_error when the system gives none.
std::string RandomSecret();

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);

class Access {
public:
    // bindAddress: the address the server listens on ("127.0.0.1",
    // "0.0.0.0", "::1", a host's own address); port its port.
    Access(std::string bindAddress, int port, std::string token, std::string cookie);

    const std::string& token() const { return token_; }
    const std::string& cookie() const { return cookie_; }
    static constexpr const char* kCookieName = "kiv_view";

    // The Host header names this server: a loopback name or the bound
    // address, with this port or none.
    bool HostAllowed(const std::string& host) const;
    // An Origin header, when there is one, is this server's own origin.
    bool OriginAllowed(const std::string& origin) const;
    // The Cookie header carries kiv_view=<the cookie>.
    bool CookieValid(const std::string& cookieHeader) const;
    // An Authorization header "token <the token>".
    bool AuthorizationValid(const std::string& header) const;
    bool TokenValid(const std::string& token) const { return SameSecret(token, token_); }

    // The Set-Cookie value that gives the browser the cookie.
    std::string SetCookie() const;

private:
    std::string bind_;
    int port_;
    std::string token_;
    std::string cookie_;
};

}  // namespace kiv::tool::view
