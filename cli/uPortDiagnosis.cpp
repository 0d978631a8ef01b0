#include "uPortDiagnosis.h"

namespace {

std::string HolderList(const std::vector<TPortHolder>& holders)
{
    std::string list;
    for (const TPortHolder& h : holders)
        list += (list.empty() ? "" : ", ") + h.name + " (pid " + std::to_string(h.pid) + ")";
    return list;
}

std::string PortList(const std::vector<std::string>& ports)
{
    std::string list;
    for (const std::string& p : ports)
        list += (list.empty() ? "" : ", ") + p;
    return list;
}

std::string PermissionHint(const std::string& port, const TPortDiagnosis& d)
{
    if (d.group.empty())
        return "Only some users may open " + port + "; ask the administrator for access.";
    if (!d.userInGroup)
        return port + " belongs to group '" + d.group + "', which user '" + d.user +
               "' is not in: sudo usermod -aG " + d.group + " " + d.user +
               ", then log out and in again.";
    if (!d.sessionInGroup)
        return "User '" + d.user + "' is in group '" + d.group + "', which owns " + port +
               ", but this session is not yet: log out and in again (or run 'newgrp " + d.group +
               "').";
    return "User '" + d.user + "' and this session are in group '" + d.group + "', which owns " +
           port + ", but the device's permissions still keep them out.";
}

}  // namespace

std::string PortHint(const std::string& port, const TPortDiagnosis& d)
{
    switch (d.cause) {
    case TPortCause::Permission:
        return PermissionHint(port, d);
    case TPortCause::Busy:
        if (!d.holders.empty())
            return "It is open in " + HolderList(d.holders) +
                   (d.holders.size() == 1 ? ": close it" : ": close them") + ", then try again.";
        if (d.bHoldersHidden)
            return "It is held by a process this user cannot see (often ModemManager or brltty): "
                   "sudo fuser -v " +
                   port + " names it.";
        return "It is open in another program: close it, then try again.";
    case TPortCause::Missing:
        if (!d.bPortsListed)
            return "Check the cable; vemtra-update --list-ports shows the ports present.";
        return d.ports.empty() ? "There is no port " + port + ", nor any other serial port."
                               : "There is no port " + port +
                                     "; the ports there are: " + PortList(d.ports) + ".";
    case TPortCause::Other:
        break;
    }
    return {};
}

const char* PortCauseName(TPortCause cause)
{
    switch (cause) {
    case TPortCause::Permission:
        return "permission";
    case TPortCause::Busy:
        return "busy";
    case TPortCause::Missing:
        return "missing";
    case TPortCause::Other:
        break;
    }
    return "other";
}

std::string PortReasonLine(const std::string& reason, const std::string& hint)
{
    return "Reason: " + reason + "." + (hint.empty() ? "" : " " + hint);
}
