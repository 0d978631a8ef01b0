// Linux causes of a port failure: the device's group and this user's membership, the processes
// that hold it.
#include "uPortDiagnosis.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string UserName()
{
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

// Whether the account is in the group by the system's group list (what the next log-in gets).
bool AccountInGroup(gid_t group)
{
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t g : groups)
        if (g == group)
            return true;
    return false;
}

// Whether this process (the running session) has the group.
bool SessionInGroup(gid_t group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) < 0)
        return false;
    for (const gid_t g : groups)
        if (g == group)
            return true;
    return false;
}

// The first line of a sysfs file ("" when it cannot be read).
std::string SysfsValue(const fs::path& file)
{
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

// The USB vendor and product ids of the adapter behind a tty device: the nearest folder above
// its sysfs device that has them.
void FillUsbIds(const std::string& port, TPortDiagnosis& d)
{
    std::error_code ec;
    const fs::path node = fs::canonical(port, ec);
    if (ec)
        return;
    fs::path dir = fs::canonical(fs::path("/sys/class/tty") / node.filename() / "device", ec);
    for (; !ec && dir.has_relative_path() && dir != "/sys"; dir = dir.parent_path())
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
            d.usbVendor = SysfsValue(dir / "idVendor");
            d.usbProduct = SysfsValue(dir / "idProduct");
            return;
        }
}

void FillPermission(const std::string& port, TPortDiagnosis& d)
{
    d.user = UserName();
    struct stat st {};
    if (stat(port.c_str(), &st) != 0)
        return;
    const passwd* pw = getpwuid(st.st_uid);
    d.owner = pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
    const group* gr = getgrgid(st.st_gid);
    d.group = gr != nullptr ? gr->gr_name : std::to_string(st.st_gid);
    d.userInGroup = AccountInGroup(st.st_gid);
    d.sessionInGroup = SessionInGroup(st.st_gid);
    d.mode = st.st_mode & 07777;
    FillUsbIds(port, d);
}

}  // namespace

TPortDiagnosis DiagnosePort(const std::string& port, int error, const std::string& reason)
{
    TPortDiagnosis d;
    d.reason = reason;
    switch (error) {
    case EACCES:
    case EPERM:
        d.cause = TPortCause::Permission;
        FillPermission(port, d);
        break;
    case EBUSY:
    case EWOULDBLOCK:
        d.cause = TPortCause::Busy;
        d.holders = PortHolders(port);
        d.bHoldersHidden = d.holders.empty();
        break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        d.cause = TPortCause::Missing;
        break;
    default:
        break;
    }
    d.hint = PortHint(port, d);
    return d;
}
