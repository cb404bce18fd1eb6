// Who gets in: the token traded for a cookie, the Host and Origin rules,
// the headers of every answer, and the guard of state-changing requests.
#include <gtest/gtest.h>

#include <set>

#include "access.h"
#include "view_fixture.h"

namespace kiv::test {
namespace {

using tool::view::Access;

// One server is started for the whole suite and shared by the TEST_F tests, so a test must leave
// it as it found it. The ViewAccessRules tests need no server and call Access directly. Get
// carries the token and GetWithoutToken does not, which lets a test tell a refusal for a missing
// token from a refusal for another reason.
class ViewAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        rec_ = new ViewRecording(WriteRaw8(dir_->File("a.raw"), 16, 8, 2));
        ServeOptions o;
        o.bitDepth = 8;
        server_ = new RunningServer(Serve(*rec_, o));
    }
    // The reverse of the set-up order, so that the server is gone before the recording and the
    // directory it serves from.
    static void TearDownTestSuite() {
        delete server_;
        delete rec_;
        delete dir_;
    }
    static TempDir* dir_;
    static ViewRecording* rec_;
    static RunningServer* server_;
};
TempDir* ViewAccess::dir_ = nullptr;
ViewRecording* ViewAccess::rec_ = nullptr;
RunningServer* ViewAccess::server_ = nullptr;

TEST(ViewAccessRules, HostAndOrigin) {
    // The arguments are the bound address, the port, the token and the value of the cookie.
    const Access a("127.0.0.1", 8123, "t", "c");
    struct Case {
        const char* host;
        bool allowed;
    };
    // A name must match whole: 127.0.0.1.evil.example and localhost with a trailing dot fail
    // although they start with an allowed name. Letter case does not count. The port may be left
    // out, but a port that is given must be 8123, and a colon with nothing after it fails. An IPv6
    // address needs its brackets.
    const Case hosts[] = {
        {"127.0.0.1:8123", true}, {"localhost:8123", true}, {"LOCALHOST:8123", true}, {"[::1]:8123", true},
        {"127.0.0.1", true},      {"localhost", true},      {"127.0.0.1:8124", false}, {"evil.example:8123", false},
        {"evil.example", false},  {"", false},              {"127.0.0.1:", false},     {"::1", false},
        {"127.0.0.1.evil.example:8123", false},             {"localhost.:8123", false}, {"[::1]x", false},
    };
    for (const Case& c : hosts) EXPECT_EQ(a.HostAllowed(c.host), c.allowed) << c.host;
    EXPECT_TRUE(a.OriginAllowed("http://127.0.0.1:8123"));
    EXPECT_TRUE(a.OriginAllowed("http://localhost:8123"));
    for (const char* o : {"http://evil.example", "https://127.0.0.1:8123", "http://127.0.0.1:80", "http://127.0.0.1", "null",
                          "http://127.0.0.1:8123/x", "http://evil.example:8123"})
        EXPECT_FALSE(a.OriginAllowed(o)) << o;

    // Bound to a host's own address, that address names it too; a wildcard
    // address is no name.
    const Access own("192.168.1.5", 80, "t", "c");
    EXPECT_TRUE(own.HostAllowed("192.168.1.5"));
    // Port 80 is the default of http, so an origin on it is written without a port. The same form
    // fails above for 8123.
    EXPECT_TRUE(own.OriginAllowed("http://192.168.1.5"));
    const Access any("0.0.0.0", 80, "t", "c");
    EXPECT_FALSE(any.HostAllowed("0.0.0.0"));
    EXPECT_TRUE(any.HostAllowed("localhost"));
}

TEST(ViewAccessRules, SecretsAndCookieHeader) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string s = tool::view::RandomSecret();
        EXPECT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(s);
    }
    // A set drops duplicates, so 50 entries after 50 rounds mean that no two secrets were equal.
    EXPECT_EQ(seen.size(), 50u);
    const Access a("127.0.0.1", 1, "tok", "cookie1");
    // The argument is the whole Cookie header, so kiv_view has to be found among other cookies.
    // Name and value must both match in full: a shorter value, a longer one and a name that merely
    // ends in kiv_view all fail.
    EXPECT_TRUE(a.CookieValid("kiv_view=cookie1"));
    EXPECT_TRUE(a.CookieValid("x=1; kiv_view=cookie1; y=2"));
    EXPECT_FALSE(a.CookieValid("kiv_view=cookie"));
    EXPECT_FALSE(a.CookieValid("kiv_view=cookie12"));
    EXPECT_FALSE(a.CookieValid("kiv_view=tok"));
    EXPECT_FALSE(a.CookieValid("xkiv_view=cookie1"));
    EXPECT_FALSE(a.CookieValid(""));
    EXPECT_TRUE(a.AuthorizationValid("token tok"));
    EXPECT_FALSE(a.AuthorizationValid("token tok2"));
    EXPECT_FALSE(a.AuthorizationValid("Bearer tok"));
}

