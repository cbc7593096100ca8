#pragma once

#include <string>
#include <vector>

// Runs one of DCMTK's command-line tools (dcmcjpeg, dcmdjpeg, dump2dcm, ...) as a test oracle
// or fixture maker.
class DcmtkTool {
public:
    // Whether an executable of that name is on PATH.
    static bool available(const std::string& name);

    // Runs the tool with the arguments (no shell) and returns its exit status, or -1 when it
    // could not be started. Its output goes to `output` when given, else is dropped.
    static int run(const std::string& name, const std::vector<std::string>& arguments, std::string* output = nullptr);
};
