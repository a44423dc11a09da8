/*
 * Works out what kind of storage a path lies on, going from one source to the next until the
 * answer is settled. OfLocalPath asks for the statfs number first, then for the type name in the
 * mount table, and last for the removable flag that sysfs keeps for the block device. The mount
 * table is read anew on every lookup, so a disk mounted a moment ago is seen and no state needs
 * guarding. Reading mount points from mountinfo or fstab is separate from that path and shares
 * only the unescaping of fields.
 */
#include "platform/LocationType.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace ZORVA {
namespace {

// statfs() magic numbers of the file systems whose kind is not a local disk.
// The names from mountinfo cover the same ground; the numbers also work where
// /proc is not mounted.
constexpr unsigned long kNfsMagic = 0x6969;
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kNcpMagic = 0x564C;
constexpr unsigned long kCodaMagic = 0x73757245;
constexpr unsigned long kAfsMagic = 0x5346414F;
constexpr unsigned long kV9fsMagic = 0x01021997;
constexpr unsigned long kCephMagic = 0x00C36400;
constexpr unsigned long kIsofsMagic = 0x9660;
constexpr unsigned long kUdfMagic = 0x15013346;
constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kRamfsMagic = 0x858458F6;
constexpr unsigned long kProcMagic = 0x9FA0;
constexpr unsigned long kSysfsMagic = 0x62656572;

// The -1 lies outside the Kind values because kUnknown (0) is a final answer here: proc ends the
// search, while ext4 or a FUSE mount goes on to the mount table.
int KindOfMagic(unsigned long magic) {
    switch (magic) {
        case kNfsMagic: case kSmbMagic: case kCifsMagic: case kSmb2Magic: case kNcpMagic:
        case kCodaMagic: case kAfsMagic: case kV9fsMagic: case kCephMagic:
            return LocationType::kNetwork;
        case kIsofsMagic: case kUdfMagic:
            return LocationType::kOptical;
        case kTmpfsMagic: case kRamfsMagic:
            return LocationType::kRamDisk;
        case kProcMagic: case kSysfsMagic:
            return LocationType::kUnknown;
        default:
            return -1;  // decided by the mount table
    }
}

// The parts of a mountinfo line that a lookup needs: fsType decides the kind, and source leads to
// the block device when the device number does not. Both mountPoint and source are held unescaped;
// source is empty when the line has none.
struct MountEntry {
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// mountinfo writes space, tab, newline and back-slash as \ooo.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must be present, and the first is at most 3 so that the value fits a
        // byte. "\040" gives 0*64 + 4*8 + 0 = 32, a space. A back-slash that starts no such
        // sequence is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Compares whole components: "/media/usb" holds "/media/usb/a.mp3" but not "/media/usb2", where
// the next character is '2'. The root needs its own case because its slash is already part of the
// prefix.
bool IsPathPrefix(const std::string& prefix, const std::string& path) {
    if (prefix == "/") return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// The mount that holds `realPath` (already free of symbolic links): the longest
// mount point that is a prefix of it; of mounts stacked on one point the last
// listed is the visible one.
bool FindMount(const std::string& realPath, MountEntry& found) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return false;
    bool any = false;
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint >> options)) continue;
        // The number of optional fields varies, so they are skipped up to the "-". On a line
        // without one the stream runs out, and the next read drops the line.
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        if (!(fields >> entry.fsType)) continue;
        fields >> entry.source;
        entry.mountPoint = UnescapeMountField(mountPoint);
        entry.source = UnescapeMountField(entry.source);
        if (!IsPathPrefix(entry.mountPoint, realPath)) continue;
        // For "/media/usb/a.mp3" the entry "/" (length 1) gives way to "/media/usb" (length 10).
        // Two prefixes of equal length are the same mount point, so >= lets the later, visible
        // mount win; > would keep the hidden one.
        if (!any || entry.mountPoint.size() >= found.mountPoint.size()) {
            found = entry;
            any = true;
        }
    }
    return any;
}

bool ReadFlag(const std::string& file) {
    std::ifstream in(file);
    int value = 0;
    // A file that is missing or holds no number reads as false.
    return in >> value && value != 0;
}

// The sysfs folder of a block device: /sys/dev/block/<major>:<minor>.
std::string SysfsOfDevice(dev_t device) {
    char buffer[PATH_MAX];
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // The link has to be resolved: the real folder of a partition lies inside that of its disk,
    // which IsRemovableBlockDevice relies on. The result is empty for a device number without a
    // block device behind it, as btrfs reports.
    if (realpath(link.c_str(), buffer) == nullptr) return std::string();
    return buffer;
}

// The second way to the sysfs folder, by name. Resolving the source first matters for links such
// as /dev/mapper entries: one that points to /dev/dm-0 is looked up as "dm-0". Sources outside
// /dev/ give "".
std::string SysfsOfSource(const std::string& source) {
    if (source.compare(0, 5, "/dev/") != 0) return std::string();
    char buffer[PATH_MAX];
    if (realpath(source.c_str(), buffer) == nullptr) return std::string();
    const std::string device(buffer);
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.empty() || realpath(("/sys/class/block/" + name).c_str(), buffer) == nullptr) {
        return std::string();
    }
    return buffer;
}

// A partition's flag lives on its disk, one folder up.
bool IsRemovableBlockDevice(const std::string& sysfsDir) {
    if (sysfsDir.empty()) return false;
    struct stat st;
    // Only partitions have this entry. For a folder ending in "/sdb/sdb1" the flag is read from
    // "/sdb/removable".
    if (stat((sysfsDir + "/partition").c_str(), &st) == 0) {
        return ReadFlag(sysfsDir.substr(0, sysfsDir.rfind('/')) + "/removable");
    }
    return ReadFlag(sysfsDir + "/removable");
}

