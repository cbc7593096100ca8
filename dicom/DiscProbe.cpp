#include "dicom/DiscProbe.h"

#include "dicom/MountTable.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace {

constexpr std::string_view drivePrefix = "sr";

// The number of an "srN" name, or absent for any other name.
std::optional<unsigned> driveNumber(const std::string& name) {
    if (!name.starts_with(drivePrefix) || name.size() == drivePrefix.size()) {
        return std::nullopt;
    }
    unsigned number = 0;
    const char* first = name.data() + drivePrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return number;
}

bool isRemovable(const std::filesystem::path& deviceDirectory) {
    std::ifstream stream(deviceDirectory / "removable");
    char flag = '0';
    return stream.get(flag) && flag == '1';
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// MMC-6 table 91 (profile list): 0x08-0x0A are CDs, 0x10-0x2B DVDs.
OpticalMedium mediumOfProfile(uint16_t profile) {
    if (profile >= 0x08 && profile <= 0x0A) {
        return OpticalMedium::cd;
    }
    if (profile >= 0x10 && profile <= 0x2B) {
        return OpticalMedium::dvd;
    }
    return OpticalMedium::none;
}

// GET CONFIGURATION (MMC-6 6.6) with RT = 2 and allocation length 8 returns only the
// feature header, whose bytes 6 and 7 are the current profile. SG_IO lets a reader of
// the device send it without raw-I/O rights.
std::optional<uint16_t> currentProfile(int descriptor) {
    std::array<unsigned char, 10> command{0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0};
    std::array<unsigned char, 8> header{};
    std::array<unsigned char, 32> sense{};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.cmd_len = command.size();
    request.cmdp = command.data();
    request.dxfer_len = header.size();
    request.dxferp = header.data();
    request.mx_sb_len = sense.size();
    request.sbp = sense.data();
    request.timeout = 5000;
    if (ioctl(descriptor, SG_IO, &request) != 0 || (request.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
        return std::nullopt;
    }
    return static_cast<uint16_t>((header[6] << 8) | header[7]);
}

// statx's STATX_MNT_ID_UNIQUE (Linux 6.8), which older C library headers do not name.
constexpr unsigned uniqueMountIDMask = 0x4000U;

// The kernel's 64-bit mount ID of the mount at `mountPoint`, never given to another mount;
// absent on a kernel that does not give it.
std::optional<std::uint64_t> uniqueMountID(const std::string& mountPoint) {
    struct statx status {};
    if (statx(AT_FDCWD, mountPoint.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, uniqueMountIDMask, &status) != 0 ||
        (status.stx_mask & uniqueMountIDMask) == 0) {
        return std::nullopt;
    }
    return status.stx_mnt_id;
}

// The mount's root as the file system gives it: its inode and last change. Where the kernel
// gives no unique mount ID, the table's ID of a disc taken out is handed to the next mount, and
// this tells two discs apart (an ISO 9660 root carries its recording time).
std::optional<std::string> rootStamp(const std::string& mountPoint) {
    struct stat status {};
    if (stat(mountPoint.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

class Descriptor {
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0) {
            close(value);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

private:
    int value;
};

}  // namespace

DiscProbe::DiscProbe() = default;

DiscProbe::DiscProbe(Settings settings) : settings(std::move(settings)) {}

void DiscProbe::sleepSecond() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

OpticalMedium DiscProbe::driveMedium(const std::string& devicePath) {
    // O_NONBLOCK: opening a drive without a disc must not wait for (or close) the tray.
    const Descriptor drive(open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (drive.get() < 0 || ioctl(drive.get(), CDROM_DRIVE_STATUS, CDSL_CURRENT) != CDS_DISC_OK) {
        return OpticalMedium::none;
    }
    // A drive that holds a disc but will not name its kind: count the disc as a CD.
    const std::optional<uint16_t> profile = currentProfile(drive.get());
    return profile ? mediumOfProfile(*profile) : OpticalMedium::cd;
}

std::vector<std::string> DiscProbe::removableDrives() const {
    std::vector<std::pair<unsigned, std::string>> drives;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(settings.sysfsRoot / "block", error)) {
        const std::string name = entry.path().filename().string();
        const std::optional<unsigned> number = driveNumber(name);
        if (number && isRemovable(entry.path())) {
            drives.emplace_back(*number, name);
        }
    }
    std::sort(drives.begin(), drives.end());
    std::vector<std::string> names;
    for (auto& drive : drives) {
        names.push_back(std::move(drive.second));
    }
    return names;
}

std::string DiscProbe::opticalDevicePath() const {
    // Each drive is asked once; the first CD wins, else the first DVD.
    std::string firstDVD;
    for (const std::string& name : removableDrives()) {
        const std::string devicePath = "/dev/" + name;
        const OpticalMedium medium = settings.mediumProbe(devicePath);
        if (medium == OpticalMedium::cd) {
            return devicePath;
        }
        if (medium == OpticalMedium::dvd && firstDVD.empty()) {
            firstDVD = devicePath;
        }
    }
    return firstDVD;
}

// The kernel names a partition after its disk, with a "p" between when the disk's
// name ends in a digit (sr1 -> sr1p1, sdb -> sdb1), so /dev/sr10 is not sr1's.
bool DiscProbe::isDeviceOrPartition(const std::string& source, const std::string& devicePath) {
    if (devicePath.empty() || !source.starts_with(devicePath)) {
        return false;
    }
    const std::string_view rest = std::string_view(source).substr(devicePath.size());
    if (rest.empty()) {
        return true;
    }
    const bool endsInDigit = devicePath.back() >= '0' && devicePath.back() <= '9';
    if (!endsInDigit) {
        return allDigits(rest);
    }
    return rest.front() == 'p' && allDigits(rest.substr(1));
}

bool DiscProbe::underRemovableRoot(const std::string& mountPoint) const {
    return std::any_of(settings.removableRoots.begin(), settings.removableRoots.end(), [&](const std::string& root) {
        return mountPoint.size() > root.size() && mountPoint.starts_with(root);
    });
}

std::optional<OpticalVolume> DiscProbe::mountedVolume(const std::string& devicePath) const {
    const std::optional<std::vector<MountEntry>> mounts = MountTable::read(settings.mountTable);
    if (!mounts) {
        return std::nullopt;
    }
    // A later mount of the same disc covers an earlier one, so the last match wins.
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : *mounts) {
        if (underRemovableRoot(mount.mountPoint) && isDeviceOrPartition(mount.source, devicePath)) {
            found = &mount;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    // The table's ID alone may come back: the kernel hands the lowest free one to the next mount.
    std::string identity = found->mountID;
    if (const auto unique = uniqueMountID(found->mountPoint)) {
        identity += "/" + std::to_string(*unique);
    } else if (const auto stamp = rootStamp(found->mountPoint)) {
        identity += "@" + *stamp;
    }
    return OpticalVolume{found->mountPoint, std::move(identity)};
}

std::optional<OpticalVolume> DiscProbe::findOpticalDisc(int64_t passes) const {
    std::optional<OpticalVolume> volume;
    for (int64_t pass = 0; pass < passes && !volume; ++pass) {
        if (pass > 0) {
            settings.sleepOneSecond();
        }
        const std::string devicePath = opticalDevicePath();
        if (!devicePath.empty()) {
            volume = mountedVolume(devicePath);
        }
    }
    return volume;
}

std::optional<std::filesystem::path> DiscProbe::findOpticalVolume(int64_t passes) const {
    const std::optional<OpticalVolume> volume = findOpticalDisc(passes);
    if (!volume) {
        return std::nullopt;
    }
    return volume->mountPoint;
}
