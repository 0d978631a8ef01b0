// Why a port could not be used, and what to do about it, for the console program's message and
// its JSON result.
#pragma once

#include "uPortHolders.h"

#include <string>
#include <vector>

enum class TPortCause {
    Other,       // none of those below: the system's reason alone
    Permission,  // this user may not open the device
    Busy,        // another program has the port
    Missing,     // there is no such port
};

struct TPortDiagnosis {
    std::string reason;  // the system's text ("Permission denied"); empty when there was none
    TPortCause cause = TPortCause::Other;
    // Permission: the user, the device's owner and group, and whether the account and the
    // running session are in that group (an account added to a group gets it at its next log-in);
    // the device's permission bits (0660), and the USB vendor and product ids of its adapter
    // ("" when it has none or the system does not say).
    std::string user, owner, group;
    bool userInGroup = false;
    bool sessionInGroup = false;
    unsigned mode = 0;
    std::string usbVendor, usbProduct;
    // Busy: the processes seen holding the port; bHoldersHidden when they were looked for and
    // none could be seen (Linux: another account's process holds it).
    std::vector<TPortHolder> holders;
    bool bHoldersHidden = false;
    // Missing: the ports there are, when bPortsListed (Windows); else a pointer to --list-ports.
    std::vector<std::string> ports;
    bool bPortsListed = false;
    std::string hint;  // what to do, one sentence; empty when nothing helps
};

// The diagnosis of the failure the worker met on port: error is the system's number for it (see
// LastPortErrorCode), reason its text. Looks up what the cause needs (owner group, holders, the
// ports there are) now.
TPortDiagnosis DiagnosePort(const std::string& port, int error, const std::string& reason);

// The hint for a diagnosis whose cause and facts are filled in.
std::string PortHint(const std::string& port, const TPortDiagnosis& d);

// "permission", "busy", "missing" or "other".
const char* PortCauseName(TPortCause cause);

// The one line that follows the message: "Reason: <reason>. <hint>".
std::string PortReasonLine(const std::string& reason, const std::string& hint);
