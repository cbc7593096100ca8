#include "app/run/DestinationCheck.h"

#include "anonymizer/SaveTargets.h"
#include "anonymizer/Utf8.h"
#include "platform/Alert.h"

namespace {

// Enough of them to recognise what is there; the count says the rest.
constexpr std::size_t namesShown = 3;

std::string pathText(const std::filesystem::path& path) {
    return utf8OrLatin1(path.string());
}

// The runs whose new names follow the starting sequence number the page asks for.
bool numberedByTheUser(const RunSettings& settings) {
    return !settings.send || settings.sendReason == 3;
}

}  // namespace

bool DestinationCheck::refusesStart(const PatientTree& tree, const RunSettings& settings,
                                    const NewIdentityTexts& texts) {
    const auto taken = SaveTargets::taken(tree, settings, texts);
    if (taken.empty()) {
        return false;
    }
    showAlert(Alert{AlertStyle::critical, refusal(*settings.destURL, taken, settings), "", {}});
    return true;
}

std::string DestinationCheck::refusal(const std::filesystem::path& destination,
                                      const std::vector<std::filesystem::path>& taken, const RunSettings& settings) {
    std::string names;
    for (std::size_t i = 0; i < taken.size() && i < namesShown; ++i) {
        const bool last = i + 1 == taken.size();
        names += i == 0 ? "" : last ? " and " : ", ";
        names += pathText(taken[i].lexically_relative(destination).generic_string());
    }
    if (taken.size() > namesShown) {
        names += " and " + std::to_string(taken.size() - namesShown) + " more";
    }
    return "The destination folder " + pathText(destination) + " already holds " + names +
           ", the names this run would save its files under. Nothing has been written. Please choose another "
           "destination folder" +
           (numberedByTheUser(settings) ? " or another Starting Sequence #." : ".");
}
