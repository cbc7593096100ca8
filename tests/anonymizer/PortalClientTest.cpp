/*
 * Exercises the HTTP client against a FakePortal that records the requests it gets: the version
 * check, the study list, login and upload, with the URL rules of PortalSettings tested on their
 * own. A test first sets the portal's reply or failure mode, then calls the client, and then looks
 * at the returned value, the recorded requests, the alerts and the PortalSession. Clients made in
 * one test work on the same PortalSession, so what one call stores is there for the next, and the
 * order of calls within a test matters.
 */
#include "support/FakePortal.h"

#include "anonymizer/LoginProposalFields.h"
#include "anonymizer/communications.h"
#include "platform/Alert.h"
#include "platform/ConcurrentQueue.h"
#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class RecordingAlerts : public AlertPresenter {
public:
    // Records the alert and returns at once, so a login that fails does not wait for somebody to
    // press a button.
    std::size_t present(const Alert& alert) override {
        alerts.push_back(alert);
        return 0;
    }
    // Reduces the alerts to their texts, in the order they were raised, so one comparison checks
    // wording, number and order together.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& alert : alerts) {
            texts.push_back(alert.message);
        }
        return texts;
    }
    std::vector<Alert> alerts;
};

class RecordingFields : public LoginProposalFields {
public:
    void setNewPatientName(const std::string& text) override { name = text; }
    void setNewPatientID(const std::string& text) override { id = text; }
    void setRepeatField(const std::string& text) override { repeat = text; }
    // The optionals start empty, which lets a test tell a field that was never set from one that
    // was set to an empty string.
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::string> repeat;
};

// The text expected for the login failures that have no message of their own: no reply, a bad
// status, an undecodable reply or a study that cannot be used.
const std::string communicationError =
    "An error occurred when trying to communicate with the server. Please try again at a later time.";

// Collects names into a set, so order does not matter but an additional header name makes an exact
// comparison fail. A name sent twice shows up once.
std::set<std::string> headerNames(const RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& header : request.headers) {
        names.insert(header.first);
    }
    return names;
}

// Returns the first header whose name matches exactly, case included. The placeholder keeps an
// absent header distinct from one with an empty value when a comparison fails.
std::string header(const RecordedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) {
            return value;
        }
    }
    return "<missing>";
}

// Builds a study with just the fields these tests look at. Passing std::nullopt for the visits
// means that the study has no visit map at all, which is not the same as an empty map.
ResearchStudy study(std::string loginUrl, std::string uploadUrl,
                    std::optional<std::map<std::string, std::int64_t>> visits) {
    ResearchStudy s;
    s.loginUrl = std::move(loginUrl);
    s.uploadUrl = std::move(uploadUrl);
    s.displayName = "Study";
    s.visits = std::move(visits);
    return s;
}

class PortalClient : public ::testing::Test {
protected:
    // The queue and the alert recorder have to be in place before a client is used, because alerts
    // are reported through the installed presenter and not through anything handed to the client.
    void SetUp() override {
        setMainQueue(main);
        setAlertPresenter(alerts);
    }
    // Takes the recorder out again so that alerts raised after this test do not end up in its
    // list.
    void TearDown() override { setAlertPresenter(nullptr); }

    // The timeouts limit how long a broken test can hang. Tests about a silent portal copy these
    // settings and lower totalTimeout, so they need not wait the full 5 seconds.
    PortalSettings settings(const std::string& baseUrl) const {
        PortalSettings s;
        s.baseUrl = baseUrl;
        s.localVersion = "2.9";
        s.connectTimeout = 2s;
        s.totalTimeout = 5s;
        s.stallTimeout = 5s;
        return s;
    }
    // Makes a new client on each call, but all of them refer to the fixture's session. A second
    // client therefore sees the studies, patients and flags that the first one left.
    std::unique_ptr<communications> client() {
        return std::make_unique<communications>(data, settings(portal.baseUrl()));
    }

