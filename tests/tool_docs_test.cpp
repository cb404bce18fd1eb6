// The README's option tables of `kiv convert` and `kiv convert --help`
// tell one story: the same options, the same values and the same defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tool_support.h"

namespace kiv::test {
namespace {

// What one text says of an option: the values it takes and its default.
struct OptionText {
    std::string values;    // normalised: "range 1 8", "set a,b,c", or "" when not stated
    std::string fallback;  // the default, or "" when not stated
    bool required = false;
};

// A set of values in one form whatever the text wrote: consecutive whole
// numbers as a range, others as a sorted list.
std::string NormaliseValues(std::vector<std::string> items) {
    bool numbers = !items.empty();
    for (const std::string& i : items) numbers = numbers && !i.empty() && i.find_first_not_of("0123456789") == std::string::npos;
    if (numbers) {
        std::vector<long> v;
        for (const std::string& i : items) v.push_back(std::stol(i));
        std::sort(v.begin(), v.end());
        bool consecutive = true;
        for (size_t k = 1; k < v.size(); ++k) consecutive = consecutive && v[k] == v[k - 1] + 1;
        if (consecutive) return "range " + std::to_string(v.front()) + " " + std::to_string(v.back());
    }
    std::sort(items.begin(), items.end());
    std::string out = "set ";
    for (size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + items[k];
    return out;
}

std::string Range(const std::string& low, const std::string& high) { return "range " + low + " " + high; }

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, by)) out.push_back(item);
    return out;
}

// "(default X)", "(default: X)" up to ")" or ";", or "N ... (default)"
// where N is the first word after the last ":" or "," before it.
std::string DefaultIn(const std::string& meaning) {
    const size_t stated = meaning.find("(default ");
    const size_t colon = meaning.find("(default: ");
    if (stated != std::string::npos || colon != std::string::npos) {
        const size_t from = colon != std::string::npos ? colon + 10 : stated + 9;
        return meaning.substr(from, meaning.find_first_of(");", from) - from);
    }
    const size_t marked = meaning.find("(default)");
    if (marked == std::string::npos) return "";
    const size_t cut = meaning.find_last_of(",:()", marked == 0 ? 0 : marked - 1);
    std::istringstream words(meaning.substr(cut == std::string::npos ? 0 : cut + 1, marked - (cut == std::string::npos ? 0 : cut + 1)));
    std::string first;
    words >> first;
    return first;
}

// The texts between backticks.
std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> out;
    for (size_t open = text.find('`'); open != std::string::npos;) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        out.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return out;
}

// What lies between `open` and `close` in text, or "".
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t a = text.find(open);
    if (a == std::string::npos) return "";
    const size_t b = text.find(close, a + open.size());
    return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// The rows of the option tables in the README's `kiv convert` section.
std::map<std::string, OptionText> ReadmeOptions(const std::string& readme) {
    const size_t start = readme.find("### kiv convert");
    const size_t end = readme.find("\n### ", start + 1);
    std::map<std::string, OptionText> options;
    std::istringstream rows(readme.substr(start, end - start));
    std::string row;
    while (std::getline(rows, row)) {
        if (row.rfind("| `-", 0) != 0) continue;
        const size_t split = row.find(" | ");
        const std::string names = row.substr(2, split - 2), meaning = row.substr(split + 3);
        for (std::string text : Quoted(names)) {
            for (size_t at; (at = text.find("\\|")) != std::string::npos;) text.replace(at, 2, 1, '|');
            const size_t space = text.find(' ');
            const std::string name = text.substr(0, space), valueText = space == std::string::npos ? "" : text.substr(space + 1);
            OptionText& o = options[name];
            if (valueText.find("..") != std::string::npos) {
                const size_t dots = valueText.find("..");
                o.values = Range(valueText.substr(0, dots), valueText.substr(dots + 2));
            } else if (valueText.find('|') != std::string::npos) {
                o.values = NormaliseValues(Split(valueText, '|'));
            }
            o.fallback = DefaultIn(meaning);
            o.required = meaning.find("(required)") != std::string::npos;
        }
    }
    return options;
}

// The options of CLI11's help: a line of names, type, check and default,
// and the description after it on the same line or the next.
std::map<std::string, OptionText> HelpOptions(const std::string& help) {
    std::map<std::string, OptionText> options;
    std::istringstream lines(help);
    std::string line;
    std::vector<std::string> names;
    OptionText current;
    auto flush = [&] {
        for (const std::string& n : names) options[n] = current;
        names.clear();
        current = {};
    };
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) == 0) {
            flush();
            const size_t end = line.find(' ', 2);
            names = Split(line.substr(2, end - 2), ',');
            const std::string rest = end == std::string::npos ? "" : line.substr(end);
            const std::string range = Between(rest, "in [", "]");
            if (!range.empty()) current.values = Range(range.substr(0, range.find(" - ")), range.substr(range.find(" - ") + 3));
            const std::string set = Between(rest, ":{", "}");
            if (!set.empty()) current.values = NormaliseValues(Split(set, ','));
            const std::string kind = rest.substr(0, rest.find("  ", 1));
            if (const size_t eq = kind.find('='); eq != std::string::npos) current.fallback = kind.substr(eq + 1, kind.find(' ', eq) - eq - 1);
            current.required = kind.find("REQUIRED") != std::string::npos;
            if (rest.find("  ", 1) != std::string::npos) {
                const std::string d = DefaultIn(rest);
                if (!d.empty()) current.fallback = d;
            }
        } else if (!names.empty() && line.rfind("    ", 0) == 0) {
            const std::string d = DefaultIn(line);
            if (!d.empty() && current.fallback.empty()) current.fallback = d;
        } else {
            flush();
        }
    }
    flush();
    options.erase("-h");
    options.erase("--help");
    return options;
}

TEST(ToolDocs, ReadmeOptionTablesAgreeWithConvertHelp) {
    if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    const std::string readmePath = (std::filesystem::path(__FILE__).parent_path().parent_path() / "README.md").string();
    const std::string readme = ReadText(readmePath);
    if (readme.empty()) GTEST_SKIP() << "no README at " << readmePath;
    TempDir dir;
    const ToolRun help = RunTool("convert --help", dir);
    ASSERT_EQ(help.status, 0);

    const std::map<std::string, OptionText> documented = ReadmeOptions(readme), offered = HelpOptions(help.out);
    ASSERT_GT(offered.size(), 20u);
    for (const auto& [name, h] : offered) {
        SCOPED_TRACE(name);
        const auto r = documented.find(name);
        if (r == documented.end()) {
            ADD_FAILURE() << name << " is in --help but in no option table of the README";
            continue;
        }
        if (!h.values.empty() && !r->second.values.empty()) {
            EXPECT_EQ(r->second.values, h.values);
        }
        if (!h.fallback.empty() && !r->second.fallback.empty()) {
            EXPECT_EQ(r->second.fallback, h.fallback);
        }
        EXPECT_EQ(r->second.required, h.required);
    }
    for (const auto& entry : documented) {
        EXPECT_TRUE(offered.count(entry.first)) << entry.first << " is in the README but not in kiv convert --help";
    }
}

}  // namespace
}  // namespace kiv::test
