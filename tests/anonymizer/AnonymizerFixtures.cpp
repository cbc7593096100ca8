/*
 * Builds DICOM fixture files by running DCMTK's command-line tools, and gives tests helpers to
 * inspect files and drive an anonymization run. SourceImages::get() does the building: raw pixels
 * and text dumps go through dump2dcm, and other encodings and edited copies derive from those
 * results, so a source must be made before what comes from it. The descriptions are rebuilt in
 * each process that asks, but files are written only while `creating` is true, which a folder
 * guarded by a file lock decides. RunHarness reads files into a patient tree and runs passes on a
 * worker while the test's thread serves the main queue.
 */
#include "AnonymizerFixtures.h"

#include "support/DcmtkTool.h"
#include "support/TempFolder.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

CommandResult runTool(const std::string& name, const std::vector<std::string>& arguments) {
    CommandResult result;
    result.exitCode = DcmtkTool::run(name, arguments, &result.output);
    return result;
}

// A file that cannot be opened gives an empty vector, not an exception: the iterator over an
// unopened stream is at its end at once.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// False when the fixtures already stand on disk from an earlier process of the
// same test binary: then nothing is written, only their descriptions are made.
bool creating = true;

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (!creating) {
        return;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs whatever `creating` says, so dcmtkPixels can use it on files made during a test; fixture
// steps go through makeWith, which skips the tool when the files already exist. The tool's output
// goes into the exception, as the exit code alone says little.
void mustRun(const std::string& name, std::vector<std::string> arguments) {
    const CommandResult result = runTool(name, arguments);
    if (result.exitCode != 0) {
        throw std::runtime_error(name + " failed: " + result.output);
    }
}

// A step that makes a fixture file.
void makeWith(const std::string& name, std::vector<std::string> arguments) {
    if (creating) {
        mustRun(name, std::move(arguments));
    }
}

// A varied pattern, so that a shifted row or a swapped byte shows.
std::vector<std::uint8_t> patternPixels(const SourceImage& image) {
    // Samples are laid out frame by frame, row by row, with the samples of one pixel side by side.
    // This is the by-pixel order that inPlanes expects as its input.
    std::vector<std::uint8_t> bytes;
    for (std::int64_t f = 0; f < image.frames; ++f) {
        for (std::int64_t y = 0; y < image.height; ++y) {
            for (std::int64_t x = 0; x < image.width; ++x) {
                for (std::int64_t s = 0; s < image.samplesPerPixel; ++s) {
                    // For x = 1, y = 2, frame 0 and sample 1 the byte is 7 + 26 + 0 + 50 = 83.
                    if (image.bytesPerSample == 1) {
                        bytes.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + f * 31 + s * 50) % 256));
                    } else {
                        // Values run from 0 to 3999, or from -2000 to 1999 when signed, so they
                        // fit the 12 stored bits that geometryLines declares. The first signed
                        // sample is -2000, which the cast turns into 0xF830.
                        const auto value = static_cast<std::uint16_t>(((x * 37 + y * 101 + f * 997 + s * 1301) % 4000) -
                                                                      (image.isSigned ? 2000 : 0));
                        // Low byte first whatever the machine's own order: 0xF830 is stored as 30
                        // F8.
                        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
                        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
                    }
                }
            }
        }
    }
    return bytes;
}

// What varies between the dumps. The defaults describe the CT series, so a fixture of another
// series has to name its own series UID.
struct DumpSpec {
    // Filled in by makeImage from the fixture's name; a value set by the caller is overwritten.
    std::string instance{};
    std::string seriesUID = "1.2.826.0.1.3680043.2.1143.77.2";
    std::string modality = "CT";
    bool withPatient = true;
    std::string imageLines{};  // geometry, window and frame lines
};

