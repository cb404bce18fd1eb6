/*
 * Runs external tools through the shell and parses their standard output into fields, bytes,
 * checksums or positions. Paths pass through Quote first, while pixel format names go in as they
 * are. The ffprobe and ffmpeg readers do not examine the exit status, so a run that prints nothing
 * gives an empty result.
 */
#include "support/media_readers.h"

#include <sstream>

#include "support/test_files.h"

namespace kiv::test {

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single-quoted shell string cannot hold a quote, so it is closed, an escaped quote
        // added, and reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

const std::string& PythonWithPil() {
    // The search runs once per process, and its result is kept, even when empty.
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", KIV_TEST_PYTHON}) {
            if (RunCommand(std::string(candidate) + " -c 'import PIL' 2>/dev/null") == 0) return std::string(candidate);
        }
        return std::string();
    }();
    return python;
}

std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_streams -of flat=s=_ " + Quote(path) +
                   " 2>/dev/null",
               &out);
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    std::string line;
    const std::string prefix = "streams_stream_0_";
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // A line such as streams_stream_0_width=640 becomes the field width with value 640; other
        // lines are skipped.
        if (line.rfind(prefix, 0) != 0 || eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        fields[line.substr(prefix.size(), eq - prefix.size())] = value;
    }
    return fields;
}

std::vector<uint8_t> DecodeFrames(const std::string& path, const std::string& pixFmt) {
    std::string out;
    // Passthrough stops ffmpeg from repeating or dropping frames to even out the timing.
    RunCommand("ffmpeg -v error -i " + Quote(path) + " -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " - 2>/dev/null",
               &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint32_t> DecodeFrameSums(const std::string& path, const std::string& pixFmt) {
    std::string out;
    RunCommand("ffmpeg -v error -i " + Quote(path) + " -fps_mode passthrough -pix_fmt " + pixFmt +
                   " -c:v rawvideo -f framecrc - 2>/dev/null",
               &out);
    std::vector<uint32_t> sums;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The checksum is taken from the last 0x on the line; base 16 parsing accepts that prefix.
        const size_t x = line.rfind("0x");
        if (x != std::string::npos) sums.push_back(static_cast<uint32_t>(std::stoul(line.substr(x), nullptr, 16)));
    }
    return sums;
}

std::vector<int64_t> FramePositions(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 " + Quote(path) +
                   " 2>/dev/null",
               &out);
    std::vector<int64_t> positions;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) positions.push_back(std::stoll(line));
    }
    return positions;
}

uint32_t Adler32(const uint8_t* data, size_t bytes, uint32_t start) {
    uint32_t a = start & 0xFFFF, b = start >> 16;
    while (bytes > 0) {
        // 5552 is the longest run for which b cannot overflow 32 bits before the modulo. From
        // start 0, bytes 1 and 2 give a = 3, b = 4, so 0x00040003. Passing an earlier result as
        // start continues that sum.
        const size_t n = bytes < 5552 ? bytes : 5552;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += n;
        bytes -= n;
    }
    return b << 16 | a;
}

}  // namespace kiv::test
