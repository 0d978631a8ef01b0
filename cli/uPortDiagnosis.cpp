/*
 * Words the advice for a port that could not be used. It asks the system nothing: PortHint works
 * from the facts the platform's DiagnosePort has filled in, so the cause and its fields must be
 * set before the call. Permission is the branched case, going from the device's mode and group to
 * the account and then the session. PortReasonLine joins the hint to the system's reason.
 */
#include "uPortDiagnosis.h"

#include "uFormat.h"

namespace {

std::string HolderList(const std::vector<TPortHolder>& holders)
{
    std::string list;
    // Two holders give "a (pid 12), b (pid 34)"; the separator is left out before the first.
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

// Whether the group may read and write the device (what opening a port needs).
bool GroupMayOpen(unsigned mode)
{
    // Both bits are needed: 0660 passes, while 0640 lets the group read but not write and fails.
    return (mode & 060) == 060;
}

// For a device only its owner (or root) may open: a udev rule that gives a group access, with
// the adapter's USB ids where the system told them.
std::string UdevRuleHint(const std::string& port, const TPortDiagnosis& d)
{
    const std::string mode = Format("mode %04o", d.mode);
    // Decides whether the owner is named as one who may open the port or only mentioned in the
    // brackets. With mode 0660 and group root both are named; with 0060 only the group is.
    const bool bOwner = (d.mode & 0600) == 0600;
    std::string who;
    if (d.group == "root" && GroupMayOpen(d.mode))
        who = (bOwner ? "Only its owner '" + d.owner + "' and group 'root'" : "Only group 'root'") +
              ", which no user should join, may open " + port + " (" +
              (bOwner ? "" : "owner '" + d.owner + "', ") + mode + ")";
    else if (bOwner)
        who = "Only its owner '" + d.owner + "' may open " + port + " (group '" + d.group + "', " +
              mode + ")";
    else
        who = "No user but root may open " + port + " (owner '" + d.owner + "', group '" + d.group +
              "', " + mode + ")";
    // Placeholders keep the rule readable when the ids are unknown, and the lsusb note then tells
    // where to find them.
    const std::string vendor = d.usbVendor.empty() ? "<vendor id>" : d.usbVendor;
    const std::string product = d.usbProduct.empty() ? "<product id>" : d.usbProduct;
    return who +
           ": a udev rule gives a group access, e.g. this line in "
           "/etc/udev/rules.d/70-vemtra.rules: SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" +
           vendor + "\", ATTRS{idProduct}==\"" + product +
           "\", GROUP=\"dialout\", MODE=\"0660\"" +
           (d.usbVendor.empty() ? " (lsusb shows the ids)" : "") +
           "; then plug it in again, with user '" + d.user + "' in group 'dialout'.";
}

// The order of the checks matters: each later text relies on what the earlier ones ruled out.
// Advice to join a group makes sense only once the group is known and its mode bits let it in.
std::string PermissionHint(const std::string& port, const TPortDiagnosis& d)
{
    // No group means the device's facts could not be read, so mode and membership say nothing
    // either.
    if (d.group.empty())
        return "Only some users may open " + port + "; ask the administrator for access.";
    // Joining the group helps only where the group may open the device, and never the root group.
    if (d.group == "root" || !GroupMayOpen(d.mode))
        return UdevRuleHint(port, d);
    if (!d.userInGroup)
        return port + " belongs to group '" + d.group + "', which user '" + d.user +
               "' is not in: sudo usermod -aG " + d.group + " " + d.user +
               ", then log out and in again.";
    // Reached when the account is already in the group: another usermod would change nothing, only
    // a new session picks the group up.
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
        // Named holders come before the hidden case, as a name and pid are of more use than a
        // command to run.
        if (!d.holders.empty())
            return "It is open in " + HolderList(d.holders) +
                   (d.holders.size() == 1 ? ": close it" : ": close them") + ", then try again.";
        if (d.bHoldersHidden)
            return "It is held by a process this user cannot see (often ModemManager or brltty): "
                   "sudo fuser -v " +
                   port + " names it.";
        return "It is open in another program: close it, then try again.";
    case TPortCause::Missing:
        // An empty list means "no ports" only if somebody looked; without bPortsListed it must not
        // be reported as such.
        if (!d.bPortsListed)
            return "Check the cable; vemtra-update --list-ports shows the ports present.";
        return d.ports.empty() ? "There is no port " + port + ", nor any other serial port."
                               : "There is no port " + port +
                                     "; the ports there are: " + PortList(d.ports) + ".";
    case TPortCause::Other:
        break;
    }
    // No advice for other causes; PortReasonLine then leaves out the hint and its space.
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
    // "Permission denied" with an empty hint gives "Reason: Permission denied." with no trailing
    // blank. The full stop is added here, so the reason should come without one.
    return "Reason: " + reason + "." + (hint.empty() ? "" : " " + hint);
}
