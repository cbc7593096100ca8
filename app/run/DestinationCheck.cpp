/*
 * Refuses a run whose files would land on existing ones, and words the alert for it.
 * SaveTargets::check finds the paths already taken and a free starting number; refusesStart lets
 * the run go on when none is taken, and otherwise shows the text that refusal builds from them.
 */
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

}  // namespace

bool DestinationCheck::refusesStart(const PatientTree& tree, const RunSettings& settings,
                                    const NewIdentityTexts& texts) {
    const auto found = SaveTargets::check(tree, settings, texts);
    if (found.taken.empty()) {
        return false;
    }
    // destURL is read without a test, so it must be set whenever the check reports a taken path.
    showAlert(Alert{AlertStyle::critical, refusal(*settings.destURL, found.taken, settings, found.freeStart), "", {}});
    return true;
}

std::string DestinationCheck::refusal(const std::filesystem::path& destination,
                                      const std::vector<std::filesystem::path>& taken, const RunSettings& settings,
                                      std::optional<std::int64_t> freeStart) {
    std::string names;
    // Two paths read "a and b", three "a, b and c". With five, none of the three shown is the
    // last, so the result is "a, b, c and 2 more".
    for (std::size_t i = 0; i < taken.size() && i < namesShown; ++i) {
        const bool last = i + 1 == taken.size();
        names += i == 0 ? "" : last ? " and " : ", ";
        names += pathText(taken[i].lexically_relative(destination).generic_string());
    }
    if (taken.size() > namesShown) {
        names += " and " + std::to_string(taken.size() - namesShown) + " more";
    }
    // The Starting Sequence # of the upload roads holds the portal's proposal: not the user's to
    // change, so it is not advised there.
    const std::string advice = !settings.send && freeStart
                                   ? " or another Starting Sequence # (the next free one is " +
                                         std::to_string(*freeStart) + ")."
                                   : ".";
    return "The destination folder " + pathText(destination) + " already holds " + names +
           ", where this run would save its files. Nothing has been written. Please choose another destination "
           "folder" +
           advice;
}