    // Clients are temporaries or locals of a test body, so they are destroyed before these members
    // and do not outlive the session or the portal they use.
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    FakePortal portal;
    PortalSession data;
};

// ---- version check

TEST(VersionRule, OnlyANewerMajorOrMinorComparedAsNumbersCountsAsNewer) {
    // The field current is the expected result: true means that the reply names nothing newer than
    // the local version.
    struct Case {
        const char* local;
        const char* reply;
        bool current;
    };
    // Pieces between dots are compared as numbers, so 2.10 is newer than 2.9 because 10 > 9,
    // although it sorts lower as text. The third piece is ignored, which makes 2.9.7 current for
    // 2.9.1. Empty pieces are skipped, so "..3.." reads as major 3. A piece that is no number or
    // does not fit counts as 0: in "2.10\n" the last piece carries the line break, giving 2.0,
    // which is older than 2.9.
    const Case cases[] = {
        {"2.9", "3", false},
        {"2.9", "2.10", false},
        {"2.9.1", "2.9.7", true},
        {"2.9", "2.9", true},
        {"2.9", "2.8", true},
        {"2.9", "1.99", true},
        {"2.9", "", true},
        {"2.9", "fail", true},
        {"2.9", "<html><body>502 Bad Gateway</body></html>", true},
        {"2.9", "..3..", false},
        {"2.9", "+2.+10", false},
        {"2.9", "2.10\n", true},
        {"2.9", "-3.0", true},
        {"2.9", "99999999999999999999.0", true},
        {"1.0.0", "1.0.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(communications::isCurrentVersion(c.local, c.reply), c.current) << c.local << " vs " << c.reply;
    }
}

TEST_F(PortalClient, VersionCheckSendsAPlainGetAndReadsTheReply) {
    // The route gets a new reply before each request, so the four checks see 2.10, fail, 3.0 and
    // undecodable text in that order.
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "2.10", {}});
    EXPECT_FALSE(client()->checkVersion());
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "fail", {}});
    EXPECT_TRUE(client()->checkVersion());
    // The status is not examined: an error page's pieces count as 0.
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {500, "3.0", {}});
    EXPECT_FALSE(client()->checkVersion());
    // The byte 0xFF cannot occur in UTF-8, so the body is not valid text and is not read as 3.0,
    // which would have counted as newer. The literal is split because "\xff3" would be taken as
    // one longer hex escape.
    portal.answer("GET", "/quorvel/checkversion/pindrel/",
                  {200,
                   "\xff"
                   "3.0",
                   {}});
    EXPECT_TRUE(client()->checkVersion());

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].requestLine, "GET /quorvel/checkversion/pindrel/ HTTP/1.1");
    // Comparing the whole set shows that the request carries no further header, such as a
    // User-Agent or a cookie.
    EXPECT_EQ(headerNames(requests[0]), (std::set<std::string>{"Host", "Accept"}));
    EXPECT_EQ(requests[0].body, "");
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(PortalClient, VersionCheckWithoutAServerOrAReplyIsCurrent) {
    // Covers both ways to get no reply: a port where nothing listens, and a portal that takes the
    // connection and drops it. With nothing to compare, the local version counts as current.
    communications unreachable(data, settings(closedPortUrl()));
    EXPECT_TRUE(unreachable.checkVersion());
    portal.setMode(FakePortal::Mode::drop);
    EXPECT_TRUE(client()->checkVersion());
}

// ---- study list

