#pragma once
// What kind of storage holds a local path: the Linux counterpart of asking
// Windows for a drive's type. The numbers are the Windows drive types.
#include <set>
#include <string>

namespace ZORVA {

class LocationType {
public:
    enum Kind {
        kUnknown = 0,    // no such path, or a pseudo file system (proc, sysfs)
        kNoRoot = 1,
        kRemovable = 2,  // a block device that reports itself removable
        kFixed = 3,      // a local disk
        kNetwork = 4,    // nfs, cifs/smb, sshfs, 9p, ...
        kOptical = 5,    // iso9660, udf
        kRamDisk = 6,    // tmpfs, ramfs
        kUrl = 7,
    };

    // Kind of the file system that holds `absolutePath`. When the path does
    // not exist, the folder that would hold it decides (a file deleted from a
    // local disk is still on a local disk); when that folder is missing too
    // the result is kUnknown, so an unplugged drive never looks local.
    static int OfLocalPath(const std::string& absolutePath);

    // Kind for a file-system type name as /proc/self/mountinfo writes it
    // ("ext4", "nfs4", "fuse.sshfs"), ignoring removable devices: kFixed for
    // anything not known to be network, optical, RAM or pseudo.
    static int OfFileSystemType(const std::string& fsType);

    // The mount points in use now (from /proc/self/mountinfo).
    static std::set<std::string> MountPoints();
    // The mount points an fstab file names (swap and "none" left out); empty
    // when it cannot be read.
    static std::set<std::string> FstabMountPoints(const std::string& fstabPath = "/etc/fstab");
    // True when the existing `absolutePath` lies on a kernel pseudo file
    // system (proc, sysfs, devtmpfs, cgroup, cgroup2, debugfs, tracefs,
    // securityfs, bpf): nothing there is media, and much of it is endless or
    // other users' business.
    static bool IsOnPseudoFileSystem(const std::string& absolutePath);
};

}  // namespace ZORVA
