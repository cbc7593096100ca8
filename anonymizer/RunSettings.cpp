#include "anonymizer/RunSettings.h"

#include <algorithm>

std::vector<std::string> RunSettings::modalityFilter() const {
    std::vector<std::string> codes;
    if (exportCT) {
        codes.push_back("CT");
    }
    if (exportMRI) {
        codes.insert(codes.end(), {"MR", "NM"});
    }
    if (exportXRay) {
        codes.insert(codes.end(), {"XR", "CR", "DX", "XA", "FD"});
    }
    return codes;
}

bool RunSettings::passes(const std::string& modality) const {
    if (exportAll) {
        return true;
    }
    const std::vector<std::string> codes = modalityFilter();
    return std::find(codes.begin(), codes.end(), modality) != codes.end();
}