TEST_F(PortalClient, StudyListReplacesTheStudiesAndSortsEachStudysVisitsByNumber) {
    // The three studies cover visits listed out of order, two visits that share a number, and no
    // visits at all.
    portal.answer("GET", "/quorvel/anonymizerstudies/",
                  {200,
                   R"([
        {"loginUrl": "s/1/login", "uploadUrl": "s/1/upload", "displayName": "One", "newNamePattern": "N",
         "newIdPattern": "I", "startSequenceChoice": false, "visits": {"Month 6": 3, "Baseline": 1, "Month 3": 2}},
        {"loginUrl": "s/2/login", "uploadUrl": "s/2/upload", "displayName": "Two", "newNamePattern": "N",
         "newIdPattern": "I", "startSequenceChoice": true, "visits": {"B": 10, "A": 10}},
        {"loginUrl": "s/3/login", "uploadUrl": "s/3/upload", "displayName": "Three", "newNamePattern": "N",
         "newIdPattern": "I", "startSequenceChoice": true}
    ])",
                   {}});
    EXPECT_TRUE(client()->getResearchStudies());

    ASSERT_EQ(data.researchStudies.size(), 3U);
    EXPECT_EQ(data.researchStudies[1].displayName, "Two");
    ASSERT_EQ(data.sortedVisits.size(), 3U);
    // Each entry is a pair of visit name and number as text, ordered by number: Month 6 comes
    // first in the reply but last here because its number is 3.
    EXPECT_EQ(data.sortedVisits[0],
              (std::vector<std::vector<std::string>>{{"Baseline", "1"}, {"Month 3", "2"}, {"Month 6", "3"}}));
    // Both visits have the number 10, so their order among themselves is not fixed. The names are
    // compared as a set for that reason.
    ASSERT_EQ(data.sortedVisits[1].size(), 2U);
    const std::set<std::string> shared{data.sortedVisits[1][0][0], data.sortedVisits[1][1][0]};
    EXPECT_EQ(shared, (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(data.sortedVisits[1][0][1], "10");
    // A study without visits still gets an entry, an empty one. That keeps sortedVisits[i]
    // belonging to researchStudies[i].
    EXPECT_TRUE(data.sortedVisits[2].empty());

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].requestLine, "GET /quorvel/anonymizerstudies/ HTTP/1.1");
    EXPECT_EQ(headerNames(requests[0]), (std::set<std::string>{"Host", "Accept"}));
}

TEST_F(PortalClient, StudyListThatDoesNotDecodeLeavesTheListsAsTheyWere) {
    // Puts one old study and its empty visit list in place first, so that a reply which wrongly
    // replaces or clears the lists is noticed.
    data.replaceResearchStudies({study("old/login", "old/upload", std::nullopt)}, {{}});
    // The first reply has a good study followed by one whose startSequenceChoice is a string
    // instead of a boolean, so one bad study must reject the whole list. The others are an object
    // where an array is needed, text that is not JSON, and an empty body.
    const char* replies[] = {
        R"([{"loginUrl": "a", "uploadUrl": "b", "displayName": "c", "newNamePattern": "d", "newIdPattern": "e",
            "startSequenceChoice": true},
           {"loginUrl": "a", "uploadUrl": "b", "displayName": "c", "newNamePattern": "d", "newIdPattern": "e",
            "startSequenceChoice": "true"}])",
        R"({"loginUrl": "a"})",
        "<html>Service unavailable</html>",
        "",
    };
    for (const char* reply : replies) {
        portal.answer("GET", "/quorvel/anonymizerstudies/", {200, reply, {}});
        // A decoding failure has to print exactly one line, hence the count of line breaks.
        // Capturing starts just before the call so that nothing else is counted.
        testing::internal::CaptureStdout();
        // The result is true even though nothing was decoded. Callers that need to know whether
        // the list could be read have to look at studyListUnreadable.
        EXPECT_TRUE(client()->getResearchStudies());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(printed.empty()) << reply;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        ASSERT_EQ(data.researchStudies.size(), 1U);
        EXPECT_EQ(data.researchStudies[0].loginUrl, "old/login");
        EXPECT_EQ(data.sortedVisits.size(), 1U);
        EXPECT_TRUE(data.studyListUnreadable) << reply;
    }
    // Without a reply both the lists and the flag keep their values, so the flag is still true
    // from the last reply that could not be decoded.
    communications unreachable(data, settings(closedPortUrl()));
    EXPECT_TRUE(unreachable.getResearchStudies());
    EXPECT_EQ(data.researchStudies.size(), 1U);
    EXPECT_TRUE(data.studyListUnreadable) << "no reply says nothing of the list";

    // An empty array is a valid list, and decoding it is what clears the flag.
    portal.answer("GET", "/quorvel/anonymizerstudies/", {200, "[]", {}});
    EXPECT_TRUE(client()->getResearchStudies());
    EXPECT_FALSE(data.studyListUnreadable);
}

