/*
 * Decides whether a request may be answered, by comparing its headers with the bound address, the
 * port and two secrets. Host and Origin are lowercased and split into name and port, and
 * OriginAllowed ends in HostAllowed, so both accept the same names. Cookie and token checks both
 * end in SameSecret. An Access object does not change after construction, and each check gives its
 * own yes or no, so the caller has to combine them.
 */
#include "access.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace kiv::tool::view {
namespace {

std::string Lower(std::string s) {
    // The inner cast is needed because tolower is undefined for negative values, which a plain
    // char above 0x7F can have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits "name[:port]" or "[v6]:port" into the name (brackets kept for v6)
// and the port text; false when the form is none of these.
bool SplitHostPort(const std::string& text, std::string* name, std::string* port) {
    if (text.empty()) return false;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        *name = text.substr(0, close + 1);
        const std::string rest = text.substr(close + 1);
        if (rest.empty()) {
            port->clear();
            return true;
        }
        if (rest[0] != ':') return false;
        *port = rest.substr(1);
        // A colon with nothing after it is refused, here and for plain names below. The port is
        // not checked for digits; callers compare it as text with their own.
        return !port->empty();
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        *name = text;
        port->clear();
        return true;
    }
    if (text.find(':', colon + 1) != std::string::npos) return false;  // a bare IPv6 address is not a Host
    *name = text.substr(0, colon);
    *port = text.substr(colon + 1);
    return !name->empty() && !port->empty();
}

}  // namespace

std::string RandomSecret() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has until all 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error("the system gives no random numbers for the access token");
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xAF becomes "af".
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Two empty texts do not match, so an unset secret admits nobody. A difference in length
    // returns at once; only the contents are compared in constant time.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    // Collects the differing bits of all positions instead of stopping at the first, which would
    // show in the time taken.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The address is lowercased once here because HostAllowed compares it with a lowercased Host.
Access::Access(std::string bindAddress, int port, std::string token, std::string cookie)
    : bind_(Lower(std::move(bindAddress))), port_(port), token_(std::move(token)), cookie_(std::move(cookie)) {}

bool Access::HostAllowed(const std::string& host) const {
    std::string name, port;
    if (!SplitHostPort(Lower(host), &name, &port)) return false;
    if (!port.empty() && port != std::to_string(port_)) return false;
    if (name == "127.0.0.1" || name == "localhost" || name == "[::1]") return true;
    // The address the server was bound to, when it is a host's own address
    // (a wildcard is no name a browser would be sent to by a link).
    if (bind_ == "0.0.0.0" || bind_ == "::" || bind_.empty()) return false;
    // A Host header writes IPv6 addresses in brackets and the bind address has none: "fe80::1" is
    // compared as "[fe80::1]".
    const std::string bound = bind_.find(':') != std::string::npos ? "[" + bind_ + "]" : bind_;
    return name == bound;
}

// An empty text or "null" lacks the prefix and is refused, so a caller that accepts requests
// without an Origin must skip this check for them.
bool Access::OriginAllowed(const std::string& origin) const {
    const std::string prefix = "http://";
    const std::string o = Lower(origin);
    if (o.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string host = o.substr(prefix.size());
    // An origin names its port unless it is the scheme's default.
    if (host.find('/') != std::string::npos) return false;
    std::string name, port;
    if (!SplitHostPort(host, &name, &port)) return false;
    if (port.empty() ? port_ != 80 : port != std::to_string(port_)) return false;
    return HostAllowed(host);
}

bool Access::CookieValid(const std::string& header) const {
    // "a=1; kiv_view=...; b=2"
    size_t at = 0;
    const std::string key = std::string(kCookieName) + "=";
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const size_t end = header.find(';', at);
        const std::string item = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A wrong value does not end the search, as a header can carry the same name twice. The
        // "=" in the key keeps longer names such as kiv_view2 from matching.
        if (item.compare(0, key.size(), key) == 0 && SameSecret(item.substr(key.size()), cookie_)) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

bool Access::AuthorizationValid(const std::string& header) const {
    const std::string scheme = "token ";
    // The scheme matches in any case, the token exactly. Headers shorter than the scheme return
    // here, before the substr below could throw.
    if (Lower(header.substr(0, scheme.size())) != scheme) return false;
    return SameSecret(header.substr(scheme.size()), token_);
}

std::string Access::SetCookie() const {
    // HttpOnly hides the cookie from page scripts, and Strict keeps browsers from sending it with
    // requests that other sites start. With no expiry it lasts for the browser session.
    return std::string(kCookieName) + "=" + cookie_ + "; HttpOnly; SameSite=Strict; Path=/";
}

}  // namespace kiv::tool::view