// Writes the text dump2dcm reads. Brackets hold a literal value, while a leading = names a known
// UID or, for the pixel data, the file to load the bytes from. The Content Date (0008,0023) is in
// the old dotted form, unlike the three dates before it, and group 0009 holds a private element
// with its creator.
std::string dumpText(const DumpSpec& spec, const std::filesystem::path& pixelFile, bool ob) {
    std::ostringstream dump;
    dump << "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n"
         << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.77.3." << spec.instance << "]\n"
         << "(0008,0020) DA [20200315]\n"
         << "(0008,0021) DA [20200316]\n"
         << "(0008,0022) DA [20200317]\n"
         << "(0008,0023) DA [2020.03.18]\n"
         << "(0008,0060) CS [" << spec.modality << "]\n"
         << "(0008,0080) LO [General Hospital]\n"
         << "(0008,0090) PN [Who^Doctor]\n"
         << "(0008,1140) SQ (Sequence with explicit length #=1)\n"
         << "  (fffe,e000) na (Item with explicit length #=2)\n"
         << "    (0008,1150) UI =CTImageStorage\n"
         << "    (0008,1155) UI [1.2.826.0.1.3680043.2.1143.77.9]\n"
         << "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
         << "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
         << "(0009,0010) LO [ACME PRIVATE]\n"
         << "(0009,1001) LO [private secret]\n";
    // Leaves out just the patient's name and ID; the birth date, sex and other patient elements
    // below are written either way.
    if (spec.withPatient) {
        dump << "(0010,0010) PN [DOE^JOHN]\n"
             << "(0010,0020) LO [PID12345]\n";
    }
    dump << "(0010,0030) DA [19750612]\n"
         << "(0010,0040) CS [M]\n"
         << "(0010,1000) LO [OTHER-ID-7]\n"
         << "(0010,1010) AS [044Y]\n"
         << "(0010,2160) SH [ethnic]\n"
         << "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.77.1]\n"
         << "(0020,000e) UI [" << spec.seriesUID << "]\n"
         << "(0020,0013) IS [1]\n"
         << spec.imageLines << "(7fe0,0010) " << (ob ? "OB" : "OW") << " =" << pixelFile.string() << "\n";
    return dump.str();
}

std::string geometryLines(const SourceImage& image, bool isSigned) {
    std::ostringstream lines;
    lines << "(0028,0002) US " << image.samplesPerPixel << "\n"
          << "(0028,0004) CS [" << (image.samplesPerPixel == 3 ? "RGB" : "MONOCHROME2") << "]\n";
    // Planar Configuration applies to images with more than one sample per pixel, so grey images
    // go without it.
    if (image.samplesPerPixel == 3) {
        lines << "(0028,0006) US " << (image.byPlane ? 1 : 0) << "\n";
    }
    if (image.frames > 1) {
        lines << "(0028,0008) IS [" << image.frames << "]\n";
    }
    // 16-bit samples declare 12 bits stored with high bit 11, 8-bit ones 8 bits with high bit 7. A
    // wider value range in patternPixels would need these lines changed with it.
    const int bits = static_cast<int>(image.bytesPerSample * 8);
    lines << "(0028,0010) US " << image.height << "\n"
          << "(0028,0011) US " << image.width << "\n"
          << "(0028,0100) US " << bits << "\n"
          << "(0028,0101) US " << (bits == 16 ? 12 : 8) << "\n"
          << "(0028,0102) US " << (bits == 16 ? 11 : 7) << "\n"
          << "(0028,0103) US " << (isSigned ? 1 : 0) << "\n";
    return lines.str();
}

// Makes one fixture from scratch: raw pixels, then the dump that points at them, then the DICOM
// file. The returned description is complete even when nothing is written.
SourceImage makeImage(const std::filesystem::path& folder, const std::string& name, SourceImage image, DumpSpec spec,
                      bool isSigned) {
    // Set before patternPixels runs, which reads it to choose the value range.
    image.isSigned = isSigned;
    image.path = folder / (name + ".dcm");
    image.pixels = patternPixels(image);
    const auto pixelFile = folder / (name + ".raw");
    // The raw file takes the layout the header will declare, while image.pixels stays by pixel so
    // that tests compare against one layout.
    writeBytes(pixelFile, image.byPlane ? inPlanes(image, image.pixels) : image.pixels);
    // Becomes the last component of the SOP Instance UID. A number from 0 to 99999 has no leading
    // zero, which a UID component may not have.
    spec.instance = std::to_string(std::hash<std::string>{}(name) % 100000);
    spec.imageLines = geometryLines(image, isSigned) + spec.imageLines;
    const auto dumpFile = folder / (name + ".txt");
    if (creating) {
        // The temporary stream closes at the end of this statement, so the dump is fully on disk
        // before dump2dcm opens it.
        std::ofstream(dumpFile) << dumpText(spec, pixelFile, image.bytesPerSample == 1);
    }
    makeWith("dump2dcm", {"+te", dumpFile.string(), image.path.string()});
    return image;
}

