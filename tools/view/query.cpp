/*
 * Turns the text of a request, or the JSON body of an export, into checked decoding and display
 * settings. Resolve holds the single set of rules for the decoding fields and reads them through
 * the Fields interface, which QueryFields and JsonFields implement for the two sources. Every
 * refusal here is a ParamError that carries the parameter's name. A Query checks its names when it
 * is built, so its later readers can take the single value of a name as the only one.
 */
#include "query.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "recording.h"

namespace kiv::tool::view {
namespace {

// The gains and the matrix take factors in these ranges, as `kiv convert`.
constexpr double kMaxGain = 64;
constexpr double kMaxMatrix = 64;

// Reads exactly count numbers. An empty piece, as in "1,,2", is refused by ParseReal, and an empty
// text gives no pieces and fails the count.
std::vector<double> ParseList(const std::string& name, const std::string& text, size_t count, double min, double max) {
    std::vector<double> v;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        double x = 0;
        if (!ParseReal(item, &x)) throw ParamError(name, name + "=" + text + ": '" + item + "' is not a number");
        v.push_back(x);
    }
    // getline yields no last empty piece, so "1,2,3," would pass as three numbers without the test
    // for a trailing comma.
    if (v.size() != count || (!text.empty() && text.back() == ',')) {
        throw ParamError(name, name + ": give " + std::to_string(count) + " numbers separated by commas");
    }
    for (double x : v) {
        if (!(x >= min && x <= max)) {
            throw ParamError(name, name + ": the numbers lie from " + std::to_string(static_cast<int>(min)) + " to " +
                                       std::to_string(static_cast<int>(max)));
        }
    }
    return v;
}

// The decoding fields, read one way from either source.
struct Fields {
    virtual ~Fields() = default;
    virtual bool Has(const std::string& name) const = 0;
    virtual std::string Mode() const = 0;
    virtual uint64_t Whole(const std::string& name, uint64_t min, uint64_t max) const = 0;
    virtual std::vector<double> List(const std::string& name, size_t count, double min, double max) const = 0;
};

// Starts from the recording's defaults and replaces only the fields given, so a request may name
// just one of them. The ranges passed to Whole also keep the casts to 32 bits from losing digits.
Decoding Resolve(const Fields& f, Recording& r) {
    Decoding d = r.defaults();
    if (f.Has("decode")) {
        const std::string m = f.Mode();
        if (m == "raw") {
            // -1 stands for the stored samples; 0 to 2 are the Bayer modes, so the sign of mode
            // tells the two apart.
            d.mode = -1;
        } else if (m == "0" || m == "1" || m == "2") {
            d.mode = m[0] - '0';
        } else {
            throw ParamError("decode", "decode: give raw, 0, 1 or 2");
        }
    }
    if (f.Has("sensor")) d.sensor = static_cast<uint32_t>(f.Whole("sensor", 1, UINT32_MAX));
    if (f.Has("gains")) {
        const std::vector<double> g = f.List("gains", 3, 0, kMaxGain);
        for (int i = 0; i < 3; ++i) d.gains[i] = g[i];
    }
    if (f.Has("matrix")) {
        const std::vector<double> m = f.List("matrix", 9, -kMaxMatrix, kMaxMatrix);
        for (int i = 0; i < 9; ++i) d.matrix[i] = m[i];
        d.matrixGiven = true;
    }
    if (f.Has("sharpness")) d.sharpness = static_cast<uint32_t>(f.Whole("sharpness", 1, 4));
    if (f.Has("black")) d.black = static_cast<uint32_t>(f.Whole("black", 1, 8));
    if (f.Has("repair")) d.repair = f.Whole("repair", 0, 1) == 1;
    // The colour options act only in the Bayer modes; the stored samples
    // are shown with whatever the page last chose for them.
    if (d.mode >= 0) r.Check(d);
    return d;
}

struct QueryFields : Fields {
    explicit QueryFields(const Query& q) : q(q) {}
    bool Has(const std::string& name) const override { return q.Has(name); }
    std::string Mode() const override { return q.Text("decode", ""); }
    uint64_t Whole(const std::string& name, uint64_t min, uint64_t max) const override { return q.Whole(name, min, max); }
    std::vector<double> List(const std::string& name, size_t count, double min, double max) const override {
        return ParseList(name, q.Text(name, ""), count, min, max);
    }
    const Query& q;
};

struct JsonFields : Fields {
    explicit JsonFields(const nlohmann::json& j) : j(j) {}
    // A null field counts as not given, so the recording's default stays.
    bool Has(const std::string& name) const override { return j.contains(name) && !j[name].is_null(); }
    std::string Mode() const override {
        const nlohmann::json& v = j["decode"];
        if (v.is_string()) return v.get<std::string>();
        // The mode may come as a number or as text: 1 and "1" both end as "1", so Resolve compares
        // one form only.
        if (v.is_number_unsigned() && v.get<uint64_t>() <= 2) return std::to_string(v.get<uint64_t>());
        throw ParamError("decode", "decode: give \"raw\", 0, 1 or 2");
    }
    uint64_t Whole(const std::string& name, uint64_t min, uint64_t max) const override {
        const nlohmann::json& v = j[name];
        if (!v.is_number_unsigned() || v.get<uint64_t>() < min || v.get<uint64_t>() > max) {
            throw ParamError(name, name + ": give a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        }
        return v.get<uint64_t>();
    }
    std::vector<double> List(const std::string& name, size_t count, double min, double max) const override {
        const nlohmann::json& v = j[name];
        // The operator[] of a const json needs the key to exist; Resolve makes sure of it by
        // calling Has first.
        if (!v.is_array() || v.size() != count) throw ParamError(name, name + ": give an array of " + std::to_string(count) + " numbers");
        std::vector<double> out;
        for (const auto& e : v) {
            if (!e.is_number()) throw ParamError(name, name + ": give an array of " + std::to_string(count) + " numbers");
            const double x = e.get<double>();
            if (!(x >= min && x <= max)) {
                throw ParamError(name, name + ": the numbers lie from " + std::to_string(static_cast<int>(min)) + " to " +
                                           std::to_string(static_cast<int>(max)));
            }
            out.push_back(x);
        }
        return out;
    }
    const nlohmann::json& j;
};

}  // namespace

const std::set<std::string> kDecodingNames = {"decode", "sensor", "gains", "matrix", "sharpness", "black", "repair"};
const std::set<std::string> kDisplayNames = {"bp", "wp", "gamma"};

bool ParseWhole(const std::string& text, uint64_t* out) {
    // The limit of 18 digits keeps the value below 10^18, well inside 64 bits, so strtoull cannot
    // overflow. The digit test also keeps out the signs and leading blanks that strtoull would
    // take.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool ParseReal(const std::string& text, double* out) {
    // The character set keeps out what strtod would also accept: leading blanks, hexadecimal,
    // "inf" and "nan".
    if (text.empty() || text.size() > 64 || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5.2" fails; "1e999" passes the character test but
    // overflows to infinity and fails here.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Keeps a reference to params, not a copy, so the map must outlive the Query.
Query::Query(const Params& params, std::set<std::string> accepted) : params_(params) {
    accepted.insert("token");
    // upper_bound jumps past all entries of the same name, so each distinct name is looked at once
    // and count finds the repeats.
    for (auto it = params.begin(); it != params.end(); it = params.upper_bound(it->first)) {
        if (accepted.count(it->first) == 0) throw ParamError(it->first, "'" + it->first + "' is not a parameter of this request");
        if (params.count(it->first) > 1) throw ParamError(it->first, "'" + it->first + "' is given more than once");
    }
}

// The name must be present: find would otherwise give end(), which may not be dereferenced. The
// callers test Has first.
const std::string& Query::One(const std::string& name) const { return params_.find(name)->second; }

std::string Query::Text(const std::string& name, const std::string& fallback) const { return Has(name) ? One(name) : fallback; }

uint64_t Query::Whole(const std::string& name, uint64_t min, uint64_t max) const {
    if (!Has(name)) throw ParamError(name, "'" + name + "' is missing");
    uint64_t v = 0;
    if (!ParseWhole(One(name), &v) || v < min || v > max) {
        throw ParamError(name, name + "=" + One(name) + ": give a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return v;
}

uint64_t Query::Whole(const std::string& name, uint64_t min, uint64_t max, uint64_t fallback) const {
    return Has(name) ? Whole(name, min, max) : fallback;
}

double Query::Number(const std::string& name, double min, double max, double fallback) const {
    if (!Has(name)) return fallback;
    double v = 0;
    // The range test is written as a negation, so a value that compares false with everything
    // would be refused too.
    if (!ParseReal(One(name), &v) || !(v >= min && v <= max)) {
        std::ostringstream range;
        range << min << " to " << max;
        throw ParamError(name, name + "=" + One(name) + ": give a number from " + range.str());
    }
    return v;
}

Decoding ParseDecoding(const Query& q, Recording& r) { return Resolve(QueryFields(q), r); }

Decoding DecodingFromJson(const nlohmann::json& body, Recording& r) { return Resolve(JsonFields(body), r); }

// For 8 bits max is 255: bp goes from 0 to 254 and wp from 1 to 255, and without either the full
// range is shown. The check that wp lies above bp keeps the span between them at 1 or more.
Display ParseDisplay(const Query& q, uint32_t bits) {
    const uint64_t max = (uint64_t{1} << bits) - 1;
    Display d;
    d.black = static_cast<uint32_t>(q.Whole("bp", 0, max - 1, 0));
    d.white = static_cast<uint32_t>(q.Whole("wp", 1, max, max));
    if (d.white <= d.black) throw ParamError("wp", "wp must be above bp");
    d.gamma = q.Number("gamma", 0.1, 10, 1);
    return d;
}

}  // namespace kiv::tool::view
