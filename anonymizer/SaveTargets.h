#pragma once

#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/PatientNaming.h"
#include "anonymizer/RunSettings.h"

#include <filesystem>
#include <optional>
#include <vector>

class PatientTree;

// The files a save run would write, named as its first pass names them, looked for in the
// destination before the run starts: a run never writes over what is already there. Where the
// run draws at random (the order of the sequence numbers, the timepoint letters), every name it
// could draw counts.
class SaveTargets {
public:
    SaveTargets() = delete;

    // The base texts the run's pass names its patients from; absent when the run would not start.
    static std::optional<NamingBase> namingBase(const RunSettings& settings, const NewIdentityTexts& texts);

    // What already stands (a file, a folder or a link) where the run would save one of its
    // files, in path order; empty when the run saves nothing. Takes the tree's lock.
    static std::vector<std::filesystem::path> taken(const PatientTree& tree, const RunSettings& settings,
                                                    const NewIdentityTexts& texts);
};
