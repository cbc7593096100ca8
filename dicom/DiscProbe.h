#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What an optical drive holds, as far as the disc check cares.
enum class OpticalMedium { none, cd, dvd };

// The mounted volume of a disc.
struct OpticalVolume {
    std::filesystem::path mountPoint;
    // Changes at every mount, of another disc or of the same one again, at the same mount point
    // too: the mount table's ID and, where the kernel gives it, its mount ID that is never
    // reused; elsewhere the mount root's inode and last change, which differ from disc to disc.
    std::string mountIdentity;
};

// Finds an inserted CD or DVD and the removable-media mount point of its volume.
// Every outside source (sysfs, the drive itself, the mount table, the clock) is a
// setting, so tests can lay out their own machine.
class DiscProbe {
public:
    using MediumProbe = std::function<OpticalMedium(const std::string& devicePath)>;

    struct Settings {
        std::filesystem::path sysfsRoot = "/sys";
        MediumProbe mediumProbe = driveMedium;
        std::filesystem::path mountTable = "/proc/self/mountinfo";
        std::vector<std::string> removableRoots = {"/media/", "/run/media/"};
        std::function<void()> sleepOneSecond = sleepSecond;
    };

    DiscProbe();
    explicit DiscProbe(Settings settings);

    // "/dev/srN" of the first removable drive holding a CD, else of the first
    // holding a DVD; empty when there is neither.
    std::string opticalDevicePath() const;

    // Up to `passes` looks a second apart; the mount point of the disc's volume.
    std::optional<std::filesystem::path> findOpticalVolume(int64_t passes) const;
    // The same looks; the disc's volume and which mount it is.
    std::optional<OpticalVolume> findOpticalDisc(int64_t passes) const;

    // The mount source is the device itself or one of its partitions.
    static bool isDeviceOrPartition(const std::string& source, const std::string& devicePath);

    // Asks the drive (CDROM_DRIVE_STATUS, then the current MMC profile).
    static OpticalMedium driveMedium(const std::string& devicePath);

private:
    static void sleepSecond();
    std::vector<std::string> removableDrives() const;
    std::optional<OpticalVolume> mountedVolume(const std::string& devicePath) const;
    bool underRemovableRoot(const std::string& mountPoint) const;

    Settings settings;
};