TEST_F(PortalClient, StudyListOnAWorkerThreadWhileTheMainThreadReadsTheLists) {
    portal.answer("GET", "/quorvel/anonymizerstudies/",
                  {200,
                   R"([{"loginUrl": "a", "uploadUrl": "b",
        "displayName": "c", "newNamePattern": "d", "newIdPattern": "e", "startSequenceChoice": true,
        "visits": {"V": 1}}])",
                   {}});
    // The client and the flag are declared before the worker, so they are destroyed after it. The
    // task holds references to both.
    auto comm = client();
    std::atomic<bool> done{false};
    ConcurrentQueue worker("test.portal");
    worker.async([&] {
        comm->getResearchStudies();
        done = true;
    });
    std::size_t seen = 0;
    // Reads the lists again and again until the worker has finished. The lock is released at the
    // end of each round, which is what lets the worker in to store the new lists. Since both lists
    // must change under that one lock, their sizes agree whenever the main thread looks.
    while (!done) {
        // Both lists under one lock: they change together.
        const std::lock_guard lock(data.portalMutex);
        ASSERT_EQ(data.researchStudies.size(), data.sortedVisits.size());
        seen = data.researchStudies.size();
    }
    // Called after the loop, when this thread no longer holds portalMutex.
    EXPECT_EQ(data.researchStudiesSnapshot().size(), 1U);
    // The loop may have seen the lists before the change (0 studies), after it (1), or not at all
    // if the worker finished first, so an exact number cannot be expected.
    EXPECT_LE(seen, 1U);
}

// ---- login

const std::string loginBody(const std::string& username, const std::string& password) {
    // Spells out the expected body as literal text instead of building it with the program's form
    // code, so a change to the boundary, the line ends or the part headers shows up. Only the
    // username part names a charset.
    return "--AaB03xy\r\nContent-Disposition: form-data; name=\"username\"\r\nContent-Type: text/plain; "
           "charset=UTF-8\r\n\r\n" +
           username +
           "\r\n--AaB03xy\r\nContent-Disposition: form-data; name=\"password\"\r\nContent-Type: text/plain\r\n\r\n" +
           password + "\r\n--AaB03xy--\r\n";
}

