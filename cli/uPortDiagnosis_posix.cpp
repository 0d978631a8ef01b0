// Linux causes of a port failure: the device's group and this user's membership, the processes
// that hold it.
#include "uPortDiagnosis.h"

#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

void FillPermission(const std::string& port, TPortDiagnosis& d)
{
    d.user = UserName();
    struct stat st {};
    if (stat(port.c_str(), &st) != 0)
        return;
    const group* gr = getgrgid(st.st_gid);
    d.group = gr != nullptr ? gr->gr_name : std::to_string(st.st_gid);
    d.userInGroup = AccountInGroup(st.st_gid);
    d.sessionInGroup = SessionInGroup(st.st_gid);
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
