// The parameters of a request, each checked: a name the endpoint does not
// take, a name given twice, text that is not a number of the range, all end
// the request with 400 and the parameter's name (ParamError).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "decoding.h"

namespace kiv::tool::view {

class Recording;

class Query {
public:
    using Params = std::multimap<std::string, std::string>;
    // accepted: the names this endpoint takes besides the decoding and
    // display ones it asks for; "token" is always taken (the address's
    // token of scripted clients).
    Query(const Params& params, std::set<std::string> accepted);

    bool Has(const std::string& name) const { return params_.count(name) != 0; }
    // The text of name, or fallback when it is not given.
    std::string Text(const std::string& name, const std::string& fallback) const;
    // A whole number from min to max; required when no fallback.
    uint64_t Whole(const std::string& name, uint64_t min, uint64_t max) const;
    uint64_t Whole(const std::string& name, uint64_t min, uint64_t max, uint64_t fallback) const;
    double Number(const std::string& name, double min, double max, double fallback) const;

private:
    const std::string& One(const std::string& name) const;
    const Params& params_;
};

// The names ParseDecoding and ParseDisplay read.
extern const std::set<std::string> kDecodingNames;
extern const std::set<std::string> kDisplayNames;

// decode, sensor, gains, matrix, sharpness, black, repair over the
// recording's defaults, checked against the recording.
Decoding ParseDecoding(const Query& q, Recording& r);
// The same fields from an export's JSON body.
Decoding DecodingFromJson(const nlohmann::json& body, Recording& r);
// bp, wp, gamma for samples of bits bits.
Display ParseDisplay(const Query& q, uint32_t bits);

// Strict parsers of a number's text: digits only for a whole number (at
// most 18), the whole text for a real one (finite). False when not one.
bool ParseWhole(const std::string& text, uint64_t* out);
bool ParseReal(const std::string& text, double* out);

}  // namespace kiv::tool::view
