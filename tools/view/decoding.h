// What a request of `kiv view` asks of a frame: how to decode it (the
// options of `kiv convert`'s colour conversion) and how to show it (black
// point, white point, gamma: only what is displayed).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kiv::tool::view {

// A parameter out of range, or not for this recording: 400 with the
// parameter's name. status: the exit status `kiv view` ends with when the
// parameter came from its command line (2, or the status `kiv convert`
// gives the same refusal).
class ParamError : public std::runtime_error {
public:
    ParamError(std::string param, const std::string& message, int status = 2)
        : std::runtime_error(message), param_(std::move(param)), status_(status) {}
    const std::string& param() const { return param_; }
    int status() const { return status_; }

private:
    std::string param_;
    int status_;
};

struct Decoding {
    int mode = -1;  // -1: the stored samples as they are; 0, 1, 2: the Bayer modes
    uint32_t sensor = 0;
    double gains[3] = {1, 1, 1};
    bool matrixGiven = false;
    double matrix[9] = {};
    uint32_t sharpness = 1;
    uint32_t black = 0;  // 0: no black-level cut
    bool repair = true;  // Tavrix2: repair the defective pixels
};

struct Display {
    uint32_t black = 0;  // the sample value shown as 0
    uint32_t white = 0;  // the sample value shown as 255; 0: the largest value of the depth
    double gamma = 1;    // shown = t^(1/gamma) with t the sample's place between black and white
    bool Identity(uint32_t bits) const { return black == 0 && (white == 0 || white == (1u << bits) - 1) && gamma == 1; }
};

}  // namespace kiv::tool::view
