#pragma once

#include "anonymizer/PortalHttp.h"
#include "anonymizer/PortalSettings.h"
#include "anonymizer/UploadForm.h"
#include "dicom/Data.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LoginProposalFields;
class Step6Controller;

// The portal client: version check, research-study list, login and the upload
// exchange of one rewritten file, each one synchronous request on the calling
// thread. The run itself (AnonymizationRun) sends its files through upload().
class communications {
public:
    // The build's portal, the process's Data.
    communications();
    communications(Data& data, PortalSettings settings);
    virtual ~communications();

    communications(const communications&) = delete;
    communications& operator=(const communications&) = delete;

    const std::string boundary{UploadForm::boundary};
    Step6Controller* const wiz;

    // Scheme and host of the portal, as the run builds its upload URL from.
    const std::string& portalBase() const;

    // False only when the portal names a newer major.minor than ours.
    bool checkVersion();

    // Replaces Data's research studies and sorted visits when the reply
    // decodes; leaves them as they were otherwise. Always true.
    bool getResearchStudies();

    // Sends the credentials; true when the portal accepted them and its reply
    // was stored (in Data, or in `fields` for second opinion and research).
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

    Data& data_;
    PortalSettings settings_;
    PortalHttp http_;
};
