/*
 * Talks to the portal in blocking requests and turns each reply into a flag, an outcome or new
 * session contents. A login picks its address by the session's sendReason, and for reason 1 by the
 * chosen study, so the study list has to be in the session first. The same sendReason then decides
 * whether the reply is split, parsed or merely stored. A failed login shows an alert, a failed
 * version check counts as current, and an undecodable study list only sets a flag in the session.
 */
#include "anonymizer/communications.h"

#include "anonymizer/LoginProposalFields.h"
#include "anonymizer/Utf8.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <utility>

namespace {

constexpr const char* communicationError =
    "An error occurred when trying to communicate with the server. Please try again at a later time.";

void criticalAlert(const std::string& message) {
    showAlert(Alert{AlertStyle::critical, message, "", {}});
}

// Keeps empty pieces, so n separators give n + 1 pieces: "A12=" gives "A12" and "", and an empty
// text gives one empty piece. The result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// An optional sign and digits only; anything else, or a value beyond 64 bits, is 0.
std::int64_t versionNumber(std::string_view piece) {
    std::string_view digits = piece;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::int64_t value = 0;
    // from_chars takes a minus but no plus, so the sign is stripped and only a minus is put back.
    // Parsing it together with the digits keeps the lowest 64-bit value in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    const auto result = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    return result.ec == std::errc() ? value : 0;
}

std::pair<std::int64_t, std::int64_t> majorMinor(std::string_view version) {
    std::vector<std::string> pieces = split(version, '.');
    // Dropping empty pieces moves later ones forward: "2..5" reads as 2 and 5, and ".3" as major
    // 3, minor 0. A missing piece counts as 0.
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    const std::int64_t major = pieces.size() > 0 ? versionNumber(pieces[0]) : 0;
    const std::int64_t minor = pieces.size() > 1 ? versionNumber(pieces[1]) : 0;
    return {major, minor};
}

}  // namespace

// http_ is built from the member settings_, since the parameter has been moved from by then. This
// relies on settings_ being declared before http_.
communications::communications(PortalSession& session, PortalSettings settings, const void* progressPage)
    : wiz(progressPage), session_(session), settings_(std::move(settings)), http_(settings_) {}

communications::~communications() = default;

const std::string& communications::portalBase() const {
    return settings_.baseUrl;
}

// Numeric comparison makes "2.10" newer than "2.9", where a text comparison would not. A reply
// without readable numbers counts as 0.0, so it is not newer than an ordinary local version.
bool communications::isCurrentVersion(std::string_view localVersion, std::string_view reply) {
    const auto [localMajor, localMinor] = majorMinor(localVersion);
    const auto [replyMajor, replyMinor] = majorMinor(reply);
    const bool newer = replyMajor > localMajor || (replyMajor == localMajor && replyMinor > localMinor);
    return !newer;
}

bool communications::checkVersion() {
    const auto url = settings_.endpoint("/quorvel/checkversion/pindrel/");
    if (!url) {
        return true;
    }
    const HttpReply reply = http_.get(*url);
    // With no usable answer the local version passes as current, so an unreachable portal does not
    // report it as outdated.
    if (!reply.hasData || !isValidUtf8(reply.body) || reply.body == "fail") {
        return true;
    }
    return isCurrentVersion(settings_.localVersion, reply.body);
}