TEST_F(PortalClient, LoginWithoutAnUploadTargetAlertsAndSendsNothing) {
    // A send value of false stops the login before it makes a request, although the sendReason is
    // one that the other tests log in with.
    data.send = false;
    data.sendReason = 3;
    RecordingFields fields;
    EXPECT_FALSE(client()->login("user", "secret", fields));
    EXPECT_EQ(alerts->messages(), std::vector<std::string>{"Please select an Upload target."});
    EXPECT_EQ(alerts->alerts[0].style, AlertStyle::critical);
    EXPECT_TRUE(alerts->alerts[0].buttons.empty());
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(PortalClient, LoginPostsTheFormByteForByteAndFillsTheProposal) {
    data.send = true;
    data.sendReason = 3;
    // The reply is split at the equals signs: the first piece, SMITH^RES, fills both name and ID,
    // the second, 7, fills the repeat field, and the rest is dropped. The session keeps the reply
    // whole in commResults.
    portal.answer("POST", "/qrvl/uploads_html.login", {200, "SMITH^RES=7=ignored", {}});
    RecordingFields fields;
    // The password contains umlauts and double quotes, which must reach the portal unescaped and
    // not re-encoded.
    EXPECT_TRUE(client()->login("anne@example.org", "pässwörd \"x\"", fields));

    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_EQ(fields.name, "SMITH^RES");
    EXPECT_EQ(fields.id, "SMITH^RES");
    EXPECT_EQ(fields.repeat, "7");
    EXPECT_EQ(data.commResults, "SMITH^RES=7=ignored");

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_EQ(request.requestLine, "POST /qrvl/uploads_html.login HTTP/1.1");
    EXPECT_EQ(header(request, "Content-Type"), "multipart/form-data; boundary=AaB03xy");
    EXPECT_EQ(headerNames(request), (std::set<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
    EXPECT_EQ(request.body, loginBody("anne@example.org", "pässwörd \"x\""));
    // The length must count bytes and not characters: an umlaut takes two bytes in UTF-8.
    EXPECT_EQ(header(request, "Content-Length"), std::to_string(request.body.size()));
}

TEST_F(PortalClient, EveryLoginReplyThatIsNotAProposalAlertsWithItsTextAndFails) {
    struct Case {
        std::int64_t sendReason;
        int status;
        std::string reply;
        std::string alert;
    };
    // The message for "fail" depends on the sendReason: 2 asks about a case number, 3 about a
    // password. NAME=1 would be a valid proposal, so with 500 and 302 it is the status that makes
    // the login fail. In "\xc3\x28" the first byte announces a two-byte character and the second
    // cannot continue it, so the text is not valid UTF-8.
    const Case cases[] = {
        {2, 200, "fail", "Invalid email address or case number"},
        {3, 200, "fail", "Invalid username or password."},
        {2, 200, "none", "No patients are available for your credentials."},
        {3, 500, "NAME=1", communicationError},
        {3, 302, "NAME=1", communicationError},
        {3, 200, "\xc3\x28=1", communicationError},
        {3, 200, "NAME WITHOUT EQUALS", communicationError},
        {2, 200, "", communicationError},
    };
    for (const auto& c : cases) {
        data.send = true;
        data.sendReason = c.sendReason;
        // The recorder belongs to the fixture and would otherwise still hold the alerts of earlier
        // cases.
        alerts->alerts.clear();
        portal.answer("POST", "/qrvl/uploads_html.login", {c.status, c.reply, {}});
        RecordingFields fields;
        EXPECT_FALSE(client()->login("user", "secret", fields)) << c.reply;
        EXPECT_EQ(alerts->messages(), std::vector<std::string>{c.alert}) << c.reply;
        // A rejected reply must leave all three fields unset, not filled in part.
        EXPECT_FALSE(fields.name || fields.id || fields.repeat) << c.reply;
    }
}

TEST_F(PortalClient, LoginWithoutAReplyAlertsAndFails) {
    data.send = true;
    data.sendReason = 3;
    RecordingFields fields;
    communications unreachable(data, settings(closedPortUrl()));
    EXPECT_FALSE(unreachable.login("user", "secret", fields));
    portal.setMode(FakePortal::Mode::drop);
    EXPECT_FALSE(client()->login("user", "secret", fields));
    // Two alerts for two failed logins: each failure is reported once, whether the connection was
    // refused or dropped.
    EXPECT_EQ(alerts->messages(), (std::vector<std::string>{communicationError, communicationError}));
}

TEST_F(PortalClient, LoginToAPortalThatNeverAnswersTimesOutAsNoReply) {
    data.send = true;
    data.sendReason = 3;
    portal.setMode(FakePortal::Mode::stall);
    auto s = settings(portal.baseUrl());
    // Just the total time is shortened. The connection itself succeeds and only the reply is
    // missing, so this is the limit that ends the wait.
    s.totalTimeout = 300ms;
    communications slow(data, s);
    RecordingFields fields;
    EXPECT_FALSE(slow.login("user", "secret", fields));
    EXPECT_EQ(alerts->messages(), std::vector<std::string>{communicationError});
    // The portal did receive the request, so the failure comes from waiting for the reply. One
    // request also means that the login is not repeated after a timeout.
    EXPECT_EQ(portal.requests().size(), 1U);
}

TEST_F(PortalClient, LoginForAResearchStudyUsesItsLoginUrlAndStoresItsPatients) {
    data.send = true;
    data.sendReason = 1;
    // With sendReason 1 the login URL comes from the study at index researchStudy, counted from 0.
    // Index 1 picks studies/9/login; the first study has "x" as its URL, so a wrong index would
    // not reach the prepared reply. The stored URL lacks a leading slash, which the client adds.
    data.replaceResearchStudies(
        {study("x", "x", std::nullopt), study("studies/9/login", "studies/9/upload", std::nullopt)}, {{}, {}});
    data.researchStudy = 1;
    portal.answer("POST", "/studies/9/login",
                  {200, R"([{"db_id": "12", "display_name": "P 12", "patterns": {"{p}": "12"}}])", {}});
    RecordingFields fields;
    EXPECT_TRUE(client()->login("user", "secret", fields));
    ASSERT_EQ(data.researchPatients.size(), 1U);
    EXPECT_EQ(data.researchPatients[0].db_id, "12");
    // This login stores a patient list and proposes no name, so the fields stay unset.
    EXPECT_FALSE(fields.name);
    EXPECT_EQ(portal.requests().at(0).requestLine, "POST /studies/9/login HTTP/1.1");
    EXPECT_EQ(portal.requests().at(0).body, loginBody("user", "secret"));

    // A list with one bad patient fails whole and leaves the old list.
    portal.answer("POST", "/studies/9/login",
                  {200,
                   R"([{"db_id": "13", "display_name": "P 13", "patterns": {}}, {"db_id": "14", "display_name": "P"}])",
                   {}});
    // The second patient has no patterns, which makes decoding fail. That is printed to standard
    // output as well as reported by the general alert.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(client()->login("user", "secret", fields));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(alerts->messages(), std::vector<std::string>{communicationError});
    ASSERT_EQ(data.researchPatients.size(), 1U);
    EXPECT_EQ(data.researchPatients[0].db_id, "12");
}

TEST_F(PortalClient, LoginForAMissingStudyOrAnUnusableStudyUrlSendsNothing) {
    data.send = true;
    data.sendReason = 1;
    RecordingFields fields;
    // The list of studies is still empty, so even index 0 is out of range.
    data.researchStudy = 0;
    EXPECT_FALSE(client()->login("user", "secret", fields));
    // The line break in the URL would end the request line early and add a Host header of its own,
    // so the URL must be refused before anything is sent.
    data.replaceResearchStudies({study("login\r\nHost: elsewhere", "u", std::nullopt)}, {{}});
    EXPECT_FALSE(client()->login("user", "secret", fields));
    // A negative index has to be caught too, although the list now has an entry.
    data.researchStudy = -1;
    EXPECT_FALSE(client()->login("user", "secret", fields));
    EXPECT_EQ(alerts->messages(), (std::vector<std::string>(3, communicationError)));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(PortalClient, LoginIsNeverRedirectedWithTheCredentials) {
    FakePortal elsewhere;
    // The second portal would answer with a valid proposal. Had the client followed the redirect,
    // the login would succeed and this portal would have a recorded request.
    elsewhere.answer("POST", "/steal", {200, "NAME=1", {}});
    data.send = true;
    data.sendReason = 3;
    // Status 307 asks for the same method and body at the new address, so following it would
    // repeat the username and password there.
    portal.answer("POST", "/qrvl/uploads_html.login", {307, "", {{"Location", elsewhere.baseUrl() + "/steal"}}});
    RecordingFields fields;
    EXPECT_FALSE(client()->login("user", "secret", fields));
    EXPECT_EQ(alerts->messages(), std::vector<std::string>{communicationError});
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(PortalSettings, EndpointsThatWouldLeaveThePortalAreRefused) {
    PortalSettings settings;
    // The base has no trailing slash, so the character that starts the path decides whether the
    // host name stays what it is.
    settings.baseUrl = "https://portal.orvane.example";
    EXPECT_EQ(settings.endpoint("/quorvel/anonymizerstudies/"),
              "https://portal.orvane.example/quorvel/anonymizerstudies/");
    EXPECT_EQ(settings.endpoint("/studies/9/login?x=1"), "https://portal.orvane.example/studies/9/login?x=1");
    // Two leading slashes could be read as the start of another host. The result must exist and
    // begin with the portal's own address; a refusal would fail here as well, since the empty
    // string does not have that prefix.
    EXPECT_EQ(settings.endpoint("//other.example/x").value_or("").rfind("https://portal.orvane.example/", 0), 0U);
    // Put directly after the base, a leading dot would lengthen the host name, a colon would add a
    // port, and an at sign would turn the portal's name into user information for another host.
    // The remaining paths contain a space, a line break or a control character.
    const char* refused[] = {".attacker.example/x", ":8443/x", "@attacker.example/x", "/a b", "/a\r\nHost: x", "/\x7f"};
    for (const char* path : refused) {
        EXPECT_FALSE(settings.endpoint(path).has_value()) << path;
    }
    // The scheme of the base counts as well: with ftp even a plain path gives no endpoint.
    settings.baseUrl = "ftp://portal.orvane.example";
    EXPECT_FALSE(settings.endpoint("/x").has_value());
}

TEST(PortalSettings, TheBuildsPortalIsReachedOverHttps) {
    const auto settings = PortalSettings::fromBundle();
    EXPECT_EQ(settings.baseUrl.rfind("https://", 0), 0U);
    EXPECT_FALSE(settings.localVersion.empty());
}

// ---- upload

std::string filePart(const std::string& name, const std::string& contentType, const std::string& value, bool first) {
    return std::string(first ? "" : "\r\n") + "--AaB03xy\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + value;
}

// Begins with the line break that closes the preceding text part and ends with the empty line
// after which the raw file bytes start.
const std::string fileHead =
    "\r\n--AaB03xy\r\nContent-Disposition: form-data; name=\"i_file\"; filename=\"image\"\r\n"
    "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
const std::string closing = "\r\n--AaB03xy--\r\n";

// Contains a zero byte, a line break, bytes that are not valid UTF-8 and two trailing dashes, all
// of which must arrive unchanged and not be mistaken for the end of the text or for a boundary.
const std::vector<std::uint8_t> fileBytes{'D', 'I', 'C', 'M', 0x00, 0x01, '\r', '\n', 0xFF, 0xFE, '-', '-'};

// Copies by range, so the zero byte does not end the string.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

UploadRequest uploadRequest(const std::string& url) {
    return UploadRequest{url, UploadForm::contentType()};
}

// Builds the body with the program's own UploadForm, while the expected text is put together from
// literals. The comparison of the two therefore tests UploadForm as well as the transfer.
std::vector<std::uint8_t> uploadBody(const std::string& newID) {
    const std::string prefix = UploadForm::textPart("i_username", "anne", true) +
                               UploadForm::textPart("i_password", "secret") +
                               UploadForm::textPart("i_patient_id", newID) + UploadForm::fileHeader();
    return UploadForm::body(prefix, fileBytes);
}

TEST_F(PortalClient, UploadSendsTheFormAndTheFileBytesUnchanged) {
    portal.answer("POST", "/qrvl/uploads_html.auto_upload", {200, "whatever", {}});
    auto comm = client();
    const auto request = uploadRequest(comm->portalBase() + "/qrvl/uploads_html.auto_upload");
    // The reply's text plays no part here: "whatever" with status 200 is accepted.
    EXPECT_EQ(comm->upload(request, uploadBody("ANON1")), UploadOutcome::accepted);

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].requestLine, "POST /qrvl/uploads_html.auto_upload HTTP/1.1");
    EXPECT_EQ(header(requests[0], "Content-Type"), "multipart/form-data; boundary=AaB03xy");
    EXPECT_EQ(headerNames(requests[0]), (std::set<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
    const std::string expected = filePart("i_username", "text/plain; charset=UTF-8", "anne", true) +
                                 filePart("i_password", "text/plain", "secret", false) +
                                 filePart("i_patient_id", "text/plain", "ANON1", false) + fileHead + asText(fileBytes) +
                                 closing;
    EXPECT_EQ(requests[0].body, expected);
}

TEST_F(PortalClient, UploadOutcomeFollowsTheReply) {
    struct Case {
        FakePortal::Mode mode;
        int status;
        UploadOutcome outcome;
    };
    // The outcomes keep apart a portal that answered with an error status (refused), a connection
    // lost before the reply (dropped) and, below the loop, one that could not be opened (failed).
    // In drop mode the status in the table goes unused.
    const Case cases[] = {
        {FakePortal::Mode::answer, 200, UploadOutcome::accepted},
        {FakePortal::Mode::answer, 500, UploadOutcome::refused},
        {FakePortal::Mode::answer, 404, UploadOutcome::refused},
        {FakePortal::Mode::drop, 200, UploadOutcome::dropped},
    };
    auto comm = client();
    const auto request = uploadRequest(comm->portalBase() + "/qrvl/uploads_html.auto_upload");
    for (const auto& c : cases) {
        portal.setMode(c.mode);
        portal.answer("POST", "/qrvl/uploads_html.auto_upload", {c.status, "", {}});
        EXPECT_EQ(comm->upload(request, uploadBody("ID")), c.outcome) << c.status;
    }
    communications unreachable(data, settings(closedPortUrl()));
    EXPECT_EQ(unreachable.upload(uploadRequest(unreachable.portalBase() + "/qrvl/uploads_html.auto_upload"),
                                 uploadBody("ID")),
              UploadOutcome::failed);
}

TEST_F(PortalClient, UploadToAPortalThatNeverAnswersTimesOut) {
    portal.setMode(FakePortal::Mode::stall);
    auto s = settings(portal.baseUrl());
    s.totalTimeout = 300ms;
    communications slow(data, s);
    // An upload reports a timeout as its own outcome, whereas a login in the same situation just
    // shows the general communication error.
    EXPECT_EQ(slow.upload(uploadRequest(slow.portalBase() + "/qrvl/uploads_html.auto_upload"), uploadBody("ID")),
              UploadOutcome::timedOut);
}

TEST_F(PortalClient, UploadIsNeverSentOrRedirectedAwayFromThePortal) {
    FakePortal elsewhere;
    elsewhere.answer("POST", "/steal", {200, "", {}});
    // Status 308 asks for the method and body to be repeated at the new address. The upload must
    // treat it as a refusal and not follow it.
    portal.answer("POST", "/qrvl/uploads_html.auto_upload", {308, "", {{"Location", elsewhere.baseUrl() + "/steal"}}});
    auto comm = client();
    EXPECT_EQ(comm->upload(uploadRequest(comm->portalBase() + "/qrvl/uploads_html.auto_upload"), uploadBody("ID")),
              UploadOutcome::refused);
    // A study's upload path that takes the request to another host or port.
    const std::string base = comm->portalBase();
    // The last three begin with the portal's own base, so comparing that prefix is not enough: the
    // added text lengthens the host name, adds a digit to the port, or puts a space into the path.
    const std::string away[] = {elsewhere.baseUrl() + "/steal", base + ".evil.example/x", base + "0/x", base + "/a b"};
    for (const auto& url : away) {
        EXPECT_EQ(comm->upload(uploadRequest(url), uploadBody("ID")), UploadOutcome::failed) << url;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // The one request is the first upload. The four URLs in the loop failed before anything was
    // sent.
    EXPECT_EQ(portal.requests().size(), 1U);
}

}  // namespace
