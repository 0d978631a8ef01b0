/*
 * Stamps report lines with the local time of day, converted by LocalTime.
 */
#include "uReportLine.h"
#include "uFormat.h"

#include <ctime>
#include <mutex>

std::tm LocalTime(std::chrono::system_clock::time_point t)
{
    // std::localtime shares one buffer; the lock keeps two callers from mixing it up.
    static std::mutex lock;
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    const std::lock_guard<std::mutex> guard(lock);
    const std::tm* local = std::localtime(&tt);
    // The copy is made while guard still holds the lock; the shared buffer may change once it is
    // released.
    return local ? *local : std::tm{};
}

std::string ReportTimeStamp(std::chrono::system_clock::time_point t)
{
    const std::tm local = LocalTime(t);
    // Each field is padded to two digits: 7:05:09 gives "07-05-09".
    return Format("%.2d-%.2d-%.2d", local.tm_hour, local.tm_min, local.tm_sec);
}

std::string ReportLine(std::chrono::system_clock::time_point t, const std::string& sLine)
{
    return ReportTimeStamp(t) + " -> " + sLine;
}
