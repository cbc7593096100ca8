#pragma once

#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/PatientNaming.h"
#include "anonymizer/RunSettings.h"

#include <filesystem>
#include <optional>
#include <vector>

class PatientTree;

// The folders a save run would put its patients' files in, named as its first pass names them,
// looked for in the destination before the run starts. A patient folder that already holds
// something (an earlier run's patient, most likely) is taken: the run would give its name and
// ID to a second patient and mix the two in one folder. Files saved loose (no name to make a
// folder of) are taken by an earlier run's loose files. A link or a file where a folder goes is
// in the way too, since the run never writes through one. Where the run draws at random (the
// order of the sequence numbers, the timepoint letters), every name it could draw counts.
class SaveTargets {
public:
    SaveTargets() = delete;

    struct Findings {
        // What stands in the way, in path order: patient folders, loose files, links.
        std::vector<std::filesystem::path> taken;
        // For a run numbered by the user's Starting Sequence #: the next start above the one
        // given (from 1 when none is) under which nothing is in the way, when there is one.
        std::optional<std::int64_t> freeStart;
    };

    // The base texts the run's pass names its patients from; absent when the run would not start.
    static std::optional<NamingBase> namingBase(const RunSettings& settings, const NewIdentityTexts& texts);

    // What stands in the way of the run's saves; nothing when the run saves nothing. Takes the
    // tree's lock. Costs one look at each folder the run would save into, whatever the number
    // of patients and of the names they could draw.
    static Findings check(const PatientTree& tree, const RunSettings& settings, const NewIdentityTexts& texts);

    static std::vector<std::filesystem::path> taken(const PatientTree& tree, const RunSettings& settings,
                                                    const NewIdentityTexts& texts);
};
