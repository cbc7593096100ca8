#pragma once

#include "anonymizer/PortalHttp.h"
#include "anonymizer/PortalSession.h"
#include "anonymizer/PortalSettings.h"
#include "anonymizer/UploadForm.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LoginProposalFields;

// The portal client: version check, research-study list, login and the upload
// exchange of one rewritten file, each one synchronous request on the calling
// thread. The run itself (AnonymizationRun) sends its files through upload().
class communications {
public:
    // The client reads the session's upload answers and fills its lists; the session outlives
    // it. progressPage: the page a run shows its progress on, which the client only keeps.
    communications(PortalSession& session, PortalSettings settings, const void* progressPage = nullptr);
    virtual ~communications();

    communications(const communications&) = delete;
    communications& operator=(const communications&) = delete;

    const std::string boundary{UploadForm::boundary};
    // The page a run shows its progress on, as the application gave it; never dereferenced here.
    const void* const wiz;

    // Scheme and host of the portal, as the run builds its upload URL from.
    const std::string& portalBase() const;
    // Where the portal is and its time limits, for another client of the same portal.
    const PortalSettings& settings() const { return settings_; }

    // False only when the portal names a newer major.minor than ours.
    bool checkVersion();

    // Replaces the session's research studies and sorted visits when the reply
    // decodes; leaves them as they were otherwise, and marks the list unreadable. Always true.
    bool getResearchStudies();

    // Sends the credentials; true when the portal accepted them and its reply
    // was stored (in the session, or in `fields` for second opinion and research).
    // Every failure has shown its alert before false returns. `password` is the
    // case number for a second opinion.
    bool login(const std::string& username, const std::string& password, LoginProposalFields& fields);

    // Sends one upload body (form prefix, file bytes, closing text) and waits.
    // 200 accepted, another status refused, no reply failed. A request whose
    // URL would leave the portal is not sent and fails. The reply's body is
    // never read. Matches AnonymizationRun's UploadSender.
    UploadOutcome upload(const UploadRequest& request, std::span<const std::uint8_t> body) const;

    // The version rule: only major and minor count, compared as numbers.
    static bool isCurrentVersion(std::string_view localVersion, std::string_view reply);

    // Per study, [visit name, visit number] by ascending number.
    static SortedVisits sortVisits(const std::vector<ResearchStudy>& studies);

private:
    std::optional<std::string> loginURL() const;
    bool acceptLoginReply(const std::string& reply, LoginProposalFields& fields);

    PortalSession& session_;
    PortalSettings settings_;
    PortalHttp http_;
};