// "/music/a.mp3" gives "/music", "/a.mp3" gives "/", and "/music/" gives "/" since trailing
// slashes go first. A path without a slash gives "".
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// Mounts stacked on one point appear once. The set is empty when the table cannot be read.
std::set<std::string> LocationType::MountPoints() {
    std::set<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint;
        if (fields >> id >> parent >> devNumbers >> root >> mountPoint) {
            points.insert(UnescapeMountField(mountPoint));
        }
    }
    return points;
}

std::set<std::string> LocationType::FstabMountPoints(const std::string& fstabPath) {
    std::set<std::string> points;
    std::ifstream in(fstabPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, mountPoint;
        // Reading with >> skips leading blanks, so an indented comment line is recognised too;
        // blank lines fail the extraction.
        if (!(fields >> source >> mountPoint) || source.empty() || source[0] == '#') continue;
        // fstab writes a space in a name as \040, as mountinfo does.
        mountPoint = UnescapeMountField(mountPoint);
        if (mountPoint.empty() || mountPoint[0] != '/') continue;  // "none", "swap"
        while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
        // With trailing slashes cut, the names are spelled as in MountPoints and the two sets can
        // be compared; "/" itself stays.
        points.insert(mountPoint);
    }
    return points;
}

// Names are matched whole, so "fuse.sshfs" is network while an unlisted FUSE type such as
// "fuseblk" comes out as kFixed. OfLocalPath takes kFixed as still open and goes on to the
// removable test.
int LocationType::OfFileSystemType(const std::string& fsType) {
    static const std::set<std::string> network = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncp", "ncpfs", "9p", "afs", "ceph",
        "coda", "lustre", "glusterfs", "beegfs", "orangefs", "pvfs2", "sshfs", "davfs",
        "vboxsf", "vmhgfs", "fuse.sshfs", "fuse.glusterfs", "fuse.s3fs", "fuse.rclone",
        "fuse.davfs2", "fuse.gvfsd-fuse", "fuse.curlftpfs", "fuse.ceph", "fuse.cephfs",
        "fuse.smbnetfs", "fuse.vmhgfs-fuse", "fuse.gcsfuse", "fuse.goofys"};
    static const std::set<std::string> optical = {"iso9660", "udf"};
    static const std::set<std::string> ram = {"tmpfs", "ramfs"};
    static const std::set<std::string> pseudo = {
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs",
        "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
    if (network.count(fsType) != 0) return kNetwork;
    if (optical.count(fsType) != 0) return kOptical;
    if (ram.count(fsType) != 0) return kRamDisk;
    if (pseudo.count(fsType) != 0) return kUnknown;
    return kFixed;
}

bool LocationType::IsOnPseudoFileSystem(const std::string& absolutePath) {
    static const std::set<unsigned long> magics = {
        kProcMagic, kSysfsMagic, 0x27E0EB /* cgroup */, 0x63677270 /* cgroup2 */, 0x64626720 /* debugfs */,
        0x74726163 /* tracefs */, 0x73636673 /* securityfs */, 0xCAFE4A11 /* bpf */};
    static const std::set<std::string> types = {"proc",    "sysfs",   "devtmpfs",   "cgroup", "cgroup2",
                                                "debugfs", "tracefs", "securityfs", "bpf"};
    struct statfs fs;
    // A failed statfs is not an answer yet; the mount table is still tried. For a path that does
    // not exist both ways fail and the result is false.
    if (statfs(absolutePath.c_str(), &fs) == 0 && magics.count(static_cast<unsigned long>(fs.f_type)) != 0) {
        return true;
    }
    // devtmpfs carries tmpfs's number: only the mount table tells them apart.
    char buffer[PATH_MAX];
    MountEntry mount;
    // FindMount compares text only, so links must be resolved first, or a link into /proc would be
    // matched to the mount that holds the link.
    return realpath(absolutePath.c_str(), buffer) != nullptr && FindMount(buffer, mount) &&
           types.count(mount.fsType) != 0;
}

int LocationType::OfLocalPath(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/') return kUnknown;

    std::string target = absolutePath;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        // Other errors, such as a folder that may not be searched, do not show that the entry is
        // gone, so the parent is not asked.
        if (errno != ENOENT) return kUnknown;
        target = ParentOf(target);
        // Goes up one level only: with "/media/usb/a/b.mp3" missing, "/media/usb/a" must exist.
        // This stat also refills st, so the device number used further down belongs to the folder.
        if (target.empty() || stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return kUnknown;
        }
    }

    int kind = -1;
    struct statfs fs;
    if (statfs(target.c_str(), &fs) == 0) kind = KindOfMagic(static_cast<unsigned long>(fs.f_type));
    if (kind >= 0) return kind;

    MountEntry mount;
    char buffer[PATH_MAX];
    const bool mounted =
        realpath(target.c_str(), buffer) != nullptr && FindMount(buffer, mount);
    if (mounted) {
        kind = OfFileSystemType(mount.fsType);
        // A type name that is network, optical, RAM or pseudo settles it. kFixed only means that
        // nothing special is known, so the device is still asked.
        if (kind != kFixed) return kind;
    }

    std::string sysfs = SysfsOfDevice(st.st_dev);
    // The device number comes first, as it needs no mount entry; the source is the fallback when
    // sysfs does not know that number.
    if (sysfs.empty() && mounted) sysfs = SysfsOfSource(mount.source);
    // When neither way finds a device the folder is empty, which reads as not removable and so
    // gives kFixed.
    return IsRemovableBlockDevice(sysfs) ? kRemovable : kFixed;
}

}  // namespace ZORVA