// The result keeps the source's description, pixels included, and changes just the path. A
// conversion that alters byte order or plane layout must have its flag set by the caller
// afterwards. The options come first on the command line, then the input and the output.
SourceImage converted(const SourceImage& source, const std::filesystem::path& path, const std::string& tool,
                      std::vector<std::string> options) {
    SourceImage image = source;
    image.path = path;
    options.push_back(source.path.string());
    options.push_back(path.string());
    makeWith(tool, options);
    return image;
}

}  // namespace

namespace {

// ctest runs every test in a process of its own: the fixtures are made once per
// build of the test binary and shared, under a lock, by all its processes.
class SharedFixtureFolder {
public:
    SharedFixtureFolder() {
        const auto binary = std::filesystem::read_symlink("/proc/self/exe");
        // The binary's modification time and size name the folder, so a rebuilt test binary gets a
        // new one instead of reusing files made by older fixture code.
        const auto stamp =
            static_cast<std::uint64_t>(std::filesystem::last_write_time(binary).time_since_epoch().count()) ^
            std::filesystem::file_size(binary);
        const auto base = std::filesystem::temp_directory_path();
        path = base / ("orvane-anonymizer-fixtures-" + std::to_string(stamp));
        // The lock file stands beside the folder, not in it, because remove_all below would
        // otherwise delete the file that other processes are waiting on.
        lock_ = ::open((path.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        // Blocks while another process holds the lock, which may be for as long as it takes to
        // make the whole set.
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock the fixture folder " + path.string());
        }
        // Looked up after the lock is held; before that, another process could still be halfway
        // through writing the files.
        complete_ = std::filesystem::exists(path / "complete");
        if (!complete_) {
            // Without the marker, anything here was left by a process that stopped partway, so the
            // set is started again from an empty folder.
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
        }
    }

    // Closing the descriptor also drops the lock. If making a fixture throws, this lets the next
    // process in, and it finds no marker and starts over.
    ~SharedFixtureFolder() {
        if (lock_ >= 0) {
            ::close(lock_);
        }
    }

    bool complete() const { return complete_; }

    // Call after the last fixture is written. The marker's stream is closed before the lock is
    // released, so a process waiting for the lock finds it. On an already complete folder this
    // just rewrites the marker.
    void markComplete() {
        std::ofstream(path / "complete") << "made\n";
        ::flock(lock_, LOCK_UN);
    }

    std::filesystem::path path;

private:
    int lock_ = -1;
    bool complete_ = false;
};

}  // namespace

// The static is initialised once per process, with other threads waiting for it. If the lambda
// throws, it stays uninitialised and the next call tries again.
const SourceImages& SourceImages::get() {
    static const SourceImages sources = [] {
        SharedFixtureFolder shared;
        // Must come before the first fixture below, since the helpers that write files consult
        // this flag.
        creating = !shared.complete();
        SourceImages made;
        made.folder = shared.path;
        const auto& dir = made.folder;
        // Window centre 40 and width 400, with rescale intercept -1024 and slope 1: a stored value
        // of 1064 rescales to 1064 - 1024 = 40, the centre of the window.
        const std::string ctWindow =
            "(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
            "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n";
        SourceImage ct{.width = 40, .height = 30};
        made.images["ct"] = makeImage(dir, "ct", ct, DumpSpec{.imageLines = ctWindow}, true);
        // Large enough for a folder scan to read (over 5,120 bytes).
        made.images["ctLarge"] =
            makeImage(dir, "ctLarge", SourceImage{.width = 64, .height = 64},
                      DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.13", .imageLines = ctWindow}, true);
        made.images["ctImplicit"] = converted(made["ct"], dir / "ctImplicit.dcm", "dcmconv", {"+ti"});
        SourceImage big = converted(made["ct"], dir / "ctBig.dcm", "dcmconv", {"+tb"});
        // Set by hand because converted() copied ct's flag. The description's pixels stay little
        // endian, so a comparison with this file's raw bytes has to swap them.
        big.bigEndian = true;
        made.images["ctBig"] = big;
        made.images["ctJpeg"] = converted(made["ct"], dir / "ctJpeg.dcm", "dcmcjpeg", {"+e1"});

        SourceImage mono8{.width = 40, .height = 30, .bytesPerSample = 1};
        // This one has a window centre but no window width.
        made.images["mono8"] = makeImage(dir, "mono8", mono8,
                                         DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.5",
                                                  .modality = "OT",
                                                  .imageLines = "(0028,1050) DS [100]\n"},
                                         false);

        // Per-frame window centres 10, 20 and 30 in the functional groups.
        std::string perFrame = "(5200,9230) SQ (Sequence with explicit length #=3)\n";
        // Each pass adds one frame's item, holding a nested sequence whose single item has the
        // centre and a width of 100. The delimiters close the inner item, the inner sequence and
        // the frame's item, in that order.
        for (int f = 1; f <= 3; ++f) {
            perFrame +=
                "(fffe,e000) na (Item with explicit length #=1)\n"
                "(0028,9132) SQ (Sequence with explicit length #=1)\n"
                "(fffe,e000) na (Item with explicit length #=2)\n"
                "(0028,1050) DS [" +
                std::to_string(f * 10) +
                "]\n"
                "(0028,1051) DS [100]\n"
                "(fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
                "(fffe,e00d) na (ItemDelimitationItem for re-encoding)\n";
        }
        perFrame += "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n";
        // The frame count must match the three items built above, as there is one functional group
        // item per frame.
        SourceImage multi{.width = 64, .height = 48, .frames = 3};
        made.images["multi"] = makeImage(
            dir, "multi", multi,
            DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.6", .modality = "MR", .imageLines = perFrame}, false);
        // Small fragments split every frame over several items.
        made.images["multiJpeg"] = converted(made["multi"], dir / "multiJpeg.dcm", "dcmcjpeg", {"+e1", "+fs", "1"});

        SourceImage rgb{.width = 20, .height = 16, .bytesPerSample = 1, .samplesPerPixel = 3};
        made.images["rgb"] = makeImage(
            dir, "rgb", rgb, DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.7", .modality = "XC"}, false);
        made.images["rgbJpeg"] = converted(made["rgb"], dir / "rgbJpeg.dcm", "dcmcjpeg", {"+e1"});
        // Colour by pixel and by plane, 8 and 16 bits, one frame and several, in both byte orders.
        const auto bigEndian = [&](const std::string& from, const std::string& name) {
            // made[from] looks the name up with at(), so a source that has not been made yet
            // throws std::out_of_range instead of adding an empty entry.
            SourceImage image = converted(made[from], dir / (name + ".dcm"), "dcmconv", {"+tb"});
            image.bigEndian = true;
            made.images[name] = image;
        };
        bigEndian("rgb", "rgbBig");
        // DCMTK lays out the planes of the colour-by-plane sources as it decompresses them.
        const auto inPlanesBy = [&](const std::string& jpeg, const std::string& name, const std::string& order) {
            SourceImage image = converted(made[jpeg], dir / (name + ".dcm"), "dcmdjpeg", {"+pl", order});
            image.byPlane = true;
            // The order option does double duty: it is passed to dcmdjpeg, and "+tb" also marks
            // the description as big endian.
            image.bigEndian = order == "+tb";
            made.images[name] = image;
        };
        inPlanesBy("rgbJpeg", "rgbPlanes", "+te");
        // Decompressed big endian, DCMTK keeps 8-bit samples in OW words; written as OB here.
        SourceImage rgbPlanes = rgb;
        // With this flag makeImage writes the raw file plane by plane and declares Planar
        // Configuration 1; one byte per sample makes the element OB.
        rgbPlanes.byPlane = true;
        made.images["rgbPlanesOB"] = makeImage(
            dir, "rgbPlanesOB", rgbPlanes,
            DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.14", .modality = "XC"}, false);
        bigEndian("rgbPlanesOB", "rgbPlanesBig");
        SourceImage rgb16{.width = 20, .height = 16, .frames = 2, .samplesPerPixel = 3};
        made.images["rgb16Frames"] = makeImage(
            dir, "rgb16Frames", rgb16, DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.15", .modality = "XC"},
            false);
        made.images["rgb16FramesJpeg"] = converted(made["rgb16Frames"], dir / "rgb16FramesJpeg.dcm", "dcmcjpeg", {"+e1"});
        inPlanesBy("rgb16FramesJpeg", "rgb16FramesPlanes", "+te");
        inPlanesBy("rgb16FramesJpeg", "rgb16FramesPlanesBig", "+tb");

        // Copies an existing fixture and edits the copy in place with dcmodify, where each change
        // is "(tag)=value" behind its own -m and -nb suppresses the backup file. The description
        // is the source's with a new path, so changes should leave the pixels alone.
        const auto variantOf = [&](const std::string& from, const std::string& name,
                                   const std::vector<std::string>& changes) {
            SourceImage image = made[from];
            image.path = dir / (name + ".dcm");
            if (creating) {
                // copy_file throws if the target exists. The folder was emptied before creation
                // began, so this holds as long as no two fixtures share a name.
                std::filesystem::copy_file(made[from].path, image.path);
            }
            std::vector<std::string> arguments = {"-nb"};
            for (const auto& change : changes) {
                arguments.insert(arguments.end(), {"-m", change});
            }
            arguments.push_back(image.path.string());
            makeWith("dcmodify", arguments);
            made.images[name] = image;
        };
        const auto variant = [&](const std::string& name, const std::vector<std::string>& changes) {
            variantOf("ct", name, changes);
        };
        // Two JPEG lossless colour images of one series, each declaring either layout: for a
        // compressed image the stream itself says how its samples lie.
        for (const int number : {1, 2}) {
            // Gives rgbJpeg1Planar0, rgbJpeg1Planar1, rgbJpeg2Planar0 and rgbJpeg2Planar1. The two
            // with the same number share a SOP Instance UID and differ in the declared layout.
            for (const int planar : {0, 1}) {
                variantOf("rgbJpeg", "rgbJpeg" + std::to_string(number) + "Planar" + std::to_string(planar),
                          {"(0020,0013)=" + std::to_string(number), "(0028,0006)=" + std::to_string(planar),
                           "(0008,0018)=1.2.826.0.1.3680043.2.1143.77.7." + std::to_string(number)});
            }
        }
        // A second image of ct's own series, with instance number 2.
        variant("ctSecond", {"(0020,0013)=2", "(0008,0018)=1.2.826.0.1.3680043.2.1143.77.3.2"});
        // Another image with ct's instance number.
        variant("ctTwin", {"(0008,0018)=1.2.826.0.1.3680043.2.1143.77.3.5"});
        // The same patient as ct with a new study, series and study date.
        variant("ctOtherStudy",
                {"(0020,000d)=1.2.826.0.1.3680043.2.1143.77.11", "(0020,000e)=1.2.826.0.1.3680043.2.1143.77.12",
                 "(0008,0020)=20210101", "(0008,0018)=1.2.826.0.1.3680043.2.1143.77.3.3"});
        // A different patient needs its own study and series UIDs too, or its image would claim to
        // belong to ct's study.
        variant("otherPatient",
                {"(0010,0010)=ROE, JANE", "(0010,0020)=PID999", "(0020,000d)=1.2.826.0.1.3680043.2.1143.77.21",
                 "(0020,000e)=1.2.826.0.1.3680043.2.1143.77.22", "(0008,0018)=1.2.826.0.1.3680043.2.1143.77.3.4"});

        made.images["noPatient"] = makeImage(
            dir, "noPatient", ct,
            DumpSpec{.seriesUID = "1.2.826.0.1.3680043.2.1143.77.8", .withPatient = false, .imageLines = ctWindow},
            true);

        // Every group with its length element, in the three encodings.
        made.images["ctGroups"] = converted(made["ct"], dir / "ctGroups.dcm", "dcmconv", {"+g", "+te"});
        made.images["ctImplicitGroups"] = converted(made["ct"], dir / "ctImplicitGroups.dcm", "dcmconv", {"+g", "+ti"});
        SourceImage bigGroups = converted(made["ct"], dir / "ctBigGroups.dcm", "dcmconv", {"+g", "+tb"});
        bigGroups.bigEndian = true;
        made.images["ctBigGroups"] = bigGroups;

        // A file meta group without its (0002,0000), which DCMTK always writes first.
        SourceImage noMetaLength = made["ct"];
        noMetaLength.path = dir / "ctNoMetaLength.dcm";
        if (creating) {
            std::vector<std::uint8_t> bytes = readBytes(made["ct"].path);
            // The tag (0002,0000) in little endian followed by its type, UL. The file meta group
            // is explicit little endian whatever the encoding of the data set after it.
            const std::array<std::uint8_t, 6> metaLength{0x02, 0x00, 0x00, 0x00, 'U', 'L'};
            // The group starts at byte 132, after the 128-byte preamble and "DICM". The size test
            // comes first so that the comparison and the erase stay inside the file.
            if (bytes.size() < 144 || !std::equal(metaLength.begin(), metaLength.end(), bytes.begin() + 132)) {
                throw std::runtime_error("ct.dcm does not open its meta group with (0002,0000)");
            }
            // The element takes 12 bytes: 4 for the tag, 2 for the type, 2 for the length and 4
            // for the value. Removing bytes 132 to 143 leaves the next meta element directly after
            // "DICM".
            bytes.erase(bytes.begin() + 132, bytes.begin() + 144);
            writeBytes(noMetaLength.path, bytes);
        }
        made.images["ctNoMetaLength"] = noMetaLength;
        // Last of the steps, so that the marker vouches for the whole set; add new fixtures above
        // it.
        shared.markComplete();
        return made;
    }();
    return sources;
}

DumpResult dcmdumpOf(const std::filesystem::path& path) {
    DumpResult dump;
    const CommandResult result = runTool("dcmdump", {path.string()});
    dump.text = result.output;
    // The exit code is not enough: the loop below also clears this for a line that starts with a
    // warning, error or fatal prefix.
    dump.clean = result.exitCode == 0;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("W:", 0) == 0 || line.rfind("E:", 0) == 0 || line.rfind("F:", 0) == 0) {
            dump.clean = false;
        }
        // A tag such as "(0010,0010)" fills columns 0 to 10. dcmdump indents nested elements, so
        // they do not start with a bracket and are passed over. A tag met twice keeps its last
        // line in `lines` but appears both times in `order`.
        if (line.size() > 11 && line[0] == '(' && line[10] == ')') {
            const std::string tag = line.substr(0, 11);
            dump.lines[tag] = line;
            dump.order.push_back(tag);
        }
    }
    return dump;
}

// Decompresses first and then converts to explicit little endian, so the byte search below has one
// header form to look for whatever encoding the file came in.
std::vector<std::uint8_t> dcmtkPixels(const std::filesystem::path& path) {
    const TempFolder scratch;
    const auto decoded = scratch.path() / "decoded.dcm";
    const auto little = scratch.path() / "little.dcm";
    mustRun("dcmdjpeg", {path.string(), decoded.string()});
    mustRun("dcmconv", {"+te", decoded.string(), little.string()});
    const std::vector<std::uint8_t> bytes = readBytes(little);
    // The last Pixel Data element: tag, OB or OW, two zero bytes, 4-byte length.
    for (std::size_t at = bytes.size() >= 12 ? bytes.size() - 12 : 0; at-- > 132;) {
        // E0 7F 10 00 is the tag (7FE0,0010) in little endian. Searching from the end meets the
        // main pixel data before that of an earlier nested image. The start position leaves room
        // for the full 12-byte header, so at + 11 stays in range.
        if (bytes[at] == 0xE0 && bytes[at + 1] == 0x7F && bytes[at + 2] == 0x10 && bytes[at + 3] == 0x00 &&
            bytes[at + 4] == 'O' && (bytes[at + 5] == 'W' || bytes[at + 5] == 'B')) {
            // The top byte is widened before its shift, because shifting a byte of 0x80 or more by
            // 24 as an int would reach the sign bit.
            const std::size_t length = bytes[at + 8] | (bytes[at + 9] << 8) | (bytes[at + 10] << 16) |
                                       (static_cast<std::size_t>(bytes[at + 11]) << 24);
            const std::size_t start = at + 12;
            // A length that runs past the end means the bytes matched by chance, so the search
            // goes on towards the front.
            if (start + length <= bytes.size()) {
                return {bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(start + length)};
            }
        }
    }
    // No pixel data found: the caller gets an empty vector, not an exception.
    return {};
}

std::vector<std::uint8_t> inPlanes(const SourceImage& image, const std::vector<std::uint8_t>& byPixel) {
    const auto pixels = static_cast<std::size_t>(image.width * image.height);
    const auto spp = static_cast<std::size_t>(image.samplesPerPixel);
    const auto bytes = static_cast<std::size_t>(image.bytesPerSample);
    std::vector<std::uint8_t> planes(byPixel.size());
    // Moves one whole frame at a time, so the frame size must be above zero. Bytes after the last
    // whole frame are not copied and stay zero in the result.
    for (std::size_t start = 0; start + pixels * spp * bytes <= byPixel.size(); start += pixels * spp * bytes) {
        for (std::size_t p = 0; p < pixels; ++p) {
            for (std::size_t s = 0; s < spp; ++s) {
                for (std::size_t b = 0; b < bytes; ++b) {
                    // In a 20 by 16 RGB image a plane has 320 samples. The green sample of pixel 1
                    // moves from sample 1 * 3 + 1 = 4 to 1 * 320 + 1 = 321; with two bytes per
                    // sample, that is bytes 8 and 9 to bytes 642 and 643.
                    planes[start + (s * pixels + p) * bytes + b] = byPixel[start + (p * spp + s) * bytes + b];
                }
            }
        }
    }
    return planes;
}

void RecordingObserver::appendToReport(const std::string& text) {
    report += text;
}

void RecordingObserver::updateUploadProgress(double value) {
    progress.push_back(value);
}

// Replaces the queue of an earlier harness in the same process; code that asks for mainQueue()
// from here on gets this one.
RunHarness::RunHarness() {
    setMainQueue(queue);
}

void RunHarness::scan(const std::vector<std::filesystem::path>& files) {
    DICOMFileReader reader(tree);
    for (const auto& file : files) {
        // A failed ASSERT returns from scan, not from the test: the remaining files are not read
        // and the caller carries on.
        ASSERT_EQ(reader.readFile(file), 1) << file;
    }
}

bool RunHarness::pass(AnonymizationRun& run, bool retryFailed) {
    std::atomic<bool> done{false};
    bool result = false;
    // The run needs a thread of its own, because work it hands to the main queue is served by this
    // thread in runUntil below; run here, a sync to that queue from elsewhere would find nobody
    // serving it.
    std::thread worker([&] {
        result = run.anonymizeSelection(settings, texts, retryFailed);
        done = true;
    });
    const bool finished = queue->runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    // `result` is a plain bool written by the worker, and joining is what makes it ready to read
    // here.
    worker.join();
    // Comes after the join, when the worker can post nothing more. EXPECT is used next because
    // ASSERT needs a function that returns void.
    queue->drain();
    EXPECT_TRUE(finished);
    return result;
}

// Sets the save choice and its answers and leaves other settings as they were. An answer not given
// is stored as nullopt, which clears one left from an earlier call.
void RunHarness::chooseSaveOnly(const std::filesystem::path& destination, std::optional<std::string> name,
                                std::optional<std::string> id, std::optional<std::string> start) {
    settings.save = true;
    settings.destURL = destination;
    settings.wizPatientName = std::move(name);
    settings.wizPatientID = std::move(id);
    settings.wizSequenceNumber = std::move(start);
}

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // A missing folder counts as empty; the recursive iterator would throw on it.
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order, so sorting makes the result comparable between runs.
    std::sort(files.begin(), files.end());
    return files;
}
