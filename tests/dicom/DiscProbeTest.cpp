/*
 * Tests the search for an optical disc and its mounted volume without real hardware.
 * LaidOutMachine writes a small sysfs tree and a mount table into a temporary folder and gives
 * DiscProbe settings that point there, with callbacks in place of the drive query and the sleep. A
 * table of machine layouts covers which drive and mount are chosen; single tests cover repeated
 * passes, remounts and an unreadable table. The line parser and the device name matching are
 * tested directly on strings, and one test asks the real drive query about paths that are not
 * drives.
 */
#include "dicom/DiscProbe.h"
#include "dicom/MountTable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// Only the name is required; by default a drive is removable and empty.
struct Drive {
    std::string name;
    bool removable = true;
    OpticalMedium medium = OpticalMedium::none;
};

// The mount point is written to the table as it stands, so blanks in it must already be escaped.
struct Mount {
    std::string source;
    std::string mountPoint;
};

// A machine laid out in a temporary folder: sysfs block devices, what each drive
// holds, and a mount table in mountinfo format.
class LaidOutMachine {
public:
    LaidOutMachine() { fs::create_directories(root() / "sys" / "block"); }

    void addDrive(const Drive& drive) {
        const fs::path directory = root() / "sys" / "block" / drive.name;
        fs::create_directories(directory);
        // sysfs reports the flag as a digit and a newline, and the file is written in that form.
        std::ofstream(directory / "removable") << (drive.removable ? "1\n" : "0\n");
        // Keyed by device path, since that is what the medium callback receives.
        media["/dev/" + drive.name] = drive.medium;
    }

    // The mounts get the table's IDs from firstID on.
    void writeMounts(const std::vector<Mount>& mounts, int firstID = 30) {
        // Opening the stream truncates the file, so each call replaces the whole table; tests use
        // this to mount a disc late or to mount it again.
        std::ofstream table(mountTable());
        // The root file system is in the table even without other mounts, so the probe has to pass
        // over a line that does not concern it.
        table << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
        int id = firstID;
        for (const Mount& mount : mounts) {
            table << id << " 22 11:0 / " << mount.mountPoint << " ro,nosuid shared:7 - iso9660 " << mount.source
                  << " ro,uid=1000\n";
            ++id;
        }
    }

    fs::path mountTable() const { return root() / "mountinfo"; }

    // The callbacks capture this machine, so it must outlive the probe made here. Counters and
    // media are read at call time, and a change made after this call still reaches the probe.
    DiscProbe probe() {
        DiscProbe::Settings settings;
        settings.sysfsRoot = root() / "sys";
        settings.mediumProbe = [this](const std::string& devicePath) {
            ++probes;
            const auto found = media.find(devicePath);
            // A device that was never added answers as an empty drive.
            return found == media.end() ? OpticalMedium::none : found->second;
        };
        settings.mountTable = mountTable();
        settings.sleepOneSecond = [this] {
            ++sleeps;
            // Lets a test change the machine between two passes; the argument is the number of
            // sleeps so far, starting at 1.
            if (onSleep) {
                onSleep(sleeps);
            }
        };
        return DiscProbe(settings);
    }

    std::map<std::string, OpticalMedium> media;
    int probes = 0;
    int sleeps = 0;
    std::function<void(int)> onSleep;

private:
    const fs::path& root() const { return folder.path(); }

    TempFolder folder;
};

// An empty devicePath means that no drive with a disc is found; an empty volume means that the
// disc has no usable mount.
struct MachineCase {
    std::string behaviour;
    std::vector<Drive> drives;
    std::vector<Mount> mounts;
    std::string devicePath;
    std::optional<std::string> volume;
};

// GoogleTest finds this by argument type and prints the sentence in place of the raw bytes of the
// case.
void PrintTo(const MachineCase& machineCase, std::ostream* out) {
    *out << machineCase.behaviour;
}

class DiscProbeMachines : public testing::TestWithParam<MachineCase> {};

TEST_P(DiscProbeMachines, FindsTheDiscAndItsRemovableVolume) {
    const MachineCase& machineCase = GetParam();
    LaidOutMachine machine;
    for (const Drive& drive : machineCase.drives) {
        machine.addDrive(drive);
    }
    machine.writeMounts(machineCase.mounts);
    const DiscProbe probe = machine.probe();

    EXPECT_EQ(probe.opticalDevicePath(), machineCase.devicePath);
    // One pass is enough, because nothing changes while the probe looks.
    const std::optional<fs::path> volume = probe.findOpticalVolume(1);
    // Must be an assertion: the comparison below reads machineCase.volume, which would be empty if
    // only the probe had found something.
    ASSERT_EQ(volume.has_value(), machineCase.volume.has_value());
    if (volume) {
        EXPECT_EQ(volume->string(), *machineCase.volume);
    }
}

const OpticalMedium none = OpticalMedium::none;
const OpticalMedium cd = OpticalMedium::cd;
const OpticalMedium dvd = OpticalMedium::dvd;