TEST_F(ViewAccess, TokenIsTradedForACookie) {
    auto res = server_->GetWithoutToken("/?token=" + server_->token);
    ASSERT_TRUE(res);
    // The client does not follow the redirect, so the answer to the token itself can be checked.
    // The target has no query, which takes the token out of the address the browser shows.
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    const std::string cookie = res->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // Only the part before the first semicolon goes back to the server; the attributes after it
    // are for the browser.
    const std::string value = cookie.substr(0, cookie.find(';'));
    ASSERT_EQ(value.rfind("kiv_view=", 0), 0u);
    // 9 is the length of "kiv_view=". The cookie holds a secret of its own, not a copy of the
    // token.
    EXPECT_NE(value.substr(9), server_->token);
    EXPECT_EQ(value.size(), 9u + 32u);

    // With the cookie, the page and the API answer; without, nothing does.
    for (const char* path : {"/", "/app.js", "/app.css", "/api/info", "/api/frame?i=0", "/api/export"}) {
        auto ok = server_->GetWithoutToken(path, {{"Cookie", value}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200) << path;
        auto no = server_->GetWithoutToken(path);
        ASSERT_TRUE(no);
        EXPECT_EQ(no->status, 403) << path;
        EXPECT_NE(no->body.find("\"error\""), std::string::npos);
        // The token is valid as a token but not as a cookie value, so the two secrets cannot stand
        // in for each other.
        auto wrong = server_->GetWithoutToken(path, {{"Cookie", "kiv_view=" + server_->token}});
        EXPECT_EQ(wrong->status, 403) << path;
    }
    // This token has the right form, 32 hex digits, and is refused for its value alone.
    EXPECT_EQ(server_->GetWithoutToken("/?token=0123456789abcdef0123456789abcdef")->status, 403);
    EXPECT_EQ(server_->GetWithoutToken("/?token=")->status, 403);
    EXPECT_EQ(server_->GetWithoutToken("/api/info", {{"Authorization", "token " + server_->token}})->status, 200);
}

TEST_F(ViewAccess, HostAndOriginOverHttp) {
    const std::string port = std::to_string(server_->port);
    // Get sends a valid token, so the 403 here can only come from the Host, and two lines below
    // only from the Origin.
    EXPECT_EQ(server_->Get("/api/info", {{"Host", "evil.example:" + port}})->status, 403);
    EXPECT_EQ(server_->Get("/api/info", {{"Host", "localhost:" + port}})->status, 200);
    EXPECT_EQ(server_->Get("/api/info", {{"Origin", "http://evil.example"}})->status, 403);
    EXPECT_EQ(server_->Get("/api/info", {{"Origin", "http://127.0.0.1:" + port}})->status, 200);
    // A rebinding page cannot trade the token either.
    EXPECT_EQ(server_->GetWithoutToken("/?token=" + server_->token, {{"Host", "evil.example:" + port}})->status, 403);
}

TEST_F(ViewAccess, EveryAnswerCarriesThePolicyAndNoCors) {
    for (const char* path : {"/api/info", "/api/nothing", "/../../etc/passwd", "/api/frame?i=99"}) {
        // Without the token the answers are refusals, and those must carry the same headers as the
        // answers to a request that is let in.
        for (bool token : {true, false}) {
            auto res = token ? server_->Get(path, {{"Origin", "http://127.0.0.1:" + std::to_string(server_->port)}})
                             : server_->GetWithoutToken(path);
            ASSERT_TRUE(res) << path;
            EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos) << path;
            EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
            EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
            // Holds even for the request that sends the server's own origin.
            EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << path;
            // Counted because get_header_value shows one value only and would hide a header that
            // was added twice.
            EXPECT_EQ(res->get_header_value_count("Content-Security-Policy"), 1u);
        }
    }
    EXPECT_EQ(server_->Get("/api/nothing")->status, 404);
    EXPECT_EQ(server_->Get("/api/info")->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(server_->Get("/api/frame?i=0")->get_header_value("Cache-Control"), "private, max-age=3600");
    // No request names a file: paths outside the page are unknown.
    for (const char* path : {"/index.html/../a.raw", "/a.raw", "/api/frame/../../a.raw", "/%2e%2e/a.raw"})
        EXPECT_EQ(server_->Get(path)->status, 404) << path;
}

TEST_F(ViewAccess, StateChangesNeedTheRequestHeaderAndJson) {
    // The last argument leaves out the X-Kiv-Request header. A form on another site cannot set
    // such a header, so the token alone is not enough for a change.
    EXPECT_EQ(server_->PostJson("/api/export/cancel", "{}", false)->status, 403);
    // No export is running here: a cancel with nothing to stop still succeeds.
    EXPECT_EQ(server_->PostJson("/api/export/cancel", "{}", true)->status, 200);
    httplib::Headers h = {{"Authorization", "token " + server_->token}, {"X-Kiv-Request", "1"}};
    // Token and request header are both right, so the 400 is for the content type.
    EXPECT_EQ(server_->Client().Post("/api/export/cancel", h, "a=1", "application/x-www-form-urlencoded")->status, 400);
    // Known paths with the other method.
    EXPECT_EQ(server_->PostJson("/api/info", "{}")->status, 405);
    EXPECT_EQ(server_->Get("/api/export/cancel")->status, 405);
    EXPECT_EQ(server_->Client().Delete("/api/info", h)->status, 405);
    // A body beyond the bound.
    EXPECT_EQ(server_->PostJson("/api/export", std::string(100000, ' '))->status, 413);
}

}  // namespace
}  // namespace kiv::test