SortedVisits communications::sortVisits(const std::vector<ResearchStudy>& studies) {
    SortedVisits sorted;
    sorted.reserve(studies.size());
    for (const auto& study : studies) {
        std::vector<std::pair<std::string, std::int64_t>> visits;
        // A study without visits still gets an empty entry, so entry i of the result belongs to
        // study i.
        if (study.visits) {
            visits.assign(study.visits->begin(), study.visits->end());
        }
        // Stable, so visits sharing a number stay in the order the study lists them.
        std::stable_sort(visits.begin(), visits.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<std::vector<std::string>> entry;
        entry.reserve(visits.size());
        for (const auto& [name, number] : visits) {
            entry.push_back({name, std::to_string(number)});
        }
        sorted.push_back(std::move(entry));
    }
    return sorted;
}

bool communications::getResearchStudies() {
    const auto url = settings_.endpoint("/quorvel/anonymizerstudies/");
    if (!url) {
        return true;
    }
    const HttpReply reply = http_.get(*url);
    if (!reply.hasData) {
        return true;
    }
    try {
        // Parsing and sorting finish before the session is touched, so an exception in either
        // leaves both old lists in place. The visits are derived before the studies are moved
        // away.
        auto studies = ResearchStudy::listFromJson(nlohmann::json::parse(reply.body));
        auto visits = sortVisits(studies);
        session_.replaceResearchStudies(std::move(studies), std::move(visits));
        session_.studyListUnreadable = false;
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
        session_.studyListUnreadable = true;
    }
    return true;
}

std::optional<std::string> communications::loginURL() const {
    if (session_.sendReason != 1) {
        return settings_.endpoint("/qrvl/uploads_html.login");
    }
    std::string loginUrl;
    {
        // The lock covers both the range check and the copy of the address, so the list cannot be
        // replaced between them by a holder of the same mutex. With three studies, indexes 0 to 2
        // pass; the sign is tested before the cast, which would turn -1 into a huge number.
        const std::lock_guard lock(session_.portalMutex);
        const std::int64_t index = session_.researchStudy;
        if (index < 0 || static_cast<std::uint64_t>(index) >= session_.researchStudies.size()) {
            return std::nullopt;
        }
        loginUrl = session_.researchStudies[static_cast<std::size_t>(index)].loginUrl;
    }
    return settings_.endpoint("/" + loginUrl);
}

bool communications::login(const std::string& username, const std::string& password, LoginProposalFields& fields) {
    if (!session_.send) {
        criticalAlert("Please select an Upload target.");
        return false;
    }
    const auto url = loginURL();
    if (!url) {
        criticalAlert(communicationError);
        return false;
    }
    // The shorter limit wins: a total of 600 and a login limit of 60 give 60. The copy leaves
    // settings_ and http_ unchanged for uploads.
    PortalSettings bounded = settings_;
    bounded.totalTimeout = std::min(settings_.totalTimeout, settings_.loginTimeout);
    const HttpReply reply = PortalHttp(bounded).post(*url, UploadForm::contentType(),
                                                     UploadForm::textPart("username", username, true) +
                                                         UploadForm::textPart("password", password) +
                                                         UploadForm::closing());
    if (!reply.hasData || reply.status != 200 || !isValidUtf8(reply.body)) {
        criticalAlert(communicationError);
        return false;
    }
    // These two answers arrive with status 200, so they are caught here, before acceptLoginReply
    // would store them as results.
    if (reply.body == "fail") {
        criticalAlert(session_.sendReason == 2 ? "Invalid email address or case number"
                                               : "Invalid username or password.");
        return false;
    }
    if (reply.body == "none") {
        criticalAlert("No patients are available for your credentials.");
        return false;
    }
    return acceptLoginReply(reply.body, fields);
}

bool communications::acceptLoginReply(const std::string& reply, LoginProposalFields& fields) {
    // The raw reply is stored before it is decoded, so it stays in the session even when decoding
    // fails below.
    session_.replaceCommResults(reply);
    const std::int64_t reason = session_.sendReason;
    if (reason == 2 || reason == 3) {
        // "A12=3" puts A12 in both the name and the ID, and 3 in the repeat field. Pieces after a
        // second "=" are ignored.
        const auto pieces = split(reply, '=');
        if (pieces.size() < 2) {
            criticalAlert(communicationError);
            return false;
        }
        // The lambda captures locals by reference, which is sound because sync returns only once
        // it has run.
        mainQueue().sync([&] {
            fields.setNewPatientName(pieces[0]);
            fields.setNewPatientID(pieces[0]);
            fields.setRepeatField(pieces[1]);
        });
        return true;
    }
    if (reason == 1) {
        try {
            session_.replaceResearchPatients(ResearchPatient::listFromJson(nlohmann::json::parse(reply)));
        } catch (const std::exception& error) {
            std::cout << error.what() << std::endl;
            criticalAlert(communicationError);
            return false;
        }
    }
    return true;
}

UploadOutcome communications::upload(const UploadRequest& request, std::span<const std::uint8_t> body) const {
    // Checked before anything is sent, so file bytes go only to a URL the settings recognise as
    // the portal's.
    if (request.method != "POST" || !settings_.isOnPortal(request.url)) {
        return UploadOutcome::failed;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    const HttpReply reply = http_.post(request.url, request.contentType, bytes);
    if (!reply.hasData) {
        switch (reply.failure) {
            case HttpReply::Failure::timedOut:
                return UploadOutcome::timedOut;
            case HttpReply::Failure::dropped:
                return UploadOutcome::dropped;
            case HttpReply::Failure::unreachable:
                return UploadOutcome::failed;
        }
        // Reached only if failure holds a value outside the cases above.
        return UploadOutcome::failed;
    }
    // Only 200 is accepted; another success status such as 204 counts as refused.
    return reply.status == 200 ? UploadOutcome::accepted : UploadOutcome::refused;
}
