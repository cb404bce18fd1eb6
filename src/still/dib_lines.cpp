// The bottom-up DIB lines of the BMP and AVI writers (dib_lines.h).
#include "still/dib_lines.h"

#include <cstring>

#include "common/colour_exchange.h"
#include "common/parallel.h"

namespace kiv::still {

void FillDibLines(const uint8_t* frame, const KIV_ImageDesc& desc, size_t padded, size_t copy, bool exchange,
                  uint8_t* lines) {
    const auto height = static_cast<int64_t>(desc.height);
    const size_t pitch = desc.lineBytes;
    const size_t width = desc.width;
    const auto fill = [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            const uint8_t* in = frame + static_cast<size_t>(height - 1 - i) * pitch;
            uint8_t* out = lines + static_cast<size_t>(i) * padded;
            size_t done = 0;
            if (exchange) {
                common::ExchangeLine<uint8_t>(in, out, width);
                done = 3 * width;
            }
            // Without exchange this copies the whole line. After an exchange it takes only the
            // bytes past the last pixel: width 5 and copy 16 leave one. A copy below 3 * width
            // would wrap the unsigned length.
            std::memcpy(out + done, in + done, copy - done);
            std::memset(out + copy, 0, padded - copy);
        }
    };
    // Lines can be filled in any order because each writes only its own padded bytes.
    if (exchange) common::ParallelRows(0, height, 2 * padded, fill);
    else fill(0, height);
}

}  // namespace kiv::still
