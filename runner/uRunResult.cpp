/*
 * Turns a run's result into JSON and back, and formats times and single lines of text. ToJson
 * writes most unknown facts as null, and RunResultFromJson takes null or a missing key as unknown
 * or as a default, so a result with gaps can still be read. The two have to change together: a key
 * renamed on one side only is silently read as absent on the other.
 */
#include "uRunResult.h"

#include "uFormat.h"

#include <cmath>

using json = nlohmann::ordered_json;

namespace {

struct TOutcomeName {
    TRunOutcomeKind kind;
    const char* name;
};
// Used both ways: OutcomeName finds the word for a kind, RunResultFromJson the kind for a word. A
// kind without a row here is written as "failed".
constexpr TOutcomeName kOutcomeNames[] = {
    {TRunOutcomeKind::Success, "success"},     {TRunOutcomeKind::Identified, "identified"},
    {TRunOutcomeKind::Failed, "failed"},       {TRunOutcomeKind::Cancelled, "cancelled"},
    {TRunOutcomeKind::Stopped, "stopped"},
};

json Code(const std::optional<TNamedCode>& c)
{
    if (!c)
        return nullptr;
    return {{"code", c->code}, {"name", c->name}};
}

template <class T>
json Optional(const std::optional<T>& v)
{
    return v ? json(*v) : json(nullptr);
}

// Readers: a missing key, null or a value of another type is "not known".
std::optional<TNamedCode> CodeFrom(const json& o, const char* key)
{
    const auto it = o.find(key);
    // The check for "code" comes before the index, since operator[] on a const json needs the key
    // to exist.
    if (it == o.end() || !it->is_object() || !it->contains("code") ||
        !(*it)["code"].is_number_integer())
        return std::nullopt;
    return TNamedCode{(*it)["code"].get<std::int32_t>(), it->value("name", std::string())};
}

std::optional<std::string> TextFrom(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

template <class T>
std::optional<T> NumberFrom(const json& o, const char* key)
{
    const auto it = o.find(key);
    // A fraction passes too and is truncated when T is an integer: 12.7 is read as 12.
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    return it->get<T>();
}

// Still in seconds, rounded to three decimals: 148.2004 becomes 148200.4, then 148200, then 148.2.
double Milliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

const char* OutcomeName(TRunOutcomeKind kind)
{
    for (const TOutcomeName& n : kOutcomeNames)
        if (n.kind == kind)
            return n.name;
    return "failed";
}

json ToJson(const TImageFacts& image)
{
    return {{"name", image.name},
            {"version", image.version},
            {"bootloader", image.bootloader},
            {"source", image.source},
            {"sha256", image.sha256}};
}

json ToJson(const TRunResult& r)
{
    const TLoggerFacts& l = r.logger;
    json bootloader = Code(l.bootloader);
    // Only for a known bootloader: indexing a null json by key turns it into an object, which
    // would then hold a version without a code.
    if (l.bootloader)
        bootloader["version"] = Optional(l.bootloaderVersion);
    const json image = r.image ? ToJson(*r.image) : json(nullptr);
    json result = {{"outcome", OutcomeName(r.outcome)},
                   {"pass", r.Pass()},
                   {"code", Optional(r.code)},
                   {"text", r.text}};
    // Unlike the other unknown values, these two keys are left out instead of being null.
    if (r.reason)
        result["reason"] = *r.reason;
    if (r.portError)
        result["port_error"] = *r.portError;
    return {{"schema", kRunResultSchema},
            {"port", r.port},
            {"adapter", Optional(r.adapter)},
            {"logger",
             {{"identity", Code(l.identity)},
              {"class", Code(l.updateClass)},
              {"bootloader", bootloader},
              {"platform", Code(l.platform)},
              {"print", Code(l.print)},
              {"info", Optional(l.info)},
              {"class_after_restart", Code(l.classAfterRestart)}}},
            {"image", image},
            {"result", result},
            {"vector_table_sent", r.bVectorTableSent},
            {"left_in_bootloader", r.bLeftInBootloader},
            {"blocks_programmed", r.blocksProgrammed},
            {"repeats",
             {{"communication", r.repeatsCommunication}, {"programming", r.repeatsProgramming}}},
            {"duration_s", Milliseconds(r.durationS)},
            {"exit_status", r.exitStatus}};
}

std::optional<TRunResult> RunResultFromJson(const json& o)
{
    // A missing schema becomes null, which equals no number, so it is refused just as another
    // schema number is.
    if (!o.is_object() || o.value("schema", json(nullptr)) != kRunResultSchema)
        return std::nullopt;
    // Stands in for a section that is missing or null, so the reads below need no checks of their
    // own. objectAt returns a reference to it, so it has to outlive those references.
    const json none = json::object();
    const auto objectAt = [&](const char* key) -> const json& {
        const auto it = o.find(key);
        return it != o.end() && it->is_object() ? *it : none;
    };
    TRunResult r;
    r.port = TextFrom(o, "port").value_or("");
    r.adapter = TextFrom(o, "adapter");
    const json& logger = objectAt("logger");
    r.logger.identity = CodeFrom(logger, "identity");
    r.logger.updateClass = CodeFrom(logger, "class");
    r.logger.bootloader = CodeFrom(logger, "bootloader");
    if (r.logger.bootloader)
        r.logger.bootloaderVersion = TextFrom(logger["bootloader"], "version");
    r.logger.platform = CodeFrom(logger, "platform");
    r.logger.print = CodeFrom(logger, "print");
    r.logger.info = NumberFrom<std::int32_t>(logger, "info");
    r.logger.classAfterRestart = CodeFrom(logger, "class_after_restart");
    // An image written as null arrives here as the empty object and leaves r.image unset; one that
    // lacks some keys gets empty texts for them.
    if (const json& image = objectAt("image"); !image.empty())
        r.image = TImageFacts{TextFrom(image, "name").value_or(""),
                              TextFrom(image, "version").value_or(""),
                              TextFrom(image, "bootloader").value_or(""),
                              TextFrom(image, "source").value_or(""),
                              TextFrom(image, "sha256").value_or("")};
    // "pass" is not read back, because Pass() derives it from the outcome.
    const json& result = objectAt("result");
    const std::string outcome = TextFrom(result, "outcome").value_or("");
    // A word that is not in the table leaves the default, Failed.
    for (const TOutcomeName& n : kOutcomeNames)
        if (outcome == n.name)
            r.outcome = n.kind;
    r.code = NumberFrom<std::int32_t>(result, "code");
    r.text = TextFrom(result, "text").value_or("");
    r.reason = TextFrom(result, "reason");
    if (const auto it = result.find("port_error"); it != result.end() && it->is_object())
        r.portError = *it;
    const auto flag = [&](const char* key) {
        const auto it = o.find(key);
        return it != o.end() && it->is_boolean() && it->get<bool>();
    };
    r.bVectorTableSent = flag("vector_table_sent");
    r.bLeftInBootloader = flag("left_in_bootloader");
    r.blocksProgrammed = NumberFrom<std::int32_t>(o, "blocks_programmed").value_or(0);
    const json& repeats = objectAt("repeats");
    r.repeatsCommunication = NumberFrom<std::int32_t>(repeats, "communication").value_or(0);
    r.repeatsProgramming = NumberFrom<std::int32_t>(repeats, "programming").value_or(0);
    r.durationS = NumberFrom<double>(o, "duration_s").value_or(0);
    // A missing exit status is read as 1, so that the gap does not pass for a successful exit.
    r.exitStatus = NumberFrom<int>(o, "exit_status").value_or(1);
    return r;
}

std::string IsoTime(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    // floor rounds towards the past even before 1970, so the time of day is never negative: 1 ms
    // before the epoch gives the day before and 23:59:59.999.
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    return Format("%.4d-%.2u-%.2uT%.2d:%.2d:%.2d.%.3dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
}

std::string JsonLine(const json& object)
{
    // An indent of -1 adds no line breaks, and those inside strings are escaped, so the text stays
    // on one line; characters beyond ASCII are kept as UTF-8.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}