// The cases for mounts outside the removable roots include "/media" itself and "/mediafiles/x",
// which merely begins with the same letters. In the last case \040 is the octal escape that mount
// tables use for a blank.
INSTANTIATE_TEST_SUITE_P(
    Machines, DiscProbeMachines,
    testing::Values(
        MachineCase{"no drive", {{"sda", false, none}, {"loop0", false, none}}, {}, "", std::nullopt},
        MachineCase{"drive without a medium", {{"sr0", true, none}}, {}, "", std::nullopt},
        MachineCase{
            "mounted CD", {{"sr0", true, cd}}, {{"/dev/sr0", "/media/ana/DISC"}}, "/dev/sr0", "/media/ana/DISC"},
        MachineCase{"mounted DVD under /run/media",
                    {{"sr0", true, dvd}},
                    {{"/dev/sr0", "/run/media/ana/DVD"}},
                    "/dev/sr0",
                    "/run/media/ana/DVD"},
        MachineCase{"medium not mounted", {{"sr0", true, cd}}, {}, "/dev/sr0", std::nullopt},
        MachineCase{"medium mounted outside the removable roots",
                    {{"sr0", true, cd}},
                    {{"/dev/sr0", "/mnt/cdrom"}, {"/dev/sr0", "/media"}, {"/dev/sr0", "/mediafiles/x"}},
                    "/dev/sr0",
                    std::nullopt},
        MachineCase{
            "drive that is not removable", {{"sr0", false, cd}}, {{"/dev/sr0", "/media/ana/DISC"}}, "", std::nullopt},
        MachineCase{
            "sr10 is not sr1", {{"sr1", true, cd}}, {{"/dev/sr10", "/media/ana/OTHER"}}, "/dev/sr1", std::nullopt},
        MachineCase{"sr1 found beside sr10",
                    {{"sr1", true, cd}, {"sr10", true, none}},
                    {{"/dev/sr1", "/media/ana/ONE"}, {"/dev/sr10", "/media/ana/TEN"}},
                    "/dev/sr1",
                    "/media/ana/ONE"},
        MachineCase{"a partition of the disc",
                    {{"sr0", true, cd}},
                    {{"/dev/sr0p1", "/media/ana/PART"}},
                    "/dev/sr0",
                    "/media/ana/PART"},
        MachineCase{"a CD wins over a DVD in an earlier drive",
                    {{"sr0", true, dvd}, {"sr1", true, cd}},
                    {{"/dev/sr0", "/media/ana/DVD"}, {"/dev/sr1", "/media/ana/CD"}},
                    "/dev/sr1",
                    "/media/ana/CD"},
        MachineCase{"drives in number order, not name order",
                    {{"sr10", true, cd}, {"sr2", true, cd}},
                    {{"/dev/sr10", "/media/ana/TEN"}, {"/dev/sr2", "/media/ana/TWO"}},
                    "/dev/sr2",
                    "/media/ana/TWO"},
        MachineCase{"the later of two mounts wins",
                    {{"sr0", true, cd}},
                    {{"/dev/sr0", "/media/ana/FIRST"}, {"/dev/sr0", "/run/media/ana/SECOND"}},
                    "/dev/sr0",
                    "/run/media/ana/SECOND"},
        MachineCase{"escaped blanks in the mount point",
                    {{"sr0", true, cd}},
                    {{"/dev/sr0", "/media/ana/MY\\040DISC"}},
                    "/dev/sr0",
                    "/media/ana/MY DISC"}),
    [](const testing::TestParamInfo<MachineCase>& info) {
        // Test names may not hold blanks or punctuation, so "no drive" becomes "no_drive". Two
        // behaviours that differ just in such characters would clash.
        std::string name;
        for (char c : info.param.behaviour) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(DiscProbe, MatchesTheDeviceOrItsPartitionsOnly) {
    // After a device name that ends in a digit, a partition needs "p" and a number: sr1p12 belongs
    // to sr1, while sr10 is another drive. After a letter the number follows directly, as in sdb1.
    // An empty device matches nothing.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/dev/sr1", "/dev/sr1", true},   {"/dev/sr1p1", "/dev/sr1", true}, {"/dev/sr1p12", "/dev/sr1", true},
        {"/dev/sr10", "/dev/sr1", false}, {"/dev/sr1p", "/dev/sr1", false}, {"/dev/sr1px", "/dev/sr1", false},
        {"/dev/sr", "/dev/sr1", false},   {"/dev/sdb1", "/dev/sdb", true},  {"/dev/sdbx", "/dev/sdb", false},
        {"tmpfs", "/dev/sr0", false},     {"/dev/sr0", "", false},
    };
    for (const auto& [source, device, matches] : cases) {
        EXPECT_EQ(DiscProbe::isDeviceOrPartition(source, device), matches) << source << " vs " << device;
    }
}

TEST(DiscProbe, ZeroPassesLookNowhere) {
    LaidOutMachine machine;
    machine.addDrive({"sr0", true, cd});
    machine.writeMounts({{"/dev/sr0", "/media/ana/DISC"}});
    // Zero and negative counts make no pass at all, so the drive is never asked even though a
    // mounted disc is there.
    EXPECT_FALSE(machine.probe().findOpticalVolume(0));
    EXPECT_FALSE(machine.probe().findOpticalVolume(-3));
    EXPECT_EQ(machine.probes, 0);
}

TEST(DiscProbe, PassesWithoutADiscSleepASecondBetweenThem) {
    LaidOutMachine machine;
    machine.addDrive({"sr0", true, none});
    machine.writeMounts({});
    EXPECT_FALSE(machine.probe().findOpticalVolume(10));
    // Ten passes have nine gaps between them, so there is no sleep after the last. With one drive,
    // each pass asks once.
    EXPECT_EQ(machine.sleeps, 9);
    EXPECT_EQ(machine.probes, 10);
}

TEST(DiscProbe, DiscMountedDuringThePassesIsFoundByTheNextPass) {
    LaidOutMachine machine;
    machine.addDrive({"sr0", true, none});
    machine.writeMounts({});
    // The disc goes in at the second sleep and is mounted at the third. Pass 3 therefore sees a
    // disc without a volume and must go on; pass 4 finds the volume, after three sleeps.
    machine.onSleep = [&](int sleeps) {
        if (sleeps == 2) {
            machine.media["/dev/sr0"] = cd;
        }
        if (sleeps == 3) {
            machine.writeMounts({{"/dev/sr0", "/media/ana/LATE"}});
        }
    };
    const std::optional<fs::path> volume = machine.probe().findOpticalVolume(10);
    ASSERT_TRUE(volume);
    EXPECT_EQ(*volume, "/media/ana/LATE");
    EXPECT_EQ(machine.sleeps, 3);
}

TEST(DiscProbe, ADiscMountedAgainAtTheSamePlaceIsAnotherMount) {
    LaidOutMachine machine;
    machine.addDrive({"sr0", true, cd});
    machine.writeMounts({{"/dev/sr0", "/media/ana/DISC"}});
    const std::optional<OpticalVolume> first = machine.probe().findOpticalDisc(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mountPoint, "/media/ana/DISC");
    const std::optional<OpticalVolume> again = machine.probe().findOpticalDisc(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mountIdentity, first->mountIdentity) << "the same mount, looked at twice";

    // The same source and mount point get table ID 41 in place of 30, which is all that tells the
    // new mount from the old one.
    machine.writeMounts({{"/dev/sr0", "/media/ana/DISC"}}, 41);
    const std::optional<OpticalVolume> remounted = machine.probe().findOpticalDisc(1);
    ASSERT_TRUE(remounted);
    EXPECT_EQ(remounted->mountPoint, first->mountPoint);
    EXPECT_NE(remounted->mountIdentity, first->mountIdentity);
}

TEST(DiscProbe, UnreadableMountTableFindsNothing) {
    LaidOutMachine machine;
    machine.addDrive({"sr0", true, cd});
    // writeMounts was not called, so the table file does not exist. The drive is still found,
    // since that needs only sysfs and the medium query.
    EXPECT_EQ(machine.probe().opticalDevicePath(), "/dev/sr0");
    EXPECT_FALSE(machine.probe().findOpticalVolume(1));
}

TEST(MountTable, ReadsMountPointAndSourceAroundOptionalFields) {
    // The fields before the lone dash vary from none to two, so the source cannot be read at a
    // fixed position: it is the second field after the dash. A line without the dash or without a
    // source gives no entry. \134 stands for a backslash.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> cases = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", "/mnt2", "/dev/root"},
        {"36 35 98:0 / /media/a rw - iso9660 /dev/sr0 ro", "/media/a", "/dev/sr0"},
        {"36 35 98:0 / /media/a rw shared:1 master:2 - iso9660 /dev/sr0 ro", "/media/a", "/dev/sr0"},
        {"36 35 98:0 / /media/a\\040b\\134c rw - iso9660 /dev/sr0 ro", "/media/a b\\c", "/dev/sr0"},
        {"36 35 98:0 / /media/a rw - iso9660", std::nullopt, std::nullopt},
        {"36 35 98:0 / /media/a rw", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& [line, mountPoint, source] : cases) {
        const std::optional<MountEntry> entry = MountTable::parseLine(line);
        ASSERT_EQ(entry.has_value(), mountPoint.has_value()) << line;
        if (entry) {
            EXPECT_EQ(entry->mountPoint, *mountPoint) << line;
            EXPECT_EQ(entry->source, *source) << line;
            // The mount ID is the first field, the same in each line that parses here.
            EXPECT_EQ(entry->mountID, "36") << line;
        }
    }
}

TEST(DiscProbe, RealDriveProbeAnswersNoneForADeviceThatIsNoDrive) {
    // One path exists but is no drive and the other does not exist; both must give an answer
    // instead of an error.
    EXPECT_EQ(DiscProbe::driveMedium("/dev/null"), OpticalMedium::none);
    EXPECT_EQ(DiscProbe::driveMedium("/nonexistent/sr0"), OpticalMedium::none);
}

}  // namespace
